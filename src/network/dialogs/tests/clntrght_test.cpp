/*
 * Checks the login dialog TClientRight without running a login. The first fixture writes a server
 * list, optionally binds the server manager, and posts the messages a login would send, then looks
 * at the status line, timers, buttons and reports. The second creates dialogs from prepared
 * settings and calls their click handlers directly. The third records the text drawn in the
 * account field as the focus leaves and returns.
 */
#include "network/dialogs/clntrght.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/dialogs/shellhooks.h"
#include "network/dialogs/svrmgrdialog.h"
#include "network/servermgr.h"
#include "plat/test_screen.h"
#include "public/savedtext.h"
#include "plat/plat_test.h"
#include "support/dialog_fixture.h"

namespace {

using plat::test::Match;

// Global because the server manager's table takes a plain function, which cannot carry a test's
// state. It outlives a test, so SetUp empties it.
std::vector<std::string> g_reported;
int RecordReport(const char* id, int) {
    g_reported.emplace_back(id);
    return 0;
}

// A failure text as the login posts it (the dialog's once posted).
win::WPARAM NewText(const char* text) {
    // release() gives up ownership and leaves a bare number in wParam; nothing on the test's side
    // frees the record, so the text should be made only for a message that is really posted.
    return reinterpret_cast<win::WPARAM>(LoginFailureRecord::Make(text).release());
}

const char kFailAll[] = "无法连接服务器，请检查网络。如需使用交易系统，请点击“脱机浏览”。  ";

// A login dialog on a server manager with two servers, "dx1" in use, and its reports of
// unusable servers recorded.
class LoginProgressTest : public dlgtest::DialogFixture {
protected:
    // The list has to be on disk before Bind, which initialises the library from this folder.
    void SetUp() override {
        DialogFixture::SetUp();
        tree.writeFile("bin/SvrMgr.ini",
                       "[Groups]\r\nCount=1\r\n"
                       "[Group1]\r\nName=电信主站\r\nISP=电信\r\nKind=1\r\nServers=dx1,dx2\r\n"
                       "[Server dx1]\r\nName=电信一\r\nAddress=127.0.0.1\r\nPort=4001\r\n"
                       "[Server dx2]\r\nName=电信二\r\nAddress=127.0.0.2\r\nPort=4002\r\n");
        g_reported.clear();
    }
    // The dialog goes first, while the library it asks for server names is still up. Tests that
    // never call Bind have nothing to finalise.
    void TearDown() override {
        dlg.reset();
        if (IsSvrMgrBound()) GetSmiTable().SMI_Finalize();
        DialogFixture::TearDown();
    }
    // The order matters: the table is loaded before its entries are called, and the recording
    // function goes in last so that loading cannot put the entry back. A failed ASSERT here leaves
    // Bind only; the test itself runs on.
    void Bind() {
        ASSERT_TRUE(LoadSvrMgrInterface());
        ASSERT_EQ(GetSmiTable().SMI_Initialize(tree.binDos().c_str()), 0);
        GetSmiTable().SMI_CheckIntoRTDataSvr("dx1");
        GetSmiTable().SMI_ReportSvrNotUsable = RecordReport;
    }
    // Show rather than ShowModal, so the test keeps control and can read ModalResult while the
    // dialog stays open. Settings and Bind must come before this call when the dialog is to see
    // them at creation.
    TClientRight& Open(uint8_t mode = 0) {
        dlg = std::make_unique<TClientRight>(nullptr, mode);
        dlg->Show();
        plat::test::vclPump();
        return *dlg;
    }
    // The message goes through the queue, as one from another thread would, and is pumped before
    // returning, so the effects can be checked at once.
    void Post(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) {
        win::PostMessageA(dlg->Handle(), msg, w, l);
        plat::test::vclPump();
    }
    std::unique_ptr<TClientRight> dlg;
};

TEST_F(LoginProgressTest, EachProgressMessageShowsItsStatusLine) {
    Bind();
    TClientRight& d = Open();
    d.ShowStatus("before");
    struct Row {
        win::UINT msg;
        win::WPARAM w;
        win::LPARAM l;
        const char* line;  // nullptr: unchanged
    };
    // The number of a configuration file is lParam less 14, with no lower limit: 17 gives 3 and -1
    // gives -15. The market row names no market that exists here, so the name between the two
    // spaces is empty.
    const Row rows[] = {
        {UM_LOGIN_TRYING, 0, 0, "尝试连接 电信一"},
        {UM_LOGIN_TRYING, 1, 0, "尝试连接 电信一 的缓存IP"},
        {UM_LOGIN_HANDSHAKE, 0, 0, "尝试连接 电信一: 通讯握手中"},
        {UM_LOGIN_VERSION, 0, 0, "电信一 连接中: 检查版本信息"},
        {UM_LOGIN_VERSION, 1, 0, "电信一 连接中: 客户端版本需要升级"},
        {UM_LOGIN_VERSION, 3, 0, nullptr},
        {UM_LOGIN_DOWNLOAD, 0, 0, "电信一 登录中: 更新市场设置"},
        {UM_LOGIN_DOWNLOAD, 0, 8, "电信一 登录中: 更新沪深300指标权重"},
        {UM_LOGIN_DOWNLOAD, 0, 13, "电信一 登录中: 更新债券信息"},
        {UM_LOGIN_DOWNLOAD, 0, 17, "电信一 登录中: 更新配置文件 3"},
        {UM_LOGIN_DOWNLOAD, 0, -1, "电信一 登录中: 更新配置文件 -15"},
        {UM_LOGIN_DATACENTER, 0, 0, "电信一 登录中: 开始数据初始化"},
        {UM_LOGIN_DATACENTER, 1, 0, "电信一 登录中: 初始化期权数据"},
        {UM_LOGIN_DATACENTER, 2, 0, "电信一 登录中: 初始化状态栏品种"},
        {UM_LOGIN_DATACENTER, 3, 0, "电信一 登录中: 初始化国债数据"},
        {UM_LOGIN_DATACENTER, 4, 0, nullptr},
        {UM_LOGIN_MARKET_SYNC, 3, 200, "电信一 登录中: 同步  信息"},
        {win::WM_USER + 1708, 0, 0, nullptr},
        {win::WM_USER + 1710, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.msg - win::WM_USER);
        // Rows without a line are compared with what the row before left: version step 3 must keep
        // the upgrade text of step 1.
        const std::string before = d.StatusLine();
        Post(row.msg, row.w, row.l);
        EXPECT_EQ(d.StatusLine(), row.line ? std::string(row.line) : before);
    }
    // The upgrade that could not start its updater also says so in a box.
    plat::test::expectMessageBox(Match("无法启动自动升级程序", "提示", win::MB_ICONERROR | win::MB_TOPMOST, ~0u), win::IDOK);
    Post(UM_LOGIN_VERSION, 2);
    EXPECT_EQ(d.StatusLine(), "电信一 连接中: 客户端版本需要升级");
    // The failed upgrade leaves the dialog open; the completion message below is what sets a
    // result.
    EXPECT_EQ(d.ModalResult, 0);
    Post(UM_LOGIN_COMPLETE);
    EXPECT_EQ(d.ModalResult, kLoginResultOnline);
}

TEST_F(LoginProgressTest, FailuresFreeTheirTextAndReportTheServerUnlessRefused) {
    Bind();
    TClientRight& d = Open();
    struct Row {
        const char* text;  // nullptr: wParam 0
        win::LPARAM result;
        const char* line;
        bool reported;
    };
    // Result 4 is the refusal and the one row that reports nothing. The shown text has "登陆"
    // replaced by "登录", so "登陆失败" reads "登录失败". An empty text and a wParam of 0 both drop the
    // colon and what follows it.
    const Row rows[] = {
        {"请重新登陆系统", 4, "登录 电信一 出错: 请重新登录系统", false},
        {"", 1, "登录 电信一 出错", true},
        {nullptr, 3, "登录 电信一 出错", true},
        {"登陆失败", 0, "登录 电信一 出错: 登录失败", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        g_reported.clear();
        // Disabled first, so that the checks below prove the failure itself gives the input back.
        d.EnableInput(false);
        ASSERT_FALSE(d.Button1->Enabled());
        Post(UM_LOGIN_FAILED, row.text ? NewText(row.text) : 0, row.result);
        EXPECT_EQ(d.StatusLine(), row.line);
        EXPECT_EQ(g_reported, row.reported ? std::vector<std::string>{"dx1"} : std::vector<std::string>{});
        EXPECT_TRUE(d.Button1->Enabled());
        EXPECT_TRUE(d.XPButton1->Enabled());
        EXPECT_FALSE(d.Edit1->ReadOnly());
        EXPECT_FALSE(d.Timer3->Enabled());
    }
}

TEST_F(LoginProgressTest, WithoutTheLibraryTheServerNameIsEmptyAndAFailOverGivesUpKeepingTheAttempts) {
    TClientRight& d = Open();
    EXPECT_EQ(d.backupServersLeft, 5);
    Post(UM_LOGIN_TRYING);
    EXPECT_EQ(d.StatusLine(), "尝试连接 ");
    plat::test::expectMessageBox(Match(kFailAll, "错误", win::MB_ICONERROR | win::MB_TOPMOST, ~0u), win::IDOK);
    // Result 2 leads to a fail-over, unlike the results in the test above, whose failure line
    // stays. With no library there is no other server to ask for, so the dialog gives up with its
    // 5 attempts untouched.
    Post(UM_LOGIN_FAILED, NewText("连接失败"), 2);
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(d.StatusLine(), "所有服务器的连接尝试均已失败");
    EXPECT_EQ(d.backupServersLeft, 5);
    EXPECT_TRUE(d.Button1->Enabled());
}

TEST_F(LoginProgressTest, AskingBeforeAFailOverAndNoAttemptsLeftBothGiveUpAndResetTheAttempts) {
    Bind();
    // Written before Open because the attempt count is read when the dialog is created. With
    // AutoChangeServer at 0 the dialog asks before it changes servers.
    SetIni(13, "Option", "AutoChangeServer", "0");
    SetIni(13, "Option", "BackupServerCount", "2");
    TClientRight& d = Open();
    EXPECT_EQ(d.backupServersLeft, 2);
    // Differs from the configured 2, so that the reset after giving up can be seen.
    d.backupServersLeft = 1;
    plat::test::expectMessageBox(Match("登录失败，是否尝试其它服务器？", "错误", win::MB_YESNO | win::MB_ICONQUESTION, ~0u),
                                 win::IDNO);
    plat::test::expectMessageBox(Match(kFailAll, "错误"), win::IDOK);
    Post(UM_LOGIN_FAILOVER);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(d.backupServersLeft, 2);
    // With no attempt left the question is skipped: just the give-up box is expected, and the
    // count goes from 0 back to 2.
    d.backupServersLeft = 0;
    plat::test::expectMessageBox(Match(kFailAll, "错误"), win::IDOK);
    Post(UM_LOGIN_FAILOVER);
    EXPECT_EQ(d.StatusLine(), "所有服务器的连接尝试均已失败");
    EXPECT_EQ(d.backupServersLeft, 2);
}

TEST_F(LoginProgressTest, TheTimeOutCountsFromTheFirstTryAndTheDotsCycle) {
    Bind();
    TClientRight& d = Open();
    Post(UM_LOGIN_TRYING);
    plat::test::vclAdvance(3000);
    Post(UM_LOGIN_TRYING, 1);
    EXPECT_EQ(d.StatusLine(), "尝试连接 电信一 的缓存IP");
    // 3000 + 2100 = 5100 ms since the first try, just over the 5 s limit, but 2100 ms since the
    // second. The time-out shows that the second try did not restart the clock.
    plat::test::vclAdvance(2100);
    EXPECT_EQ(d.StatusLine(), "连接服务器超时");
    EXPECT_FALSE(d.Timer1->Enabled());
    // After a time-out the next try starts a new one; WM_USER+1709 ends it.
    SetIni(13, "Option", "LoginTimeout", "1000");
    Post(UM_LOGIN_TRYING);
    // The limit is read when a try starts, so the change reaches a dialog that is already open.
    EXPECT_EQ(d.Timer1->Interval(), 1000u);
    Post(UM_LOGIN_CONNECTED);
    // 1500 ms is past the 1000 ms limit; the unchanged line shows that the connection stopped the
    // timer.
    plat::test::vclAdvance(1500);
    EXPECT_EQ(d.StatusLine(), "尝试连接 电信一");
    // Working: the dots follow the text, one to three, every 250 ms.
    d.EnableInput(false);
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i) {
        plat::test::vclAdvance(250);
        lines.push_back(d.StatusLine());
    }
    // The fourth tick is back at one dot, so the dots are put after the plain text anew and do not
    // pile up.
    EXPECT_EQ(lines, (std::vector<std::string>{"尝试连接 电信一.", "尝试连接 电信一..", "尝试连接 电信一...",
                                                "尝试连接 电信一."}));
}

}  // namespace

