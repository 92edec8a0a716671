// Benchmark of a burst of fills (run by hand in the release build, not part of the test suite):
// the main window in process, logged in to the simulator's broker as 00001234, with 10,000
// resting one-lot buys of m1707; the broker then fills them all in one publication slot. It
// prints the time from that slot until the trade window's lists hold every fill (the trades
// list one row per fill, every order of the orders list 已成交) beside the main thread's CPU
// time over it (the ratio is the share of the burst spent waiting), and the longest wait of a
// mouse message posted to the main window every 5 ms during the burst. The burst's span on the
// monotonic clock goes to stderr, for a profile of it alone (perf record -k CLOCK_MONOTONIC,
// perf report --time).
//
//   shell_tradeburst_bench [orders]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "analytics/windows/execposlistform.h"
#include "controls/xpbutton.h"
#include "controls/xpcombobox.h"
#include "controls/xpedit.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/user.h"

namespace {

int g_burstOrders = 10000;

double BurstMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The main thread's own CPU time: the work of the burst, the peer of its wall time.
double MainThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The probe's mouse messages: posted with the tick of their post (MSG.time), measured when the
// main thread takes them from its queue.
constexpr win::LPARAM kBurstProbeAt = (7 << 16) | 7;
std::atomic<uint32_t> g_probeLongest{0};
std::atomic<int> g_probesSeen{0};
win::HHOOK g_probeHook = nullptr;

win::LRESULT BurstProbeHook(int code, win::WPARAM wParam, win::LPARAM lParam) {
    const auto* m = reinterpret_cast<const win::MSG*>(lParam);
    if (code >= 0 && wParam == win::PM_REMOVE && m && m->message == win::WM_MOUSEMOVE && m->lParam == kBurstProbeAt) {
        const uint32_t wait = win::GetTickCount() - m->time;
        uint32_t prev = g_probeLongest.load();
        while (wait > prev && !g_probeLongest.compare_exchange_weak(prev, wait)) {
        }
        ++g_probesSeen;
    }
    return win::CallNextHookEx(g_probeHook, code, wParam, lParam);
}

class TradeBurstBench : public shelltest::LiveWindowTest {
protected:
    bool Until(const std::function<bool()>& cond, uint32_t ms = 600000) { return plat::test::pumpUntil(cond, ms); }
    bool Trading() {
        TradeWindowView* v = frame_->TradeFrame ? frame_->TradeFrame->View() : nullptr;
        if (!v || !Until([&] { return v->FrameVisible(); }, 60000)) return false;
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        shelltest::PressTradeLogin(*frame_, *v);
        TradeSession& s = *frame_->Trade;
        if (!shelltest::ConfirmTradeLoginMessages(*frame_, *v, 12, 60000)) return false;
        return Until([&] { return s.loginStep == 12; }, 60000);
    }
};

TEST_F(TradeBurstBench, FillsOfOneSlot) {
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    std::fprintf(stderr, "trading\n");
    TradeSession& s = *frame_->Trade;
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v->Lists, nullptr);
    const int n = g_burstOrders;
    // Margin for every order, and no fill before the burst.
    ASSERT_EQ(sim_->command("broker deposit 00001234 500000000"), "OK");
    ASSERT_EQ(sim_->command("broker fill 00001234 never"), "OK");
    const CContractInfo* c = s.FindTradeContract("m1707");
    ASSERT_NE(c, nullptr);
    const CContractInfo contract = *c;
    const int ordersBefore = s.orders.GetSize();
    const double t0 = BurstMs();
    for (int i = 0; i < n; ++i) {
        char ref[16] = {}, text[1024] = "手工下单";
        ASSERT_EQ(GetTraderApi().OrderInsert("m1707", &contract, 2700, 1, '0', '0', '1', '2', ref, text), 0) << text;
        // The replies of every 200 sends are handled before the next ones go.
        if (i % 200 == 199) plat::test::pumpUntilIdle(50);
    }
    auto working = [&] {
        int w = 0;
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (s.orders[i].OrderStatus == '3' && s.orders[i].SubmitStatus == '3') ++w;
        return w;
    };
    std::fprintf(stderr, "sent %d orders\n", n);
    ASSERT_TRUE(Until([&] { return s.orders.GetSize() - ordersBefore == n && working() == n; }, 120000))
        << s.orders.GetSize() - ordersBefore << " stored, " << working() << " working";
    // The orders list shows every order ("全部"), so that the filled ones stay in it.
    v->Lists->XPPushRadioButton4->SetChecked(true);
    v->Lists->XPPushRadioButton4->Click();
    ASSERT_FALSE(s.ordersWorkingOnly);
    ASSERT_TRUE(Until([&] { return v->Lists->XPListView1->Items()->Count() == s.orders.GetSize(); }));
    const double placed = BurstMs() - t0;
    const int tradesBefore = s.trades.GetSize();

