// The live K-line chart against the simulator: Enter on the board's first row (with the trend
// view not first) or the board's K-line item opens the chart of that contract, its newest bar
// at the simulator's last price; the contract stays subscribed once the board is gone; a
// publication slot that moves the price reaches pane 0 at once and the sub panes with the next
// one-second timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "charts/view/techfm.h"
#include "trend/linekinds.h"
#include "trend/linetoolbox.h"
#include "trend/tline.h"
#include "marketdata/market.h"
#include "network/pushclient.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"
#include "zqfix/market_series.h"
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
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 60000)) return nullptr;
        return b;
    }
    TTechForm* Chart() {
        TTechForm* c = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (c = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
            60000);
        return c;
    }
    static int32_t NewestClose(const TTechForm* c) { return c->BarCount > 0 ? static_cast<int32_t>(c->Bars[c->BarCount - 1].close) : 0; }
    // Today's bar carries the record's open, high, low and last price.
    static bool TodayIsTheRecords(const TTechForm* c, const STKPTR& row) {
        const REALDATA* r = GetRealRecord(row);
        if (!r || c->BarCount < 1) return false;
        const KLINE_REC& b = c->Bars[c->BarCount - 1];
        return static_cast<int32_t>(b.open) == static_cast<int32_t>(r->openPrice) &&
               static_cast<int32_t>(b.high) == static_cast<int32_t>(r->highPrice) &&
               static_cast<int32_t>(b.low) == static_cast<int32_t>(r->lowPrice) &&
               static_cast<int32_t>(b.close) == static_cast<int32_t>(r->lastPrice);
    }
    // Every bar of the chart: the days before today equal the simulator's day bars of those
    // trading days (no day missing), today's bar its snapshot.
    void ExpectTheSimulatorsBars(const TTechForm* chart, const SubKey& key, const STKPTR& row) const {
        const zqfix::World& w = sim_->world();
        const zqfix::PriceEngine engine(w);
        const zqfix::MarketClock mc = engine.clock(key.first, sim_->now());
        const zqfix::Contract* k = nullptr;
        for (const zqfix::Contract& c : w.listing(key.first, mc.trading_day))
            if (c.code == key.second) k = &c;
        ASSERT_NE(k, nullptr);
        ASSERT_GT(chart->BarCount, 1);
        const REALDATA* r = GetRealRecord(row);
        ASSERT_NE(r, nullptr);
        const KLINE_REC& today = chart->Bars[chart->BarCount - 1];
        const int32_t open = r->openPrice, high = r->highPrice, low = r->lowPrice, last = r->lastPrice;
        const int32_t to = today.open, th = today.high, tl = today.low, tc = today.close;
        EXPECT_EQ(to, open);
        EXPECT_EQ(th, high);
        EXPECT_EQ(tl, low);
        EXPECT_EQ(tc, last);
        int day = engine.position(*k, sim_->now()).day;
        for (int i = chart->BarCount - 2; i >= 0; --i) {
            day = w.prev_trading_day(day, key.first);
            ASSERT_GT(day, 0) << i;
            const std::vector<zqfix::BarPoint> sim = zqfix::day_bars(engine, *k, day, 1440, -1);
            ASSERT_EQ(sim.size(), 1u) << day;
            const KLINE_REC& b = chart->Bars[i];
            const uint32_t time = b.time, oi = b.openInterest;
            const int32_t o = b.open, h = b.high, l = b.low, c = b.close;
            const double volume = b.volume;
            ASSERT_EQ(time, sim[0].time) << "bar " << i << " day " << day;
            EXPECT_EQ(o, sim[0].open) << day;
            EXPECT_EQ(h, sim[0].high) << day;
            EXPECT_EQ(l, sim[0].low) << day;
            EXPECT_EQ(c, sim[0].close) << day;
            EXPECT_EQ(volume, sim[0].volume) << day;
            EXPECT_EQ(oi, sim[0].oi) << day;
        }
    }
    static int32_t LastPrice(const STKPTR& s) {
        const REALDATA* r = GetRealRecord(s);
        return r ? static_cast<int32_t>(r->lastPrice) : 0;
    }
    // The terminal's subscription, once the push client holds all it collects.
    std::set<SubKey> Wanted() const {
        std::set<SubKey> wanted;
        const TRealDataClnt* push = PushClient.load();
        if (!push || push->subscription() != frame_->CollectPushContracts()) return {{0xFFFF, "?"}};
        for (const STKMS& s : push->subscription()) wanted.insert(KeyOf(STKPTR(&GetMarket(s.marketIndex)->contracts[s.contractIndex])));
        return wanted;
    }
    static int32_t OpenPrice(const STKPTR& s) {
        const REALDATA* r = GetRealRecord(s);
        return r ? static_cast<int32_t>(r->openPrice) : 0;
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
    // The minute series can arrive before the quote and lend the record its last price alone: the
    // quote is in when the record has its open.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 1 && OpenPrice(row) != 0; }, 60000));
    // The chart follows the quote at the end of its read: today's bar is then the record's.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return TodayIsTheRecords(chart, row); }, 60000))
        << NewestClose(chart) << " " << LastPrice(row);
    for (int i = 1; i < chart->BarCount; ++i) ASSERT_LT(chart->Bars[i - 1].time, chart->Bars[i].time) << i;
    const SubKey key = KeyOf(row);
    ExpectTheSimulatorsBars(chart, key, row);
    // The picture at the simulator's fixed time.
    win::RedrawWindow(chart->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    EXPECT_TRUE(plat::test::pumpPending());
    const plat::test::Image shot = plat::test::screenshot(chart->Handle(), false);
    ASSERT_GT(shot.width, 0);
    plat::test::expectGolden(shot, SHELL_GOLDEN_DIR, "live_kline_day");
    // The contract stays subscribed without the board.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Held().count(key) != 0; }, 60000));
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
    ASSERT_TRUE(plat::test::pumpUntil([&] { return LastPrice(row) == after; }, 60000));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return NewestClose(chart) == after; }, 60000));
    // Pane 0 at once; the sub panes with the next one-second timer.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !chart->PendingSubRecalc; }, 60000));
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
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 1; }, 60000));
    // The chart's 百分比坐标 ticks the main window's 主图坐标 item as well; 数值坐标 takes it back.
    ASSERT_TRUE(frame_->V1->Checked());
    chart->P1->Click();
    EXPECT_TRUE(frame_->P1->Checked());
    EXPECT_FALSE(frame_->V1->Checked());
    chart->V1->Click();
    EXPECT_TRUE(frame_->V1->Checked());
    EXPECT_FALSE(frame_->P1->Checked());
    // The menu bar's 画面 ▸ 主图坐标 items: the chart takes the scale (its price axis in percent
    // under 百分比坐标) and both menus tick the chosen item.
    auto axisTexts = [&] {
        plat::test::GdiLog log;
        chart->Recalculate();
        log.stop();
        return log.texts();
    };
    auto percentLabels = [](const std::vector<std::string>& texts) {
        return std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.size() > 1 && t.back() == '%'; });
    };
    // (A pane title may carry a percentage of its own.)
    const auto valueScale = percentLabels(axisTexts());
    frame_->P1->Click();
    EXPECT_TRUE(frame_->P1->Checked());
    EXPECT_FALSE(frame_->V1->Checked());
    EXPECT_TRUE(chart->P1->Checked());
    EXPECT_FALSE(chart->V1->Checked());
    EXPECT_GE(percentLabels(axisTexts()), valueScale + 2);
    frame_->L2->Click();
    EXPECT_TRUE(frame_->L2->Checked());
    EXPECT_FALSE(frame_->P1->Checked());
    EXPECT_TRUE(chart->L1->Checked());
    EXPECT_FALSE(chart->P1->Checked());
    frame_->V1->Click();
    EXPECT_TRUE(frame_->V1->Checked());
    EXPECT_FALSE(frame_->L2->Checked());
    EXPECT_TRUE(chart->V1->Checked());
    EXPECT_EQ(percentLabels(axisTexts()), valueScale);
    frame_->Quitting = true;
}

