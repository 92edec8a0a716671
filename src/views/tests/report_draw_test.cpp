// Quote board drawing without its window: row repaint geometry, whole rows and the fast-change
// column into a memory DC, the horizontal scroll range, the tabs, the print picture.
#include "views/reportdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/boardfix.h"
#include "win/user.h"

namespace {

using viewfix::Stk;

class ReportDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        dc = win::CreateCompatibleDC(nullptr);
        // The bitmap takes its colour format from the screen. A new memory DC holds a monochrome
        // bitmap of one pixel, and a bitmap made to match that would have no colours.
        win::HDC screen = win::GetDC(nullptr);
        bmp = win::CreateCompatibleBitmap(screen, 400, 200);
        win::ReleaseDC(nullptr, screen);
        old = win::SelectObject(dc, bmp);
        const STKPTR members[] = {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")};
        sq = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, members, 2, kBlockUserMarket);
        std::strcpy(GetNameRecord(members[0])->name, "铜1101");
        std::memcpy(savedColours, SystemColorTable, sizeof savedColours);
    }
    void TearDown() override {
        win::SelectObject(dc, old);
        win::DeleteObject(bmp);
        win::DeleteDC(dc);
        plat::test::setFontSource(plat::test::FontSource::Real);
        // The height factor and the colour table are global, so they are reset here for every test
        // in this fixture, even one that ended early on a failed ASSERT.
        SelectedRowHeightFactor = 1.0f;
        std::memcpy(SystemColorTable, savedColours, sizeof savedColours);
    }
    ReportModel& Open() { return board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101")); }
    // Counts the texts that really show something; draws with an empty string are left out, so a
    // cell without a value does not count.
    int texts(const plat::test::GdiLog& log) {
        int n = 0;
        for (const auto& t : log.texts()) n += !t.empty();
        return n;
    }

    uint32_t savedColours[kUserColorCount];
    viewfix::World world;
    // Built from world and therefore declared after it: members are constructed in the order of
    // declaration.
    boardfix::Board board{world};
    win::HDC dc{};
    win::HBITMAP bmp{};
    win::HGDIOBJ old{};
    int sq = 0;
};

TEST_F(ReportDrawTest, RowSpansAroundATallSelectedRow) {
    ReportModel& m = Open();
    const int rh = m.DefaultRowHeight();
    SelectedRowHeightFactor = 2.0f;
    // With a factor of 2 the selected row 2 is two default heights tall, from 2 to 4, and row 1
    // above it does not move. Once row 1 is selected it covers 1 to 3, and row 2 begins at 3 with
    // its normal height.
    m.SelectRow(2);
    EXPECT_EQ(RowSpanOf(m, 1, true).top, rh);
    EXPECT_EQ(RowSpanOf(m, 1, true).bottom, 2 * rh);
    EXPECT_EQ(RowSpanOf(m, 2, true).top, 2 * rh);
    EXPECT_EQ(RowSpanOf(m, 2, true).bottom, 4 * rh);
    m.SelectRow(1);
    EXPECT_EQ(RowSpanOf(m, 2, true).top, 3 * rh);  // below the enlarged row
    EXPECT_EQ(RowSpanOf(m, 2, true).bottom, 4 * rh);
    EXPECT_FALSE(RowSpanOf(m, 0, true).visible);
    // The last argument decides how strictly the lower end is judged: the same row past the last
    // visible one is hidden with true and visible with false.
    EXPECT_FALSE(RowSpanOf(m, 1 + m.VisibleRows() + 1, true).visible);
    EXPECT_TRUE(RowSpanOf(m, 1 + m.VisibleRows() + 1, false).visible);
    // The factor compares two row heights: the enlarged digits plus 8, and the tallest of the
    // other three fonts plus 6. Here that is (20 + 8) / (16 + 6). A zoom of 0 gives 1 whatever the
    // measures are.
    EXPECT_FLOAT_EQ(SelectedRowFactor(2, 12, 14, 16, 20), 28.0f / 22.0f);
    EXPECT_FLOAT_EQ(SelectedRowFactor(0, 12, 14, 16, 20), 1.0f);
}

