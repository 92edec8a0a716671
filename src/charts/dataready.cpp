/*
 * Answers the formula engine's calls about markets, contracts, blocks, sessions and codes by
 * reading the market data model at the time of each call. Slots that take a contract code resolve
 * it through FindContract, which tries one market or all of them and hands each attempt to
 * FindInMarket. The slot bodies then copy plain values into the engine's records and return a
 * status or a number, running inside Guarded with the slot's name and a default result. Two period
 * maps translate between engine period codes and the (kind, n) pairs of the series buffers.
 * Objects enter a shared registry when constructed and leave it when destroyed, so the real-time
 * contracts of all of them can be walked.
 */
#include "charts/dataready.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "charts/dataready_guard.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "win/user.h"

uint8_t CallbackExRightsMode = 0;

namespace {

// The set is a function-local static, so it is built on first use and is ready even for an object
// constructed during static initialisation of another file.
std::set<CZqDataReady*>& Live() {
    static std::set<CZqDataReady*> live;
    return live;
}

win::HWND g_mainWindow = nullptr;

// The code of a contract record as a terminated text.
std::string CodeOf(const IDS* ids) { return std::string(ids->code, strnlen(ids->code, sizeof ids->code)); }

using dataready_detail::Guarded;

// The category is checked against both the market's own count and the fixed array bound before it
// is used as an index. A null market is accepted, so callers pass the result of a market lookup
// straight in.
const CATEGORYINFO* CategoryOf(const TMarketData* m, unsigned category) {
    if (!m || category >= m->marketInfo.categoryCount || category >= kMaxCategories) return nullptr;
    return &m->marketInfo.categories[category];
}

// Both ends of the range are inclusive. A code may own several rows, as code 5 does with 2000 to
// 2001, 21001 and 21005. The ranges don't overlap, so row order doesn't matter; a new row must
// keep that true, because the search stops at the first match.
struct MarketCode {
    int code;
    uint16_t from, to;  // market ids mapped to the code by slot 22
};
const MarketCode kMarketCodes[] = {
    {1, 1000, 1000}, {2, 1001, 1001}, {3, 20000, 20000}, {4, 9000, 9000},
    {5, 2000, 2001}, {5, 21001, 21001}, {5, 21005, 21005},
    {6, 2100, 2101}, {6, 21002, 21002}, {6, 21006, 21006},
    {7, 2200, 2201}, {7, 21003, 21003}, {7, 21007, 21007},
    {8, 2300, 2301}, {8, 21004, 21004}, {8, 21008, 21008},
    {9, 4000, 4000}, {10, 4001, 4001}, {11, 5000, 5000}, {12, 5001, 5001}, {13, 5002, 5002},
    {14, 5005, 5005}, {15, 5006, 5006}, {16, 6001, 6004}, {17, 7000, 7000}, {18, 8000, 8000},
    {19, 11000, 11000}, {20, 12000, 12000}, {21, 13000, 13006}, {21, 13015, 13015},
    {22, 13008, 13013}, {23, 13014, 13014}, {24, 9001, 9001}, {25, 3000, 3000},
};
// The market id slot 23 gives for an engine market code (index = code).
const uint16_t kIdOfCode[26] = {0,    1000, 1001, 0,    9000,  2000,  2100,  2200,  2300,
                                4000, 4001, 5000, 5001, 5002,  5005,  5006,  6001,  7000,
                                8000, 11000, 12000, 13000, 13009, 13014, 9001, 3000};

}  // namespace

// ---- period maps ------------------------------------------------------------------------------

