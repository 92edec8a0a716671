// Benchmark (not a test; run by hand in the release build): the repaint of a 2,000-row orders
// list with its colour rules, and a trade return through the dispatcher to the trades list's
// pixels (the row mirrored into the list view and painted). Prints medians and p99s.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controls/xplistview.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/user.h"

namespace {

// One test builds a real trade window on the fixture's form and session and times two paths to the
// screen. Orders are put straight into the session and copied to the list in one go, after which
// the finished list is repainted over and over. Trades instead come in one at a time as replies,
// are synced to their list and painted at once. Both loops force the paint inside the timed span,
// as a paint left in the message queue would go unmeasured.
static auto* const kListsPaintBenchEnv = plat::test::installEnv();

double LpNowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// With few samples the high quantile sits at the edge: for 40 repaints 0.99 reads index 39, the
// slowest, and for 200 trades index 198, the second slowest.
double LpQuantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

class ListsPaintBench : public ::testing::Test, public tradetest::PanelFixture {};

TEST_F(ListsPaintBench, OrdersRepaintAndTradeReturnToPixels) {
    plat::test::resetVcl();
    plat::test::setFontSource(plat::test::FontSource::Real);
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    // The shell's answers are constants, so tick and date are the same in each run.
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    mainForm->SetBorderStyle(vcl::bsNone);
    mainForm->SetBounds(0, 0, 1200, 800);
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    lists->MakeDockedPanels();
    // The remainders mix codes, flags, volumes and prices so that rows differ: row 0 is cu1707
    // with volume 1, status '5' and price 3500, row 1 is rb2505 with volume 2, status '3' and
    // price 3501.
    for (int i = 0; i < 2000; ++i) {
        CZorqOrderField o = tradetest::MakeOrder(std::to_string(1000 + i).c_str(), i % 2 ? "rb2505" : "cu1707",
                                                 i % 3 ? '0' : '1', i % 4 ? '0' : '1', 1 + i % 5, 0,
                                                 i % 3 ? '3' : '5', '0', 3500 + i % 50);
        session.orders.Add(o);
    }
    entry->fills.FillOrders();
    mainForm->Show();
    session.loginStep = 13;
    frame.View()->ShowFrame(true);
    frame.View()->Panel7->SetBounds(0, 0, 1200, 800);
    frame.Panel7Resize();
    lists->Layout(13, vcl::TRect{0, 0, 1200, 800});
    // Drains the paints left over from showing and layout, which would otherwise burden the first
    // sample.
    plat::test::pumpUntilIdle();
    zqctl::TXPListView* orders = lists->XPListView1;
    ASSERT_EQ(orders->Items()->Count(), 2000);
    std::vector<double> repaint;
    for (int r = 0; r < 40; ++r) {
        const double t0 = LpNowMs();
        // RDW_UPDATENOW makes the window paint before the call returns; RDW_INVALIDATE alone would
        // just mark it for later.
        win::RedrawWindow(orders->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
        repaint.push_back(LpNowMs() - t0);
    }
    std::printf("repaint of the 2,000-row orders list: median %.2f ms, p99 %.2f ms (target under 20 ms)\n",
                LpQuantile(repaint, 0.5), LpQuantile(repaint, 0.99));

    session.loginStep = 14;
    lists->Layout(14, vcl::TRect{0, 0, 1200, 800});
    plat::test::pumpUntilIdle();
    zqctl::TXPListView* trades = lists->XPListView2;
    std::vector<double> toPixels;
    for (int r = 0; r < 200; ++r) {
        // Order numbers run from 1000 to 1597 in threes, all among those added above, and the
        // trade numbers T0 to T199 are distinct, which the final count of 200 relies on.
        CZorqTradeField t = tradetest::MakeTrade(std::to_string(1000 + r * 3).c_str(), "rb2505", '0', '0', 1, 3500,
                                                 "10:00:00", ("T" + std::to_string(r)).c_str());
        const double t0 = LpNowMs();
        Reply(kReplyTradeReturn, 0, Rec(t));
        lists->SyncLists();
        // Paints at once whatever the sync has invalidated, and does nothing if no part is
        // invalid.
        win::UpdateWindow(trades->Handle());
        toPixels.push_back(LpNowMs() - t0);
    }
    std::printf("trade return to the trades list's pixels: median %.2f ms, p99 %.2f ms (target under 16 ms)\n",
                LpQuantile(toPixels, 0.5), LpQuantile(toPixels, 0.99));
    EXPECT_EQ(session.trades.GetSize(), 200);
    session.orders.RemoveAll();
}

}  // namespace
