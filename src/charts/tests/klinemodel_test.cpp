#include "charts/klinemodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "marketdata/dataagent.h"
#include "support/chartworld.h"

using chartworld::DayBar;
using chartworld::Weight;

namespace {

class KLineModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.writeDayFile("SHA", "600000",
                       {DayBar(2026, 3, 2, 1000, 1100, 900, 1050, 1000, 500, 111.5f),
                        DayBar(2026, 3, 3, 1050, 1150, 1000, 1100, 2000, 600, 222.5f),
                        DayBar(2026, 3, 4, 900, 950, 850, 920, 3000, 700, 333.5f)});
        model.contract = w.stock();
        model.periodTag = 8;
    }
    void Open(int choice) {
        model.exRightsChoice = choice;
        model.LoadWeights();
        model.SubscribeAgents(0, false);
        ASSERT_TRUE(model.LoadBars(false, true, 0));
    }
    struct Ohlc {
        int32_t open, high, low, close;
    };
    void ExpectBars(const std::vector<Ohlc>& want) {
        ASSERT_EQ(model.BarCount, static_cast<int>(want.size()));
        const double volumes[] = {1000, 2000, 3000};
        const float amounts[] = {111.5f, 222.5f, 333.5f};
        for (size_t i = 0; i < want.size(); ++i) {
            const KLINE_REC& b = model.Bars[i];
            EXPECT_EQ(b.open, want[i].open) << i;
            EXPECT_EQ(b.high, want[i].high) << i;
            EXPECT_EQ(b.low, want[i].low) << i;
            EXPECT_EQ(b.close, want[i].close) << i;
            EXPECT_DOUBLE_EQ(b.volume, volumes[i]) << i;
            EXPECT_EQ(b.openInterest, 500u + 100u * i) << i;
            EXPECT_FLOAT_EQ(b.amount, amounts[i]) << i;
        }
    }

    chartworld::World w;
    KLineModel model{w.view};
};

TEST_F(KLineModelTest, SubscribesByPeriodCopiesTheBarsAndAsksForHistory) {
    model.SubscribeAgents(0, false);
    ASSERT_GE(model.BarAgent, 0);
    EXPECT_EQ(GetDataAgent(model.BarAgent)->kind, 7);
    EXPECT_EQ(GetDataAgent(model.BarAgent)->period, 1u);
    EXPECT_GE(model.TrendAgent, 0);
    EXPECT_GE(model.TickDetailAgent, 0);
    EXPECT_EQ(model.TicksAgent, -1);  // BigVol below 2
    EXPECT_STREQ(model.DisplayCode, "600000");

    w.client.history.clear();
    ASSERT_TRUE(model.LoadBars(false, true, 1));
    ExpectBars({{1000, 1100, 900, 1050}, {1050, 1150, 1000, 1100}, {900, 950, 850, 920}});
    EXPECT_EQ(model.AxisCount, 3);
    EXPECT_EQ(model.TimeAxis[1], PACKED_DATETIME::Make(2026, 3, 3).Value());
    ASSERT_EQ(w.client.history.size(), 1u);
    EXPECT_EQ(w.client.history[0].market, 0u);
    EXPECT_EQ(w.client.history[0].contract, 0u);
    EXPECT_EQ(w.client.history[0].chartPeriod, kPeriodDay);
    EXPECT_TRUE(w.client.history[0].older);

    // History modes 0 and 2 without overlays ask for nothing.
    w.client.history.clear();
    model.LoadBars(false, false, 0);
    model.LoadBars(false, false, 2);
    EXPECT_TRUE(w.client.history.empty());
    // The view's positions survive a load only inside the axis.
    model.FirstBar = 2, model.CursorBar = 5;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(model.FirstBar, 2);
    EXPECT_EQ(model.CursorBar, -1);
}

TEST_F(KLineModelTest, ForwardAndBackwardAdjustmentTruncateAfterEachEvent) {
    // An event on the second bar's own day (1 bonus share and 0.50 per 10 shares), another
    // after the last bar (2 rights shares at 8.00 per 10 shares).
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 3, 10000, 0, 0, 50, 0), Weight(2026, 3, 5, 0, 20000, 800, 0, 0)});
    w.client.weights.clear();
    Open(1);
    EXPECT_EQ(model.WeightCount, 2);
    ASSERT_EQ(w.client.weights.size(), 1u);
    EXPECT_EQ(w.client.weights[0].contract, 0u);
    EXPECT_EQ(ExRightsMode, 1);
    ExpectBars({{886, 962, 810, 925}, {1008, 1091, 966, 1050}, {883, 925, 841, 900}});

    model.exRightsChoice = 2;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(ExRightsMode, 2);
    ExpectBars({{1000, 1100, 900, 1050}, {1160, 1270, 1105, 1215}, {995, 1050, 940, 1017}});

    model.exRightsChoice = 0;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(ExRightsMode, 0);
    ExpectBars({{1000, 1100, 900, 1050}, {1050, 1150, 1000, 1100}, {900, 950, 850, 920}});
}

TEST_F(KLineModelTest, TwoEventsOnOneDayApplyInFileOrderForwardAndReverseOrderBackward) {
    // 1 bonus share per 10 (x 10/11), then 1.00 dividend per 10 shares (- 10).
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 3, 10000, 0, 0, 0, 0), Weight(2026, 3, 3, 0, 0, 0, 100, 0)});
    Open(1);
    EXPECT_EQ(model.Bars[0].open, 899);  // 1000 -> 909 -> 899 (the other order gives 900)
    model.exRightsChoice = 2;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(model.Bars[1].open, 1166);  // 1050 -> 1060 -> 1166 (the other order gives 1165)
    EXPECT_EQ(model.Bars[0].open, 1000);  // before both: untouched
}