TEST_F(ReportDrawTest, RowsAndTheFastChangeColumnPaintWhatIsOnScreen) {
    ReportModel& m = Open();
    ASSERT_EQ(m.ColumnCount(), 16);
    const int w0 = m.ColumnWidth(0), w1 = m.ColumnWidth(1);
    {
        plat::test::GdiLog log(dc);
        // The width ends one pixel into the third column. A column that is partly visible must
        // still be painted, or the right edge of the board would stay blank.
        PaintReportRow(dc, m, ReportFonts{}, 1, 20, 40, w0 + w1 + 1);
        EXPECT_EQ(texts(log), 3);  // two whole columns and the partly visible third
    }
    const int fast = 14;  // 快速涨跌% in the default scheme
    ASSERT_EQ(m.ColumnField(fast), 21);
    {
        plat::test::GdiLog log(dc);
        EXPECT_TRUE(PaintFastChangeColumn(dc, m, ReportFonts{}, 10000));
        EXPECT_EQ(texts(log), 2);
    }
    // The column is now scrolled off to the left. Painting must draw nothing and say so by
    // returning false.
    m.SetLeftColumn(fast + 1);
    {
        plat::test::GdiLog log(dc);
        EXPECT_FALSE(PaintFastChangeColumn(dc, m, ReportFonts{}, 10000));
        EXPECT_EQ(texts(log), 0);
    }
}

TEST_F(ReportDrawTest, HorizontalScrollRange) {
    ReportModel& m = Open();
    int all = 0;
    for (int c = 0; c < m.ColumnCount(); ++c) all += m.ColumnWidth(c);
    EXPECT_FALSE(HorizontalScrollRange(m, all + 10).shown);
    const int W = all / 2;
    ReportScrollRange r = HorizontalScrollRange(m, W);
    ASSERT_TRUE(r.shown);
    EXPECT_EQ(r.page, W);
    EXPECT_EQ(r.position, 0);
    int tail = 0;
    // Adds up whole columns from the right for as long as they fit, which gives the part of the
    // board that is on screen when it is scrolled to the end.
    for (int c = m.ColumnCount() - 1; c >= 0 && tail + m.ColumnWidth(c) <= W; --c) tail += m.ColumnWidth(c);
    // A scroll bar can reach maximum - page + 1, which here is all - tail, the left edge of the
    // first column of that last view. With 1000 pixels of columns, a window of 500 and a tail of
    // 460 the maximum is 1039 and the furthest position 540.
    EXPECT_EQ(r.maximum, W - tail + all - 1);
    // Scrolled to the end, a wider grid brings columns back.
    m.SetLeftColumn(m.ColumnCount() - 1);
    // The call changes the model as well as computing the range: when there is room again, it
    // moves the left column back to 0.
    r = HorizontalScrollRange(m, all + 10);
    EXPECT_EQ(m.LeftColumn(), 0);
    EXPECT_FALSE(r.shown);
}

TEST_F(ReportDrawTest, TabsAndTheirMarks) {
    EXPECT_EQ(TabWidth("上海期货"), 72);
    TabColours k;
    k.tabSetLight = 0xFFFFFF;
    k.tabSet = 0x000000;
    {
        plat::test::GdiLog log(dc);
        DrawTabsBackground(dc, win::RECT{0, 0, 50, 11}, k);
        std::vector<uint32_t> lines;
        for (const auto& rec : log.records())
            if (rec.op == plat::gdi::GdiRecord::Line) lines.push_back(rec.color);
        // At least one line for each of the 11 pixel rows. The colour runs from the light one in
        // the first line to the plain one in the last.
        ASSERT_GE(lines.size(), 11u);
        EXPECT_EQ(lines.front(), 0xFFFFFFu);
        EXPECT_EQ(lines.back(), 0x000000u);
    }
    // Clears the picture to black before drawing, so a white pixel found afterwards belongs to the
    // item just drawn and not to the one before it.
    auto draw = [&](const std::string& caption, bool hot) {
        win::RECT all{0, 0, 400, 200};
        win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
        plat::test::GdiLog log(dc);
        DrawTabItem(dc, win::RECT{100, 0, 160, 22}, caption, hot, k);
        return log.texts();
    };
    auto at = [&](int x, int y) { return plat::test::pixel(plat::test::ImageOfDC(dc), x, y); };
    // The family mark: nine pixels 12 pixels left of the right edge, in the caption colour.
    EXPECT_EQ(draw("^铜", false), (std::vector<std::string>{"铜"}));
    // The tab ends at 160, so the tip is at x = 148. The mark grows by one pixel to each side per
    // row, 1 + 3 + 5 = 9 pixels, and the points tested are the tip and the outer ends of the lower
    // rows.
    for (auto [x, y] : {std::pair{148, 9}, {147, 10}, {149, 10}, {146, 11}, {150, 11}}) EXPECT_EQ(at(x, y), 0xFFFFFFu) << x;
    EXPECT_EQ(at(148, 8), 0u);
    // The scroll arrows point their way.
    EXPECT_TRUE(draw(">", false).empty());
    // The right arrow has its tip at x = 132 and its base at 129, with the column before it still
    // black. The left arrow is the mirror image, with its tip at 128 and its base at 131.
    for (auto [x, y] : {std::pair{132, 10}, {131, 9}, {130, 8}, {129, 7}, {129, 13}}) EXPECT_EQ(at(x, y), 0xFFFFFFu) << x;
    EXPECT_EQ(at(128, 10), 0u);
    EXPECT_TRUE(draw("<", false).empty());
    for (auto [x, y] : {std::pair{128, 10}, {131, 7}, {131, 13}}) EXPECT_EQ(at(x, y), 0xFFFFFFu) << x;
    EXPECT_EQ(draw("上海", true), (std::vector<std::string>{"上海"}));
}

