// The two cell painters off-screen, against a golden image: the nine placements, "***" for a
// text too large, a clipped text, a two-byte text, and the two-colour cells with their
// separator in user colour 47. Box glyphs keep the image independent of the fonts installed.
#include <gtest/gtest.h>

#include <string>

#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// An absolute folder: ctest runs the program in its own build folder, where a source path
// relative to the top build folder is not found.
std::string GoldenFolder() { return VIEWS_GOLDEN_DIR; }

TEST(PainterGolden, CellAndTwoColourTexts) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    const uint32_t separator = SystemColorTable[47 - 1];
    SystemColorTable[47 - 1] = 0x808080;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HDC screen = win::GetDC(nullptr);  // a colour bitmap (the memory DC's own is monochrome)
    win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, 240, 160);
    win::ReleaseDC(nullptr, screen);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    win::RECT all{0, 0, 240, 160};
    win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    win::HBRUSH frame = win::CreateSolidBrush(0xC0C0C0);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, 0x000000);

    auto cell = [&](int col, int row) {
        win::RECT r{col * 80, row * 32, col * 80 + 80, row * 32 + 32};
        win::FrameRect(dc, &r, frame);
        return r;
    };
    // Rows 0 to 2: horizontal 1 (left), 0 (centre), 2 (right) across, vertical 1, 0, 2 down.
    const int horizontal[] = {1, 0, 2};
    const int vertical[] = {1, 0, 2};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) DrawCellText(dc, cell(col, row), "AB", horizontal[col], vertical[row], true);
    // Row 3: too wide with stars, too wide clipped, a two-byte text in colour.
    DrawCellText(dc, cell(0, 3), "1234567890123", 2, 0, true);
    DrawCellText(dc, cell(1, 3), "1234567890123", 1, 0, false);
    win::SetTextColor(dc, 0x0000FF);
    DrawCellText(dc, cell(2, 3), "买价", 0, 0, true);
    win::SetTextColor(dc, 0x000000);
    // Row 4: two-colour cells centred and right-bottom, and one too small for them.
    DrawTwoColorText(dc, cell(0, 4), 0x0000FF, 0x00A000, "12", "3", 0, 0);
    DrawTwoColorText(dc, cell(1, 4), 0x0000FF, 0x00A000, "1", "-", 2, 2);
    DrawTwoColorText(dc, cell(2, 4), 0x0000FF, 0x00A000, "123456", "7890", 0, 0);

    const plat::test::Image img = plat::test::ImageOfDC(dc);
    EXPECT_EQ(plat::test::pixel(img, 0, 0), 0xC0C0C0u);  // the cell frames
    int red = 0, grey = 0, green = 0;
    for (int y = 128; y < 160; ++y)
        for (int x = 0; x < 80; ++x) {
            const win::COLORREF c = plat::test::pixel(img, x, y);
            red += c == 0x0000FF;
            grey += c == 0x808080;
            green += c == 0x00A000;
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(grey, 0);
    EXPECT_GT(green, 0);
    plat::test::expectGolden(img, GoldenFolder(), "painters");

    win::DeleteObject(frame);
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    SystemColorTable[47 - 1] = separator;
    plat::test::setFontSource(plat::test::FontSource::Real);
}

}  // namespace
