/*
 * Checks the two windows that show server messages: TSysMsgDlg, which shows a web page or a notice
 * text, and TQQMsgDlg, a pop-up that pages through real-time messages. Tests write message files
 * into the bin folder first, because the constructors read them. Page addresses are then checked
 * through the browser or a recording engine, and link clicks through the fake OpenURL. The last
 * test runs the pop-up's once-a-day silence setting on a fixed clock.
 */
#include "network/dialogs/sysmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "network/dialogs/qqmsg.h"
#include "plat/plat_test.h"
#include "support/dialog_fixture.h"

namespace {

using plat::test::Match;

// Gives the raw bytes of one message, so that joined results form a file of several. The struct
// starts zeroed, which ends a path shorter than its array with a NUL; with terminated false the
// whole array is x and has no NUL. The reserved bytes are r so that they would show if they got
// into a path.
std::string Record(uint32_t number, const std::string& path, bool terminated = true) {
    ServerMessage m{};
    m.number = number;
    std::memset(m.reserved, 'r', sizeof(m.reserved));
    std::memcpy(m.path, path.data(), std::min(path.size(), sizeof(m.path)));
    if (!terminated) std::memset(m.path, 'x', sizeof(m.path));
    return std::string(reinterpret_cast<const char*>(&m), sizeof(m));
}

// The pages a browser was given, through the recording engine put in after construction.
vcl::RecordingWebEngine* Record(vcl::TCppWebBrowser* browser) {
    // The raw pointer is taken before the browser receives ownership, and is good only while the
    // browser keeps this engine.
    auto engine = std::make_unique<vcl::RecordingWebEngine>();
    vcl::RecordingWebEngine* raw = engine.get();
    browser->SetEngine(std::move(engine));
    return raw;
}

// The page asked over the network has come back (or failed) and is shown.
bool Loaded(vcl::TCppWebBrowser* browser) {
    return plat::test::pumpUntil([&] { return !browser->Busy(); }, 20000);
}

// A WM_NOTIFY as the rich edit sends it for a mouse message over a link.
win::LRESULT SendLinkNotice(vcl::TForm& form, vcl::TWinControl* rich, win::UINT mouse, long from, long to) {
    // The notice goes to the form, as a control notifies its parent. wParam is left 0, so the
    // sender is identified by hwndFrom alone. The range excludes cpMax.
    win::ENLINK en{};
    en.nmhdr.hwndFrom = rich->Handle();
    en.nmhdr.code = win::EN_LINK;
    en.msg = mouse;
    en.chrg.cpMin = from;
    en.chrg.cpMax = to;
    return win::SendMessageA(form.Handle(), win::WM_NOTIFY, 0, reinterpret_cast<win::LPARAM>(&en));
}

class ServerMessageDialogTest : public dlgtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Stored without a scheme, so the first test can show http being put in front.
        SetIni(4, "News", "URL", "127.0.0.1:9");
    }
};

