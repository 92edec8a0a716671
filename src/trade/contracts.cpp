// The contract table: contract replies through Contract.dat into one block sorted by the
// quote handle, with the account's per-product defaults; the product names and shortcuts.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "public/timerecorder.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

constexpr unsigned char kConsign = 11;
constexpr uint32_t kContractLatencyItem = 4;

// Sort key with the market on top, then category, then contract: 1, 2, 3 give 0x01020003. The
// order holds only while the category stays below 256 and the contract below 65536.
int32_t HandleKey(const TradeHandle& h) { return h.market << 24 | h.category << 16 | h.contract; }

// The leading letters of a code (the characters that sort after '9').
std::string LeadingLetters(const char* code) {
    // "cu1705" gives "cu". The unsigned compare makes bytes of Chinese characters count as letters
    // too; a code that starts with a digit gives an empty string.
    std::string s;
    for (const char* p = code; *p && static_cast<unsigned char>(*p) > '9'; ++p) s += *p;
    return s;
}

// The characters of a name up to its first blank or digit.
std::string NameStem(const std::string& name) {
    std::string s;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ' ' || (c >= '0' && c <= '9')) break;
        // The first byte of a two-byte character takes the second along, so that the second is
        // never tested as a blank or digit. "沪铜1705" gives "沪铜".
        if (c >= 0x81 && i + 1 < name.size()) {
            s += name[i];
            s += name[++i];
        } else {
            s += name[i];
        }
    }
    return s;
}

// One-letter starts get two blanks and others one, so "a" and "cu" both fill three columns in
// front of the name.
std::string Padded(const std::string& start) { return start + (start.size() == 1 ? "  " : " "); }

}  // namespace

std::string TradeSession::AccountConsignPath() const {
    return ConfigureMgr::GetUserFolder() + account_ + "\\Consign.ini";
}

// Searches in table order, ignoring case, and gives null when nothing matches. The pointer leads
// into the contract block and dies with FreeContractTable.
const CContractInfo* TradeSession::FindTradeContract(const char* code) const {
    for (int i = 0; i < contractCount; ++i)
        if (GbkCompareNoCaseN(contracts[i].InstrumentID, code, 32) == 0) return &contracts[i];
    return nullptr;
}

// Answers no when the library does not supply the function.
bool TradeSession::NeedsCloseToday(const CContractInfo& c) const {
    return api().ProcessCloseToday && api().ProcessCloseToday(&c) != 0;
}

// The key under which per-product settings are looked up, also left in productCode_. "cu1705"
// gives "cu", while a future's code of more than six characters is its own key. Options get their
// product plus "期权", or the whole code when the hook finds no product.
std::string TradeSession::ProductCodeOf(const CContractInfo& c) {
    std::string product;
    if (hooks_.IsOptionContract(c)) {
        if (hooks_.OptionProductCode(c, product)) {
            productCode_ = (product.size() <= 6 ? product : std::string()) + "期权";
        } else {
            productCode_ = FieldText(c.InstrumentID);
        }
    } else {
        std::string code = FieldText(c.InstrumentID);
        productCode_ = code.size() > 6 ? code : LeadingLetters(code.c_str());
    }
    return productCode_;
}

// The text shown for a product: code "cu1705" with the name "沪铜1705" becomes "cu 沪铜". All months
// of a product give the same text, which is what lets OnInstrumentEnd list it once. Without a
// quote name only the letters remain.
std::string TradeSession::FormatProductName(const CContractInfo& c) {
    std::string code = FieldText(c.InstrumentID);
    std::string out;
    if (hooks_.IsOptionContract(c)) {
        std::string product;
        if (!hooks_.OptionProductCode(c, product)) return "其它";
        // The underlying's name is the options calculator's; without it only the start.
        out = product.size() <= 6 ? product : std::string();
        std::string under = hooks_.QuoteContractName(c.Handle);
        if (under.empty()) return out;
        return Padded(out) + NameStem(under) + "期权";
    }
    if (code.size() > 12) return "其它";
    out = LeadingLetters(code.c_str());
    IDS* ids = GetNameRecord(STKPTR(c.Handle.market, c.Handle.category, c.Handle.contract));
    // The name may fill its field without a final zero, so its length is limited to the field.
    std::string name = ids ? std::string(ids->name, strnlen(ids->name, sizeof ids->name)) : std::string();
    if (name.empty()) return out;
    return Padded(out) + NameStem(name);
}

// May be called with no table. Pointer and count are reset together, and pointers obtained from
// FindTradeContract are invalid afterwards.
void TradeSession::FreeContractTable() {
    if (contracts) GuardedFree(contracts);
    contracts = nullptr;
    contractCount = 0;
}

