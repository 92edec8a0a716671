// The exercise replies: the trader library's exercise-order kinds (insert and cancel errors,
// the declaration query and the returns) through the session's dispatcher into the exercise
// store and the frozen volumes, then the 行权 page's option positions and exercise-order lists
// refilled both ways, their rows selected, double clicked, cancelled and modified.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entries.h"
#include "orderentry/orderentry.h"
#include "plat/test_spy.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// The library's buffers of one input, each exactly its bytes and freed when handed back.
struct FuzzExBuffers {
    std::set<void*> live;
    void* Make(const uint8_t* bytes, size_t n, size_t least) {
        const size_t size = (n > least ? n : least) + 1;
        void* p = std::calloc(1, size);
        if (n) std::memcpy(p, bytes, n);
        live.insert(p);
        return p;
    }
    void FreeLeft() {
        for (void* p : live) std::free(p);
        live.clear();
    }
};

FuzzExBuffers* g_fuzzExBuffers = nullptr;
int g_fuzzExInserts = 0, g_fuzzExActions = 0;

void FuzzExHandBack(void* p) {
    if (!p) return;
    if (!g_fuzzExBuffers->live.count(p)) __builtin_trap();  // given back twice, or never handed out
    g_fuzzExBuffers->live.erase(p);
    std::free(p);
}

int FuzzExInsert(const char*, const void* record, int volume, char, char, char, char, char, char) {
    if (!record || volume < 1 || volume > 32767) __builtin_trap();
    ++g_fuzzExInserts;
    return 0;
}

int FuzzExAction(const void* record) {
    if (!record) __builtin_trap();
    ++g_fuzzExActions;
    return 0;
}

// The account's table: the two contracts of the installed market (its positions' quote
// handles) and a third treated as options, and a future.
const char* const kFuzzExCodes[] = {"CU1501", "SR605", "m1707-C-2800", "cu1707"};
constexpr int kFuzzExCount = 4;

struct FuzzExHarness {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    FuzzExBuffers buffers;
    std::unique_ptr<OrderEntry> entry;

    explicit FuzzExHarness(int loginStep) {
        g_fuzzExBuffers = &buffers;
        g_fuzzExInserts = g_fuzzExActions = 0;
        TraderApi& api = GetTraderApi();
        api.SetSlot(7, reinterpret_cast<void*>(&FuzzExHandBack));
        api.ExecOrderInsert = FuzzExInsert;
        api.ExecOrderAction = FuzzExAction;
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& m) {
            if (m.msg == UM_TRADER_REPLY) session.OnTraderReply(m.wParam, m.lParam);
        });
        session.SetMainWindow(spy->hwnd());
        session.SetAccountFromLibrary();
        session.loginStep = loginStep;
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(kFuzzExCount * sizeof(CContractInfo)));
        std::memset(session.contracts, 0, kFuzzExCount * sizeof(CContractInfo));
        for (int i = 0; i < kFuzzExCount; ++i) {
            CContractInfo& c = session.contracts[i];
            CopyField(c.ExchangeID, i == 2 ? "DCE" : "SHFE");
            CopyField(c.InstrumentID, kFuzzExCodes[i]);
            c.PriceTick = 1;
            c.Multiplier = 10;
            c.DefVol = 1;
            c.DefHedge = -1;
            c.Handle = TradeHandle{1, 2, static_cast<uint16_t>(20 + i)};
        }
        session.contractCount = kFuzzExCount;
        entry = std::make_unique<OrderEntry>(session, hooks, window, [] { return uint8_t{0}; });
        OptionExercise& x = entry->exercise;
        // Options: every contract of the installed market (one in group 2000, the other in
        // 2100) and the table's first three.
        x.data.isOption = [](TradeHandle h) { return h.market == 0 || (h.market == 1 && h.contract < 23); };
        x.data.marketGroup = [](TradeHandle h) { return h.market == 0 && h.contract % 2 ? 2100 : 2000; };
        x.data.seriesName = [](TradeHandle h) { return std::string(h.contract % 2 ? "SR605" : "CU1501"); };
        x.data.exerciseStyle = [](TradeHandle h, int& s) {
            s = 1;
            return h.contract % 2 == 0;
        };
        x.data.expiry = [](TradeHandle h, int& date, int& days) {
            date = 20170707;
            days = 3;
            return h.contract % 2 == 0;
        };
        x.data.signedIntrinsic = [](TradeHandle, double& v) {
            v = 12.5;
            return true;
        };
        x.data.quotePrice = [](TradeHandle h) { return h.contract % 2 ? 0.0 : 105.0; };
        x.isOptionContract = [](const CContractInfo& c) { return c.Handle.contract < 23; };
        x.box = [](const std::string&, const char*, unsigned) { return win::IDYES; };
        entry->options.isOption = x.data.isOption;
        entry->options.isExerciseDay = [](TradeHandle) { return true; };
    }
    ~FuzzExHarness() {
        Pump();
        entry.reset();
        session.EndSession();
        session.execOrders.RemoveAll();
        session.orders.RemoveAll();
        session.positions.RemoveAll();
        session.FreeContractTable();
        spy.reset();
        buffers.FreeLeft();
        g_fuzzExBuffers = nullptr;
    }
    void Reply(int kind, int status, win::LPARAM lParam) {
        session.OnTraderReply(static_cast<win::WPARAM>(kind | status << 16), lParam);
        Pump();
    }
    void Pump() {
        win::MSG m;
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
    }
    // Every row of the two lists names a record of its store.
    void CheckLists() {
        const TradeListRows& ex = window.List(kExecList);
        for (int r = 0; r < ex.Count(); ++r)
            if (ex.At(r).data < 0 || ex.At(r).data >= session.execOrders.GetSize()) __builtin_trap();
        const TradeListRows& op = window.List(kOptionPositionList);
        for (int r = 0; r < op.Count(); ++r)
            if (op.At(r).data < 0 || op.At(r).data >= session.positions.GetSize()) __builtin_trap();
        for (int i = 0; i < session.positions.GetSize(); ++i)
            if (session.positions[i].FrozenVolume < 0) __builtin_trap();
    }
};

}  // namespace

