// The trade window's 修改密码 and 帮助及说明 pages: the refusals in their order, the mismatch
// emptying both new edits, the kernel's ChangeP=0, the request with at most 63 characters
// and every copy emptied, the failure code, the help links, and the page controls (40
// characters, hidden behind '*', shown by their step).
#include <gtest/gtest.h>

#include <memory>

#include "controls/xpbutton.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/traderapi.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/forms.h"
#include "win/winapi.h"

namespace {

// Runs the password and help steps of a trade window with the library's change function replaced
// by a recorder. The first group of tests works on the window's named texts and calls the handlers
// directly; the second builds a form and goes through the actual controls. Both judge the outcome
// by the boxes shown, the calls recorded and what is left in the edits. The recorder's list and
// its result are globals shared by all tests here, so SetUp resets them each time.
static auto* const kPagesEnv = plat::test::installEnv();
using plat::test::Match;

// The texts are held as strings of their own, copied during the call, so they can still be checked
// after the caller has emptied its buffers.
struct PasswordCall {
    int kind;
    std::string old, fresh;
};
std::vector<PasswordCall> gCalls;
int gChangeResult = 0;
int RecordChange(int kind, const char* old, const char* fresh) {
    gCalls.push_back({kind, old, fresh});
    return gChangeResult;
}

// The window gets no order entry (nullptr), as these pages don't need one. Step 23 is the password
// page.
class TradePasswordPage : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        gCalls.clear();
        gChangeResult = 0;
        GetTraderApi().ChangePassword = RecordChange;
        TradeWindowShell shell;
        shell.mainWindow = [this] { return spy->hwnd(); };
        shell.openURL = [this](const std::string& a) {
            // The address is recorded before the result is returned, so a failed open counts as an
            // attempt too.
            opened.push_back(a);
            return openResult;
        };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        session.loginStep = 23;
    }
    void TearDown() override {
        frame.reset();
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    // Writes to the window's texts, not to the edit controls, so the 40-character limit of the
    // controls does not apply and longer texts can reach the handler.
    void Type(int kind, const std::string& old, const std::string& fresh, const std::string& again) {
        window.Selection("XPComboBoxPasswordKind") = kind;
        window.SetText("XPEditOldPassword", old);
        window.SetText("XPEditNewPassword", fresh);
        window.SetText("XPEditNewPassword2", again);
    }
    // Joined as current|new|repeated: "a||" means that the current password stayed and both new
    // ones were emptied, "||" that nothing is left.
    std::string Typed() {
        return window.Text("XPEditOldPassword") + "|" + window.Text("XPEditNewPassword") + "|" +
               window.Text("XPEditNewPassword2");
    }
    std::unique_ptr<TradeWindow> frame;
    std::vector<std::string> opened;
    bool openResult = true;
};

// Most rows break more than one rule, which fixes the order of the checks: kind, current password,
// new password, then the match. The third row, for example, lacks the current password and also
// has "b" against "c", yet only the first of these is reported. Valid kinds are 0 and 1; -1 is no
// choice and 2 is just past the end.
TEST_F(TradePasswordPage, RefusalsInTheirOrder) {
    struct Row {
        int kind;
        const char *old, *fresh, *again, *text, *left;
    };
    const Row rows[] = {
        {-1, "", "", "x", "请选择要修改的密码的类型。  ", "||x"},
        {2, "a", "b", "b", "请选择要修改的密码的类型。  ", "a|b|b"},
        {0, "", "b", "c", "请输入当前密码。  ", "|b|c"},
        {1, "a", "", "c", "请输入新密码。  ", "a||c"},
        // Only the mismatch empties the two new edits; the current password stays.
        {0, "a", "b", "c", "两次输入的新密码不一致，请重新输入。  ", "a||"},
    };
    for (const Row& r : rows) {
        Type(r.kind, r.old, r.fresh, r.again);
        plat::test::expectMessageBox(Match(r.text, "错误"), win::IDOK);
        frame->XPButton25Click();
        EXPECT_EQ(Typed(), r.left) << r.text;
    }
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(TradePasswordPage, TheRequestAndItsAnswer) {
    // Accepted: the request carries the kind and at most 63 characters; every edit is emptied
    // and no box is shown (the answer comes as a trader reply).
    const std::string longOld(70, 'o'), longNew(64, 'n');
    Type(1, longOld, longNew, longNew);
    frame->XPButton25Click();
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].kind, 1);
    EXPECT_EQ(gCalls[0].old, std::string(63, 'o'));
    EXPECT_EQ(gCalls[0].fresh, std::string(63, 'n'));
    EXPECT_EQ(Typed(), "||");
    // A GBK character is not cut in half at the 63rd byte.
    Type(0, std::string(62, 'o') + "密", "新", "新");
    frame->XPButton25Click();
    ASSERT_EQ(gCalls.size(), 2u);
    // 62 bytes and a two-byte character make 64. A cut at 63 would leave half of the character, so
    // it is dropped whole and 62 bytes remain.
    EXPECT_EQ(gCalls[1].old, std::string(62, 'o'));
    // Refused by the library: its code in the box, the edits emptied all the same.
    gChangeResult = -3;
    Type(0, "old", "new", "new");
    plat::test::expectMessageBox(Match("修改密码失败 (-3) 。  ", "错误"), win::IDOK);
    frame->XPButton25Click();
    EXPECT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(Typed(), "||");
}