TEST_F(ReportDrawTest, FontsFollowTheUserFontsAndTheZoom) {
    const UserFont saved[3] = {UserFontTable[11], UserFontTable[12], UserFontTable[13]};
    // The three entries differ in size, face and style so that a font built from the wrong one is
    // noticed. The checks show style 1 as bold, 2 as italic, and entry 11 as the name font, 12 as
    // the number font and 13 as the header font.
    UserFontTable[11] = UserFont{1, "宋体", 12};
    UserFontTable[12] = UserFont{2, "System", 14};
    UserFontTable[13] = UserFont{0, "Arial", 10};
    SelectedRowZoom = 2;
    ReportFonts f = CreateReportFonts(3);
    auto logfont = [](win::HFONT h) {
        win::LOGFONTA lf{};
        win::GetObjectA(h, sizeof lf, &lf);
        return lf;
    };
    // A negative lfHeight gives the character height. Text zoom step 3 adds 2 to the sizes, so 12,
    // 14 and 10 become 14, 16 and 12.
    EXPECT_EQ(logfont(f.name).lfHeight, -14);
    EXPECT_EQ(logfont(f.name).lfWeight, 700);
    EXPECT_EQ(logfont(f.number).lfHeight, -16);
    EXPECT_EQ(logfont(f.number).lfItalic, 1);
    // The current row takes its size from the number font and its face from the third entry: 14,
    // plus 2 for the text step, plus 2 for the row zoom, plus 3 because the number font is System,
    // makes 21.
    EXPECT_EQ(logfont(f.currentRow).lfHeight, -(3 + 14 + 3 + 2 - 1));
    EXPECT_STREQ(logfont(f.currentRow).lfFaceName, "Arial");
    EXPECT_EQ(logfont(f.header).lfHeight, -12);
    const ReportFontMetrics m = MeasureReportFonts(dc, f);
    EXPECT_GT(m.headerCharWidth, 0);
    EXPECT_GT(m.currentRowDigitWidth, 0);
    DeleteReportFonts(f);
    // Deleting also clears the handles in the struct, so a stale font cannot be selected
    // afterwards.
    EXPECT_EQ(f.name, nullptr);
    SelectedRowZoom = 0;
    UserFontTable[11] = saved[0];
    UserFontTable[12] = saved[1];
    UserFontTable[13] = saved[2];
}

