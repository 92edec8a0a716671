// Benchmark run by hand (release build): the web view's costs against the size and the
// nesting of a page, each figure beside its target as a ratio to a peer measured in the same
// run.
// - Nested blocks (2,000 to 40,000 deep) loaded and painted by the page engine, against as
//   many blocks side by side: depth costs nothing of its own (target: at most 1.5 times the
//   flat page), and 40,000 cost about 4 times 10,000 (the square would be 16).
// - The resource links of pages of 20,000 and 80,000 images gathered: about 4 times.
// - Pages nested 100,000 deep (blocks, bold, tables by their tags and by their style, inline
//   blocks, floats), each loaded and painted within a second.
#include <algorithm>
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

const char* WebBenchVerdict(bool met) { return met ? "ok" : "MISSED"; }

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

    std::printf("nested blocks, load and paint, against as many blocks side by side (target: at most 1.5 times)\n");
    const int nested[] = {2000, 4000, 10000, 40000};
    double nestedTimes[4];
    for (int i = 0; i < 4; ++i) {
        const int n = nested[i];
        const std::string deep = WebBenchRepeat("<div>", n) + "x" + WebBenchRepeat("</div>", n);
        const std::string flat = WebBenchRepeat("<div>x</div>", n);
        nestedTimes[i] = loadAndPaint(deep);
        const double peer = loadAndPaint(flat);
        const double ratio = nestedTimes[i] / peer;
        std::printf("  %6d deep (%4zu KB) %8.2f ms, side by side %8.2f ms: ratio %5.2f  %s\n", n, deep.size() / 1024,
                    nestedTimes[i] * 1000, peer * 1000, ratio, WebBenchVerdict(ratio <= 1.5));
    }
    const double nestedGrowth = nestedTimes[3] / nestedTimes[2];
    std::printf("  40,000 deep against 10,000 deep: ratio %5.2f (target: at most 6; in proportion 4, the square 16)  %s\n",
                nestedGrowth, WebBenchVerdict(nestedGrowth <= 6));

    std::printf("image links gathered\n");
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
        std::printf("  %6d links (%4zu KB) %8.2f ms (%zu links)\n", links[i], html.size() / 1024, linkTimes[i] * 1000,
                    found);
    }
    const double linkGrowth = linkTimes[1] / linkTimes[0];
    std::printf("  80,000 links against 20,000: ratio %5.2f (target: at most 6; in proportion 4, the square 16)  %s\n",
                linkGrowth, WebBenchVerdict(linkGrowth <= 6));

    const std::string reportPage =
        "<table border=1>" + WebBenchRepeat("<tr><td>cu2501</td><td>68550</td><td>+120</td><td>12345</td></tr>", 1000) +
        "</table>";
    const double report = loadAndPaint(reportPage);
    std::printf("pages nested 100,000 deep, load and paint (target: under 1,000 ms), against a 1,000-row report (%.2f ms)\n",
                report * 1000);
    const struct {
        const char* name;
        std::string html;
    } deep[] = {
        {"blocks", WebBenchRepeat("<div>", 100000) + "x"},
        {"bold", WebBenchRepeat("<b>", 100000) + "x"},
        {"tables", WebBenchRepeat("<table><tr><td>", 33334) + "x"},
        {"tables by a sheet", "<style>i { display: table-cell }</style>" + WebBenchRepeat("<i>", 100000) + "x"},
        {"tables by own style", WebBenchRepeat("<div style=\"display:table\">", 100000) + "x"},
        {"inline blocks", WebBenchRepeat("<i style=\"display:inline-block\">", 100000) + "x"},
        {"floats", WebBenchRepeat("<div style=\"float:left\">", 100000) + "x"},
    };
    for (const auto& d : deep) {
        const double t = loadAndPaint(d.html);
        std::printf("  %-20s (%4zu KB) %8.2f ms: %6.1f times the report  %s\n", d.name, d.html.size() / 1024, t * 1000,
                    t / report, WebBenchVerdict(t < 1.0));
    }

    win::DeleteDC(dc);
    win::DeleteObject(bmp);
    return 0;
}