// A flags byte (bits 0-1: the login step 6, 12 or 21; bit 2: the pending-only view; bit 3:
// the positions list's 可行 view), then replies one after the other: a kind byte (taken modulo
// the kinds 45, 46, 47, 48 and 11, the positions), a status byte, a 16-bit length n and n bytes
// that become the reply's record (padded with zeros to its kind's size) or its text.
void FuzzExecReplies(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        Reader in(data, size);
        const uint8_t flags = in.u8();
        static const int kSteps[4] = {6, 12, 21, 21};
        FuzzExHarness h(kSteps[flags & 3]);
        h.session.execPendingOnly = (flags & 4) != 0;
        OptionExercise& x = h.entry->exercise;
        x.positionsAll = (flags & 8) == 0;
        static const int kKinds[5] = {kReplyExecOrderInsertError, kReplyExecOrderActionError, kReplyExecOrder,
                                      kReplyExecOrderReturn, kReplyInvestorPosition};
        for (int count = 0; in.left() >= 4 && count < 64; ++count) {
            const int kind = kKinds[in.u8() % 5];
            const int status = in.u8() & 1;
            const uint16_t length = in.u16() & 0x7fff;
            win::LPARAM lParam = 0;
            if (length || kind == kReplyExecOrderReturn) {
                const uint8_t* p = nullptr;
                const size_t n = in.take(length, &p);
                const bool record = (status == 0 && kind != kReplyExecOrderInsertError &&
                                     kind != kReplyExecOrderActionError) ||
                                    kind == kReplyExecOrderReturn;
                const size_t least = !record                                ? 0
                                     : kind == kReplyInvestorPosition ? sizeof(CZorqInvestorPositionField)
                                                                           : sizeof(CZorqExecOrderField);
                lParam = reinterpret_cast<win::LPARAM>(h.buffers.Make(p, n, least));
            }
            h.Reply(kind, status, lParam);
            h.CheckLists();
        }
        // Both views of both lists, then every row handler over the rows left.
        for (int pass = 0; pass < 2; ++pass) {
            h.session.execPendingOnly = !h.session.execPendingOnly;
            x.OnExecOrderRadioClick();
            x.positionsAll = !x.positionsAll;
            x.XPPushRadioButton5Click();
            h.CheckLists();
        }
        const int positionRows = h.window.List(kOptionPositionList).Count();
        if (h.session.execOrders.GetSize() > 0 || positionRows > 0) Reached();
        for (int r = -1; r <= positionRows && r < 8; ++r) {
            x.XPListView6SelectItem(r);
            x.XPListView6LButtonDblClk(r);
            if (r >= 0 && r < positionRows) (void)x.OnExecBtnClick();
        }
        const int execRows = h.window.List(kExecList).Count();
        std::vector<int> rows;
        for (int r = -1; r <= execRows && r < 8; ++r) {
            x.XPListView7SelectItem(r);
            x.XPListView7LButtonDblClk(r);
            rows.push_back(r);
            h.CheckLists();
        }
        x.OnExecOrderCancelClick(rows);
        x.XPButton95Click(execRows ? 0 : -1);
        const int actionsBefore = g_fuzzExActions;
        int pending = 0;
        for (int i = 0; i < h.session.execOrders.GetSize(); ++i)
            if (IsExecOrderNumbered(h.session.execOrders[i]) && IsExecOrderPending(h.session.execOrders[i])) ++pending;
        x.OnExecOrderCancelAllClick();
        // One cancel at most for each pending declaration.
        if (g_fuzzExActions - actionsBefore > pending) __builtin_trap();
        for (int id = 1; id <= 4; ++id) x.RunExecMenu(id, rows);
        h.CheckLists();
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
