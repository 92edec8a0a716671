// Unrotated 32 bpp text is drawn straight from the glyph cache; every other case goes through
// one coverage mask per call. Both must give the same bytes: the same labels are drawn each
// way over the same random background (X bytes included) and the surfaces compared.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"
#include "plat/test_gdi.h"
#include "win/gdi.h"

using namespace win;
using plat::test::FontSource;

namespace {

// A grid of short labels is drawn with ExtTextOutA into a 32 bpp DIB section, once through the
// mask and once from the glyph cache, and the buffers must match byte for byte. Both passes seed
// the engine alike, and colours and advances are taken from it after the background, so every call
// gets the same arguments. A third pass repeats the fast one to catch state left behind by earlier
// calls. The font source is chosen before the first pass, since each pass creates its own font;
// the fixture resets it and the path switch afterwards.
struct FastPathCase {
    const char* name;
    FontSource source;
    int height;
    int weight;
    DWORD italic;
    BYTE quality;
    int bkMode;
    bool clipped;      // ETO_CLIPPED with a rectangle cutting the labels
    bool complexClip;  // a clip region of several boxes
    bool withDx;       // per-byte advances, some negative
    bool bottomUp;
};

void PrintTo(const FastPathCase& c, std::ostream* os) { *os << c.name; }

struct Drawn {
    std::vector<uint8_t> bytes;
    size_t changed = 0;  // pixels that differ from the background
};

Drawn TextFastpathDrawAll(const FastPathCase& c, bool fast) {
    constexpr int W = 160, H = 90;
    plat::gdi::SetTextFastPath(fast);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = c.bottomUp ? H : -H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    std::mt19937 rng(7);
    auto* px = static_cast<uint32_t*>(bits);
    // Rows of 32 bpp pixels have no padding, so W * H values fill the surface.
    for (int i = 0; i < W * H; ++i) px[i] = static_cast<uint32_t>(rng());
    HFONT font = CreateFontA(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, GB2312_CHARSET, 0, 0, c.quality, 0, "宋体");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, c.bkMode);
    SetBkColor(dc, RGB(20, 40, 200));
    if (c.complexClip) {
        // The two boxes overlap only in part, so their union is not a single rectangle and the
        // clip stays complex.
        HRGN a = CreateRectRgn(0, 0, 70, 50);
        HRGN b = CreateRectRgn(40, 30, 150, 85);
        CombineRgn(a, a, b, RGN_OR);
        SelectClipRgn(dc, a);
        DeleteObject(a);
        DeleteObject(b);
    }
    static const char* const kLabels[] = {"沪铜1707", "47350.0", "+1.25%", "fij WAVy", "黄金-AU", "Mm%@_|",
                                          "螺纹钢 1710", "\xA1\xA1x", "1", ""};
    int k = 0;
    // Rows start at -8 and columns at -12, so the first labels hang over the edges. Nine rows of
    // five give 45 calls, enough to use each of the ten labels at least four times.
    for (int y = -8; y < H; y += 11)
        for (int x = -12; x < W; x += 37) {
            const char* s = kLabels[k % 10];
            const int n = static_cast<int>(std::strlen(s));
            SetTextColor(dc, RGB(rng() & 255, rng() & 255, rng() & 255));
            // Starts inside the label's origin and is 27 x 7 pixels, so it can cut text on every
            // side: for x = 25, y = 3 it is {28, 5, 55, 12}.
            RECT r{x + 3, y + 2, x + 30, y + 9};
            std::vector<INT> dx(static_cast<size_t>(n));
            // Advances lie between -2 and 6; the cast comes before the subtraction so that it is
            // done in signed numbers. They are drawn even when withDx is false, which keeps the
            // later colours the same in every case.
            for (int i = 0; i < n; ++i) dx[static_cast<size_t>(i)] = static_cast<INT>(rng() % 9) - 2;
            ExtTextOutA(dc, x, y, c.clipped ? ETO_CLIPPED : 0, c.clipped ? &r : nullptr, s, static_cast<UINT>(n),
                        c.withDx ? dx.data() : nullptr);
            ++k;
        }
    Drawn out;
    out.bytes.assign(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + W * H * 4);
    // A fresh engine with the same seed yields the background again, as its first W * H values
    // were the pixels.
    std::mt19937 again(7);
    for (int i = 0; i < W * H; ++i)
        if (px[i] != static_cast<uint32_t>(again())) ++out.changed;
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    plat::gdi::SetTextFastPath(true);
    return out;
}

