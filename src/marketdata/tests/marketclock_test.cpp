// Market clocks and trading days over a two-market table: SQ trades from 21:00 to 15:00 of the
// next day with a Friday-night cut-off at 02:30, SH from 09:30 to 15:00 with a lunch break.
#include "marketdata/marketclock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/plat_test.h"
#include "public/refermgr.h"
#include "public/workday.h"
#include "support/testmarkets.h"
#include "win/winapi.h"

namespace {

CATEGORYINFO Category(std::initializer_list<std::pair<int, int>> sessions) {
    return testmarkets::Category(100, "", sessions);
}

MARKETINFO MarketclockInfo(uint16_t id, uint8_t type, const char* shortName, int open, int close,
                std::initializer_list<CATEGORYINFO> categories) {
    MARKETINFO info = testmarkets::Info(id, type, shortName, 4, categories);
    info.openMinute = static_cast<uint16_t>(open);
    info.closeMinute = static_cast<uint16_t>(close);
    return info;
}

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

class MarketClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        tree.writeFile("cfg/holiday.ini", "[SH-2015]\r\n05=1\r\n[SQ-2015]\r\n05=1\r\n");
        tree.writeFile("cfg/exwkday.ini", "[SH-2015]\r\n05=16\r\n");
        tree.writeFile("cfg/FridayEx.ini", "[SQ]\r\nFlag=1\r\nValue=230\r\n");
        tree.writeFile("cfg/TimeZone.ini", "[Parameter]\r\nTotalNum=1\r\n[Refer1]\r\nTimeZone=0\r\nName=UTC\r\n");
        tree.writeFile("cfg/daylight.ini", "[SH]\r\nbegin=20150601\r\nend=20150901\r\nbias=60\r\n");
        testmarkets::Install({MarketclockInfo(2000, 1, "SQ", 1260, 2340, {Category({{1260, 1590}, {1980, 2070}, {2250, 2340}})}),
                              MarketclockInfo(1000, 0, "SH", 570, 900, {Category({{570, 690}, {780, 900}}), Category({})})});
        SetMarketTimeZone(0, 8);
        SetMarketTimeZone(1, 8);
        ReloadCalendars();
    }
    void TearDown() override {
        DestroyAllMarkets();
        plat::test::restoreHostClock();
    }
    TMarketData& SQ() { return *g_Markets[0]; }
    TMarketData& SH() { return *g_Markets[1]; }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(MarketClockTest, ClockFromTheServerStampAcrossMidnightAndTheWeekend) {
    struct Case {
        const char* what;
        PACKED_DATETIME utc;
        const char* clock;
    } cases[] = {
        // Market time is UTC+8.
        {"Tue 10:00", PACKED_DATETIME::Make(2015, 5, 12, 2, 0), "2015-05-11 34:00:00"},
        {"Tue 15:00", PACKED_DATETIME::Make(2015, 5, 12, 7, 0), "2015-05-11 39:00:00"},
        {"Tue 16:00", PACKED_DATETIME::Make(2015, 5, 12, 8, 0), "2015-05-11 40:00:00"},
        {"Tue 21:00", PACKED_DATETIME::Make(2015, 5, 12, 13, 0), "2015-05-12 21:00:00"},
        {"Wed 00:30 from Tue 16:30 UTC", PACKED_DATETIME::Make(2015, 5, 12, 16, 30), "2015-05-12 24:30:00"},
        {"Fri 22:00", PACKED_DATETIME::Make(2015, 5, 8, 14, 0), "2015-05-08 22:00:00"},
        {"Sat 01:00", PACKED_DATETIME::Make(2015, 5, 8, 17, 0), "2015-05-08 25:00:00"},
        {"Sat 10:00", PACKED_DATETIME::Make(2015, 5, 9, 2, 0), "2015-05-08 26:30:00"},
        {"Sun 23:00", PACKED_DATETIME::Make(2015, 5, 10, 15, 0), "2015-05-08 26:30:00"},
        // Monday's day session is written on Friday past the cut-off (Friday 34:00 is Monday 10:00).
        {"Mon 10:00", PACKED_DATETIME::Make(2015, 5, 11, 2, 0), "2015-05-08 34:00:00"},
        {"Mon 21:00", PACKED_DATETIME::Make(2015, 5, 11, 13, 0), "2015-05-11 21:00:00"},
    };
    for (const Case& c : cases) {
        UpdateClockFrom(SQ(), c.utc);
        EXPECT_EQ(Text(SQ().clock), c.clock) << c.what;
        EXPECT_EQ(SQ().minuteOfDay, SQ().clock.hour * 60 + SQ().clock.minute) << c.what;
    }
    // A stamp that is no date-time (the base clock before any server time) still gives a clock.
    UpdateClockFrom(SQ(), PACKED_DATETIME::FromValue(0));
    EXPECT_EQ(SQ().clock.month, 0);
    // The base clock is where UpdateClock starts; SH (closing at 15:00) keeps calendar time.
    ServerBaseTime = PACKED_DATETIME::Make(2015, 5, 12, 2, 0);
    UpdateClock(SH());
    EXPECT_EQ(Text(SH().clock), "2015-05-12 10:00:00");
    EXPECT_EQ(SH().marketInfo.categories[0].elapsedMinutes, 30);
    // SH's daylight rule moves June times one more hour.
    ServerBaseTime = PACKED_DATETIME::Make(2015, 6, 2, 2, 0);
    UpdateClock(SH());
    EXPECT_EQ(Text(SH().clock), "2015-06-02 11:00:00");
    ServerBaseTime = PACKED_DATETIME::FromValue(0);
}

