// Trading calendar and exchange time zones over a small install tree and a fake market list.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "public/workday.h"

namespace {

struct FakeMarket {
    std::string shortName;
    int closeMinute;
    int zone;
    CDateTime clock;
};

class FakeMarkets : public CalendarMarkets {
public:
    std::vector<FakeMarket> list;
    unsigned Count() const override { return static_cast<unsigned>(list.size()); }
    std::string ShortName(unsigned m) const override { return list.at(m).shortName; }
    int CloseMinute(unsigned m) const override { return list.at(m).closeMinute; }
    int TimeZone(unsigned m) const override { return list.at(m).zone; }
    CDateTime Clock(unsigned m) const override { return list.at(m).clock; }
};

CDateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    CDateTime t;
    t.Set(y, mo, d, h, mi, s);
    return t;
}

std::string Text(const CDateTime& t) {
    char b[64];
    snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return b;
}

std::string Text(PACKED_DATETIME t) {
    char b[64];
    snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u", unsigned(t.year), unsigned(t.month), unsigned(t.day),
             unsigned(t.hour), unsigned(t.minute));
    return b;
}

int g_savedChoice = -1;
int g_storedChoice = 0;

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // X: night session to 01:00 the next day with a Friday cut-off; Y: the same hours
        // without one (its FridayEx section is switched off); W: closes at 15:00.
        markets.list = {{"X", 1500, 8, Date(2015, 5, 8)}, {"Y", 1500, 0, Date(2015, 5, 8)},
                        {"W", 900, -24, Date(2015, 5, 8)}};
        SetCalendarMarkets(&markets);
        tree.writeFile("cfg/holiday.ini",
                       "[X-2015]\r\n05=1,2,3,16\r\n07=\"1,2\",3\r\n08=1,,2\r\n09=a\r\n"
                       "[y-2015]\r\n06=1\r\n[Y-2014]\r\n06=2\r\n");
        tree.writeFile("cfg/exwkday.ini", "[X-2015]\r\n05=9,16\r\n");
        tree.writeFile("cfg/FridayEx.ini", "[X]\r\nFlag=1\r\nValue=230\r\n[Y]\r\nFlag=0\r\nValue=230\r\n");
        g_WorkdayMgr.Load("..\\cfg\\holiday.ini", "..\\cfg\\exwkday.ini", "..\\cfg\\FridayEx.ini");
        g_savedChoice = -1;
        g_storedChoice = 0;
        CReferMgr::SetChoiceStore([] { return g_storedChoice; }, [](int i) { g_savedChoice = i; });
    }
    void TearDown() override {
        SetCalendarMarkets(nullptr);
        CReferMgr::SetChoiceStore(nullptr, nullptr);
        g_WorkdayMgr = CWorkdayMgr();
        g_ReferMgr = CReferMgr();
    }
    // TimeZone.ini and daylight.ini, then a load with the chosen index.
    void LoadZones(const std::string& zones, const std::string& daylight, int choice) {
        tree.writeFile("cfg/TimeZone.ini", zones);
        tree.writeFile("cfg/daylight.ini", daylight);
        g_storedChoice = choice;
        g_ReferMgr.Load();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    FakeMarkets markets;
};

