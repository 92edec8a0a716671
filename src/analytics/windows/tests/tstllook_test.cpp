// The T-board's cell looks over the simulator's option world: the text and colour of every
// field of the side grids, the limit highlight and the tint of changed fields, the backgrounds
// (moneyness, the selected row, a missing side), the selected row's frame and bid/ask font, the
// headers with their sort arrows and the strike column. One call is given known quote values
// (prices with two decimals), so that each rule shows in its text and colour.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analytics/optionsdatacenter.h"
#include "analytics/windows/tstlboard.h"
#include "public/utildata.h"
#include "support/tstlworld.h"
#include "views/quotefields.h"
#include "views/quotesources.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"

namespace {

constexpr int kLookRow = 5;  // strike 45000: the call in the money, the put out of it

class TStlLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedStyle = SelectedRowStyle;
        savedZoom = SelectedRowZoom;
        SelectedRowStyle = 0;
        SelectedRowZoom = 0;
        // A colour of its own for each user colour, so that the blue raise of the selected
        // row's contract shows.
        for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x030507 * k) & 0xFFFFFF;
        InstallCalcQuoteFieldSources();
        b = &w.Open(tstlworld::World::Stk(2000, "cu1707"));
        ASSERT_EQ(b->StrikeList.size(), 11u);
        ASSERT_EQ(b->SelectedRow, 1);
        row = b->RowAt(kLookRow);
        ASSERT_NE(row, nullptr);
        call = TStlEntryContract(row->Call);
        put = TStlEntryContract(row->Put);
        under = b->Underlying;
        ids = GetNameRecord(call);
        ASSERT_NE(ids, nullptr);
        ids->priceDecimals = 2;  // scale 1 as the underlying's: the figures keep their meaning
        ASSERT_EQ(ids->priceScale, 1u);
        GetNameRecord(put)->priceDecimals = 2;
        REALDATA& r = *GetRealRecord(call);
        r = REALDATA{};
        r.prevClose = 1000;
        r.prevSettlement = 1200;  // the reference price of an option
        r.openPrice = 1300;
        r.highPrice = 1500;
        r.lowPrice = 1100;
        r.lastPrice = 1250;
        r.settlementPrice = 1190;
        r.limitUp = 1600;
        r.limitDown = 900;
        r.bid[0] = {1240, 11};
        r.ask[0] = {1260, 13};
        r.averagePrice = 1210;
        r.volume = 300;
        r.openInterest = 5000;
        r.prevOpenInterest = 4800;
        r.amount = 123456789;
        r.currentHands = 7;
        r.fastChange = 0.004f;
        r.activity = -0.004;
        PACKED_TICKTIME t{};
        t.hour = 10, t.minute = 5, t.second = 9;
        r.tickTime = t.Value();
        if (REALDATAEX* ex = FindMarket(call.marketIndex)->GetRealEx(call.contractIndex)) ex->recentPrices[0] = 1180;
        REALDATA& u = *GetRealRecord(under);
        u.lastPrice = 46000;
        u.prevSettlement = 45800;
        OptionsData& d = *w.centre->GetOptionsData(call);
        d.exerciseRatio = 1;
        d.exerciseStyle = 1;
        d.expiryDate = PACKED_DATETIME::Make(2017, 6, 26);
        d.exerciseStart = PACKED_DATETIME::FromValue(0);
        d.exerciseEnd = PACKED_DATETIME::Make(2017, 6, 26);
        d.historicalVolatility = 0.2345;
        d.impliedVolatility = 0.3456;
        d.delta = 0.5;
        b->ColumnCount = 1;
        b->FixedColumns = 0;
        b->LeftColumn = 0;
    }
    void TearDown() override {
        SetQuoteFieldSources(nullptr);
        SelectedRowStyle = savedStyle;
        SelectedRowZoom = savedZoom;
    }
    TStlCellLook Look(int field, int side = 0, int r = kLookRow) {
        b->ColumnIds[0] = field;
        return b->LookOfCell(side, 0, r);
    }

    tstlworld::World w;
    TStlBoard* b = nullptr;
    TStlStk* row = nullptr;
    STKPTR call, put, under;
    IDS* ids = nullptr;
    int savedStyle = 0, savedZoom = 0;
};

std::string TStlLookName(const STKPTR& c) {
    const IDS* i = GetNameRecord(c);
    return i ? std::string(i->name, strnlen(i->name, sizeof i->name)) : std::string();
}