class GdiTextFastPath : public ::testing::TestWithParam<FastPathCase> {
protected:
    // Runs after a failed ASSERT too, so later tests find the fast path on and the fixed metrics
    // in place.
    void TearDown() override {
        plat::gdi::SetTextFastPath(true);
        plat::test::setFontSource(FontSource::FixedMetrics);
    }
};

TEST_P(GdiTextFastPath, SameBytesAsTheCoverageMask) {
    const FastPathCase& c = GetParam();
    plat::test::setFontSource(c.source);
    Drawn mask = TextFastpathDrawAll(c, false);
    Drawn fast = TextFastpathDrawAll(c, true);
    // Must stop the test on failure, because the loop below indexes both buffers by the size of
    // the first.
    ASSERT_EQ(mask.bytes.size(), fast.bytes.size());
    size_t diff = 0, first = 0;
    for (size_t i = 0; i < mask.bytes.size(); ++i)
        if (mask.bytes[i] != fast.bytes[i] && diff++ == 0) first = i;
    // Byte 1003 is in pixel 250, which is column 90 of the second row in memory; in a bottom-up
    // case that row is the second from the bottom.
    EXPECT_EQ(diff, 0u) << c.name << ": first difference at byte " << first << " (pixel " << first / 4 << ")";
    // The labels did draw something over the background.
    EXPECT_GT(fast.changed, 200u) << c.name;
    // And the same again: nothing is carried from one call to the next.
    EXPECT_EQ(TextFastpathDrawAll(c, true).bytes, fast.bytes) << c.name;
}

// Real faces cover overlapping, italic and unsmoothed glyphs, box glyphs the simpler shapes. Some
// rows combine more than their name tells: boxes_transparent_dx also has both kinds of clipping,
// and boxes_opaque is bottom-up.
const FastPathCase kFastPathCases[] = {
    {"real_transparent", FontSource::Real, -12, FW_NORMAL, 0, DEFAULT_QUALITY, TRANSPARENT, false, false, false, false},
    {"real_opaque", FontSource::Real, -12, FW_NORMAL, 0, DEFAULT_QUALITY, OPAQUE, false, false, false, false},
    {"real_bold_italic_overlaps", FontSource::Real, -16, FW_BOLD, 1, DEFAULT_QUALITY, TRANSPARENT, false, false, false,
     false},
    {"real_italic_opaque_dx", FontSource::Real, -14, FW_NORMAL, 1, DEFAULT_QUALITY, OPAQUE, false, false, true, false},
    {"real_mono_clipped", FontSource::Real, -12, FW_NORMAL, 0, NONANTIALIASED_QUALITY, TRANSPARENT, true, false, false,
     false},
    {"real_complex_clip_bottom_up", FontSource::Real, -12, FW_NORMAL, 0, DEFAULT_QUALITY, OPAQUE, true, true, false, true},
    {"real_negative_dx_complex_clip", FontSource::Real, -20, FW_NORMAL, 0, DEFAULT_QUALITY, TRANSPARENT, false, true,
     true, false},
    {"boxes_transparent_dx", FontSource::Boxes, -12, FW_NORMAL, 0, DEFAULT_QUALITY, TRANSPARENT, true, true, true,
     false},
    {"boxes_opaque", FontSource::Boxes, -9, FW_NORMAL, 0, DEFAULT_QUALITY, OPAQUE, false, false, false, true},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GdiTextFastPath, ::testing::ValuesIn(kFastPathCases),
                         [](const ::testing::TestParamInfo<FastPathCase>& i) { return std::string(i.param.name); });

}  // namespace
