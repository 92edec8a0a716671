// Benchmarks run by hand: the PDF encoding of one A4 page at 300 dpi, and the layout and
// paint of a 1,000-row report table by the web view's engine. Each prints its time.
#include <cstdio>
#include <ctime>
#include <string>

#include "plat/gdi_surface.h"
#include "plat/print_sink.h"
#include "vcl/webbrowser.h"
#include "win/gdi.h"

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main() {
    auto page = plat::gdi::CreateSurface(2480, 3508, 32, false);
    for (int y = 0; y < page->height(); ++y)
        for (int x = 0; x < page->width(); ++x) page->put(x, y, ((x / 40 + y / 60) % 7) ? 0xFFFFFF : 0x000000);
    double t0 = Now();
    std::string pdf = plat::EncodePdf({page.get()}, 300, "bench");
    double t1 = Now();
    std::printf("PDF encoding of one A4 page (300 dpi): %.1f ms, %zu bytes\n", (t1 - t0) * 1000, pdf.size());

    std::string html = "<html><body><table>";
    for (int i = 0; i < 1000; ++i)
        html += "<tr><td>" + std::to_string(i) + "</td><td>cu2501</td><td>68550</td><td>+120</td><td>12345</td></tr>";
    html += "</table></body></html>";
    auto engine = vcl::MakeLitehtmlEngine();
    auto surf = plat::gdi::CreateSurface(1024, 768, 32, false);
    win::HBITMAP bmp = plat::gdi::BitmapFromSurface(surf);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::SelectObject(dc, bmp);
    win::RECT rc{0, 0, 1024, 768};
    double t2 = Now();
    engine->load({"about:blank", html, false});
    double t3 = Now();
    engine->paint(dc, rc);
    double t4 = Now();
    std::printf("1,000-row report table: parse %.1f ms, layout and paint %.1f ms\n", (t3 - t2) * 1000, (t4 - t3) * 1000);
    win::DeleteDC(dc);
    win::DeleteObject(bmp);
    return 0;
}
