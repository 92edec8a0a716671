// Text: extents with the real faces and with fixed metrics, box-glyph output against a golden,
// OPAQUE cells, rotation, invalid GBK, DrawText flags and the recording log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/platform_ini.h"
#include "plat/test_gdi.h"
#include "win/gdi.h"

using namespace win;
using plat::test::FontSource;

namespace {

struct TextCanvas {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ oldBmp, oldFont = nullptr;
    HFONT font = nullptr;
    int w, h;
    TextCanvas(int w_, int h_) : w(w_), h(h_) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
        oldBmp = SelectObject(dc, bmp);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~TextCanvas() {
        if (oldFont) SelectObject(dc, oldFont);
        if (font) DeleteObject(font);
        SelectObject(dc, oldBmp);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void use(int height, const char* face, int weight = FW_NORMAL, int escapement = 0, BYTE quality = DEFAULT_QUALITY) {
        if (oldFont) SelectObject(dc, oldFont);
        if (font) DeleteObject(font);
        font = CreateFontA(height, 0, escapement, escapement, weight, 0, 0, 0, GB2312_CHARSET, 0, 0, quality, FF_SWISS,
                           face);
        oldFont = SelectObject(dc, font);
    }
    SIZE extent(const char* s) {
        SIZE sz{};
        GetTextExtentPoint32A(dc, s, static_cast<int>(std::strlen(s)), &sz);
        return sz;
    }
    COLORREF at(int x, int y) const { return plat::gdi::ColorOf(plat::gdi::SurfaceOf(bmp)->get(x, y)); }
    // Bounding box of non-white pixels.
    RECT ink() const {
        RECT r{w, h, -1, -1};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) != 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

class GdiText : public testing::Test {
protected:
    void TearDown() override { plat::test::setFontSource(FontSource::FixedMetrics); }
};

}  // namespace

TEST_F(GdiText, RealFacesGiveStableNonZeroExtents) {
    plat::test::setFontSource(FontSource::Real);
    TextCanvas c(200, 40);
    const char* text = "合约 IF1707";
    struct Face {
        int height;
        const char* face;
    } faces[] = {{-12, "宋体"}, {-12, "Arial"}};  // 宋体 12 px and Arial 9 pt (12 px at 96 dpi)
    for (const auto& f : faces) {
        c.use(f.height, f.face);
        SIZE a = c.extent(text);
        c.use(f.height, f.face);
        SIZE b = c.extent(text);
        EXPECT_GT(a.cx, 0) << f.face;
        EXPECT_GT(a.cy, 0) << f.face;
        EXPECT_EQ(a.cx, b.cx) << f.face;
        EXPECT_EQ(a.cy, b.cy) << f.face;
        TEXTMETRICA tm{};
        GetTextMetricsA(c.dc, &tm);
        EXPECT_EQ(tm.tmHeight, a.cy);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    }
    // 宋体 maps to the half-width mono face: a CJK glyph is two digits wide.
    c.use(-12, "宋体");
    EXPECT_EQ(c.extent("字").cx, 2 * c.extent("8").cx);
    // The glyphs leave ink.
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 2, 2, text, static_cast<int>(std::strlen(text)));
    RECT ink = c.ink();
    EXPECT_GE(ink.left, 2);
    EXPECT_GT(ink.right, 40);
    EXPECT_LE(ink.bottom, 2 + c.extent(text).cy);
}

TEST_F(GdiText, FixedMetricsExtentsAndFit) {
    plat::test::setFontSource(FontSource::FixedMetrics);
    TextCanvas c(10, 10);
    c.use(-12, "宋体");
    EXPECT_EQ(c.extent("合约 IF1707").cx, 2 * 12 + 7 * 6);
    EXPECT_EQ(c.extent("合约 IF1707").cy, 12);
    // A trailing lone lead byte is measured as one default (half-width) character.
    EXPECT_EQ(c.extent("ab\xB0").cx, 18);
    int fit = 0, dx[6] = {};
    SIZE sz{};
    ASSERT_TRUE(GetTextExtentExPointA(c.dc, "a合b", 4, 20, &fit, dx, &sz));
    EXPECT_EQ(fit, 3);  // "a" and "合" fit in 20 pixels, "b" does not; counted in bytes
    EXPECT_EQ(dx[0], 6);
    EXPECT_EQ(dx[1], 18);
    EXPECT_EQ(dx[2], 18);
    EXPECT_EQ(sz.cx, 24);
    // A positive height is the cell height.
    c.use(16, "Arial");
    EXPECT_EQ(c.extent("x").cy, 16);
}

TEST_F(GdiText, BoxGlyphsGolden) {
    plat::test::setFontSource(FontSource::Boxes);
    TextCanvas c(160, 100);
    c.use(-12, "宋体");
    SetTextColor(c.dc, RGB(0, 0, 160));
    SetBkColor(c.dc, RGB(255, 255, 192));
    TextOutA(c.dc, 2, 2, "IF1707 合约", 11);  // OPAQUE: the cell is filled first
    SetBkMode(c.dc, TRANSPARENT);
    SetTextAlign(c.dc, TA_RIGHT | TA_BASELINE);
    TextOutA(c.dc, 158, 30, "右对齐", 6);
    SetTextAlign(c.dc, TA_LEFT | TA_TOP);
    c.use(-16, "黑体", FW_BOLD);
    SetTextColor(c.dc, RGB(160, 0, 0));
    TextOutA(c.dc, 2, 34, "粗 Bold", 7);
    c.use(-12, "宋体");
    RECT r{2, 56, 80, 98};
    HBRUSH frame = CreateSolidBrush(RGB(0, 160, 0));
    FrameRect(c.dc, &r, frame);
    DeleteObject(frame);
    SetTextColor(c.dc, 0);
    DrawTextA(c.dc, "&File 文件 wraps into lines", -1, &r, DT_WORDBREAK | DT_CENTER);
    RECT e{84, 56, 158, 70};
    DrawTextA(c.dc, "END_ELLIPSIS 省略号", -1, &e, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
    plat::test::expectGolden(plat::test::ImageOf(c.bmp), "gdi/text_boxes");
}

TEST_F(GdiText, OpaqueCellAndExtTextOutRectangle) {
    plat::test::setFontSource(FontSource::FixedMetrics);  // metrics only: no ink
    TextCanvas c(40, 20);
    c.use(-12, "宋体");
    SetBkColor(c.dc, RGB(0, 255, 0));
    TextOutA(c.dc, 3, 2, "ab", 2);
    EXPECT_EQ(c.ink().left, 3);
    EXPECT_EQ(c.ink().right, 15);
    EXPECT_EQ(c.ink().bottom, 14);
    // An empty string with ETO_OPAQUE fills the rectangle; TRANSPARENT fills no cell.
    TextCanvas d(40, 20);
    d.use(-12, "宋体");
    SetBkMode(d.dc, TRANSPARENT);
    TextOutA(d.dc, 3, 2, "ab", 2);
    EXPECT_EQ(d.ink().right, -1);
    SetBkColor(d.dc, RGB(0, 0, 255));
    RECT r{5, 5, 9, 8};
    ExtTextOutA(d.dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
    EXPECT_EQ(d.ink().left, 5);
    EXPECT_EQ(d.ink().bottom, 8);
    EXPECT_EQ(d.at(8, 7), RGB(0, 0, 255));
}

// A glyph wider than its advance (the half-width Latin letters of 宋体's face) keeps its ink
// at the end of a text as in the middle of one: "M" alone leaves the same columns as "M"
// followed by a blank; an opaque cell fills only its own columns and the ink past it is
// drawn over what is there.
TEST_F(GdiText, InkPastTheLastAdvanceIsDrawn) {
    plat::test::setFontSource(FontSource::Real);
    for (const char* letter : {"M", "W", "m"}) {
        SCOPED_TRACE(letter);
        for (bool opaque : {false, true}) {
            SCOPED_TRACE(opaque ? "opaque" : "transparent");
            TextCanvas alone(40, 20), followed(40, 20);
            for (TextCanvas* c : {&alone, &followed}) {
                c->use(-12, "宋体");
                SetBkMode(c->dc, opaque ? OPAQUE : TRANSPARENT);
                SetBkColor(c->dc, RGB(255, 255, 255));
            }
            TextOutA(alone.dc, 10, 2, letter, 1);
            const std::string spaced = std::string(letter) + " ";
            TextOutA(followed.dc, 10, 2, spaced.c_str(), 2);
            EXPECT_EQ(alone.ink().right, followed.ink().right);
            EXPECT_EQ(alone.ink().left, followed.ink().left);
        }
    }
    // Opaque over a coloured ground: the ground stays beside the cell, under the ink too.
    TextCanvas c(40, 20);
    c.use(-12, "宋体");
    RECT all{0, 0, 40, 20};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(c.dc, &all, red);
    DeleteObject(red);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(255, 255, 255));
    SetTextColor(c.dc, RGB(0, 0, 0));
    TextOutA(c.dc, 10, 2, "M", 1);
    const int advance = c.extent("M").cx;
    for (int y = 0; y < 20; ++y) {
        const COLORREF past = c.at(10 + advance + 2, y);
        EXPECT_EQ(GetGValue(past), 0) << y;  // red, or red darkened by ink: never the white cell
        EXPECT_EQ(c.at(9, y), RGB(255, 0, 0)) << y;
    }
}

TEST_F(GdiText, RotatedLabelTurnsAboutTheReferencePoint) {
    plat::test::setFontSource(FontSource::Boxes);
    TextCanvas c(60, 60);
    c.use(-12, "宋体", FW_NORMAL, 900);  // 90 degrees: the text runs upwards
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 20, 50, "1234", 4);
    RECT ink = c.ink();
    ASSERT_GT(ink.right, ink.left);
    EXPECT_LE(ink.bottom, 51);  // everything above the reference point
    EXPECT_GE(ink.top, 50 - 24 - 1);
    EXPECT_GE(ink.left, 20);  // the cell's top edge turns to the right of the reference point
    EXPECT_LE(ink.right, 20 + 12 + 1);
    EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left);  // taller than wide
}

