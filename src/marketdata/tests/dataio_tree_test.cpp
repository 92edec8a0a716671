// The loader over an installation written by the simulator's fixture writers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "marketdata/sbstockdatacenter.h"
#include "plat/plat_test.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/fixture_markets.h"
#include "zqfix/market_files.h"
#include "zqfix/market_series.h"
#include "zqfix/series.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace {

// The fixture writes the built-in world into a temporary installation, and each test then runs the
// loader over it. The loader leaves its result in process-wide state such as g_Markets and the
// configuration, so TearDown drops both. The tree is a member and therefore outlives TearDown, so
// the folder still exists while the markets are destroyed.
class DataIOTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        testmarkets::InstallFixtureMarkets(world, tree.root());
    }
    void TearDown() override {
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    zqfix::World world = zqfix::World::builtin();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(DataIOTreeTest, OfflineLoadBuildsTheWorldsMarkets) {
    ASSERT_FALSE(world.markets.empty());
    // The constructor does the whole load before it returns, so the globals can be checked
    // straight after it. The null window handle means there is no window to report progress to.
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    // This must be fatal, because the loop below indexes g_Markets by the position of a market in
    // the world.
    ASSERT_EQ(GetMarketCount(), world.markets.size());
    for (size_t i = 0; i < world.markets.size(); ++i) {
        const zqfix::Market& want = world.markets[i];
        const TMarketData* m = g_Markets[i];
        ASSERT_NE(m, nullptr);
        SCOPED_TRACE(want.short_name);
        EXPECT_EQ(m->marketId, want.id);
        EXPECT_EQ(std::string(m->ShortName()), want.short_name);
        // The unary plus yields a plain integer value, so the macro compares and prints a number
        // and binds no reference to the struct field itself.
        EXPECT_EQ(+m->marketInfo.openMinute, HhmmToMinutes(want.open));
        EXPECT_EQ(+m->marketInfo.closeMinute, HhmmToMinutes(want.close));
        // The local contract and real-time tables are read offline.
        const std::string names = tree.readFile("data/" + want.short_name + "/nametbl.zq");
        const std::string real = tree.readFile("data/" + want.short_name + "/real.zq");
        ASSERT_GT(names.size(), 0u);
        // The table has no header: its size divided by the record size is the number of contracts.
        ASSERT_EQ(m->contractCount, names.size() / sizeof(IDS));
        // The first record's code starts two bytes into the file, and the string ends at the
        // code's terminating zero.
        EXPECT_EQ(std::string(m->contracts[0].code), std::string(names.c_str() + 2));
        ASSERT_GE(real.size(), sizeof(REALDATA));
        // The first real-time record has to arrive byte for byte, so the raw memory is compared
        // and not single fields.
        EXPECT_EQ(std::memcmp(m->realData, real.data(), sizeof(REALDATA)), 0);
        EXPECT_EQ(m->nameTableOutdated, 0);
        // The category and session counts are asserted before they bound the loops, so a wrong
        // count ends the test and does not index past what was loaded.
        ASSERT_EQ(+m->marketInfo.categoryCount, want.categories.size());
        for (size_t c = 0; c < want.categories.size(); ++c) {
            const CATEGORYINFO& cat = m->marketInfo.categories[c];
            ASSERT_EQ(+cat.sessionCount, want.categories[c].sessions.size());
            for (size_t s = 0; s < want.categories[c].sessions.size(); ++s) {
                EXPECT_EQ(+cat.sessionStart[s], HhmmToMinutes(want.categories[c].sessions[s].start));
                EXPECT_EQ(+cat.sessionEnd[s], HhmmToMinutes(want.categories[c].sessions[s].end));
            }
        }
    }
}

TEST_F(DataIOTreeTest, BrokenMarketInformationFailsTheLoad) {
    // One byte short of the fixed size is the smallest possible truncation, so this pins the size
    // check itself and not some later parse error.
    zqfix::corrupt::short_file(tree.host("cfg/mkinfo.cfg"), zqfix::kMkinfoSize - 1);
    TDataIO io(nullptr);
    EXPECT_EQ(g_DataLoadStatus.load(), -1);
    // A failed load leaves an empty market table, not a partly filled one.
    EXPECT_EQ(GetMarketCount(), 0u);
}

// Three markets as zqgen writes them with their series files: a stock market, a futures market
// trading past midnight and a stock-index futures market.
constexpr const char* kSmallWorld = R"([World]
Name=small  Seed=7  RefDay=2017-06-15  HistoryStart=2017-01-03  Revision=1
Version=50030002  BrokerID=8888  DemoUser=demo
[Holidays 2017]
Days=01-02,01-27..02-02,04-03,04-04,05-01,05-29,05-30,10-02..10-06
[Market 1000]
Short=SH  Name=SSE  Type=0  Zone=8  Capacity=64  Open=0915  Close=1500  Exchange=SSE
[Category 1000 ZS]
Type=10  Name=ZS  Group=ZS  Sessions=0930-1130,1300-1500
[Category 1000 A]
Type=20  Name=A  Group=A  Sessions=0930-1130,1300-1500
[Market 2000]
Short=SQ  Name=SHFE  Type=1  Zone=8  Capacity=64  Open=2100  Close=3900  Exchange=SHFE
[Category 2000 CU]
Type=100  Name=CU  Group=CU  Sessions=2100-2500,3300-3415,3430-3530,3730-3900
[Market 2300]
Short=ZJ  Name=CFFEX  Type=1  Zone=8  Capacity=64  Open=0930  Close=1515  Exchange=CFFEX
[Category 2300 GZQH]
Type=101  Name=GZQH  Group=GZQH  Sessions=0930-1130,1300-1500
[Product cu]
Market=2000 Category=CU Months=consecutive:12 Ltd=shfe15 Multiplier=5 Tick=10 Scale=1 Decimals=0
Limit=3% Anchor=46000 QuoteCode=CU{YYMM} ExtName=cu{YYMM} Name=CU{YYMM}
[Product IF]
Market=2300 Category=GZQH Months=near2+quarter2 Ltd=fri3 Multiplier=300 Tick=0.2 Scale=10 Decimals=1
Limit=10% Anchor=3550 QuoteCode=0401{MM} ExtName=IF{YYMM} Name=IF{YYMM}
[Stock 1000:000001]
Name=SHZS Category=ZS Anchor=3130.67
[Stock 1000:600000]
Name=PFYH Category=A Anchor=12.50
[QuoteUser demo]
Password=demo Broker=-1 Protocols=1,2 Expiry=2099-12-31
)";

