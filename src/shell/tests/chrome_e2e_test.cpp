// The chrome of the live main window against the simulator: the status bar's three default
// indexes move with the simulator's pushes, and 选项 → "确定" closes the display settings
// with the window repainted.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "shell/dialogs/quoteoption.h"
#include "support/live_window.h"
#include "win/user.h"

namespace {

class ChromeLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    plat::test::Image Strip() {
        win::RedrawWindow(frame_->Panel2->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
        return plat::test::screenshot(frame_->Panel2->Handle(), false);
    }
};

TEST_F(ChromeLive, StatusBarIndexesMoveWithThePushes) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->StatusBar, nullptr);
    EXPECT_TRUE(frame_->StatusBar->Visible());
    ASSERT_TRUE(frame_->Panel2->Visible());
    const plat::test::Image first = Strip();
    ASSERT_GT(first.width, 0);
    EXPECT_FALSE(plat::test::isBlank(first));
    // The pushes reach the indexes: the strip's pixels change.
    auto nowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    double last = nowMs();
    const bool moved = plat::test::pumpUntil(
        [&] {
            if (nowMs() - last < 250) return false;
            last = nowMs();
            return Strip().px != first.px;
        },
        20000);
    EXPECT_TRUE(moved);
}

TEST_F(ChromeLive, OptionsOkClosesTheDialog) {
    ASSERT_TRUE(StartOnline());
    bool shown = false;
    plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
        shown = true;
        EXPECT_EQ(std::string(d.Caption()), "参数设置");
        d.XPButton1->Click();
    });
    frame_->O2Click(nullptr);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(frame_->Visible());
}

}  // namespace