TEST_F(GdiText, InvalidGbkDrawsReplacementWithoutCrashing) {
    plat::test::setFontSource(FontSource::Boxes);
    TextCanvas c(60, 20);
    c.use(-12, "宋体");
    SetBkMode(c.dc, TRANSPARENT);
    // 0x81 0x20 is a lead byte with a bad trail byte; the text ends with a lone lead byte.
    const char bad[] = "\x81\x20" "A\xFE";
    EXPECT_TRUE(TextOutA(c.dc, 0, 0, bad, 4));
    // The replacement glyph is a filled box: its inside is inked, unlike an ordinary box.
    EXPECT_NE(c.at(2, 5), 0xFFFFFFu);
    EXPECT_EQ(c.at(6 + 6 + 2, 5), 0xFFFFFFu);  // inside the box of "A" (after the blank)
    EXPECT_NE(c.at(6 + 6 + 6 + 2, 5), 0xFFFFFFu);  // the trailing lead byte is a replacement too
    EXPECT_EQ(c.extent(bad).cx, 4 * 6);
    // UTF-16 text goes the same way.
    const WCHAR w[] = {u'合', 0xD800, u'x'};
    EXPECT_TRUE(TextOutW(c.dc, 0, 0, w, 3));
}

TEST_F(GdiText, DrawTextFlags) {
    plat::test::setFontSource(FontSource::FixedMetrics);
    TextCanvas c(100, 100);
    c.use(-12, "宋体");
    struct Case {
        const char* text;
        UINT flags;
        RECT in;
        int height;
        LONG right, bottom;
    } cases[] = {
        {"abcd", DT_CALCRECT | DT_SINGLELINE, {0, 0, 5, 5}, 12, 24, 12},
        {"ab\r\ncdef", DT_CALCRECT, {0, 0, 5, 5}, 24, 24, 24},
        // CJK breaks between double-byte characters: 4 glyphs of 12 in 30 pixels = 2 lines.
        {"合约合约", DT_CALCRECT | DT_WORDBREAK, {0, 0, 30, 0}, 24, 30, 24},
        {"ab cd ef", DT_CALCRECT | DT_WORDBREAK, {0, 0, 31, 0}, 24, 31, 24},
        {"&&x", DT_CALCRECT | DT_SINGLELINE, {0, 0, 0, 0}, 12, 12, 12},
        {"&&x", DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX, {0, 0, 0, 0}, 12, 18, 12},
    };
    for (const auto& k : cases) {
        RECT r = k.in;
        EXPECT_EQ(DrawTextA(c.dc, k.text, -1, &r, k.flags), k.height) << k.text;
        EXPECT_EQ(r.right, k.right) << k.text;
        EXPECT_EQ(r.bottom, k.bottom) << k.text;
    }
    // END_ELLIPSIS cuts whole characters: "合约合约" in 40 px keeps one CJK glyph + "...".
    char buf[32] = "合约合约";
    RECT e{0, 0, 40, 12};
    DrawTextExA(c.dc, buf, -1, &e, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, nullptr);
    EXPECT_STREQ(buf, "合...");
    char odd[32] = "a合约b";
    RECT e2{0, 0, 30, 12};  // "a" + "合" = 18, + "..." = 36 > 30, so only "a" stays
    DrawTextExA(c.dc, odd, -1, &e2, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, nullptr);
    EXPECT_STREQ(odd, "a...");
    // VCENTER works only with SINGLELINE; the prefix underline lies under its character.
    plat::test::setFontSource(FontSource::Boxes);
    TextCanvas v(60, 40);
    v.use(-12, "宋体");
    SetBkMode(v.dc, TRANSPARENT);
    RECT r1{0, 0, 60, 40};
    DrawTextA(v.dc, "&x", -1, &r1, DT_SINGLELINE | DT_VCENTER);
    EXPECT_EQ(v.ink().top, 14 + 1);
    EXPECT_EQ(v.ink().bottom, 14 + 11 + 2);  // ascent 11; the underline is one pixel below the baseline
    TextCanvas m(60, 40);
    m.use(-12, "宋体");
    SetBkMode(m.dc, TRANSPARENT);
    RECT r2{0, 0, 60, 40};
    DrawTextA(m.dc, "x", -1, &r2, DT_VCENTER);
    EXPECT_EQ(m.ink().top, 1);
    // Output is clipped to the rectangle unless DT_NOCLIP.
    TextCanvas k(60, 40);
    k.use(-12, "宋体");
    SetBkMode(k.dc, TRANSPARENT);
    RECT r3{0, 0, 9, 40};
    DrawTextA(k.dc, "xxxx", -1, &r3, DT_SINGLELINE);
    EXPECT_EQ(k.ink().right, 9);
    DrawTextA(k.dc, "xxxx", -1, &r3, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_EQ(k.ink().right, 23);
}

TEST_F(GdiText, RecordingLogKeepsTextFontAndColour) {
    plat::test::setFontSource(FontSource::FixedMetrics);
    TextCanvas c(60, 20);
    c.use(-14, "黑体");
    plat::test::GdiLog log(c.dc);
    SetTextColor(c.dc, RGB(1, 2, 3));
    TextOutA(c.dc, 4, 5, "价格", 4);
    RECT r{0, 0, 10, 10};
    FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    log.stop();
    TextOutA(c.dc, 4, 5, "later", 5);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "价格");
    const auto& t = log.records()[0];
    EXPECT_EQ(t.face, "黑体");
    EXPECT_EQ(t.fontHeight, -14);
    EXPECT_EQ(t.color, RGB(1, 2, 3));
    EXPECT_EQ(t.rect.left, 4);
    EXPECT_EQ(log.records()[1].op, plat::gdi::GdiRecord::Fill);
}

