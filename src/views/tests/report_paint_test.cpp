// Quote board painting: the look of the fields (text, format, colours), flashes and limits,
// headers, and cells painted into a memory device context.
#include "views/reportpaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/boardfix.h"
#include "win/user.h"

namespace {

using viewfix::Stk;

// Stands in for the outside data that quote fields look up. Most lookups fail or give zero; the
// option date and exercise style are the two that deliver a value, so fields 76 and 79 have
// something to print.
class Sources : public QuoteFieldSources {
public:
    bool GetBondData(const STKPTR&, double&) override { return false; }
    double GetYield(const STKPTR&, double) override { return 0; }
    double GetNotionalYield(const STKPTR&, double) override { return 0; }
    bool FindFuturesContract(const char*, const char*, STKPTR&) override { return false; }
    double GetNetBasis(const STKPTR&, const STKPTR&) override { return 0; }
    double GetBasisReturn(const STKPTR&, const STKPTR&) override { return 0; }
    bool GetOptionValue(OptionValue, const STKPTR&, double&) override { return false; }
    bool GetOptionDate(OptionDate, const STKPTR&, PACKED_DATETIME& out) override {
        // Fixed so that field 76 has one known text, 20270315.
        out = PACKED_DATETIME::Make(2027, 3, 15);
        return true;
    }
    bool GetExerciseStyle(const STKPTR&, int& out) override {
        out = style;
        return true;
    }
    bool GetExerciseRatio(const STKPTR&, int&) override { return false; }
    const IDS* ReferenceIndex() override { return nullptr; }
    // Tests may change this between looks: 1 prints as 美式, while 7 has no name and prints as
    // "---".
    int style = 1;
};

// Builds a small board with known prices and colours. SetUp writes to global tables and settings
// as well as to members, so a test that changes a global must either put it back or rely on
// TearDown doing so.
class ReportPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedColours, SystemColorTable, sizeof savedColours);
        // Gives each user colour its own value, so a painted colour identifies its number. Numbers
        // start at 1 while slots start at 0: colour 25 sits in slot 24 as 0x190019.
        for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x010000 * k + k);
        SelectedRowStyle = 1;
        SelectedRowZoom = 0;
        // The global pointer refers to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        SetQuoteFieldSources(&sources);
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < g_Markets[m]->contractCount; ++c) {
                std::memset(g_Markets[m]->GetReal(c), 0, sizeof(REALDATA));
                g_Markets[m]->GetIds(c)->priceDecimals = 2;
            }
        // Prices are whole numbers in hundredths: 1050 prints as 10.50. Last and bid lie above the
        // previous close of 1000 and ask and low below it, so both directions of colour occur. The
        // high equals the upper limit, while the low of 950 stays clear of the lower limit of 900.
        REALDATA* r = GetRealRecord(Stk("SQ", "cu1101"));
        r->prevClose = r->prevSettlement = 1000;
        r->lastPrice = 1050;
        r->highPrice = 1100;
        r->lowPrice = 950;
        r->limitUp = 1100;
        r->limitDown = 900;
        r->volume = 12345;
        r->bid[0].price = 1040;
        r->ask[0].price = 990;
        r->bid[0].volume = 3;
        r->ask[0].volume = 4;
        const STKPTR members[] = {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")};
        sq = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, members, 2, kBlockUserMarket);
        const STKPTR stocks[] = {Stk("SH", "000001")};
        sh = AddOrUpdateBlock("SH_ALL", "上证", {}, "", 0, stocks, 1, kBlockUserMarket);
    }
    void TearDown() override {
        std::memcpy(SystemColorTable, savedColours, sizeof savedColours);
        SelectedRowStyle = 1;
        SetQuoteFieldSources(nullptr);
    }
    // The look of field f in grid row r of the board (column 0 set to the field).
    ReportCellLook Look(int f, int r = 2) {
        // The field number is written into the model and stays there until the next call, so
        // successive looks reuse the same column. It is stored in a byte and must not exceed 255.
        // Row 0 is the header and row 1 the first contract.
        board.model->Attr().columnFields[board.model->FixedColumns()] = uint8_t(f);
        return LookOfCell(*board.model, board.model->FixedColumns(), r);
    }
    ReportModel& Open(int block, const STKPTR& c) {
        ReportModel& m = board.Open({uint16_t(block)}, block, c);
        // Row 1, the row most tests look at, becomes the selected one, so SelectedRowStyle affects
        // what they see.
        m.SelectRow(1);
        return m;
    }

    uint32_t savedColours[kUserColorCount];
    viewfix::World world;
    // Built from world, so world must stay declared above it: members are constructed in
    // declaration order and destroyed in reverse.
    boardfix::Board board{world};
    Sources sources;
    int sq = 0, sh = 0;
};

