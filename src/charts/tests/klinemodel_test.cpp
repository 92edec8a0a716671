/*
 * Checks how a chart model subscribes to data, loads day or minute bars, adjusts them for weight
 * events and describes those events as signs and tooltips. The fixture writes a bar file; a test
 * adds a weight file if it needs one and calls Open, which loads weights, subscribes and loads
 * bars in that order. A new exRightsChoice takes effect at the next LoadBars, which also sets the
 * global ExRightsMode. Requests the model makes are recorded in w.client, so tests clear its lists
 * before the step they watch. One test compares the bulk adjustment functions with the functions
 * for a single bar, without a model.
 */
#include "charts/klinemodel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "charts/weights.h"
#include "marketdata/dataagent.h"
#include "support/chartworld.h"

using chartworld::DayBar;
using chartworld::Weight;

namespace {

// Three day bars, 2 to 4 March, whose volume, open interest and amount differ from bar to bar, so
// that a value landing on the wrong bar shows. SetUp loads nothing, because the weight file has to
// be written before Open reads it.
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
    // An ASSERT here leaves only this helper, not the test that called it; after a failed load the
    // test still goes on to its own checks.
    void Open(int choice) {
        model.exRightsChoice = choice;
        model.LoadWeights();
        model.SubscribeAgents(0, false);
        ASSERT_TRUE(model.LoadBars(false, true, 0));
    }
    struct Ohlc {
        int32_t open, high, low, close;
    };
    // Compares prices with want and the other fields with the values written by SetUp, since
    // adjustment must change prices only. The size check comes first because the loop indexes
    // model.Bars by want; the fixed arrays allow at most three bars.
    void ExpectBars(const std::vector<Ohlc>& want) {
        ASSERT_EQ(model.BarCount, static_cast<int>(want.size()));
        const double volumes[] = {1000, 2000, 3000};
        const float amounts[] = {111.5f, 222.5f, 333.5f};
        for (size_t i = 0; i < want.size(); ++i) {
            const KLINE_REC& b = model.Bars[i];
            EXPECT_EQ(+b.open, want[i].open) << i;
            EXPECT_EQ(+b.high, want[i].high) << i;
            EXPECT_EQ(+b.low, want[i].low) << i;
            EXPECT_EQ(+b.close, want[i].close) << i;
            EXPECT_DOUBLE_EQ(b.volume, volumes[i]) << i;
            EXPECT_EQ(+b.openInterest, 500u + 100u * i) << i;
            EXPECT_FLOAT_EQ(b.amount, amounts[i]) << i;
        }
    }

    chartworld::World w;
    KLineModel model{w.view};
};

TEST_F(KLineModelTest, SubscribesByPeriodCopiesTheBarsAndAsksForHistory) {
    model.SubscribeAgents(0, false);
    ASSERT_GE(model.BarAgent, 0);
    // The day chart, periodTag 8, maps to an agent of kind 7 with period 1.
    EXPECT_EQ(GetDataAgent(model.BarAgent)->kind, 7);
    EXPECT_EQ(GetDataAgent(model.BarAgent)->period, 1u);
    EXPECT_GE(model.TrendAgent, 0);
    EXPECT_GE(model.TickDetailAgent, 0);
    EXPECT_EQ(+model.TicksAgent, -1);  // BigVol below 2
    EXPECT_STREQ(model.DisplayCode, "600000");

    // Drops whatever subscribing may have requested, so the single entry expected below belongs to
    // LoadBars with history mode 1.
    w.client.history.clear();
    ASSERT_TRUE(model.LoadBars(false, true, 1));
    ExpectBars({{1000, 1100, 900, 1050}, {1050, 1150, 1000, 1100}, {900, 950, 850, 920}});
    EXPECT_EQ(+model.AxisCount, 3);
    EXPECT_EQ(+model.TimeAxis[1], PACKED_DATETIME::Make(2026, 3, 3).Value());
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
    EXPECT_EQ(+model.FirstBar, 2);
    EXPECT_EQ(+model.CursorBar, -1);
}

