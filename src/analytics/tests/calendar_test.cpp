// Contract calendar: last trading days by exchange group and the day counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analytics/calccenter.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"
#include "public/workday.h"

namespace {

using testmarkets::Category;

std::string Text(PACKED_DATETIME d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(d.year), unsigned(d.month), unsigned(d.day));
    return text;
}

PACKED_DATETIME Date(int y, int m, int d) { return PACKED_DATETIME::Make(y, m, d); }

// The markets of the four exchange groups, so that the calendar can name them.
class CalendarMarketsForTest : public CalendarMarkets {
public:
    unsigned Count() const override { return GetMarketCount(); }
    std::string ShortName(unsigned m) const override { return g_Markets[m]->ShortName(); }
    int CloseMinute(unsigned) const override { return 900; }
    int TimeZone(unsigned) const override { return 8; }
    CDateTime Clock(unsigned) const override {
        CDateTime d;
        d.Clear();
        return d;
    }
};

class ContractCalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 4, {Category(100)}),
                              testmarkets::Info(2100, 1, "DL", 4, {Category(100)}),
                              testmarkets::Info(2200, 1, "ZZ", 4, {Category(100)}),
                              testmarkets::Info(2300, 1, "ZJ", 4, {Category(100)})});
        SetCalendarMarkets(&markets);
        g_WorkdayMgr.holidays.clear();
        g_WorkdayMgr.extraWorkdays.clear();
    }
    void TearDown() override {
        g_WorkdayMgr.holidays.clear();
        g_WorkdayMgr.extraWorkdays.clear();
        SetCalendarMarkets(nullptr);
        DestroyAllMarkets();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    CalendarMarketsForTest markets;
    CommonCalculator calc;
};