TEST(GdiFontMap, FaceMapAndIniOverride) {
    struct Case {
        const char* face;
        const char* family;
    } cases[] = {
        {"宋体", "WenQuanYi Micro Hei Mono"}, {"simsun", "WenQuanYi Micro Hei Mono"}, {"", "WenQuanYi Micro Hei Mono"},
        {"Fixedsys", "WenQuanYi Micro Hei Mono"}, {"黑体", "WenQuanYi Micro Hei"},      {"微软雅黑", "WenQuanYi Micro Hei"},
        {"Arial", "Liberation Sans"},          {"TAHOMA", "Liberation Sans"},         {"Courier New", "Liberation Mono"},
        {"Times New Roman", "Liberation Serif"}, {"不存在的字体", "WenQuanYi Micro Hei"},
    };
    for (const auto& k : cases) EXPECT_EQ(plat::MappedFamily(k.face), k.family) << k.face;
    auto dir = std::filesystem::temp_directory_path() / ("zq_gdi_fonts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream ini(dir / "platform.ini");
        ini << "[Fonts]\r\nArial=WenQuanYi Micro Hei\r\n";
    }
    plat::SetPlatformIniFiles((dir / "platform.ini").string(), (dir / "none.ini").string());
    EXPECT_EQ(plat::MappedFamily("Arial"), "WenQuanYi Micro Hei");
    EXPECT_EQ(plat::MappedFamily("Tahoma"), "Liberation Sans");
    // The faces' entries are kept between opens, but an edit of the file is seen at once.
    {
        std::ofstream ini(dir / "platform.ini", std::ios::trunc);
        ini << "[Fonts]\r\nTahoma=Liberation Serif\r\n";
    }
    EXPECT_EQ(plat::MappedFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(plat::MappedFamily("Tahoma"), "Liberation Serif");
    std::filesystem::remove(dir / "platform.ini");
    EXPECT_EQ(plat::MappedFamily("Tahoma"), "Liberation Sans");
    plat::SetPlatformIniFiles("", "");
    std::filesystem::remove_all(dir);
}
