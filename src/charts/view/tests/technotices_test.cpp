// The K-line chart's series and pane notices: quick updates of the newest bar, the deferred
// recalculation, the parameter and formula notices, a contract shown by code 1 and weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "charts/weights.h"
#include "marketdata/dataagent.h"
#include "support/viewworld.h"
#include "views/report.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

class TechNotices : public ChartViewTest {
protected:
    TTechForm* Open() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(80));
        world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(60, 30000));
        TTechForm* c = OpenChart(world->futures());
        if (c) Resize(c, 400, 300);
        return c;
    }
    // Marks every indicator as not calculated; a calculation sets its count again.
    static void Forget(TTechForm* c) {
        for (int p = 0; p < c->PaneCount; ++p)
            for (CZqIndex2* i = c->Panes[p]; i; i = i->next) i->valueCount = 0;
    }
    static bool Calculated(const CZqIndex2* i) { return i && i->valueCount > 0; }
    int Count(win::UINT msg) const {
        return static_cast<int>(std::count(main->received.begin(), main->received.end(), msg));
    }
};

TEST_F(TechNotices, QuickUpdatesRecomputeTheMainIndicatorAndTheTimerTheRest) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->PaneCount, 3);
    ASSERT_TRUE(Calculated(c->Panes[0]) && Calculated(c->Panes[1]) && Calculated(c->Panes[2]));
    ASSERT_TRUE(Calculated(c->Panes[0]->next));  // MA behind K
    Forget(c);
    // (The chart follows them once the queue has run dry.)
    for (int k = 0; k < 3; ++k) win::SendMessageA(c->Handle(), UM_DATA_AGENT, 0, c->BarAgent);
    EXPECT_FALSE(Calculated(c->Panes[0]));
    Pump();
    EXPECT_TRUE(Calculated(c->Panes[0]));
    EXPECT_FALSE(Calculated(c->Panes[0]->next));
    EXPECT_FALSE(Calculated(c->Panes[1]));
    EXPECT_FALSE(Calculated(c->Panes[2]));
    EXPECT_TRUE(c->PendingSubRecalc && c->PendingMainRecalc);
    // Another periodic notice does nothing; code 8 with parameter 3 recomputes the rest.
    c->UpdateQuote(8, c->contract, 1, 0);
    EXPECT_FALSE(Calculated(c->Panes[1]));
    c->UpdateQuote(8, c->contract, 3, 0);
    EXPECT_TRUE(Calculated(c->Panes[0]->next));
    EXPECT_TRUE(Calculated(c->Panes[1]));
    EXPECT_TRUE(Calculated(c->Panes[2]));
    EXPECT_FALSE(c->PendingSubRecalc || c->PendingMainRecalc);
    // A full notice (100) recomputes everything at once; a percentage only shows progress.
    Forget(c);
    win::SendMessageA(c->Handle(), UM_DATA_AGENT, 100, c->BarAgent);
    EXPECT_TRUE(Calculated(c->Panes[1]) && Calculated(c->Panes[2]));
    Forget(c);
    win::SendMessageA(c->Handle(), UM_DATA_AGENT, 40, c->BarAgent);
    EXPECT_EQ(c->LoadPercent, 40u);
    EXPECT_FALSE(Calculated(c->Panes[0]));
}

