// GDI pixel rules on small surfaces, pixel by pixel: lines, rectangles, pen styles, ROP2,
// XOR undo on a 24-bit DIB, fills, regions, blits, the msimg32 functions and DIB layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "plat/test_gdi.h"
#include "win/gdi.h"

using namespace win;
using plat::test::Image;
using plat::test::ImageOfDC;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0, kGrey = 0x808080;

// A memory DC with a 32x32 (by default) DIB section selected, cleared to a colour.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    int w, h, bpp;
    Canvas(int w_ = 32, int h_ = 32, int bpp_ = 32, bool bottomUp = false, COLORREF clear = kWhite)
        : w(w_), h(h_), bpp(bpp_) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = bottomUp ? h : -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        void* p = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint8_t*>(p);
        old = SelectObject(dc, bmp);
        fill(clear);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // The stored pixel, whatever the DC's clip.
    COLORREF at(int x, int y) const { return plat::gdi::ColorOf(plat::gdi::SurfaceOf(bmp)->get(x, y)); }
    // Rows y0..y1-1, columns x0..x1-1 as text: '#' = black, '.' = white, 'o' = other.
    std::string map(int x0, int y0, int x1, int y1) const {
        std::string s;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                COLORREF c = at(x, y);
                s += c == kBlack ? '#' : c == kWhite ? '.' : 'o';
            }
            s += '\n';
        }
        return s;
    }
    int count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += at(x, y) == c;
        return n;
    }
};