    // The burst, with the probe posting mouse messages to the main window meanwhile.
    g_probeHook = win::SetWindowsHookExA(win::WH_GETMESSAGE, BurstProbeHook, nullptr, win::GetCurrentThreadId());
    ASSERT_NE(g_probeHook, nullptr);
    std::atomic<bool> probing{true};
    const win::HWND main = frame_->Handle();
    std::thread probe([&] {
        while (probing) {
            win::PostMessageA(main, win::WM_MOUSEMOVE, 0, kBurstProbeAt);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_EQ(sim_->command("broker fill 00001234 full"), "OK");
    const double b0 = BurstMs(), cpu0 = MainThreadCpuMs();
    // The simulator matches the orders on its own thread while the main thread runs its loop,
    // as it would beside a simulator in a process of its own.
    std::thread advance([&] { sim_->advance(500); });
    // Rows of the orders list that show 已成交.
    auto filledRows = [&] {
        int shown = 0;
        vcl::TListItems* rows = v->Lists->XPListView1->Items();
        for (int i = 0; i < rows->Count(); ++i)
            for (int k = 0; k < rows->Item(i)->SubItems()->Count(); ++k)
                if (rows->Item(i)->SubItems()->Strings(k) == "已成交") {
                    ++shown;
                    break;
                }
        return shown;
    };
    const int filledBefore = filledRows();
    auto allFilled = [&] {
        if (s.trades.GetSize() - tradesBefore < n) return false;
        if (v->Lists->XPListView2->Items()->Count() != s.trades.GetSize()) return false;
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (s.orders[i].OrderStatus == '3') return false;
        return v->Lists->XPListView1->Items()->Count() == s.orders.GetSize() && filledRows() == filledBefore + n;
    };
    const bool done = Until(allFilled, 120000);
    const double burst = BurstMs() - b0, cpu = MainThreadCpuMs() - cpu0;
    advance.join();
    std::fprintf(stderr, "burst on the monotonic clock: %.3f to %.3f s\n", b0 / 1e3, (b0 + burst) / 1e3);
    // The probe runs on for a second after the fills are in: the work that follows the burst
    // (files, funds, repaints) counts too.
    const double tail0 = BurstMs();
    Until([&] { return BurstMs() - tail0 >= 1000; }, 5000);
    probing = false;
    probe.join();
    plat::test::vclPump(50);
    win::UnhookWindowsHookEx(g_probeHook);
    int stillWorking = 0;
    for (int i = 0; i < s.orders.GetSize(); ++i) stillWorking += s.orders[i].OrderStatus == '3';
    ASSERT_TRUE(done) << s.trades.GetSize() - tradesBefore << " of " << n << " fills; trades list "
                      << v->Lists->XPListView2->Items()->Count() << " rows of " << s.trades.GetSize()
                      << "; orders list " << v->Lists->XPListView1->Items()->Count() << " rows of "
                      << s.orders.GetSize() << ", " << stillWorking << " working";
    const int shownFilled = filledRows() - filledBefore;
    std::printf("placing %d resting orders (sent and answered): %.0f ms\n", n, placed);
    std::printf("fills of one slot in the lists (%d trades, %d orders shown filled): %.0f ms (target 2000 ms: %s),"
                " %.2fx the main thread's CPU time over it, %.0f ms\n",
                s.trades.GetSize() - tradesBefore, shownFilled, burst, burst < 2000 ? "met" : "missed",
                cpu > 0 ? burst / cpu : 0.0, cpu);
    std::printf("longest wait of a posted mouse message during the burst (%d seen): %u ms (target 50 ms: %s),"
                " %.1fx the probe's interval of 5 ms\n",
                g_probesSeen.load(), g_probeLongest.load(), g_probeLongest.load() <= 50 ? "met" : "missed",
                g_probeLongest.load() / 5.0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_burstOrders = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