// Keys, periods and a drawn line on the live chart: Right shows the cross-hair and the info
// window, Up twice zooms two levels in, the tool box places a segment with two presses, the line
// leaves with the chart menu's 5 minutes and comes back with the day, PgDn loads the next row's
// contract on its release, Esc gives the board back, and the chart opened again from the board
// reads the line back from its file.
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
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->BarCount > 3 && chart->AxisCount > 3; }, 60000));
    const win::HWND h = chart->Handle();
    auto key = [h](win::WPARAM k) {
        win::SendMessageA(h, win::WM_KEYDOWN, k, 1);
        win::SendMessageA(h, win::WM_KEYUP, k, win::LPARAM(0xC0000001u));
        plat::test::pumpUntilIdle();
    };
    // Right shows the cross-hair and the info window on the newest bar; Esc takes them away.
    key(win::VK_RIGHT);
    ASSERT_TRUE(chart->CrossHairOn);
    EXPECT_EQ(chart->CursorBar, chart->AxisCount - 1);
    ASSERT_NE(chart->Panel2, nullptr);
    EXPECT_TRUE(chart->Panel2->Visible());
    key(win::VK_ESCAPE);
    EXPECT_FALSE(chart->CrossHairOn);
    EXPECT_FALSE(chart->Panel2->Visible());
    // Up twice: two levels in, from the default 16 to 18.
    const unsigned zoom = chart->ZoomLevel;
    EXPECT_EQ(zoom, 16u);
    key(win::VK_UP);
    key(win::VK_UP);
    EXPECT_EQ(chart->ZoomLevel, zoom + 2);
    key(win::VK_LEFT);
    ASSERT_TRUE(chart->CrossHairOn);
    const int cursor = chart->CursorBar;
    key(win::VK_LEFT);
    EXPECT_EQ(chart->CursorBar, cursor - 1);
    key(win::VK_RIGHT);
    EXPECT_EQ(chart->CursorBar, cursor);
    key(win::VK_ESCAPE);  // the cross-hair off
    // A two-point segment placed with the drawing-tools box: two presses on the day chart,
    // saved to the user's line file.
    frame_->LineBtnClick(nullptr);
    ASSERT_NE(frame_->LineToolBox, nullptr);
    ASSERT_NE(frame_->LineToolBox->Button(2), nullptr);
    {
        // A press on the box's 两点线段 button.
        TLineToolBox* box = frame_->LineToolBox;
        vcl::TSpeedButton* b = box->Button(2);
        const win::LPARAM at = win::MAKELPARAM(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2);
        win::SendMessageA(box->Handle(), win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
        win::SendMessageA(box->Handle(), win::WM_LBUTTONUP, 0, at);
        plat::test::pumpUntilIdle();
        ASSERT_EQ(frame_->LineToolIndex, 2);
    }
    const int first = chart->GetFirstVisibleBar();
    const int x1 = chart->SlotCentre(first + 2), x2 = chart->SlotCentre(chart->AxisCount - 3);
    const int y1 = chart->PaneRects[0].top + 60, y2 = chart->PaneRects[0].top + 120;
    auto press = [h](int x, int y) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
        plat::test::pumpUntilIdle();
    };
    press(x1, y1);
    win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM((x1 + x2) / 2, (y1 + y2) / 2));
    win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x2, y2));
    press(x2, y2);
    ASSERT_EQ(chart->LineCount, 1u);
    ASSERT_EQ(chart->Lines[0]->m_type, 2);
    const uint32_t t1 = chart->Lines[0]->m_anchors[0].time, t2 = chart->Lines[0]->m_anchors[1].time;
    EXPECT_EQ(t1, chart->TimeAxis[first + 2]);
    EXPECT_EQ(t2, chart->TimeAxis[chart->AxisCount - 3]);
    // 5 minutes and back through the chart menu: the line leaves and comes back.
    chart->PeriodItems[4]->Click();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(chart->periodTag, 4);
    EXPECT_EQ(chart->LineCount, 0u);
    chart->PeriodItems[8]->Click();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(chart->periodTag, 8);
    ASSERT_EQ(chart->LineCount, 1u);
    EXPECT_EQ(chart->Lines[0]->m_anchors[0].time, t1);
    EXPECT_EQ(chart->Lines[0]->m_anchors[1].time, t2);
    // PgDn: the next contract of the board's rows, loaded when the key comes up, and pushed;
    // the subscription at the simulator changes once for it.
    // First the simulator holds what the terminal asks (the board's rows left it when the chart
    // came, a change that can still be on its way).
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Held() == Wanted(); }, 60000));
    const size_t sent = sim_->requests("push", 105).size();
    const size_t pushLogins = sim_->requests("push", 103).size();
    const std::set<SubKey> heldBefore = Held();
    frame_->ClearHubTrace();
    key(win::VK_NEXT);
    EXPECT_NE(GetNameRecord(chart->contract), GetNameRecord(row0));
    EXPECT_TRUE(GetNameRecord(chart->contract) == GetNameRecord(row1) || GetNameRecord(row1) == nullptr);
    EXPECT_EQ(chart->LineCount, 0u);
    if (GetNameRecord(row1)) {
        const SubKey next = KeyOf(row1);
        EXPECT_TRUE(plat::test::pumpUntil([&] { return Held().count(next) != 0; }, 60000));
        EXPECT_TRUE(plat::test::pumpUntil([&] { return Held().count(KeyOf(row0)) == 0; }, 60000));
        plat::test::pumpUntilIdle();
        // One change: the new contract (with its side panel's options) added, the old one taken
        // off, nothing cleared and nothing sent twice.
        const std::vector<zqsim::RequestRecord> after = sim_->requests("push", 105);
        std::vector<std::string> ops;
        for (size_t i = sent; i < after.size(); ++i) ops.push_back(after[i].fields.at("op"));
        std::string calls;
        for (const std::string& c : frame_->HubTrace()) calls += c + "; ";
        EXPECT_EQ(ops, (std::vector<std::string>{"32", "17"}))
            << "push logins since the key: " << sim_->requests("push", 103).size() - pushLogins << "; main window: " << calls;
        const std::set<SubKey> heldAfter = Held();
        EXPECT_EQ(heldBefore.count(next), 0u);
        EXPECT_EQ(heldBefore.count(KeyOf(row0)), 1u);
        EXPECT_EQ(heldAfter.count(KeyOf(row0)), 0u);
        for (const SubKey& k : heldBefore)
            if (!(k == KeyOf(row0))) EXPECT_EQ(heldAfter.count(k), 1u) << k.second;
    }
    // Esc twice with the info window shown: the first closes it on the chart, the second gives
    // the board again.
    key(win::VK_RIGHT);
    ASSERT_TRUE(chart->Panel2->Visible());
    key(win::VK_ESCAPE);
    EXPECT_FALSE(chart->Panel2->Visible());
    ASSERT_EQ(frame_->Page->panes[0], static_cast<TMultiViewChild*>(chart));
    key(win::VK_ESCAPE);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Board() != nullptr; }, 60000));
    // The chart opened again from the board has its line back from the line file.
    board = Board();
    ASSERT_NE(board, nullptr);
    board->Model().SelectRow(1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    chart = Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(GetNameRecord(chart->contract), GetNameRecord(row0));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return chart->LineCount == 1; }, 60000));
    EXPECT_EQ(chart->Lines[0]->m_anchors[0].time, t1);
    EXPECT_EQ(chart->Lines[0]->m_anchors[1].time, t2);
    frame_->Quitting = true;
}

}  // namespace