TEST_F(TechNotices, ParameterAndFormulaNotices) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    const win::WPARAM self = reinterpret_cast<win::WPARAM>(static_cast<TMultiViewChild*>(c));
    struct Case {
        bool fromSelf;
        int period;
        bool recomputed;
    };
    for (const Case& k : {Case{true, 0, false}, Case{false, 9, false}, Case{false, 8, true}, Case{false, 0, true}}) {
        SCOPED_TRACE(std::to_string(k.fromSelf) + "/" + std::to_string(k.period));
        Forget(c);
        win::SendMessageA(c->Handle(), chartmsg::UM_INDEX_PARAMS_CHANGED, k.fromSelf ? self : 1, k.period);
        EXPECT_EQ(Calculated(c->Panes[1]), k.recomputed);
        EXPECT_EQ(Calculated(c->Panes[0]->next), k.recomputed);
    }
    // The formula notice re-binds that formula wherever it is (the name read as 16 bytes).
    Forget(c);
    char name[16] = {'M', 'A', 'C', 'D'};
    win::SendMessageA(c->Handle(), chartmsg::UM_FORMULA_EDITED, reinterpret_cast<win::WPARAM>(name), 0);
    EXPECT_TRUE(Calculated(c->Panes[2]));
    EXPECT_FALSE(Calculated(c->Panes[1]));
    // In arbitrage mode the parameter notice is ignored.
    c->SetArbitrage(world->futures2(), 3, 1, true);
    ASSERT_TRUE(c->InArbitrageMode());
    Forget(c);
    win::SendMessageA(c->Handle(), chartmsg::UM_INDEX_PARAMS_CHANGED, 1, 0);
    EXPECT_FALSE(Calculated(c->Panes[1]));
}

TEST_F(TechNotices, CodeOneShowsAnotherContractAndCodeSeventeenReloadsWeights) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    Pump();
    const int agent = c->BarAgent;
    main->received.clear();
    c->UpdateQuote(1, world->futures(), 0, 0);
    EXPECT_EQ(c->BarAgent, agent);
    EXPECT_EQ(Count(chartmsg::UM_LINKED_CONTRACT), 0);
    c->UpdateQuote(1, world->futures2(), 7, 0);
    EXPECT_EQ(c->contract.GetKey(), world->futures2().GetKey());
    EXPECT_EQ(c->viewAttr.currentBlock, 7);
    EXPECT_EQ(c->BarCount, 60);
    EXPECT_EQ(Count(chartmsg::UM_LINKED_CONTRACT), 1);
    Pump();
    EXPECT_GE(Count(UM_UPDATE_SUBSCRIPTION), 1);
    std::set<STKMS> set;
    c->CollectContracts(set);
    EXPECT_EQ(set.count(STKMS(world->futures2())), 1u);
    // The shown contract and the overlays only with the quote right of their market.
    c->AddOverlay(world->xy(), false, true);
    struct RightCase {
        int deniedMarket;  // -1 none
        bool own, overlay;
    };
    for (const RightCase& k : {RightCase{-1, true, true}, RightCase{int(world->futures2().marketIndex), false, true},
                               RightCase{int(world->xy().marketIndex), true, false}}) {
        SCOPED_TRACE(k.deniedMarket);
        BoardServices().hasMarketRight = [&](unsigned m, unsigned) { return int(m) != k.deniedMarket; };
        std::set<STKMS> got;
        c->CollectContracts(got);
        EXPECT_EQ(got.count(STKMS(world->futures2())), k.own ? 1u : 0u);
        EXPECT_EQ(got.count(STKMS(world->xy())), k.overlay ? 1u : 0u);
    }
    BoardServices().hasMarketRight = nullptr;
    // Weights of a stock come with code 17.
    world->writeDayFile("SHA", "600000", viewtest::WaveBars(30, 1000));
    c->UpdateQuote(1, world->stock(), 0, 0);
    ASSERT_EQ(c->contract.GetKey(), world->stock().GetKey());
    EXPECT_EQ(c->WeightCount, 0);
    world->writeWeightFile("SHA", "600000", {chartworld::Weight(2026, 1, 20, 1000, 0, 0, 0, 0)});
    c->UpdateQuote(17, world->futures(), 0, 0);  // another contract: nothing
    EXPECT_EQ(c->WeightCount, 0);
    c->UpdateQuote(17, world->stock(), 0, 0);
    EXPECT_EQ(c->WeightCount, 1);
}

}  // namespace