TEST_F(CalendarTest, TradingDaysFollowHolidaysExtraDaysAndWeekends) {
    struct Case {
        unsigned char market;
        CDateTime date;
        bool trading;
    } cases[] = {
        {0, Date(2015, 5, 1), false},   // holiday (Friday)
        {0, Date(2015, 5, 3), false},   // holiday (Sunday)
        {0, Date(2015, 5, 4), true},    // plain Monday
        {0, Date(2015, 5, 9), true},    // extra working Saturday
        {0, Date(2015, 5, 10), false},  // plain Sunday
        {0, Date(2015, 5, 16), false},  // in both lists: the holiday wins
        {0, Date(2015, 7, 1), false},   // from the quoted piece "1,2" (Wednesday)
        {1, Date(2015, 6, 1), false},   // section y-2015 found for Y ignoring case
        {1, Date(2015, 6, 2), true},    // the 2014 section says nothing of 2015
        {3, Date(2015, 5, 1), true},    // out-of-range market: weekday rule only
        {3, Date(2015, 5, 9), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_WorkdayMgr.IsTradingDay(c.market, c.date), c.trading)
            << int(c.market) << " " << Text(c.date);
}

TEST_F(CalendarTest, DayListsSplitQuotesEmptyPiecesAndNonNumbers) {
    struct Case {
        int month, day;
        bool holiday;
    } cases[] = {
        // "1,2",3: the quoted piece keeps its comma and reads as 1.
        {7, 1, true}, {7, 2, false}, {7, 3, true}, {7, 4, false},
        {8, 1, true}, {8, 2, true}, {8, 3, false},                // 1,,2
        {9, 1, false}, {9, 10, false},                            // a
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_WorkdayMgr.IsHoliday(0, Date(2015, c.month, c.day)), c.holiday) << c.month << "/" << c.day;
    // "a" is stored as day 0 and never matches.
    const CXDayInfo& x = g_WorkdayMgr.holidays.at("X-2015");
    ASSERT_EQ(x.days.count("0900"), 1u);
    EXPECT_EQ(x.days.at("0900"), 0);
    EXPECT_FALSE(g_WorkdayMgr.IsHoliday(0, Date(2015, 9, 0)));
    EXPECT_TRUE(g_WorkdayMgr.IsExtraWorkday(0, Date(2015, 5, 9)));
}

TEST_F(CalendarTest, FridayExEntries) {
    EXPECT_EQ(g_WorkdayMgr.GetFridayEx(0), 1590);
    EXPECT_EQ(g_WorkdayMgr.GetFridayEx(1), -1);  // Flag 0
    EXPECT_EQ(g_WorkdayMgr.GetFridayEx(2), -1);  // no section
    EXPECT_EQ(g_WorkdayMgr.GetFridayEx(3), 0);   // out of range
}

TEST_F(CalendarTest, TradingAndCalendarDates) {
    struct Case {
        unsigned char market;
        CDateTime in;
        CDateTime trading;
    } cases[] = {
        {0, Date(2015, 5, 8, 21, 5, 7), Date(2015, 5, 11)},  // Friday night -> Monday
        {0, Date(2015, 5, 9, 1, 0), Date(2015, 5, 11)},      // Saturday -> Monday
        {0, Date(2015, 5, 5, 22, 0), Date(2015, 5, 6)},      // Tuesday -> Wednesday
        {1, Date(2015, 5, 8, 21, 0), Date(2015, 5, 9)},      // no Friday entry: Saturday
        {2, Date(2015, 5, 8, 10, 30, 5), Date(2015, 5, 8)},  // closes before midnight
        {0, Date(2015, 12, 31, 21, 0), Date(2016, 1, 1)},    // year end
        {3, Date(2015, 5, 8, 10, 30, 5), Date(2015, 5, 8, 10, 30, 5)},  // out of range: as given
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(g_WorkdayMgr.GetTradingDate(c.market, c.in)), Text(c.trading)) << Text(c.in);

    EXPECT_EQ(Text(g_WorkdayMgr.GetCalendarDate(0, Date(2015, 5, 11))), Text(Date(2015, 5, 8)));
    EXPECT_EQ(Text(g_WorkdayMgr.GetCalendarDate(0, Date(2015, 5, 10))), Text(Date(2015, 5, 8)));
    EXPECT_EQ(Text(g_WorkdayMgr.GetCalendarDate(0, Date(2015, 5, 6))), Text(Date(2015, 5, 5)));
    EXPECT_EQ(Text(g_WorkdayMgr.GetCalendarDate(1, Date(2015, 5, 11))), Text(Date(2015, 5, 10)));
    EXPECT_EQ(Text(g_WorkdayMgr.GetCalendarDate(2, Date(2015, 5, 11, 9))), Text(Date(2015, 5, 11)));
}

TEST_F(CalendarTest, MissingFilesLeaveTheWeekdayRule) {
    g_WorkdayMgr.Load("..\\cfg\\none1.ini", "..\\cfg\\none2.ini", "..\\cfg\\none3.ini");
    EXPECT_TRUE(g_WorkdayMgr.holidays.empty());
    EXPECT_TRUE(g_WorkdayMgr.IsTradingDay(0, Date(2015, 5, 1)));
    EXPECT_FALSE(g_WorkdayMgr.IsTradingDay(0, Date(2015, 5, 9)));
    EXPECT_EQ(g_WorkdayMgr.GetFridayEx(0), -1);
}

TEST_F(CalendarTest, LongSectionListsAreReadWhole) {
    // More section names than the first 1024-byte read holds.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "[MARKET" + std::to_string(i) + "-2015]\r\n05=4\r\n";
    text += "[X-2015]\r\n05=4\r\n";
    tree.writeFile("cfg/holiday2.ini", text);
    g_WorkdayMgr.Load("..\\cfg\\holiday2.ini", "..\\cfg\\exwkday.ini", "..\\cfg\\FridayEx.ini");
    EXPECT_EQ(g_WorkdayMgr.holidays.size(), 301u);
    EXPECT_FALSE(g_WorkdayMgr.IsTradingDay(0, Date(2015, 5, 4)));
}

// ---- time zones --------------------------------------------------------------------------

const char kZones[] =
    "[Parameter]\r\nTotalNum=3\r\n"
    "[Refer1]\r\nTimeZone=8\r\nName=北京\r\n"
    "[Refer2]\r\nTimeZone=0\r\n"
    "[Refer3]\r\nTimeZone=1\r\nName=伦敦\r\nbegin=20150329\r\nend=20151025\r\nbias=60\r\n"
    "[X]\r\nName=上海\r\n";

TEST_F(CalendarTest, ReferenceListSkipsNamelessSections) {
    LoadZones(kZones, "", 0);
    ASSERT_EQ(g_ReferMgr.GetReferCount(), 3);
    EXPECT_STREQ(g_ReferMgr.GetReferName(0), "交易所");
    EXPECT_STREQ(g_ReferMgr.GetReferName(1), "北京");
    EXPECT_STREQ(g_ReferMgr.GetReferName(2), "伦敦");
    EXPECT_STREQ(g_ReferMgr.GetReferName(3), "交易所");
    EXPECT_STREQ(g_ReferMgr.GetReferName(-1), "交易所");
    EXPECT_EQ(g_ReferMgr.refers[2].GetTimeZone(), 1);

    char name[64];
    EXPECT_EQ(g_ReferMgr.GetMarketZoneName(0, name, sizeof name), 4);
    EXPECT_STREQ(name, "上海");
    EXPECT_EQ(g_ReferMgr.GetMarketZoneName(1, name, sizeof name), 6);
    EXPECT_STREQ(name, "交易所");
    EXPECT_EQ(g_ReferMgr.GetMarketZoneName(0, nullptr, 0), 1);
    EXPECT_EQ(g_ReferMgr.GetMarketZoneName(3, name, sizeof name), 0);
}

static int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

TEST_F(CalendarTest, AHugeReferenceCountCostsOnlyTheSectionsPresent) {
    // TotalNum 2^31 - 1 once meant a lookup per number (and an int overflow at the end).
    const int64_t started = MonotonicMs();
    LoadZones("[Parameter]\r\nTotalNum=2147483647\r\n[Refer3]\r\nName=C\r\n[Refer1]\r\nName=A\r\n"
              "[refer12]\r\nName=L\r\nTimeZone=2\r\n[Refer05]\r\nName=zero\r\n[Refer9999999999]\r\nName=big\r\n"
              "[Refer2x]\r\nName=x\r\n[Refer]\r\nName=none\r\n",
              "", 0);
    EXPECT_LT(MonotonicMs() - started, 5000);
    ASSERT_EQ(g_ReferMgr.GetReferCount(), 4);
    EXPECT_STREQ(g_ReferMgr.GetReferName(1), "A");
    EXPECT_STREQ(g_ReferMgr.GetReferName(2), "C");
    EXPECT_STREQ(g_ReferMgr.GetReferName(3), "L");
    EXPECT_EQ(g_ReferMgr.refers[3].GetTimeZone(), 2);
    // Numbers beyond TotalNum stay out, as before.
    LoadZones("[Parameter]\r\nTotalNum=2\r\n[Refer3]\r\nName=C\r\n[Refer2]\r\nName=B\r\n", "", 0);
    ASSERT_EQ(g_ReferMgr.GetReferCount(), 2);
    EXPECT_STREQ(g_ReferMgr.GetReferName(1), "B");
}

TEST_F(CalendarTest, ChoosingAReferenceSavesTheIndex) {
    LoadZones(kZones, "", 7);  // a stored index out of range reads as entry 0
    EXPECT_EQ(g_ReferMgr.BaseToReferTime(PACKED_DATETIME::Make(2015, 5, 8, 10, 0)),
              PACKED_DATETIME::Make(2015, 5, 8, 10, 0));
    g_ReferMgr.SetCurrentRefer(2);
    EXPECT_EQ(g_ReferMgr.GetCurrentRefer(), 2);
    EXPECT_EQ(g_savedChoice, 2);
    g_ReferMgr.SetCurrentRefer(g_ReferMgr.GetReferCount());
    EXPECT_EQ(g_ReferMgr.GetCurrentRefer(), 0);
    EXPECT_EQ(g_savedChoice, 0);
}

TEST_F(CalendarTest, TheChoiceIsKeptInTheSettings) {
    CReferMgr::SetChoiceStore(nullptr, nullptr);
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    LoadZones(kZones, "", 0);
    g_ReferMgr.SetCurrentRefer(2);
    g_ReferMgr = CReferMgr();
    g_ReferMgr.Load();
    EXPECT_EQ(g_ReferMgr.GetCurrentRefer(), 2);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(4, "Parameter", "TimeZone", -1), 2);
    ConfigureMgr::ReleaseInstance();
}