// This fixture installs the three-market world together with its tick, trend and bar files. The
// numbers in opt are what the tests calculate with: two contracts a market, 30 minutes of the
// current day and 20 days of history. Changing one of them changes the expected counts further
// down.
class SeriesTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is cleared here as well as in TearDown, so agents, markets or configuration
        // left by another test in the same process cannot answer for this one.
        ClearDataAgents();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // A default-constructed set of steps replaces any hooks that an earlier test may have put
        // into the load.
        SetMarketLoadSteps(MarketLoadSteps{});
        opt.markets_only = true;
        opt.series = true;  // as zqgen market writes it
        opt.series_options.contracts_per_market = 2;
        // Thirty elapsed minutes give 31 trend records, since both minute 0 and minute 30 have
        // one.
        opt.series_options.elapsed = 30;
        opt.series_options.history_days = 20;
        opt.series_options.day_history_days = 20;
        files = zqfix::install(world, tree.root(), opt);
    }
    void TearDown() override {
        // Agents are dropped ahead of the markets whose contracts they were subscribed for.
        ClearDataAgents();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    zqfix::World world = zqfix::World::parse(kSmallWorld);
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    zqfix::InstallOptions opt;
    std::vector<std::string> files;
};

TEST_F(SeriesTreeTest, TicksTrendsAndBarsOfTheTreeAreReadOffline) {
    // The path is kept because the same file is looked at twice: before the load, when it must
    // hold ticks, and after it, when it must be gone.
    const std::string someTicks = "data/SH/tick/" + world.listing(1000, world.ref_day)[0].code + ".tk1";
    {
        // Thirty minutes of the price engine's tape: at least four trades a minute.
        const std::string tk1 = tree.readFile(someTicks);
        // The smallest accepted size is a 28-byte header and 120 records of 21 bytes, 30 minutes
        // with four trades each: 28 + 2520 = 2548 bytes.
        ASSERT_GE(tk1.size(), 28u + 120 * 21);
        // No remainder means that the file ends on a whole record.
        ASSERT_EQ((tk1.size() - 28) % 21, 0u);
    }
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    ASSERT_EQ(GetMarketCount(), 3u);
    // Building a market deletes its tick folder; trend and bar files stay. The files come back
    // as the reply dispatcher would write them.
    EXPECT_TRUE(tree.readFile(someTicks).empty());
    opt.series_options.contracts_per_market = 2;
    // The series have to be written again after the load, not before it, or the tick reads below
    // would find no files.
    zqfix::write_series(world, tree.root(), world.ref_day, opt.series_options);
    const int ref = world.ref_day;
    for (unsigned mi = 0; mi < GetMarketCount(); ++mi) {
        TMarketData& m = *g_Markets[mi];
        SCOPED_TRACE(m.ShortName());
        // Both passes of the contract loop use the index without a further check, so two contracts
        // must exist.
        ASSERT_GE(m.contractCount, 2u);
        for (unsigned c = 0; c < 2; ++c) {
            const IDS* ids = m.GetIds(c);
            SCOPED_TRACE(ids->code);
            // The market clock stands an hour and a half past the opening of the session day
            // the files were started on.
            TickFileHeader head;
            const std::string tk1 = tree.readFile("data/" + std::string(m.ShortName()) + "/tick/" + ids->code + ".tk1");
            ASSERT_GE(tk1.size(), sizeof head);
            // The header is copied out and not read through a cast pointer, because the string's
            // buffer gives no promise of the struct's alignment.
            std::memcpy(&head, tk1.data(), sizeof head);
            CDateTime now = head.started;
            now.hour += 1;
            now.minute += 30;
            // Carries the minutes into the hour: a start at 09:30 becomes 10:60 and then 11:00.
            // There is no carry into the next day, so the start has to lie before 22:30.
            if (now.minute >= 60) now.minute -= 60, now.hour += 1;
            m.status = 2;
            // The clock is set before the trading date is updated, because UpdateTradingDate is
            // given the market alone and has no other time to work from.
            SetServerTime(m, now);
            UpdateTradingDate(m);
            const int ticks = static_cast<int>((tk1.size() - sizeof head) / 21);
            EXPECT_GE(ticks, 120);
            // Three sources must agree on the number of ticks: the file size, the reader and the
            // count stored in the file header.
            EXPECT_EQ(GetTk1Count(m, c), ticks);
            EXPECT_EQ(+head.serverTicks, static_cast<uint32_t>(ticks));
            // The nt2 file holds the latest 50 ticks. With at least 120 ticks in the tk1 file, it
            // is full.
            EXPECT_EQ(GetNt2Count(m, c), 50);
            TrendFileHeader th;
            int trendCount = 1000;
            std::vector<TrendRecord> trend(64);
            ASSERT_TRUE(ReadTrend(m, trend.data(), c, trendCount, &th));
            // The count comes back through the argument as the number of records read, one for
            // each minute from 0 to 30.
            EXPECT_EQ(trendCount, 31);
            // The simulator's contract behind the loaded one: trend kind 2 for indexes.
            const zqfix::Contract& zc = world.listing(m.marketId, ref)[c];
            EXPECT_EQ(+th.format, zqfix::trend_kind(world, zc));
            EXPECT_EQ(+th.prevClose, static_cast<uint32_t>(+m.GetReal(c)->prevClose));
            // Volume is a running total over the day, so a later minute has to show more than an
            // early one.
            EXPECT_GT(+trend[30].volume, +trend[1].volume);

            // The whole trend of the trading day before.
            const int past = world.prev_trading_day(ref, m.marketId);
            CDateTime pastDay{};
            // Dates of the world are integers in the form yyyymmdd: 20170614 splits into 2017, 6
            // and 14.
            pastDay.SetDate(past / 10000, past / 100 % 100, past % 100);
            std::vector<HisTrendRecord> his(kMaxHisTrendRecords);
            int hisCount = 0;
            int32_t hisRef = 0;
            TrendFileHeader hh;
            ASSERT_EQ(LoadHisTrend(STKPTR(m.marketIndex, 0, static_cast<unsigned short>(c)), pastDay, his.data(),
                                   hisCount, hisRef, 0, &hh),
                      1);
            const CATEGORYINFO* cat = m.GetCategoryInfo(ids);
            ASSERT_NE(cat, nullptr);
            // A full day has one record a minute and one for the opening point. With the sessions
            // 09:30-11:30 and 13:00-15:00 that is 240 + 1 = 241.
            EXPECT_EQ(hisCount, cat->totalMinutes + 1);
            // The day's reference: its previous settlement where there is one, else its previous close.
            const zqfix::DayValues pastValues = zqfix::PriceEngine::shared(world).day(zc, past);
            EXPECT_EQ(hisRef, pastValues.prev_settle ? pastValues.prev_settle : pastValues.prev_close);
            EXPECT_EQ(+hh.started.day, past % 100);
            EXPECT_GT(+his[hisCount - 1].volume, +his[1].volume);

            // Bars: ascending, before the trading day, the day file one bar a day.
            KLINE_REC* bars = nullptr;
            int n = 0;
            ASSERT_TRUE(ReadBarFile(m, bars, ids->code, n, kBarDay, 0));
            // One bar for each of the 20 days in day_history_days.
            EXPECT_EQ(n, 20);
            // Packed times compare as plain integers in time order. This one has no time of day,
            // so a bar below it belongs to an earlier date.
            const uint32_t today = PACKED_DATETIME::Make(ref / 10000, ref / 100 % 100, ref % 100).Value();
            for (int i = 1; i < n; ++i) EXPECT_LT(bars[i - 1].time, bars[i].time);
            if (n > 0) {
                EXPECT_LT(bars[n - 1].time, today);
            }
            KLINE_REC pair[2];
            if (n > 1) {
                // Asked for the date of the last bar, the lookup puts the day before it into
                // pair[0], hence the comparison with bar n - 2.
                EXPECT_TRUE(FindDayRecords(m, ids->code, PACKED_DATETIME::FromValue(bars[n - 1].time), pair));
                EXPECT_EQ(+pair[0].close, +bars[n - 2].close);
            }
            GuardedFree(bars);
            bars = nullptr;
            ASSERT_TRUE(ReadBarFile(m, bars, ids->code, n, kBarMin5, 0));
            // A day of 240 trading minutes has 48 five-minute bars and the CU sessions with 465
            // minutes have 93, so 40 a day is a floor that the three markets exceed.
            EXPECT_GT(n, 20 * 40);
            for (int i = 1; i < n; ++i) ASSERT_LT(bars[i - 1].time, bars[i].time) << i;
            GuardedFree(bars);
        }
    }

    // A 15-minute chart of the index future: 16 bars a day from the 5-minute file, then
    // today's from the trend.
    TMarketData& zj = *FindMarketById(2300);
    const STKPTR stk(zj.marketIndex, 0, 0);
    // The subscription returns an agent index, and a negative value means failure. The index has
    // to be checked before it is used to fetch the agent.
    const int k = SubscribeDataAgent(stk, 6, 15, 1, kSubscriberWindow);
    ASSERT_GE(k, 0);
    const CDataAgent* a = GetDataAgent(k);
    // The 240 trading minutes make 16 bars of 15 minutes, so 20 days of history give 320.
    EXPECT_EQ(a->historyCount, 20 * 16);
    ASSERT_NE(GetDataAgent(a->baseAgent), nullptr);
    // The chart stands on a second agent that holds today's trend, the same 31 records that were
    // read directly above.
    EXPECT_EQ(GetDataAgent(a->baseAgent)->count, 31u);
    // Today's bars follow the history in the same array, so the total must be larger than the
    // history count.
    ASSERT_GT(a->count, static_cast<uint32_t>(a->historyCount));
    const KLINE_REC* kb = static_cast<const KLINE_REC*>(a->records);
    EXPECT_EQ(PACKED_DATETIME::FromValue(kb[a->count - 1].time).day, static_cast<uint32_t>(ref % 100));
    // Bars carry the time at which they end: the session opens at 09:30, so the first 15-minute
    // bar is stamped 09:45.
    EXPECT_EQ(PACKED_DATETIME::FromValue(kb[0].time).hour, 9u);
    EXPECT_EQ(PACKED_DATETIME::FromValue(kb[0].time).minute, 45u);
}