uint16_t ToEnginePeriod(uint8_t kind, int32_t n) {
    // Code 6 stands for every n of kind 6 without a code of its own, and code 10 for every n of
    // kind 7 other than 1. Both lose n, so the caller has to carry it separately: (6, 120) gives
    // 14, but (6, 10) gives 6 and (7, 5) gives 10. The other mapped kinds exist with n = 1 alone.
    switch (kind) {
    case 6:
        switch (n) {
        case 1: return 0;
        case 3: return 1;
        case 5: return 2;
        case 15: return 3;
        case 30: return 4;
        case 60: return 5;
        case 120: return 14;
        case 240: return 15;
        default: return 6;
        }
    case 7: return n == 1 ? 7 : 10;
    case 8: return n == 1 ? 8 : kNoEnginePeriod;
    case 9: return n == 1 ? 9 : kNoEnginePeriod;
    case 10: return n == 1 ? 11 : kNoEnginePeriod;
    case 12: return n == 1 ? 12 : kNoEnginePeriod;
    default: return kNoEnginePeriod;
    }
}

void FromEnginePeriod(uint16_t code, int32_t periodCount, uint8_t& kind, int32_t& n) {
    // Indexed by engine code. The zero n of entries 6 and 10 is never returned, since periodCount
    // replaces it below.
    static const struct {
        uint8_t kind;
        int32_t n;
    } kMap[16] = {{6, 1}, {6, 3}, {6, 5}, {6, 15}, {6, 30}, {6, 60}, {6, 0}, {7, 1},
                  {8, 1}, {9, 1}, {7, 0}, {10, 1}, {11, 1}, {3, 1}, {6, 120}, {6, 240}};
    // This bound protects the table read; a code of 16 or more still sets both outputs.
    if (code >= 16) {
        kind = 0, n = 1;
        return;
    }
    kind = kMap[code].kind;
    n = (code == 6 || code == 10) ? periodCount : kMap[code].n;
}

// Checks the table bound and nothing more. Code 13, which ToEnginePeriod returns for a pair it
// can't map, passes too and reads back as (3, 1).
bool IsEnginePeriodValid(uint16_t code) { return code < 16; }

// ---- object and registry ------------------------------------------------------------------------

CZqDataReady::CZqDataReady(win::HWND owner) : ownerWindow(owner), realTime(255, 255, 0xFFFF) {
    Live().insert(this);
}

CZqDataReady::~CZqDataReady() { Live().erase(this); }

const std::set<CZqDataReady*>& CZqDataReady::LiveObjects() { return Live(); }

// A contract held by two live objects is passed to f twice, since each set removes duplicates
// within its own object only. f must not create or destroy such objects or change their sets,
// because both loops hold iterators into them.
void CZqDataReady::ForEachRealTimeContract(const std::function<void(const STKMS&)>& f) {
    for (CZqDataReady* d : Live())
        for (const STKMS& s : d->realTimeSet) f(s);
}

void CZqDataReady::SetMainWindow(win::HWND window) { g_mainWindow = window; }
win::HWND CZqDataReady::MainWindow() { return g_mainWindow; }

void CZqDataReady::Trace(const char*) {}

// ---- contract lookup ------------------------------------------------------------------------------

IDS* CZqDataReady::FindInMarket(unsigned marketIndex, const char* code) {
    IDS* ids = FindContractByCode(code, marketIndex);
    if (!ids) {
        const TMarketData* m = FindMarket(marketIndex);
        if (m && m->extNames) ids = FindContractByMappedCode(code, marketIndex);
    }
    return ids;
}

