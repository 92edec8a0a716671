#include "controls/dibbitmap.h"

#include <gtest/gtest.h>

#include "plat/test_gdi.h"
#include "win/winapi.h"

using namespace win;

namespace {

class DibBitmapTest : public ::testing::Test {
protected:
    void SetUp() override { dc = CreateCompatibleDC(nullptr); }
    void TearDown() override { DeleteDC(dc); }
    HDC dc = nullptr;
};

COLORREF Read(const EDibBitmap& b, int x, int y) {
    uint8_t r = 1, g = 1, bl = 1;
    b.GetPixel(x, y, &r, &g, &bl);
    return RGB(r, g, bl);
}

TEST_F(DibBitmapTest, StrideAndSizeFollowTheWidth) {
    struct Case { int w, h, stride, width, height; };
    const Case cases[] = {{10, 3, 32, 10, 3}, {1, 1, 4, 1, 1}, {0, 5, 4, 1, 5}, {4, -2, 12, 4, 1}};
    for (const Case& c : cases) {
        EDibBitmap b;
        EXPECT_FALSE(b.IsCreated());
        b.Create(dc, c.w, c.h);
        ASSERT_TRUE(b.IsCreated()) << c.w;
        EXPECT_EQ(b.GetStride(), c.stride) << c.w;
        EXPECT_EQ(b.GetWidth(), c.width);
        EXPECT_EQ(b.GetHeight(), c.height);
        EXPECT_EQ(b.GetImageSize(), c.stride * c.height);
    }
}

TEST_F(DibBitmapTest, SameSizeKeepsTheContentsANewSizeMakesAFreshSection) {
    EDibBitmap b;
    b.Create(dc, 8, 4);
    HBITMAP first = b.GetBitmap();
    b.SetPixel(2, 1, RGB(10, 20, 30));
    b.Create(dc, 8, 4);
    EXPECT_EQ(b.GetBitmap(), first);
    EXPECT_EQ(Read(b, 2, 1), RGB(10, 20, 30));
    b.Create(dc, 9, 4);
    EXPECT_EQ(b.GetWidth(), 9);
    EXPECT_EQ(Read(b, 2, 1), RGB(0, 0, 0));
}

TEST_F(DibBitmapTest, PixelZeroIsTheStartOfTheLastRowInMemory) {
    EDibBitmap b;
    b.Create(dc, 10, 3);
    b.SetPixel(0, 0, RGB(0x11, 0x22, 0x33));
    const uint8_t* last = b.GetBits() + 2 * b.GetStride();
    EXPECT_EQ(last[0], 0x33);
    EXPECT_EQ(last[1], 0x22);
    EXPECT_EQ(last[2], 0x11);
    // Through the GDI the pixel is the top-left one.
    EXPECT_EQ(plat::test::pixel(plat::test::ImageOf(b.GetBitmap()), 0, 0), RGB(0x11, 0x22, 0x33));
}

TEST_F(DibBitmapTest, PositionsOutsideWriteNothingAndReadBlack) {
    EDibBitmap b;
    b.Create(dc, 10, 3);
    std::vector<uint8_t> before(b.GetBits(), b.GetBits() + b.GetImageSize());
    const int outside[][2] = {{10, 1}, {-1, 1}, {0, 3}, {0, -1}, {1000000, 0}, {-5, -5}};
    for (const auto& p : outside) {
        b.SetPixel(p[0], p[1], RGB(255, 255, 255));
        EXPECT_EQ(Read(b, p[0], p[1]), RGB(0, 0, 0));
        b.DottedHLine(-4, 20, p[1], 0xFFFFFF);  // only rows inside get dots
    }
    // Rows 1 and 0 are inside: only the dotted lines on them changed bytes.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            COLORREF want = (y <= 1 && (x & 1)) ? RGB(255, 255, 255) : 0;
            EXPECT_EQ(Read(b, x, y), want) << x << "," << y;
        }
    // Padding bytes past the last pixel of each row stay untouched.
    for (int row = 0; row < 3; ++row)
        for (int i = 30; i < 32; ++i) EXPECT_EQ(b.GetBits()[row * 32 + i], before[row * 32 + i]);

    EDibBitmap none;
    none.SetPixel(0, 0, 0xFFFFFF);
    none.DottedHLine(0, 5, 0, 0xFFFFFF);
    EXPECT_EQ(Read(none, 0, 0), RGB(0, 0, 0));
}

TEST_F(DibBitmapTest, DottedLineSetsOddColumnsOnly) {
    EDibBitmap b;
    b.Create(dc, 8, 2);
    b.DottedHLine(0, 6, 1, RGB(1, 2, 3));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Read(b, x, 1), (x == 1 || x == 3 || x == 5) ? RGB(1, 2, 3) : RGB(0, 0, 0)) << x;
    b.DottedHLine(3, 4, 0, RGB(9, 9, 9));
    EXPECT_EQ(Read(b, 3, 0), RGB(9, 9, 9));
    EXPECT_EQ(Read(b, 4, 0), RGB(0, 0, 0));
}

// Freeing or resizing a bitmap still selected into a DC puts the DC back on its previous
// bitmap, so the old section is really deleted and the DC never points at a dead object.
TEST_F(DibBitmapTest, FreeWhileSelectedDeselectsFirst) {
    size_t live = plat::gdi::LiveObjectCount();
    {
        EDibBitmap b;
        b.Create(dc, 6, 6);
        HGDIOBJ previous = b.SelectInto(dc);
        ASSERT_NE(previous, nullptr);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), b.GetBitmap());
        b.Create(dc, 7, 7);  // resize while selected
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), previous);
        b.SelectInto(dc);
        b.Free();
        EXPECT_FALSE(b.IsCreated());
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), previous);
    }
    EXPECT_EQ(plat::gdi::LiveObjectCount(), live);
}

TEST_F(DibBitmapTest, AnImageBeyondTwoGigabytesGivesNoBitmap) {
    EDibBitmap b;
    b.Create(dc, 5, 5);
    b.Create(dc, 40000, 40000);  // 4.8e9 bytes
    EXPECT_FALSE(b.IsCreated());
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetImageSize(), 0);
    b.SetPixel(0, 0, 0xFFFFFF);
    b.Create(dc, 5, 5);  // a failed creation leaves nothing that would pass for the old size
    EXPECT_TRUE(b.IsCreated());
}

}  // namespace
