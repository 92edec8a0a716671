/*
 * Stands in for what a trade session calls outward. The hook half appends calls to a log by name
 * and can pass some of them on to a real handler. The library half binds 40 slots of
 * GetTraderApi() to local functions that answer from a scripted FakeLibrary. Those functions get
 * no context argument, so they find their script through the static FakeLibrary::current, which
 * the constructor sets and the destructor clears; one instance at a time can serve. Buffers from
 * NewBuffer are tallied when they return through Free.
 */
#include "support/fake_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "public/guardedheap.h"
#include "trade/tradesession.h"

namespace tradetest {

// Matches the whole logged text, so "TrackTaskOrder" does not count entries logged as
// "TrackTaskOrder:none".
int FakeHooks::count(const std::string& name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// A null order gets its own log name but is still forwarded, so the forwarding target has to
// accept null.
void FakeHooks::TrackTaskOrder(const CZorqOrderField* o) {
    calls.push_back(o ? "TrackTaskOrder" : "TrackTaskOrder:none");
    if (forwardTrackTaskOrder) forwardTrackTaskOrder(o);
}

void FakeHooks::UpdatePositionOnTrade(const Trade_Lite& t) {
    calls.push_back("UpdatePositionOnTrade");
    // Stored before forwarding, so a handler that looks at tradesSeen already finds this trade
    // there.
    tradesSeen.push_back(t);
    if (forwardTrade) forwardTrade(t);
}

bool FakeHooks::OnTaskCancelError(const char* b) {
    calls.push_back("OnTaskCancelError");
    // A forwarder's answer takes precedence; claimCancelError counts only when none is set.
    if (forwardTaskCancelError) return forwardTaskCancelError(b);
    return claimCancelError;
}

bool FakeHooks::IsOptionContract(const CContractInfo& c) {
    return std::find(optionCodes.begin(), optionCodes.end(), std::string(c.InstrumentID)) != optionCodes.end();
}

// The product is everything before the first digit: "rb2505" gives "rb", and a code with no digit
// comes back whole. The result is true even when the product ends up empty.
bool FakeHooks::OptionProductCode(const CContractInfo& c, std::string& product) {
    std::string code = c.InstrumentID;
    size_t n = 0;
    while (n < code.size() && (code[n] < '0' || code[n] > '9')) ++n;
    product = code.substr(0, n);
    return true;
}

// As the order entry shortens prices: trailing zeros and a trailing point go.
std::string FakeHooks::TrimPriceText(const std::string& text) {
    std::string s = text;
    // Without this test a whole number would lose real digits: "3500" must stay "3500". With a
    // point, "3500.00" drops its zeros, then the point, and gives "3500", while "10.50" gives
    // "10.5". The zero loop cannot run past the point.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

void FakeHooks::BroadcastOrderChange(const CZorqOrderField& o) {
    calls.push_back("BroadcastOrderChange");
    ordersSeen.push_back(o);
}

int FakeHooks::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* r) {
    calls.push_back(r ? "OnMaxOrderVolume" : "OnMaxOrderVolume:null");
    return maxVolumeResult;
}

void FakeHooks::BroadcastPositionChange(TradeHandle h) {
    // Both parts of the handle must match, market 255 and contract 0xFFFF, for the call to be
    // logged as covering all positions.
    calls.push_back(h.market == 255 && h.contract == 0xFFFF ? "BroadcastPositionChange:all" : "BroadcastPositionChange");
}

// A code that is not in names yields an empty string, not the code itself.
std::string FakeHooks::GetTradableName(const char* code) {
    auto it = names.find(code);
    return it == names.end() ? std::string() : it->second;
}

// ---- the in-process library ----

FakeLibrary* FakeLibrary::current = nullptr;

namespace {

// Dereferences current without a check, so a slot function that uses it may run only while a
// FakeLibrary is alive.
FakeLibrary& L() { return *FakeLibrary::current; }
int Version() { return 30; }
int Name(char* n) {
    std::strcpy(n, "测试交易系统");
    return 0;
}
// Serves two questions: a null buffer asks for the system kind, returned as the result, while a
// real buffer receives the short name and the result is 0.
int ShortName(char* n) {
    if (!n) return L().tradeSystemKind;
    std::strcpy(n, "TEST");
    return 0;
}
int ServerCount() { return 2; }
int ServerName(int i, char* n, int size) {
    std::snprintf(n, static_cast<size_t>(size), "站点%d", i);
    return 0;
}
int Init(void*, uint32_t, int server, const char* account, const char* password, const char* dynamic, const char*) {
    auto& lib = L();
    // The three texts are joined into one string, so none of them may be null. Server 1 with
    // account "a", password "b" and dynamic "c" logs "TradeInitialize:1:a:b:c".
    lib.requests.push_back("TradeInitialize:" + std::to_string(server) + ":" + account + ":" + password + ":" + dynamic);
    return lib.initResult;
}
int Fin() { return 0; }
// Only counts; the memory stays allocated until the destructor. A second return of the same buffer
// therefore shows up as a count of 2 instead of damaging the heap, and its address cannot be
// reissued meanwhile and blur the tally. Pointers that NewBuffer did not issue, null included, go
// to unknownFrees.
void Free(void* p) {
    intptr_t v = reinterpret_cast<intptr_t>(p);
    auto& lib = L();
    if (!lib.issuedSet.count(v)) {
        ++lib.unknownFrees;
        return;
    }
    ++lib.freed[v];
}
int TradeDate(char* d) {
    std::strcpy(d, L().tradeDate.c_str());
    return 0;
}
// Each output may be null and is then skipped. The id is cut to 15 characters plus the terminator.
int Investor(char* name, char* id, char* pw) {
    if (name) std::strcpy(name, "测试");
    if (id) std::snprintf(id, 16, "%s", L().investor.c_str());
    if (pw) std::strcpy(pw, "123456");
    return 0;
}
int Q2(const char*, const char*) { return L().queryResult; }
int Q0() { return L().queryResult; }
// Logs the request, then looks for a result under exactly the logged text; queryResult answers
// when there is no entry.
int Named(const char* name) {
    auto& lib = L();
    lib.requests.push_back(name);
    auto it = lib.results.find(name);
    return it == lib.results.end() ? lib.queryResult : it->second;
}
// The arguments become part of the key, so a scripted result needs them too: date "20250102", kind
// 0 and chain 1 are looked up as "QuerySettlementInfo:20250102:0:1".
int QSettleNamed(const char* date, int kind, int chain) {
    return Named(("QuerySettlementInfo:" + std::string(date) + ":" + std::to_string(kind) + ":" +
                  std::to_string(chain)).c_str());
}
int QConfirm() { return Named("SettlementInfoConfirm"); }
int QContract() { return Named("QueryContract"); }
int QNotice() { return Named("QueryBrokerNotice"); }
int QBank() { return Named("QueryBank"); }
int QCfmmc() {
    // Logged directly and not through Named, so an entry in results under this name has no effect.
    L().requests.push_back("QueryCFMMC");
    return L().queryResult;
}
int QMax(const char*, const void*, double, char, char, char) { return L().queryResult; }
int DoInsert(const char* code, const void*, double price, int volume, char d, char o, char h, char t, char* ref, char* msg) {
    auto& lib = L();
    // msg works both ways: it brings in the caller's note, which must be copied here before a
    // refusal overwrites it below. Recording first also lets duringInsert see this order in
    // inserts.
    lib.inserts.push_back(FakeLibrary::Insert{code, price, volume, d, o, h, t, msg});
    if (lib.duringInsert) lib.duringInsert();
    // Every accepted order gets the same reference "77". A refusal leaves ref untouched and writes
    // up to 1023 characters and a terminator, so msg needs room for 1024 bytes.
    if (lib.orderInsertResult == 0) std::strcpy(ref, "77");
    else std::snprintf(msg, 1024, "%s", lib.orderInsertMessage.c_str());
    return lib.orderInsertResult;
}
int Action(const void* order, const char* note) {
    L().requests.push_back(std::string("OrderAction:") + note);
    if (order) {
        const auto* o = static_cast<const CZorqOrderField*>(order);
        // The length is bounded by the field size, so a reference that fills the field without a
        // terminator is still copied correctly. A null order is logged in requests but adds
        // nothing here.
        L().actionRefs.emplace_back(o->OrderRef, strnlen(o->OrderRef, sizeof o->OrderRef));
    }
    return L().orderActionResult;
}
int QAccount(const char* day, int chain) {
    L().requests.push_back(std::string("QueryTradingAccount:") + day + ":" + std::to_string(chain));
    return L().queryResult;
}
int Q1(int) { return L().queryResult; }
int QSingle(const void*, char, char, int) { return L().queryResult; }
int QTrade(const char*, const char*, int) { return L().queryResult; }
int Pw(int, const char*, const char*) { return 0; }
int CloseToday(const void*) { return L().closeToday; }
// Indexes 0 to 4 have a name; others give an empty text, still with result 0.
int ExchId(int i, char* out) {
    static const char* ids[] = {"SHFE", "DCE", "CZCE", "CFFEX", "SSE"};
    std::strcpy(out, i >= 0 && i < 5 ? ids[i] : "");
    return 0;
}
int ExecInsert(const char*, const void*, int, char, char, char, char, char, char) { return 0; }
int ExecAction(const void*) { return 0; }
int BankAcc() {
    L().requests.push_back("QueryBankAccount");
    return L().queryResult;
}
int BankBal(const void*, const char*, const char*, const char*, const char*) { return 0; }
int BankDetail(const void*, const char*) { return 0; }
int BankLimit(const void*, const char*) {
    L().requests.push_back("QueryFutureToBankLimit");
    return L().queryResult;
}
int Transfer(const void*, const char*, const char*, const char*, double, const char*) { return 0; }

template <class F>
void* FakeHooksP(F f) {
    return reinterpret_cast<void*>(f);
}

}  // namespace

FakeLibrary::FakeLibrary() {
    current = this;
    // The position in this table is the slot number. Rows hold six entries, so Init is slot 5 and
    // DoInsert is slot 15. The cast to void* erases the signatures: a misplaced entry still
    // compiles but is then called with the wrong arguments.
    void* slots[40] = {FakeHooksP(Version),   FakeHooksP(Name),      FakeHooksP(ShortName),  FakeHooksP(ServerCount), FakeHooksP(ServerName), FakeHooksP(Init),
                       FakeHooksP(Fin),       FakeHooksP(Free),      FakeHooksP(TradeDate),  FakeHooksP(Investor),    FakeHooksP(Q2),         FakeHooksP(QSettleNamed),
                       FakeHooksP(QConfirm),  FakeHooksP(QContract),        FakeHooksP(QMax),       FakeHooksP(DoInsert),      FakeHooksP(Action),     FakeHooksP(Q0),
                       FakeHooksP(QAccount),  FakeHooksP(Q1),        FakeHooksP(QSingle),    FakeHooksP(QTrade),      FakeHooksP(Q1),         FakeHooksP(Q0),
                       FakeHooksP(Pw),        FakeHooksP(CloseToday), FakeHooksP(Q0),        FakeHooksP(QNotice),     FakeHooksP(ExchId),     FakeHooksP(ExecInsert),
                       FakeHooksP(ExecAction), FakeHooksP(Q1),       FakeHooksP(QBank),      FakeHooksP(BankAcc),     FakeHooksP(BankBal),    FakeHooksP(BankDetail),
                       FakeHooksP(BankLimit), FakeHooksP(Transfer),  FakeHooksP(Transfer),   FakeHooksP(QCfmmc)};
    for (int i = 0; i < 40; ++i) GetTraderApi().SetSlot(i, slots[i]);
}

FakeLibrary::~FakeLibrary() {
    // Unbinds the slots before the buffers and current go away.
    GetTraderApi().Clear();
    // Walks issued, not freed, so each buffer is released once here however often it was handed
    // back.
    for (intptr_t p : issued) std::free(reinterpret_cast<void*>(p));
    current = nullptr;
}

intptr_t FakeLibrary::NewBuffer(const void* bytes, size_t size) {
    // The extra zeroed byte ends the data, so a record read as text stops there. The caller keeps
    // its own bytes, as they are copied.
    void* p = std::calloc(1, size + 1);
    std::memcpy(p, bytes, size);
    intptr_t v = reinterpret_cast<intptr_t>(p);
    issued.push_back(v);
    issuedSet.insert(v);
    return v;
}

intptr_t FakeLibrary::NewText(const std::string& text) { return NewBuffer(text.c_str(), text.size() + 1); }

int FakeLibrary::frees(intptr_t p) const {
    auto it = freed.find(p);
    return it == freed.end() ? 0 : it->second;
}

// Needs exactly one return for each issued buffer and no foreign pointer; a leak (0) and a double
// return (2) both fail. With nothing issued it holds unless unknownFrees is set.
bool FakeLibrary::everyBufferOnce() const {
    if (unknownFrees) return false;
    for (intptr_t p : issued)
        if (frees(p) != 1) return false;
    return true;
}

// Row i becomes session.contracts[i], so a test can reach a contract by its place in rows.
void SetContracts(TradeSession& session, const std::vector<ContractRow>& rows) {
    const size_t bytes = rows.size() * sizeof(CContractInfo);
    session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(bytes));
    std::memset(session.contracts, 0, bytes);
    for (size_t i = 0; i < rows.size(); ++i) {
        CContractInfo& c = session.contracts[i];
        CopyField(c.ExchangeID, rows[i].exchange);
        CopyField(c.InstrumentID, rows[i].code);
        c.Handle = rows[i].handle;
        c.PriceTick = rows[i].tick;
        c.Multiplier = rows[i].multiplier;
    }
    session.contractCount = static_cast<int>(rows.size());
}

}  // namespace tradetest