struct PenScope {
    HDC dc;
    HPEN pen;
    HGDIOBJ old;
    PenScope(HDC d, HPEN p) : dc(d), pen(p), old(SelectObject(d, p)) {}
    ~PenScope() {
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

}  // namespace

TEST(GdiLines, EndPointExcludedInEveryDirection) {
    struct Dir {
        int dx, dy;
    } dirs[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (auto d : dirs) {
        Canvas c;
        MoveToEx(c.dc, 16, 16, nullptr);
        LineTo(c.dc, 16 + 8 * d.dx, 16 + 8 * d.dy);
        SCOPED_TRACE(testing::Message() << "direction " << d.dx << "," << d.dy);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(c.at(16 + k * d.dx, 16 + k * d.dy), kBlack) << "step " << k;
        EXPECT_EQ(c.at(16 + 8 * d.dx, 16 + 8 * d.dy), kWhite) << "end point drawn";
        EXPECT_EQ(c.count(kBlack), 8);
        POINT cur;
        GetCurrentPositionEx(c.dc, &cur);
        EXPECT_EQ(cur.x, 16 + 8 * d.dx);
        EXPECT_EQ(cur.y, 16 + 8 * d.dy);
    }
}

TEST(GdiLines, SameDirectionGivesSamePixelsAndPolylineJointsOnce) {
    Canvas a, b;
    MoveToEx(a.dc, 1, 2, nullptr);
    LineTo(a.dc, 29, 13);
    MoveToEx(b.dc, 1, 2, nullptr);
    LineTo(b.dc, 29, 13);
    EXPECT_EQ(a.map(0, 0, 32, 32), b.map(0, 0, 32, 32));

    // Polyline under XOR: each joint is drawn once, so every drawn pixel is black and the
    // last point is left out.
    Canvas c;
    SetROP2(c.dc, R2_XORPEN);
    HPEN white = CreatePen(PS_SOLID, 1, kWhite);
    PenScope ps(c.dc, white);
    POINT pts[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
    Polyline(c.dc, pts, 4);
    EXPECT_EQ(c.count(kBlack), 24);
    EXPECT_EQ(c.at(10, 2), kBlack);
    EXPECT_EQ(c.at(2, 10), kWhite);
}

TEST(GdiShapes, RectangleAndFillEdges) {
    Canvas c(12, 8);
    c.fill(kGrey);
    Rectangle(c.dc, 2, 1, 7, 5);  // black pen, white brush
    EXPECT_EQ(c.map(0, 0, 12, 7),
              "oooooooooooo\n"
              "oo#####ooooo\n"
              "oo#...#ooooo\n"
              "oo#...#ooooo\n"
              "oo#####ooooo\n"
              "oooooooooooo\n"
              "oooooooooooo\n");
    Canvas f(8, 6);
    f.fill(kGrey);
    RECT r{1, 1, 4, 3};
    FillRect(f.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT fr{4, 2, 8, 6};
    FrameRect(f.dc, &fr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(f.map(0, 0, 8, 6),
              "oooooooo\n"
              "o###oooo\n"
              "o###....\n"
              "oooo.oo.\n"
              "oooo.oo.\n"
              "oooo....\n");
    // Without a pen the inside is one pixel smaller on the right and bottom.
    Canvas n(8, 8);
    SelectObject(n.dc, GetStockObject(NULL_PEN));
    SelectObject(n.dc, GetStockObject(BLACK_BRUSH));
    Rectangle(n.dc, 1, 1, 5, 4);
    EXPECT_EQ(n.map(0, 0, 6, 5),
              "......\n"
              ".###..\n"
              ".###..\n"
              "......\n"
              "......\n");
}

TEST(GdiLines, CosmeticStylesPhaseAndGapFill) {
    struct Case {
        int style;
        int bkMode;
        const char* row;  // 26 pixels of row 0 after LineTo(0,0 -> 26,0); 'o' = bk colour
    } cases[] = {
        {PS_DOT, OPAQUE, "###ooo###ooo###ooo###ooo##"},
        {PS_DOT, TRANSPARENT, "###...###...###...###...##"},
        {PS_DASH, OPAQUE, "##################oooooo##"},
        {PS_DASHDOT, TRANSPARENT, "#########......###......##"},
        {PS_DASHDOTDOT, OPAQUE, "#########ooo###ooo###ooo##"},
    };
    for (const auto& k : cases) {
        Canvas c;
        SetBkColor(c.dc, kGrey);
        SetBkMode(c.dc, k.bkMode);
        PenScope ps(c.dc, CreatePen(k.style, 1, kBlack));
        MoveToEx(c.dc, 0, 0, nullptr);
        LineTo(c.dc, 26, 0);
        std::string row = c.map(0, 0, 26, 1);
        row.pop_back();
        EXPECT_EQ(row, k.row) << "style " << k.style << " mode " << k.bkMode;
    }
    // The pattern restarts at each LineTo and runs on within one Polyline.
    Canvas a;
    SetBkMode(a.dc, TRANSPARENT);
    PenScope pa(a.dc, CreatePen(PS_DOT, 1, kBlack));
    MoveToEx(a.dc, 0, 0, nullptr);
    LineTo(a.dc, 4, 0);
    LineTo(a.dc, 12, 0);
    POINT pts[] = {{0, 2}, {4, 2}, {12, 2}};
    Polyline(a.dc, pts, 3);
    EXPECT_EQ(a.map(0, 0, 12, 3),
              "###.###...##\n"
              "............\n"
              "###...###...\n");
}

TEST(GdiRop2, SixteenModesOnPixels) {
    const uint32_t d = 0x3C5AA5, p = 0x0FF00F;
    struct Case {
        int rop;
        uint32_t want;
    } cases[] = {
        {R2_BLACK, 0},           {R2_NOTMERGEPEN, ~(d | p)}, {R2_MASKNOTPEN, d & ~p}, {R2_NOTCOPYPEN, ~p},
        {R2_MASKPENNOT, p & ~d}, {R2_NOT, ~d},               {R2_XORPEN, d ^ p},      {R2_NOTMASKPEN, ~(d & p)},
        {R2_MASKPEN, d & p},     {R2_NOTXORPEN, ~(d ^ p)},   {R2_NOP, d},             {R2_MERGENOTPEN, d | ~p},
        {R2_COPYPEN, p},         {R2_MERGEPENNOT, p | ~d},   {R2_MERGEPEN, d | p},    {R2_WHITE, 0xFFFFFF},
    };
    for (const auto& k : cases) {
        Canvas c(4, 4);
        c.fill(d);
        SetROP2(c.dc, k.rop);
        PenScope ps(c.dc, CreatePen(PS_SOLID, 1, p));
        MoveToEx(c.dc, 0, 1, nullptr);
        LineTo(c.dc, 3, 1);
        EXPECT_EQ(c.at(1, 1), k.want & 0xFFFFFF) << "ROP2 " << k.rop;
        EXPECT_EQ(c.at(1, 2), d) << "ROP2 " << k.rop;
    }
}

TEST(GdiRop2, XorTwiceRestoresEveryByteOfA24BitDib) {
    Canvas c(37, 23, 24, true);
    std::mt19937 rng(7);
    size_t size = static_cast<size_t>(((37 * 24 + 31) / 32) * 4) * 23;
    for (size_t i = 0; i < size; ++i) c.bits[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> before(c.bits, c.bits + size);
    SetROP2(c.dc, R2_XORPEN);
    PenScope ps(c.dc, CreatePen(PS_SOLID, 1, RGB(0x12, 0x9C, 0xF1)));
    HBRUSH br = CreateSolidBrush(RGB(0x55, 0x0F, 0xA0));
    HGDIOBJ ob = SelectObject(c.dc, br);
    POINT pts[] = {{1, 1}, {30, 4}, {12, 20}, {35, 22}, {1, 1}};
    RECT focus{3, 3, 20, 15};
    auto figures = [&] {
        MoveToEx(c.dc, 0, 22, nullptr);
        LineTo(c.dc, 36, 0);
        Rectangle(c.dc, 2, 2, 30, 18);
        Polyline(c.dc, pts, 5);
        Ellipse(c.dc, 4, 1, 33, 21);
        RoundRect(c.dc, 5, 5, 25, 19, 6, 6);
        Polygon(c.dc, pts, 4);
        DrawFocusRect(c.dc, &focus);
    };
    figures();
    EXPECT_NE(std::memcmp(before.data(), c.bits, size), 0);
    figures();
    EXPECT_EQ(std::memcmp(before.data(), c.bits, size), 0);
    SelectObject(c.dc, ob);
    DeleteObject(br);
}

TEST(GdiShapes, PolygonFillModes) {
    // A five-pointed star drawn as one self-crossing path: ALTERNATE leaves the centre open.
    POINT star[] = {{16, 1}, {25, 29}, {1, 11}, {31, 11}, {7, 29}};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas c;
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(c.dc, mode);
        Polygon(c.dc, star, 5);
        EXPECT_EQ(c.at(16, 16), mode == WINDING ? kBlack : kWhite) << mode;
        EXPECT_EQ(c.at(16, 5), kBlack);
    }
    // Left and top edges are in, right and bottom out.
    Canvas r(8, 8);
    SelectObject(r.dc, GetStockObject(NULL_PEN));
    SelectObject(r.dc, GetStockObject(BLACK_BRUSH));
    POINT sq[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    Polygon(r.dc, sq, 4);
    EXPECT_EQ(r.map(0, 0, 7, 6),
              ".......\n"
              ".####..\n"
              ".####..\n"
              ".####..\n"
              ".......\n"
              ".......\n");
}

TEST(GdiShapes, FloodFillStopsAtBorderAndClip) {
    Canvas c(16, 16);
    Rectangle(c.dc, 2, 2, 12, 12);
    SelectObject(c.dc, GetStockObject(GRAY_BRUSH));
    EXPECT_TRUE(ExtFloodFill(c.dc, 5, 5, kBlack, FLOODFILLBORDER));
    EXPECT_EQ(c.at(3, 3), kGrey);
    EXPECT_EQ(c.at(10, 10), kGrey);
    EXPECT_EQ(c.at(2, 2), kBlack);
    EXPECT_EQ(c.at(1, 1), kWhite);
    EXPECT_EQ(c.at(13, 13), kWhite);
    // Starting on the border colour fails; FLOODFILLSURFACE replaces one colour.
    EXPECT_FALSE(ExtFloodFill(c.dc, 2, 2, kBlack, FLOODFILLBORDER));
    IntersectClipRect(c.dc, 0, 0, 8, 16);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(ExtFloodFill(c.dc, 0, 0, kWhite, FLOODFILLSURFACE));
    EXPECT_EQ(c.at(0, 15), kBlack);
    EXPECT_EQ(c.at(15, 0), kWhite);
}

TEST(GdiShapes, FocusRectAndInvertRect) {
    Canvas c(8, 6);
    RECT r{1, 1, 7, 5};
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.map(0, 0, 8, 6),
              "........\n"
              ".#.#.#..\n"
              "......#.\n"
              ".#......\n"
              "..#.#.#.\n"
              "........\n");
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.count(kWhite), 48);
    RECT ir{0, 0, 2, 2};
    InvertRect(c.dc, &ir);
    EXPECT_EQ(c.map(0, 0, 3, 3), "##.\n##.\n...\n");
}

TEST(GdiPixels, SetAndGetPixelOutsideBoundsOrClip) {
    Canvas c(8, 8);
    EXPECT_EQ(SetPixel(c.dc, 8, 0, kBlack), static_cast<COLORREF>(-1));
    EXPECT_EQ(SetPixel(c.dc, -1, 3, kBlack), static_cast<COLORREF>(-1));
    EXPECT_EQ(GetPixel(c.dc, 0, 8), CLR_INVALID);
    EXPECT_EQ(SetPixel(c.dc, 3, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(1, 2, 3));
    ExcludeClipRect(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(SetPixel(c.dc, 1, 1, kBlack), static_cast<COLORREF>(-1));
    EXPECT_EQ(GetPixel(c.dc, 1, 1), CLR_INVALID);
    EXPECT_EQ(c.count(kBlack), 0);
}

TEST(GdiObjects, DeleteStockDeadAndSelectedAndLeakCounter) {
    size_t live = plat::gdi::LiveObjectCount();
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_NE(GetStockObject(BLACK_PEN), nullptr);
    HFONT f = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
    EXPECT_EQ(plat::gdi::LiveObjectCount(), live + 1);
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_FALSE(DeleteObject(f));  // the second delete of a shared handle fails cleanly
    EXPECT_EQ(GetObjectType(f), 0u);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    HDC dc2 = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc2, b), nullptr);  // one DC at a time
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    EXPECT_EQ(GetObjectType(b), OBJ_BITMAP);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteDC(dc2);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(plat::gdi::LiveObjectCount(), live);
}

TEST(GdiDC, SaveAndRestoreState) {
    Canvas c(8, 8);
    int id = SaveDC(c.dc);
    HPEN p = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(c.dc, p);
    SetTextColor(c.dc, RGB(1, 2, 3));
    SetBkMode(c.dc, TRANSPARENT);
    SetROP2(c.dc, R2_XORPEN);
    SetViewportOrgEx(c.dc, 3, 3, nullptr);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(c.dc), id + 1);
    EXPECT_TRUE(RestoreDC(c.dc, id));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), oldPen);
    EXPECT_EQ(GetTextColor(c.dc), 0u);
    EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
    EXPECT_EQ(GetROP2(c.dc), R2_COPYPEN);
    POINT vp;
    GetViewportOrgEx(c.dc, &vp);
    EXPECT_EQ(vp.x, 0);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 8);
    EXPECT_FALSE(RestoreDC(c.dc, id));  // already popped
    DeleteObject(p);
}