TEST_F(KLineModelTest, OnlyStocksOfTypeTwentyCategoriesGetWeights) {
    w.writeDayFile("SQS", "cu1505", {DayBar(2026, 3, 2, 1000, 1100, 900, 1050)});
    w.writeWeightFile("SQS", "cu1505", {Weight(2026, 3, 3, 10000, 0, 0, 0, 0)});
    w.writeWeightFile("SHA", "600001", {Weight(2026, 3, 3, 10000, 0, 0, 0, 0)});
    for (const STKPTR& stk : {w.futures(), w.otherStock()}) {
        KLineModel other(w.view);
        other.contract = stk;
        other.exRightsChoice = 1;
        w.client.weights.clear();
        EXPECT_FALSE(other.LoadWeights());
        EXPECT_EQ(other.WeightCount, 0);
        EXPECT_TRUE(w.client.weights.empty());
        EXPECT_TRUE(other.ExRightsSignSlots(0, 10).empty());
    }
}

TEST_F(KLineModelTest, AWeightPathWithAnUnsafeCodeReadsNothing) {
    KLineModel other(w.view);
    other.contract = w.unsafeStock();
    EXPECT_EQ(WeightFilePath(GetNameRecord(w.unsafeStock())), "");
    EXPECT_TRUE(other.LoadWeights());  // it qualifies, but no file is read
    EXPECT_EQ(other.WeightCount, 0);
}

TEST_F(KLineModelTest, ACustomMinuteLengthBelowOneLoadsAndRequestsAsOne) {
    auto run = [&](int n) {
        ClearDataAgents();
        w.client.history.clear();
        KLineModel minute(w.view);
        minute.contract = w.stock();
        minute.periodTag = 3;
        minute.customN = n;
        minute.SubscribeAgents(0, false);
        EXPECT_GE(minute.BarAgent, 0);
        const CDataAgent* a = GetDataAgent(minute.BarAgent);
        EXPECT_EQ(a ? a->kind : 0, 6) << n;
        EXPECT_EQ(a ? a->period : 0u, 1u) << n;
        EXPECT_TRUE(minute.LoadBars(false, true, 1));
        return w.client.history;
    };
    const std::vector<chartworld::HistoryRequest> one = run(1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back().chartPeriod, kPeriod1Min);
    EXPECT_EQ(one.back().n, 1);
    for (int n : {0, -60}) {
        const std::vector<chartworld::HistoryRequest> got = run(n);
        ASSERT_EQ(got.size(), one.size()) << n;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].chartPeriod, one[k].chartPeriod) << n;
            EXPECT_EQ(got[k].n, one[k].n) << n;
            EXPECT_EQ(got[k].older, one[k].older) << n;
            EXPECT_EQ(got[k].force, one[k].force) << n;
        }
    }
}

TEST_F(KLineModelTest, SignsAndTooltipsCoverEachSlotsRange) {
    WEIGHT_REC listing = Weight(2026, 3, 5, 0, 0, 0, 0, 0);
    listing.floatShares = 1200, listing.totalShares = 5000;
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 3, 10000, 20000, 800, 50, 5000), listing});
    w.writeDayFile("SHA", "600000",
                   {DayBar(2026, 3, 2, 1000, 1100, 900, 1050), DayBar(2026, 3, 3, 1050, 1150, 1000, 1100),
                    DayBar(2026, 3, 6, 900, 950, 850, 920)});
    Open(0);
    EXPECT_EQ(model.ExRightsSignSlots(0, 3), (std::vector<int>{1, 2}));  // 3-5 reaches the listing record
    char text[1024];
    uint32_t s, e;
    model.SlotRange(1, s, e);
    EXPECT_EQ(s, PACKED_DATETIME::Make(2026, 3, 3).Value());
    EXPECT_EQ(e, PACKED_DATETIME::Make(2026, 3, 3, 23, 59).Value());
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, s, e));
    EXPECT_STREQ(text, "除权日 2026-03-03\r\n每10股送1.000股\r\n每10股配2.000股\r\n配股价8.00元\r\n"
                       "每10股送红利0.50元\r\n每10股转增0.500股");
    model.SlotRange(2, s, e);
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, s, e));
    EXPECT_STREQ(text, "除权日 2026-03-05\r\n上市后流通股本1200万股\r\n上市后总股本5000万股");
    // A buffer too small for the second piece keeps the first one only.
    ASSERT_TRUE(model.FormatWeightText(text, 24, s, e));
    EXPECT_STREQ(text, "除权日 2026-03-05");
    EXPECT_FALSE(model.HasWeightBetween(PACKED_DATETIME::Make(2026, 3, 6).Value(), ~0u));
    const auto strokes = KLineModel::ExRightsSignStrokes(50, 100);
    ASSERT_EQ(strokes.size(), 7u);
    EXPECT_EQ(strokes[6].y2, 91);
    EXPECT_EQ(strokes[4].x1, 49);  // x - 3 + 2
    EXPECT_EQ(strokes[4].y2, 92);  // b - 4 - 4
}

}  // namespace
