/*
 * Checks how a K-line model combines its main contract with a second one, drawn over it as an
 * overlay or set against it in arbitrage mode. Tests that use the fixture write day files first,
 * call Open() to subscribe, load and calculate, and then change the overlays. They compare the
 * time axis, the chain of overlay records, the pane indicators and the history requests the quote
 * client recorded. The last test needs no model: it builds a record chain by hand and checks who
 * gives back the subscriptions.
 */
#include "charts/overlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "charts/klinemodel.h"
#include "marketdata/dataagent.h"
#include "public/utildata.h"
#include "support/chartworld.h"

using chartworld::DayBar;

namespace {

// The open equals the close, with high and low 10 raw units either side. At the futures' price
// scale of 10, a raw 1000 means 100.0.
KLINE_REC Close(int day, int32_t close) { return DayBar(2026, 3, day, close, close + 10, close - 10, close); }

// Starts with a model on cu1505 and "K" in pane 0 but with no bars loaded, because each test has
// to write its own files before Open().
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each slot gets a value of its own, so a colour read back from a line tells its slot:
        // 0x204 can only be slot 4.
        for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0x200 + i;
        model.contract = w.futures();
        model.periodTag = 8;
        ASSERT_TRUE(model.SetPaneIndicator(0, "K"));
    }
    void TearDown() override {
        // The colour table is global and outlives the fixture, so the test values must not stay
        // behind for later tests.
        for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0;
    }
    void Open() {
        model.SubscribeAgents(0, false);
        ASSERT_TRUE(model.LoadBars(false, true, 0));
        model.CalculateIndicators();
    }
    // Returns a copy, so an axis taken before a change can still be compared after the model has
    // rebuilt its own.
    std::vector<uint32_t> Axis() const { return std::vector<uint32_t>(model.TimeAxis, model.TimeAxis + model.AxisCount); }
    static uint32_t Day(int d) { return PACKED_DATETIME::Make(2026, 3, d).Value(); }

    chartworld::World w;
    KLineModel model{w.view};
};

TEST_F(OverlayTest, ALongerOverlayHistoryGivesTheUnionAxisWithOlderSlotsInFront) {
    w.writeDayFile("SQS", "cu1505", {Close(4, 1000), Close(5, 1010), Close(6, 1020)});
    w.writeDayFile("SQS", "cu1509", {Close(2, 900), Close(3, 910), Close(5, 920), Close(9, 930)});
    Open();
    // Drops the requests made while the main contract loaded, so the loop below sees only what
    // AddOverlay caused.
    w.client.history.clear();
    model.AddOverlay(w.futures2(), true, true);
    ASSERT_TRUE(model.InOverlayMode());
    // Days 4, 5, 6 and 2, 3, 5, 9 merge into six slots, with the shared 5th appearing once.
    // BarCount stays at 3 because it counts the main contract's own bars, not the slots.
    EXPECT_EQ(Axis(), (std::vector<uint32_t>{Day(2), Day(3), Day(4), Day(5), Day(6), Day(9)}));
    EXPECT_EQ(model.BarCount, 3);
    // The overlay's own copy of the main indicator, computed on its contract, in colour slot 4.
    const COverlappedStock2* o = model.Overlays;
    ASSERT_NE(o->indicator, nullptr);
    EXPECT_STREQ(o->indicator->GetDescription(), "K");
    // Four values for the overlay's four bars: its indicator runs over its own series, not over
    // the six slots of the axis.
    EXPECT_EQ(o->indicator->valueCount, 4u);
    EXPECT_EQ(o->indicator->lines->GetColor(), 0x204);
    EXPECT_EQ(o->mode, 1);
    EXPECT_STREQ(std::string(o->code, 6).c_str(), "CU1509");
    // The main series starts later than the overlay's: no request for older history of it (the
    // new buffer's own file read asks for the newer bars).
    for (const auto& r : w.client.history) EXPECT_FALSE(r.contract == 1u && r.older);
    EXPECT_EQ(model.PaneDataOverlays().size(), 1u);
}

TEST_F(OverlayTest, AnOverlayThatStartsLaterIsAskedForOlderHistory) {
    w.writeDayFile("SQS", "cu1505", {Close(2, 1000), Close(3, 1010)});
    w.writeDayFile("SQS", "cu1509", {Close(3, 900)});
    Open();
    w.client.history.clear();
    model.AddOverlay(w.futures2(), false, true);
    ASSERT_FALSE(w.client.history.empty());
    // The overlay begins on the 3rd and the main contract on the 2nd, so the last request must
    // name contract index 1 (cu1509) and ask for older bars.
    EXPECT_EQ(w.client.history.back().contract, 1u);
    EXPECT_TRUE(w.client.history.back().older);
}