// Market 255 means that the market is unknown and has to be found. Any other value restricts the
// search to that one market, with no fallback to the rest, and needs an index below the market
// count and a code shorter than 22 characters.
IDS* CZqDataReady::FindContract(uint8_t mkt, const char* code) {
    if (!code) return nullptr;
    const unsigned count = ::GetMarketCount();
    if (mkt != 255) {
        if (mkt < count && std::strlen(code) < 22) return FindInMarket(mkt, code);
        return nullptr;
    }
    std::vector<std::string> parts;
    calc::SplitString(code, ".", parts);
    // A dotted code is read as code and market suffix: "cu1505.SQS" looks for cu1505 in the market
    // with short name SQS. With more than one dot the leading parts are joined without their dots,
    // so "a.b.SH" looks for "ab".
    if (parts.size() >= 2) {
        std::string base;
        for (size_t k = 0; k + 1 < parts.size(); ++k) base += parts[k];
        const std::string& suffix = parts.back();
        TMarketData* m = nullptr;
        // These three suffixes are tied to fixed market ids and are tested first, so a market
        // whose short name equals one of them isn't reached by that name.
        if (GbkEqualsNoCase(suffix, "SH")) m = FindMarketById(1000);
        else if (GbkEqualsNoCase(suffix, "SZ")) m = FindMarketById(1001);
        else if (GbkEqualsNoCase(suffix, "HK")) m = FindMarketById(9000);
        else m = FindMarketByShortName(suffix.c_str());
        if (m)
            if (IDS* ids = FindInMarket(m->marketIndex, base.c_str())) return ids;
    }
    // Reached for a code without a suffix and also when the suffix led nowhere; the whole text is
    // then searched, dots included. If several markets hold the code, the lowest market index
    // wins.
    for (unsigned i = 0; i < count; ++i)
        if (IDS* ids = FindInMarket(i, code)) return ids;
    return nullptr;
}

// ---- slots 0 to 8 ---------------------------------------------------------------------------------

int32_t CZqDataReady::GetMarketCount() { return static_cast<int32_t>(::GetMarketCount()); }

int32_t CZqDataReady::GetMarketInfo(uint16_t mktCat, CALC_MARKETINFO* out) {
    return Guarded(this, "GetMarketInfo", 0, [&]() -> int32_t {
        // The argument packs the market index in the low byte and the category in the high byte:
        // 0x0203 is category 2 of market 3.
        const unsigned index = mktCat & 0xFF, category = mktCat >> 8;
        TMarketData* m = FindMarket(index);
        if (!m || !out) return 0;
        std::memcpy(out->name, m->marketInfo.name, sizeof out->name);
        std::memcpy(out->shortName, m->marketInfo.shortName, sizeof out->shortName);
        out->index = static_cast<uint16_t>(index);
        out->marketType = m->marketInfo.marketType;
        // An unknown category is no failure: the market's fields are filled, 1 is returned, and
        // the session and contract fields keep what the caller had in them.
        if (const CATEGORYINFO* c = CategoryOf(m, category)) {
            // The trading day is reported as one span, from the start of the first session to the
            // end of the last, with breaks between them left out. At most four sessions are read.
            const unsigned n = c->sessionCount > 4 ? 4 : c->sessionCount;
            out->sessionStart = n ? c->sessionStart[0] : 0;
            out->sessionEnd = n ? c->sessionEnd[n - 1] : 0;
            int32_t contracts = 0;
            for (unsigned k = 0; k < m->contractCount; ++k)
                if (m->contracts[k].category == category) ++contracts;
            out->contracts = contracts;
        }
        return 1;
    });
}

uint32_t CZqDataReady::GetSysColor(uint32_t index) {
    return Guarded(this, "GetSysColor", 0u, [&]() -> uint32_t {
        return index < static_cast<uint32_t>(kUserColorCount) ? SystemColorTable[index] : 0u;
    });
}

int32_t CZqDataReady::GetCode(uint8_t mkt, CALC_CODEINFO* arr, int32_t capacity) {
    return Guarded(this, "GetCode", 0, [&]() -> int32_t {
        TMarketData* m = FindMarket(mkt);
        if (!m || !arr) return 0;
        // The count is the smaller of capacity and contracts held, and a negative capacity counts
        // as 0. The slot then still returns 1: the result is a status, not the number of rows
        // written.
        const int n = capacity < m->contractCount ? (capacity < 0 ? 0 : capacity) : m->contractCount;
        for (int k = 0; k < n; ++k) {
            const IDS& ids = m->contracts[k];
            CALC_CODEINFO& r = arr[k];
            std::memcpy(r.code, ids.code, sizeof r.code);
            // The field is cleared when there is no extended name, so no text from an earlier use
            // of the array stays in it.
            if (const EXTNAME* e = m->GetExtName(k)) std::memcpy(r.extName, e->code, sizeof r.extName);
            else std::memset(r.extName, 0, sizeof r.extName);
            std::memcpy(r.name, ids.name, sizeof r.name);
            r.category = ids.category;
            r.market = mkt;
            r.index = static_cast<uint16_t>(k);
        }
        return 1;
    });
}