TEST(GdiRegions, CombineResultsAndClip) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int result;
        RECT box;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},  {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}}, {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.result) << k.mode;
        RECT r;
        GetRgnBox(d, &r);
        EXPECT_EQ(r.left, k.box.left);
        EXPECT_EQ(r.bottom, k.box.bottom);
    }
    HRGN far = CreateRectRgn(20, 20, 30, 30);
    EXPECT_EQ(CombineRgn(d, a, far, RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(d, a, reinterpret_cast<HRGN>(uintptr_t{0x40004}), RGN_AND), ERROR);
    CombineRgn(d, a, b, RGN_XOR);
    EXPECT_FALSE(PtInRegion(d, 7, 7));
    EXPECT_TRUE(PtInRegion(d, 12, 12));

    // A clip region is copied: changing the region afterwards does not change the clip.
    Canvas c(16, 16);
    SelectClipRgn(c.dc, d);
    SetRectRgn(d, 0, 0, 16, 16);
    RECT all{0, 0, 16, 16};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.at(7, 7), kWhite);
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(c.at(15, 1), kWhite);
    for (HRGN r : {a, b, d, far}) DeleteObject(r);
}

TEST(GdiBlit, ClippedBitBltAndOverlap) {
    Canvas src(8, 8), dst(8, 8);
    src.fill(kBlack);
    IntersectClipRect(dst.dc, 2, 2, 6, 6);
    BitBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.count(kBlack), 16);
    EXPECT_EQ(dst.at(2, 2), kBlack);
    EXPECT_EQ(dst.at(6, 6), kWhite);
    // Scrolling within one surface reads the pixels from before the copy.
    Canvas s(8, 1);
    for (int x = 0; x < 8; ++x) SetPixel(s.dc, x, 0, RGB(x, 0, 0));
    BitBlt(s.dc, 1, 0, 7, 1, s.dc, 0, 0, SRCCOPY);
    for (int x = 1; x < 8; ++x) EXPECT_EQ(s.at(x, 0), RGB(x - 1, 0, 0));
}

