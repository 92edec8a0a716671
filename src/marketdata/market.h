// The in-memory quote database: contract handles, the records of a market's contract and
// real-time tables, and the global table of markets with its lookups.
//
// Every record here is also a file or wire record, so each is packed and pinned to its exact
// size. Prices are 32-bit integers equal to the price times the contract's price scale; 0
// means that no price is known.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "public/packedtime.h"

#pragma pack(push, 1)

// Bar record (48 bytes): the minute and day files and the K-line series buffers.
struct KLINE_REC {
    uint32_t time;          // 0: PACKED_DATETIME of the end of the bar
    int32_t close;          // 4
    int32_t open;           // 8
    int32_t high;           // 12
    int32_t low;            // 16
    double volume;          // 20
    uint32_t openInterest;  // 28: at the end of the bar
    float amount;           // 32: turnover
    int32_t settlement;     // 36: day-based bars; the last price when there is none
    uint8_t reserved[8];    // 40: zero
};
static_assert(sizeof(KLINE_REC) == 48);
static_assert(offsetof(KLINE_REC, volume) == 20 && offsetof(KLINE_REC, openInterest) == 28);
static_assert(offsetof(KLINE_REC, settlement) == 36 && offsetof(KLINE_REC, reserved) == 40);

// Contract record (55 bytes): one per contract of a market's contract table.
struct IDS {
    uint8_t category;          // 0: index into the market's CATEGORYINFO table
    union {
        uint8_t decimals;      // 1: decimals shown for prices
        uint8_t priceDecimals;
    };
    char code[21];             // 2: NUL-terminated GBK text
    char name[21];             // 23
    uint32_t priceScale;       // 44: price = integer value / scale
    uint16_t unitsPerHand;     // 48
    uint16_t volumeDivisor;    // 50: read through VolumeDivisor(), 0 counts as 1
    uint8_t marketIndex;       // 52
    uint16_t contractIndex;    // 53
};
static_assert(sizeof(IDS) == 55);
static_assert(offsetof(IDS, code) == 2 && offsetof(IDS, name) == 23);
static_assert(offsetof(IDS, priceScale) == 44 && offsetof(IDS, unitsPerHand) == 48);
static_assert(offsetof(IDS, volumeDivisor) == 50 && offsetof(IDS, marketIndex) == 52);
static_assert(offsetof(IDS, contractIndex) == 53);

// Trading code of a contract as the trading system knows it (21 bytes).
struct EXTNAME {
    char code[21];
};
static_assert(sizeof(EXTNAME) == 21);

// One depth level of the order book.
struct QUOTE_LEVEL {
    int32_t price;
    uint32_t volume;
};
static_assert(sizeof(QUOTE_LEVEL) == 8);

// Real-time record (270 bytes): one per contract.
struct REALDATA {
    int32_t prevClose;          // 0   昨收
    int32_t prevSettlement;     // 4   昨结
    uint32_t prevOpenInterest;  // 8   昨持仓
    int32_t openPrice;          // 12  开盘
    uint8_t reserved16[4];      // 16
    int32_t settlementPrice;    // 20  结算价
    int32_t limitUp;            // 24  涨停
    int32_t limitDown;          // 28  跌停
    uint16_t staticValues[3];   // 32  set by the push client's static quote item
    int32_t highPrice;          // 38  最高
    int32_t lowPrice;           // 42  最低
    int32_t lastPrice;          // 46  最新
    double volume;              // 50  成交量
    uint32_t openInterest;      // 58  持仓量
    double amount;              // 62  成交金额
    float currentHands;         // 70  现手
    float fastChange;           // 74  快速涨跌%
    uint32_t tickTime;          // 78  PACKED_TICKTIME of the last update
    QUOTE_LEVEL bid[10];        // 82  best first
    QUOTE_LEVEL ask[10];        // 162 best first
    int32_t averagePrice;       // 242 盘中均价
    double baseVolume;          // 246 reference daily volume of 量比
    double activity;            // 254 活跃度
    uint8_t reserved262[8];     // 262
};
static_assert(sizeof(REALDATA) == 270);
static_assert(offsetof(REALDATA, staticValues) == 32 && offsetof(REALDATA, highPrice) == 38);
static_assert(offsetof(REALDATA, lastPrice) == 46 && offsetof(REALDATA, volume) == 50);
static_assert(offsetof(REALDATA, amount) == 62 && offsetof(REALDATA, tickTime) == 78);
static_assert(offsetof(REALDATA, bid) == 82 && offsetof(REALDATA, ask) == 162);
static_assert(offsetof(REALDATA, averagePrice) == 242 && offsetof(REALDATA, activity) == 254);