// zqgen itself writes the tree of a world file, series files included, and the offline load
// takes it.
TEST_F(SeriesTreeTest, ZqgenWritesATreeTheOfflineLoadTakes) {
    plat::test::TempInstallTree fresh = plat::test::makeInstallTree();
    const std::string worldFile = fresh.host("tmp/small.world");
    {
        // The inner scope closes the stream, so the text is fully on disk before the generator
        // opens the file.
        std::ofstream out(worldFile, std::ios::binary);
        out << kSmallWorld;
    }
    // The generator runs as a separate process, so its command line is tested too. With --series 1
    // a single contract in each market gets series files, unlike the two that SetUp asks for.
    const std::string cmd = std::string(ZQGEN_BINARY) + " market --root " + fresh.root() + " --world " + worldFile +
                            " --series 1 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The fresh tree is the installation in force now.
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    ASSERT_EQ(GetMarketCount(), 3u);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(g_Markets[i]->marketId, world.markets[i].id);
    // The contract table holds the full listing of the day, whether or not a contract has series
    // files.
    EXPECT_EQ(g_Markets[2]->contractCount, world.listing(2300, world.ref_day).size());
    const std::string trend = "data/ZJ/trend/" + world.listing(2300, world.ref_day)[0].code + ".tr4";
    // A 49-byte header and 31 records of 56 bytes: 49 + 1736 = 1785 bytes.
    EXPECT_EQ(fresh.readFile(trend).size(), 49u + 56 * 31);
    // No header here: 48 bars a day, 20 days and 48 bytes a bar make 46080 bytes.
    EXPECT_EQ(fresh.readFile("data/ZJ/min5/" + world.listing(2300, world.ref_day)[0].code + ".mi2").size(),
              48u * 20 * 48);
    // The second contract of the listing lies beyond the one that --series 1 asks for, so reading
    // its day file gives nothing.
    EXPECT_TRUE(fresh.readFile("data/ZJ/day/" + world.listing(2300, world.ref_day)[1].code + ".da2").empty());
}

