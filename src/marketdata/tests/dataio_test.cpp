/*
 * Checks how the markets are loaded: reading mkinfo.cfg, comparing the data version, setting an
 * old data folder aside and getting each market's tables from disk or by download. Constructing a
 * TDataIO runs the whole load and leaves the outcome in g_DataLoadStatus; destroying it empties
 * the market table. SetMarketLoadSteps swaps the network steps for lambdas, and a spy window
 * gathers the posted messages once a test pumps the queue. Markets, load steps and configuration
 * are shared by the whole process, so the fixture resets them before and after its tests.
 */
#include "marketdata/dataio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "plat/plat_test.h"
#include "marketdata/codemap.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "win/winapi.h"

using namespace win;

namespace {


// A market-information file image: stamp, 16-bit count, 256 records (times as HHMM).
struct MkInfo {
    std::string bytes = std::string(kMarketInfoFileSize, '\0');

    // Records begin at offset 10, after 8 stamp bytes and the 2-byte count. The pointer leads into
    // bytes and holds only while that string is neither resized nor replaced.
    MARKETINFO* Record(unsigned i) { return reinterpret_cast<MARKETINFO*>(&bytes[10 + i * sizeof(MARKETINFO)]); }
    void SetCount(uint16_t n) { std::memcpy(&bytes[8], &n, 2); }
    // Fills one record without touching the count, so a test can place records beyond it. Times go
    // in as HHMM, 930 for 09:30, because ReadMarketInfoFile converts them to minutes.
    MARKETINFO& Market(unsigned i, uint16_t id, uint8_t type, const char* shortName, uint16_t open,
                       uint16_t close) {
        MARKETINFO& m = *Record(i);
        m.marketId = id;
        m.marketType = type;
        std::snprintf(m.shortName, sizeof(m.shortName), "%s", shortName);
        m.capacity = 4;
        m.openMinute = open;
        m.closeMinute = close;
        m.categoryCount = 1;
        m.categories[0].typeCode = type == 1 ? 100 : 10;
        m.categories[0].sessionCount = 2;
        m.categories[0].sessionStart[0] = 930;
        m.categories[0].sessionEnd[0] = 1130;
        m.categories[0].sessionStart[1] = 1300;
        m.categories[0].sessionEnd[1] = 1500;
        std::memcpy(m.suffix, "zq", 3);
        return m;
    }
};

class DataIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        // Dropped so that the next configuration object starts from the files of this test's own
        // tree.
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetMarketLoadSteps(MarketLoadSteps{});
        std::memset(g_MarketInfos, 0, sizeof(g_MarketInfos));
    }
    void TearDown() override {
        DestroyAllMarkets();
        SetMarketLoadSteps(MarketLoadSteps{});
        ConfigureMgr::ReleaseInstance();
    }

    void WriteMkInfo(const MkInfo& info) { tree.writeFile("cfg/mkinfo.cfg", info.bytes); }

    // Two markets: Shanghai stocks (1000) and a night-trading futures market (2300).
    MkInfo TwoMarkets() {
        MkInfo info;
        info.SetCount(2);
        info.Market(0, 1000, 0, "SH", 930, 1500);
        info.Market(1, 2300, 1, "SQS", 2100, 1500);
        return info;
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    // posted and texts are declared before window because its callback fills them; members are
    // destroyed in reverse order, so the spy goes first.
    std::vector<plat::test::SpyMessage> posted;
    std::vector<std::string> texts;  // per posted message: the new[] text of a failure message
    // Take hands over ownership of the text, which is released at the end of the statement, after
    // the copy into the string. Other messages add an empty string, so that texts and posted share
    // their indexes.
    plat::test::MessageSpy window{posted, [this](const plat::test::SpyMessage& m) {
        std::string text;
        if (m.msg == LoginFailureRecord::kMessage && m.wParam) text = LoginFailureRecord::Take(m.wParam, m.lParam).get();
        texts.push_back(text);
    }};
};

// Hours are not wrapped at 24: 2630 gives 26 x 60 + 30 = 1590, as a session running past midnight
// needs.
TEST(HhmmToMinutes, Table) {
    const std::pair<uint16_t, uint16_t> cases[] = {{2100, 1260}, {2630, 1590}, {930, 570}, {0, 0}, {2359, 1439}};
    for (const auto& c : cases) EXPECT_EQ(HhmmToMinutes(c.first), c.second) << c.first;
}