TEST_F(OverlayTest, TheSameOverlayTwiceChangesNothingNotEvenTheScale) {
    w.writeDayFile("SQS", "cu1505", {Close(4, 1000)});
    w.writeDayFile("SQS", "cu1509", {Close(2, 900)});
    Open();
    model.AddOverlay(w.futures2(), true, true);
    const COverlappedStock2* first = model.Overlays;
    const std::vector<uint32_t> axis = Axis();
    // The second argument differs from the first call. On a new overlay false gives mode 0, so a
    // mode still at 1 shows that the repeated contract was left alone.
    model.AddOverlay(w.futures2(), false, true);
    EXPECT_EQ(model.Overlays, first);
    EXPECT_EQ(model.OverlayCount(), 1);
    EXPECT_EQ(model.Overlays->mode, 1);
    EXPECT_EQ(Axis(), axis);
}

TEST_F(OverlayTest, AnOverlayEndsArbitrageModeAndRestoresTheMainIndicator) {
    w.writeDayFile("SQS", "cu1505", {Close(2, 1000), Close(3, 1100)});
    w.writeDayFile("SQS", "cu1509", {Close(2, 500), Close(3, 550)});
    Open();
    model.SetArbitrage(w.futures2(), 3, 1, true);
    ASSERT_TRUE(model.InArbitrageMode());
    EXPECT_STREQ(model.Panes[0]->GetDescription(), "套利分析");
    EXPECT_STREQ(model.PaneNames[0], "K");  // the pane's name is kept
    const COverlappedStock2* record = model.Overlays;
    model.AddOverlay(w.futures2(), false, true);
    ASSERT_TRUE(model.InOverlayMode());
    EXPECT_EQ(model.Overlays, record);  // reused
    EXPECT_EQ(model.OverlayCount(), 1);
    EXPECT_EQ(model.Overlays->mode, 0);
    EXPECT_STREQ(model.Panes[0]->GetDescription(), "K");
    // Two values again, one per bar of the main contract, so the indicator was calculated anew and
    // not merely put back by name.
    EXPECT_EQ(model.Panes[0]->valueCount, 2u);
    // An agent of -1 means no subscription; the reused record must still hold one for the second
    // contract.
    EXPECT_GE(model.Overlays->agent, 0);
}