TEST_F(ServerMessageDialogTest, TheSystemMessagePageIsTheNewsServersAddressWithACacheBreaker) {
    // Of the two records, the dialog shows the first.
    tree.writeFile("bin/SYSMSG.TMP", Record(7, "notice/a.html") + Record(8, "notice/b.html"));
    TSysMsgDlg dlg(nullptr, 'a');
    EXPECT_EQ(dlg.kind(), 'a');
    EXPECT_TRUE(std::regex_match(dlg.CppWebBrowser1->LocationURL(),
                                 std::regex(R"(http://127\.0\.0\.1:9/notice/a\.html\?temp=\d+)")))
        << dlg.CppWebBrowser1->LocationURL();
    EXPECT_EQ(dlg.CppWebBrowser1->Left(), 8);
    EXPECT_EQ(dlg.XPRichEdit1->Left(), 800);
    vcl::RecordingWebEngine* pages = Record(dlg.CppWebBrowser1);
    // The scheme is recognised in capitals too: the address is used as it stands and gets no
    // second scheme.
    SetIni(4, "News", "URL", "HTTP://127.0.0.1:9");
    EXPECT_EQ(dlg.LoadSystemMessage(), 1);
    ASSERT_TRUE(Loaded(dlg.CppWebBrowser1));
    ASSERT_EQ(pages->pages().size(), 1u);
    EXPECT_EQ(pages->pages()[0].url.rfind("HTTP://127.0.0.1:9/notice/a.html?temp=", 0), 0u);
    // A page path with no NUL in its 128 bytes: 127 of them are used.
    tree.writeFile("bin/SYSMSG.TMP", Record(9, "", false));
    EXPECT_EQ(dlg.LoadSystemMessage(), 1);
    ASSERT_TRUE(Loaded(dlg.CppWebBrowser1));
    // The server address with its scheme is 18 characters long, so the slash must stand at
    // position 18, followed by exactly 127 x before the query.
    EXPECT_EQ(pages->pages().back().url.find("/" + std::string(127, 'x') + "?temp="), 18u);
    // Nothing to show: an empty path, no address, no file.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The rows build on each other: the address emptied in row 1 is still empty when row 2
        // removes the file.
        if (row == 0) tree.writeFile("bin/SYSMSG.TMP", Record(1, ""));
        if (row == 1) {
            tree.writeFile("bin/SYSMSG.TMP", Record(1, "a.html"));
            SetIni(4, "News", "URL", "");
        }
        if (row == 2) std::remove(tree.host("bin/SYSMSG.TMP").c_str());
        TSysMsgDlg none(nullptr, 'a');
        EXPECT_EQ(none.kind(), '0');
    }
}

TEST_F(ServerMessageDialogTest, NoticeTextsTakeTheirLinkLine) {
    struct Row {
        char kind;
        const char* file;
        std::string text;
        std::string link;
        bool button;
    };
    // The button appears only when the URL line carries an address. A link of 600 characters is
    // cut to 511, and a text without that line gives no link.
    const std::vector<Row> rows = {
        {'u', "bin/update.txt", "URL:http://127.0.0.1/up\r\n新版本\r\n", "http://127.0.0.1/up", true},
        {'u', "bin/update.txt", "URL:\r\n新版本\r\n", "", false},
        {'d', "bin/tradead.txt", "URL:" + std::string(600, 'w') + "\r\n广告\r\n", std::string(511, 'w'), true},
        {'b', "bin/rtmsg.txt", "no link\r\n", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 12));
        tree.writeFile(row.file, row.text);
        TSysMsgDlg dlg(nullptr, row.kind);
        EXPECT_EQ(dlg.link(), row.link);
        EXPECT_EQ(dlg.XPButton2->Visible(), row.button);
        EXPECT_EQ(dlg.XPRichEdit1->Lines()->Strings(0).rfind("URL:", 0), std::string::npos);
        if (row.button) {
            dlg.XPButton2Click(dlg.XPButton2);
            ASSERT_EQ(dlgtest::OpenedUrls().size(), 1u);
            EXPECT_EQ(dlgtest::OpenedUrls()[0].address, row.link);
            // Cleared so that the count of one holds for the next row with a button.
            dlgtest::OpenedUrls().clear();
        }
    }
    // Any other kind: notice.txt, and the button is no Cancel button.
    tree.writeFile("bin/notice.txt", "公告\r\n");
    TSysMsgDlg notice(nullptr, 'n');
    EXPECT_EQ(notice.XPRichEdit1->Lines()->Strings(0), "公告");
    EXPECT_EQ(notice.Button1->Caption(), "确定");
    EXPECT_FALSE(notice.Button1->Cancel);
}

TEST_F(ServerMessageDialogTest, AnUpdateNoticeGivesWayToTheSystemMessageOnce) {
    tree.writeFile("bin/update.txt", "URL:http://127.0.0.1/up\r\n新版本\r\n");
    // The first Close does not hide the dialog but turns the update notice into the system
    // message, dropping its link and button. The second, through Button1, hides it.
    for (bool systemMessage : {true, false}) {
        SCOPED_TRACE(systemMessage);
        if (systemMessage) tree.writeFile("bin/SYSMSG.TMP", Record(1, "sys.html"));
        else std::remove(tree.host("bin/SYSMSG.TMP").c_str());
        TSysMsgDlg dlg(nullptr, 'u');
        dlg.Show();
        plat::test::vclPump();
        dlg.Close();
        plat::test::vclPump();
        EXPECT_TRUE(dlg.Visible());
        EXPECT_EQ(dlg.Caption(), "系统消息");
        EXPECT_FALSE(dlg.XPButton2->Visible());
        EXPECT_STREQ(dlg.link(), "");
        // The kinds read the other way round from construction with 'a': here '0' goes with a page
        // that was found, and 'a' with a removed file.
        EXPECT_EQ(dlg.kind(), systemMessage ? '0' : 'a');
        if (systemMessage) {
            EXPECT_NE(dlg.CppWebBrowser1->LocationURL().find("/sys.html?temp="), std::string::npos);
        }
        dlg.Button1->Click();
        plat::test::vclPump();
        EXPECT_FALSE(dlg.Visible());
    }
}