TEST_F(MarketClockTest, TradingDates) {
    struct Case {
        int market;
        CDateTime clock;
        const char* stored;
        bool trading;
    } cases[] = {
        {0, Date(2015, 5, 11, 34, 0), "2015-05-11 00:00:00", true},   // Tue morning: the day began Mon
        {0, Date(2015, 5, 8, 26, 30), "2015-05-08 00:00:00", true},   // weekend: Monday's day began Fri
        {0, Date(2015, 4, 30, 22, 0), "2015-04-29 00:00:00", true},   // Thu night belongs to Fri 1 May,
                                                                      // a holiday: back to Wed's session
        {1, Date(2015, 5, 4, 8, 0), "2015-04-30 00:00:00", true},     // before the open, weekend, holiday
        {1, Date(2015, 5, 16, 10, 0), "2015-05-16 00:00:00", true},   // extra working Saturday
        {1, Date(2015, 5, 17, 10, 0), "2015-05-16 00:00:00", true},
    };
    for (const Case& c : cases) {
        TMarketData& m = *g_Markets[c.market];
        m.clock = c.clock;
        m.minuteOfDay = static_cast<uint16_t>(c.clock.hour * 60 + c.clock.minute);
        EXPECT_EQ(UpdateTradingDate(m), c.trading) << Text(c.clock);
        EXPECT_EQ(Text(m.tradingDate), c.stored) << Text(c.clock);
    }
    // A clock that is no date cannot hold the loader.
    SH().clock.Clear();
    SH().minuteOfDay = 0;
    UpdateTradingDate(SH());

    SQ().clock = Date(2015, 5, 8, 26, 30);
    EXPECT_EQ(Text(GetTradingDay(SQ())), "2015-05-11 00:00:00");
    EXPECT_EQ(Text(SQ().GetTradingDay()), "2015-05-11 00:00:00");  // the member form agrees
    EXPECT_EQ(Text(SessionStartDateOf(0, Date(2015, 5, 11))), "2015-05-08 00:00:00");
    EXPECT_EQ(GetFridayNightCutoff(SQ()), 1590);
    EXPECT_EQ(GetFridayNightCutoff(SH()), -1);
    EXPECT_TRUE(IsWeekendBreak(SQ(), Date(2015, 5, 9, 12, 0)));
    EXPECT_TRUE(IsWeekendBreak(SQ(), Date(2015, 5, 10, 20, 0)));
    EXPECT_FALSE(IsWeekendBreak(SQ(), Date(2015, 5, 11, 1, 0)));
    EXPECT_FALSE(IsWeekendBreak(SH(), Date(2015, 5, 9, 12, 0)));
}

