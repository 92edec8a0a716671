// Benchmark (not a test) of the mouse order panel "快鼠下单" over the in-process library: a
// pushed quote until the ladder (40 rows shown) is repainted; a double click on a price row
// until the order reaches the library's OrderInsert, once through the grid's handler and once
// as a real double click through the message queue. Prints median and p99 in ms.
// Run by hand (not part of the test suite): trade_mousepanel_bench.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "orderentry/orderentry.h"
#include "orderpanels/forms/mouseorderpanel.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"
#include "win/user.h"

namespace {

// Installed while statics are initialised, so the environment stands before gtest enters the test
// body.
static auto* const kMpbEnv = plat::test::installEnv();

// Milliseconds with a fraction: 2 s and 500,000 ns give 2000.5. The monotonic clock keeps a change
// of the system time out of the differences.
double MpbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int gMpbInserts = 0;

// Takes the place of the library's OrderInsert: it counts the call and writes a fresh order
// reference, "101" for the first one, so that no two orders share a reference. The count is how
// the test knows that an order arrived.
int MpbInsert(const char*, const void*, double, int, char, char, char, char, char* ref, char*) {
    std::snprintf(ref, 16, "%d", 100 + ++gMpbInserts);
    return 0;
}

// The vector comes by value, so sorting leaves the caller's order alone. With 400 runs the median
// is element 200 and p99 element 396; with 100 runs they are 50 and 99. At least one run is
// needed, since size() - 1 wraps on an empty vector.
void MpbPrint(const char* what, std::vector<double> ms, double target) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%-58s median %8.3f ms  p99 %8.3f ms  (target under %g ms, %zu runs)\n", what, median, p99, target,
                ms.size());
}

struct MpbBench : tradetest::PanelFixture {
    TMouseOrderPanel* panel = nullptr;
    ZqOrderInsert saved = nullptr;

    MpbBench() {
        // Kept before the swap, because the function table is shared and the destructor has to put
        // the real entry back.
        saved = GetTraderApi().OrderInsert;
        GetTraderApi().OrderInsert = MpbInsert;
        ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 1);
        // Prices in the raw quote are in thousandths, so 3300 is stored as 3,300,000.
        real[0].limitUp = 3300 * 1000;
        real[0].limitDown = 2800 * 1000;
        Quote(kRb, 3050, 3050, 3051);
        // Ten levels a side: bids fall from 3050 to 3041 with 3 to 12 lots, asks rise from 3051 to
        // 3060 with 1 to 10 lots.
        for (int i = 0; i < 10; ++i) {
            real[0].bid[i] = {(3050 - i) * 1000, static_cast<uint32_t>(3 + i)};
            real[0].ask[i] = {(3051 + i) * 1000, static_cast<uint32_t>(1 + i)};
        }
        mainForm->Show();
        panel = new TMouseOrderPanel(mainForm, 1);
        panel->ResetInputs();
        panel->FollowContract(kRb, false);
        entry->panels.BroadcastQuote(kRb, real[0]);
        // Grows the panel by one row height at a time until 40 rows show. The limit of 40 steps
        // ends the loop even if the grid never gets there; the test then stops at its own check.
        for (int i = 0; i < 40 && panel->MsgDrawGrid1->VisibleRowCount() < 40; ++i)
            panel->SetHeight(panel->Height() + panel->MsgDrawGrid1->DefaultRowHeight());
        panel->Show();
        plat::test::pumpUntilIdle();
    }
    ~MpbBench() {
        GetTraderApi().OrderInsert = saved;
        plat::test::vclPump(50);
    }
};

}  // namespace

TEST(MousePanelBench, Figures) {
    (void)kMpbEnv;
    MpbBench b;
    const int runs = 400;
    const int visible = b.panel->MsgDrawGrid1->VisibleRowCount();
    std::printf("ladder rows %d, rows shown %d\n", b.panel->MsgDrawGrid1->RowCount(), visible);
    // With fewer rows on screen the repaint figure would describe a smaller ladder, so nothing is
    // measured.
    ASSERT_GE(visible, 40);
    const win::HWND grid = b.panel->MsgDrawGrid1->Handle();
    {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const int d = i % 3;  // inside the four rows that keep the centre
            // The quote is prepared before the clock starts. The last price cycles through 3050,
            // 3051 and 3052, so consecutive runs differ.
            b.Quote(tradetest::PanelFixture::kRb, 3050 + d, 3050 + d, 3051 + d);
            const double t0 = MpbNow();
            b.entry->panels.BroadcastQuote(tradetest::PanelFixture::kRb, b.real[0]);
            // Paints the invalid part at once instead of waiting for a paint message, which brings
            // the painting inside the measured time.
            win::UpdateWindow(grid);
            ms.push_back(MpbNow() - t0);
        }
        MpbPrint("pushed quote to the repainted ladder (40+ rows shown)", ms, 2);
    }
    // One step below the best bid. The last run above had i = 399 and so d = 0, which leaves the
    // quote at 3050 again. Both click measurements use this row.
    const int row = b.panel->RowOfPrice(3049);
    {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const int before = gMpbInserts;
            const double t0 = MpbNow();
            b.panel->LadderDblClick(2, row);
            ms.push_back(MpbNow() - t0);
            ASSERT_EQ(gMpbInserts, before + 1) << "one double click, one order";
            // Emptied outside the measured time, so that the order list does not grow from run to
            // run.
            b.session.orders.RemoveAll();
        }
        MpbPrint("ladder double click (handler) to OrderInsert", ms, 1);
    }
    {
        // The click needs a row that is on screen: with top row 10 and 40 visible rows, 10 to 49
        // qualify.
        if (row < b.panel->MsgDrawGrid1->TopRow() || row >= b.panel->MsgDrawGrid1->TopRow() + visible)
            b.panel->MsgDrawGrid1->SetTopRow(row);
        const vcl::TRect r = b.panel->MsgDrawGrid1->CellRect(2, row);
        const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
        std::vector<double> ms;
        for (int i = 0; i < runs / 4; ++i) {
            plat::test::advance(1000);  // no double click with the previous presses
            plat::test::pumpUntilIdle();
            const int before = gMpbInserts;
            const double t0 = MpbNow();
            plat::test::injectDoubleClick(grid, x, y);
            win::MSG m;
            // Ends with the message that produced the order, or when the queue is empty. What is
            // still queued is pumped after the clock was read and is not counted.
            while (gMpbInserts == before && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
                win::TranslateMessage(&m);
                win::DispatchMessageA(&m);
            }
            ms.push_back(MpbNow() - t0);
            plat::test::pumpUntilIdle();
            ASSERT_EQ(gMpbInserts, before + 1) << "one double click, one order";
            b.session.orders.RemoveAll();
        }
        MpbPrint("ladder double click (message queue) to OrderInsert", ms, 1);
    }
}
