// One 1920x1080 frame of 15,000 random line segments and 5,000 filled rectangles, drawn
// through the GDI into a 32 bpp memory bitmap, and in the same run the reference: the same
// pixels drawn straight into a buffer with pixman_fill and a plain Bresenham loop (the
// first run checks that both frames are identical). Run by hand:
//   build/release/src/platform/tools/plat_gdi_bench
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gdi/gdi_internal.h"
#include "plat/gdi_surface.h"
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
    const int parts = static_cast<int>(state.range(0));  // 1 lines, 2 rectangles, 3 both
    for (auto _ : state) {
        size_t k = 0;
        for (const auto& s : frame.segs) {
            if (!(parts & 1)) break;
            SelectObject(dc, pens[k++ & 15]);
            MoveToEx(dc, s.x0, s.y0, nullptr);
            LineTo(dc, s.x1, s.y1);
        }
        k = frame.segs.size();
        for (const auto& b : frame.boxes)
            if (parts & 2) FillRect(dc, &b.r, brushes[k++ & 15]);
        benchmark::DoNotOptimize(GetPixel(dc, 960, 540));
    }
    SelectObject(dc, old);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteDC(screen);
}

// The frame's calls without their pixels: the pen selections, moves and zero-length lines of
// the 15,000 segments (argument 1) and the 5,000 FillRects with empty rectangles (argument 2),
// so what remains is the cost of a call (handle lookups, the DC's objects, the clip).
void BM_CallsOnly(benchmark::State& state) {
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
    const int parts = static_cast<int>(state.range(0));
    for (auto _ : state) {
        size_t k = 0;
        if (parts & 1)
            for (const auto& s : frame.segs) {
                SelectObject(dc, pens[k++ & 15]);
                MoveToEx(dc, s.x0, s.y0, nullptr);
                LineTo(dc, s.x0, s.y0);
            }
        k = frame.segs.size();
        if (parts & 2)
            for (const auto& b : frame.boxes) {
                RECT r{b.r.left, b.r.top, b.r.left, b.r.bottom};
                FillRect(dc, &r, brushes[k++ & 15]);
            }
        benchmark::DoNotOptimize(GetPixel(dc, 960, 540));
    }
    SelectObject(dc, old);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteDC(screen);
}

// The frame's 5,000 boxes as Rectangle calls with a pen of each width 1 and 3 and a solid
// brush: argument 1 straight through the clip, 0 through the coverage mask that patterned
// outlines take (the same pixels).
void BM_Rectangles(benchmark::State& state) {
    static Frame frame;
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 1920, 1080);
    HGDIOBJ old = SelectObject(dc, bmp);
    std::vector<HPEN> pens;
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 16; ++i) {
        pens.push_back(CreatePen(PS_SOLID, i & 1 ? 3 : 1, RGB(i * 16, 255 - i * 16, i * 7)));
        brushes.push_back(CreateSolidBrush(RGB(255 - i * 16, i * 16, i * 11)));
    }
    HGDIOBJ oldPen = SelectObject(dc, pens[0]);
    HGDIOBJ oldBrush = SelectObject(dc, brushes[0]);
    plat::gdi::SetShapeFastPath(state.range(0) != 0);
    for (auto _ : state) {
        size_t k = 0;
        for (const auto& b : frame.boxes) {
            SelectObject(dc, pens[k & 15]);
            SelectObject(dc, brushes[(k >> 4) & 15]);
            ++k;
            Rectangle(dc, b.r.left, b.r.top, b.r.right, b.r.bottom);
        }
        benchmark::DoNotOptimize(GetPixel(dc, 960, 540));
    }
    plat::gdi::SetShapeFastPath(true);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteDC(screen);
}

// ---- the reference ---------------------------------------------------------------------------
constexpr int kW = 1920, kH = 1080;

// The cosmetic line rule: pixels k = 0 .. n-1 along the major axis, the minor coordinate
// rounded to nearest with halves towards the start; the end point is left out.
void RefLine(uint32_t* bits, int x0, int y0, int x1, int y1, uint32_t px) {
    int dx = x1 - x0, dy = y1 - y0;
    int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    bool xMajor = adx >= ady;
    int maj = xMajor ? adx : ady, mnr = xMajor ? ady : adx;
    int den = 2 * maj, rem = maj - 1;
    int x = x0, y = y0;
    for (int k = 0; k < maj; ++k) {
        if (x >= 0 && x < kW && y >= 0 && y < kH) bits[static_cast<size_t>(y) * kW + x] = px;
        if (xMajor) x += sx;
        else y += sy;
        rem += 2 * mnr;
        if (rem >= den) {
            rem -= den;
            if (xMajor) y += sy;
            else x += sx;
        }
    }
}