// Every field of the side grids: its text and text colour (colour 19 down, 20 flat, 21 up
// against the option's previous settlement 1200.00).
TEST_F(TStlLookTest, EveryFieldHasItsTextAndColour) {
    struct Case {
        int field;
        std::string text;
        int colour;
        std::function<void()> prepare = nullptr;
        std::string text2 = "";
        int colour2 = 0;
    } cases[] = {
        {0, "5", 18},
        {1, TStlLookName(call), 47},
        {9, tstlworld::World::Ext(call), 47},
        {2, "1200.00", 20},
        {45, "1000.00", 20},
        {3, "1300.00", 21},
        {4, "1500.00", 21},
        {5, "1100.00", 19},
        {6, "1250.00", 21},
        {10, "50.00", 21},
        {11, "4.17", 21},
        {25, "1240.00", 21},
        {26, "1260.00", 21},
        {60, "1210.00", 21},
        {27, "1190.00", 19},  // the settlement against the previous settlement
        {7, "300", 48},
        {24, "7", 50},
        {28, "11", 48},
        {29, "13", 48},
        {59, "5000", 49},
        {61, "4800", 49},
        {30, "200", 49},
        {8, "123456789", 49},  // a futures market: the amount as a count
        {12, "33.33", 20},
        {88, "4.17", 20},
        {90, "1.04", 20},
        {13, "---", 20},   // no 量比 in a futures market
        {20, "-8.33", 19},  // 委比 by its sign
        {21, "+0.00", 20},  // +0.004: truncated to flat
        {89, "-0.00", 19},  // -0.004: down
        {31, "10:05:09", 18},
        {34, "1180.00", 19},
        {39, "1600.00", 21},
        {40, "900.00", 19},
        {15, "---", 20},
        {74, "1000.00", 20},  // 46000 - 45000
        {75, "250.00", 20},   // 1250.00 - 1000.00
        {81, "45000", 20},    // in the underlying's format
        {82, "36.80", 20},    // 46000 / 1250
        {83, "0.54", 20},
        {84, "0.23", 20},
        {85, "0.35", 20},
        {86, "0.50", 20},
        {87, "18.40", 20},
        {76, "20170626", 20},
        {77, "---", 20},  // an American option's exercise start is cleared
        {78, "20170626", 20},
        {79, "美式", 20},
        {79, "欧式", 20, [&] { w.centre->GetOptionsData(call)->exerciseStyle = 0; }},
        {79, "百慕大式", 20, [&] { w.centre->GetOptionsData(call)->exerciseStyle = 2; }},
        {79, "---", 20, [&] { w.centre->GetOptionsData(call)->exerciseStyle = 5; }},
        {80, "1", 20},
        {22, "---", 20},
        {62, "---", 20},
        {32, "1240.00", 21, nullptr, "1260.00", 21},
        {32, "-", 20, [&] { GetRealRecord(call)->bid[0].price = 0; }, "1260.00", 21},
        {33, "11", 48, nullptr, "13", 48},
        // A change of 0 shows zero; a missing last price shows "---" and no up/down colour.
        {10, "0.00", 20, [&] { GetRealRecord(call)->lastPrice = 1200; }},
        {6, "---", 20, [&] { GetRealRecord(call)->lastPrice = 0; }},
        {10, "---", 20, [&] { GetRealRecord(call)->lastPrice = 0; }},
        {2, "---", 20, [&] { GetRealRecord(call)->prevSettlement = 0; }},
        // A stock market's amounts in large-number form.
        {8, "1.23亿", 49, [&] { FindMarket(call.marketIndex)->marketInfo.marketType = 0; }},
    };
    const REALDATA quote = *GetRealRecord(call);
    const OptionsData data = *w.centre->GetOptionsData(call);
    for (const Case& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field) + " " + c.text);
        if (c.prepare) c.prepare();
        const TStlCellLook look = Look(c.field);
        EXPECT_TRUE(look.textShown);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.textColour, c.colour);
        EXPECT_EQ(look.fill, 0);
        EXPECT_EQ(look.twoValue, !c.text2.empty());
        if (!c.text2.empty()) {
            EXPECT_EQ(look.text2, c.text2);
            EXPECT_EQ(look.colour2, c.colour2);
        }
        EXPECT_EQ(look.font, c.field == 1 ? TStlFont::Name : TStlFont::Data);
        *GetRealRecord(call) = quote;
        *w.centre->GetOptionsData(call) = data;
        FindMarket(call.marketIndex)->marketInfo.marketType = 1;
    }
}

