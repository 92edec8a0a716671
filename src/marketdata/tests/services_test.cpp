// Compile-level check of the market-data services the views, charts, order panels and the
// quote client call: each name exists and takes and gives what its callers rely on. A mismatch
// fails the build of this test; the few run-time checks below pin what a signature cannot.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "marketdata/barbuild.h"
#include "marketdata/barsearch.h"
#include "marketdata/codemap.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/lcompress.h"
#include "marketdata/loaders.h"
#include "marketdata/market.h"
#include "marketdata/marketclock.h"
#include "marketdata/newsindex.h"
#include "marketdata/sbstockdatacenter.h"
#include "public/earray.h"
#include "public/packedtime.h"
#include "public/workday.h"

namespace {

// Declared with no body because the calls sit inside decltype, where nothing is evaluated. It
// yields an lvalue of any type, even one that cannot be default-constructed, so non-const
// reference parameters can bind to it. A call that really ran would have no definition to reach.
template <class T>
T& ref();

// The match is exact: a result that merely converts to the expected type fails, and a returned
// reference must be written as one, as in STKPTR&. Arguments, by contrast, need only convert to
// the parameters, so a changed parameter type can still pass. Nothing in expr runs, so calls such
// as DeleteAll() have no effect here. The text of expr becomes the build error message.
#define SIG(expr, type) static_assert(std::is_same_v<decltype(expr), type>, #expr)

// ---- records -----------------------------------------------------------------------------
static_assert(sizeof(IDS) == 55 && sizeof(REALDATA) == 270 && sizeof(REALDATAEX) == 60);
static_assert(sizeof(KLINE_REC) == 48 && sizeof(STKPTR) == 4 && sizeof(STKMS) == 4);
// A type's size is a multiple of its alignment, so an odd size such as 21 or 49 means an alignment
// of one byte. Padding added by a new member or a lost packing directive would change these totals
// and stop the build.
static_assert(sizeof(TickRecord) == 21 && sizeof(TrendRecord) == 56 && sizeof(HisTrendRecord) == 52);
static_assert(sizeof(TrendFileHeader) == 49 && sizeof(TickFileHeader) == 28);
static_assert(sizeof(PackedTime48) == 6);
static_assert(offsetof(IDS, decimals) == 1 && offsetof(IDS, priceScale) == 44 && offsetof(IDS, unitsPerHand) == 48);
static_assert(offsetof(REALDATA, lastPrice) == 46 && offsetof(REALDATA, tickTime) == 78);
// The two sides of the book lie back to back: bid covers 80 bytes from 82 to 162 and ask another
// 80 from 162 to 242, where averagePrice begins. Widening a price level or adding one would move
// everything behind it.
static_assert(offsetof(REALDATA, bid) == 82 && offsetof(REALDATA, ask) == 162 && offsetof(REALDATA, averagePrice) == 242);
// The 20-byte steps fit five four-byte prices per history, the same five entries the shift test
// below walks through, and end at the record's 60 bytes.
static_assert(offsetof(REALDATAEX, recentBids) == 20 && offsetof(REALDATAEX, recentAsks) == 40);
// Every series buffer begins with its contract.
static_assert(offsetof(CDataAgent, contract) == 0);
// For a plain member access decltype gives the declared type, not a reference, so these lines pin
// the field types themselves. Widening the float to double would fail here even though arithmetic
// on it would still compile.
SIG(ref<CDataAgent>().volumeSideA, float);
SIG(ref<CDataAgent>().volumeSideB, float);
SIG(ref<CDataAgent>().amountSum, double);
static_assert(UM_DATA_AGENT == 0x400 + 1535);

// ---- contract handles and markets --------------------------------------------------------
static_assert(std::is_constructible_v<STKPTR, unsigned char, unsigned char, unsigned short>);
// is_constructible also accepts explicit constructors, so this does not promise that an IDS
// pointer converts to a handle implicitly.
static_assert(std::is_constructible_v<STKPTR, const IDS*>);
static_assert(std::is_constructible_v<STKMS, const STKPTR&>);
SIG(ref<STKPTR>().Assign(ref<const STKPTR>()), STKPTR&);
SIG(ref<const STKPTR>().GetKey(), int32_t);
SIG(GetMarket(0u), TMarketData*);
SIG(GetMarketCount(), unsigned);
SIG(GetMarketId(0u), uint16_t);
SIG(FindMarketIndex(uint16_t{}), uint8_t);
SIG(FindMarketById(uint16_t{}), TMarketData*);
SIG(FindMarketByShortName(""), TMarketData*);
SIG(GetNameRecord(ref<const STKPTR>()), IDS*);
SIG(GetExtNameRecord(ref<const STKPTR>()), EXTNAME*);
SIG(FindContractByCode("", 0u), IDS*);
// A pointer to a const market must be accepted, yet the record comes back non-const, so callers
// may write to it.
SIG(FindContractInMarket("", ref<const TMarketData*>()), IDS*);
SIG(FindContractByMappedCode("", 0u), IDS*);
SIG(ClearMappedCodeCache(), void);
SIG(GetExtNameMarketCount(), unsigned);
SIG(GetExtNameMarket(0u), uint8_t);
SIG(GetRefPrice(ref<const IDS*>()), int32_t);
SIG(GetRefPriceOf(ref<const STKPTR>()), int32_t);
SIG(GetRefPriceFrom(ref<const KLINE_REC*>(), ref<const IDS*>()), int32_t);
SIG(IsSettlementPriceCategory(ref<const IDS*>()), bool);
SIG(FindFastOverlapContract(""), IDS*);
SIG(FindFastOverlapContractOf(ref<const STKPTR>()), IDS*);
// The vector is returned by value, so the caller owns its list.
SIG(GetFastOverlapMarkets(""), std::vector<uint16_t>);
SIG(IsLxidxContract(0u, ""), bool);
SIG(ShiftRealDataEx(ref<REALDATAEX>(), ref<const REALDATA>()), void);

// TMarketData members the other subsystems call.
SIG(ref<const TMarketData>().GetCategoryInfo(ref<const IDS*>()), const CATEGORYINFO*);
// Calling through a const object makes const part of the contract: a query that loses its const
// qualifier stops compiling here.
SIG(ref<const TMarketData>().GetAvgPriceMethod(), int32_t);
SIG(ref<const TMarketData>().IsStatus0Or2(), bool);
SIG(ref<const TMarketData>().IsOptionCategory(0u), bool);
SIG(ref<const TMarketData>().IsCategoryD3(0u), bool);
SIG(ref<const TMarketData>().IsCategory102Or202(0u), bool);
SIG(ref<const TMarketData>().IsCategory10_40_120(0u), bool);
SIG(ref<const TMarketData>().IsCategory10_130_131_200_201(0u), bool);
SIG(ref<const TMarketData>().IsExtNameCategory(0u), bool);
SIG(ref<const TMarketData>().CrossesMidnight(), bool);
SIG(ref<const TMarketData>().GetFridayNightCutoff(), int);
SIG(ref<const TMarketData>().GetTradingDay(), CDateTime);
SIG(ref<const TMarketData>().GetTradingDayOfStored(), CDateTime);
SIG(ref<const TMarketData>().TradingDayOf(ref<const CDateTime>()), CDateTime);
SIG(ref<const TMarketData>().IsTradingDay(ref<const CDateTime>()), bool);
SIG(ref<const TMarketData>().IsWeekendBreak(ref<const CDateTime>()), bool);
SIG(ref<const TMarketData>().IsInTradingSession(), bool);
SIG(ref<const TMarketData>().MinuteToBarIndex(0u, 0u), uint16_t);
SIG(ref<const TMarketData>().BarIndexToMinute(0u, 0u), uint16_t);
SIG(ref<const TMarketData>().NextContract(ref<const STKPTR>()), STKPTR);
SIG(ref<const TMarketData>().PrevContract(ref<const STKPTR>()), STKPTR);
// From here on the object is non-const. These lines therefore accept a const or a non-const member
// and do not show which one it is.
SIG(ref<TMarketData>().SetServerTime(ref<const CDateTime>()), void);
SIG(ref<TMarketData>().AdvanceClock(0u), void);
SIG(ref<TMarketData>().UpdateTradingDate(), bool);
SIG(ref<TMarketData>().ResetRealData(true), void);
SIG(ref<TMarketData>().ResetForNewDay(), void);
SIG(ref<TMarketData>().ApplyShortNames(), void);
SIG(ref<TMarketData>().LoadNameTable(), bool);
SIG(ref<TMarketData>().LoadTables(true, true), int);
SIG(ref<TMarketData>().DownloadTables(), bool);
// Both flags are pinned as 32-bit integers; turning one into bool would fail, although code that
// merely tests it would not notice.
SIG(ref<TMarketData>().NewDay, int32_t);
SIG(ref<TMarketData>().CodeTableDue, int32_t);
SIG(SessionStartDateOf(0u, ref<const CDateTime>()), CDateTime);

// ---- local data files ----------------------------------------------------------------------
SIG(ref<TMarketData>().GetTk1Count(0u), int);
// The nullptr shows that the buffer parameter accepts a pointer. As the call is never made, it
// says nothing about how the reader treats a null buffer.
SIG(ref<TMarketData>().ReadTk1(nullptr, 0u, ref<int>()), bool);
SIG(ref<TMarketData>().ReadTrend(nullptr, 0u, ref<int>(), ref<TrendFileHeader*>()), bool);
SIG(ref<TMarketData>().ReadHisTrend(0u, ref<const CDateTime>(), nullptr, ref<int>(), ref<int32_t>(),
                                    ref<TrendFileHeader*>()),
    bool);
// An lvalue pointer is passed so that a KLINE_REC*& output parameter can bind, which a nullptr
// literal would not allow.
SIG(ref<TMarketData>().ReadBarFile(ref<KLINE_REC*>(), "", ref<int>(), 0, 0), bool);
SIG(ref<TMarketData>().FindDayRecords("", PACKED_DATETIME{}, ref<KLINE_REC*>()), bool);
SIG(ReadDayRecords(0u, "", PACKED_DATETIME{}, ref<KLINE_REC*>()), bool);
SIG(ReadTrendHeader(0u, "", ref<const CDateTime>(), ref<TrendFileHeader*>()), bool);
SIG(ClearHisTrend(ref<const STKPTR>()), bool);
SIG(LoadHisTrend(ref<const STKPTR>(), ref<const CDateTime>(), ref<HisTrendRecord*>(), ref<int>(), ref<int32_t>(), 0u,
                 ref<TrendFileHeader*>()),
    int);
SIG(LoadTrend(ref<void**>(), ref<const STKPTR>(), ref<int>(), ref<TrendFileHeader*>(), 0u), int);
SIG(LoadTk1Ticks(ref<void**>(), ref<const STKPTR>(), ref<int>(), 0u), int);
SIG(LoadNt2Ticks(ref<void**>(), ref<const STKPTR>(), ref<int>(), 0u), int);
SIG(TickTimeToPackedTime(ref<const TickRecord>()), PACKED_DATETIME);
SIG(FindBarByTime(ref<const KLINE_REC*>(), 0, 0u), int);
static_assert(kMaxHisTrendRecords == 1441);

// ---- series buffers ------------------------------------------------------------------------
SIG(DataAgents(), EArray<CDataAgent>&);
SIG(DataAgents().GetData(), CDataAgent*);
SIG(SubscribeDataAgent(ref<const STKPTR>(), uint8_t{}, 0u, 0u, 0), int);
SIG(UnsubscribeDataAgent(0, 0u, 0), void);
// Naming the function through the class without an object compiles just for static members, so
// this and the CDataAgent:: lines below also require them to stay static.
SIG(CDataAgent::GetData(0, ref<void*>(), ref<int>()), void);
SIG(CDataAgent::CopyLast(0, nullptr, 0), int);
SIG(CDataAgent::GetAvgPrice(0, 1.0), double);
SIG(CDataAgent::Reload(0), void);
SIG(CDataAgent::RequestHistory(0), void);
SIG(FeedRealDataToAgents(ref<const STKPTR>(), ref<const REALDATA*>(), 0u), void);
SIG(NotifyAgentsHistory(ref<const STKPTR>(), uint8_t{}, 0u, 0, false), void);
SIG(ReloadDataAgents(uint8_t{}, uint8_t{}), void);
// If the outputs are non-const references, their widths must match exactly: a uint8_t lvalue
// cannot bind to int&.
SIG(MapChartPeriod(uint8_t{}, 0, ref<uint8_t>(), ref<uint32_t>()), void);
SIG(MaxDataRecords(), int);
SIG(ReadHistoryBars(ref<KLINE_REC**>(), 0u, "", ref<int>(), uint8_t{}, 0, 0, false, 0u, ref<uint8_t*>(), false), int);
SIG(AggregateHistoryBars(0, 0, ref<const KLINE_REC*>(), 0, ref<KLINE_REC*>(), ref<int*>(), ref<const TMarketData*>(),
                         ref<uint8_t*>()),
    int);
SIG(AggregateTodayBars(0, 0, ref<const KLINE_REC*>(), 0, ref<KLINE_REC*>(), ref<int*>(), ref<const TMarketData*>()),
    int);
SIG(TrendToMinuteBars(ref<const IDS*>(), ref<const TrendRecord*>(), 0, ref<KLINE_REC*>()), int);
SIG(CDataAgent::BuildBars(0, true, false, false), bool);
SIG(CDataAgent::BuildTicks(0, true), bool);
SIG(CDataAgent::BuildTickDetails(0, true), bool);
SIG(CDataAgent::BuildTrend(0, true), bool);
SIG(CDataAgent::AppendTick(0, ref<const REALDATA*>(), 0u), bool);
SIG(CDataAgent::AppendTickDetail(0, ref<const REALDATA*>(), 0u), bool);
SIG(CDataAgent::UpdateTrend(0, ref<const REALDATA*>(), 0u, ref<int>()), bool);

// ---- loading, centres, news, decoder -----------------------------------------------------
static_assert(std::is_constructible_v<TDataIO, win::HWND>);
// Calling load() requires an object with that member, as std::atomic has; a plain int would not
// compile.
SIG(g_DataLoadStatus.load(), int);
SIG(IsDataLoading(), bool);
SIG(DataCenter::GetInstance(), DataCenter*);
SIG(DataCenter::ReleaseInstance(), void);
SIG(ref<DataCenter>().GetCenter(0), CommonDataCenter*);
SIG(ref<DataCenter>().ReloadAll(ref<win::HWND>()), int);
SIG(ref<DataCenter>().DeleteAll(), void);
// This proves inheritance but not access, since is_base_of is also true for a private base.
static_assert(std::is_base_of_v<CommonDataCenter, SBStockDataCenter>);
SIG(ref<SBStockDataCenter>().count, int);
SIG(ref<const SBStockDataCenter>().GetEntryField(0), int);
SIG(ref<const SBStockDataCenter>().GetEntryName(0), const char*);
SIG(ref<const SBStockDataCenter>().GetNameRecord(0), IDS*);
SIG(ref<const TNewsIndex>().Find(0, "", ref<NEWSINDEXITEM*>()), bool);
SIG(ref<LCompressLite>().Decompress(ref<const uint8_t*>(), 0, ref<uint8_t*>(), 0, ref<int*>()), int);
SIG(LoadHolidayTables(), void);
SIG(ReadMarketInfoFile(), int);
SIG(HhmmToMinutes(uint16_t{}), uint16_t);
SIG(IsDataVersionOld("", 0u), bool);
SIG(WriteDataVersion("", 0u), bool);
SIG(SetAsideFolder(""), bool);
// LoadMarkets must be callable without a TDataIO object, although the class can also be
// constructed from a window handle.
SIG(TDataIO::LoadMarkets(true, ref<win::HWND>()), int);
SIG(ref<DataCenter>().CreateCenter(uint8_t{}), CommonDataCenter*);
SIG(CommonDataCenter::GetExtName(ref<const STKPTR>()), std::string);
SIG(ref<const TNewsIndex>().GetLatest(0, ref<NEWSINDEXITEM*>(), 0), int);
SIG(ref<TNewsIndex>().Save(), bool);
SIG(ResolveMappedCode("", 0u), IDS*);
SIG(MatchMappedCode("", "", ""), bool);
SIG(CodeMatchCutAtDigit("", "", 0, 1, true), bool);
SIG(CodeMatchCutBeforeTail("", "", 4, 3), bool);
SIG(LoadLxidxSet(), void);
SIG(GetTk1CountOf(ref<const STKPTR>()), int);

// The path formats the views use to build and delete a contract's cache files give the paths
// the readers open.
TEST(MarketDataServices, PathFormatsMatchTheReaders) {
    MARKETINFO info{};
    info.marketId = 2300;
    // The short name and suffix must equal the "ZJ" and "zq" passed to snprintf below, because the
    // market object builds its paths from this record while the formats receive the literals.
    std::snprintf(info.shortName, sizeof info.shortName, "ZJ");
    std::snprintf(info.suffix, sizeof info.suffix, "zq");
    info.capacity = 4;
    TMarketData m(0, info);
    struct Case {
        const char* format;
        const char* folder;
        const char* ext;
    };
    // Each row pairs a complete path format with the folder and extension that ContractFilePath
    // takes separately. A new cache file kind needs a row here to be covered.
    const Case cases[] = {
        {kTk1PathFormat, "tick", "tk1"},  {kNt2PathFormat, "tick", "nt2"},  {kTrendPathFormat, "trend", "tr4"},
        {kMin1PathFormat, "min1", "m12"}, {kMin5PathFormat, "min5", "mi2"}, {kMin60PathFormat, "min60", "hr2"},
        {kDayPathFormat, "day", "da2"},   {kWeightPathFormat, "weight", "wgt"},
    };
    for (const Case& c : cases) {
        char buf[128];
        // The argument order is part of the contract: data root, market short name, contract code.
        // The format is chosen at run time, so the compiler cannot be relied on to catch a
        // mismatch.
        std::snprintf(buf, sizeof buf, c.format, kDataRoot, "ZJ", "040107");
        EXPECT_EQ(std::string(buf), ContractFilePath(m, "040107", c.folder, c.ext)) << c.format;
    }
    char buf[128];
    // The name table belongs to a market rather than a contract, so the third argument is the
    // suffix instead of a code.
    std::snprintf(buf, sizeof buf, kNameTablePathFormat, kDataRoot, "ZJ", "zq");
    EXPECT_EQ(std::string(buf), MarketFilePath(m, "nametbl"));
    CDateTime day{};
    day.SetDate(2017, 6, 14);
    char dayText[16];
    // The date becomes text first, here 2017-06-14, and then enters the path as a string. Its ten
    // characters and terminator fit the 16-byte buffer.
    std::snprintf(dayText, sizeof dayText, kHisTrendDayFormat, day.year, day.month, day.day);
    std::snprintf(buf, sizeof buf, kHisTrendPathFormat, kDataRoot, "ZJ", "040107", dayText);
    EXPECT_EQ(std::string(buf), HisTrendPath(m, "040107", day));
    // The comparison above would still pass if format and reader changed together. This literal
    // fixes the actual path, including the data root, so files already on disk stay reachable.
    EXPECT_EQ(std::string(buf), "..\\data\\ZJ\\htrend\\040107\\2017-06-14.ot4");
    DestroyAllMarkets();
}

// A new trade moves each recent-price history one place and puts the quote before it in front;
// an empty side of the book counts as the last price.
TEST(MarketDataServices, RecentPricesShiftOnANewTrade) {
    REALDATAEX ex{};
    // The starting values 100, 200 and 300 keep the histories apart, so a value copied into the
    // wrong array shows up.
    for (int i = 0; i < 5; ++i) {
        ex.recentPrices[i] = 100 + i;
        ex.recentBids[i] = 200 + i;
        ex.recentAsks[i] = 300 + i;
    }
    REALDATA before{};
    before.lastPrice = 555;
    // A zero bid stands for an empty side, so 555 is expected at the front of the bids, while the
    // ask of 560 is kept as it is.
    before.bid[0].price = 0;
    before.ask[0].price = 560;
    ShiftRealDataEx(ex, before);
    // The oldest entries, 104, 204 and 304, drop off the end, and the others keep their order one
    // place further back.
    const int32_t prices[5] = {555, 100, 101, 102, 103};
    const int32_t bids[5] = {555, 200, 201, 202, 203};
    const int32_t asks[5] = {560, 300, 301, 302, 303};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ex.recentPrices[i], prices[i]) << i;
        EXPECT_EQ(ex.recentBids[i], bids[i]) << i;
        EXPECT_EQ(ex.recentAsks[i], asks[i]) << i;
    }
}

// Encodes a night time past 24 hours and checks that the conversion gives a clock hour: 25 - 24 =
// 1.
TEST(MarketDataServices, TickTimeOfATickRecord) {
    TickRecord t{};
    CDateTime when{};
    when.Set(2017, 6, 14, 25, 30, 10);  // 01:30:10 of the night, in session hours
    t.time = when.ToPackedTick().Value();
    const PACKED_DATETIME p = TickTimeToPackedTime(t);
    EXPECT_EQ(p.hour, 1u);
    EXPECT_EQ(p.minute, 30u);
    // The day stays 14: the hour wraps, but the date is not moved on to the 15th.
    EXPECT_EQ(p.day, 14u);
    EXPECT_EQ(p.month, 6u);
}

}  // namespace
#undef SIG