TEST_F(MarketClockTest, MinuteAndBarIndex) {
    struct Case {
        unsigned minute;
        uint16_t index;
    } cases[] = {{0, 0},     {570, 0},   {571, 1},   {689, 119}, {690, 119}, {700, 119}, {734, 119},
                 {735, 120}, {750, 120}, {780, 120}, {800, 140}, {899, 239}, {900, 239}, {2000, 239}};
    for (const Case& c : cases) EXPECT_EQ(MinuteToBarIndex(SH(), c.minute, 0), c.index) << c.minute;
    struct Back {
        unsigned index;
        uint16_t minute;
    } backs[] = {{0, 570}, {119, 689}, {120, 780}, {239, 899}, {500, 899}};
    for (const Back& b : backs) EXPECT_EQ(BarIndexToMinute(SH(), b.index, 0), b.minute) << b.index;
    // Night sessions in session minutes; a category without sessions and one out of range give 0.
    EXPECT_EQ(MinuteToBarIndex(SQ(), 1600, 0), 329);  // first half of the 02:30-09:00 break
    EXPECT_EQ(MinuteToBarIndex(SQ(), 1980, 0), 330);
    EXPECT_EQ(MinuteToBarIndex(SH(), 700, 1), 0);
    EXPECT_EQ(MinuteToBarIndex(SH(), 700, 5), 0);
    EXPECT_EQ(BarIndexToMinute(SH(), 3, 1), 0);

    SH().minuteOfDay = 600;
    EXPECT_TRUE(IsInCategorySession(SH(), 0));
    EXPECT_FALSE(IsBeforeCategoryOpen(SH(), 0));
    SH().minuteOfDay = 700;
    EXPECT_FALSE(IsInCategorySession(SH(), 0));
    SH().minuteOfDay = 500;
    EXPECT_TRUE(IsBeforeCategoryOpen(SH(), 0));
    EXPECT_TRUE(IsInMarketHours(SH(), 570));
    EXPECT_FALSE(IsInMarketHours(SH(), 900));

    SH().clock = Date(2015, 5, 12, 10, 0);
    SH().minuteOfDay = 600;
    EXPECT_TRUE(IsOpenNow(SH()));
    EXPECT_TRUE(IsInTradingSession(SH()));
    SH().clock = Date(2015, 5, 1, 10, 0);  // holiday
    EXPECT_FALSE(IsOpenNow(SH()));
    EXPECT_FALSE(IsInTradingSession(SH()));
}

TEST_F(MarketClockTest, AdvanceRunsOnFromTheBaseTimeAndNeverBack) {
    plat::test::useFakeClock();
    SetServerTime(SH(), Date(2015, 5, 12, 10, 0, 50));
    AdvanceClock(SH(), 0);  // status 0: the clock stands
    EXPECT_EQ(Text(SH().clock), "2015-05-12 10:00:50");
    SH().status = 2;
    plat::test::advanceClock(75000);
    AdvanceClock(SH(), 0);
    EXPECT_EQ(Text(SH().clock), "2015-05-12 10:01:05");
    EXPECT_EQ(SH().minuteOfDay, 601);
    AdvanceClock(SH(), 100000);  // earlier than the clock
    EXPECT_EQ(Text(SH().clock), "2015-05-12 10:01:05");
    AdvanceClock(SH(), 103015);
    EXPECT_EQ(Text(SH().clock), "2015-05-12 10:30:15");
    EXPECT_EQ(SH().marketInfo.categories[0].elapsedMinutes, 60);

    // Session hour 47:59:59 runs into the next day.
    SetServerTime(SQ(), Date(2015, 5, 11, 47, 59, 59));
    SQ().status = 2;
    plat::test::advanceClock(2000);
    AdvanceClock(SQ(), 0);
    EXPECT_EQ(Text(SQ().clock), "2015-05-12 24:00:01");
}

TEST_F(MarketClockTest, NewDayResetKeepsOpenInterestInFuturesMarkets) {
    for (TMarketData* m : {&SQ(), &SH()}) {
        m->contractCount = 2;
        for (unsigned i = 0; i < 2; ++i) {
            m->realData[i].lastPrice = 100;
            m->realData[i].openInterest = 777;
            m->realDataEx[i].recentPrices[0] = 5;
        }
    }
    ResetForNewDay(SQ());
    ResetRealData(SH(), false);
    EXPECT_EQ(SQ().realData[1].openInterest, 777u);
    EXPECT_EQ(SQ().realData[1].lastPrice, 0);
    EXPECT_EQ(SQ().realDataEx[1].recentPrices[0], 0);
    EXPECT_EQ(SH().realData[1].openInterest, 0u);
    EXPECT_EQ(tree.readFile("data/SQ/real.zq").size(), 4u * sizeof(REALDATA));
    EXPECT_EQ(tree.readFile("data/SH/real.zq").size(), 4u * sizeof(REALDATA));
}

// A short name that is not a plain folder name (it came from the server) gives no path: the
// reset clears the records but writes no real-time file, least of all outside the data folder.
TEST_F(MarketClockTest, ResetWithAnUnsafeShortNameWritesNoFile) {
    for (const char* name : {"..", "..\\cfg", "a/b"}) {
        MARKETINFO info = MarketclockInfo(3000, 0, name, 570, 900, {Category({{570, 900}})});
        TMarketData market(2, info);
        market.contractCount = 1;
        market.realData[0].lastPrice = 100;
        market.ResetRealData(false);
        const int32_t last = market.realData[0].lastPrice;  // a packed field: copied, not bound
        EXPECT_EQ(last, 0) << name;
        EXPECT_FALSE(tree.exists("real.zq")) << name;
        EXPECT_FALSE(tree.exists("data/real.zq")) << name;
        EXPECT_FALSE(tree.exists("cfg/real.zq")) << name;
        EXPECT_FALSE(tree.exists("data/a/b/real.zq")) << name;
    }
}

}  // namespace