int32_t CZqDataReady::GetSerial(uint8_t mkt, const char* code) {
    return Guarded(this, "GetSerial", -1, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        // Failure is -1 because 0 is a valid contract index.
        return ids ? ids->contractIndex : -1;
    });
}

int32_t CZqDataReady::GetName(uint8_t mkt, const char* code, char out[21]) {
    return Guarded(this, "GetName", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids || !out) return 0;
        // The full 21 bytes are copied and the last is then overwritten, so the text is terminated
        // even if the stored name fills its field; at most 20 bytes of it remain.
        std::memcpy(out, ids->name, 21);
        out[20] = 0;
        return 1;
    });
}

int32_t CZqDataReady::GetSysBlockCount(uint8_t mkt) {
    return Guarded(this, "GetSysBlockCount", 0, [&]() -> int32_t {
        const BLOCKGROUP* g = FindMarketBlockGroup(mkt);
        return g ? g->blockCount : 0;
    });
}

int32_t CZqDataReady::GetSysBlock(uint8_t mkt, CALC_BLOCKINFO* arr, int32_t capacity) {
    return Guarded(this, "GetSysBlock", 0, [&]() -> int32_t {
        const BLOCKGROUP* g = FindMarketBlockGroup(mkt);
        if (!g || !arr) return 0;
        // The stored count is capped by kMaxBlocks before the caller's capacity is applied, so the
        // index into the ids stays bounded whatever the record says.
        int n = g->blockCount < kMaxBlocks ? g->blockCount : kMaxBlocks;
        if (capacity < n) n = capacity < 0 ? 0 : capacity;
        for (int k = 0; k < n; ++k) {
            const BLOCK* b = FindBlockById(g->blockIds[k]);
            // A block id without a record leaves its row as it was. Later blocks keep the row that
            // matches their position in the group.
            if (!b) continue;
            std::memcpy(arr[k].title, b->title, sizeof arr[k].title);
            arr[k].id = b->id;
            arr[k].count = b->memberCount;
        }
        return 1;
    });
}

int32_t CZqDataReady::GetBlockContent(uint16_t blockId, uint32_t* arr, int32_t capacity) {
    return Guarded(this, "GetBlockContent", 0, [&]() -> int32_t {
        const BLOCK* b = FindBlockById(blockId);
        if (!b) return 0;
        int n = b->memberCount;
        if (capacity < n) n = capacity < 0 ? 0 : capacity;
        // A null array or a block without members writes nothing but still returns 1; only an
        // unknown block id gives 0.
        if (!arr || !b->members) n = 0;
        // Each member becomes one number with the contract index in the high 16 bits and the
        // market index in the low ones: contract 5 of market 2 is 0x00050002.
        for (int k = 0; k < n; ++k)
            arr[k] = (static_cast<uint32_t>(b->members[k].contractIndex) << 16) | b->members[k].marketIndex;
        return 1;
    });
}

// ---- slots 12, 14 to 20 -------------------------------------------------------------------------