// Recent trades of a contract (60 bytes, memory only), newest first: the last price, the best
// bid and the best ask as they stood before each of the last five trades.
struct REALDATAEX {
    int32_t recentPrices[5];  // 前成一 to 前成五
    int32_t recentBids[5];    // best bid at each of those trades
    int32_t recentAsks[5];    // best ask at each of those trades
};
static_assert(sizeof(REALDATAEX) == 60);

// Finance record (36 bytes): markets 1000 and 1001 only.
struct FINANCEDATA {
    float netAssetsPerShare;
    float earningsPerShare;
    float forecastEarnings;
    float netProfit;          // ×10,000
    float totalShares;        // ×10,000
    float circulatingShares;  // ×10,000
    float totalAssets;        // ×10,000
    float totalLiabilities;   // ×10,000
    float indexWeight;        // a fraction
};
static_assert(sizeof(FINANCEDATA) == 36);

// A category of contracts within a market (53 bytes).
struct CATEGORYINFO {
    uint8_t typeCode;          // 0
    char name[21];             // 1
    char groupCode[9];         // 22
    uint8_t sessionCount;      // 31: at most 4
    uint16_t sessionStart[4];  // 32: minutes of the day (HHMM in the file)
    uint16_t sessionEnd[4];    // 40
    uint8_t reserved48;        // 48
    uint16_t elapsedMinutes;   // 49: trading minutes elapsed now
    uint16_t totalMinutes;     // 51: sum of end - start over the sessions
};
static_assert(sizeof(CATEGORYINFO) == 53);
static_assert(offsetof(CATEGORYINFO, groupCode) == 22 && offsetof(CATEGORYINFO, sessionStart) == 32);
static_assert(offsetof(CATEGORYINFO, elapsedMinutes) == 49 && offsetof(CATEGORYINFO, totalMinutes) == 51);

constexpr int kMaxCategories = 32;

// Market description (1,743 bytes): one per market of mkinfo.cfg.
struct MARKETINFO {
    uint16_t marketId;        // 0
    uint8_t marketType;       // 2
    char name[21];            // 3
    char shortName[11];       // 24: data folder name and key of per-market settings
    uint16_t capacity;        // 35: size of every per-contract array
    uint16_t categoryCount;   // 37: at most 32
    uint16_t openMinute;      // 39
    uint16_t closeMinute;     // 41: 1440 or more when the day runs past midnight
    CATEGORYINFO categories[kMaxCategories];  // 43
    char suffix[4];           // 1739: file suffix of the market's data files
};
static_assert(sizeof(MARKETINFO) == 1743);
static_assert(offsetof(MARKETINFO, shortName) == 24 && offsetof(MARKETINFO, capacity) == 35);
static_assert(offsetof(MARKETINFO, categories) == 43 && offsetof(MARKETINFO, suffix) == 1739);

#pragma pack(pop)

struct TrendFileHeader;
struct ContractCodeIndex;

// Contract handle (4 bytes): market index, category index, contract index. The category is
// never taken from a caller; it is looked up in the market table.
struct STKPTR {
    uint8_t marketIndex;     // 255 invalid
    uint8_t categoryIndex;   // 255 when market or contract index is out of range
    uint16_t contractIndex;  // 0xFFFF invalid