// The limit highlight (selected-row flag bit 2) and the tint of a field its last pushed quote
// changed: fills in colour 21, 19 or 25 with the text in colour 42, or the changed colours
// 36 to 39; a highlighted cell takes no tint, two-value cells only change their colours.
TEST_F(TStlLookTest, LimitPricesAndChangedFieldsStandOut) {
    struct Case {
        const char* name;
        int field;
        int style;      // SelectedRowStyle
        uint32_t bits;  // the change bits of a pushed quote; 0 none
        int invert;
        int fill, colour;
        std::function<void(REALDATA&)> prepare = nullptr;
        int colour2 = 0;
    } cases[] = {
        {"last at limit-up", 6, 4, 0, 0, 21, 42, [](REALDATA& r) { r.lastPrice = r.limitUp; }},
        {"last at limit-down", 6, 4, 0, 0, 19, 42, [](REALDATA& r) { r.lastPrice = r.limitDown; }},
        {"high at limit-up", 4, 4, 0, 0, 21, 42, [](REALDATA& r) { r.highPrice = r.limitUp; }},
        {"low at limit-down", 5, 4, 0, 0, 19, 42, [](REALDATA& r) { r.lowPrice = r.limitDown; }},
        {"low at limit-up is no limit", 5, 4, 0, 0, 0, 19, [](REALDATA& r) { r.lowPrice = r.limitUp - 1000; }},
        {"limit without flag bit 2", 6, 0, 0, 0, 0, 21, [](REALDATA& r) { r.lastPrice = r.limitUp; }},
        {"limit takes no tint", 6, 4, kFlashLast, 0, 21, 42, [](REALDATA& r) { r.lastPrice = r.limitUp; }},
        {"changed last", 6, 0, kFlashLast, 0, 25, 42},
        {"changed hands", 24, 0, kFlashHands, 0, 25, 42},
        {"changed bid, up", 25, 0, kFlashBid, 0, 0, 38},
        {"changed ask, down", 26, 0, kFlashAsk, 0, 0, 36, [](REALDATA& r) { r.ask[0].price = 1100; }},
        {"changed bid, flat", 25, 0, kFlashBid, 0, 0, 37, [](REALDATA& r) { r.bid[0].price = 1200; }},
        {"changed bid, inverted", 25, 0, kFlashBid, 1, 25, 42},
        {"changed volume", 7, 0, kFlashVolume, 0, 0, 39},
        {"changed volume, inverted", 7, 0, kFlashVolume, 1, 25, 42},
        {"changed bid volume", 28, 0, kFlashBidVol, 0, 0, 39},
        {"a bit of another field", 6, 0, kFlashBid, 0, 0, 21},
        {"bid/ask colours only", 32, 0, kFlashBid | kFlashAsk, 1, 0, 38, nullptr, 38},
        {"bid/ask volumes colours only", 33, 0, kFlashAskVol, 1, 0, 48, nullptr, 39},
        {"open interest never flashes", 59, 0, 0xFF, 1, 0, 49},
    };
    const REALDATA quote = *GetRealRecord(call);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare(*GetRealRecord(call));
        SelectedRowStyle = c.style;
        b->InvertDisplay = c.invert;
        row->Call.changeBits = 0;
        if (c.bits) b->UpdateQuote(0, call, 0, intptr_t(c.bits));
        const TStlCellLook look = Look(c.field);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.textColour, c.colour);
        if (c.colour2) EXPECT_EQ(look.colour2, c.colour2);
        *GetRealRecord(call) = quote;
    }
    // Sixteen timer ticks later the tint is gone.
    SelectedRowStyle = 0;
    b->InvertDisplay = 0;
    b->UpdateQuote(0, call, 0, kFlashLast);
    for (int i = 0; i < 16; ++i) b->TimerTick();
    EXPECT_EQ(Look(6).fill, 0);
    EXPECT_EQ(Look(6).textColour, 21);
}