TEST_F(ServerMessageDialogTest, LinkClicksGoToTheMainWindowsOpenerAndOverlongOnesAreRefused) {
    TSysMsgDlg dlg(nullptr, 'b');
    dlg.XPRichEdit1->SetText("详见 http://127.0.0.1/a 谢谢");
    // The range counts characters, not bytes: two Chinese characters and a blank put the link at
    // 3, and its 18 characters end at 21.
    EXPECT_EQ(SendLinkNotice(dlg, dlg.XPRichEdit1, win::WM_LBUTTONDOWN, 3, 21), 0);
    ASSERT_EQ(dlgtest::OpenedUrls().size(), 1u);
    EXPECT_EQ(dlgtest::OpenedUrls()[0].address, "http://127.0.0.1/a");
    EXPECT_EQ(dlgtest::OpenedUrls()[0].owner, dlg.Handle());
    // Other mouse messages over the link open nothing.
    SendLinkNotice(dlg, dlg.XPRichEdit1, win::WM_LBUTTONUP, 3, 21);
    SendLinkNotice(dlg, dlg.XPRichEdit1, win::WM_MOUSEMOVE, 3, 21);
    EXPECT_EQ(dlgtest::OpenedUrls().size(), 1u);
    plat::test::expectMessageBox(Match("链接地址太长。  ", "错误", win::MB_TOPMOST | win::MB_ICONWARNING, ~0u), win::IDOK);
    // The text is far shorter than 600 characters, so the refusal comes from the length of the
    // range and not from the text itself.
    SendLinkNotice(dlg, dlg.XPRichEdit1, win::WM_LBUTTONDOWN, 0, 600);
    EXPECT_EQ(dlgtest::OpenedUrls().size(), 1u);
    // The pop-up does the same.
    TQQMsgDlg pop(nullptr);
    pop.XPRichEdit1->SetText("http://127.0.0.1/b");
    SendLinkNotice(pop, pop.XPRichEdit1, win::WM_LBUTTONDOWN, 0, 18);
    ASSERT_EQ(dlgtest::OpenedUrls().size(), 2u);
    EXPECT_EQ(dlgtest::OpenedUrls()[1].address, "http://127.0.0.1/b");
}