namespace {

class TechHover : public viewtest::ChartViewTest {
protected:
    static void Hover(TTechForm* c, int x, int y) {
        c->HoverTracking = c->LeaveTracking = true;  // the mouse move arms both
        win::SendMessageA(c->Handle(), win::WM_MOUSEHOVER, 0,
                          static_cast<win::LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF)));
    }
};

TEST_F(TechHover, TheExRightsTipShowsOnlyJustAboveTheMainPanesBottomAndLeaveHidesIt) {
    world->writeDayFile("SHA", "600000", viewtest::WaveBars(30, 1000));
    world->writeWeightFile("SHA", "600000", {chartworld::Weight(2026, 1, 20, 1000, 0, 0, 0, 0)});
    MakePage();
    // One pane: the main pane reaches down to the time axis.
    page->panes[0]->paneData->klinePaneCount = 1;
    TTechForm* c = OpenChart(world->stock());
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->UpdateQuote(17, world->stock(), 0, 0);
    ASSERT_EQ(c->WeightCount, 1);
    EToolTip* tip = main->SharedToolTip();
    const int bottom = c->PaneRects[0].bottom;
    const int x = c->SlotCentre(11);  // 2026-01-20
    struct Case {
        int dy;
        bool shown;
    };
    for (const Case& k : {Case{-9, false}, Case{-8, true}, Case{-3, true}, Case{-2, false}, Case{-30, false}}) {
        SCOPED_TRACE(k.dy);
        Hover(c, x, bottom + k.dy);
        EXPECT_EQ(win::IsWindowVisible(tip->GetHandle()) != 0, k.shown);
        if (k.shown) {
            EXPECT_NE(std::string(tip->GetText()).find("2026-01-20"), std::string::npos);
            // Near the main window's bottom the tip opens above the point.
            win::RECT r{};
            win::GetWindowRect(tip->GetHandle(), &r);
            win::POINT p{x, bottom + k.dy};
            win::ClientToScreen(c->Handle(), &p);
            EXPECT_LT(r.bottom, p.y);
        }
    }
    // Far from the event: no tip either.
    Hover(c, c->SlotCentre(25), bottom - 5);
    EXPECT_FALSE(win::IsWindowVisible(tip->GetHandle()));
    Hover(c, x, bottom - 5);
    ASSERT_TRUE(win::IsWindowVisible(tip->GetHandle()));
    win::SendMessageA(c->Handle(), win::WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(win::IsWindowVisible(tip->GetHandle()));
    EXPECT_EQ(c->TipPoint.x, -1);
}

}  // namespace

namespace {

// The market's contract table built again with cu1509 moved to the first index (a new day, a
// code table reload): the chart finds cu1509 again by its code and shows its bars, subscribed
// and calculated again, not the bars of whatever contract took its old index.
TEST_F(TechNotices, AfterATableReloadTheChartFindsItsContractAgainByItsCode) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(80));
    world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(60, 30000));
    TTechForm* c = OpenChart(world->futures2());
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    ASSERT_EQ(c->BarCount, 60);
    TMarketData& m = *GetMarket(world->futures().marketIndex);
    std::swap(m.contracts[0], m.contracts[1]);
    m.contracts[0].contractIndex = 0;
    m.contracts[1].contractIndex = 1;
    m.InvalidateCodeIndex();
    Forget(c);
    c->ApplyBoardBlocks();
    EXPECT_EQ(c->contract, world->futures());
    EXPECT_EQ(c->viewAttr.contract.ToStk(), world->futures());
    EXPECT_EQ(std::string(GetNameRecord(c->contract)->code), "cu1509");
    ASSERT_EQ(c->BarCount, 60);
    EXPECT_LT(std::abs(static_cast<int32_t>(c->Bars[0].close) - 30000), 5000);  // cu1509's, not cu1505's
    EXPECT_TRUE(Calculated(c->Panes[0]) && Calculated(c->Panes[1]));
}

}  // namespace