// One entry for three cases: a status other than 0 is a failure with an optional text, status 0
// with data is one contract, and status 0 without data marks the end of the list.
void TradeSession::OnInstrument(int status, win::LPARAM lParam) {
    if (status != 0) {
        // The text is copied into a string before the buffer goes back to the library.
        std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "查询合约失败，系统内存不足。";
        HandBack(lParam);
        // A later query starts from an empty file.
        if (contractFile >= 0) FileClose(contractFile);
        contractFile = -1;
        instrumentsFilling.clear();
        contractCount = 0;
        hooks_.OnTradeCloseClick();
        hooks_.InitTradeWindow(0);
        window_.SetText("Label10", t, TextColor::Red);
        return;
    }
    if (lParam) {
        CZorqInstrumentField rec;
        // Copied first, because the buffer is handed back before the record is worked on.
        std::memcpy(&rec, reinterpret_cast<const void*>(lParam), sizeof rec);
        HandBack(lParam);
        OnInstrumentRecord(rec);
    } else {
        OnInstrumentEnd();
    }
}

// Appends one contract to Contract.dat. An unopened file marks the first record of a query. While
// records arrive, contractCount counts the rows meant for the file; the block in memory is built
// only in OnInstrumentEnd.
void TradeSession::OnInstrumentRecord(const CZorqInstrumentField& rec) {
    TimeRecorder* tr = TimeRecorder::GetInstance();
    tr->Record(kContractLatencyItem, 1, 0);
    const std::string path = AccountFile("Contract.dat");
    tr->Record(kContractLatencyItem, 0, 2);
    if (contractFile < 0) {
        // A new query: the table is built afresh.
        FreeContractTable();
        contractFile = FileOpen(path.c_str(), "wb");
        if (contractFile < 0) {
            hooks_.OnTradeCloseClick();
            hooks_.InitTradeWindow(0);
            window_.SetText("Label10", "查询合约失败，临时文件写入失败。", TextColor::Red);
            return;
        }
    }
    // Every record is kept in the raw list, but only those the quote side knows go to the file.
    instrumentsFilling.push_back(rec);
    CZorqInstrumentField& i = instrumentsFilling.back();
    i.ExchangeID[7] = i.InstrumentID[31] = 0;
    IDS* hit = nullptr;
    // The first market whose mapping knows the code wins; later ones are not asked.
    for (unsigned n = 0; n < GetExtNameMarketCount() && !hit; ++n)
        hit = FindContractByMappedCode(i.InstrumentID, GetExtNameMarket(n));
    if (hit) tr->AttachValue(kContractLatencyItem, hit);
    tr->Record(kContractLatencyItem, 0, 1);
    bool writeFailed = false;
    if (hit) {
        CContractInfo c{};
        ContractFromInstrument(i, hit, c);
        tr->Record(kContractLatencyItem, 0, 3);
        // Raised even if the write below fails. The file is then shorter than the count says, and
        // OnInstrumentEnd detects that by its size.
        ++contractCount;
        tr->Record(kContractLatencyItem, 0, 4);
        writeFailed = FileWrite(contractFile, &c, sizeof c, 1) != sizeof c;
        tr->Record(kContractLatencyItem, 0, 5);
    }
    tr->Record(kContractLatencyItem, 0, 6);
    tr->Record(kContractLatencyItem, 0, 7);
    window_.SetText("Label10", writeFailed ? "写入临时文件失败。" : "更新合约列表..." + std::to_string(contractCount));
    tr->Record(kContractLatencyItem, 0, 8);
}

// Fills one table row from a library record and its match in the quote tables. The caller passes a
// zeroed row and a match that is not null.
void TradeSession::ContractFromInstrument(const CZorqInstrumentField& i, const IDS* hit, CContractInfo& c) {
    std::memcpy(c.ExchangeID, i.ExchangeID, 8);
    c.ExchangeID[7] = 0;
    std::memcpy(c.InstrumentID, i.InstrumentID, 32);
    c.InstrumentID[31] = 0;
    std::memcpy(c.Text40, i.Text72, 32);
    c.Text40[31] = 0;
    std::memcpy(c.Text72, i.Text104, 32);
    c.Text72[31] = 0;
    std::memcpy(c.Codes104, i.Codes136, 3);
    c.Multiplier = i.Multiplier;
    std::memcpy(c.Ints112, i.Ints144, sizeof c.Ints112);
    c.PriceTick = i.PriceTick;
    c.Double144 = i.Double176;
    c.Double152 = i.Double184;
    STKPTR s(hit);
    // The handle is the contract's position in the quote tables: market, category and contract
    // index.
    c.Handle = TradeHandle{s.marketIndex, s.categoryIndex, s.contractIndex};
    // Works from the code and handle, so both must be filled in by now. Without a setting for the
    // product the defaults are 1 for the volume, 0 for the closing volume and 0 for the hedge
    // kind.
    const std::string product = ProductCodeOf(c);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    c.DefVol = cfg->GetInt(kConsign, "DefVol", product.c_str(), 1);
    c.DefCloseVol = cfg->GetInt(kConsign, "DefCloseVol", product.c_str(), 0);
    c.DefHedge = cfg->GetInt(kConsign, "DefaultHeage", product.c_str(), 0);
    ApplyAutoStopSetting(c, hooks_.IsOptionContract(c));
}