// Copies between 24- and 32-bit bitmaps, both directions, clipped, bottom-up and at odd
// offsets: every pixel as the pixel accessors read it, nothing outside the target rectangle.
TEST(GdiBlit, CopiesBetweenThe24And32BitLayoutsKeepEveryPixel) {
    std::mt19937 rng(7);
    for (const auto& [fromBpp, toBpp] : {std::pair{24, 32}, std::pair{32, 24}}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::to_string(fromBpp) + "->" + std::to_string(toBpp) + (bottomUp ? " bottom-up" : ""));
            Canvas src(13, 9, fromBpp, bottomUp), dst(15, 11, toBpp, !bottomUp, kGrey);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x) SetPixel(src.dc, x, y, rng() & 0xFFFFFF);
            IntersectClipRect(dst.dc, 0, 0, 14, 11);  // the last column is clipped away
            BitBlt(dst.dc, 3, 1, 12, 9, src.dc, 1, 0, SRCCOPY);  // past the source's right edge too
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 15; ++x) {
                    const int sx = x - 3 + 1, sy = y - 1;
                    const bool copied = x >= 3 && x < 14 && sy >= 0 && sy < 9 && sx < 13;
                    ASSERT_EQ(dst.at(x, y), copied ? src.at(sx, sy) : kGrey) << x << "," << y;
                }
        }
    }
}

// Rows of every length from one pixel to past two groups of four, between the two layouts:
// the pixels of the row and none beside it.
TEST(GdiBlit, RowsOfEveryLengthBetweenThe24And32BitLayouts) {
    std::mt19937 rng(11);
    for (const auto& [fromBpp, toBpp] : {std::pair{24, 32}, std::pair{32, 24}}) {
        for (int width = 1; width <= 19; ++width) {
            SCOPED_TRACE(std::to_string(fromBpp) + "->" + std::to_string(toBpp) + " width " + std::to_string(width));
            Canvas src(width, 2, fromBpp, false), dst(width + 2, 2, toBpp, false, kGrey);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x) SetPixel(src.dc, x, y, rng() & 0xFFFFFF);
            BitBlt(dst.dc, 1, 0, width, 2, src.dc, 0, 0, SRCCOPY);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width + 2; ++x)
                    ASSERT_EQ(dst.at(x, y), x >= 1 && x <= width ? src.at(x - 1, y) : kGrey) << x << "," << y;
        }
    }
}

TEST(GdiBlit, TernaryRopsMatchReferenceEvaluator) {
    // P from the brush, S from the source, D the destination; bit i of the ROP code is the
    // result for (P << 2 | S << 1 | D).
    auto reference = [](uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
        uint32_t r = 0;
        for (int bit = 0; bit < 24; ++bit) {
            int idx = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
            r |= static_cast<uint32_t>((rop >> idx) & 1) << bit;
        }
        return r;
    };
    const uint32_t P = 0xF0CC0F, S = 0xAAF055, D = 0x3C0FF0;
    Canvas src(1, 1), dst(1, 1);
    HBRUSH br = CreateSolidBrush(plat::gdi::ColorOf(P));
    SelectObject(dst.dc, br);
    SetPixel(src.dc, 0, 0, plat::gdi::ColorOf(S));
    for (int rop = 0; rop < 256; ++rop) {
        SetPixel(dst.dc, 0, 0, plat::gdi::ColorOf(D));
        BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, static_cast<DWORD>(rop) << 16);
        ASSERT_EQ(GetPixel(dst.dc, 0, 0), plat::gdi::ColorOf(reference(static_cast<uint8_t>(rop), P, S, D)))
            << "rop " << rop;
    }
    for (DWORD named : {SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY, MERGECOPY, PATCOPY, PATINVERT,
                        DSTINVERT, BLACKNESS, WHITENESS}) {
        SetPixel(dst.dc, 0, 0, plat::gdi::ColorOf(D));
        BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, named);
        EXPECT_EQ(GetPixel(dst.dc, 0, 0), plat::gdi::ColorOf(reference(static_cast<uint8_t>(named >> 16), P, S, D)));
    }
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
}

