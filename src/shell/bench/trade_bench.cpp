// Benchmark of the trade window (run by hand, not part of the test suite): the main window in
// process against the simulator's loopback broker; "登录" to trading (login step 12) for
// 00001234 with every "确认" pressed at once, and the layout of the logged-in docked window.
// Prints the medians in milliseconds.
//
//   shell_trade_bench [--gtest_repeat=1]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "analytics/windows/execposlistform.h"
#include "support/live_window.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "controls/xpbutton.h"

namespace {

double TwBenchMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double TwMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class TradeBench : public shelltest::LiveWindowTest {};

TEST_F(TradeBench, LoginToTradingAndLayout) {
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    TradeWindowView* v = frame_->TradeFrame->View();
    TradeSession& s = *frame_->Trade;
    ASSERT_TRUE(plat::test::pumpUntil([&] { return v->FrameVisible(); }, 60000));
    plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
    std::vector<double> logins;
    for (int run = 0; run < 5; ++run) {
        // Each login shows the account's options exercisable today.
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        v->XPComboBox1->SetText("00001234");
        v->XPEdit5->SetText("123456");
        v->XPComboBoxSecurityType->SetItemIndex(0);
        v->XPEditSK1->SetText(frame_->TradeFrame->VerifyCode());
        const double t0 = TwBenchMs();
        v->XPButton5->Click();
        int shown = 0;  // the message step last confirmed: one press per message
        ASSERT_TRUE(plat::test::pumpUntil([&] {
            const int step = s.loginStep;
            if (step != shown && (step == 1 || step == 2 || step == 7 || step == 8)) {
                shown = step;
                v->XPButton19->Click();
            } else if (step == 0) {
                shown = 0;
            }
            return s.loginStep == 12;
        }, 120000)) << "run " << run << " step " << s.loginStep << " " << frame_->TradeWindow->Text("Label10");
        logins.push_back(TwBenchMs() - t0);
        if (run < 4) {
            s.loginStep = 8;  // closes without the question
            frame_->TradeFrame->OnTradeCloseClick(false);
            frame_->InitTradeWindow(0);
        }
    }
    std::vector<double> layouts;
    for (int i = 0; i < 200; ++i) {
        const double t0 = TwBenchMs();
        frame_->TradeFrame->Panel7Resize();
        layouts.push_back(TwBenchMs() - t0);
    }
    std::printf("login to trading (the login button to step 12), median of %zu: %.1f ms (target 1000 ms)\n", logins.size(),
                TwMedian(logins));
    std::printf("Panel7Resize of the logged-in docked window, median of %zu: %.3f ms (target 2 ms)\n", layouts.size(),
                TwMedian(layouts));
}

}  // namespace