TEST_F(KLineModelTest, ForwardAndBackwardAdjustmentTruncateAfterEachEvent) {
    // An event on the second bar's own day (1 bonus share and 0.50 per 10 shares), another
    // after the last bar (2 rights shares at 8.00 per 10 shares).
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 3, 10000, 0, 0, 50, 0), Weight(2026, 3, 5, 0, 20000, 800, 0, 0)});
    w.client.weights.clear();
    Open(1);
    EXPECT_EQ(+model.WeightCount, 2);
    ASSERT_EQ(w.client.weights.size(), 1u);
    EXPECT_EQ(w.client.weights[0].contract, 0u);
    EXPECT_EQ(ExRightsMode, 1);
    // Each event cuts the fraction before the next one applies. The first open goes (1000 - 5) /
    // 1.1 = 904, then (904 + 0.2 x 800) / 1.2 = 886; keeping the fraction between the steps would
    // give 887. The second and third bars are not earlier than the first event, so they take the
    // rights issue alone: (1050 + 160) / 1.2 = 1008.
    ExpectBars({{886, 962, 810, 925}, {1008, 1091, 966, 1050}, {883, 925, 841, 900}});

    // Weights are not read again. LoadBars starts from the unadjusted bars each time, so the modes
    // do not pile up and choice 0 brings the file's prices back.
    model.exRightsChoice = 2;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(ExRightsMode, 2);
    // Backward, the first event raises the bars from its own day on: 1050 x 1.1 + 5 = 1160. The
    // first bar is before it, and the rights issue is later than all three bars, so it plays no
    // part.
    ExpectBars({{1000, 1100, 900, 1050}, {1160, 1270, 1105, 1215}, {995, 1050, 940, 1017}});

    model.exRightsChoice = 0;
    model.LoadBars(false, false, 2);
    EXPECT_EQ(ExRightsMode, 0);
    ExpectBars({{1000, 1100, 900, 1050}, {1050, 1150, 1000, 1100}, {900, 950, 850, 920}});
}

// Truncation makes the order of the events visible in the result. Backward has to undo the steps
// of forward, so it takes the events of one day in reverse.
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

// A weight file far beyond any contract's events (damaged or foreign) is read up to the bound:
// its latest records, the ones the recent bars need; the bars adjust as with those alone.
TEST_F(KLineModelTest, AWeightFileBeyondTheBoundReadsItsLatestRecords) {
    std::vector<WEIGHT_REC> records;
    // Filler without amounts, with dates rising by 25 days a month and 12 months a year: record
    // 301 is 2 January 1991.
    for (int i = 0; i < kMaxWeightRecords + 40; ++i) records.push_back(Weight(1990 + i / 300, 1 + i / 25 % 12, 1 + i % 25, 0, 0, 0, 0, 0));
    records.push_back(Weight(2026, 3, 3, 10000, 0, 0, 50, 0));
    records.push_back(Weight(2026, 3, 5, 0, 20000, 800, 0, 0));
    w.writeWeightFile("SHA", "600000", records, 20);
    Open(1);
    ASSERT_EQ(+model.WeightCount, kMaxWeightRecords);
    // The file holds 42 records more than the bound, 40 extra fillers and the two real events, so
    // the first 42 are skipped and records[42] becomes the first one kept.
    EXPECT_EQ(model.Weights[0].date, records[42].date);
    EXPECT_EQ(model.Weights[kMaxWeightRecords - 1].date, records.back().date);
    ExpectBars({{886, 962, 810, 925}, {1008, 1091, 966, 1050}, {883, 925, 841, 900}});
}

