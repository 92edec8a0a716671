// The trade settings dialog in the running main window after a trade login against the
// simulator's broker: the trade window's 参数设置 entry opens 交易参数设置 with the session's
// settings, and 确定 writes the account's Consign.ini and journals the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "analytics/windows/execposlistform.h"
#include "charts/view/drawview.h"
#include "controls/xpbutton.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/filehelpers.h"
#include "shell/dialogs/tradeoption.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/profile.h"

namespace {

class TradeSettingsLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
};

TEST_F(TradeSettingsLive, SettingsAfterTradeLoginWriteTheAccountFile) {
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    ChartShowEmbeddedOrderPanel = 7;  // none loaded yet
    plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
    // The account holds options exercisable today: their list comes at the end of the login.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    shelltest::PressTradeLogin(*frame_, *v);
    TradeSession& s = *frame_->Trade;
    ASSERT_TRUE(shelltest::ConfirmTradeLoginMessages(*frame_, *v, 12, kTradeLoginWaitMs));
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs));
    const std::string consign = s.AccountConsignPath();
    const int modeBefore = s.orderEntryMode;
    // The charts read the account's 在信息窗口下方显示嵌入式下单板 as the login loaded it.
    EXPECT_EQ(ChartShowEmbeddedOrderPanel, s.Settings().showEmbeddedOrderPanel);
    const bool embeddedBefore = s.Settings().showEmbeddedOrderPanel != 0;

    // 参数设置: the dialog shows the session's settings; 键盘下单 flipped, 确定.
    bool shown = false;
    plat::test::expectModal<TOptionDlg>([&](TOptionDlg& d) {
        shown = true;
        // Listed by the main window while open: closing the trade system closes it first.
        EXPECT_NE(std::find(PopupDialogs.begin(), PopupDialogs.end(), &d), PopupDialogs.end());
        EXPECT_EQ(d.CheckKeyboard->Checked(), modeBefore == 1);
        EXPECT_EQ(d.ListViewColumns->Items()->Count(), 0);  // the column page not entered
        d.CheckKeyboard->SetChecked(modeBefore != 1);
        EXPECT_EQ(d.CheckEmbedded->Checked(), embeddedBefore);
        d.CheckEmbedded->SetChecked(!embeddedBefore);
        d.XPButton1->Click();
    });
    if (modeBefore != 1)
        plat::test::expectMessageBox(plat::test::Match("您已启用“键盘下单”", "警告"), win::IDOK);
    frame_->TradeFrame->SelectFunctionPage(7);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(PopupDialogs.empty());
    EXPECT_EQ(s.orderEntryMode, modeBefore == 1 ? 0 : 1);
    EXPECT_EQ(ChartShowEmbeddedOrderPanel, embeddedBefore ? 0 : 1);  // charts opened from now on
    EXPECT_EQ(static_cast<int>(win::GetPrivateProfileIntA("Script", "SimpleUI", -1, consign.c_str())),
              modeBefore == 1 ? 1 : 0);
    EXPECT_EQ(static_cast<int>(win::GetPrivateProfileIntA("Script", "StopTrigger", -1, consign.c_str())),
              s.Settings().stopTrigger);
    EXPECT_EQ(static_cast<int>(win::GetPrivateProfileIntA("UI", "LayOut2", -1, consign.c_str())),
              frame_->TradeFrame->keys.layOut2);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(consign, text));
    EXPECT_NE(text.find("AutoAdjustPrice=0"), std::string::npos);
    ChartShowEmbeddedOrderPanel = 1;
}

}  // namespace