// The first login runs the market load and the data-centre reload on the login thread; the
// progress reaches the login window, on the main thread, in order; the loading flag is down
// once both are over.
TEST_F(SeriesTreeTest, MarketLoadAndCentreReloadRunOnTheLoginThread) {
    std::vector<plat::test::SpyMessage> log;
    // The spy's window is made on the main thread, while the load posts to it from the login
    // thread. The messages wait in the queue until pumpUntilIdle. A load that sent them and waited
    // for an answer would hang at the join, because this thread is not pumping then.
    plat::test::MessageSpy dialog(log);
    // The loader object is made on the login thread but owned here, so it lives on while the test
    // looks at its results.
    std::unique_ptr<TDataIO> io;
    std::atomic<bool> sawLoading{false};
    std::thread login([&] {
        io = std::make_unique<TDataIO>(dialog.hwnd());
        DataCenter::GetInstance()->ReloadAll(dialog.hwnd());
        // Read as the last step of the login thread, after both loads, so the expected value is
        // false: the flag is already down before the thread ends.
        sawLoading = IsDataLoading();
    });
    login.join();
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(sawLoading.load());
    EXPECT_FALSE(IsDataLoading());
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    std::vector<std::pair<win::UINT, win::WPARAM>> got;
    for (const plat::test::SpyMessage& m : log) got.emplace_back(m.msg, m.wParam);
    // The three market messages carry the number of markets in wParam and, as checked below, the
    // index 0 to 2 in lParam. The centre's steps 0 to 4 may come only after them.
    const std::vector<std::pair<win::UINT, win::WPARAM>> want = {
        {kLoadMarketMsg, 3},       {kLoadMarketMsg, 3},       {kLoadMarketMsg, 3},       {kDataInitProgressMsg, 0},
        {kDataInitProgressMsg, 1}, {kDataInitProgressMsg, 2}, {kDataInitProgressMsg, 3}, {kDataInitProgressMsg, 4},
    };
    EXPECT_EQ(got, want);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log[static_cast<size_t>(i)].lParam, i);
    // The status-bar entries resolved against the table the login thread built.
    auto* bar = static_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(kSBStockCenter));
    ASSERT_EQ(bar->count, 4);
    ASSERT_NE(bar->GetNameRecord(0), nullptr);
    EXPECT_STREQ(bar->GetNameRecord(0)->code, "000001");
    EXPECT_EQ(bar->GetNameRecord(1), nullptr);  // no market 1001 in this world
    // The fixture's TearDown does not release the data centre, so the test that created it has to.
    DataCenter::ReleaseInstance();
}


