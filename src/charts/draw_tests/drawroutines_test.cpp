/*
 * Checks the chart drawing helpers from plain arithmetic up to pixels. Axis steps, decimal places,
 * hit tests and pixel conversion are compared with tables of inputs and results. The line routines
 * draw into a small bitmap that is read back and compared with positions and blended colours
 * worked out by hand. Rectangle and text calls are also caught in a GDI log. The last tests switch
 * the anti-aliasing library on and off, which is state shared by the whole process and has to be
 * reset around them.
 */
#include "charts/draw/drawroutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "charts/draw/gpwrappr.h"
#include "controls/dibbitmap.h"
#include "plat/gdi_surface.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "win/winapi.h"

using namespace win;

namespace {

// The steps are 1, 2, 3 or 5 times a power of ten and cut these spans into 5 to 9 parts: 4.5 by
// 0.5 gives 9, 1.0 by 0.2 gives 5. The decimals are those the step itself needs, so 0.005 asks for
// 3 and 200 for none.
TEST(ChartAxisStep, StepsAndDecimals) {
    struct Case { double span, step; int decimals; };
    const Case cases[] = {
        {0.037, 0.005, 3}, {7.3, 1, 0}, {1230, 200, 0}, {4.5, 0.5, 1}, {1.0, 0.2, 1},
        {2.0, 0.3, 1},     {13, 2, 0},  {0.5, 0.1, 1},  {0.00012, 0.00002, 5}, {5e16, 1e16, 0},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so an output left unwritten fails the test.
        double step = -1;
        int decimals = -1;
        ChooseAxisStep(c.span, &step, &decimals);
        // The tolerance is relative because the steps run from 0.00002 to 1e16; one absolute limit
        // could not suit both ends.
        EXPECT_NEAR(step, c.step, c.step * 1e-9) << c.span;
        EXPECT_EQ(decimals, c.decimals) << c.span;
    }
}

TEST(ChartAxisStep, SpansWithoutAScaleGiveStepOne) {
    // No step can be derived from a zero, negative or non-finite span. Both outputs must still be
    // written, as callers get no failure result to look at here.
    const double bad[] = {0, -1, -1e300, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::nan("")};
    for (double span : bad) {
        double step = -1;
        int decimals = -1;
        ChooseAxisStep(span, &step, &decimals);
        EXPECT_EQ(step, 1.0) << span;
        EXPECT_EQ(decimals, 0) << span;
    }
}

TEST(ChartDecimalPlaces, Table) {
    struct Case { double v; int places; };
    // Trailing zeros of whole numbers count as negative places: 3000 gives -3. The result stops at
    // 5 (0.123456 has six decimals) and at -8 (1e12 has twelve zeros). Digits too small to count
    // are rounded away, so 1e-8 gives 0 and 2.9999999999 counts as 3.
    const Case cases[] = {{0, 0},    {1.25, 2},  {3000, -3}, {0.123456, 5}, {100, -2}, {2.5, 1},
                          {0.01, 2}, {-0.5, 1},  {7, 0},     {0.3, 1},      {1e-8, 0}, {2.9999999999, 0},
                          {1e12, -8}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(DecimalPlaces(c.v), c.places) << c.v;
}

TEST(ChartHitTestSegment, Table) {
    struct Case { POINT p, a, b; bool hit; };
    // With ends this far out the products of coordinate differences reach 2,000,000 * 1,000,000 =
    // 2 * 10^12, far beyond 32 bits. The last four cases fail if the distance is worked out in
    // int.
    const int M = 1000000;
    // The limit lies between 2 pixels, a hit, and 3, a miss. Distance alone is not enough: a point
    // on the extended line but past the segment's ends is refused.
    const Case cases[] = {
        {{13, 5}, {10, 0}, {10, 20}, false},   // 3 pixels beside a vertical
        {{12, 5}, {10, 0}, {10, 20}, true},    // 2 pixels
        {{7, 5}, {10, 0}, {10, 20}, false},
        {{10, 21}, {10, 0}, {10, 20}, false},  // past its end
        {{5, 7}, {0, 5}, {10, 5}, true},
        {{5, 8}, {0, 5}, {10, 5}, false},
        {{5, 5}, {0, 0}, {10, 10}, true},
        {{5, 7}, {0, 0}, {10, 10}, true},      // 1.4 pixels from the line
        {{5, 10}, {0, 0}, {10, 10}, false},    // 3.5 pixels
        {{11, 11}, {0, 0}, {10, 10}, false},   // on the extension, beyond the x range
        {{-1, -1}, {0, 0}, {10, 10}, false},
        {{0, 0}, {-M, -M}, {M, M}, true},      // ends a million pixels away
        {{0, 5}, {-M, -M}, {M, M}, false},
        {{0, 1}, {-M, 0}, {M, 1}, true},
        {{0, 4}, {-M, 0}, {M, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestSegment(c.p, c.a, c.b), c.hit)
            << c.p.x << "," << c.p.y << " on " << c.a.x << "," << c.a.y << "-" << c.b.x << "," << c.b.y;
}

// Non-finite values are refused and leave the output as it was. Finite ones are cut to -2^30 to
// 2^30, which leaves room in an int for adding an offset, and lose their fraction towards zero:
// -2.7 becomes -2, not -3.
TEST(ChartToPixel, ClampsAndRefuses) {
    int px = 7;
    EXPECT_FALSE(ToPixel(std::nan(""), &px));
    EXPECT_FALSE(ToPixel(std::numeric_limits<double>::infinity(), &px));
    EXPECT_EQ(px, 7);
    ASSERT_TRUE(ToPixel(1e300, &px));
    EXPECT_EQ(px, 1 << 30);
    ASSERT_TRUE(ToPixel(-1e300, &px));
    EXPECT_EQ(px, -(1 << 30));
    ASSERT_TRUE(ToPixel(-2.7, &px));
    EXPECT_EQ(px, -2);
}

// A fresh 20 x 12 bitmap for every test, small enough to compare all of its pixels. Tests that
// draw more than once call Fill in between when the earlier drawing must not count.
class ChartPixelLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dc = CreateCompatibleDC(nullptr);
        bmp.Create(dc, 20, 12);
    }
    void TearDown() override {
        bmp.Free();
        DeleteDC(dc);
    }
    void Fill(COLORREF c) {
        for (int y = 0; y < bmp.GetHeight(); ++y)
            for (int x = 0; x < bmp.GetWidth(); ++x) bmp.SetPixel(x, y, c);
    }
    COLORREF At(int x, int y) const {
        uint8_t r, g, b;
        bmp.GetPixel(x, y, &r, &g, &b);
        return RGB(r, g, b);
    }
    // Pixels differing from the ground colour.
    std::vector<std::pair<int, int>> Changed(COLORREF ground) const {
        // Collected row by row from the top, left to right within a row; expected lists have to be
        // written in that order to compare equal.
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < bmp.GetHeight(); ++y)
            for (int x = 0; x < bmp.GetWidth(); ++x)
                if (At(x, y) != ground) out.push_back({x, y});
        return out;
    }
    HDC dc = nullptr;
    EDibBitmap bmp;
};

TEST_F(ChartPixelLineTest, StraightAndDiagonalLinesSetFullPixelsOnly) {
    using P = std::vector<std::pair<int, int>>;
    Fill(0);
    // Both end points belong to the line, unlike with GDI's LineTo, which leaves out the last one.
    // Comparing the complete list also catches blended pixels beside the line.
    DrawLinePixelsDib(bmp, 10, 10, 13, 10, 0xFFFFFF);
    EXPECT_EQ(Changed(0), (P{{10, 10}, {11, 10}, {12, 10}, {13, 10}}));
    Fill(0);
    DrawLinePixelsDib(bmp, 3, 0, 0, 3, 0xFFFFFF);  // the same diagonal as (0,0)-(-3,3)
    EXPECT_EQ(Changed(0), (P{{3, 0}, {2, 1}, {1, 2}, {0, 3}}));
    Fill(0);
    DrawLinePixelsDib(bmp, 2, 4, 2, 1, 0xFFFFFF);  // end points swapped to go down
    EXPECT_EQ(Changed(0), (P{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
    for (auto p : Changed(0)) EXPECT_EQ(At(p.first, p.second), 0xFFFFFFu);

    // The DC variant draws the same through GetPixel/SetPixel.
    Fill(0);
    // The DC variant reaches the pixels only through the bitmap selected into the DC, while the
    // Dib variant takes the bitmap itself.
    HGDIOBJ old = bmp.SelectInto(dc);
    DrawLinePixels(dc, 10, 10, 13, 10, 0xFFFFFF);
    bmp.Deselect(old);
    EXPECT_EQ(Changed(0), (P{{10, 10}, {11, 10}, {12, 10}, {13, 10}}));
}

// Red from (0, 0) to (5, 2) on grey: dx 5 > dy 2, the accumulator grows by 26214 a column and
// wraps once (after the second inner column). Every pixel is computed here from the blend rule.
TEST_F(ChartPixelLineTest, ObliqueLineBlendsTheTwoPixelsBesideIt) {
    const COLORREF grey = RGB(128, 128, 128), red = RGB(255, 0, 0);
    Fill(grey);
    DrawLinePixelsDib(bmp, 0, 0, 5, 2, red);
    // Grey is brighter than red: the first pixel takes weight f, the second 255 - f.
    auto blend = [&](int weight) {
        double w = weight / 255.0;
        int r = static_cast<int>(w * (255 - 128) + 128);  // grey below red: towards red
        int gb = static_cast<int>(w * (128 - 0) + 0);      // grey above: from the line colour
        return RGB(r, gb, gb);
    };
    struct Px { int x, y; COLORREF c; };
    // The weight f is the high byte of the 16-bit accumulator. Column 1 has 26214 / 256 = 102 and
    // column 2 has 52428 / 256 = 204. Column 3 has 78642 - 65536 = 13106, hence 51, and the wrap
    // moves the pair one row down. Column 4 has 39320, hence 153.
    const Px want[] = {
        {0, 0, red},         {1, 0, blend(102)}, {1, 1, blend(153)}, {2, 0, blend(204)},
        {2, 1, blend(51)},   {3, 1, blend(51)},  {3, 2, blend(204)}, {4, 1, blend(153)},
        {4, 2, blend(102)},  {5, 2, red},
    };
    for (const Px& p : want) EXPECT_EQ(At(p.x, p.y), p.c) << p.x << "," << p.y;
    // The count proves that no eleventh pixel was touched; the loop above looks only at the
    // expected ones.
    EXPECT_EQ(Changed(grey).size(), std::size(want));
}

// Grey 153 over black from (1, 5) to (18, 6): the step weights run 15, 30, ... 240 and their
// complements. 195 / 255 of 153 is 117 exactly, which the blend's doubles make 116; the pictures
// drawn so far have 116 there.
TEST_F(ChartPixelLineTest, BlendsWhoseExactValueIsWholeKeepTheDoubleResult) {
    const COLORREF grey = RGB(153, 153, 153);
    Fill(0);
    // Over 17 columns and one row the accumulator grows by 65536 / 17 = 3855. Column 5 is four
    // columns on and has 15420, high byte 60; column 14 has 50115, high byte 195. The line is
    // brighter than the ground here, so the first pixel takes 255 - f and the second f.
    DrawLinePixelsDib(bmp, 1, 5, 18, 6, grey);
    auto blend = [](int weight) {
        const int c = static_cast<int>(weight / 255.0 * 153);
        return RGB(c, c, c);
    };
    // Checks the helper itself first: if its doubles gave 117, the pixel comparisons below would
    // expect the wrong colour.
    ASSERT_EQ(blend(195), RGB(116, 116, 116));
    EXPECT_EQ(At(5, 5), blend(195));  // the first pixel of step 3 takes 255 - 60
    EXPECT_EQ(At(5, 6), blend(60));
    EXPECT_EQ(At(14, 5), blend(60));
    EXPECT_EQ(At(14, 6), blend(195));  // the second pixel of step 12 takes 195
}

// A line touching the bitmap's edge (drawn with a check per pixel) has the pixels of the same line
// moved inside (drawn without).
TEST_F(ChartPixelLineTest, LinesAtTheEdgeMatchTheSameLinesInside) {
    // The line's ends, then the shift by one pixel that moves it off the edge. The shifted line
    // must keep clear of all four edges, or both drawings would take the checked path and the
    // comparison would prove nothing.
    struct Case { int x1, y1, x2, y2, dx, dy; };
    const Case cases[] = {
        {0, 5, 17, 6, 1, 0},    // left column, shallow
        {3, 0, 7, 9, 0, 1},     // top row, steep
        {19, 2, 4, 9, -1, 0},   // right column, leftwards
        {3, 2, 8, 11, 0, -1},   // bottom row
        {5, 1, 0, 10, 1, 0},    // left column, steep and leftwards
    };
    const COLORREF ground = RGB(40, 90, 200), ink = RGB(255, 200, 30);
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    for (const Case& c : cases) {
        Fill(ground);
        DrawLinePixelsDib(bmp, c.x1, c.y1, c.x2, c.y2, ink);
        // Copy of the first picture in row order, needed because the second line is drawn into the
        // same bitmap.
        std::vector<COLORREF> edge;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) edge.push_back(At(x, y));
        Fill(ground);
        DrawLinePixelsDib(bmp, c.x1 + c.dx, c.y1 + c.dy, c.x2 + c.dx, c.y2 + c.dy, ink);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Undoes the shift to find the pixel's counterpart in the first picture. With a
                // shift of (1, 0), column 0 maps to -1, has no counterpart and must still show the
                // ground.
                const int ex = x - c.dx, ey = y - c.dy;
                const bool in = ex >= 0 && ey >= 0 && ex < w && ey < h;
                ASSERT_EQ(At(x, y), in ? edge[static_cast<size_t>(ey) * w + ex] : ground)
                    << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " at " << x << "," << y;
            }
    }
}

TEST_F(ChartPixelLineTest, LinesLeavingTheBitmapAreCut) {
    Fill(0);
    DrawLinePixelsDib(bmp, -30, -7, 45, 30, 0xFFFFFF);
    // The ends are the extremes that ToPixel returns. Their distance is 2^31, which does not fit
    // an int, and the line must be cut to the bitmap before the pixel loop for the test to end
    // soon.
    DrawLinePixelsDib(bmp, -(1 << 30), 3, 1 << 30, 3, 0xFFFFFF);  // never runs for minutes
    EXPECT_FALSE(Changed(0).empty());
}

// The starting row is filled and the end row is not, whichever way the span runs. From 9 up to 2
// that means rows 3 to 9, a rectangle with top 3 and bottom 10; from 2 down to 9 it is top 2 and
// bottom 9. Swapped x values are only exchanged, without that shift of one.
TEST(ChartRectSpan, CornersAreNormalised) {
    HDC dc = CreateCompatibleDC(nullptr);
    EDibBitmap bmp;
    bmp.Create(dc, 16, 16);
    HGDIOBJ old = bmp.SelectInto(dc);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    struct Case { int x1, y1, x2, y2; RECT want; };
    const Case cases[] = {{5, 9, 1, 2, {1, 3, 5, 10}}, {1, 2, 5, 9, {1, 2, 5, 9}}, {5, 2, 1, 9, {1, 2, 5, 9}}};
    for (const Case& c : cases) {
        // A new log for each case, stopped before the frame is drawn, so the single record is the
        // fill's.
        plat::test::GdiLog log(dc);
        FillRectSpan(dc, c.x1, c.y1, c.x2, c.y2, brush);
        log.stop();
        ASSERT_EQ(log.records().size(), 1u);
        const RECT& r = log.records()[0].rect;
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);

        // The frame lies on the same rectangle: its corners inside, nothing outside.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) bmp.SetPixel(x, y, 0xFFFFFF);
        // The pixels were set to white just before because the fill had coloured the whole
        // rectangle, which would hide whether the frame leaves its inside alone.
        FrameRectSpan(dc, c.x1, c.y1, c.x2, c.y2, brush);
        // GDI may hold drawing calls back in a batch; they must be carried out before the bitmap's
        // pixels are read directly.
        GdiFlush();
        auto at = [&](int x, int y) {
            uint8_t red, g, b;
            bmp.GetPixel(x, y, &red, &g, &b);
            return RGB(red, g, b);
        };
        // Right and bottom are exclusive, so the last framed pixel is at right - 1, bottom - 1.
        EXPECT_EQ(at(c.want.left, c.want.top), RGB(1, 2, 3));
        EXPECT_EQ(at(c.want.right - 1, c.want.bottom - 1), RGB(1, 2, 3));
        EXPECT_EQ(at(c.want.right, c.want.bottom - 1), 0xFFFFFFu);
        EXPECT_EQ(at(c.want.left, c.want.top - 1), 0xFFFFFFu);
        EXPECT_EQ(at(c.want.left + 1, c.want.top + 1), 0xFFFFFFu);
    }
    // The upper edge skips 17 rows below the pane's top before the distance counts: 100 + 17 + 4 =
    // 121. The lower edge is simply 300 - 4 = 296.
    RECT pane{0, 100, 50, 300};
    EXPECT_EQ(PaneEdgeY(true, pane, 4), 121);
    EXPECT_EQ(PaneEdgeY(false, pane, 4), 296);
    bmp.Deselect(old);
    DeleteObject(brush);
    bmp.Free();
    DeleteDC(dc);
}

// The anti-aliasing library present or absent; the binding is undone around every case.
class ChartAntiAliasTest : public ::testing::Test {
protected:
    void SetUp() override { UnbindAntiAliasingForTests(); }
    // Presence goes back to true because it outlives the test; left at false, it would change how
    // later tests in the same process draw.
    void TearDown() override {
        UnbindAntiAliasingForTests();
        gpwrappr::SetPresent(true);
    }
};

TEST_F(ChartAntiAliasTest, TextGoesThroughTheLibraryOnlyWhenItIsThere) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(dc, 60, 20);
    HGDIOBJ old = SelectObject(dc, b);
    for (bool present : {false, true}) {
        // Unbinding comes before each change of presence, so that the next drawing call has to
        // bind anew and cannot use the result of the previous round.
        UnbindAntiAliasingForTests();
        gpwrappr::SetPresent(present);
        // The counter runs on through the whole process, so only its growth over this one call is
        // compared.
        int calls = gpwrappr::TextOutCalls();
        plat::test::GdiLog log(dc);
        EXPECT_TRUE(TextOutSmooth(dc, 4, 2, "12.5", 4));
        log.stop();
        EXPECT_EQ(IsAntiAliasingBound(), present);
        EXPECT_EQ(gpwrappr::TextOutCalls() - calls, present ? 1 : 0);
        // Both ways must put the same single text at the same place in the log; only the counter
        // tells them apart.
        ASSERT_EQ(log.texts(), std::vector<std::string>{"12.5"});
        EXPECT_EQ(log.records()[0].rect.left, 4);
        EXPECT_EQ(log.records()[0].rect.top, 2);
        SIZE s{};
        EXPECT_TRUE(GetTextExtentSmooth(dc, "12.5", 4, &s));
        EXPECT_GT(s.cx, 0);
    }
    SelectObject(dc, old);
    DeleteObject(b);
    DeleteDC(dc);
}

