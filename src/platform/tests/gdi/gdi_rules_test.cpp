// GDI rules checked against Windows: bitmap row sizes, GetObjectA with short buffers, pen
// creation, CreateDIBitmap's format, clip queries, text extents at the edges and the last
// error of a DIB section with an unknown compression.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "plat/test_gdi.h"
#include "win/gdi.h"
#include "win/kernel.h"

using namespace win;

namespace {

// A BITMAPINFO with room for a whole colour table.
struct FullInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
    // The members start just as BITMAPINFO does, whose own colour table is declared with a single
    // entry, so GDI can read the full table through this pointer. It is valid only as long as the
    // object lives.
    BITMAPINFO* ptr() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A negative height makes the rows run from the top down. The zeroed structure leaves colour 0
// black and colour 1 is set to white, so in a 1 bpp bitmap a set bit is a white pixel.
FullInfo Info(int w, int h, int bpp, DWORD compression = BI_RGB) {
    FullInfo bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi.bmiHeader.biCompression = compression;
    bi.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    return bi;
}

// Bytes in a row rounded up to 4 for DIBs, and to 2 in WordRow below. At 33 pixels and 1 bpp they
// differ: (33 + 31) / 32 * 4 = 8 against (33 + 15) / 16 * 2 = 6.
int DwordRow(int w, int bpp) { return ((w * bpp + 31) / 32) * 4; }
int WordRow(int w, int bpp) { return ((w * bpp + 15) / 16) * 2; }

TEST(GdiRules, BitmapRowSizes) {
    struct Case {
        int w, h, bpp;
        bool dib;
    };
    // Three depths by four widths for DIB sections, and the same without 24 bpp for
    // device-dependent bitmaps: 20 cases.
    std::vector<Case> cases;
    for (int bpp : {1, 24, 32})
        for (int w : {1, 7, 17, 33}) {
            cases.push_back({w, 3, bpp, true});
            if (bpp != 24) cases.push_back({w, 3, bpp, false});
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp << (c.dib ? " DIB" : " DDB"));
        HBITMAP b = nullptr;
        if (c.dib) {
            FullInfo bi = Info(c.w, c.h, c.bpp);
            void* bits = nullptr;
            // No DC is needed, because with DIB_RGB_COLORS the colours come from the header's own
            // table.
            b = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
        } else {
            b = CreateBitmap(c.w, c.h, 1, static_cast<UINT>(c.bpp), nullptr);
        }
        ASSERT_NE(b, nullptr);
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
        EXPECT_EQ(bm.bmWidthBytes, c.dib ? DwordRow(c.w, c.bpp) : WordRow(c.w, c.bpp));
        if (c.dib) {
            DIBSECTION ds{};
            // For a DIB section the buffer size picks the answer: sizeof(BITMAP) gives only the
            // basic part, sizeof(DIBSECTION) the whole.
            ASSERT_EQ(GetObjectA(b, sizeof ds, &ds), static_cast<int>(sizeof ds));
            // Info leaves biSizeImage at 0, so this value is worked out by the creation call: 8
            // bytes by 3 rows is 24 for the 33-pixel mono case.
            EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(ds.dsBm.bmWidthBytes * c.h));
        }
        // With no buffer the call returns the bytes needed. They are counted in WORD rows even for
        // a DIB section, so the 33-pixel mono case gives 6 * 3 = 18 and not 24.
        EXPECT_EQ(GetBitmapBits(b, 0, nullptr), WordRow(c.w, c.bpp) * c.h);
        DeleteObject(b);
    }

    // The rows GetBitmapBits hands out are WORD-aligned: a 7-pixel mono row takes 2 bytes.
    FullInfo bi = Info(7, -2, 1);
    void* bits = nullptr;
    HBITMAP mono = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(mono, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mono);
    // The bitmap runs from the top down, so row 0 fills the first two bytes and row 1 the next
    // two. The leftmost pixel is the highest bit: x 0 is 0x80 and x 6 is 0x80 >> 6 = 0x02.
    SetPixel(dc, 0, 1, RGB(255, 255, 255));
    SetPixel(dc, 6, 0, RGB(255, 255, 255));
    uint8_t out[8];
    // A filler neither row can produce, so out[4] reveals a write past the fourth byte.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(GetBitmapBits(mono, sizeof out, out), 4);
    EXPECT_EQ(out[0], 0x02);  // pixel 6 of row 0
    EXPECT_EQ(out[2], 0x80);  // pixel 0 of row 1
    EXPECT_EQ(out[4], 0xEE);  // nothing beyond the two rows
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(mono);
}