TEST(GdiBlit, StretchTransparentAlphaGradient) {
    // StretchBlt doubles a 2x1 source by nearest neighbour.
    Canvas s(2, 1), d(8, 4);
    SetPixel(s.dc, 0, 0, kBlack);
    SetStretchBltMode(d.dc, COLORONCOLOR);
    StretchBlt(d.dc, 0, 0, 4, 2, s.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(d.map(0, 0, 5, 3), "##...\n##...\n.....\n");

    // TransparentBlt skips the exact key colour only.
    Canvas k(3, 1), t(3, 1);
    SetPixel(k.dc, 0, 0, RGB(255, 0, 255));
    SetPixel(k.dc, 1, 0, RGB(254, 0, 255));
    SetPixel(k.dc, 2, 0, kBlack);
    t.fill(kGrey);
    TransparentBlt(t.dc, 0, 0, 3, 1, k.dc, 0, 0, 3, 1, RGB(255, 0, 255));
    EXPECT_EQ(t.at(0, 0), kGrey);
    EXPECT_EQ(t.at(1, 0), RGB(254, 0, 255));
    EXPECT_EQ(t.at(2, 0), kBlack);

    // AlphaBlend with constant alpha 85 on four backgrounds: (s*a + d*(255-a) + 127) / 255.
    const COLORREF src = RGB(200, 10, 255);
    Canvas as(1, 1);
    SetPixel(as.dc, 0, 0, src);
    for (COLORREF bg : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(128, 64, 32), RGB(1, 254, 100)}) {
        Canvas ad(1, 1);
        SetPixel(ad.dc, 0, 0, bg);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 85, 0};
        ASSERT_TRUE(AlphaBlend(ad.dc, 0, 0, 1, 1, as.dc, 0, 0, 1, 1, bf));
        auto ch = [](COLORREF s, COLORREF dd, int sh) {
            return ((((s >> sh) & 0xFF) * 85 + ((dd >> sh) & 0xFF) * 170 + 127) / 255) << sh;
        };
        EXPECT_EQ(ad.at(0, 0), ch(src, bg, 0) | ch(src, bg, 8) | ch(src, bg, 16)) << std::hex << bg;
    }

    // GradientFill: the first row is c0, the last c1; a single row is c0.
    Canvas g(4, 5);
    TRIVERTEX v[2] = {{0, 0, 0x1000, 0x8000, 0xFF00, 0}, {4, 5, 0xFF00, 0x0000, 0x0000, 0}};
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(GradientFill(g.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(g.at(0, 0), RGB(0x10, 0x80, 0xFF));
    EXPECT_EQ(g.at(3, 4), RGB(0xFF, 0x00, 0x00));
    EXPECT_EQ(g.at(0, 2), RGB(0x10 + (0xFF00 - 0x1000) * 2 / 4 / 256, 0x40, 0x7F));
    Canvas one(4, 1);
    TRIVERTEX v1[2] = {{0, 0, 0x1000, 0x8000, 0xFF00, 0}, {4, 1, 0xFF00, 0, 0, 0}};
    GradientFill(one.dc, v1, 2, &gr, 1, GRADIENT_FILL_RECT_V);
    EXPECT_EQ(one.at(2, 0), RGB(0x10, 0x80, 0xFF));
    TRIVERTEX h[2] = {{0, 0, 0, 0, 0, 0}, {4, 1, 0xFF00, 0xFF00, 0xFF00, 0}};
    GradientFill(one.dc, h, 2, &gr, 1, GRADIENT_FILL_RECT_H);
    EXPECT_EQ(one.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(one.at(3, 0), RGB(0xFF, 0xFF, 0xFF));
}

TEST(GdiBlit, PerPixelAlphaIsPremultiplied) {
    Canvas s(1, 1, 32), d(1, 1);
    s.bits[0] = 0x40;  // premultiplied blue 0x40 at alpha 0x80
    s.bits[1] = 0;
    s.bits[2] = 0;
    s.bits[3] = 0x80;
    d.fill(RGB(200, 200, 200));
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 1, 1, bf));
    // d = s + d * (255 - a) / 255
    int keep = (200 * (255 - 0x80) + 127) / 255;
    EXPECT_EQ(d.at(0, 0), RGB(keep, keep, 0x40 + keep));
}