namespace {

// The login form without a server manager: what it reads at creation, what it refuses to
// start with, its results and its pictures.
class LoginFormTest : public dlgtest::DialogFixture {
protected:
    // The dialog is created but not shown, which is enough for the settings to be read; a fresh
    // one is needed to read changed settings.
    std::unique_ptr<TClientRight> Make(uint8_t mode = 0) { return std::make_unique<TClientRight>(nullptr, mode); }
};

TEST_F(LoginFormTest, CreationFillsTheEditsFromTheSavedAccount) {
    const std::string twenty = "abcdefghij0123456789";
    struct Row {
        const char* name;
        std::string safePwd, plain, savePass, downEach;
        std::string edit1, edit2;
        bool remember, downEachChecked;
    };
    // With SavePass at "0" neither the name nor the password is filled in, though both are stored.
    // The encrypted password wins over the plain one: the last row has both and shows "demo". An
    // empty SavePass or DownEach counts as on, while a DownEach of "2" counts as off.
    const std::vector<Row> rows = {
        {"saved, not remembered", EncryptSavedText("demo"), "", "0", "1", "", "", false, true},
        {"older plain password", "", "abc", "1", "2", "demo", "abc", true, false},
        {"saved password of 20 bytes", EncryptSavedText(twenty.c_str()), "", "1", "0", "demo", twenty, true, false},
        {"remember by default", EncryptSavedText("demo"), "plain", "", "", "demo", "demo", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All five settings are written for each row, so none carries over from the row before.
        SetIni(13, "Server", "UserName", "demo");
        SetIni(13, "Server", "SafePwd", row.safePwd);
        SetIni(13, "Server", "Password", row.plain);
        SetIni(13, "Server", "SavePass", row.savePass);
        SetIni(4, "Parameter", "DownEach", row.downEach);
        auto d = Make();
        EXPECT_EQ(d->Edit1->Text(), row.edit1);
        EXPECT_EQ(d->Edit2->Text(), row.edit2);
        EXPECT_EQ(d->CheckBox1->Checked(), row.remember);
        EXPECT_EQ(d->savePassword, row.remember ? 1 : 0);
        EXPECT_EQ(d->CheckBox4->Checked(), row.downEachChecked);
    }
    // The code-update choice is written as it is toggled.
    auto d = Make();
    // The last row left DownEach empty, so the box starts checked; the two clicks write "0" and
    // then "1".
    d->Label2Click(d->Label2);
    EXPECT_EQ(Ini(4, "Parameter", "DownEach"), d->CheckBox4->Checked() ? "1" : "0");
    d->Label2Click(d->Label2);
    EXPECT_EQ(Ini(4, "Parameter", "DownEach"), d->CheckBox4->Checked() ? "1" : "0");
}

TEST_F(LoginFormTest, MissingOrOverlongInputStartsNoLogin) {
    struct Row {
        const char* account;
        std::string password;
        const char* line;
    };
    // The last password has 32 characters, one more than allowed. An empty account and password
    // together get a line of their own.
    const std::vector<Row> rows = {
        {"", "", "提示: 请输入账号和密码"},
        {"", "pw", "提示: 请输入账号"},
        {"demo", "", "提示: 请输入密码"},
        {"demo", std::string(32, 'p'), "提示: 密码不能超过31个字符"},
    };
    // A marker: a refused start must not save the typed account, so this name has to be there at
    // the end.
    SetIni(13, "Server", "UserName", "before");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto d = Make();
        d->Edit1->SetText(row.account);
        d->Edit2->SetText(row.password);
        d->Button1Click(d->Button1);
        EXPECT_EQ(d->StatusLine(), row.line);
        EXPECT_EQ(d->loginThread, nullptr);
        EXPECT_FALSE(d->Timer3->Enabled());
    }
    // Lets pending work run first, so that a download started by mistake would be counted.
    plat::test::pumpUntilIdle();
    EXPECT_EQ(dlgtest::WebNewsDownloads().load(), 0);
    EXPECT_EQ(Ini(13, "Server", "UserName"), "before");
}

TEST_F(LoginFormTest, OfflineIsOnlyOfferedAtStartUpAndQuitAlwaysWorks) {
    struct Row {
        uint8_t mode;
        bool button3;
        int result;
    };
    // Offline needs both mode 0 and an enabled Button3. Losing either one turns the same click
    // into a quit.
    for (const Row& row : {Row{0, true, kLoginResultOffline}, Row{0, false, kLoginResultQuit}, Row{1, true, kLoginResultQuit}}) {
        auto d = Make(row.mode);
        d->Button3->SetEnabled(row.button3);
        d->LabelOfflineClick(d->XPButton2);
        EXPECT_EQ(d->ModalResult, row.result);
    }
    auto d = Make();
    // The state during a login; the quit button must stay usable in it.
    d->EnableInput(false);
    EXPECT_TRUE(d->XPButton5->Enabled());
    d->LabelQuitClick(d->XPButton5);
    EXPECT_EQ(d->ModalResult, kLoginResultQuit);
}

TEST_F(LoginFormTest, TheSettingsButtonOpensTheNetworkDialogWithTheModalFlagSet) {
    auto d = Make();
    // Neither 0 nor 1, so a settings dialog that never opened cannot pass for a flag value.
    int flagInside = -1;
    plat::test::expectModal<TSvrMgrDlg>([&](TSvrMgrDlg& s) {
        flagInside = ModalDialogOpen;
        s.XPButtonCancel->Click();
    });
    d->XPButton3Click(d->XPButton3);
    EXPECT_EQ(flagInside, 1);
    EXPECT_EQ(ModalDialogOpen, 0);
    // Disabled while a login works: nothing opens.
    d->EnableInput(false);
    // The handler is called directly, past the disabled button, so it has to refuse by itself; no
    // modal dialog is expected here.
    d->XPButton3Click(d->XPButton3);
}

TEST_F(LoginFormTest, SkinFilesReplaceTheBuiltInPicturesAndTheFrameIsDrawn) {
    vcl::TBitmap red;
    red.SetSize(96, 30);
    red.Canvas()->Brush()->SetColor(static_cast<vcl::TColor>(win::RGB(255, 0, 0)));
    red.Canvas()->FillRect(vcl::Rect(0, 0, 96, 30));
    // The files must exist before Make, since the pictures are loaded at creation. The last number
    // in a file name is the picture's index in ImageList[1].
    tree.makeDir("bin/images/login");
    red.SaveToFile(tree.dos("bin\\images\\login\\ImgList2_3.bmp"));
    red.SaveToFile(tree.dos("bin\\images\\login\\ImgList2_5.bmp"));
    tree.writeFile("bin/images/login/ImgList2_4.bmp", "not a picture");
    auto d = Make();
    auto pixelOf = [&](int index) {
        vcl::TBitmap bmp;
        d->ImageList[1]->GetBitmap(index, &bmp);
        return win::GetPixel(bmp.Canvas()->Handle(), 10, 10);
    };
    EXPECT_EQ(pixelOf(3), win::RGB(255, 0, 0));
    EXPECT_EQ(pixelOf(5), win::RGB(255, 0, 0));
    // The unreadable file must leave the built-in picture in place: neither red from its
    // neighbours nor black from an empty slot.
    EXPECT_NE(pixelOf(4), win::RGB(255, 0, 0));
    EXPECT_NE(pixelOf(4), win::RGB(0, 0, 0));
    d->Show();
    plat::test::vclPump();
    const plat::test::Image shot = plat::test::screenshot(d->Handle(), true);
    EXPECT_EQ(shot.width, 730);
    EXPECT_EQ(plat::test::pixel(shot, 0, 0), win::RGB(38, 102, 138));
    // The far corner of a form of 730 by 410 pixels; with the first pixel it shows the frame
    // colour at both ends.
    EXPECT_EQ(plat::test::pixel(shot, 729, 409), win::RGB(38, 102, 138));
}

}  // namespace

