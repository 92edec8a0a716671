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
    EXPECT_EQ(Painted(), std::vector<std::string>{"第二页"});
    browser_->GoBack();
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/");
    browser_->GoForward();
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/page2.html");
    browser_->GoForward();  // nothing further
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/page2.html");
}

TEST_F(WebBrowserView, Navigate2PostsTheByteArrayWithItsHeader) {
    webtest::LoopbackHttp srv([](const std::string&) { return webtest::Response("<p>查询结果</p>"); });
    std::string body = "userID=0001&password=abc%21";
    browser_->Navigate2(srv.base() + "/query", 12, Variant(), Variant::ByteArray(body.data(), body.size()),
                        "Content-Type: application/x-www-form-urlencoded\r\n");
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
    EXPECT_EQ(plat::net::RefusedCount(), 1u);
    auto texts = Painted();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("此网页不在允许访问的范围内"), std::string::npos);
    EXPECT_EQ(texts[1], "用系统浏览器打开");
    EXPECT_TRUE(browser_->FetchedBytes().empty());

    webtest::LoopbackHttp srv([](const std::string&) { return webtest::Response(kPage1); });
    browser_->Navigate(srv.base() + "/report.htm");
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