TEST(GdiDib, StrideBottomUpOffsetsAndMono) {
    // A 24-bit bottom-up section 10 pixels wide has 32-byte rows; (0, 0) is the last row.
    Canvas c(10, 3, 24, true, kWhite);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(c.bmp, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 32);
    EXPECT_EQ(ds.dsBm.bmBits, c.bits);
    SetPixel(c.dc, 0, 0, RGB(1, 2, 3));
    EXPECT_EQ(c.bits[2 * 32 + 0], 3);
    EXPECT_EQ(c.bits[2 * 32 + 1], 2);
    EXPECT_EQ(c.bits[2 * 32 + 2], 1);
    // Direct writes through the bits pointer show at once (drawing in place).
    c.bits[0] = 0x11;
    c.bits[1] = 0x22;
    c.bits[2] = 0x33;
    EXPECT_EQ(GetPixel(c.dc, 0, 2), RGB(0x33, 0x22, 0x11));
    Canvas one(1, 1, 24, true);
    GetObjectA(one.bmp, sizeof(ds), &ds);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 4);

    // A fresh memory DC holds the 1x1 mono bitmap, so its compatible bitmaps are mono.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(mem, 4, 1);
    BITMAP bm{};
    GetObjectA(mono, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HGDIOBJ old = SelectObject(mem, mono);
    SetPixel(mem, 1, 0, kWhite);
    // Mono to colour: 0 takes the text colour, 1 the background colour.
    Canvas out(4, 1);
    SetTextColor(out.dc, RGB(255, 0, 0));
    SetBkColor(out.dc, RGB(0, 0, 255));
    BitBlt(out.dc, 0, 0, 4, 1, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(out.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(out.at(1, 0), RGB(0, 0, 255));
    SelectObject(mem, old);
    DeleteObject(mono);
    DeleteDC(mem);
}

TEST(GdiDib, GetAndSetDIBitsRoundTrip) {
    Canvas c(5, 3, 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) SetPixel(c.dc, x, y, RGB(x * 40, y * 80, 7));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 5;
    bi.bmiHeader.biHeight = 3;  // bottom-up rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> rows(16 * 3);
    ASSERT_EQ(GetDIBits(c.dc, c.bmp, 0, 3, rows.data(), &bi, DIB_RGB_COLORS), 3);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 48u);
    // Row 0 in memory is the bottom row (y = 2): pixel x = 1 is (40, 160, 7) as B, G, R.
    EXPECT_EQ(rows[3], 7);
    EXPECT_EQ(rows[4], 160);
    EXPECT_EQ(rows[5], 40);
    Canvas d(5, 3, 24, false);
    ASSERT_EQ(SetDIBits(d.dc, d.bmp, 0, 3, rows.data(), &bi, DIB_RGB_COLORS), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d.at(x, y), RGB(x * 40, y * 80, 7));
    // StretchDIBits places the same rows upside up.
    Canvas e(5, 3);
    StretchDIBits(e.dc, 0, 0, 5, 3, 0, 0, 5, 3, rows.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(e.at(4, 0), RGB(160, 0, 7));
    EXPECT_EQ(e.at(0, 2), RGB(0, 160, 7));
    // Bad headers fail cleanly.
    BITMAPINFO bad = bi;
    bad.bmiHeader.biBitCount = 7;
    EXPECT_EQ(SetDIBits(d.dc, d.bmp, 0, 3, rows.data(), &bad, DIB_RGB_COLORS), 0);
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(GdiPens, WideAndGeometricPens) {
    // A wide solid line covers a band about its width, symmetric about the line.
    Canvas c;
    PenScope ps(c.dc, CreatePen(PS_SOLID, 5, kBlack));
    MoveToEx(c.dc, 6, 16, nullptr);
    LineTo(c.dc, 26, 16);
    for (int y = 14; y <= 18; ++y) EXPECT_EQ(c.at(16, y), kBlack) << y;
    EXPECT_EQ(c.at(16, 12), kWhite);
    EXPECT_EQ(c.at(16, 20), kWhite);
    EXPECT_EQ(c.at(4, 16), kBlack);  // the round cap reaches half the width beyond the start
    EXPECT_EQ(c.at(3, 16), kWhite);

    // A geometric pen with a user dash array in pixels (not scaled by the width) and flat caps.
    Canvas g;
    LOGBRUSH lb{BS_SOLID, kBlack, 0};
    DWORD dashes[] = {4, 2};
    PenScope pg(g.dc, ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 1, &lb, 2, dashes));
    MoveToEx(g.dc, 0, 1, nullptr);
    LineTo(g.dc, 18, 1);
    std::string row = g.map(0, 1, 18, 2);
    EXPECT_EQ(row, "####..####..####..\n");
    Canvas w;
    PenScope pw(w.dc, ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 3, &lb, 2, dashes));
    MoveToEx(w.dc, 0, 5, nullptr);
    LineTo(w.dc, 18, 5);
    EXPECT_EQ(w.map(0, 4, 12, 7), "####..####..\n####..####..\n####..####..\n");
}

TEST(GdiDC, DeviceCapsDescribeTheScreenOrThePrinterPage) {
    Canvas c(8, 8);
    plat::gdi::SetScreenSize(1440, 900);
    EXPECT_EQ(GetDeviceCaps(c.dc, HORZRES), 1440);
    EXPECT_EQ(GetDeviceCaps(c.dc, VERTRES), 900);
    EXPECT_EQ(GetDeviceCaps(c.dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(c.dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
    HDC page = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(2480, 3508, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(page, bmp);
    plat::gdi::SetDCResolution(page, 300);
    EXPECT_EQ(GetDeviceCaps(page, HORZRES), 2480);
    EXPECT_EQ(GetDeviceCaps(page, LOGPIXELSX), 300);
    SelectObject(page, old);
    DeleteObject(bmp);
    DeleteDC(page);
}

TEST(GdiShapes, DrawEdgeColoursAndBrushes) {
    Canvas c(6, 6);
    RECT r{0, 0, 6, 6};
    ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(c.at(0, 0), 0xE2EFF1u);  // outer top-left: 3D light
    EXPECT_EQ(c.at(5, 5), 0x646F71u);  // outer bottom-right: 3D dark shadow
    EXPECT_EQ(c.at(1, 1), 0xFFFFFFu);  // inner top-left: highlight
    EXPECT_EQ(c.at(4, 4), 0x99A8ACu);  // inner bottom-right: shadow
    EXPECT_EQ(c.at(2, 3), 0xD8E9ECu);  // middle: button face
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 4);

    // A hatch brush draws its lines in the brush colour and the gaps in the background
    // colour when OPAQUE; a mono pattern brush takes the text and background colours.
    Canvas h(8, 8);
    HBRUSH hb = CreateHatchBrush(HS_HORIZONTAL, kBlack);
    RECT all{0, 0, 8, 8};
    SetBkColor(h.dc, kGrey);
    FillRect(h.dc, &all, hb);
    EXPECT_EQ(h.at(3, 4), kBlack);
    EXPECT_EQ(h.at(3, 3), kGrey);
    DeleteObject(hb);
    uint8_t checker[] = {0xAA, 0, 0x55, 0};  // 2 rows of 16-bit padded mono bits
    HBITMAP pat = CreateBitmap(8, 2, 1, 1, checker);
    HBRUSH pb = CreatePatternBrush(pat);
    DeleteObject(pat);  // the brush keeps its own copy
    SetTextColor(h.dc, RGB(255, 0, 0));
    SetBkColor(h.dc, RGB(0, 0, 255));
    FillRect(h.dc, &all, pb);
    EXPECT_EQ(h.at(0, 0), RGB(0, 0, 255));  // bit 1 -> background colour
    EXPECT_EQ(h.at(1, 0), RGB(255, 0, 0));  // bit 0 -> text colour
    EXPECT_EQ(h.at(0, 1), RGB(255, 0, 0));
    DeleteObject(pb);
}

TEST(GdiGolden, ShapesGallery) {
    Canvas c(160, 120);
    // Lines: a fan of eight directions, a dotted line with OPAQUE gaps, wide pens with caps.
    for (int i = 0; i < 8; ++i) {
        static const int d[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        MoveToEx(c.dc, 20, 20, nullptr);
        LineTo(c.dc, 20 + 15 * d[i][0], 20 + 15 * d[i][1]);
    }
    SetBkColor(c.dc, RGB(255, 200, 0));
    {
        PenScope p(c.dc, CreatePen(PS_DOT, 1, RGB(0, 0, 255)));
        MoveToEx(c.dc, 45, 5, nullptr);
        LineTo(c.dc, 155, 5);
    }
    LOGBRUSH lb{BS_SOLID, RGB(0, 128, 0), 0};
    for (int k = 0; k < 3; ++k) {
        static const DWORD caps[3] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
        PenScope p(c.dc, ExtCreatePen(PS_GEOMETRIC | PS_SOLID | caps[k] | PS_JOIN_MITER, 5, &lb, 0, nullptr));
        POINT pts[] = {{50, 15 + 10 * k}, {80, 15 + 10 * k}, {90, 22 + 10 * k}};
        Polyline(c.dc, pts, 3);
    }
    // Shapes with the pen and brush, a winding star, a hatch fill and a focus rectangle.
    HBRUSH red = CreateSolidBrush(RGB(220, 60, 60));
    HGDIOBJ ob = SelectObject(c.dc, red);
    Ellipse(c.dc, 100, 12, 150, 42);
    RoundRect(c.dc, 5, 45, 45, 75, 12, 12);
    SetPolyFillMode(c.dc, WINDING);
    POINT star[] = {{70, 45}, {82, 78}, {52, 57}, {88, 57}, {58, 78}};
    Polygon(c.dc, star, 5);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 160));
    SelectObject(c.dc, hatch);
    SetBkMode(c.dc, TRANSPARENT);
    Rectangle(c.dc, 100, 48, 150, 78);
    SelectObject(c.dc, ob);
    DeleteObject(red);
    DeleteObject(hatch);
    RECT fr{98, 46, 152, 80};
    DrawFocusRect(c.dc, &fr);
    // A vertical gradient, then an alpha band of 85 over it and the lines.
    TRIVERTEX v[2] = {{5, 85, 0x2000, 0x4000, 0xC000, 0}, {75, 115, 0xF000, 0xF000, 0x2000, 0}};
    GRADIENT_RECT gr{0, 1};
    GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H);
    Canvas band(1, 1);
    band.fill(RGB(0, 0, 0));
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 85, 0};
    AlphaBlend(c.dc, 0, 95, 160, 10, band.dc, 0, 0, 1, 1, bf);
    // A flood-filled ring.
    Ellipse(c.dc, 90, 84, 150, 116);
    Ellipse(c.dc, 105, 92, 135, 108);
    SelectObject(c.dc, GetStockObject(GRAY_BRUSH));
    ExtFloodFill(c.dc, 95, 100, kBlack, FLOODFILLBORDER);
    plat::test::expectGolden(plat::test::ImageOf(c.bmp), "gdi/shapes");
}

TEST(GdiShapes, HugeShapesDrawTheirVisiblePart) {
    // A circle far larger than the surface: the visible part is its outline's arc and inside.
    Canvas c(16, 16);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(c.dc, -100000, -100000, 100008, 100008);
    EXPECT_EQ(c.count(kBlack), 256);
    Canvas r(16, 16);
    Rectangle(r.dc, -5000000, 4, 5000000, 12);
    EXPECT_EQ(r.at(8, 4), kBlack);
    EXPECT_EQ(r.at(8, 11), kBlack);
    EXPECT_EQ(r.at(8, 8), kWhite);
    // Lines with far end points keep their slope inside the surface.
    Canvas l(16, 16);
    MoveToEx(l.dc, -1000000, -1000000, nullptr);
    LineTo(l.dc, 1000000, 1000000);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(l.at(i, i), kBlack) << i;
    EXPECT_EQ(l.count(kBlack), 16);
}

// A pen of any width (a width read from a settings file) and far points: the pen is at most
// 10,000 wide and covers the surface; nothing overflows.
TEST(GdiShapes, PensOfAnyWidthAtFarPointsDrawTheirVisiblePart) {
    for (int width : {INT_MAX, INT_MIN, 20000}) {
        SCOPED_TRACE(width);
        HPEN pen = CreatePen(PS_SOLID, width, kBlack);
        Canvas l(16, 16);
        SelectObject(l.dc, pen);
        const POINT line[] = {{-1000000000, 8}, {8, 8}, {1000000000, 1000000000}};
        Polyline(l.dc, line, 3);
        EXPECT_EQ(l.count(kBlack), 256);
        Canvas s(16, 16);
        SelectObject(s.dc, pen);
        SelectObject(s.dc, GetStockObject(NULL_BRUSH));
        const POINT tri[] = {{-1000000000, -1000000000}, {1000000000, 0}, {0, 1000000000}};
        Polygon(s.dc, tri, 3);
        Rectangle(s.dc, -3, -3, 20, 20);
        EXPECT_EQ(s.count(kBlack), 256);
        SelectObject(l.dc, GetStockObject(BLACK_PEN));
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(GdiDC, SurfaceDCOriginVisibleRegionAndClip) {
    // The windowing layer's DCs: a window at (10, 5) of a 40x30 surface, with a child
    // (15, 10)-(20, 15) cut out of its visible region.
    auto surf = plat::gdi::CreateSurface(40, 30, 32, false);
    HRGN vis = CreateRectRgn(10, 5, 30, 25);
    HRGN child = CreateRectRgn(15, 10, 20, 15);
    CombineRgn(vis, vis, child, RGN_DIFF);
    HDC dc = plat::gdi::CreateSurfaceDC(surf, POINT{10, 5}, vis);
    ASSERT_NE(dc, nullptr);
    DeleteObject(vis);  // the DC keeps its own copy
    RECT all{-100, -100, 100, 100};
    auto px = [&](int x, int y) { return surf->get(x, y); };
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(px(10, 5), 0xFFFFFFu);
    EXPECT_EQ(px(29, 24), 0xFFFFFFu);
    EXPECT_EQ(px(9, 5), 0u);
    EXPECT_EQ(px(30, 24), 0u);
    EXPECT_EQ(px(16, 11), 0u);  // the child's area
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 20);
    // A clip region is in the DC's own coordinates; logical (0, 0) is the window's corner.
    HRGN clip = CreateRectRgn(0, 0, 2, 2);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    SetPixel(dc, 1, 1, RGB(255, 0, 0));
    SetPixel(dc, 3, 3, RGB(255, 0, 0));
    EXPECT_EQ(px(11, 6), 0xFF0000u);
    EXPECT_EQ(px(13, 8), 0xFFFFFFu);
    // Moving the window moves the origin.
    plat::gdi::SetSurfaceDCOrigin(dc, POINT{0, 0});
    plat::gdi::SetSurfaceDCVisRgn(dc, nullptr);
    SelectClipRgn(dc, nullptr);
    SetPixel(dc, 0, 0, RGB(0, 255, 0));
    EXPECT_EQ(px(0, 0), 0x00FF00u);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    HBITMAP compat = CreateCompatibleBitmap(dc, 3, 3);
    BITMAP bm{};
    GetObjectA(compat, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);  // compatible bitmaps of a window DC are 32 bpp
    DeleteObject(compat);
    DeleteObject(child);
    EXPECT_TRUE(DeleteDC(dc));
}

// Solid lines and fills on 32 and 24 bpp surfaces take whole-span paths (a horizontal line
// as one span, a vertical one a pixel a row, a box row by row). They give the pixels that
// SetPixel gives at the points of the line rule (the minor coordinate rounded to nearest,
// halves towards the start, the end point left out) and of the box, cut to a clip of several
// boxes, top-down and bottom-up.
namespace {
void SpanRefLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const int maj = xMajor ? adx : ady, mnr = xMajor ? ady : adx;
    for (int k = 0; k < maj; ++k) {
        const int m = (2 * k * mnr + maj - 1) / (2 * maj);
        SetPixelV(dc, xMajor ? x0 + sx * k : x0 + sx * m, xMajor ? y0 + sy * m : y0 + sy * k, c);
    }
}
}  // namespace

TEST(GdiLines, SpanPathsMatchSetPixelOnEveryLayout) {
    for (int bpp : {32, 24})
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, " << (bottomUp ? "bottom-up" : "top-down"));
            Canvas drawn(96, 64, bpp, bottomUp), ref(96, 64, bpp, bottomUp);
            for (Canvas* c : {&drawn, &ref}) {
                HRGN clip = CreateRectRgn(0, 0, 60, 40);
                HRGN more = CreateRectRgn(50, 30, 96, 64);
                CombineRgn(clip, clip, more, RGN_OR);
                SelectClipRgn(c->dc, clip);
                DeleteObject(more);
                DeleteObject(clip);
                const bool byPixel = c == &ref;
                std::mt19937 rng(7);
                std::uniform_int_distribution<int> x(-20, 115), y(-20, 83), len(0, 70);
                const COLORREF line = RGB(200, 10, 10), box = RGB(10, 20, 230);
                HPEN pen = CreatePen(PS_SOLID, 1, line);
                PenScope ps(c->dc, pen);
                for (int i = 0; i < 400; ++i) {
                    const int x0 = x(rng), y0 = y(rng), n = len(rng) * ((rng() & 1) ? 1 : -1);
                    int x1 = x0 + n, y1 = y0;
                    if (i % 3 == 1) {
                        x1 = x0;
                        y1 = y0 + n;
                    } else if (i % 3 == 2) {
                        y1 = y0 + len(rng);
                    }
                    if (byPixel) {
                        SpanRefLine(c->dc, x0, y0, x1, y1, line);
                    } else {
                        MoveToEx(c->dc, x0, y0, nullptr);
                        LineTo(c->dc, x1, y1);
                    }
                }
                HBRUSH brush = CreateSolidBrush(box);
                for (int i = 0; i < 60; ++i) {
                    const int l = x(rng), t = y(rng);
                    RECT r{l, t, l + len(rng), t + len(rng) / 2};
                    if (!byPixel) {
                        FillRect(c->dc, &r, brush);
                        continue;
                    }
                    for (int yy = r.top; yy < r.bottom; ++yy)
                        for (int xx = r.left; xx < r.right; ++xx) SetPixelV(c->dc, xx, yy, box);
                }
                DeleteObject(brush);
            }
            int differ = 0;
            for (int yy = 0; yy < 64; ++yy)
                for (int xx = 0; xx < 96; ++xx) differ += drawn.at(xx, yy) != ref.at(xx, yy);
            EXPECT_EQ(differ, 0);
        }
}