    STKPTR();
    STKPTR(const STKPTR& other);
    STKPTR(unsigned char market, unsigned char category, unsigned short contract);
    explicit STKPTR(const IDS* ids);
    ~STKPTR() = default;

    STKPTR& operator=(const STKPTR& other) { return Assign(other); }
    STKPTR& Assign(const STKPTR& other);
    // market | category << 8 | contract << 16, compared as a signed 32-bit value.
    int32_t GetKey() const;

    bool operator<(const STKPTR& o) const { return GetKey() < o.GetKey(); }
    bool operator==(const STKPTR& o) const { return GetKey() == o.GetKey(); }
    bool operator!=(const STKPTR& o) const { return GetKey() != o.GetKey(); }
};
static_assert(sizeof(STKPTR) == 4);

// Subscription pair (4 bytes), ordered by market then contract index.
struct STKMS {
    uint16_t marketIndex;
    uint16_t contractIndex;

    STKMS(unsigned short market, unsigned short contract)
        : marketIndex(market), contractIndex(contract) {}
    explicit STKMS(const STKPTR& stk) : marketIndex(stk.marketIndex), contractIndex(stk.contractIndex) {}

    bool operator<(const STKMS& o) const {
        return marketIndex != o.marketIndex ? marketIndex < o.marketIndex
                                            : contractIndex < o.contractIndex;
    }
    bool operator==(const STKMS& o) const {
        return marketIndex == o.marketIndex && contractIndex == o.contractIndex;
    }
};
static_assert(sizeof(STKMS) == 4);

// The volume divisor of a contract; never 0 (a stored 0 and a missing record count as 1).
inline uint16_t VolumeDivisor(const IDS* ids) {
    return (ids && ids->volumeDivisor != 0) ? ids->volumeDivisor : 1;
}
inline uint16_t VolumeDivisor(const IDS& ids) { return VolumeDivisor(&ids); }

// To the main window from whatever changed the contracts it shows (views, alarms, the formula
// engine's data objects): rebuild the push subscription.
constexpr uint32_t UM_UPDATE_SUBSCRIPTION = 0x0400 + 1602;

constexpr int kMaxMarkets = 256;
constexpr int kMarketAllocError = 3001;

// One market: its description, contract table and per-contract records.
class TMarketData {
public:
    TMarketData(unsigned marketIndex, const MARKETINFO& info);
    ~TMarketData();
    TMarketData(const TMarketData&) = delete;
    TMarketData& operator=(const TMarketData&) = delete;

    int32_t GetAvgPriceMethod() const { return avgPriceMethod; }
    // Contract index whose code equals the text ignoring ASCII case; -1 when none. Among
    // equal codes the lowest index wins. Answered from a hash index of the codes, rebuilt on
    // the first lookup after the table changed (its address or count, or InvalidateCodeIndex).
    int FindContractIndex(const char* code) const;
    // The same answer by scanning the table (the reference of the index).
    int ScanContractIndex(const char* code) const;
    // Every writer of contract codes calls this once the table is written: the next lookup
    // rebuilds the index from the table as it stands then.
    void InvalidateCodeIndex() const;
    // The IDS category byte; category count - 1 without a table or for an index out of range.
    uint8_t GetContractCategory(unsigned contractIndex) const;
    const CATEGORYINFO* GetCategoryInfo(const IDS* ids) const;
    uint16_t GetCategoryTotalMinutes(unsigned category) const;

    bool IsStatus0Or2() const { return status == 0 || status == 2; }
    bool IsStatus2() const { return status == 2; }
    bool IsStatus0() const { return status == 0; }
    bool IsShanghaiOrShenzhen() const { return marketId == 1000 || marketId == 1001; }