TEST_F(ReportPaintTest, FieldTextsAndColours) {
    ReportModel& m = Open(sq, Stk("SQ", "cu1205"));
    // The expectations below hold for cu1101, though the board is opened on cu1205, so the test
    // stops here if row 1 holds another contract.
    ASSERT_EQ(board.Codes()[0], "cu1101");
    const int r = 1;
    // Colour 21 marks a value above the previous close, 19 one below it, and 20 an unchanged or
    // missing one. Worked from the prices in SetUp: 1050 - 1000 gives 0.50, and 0.50 of 10.00
    // gives 5.00 percent.
    struct Case {
        int field;
        const char* text;
        int colour;
    } cases[] = {
        {0, "1", 18},         {9, "cu1101", 47},  {6, "10.50", 21},  {10, "0.50", 21},  {11, "5.00", 21},
        {4, "11.00", 21},     {5, "9.50", 19},    {25, "10.40", 21}, {26, "9.90", 19},  {7, "12345", 48},
        {2, "10.00", 20},     {15, "---", 20},    {99 - 1, "---", 20}, {79, "美式", 20}, {76, "20270315", 20},
        {24, "0", 50},        {40, "9.00", 19},
    };
    for (const Case& c : cases) {
        const ReportCellLook look = Look(c.field, r);
        EXPECT_EQ(look.text, c.text) << c.field;
        EXPECT_EQ(look.textColour, c.colour) << c.field;
    }
    sources.style = 7;
    EXPECT_EQ(Look(79, r).text, "---");
    // The name is clipped, never starred.
    EXPECT_TRUE(Look(1, r).clip);
    EXPECT_EQ(Look(1, r).font, ReportFont::Name);
    (void)m;
}

TEST_F(ReportPaintTest, MissingValuesAndPercentColours) {
    Open(sq, Stk("SQ", "cu1205"));
    REALDATA* r = GetRealRecord(Stk("SQ", "cu1101"));
    // NaN counts as missing, unlike a plain zero, which prints as a number.
    r->volume = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Look(7, 1).text, "---");
    r->volume = 0;
    // A price cannot be divided by a zero scale, so it shows as missing. The scale goes back to
    // 100 before the percent checks.
    GetNameRecord(Stk("SQ", "cu1101"))->priceScale = 0;
    EXPECT_EQ(Look(6, 1).text, "---");
    GetNameRecord(Stk("SQ", "cu1101"))->priceScale = 100;
    // Both values round to 0.00 but are coloured differently: -0.004 keeps its minus sign and the
    // falling colour 19, while 0.004 prints as +0.00 in the neutral 20.
    r->fastChange = -0.004f;
    EXPECT_EQ(Look(21, 1).text, "-0.00");
    EXPECT_EQ(Look(21, 1).textColour, 19);
    r->fastChange = 0.004f;
    EXPECT_EQ(Look(21, 1).text, "+0.00");
    EXPECT_EQ(Look(21, 1).textColour, 20);
    // Infinity is not treated as a rise; it gets the neutral colour.
    EXPECT_EQ(PercentColour(std::numeric_limits<double>::infinity()), 20);
}

TEST_F(ReportPaintTest, LargeAmountsInStockMarketsOnly) {
    GetRealRecord(Stk("SH", "000001"))->amount = 1.2345e11;
    GetRealRecord(Stk("SQ", "cu1101"))->amount = 1.2345e11;
    // In the futures block the amount is divided by this and printed in full: 1.2345e11 / 1000 =
    // 123450000. The stock block shortens the same amount to units of 亿 (1e8), giving 1234.50亿.
    GetNameRecord(Stk("SQ", "cu1101"))->volumeDivisor = 1000;
    Open(sh, Stk("SH", "000001"));
    EXPECT_EQ(Look(8, 1).text, "1234.50亿");
    EXPECT_EQ(Look(8, 1).textColour, 49);
    Open(sq, Stk("SQ", "cu1101"));
    EXPECT_EQ(Look(8, 1).text, "123450000");
}

