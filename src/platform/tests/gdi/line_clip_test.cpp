// Lines and rectangles cut to a clip region of several boxes draw exactly the pixels of the
// unclipped drawing that lie inside the region, for solid and dotted pens, plain and XOR
// drawing, far-off end points and every surface layout; solid fills of every width paint
// exactly their rectangle inside the clip.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plat/gdi_surface.h"
#include "win/gdi.h"

using namespace win;

namespace {

// One parameter set for Draw: bpp and bottomUp shape the DIB section, while penStyle, rop and
// bkMode go straight to CreatePen, SetROP2 and SetBkMode.
struct ClipCase {
    const char* name;
    int bpp;
    bool bottomUp;
    int penStyle;
    int rop;
    int bkMode;
};

// Must stay in the namespace of ClipCase, as gtest finds it by argument-dependent lookup; without
// it a failing case is printed as raw bytes.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

constexpr int kW = 120, kH = 80;

// Draws a fixed scene and returns its pixels row by row, so (x, y) is at y * kW + x. The generator
// has a constant seed and no draw from it depends on the clip, so two calls with the same case
// issue identical drawing calls and differ only by the clip.
std::vector<uint32_t> Draw(const ClipCase& c, HRGN clip) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = c.bottomUp ? kH : -kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(c.bpp);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    RECT all{0, 0, kW, kH};
    HBRUSH bg = CreateSolidBrush(RGB(10, 200, 30));
    // Painted before the clip is selected, so pixels outside the region hold this colour too; the
    // test expects exactly that there.
    FillRect(dc, &all, bg);
    if (clip) SelectClipRgn(dc, clip);
    SetROP2(dc, c.rop);
    SetBkMode(dc, c.bkMode);
    SetBkColor(dc, RGB(250, 250, 0));
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> far(-300, 420), near(-5, 125);
    std::vector<HPEN> pens;
    for (int i = 0; i < 4; ++i) pens.push_back(CreatePen(c.penStyle, 1, RGB(40 * i, 255 - 50 * i, 90 + 30 * i)));
    HGDIOBJ oldPen = SelectObject(dc, pens[0]);
    for (int i = 0; i < 300; ++i) {
        SelectObject(dc, pens[static_cast<size_t>(i) & 3]);
        // Every fifth line takes end points from -300 to 420, far outside the 120x80 surface; the
        // others stay within -5 to 125.
        bool wide = i % 5 == 0;
        int x0 = wide ? far(rng) : near(rng), y0 = wide ? far(rng) : near(rng);
        int x1 = wide ? far(rng) : near(rng), y1 = wide ? far(rng) : near(rng);
        // When i is a multiple of 77 both adjustments apply and the line starts and ends at the
        // same point.
        if (i % 7 == 0) y1 = y0;  // horizontal and vertical runs
        if (i % 11 == 0) x1 = x0;
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
    }
    HBRUSH fill = CreateSolidBrush(RGB(200, 20, 120));
    for (int i = 0; i < 40; ++i) {
        int l = near(rng), t = near(rng);
        // Braced initialisers run left to right, so the width is drawn before the height. Either
        // can be 0, which gives an empty rectangle.
        RECT r{l, t, l + static_cast<int>(rng() % 40), t + static_cast<int>(rng() % 30)};
        FillRect(dc, &r, fill);
        // Inversion depends on what is already there, so a pixel visited twice would show up as a
        // difference.
        if (i % 4 == 0) InvertRect(dc, &r);
    }
    auto surf = plat::gdi::SurfaceOf(bmp);
    std::vector<uint32_t> px;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px.push_back(surf->get(x, y));
    // The pens and the bitmap must be out of the DC before they are deleted.
    SelectObject(dc, oldPen);
    for (HPEN p : pens) DeleteObject(p);
    DeleteObject(fill);
    DeleteObject(bg);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    return px;
}

class GdiLineClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GdiLineClip, ClippedDrawingIsTheUnclippedOneInsideTheRegion) {
    const ClipCase& c = GetParam();
    // Three boxes: overlapping bands, a hole between them and a sliver one pixel wide.
    HRGN rgn = CreateRectRgn(5, 4, 60, 40);
    HRGN b = CreateRectRgn(30, 20, 110, 70);
    HRGN s = CreateRectRgn(80, 0, 81, 80);
    // The union has a different shape per row: row 10 covers columns 5 to 59 plus column 80, row
    // 30 covers 5 to 109, and row 75 only column 80.
    CombineRgn(rgn, rgn, b, RGN_OR);
    CombineRgn(rgn, rgn, s, RGN_OR);
    std::vector<uint32_t> whole = Draw(c, nullptr);
    std::vector<uint32_t> cut = Draw(c, rgn);
    size_t wrong = 0, inside = 0, drawnInside = 0;
    const uint32_t bg = plat::gdi::PixelOf(RGB(10, 200, 30));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            size_t i = static_cast<size_t>(y) * kW + x;
            bool in = PtInRegion(rgn, x, y) != FALSE;
            uint32_t want = in ? whole[i] : bg;
            // The top byte is not compared at these depths.
            if (c.bpp == 24 || c.bpp == 32) want &= 0xFFFFFF;
            // The count rises on every mismatch, but only the first five are printed.
            if ((cut[i] & 0xFFFFFF) != want && wrong++ < 5)
                ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") " << std::hex << cut[i] << " want " << want;
            inside += in;
            drawnInside += in && whole[i] != bg;
        }
    EXPECT_EQ(wrong, 0u);
    // Guards against a pass on an empty drawing: the region holds 5410 pixels, so more than 1352
    // must differ from the background.
    EXPECT_GT(drawnInside, inside / 4) << "the drawing should cover much of the region";
    DeleteObject(s);
    DeleteObject(b);
    DeleteObject(rgn);
}

// Names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
const ClipCase kClipCases[] = {
    {"solid_copy_32", 32, false, PS_SOLID, R2_COPYPEN, TRANSPARENT},
    {"solid_copy_32_bottom_up", 32, true, PS_SOLID, R2_COPYPEN, TRANSPARENT},
    {"solid_xor_32", 32, false, PS_SOLID, R2_XORPEN, TRANSPARENT},
    {"dot_opaque_32", 32, false, PS_DOT, R2_COPYPEN, OPAQUE},
    {"dashdot_xor_24_bottom_up", 24, true, PS_DASHDOT, R2_XORPEN, TRANSPARENT},
    {"solid_copy_24", 24, false, PS_SOLID, R2_COPYPEN, TRANSPARENT},
};

INSTANTIATE_TEST_SUITE_P(Cases, GdiLineClip, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

// Solid fills of every width from 1 to 40 (narrow ones row by row, wide ones as one block)
// paint exactly the rectangle inside a clip of two boxes, the rows read straight from the
// section's bits in their own order (bottom-up or top-down).
TEST(GdiFillClip, SolidFillsPaintExactlyTheirRectangleInsideTheClip) {
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = bottomUp ? kH : -kH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bits, nullptr);
        HGDIOBJ oldBmp = SelectObject(dc, bmp);
        HRGN rgn = CreateRectRgn(3, 2, 70, 50);
        HRGN other = CreateRectRgn(75, 30, 118, 79);
        // Rows 30 to 49 cross both boxes, with columns 70 to 74 left out between them.
        CombineRgn(rgn, rgn, other, RGN_OR);
        HBRUSH brush = CreateSolidBrush(RGB(200, 20, 120));
        const uint32_t bg = 0x00ABCDEF, paint = plat::gdi::PixelOf(RGB(200, 20, 120)) & 0xFFFFFF;
        for (int width = 1; width <= 40; ++width) {
            auto* px = static_cast<uint32_t*>(bits);
            // Resets the surface through its memory, which no clip affects, so paint from the
            // previous pass cannot hide a missing pixel.
            for (int i = 0; i < kW * kH; ++i) px[i] = bg;
            SelectClipRgn(dc, rgn);
            // At width 40 this covers columns 6 to 85 and rows 0 to 70, spanning the gap between
            // the boxes.
            const RECT r{width % 7 + 1, width % 5, width % 7 + 1 + width * 2, 75 - width % 9};
            FillRect(dc, &r, brush);
            SelectClipRgn(dc, nullptr);
            size_t wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // In a bottom-up section row 0 is stored last, at memory row 79. At 32 bits a
                    // row has no padding, so kW is the stride.
                    const uint32_t got = px[static_cast<size_t>(bottomUp ? kH - 1 - y : y) * kW + x] & 0xFFFFFF;
                    const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom && PtInRegion(rgn, x, y);
                    if (got != (in ? paint : bg) && wrong++ < 3)
                        ADD_FAILURE() << "width " << r.right - r.left << ": pixel (" << x << ", " << y << ") " << std::hex << got;
                }
        }
        DeleteObject(brush);
        DeleteObject(other);
        DeleteObject(rgn);
        SelectObject(dc, oldBmp);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
}

}  // namespace