TEST_F(CalendarTest, PackedConversions) {
    // Market X at +8 and Y at 0; Y keeps a daylight rule in daylight.ini (section in other case).
    LoadZones(kZones, "[y]\r\nbegin=20150329\r\nend=20151025\r\nbias=60\r\n", 0);
    using P = PACKED_DATETIME;
    // Entry 0: every market shows its own time.
    EXPECT_EQ(Text(g_ReferMgr.MarketToReferTime(0, P::Make(2015, 5, 8, 3, 10))), "2015-05-08 03:10");

    g_storedChoice = 0;
    struct Case {
        const char* what;
        P got;
        const char* want;
    } cases[] = {
        {"X to base", g_ReferMgr.MarketToBaseTime(0, P::Make(2015, 5, 8, 3, 10)), "2015-05-07 19:10"},
        {"base to X", g_ReferMgr.BaseToMarketTime(0, P::Make(2015, 5, 8, 23, 10)), "2015-05-09 07:10"},
        {"base to X, year end", g_ReferMgr.BaseToMarketTime(0, P::Make(2015, 12, 31, 20, 0)), "2016-01-01 04:00"},
        {"W has no zone", g_ReferMgr.MarketToBaseTime(2, P::Make(2015, 5, 8, 3, 10)), "2015-05-08 03:10"},
        {"out of range", g_ReferMgr.BaseToMarketTime(3, P::Make(2015, 5, 8, 3, 10)), "2015-05-08 03:10"},
        // Y in its daylight period: base 23:30 is one hour later (00:30 the next day) and no shift.
        {"base to Y, daylight", g_ReferMgr.BaseToMarketTime(1, P::Make(2015, 5, 8, 23, 30)), "2015-05-09 00:30"},
        {"Y to base, daylight", g_ReferMgr.MarketToBaseTime(1, P::Make(2015, 5, 9, 0, 30)), "2015-05-08 23:30"},
        {"Y after the period", g_ReferMgr.MarketToBaseTime(1, P::Make(2015, 10, 25, 0, 30)), "2015-10-25 00:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want) << c.what;

    g_ReferMgr.currentRefer = 2;  // 伦敦, +1 with its own rule
    EXPECT_EQ(Text(g_ReferMgr.BaseToReferTime(P::Make(2015, 5, 8, 10, 0))), "2015-05-08 12:00");
    EXPECT_EQ(Text(g_ReferMgr.BaseToReferTime(P::Make(2015, 10, 25, 10, 0))), "2015-10-25 11:00");
    g_ReferMgr.refers[2].daylight.bias = 30;
    EXPECT_EQ(Text(g_ReferMgr.BaseToReferTime(P::Make(2015, 5, 8, 10, 0))), "2015-05-08 11:00");
    // Market X (+8) shown at +1: seven hours back.
    EXPECT_EQ(Text(g_ReferMgr.MarketToReferTime(0, P::Make(2015, 5, 8, 3, 10))), "2015-05-07 20:10");
}

TEST_F(CalendarTest, TickHoursAndHours) {
    LoadZones(kZones, "[Y]\r\nbegin=20150329\r\nend=20151025\r\nbias=60\r\n", 1);  // 北京 +8
    PACKED_TICKTIME t = PACKED_TICKTIME::FromValue(0);
    t.hour = 25;
    t.minute = 7;
    t.second = 9;
    t.day = 8;
    t.month = 5;
    const PACKED_TICKTIME past = g_ReferMgr.MarketToReferTickTime(3, t);
    EXPECT_EQ(past.hour, 1u);
    EXPECT_EQ(past.minute, 7u);
    EXPECT_EQ(past.day, 8u);
    // Y (0, in daylight on its trading day) to +8: one hour back, eight on.
    t.hour = 20;
    const PACKED_TICKTIME y = g_ReferMgr.MarketToReferTickTime(1, &t);
    EXPECT_EQ(y.hour, 3u);
    EXPECT_EQ(y.day, 8u);  // the tick's date never moves
    EXPECT_EQ(g_ReferMgr.MarketToReferHour(1, 20), 3);
    EXPECT_EQ(g_ReferMgr.MarketToReferHour(0, 20), 20);
    EXPECT_EQ(g_ReferMgr.MarketToReferHour(3, 20), 20);
    // Outside Y's period its trading day sees no daylight step.
    markets.list[1].clock = Date(2015, 11, 2);
    EXPECT_EQ(g_ReferMgr.MarketToReferHour(1, 20), 4);
}

TEST_F(CalendarTest, DateTimeConversionsNormaliseSessionHours) {
    LoadZones(kZones, "", 0);
    g_ReferMgr.currentRefer = 2;  // +1, its rule is not used for market conversions
    struct Case {
        const char* what;
        CDateTime got;
        CDateTime want;
    } cases[] = {
        // X Friday 8 May 25:30 (session form, before the 02:30 cut-off) is Saturday 01:30 at +8.
        {"X session to refer", g_ReferMgr.MarketToReferDateTime(0, Date(2015, 5, 8, 25, 30)), Date(2015, 5, 8, 18, 30)},
        {"refer to X", g_ReferMgr.ReferToMarketDateTime(0, Date(2015, 5, 8, 18, 30)), Date(2015, 5, 9, 1, 30)},
        {"base to X", g_ReferMgr.BaseToMarketDateTime(0, Date(2015, 5, 8, 20, 0)), Date(2015, 5, 9, 4, 0)},
        {"base to W (no zone)", g_ReferMgr.BaseToMarketDateTime(2, Date(2015, 5, 8, 20, 0)), Date(2015, 5, 8, 20, 0)},
        {"out of range: hours normalised", g_ReferMgr.MarketToReferDateTime(3, Date(2015, 5, 8, 25, 30)),
         Date(2015, 5, 9, 1, 30)},
        {"out of range back", g_ReferMgr.ReferToMarketDateTime(3, Date(2015, 5, 8, 25, 30)), Date(2015, 5, 8, 25, 30)},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.got), Text(c.want)) << c.what;
}

TEST(DaylightStep, LaterOn2330CrossesIntoTheNextDayBeforeTheShift) {
    CDaylightInfo rule{20150101, 20160101, 60};
    const PACKED_DATETIME t = CReferMgr::ConvertPacked(PACKED_DATETIME::Make(2015, 12, 31, 23, 30), 0, 0, true, &rule);
    EXPECT_EQ(t, PACKED_DATETIME::Make(2016, 1, 1, 0, 30));
    const PACKED_DATETIME back = CReferMgr::ConvertPacked(PACKED_DATETIME::Make(2015, 3, 1, 0, 30), 0, 0, false, &rule);
    EXPECT_EQ(back, PACKED_DATETIME::Make(2015, 2, 28, 23, 30));
    // An invalid value is left alone by the step; -24 on either side leaves it whole.
    const PACKED_DATETIME bad = PACKED_DATETIME::Make(2015, 13, 1, 10, 0);
    EXPECT_EQ(CReferMgr::ConvertPacked(bad, 0, 0, true, &rule), bad);
    EXPECT_EQ(CReferMgr::ConvertPacked(PACKED_DATETIME::Make(2015, 5, 1, 10, 0), -24, 8, true, &rule),
              PACKED_DATETIME::Make(2015, 5, 1, 10, 0));
}

}  // namespace

// Name-keyed tables: the exact key first, else a key equal but for the case of ASCII letters;
// the second byte of a two-byte character is never folded, so two characters that differ
// only there stay apart.
TEST(NameKeyedTable, FindsKeysIgnoringAsciiCaseOnly) {
    const std::map<std::string, int> table = {{"SQ", 1}, {"sq", 2}, {"DL", 3}, {"\xB0\x41", 4}};
    auto find = [&](const char* name) {
        auto it = FindNameNoCase(table, name);
        return it == table.end() ? 0 : it->second;
    };
    EXPECT_EQ(find("sq"), 2);  // the exact key wins
    EXPECT_EQ(find("Dl"), 3);
    EXPECT_EQ(find("\xB0\x41"), 4);
    EXPECT_EQ(find("\xB0\x61"), 0);  // another character, not a case variant
    EXPECT_EQ(find("ZZ"), 0);
}
