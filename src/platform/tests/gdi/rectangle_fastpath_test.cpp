// Rectangles with a solid frame are painted straight through the clip; patterned frames go
// through the coverage mask. Both must give the same bytes: the same rectangles (every frame
// width, inside frames, rectangles thinner than their frame, brushes solid, hatched, null,
// any ROP2, clipped or not) are drawn each way over the same random background.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"
#include "win/gdi.h"

using namespace win;

namespace {

// Each case paints 400 rectangles into a small DIB section twice, first with the fast path
// switched off and then with it on, and the two byte buffers are compared. The random engine is
// seeded with the same value in each pass, so background, positions and sizes come out alike and a
// difference can only come from the drawing. The test then replays that seed to rebuild the
// background and check that enough of it was painted over. The path switch outlives a pass, so
// both the drawing helper and the fixture turn it on again.
struct RectCase {
    const char* name;
    int bpp;
    bool bottomUp;
    int rop;
    int bkMode;
    bool clipped;  // a clip region of several boxes
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> DrawAll(const RectCase& c, bool fast) {
    constexpr int W = 150, H = 100;
    plat::gdi::SetShapeFastPath(fast);
    HDC dc = CreateCompatibleDC(nullptr);
    // BITMAPINFO has room for one palette entry only, while a 1 bpp bitmap needs two; this layout
    // adds the second and is cast for the call.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[2];  // black and white for 1 bpp
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = W;
    bi.h.biHeight = c.bottomUp ? H : -H;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(c.bpp);
    bi.colors[1] = RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    const size_t size = static_cast<size_t>(plat::gdi::Surface::StrideFor(W, c.bpp)) * H;
    std::mt19937 rng(5);
    auto* bytes = static_cast<uint8_t*>(bits);
    // One engine step per byte, row padding included; the test's replay relies on this exact
    // order.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(rng());
    if (c.clipped) {
        HRGN a = CreateRectRgn(3, 2, 70, 55);
        HRGN b = CreateRectRgn(40, 30, 140, 95);
        // A strip one pixel wide: at column 100 it adds rows 0-29 and 95-99 to what the second box
        // covers, so the clip has very narrow parts.
        HRGN s = CreateRectRgn(100, 0, 101, 100);
        CombineRgn(a, a, b, RGN_OR);
        CombineRgn(a, a, s, RGN_OR);
        SelectClipRgn(dc, a);
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(s);
    }
    SetROP2(dc, c.rop);
    SetBkMode(dc, c.bkMode);
    SetBkColor(dc, RGB(20, 40, 200));
    std::vector<HPEN> pens = {CreatePen(PS_SOLID, 1, RGB(250, 10, 10)),     CreatePen(PS_SOLID, 2, RGB(10, 250, 10)),
                              CreatePen(PS_SOLID, 5, RGB(10, 10, 250)),     CreatePen(PS_INSIDEFRAME, 3, RGB(200, 200, 0)),
                              CreatePen(PS_INSIDEFRAME, 1, RGB(0, 200, 200)), CreatePen(PS_DASH, 4, RGB(90, 0, 90)),
                              CreatePen(PS_DOT, 1, RGB(255, 255, 255)),     CreatePen(PS_NULL, 1, 0)};
    std::vector<HBRUSH> brushes = {CreateSolidBrush(RGB(0, 120, 250)), CreateHatchBrush(HS_DIAGCROSS, RGB(250, 120, 0)),
                                   CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0)),
                                   static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))};
    HGDIOBJ oldPen = SelectObject(dc, pens[0]);
    HGDIOBJ oldBrush = SelectObject(dc, brushes[0]);
    // Positions run past the 150 x 100 surface on all sides, so some rectangles are cut or miss
    // it; small sizes include 0 and widths below the 5-pixel pen.
    std::uniform_int_distribution<int> pos(-20, 160), small(0, 12), big(0, 70);
    for (int i = 0; i < 400; ++i) {
        SelectObject(dc, pens[static_cast<size_t>(i) % pens.size()]);
        // The brush changes every third rectangle, the pen every time: i = 9 takes pens[1] and
        // brushes[3].
        SelectObject(dc, brushes[static_cast<size_t>(i / 3) % brushes.size()]);
        const int l = pos(rng), t = pos(rng);
        // Every fourth rectangle may be wide and every fifth tall, so both happen together at
        // multiples of 20.
        const int w = i % 4 == 0 ? big(rng) : small(rng), h = i % 5 == 0 ? big(rng) : small(rng);
        if (i % 7 == 0) Rectangle(dc, l + w, t + h, l, t);  // corners the other way round
        else Rectangle(dc, l, t, l + w, t + h);
    }
    // Copied now because the pixels belong to the bitmap, which is deleted below.
    std::vector<uint8_t> out(bytes, bytes + size);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    plat::gdi::SetShapeFastPath(true);
    return out;
}

class GdiRectangleFastPath : public ::testing::TestWithParam<RectCase> {
protected:
    void TearDown() override { plat::gdi::SetShapeFastPath(true); }
};

TEST_P(GdiRectangleFastPath, SameBytesAsTheMask) {
    const RectCase& c = GetParam();
    std::vector<uint8_t> mask = DrawAll(c, false);
    std::vector<uint8_t> fast = DrawAll(c, true);
    ASSERT_EQ(mask.size(), fast.size());
    // diff counts every unequal byte, but first is set only while diff is still 0: mismatches at
    // 40 and 43 give 2 and 40.
    size_t diff = 0, first = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] != fast[i] && diff++ == 0) first = i;
    EXPECT_EQ(diff, 0u) << c.name << ": first difference at byte " << first;
    // The rectangles did change much of the background.
    std::mt19937 rng(5);
    size_t changed = 0;
    // A painted byte that happens to equal its random background counts as unchanged, so this is a
    // lower bound.
    for (size_t i = 0; i < fast.size(); ++i) changed += fast[i] != static_cast<uint8_t>(rng());
    EXPECT_GT(changed, fast.size() / 5) << c.name;
}

// The values follow the field order of RectCase. Both 1 bpp rows use the two-colour palette, and
// copy_1_clipped is bottom-up as well.
const RectCase kRectCases[] = {
    {"copy_32", 32, false, R2_COPYPEN, OPAQUE, false},
    {"copy_32_clipped", 32, false, R2_COPYPEN, TRANSPARENT, true},
    {"xor_32_bottom_up_clipped", 32, true, R2_XORPEN, OPAQUE, true},
    {"notxor_32", 32, false, R2_NOTXORPEN, TRANSPARENT, false},
    {"maskpen_24_bottom_up", 24, true, R2_MASKPEN, OPAQUE, false},
    {"xor_24_clipped", 24, false, R2_XORPEN, TRANSPARENT, true},
    {"copy_1_clipped", 1, true, R2_COPYPEN, OPAQUE, true},
    {"not_1", 1, false, R2_NOT, TRANSPARENT, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, GdiRectangleFastPath, ::testing::ValuesIn(kRectCases),
                         [](const ::testing::TestParamInfo<RectCase>& i) { return std::string(i.param.name); });

}  // namespace