TEST(GdiRules, GetObjectWithShortBuffers) {
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    LOGBRUSH lb{BS_SOLID, RGB(4, 5, 6), 0};
    HPEN ext = ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 3, &lb, 0, nullptr);
    HBITMAP ddb = CreateBitmap(4, 4, 1, 32, nullptr);
    FullInfo bi = Info(4, 4, 32);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HBRUSH brush = CreateSolidBrush(RGB(7, 8, 9));
    LOGFONTA lf{};
    lf.lfHeight = -12;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    struct Case {
        const char* name;
        HGDIOBJ obj;
        int size;
        int expect;
    };
    // Pens and bitmaps are all or nothing: a buffer one byte short gets 0. A font copies as much
    // as fits, here the 28 bytes ahead of the face name, and a larger buffer still reports only
    // the size of the structure.
    const Case cases[] = {
        {"pen, whole", pen, sizeof(LOGPEN), sizeof(LOGPEN)},
        {"pen, one byte short", pen, sizeof(LOGPEN) - 1, 0},
        {"pen, larger buffer", pen, sizeof(LOGPEN) + 8, sizeof(LOGPEN)},
        {"extended pen, short", ext, sizeof(EXTLOGPEN) - 1, 0},
        {"bitmap, whole", ddb, sizeof(BITMAP), sizeof(BITMAP)},
        {"bitmap, one byte short", ddb, sizeof(BITMAP) - 1, 0},
        {"DIB section, BITMAP only", dib, sizeof(BITMAP), sizeof(BITMAP)},
        {"DIB section, short", dib, sizeof(BITMAP) - 4, 0},
        {"brush, whole", brush, sizeof(LOGBRUSH), sizeof(LOGBRUSH)},
        {"font without its face name", font, static_cast<int>(offsetof(LOGFONTA, lfFaceName)),
         static_cast<int>(offsetof(LOGFONTA, lfFaceName))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 16 spare bytes keep the buffer larger than the size passed in, and the filler shows
        // whether a refused call wrote something anyway.
        std::vector<uint8_t> buf(static_cast<size_t>(c.size) + 16, 0xCD);
        EXPECT_EQ(GetObjectA(c.obj, c.size, buf.data()), c.expect);
        if (c.expect == 0) {
            for (uint8_t b : buf) ASSERT_EQ(b, 0xCD);  // nothing written
        }
    }
    EXPECT_EQ(GetObjectA(pen, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));  // the size asked for
    // The handle types differ, and a braced list in a range-for needs a single element type, hence
    // the casts.
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(ext), static_cast<HGDIOBJ>(ddb),
                      static_cast<HGDIOBJ>(dib), static_cast<HGDIOBJ>(brush), static_cast<HGDIOBJ>(font)})
        DeleteObject(o);
}