TEST_F(ContractCalendarTest, LastTradingDaysOfEveryGroup) {
    struct Case {
        uint16_t market;
        const char* code;
        bool option;
        const char* want;
    } cases[] = {
        {2300, "IF1506", false, "2015-06-19"},  // third Friday
        {2300, "TF1506", false, "2015-06-12"},  // second Friday for TF, T and TT
        {2300, "T1506", false, "2015-06-12"},
        {2300, "tt1506", false, "2015-06-12"},
        {2300, "IO1506", true, "2015-06-19"},
        {2300, "TF1506", true, "2015-06-19"},   // options always the third Friday
        {2000, "CU1506", false, "2015-06-15"},  // the 15th, a Monday
        {2000, "FU1506", false, "2015-05-29"},  // last trading day of the month before
        {2000, "fu1506", false, "2015-05-29"},
        {2000, "CU1506", true, "2015-05-25"},   // fifth-last trading day of May
        {2000, "CU1508", false, "2015-08-17"},  // the 15th is a Saturday: next trading day
        {2100, "m1506", false, "2015-06-12"},   // 10th trading day
        {2100, "m1506", true, "2015-05-21"},    // 15th trading day of May
        {2200, "TC1506", false, "2015-06-05"},  // 5th trading day
        {2200, "SR1506", false, "2015-06-12"},
        {2200, "SR1506", true, "2015-04-30"},   // last trading day of April
        {1000, "IF1506", false, "2015-06-01"},  // no group: the 1st, unadjusted
        {1000, "IF1508", false, "2015-08-01"},  // a Saturday, still unadjusted
        {2300, "IF1601", false, "2016-01-15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.market) + " " + c.code);
        EXPECT_EQ(Text(calc.GetLastTradingDay(c.market, c.code, c.option)), c.want);
    }
}

TEST_F(ContractCalendarTest, UnreadableCodesGiveZeroOrTheUnadjustedDate) {
    EXPECT_EQ(calc.GetLastTradingDay(2300, nullptr, false).Value(), 0u);
    EXPECT_EQ(calc.GetLastTradingDay(2300, "ABC1506", false).Value(), 0u);
    EXPECT_EQ(calc.GetLastTradingDay(2300, "IF", false).Value(), 0u);
    EXPECT_EQ(calc.GetLastTradingDay(2300, "", false).Value(), 0u);
    // Month 13: the working date, packed unchanged.
    const PACKED_DATETIME m13 = calc.GetLastTradingDay(2300, "IF1513", false);
    EXPECT_EQ(m13.year, 2015u);
    EXPECT_EQ(m13.month, 13u);
    EXPECT_EQ(m13.day, 1u);
    // A code that ends right after its year reads month 0.
    EXPECT_EQ(calc.GetLastTradingDay(2300, "IF15", false).month, 0u);
    EXPECT_EQ(calc.GetLastTradingDay(2300, "I5", false).month, 0u);
}

TEST_F(ContractCalendarTest, AHolidayOnTheSecondFridayMovesToTheNextTradingDay) {
    // ZJ 2015: 12 June (the second Friday) is a holiday.
    g_WorkdayMgr.holidays["ZJ-2015"].days["0612"] = 12;  // the value is the day
    EXPECT_EQ(Text(calc.GetLastTradingDay(2300, "TF1506", false)), "2015-06-15");
    // The other markets keep their own calendars.
    EXPECT_EQ(Text(calc.GetLastTradingDay(2100, "m1506", false)), "2015-06-12");
    // Holidays inside a walk are not counted: the 10th trading day moves on one day.
    g_WorkdayMgr.holidays["DL-2015"].days["0603"] = 3;
    EXPECT_EQ(Text(calc.GetLastTradingDay(2100, "m1506", false)), "2015-06-15");
}

TEST_F(ContractCalendarTest, AMonthOfHolidaysStillEnds) {
    CXDayInfo& all = g_WorkdayMgr.holidays["ZJ-2015"];
    for (int m = 6; m <= 12; ++m)
        for (int d = 1; d <= 31; ++d) {
            char key[8];
            std::snprintf(key, sizeof key, "%02d%02d", m, d);
            all.days[key] = d;
        }
    const PACKED_DATETIME d = calc.GetLastTradingDay(2300, "TF1506", false);
    EXPECT_EQ(d.year, 2016u);  // the walk runs on into the next year's calendar
}

TEST_F(ContractCalendarTest, DayCounts) {
    struct Case {
        uint32_t a, b;
        int want;
    } between[] = {
        {20150101, 20160101, 365}, {20160228, 20160301, 1}, {20160229, 20160301, 1},
        {20150301, 20150201, 0},   {20150615, 20150615, 0}, {20150430, 20150501, 1},
        {20141231, 20150101, 1},   {20150131, 20150431, -1},
    };
    for (const Case& c : between) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(calc.DaysBetween(c.a, c.b), c.want);
    }
    EXPECT_EQ(calc.DaysBetweenPacked(Date(2015, 6, 2), Date(2015, 6, 1)), -1);
    EXPECT_EQ(calc.DaysBetweenPacked(Date(2015, 13, 1), Date(2016, 1, 1)), -1);
    EXPECT_EQ(calc.DaysBetweenPacked(Date(2015, 4, 31), Date(2015, 5, 1)), -1);
    EXPECT_EQ(calc.DaysBetweenPacked(Date(2015, 4, 0), Date(2015, 5, 1)), -1);
    EXPECT_EQ(calc.DaysBetweenPacked(PACKED_DATETIME::Make(2015, 6, 1, 23, 59), Date(2015, 6, 2)), 1);
    EXPECT_EQ(calc.DaysBetweenPacked(Date(2015, 12, 31), Date(2017, 1, 1)), 366);

    BondsCalculator bonds;
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2015, 12, 31), Date(2016, 1, 1)), 1);
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2015, 3, 1), Date(2016, 3, 1)), 365);
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2016, 2, 29), Date(2016, 3, 1)), 0);
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2016, 1, 1), Date(2015, 12, 31)), 0);
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2015, 6, 4), Date(2015, 9, 11)), 99);
    EXPECT_EQ(bonds.DaysBetweenPackedDates(Date(2015, 0, 4), Date(2015, 9, 11)), 0);
}

TEST_F(ContractCalendarTest, AddOneMonthClampsToTheMonthsLength) {
    struct Case {
        PACKED_DATETIME in;
        const char* want;
    } cases[] = {
        {Date(2015, 1, 31), "2015-02-28"}, {Date(2016, 1, 31), "2016-02-29"},
        {Date(2015, 12, 15), "2016-01-15"}, {Date(2015, 8, 31), "2015-09-30"},
        {Date(2000, 1, 30), "2000-02-29"},  {Date(1900, 1, 30), "1900-02-28"},
    };
    for (const Case& c : cases) {
        PACKED_DATETIME d = c.in;
        AddOneMonth(d);
        EXPECT_EQ(Text(d), c.want);
    }
    for (PACKED_DATETIME bad : {Date(2015, 6, 0), Date(2015, 0, 5), Date(2015, 13, 5),
                                PACKED_DATETIME::Make(2015, 6, 5, 24, 0), PACKED_DATETIME::Make(2015, 6, 5, 1, 60)}) {
        PACKED_DATETIME d = bad;
        AddOneMonth(d);
        EXPECT_EQ(d.Value(), bad.Value());
    }
}

}  // namespace