// The selected row's fonts and height factor over the user fonts and the bid/ask zoom: the
// enlarged font is the number font's size plus the zoom, and the row it is measured into is
// never lower than the default row.
TEST_F(ReportDrawTest, TheSelectedRowsFontAndHeightFactorTable) {
    const UserFont saved[3] = {UserFontTable[11], UserFontTable[12], UserFontTable[13]};
    // The current row's height is the number font's height plus the zoom, so 12 with zoom 3 gives
    // 15, and with text step 3 it gives 12 + 2 + 3 = 17. A size of 0 counts as 12, a negative zoom
    // as 0 and a zoom above 100 as 100, which gives 112. With the System face 3 more are added.
    struct Case {
        const char* what;
        int size;  // of user fonts 12, 13 and 14
        const char* face;
        int zoom, step;
        int name, number, current;  // lfHeight expected
        bool taller;                // factor above 1
    } cases[] = {
        {"zoom off", 12, "宋体", 0, 1, -12, -12, -12, false},
        {"zoom 3", 12, "宋体", 3, 1, -12, -12, -15, true},
        {"zoom 3, text zoom 3", 12, "宋体", 3, 3, -14, -14, -17, true},
        {"zoom 1 on a small font", 9, "Arial", 1, 1, -9, -9, -10, true},
        {"a font table not loaded, zoom 3", 0, "", 3, 1, -12, -12, -15, true},
        {"an entry of size 0, zoom 3", 0, "宋体", 3, 1, -12, -12, -15, true},
        {"a negative zoom", 12, "宋体", -4, 1, -12, -12, -12, false},
        {"zoom 500 is 100", 12, "宋体", 500, 1, -12, -12, -112, true},
        {"the System face, zoom 3", 12, "System", 3, 1, -12, -12, -18, true},
    };
    auto height = [](win::HFONT h) {
        win::LOGFONTA lf{};
        win::GetObjectA(h, sizeof lf, &lf);
        return int(lf.lfHeight);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 11; k <= 13; ++k) {
            UserFontTable[k] = UserFont{};
            // The entry was cleared just before and the copy stops one byte short, so the name is
            // terminated even if it fills the array.
            std::strncpy(UserFontTable[k].face, c.face, sizeof UserFontTable[k].face - 1);
            UserFontTable[k].size = c.size;
        }
        SelectedRowZoom = c.zoom;
        ReportFonts f = CreateReportFonts(c.step);
        EXPECT_EQ(height(f.name), c.name);
        EXPECT_EQ(height(f.number), c.number);
        EXPECT_EQ(height(f.header), c.number);
        EXPECT_EQ(height(f.currentRow), c.current);
        const ReportFontMetrics m = MeasureReportFonts(dc, f);
        EXPECT_GT(m.numberDigitHeight, 0);
        const float factor = SelectedRowFactor(SelectedRowZoom, m.nameCharHeight, m.headerCharHeight,
                                               m.numberDigitHeight, m.currentRowDigitHeight);
        if (c.taller) {
            EXPECT_GT(m.currentRowDigitHeight, m.numberDigitHeight);
            EXPECT_GT(factor, 1.0f);
        } else {
            // Compared exactly, because a row that is not enlarged must get the factor 1 itself
            // and not a quotient close to it.
            EXPECT_EQ(factor, 1.0f);
        }
        DeleteReportFonts(f);
    }
    // Measures where the enlarged font comes out lower than the others give the default row.
    EXPECT_EQ(SelectedRowFactor(3, 16, 16, 16, 4), 1.0f);
    EXPECT_EQ(SelectedRowFactor(3, 0, 0, 0, 0), 8.0f / 6.0f);
    SelectedRowZoom = 0;
    UserFontTable[11] = saved[0];
    UserFontTable[12] = saved[1];
    UserFontTable[13] = saved[2];
}

TEST_F(ReportDrawTest, PrintPicture) {
    // A board wider than high on a portrait page is turned.
    const PrintLayout p = ComputePrintLayout(2000, 3000, 800, 400);
    EXPECT_EQ(p.marginX, 100);
    EXPECT_EQ(p.marginY, 150);
    EXPECT_TRUE(p.turned);
    // The margins are a twentieth of the page on each side, which leaves 1800 x 2700. Turned, the
    // board's 800 run along the 2700 and its 400 along the 1800. The smaller factor, 3.375, wins
    // so that both fit, and the picture is 1349 x 2699.
    EXPECT_FLOAT_EQ(p.scale, std::min(2700.0f / 800.0f, 1800.0f / 400.0f));
    EXPECT_EQ(p.width, int(400 * p.scale) - 1);
    EXPECT_EQ(p.height, int(800 * p.scale) - 1);
    EXPECT_FALSE(ComputePrintLayout(3000, 2000, 800, 400).turned);
    // An empty page and an empty board give a width of 0; the layout has to cope with them without
    // dividing by zero.
    EXPECT_EQ(ComputePrintLayout(0, 0, 0, 0).width, 0);

    // Colour 17 is entry 16 of the table. A pixel in this background colour becomes 1, white, and
    // the ink becomes 0. The fixture puts the table back afterwards.
    SystemColorTable[17 - 1] = 0x111111;
    const uint32_t ink = 0x222222;
    // A 3 x 2 window with one inked pixel at (2, 0).
    auto pixel = [&](int x, int y) { return x == 2 && y == 0 ? ink : 0x111111u; };
    const std::vector<uint8_t> flat = BlackAndWhite(pixel, 3, 2, false);
    // One byte per pixel, row after row from the top, so the pixel at (2, 0) is the third byte.
    EXPECT_EQ(flat, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1}));
    const std::vector<uint8_t> turned = BlackAndWhite(pixel, 3, 2, true);
    // 2 x 3 picture: (x, y) -> (1 - y, x): the ink lands at column 1, row 2.
    EXPECT_EQ(turned, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0}));
    // CLR_INVALID is what GetPixel returns for a point it cannot read, so such a point stays white
    // on paper and does not become a black spot.
    EXPECT_TRUE(PrintsWhite(win::CLR_INVALID, false));
    EXPECT_EQ(PrintsWhite(win::GetSysColor(win::COLOR_BTNFACE), true), true);
}

}  // namespace