TEST(GdiRules, PenCreation) {
    struct Case {
        const char* name;
        int style, width;
        UINT logStyle;
        int logWidth;
    };
    // The stored width is the absolute value, limited to 10000: -3 becomes 3, and INT_MAX becomes
    // 10000. INT_MIN has no positive counterpart in an int, so it checks that the limit holds
    // without a plain negation. The style is stored as given, even where a wide pen draws
    // differently.
    const Case cases[] = {
        {"negative width", PS_SOLID, -3, PS_SOLID, 3},
        {"wide dashed keeps its style", PS_DASH, 3, PS_DASH, 3},
        {"wide dotted keeps its style", PS_DOT, 2, PS_DOT, 2},
        {"thin dashed", PS_DASH, 1, PS_DASH, 1},
        {"negative wide dash-dot", PS_DASHDOT, -4, PS_DASHDOT, 4},
        {"inside frame", PS_INSIDEFRAME, 3, PS_INSIDEFRAME, 3},
        {"zero width", PS_SOLID, 0, PS_SOLID, 0},
        {"no wider than 10,000", PS_SOLID, INT_MAX, PS_SOLID, 10000},
        {"nor INT_MIN", PS_SOLID, INT_MIN, PS_SOLID, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HPEN p = CreatePen(c.style, c.width, RGB(9, 8, 7));
        ASSERT_NE(p, nullptr);
        LOGPEN lp{};
        ASSERT_EQ(GetObjectA(p, sizeof lp, &lp), static_cast<int>(sizeof lp));
        EXPECT_EQ(lp.lopnStyle, c.logStyle);
        EXPECT_EQ(lp.lopnWidth.x, c.logWidth);
        EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
        DeleteObject(p);
    }
    // Null pens are the stock one, whatever their width and colour.
    HGDIOBJ stock = GetStockObject(NULL_PEN);
    EXPECT_EQ(CreatePen(PS_NULL, 0, 0), stock);
    EXPECT_EQ(CreatePen(PS_NULL, 7, RGB(255, 0, 0)), stock);
    // Deleting a stock object succeeds but does nothing; the next check confirms that the handle
    // is still a pen.
    EXPECT_TRUE(DeleteObject(CreatePen(PS_NULL, 1, 0)));
    EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_PEN));

    // A wide dashed pen still draws a solid line.
    FullInfo bi = Info(20, -5, 32);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    RECT all{0, 0, 20, 5};
    // Starting from white, a gap between dashes would show up as a white pixel.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN dash = CreatePen(PS_DASH, 3, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, dash);
    MoveToEx(dc, 1, 2, nullptr);
    LineTo(dc, 19, 2);
    // Stays clear of both ends of the line, where the shape of the pen's caps would decide the
    // colour.
    for (int x = 2; x < 18; ++x) EXPECT_EQ(GetPixel(dc, x, 2), RGB(0, 0, 0)) << x;
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBmp);
    DeleteObject(dash);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(GdiRules, CreateDIBitmapFormats) {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = 8;
    bih.biHeight = 4;
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    // A new memory DC holds a 1 by 1 monochrome bitmap, which is why bitmaps made to match it are
    // 1 bpp.
    HDC fresh = CreateCompatibleDC(nullptr);
    HDC colour = CreateCompatibleDC(nullptr);
    FullInfo bi = Info(8, 4, 32);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
    // The selected section is what turns this DC into a 32 bpp one, so it must stay selected
    // throughout the cases.
    HGDIOBJ old = SelectObject(colour, section);
    // 8 by 4 pixels at 4 bytes each: exactly the 32 entries the header describes.
    std::vector<uint32_t> pixels(32, 0x00FFFFFF);
    struct Case {
        const char* name;
        HDC dc;
        DWORD init;
        int bpp;
    };
    const Case cases[] = {
        {"no DC", nullptr, 0, 1},
        {"no DC, with bits", nullptr, CBM_INIT, 1},
        {"a fresh memory DC", fresh, 0, 1},
        {"a memory DC holding a colour bitmap", colour, 0, 32},
        {"a memory DC holding a colour bitmap, with bits", colour, CBM_INIT, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header says 32 bpp in every case, so the differing results show that the DC alone
        // sets the format. The header supplies only the size and, with CBM_INIT, the layout of the
        // bits.
        HBITMAP b = CreateDIBitmap(c.dc, &bih, c.init, pixels.data(), bi.ptr(), DIB_RGB_COLORS);
        ASSERT_NE(b, nullptr);
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
        EXPECT_EQ(bm.bmBitsPixel, c.bpp);
        EXPECT_EQ(bm.bmWidth, 8);
        EXPECT_EQ(bm.bmHeight, 4);
        DeleteObject(b);
    }
    SelectObject(colour, old);
    DeleteObject(section);
    DeleteDC(colour);
    DeleteDC(fresh);
}

TEST(GdiRules, ClipQueries) {
    FullInfo bi = Info(40, -40, 32);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    // GetClipRgn copies into an existing region, so the destination has to be created first.
    HRGN rgn = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(GetClipRgn(dc, rgn), 0);  // no clip region
    EXPECT_EQ(GetClipRgn(dc, nullptr), 0);  // whatever the handle
    HRGN clip = CreateRectRgn(0, 0, 15, 15);
    // The DC takes a copy of the region, so clip remains the test's own and is deleted at the end.
    SelectClipRgn(dc, clip);
    EXPECT_EQ(GetClipRgn(dc, rgn), 1);
    EXPECT_EQ(GetClipRgn(dc, nullptr), -1);  // nothing to copy into
    RECT box{};
    GetRgnBox(rgn, &box);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(GetClipRgn(dc, nullptr), -1);
    struct Case {
        RECT r;
        BOOL visible;
    };
    // The clip covers 0 to 15 both ways, and corners given in reverse are put in order first. {20,
    // 20, 10, 10} is thus 10 to 20 and overlaps. {14, 20, 16, 16} overlaps in x but runs from 16
    // to 20 in y, so it is not visible, while {16, 14, 14, 16} shares pixel (14, 14).
    const Case cases[] = {
        {{10, 10, 20, 20}, TRUE},  {{20, 20, 10, 10}, TRUE},  {{20, 10, 10, 20}, TRUE},
        {{30, 30, 20, 20}, FALSE}, {{14, 20, 16, 16}, FALSE}, {{16, 14, 14, 16}, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom);
        EXPECT_EQ(RectVisible(dc, &c.r), c.visible);
    }
    SelectObject(dc, old);
    DeleteObject(clip);
    DeleteObject(rgn);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(GdiRules, TextExtentEdges) {
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    HDC dc = CreateCompatibleDC(nullptr);
    // Starts away from zero, so the zeros expected for an empty string must have been written by
    // the call.
    SIZE sz{5, 5};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "abc", 0, &sz));
    EXPECT_EQ(sz.cx, 0);
    EXPECT_EQ(sz.cy, 0);
    sz = SIZE{5, 5};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"abc", 0, &sz));
    EXPECT_EQ(sz.cx, 0);
    EXPECT_EQ(sz.cy, 0);
    SIZE three{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "abc", 3, &three));
    EXPECT_GT(three.cy, 0);
    struct Case {
        int maxExtent;
        BOOL ok;
        int fit;
    };
    // -1 means no limit, and anything lower is refused. A limit of 0 fits no character, and a
    // limit equal to the text's own width still fits all three, so the bound is inclusive.
    const Case cases[] = {{-1, TRUE, 3}, {-2, FALSE, -7}, {INT_MIN, FALSE, -7}, {0, TRUE, 0}, {three.cx, TRUE, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxExtent);
        // A value no successful call returns; finding it unchanged proves that a refused call
        // leaves the count alone.
        int fit = -7;
        SIZE s{};
        SetLastError(0);
        EXPECT_EQ(GetTextExtentExPointA(dc, "abc", 3, c.maxExtent, &fit, nullptr, &s), c.ok);
        EXPECT_EQ(fit, c.fit);
        if (c.ok) {
            // The size describes the whole string even when fewer characters fit, as with the
            // limit of 0.
            EXPECT_EQ(s.cx, three.cx);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
    DeleteDC(dc);
}

TEST(GdiRules, DibSectionCompressionAndTheLastError) {
    struct Case {
        const char* name;
        int bpp;
        DWORD compression;
        bool works;
        DWORD error;  // the last error after a failure (0xDEADBEEF: untouched)
    };
    const Case cases[] = {
        {"RLE8", 8, BI_RLE8, false, 0xDEADBEEF},
        {"RLE4", 4, BI_RLE4, false, 0xDEADBEEF},
        {"JPEG", 32, 4, false, 0xDEADBEEF},
        {"PNG", 32, 5, false, 0xDEADBEEF},
        {"8 bpp is not offered", 8, BI_RGB, false, ERROR_INVALID_PARAMETER},
        {"32 bpp", 32, BI_RGB, true, 0},
        {"1 bpp", 1, BI_RGB, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullInfo bi = Info(4, 4, c.bpp, c.compression);
        // Not null on purpose, so the null expected after a failure must have been stored by the
        // call.
        void* bits = reinterpret_cast<void*>(1);
        // A marker for the last error: if it survives, the call failed without setting an error,
        // as the table expects for the unknown compressions. The unsupported 8 bpp depth must
        // replace it.
        SetLastError(0xDEADBEEF);
        HBITMAP b = CreateDIBSection(nullptr, bi.ptr(), DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(b != nullptr, c.works);
        if (!c.works) {
            EXPECT_EQ(bits, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (b) DeleteObject(b);
    }
}

}  // namespace