TEST_F(DataIOTest, MarketInfoFileCountAndTimes) {
    MkInfo info;
    const uint32_t stamp[2] = {0x11223344u, 0x55667788u};
    std::memcpy(&info.bytes[0], stamp, 8);
    info.SetCount(3);
    info.Market(0, 1000, 0, "SH", 930, 1500);
    info.Market(1, 2300, 1, "SQS", 2100, 2630);
    info.Market(2, 2400, 1, "DQS", 900, 1500);
    info.Market(3, 2500, 1, "ZQS", 900, 1500);  // beyond the count: copied, not converted
    WriteMkInfo(info);

    unsigned count = 0;
    ASSERT_EQ(ReadMarketInfoFile(&count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(g_MarketInfoStamp[0], stamp[0]);
    EXPECT_EQ(g_MarketInfoStamp[1], stamp[1]);
    EXPECT_EQ(+g_MarketInfos[0].openMinute, 570);
    EXPECT_EQ(+g_MarketInfos[1].openMinute, 1260);
    EXPECT_EQ(+g_MarketInfos[1].closeMinute, 1590);
    EXPECT_EQ(+g_MarketInfos[2].categories[0].sessionStart[1], 780);
    EXPECT_EQ(+g_MarketInfos[2].categories[0].sessionEnd[1], 900);
    EXPECT_EQ(+g_MarketInfos[3].marketId, 2500);
    EXPECT_EQ(+g_MarketInfos[3].openMinute, 900);
}

TEST_F(DataIOTest, MarketInfoCountsAreReadWholeAndClamped) {
    // Each row pairs stored values with what the reader keeps: at most 256 markets, 32 categories
    // and 4 sessions. The limits have to apply before the times are converted, or counts such as
    // 40 and 9 would lead past the arrays.
    struct Case {
        uint16_t count;
        uint16_t categories;
        uint8_t sessions;
        unsigned wantCount;
        uint16_t wantCategories;
        uint8_t wantSessions;
    };
    const Case cases[] = {
        {0x0102, 1, 2, 256, 1, 2},       // 258: the high byte counts, then the table's size
        {256, 32, 4, 256, 32, 4},
        {0xFFFF, 40, 9, 256, 32, 4},
        {255, 33, 5, 255, 32, 4},
        {0, 1, 2, 0, 1, 2},
    };
    for (const Case& c : cases) {
        MkInfo info;
        info.SetCount(c.count);
        for (unsigned m = 0; m < 256; ++m) {
            MARKETINFO& rec = info.Market(m, static_cast<uint16_t>(3000 + m), 1, "M", 900, 1500);
            rec.categoryCount = c.categories;
            for (CATEGORYINFO& cat : rec.categories) {
                cat.sessionCount = c.sessions;
                for (int s = 0; s < 4; ++s) {
                    cat.sessionStart[s] = 900;
                    cat.sessionEnd[s] = 1000;
                }
            }
        }
        WriteMkInfo(info);
        // No row expects 1234, so even a count of 0 has to be written by the reader.
        unsigned count = 1234;
        SCOPED_TRACE(c.count);
        ASSERT_EQ(ReadMarketInfoFile(&count), 1);
        EXPECT_EQ(count, c.wantCount);
        // The last entry kept shows that conversion reached the end of the clamped range: its last
        // session end, 1000 as HHMM, must read 600. For a count of 0 the index falls back to 0
        // instead of -1.
        const MARKETINFO& last = g_MarketInfos[c.wantCount ? c.wantCount - 1 : 0];
        if (c.wantCount) {
            EXPECT_EQ(+last.categoryCount, c.wantCategories);
            EXPECT_EQ(+last.categories[last.categoryCount - 1].sessionCount, c.wantSessions);
            EXPECT_EQ(+last.categories[last.categoryCount - 1].sessionEnd[c.wantSessions - 1], 600);
        }
    }
}

TEST_F(DataIOTest, ShortOrMissingMarketInfoCountsAsMissing) {
    EXPECT_EQ(ReadMarketInfoFile(), 0);
    MkInfo info = TwoMarkets();
    // A marker: it must survive each refused file, so the size has to be checked before anything
    // is copied into the table.
    g_MarketInfos[0].marketId = 777;
    for (size_t size : {size_t{0}, size_t{10}, size_t{kMarketInfoFileSize - 1}}) {
        tree.writeFile("cfg/mkinfo.cfg", info.bytes.substr(0, size));
        EXPECT_EQ(ReadMarketInfoFile(), 0) << size;
        EXPECT_EQ(+g_MarketInfos[0].marketId, 777) << size;  // nothing taken from a short file
    }
    // A longer file is accepted and its surplus ignored.
    tree.writeFile("cfg/mkinfo.cfg", info.bytes + "trailing");
    EXPECT_EQ(ReadMarketInfoFile(), 1);
    EXPECT_EQ(+g_MarketInfos[0].marketId, 1000);
}

TEST_F(DataIOTest, DataVersionFile) {
    const char* path = "..\\data\\ver.id";
    struct Case {
        const char* bytes;  // null: no file
        size_t size;
        bool old;
    };
    // The version is a 32-bit little-endian number compared with 2. Fewer than four bytes count as
    // old, a higher version does not, and a fifth byte is ignored.
    const Case cases[] = {
        {nullptr, 0, true},
        {"\x02\x00\x00", 3, true},
        {"\x01\x00\x00\x00", 4, true},
        {"\x02\x00\x00\x00", 4, false},
        {"\x03\x00\x00\x00\x09", 5, false},
    };
    for (const Case& c : cases) {
        DeleteFileA(path);
        if (c.bytes) tree.writeFile("data/ver.id", std::string(c.bytes, c.size));
        EXPECT_EQ(IsDataVersionOld(path, 2), c.old) << c.size;
    }
    // The last case left 03 00 00 00 09 on disk; the write replaces the first four bytes in place
    // and the 09 survives.
    ASSERT_TRUE(WriteDataVersion(path, 2));
    EXPECT_EQ(tree.readFile("data/ver.id"), std::string("\x02\x00\x00\x00\x09", 5));  // not truncated
}

TEST_F(DataIOTest, OldDataFolderIsSetAsideUnderTheFirstFreeName) {
    tree.writeFile("data/ver.id", std::string("\x01\x00\x00\x00", 4));
    tree.writeFile("data/SH/real.zq", "old");
    tree.makeDir("data_0");
    tree.makeDir("data_1");
    WriteMkInfo(TwoMarkets());
    // Version 1 is below the 2 the loader wants, so the whole folder moves, version file included,
    // and a new data folder with version 2 takes its place. data_0 and data_1 are taken, which
    // leaves data_2.
    ASSERT_EQ(TDataIO::LoadMarkets(true, nullptr), 1);
    EXPECT_TRUE(tree.exists("data_2/SH/real.zq"));
    EXPECT_EQ(tree.readFile("data_2/ver.id"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(tree.readFile("data/ver.id"), std::string("\x02\x00\x00\x00", 4));
    EXPECT_FALSE(tree.exists("data/SH/real.zq"));
}

TEST_F(DataIOTest, SetAsideFailsWhenEveryNameIsTaken) {
    tree.makeDir("data");
    // Taking the suffixes 0 to 254 uses up all the names tried. The call then fails and the folder
    // stays where it is; a folder that does not exist fails as well.
    for (int n = 0; n <= 254; ++n) tree.makeDir("data_" + std::to_string(n));
    EXPECT_FALSE(SetAsideFolder("..\\data"));
    EXPECT_TRUE(tree.exists("data"));
    EXPECT_FALSE(SetAsideFolder("..\\nothing"));
}

// One contract of a market's local contract table.
std::string DataioContractTable(const char* code) {
    IDS record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.code, sizeof(record.code), "%s", code);
    record.priceScale = 100;
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

TEST_F(DataIOTest, LoadMarketsPostsProgressAndHonoursDownEach) {
    tree.writeFile("cfg/Setting.ini", "[Parameter]\r\nDownEach=0\r\n");
    WriteMkInfo(TwoMarkets());
    tree.writeFile("data/ver.id", std::string("\x02\x00\x00\x00", 4));
    tree.writeFile("data/SH/nametbl.zq", DataioContractTable("600000"));
    tree.writeFile("data/SQS/nametbl.zq", DataioContractTable("cu1505"));
    struct Download {
        uint16_t marketId;
        bool loading;
    };
    std::vector<Download> downloads;
    int heads = 0;
    MarketLoadSteps steps;
    steps.hasQuoteClient = [] { return true; };
    // The server's heads differ from both local ones.
    steps.downloadNameTableHeads = [&] {
        ++heads;
        for (unsigned m = 0; m < GetMarketCount(); ++m) g_Markets[m]->nameTableOutdated = 1;
    };
    // The stub delivers no data and just reports success. It notes IsDataLoading at the moment of
    // the call, because the flag must be up during the load and down again once the constructor
    // has returned.
    steps.downloadTables = [&](TMarketData& m) {
        downloads.push_back({m.marketId, IsDataLoading()});
        return true;
    };
    SetMarketLoadSteps(steps);
    {
        // The load is finished when the constructor returns, so its results can be checked at
        // once. The inner block ends the object's life before the market count is looked at again.
        TDataIO io(window);
        EXPECT_EQ(g_DataLoadStatus.load(), 0);
        EXPECT_FALSE(IsDataLoading());
        ASSERT_EQ(GetMarketCount(), 2u);
        EXPECT_EQ(g_Markets[1]->marketId, 2300);
        EXPECT_EQ(+g_Markets[1]->marketInfo.openMinute, 1260);
        // The stock market keeps its outdated local table: DownEach=0 allows no download.
        ASSERT_EQ(g_Markets[0]->contractCount, 1);
        EXPECT_STREQ(g_Markets[0]->contracts[0].code, "600000");
        // Both marks end at 0: for SQS after its download, for SH although its outdated local
        // table stays in use.
        EXPECT_EQ(g_Markets[0]->nameTableOutdated, 0);
        EXPECT_EQ(g_Markets[1]->nameTableOutdated, 0);
        plat::test::pumpUntilIdle();
    }
    EXPECT_EQ(GetMarketCount(), 0u);  // the loader's destruction empties the table
    // The heads are fetched once for the whole load, not once per market.
    EXPECT_EQ(heads, 1);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].marketId, 2300);
    EXPECT_TRUE(downloads[0].loading);
    // Only the market allowed to download is announced.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_USER + 1702);
    EXPECT_EQ(posted[0].wParam, 2u);
    EXPECT_EQ(posted[0].lParam, 1);
}

// Each load reads the zone and calendar files again, sets every market's clock and trading
// date from the base clock and builds the LXIDX set.
TEST_F(DataIOTest, LoadMarketsReloadsCalendarsClocksAndTheLxidxSet) {
    MkInfo info = TwoMarkets();
    // As HHMM, 3900 converts to 39 x 60 = 2340 minutes, which is 1440 + 900.
    info.Record(1)->closeMinute = 3900;  // the night market's day ends at 15:00 of the next day
    WriteMkInfo(info);
    tree.writeFile("data/ver.id", std::string("\x02\x00\x00\x00", 4));
    tree.writeFile("data/SH/nametbl.zq", DataioContractTable("600000"));
    tree.writeFile("cfg/spconfig.ini", "[LXIDX]\r\n1=1000,600000\r\n");
    // The base clock is a global that the fixture does not reset, so the old value is kept here
    // and put back at the end.
    const PACKED_DATETIME savedBase = ServerBaseTime;
    ServerBaseTime = PACKED_DATETIME::Make(2015, 5, 12, 2, 0);  // Tuesday 10:00 at UTC+8
    struct Round {
        const char* zones;
        const char* holidays;
        int referCount;
        const char* shDate;  // SH's trading date
    };
    // The rounds differ only in the two files, so a changed result shows that they were read
    // again. Empty zone data still gives one reference entry; the zone added in the second round
    // makes two.
    const Round rounds[] = {
        {"", "", 1, "2015-05-12"},
        // Tuesday became a holiday of SH, and a reference zone was added: the next load sees both.
        {"[Parameter]\r\nTotalNum=1\r\n[Refer1]\r\nTimeZone=0\r\nName=UTC\r\n", "[SH-2015]\r\n05=12\r\n", 2,
         "2015-05-11"},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.referCount);
        tree.writeFile("cfg/TimeZone.ini", r.zones);
        tree.writeFile("cfg/holiday.ini", r.holidays);
        TDataIO io(nullptr);
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        EXPECT_EQ(g_ReferMgr.GetReferCount(), r.referCount);
        const TMarketData& sh = *g_Markets[0];
        const TMarketData& sqs = *g_Markets[1];
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", sh.clock.year, sh.clock.month, sh.clock.day,
                      sh.clock.hour, sh.clock.minute);
        EXPECT_STREQ(text, "2015-05-12 10:00");
        EXPECT_EQ(sh.minuteOfDay, 600);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", sh.tradingDate.year, sh.tradingDate.month, sh.tradingDate.day);
        EXPECT_STREQ(text, r.shDate);
        // The night market's Tuesday morning is Monday's session, in session hours.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", sqs.clock.year, sqs.clock.month, sqs.clock.day,
                      sqs.clock.hour, sqs.clock.minute);
        // Tuesday 10:00 counted from Monday is 24 + 10 = 34 hours, still before the close at
        // 39:00.
        EXPECT_STREQ(text, "2015-05-11 34:00");
        // The entry 1=1000,600000 goes by market id 1000, while the lookup takes the market's
        // index, 0.
        EXPECT_TRUE(IsLxidxContract(0, "600000"));
    }
    ServerBaseTime = savedBase;
}

