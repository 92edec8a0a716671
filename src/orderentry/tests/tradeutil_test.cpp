/*
 * Checks the small helpers behind the trade lists: flag names, the trimming of price texts, and
 * the automatic stop and profit prices of futures and options. They work on their arguments alone,
 * so no fixture is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orderentry/tradeutil.h"

namespace {

// Unknown values are covered as well: hedge flag 0 reads as 投机, while a style outside 0 to 2 gives
// an empty text and not null.
TEST(TradeUtilNames, HedgeOffsetAndStyleNames) {
    EXPECT_STREQ(HedgeFlagName('1'), "投机");
    EXPECT_STREQ(HedgeFlagName('2'), "套利");
    EXPECT_STREQ(HedgeFlagName('3'), "保值");
    EXPECT_STREQ(HedgeFlagName(0), "投机");
    EXPECT_STREQ(HedgeFlagShortName('2'), "  套");
    EXPECT_STREQ(HedgeFlagShortName('3'), "  保");
    EXPECT_STREQ(HedgeFlagShortName('1'), "投");
    EXPECT_STREQ(OffsetName('1'), "平仓");
    EXPECT_STREQ(OffsetName('3'), "平今");
    EXPECT_STREQ(OffsetName('0'), "开仓");
    EXPECT_STREQ(ExerciseStyleName(0), "欧式");
    EXPECT_STREQ(ExerciseStyleName(1), "美式");
    EXPECT_STREQ(ExerciseStyleName(2), "百慕大");
    EXPECT_STREQ(ExerciseStyleName(3), "");
    EXPECT_STREQ(ExerciseStyleName(-1), "");
}

TEST(TradeUtilTrim, PriceTexts) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"12.500", "12.5"}, {"12.000", "12"}, {"-0.000", "0"}, {"-0.00", "0"}, {"0.10", "0.1"},
        {"1200", "1200"},   {"12.30", "12.3"}, {"12.", "12."},  {"5.0", "5."},  {"", ""},
        {".00", "."},       {"100", "100"},    {"3.00", "3"},   {"-1.00", "-1"}, {"0.0000", "0."},
    };
    // Both overloads, in place and by value, must agree on each row. Text without a point keeps
    // its zeros, and a negative zero loses its sign.
    for (const auto& r : rows) {
        char buf[32];
        std::strcpy(buf, r.in);
        TrimPriceText(buf);
        EXPECT_STREQ(buf, r.out) << r.in;
        EXPECT_EQ(TrimPriceText(std::string(r.in)), r.out) << r.in;
    }
    TrimPriceText(static_cast<char*>(nullptr));  // no crash
}

CContractInfo Contract(double tick) {
    CContractInfo c{};
    c.PriceTick = tick;
    return c;
}

// Distances are in ticks: a buy at 100 stops at 100 - 5 * 0.2 = 99, a sell at 100 + 3 * 0.2 =
// 100.6. A distance of 0 means that side has none.
TEST(TradeUtilAutoStops, FuturesTicksPerSide) {
    CContractInfo c = Contract(0.2);
    c.BuyStopTicks = 5;
    c.BuyProfitTicks = 10;
    c.SellStopTicks = 3;
    c.SellProfitTicks = 0;
    EXPECT_NEAR(AutoStopPrice('0', 100, c, false), 99, 1e-9);
    EXPECT_NEAR(AutoProfitPrice('0', 100, c, false), 102, 1e-9);
    EXPECT_NEAR(AutoStopPrice('1', 100, c, false), 100.6, 1e-9);
    EXPECT_TRUE(HasAutoStop('0', c, false));
    EXPECT_TRUE(HasAutoProfit('0', c, false));
    EXPECT_TRUE(HasAutoStop('1', c, false));
    EXPECT_FALSE(HasAutoProfit('1', c, false));
    // The option distances are not the futures ones.
    EXPECT_FALSE(HasAutoStop('0', c, true));
}

// Distances are percentages, and the result goes to a whole tick, up for a buy and down for a
// sell: 0.1234 * 0.9 = 0.11106 becomes 0.112, and 0.1234 * 1.1 = 0.13574 becomes 0.135.
TEST(TradeUtilAutoStops, OptionPercentRoundedTowardTheSide) {
    CContractInfo c = Contract(0.001);
    c.BuyStopDistance = 10;
    c.SellStopDistance = 10;
    c.BuyProfitDistance = 20;
    EXPECT_NEAR(AutoStopPrice('0', 0.1234, c, true), 0.112, 1e-9);
    EXPECT_NEAR(AutoStopPrice('1', 0.1234, c, true), 0.135, 1e-9);
    // 0.1234 * 1.2 = 0.14808: up to 0.149 on the buy side.
    EXPECT_NEAR(AutoProfitPrice('0', 0.1234, c, true), 0.149, 1e-9);
    EXPECT_FALSE(HasAutoProfit('1', c, true));
    EXPECT_TRUE(HasAutoStop('1', c, true));
    // An exact multiple of the tick stays where it is: 0.2 * 0.9 = 0.18.
    EXPECT_NEAR(AutoStopPrice('0', 0.2, c, true), 0.18, 1e-9);
    // A side without a distance is its own entry price.
    CContractInfo none = Contract(0.001);
    EXPECT_FALSE(HasAutoStop('0', none, true));
    EXPECT_FALSE(HasAutoStop('1', none, false));
}

}  // namespace