TEST_F(ServerMessageDialogTest, ThePopUpPagesThroughTheRealTimeMessages) {
    tree.writeFile("bin/RTMSG.TMP", Record(3, "m3.html") + Record(4, "m4.html") + Record(5, "m5.html"));
    vcl::TForm main(nullptr);
    main.SetBounds(100, 100, 800, 600);
    TQQMsgDlg pop(&main);
    EXPECT_EQ(pop.Left(), 100 + 800 - pop.Width() - 1);
    EXPECT_EQ(pop.Top(), 100 + 600 - pop.Height() - 16);
    EXPECT_TRUE(pop.Visible());
    // The engine is put in after the constructor has asked for the first page, so only the two
    // pages reached by button are recorded, and m5 is at index 1. These addresses carry no cache
    // breaker.
    vcl::RecordingWebEngine* pages = Record(pop.CppWebBrowser1);
    std::vector<std::string> labels;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            pop.XPButton1->Click();
            EXPECT_TRUE(Loaded(pop.CppWebBrowser1));
        }
        labels.push_back(pop.Label1->Caption());
        EXPECT_EQ(pop.XPButton2->Enabled(), i > 0);
        EXPECT_EQ(pop.XPButton1->Enabled(), i < 2);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    ASSERT_EQ(pages->pages().size(), 2u);
    EXPECT_EQ(pages->pages()[1].url, "http://127.0.0.1:9/m5.html");
    pop.XPButton2->Click();
    EXPECT_EQ(pop.Label1->Caption(), "2/3");
    // The label sits centred between the two buttons.
    const int gap = pop.XPButton1->Left() - pop.XPButton2->Left() - pop.XPButton2->Width();
    EXPECT_EQ(pop.Label1->Left(), pop.XPButton2->Left() + pop.XPButton2->Width() + (gap - pop.Label1->Width()) / 2);
    // The top strip drags the pop-up; the close box at its right end is client area.
    win::POINT strip{40, 10}, closeBox{380, 10};
    // WM_NCHITTEST carries screen coordinates, while ClickAt below takes client ones.
    win::ClientToScreen(pop.Handle(), &strip);
    win::ClientToScreen(pop.Handle(), &closeBox);
    EXPECT_EQ(win::SendMessageA(pop.Handle(), win::WM_NCHITTEST, 0, win::MAKELPARAM(strip.x, strip.y)), win::HTCAPTION);
    EXPECT_EQ(win::SendMessageA(pop.Handle(), win::WM_NCHITTEST, 0, win::MAKELPARAM(closeBox.x, closeBox.y)),
              win::HTCLIENT);
    pop.ClickAt(380, 10);
    plat::test::vclPump();
    EXPECT_FALSE(pop.Visible());
    // A file that is no whole number of records holds none.
    tree.writeFile("bin/RTMSG.TMP", Record(3, "m3.html") + "x");
    TQQMsgDlg empty(&main);
    // One extra byte discards the whole file, including the complete record before it; index is
    // then -1.
    EXPECT_TRUE(empty.records().empty());
    EXPECT_EQ(empty.index(), -1);
    EXPECT_EQ(empty.Label1->Caption(), "0/0");
    EXPECT_FALSE(empty.XPButton1->Enabled());
}

TEST_F(ServerMessageDialogTest, TheSilenceTickWritesTheDayOncePerDay) {
    plat::test::setFakeWallClock(1797307200000ull);  // 2026-12-15 12:00 in Shanghai
    ASSERT_EQ(TodayNumber(), 20261215);
    SetIni(4, "Parameter", "Networkblocked", "20261214");
    TQQMsgDlg pop(nullptr);
    pop.SetKind(3);
    EXPECT_FALSE(pop.silenced());
    // The click only flips the state and paints the tick; the day is written when the pop-up
    // closes.
    pop.ClickAt(50, 265);
    EXPECT_TRUE(pop.silenced());
    const win::COLORREF green = win::RGB(33, 161, 33);
    EXPECT_EQ(win::GetPixel(pop.Image1->Canvas()->Handle(), 16, 264), green);
    EXPECT_EQ(win::GetPixel(pop.Image1->Canvas()->Handle(), 12, 270), green);
    EXPECT_NE(win::GetPixel(pop.Image1->Canvas()->Handle(), 9, 263), green);
    pop.Close();
    plat::test::vclPump();
    EXPECT_EQ(Ini(4, "Parameter", "Networkblocked"), "20261215");
    // Closed again the same day: nothing written.
    SetIni(4, "Parameter", "Networkblocked", "20261214");
    // The pop-up is still silenced, and the stored day was put back to the day before, so a second
    // write would show.
    pop.Show();
    pop.Close();
    plat::test::vclPump();
    EXPECT_EQ(Ini(4, "Parameter", "Networkblocked"), "20261214");
    // Toggled off: white again, and a real-time pop-up (kind 2) has no tick.
    pop.ClickAt(50, 265);
    EXPECT_FALSE(pop.silenced());
    EXPECT_EQ(win::GetPixel(pop.Image1->Canvas()->Handle(), 16, 264), win::RGB(255, 255, 255));
    TQQMsgDlg realTime(nullptr);
    realTime.SetKind(2);
    realTime.ClickAt(50, 265);
    EXPECT_FALSE(realTime.silenced());
    // A day already silenced is known at creation.
    SetIni(4, "Parameter", "Networkblocked", "20261215");
    TQQMsgDlg later(nullptr);
    // The stored day equals today, so the state is set before any SetKind call.
    EXPECT_TRUE(later.silenced());
}

}  // namespace