int32_t CZqDataReady::GetStockInfo(uint8_t mkt, const char* code, CALC_STOCKINFO* out) {
    return Guarded(this, "GetStockInfo", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids || !out) return 0;
        // Cleared before the finance record is looked up, so a known contract without finance data
        // returns 0 with a zeroed record.
        std::memset(out, 0, sizeof *out);
        TMarketData* m = FindMarket(ids->marketIndex);
        const FINANCEDATA* f = m ? m->GetFinance(ids->contractIndex) : nullptr;
        if (!f) return 0;
        // The record's first 36 bytes are read as nine floats through memcpy, which needs no
        // alignment. The first eight are passed on.
        float v[9];
        std::memcpy(v, f, sizeof v);
        for (int k = 0; k < 8; ++k) out->value[k] = v[k];
        return 1;
    });
}

int32_t CZqDataReady::GetDataDate(uint8_t mkt, uint64_t* out) {
    return Guarded(this, "GetDataDate", 0, [&]() -> int32_t {
        TMarketData* m = FindMarket(mkt);
        if (!m || !out) return 0;
        *out = 0;
        // The session clock is first turned into a calendar time with the market's Friday night
        // cutoff. The packed time then goes into the high half of the result, leaving the low 32
        // bits zero.
        const CDateTime t = CDateTime::FromSessionTime(m->clock, m->GetFridayNightCutoff());
        *out = static_cast<uint64_t>(t.ToPacked().Value()) << 32;
        return 1;
    });
}

int32_t CZqDataReady::GetMarketStatus(uint16_t mkt) {
    return Guarded(this, "GetMarketStatus", 0, [&]() -> int32_t {
        TMarketData* m = FindMarket(mkt & 0xFF);
        if (!m) return -1;
        // The answers rise with activity: -1 for no such market, 0 for a market whose status isn't
        // 2, 1 outside its trading sessions and 2 within them.
        if (m->status != 2) return 0;
        return m->IsInTradingSession() ? 2 : 1;
    });
}

int32_t CZqDataReady::GetStkGruopName(uint8_t mkt, const char* code, char out[21], int32_t* cat) {
    return Guarded(this, "GetStkGruopName", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids) return 0;
        // The category is taken from the market of the contract found, not from mkt, which may be
        // 255.
        const CATEGORYINFO* c = CategoryOf(FindMarket(ids->marketIndex), ids->category);
        if (!c) return 0;
        if (cat) *cat = ids->category;
        if (out) {
            std::memcpy(out, c->name, 21);
            out[20] = 0;
        }
        return 1;
    });
}

int32_t CZqDataReady::GetStkInfo(uint8_t mkt, const char* code, int32_t*, char out[21]) {
    return Guarded(this, "GetStkInfo", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids) return 0;
        // Unlike in GetName, a null out is accepted, so the call can serve as a test that the
        // contract exists.
        if (out) {
            std::memcpy(out, ids->name, 21);
            out[20] = 0;
        }
        return 1;
    });
}

int32_t CZqDataReady::GetTotalMinute(uint16_t mktCat) {
    return Guarded(this, "GetTotalMinute", 0, [&]() -> int32_t {
        const CATEGORYINFO* c = CategoryOf(FindMarket(mktCat & 0xFF), mktCat >> 8);
        return c ? c->totalMinutes : 0;
    });
}

int32_t CZqDataReady::GetCulMinute(uint16_t mktCat) {
    return Guarded(this, "GetCulMinute", 0, [&]() -> int32_t {
        TMarketData* m = FindMarket(mktCat & 0xFF);
        return m ? m->MinuteToBarIndex(m->minuteOfDay, mktCat >> 8) : 0;
    });
}

int32_t CZqDataReady::TimeToPoint(uint16_t mktCat, int32_t hhmm) {
    return Guarded(this, "TimeToPoint", 0, [&]() -> int32_t {
        TMarketData* m = FindMarket(mktCat & 0xFF);
        if (!m || hhmm < 0) return 0;
        // hhmm is a decimal clock time, turned into minutes of the day first: 930 becomes 9 * 60 +
        // 30 = 570. The category in the high byte selects the sessions that minute is placed in.
        return m->MinuteToBarIndex(static_cast<unsigned>(hhmm / 100 * 60 + hhmm % 100), mktCat >> 8);
    });
}