namespace {

// The account field's text drawn on focus and after Tab has left it: the same font, the same
// place (the text never sinks into the field's bottom border), and a golden of the dialog.
class LoginAccountTextTest : public dlgtest::DialogFixture {};

struct DrawnText {
    std::string text, face;
    int height = 0, weight = 0;
    long left = 0, top = 0;
    // Compares all the fields, so two equal records mean the same font as well as the same place.
    bool operator==(const DrawnText&) const = default;
};

// Returns the draws of the whole text "demo" made while `step` runs and its messages are pumped;
// other texts are dropped. The log is stopped before it is read.
std::vector<DrawnText> AccountTexts(TClientRight& d, const std::function<void()>& step) {
    plat::test::GdiLog log;
    step();
    plat::test::vclPump();
    log.stop();
    std::vector<DrawnText> out;
    for (const auto& r : log.records())
        if (r.op == plat::gdi::GdiRecord::Text && r.text == "demo")
            out.push_back({r.text, r.face, r.fontHeight, r.fontWeight, r.rect.left, r.rect.top});
    (void)d;
    return out;
}

TEST_F(LoginAccountTextTest, TabLeavesTheTextInItsFontAndPlace) {
    SetIni(13, "Server", "UserName", "demo");
    auto d = std::make_unique<TClientRight>(nullptr, 0);
    d->Show();
    plat::test::vclPump();
    ASSERT_TRUE(d->Edit1->Focused());
    auto repaint = [&] {
        // RDW_UPDATENOW paints within the call, so the drawing falls inside the recording.
        win::RedrawWindow(d->Edit1->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
    };
    const auto focused = AccountTexts(*d, repaint);
    // An ASSERT, because front() below must not be called on an empty list.
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.front().face, "Courier");
    EXPECT_EQ(focused.front().weight, 700);
    EXPECT_EQ(focused.front().left, 27);
    EXPECT_EQ(focused.front().top, 6);
    // No repaint is forced here: losing the focus must redraw the field by itself, and each draw
    // on the way must match the focused one.
    const auto leaving = AccountTexts(*d, [] { plat::test::injectKeyPress(win::VK_TAB); });
    EXPECT_FALSE(d->Edit1->Focused());
    ASSERT_FALSE(leaving.empty()) << "leaving repaints the field";
    for (const auto& t : leaving) EXPECT_EQ(t, focused.front());
    const auto after = AccountTexts(*d, repaint);
    ASSERT_EQ(after.size(), 1u) << "no selection once left";
    EXPECT_EQ(after.front(), focused.front());
    // Back by Shift+Tab: the same again.
    const auto back = AccountTexts(*d, [] { plat::test::injectKeyPress(win::VK_TAB, {.shift = true}); });
    ASSERT_FALSE(back.empty());
    for (const auto& t : back) EXPECT_EQ(t, focused.front());
    // Leaves the field once more, so the golden picture shows it without the focus.
    plat::test::injectKeyPress(win::VK_TAB);
    plat::test::vclPump();
    plat::test::expectGolden(plat::test::screenshot(d->Handle(), true), DIALOGS_GOLDEN_DIR, "login_account_after_tab");
}

}  // namespace
