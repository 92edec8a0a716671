// The litehtml engine through our GDI: a GBK page without a meta line, with a two-row table,
// a style sheet and a PNG from a loopback server (texts in order, the sheet's colour, the
// image drawn, a golden); style sheets importing each other; a click on a link; a file page
// with .\images\x.bmp; pages nested deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "kernel/dospath.h"
#include "plat/gdi_surface.h"
#include "plat/plat_test.h"
#include "support/loopback_http.h"
#include "vcl/forms.h"
#include "vcl/webbrowser.h"

using namespace vcl;
using namespace win;

namespace {

[[maybe_unused]] auto* const kLitehtmlTestEnv = plat::test::installEnv();

std::string ImageBytes(plat::gdi::ImageFormat fmt, uint32_t colour) {
    auto s = plat::gdi::CreateSurface(20, 10, 32, false);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) s->put(x, y, colour);
    auto p = std::filesystem::temp_directory_path() / ("zq_img_" + std::to_string(::getpid()));
    plat::gdi::SaveSurface(*s, p.string(), fmt);
    std::ifstream in(p, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(p);
    return b;
}

class LitehtmlView : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        form_ = new TForm(nullptr);
        form_->SetBounds(50, 50, 420, 320);
        browser_ = new TCppWebBrowser(form_);
        browser_->SetParent(form_);
        browser_->SetBounds(0, 0, 400, 280);
        form_->Show();
        plat::test::vclPump();
    }
    void TearDown() override {
        form_->Free();
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    }
    std::vector<plat::gdi::GdiRecord> Paint() {
        plat::test::GdiLog log;
        InvalidateRect(browser_->ViewHandle(), nullptr, TRUE);
        UpdateWindow(browser_->ViewHandle());
        log.stop();
        return log.records();
    }
    TForm* form_ = nullptr;
    TCppWebBrowser* browser_ = nullptr;
};

}  // namespace

TEST_F(LitehtmlView, TablePageWithStyleSheetAndPng) {
    const std::string png = ImageBytes(plat::gdi::ImageFormat::Png, 0x00C000);
    webtest::LoopbackHttp srv([&](const std::string& req) {
        std::string path = webtest::PathOf(req);
        if (path == "/report.htm")
            return webtest::Response(
                "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
                "<img src=\"logo.png\"><table border=1><tr><td>合约</td><td>最新价</td></tr>"
                "<tr><td>铜</td><td>68550</td></tr></table><a href=\"next.htm\">下一页</a></body></html>");
        if (path == "/style.css") return webtest::Response("td { color: #ff0000 }", "text/css");
        if (path == "/logo.png") return webtest::Response(png, "image/png");
        if (path == "/next.htm") return webtest::Response("<p>第二页</p>");
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    browser_->Navigate(srv.base() + "/report.htm");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !browser_->Busy(); }, 60000));
    auto recs = Paint();
    std::vector<std::string> texts;
    std::vector<COLORREF> colours;
    bool blit = false;
    for (const auto& r : recs) {
        if (r.op == plat::gdi::GdiRecord::Text) {
            texts.push_back(r.text);
            colours.push_back(r.color);
        }
        if (r.op == plat::gdi::GdiRecord::Blit) blit = true;
    }
    // litehtml breaks Chinese text between characters: the texts joined keep the rows' order.
    std::string all;
    for (const auto& t : texts) all += t;
    EXPECT_EQ(all, "合约最新价铜68550下一页");
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.front(), RGB(255, 0, 0)) << "the style sheet's colour";
    EXPECT_EQ(colours.back(), RGB(0, 0, 255)) << "links are blue";
    EXPECT_TRUE(blit) << "the PNG is drawn";
    auto reqs = srv.requests();
    EXPECT_EQ(reqs.size(), 3u);
    // The view drawn into a bitmap (box glyphs): the golden.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(400, 160, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT rc{0, 0, 400, 160};
    browser_->Engine()->paint(mem, rc);
    SelectObject(mem, old);
    plat::test::expectGolden(plat::test::ImageOf(bmp), "web/litehtml_table");
    DeleteDC(mem);
    DeleteObject(bmp);
    // The link, found where litehtml put it.
    POINT at{};
    for (const auto& r : recs)
        if (r.op == plat::gdi::GdiRecord::Text && r.color == RGB(0, 0, 255)) at = {r.rect.left + 3, r.rect.top + 3};
    EXPECT_EQ(browser_->Engine()->linkAt(at), srv.base() + "/next.htm");
    plat::test::injectClick(browser_->ViewHandle(), at.x, at.y);
    plat::test::vclPump();
    EXPECT_EQ(browser_->LocationURL(), srv.base() + "/next.htm");
    EXPECT_TRUE(plat::test::pumpUntil([&] { return !browser_->Busy(); }, 60000));
}