// ---- slots 22 to 26 -------------------------------------------------------------------------------

int32_t CZqDataReady::MarketIDConversion(uint16_t mkt) {
    return Guarded(this, "MarketIDConversion", 0, [&]() -> int32_t {
        // An index not below the count answers for market 0; an empty table answers 0.
        const TMarketData* m = GetMarket(mkt & 0xFF);
        if (!m) return 0;
        for (const MarketCode& c : kMarketCodes)
            if (m->marketId >= c.from && m->marketId <= c.to) return c.code;
        return 0;
    });
}

int32_t CZqDataReady::IndexMarketIDConversion(int32_t engineMarketCode) {
    return Guarded(this, "IndexMarketIDConversion", 0, [&]() -> int32_t {
        // Several market ids can share a code, so this doesn't undo MarketIDConversion exactly:
        // 2001 converts to code 5, and code 5 leads back to 2000. A code outside 0 to 25 is looked
        // up as id 0.
        const uint16_t id = engineMarketCode >= 0 && engineMarketCode <= 25 ? kIdOfCode[engineMarketCode] : 0;
        return static_cast<uint8_t>(FindMarketIndex(id));
    });
}

int32_t CZqDataReady::GetCodeInfo(const char* code, int32_t* mkt, char* codeOut32, int32_t* type) {
    return Guarded(this, "GetCodeInfo", 0, [&]() -> int32_t {
        // At least one of market and code must be wanted; a request for the type alone is refused.
        if (!mkt && !codeOut32) return 0;
        const IDS* ids = FindContract(255, code);
        if (!ids) return 0;
        if (mkt) *mkt = ids->marketIndex;
        if (codeOut32) {
            // The zero fill supplies the terminator, as the copy below takes only the characters
            // of the code.
            std::memset(codeOut32, 0, 32);
            std::memcpy(codeOut32, ids->code, strnlen(ids->code, sizeof ids->code));
        }
        if (type) {
            const TMarketData* m = FindMarket(ids->marketIndex);
            *type = m ? m->marketInfo.marketType : 0;
        }
        return 1;
    });
}

namespace {
// The text names the code: equal, or a prefix followed by a digit (both without case).
bool NamesCode(const std::string& code, const char* text) {
    const size_t t = std::strlen(text);
    if (GbkEqualsNoCase(code, text)) return true;
    return t < code.size() && StartsWithNoCase(code, std::string_view(text, t)) && code[t] >= '0' && code[t] <= '9';
}
}  // namespace

int32_t CZqDataReady::IsContract(uint8_t mkt, const char* code, const char* text) {
    return Guarded(this, "IsContract", 0, [&]() -> int32_t {
        IDS* c = FindContract(mkt, code);
        if (!c || !text) return 0;
        const std::string own = CodeOf(c);
        if (NamesCode(own, text)) return 1;
        if (const EXTNAME* e = GetExtNameRecord(STKPTR(c))) {
            const std::string ext(e->code, strnlen(e->code, sizeof e->code));
            if (!ext.empty() && NamesCode(ext, text)) return 1;
        }
        // A text longer than the code can't be equal to it or a prefix of it, but may be the code
        // with a market suffix, such as "cu1505.SQS". It is resolved over all markets and must
        // lead to the very same record, hence the pointer comparison.
        if (own.size() < std::strlen(text) && FindContract(255, text) == c) return 1;
        return 0;
    });
}

int32_t CZqDataReady::GetStockType(uint8_t mkt, const char* code) {
    return Guarded(this, "GetStockType", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids) return 255;
        const TMarketData* m = FindMarket(ids->marketIndex);
        if (!m) return 255;
        const int type = m->marketInfo.marketType;
        // 255 stands for an unknown contract and also for a market type above 8.
        return type <= 8 ? type : 255;
    });
}
