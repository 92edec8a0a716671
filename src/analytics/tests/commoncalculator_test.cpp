/*
 * Tests the calculator's basic services: the current price with its fallbacks, the search for
 * option categories in a market, and the small value and text helpers. The fixture installs a
 * futures market and a stock market with one contract each, and the tests write straight into the
 * market tables before asking the calculator, which takes a contract by its indexes or by its name
 * record.
 */
#include "analytics/commoncalculator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"

namespace {

using testmarkets::Category;

// Market 0 (id 2300): futures (settlement-priced, type 100) and futures options (110);
// market 1 (id 1000): stocks (type 10) only.
class CommonCalculatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        testmarkets::Install({testmarkets::Info(2300, 0, "SQS", 4, {Category(100), Category(110)}),
                              testmarkets::Info(1000, 0, "SH", 4, {Category(10), Category(130)})});
        testmarkets::AddContract(0, "cu1501");
        testmarkets::AddContract(1, "600000");
    }
    void TearDown() override { DestroyAllMarkets(); }
    // Quote row 0 belongs to the single contract that SetUp adds to each market.
    REALDATA& Real(unsigned market) { return g_Markets[market]->realData[0]; }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    CommonCalculator calc;
};

TEST_F(CommonCalculatorTest, CurrentPriceFallsBackToTheReferencePrice) {
    const STKPTR cu(0, 0, 0), stock(1, 0, 0);
    struct Case {
        const char* name;
        int32_t last, prevClose, prevSettlement;
        int32_t wantFutures, wantStock;
    } cases[] = {
        {"last price", 5000, 4900, 4950, 5000, 5000},
        {"no trade yet", 0, 4900, 4950, 4950, 4900},  // settlement first for futures, close for stocks
        {"reference missing", 0, 0, 4950, 4950, 4950},
        {"no-value marker", static_cast<int32_t>(0x80000000u), 4900, 4950, 4950, 4900},
    };
    // Both markets get the same three numbers, so a differing result comes from the kind of
    // contract. With no trade, a close of 4900 and a settlement of 4950, the future gives 4950 and
    // the stock 4900; with the close at 0 the stock takes 4950 too.
    for (const auto& c : cases) {
        for (unsigned m = 0; m < 2; ++m) {
            Real(m).lastPrice = c.last;
            Real(m).prevClose = c.prevClose;
            Real(m).prevSettlement = c.prevSettlement;
        }
        EXPECT_EQ(calc.GetCurrentPrice(cu), c.wantFutures) << c.name;
        EXPECT_EQ(calc.GetCurrentPrice(stock), c.wantStock) << c.name;
        EXPECT_EQ(calc.GetCurrentPriceOfRecord(&g_Markets[0]->contracts[0]), c.wantFutures) << c.name;
    }
    // A market or contract that does not exist has no price (market 0 is not asked instead).
    Real(0).lastPrice = 777;
    // Only market indexes 0 and 1 exist, and each holds only contract 0. The 777 put into market 0
    // would show up if a bad index were answered from there.
    EXPECT_EQ(calc.GetCurrentPrice(STKPTR(2, 0, 0)), 0);
    EXPECT_EQ(calc.GetCurrentPrice(STKPTR(0, 0, 1)), 0);
    EXPECT_EQ(calc.GetCurrentPriceOfRecord(nullptr), 0);
}

TEST_F(CommonCalculatorTest, MarketHasOptions) {
    EXPECT_TRUE(calc.MarketHasOptions(2300));
    EXPECT_FALSE(calc.MarketHasOptions(1000));
    EXPECT_FALSE(calc.MarketHasOptions(4242));  // not loaded
    // Turns the stock market's second category, 130 until now, into an option type.
    g_Markets[1]->marketInfo.categories[1].typeCode = 111;
    EXPECT_TRUE(calc.MarketHasOptions(1000));
    // The 111 is still in the second slot, but a count of 1 puts it out of reach.
    g_Markets[1]->marketInfo.categoryCount = 1;  // only categories within the count are looked at
    EXPECT_FALSE(calc.MarketHasOptions(1000));
}

// Runs without the fixture: these helpers need no installed market.
TEST(CommonCalculator, MarkerAndTextMembers) {
    CommonCalculator c;
    EXPECT_EQ(c.NoValue(), 0x80000000u);
    EXPECT_EQ(c.ValueOrZero(static_cast<int32_t>(0x80000000u)), 0);
    EXPECT_EQ(c.ValueOrZero(-1), -1);
    std::vector<std::string> out;
    EXPECT_TRUE(c.SplitString("a,b", ",", out));
    EXPECT_EQ(out.size(), 2u);
    // Each question mark stands for one character, here the 1 and the 5.
    EXPECT_TRUE(c.WildcardMatch("TF1503", "TF??03"));
    EXPECT_EQ(c.MD5Hex("a", 1), "0CC175B9C0F1B6A831C399E269772661");
}

}  // namespace
