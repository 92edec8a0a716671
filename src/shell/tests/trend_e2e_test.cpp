// The live trend view against the simulator at 10:45: Enter on the board's first row (the trend
// view first) opens the minute trend of that contract, its newest minute at the simulator's last
// price; a new price reaches the view's day; the pane menu's switch gives the tick chart and
// back; Esc returns to the board.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "trend/tickdata.h"
#include "trend/view/trendform.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"
#include "zqfix/price.h"
#include "zqsim/simulator.h"

namespace {

class LiveTrend : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    TReport* Board() {
        if (!frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        TReport* b = dynamic_cast<TReport*>(frame_->Page->panes[0]);
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 60000)) return nullptr;
        return b;
    }
    TRendForm* Trend() {
        TRendForm* v = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (v = dynamic_cast<TRendForm*>(frame_->Page->panes[0])); },
            60000);
        return v;
    }
    // The price of the view's newest minute record (the agent's, in the contract's units).
    static int32_t NewestMinute(const TRendForm* v) {
        if (v->TrendAgent == -1) return 0;
        void* records = nullptr;
        int n = 0;
        CDataAgent::GetData(v->TrendAgent, records, n);
        return records && n > 0 ? static_cast<const TREND_REC*>(records)[n - 1].price : 0;
    }
    static int32_t LastPrice(const STKPTR& s) {
        const REALDATA* r = GetRealRecord(s);
        return r ? static_cast<int32_t>(r->lastPrice) : 0;
    }
};

TEST_F(LiveTrend, EnterOnTheFirstRowOpensTheLiveTrendOfItsContract) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 1);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    // The active view presses its own cycle button: the board 报价, the trend 走势图 over minutes
    // and 闪电图 over ticks.
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "报价");
    const STKPTR row = board->Model().RowContract(0);
    board->Model().SelectRow(1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TRendForm* v = Trend();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(GetNameRecord(v->viewAttr.contract.ToStk()), GetNameRecord(row));
    ASSERT_NE(GetNameRecord(row), nullptr);
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "走势图");
    // The day arrives; its newest minute is at the pushed last price, laid out and painted.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestMinute(v) != 0 && LastPrice(row) != 0; }, 60000));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestMinute(v) == LastPrice(row); }, 60000))
        << NewestMinute(v) << " " << LastPrice(row);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !v->m_trend->m_days.empty() && v->m_trend->m_days.back()->GetMinuteCount() > 60; }, 60000));
    EXPECT_TRUE(static_cast<bool>(v->OnKeyDown));
    // The first publication slot that moves the contract's last price reaches the view's day.
    const TMarketData* m = FindMarket(row.marketIndex);
    ASSERT_NE(m, nullptr);
    const IDS* ids = GetNameRecord(row);
    const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
    zqfix::PriceEngine engine(sim_->world());
    zqfix::SimTime t = sim_->now();
    const int32_t before = engine.quote(m->marketId, code, t)->last;
    int32_t after = before;
    for (int slot = 0; slot < 120 && after == before; ++slot) {
        t += 500;
        after = engine.quote(m->marketId, code, t)->last;
    }
    ASSERT_NE(after, before) << "no new price within a minute";
    sim_->advance(t - sim_->now());
    ASSERT_TRUE(plat::test::pumpUntil([&] { return LastPrice(row) == after; }, 60000));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestMinute(v) == after; }, 60000));
    // The menu's switch: the tick chart, then the minute trend again.
    v->SwitchTrendMode();
    EXPECT_EQ(v->viewAttr.viewFlags & trendmode::kTick, trendmode::kTick);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return v->m_tick->GetTickCount() > 0; }, 60000));
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "闪电图");
    v->SwitchTrendMode();
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "走势图");
    // Esc goes back to the board.
    win::SendMessageA(v->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE, 1);
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] { return frame_->Page->panes.GetSize() == 1 && dynamic_cast<TReport*>(frame_->Page->panes[0]) != nullptr; }, 60000));
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "报价");
    frame_->Quitting = true;
}

// 分析 ▸ 历史回忆 ▸ 最近三日 from a K-line chart, with 闪电图优先 on (the installed default): the
// pane becomes the minute trend (not the tick chart) with the two trading days before today in
// front of today; their history trends, not here yet, are asked of the quote server and shown
// when they arrive.
using LiveTrendRecall = LiveTrend;

TEST_F(LiveTrendRecall, TheAnalysisMenusRecallFromAKLineShowsThePastDaysOfTheMinuteTrend) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    const STKPTR row = board->Model().RowContract(0);
    ASSERT_NE(GetNameRecord(row), nullptr);
    board->Model().SelectRow(0);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] { return frame_->Page->panes.GetSize() == 1 && frame_->Page->panes[0]->viewAttr.kind == kViewKLine; }, 60000));
    ASSERT_TRUE(frame_->T1 && frame_->T1->Checked());
    TRendForm* v = nullptr;
    const auto arrived = [&] {
        const auto& days = v->m_trend->m_days;
        return days.size() == 3 && days[0]->GetMinuteCount() > 60 && days[1]->GetMinuteCount() > 60;
    };
    // A re-login (links declared dead on a crowded machine) shows today alone again, as after
    // any re-login: the recall is made again once the links are back.
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 3) << "re-logins kept coming";
        frame_->HistoryRecallClick(frame_->HistoryItems[2]);
        v = Trend();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(GetNameRecord(v->viewAttr.contract.ToStk()), GetNameRecord(row));
        EXPECT_EQ(v->viewAttr.viewFlags, 0);
        ASSERT_EQ(v->m_trend->m_days.size(), 3u);
        EXPECT_EQ(v->m_trend->m_days[0]->m_isHistory, 1);
        EXPECT_EQ(v->m_trend->m_days[1]->m_isHistory, 1);
        const int lost = frame_->linkLostCount();
        ASSERT_TRUE(plat::test::pumpUntil(
            [&] { return arrived() || v->m_trend->m_days.size() != 3 || frame_->linkLostCount() != lost; }, 60000))
            << v->m_trend->m_days[0]->GetMinuteCount() << " " << v->m_trend->m_days[1]->GetMinuteCount();
        if (arrived()) break;
        std::printf("[ note ] a re-login in the recall's wait (round %d)\n", round);
        ASSERT_TRUE(plat::test::pumpUntil(
            [&] { return v->m_trend->m_days.size() == 1 && frame_->HasInfoClient() && frame_->HasPushClient(); }, 240000));
    }
    EXPECT_LT(v->m_trend->m_days[0]->m_date.ToPacked().Value(), v->m_trend->m_days[1]->m_date.ToPacked().Value());
    EXPECT_EQ(v->m_trend->m_days[2]->m_isHistory, 0);
    frame_->Quitting = true;
}

}  // namespace