TEST_F(ReportPaintTest, FlashesAndLimits) {
    ReportModel& m = Open(sq, Stk("SQ", "cu1205"));
    // The ask is left out of the flags on purpose: the two-value cell below must show a flashing
    // bid beside an ask in its normal colour.
    m.UpdateQuote(0, Stk("SQ", "cu1101"), 0, int(kFlashLast | kFlashBid | kFlashHands | kFlashVolume));
    ReportCellLook last = Look(6, 1);
    // The last price is inverted even with the invert setting off, whereas bid and volume then
    // change only their text colour.
    EXPECT_EQ(last.fill, 25);
    EXPECT_EQ(last.textColour, 42);
    EXPECT_EQ(Look(25, 1).fill, 0);
    EXPECT_EQ(Look(25, 1).textColour, 38);  // up, flashing
    EXPECT_EQ(Look(24, 1).fill, 25);        // 现手 always inverted
    EXPECT_EQ(Look(7, 1).textColour, 39);
    m.SetInvertDisplay(true);
    EXPECT_EQ(Look(25, 1).fill, 25);
    EXPECT_EQ(Look(7, 1).fill, 25);
    m.SetInvertDisplay(false);
    // At the upper limit with the highlight bit: filled, not flashing.
    SelectedRowStyle = 4;
    // No timer tick has run yet, so the flash is still active; the limit fill 21 takes precedence
    // over the flash fill 25.
    GetRealRecord(Stk("SQ", "cu1101"))->lastPrice = 1100;
    last = Look(6, 1);
    EXPECT_EQ(last.fill, 21);
    EXPECT_EQ(last.textColour, 42);
    // The high of 1100 also equals the upper limit and is filled; the low of 950 is not at the
    // lower limit of 900 and stays unfilled.
    EXPECT_EQ(Look(4, 1).fill, 21);
    EXPECT_EQ(Look(5, 1).fill, 0);
    // Two-value cells: flash colours, never inverted.
    SelectedRowStyle = 1;
    const ReportCellLook pair = Look(32, 1);
    EXPECT_TRUE(pair.twoValue);
    EXPECT_EQ(pair.text, "10.40");
    EXPECT_EQ(pair.text2, "9.90");
    EXPECT_EQ(pair.textColour, 38);
    EXPECT_EQ(pair.colour2, 19);
    EXPECT_EQ(pair.fill, 0);
    const ReportCellLook vols = Look(33, 1);
    EXPECT_EQ(vols.text, "3");
    EXPECT_EQ(vols.text2, "4");
    // After sixteen ticks the row looks normal again.
    for (int i = 0; i < 16; ++i) m.TimerTick();
    // The price is still at the upper limit, but the highlight bit is off again, so an empty fill
    // shows that the flash has run out.
    EXPECT_EQ(Look(6, 1).fill, 0);
}

TEST_F(ReportPaintTest, HeadersAndBackgrounds) {
    ReportModel& m = Open(sq, Stk("SQ", "cu1205"));
    // Sorting by field 7 adds the arrow to that header and changes its colour from 22 to 23; other
    // headers keep 22.
    m.SortCommand(7);
    ReportCellLook h = Look(7, 0);
    EXPECT_EQ(h.text, std::string(QuoteFieldName(7)) + "↓");
    EXPECT_EQ(h.textColour, 23);
    EXPECT_EQ(h.background, 34);
    EXPECT_EQ(Look(6, 0).textColour, 22);
    // A market of type 5 names six headers its own way.
    g_Markets[0]->marketInfo.marketType = 5;
    EXPECT_EQ(Look(6, 0).text, "现价");
    EXPECT_EQ(Look(59, 0).text, "订货量");
    g_Markets[0]->marketInfo.marketType = 1;
    // Backgrounds: selected row 64 (bit 0), even rows 63, odd rows 17.
    m.SelectRow(1);
    EXPECT_EQ(Look(6, 1).background, 64);
    EXPECT_EQ(Look(6, 2).background, 63);
    SelectedRowStyle = 0;
    // Without bit 0 the selected row loses its own background and falls back to that of an odd
    // row.
    EXPECT_EQ(Look(6, 1).background, 17);
    // The frame runs through the scrollable cells of the selected row only.
    SelectedRowStyle = 3;
    EXPECT_TRUE(LookOfCell(m, 0, 1).frame);
    // Moves the boundary: column 0 was scrollable and had the frame, now it is fixed and column 1
    // is the first to carry it.
    m.Attr().fixedColumns = 1;
    EXPECT_FALSE(LookOfCell(m, 0, 1).frame);
    EXPECT_EQ(LookOfCell(m, 0, 1).background, 17);  // a fixed cell keeps its row's colour
    EXPECT_TRUE(LookOfCell(m, 1, 1).frame);
    EXPECT_FALSE(LookOfCell(m, 1, 2).frame);
}