// Backgrounds: by moneyness (65 in, 66 at, 67 out of the money, 17 unknown), the selected row
// (64, with the blue of the view contract's own cell raised by 50) on the scrollable columns
// only, and a side the strike lacks (17, nothing drawn on it); the frame and the bid/ask font
// of the selected row.
TEST_F(TStlLookTest, BackgroundsSelectionFrameAndFonts) {
    const int in = 65, at = 66, out = 67;
    EXPECT_EQ(Look(6, 0).background, in);
    EXPECT_EQ(Look(6, 1).background, out);
    GetRealRecord(under)->lastPrice = 45000;
    EXPECT_EQ(Look(6, 0).background, at);
    EXPECT_EQ(Look(6, 1).background, at);
    w.centre->GetOptionsData(call)->callPutSign = 0;
    EXPECT_EQ(Look(6, 0).background, 17);
    w.centre->GetOptionsData(call)->callPutSign = -1;
    GetRealRecord(under)->lastPrice = 46000;

    // The selected row: the view contract is row 1's call.
    SelectedRowStyle = 1 | 2;
    const uint32_t c64 = UserColor(64);
    const TStlCellLook own = Look(6, 0, 1), other = Look(6, 1, 1);
    EXPECT_TRUE(own.rgb);
    EXPECT_EQ(own.backgroundRgb, (c64 & 0x00FFFF) | ((((c64 >> 16) & 0xFF) + 50) % 256) << 16);
    EXPECT_FALSE(other.rgb);
    EXPECT_EQ(other.background, 64);
    EXPECT_TRUE(own.frame && other.frame);
    EXPECT_FALSE(Look(6, 0, kLookRow).frame);
    // A fixed column is not part of the selection.
    b->ColumnCount = 2;
    b->FixedColumns = 1;
    b->LeftColumn = 1;
    b->ColumnIds[1] = 6;
    const TStlCellLook fixed = Look(6, 0, 1);
    EXPECT_NE(fixed.background, 64);
    EXPECT_FALSE(fixed.rgb || fixed.frame);
    EXPECT_EQ(b->LookOfCell(0, 1, 1).background, 64);
    b->ColumnCount = 1;
    b->FixedColumns = 0;
    b->LeftColumn = 0;
    // Without flag bit 0 the selected row is shaded by moneyness.
    SelectedRowStyle = 2;
    EXPECT_EQ(Look(6, 0, 1).background, in);

    // The bid/ask font in the selected row with "BSZoom2" above 0, for bid, ask and their volumes.
    SelectedRowZoom = 2;
    for (int f : {25, 26, 28, 29}) EXPECT_EQ(Look(f, 0, 1).font, TStlFont::BidAsk) << f;
    EXPECT_EQ(Look(6, 0, 1).font, TStlFont::Data);
    EXPECT_EQ(Look(25, 0, kLookRow).font, TStlFont::Data);
    SelectedRowZoom = 0;
    EXPECT_EQ(Look(25, 0, 1).font, TStlFont::Data);

    // A strike without a put: its put cell is plain colour 17 with nothing on it.
    row->HasPut = 0;
    const TStlCellLook none = Look(6, 1);
    EXPECT_TRUE(none.draw);
    EXPECT_FALSE(none.textShown);
    EXPECT_EQ(none.background, 17);
    row->HasPut = 1;
    // A row past the chain draws nothing.
    EXPECT_FALSE(Look(6, 0, 12).draw);
}

// Headers: the field names, the sort column's arrow on its own side only; the strike column's
// header follows the applied sort, its rows show the strike in the underlying's format.
TEST_F(TStlLookTest, HeadersAndTheStrikeColumn) {
    b->ColumnIds[0] = 6;
    b->SortFieldId = 6;
    b->SortSide = 1;
    b->SortDescending = 0;
    const TStlCellLook callHead = b->LookOfCell(0, 0, 0), putHead = b->LookOfCell(1, 0, 0);
    EXPECT_EQ(callHead.text, "最新");
    EXPECT_EQ(callHead.textColour, 22);
    EXPECT_EQ(putHead.text, "最新↑");
    EXPECT_EQ(putHead.textColour, 23);
    EXPECT_EQ(putHead.background, 34);
    EXPECT_EQ(putHead.font, TStlFont::Header);
    b->SortDescending = 1;
    EXPECT_EQ(b->LookOfCell(1, 0, 0).text, "最新↓");

    b->AppliedSortSide = 0;
    TStlCellLook head = b->LookOfStrikeCell(0);
    EXPECT_EQ(head.text, "购<行权价格>沽");
    EXPECT_EQ(head.textColour, 22);
    b->AppliedSortSide = 2;
    b->AppliedSortDescending = 1;
    head = b->LookOfStrikeCell(0);
    EXPECT_EQ(head.text, "购<行权价格>沽↓");
    EXPECT_EQ(head.textColour, 23);
    const TStlCellLook strike = b->LookOfStrikeCell(kLookRow);
    EXPECT_EQ(strike.text, "45000");
    EXPECT_EQ(strike.textColour, 22);
    EXPECT_EQ(strike.background, 34);
    SelectedRowStyle = 1;
    EXPECT_EQ(b->LookOfStrikeCell(1).background, 64);
    EXPECT_EQ(b->LookOfStrikeCell(kLookRow).background, 34);
    // Below the chain: the background only.
    EXPECT_FALSE(b->LookOfStrikeCell(12).textShown);
}

}  // namespace