// Reads "stop,profit,automatic" for each side. For a future, "10,20,1" means a stop of 10 ticks, a
// profit of 20 ticks and an automatic value of 1. Missing or unreadable parts stay 0 from the
// initialisation.
void TradeSession::ApplyAutoStopSetting(CContractInfo& c, bool option) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const std::string product = ProductCodeOf(c);
    const std::string texts[2] = {
        cfg->GetString(kConsign, "AutoBuyStop", product.c_str(), "0,0,0").substr(0, 63),
        cfg->GetString(kConsign, "AutoSellStop", product.c_str(), "0,0,0").substr(0, 63)};
    // Per side (buy, sell): stop, profit, automatic value; options in prices, futures in ticks.
    double stop[2] = {}, profit[2] = {};
    uint32_t ticks[2][2] = {}, autoValue[2] = {};
    for (int side = 0; side < 2; ++side) {
        if (option)
            std::sscanf(texts[side].c_str(), "%lf,%lf,%u", &stop[side], &profit[side], &autoValue[side]);
        else
            std::sscanf(texts[side].c_str(), "%u,%u,%u", &ticks[side][0], &ticks[side][1], &autoValue[side]);
        // Without a stop distance the automatic value is dropped, even if a profit is set:
        // "0,20,1" ends with 0.
        if ((option ? stop[side] : ticks[side][0]) == 0) autoValue[side] = 0;
    }
    // Both sets are written for either kind, and the one that does not apply is zero. A repeated
    // call thus leaves nothing of an earlier setting behind.
    c.BuyStopDistance = stop[0];
    c.BuyProfitDistance = profit[0];
    c.SellStopDistance = stop[1];
    c.SellProfitDistance = profit[1];
    c.BuyStopTicks = ticks[0][0];
    c.BuyProfitTicks = ticks[0][1];
    c.SellStopTicks = ticks[1][0];
    c.SellProfitTicks = ticks[1][1];
    c.BuyAutoValue = autoValue[0];
    c.SellAutoValue = autoValue[1];
}

// Makes rows by the same steps as the file route, but in memory: records without a match are left
// out, the order is that of the list, and neither the file nor the session's own table is touched.
std::vector<CContractInfo> TradeSession::BuildContractTable(const std::vector<CZorqInstrumentField>& list) {
    std::vector<CContractInfo> table;
    for (const CZorqInstrumentField& rec : list) {
        CZorqInstrumentField i = rec;
        i.ExchangeID[7] = i.InstrumentID[31] = 0;
        IDS* hit = nullptr;
        for (unsigned n = 0; n < GetExtNameMarketCount() && !hit; ++n)
            hit = FindContractByMappedCode(i.InstrumentID, GetExtNameMarket(n));
        if (!hit) continue;
        CContractInfo c{};
        ContractFromInstrument(i, hit, c);
        table.push_back(c);
    }
    return table;
}