TEST_F(TradePasswordPage, TheKernelForbidsChanging) {
    // The setting is read at the click, not when the window is built: the second file below takes
    // effect on the same window.
    tree.tree().writeFile("cfg/Consign.ini", "[UI]\r\nChangeP=0\r\n");
    Type(0, "old", "new", "new");
    plat::test::expectMessageBox(Match("修改密码失败。  ", "错误"), win::IDOK);
    frame->XPButton25Click();
    // The refusal comes before the library is called, and the edits are emptied all the same.
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(Typed(), "||");
    // Any other value lets it through.
    tree.tree().writeFile("cfg/Consign.ini", "[UI]\r\nChangeP=1\r\n");
    Type(0, "old", "new", "new");
    frame->XPButton25Click();
    EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(TradePasswordPage, TheWindowsCloseEmptiesThePasswordEdits) {
    // The new passwords differ on purpose: the wipe runs no checks and shows no box.
    Type(0, "old", "new", "new2");
    frame->WipeSecrets();
    EXPECT_EQ(Typed(), "||");
}

TEST_F(TradePasswordPage, TheLibrarysAnswerComesAsReply14) {
    Type(0, "old", "new", "new");
    frame->XPButton25Click();
    ASSERT_EQ(gCalls.size(), 1u);
    // The library's message is handed over as a handle that the receiver must give back; the test
    // asks for exactly one free after the reply. A reply with status 1 shows this text, while
    // status 0 carries no text and shows the fixed success message.
    const intptr_t failed = lib.NewText("原密码错误");
    plat::test::expectMessageBox(Match("原密码错误", "修改密码失败"), win::IDOK);
    Reply(kReplyPasswordChanged, 1, failed);
    EXPECT_EQ(lib.frees(failed), 1);
    plat::test::expectMessageBox(Match("修改交易密码成功，下次登录请使用新密码。  ", "修改密码成功"), win::IDOK);
    Reply(kReplyPasswordChanged, 0, 0);
}

TEST_F(TradePasswordPage, HelpLinksOpenTheirAddresses) {
    // The labels are filled from the start. They are then overwritten with known addresses, which
    // shows that a click opens the label's current text.
    EXPECT_FALSE(window.Text("Label38").empty());
    EXPECT_FALSE(window.Text("Label41").empty());
    window.SetText("Label38", "https://www.example.com/");
    window.SetText("Label41", "https://help.example.com/");
    frame->Label38Click();
    frame->Label41Click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.example.com/", "https://help.example.com/"}));
    // A failed open only brings the trade window back; no box.
    openResult = false;
    frame->Label41Click();
    EXPECT_EQ(opened.size(), 3u);
}

// Adds a shown form with the window's controls on it to the base fixture. In TearDown the base
// goes first, because it destroys the window whose controls sit on the form; freeing the form
// earlier would take them away from under the view.
class TradePagesControls : public TradePasswordPage {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        TradePasswordPage::SetUp();
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 600, 400);
        frame->Create(form);
        form->Show();
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        TradePasswordPage::TearDown();
        form->Free();
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
    }
    vcl::TForm* form = nullptr;
};

TEST_F(TradePagesControls, ThePagesOfTheirSteps) {
    TradePagesView* pages = frame->View()->Pages();
    ASSERT_NE(pages, nullptr);
    for (vcl::TEdit* e : {pages->XPEditOldPassword, pages->XPEditNewPassword, pages->XPEditNewPassword2}) {
        // The controls stop typing at 40 characters, below the 63 that the request can carry.
        EXPECT_EQ(e->MaxLength(), 40);
        EXPECT_EQ(e->PasswordChar(), '*');
    }
    EXPECT_EQ(pages->XPComboBoxPasswordKind->Items()->Count(), 2);
    // Changing loginStep alone moves nothing; the panels follow at the next Layout. Step 23 shows
    // the password page, 19 the help page and 12 neither.
    frame->View()->Layout();
    EXPECT_TRUE(pages->PanelPassword->Visible());
    EXPECT_FALSE(pages->PanelHelp->Visible());
    session.loginStep = 19;
    frame->View()->Layout();
    EXPECT_FALSE(pages->PanelPassword->Visible());
    EXPECT_TRUE(pages->PanelHelp->Visible());
    EXPECT_EQ(pages->Label41->Caption(), window.Text("Label41"));
    session.loginStep = 12;
    frame->View()->Layout();
    EXPECT_FALSE(pages->PanelPassword->Visible());
    EXPECT_FALSE(pages->PanelHelp->Visible());
}

// The same path as a user's: the texts are set in the controls, and the button has to carry them
// to the handler. Afterwards the controls themselves must be empty, not just the window's stored
// texts.
TEST_F(TradePagesControls, TheTypedPasswordsGoThroughTheButton) {
    TradePagesView* pages = frame->View()->Pages();
    frame->View()->Layout();
    pages->XPComboBoxPasswordKind->SetItemIndex(0);
    pages->XPEditOldPassword->SetText("old");
    pages->XPEditNewPassword->SetText("new");
    pages->XPEditNewPassword2->SetText("new");
    pages->XPButton25->Click();
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].old, "old");
    EXPECT_EQ(gCalls[0].fresh, "new");
    EXPECT_EQ(pages->XPEditOldPassword->Text(), "");
    EXPECT_EQ(pages->XPEditNewPassword2->Text(), "");
}

}  // namespace
