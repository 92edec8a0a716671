// The live K-line chart against the simulator: Enter on the board's first row (with the trend
// view not first) or the board's K-line item opens the chart of that contract, its newest bar
// at the simulator's last price; the contract stays subscribed once the board is gone; a
// publication slot that moves the price reaches pane 0 at once and the sub panes with the next
// one-second timer.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "charts/view/techfm.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "marketdata/market.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"
#include "zqfix/price.h"
#include "zqsim/simulator.h"

namespace {

using shelltest::SubKey;

class LiveKLine : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    std::set<SubKey> Held() const { return shelltest::HeldAtTheSimulator(sim_->requests("push", 105)); }
    static SubKey KeyOf(const STKPTR& s) {
        const IDS* ids = GetNameRecord(s);
        const TMarketData* m = FindMarket(s.marketIndex);
        return {m ? m->marketId : uint16_t(0xFFFF), ids ? std::string(ids->code, strnlen(ids->code, sizeof ids->code)) : ""};
    }
    TReport* Board() {
        if (!frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        TReport* b = dynamic_cast<TReport*>(frame_->Page->panes[0]);
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 10000)) return nullptr;
        return b;
    }
    TTechForm* Chart() {
        TTechForm* c = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (c = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
            5000);
        return c;
    }
    static int32_t NewestClose(const TTechForm* c) { return c->BarCount > 0 ? static_cast<int32_t>(c->Bars[c->BarCount - 1].close) : 0; }
    static int32_t LastPrice(const STKPTR& s) {
        const REALDATA* r = GetRealRecord(s);
        return r ? static_cast<int32_t>(r->lastPrice) : 0;
    }
};

TEST_F(LiveKLine, EnterOnTheFirstRowOpensTheLiveChartOfItsContract) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    const STKPTR row = board->Model().RowContract(0);
    board->Model().SelectRow(1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(GetNameRecord(chart->contract), GetNameRecord(row));
    EXPECT_NE(GetNameRecord(row), nullptr);
    EXPECT_EQ(chart->PaneCount, 3);
    // The history arrives and the newest bar is today's at the pushed last price.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 1 && LastPrice(row) != 0; }, 10000));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestClose(chart) == LastPrice(row); }, 10000))
        << NewestClose(chart) << " " << LastPrice(row);
    for (int i = 1; i < chart->BarCount; ++i) ASSERT_LT(chart->Bars[i - 1].time, chart->Bars[i].time) << i;
    // The contract stays subscribed without the board.
    const SubKey key = KeyOf(row);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Held().count(key) != 0; }, 5000));
    // The first publication slot that moves the contract's last price.
    zqfix::PriceEngine engine(sim_->world());
    zqfix::SimTime t = sim_->now();
    const int32_t before = engine.quote(key.first, key.second, t)->last;
    int32_t after = before;
    for (int slot = 0; slot < 120 && after == before; ++slot) {
        t += 500;
        after = engine.quote(key.first, key.second, t)->last;
    }
    ASSERT_NE(after, before) << "no new price within a minute";
    sim_->advance(t - sim_->now());
    ASSERT_TRUE(plat::test::pumpUntil([&] { return LastPrice(row) == after; }, 5000));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestClose(chart) == after; }, 5000));
    // Pane 0 at once; the sub panes with the next one-second timer.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !chart->PendingSubRecalc; }, 5000));
    EXPECT_FALSE(chart->PendingMainRecalc);
    frame_->Quitting = true;
}

TEST_F(LiveKLine, TheBoardsKLineItemOpensTheChartWithTheTrendFirst) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 1);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    // The second row, selected with the arrow key.
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_DOWN, 1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYUP, win::VK_DOWN, win::LPARAM(0xC0000001u));
    ASSERT_EQ(board->Model().SelectedRow(), 2);
    const STKPTR row = board->Model().RowContract(1);
    board->KK1Click(nullptr);
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(GetNameRecord(chart->contract), GetNameRecord(row));
    EXPECT_NE(GetNameRecord(row), nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 1; }, 10000));
    frame_->Quitting = true;
}

// Keys, periods and a drawn line on the live chart: Up zooms in, Right walks the cross-hair,
// PgDn loads the next row's contract on its release, the line saved on the day chart leaves
// with the 5-minute period and comes back with the day, and Esc gives the board back.
TEST_F(LiveKLine, KeysPeriodsAndADrawnLineKeptAcrossPeriods) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    const STKPTR row0 = board->Model().RowContract(0), row1 = board->Model().RowContract(1);
    board->Model().SelectRow(1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 3 && chart->AxisCount > 3; }, 10000));
    const win::HWND h = chart->Handle();
    auto key = [h](win::WPARAM k) {
        win::SendMessageA(h, win::WM_KEYDOWN, k, 1);
        win::SendMessageA(h, win::WM_KEYUP, k, win::LPARAM(0xC0000001u));
        plat::test::pumpUntilIdle();
    };
    const unsigned zoom = chart->ZoomLevel;
    key(win::VK_UP);
    EXPECT_GT(chart->ZoomLevel, zoom);
    key(win::VK_LEFT);
    ASSERT_TRUE(chart->CrossHairOn);
    const int cursor = chart->CursorBar;
    key(win::VK_LEFT);
    EXPECT_EQ(chart->CursorBar, cursor - 1);
    key(win::VK_RIGHT);
    EXPECT_EQ(chart->CursorBar, cursor);
    key(win::VK_ESCAPE);  // the cross-hair off
    // A drawn line on the day chart, saved to the user's line file.
    TLine* l = CreateLineObject(2);
    l->m_state = 1;
    l->m_anchors[0].time = chart->TimeAxis[0];
    l->m_anchors[0].price = static_cast<float>(chart->Bars[0].close);
    l->m_anchors[1].time = chart->TimeAxis[chart->AxisCount - 1];
    l->m_anchors[1].price = static_cast<float>(chart->Bars[chart->BarCount - 1].close);
    chart->Lines[chart->LineCount++] = l;
    chart->SaveLines();
    chart->RunPaneCommand(PaneCommand::SetPeriod, 4);
    EXPECT_EQ(chart->periodTag, 4);
    EXPECT_EQ(chart->LineCount, 0u);
    chart->RunPaneCommand(PaneCommand::SetPeriod, 8);
    ASSERT_EQ(chart->LineCount, 1u);
    EXPECT_EQ(chart->Lines[0]->m_anchors[1].time, chart->TimeAxis[chart->AxisCount - 1]);
    // PgDn: the next contract of the board's rows, loaded when the key comes up.
    key(win::VK_NEXT);
    EXPECT_NE(GetNameRecord(chart->contract), GetNameRecord(row0));
    EXPECT_TRUE(GetNameRecord(chart->contract) == GetNameRecord(row1) || GetNameRecord(row1) == nullptr);
    EXPECT_EQ(chart->LineCount, 0u);
    // Esc twice: the board again.
    key(win::VK_ESCAPE);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Board() != nullptr; }, 5000));
    frame_->Quitting = true;
}

}  // namespace
