// The trade window's looks on a 400 x 300 form with box glyphs: the login panel, the
// statement with 确认 and 退出, the docked status line after the login, the floating caption,
// the red caption of a lost link and the lock screen.
#include <gtest/gtest.h>

#include <memory>

#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "public/configure.h"
#include "vcl/forms.h"
#include "win/winapi.h"

namespace {

static auto* const kGoldEnv = plat::test::installEnv();

class TradeWindowLooks : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        form = new vcl::TForm(nullptr);
        form->SetBorderStyle(vcl::bsNone);
        form->SetBounds(0, 0, 400, 300);
        TradeWindowShell shell;
        shell.mainWindow = [this] { return form->Handle(); };
        shell.shown = [] { return true; };
        shell.tick = [] { return 4242u; };
        shell.today = [] { return 20261217; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        frame->Create(form);
        frame->LoadLoginScreen();
        frame->View()->ShowFrame(true);
        form->Show();
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        frame.reset();
        form->Free();
        plat::test::pumpUntilIdle();
        session.CloseJournal();
        ResetTradeLoggerApi();
        plat::test::resetVcl();
    }
    void Shot(const char* name) {
        frame->Panel7Resize();
        frame->View()->Sync();
        frame->View()->RepaintStatus();
        form->Invalidate();
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(form->Handle(), false), TRADE_GOLDEN_DIR, name);
    }
    void Trading() {
        window.SetText("Label14", "模拟客户甲");
        session.loginStep = 12;
    }
    void Float(int link) {
        Trading();
        vcl::Application->SetTitle("澄岳终端 模拟客户甲");
        Account();
        const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
        win::WritePrivateProfileStringA("UI", "FloatPos", "10,10,380,230", consign.c_str());
        session.connectionState = link;
        frame->OnTradeFloatClick(true);
        ASSERT_TRUE(frame->floating);
    }
    vcl::TForm* form = nullptr;
    std::unique_ptr<TradeWindow> frame;
};

TEST_F(TradeWindowLooks, LoginPanel) { Shot("tw_login"); }

TEST_F(TradeWindowLooks, StatementWithConfirmAndQuit) {
    session.loginStep = 1;
    window.SetText("XPRichEdit1", "结算单\r\n客户号 00001234\r\n可用资金 698016.81");
    window.SetText("XPButton19", "确认");
    window.SetText("XPButton18", "退出");
    Shot("tw_statement");
}

TEST_F(TradeWindowLooks, DockedStatusLine) {
    Trading();
    Shot("tw_status_docked");
}

TEST_F(TradeWindowLooks, FloatingCaption) {
    Float(0);
    Shot("tw_floating");
}

TEST_F(TradeWindowLooks, FloatingCaptionOfALostLink) {
    Float(-1);
    Shot("tw_floating_lost");
}

TEST_F(TradeWindowLooks, LockScreen) {
    Trading();
    frame->OnTradeLockClick();
    Shot("tw_locked");
}

}  // namespace