// Bars adjusted all at once equal bars adjusted one by one by the events' rule (every later
// event in file order forward; backward, from the last of the events counted so far down while
// they are not later), for events in ascending days with several on one day, events out of
// order, and bars out of order.
TEST(WeightAdjustment, AllBarsAtOnceEqualEachBarByTheRule) {
    // A fixed seed makes each run draw the same data, so a failure can be repeated from the round,
    // mode and bar index printed with it.
    uint32_t seed = 20260303;
    // The shift drops the lowest bits, which repeat after short cycles in this kind of generator
    // and would make the small remainders below follow a pattern.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Twelve rounds bring each of the three cases of event order together with each of the four
    // cases of bar order; both are random in round 11.
    for (int round = 0; round < 12; ++round) {
        std::vector<WEIGHT_REC> events;
        const int n = 1 + int(next() % 40);
        for (int k = 0; k < n; ++k) {
            // Random days in every third round, otherwise days spread over the range by k. The day
            // of the month stays at 28 or below, so the date exists in any month.
            const int day = round % 3 == 2 ? int(next() % 300) : k * 300 / n + int(next() % 3);
            events.push_back(Weight(2020 + day / 100, 1 + day / 8 % 12, 1 + day % 28, next() % 30000, next() % 20000,
                                    next() % 900, next() % 200, next() % 10000));
        }
        std::vector<KLINE_REC> bars;
        for (int i = 0; i < 200; ++i) {
            const int day = round % 4 == 3 ? int(next() % 300) : i * 3 / 2;
            const int32_t p = 500 + int32_t(next() % 5000);
            bars.push_back(DayBar(2020 + day / 100, 1 + day / 8 % 12, 1 + day % 28, p, p + 50, p - 40, p + 7));
        }
        for (int mode = 1; mode <= 2; ++mode) {
            // Both copies start from the same raw prices, because the functions change the bars in
            // place.
            std::vector<KLINE_REC> all = bars, one = bars;
            if (mode == 1) {
                AdjustBarsForward(all.data(), int(all.size()), events.data(), n);
                for (KLINE_REC& b : one) ApplyLaterWeightsTo(b, events.data(), n);
            } else {
                AdjustBarsBackward(all.data(), int(all.size()), events.data(), n);
                int upTo = 0;  // the events up to the first one later than a bar, only growing
                for (KLINE_REC& b : one) {
                    while (upTo < n && CompareBarToWeight(b.time, events[size_t(upTo)].date) >= 0) ++upTo;
                    // upTo is kept from bar to bar and does not fall back. After a late bar, an
                    // earlier one is handed events later than itself, and the call has to skip
                    // those from the end of the list.
                    ApplyWeightsUpToOn(b, events.data(), upTo);
                }
            }
            for (size_t i = 0; i < bars.size(); ++i) {
                // Compared exactly: each event truncates, so merging events or changing their
                // order could move a price by one.
                EXPECT_EQ(+all[i].open, +one[i].open) << round << " " << mode << " " << i;
                EXPECT_EQ(+all[i].high, +one[i].high) << round << " " << mode << " " << i;
                EXPECT_EQ(+all[i].low, +one[i].low) << round << " " << mode << " " << i;
                EXPECT_EQ(+all[i].close, +one[i].close) << round << " " << mode << " " << i;
            }
        }
    }
}

// Weight files exist for both contracts, so a count of 0 comes from the category check and not
// from an absent file. A contract that does not qualify must also send no request.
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
        EXPECT_EQ(+other.WeightCount, 0);
        EXPECT_TRUE(w.client.weights.empty());
        EXPECT_TRUE(other.ExRightsSignSlots(0, 10).empty());
    }
}

TEST_F(KLineModelTest, AWeightPathWithAnUnsafeCodeReadsNothing) {
    KLineModel other(w.view);
    other.contract = w.unsafeStock();
    EXPECT_EQ(WeightFilePath(GetNameRecord(w.unsafeStock())), "");
    // The result says whether the contract takes weights, not whether records were found, so a
    // caller has to look at WeightCount as well.
    EXPECT_TRUE(other.LoadWeights());  // it qualifies, but no file is read
    EXPECT_EQ(+other.WeightCount, 0);
}

TEST_F(KLineModelTest, ACustomMinuteLengthBelowOneLoadsAndRequestsAsOne) {
    // Loads a minute chart with customN set to n and returns the history requests it made.
    // Clearing the agents first keeps a run from picking up the subscription of the run before.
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
        // EXPECT does not stop the lambda, so a null agent is turned into 0, which fails the check
        // without being dereferenced.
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
        // Has to be fatal: the loop indexes both lists with the same k.
        ASSERT_EQ(got.size(), one.size()) << n;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(+got[k].chartPeriod, one[k].chartPeriod) << n;
            EXPECT_EQ(+got[k].n, one[k].n) << n;
            EXPECT_EQ(+got[k].older, one[k].older) << n;
            EXPECT_EQ(+got[k].force, one[k].force) << n;
        }
    }
}