    // Category type-code tests (by category index; false out of range).
    bool IsOptionCategory(unsigned category) const;
    bool IsCategoryD3(unsigned category) const;
    bool IsExtNameCategory(unsigned category) const;
    bool HasBondCategory() const;
    bool IsCategory102Or202(unsigned category) const;
    bool IsCategory10_40_120(unsigned category) const;
    bool IsCategory10_130_131_200_201(unsigned category) const;

    // The market clock (defined with the clock functions of marketclock.h).
    void UpdateClock();
    bool UpdateTradingDate();
    CDateTime GetTradingDay() const;
    CDateTime TradingDayOf(const CDateTime& t) const;
    bool IsTradingDay(const CDateTime& date) const;
    bool IsOpenNow() const;
    bool IsInTradingSession() const;
    bool CrossesMidnight() const;
    uint16_t MinuteToBarIndex(unsigned minute, unsigned category) const;
    uint16_t BarIndexToMinute(unsigned index, unsigned category) const;
    void ResetRealData(bool withTrend);
    void ResetForNewDay();

    void SetServerTime(const CDateTime& t);
    void AdvanceClock(uint32_t hhmmss);
    int GetFridayNightCutoff() const;
    CDateTime GetTradingDayOfStored() const;
    bool IsWeekendBreak(const CDateTime& t) const;
    void UpdateCategoryMinutes();

    // Tables and data files of the market (defined with the readers of datafiles.h and the
    // loader of dataio.h).
    bool LoadNameTable();
    int LoadTables(bool reload, bool allowDownload);
    bool DownloadTables();
    void ApplyShortNames();
    bool PurgeStaleTk1(unsigned c);
    bool PurgeStaleNt2(unsigned c);
    bool PurgeStaleTrend(unsigned c);
    int GetTk1Count(unsigned c);
    int GetNt2Count(unsigned c);
    int GetTrendCount(unsigned c);
    bool ReadTk1(void* buffer, unsigned c, int& count);
    bool ReadNt2(void* buffer, unsigned c, int& count);
    bool ReadTrend(void* buffer, unsigned c, int& count, TrendFileHeader* header);
    bool ReadHisTrend(unsigned c, const CDateTime& day, void* buffer, int& count, int32_t& refPrice,
                      TrendFileHeader* header);
    bool ClearHisTrend(unsigned c);
    bool ReadBarFile(KLINE_REC*& buffer, const char* code, int& count, int kind, int limit);
    bool ReadTrendHeader(const char* code, const CDateTime& day, TrendFileHeader* header);
    bool FindDayRecords(const char* code, PACKED_DATETIME date, KLINE_REC* out);

    STKPTR NextContract(const STKPTR& stk) const;
    STKPTR PrevContract(const STKPTR& stk) const;

    // Deletes ..\data\<short name>\tick (and with the flag the trend folder too).
    void ClearTickFolders(bool withTrend);

    // Folder of the market's data files: ..\data\<short name>\ .
    std::string DataFolder() const;
    const char* ShortName() const { return marketInfo.shortName; }
    const char* Suffix() const { return marketInfo.suffix; }

    // Records of one contract; null when the index is not below the contract count.
    IDS* GetIds(unsigned contractIndex) const;
    REALDATA* GetReal(unsigned contractIndex) const;
    REALDATAEX* GetRealEx(unsigned contractIndex) const;
    EXTNAME* GetExtName(unsigned contractIndex) const;
    FINANCEDATA* GetFinance(unsigned contractIndex) const;

    uint8_t marketIndex = 0;
    uint16_t marketId = 0;
    uint16_t capacity = 0;
    MARKETINFO marketInfo{};
    int32_t error = 0;
    uint16_t contractCount = 0;
    CDateTime clock{};
    CDateTime tradingDate{};
    uint16_t minuteOfDay = 0;
    uint16_t longestDay = 0;
    IDS* contracts = nullptr;
    ContractCodeIndex* codeIndex = nullptr;  // owned; see FindContractIndex
    EXTNAME* extNames = nullptr;
    REALDATA* realData = nullptr;
    FINANCEDATA* financeData = nullptr;
    REALDATAEX* realDataEx = nullptr;
    uint8_t status = 0;              // 0 休眠, 1 初始化, 2 转码
    int32_t nameTableOutdated = 1;
    int32_t avgPriceMethod = 0;
    CDateTime baseTime{};
    uint32_t baseTick = 0;
    int32_t NewDay = 0;              // raised by the push client on a date change
    int32_t CodeTableDue = 0;        // a code-table re-request is due

private:
    bool CategoryTypeIn(unsigned category, const uint8_t* codes, size_t count) const;
};

