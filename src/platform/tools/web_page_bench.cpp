// Benchmark run by hand (release build): the web view's costs against the size of a page.
// A page of n nested blocks loaded and painted by the page engine, and the resource links of
// a page of n images gathered, each at two sizes four times apart: the ratio of their times
// is about 4 when the cost is in proportion to the page, 16 when it is the square of it.
// Then pages nested 100,000 deep (blocks, bold, tables), each loaded and painted once.
#include <cstdio>
#include <ctime>
#include <string>

#include "plat/gdi_surface.h"
#include "vcl/webbrowser.h"
#include "win/gdi.h"

namespace {

double WebBenchNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string WebBenchRepeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The best of three runs.
template <typename F>
double WebBenchBest(F run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = WebBenchNow();
        run();
        best = std::min(best, WebBenchNow() - t0);
    }
    return best;
}

}  // namespace

int main() {
    auto engine = vcl::MakeLitehtmlEngine();
    auto surf = plat::gdi::CreateSurface(1024, 768, 32, false);
    win::HBITMAP bmp = plat::gdi::BitmapFromSurface(surf);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::SelectObject(dc, bmp);
    win::RECT rc{0, 0, 1024, 768};
    auto loadAndPaint = [&](const std::string& html) {
        return WebBenchBest([&] {
            engine->load({"about:blank", html, false, nullptr});
            engine->paint(dc, rc);
        });
    };

    const int nested[2] = {10000, 40000};
    double nestedTimes[2];
    for (int i = 0; i < 2; ++i) {
        const std::string html = WebBenchRepeat("<div>", nested[i]) + "x" + WebBenchRepeat("</div>", nested[i]);
        nestedTimes[i] = loadAndPaint(html);
        std::printf("%6d nested blocks (%4zu KB): load and paint %8.2f ms\n", nested[i], html.size() / 1024,
                    nestedTimes[i] * 1000);
    }
    std::printf("  ratio %.2f (4 in proportion, 16 the square)\n", nestedTimes[1] / nestedTimes[0]);

    const int links[2] = {20000, 80000};
    double linkTimes[2];
    for (int i = 0; i < 2; ++i) {
        std::string html = "<html><body>";
        char img[48];
        for (int k = 0; k < links[i]; ++k) {
            std::snprintf(img, sizeof img, "<img src=\"i/%05d.png\">", k);
            html += img;
        }
        size_t found = 0;
        linkTimes[i] = WebBenchBest([&] { found = vcl::PageResourceLinks("http://news.test/p/page.htm", html).size(); });
        std::printf("%6d image links  (%4zu KB): gathered %8.2f ms (%zu links)\n", links[i], html.size() / 1024,
                    linkTimes[i] * 1000, found);
    }
    std::printf("  ratio %.2f (4 in proportion, 16 the square)\n", linkTimes[1] / linkTimes[0]);

    const struct {
        const char* name;
        std::string html;
    } deep[] = {
        {"blocks", WebBenchRepeat("<div>", 100000) + "x"},
        {"bold", WebBenchRepeat("<b>", 100000) + "x"},
        {"tables", WebBenchRepeat("<table><tr><td>", 33334) + "x"},
    };
    for (const auto& d : deep)
        std::printf("100,000 deep, %-6s (%4zu KB): load and paint %8.2f ms\n", d.name, d.html.size() / 1024,
                    loadAndPaint(d.html) * 1000);

    win::DeleteDC(dc);
    win::DeleteObject(bmp);
    return 0;
}