TEST_F(ChartAntiAliasTest, ConvertsABitmapToAReadablePng) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    // A 3 x 2 BMP with known pixels.
    HDC dc = CreateCompatibleDC(nullptr);
    EDibBitmap b;
    b.Create(dc, 3, 2);
    b.SetPixel(0, 0, RGB(255, 0, 0));
    b.SetPixel(2, 1, RGB(0, 0, 255));
    ASSERT_TRUE(plat::gdi::SaveBitmap(b.GetBitmap(), tree.host("tmp/shot.bmp"), plat::gdi::ImageFormat::Bmp));
    b.Free();
    DeleteDC(dc);
    // The converter takes DOS paths with backslashes, the platform helpers host paths; both name
    // the same files in the temporary tree.
    std::string src = tree.dos("tmp\\shot.bmp"), dst = tree.dos("tmp\\shot.png");

    // Without the library the conversion must report failure and leave no output file behind.
    gpwrappr::SetPresent(false);
    EXPECT_FALSE(ConvertBitmapAntiAliased(src.c_str(), dst.c_str()));
    EXPECT_FALSE(tree.exists("tmp/shot.png"));

    UnbindAntiAliasingForTests();
    gpwrappr::SetPresent(true);
    ASSERT_TRUE(ConvertBitmapAntiAliased(src.c_str(), dst.c_str()));
    std::string bytes = tree.readFile("tmp/shot.png");
    // A PNG starts with an eight-byte signature whose bytes 1 to 3 are the letters compared below.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto img = plat::gdi::LoadImageFile(tree.host("tmp/shot.png"));
    ASSERT_TRUE(img);
    plat::test::Image pic = plat::test::ImageOf(*img);
    EXPECT_EQ(pic.width, 3);
    EXPECT_EQ(pic.height, 2);
    // Red and blue sit in opposite corners, so a flipped picture or exchanged colour channels
    // would show.
    EXPECT_EQ(plat::test::pixel(pic, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(plat::test::pixel(pic, 2, 1), RGB(0, 0, 255));

    // A missing source or an unknown extension converts nothing.
    EXPECT_FALSE(ConvertBitmapAntiAliased(tree.dos("tmp\\none.bmp").c_str(), dst.c_str()));
    EXPECT_FALSE(ConvertBitmapAntiAliased(src.c_str(), tree.dos("tmp\\shot.xyz").c_str()));
}

}  // namespace
