// The trade window's looks on a 400 x 300 form with box glyphs: the login panel, the
// statement with 确认 and 退出, the docked status line after the login, the floating caption,
// the red caption of a lost link and the lock screen; then the frame on screen: its command
// buttons drawn through float and dock, the floating window moved and sized by the mouse, and
// the status line in the main window's bar while the window is hidden.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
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

// Floated and docked again and again by its button: every command button is drawn (border,
// face and caption), "浮动" or "停靠" included.
TEST_F(TradeWindowLooks, CommandButtonsStayDrawnThroughFloatAndDock) {
    form->SetBounds(0, 0, 1000, 600);  // room for the floating window's default 800 pixels
    Trading();
    Account();
    frame->Panel7Resize();
    plat::test::pumpUntilIdle();
    TradeWindowView* v = frame->View();
    auto drawnColours = [&](zqctl::TXPButton* b) {
        win::POINT pts[2] = {{0, 0}, {b->Width(), b->Height()}};
        win::MapWindowPoints(b->Handle(), form->Handle(), pts, 2);
        const plat::test::Image img = plat::test::screenshot(form->Handle(), false);
        std::set<uint32_t> seen;
        for (int y = std::max(0, pts[0].y); y < std::min(img.height, pts[1].y); ++y)
            for (int x = std::max(0, pts[0].x); x < std::min(img.width, pts[1].x); ++x) seen.insert(img.at(x, y));
        return seen.size();
    };
    for (int round = 0; round < 3; ++round) {
        for (bool floated : {true, false}) {
            SCOPED_TRACE(std::to_string(round) + (floated ? " floated" : " docked"));
            // Pressed with the mouse: the button draws itself released before the frame repaints.
            plat::test::injectClick(v->BtnFloat->Handle(), 10, 10);
            // The click's messages may come after a moment of quiet on a loaded machine.
            ASSERT_TRUE(plat::test::pumpUntil([&] { return frame->floating == floated; }, 60000));
            plat::test::pumpUntilIdle();
            EXPECT_EQ(v->BtnFloat->Caption(), floated ? "停靠" : "浮动");
            for (zqctl::TXPButton* b : {v->XPButton4, v->BtnLock, v->BtnHide, v->BtnFloat, v->BtnClose}) {
                ASSERT_TRUE(b->Visible()) << b->Caption();
                EXPECT_GE(drawnColours(b), 3u) << b->Caption() << " is not drawn";
            }
        }
    }
}

// Floating, the caption band moves the window (the status line over it lets the press
// through) and the right border sizes it; its buttons still take their clicks.
TEST_F(TradeWindowLooks, FloatingWindowMovesByItsCaptionAndSizesByItsBorder) {
    form->SetBounds(0, 0, 1000, 600);
    Float(0);
    plat::test::pumpUntilIdle();
    vcl::TControl* p7 = frame->View()->Panel7;
    const int left = p7->Left(), top = p7->Top(), width = p7->Width(), height = p7->Height();
    win::HWND h = frame->View()->Panel7->Handle();
    plat::test::injectDrag(h, win::POINT{60, 10}, win::POINT{20, 40});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(p7->Left(), left - 40);
    EXPECT_EQ(p7->Top(), top + 30);
    EXPECT_EQ(p7->Width(), width);
    EXPECT_EQ(frame->floatX, left - 40) << "the rectangle is read back after the drag";
    plat::test::injectDrag(h, win::POINT{width - 1, 100}, win::POINT{width + 79, 100});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(p7->Width(), width + 80);
    EXPECT_EQ(p7->Height(), height);
    ASSERT_TRUE(frame->floating);
    zqctl::TXPButton* dock = frame->View()->BtnFloat;
    plat::test::injectClick(dock->Handle(), 10, 10);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(frame->floating);
}

// Hidden past the login, the status line with its buttons stays in sight in the main window's
// bar at the bottom; shown again, the line goes back into the window; a session that ends
// takes the bar away. Before the login nothing is shown.
TEST_F(TradeWindowLooks, HiddenPastTheLoginTheStatusLineStaysInTheMainWindowsBar) {
    TradeWindowView* v = frame->View();
    v->ShowFrame(false);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(v->TradeStatusBar->Visible()) << "not logged in";
    v->ShowFrame(true);
    Trading();
    frame->Panel7Resize();
    v->ShowFrame(false);
    plat::test::pumpUntilIdle();
    ASSERT_TRUE(v->TradeStatusBar->Visible());
    EXPECT_FALSE(v->Panel7->Visible());
    EXPECT_EQ(v->PanelTradeStatus->Parent(), v->TradeStatusBar);
    EXPECT_EQ(v->TradeStatusBar->Top() + v->TradeStatusBar->Height(), form->ClientHeight());
    EXPECT_EQ(v->PanelTradeStatus->Width(), form->ClientWidth());
    for (zqctl::TXPButton* b : {v->XPButton4, v->BtnLock, v->BtnHide, v->BtnFloat, v->BtnClose})
        EXPECT_TRUE(b->Visible() && win::IsWindowVisible(b->Handle())) << b->Caption();
    EXPECT_EQ(v->BtnClose->Left() + v->BtnClose->Width(), form->ClientWidth() - 2);
    v->ShowFrame(true);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(v->TradeStatusBar->Visible());
    EXPECT_EQ(v->PanelTradeStatus->Parent(), v->Panel7);
    EXPECT_TRUE(win::IsWindowVisible(v->BtnHide->Handle()));
    v->ShowFrame(false);
    session.loginStep = 0;
    frame->Panel7Resize();
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(v->TradeStatusBar->Visible());
    EXPECT_EQ(v->PanelTradeStatus->Parent(), v->Panel7);
}

}  // namespace
