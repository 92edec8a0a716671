// One 1920x1080 frame of 15,000 random line segments and 5,000 filled rectangles, drawn
// through the GDI into a 32 bpp memory bitmap. Run by hand:
//   build/release/src/platform/tools/plat_gdi_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "win/gdi.h"

using namespace win;

namespace {

struct Frame {
    struct Seg {
        int x0, y0, x1, y1;
        COLORREF c;
    };
    struct Box {
        RECT r;
        COLORREF c;
    };
    std::vector<Seg> segs;
    std::vector<Box> boxes;
    Frame() {
        std::mt19937 rng(20170707);
        std::uniform_int_distribution<int> x(0, 1919), y(0, 1079), len(1, 400), size(1, 120), col(0, 0xFFFFFF);
        for (int i = 0; i < 15000; ++i) {
            // Segments of up to 400 pixels in any direction, like chart lines and grid pieces.
            int x0 = x(rng), y0 = y(rng);
            int dx = len(rng) * ((rng() & 1) ? 1 : -1), dy = len(rng) * ((rng() & 1) ? 1 : -1);
            segs.push_back({x0, y0, x0 + dx, y0 + dy, static_cast<COLORREF>(col(rng))});
        }
        for (int i = 0; i < 5000; ++i) {
            int l = x(rng), t = y(rng);
            boxes.push_back({RECT{l, t, l + size(rng), t + size(rng)}, static_cast<COLORREF>(col(rng))});
        }
    }
};

void BM_Frame1920x1080(benchmark::State& state) {
    static Frame frame;
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 1920, 1080);
    HGDIOBJ old = SelectObject(dc, bmp);
    std::vector<HPEN> pens;
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 16; ++i) {
        pens.push_back(CreatePen(PS_SOLID, 1, RGB(i * 16, 255 - i * 16, i * 7)));
        brushes.push_back(CreateSolidBrush(RGB(255 - i * 16, i * 16, i * 11)));
    }
    for (auto _ : state) {
        size_t k = 0;
        for (const auto& s : frame.segs) {
            SelectObject(dc, pens[k++ & 15]);
            MoveToEx(dc, s.x0, s.y0, nullptr);
            LineTo(dc, s.x1, s.y1);
        }
        for (const auto& b : frame.boxes) FillRect(dc, &b.r, brushes[k++ & 15]);
        benchmark::DoNotOptimize(GetPixel(dc, 960, 540));
    }
    SelectObject(dc, old);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteDC(screen);
}
BENCHMARK(BM_Frame1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