// Every series kind the fixture writers produce reads back through the terminal's reader of
// that kind record for record: the ticks and their latest 50, the trend with its header, the
// past day's trend, the four bar files and real.zq as the market stands at the files' time.
TEST_F(SeriesTreeTest, EveryKindReadsBackWhatTheWritersWrote) {
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    zqfix::write_series(world, tree.root(), world.ref_day, opt.series_options);
    for (unsigned mi = 0; mi < GetMarketCount(); ++mi) {
        TMarketData& m = *g_Markets[mi];
        for (unsigned c = 0; c < 2; ++c) {
            const IDS* ids = m.GetIds(c);
            const std::string dir = "data/" + std::string(m.ShortName()) + "/";
            const std::string code = ids->code;
            SCOPED_TRACE(dir + code);
            const std::string tk1 = tree.readFile(dir + "tick/" + code + ".tk1");
            ASSERT_GE(tk1.size(), sizeof(TickFileHeader));
            TickFileHeader head;
            std::memcpy(&head, tk1.data(), sizeof head);
            CDateTime now = head.started;
            now.hour += 1;
            now.minute += 30;
            if (now.minute >= 60) now.minute -= 60, now.hour += 1;
            m.status = 2;
            SetServerTime(m, now);
            UpdateTradingDate(m);
            const int past = world.prev_trading_day(world.ref_day, m.marketId);
            CDateTime pastDay{};
            pastDay.SetDate(past / 10000, past / 100 % 100, past % 100);
            char pastText[16];
            // The past-day trend file is named after its date with dashes, so 20170614 becomes
            // 2017-06-14.
            std::snprintf(pastText, sizeof pastText, "%04d-%02d-%02d", past / 10000, past / 100 % 100, past % 100);

            // real.zq as the market stands at the files' SimTime.
            const zqfix::Contract& zc = world.listing(m.marketId, world.ref_day)[c];
            // The 30 has to equal series_options.elapsed, or real.zq would show the market at
            // another minute than the series files.
            const zqfix::Bytes real = zqfix::real_zq_at(world, m.marketId, zqfix::series_time(world, zc, world.ref_day, 30));
            // The file is replaced for each contract, because the time is worked out from that
            // contract. The real.zq reader below loads it again from disk.
            tree.writeFile(dir + "real.zq", std::string(real.begin(), real.end()));

            // Each kind: the file, the size of its header, and the records its reader returns.
            using Reader = std::function<std::string()>;
            // A count of zero or less gives an empty string. Without the test, a negative count
            // would turn into a huge size in the cast.
            auto records = [](const void* p, int n, size_t size) {
                return n > 0 ? std::string(static_cast<const char*>(p), static_cast<size_t>(n) * size) : std::string();
            };
            auto bars = [&](int kind) -> Reader {
                // The kind is captured by value because it is a parameter that is gone once the
                // outer lambda returns. What is captured by reference outlives the readers, which
                // run inside this loop pass.
                return [&, kind] {
                    KLINE_REC* b = nullptr;
                    int n = 0;
                    // A failed read returns this word in place of records, so it shows up as a
                    // size mismatch in the common check below.
                    if (!ReadBarFile(m, b, code.c_str(), n, kind, 0)) return std::string("unread");
                    std::string out = records(b, n, sizeof(KLINE_REC));
                    GuardedFree(b);
                    return out;
                };
            };
            // The readers share one buffer of 1048576 bytes. That works because they run one after
            // another and copy their result into a string before the next one starts.
            std::vector<char> buffer(1 << 20);
            struct Kind {
                const char* name;
                std::string file;
                // Number of leading file bytes left out of the comparison. The tick readers return
                // no header, so theirs is skipped. The trend readers return it and have it put in
                // front of the records, so theirs is 0 and the header is compared as well.
                size_t header;
                Reader read;
            };
            const Kind kinds[] = {
                {"tk1", dir + "tick/" + code + ".tk1", sizeof(TickFileHeader),
                 [&] {
                     // Goes in as the room in the buffer, counted in records, and comes back as
                     // the number read.
                     int n = static_cast<int>(buffer.size() / sizeof(TickRecord));
                     return ReadTk1(m, buffer.data(), c, n) ? records(buffer.data(), n, sizeof(TickRecord)) : "unread";
                 }},
                {"nt2", dir + "tick/" + code + ".nt2", sizeof(TickFileHeader),
                 [&] {
                     int n = static_cast<int>(buffer.size() / sizeof(TickRecord));
                     return ReadNt2(m, buffer.data(), c, n) ? records(buffer.data(), n, sizeof(TickRecord)) : "unread";
                 }},
                {"tr4", dir + "trend/" + code + ".tr4", 0,
                 [&] {
                     int n = static_cast<int>(buffer.size() / sizeof(TrendRecord));
                     TrendFileHeader h;
                     if (!ReadTrend(m, buffer.data(), c, n, &h)) return std::string("unread");
                     return records(&h, 1, sizeof h) + records(buffer.data(), n, sizeof(TrendRecord));
                 }},
                {"ot4", dir + "htrend/" + code + "/" + pastText + ".ot4", 0,
                 [&] {
                     int n = static_cast<int>(buffer.size() / sizeof(HisTrendRecord));
                     int32_t ref = 0;
                     TrendFileHeader h;
                     if (!ReadHisTrend(m, c, pastDay, buffer.data(), n, ref, &h)) return std::string("unread");
                     return records(&h, 1, sizeof h) + records(buffer.data(), n, sizeof(HisTrendRecord));
                 }},
                {"m12", dir + "min1/" + code + ".m12", 0, bars(kBarMin1)},
                {"mi2", dir + "min5/" + code + ".mi2", 0, bars(kBarMin5)},
                {"hr2", dir + "min60/" + code + ".hr2", 0, bars(kBarMin60)},
                {"da2", dir + "day/" + code + ".da2", 0, bars(kBarDay)},
                {"real.zq", dir + "real.zq", 0,
                 [&] {
                     if (LoadOfflineTables(m) < 1) return std::string("unread");
                     return records(m.realData, m.contractCount, sizeof(REALDATA));
                 }},
            };
            for (const Kind& k : kinds) {
                SCOPED_TRACE(k.name);
                const std::string file = tree.readFile(k.file);
                // Also protects the subtraction below: the sizes are unsigned, and a file shorter
                // than its header would wrap to a huge number.
                ASSERT_GT(file.size(), k.header);
                const std::string got = k.read();
                ASSERT_EQ(got.size(), file.size() - k.header);
                std::string want = file.substr(k.header);
                if (std::string(k.name) == "ot4" && (m.marketInfo.marketType == 1 || m.marketInfo.marketType == 5)) {
                    // Futures: the reader gives the records before the first trade (the opening
                    // auction) the open interest of that first trade.
                    auto* recs = reinterpret_cast<HisTrendRecord*>(&want[sizeof(TrendFileHeader)]);
                    const size_t n = (want.size() - sizeof(TrendFileHeader)) / sizeof(HisTrendRecord);
                    size_t first = 0;
                    while (first < n && !(recs[first].volume > 0.00001)) ++first;
                    // At least one record must come before the first trade, or the filling-in
                    // would not be tested. The next check makes sure that a trade exists at all
                    // before its record is used.
                    ASSERT_GT(first, 0u);
                    ASSERT_LT(first, n);
                    for (size_t i = 0; i < first; ++i) recs[i].openInterest = recs[first].openInterest;
                }
                // Compared as a bool so that a failure does not print the whole binary content of
                // both strings.
                EXPECT_TRUE(got == want) << "records differ";
            }
        }
    }
}

}  // namespace