// Style sheets that import themselves and each other are each read once, their rules applied:
// the engine read an import's imports inside it until the stack ran out.
TEST_F(LitehtmlView, StyleSheetsImportingEachOtherAreReadOnce) {
    webtest::LoopbackHttp srv([&](const std::string& req) {
        const std::string path = webtest::PathOf(req);
        if (path == "/page.htm")
            return webtest::Response(
                "<html><head><link rel=\"stylesheet\" href=\"a.css\"><style>@import \"b.css\";</style></head>"
                "<body><p>红</p><em>绿</em></body></html>");
        if (path == "/a.css") return webtest::Response("@import url(a.css); @import \"b.css\"; p { color: #ff0000 }", "text/css");
        if (path == "/b.css")
            return webtest::Response("@import url('./a.css'); @import 'b.css'; em { color: #00c000 }", "text/css");
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    browser_->Navigate(srv.base() + "/page.htm");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !browser_->Busy(); }, 60000));
    std::vector<std::pair<std::string, COLORREF>> texts;
    for (const auto& r : Paint())
        if (r.op == plat::gdi::GdiRecord::Text) texts.emplace_back(r.text, r.color);
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, COLORREF>>{{"红", RGB(255, 0, 0)}, {"绿", RGB(0, 192, 0)}}));
    EXPECT_EQ(srv.requests().size(), 3u) << "the page and each sheet once";
}

TEST_F(LitehtmlView, FilePageLoadsItsImageButNothingOutsideItsFolder) {
    auto dir = std::filesystem::temp_directory_path() / ("zq_rep_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "images");
    {
        std::ofstream(dir / "images" / "x.bmp", std::ios::binary) << ImageBytes(plat::gdi::ImageFormat::Bmp, 0x0000FF);
        std::ofstream(dir / "secret.bmp", std::ios::binary) << ImageBytes(plat::gdi::ImageFormat::Bmp, 0xFF0000);
        std::ofstream(dir / "images" / "page.htm", std::ios::binary)
            << "<html><body><p>报告</p><img src=\".\\x.bmp\"><img src=\"..\\secret.bmp\">"
               "<img src=\"%2e%2e/secret.bmp\"><img src=\"%2E%2E%5Csecret.bmp\"></body></html>";
    }
    browser_->Navigate(plat::HostToDos((dir / "images" / "page.htm").string()));
    auto recs = Paint();
    int blits = 0;
    for (const auto& r : recs) blits += r.op == plat::gdi::GdiRecord::Blit;
    EXPECT_EQ(blits, 1) << "only the image inside the page's folder";
    std::filesystem::remove_all(dir);
}

TEST_F(LitehtmlView, NoBreakSpacesAreDrawnAsBlanks) {
    // GBK has no no-break space: a report's empty cells (&nbsp;) show nothing, not '?'.
    auto dir = std::filesystem::temp_directory_path() / ("zq_nbsp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.htm", std::ios::binary)
        << "<html><body><table><tr><td>&nbsp;</td><td>账号&nbsp;1</td></tr></table></body></html>";
    browser_->Navigate(plat::HostToDos((dir / "page.htm").string()));
    std::string all;
    for (const auto& r : Paint())
        if (r.op == plat::gdi::GdiRecord::Text) all += r.text;
    EXPECT_EQ(all.find('?'), std::string::npos) << all;
    EXPECT_NE(all.find("1"), std::string::npos) << all;
    std::filesystem::remove_all(dir);
}

namespace {

double LitehtmlSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string LitehtmlRepeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Pages nested 100,000 deep (blocks, bold, tables by their tags and by their styles) load and
// paint, flattened at the nesting limit with their innermost text shown, in under a second,
// or ten times what a 1,000-row report takes in the same run when the machine is slower than
// that (a sanitizer build under load): before the limit such a page overflowed the stack,
// layout took the square of the depth (10,000 blocks 48 s), and every table inside a table
// multiplied it.
TEST_F(LitehtmlView, PagesNestedDeepLoadAndPaintFlattenedInTime) {
    auto engine = MakeLitehtmlEngine();
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(400, 300, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT rc{0, 0, 400, 300};
    auto timed = [&](const std::string& html) {
        const double t0 = LitehtmlSeconds();
        engine->load({"about:blank", html, false, nullptr});
        engine->paint(mem, rc);
        return LitehtmlSeconds() - t0;
    };
    const double report =
        timed("<table border=1>" + LitehtmlRepeat("<tr><td>cu2501</td><td>68550</td><td>+120</td><td>12345</td></tr>", 1000) +
              "</table>");
    const double bound = std::max(1.0, 10 * report);
    struct Shape {
        const char* name;
        std::string html;
    } shapes[] = {
        {"blocks", LitehtmlRepeat("<div>", 100000) + "深处"},
        {"bold", LitehtmlRepeat("<b>", 100000) + "深处"},
        {"tables", LitehtmlRepeat("<table><tr><td>", 33334) + "深处"},
        {"tables by style", "<style>i { display: table-cell }</style>" + LitehtmlRepeat("<i>", 100000) + "深处"},
        {"tables by an important style", "<style>i { display: table !important }</style>" + LitehtmlRepeat("<i>", 100000) + "深处"},
        // Tables by their own style, which wins over a sheet's, 10,000 deep: deep enough, as 14
        // of them took 0.3 s before, each further one three times as long.
        {"tables by their own style", LitehtmlRepeat("<div style=\"display:table\">", 10000) + "深处"},
        {"tables by their own style, a quote left open",
         LitehtmlRepeat("<i style=\"display:inline-table !important;font-family:'x\">", 10000) + "深处"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        EXPECT_LT(timed(s.html), bound) << "a 1,000-row report took " << report << " s";
        plat::test::GdiLog log;
        engine->paint(mem, rc);
        log.stop();
        std::string all;
        for (const auto& t : log.texts()) all += t;
        EXPECT_NE(all.find("深处"), std::string::npos) << all;
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}
