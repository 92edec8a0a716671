// TCppWebBrowser with the recording engine against a loopback server: a GBK page's table
// texts in order, a link click, GoBack and GoForward, a Navigate2 POST with flags 12 and a
// byte array, the page for a refused host, Save As of the fetched bytes, the view window
// inside its panel and its messages through Application.OnMessage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/dospath.h"
#include "plat/net_policy.h"
#include "plat/plat_test.h"
#include "support/loopback_http.h"
#include "vcl/forms.h"
#include "win/commdlg.h"
#include "vcl/webbrowser.h"

using namespace vcl;
using namespace win;

namespace {

[[maybe_unused]] auto* const kBrowserTestEnv = plat::test::installEnv();

const std::string kPage1 =
    "<html><head><title>报表</title><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
    "<table><tr><td>铜</td><td>68550</td></tr><tr><td>铝</td><td>19230</td></tr></table>"
    "<a href=\"page2.html\">下一页</a></body></html>";

class WebBrowserView : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        form_ = new TForm(nullptr);
        form_->SetBounds(50, 50, 420, 320);
        browser_ = new TCppWebBrowser(form_);
        browser_->SetParent(form_);
        browser_->SetBounds(0, 0, 400, 280);
        browser_->SetEngine(std::make_unique<RecordingWebEngine>());
        form_->Show();
        plat::test::vclPump();
    }
    void TearDown() override {
        form_->Free();
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
    }
    // The page asked over the network has come and is shown.
    void Loaded() { ASSERT_TRUE(plat::test::pumpUntil([&] { return !browser_->Busy(); }, 60000)); }
    std::vector<std::string> Painted() {
        plat::test::GdiLog log;
        InvalidateRect(browser_->ViewHandle(), nullptr, TRUE);
        UpdateWindow(browser_->ViewHandle());
        log.stop();
        return log.texts();
    }
    TForm* form_ = nullptr;
    TCppWebBrowser* browser_ = nullptr;
};

}  // namespace

TEST_F(WebBrowserView, PageLinkHistoryAndTheViewWindow) {
    webtest::LoopbackHttp srv([](const std::string& req) {
        std::string path = webtest::PathOf(req);
        if (path == "/") return webtest::Response(kPage1);
        if (path == "/page2.html") return webtest::Response("<p>第二页</p>");
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    browser_->Navigate(srv.base() + "/");
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/");
    Loaded();
    EXPECT_EQ(Painted(), (std::vector<std::string>{"铜", "68550", "铝", "19230", "下一页"}));
    EXPECT_TRUE(IsChild(browser_->Handle(), browser_->ViewHandle()));
    // The click on the link goes through the application's loop and its OnMessage hook.
    int seen = 0;
    Application->OnMessage = [&](MSG& m, bool&) {
        if (m.hwnd == browser_->ViewHandle() && m.message == WM_LBUTTONDOWN) ++seen;
    };
    plat::test::injectClick(browser_->ViewHandle(), 10, 2 + 4 * RecordingWebEngine::kLineHeight + 5);
    plat::test::vclPump();
    Application->OnMessage = nullptr;
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/page2.html");
    Loaded();
    EXPECT_EQ(Painted(), std::vector<std::string>{"第二页"});
    browser_->GoBack();
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/");
    Loaded();
    EXPECT_EQ(Painted(), (std::vector<std::string>{"铜", "68550", "铝", "19230", "下一页"}));
    browser_->GoForward();
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/page2.html");
    Loaded();
    browser_->GoForward();  // nothing further
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/page2.html");
}

TEST_F(WebBrowserView, Navigate2PostsTheByteArrayWithItsHeader) {
    webtest::LoopbackHttp srv([](const std::string&) { return webtest::Response("<p>查询结果</p>"); });
    std::string body = "userID=0001&password=abc%21";
    browser_->Navigate2(srv.base() + "/query", 12, Variant(), Variant::ByteArray(body.data(), body.size()),
                        "Content-Type: application/x-www-form-urlencoded\r\n");
    Loaded();
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].rfind("POST /query HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(reqs[0].find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(reqs[0].find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(reqs[0].substr(reqs[0].find("\r\n\r\n") + 4), body);
    EXPECT_EQ(Painted(), std::vector<std::string>{"查询结果"});
}

TEST_F(WebBrowserView, RefusedHostPageAndSaveAs) {
    plat::net::ResetRefusedCount();
    browser_->Navigate("http://10.9.9.9/news.html");
    Loaded();
    EXPECT_EQ(plat::net::RefusedCount(), 1u);
    auto texts = Painted();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("此网页不在允许访问的范围内"), std::string::npos);
    EXPECT_EQ(texts[1], "用系统浏览器打开");
    EXPECT_TRUE(browser_->FetchedBytes().empty());
    // Its link opens the refused address in the system's browser, nothing else.
    plat::test::clearShellCalls();
    plat::test::injectClick(browser_->ViewHandle(), 10, 2 + RecordingWebEngine::kLineHeight + 5);
    plat::test::vclPump();
    auto calls = plat::test::shellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", "http://10.9.9.9/news.html"}));

    webtest::LoopbackHttp srv([](const std::string&) { return webtest::Response(kPage1); });
    browser_->Navigate(srv.base() + "/report.htm");
    Loaded();
    auto dir = std::filesystem::temp_directory_path() / ("zq_saveas_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string asked;
    browser_->OnSaveAsPrompt = [&](const String& name) {
        asked = name;
        return plat::HostToDos((dir / "saved.htm").string());
    };
    browser_->ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_PROMPTUSER);
    EXPECT_EQ(asked, "report.htm");
    std::ifstream in(dir / "saved.htm", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), kPage1);
    std::filesystem::remove_all(dir);
}