TEST_F(KLineModelTest, SignsAndTooltipsCoverEachSlotsRange) {
    // A record with share counts but no bonus, rights or dividend: it leaves prices alone, yet it
    // still gets a sign and a tooltip of its own.
    WEIGHT_REC listing = Weight(2026, 3, 5, 0, 0, 0, 0, 0);
    listing.floatShares = 1200, listing.totalShares = 5000;
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 3, 10000, 20000, 800, 50, 5000), listing});
    // Replaces the bars from SetUp before Open reads them. The gap on 4 and 5 March leaves the
    // listing record without a bar on its own day.
    w.writeDayFile("SHA", "600000",
                   {DayBar(2026, 3, 2, 1000, 1100, 900, 1050), DayBar(2026, 3, 3, 1050, 1150, 1000, 1100),
                    DayBar(2026, 3, 6, 900, 950, 850, 920)});
    // Even without adjustment the weights are loaded, because signs and tooltips need them.
    Open(0);
    EXPECT_EQ(model.ExRightsSignSlots(0, 3), (std::vector<int>{1, 2}));  // 3-5 reaches the listing record
    char text[1024];
    uint32_t s, e;
    model.SlotRange(1, s, e);
    EXPECT_EQ(s, PACKED_DATETIME::Make(2026, 3, 3).Value());
    EXPECT_EQ(e, PACKED_DATETIME::Make(2026, 3, 3, 23, 59).Value());
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, s, e));
    // Share amounts are stored in ten-thousandths and money in hundredths: 20000 prints as 2.000
    // shares, 800 as 8.00 and 5000 as 0.500.
    EXPECT_STREQ(text, "除权日 2026-03-03\r\n每10股送1.000股\r\n每10股配2.000股\r\n配股价8.00元\r\n"
                       "每10股送红利0.50元\r\n每10股转增0.500股");
    model.SlotRange(2, s, e);
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, s, e));
    EXPECT_STREQ(text, "除权日 2026-03-05\r\n上市后流通股本1200万股\r\n上市后总股本5000万股");
    // A buffer too small for the second piece keeps the first one only.
    ASSERT_TRUE(model.FormatWeightText(text, 24, s, e));
    // Pieces are added whole or not at all. In UTF-8 the date line takes 20 bytes and a
    // terminator, so the next piece with its line break does not fit into 24 and no character is
    // cut in half.
    EXPECT_STREQ(text, "除权日 2026-03-05");
    EXPECT_FALSE(model.HasWeightBetween(PACKED_DATETIME::Make(2026, 3, 6).Value(), ~0u));
    // The tooltip over slots 1 and 2 shows both events, separated by a blank line.
    ASSERT_TRUE(model.WeightTooltip(1, 2, text, sizeof text));
    EXPECT_NE(std::strstr(text, "每10股转增0.500股\r\n\r\n除权日 2026-03-05"), nullptr);
    EXPECT_FALSE(model.WeightTooltip(0, 0, text, sizeof text));
    // Takes the x of the sign and its bottom y, called b below; y falls towards the top, so 100 -
    // 4 - 4 = 92 lies above the base.
    const auto strokes = KLineModel::ExRightsSignStrokes(50, 100);
    ASSERT_EQ(strokes.size(), 7u);
    EXPECT_EQ(+strokes[6].y2, 91);
    EXPECT_EQ(+strokes[4].x1, 49);  // x - 3 + 2
    EXPECT_EQ(+strokes[4].y2, 92);  // b - 4 - 4
}

TEST_F(KLineModelTest, TheTooltipShowsAtMostThreeEventsAndBareDates) {
    w.writeWeightFile("SHA", "600000",
                      {Weight(2026, 3, 1, 0, 0, 0, 0, 0), Weight(2026, 3, 2, 0, 0, 0, 10, 0),
                       Weight(2026, 3, 3, 0, 0, 0, 20, 0), Weight(2026, 3, 4, 0, 0, 0, 30, 0)});
    Open(0);
    char text[1024];
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, 0, ~0u));
    int dates = 0;
    // The step of one byte past each hit lets strstr find the next date instead of the same one
    // again.
    for (const char* p = text; (p = std::strstr(p, "除权日")) != nullptr; ++p) ++dates;
    EXPECT_EQ(dates, 3);
    EXPECT_EQ(std::strstr(text, "2026-03-04"), nullptr);
    ASSERT_TRUE(model.FormatWeightText(text, sizeof text, 0, PACKED_DATETIME::Make(2026, 3, 1, 23, 59).Value()));
    // An event without any amounts still yields its date line, with no line break after it.
    EXPECT_STREQ(text, "除权日 2026-03-01");
}

}  // namespace