// Turns the collected file into the sorted table, then loads what depends on it. On failure the
// trade window is closed and reset, a red text gives the reason, and loginStep is not advanced.
void TradeSession::OnInstrumentEnd() {
    instruments = instrumentsFilling;
    instrumentsFilling.clear();
    if (contractFile >= 0) FileClose(contractFile);
    contractFile = -1;
    const std::string path = AccountFile("Contract.dat");
    // Kept in a local, because FreeContractTable sets the member to 0 before the size is needed.
    const int count = contractCount;
    if (count < 1) {
        FreeContractTable();
        hooks_.OnTradeCloseClick();
        hooks_.InitTradeWindow(0);
        window_.SetText("Label10", "没有可以交易的合约。", TextColor::Red);
        win::DeleteFileA(path.c_str());
        return;
    }
    const char* failure = nullptr;
    int f = FileOpen(path.c_str(), "rb");
    // The size must match the number of rows exactly, so a failed write is found before memory is
    // requested.
    if (f < 0) {
        failure = "读取临时文件失败。";
    } else if (FileSize(f) != static_cast<uint32_t>(count) * sizeof(CContractInfo)) {
        failure = "写入临时文件失败。";
        FileClose(f);
    } else {
        FreeContractTable();
        contracts = static_cast<CContractInfo*>(GuardedAllocBytes(static_cast<size_t>(count) * sizeof(CContractInfo)));
        if (!contracts) {
            failure = "内存不足。";
        } else {
            // Stops at the first short read; the number of whole rows read then decides whether
            // the table counts as complete.
            int read = 0;
            while (read < count && FileRead(f, &contracts[read], sizeof(CContractInfo), 1) == sizeof(CContractInfo)) ++read;
            contractCount = read;
            if (read < count) failure = "读取临时文件失败。";
        }
        FileClose(f);
    }
    // The file only carries data from the replies to the table, so it goes on success and failure
    // alike.
    win::DeleteFileA(path.c_str());
    if (failure) {
        // A partly read table is dropped as a whole. Without a block the count still holds the
        // number of records received and has to go to 0.
        if (contracts && contractCount < count) FreeContractTable();
        if (!contracts) contractCount = 0;
        hooks_.OnTradeCloseClick();
        hooks_.InitTradeWindow(0);
        window_.SetText("Label10", failure, TextColor::Red);
        hooks_.LoadAutoStopDefaults();
        return;
    }
    // Contracts with equal handles keep the order in which they arrived.
    std::stable_sort(contracts, contracts + contractCount,
                     [](const CContractInfo& a, const CContractInfo& b) { return HandleKey(a.Handle) < HandleKey(b.Handle); });
    LoadContractShortcuts();
    productNames.RemoveAll();
    for (int i = 0; i < contractCount; ++i) {
        ContractNameList e{};
        CopyField(e.name, 32, FormatProductName(contracts[i]).c_str());
        bool seen = false;
        // Compared after the cut to 32 bytes, so names that differ only beyond it count as one.
        // The option mark comes from the first contract with that name.
        for (int k = 0; k < productNames.GetSize() && !seen; ++k) seen = std::strcmp(productNames[k].name, e.name) == 0;
        if (seen) continue;
        e.isOption = hooks_.IsOptionContract(contracts[i]) ? 1 : 0;
        productNames.Add(e);
    }
    // Stays empty when the library lacks the function; atoi then makes it day 0.
    char day[64] = {};
    if (api().GetTradeDate) api().GetTradeDate(day);
    day[sizeof day - 1] = 0;
    hooks_.LoadPendingOrders();
    hooks_.LoadConditionOrders(std::atoi(day));
    // Set only after the table, names and stored orders are in place.
    loginStep = 3;
    hooks_.Panel7Resize();
    hooks_.XPButton4Click(false);
    hooks_.LoadAutoStopDefaults();
}

// Reads sc1, sc2 and so on up to the first missing or empty key, so a gap in the numbering ends
// the list.
void TradeSession::LoadContractShortcuts() {
    shortcuts.RemoveAll();
    const std::string file = AccountConsignPath();
    for (int n = 1;; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "sc%i", n);
        // Code, comma and name share 31 characters; a longer entry is cut.
        char value[32] = {};
        win::GetPrivateProfileStringA("ShortCut", key, "", value, sizeof value, file.c_str());
        if (!value[0]) break;
        const char* comma = std::strchr(value, ',');
        // An entry without a comma or with nothing behind it, such as "cu,", is skipped, but the
        // numbers after it are still read.
        if (!comma || !comma[1]) continue;
        ShortContractName s{};
        std::string code(value, static_cast<size_t>(comma - value));
        CopyField(s.code, 8, code.c_str());
        CopyField(s.name, 32, comma + 1);
        if (shortcuts.Add(s) < 0) {
            win::MessageBoxA(nullptr, "内存不足，部分快捷键设置未能读入。  ", "错误",
                             win::MB_TOPMOST | win::MB_ICONWARNING);
            // The shortcuts read so far stay in use.
            break;
        }
    }
}

void TradeSession::SaveContractShortcuts() {
    const std::string file = AccountConsignPath();
    // The whole section in one rewrite: a kill leaves the old list or the new one.
    std::string section;
    for (int i = 0; i < shortcuts.GetSize(); ++i) {
        char key[16];
        // Numbered anew from 1 without gaps, which the loader relies on.
        std::snprintf(key, sizeof key, "sc%i=", i + 1);
        section += key + FieldText(shortcuts[i].code) + "," + FieldText(shortcuts[i].name);
        section += '\0';
    }
    // Each entry ends with a zero byte and a further one ends the section, as the Windows call
    // expects.
    section += '\0';
    win::WritePrivateProfileSectionA("ShortCut", section.c_str(), file.c_str());
}

// The folder is passed with its closing backslash, ready for a file name to be added.
void TradeSession::LoadOptionShortcuts() { optionShortcuts.Load(ConfigureMgr::GetUserFolder() + account_ + "\\"); }