// Save As without a prompt hook shows the save dialog with the page's name preset; the
// name typed there gets the fetched bytes. A cancelled dialog writes nothing, and
// OLECMDEXECOPT_DONTPROMPTUSER with a file name writes without asking.
TEST_F(WebBrowserView, SaveAsUsesTheSaveDialog) {
    webtest::LoopbackHttp srv([](const std::string&) { return webtest::Response(kPage1); });
    browser_->Navigate(srv.base() + "/report.htm?day=20250102");
    Loaded();
    ASSERT_EQ(browser_->FetchedBytes(), kPage1);
    auto dir = std::filesystem::temp_directory_path() / ("zq_saveas_dlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    plat::test::resetDialogs();
    plat::test::expectFileDialog(plat::test::Match("网页", "保存网页"), plat::HostToDos((dir / "daily").string()));
    browser_->ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_PROMPTUSER);
    auto shown = plat::test::shownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].fileName, "report.htm");
    EXPECT_TRUE(shown[0].flags & OFN_OVERWRITEPROMPT);
    EXPECT_EQ(slurp(dir / "daily.htm"), kPage1) << "the default extension is added";

    plat::test::expectFileDialog(plat::test::Match("", "保存网页"), "");
    browser_->ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_PROMPTUSER);
    EXPECT_EQ(plat::test::shownFileDialogs().size(), 2u);

    std::string quiet = plat::HostToDos((dir / "quiet.htm").string());
    browser_->ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_DONTPROMPTUSER, Variant(quiet));
    EXPECT_EQ(plat::test::shownFileDialogs().size(), 2u) << "no dialog";
    EXPECT_EQ(slurp(dir / "quiet.htm"), kPage1);
    EXPECT_TRUE(plat::test::unmetDialogs().empty());
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u) << "the cancelled dialog wrote nothing";
    std::filesystem::remove_all(dir);
}

// A server that holds its answer: Navigate returns at once, the message loop serves input
// while the page is on its way, and the page shows when it comes. A browser closed during a
// fetch, or a navigation replaced by a later one, leaves the late answer unused.
TEST_F(WebBrowserView, ASlowServerLeavesTheLoopServingInput) {
    std::atomic<bool> asked{false}, release{false};
    webtest::LoopbackHttp srv([&](const std::string& req) {
        asked = true;
        // The server's own hold, ended by the test (bounded so a failed test never hangs).
        for (int i = 0; i < 30000 && !release; ++i) ::usleep(1000);
        return webtest::Response(webtest::PathOf(req) == "/slow.htm" ? "<p>慢页</p>" : "<p>快页</p>");
    });
    browser_->Navigate(srv.base() + "/slow.htm");
    EXPECT_TRUE(browser_->Busy());
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/slow.htm");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return asked.load(); }, 60000));
    int clicks = 0;
    Application->OnMessage = [&](MSG& m, bool&) {
        if (m.hwnd == browser_->ViewHandle() && m.message == WM_LBUTTONDOWN) ++clicks;
    };
    plat::test::injectClick(browser_->ViewHandle(), 10, 100);
    // Through the application's loop, as the terminal runs it, while the server holds on.
    plat::test::vclPump();
    EXPECT_EQ(clicks, 1) << "input waited for the server";
    Application->OnMessage = nullptr;
    EXPECT_TRUE(browser_->Busy());
    release = true;
    Loaded();
    EXPECT_EQ(Painted(), std::vector<std::string>{"慢页"});

    // Replaced: the first answer comes after the second navigation began and is not shown.
    release = false;
    asked = false;
    browser_->Navigate(srv.base() + "/slow.htm");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return asked.load(); }, 60000));
    browser_->Navigate(srv.base() + "/fast.htm");
    release = true;
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !browser_->Busy() && TCppWebBrowser::FetchesRunning() == 0; }, 60000));
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(Painted(), std::vector<std::string>{"快页"});
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/fast.htm");

    // Closed during the fetch: the answer arrives for nobody.
    release = false;
    asked = false;
    auto* other = new TCppWebBrowser(form_);
    other->SetParent(form_);
    other->SetEngine(std::make_unique<RecordingWebEngine>());
    other->Navigate(srv.base() + "/slow.htm");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return asked.load(); }, 60000));
    delete other;
    release = true;
    ASSERT_TRUE(plat::test::pumpUntil([] { return TCppWebBrowser::FetchesRunning() == 0; }, 60000));
    EXPECT_TRUE(plat::test::pumpPending());
}