void RefFrame(uint32_t* bits, pixman_image_t* img, const std::vector<uint32_t>& penPx,
              const std::vector<uint32_t>& brushPx, int parts = 3) {
    static Frame& frame = *new Frame;
    size_t k = 0;
    if (parts & 1)
        for (const auto& s : frame.segs) RefLine(bits, s.x0, s.y0, s.x1, s.y1, penPx[k++ & 15]);
    k = frame.segs.size();
    for (const auto& b : frame.boxes) {
        if (!(parts & 2)) break;
        int l = std::max<int>(b.r.left, 0), t = std::max<int>(b.r.top, 0);
        int r = std::min<int>(b.r.right, kW), bt = std::min<int>(b.r.bottom, kH);
        uint32_t px = brushPx[k++ & 15];
        if (l < r && t < bt) pixman_fill(reinterpret_cast<uint32_t*>(pixman_image_get_data(img)), kW, 32, l, t, r - l, bt - t, px);
    }
}

void BM_Reference1920x1080(benchmark::State& state) {
    std::vector<uint32_t> bits(static_cast<size_t>(kW) * kH, 0);
    pixman_image_t* img = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, bits.data(), kW * 4);
    std::vector<uint32_t> penPx, brushPx;
    for (int i = 0; i < 16; ++i) {
        penPx.push_back(plat::gdi::PixelOf(RGB(i * 16, 255 - i * 16, i * 7)));
        brushPx.push_back(plat::gdi::PixelOf(RGB(255 - i * 16, i * 16, i * 11)));
    }
    {
        // Both frames from black: the same pixels or a note.
        RefFrame(bits.data(), img, penPx, brushPx);
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, kW, kH);
        HGDIOBJ old = SelectObject(dc, bmp);
        static Frame frame;
        std::vector<HPEN> pens;
        std::vector<HBRUSH> brushes;
        for (int i = 0; i < 16; ++i) {
            pens.push_back(CreatePen(PS_SOLID, 1, RGB(i * 16, 255 - i * 16, i * 7)));
            brushes.push_back(CreateSolidBrush(RGB(255 - i * 16, i * 16, i * 11)));
        }
        size_t k = 0;
        HGDIOBJ oldPen = SelectObject(dc, pens[0]);
        for (const auto& s : frame.segs) {
            SelectObject(dc, pens[k++ & 15]);
            MoveToEx(dc, s.x0, s.y0, nullptr);
            LineTo(dc, s.x1, s.y1);
        }
        for (const auto& b : frame.boxes) FillRect(dc, &b.r, brushes[k++ & 15]);
        auto surf = plat::gdi::SurfaceOf(bmp);
        size_t diff = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((reinterpret_cast<const uint32_t*>(surf->row(y))[x] & 0xFFFFFF) != bits[static_cast<size_t>(y) * kW + x])
                    ++diff;
        if (diff) std::fprintf(stderr, "reference frame differs from the GDI frame in %zu pixels\n", diff);
        SelectObject(dc, oldPen);
        SelectObject(dc, old);
        for (HPEN p : pens) DeleteObject(p);
        for (HBRUSH b : brushes) DeleteObject(b);
        DeleteObject(bmp);
        DeleteDC(dc);
        DeleteDC(screen);
    }
    const int parts = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RefFrame(bits.data(), img, penPx, brushPx, parts);
        benchmark::DoNotOptimize(bits[540 * kW + 960]);
    }
    pixman_image_unref(img);
}

}  // namespace

// --iterations=N runs each case exactly N times (for instruction counts under callgrind).
int main(int argc, char** argv) {
    int iterations = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--iterations=", 13) == 0) iterations = std::atoi(argv[i] + 13);
    for (auto [name, fn] : {std::pair{"Frame1920x1080", &BM_Frame1920x1080}, std::pair{"Reference1920x1080", &BM_Reference1920x1080}}) {
        // Argument 3: the whole frame; 1: its lines alone; 2: its rectangles alone.
        auto* b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Arg(3)->Arg(1)->Arg(2);
        if (iterations > 0) b->Iterations(iterations);
    }
    auto* calls = benchmark::RegisterBenchmark("CallsOnly", &BM_CallsOnly)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(2);
    if (iterations > 0) calls->Iterations(iterations);
    auto* rects = benchmark::RegisterBenchmark("Rectangles", &BM_Rectangles)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
    if (iterations > 0) rects->Iterations(iterations);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