TEST_F(DataIOTest, FailuresSetTheLoadStatus) {
    {
        // No market information: failure, nothing posted.
        TDataIO io(window);
        EXPECT_EQ(g_DataLoadStatus.load(), -1);
        EXPECT_FALSE(IsDataLoading());
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(posted.empty());
    }
    WriteMkInfo(TwoMarkets());
    // Online, the futures market's table is due and its download fails.
    MarketLoadSteps steps;
    steps.hasQuoteClient = [] { return true; };
    // Neither market has a local table, so both are due for download; SH succeeds and SQS fails.
    steps.downloadTables = [](TMarketData& m) { return m.marketId != 2300; };
    SetMarketLoadSteps(steps);
    {
        TDataIO io(window);
        EXPECT_EQ(g_DataLoadStatus.load(), -1);
        plat::test::pumpUntilIdle();
    }
    // Two messages come before the failure, one for each market due for download; the failure text
    // is therefore at index 2.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].msg, WM_USER + 1701);
    EXPECT_EQ(texts[2], "下载市场信息失败");
    EXPECT_EQ(posted[2].lParam, 0);
    {
        // Offline browsing: no window, nothing posted, the load succeeds.
        SetMarketLoadSteps(MarketLoadSteps{});
        posted.clear();
        texts.clear();
        // Without a quote client the missing local tables are no failure, and both markets are
        // kept.
        TDataIO io(nullptr);
        EXPECT_EQ(g_DataLoadStatus.load(), 0);
        EXPECT_EQ(GetMarketCount(), 2u);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(posted.empty());
    }
}

}  // namespace