// ---- Global market table -----------------------------------------------------------------

// Moves on whenever a market is made or destroyed or a market's code table is invalidated
// (never 0): a contract found by its code while it holds one value stays that contract, at
// the same index of the same market, while it holds it.
extern std::atomic<uint32_t> g_ContractTablesEpoch;
inline uint32_t ContractTablesEpoch() { return g_ContractTablesEpoch.load(std::memory_order_acquire); }
void NextContractTablesEpoch();

extern uint8_t g_MarketCount;
extern TMarketData* g_Markets[kMaxMarkets];
extern MARKETINFO g_MarketInfos[kMaxMarkets];

inline unsigned GetMarketCount() { return g_MarketCount; }

// Destroys every market and empties the table (count 0, slots null, ext-name list empty).
void DestroyAllMarkets();

// The market of an index; an index not below the count gives market 0 (null only when the
// table is empty). Callers that must not act on market 0 check the index themselves.
TMarketData* GetMarket(unsigned marketIndex);
// The market of an index, or null when the index is not below the count or its slot is empty.
TMarketData* FindMarket(unsigned marketIndex);
uint16_t GetMarketId(unsigned marketIndex);
uint8_t FindMarketIndex(uint16_t marketId);
TMarketData* FindMarketById(uint16_t marketId);
TMarketData* FindMarketByShortName(const char* shortName);

IDS* GetNameRecord(const STKPTR& stk);
EXTNAME* GetExtNameRecord(const STKPTR& stk);
REALDATA* GetRealRecord(const STKPTR& stk);

// A pushed quote showed a new trade: each history of the contract's REALDATAEX moves one place
// towards its old end (the fifth entry drops out) and takes in front the record's last price,
// its best bid and its best ask as they stand before the quote is stored (a bid or ask of 0
// counts as the last price).
void ShiftRealDataEx(REALDATAEX& history, const REALDATA& before);

IDS* FindContractByCode(const char* code, unsigned marketIndex);
IDS* FindContractInMarket(const char* code, const TMarketData* market);
IDS* FindContractAnyMarket(const char* code, uint8_t& marketIndex, bool searchAll);
bool FindContractStkptr(const char* code, uint8_t& marketIndex, STKPTR& out, bool searchAll);
int FindCategoryByGroupCode(unsigned marketIndex, const char* groupCode);

// Extended-name market list: market indexes that keep EXTNAME codes, in priority order.
unsigned GetExtNameMarketCount();
uint8_t GetExtNameMarket(unsigned n);
bool IsExtNameMarket(unsigned marketIndex);
void AddExtNameMarket(unsigned marketIndex);
void ClearExtNameMarkets();
// Fills the list from ..\cfg\Trading.ini [Option] ContractMapPriority (market ids), then
// with every loaded market of type 1; each index at most once.
void LoadContractMapPriority();

bool IsSettlementPriceCategory(const IDS* ids);
int32_t GetRefPrice(const IDS* ids);
int32_t GetRefPriceOf(const STKPTR& stk);
int32_t GetRefPriceFrom(const KLINE_REC* bar, const IDS* ids);

// Display text of a market type ("国内期货" ...; "未知" for unknown types).
const char* MarketTypeName(uint8_t marketType);
// Display text of a market status ("休眠", "初始化", "转码"; "未知" otherwise).
const char* MarketStatusName(uint8_t status);