TEST_F(ReportPaintTest, SettlementUnderZjsAndTheTickTime) {
    const STKPTR members[] = {Stk("ZJ", "IF1101")};
    const int zj = AddOrUpdateBlock("ZJ_ALL", "中金所", {}, "", 0, members, 1, kBlockUserMarket);
    IDS* ids = GetNameRecord(Stk("ZJ", "IF1101"));
    ids->priceDecimals = 1;
    REALDATA* r = GetRealRecord(Stk("ZJ", "IF1101"));
    // The scale stays at hundredths although priceDecimals is 1: 305050 is 3050.50, printed as
    // 3050.5. The decimals set the digits shown, not the scale.
    r->settlementPrice = 305050;
    r->prevSettlement = 300000;
    PACKED_TICKTIME t{};
    t.hour = 9;
    t.minute = 4;
    t.second = 5;
    r->tickTime = t.Value();
    Open(zj, Stk("ZJ", "IF1101"));
    EXPECT_EQ(Look(27, 1).text, "3050.5");
    EXPECT_EQ(Look(27, 1).textColour, 21);
    // With a fast-overlap contract the ZJS settlement shows two decimals.
    world.Set(0, "FastOverlap", "IF11", "1000,000001");
    world.Set(4, "FastOverlap", "IF11", "1000,000001");
    EXPECT_EQ(Look(27, 1).text, "3050.50");
    r->settlementPrice = 305000;
    // The setting does not force two decimals on every value: 305000 still prints as 3050.0.
    EXPECT_EQ(Look(27, 1).text, "3050.0");
    EXPECT_EQ(Look(31, 1).text, "09:04:05");
    EXPECT_EQ(Look(31, 1).textColour, 18);
}

TEST_F(ReportPaintTest, CellsPaintIntoAMemoryDc) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    ReportModel& m = Open(sq, Stk("SQ", "cu1205"));
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HDC screen = win::GetDC(nullptr);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours checked below.
    win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, 200, 60);
    win::ReleaseDC(nullptr, screen);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    m.UpdateQuote(0, Stk("SQ", "cu1101"), 0, int(kFlashLast));
    SelectedRowStyle = 3;  // background and frame
    const int c = m.FixedColumns();
    m.Attr().columnFields[c] = 6;
    {
        plat::test::GdiLog log(dc);
        PaintReportCell(dc, m, ReportFonts{}, c, 1, win::RECT{10, 10, 110, 30});
        ASSERT_EQ(log.texts(), (std::vector<std::string>{"10.50"}));
        bool yellowLine = false;
        for (const auto& rec : log.records()) {
            if (rec.op == plat::gdi::GdiRecord::Text) {
                EXPECT_EQ(rec.color, UserColor(42));
            }
            // The frame's yellow cannot be confused with a user colour, since the values set in
            // SetUp have no green part.
            if (rec.op == plat::gdi::GdiRecord::Line && rec.color == win::RGB(255, 255, 0)) yellowLine = true;
        }
        EXPECT_TRUE(yellowLine);
    }
    // The fill of the flash covers the cell.
    const plat::test::Image img = plat::test::ImageOfDC(dc);
    // The point lies just inside the left edge of the cell at mid height. The bitmap must still be
    // selected into the DC when it is read.
    EXPECT_EQ(plat::test::pixel(img, 12, 20), UserColor(25));
    // A column of no quote field shows nothing and looks nothing up.
    m.Attr().columnFields[c] = 200;
    {
        plat::test::GdiLog log(dc);
        PaintReportCell(dc, m, ReportFonts{}, c, 2, win::RECT{10, 30, 110, 50});
        for (const std::string& t : log.texts()) EXPECT_TRUE(t.empty()) << t;
    }
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    // The font source is a global setting, so it is put back for the tests that follow.
    plat::test::setFontSource(plat::test::FontSource::Real);
}

}  // namespace