namespace {

TEST_F(DataIOTest, TablesAreReadLocallyOrDownloadedByTheRules) {
    // A download needs a quote client first of all. Given one, a missing local table forces the
    // download even where it is not allowed, as in the fifth row, while a table that is merely
    // outdated is replaced only with permission.
    struct Case {
        bool online;
        bool haveTable;
        bool outdated;
        bool allow;
        bool downloadOk;
        bool wantDownload;
        int wantResult;
    };
    const Case cases[] = {
        {false, false, true, true, true, false, 1},  // offline: never downloads
        {true, true, false, true, true, false, 1},   // up to date: local table
        {true, true, true, false, true, false, 1},   // outdated but downloads not allowed
        {true, true, true, true, true, true, 1},
        {true, false, false, false, true, true, 1},  // no local table: download
        {true, true, true, true, false, true, 0},    // a failed download fails the market
    };
    IDS record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.code, sizeof(record.code), "%s", "600000");
    record.priceScale = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << c.haveTable << c.outdated << c.allow << c.downloadOk);
        DestroyAllMarkets();
        MkInfo info = TwoMarkets();
        // The record is copied in directly, without ReadMarketInfoFile, so its times stay HHMM
        // here.
        std::memcpy(g_MarketInfos, info.Record(0), sizeof(MARKETINFO));
        TMarketData market(0, g_MarketInfos[0]);
        DeleteFileA("..\\data\\SH\\nametbl.zq");
        if (c.haveTable) tree.writeFile("data/SH/nametbl.zq", std::string(reinterpret_cast<char*>(&record), sizeof(record)));
        market.nameTableOutdated = c.outdated;
        int downloads = 0;
        MarketLoadSteps steps;
        const bool online = c.online;
        steps.hasQuoteClient = [online] { return online; };
        steps.downloadTables = [&](TMarketData&) {
            ++downloads;
            return c.downloadOk;
        };
        SetMarketLoadSteps(steps);
        EXPECT_EQ(LoadMarketTables(market, true, c.allow), c.wantResult);
        EXPECT_EQ(downloads, c.wantDownload ? 1 : 0);
        // Success clears the outdated mark even where the old local table was kept, as in the
        // offline row; nothing is checked about the mark after a failed download.
        if (c.wantResult) {
            EXPECT_EQ(market.nameTableOutdated, 0);
        }
        if (!c.wantDownload && c.haveTable) {
            ASSERT_EQ(market.contractCount, 1);
            EXPECT_STREQ(market.contracts[0].code, "600000");
        }
    }
    // Online without a download step, a due download fails.
    SetMarketLoadSteps(MarketLoadSteps{});
    MarketLoadSteps steps;
    steps.hasQuoteClient = [] { return true; };
    SetMarketLoadSteps(steps);
    TMarketData market(0, g_MarketInfos[0]);
    DeleteFileA("..\\data\\SH\\nametbl.zq");
    // An unset downloadTables gives 0, just like a download that failed, instead of a call through
    // an empty function.
    EXPECT_EQ(LoadMarketTables(market, true, true), 0);
}

}  // namespace