// The style sheets and images a page names, fetched with it: absolute against the page or its
// base, each once, scripts, anchors and data addresses left out.
TEST(WebPageLinks, StyleSheetsImagesAndImports) {
    struct Row {
        const char* html;
        std::vector<std::string> links;
    };
    const Row rows[] = {
        {"<link rel=\"stylesheet\" href=\"a.css\"><img src='img/b.png'><IMG SRC=img/b.png>",
         {"http://h/r/a.css", "http://h/r/img/b.png"}},
        {"<base href=\"http://cdn/x/\"><link rel=Stylesheet href=s.css><link rel=icon href=f.ico>", {"http://cdn/x/s.css"}},
        {"<style>@import \"i.css\"; td { background: url( 'bg.gif' ) }</style><td background=t.jpg>",
         {"http://h/r/i.css", "http://h/r/bg.gif", "http://h/r/t.jpg"}},
        {"<div style=\"background:url(d.png)\"></div><!-- <img src=c.png> --><img src=\"#x\"><img src=\"data:image/png;base64,AA\">",
         {"http://h/r/d.png"}},
        {"<img src=\"a.png?x=1&amp;y=2\"><img", {"http://h/r/a.png?x=1&y=2"}},
        // Each link once, where it first appears, however it was written.
        {"<img src=a.png><img src=b.png><img src=\"./a.png\"><p style=\"background:url(b.png)\"><img src=http://h/r/a.png><img src=c.png>",
         {"http://h/r/a.png", "http://h/r/b.png", "http://h/r/c.png"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(PageResourceLinks("http://h/r/page.htm", row.html), row.links);
    }
    EXPECT_EQ(StyleSheetLinks("http://h/css/main.css", "@import url(\"base.css\");\nbody{background:url(../i/b.png)}"),
              (std::vector<std::string>{"http://h/css/base.css", "http://h/i/b.png"}));
    EXPECT_EQ(StyleSheetLinks("http://h/css/main.css", "@import 'b.png'; p{background:url(b.png)} q{background:url(../css/b.png)}"),
              (std::vector<std::string>{"http://h/css/b.png"}));
}

// A fetched page's links in the form of the refused-address page's own link start nothing
// and open nothing: no program, no desktop opener, no navigation.
TEST_F(WebBrowserView, APagesOpenOutsideLinksDoNothing) {
    webtest::LoopbackHttp srv([](const std::string&) {
        return webtest::Response(
            "<a href=\"zq-open-outside:C://usr/bin/xterm\">运行</a><a href=\"ZQ-OPEN-OUTSIDE:http://h/\">打开</a>"
            "<a href=\"zq-open-outside:\">浏览器</a>");
    });
    browser_->Navigate(srv.base() + "/links.htm");
    Loaded();
    ASSERT_EQ(Painted(), (std::vector<std::string>{"运行", "打开", "浏览器"}));
    plat::test::clearShellCalls();
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        plat::test::injectClick(browser_->ViewHandle(), 10, 2 + line * RecordingWebEngine::kLineHeight + 5);
        plat::test::vclPump();
        EXPECT_TRUE(plat::test::shellCalls().empty());
        EXPECT_FALSE(browser_->Busy());
        EXPECT_EQ(browser_->LocationURL(), srv.base() + "/links.htm");
    }
    EXPECT_EQ(srv.requests().size(), 1u);
}
