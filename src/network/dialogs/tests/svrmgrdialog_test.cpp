/*
 * Drives the network settings dialog on a temporary installation tree: a test stores settings in
 * Server.ini, opens the dialog, changes controls, presses OK and reads back what was written.
 * Tests of the server list and of the running speed tester call Bind before Open. Timers move when
 * a test advances the VCL clock. The word, path and cell-drawing functions are static and are
 * tested without a dialog.
 */
#include "network/dialogs/svrmgrdialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "network/connectpath.h"
#include "network/servermgr.h"
#include "plat/plat_test.h"
#include "plat/test_screen.h"
#include "support/dialog_fixture.h"

namespace {

using plat::test::Match;

// The network settings dialog on a server manager with a site of three servers and a site of
// one, shown (not modally) so that the tests can press its buttons.
class SvrMgrDlgTest : public dlgtest::DialogFixture {
protected:
    // The servers are on file before a test calls Bind, which initialises the manager on this bin
    // folder. lt1 carries negative marks in place of measurements.
    void SetUp() override {
        DialogFixture::SetUp();
        tree.writeFile("bin/SvrMgr.ini",
                       "[Groups]\r\nCount=2\r\n"
                       "[Group1]\r\nName=电信主站\r\nISP=电信\r\nKind=1\r\nServers=dx1,dx2,dx3\r\n"
                       "[Group2]\r\nName=联通\r\nISP=联通\r\nKind=1\r\nServers=lt1\r\n"
                       "[Server dx1]\r\nName=电信一\r\nAddress=127.0.0.1\r\nSpeed=20\r\nCapacity=1000\r\nLoad=100\r\n"
                       "[Server dx2]\r\nName=电信二\r\nAddress=127.0.0.2\r\nSpeed=150\r\nCapacity=1000\r\nLoad=800\r\n"
                       "[Server dx3]\r\nName=电信三\r\nAddress=127.0.0.3\r\nSpeed=2500\r\nCapacity=1000\r\nLoad=10\r\n"
                       "[Server lt1]\r\nName=联通一\r\nAddress=127.0.0.4\r\nSpeed=-1\r\nCapacity=-2\r\nLoad=-2\r\n");
    }
    // The order matters: the dialog goes first, while the manager is still up, then the manager is
    // finalised, and last the base class forgets the binding. The check covers tests that did not
    // call Bind.
    void TearDown() override {
        dlg.reset();
        if (IsSvrMgrBound()) GetSmiTable().SMI_Finalize();
        DialogFixture::TearDown();
    }
    void Bind() {
        ASSERT_TRUE(LoadSvrMgrInterface());
        ASSERT_EQ(GetSmiTable().SMI_Initialize(tree.binDos().c_str()), 0);
    }
    // The reference holds until dlg is reset or Open is called again, since either destroys the
    // dialog it refers to.
    TSvrMgrDlg& Open() {
        dlg = std::make_unique<TSvrMgrDlg>(nullptr);
        dlg->Show();
        plat::test::vclPump();
        return *dlg;
    }
    void Save() {
        dlg->XPButtonOK->Click();
        plat::test::vclPump();
    }
    std::string Proxy(const char* key) { return Ini(13, "ProxyServer", key); }
    std::unique_ptr<TSvrMgrDlg> dlg;
};

// Each row checks how a stored kind sets the controls, then saves it untouched. The value 5 comes
// up as HTTP and is written back as 3.
TEST_F(SvrMgrDlgTest, TheProxyKindSetsTheControlsAndIsSavedBack) {
    struct Row {
        const char* useProxy;
        bool on;
        int kind;  // 1 SOCKS5, 2 SOCKS4, 3 HTTP, 0 none
        bool certEnabled, userEnabled;
        const char* saved;
    };
    const Row rows[] = {
        {"0", false, 0, false, false, "0"}, {"1", true, 1, true, true, "1"}, {"2", true, 2, false, false, "2"},
        {"3", true, 3, true, true, "3"},    {"5", true, 3, true, true, "3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.useProxy);
        SetIni(13, "ProxyServer", "UseProxy", row.useProxy);
        // The flag is on in all rows, so row 2 shows SOCKS4 clearing and disabling the box along
        // with the user and password fields. With no proxy the box stays ticked but disabled.
        SetIni(13, "ProxyServer", "CertUser", "1");
        TSvrMgrDlg& d = Open();
        EXPECT_EQ(d.CheckBoxUseProxy->Checked(), row.on);
        EXPECT_EQ(d.Panel1->Visible(), row.on);
        EXPECT_EQ(d.XPRadioButtonSOCKS5->Checked(), row.kind == 1);
        EXPECT_EQ(d.XPRadioButtonSOCKS4->Checked(), row.kind == 2);
        EXPECT_EQ(d.XPRadioButtonHTTP->Checked(), row.kind == 3);
        EXPECT_EQ(d.CheckBoxCertUser->Enabled(), row.certEnabled);
        EXPECT_EQ(d.CheckBoxCertUser->Checked(), row.kind != 2);
        EXPECT_EQ(d.EditProxyUser->Enabled(), row.userEnabled);
        EXPECT_EQ(d.EditProxyPwd->Enabled(), row.userEnabled);
        EXPECT_EQ(d.EditProxyAddr->Enabled(), row.on);
        EXPECT_EQ(d.EditProxyPort->Text(), "1080");
        Save();
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
        EXPECT_EQ(Proxy("UseProxy"), row.saved);
        dlg.reset();
    }
}

// The port is read up to the first non-digit, so 80a is saved as 80. The password is stored in a
// form that ReadProxyPassword turns back, and its plain text is not found in the file.
TEST_F(SvrMgrDlgTest, SavingWritesThePortAsANumberAndThePasswordProtected) {
    SetIni(13, "ProxyServer", "UseProxy", "1");
    TSvrMgrDlg& d = Open();
    d.EditProxyAddr->SetText("proxy.example.cn");
    d.EditProxyPort->SetText("80a");
    d.CheckBoxCertUser->SetChecked(true);
    EXPECT_TRUE(d.EditProxyPwd->Enabled());
    d.EditProxyUser->SetText("puser");
    d.EditProxyPwd->SetText("Secret-77");
    Save();
    EXPECT_EQ(Proxy("Port"), "80");
    EXPECT_EQ(Proxy("Address"), "proxy.example.cn");
    EXPECT_EQ(Proxy("UserName"), "puser");
    EXPECT_EQ(Proxy("CertUser"), "1");
    EXPECT_EQ(ReadProxyPassword(), "Secret-77");
    EXPECT_EQ(UserFile("Server.ini").find("Secret-77"), std::string::npos);
    EXPECT_NE(Proxy("Password"), "Secret-77");
    // The credentials take 31 characters, as the connection uses them.
    EXPECT_EQ(d.EditProxyUser->MaxLength(), 31);
    EXPECT_EQ(d.EditProxyPwd->MaxLength(), 31);
    // A port above 65535 is refused and the dialog stays.
    d.EditProxyPort->SetText("99999");
    // The box must be announced before Save because it comes up during the click; TearDown fails
    // the test if an announced box did not appear.
    plat::test::expectMessageBox(Match("65535", "提示"), win::IDOK);
    Save();
    EXPECT_EQ(d.ModalResult, vcl::mrNone);
    EXPECT_EQ(Proxy("Port"), "80");
    // A port that is no number saves 0.
    d.EditProxyPort->SetText("x");
    Save();
    EXPECT_EQ(Proxy("Port"), "0");
}

// With the proxy unticked, OK writes UseProxy=0 and leaves the other stored values alone, so the
// address edited here is dropped.
TEST_F(SvrMgrDlgTest, ProxyOffWritesOnlyUseProxy) {
    SetIni(13, "ProxyServer", "UseProxy", "3");
    SetIni(13, "ProxyServer", "Address", "10.1.1.1");
    SetIni(13, "ProxyServer", "Port", "3128");
    SetIni(13, "ProxyServer", "UserName", "old");
    WriteProxyPassword("oldpw");
    SetIni(13, "ProxyServer", "CertUser", "1");
    TSvrMgrDlg& d = Open();
    EXPECT_EQ(d.EditProxyPort->Text(), "3128");
    EXPECT_EQ(d.EditProxyPwd->Text(), "oldpw");
    d.EditProxyAddr->SetText("changed");
    d.CheckBoxUseProxy->SetChecked(false);
    EXPECT_FALSE(d.Panel1->Visible());
    Save();
    EXPECT_EQ(Proxy("UseProxy"), "0");
    EXPECT_EQ(Proxy("Address"), "10.1.1.1");
    EXPECT_EQ(Proxy("Port"), "3128");
    EXPECT_EQ(Proxy("UserName"), "old");
    EXPECT_EQ(Proxy("CertUser"), "1");
    EXPECT_EQ(ReadProxyPassword(), "oldpw");
}

TEST(ServerGridWordsTest, SpeedAndLoadWords) {
    struct Speed {
        int32_t s;
        const char* word;
    };
    // The rows sit near the range edges: 49 is fast, 50 normal, 199 slow, 200 very slow, 2000
    // unreachable. The marks -2 and -1 have words of their own, while -3 counts as fast like other
    // values below 50.
    const Speed speeds[] = {{49, "快"},    {50, "一般"},     {199, "慢"}, {200, "很慢"}, {1999, "很慢"},
                            {2000, "无法连接"}, {-3, "快"}, {-2, "正在测试"}, {-1, "——"}, {99, "一般"}};
    for (const Speed& row : speeds) EXPECT_STREQ(TSvrMgrDlg::SpeedText(row.s), row.word) << row.s;
    struct Load {
        int32_t s, c, l;
        const char* word;
    };
    // Load is weighed against capacity: 699 of 1000 is free, 700 crowded, 1000 full. The pair -2,
    // -2 takes precedence over speed, as it keeps its word at 2000, where a measured load shows a
    // dash. A capacity of 0 or -5 also gives a dash.
    const Load loads[] = {
        {10, 1000, 699, "空闲"},  {10, 1000, 700, "拥挤"},     {10, 1000, 999, "拥挤"},  {10, 1000, 1000, "已满"},
        {2000, -2, -2, "检测中"}, {10, 0, 5, "——"},          {2000, 1000, 5, "——"},   {10, -5, 5, "——"},
        {10, 1000, 3000000, "已满"},  // 3,000,000 x 1000 does not fit 32 bits
        {10, 1, 2147483647, "已满"},
    };
    for (const Load& row : loads) EXPECT_STREQ(TSvrMgrDlg::LoadText(row.s, row.c, row.l), row.word) << row.l;
}

TEST_F(SvrMgrDlgTest, TheGridListsTheSitesAndAClickFixesOrReleasesTheServer) {
    Bind();
    SetIni(13, "Server", "LockedOnServer", "dx2");
    TSvrMgrDlg& d = Open();
    ASSERT_EQ(d.servers.size(), 4u);
    // One header row plus four servers, so row 3 is dx3. groupIndex counts from 0 within the site,
    // which puts dx3 at 2.
    EXPECT_EQ(d.MsgDrawGrid1->RowCount(), 5);
    EXPECT_EQ(d.groupSize.at("dx1"), 3);
    EXPECT_EQ(d.groupSize.at("lt1"), 1);
    EXPECT_EQ(d.groupFirst.at("dx3"), "dx1");
    EXPECT_EQ(d.groupIndex.at("dx3"), 2);
    EXPECT_EQ(d.MsgDrawGrid1->Col(), 1);
    EXPECT_EQ(d.MsgDrawGrid1->LeftCol(), 0) << d.MsgDrawGrid1->ClientWidth();
    // The picture is taken before the clicks, which change the fixed server. Box glyphs keep it
    // independent of the fonts installed.
    plat::test::expectGolden(plat::test::renderOffscreen(d.MsgDrawGrid1->Handle()), DIALOGS_GOLDEN_DIR,
                             "server_grid_three_server_site");
    // A click on a row fixes it, a second click releases it; the header changes nothing.
    const vcl::TRect row3 = d.MsgDrawGrid1->CellRect(2, 3);
    plat::test::click(d.MsgDrawGrid1->Handle(), row3.Left + 5, row3.Top + 5);
    plat::test::vclPump();
    EXPECT_EQ(d.lockedServerId, "dx3");
    EXPECT_EQ(d.MsgDrawGrid1->Col(), 4);
    plat::test::vclAdvance(1000);  // not a double click
    plat::test::click(d.MsgDrawGrid1->Handle(), row3.Left + 5, row3.Top + 5);
    plat::test::vclPump();
    EXPECT_EQ(d.lockedServerId, "");
    plat::test::vclAdvance(1000);
    const vcl::TRect header = d.MsgDrawGrid1->CellRect(1, 0);
    plat::test::click(d.MsgDrawGrid1->Handle(), header.Left + 5, header.Top + 5);
    plat::test::vclPump();
    EXPECT_EQ(d.lockedServerId, "");
    // The handler is called directly. Nothing is fixed at this point, so it fixes dx3 again, and
    // Save then writes that choice to Server.ini.
    d.MsgDrawGrid1LButtonDown(row3.Left + 5, row3.Top + 5);
    Save();
    EXPECT_EQ(Ini(13, "Server", "LockedOnServer"), "dx3");
}

TEST_F(SvrMgrDlgTest, ACellTooNarrowForItsTextShowsStars) {
    // Fixed metrics make text widths predictable: four characters do not fit a cell 20 wide and
    // are replaced as a whole by stars, while one character fits in 60.
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(dc, 60, 20);
    win::SelectObject(dc, bmp);
    std::vector<plat::gdi::GdiRecord> texts;
    {
        plat::test::GdiLog log(dc);
        TSvrMgrDlg::DrawCellText(dc, win::RECT{0, 0, 20, 20}, "无法连接", 0, 1, 0, false, 12);
        TSvrMgrDlg::DrawCellText(dc, win::RECT{0, 0, 60, 20}, "快", 0, 1, 0, true, 12);
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) texts.push_back(r);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "***");
    EXPECT_EQ(texts[0].rect.left, 2);
    EXPECT_EQ(texts[0].rect.top, 2);
    EXPECT_EQ(texts[1].text, "快");
    EXPECT_EQ(texts[1].rect.left, 3);
    EXPECT_EQ(texts[1].fontWeight, 700);
    EXPECT_EQ(texts[1].face, "宋体");
    // The DC goes first, because a bitmap cannot be deleted while selected into one.
    win::DeleteDC(dc);
    win::DeleteObject(bmp);
}

TEST_F(SvrMgrDlgTest, TheSpeedTesterIsStartedWithoutAShellWatchedAndTerminated) {
    Bind();
    tree.writeFile("bin/Quirvel.exe", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(tree.host("bin/Quirvel.exe").c_str(), 0755), 0);
    TSvrMgrDlg& d = Open();
    // The first tick finds no tester and settles the idle state.
    plat::test::vclAdvance(100);
    EXPECT_FALSE(d.Timer1->Enabled());
    plat::test::clearShellCalls();
    d.ButtonSpeedTest->Click();
    plat::test::vclPump();
    EXPECT_EQ(d.ButtonSpeedTest->Caption(), "停止");
    ASSERT_EQ(plat::test::shellCalls().size(), 1u);
    const plat::test::ShellCall call = plat::test::shellCalls()[0];
    EXPECT_EQ(call.program, tree.host("bin/Quirvel.exe"));
    // The argument list holds the program alone, so there is no command line to split.
    EXPECT_EQ(call.argv, std::vector<std::string>{call.program});
    ASSERT_NE(d.testerProcess, nullptr);
    // A dialog opened while that tester runs finds it and watches it.
    {
        TSvrMgrDlg again(nullptr);
        EXPECT_EQ(again.ButtonSpeedTest->Caption(), "停止");
        EXPECT_TRUE(again.Timer1->Enabled());
        EXPECT_NE(again.testerProcess, nullptr);
    }
    // Ticks while it runs keep the test going; its end returns to idle.
    plat::test::vclAdvance(100);
    EXPECT_TRUE(d.Timer1->Enabled());
    // The dialog learns of the end at its next tick, which stops the timer and drops the process
    // handle.
    plat::test::finishShellProcess(call.pid, 0);
    plat::test::vclAdvance(100);
    EXPECT_FALSE(d.Timer1->Enabled());
    EXPECT_EQ(d.ButtonSpeedTest->Caption(), "测速");
    EXPECT_EQ(d.testerProcess, nullptr);
    // Pressed again while testing: the tester ends at once.
    d.ButtonSpeedTest->Click();
    plat::test::vclPump();
    ASSERT_NE(d.testerProcess, nullptr);
    // No time is advanced here: the second press itself ends the tester, without waiting for a
    // tick.
    d.ButtonSpeedTest->Click();
    plat::test::vclPump();
    EXPECT_EQ(d.testerProcess, nullptr);
    EXPECT_EQ(d.ButtonSpeedTest->Caption(), "测速");
}

TEST_F(SvrMgrDlgTest, ATesterPathOutsideTheProgramFolderIsRefused) {
    const std::string bin = tree.binDos();
    struct Row {
        std::string setting;
        std::string program;  // "" refused
    };
    // A bare name is placed in the program folder. A relative path with a folder in it is refused,
    // and so is one with two dots, even behind the program folder's own prefix. A full path passes
    // only below that folder, as the tools row does.
    const std::vector<Row> rows = {
        {"Quirvel.exe", bin + "Quirvel.exe"},
        {"..\\x.exe", ""},
        {"sub\\x.exe", ""},
        {"x.exe -evil", bin + "x.exe -evil"},  // one name with a blank: never split into arguments
        {bin + "tools\\q.exe", bin + "tools\\q.exe"},
        {bin + "..\\x.exe", ""},
        {"C:\\Windows\\x.exe", ""},
        {"x.exe;rm", bin + "x.exe;rm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        SetIni(13, "SpeedTest", "TesterPath", row.setting);
        EXPECT_EQ(TSvrMgrDlg::TesterProgram(), row.program);
    }
    SetIni(13, "SpeedTest", "TesterPath", "..\\x.exe");
    TSvrMgrDlg& d = Open();
    plat::test::clearShellCalls();
    d.ButtonSpeedTest->Click();
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::shellCalls().empty());
    EXPECT_EQ(d.testerProcess, nullptr);
    plat::test::vclAdvance(100);
    EXPECT_EQ(d.ButtonSpeedTest->Caption(), "测速");
}

}  // namespace