// The second contract has no bar on the 4th. The expected third values there are ratio 1 and
// difference 0, and the 5th, which only the second contract has, adds no slot to the axis.
TEST_F(OverlayTest, ArbitrageLinesByModeWithATimeOnlyTheSecondContractTraded) {
    w.writeDayFile("SQS", "cu1505", {Close(2, 1000), Close(3, 1100), Close(4, 1200)});
    w.writeDayFile("SQS", "cu1509", {Close(2, 500), Close(3, 550), Close(5, 600)});
    Open();
    struct Case {
        int mode;
        std::vector<double> line1, line2;
        int style2;
    };
    // Scale 10: main closes 100, 110, 120; second 50, 55, 60; on the 5th the main has no bar.
    const Case cases[] = {
        {0, {2.0, 2.0, 1.0}, {}, 1},
        {1, {50.0, 55.0, 0.0}, {}, 1},
        // Ratio rescaled into the difference's range [0, 55]: 2 -> 55, 1 -> 0.
        {2, {50.0, 55.0, 0.0}, {55.0, 55.0, 0.0}, 0},
    };
    // One model goes through all three modes in turn without a cancel between them, so each
    // SetArbitrage call must also replace the lines of the mode before.
    for (const Case& c : cases) {
        model.SetArbitrage(w.futures2(), 3, c.mode, true);
        ASSERT_TRUE(model.InArbitrageMode());
        EXPECT_EQ(Axis(), (std::vector<uint32_t>{Day(2), Day(3), Day(4)})) << c.mode;
        CZqIndex2* pane = model.Panes[0];
        ASSERT_EQ(pane->valueCount, 3u) << c.mode;
        const CZqIndexLine* l1 = pane->GetLine(0);
        const CZqIndexLine* l2 = pane->GetLine(1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(l1->GetValue(0, i)->number(), c.line1[i], 1e-9) << c.mode << " " << i;
        // The second line exists in every mode. Modes 0 and 1 give it style 1 and no values are
        // checked; mode 2 gives it style 0 and fills it.
        EXPECT_EQ(l2->GetStyle(), c.style2) << c.mode;
        for (size_t i = 0; i < c.line2.size(); ++i)
            EXPECT_NEAR(l2->GetValue(0, static_cast<int>(i))->number(), c.line2[i], 1e-9) << c.mode << " " << i;
    }
    // Left by mode 2, the last case: the first pair is the range of the difference, the second
    // that of the ratio. A ratio r is drawn at (r - 1) / (2 - 1) * 55, which takes 2 to 55 and 1
    // to 0.
    EXPECT_DOUBLE_EQ(model.ArbitrageRanges[0], 0);
    EXPECT_DOUBLE_EQ(model.ArbitrageRanges[1], 55);
    EXPECT_DOUBLE_EQ(model.ArbitrageRanges[2], 1);
    EXPECT_DOUBLE_EQ(model.ArbitrageRanges[3], 2);

    model.CancelArbitrage();
    EXPECT_EQ(model.Overlays, nullptr);
    EXPECT_STREQ(model.Panes[0]->GetDescription(), "K");
    EXPECT_EQ(model.Panes[0]->valueCount, 3u);
}

TEST_F(OverlayTest, RemovingOverlaysKeepsTheFirstVisibleTime) {
    w.writeDayFile("SQS", "cu1505", {Close(4, 1000), Close(5, 1010), Close(6, 1020)});
    w.writeDayFile("SQS", "cu1509", {Close(2, 900), Close(3, 910)});
    Open();
    model.AddOverlay(w.futures2(), true, true);
    ASSERT_EQ(model.AxisCount, 5);
    // The axis holds days 2 to 6, so slot 3 is the 5th. Without the overlay it holds days 4 to 6
    // and the same day is slot 1. The cursor is not carried over in this way: it goes to -1
    // although its day, the 6th, is still there.
    model.FirstBar = 3;  // the 5th
    model.CursorBar = 4;
    model.RemoveOverlays();
    EXPECT_EQ(model.Overlays, nullptr);
    EXPECT_EQ(model.AxisCount, 3);
    EXPECT_EQ(model.FirstBar, 1);
    EXPECT_EQ(model.CursorBar, -1);
}

TEST(OverlayRecord, ReleaseDataUnsubscribesTheWholeChainOnce) {
    chartworld::World w;
    const uint32_t window = win::HandleValue(w.view);
    COverlappedStock2* head = new COverlappedStock2;
    head->next = new COverlappedStock2;
    head->next->next = new COverlappedStock2;
    const STKPTR contracts[] = {w.futures(), w.futures2(), w.stock()};
    int k = 0;
    for (COverlappedStock2* o = head; o; o = o->next, ++k)
        o->agent = SubscribeDataAgent(contracts[k], 7, 1, window, kSubscriberWindow);
    // The last record holds only a trend agent.
    const int lastAgent = head->next->next->agent;
    // Gives the third record's ordinary agent back first, so that its trend agent is the only
    // subscription ReleaseData can find there.
    UnsubscribeDataAgent(lastAgent, window, kSubscriberWindow);
    head->next->next->agent = -1;
    head->next->next->trendAgent = SubscribeDataAgent(w.stock(), 3, 0, window, kSubscriberWindow);
    // The handles are copied out because ReleaseData overwrites them with -1, and the agents must
    // still be looked up afterwards.
    std::vector<int> agents = {head->agent, head->next->agent, head->next->next->trendAgent};
    for (int a : agents) ASSERT_TRUE(GetDataAgent(a)->IsLive());
    head->ReleaseData(w.view);
    for (int a : agents) EXPECT_FALSE(GetDataAgent(a)->IsLive()) << a;
    // Releasing gives back the agents but keeps the records linked, so the chain can still be
    // walked here.
    for (COverlappedStock2* o = head; o; o = o->next) {
        EXPECT_EQ(o->agent, -1);
        EXPECT_EQ(o->trendAgent, -1);
    }
    head->ReleaseData(w.view);  // again: nothing to do
    head->indicator = new CZqIndex2;
    head->next->indicator = new CZqIndex2;
    delete head;  // the chain and its indicators (ASan checks for leaks)
}

}  // namespace
