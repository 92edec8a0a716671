// The side panel's info panel: the figures and their colour slots by market type, the layouts
// (item list, one level, index rows, the unit row), the depth bar with huge volumes, the hover
// underline, the price taken into the order entry by click and double click, and the tabs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "marketdata/market.h"
#include "plat/test_screen.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"

namespace {

using viewtest::ChartViewTest;

// A futures quote around 4500.0 (scale 10): reference (settlement and close) 45000, last 45100, five levels.
void IpFuturesQuote(REALDATA& r) {
    // Fields not set below stay 0: settlementPrice, averagePrice and quote levels 6 to 10. The
    // settlement figure therefore starts as "---" until a test fills one of the two prices.
    std::memset(&r, 0, sizeof r);
    r.prevClose = 45000;
    r.prevSettlement = 45000;
    r.openPrice = 44900;
    r.highPrice = 45200;
    r.lowPrice = 44800;
    r.lastPrice = 45100;
    r.limitUp = 47000;
    r.limitDown = 43000;
    r.volume = 1234;
    r.openInterest = 5678;
    r.amount = 123456789.0;
    r.currentHands = 7;
    // Bids run 45090 down to 45050 and offers 45110 up to 45150. The volumes add up to 50 against
    // 100, which gives figure 15 as 50 - 100 = -50 and figure 14 as -50 / 150 = -33.33%.
    for (int i = 0; i < 5; ++i) {
        r.bid[i] = QUOTE_LEVEL{45090 - 10 * i, 10};
        r.ask[i] = QUOTE_LEVEL{45110 + 10 * i, 20};
    }
}

// One expected figure: the index passed to FormatInfoValue, its text and its colour slot. In the
// quotes used here slot 20 goes with a price above the reference, 18 with one below, 19 with an
// equal or missing one, and 32 with volumes and amounts.
struct IpFigure {
    int index;
    const char* text;
    int slot;
};

// The helpers hand out references into the live quote and market records, so a test changes a
// field in place and the next FormatInfoValue or DrawInfoPanel works from it. Hit rectangles and
// the panel height are only brought up to date by DrawInfoPanel, so a changed quote, item list or
// market type needs a draw before they are checked.
class InfoPanelTest : public ChartViewTest {
protected:
    // A K-line chart of the contract with its side panel shown, 700 x 300.
    TTechForm* Open(const STKPTR& c) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(c);
        // ASSERT macros need a void function, so a failed open is passed on as null and each test
        // asserts on it before touching the chart.
        if (!chart) return nullptr;
        Resize(chart, 700, 300);
        // Clicked only while the panel is hidden, so a panel that is already showing is left as it
        // is.
        if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
        Pump();
        return chart;
    }
    // Text and slot start afresh for each figure, and -1 matches no expected slot, so a call that
    // leaves the slot alone shows up as a failure. EXPECT rather than ASSERT lets the remaining
    // figures be checked after a mismatch.
    void ExpectFigures(TDrawView* view, const std::vector<IpFigure>& table, const char* what) {
        for (const IpFigure& f : table) {
            std::string text;
            int slot = -1;
            view->FormatInfoValue(text, slot, f.index);
            EXPECT_EQ(text, f.text) << what << " figure " << f.index;
            EXPECT_EQ(slot, f.slot) << what << " figure " << f.index;
        }
    }
    REALDATA& Real(const STKPTR& c) { return *GetRealRecord(c); }
    TMarketData& Market(const STKPTR& c) { return *GetMarket(c.marketIndex); }
    // Row height R and the label width as the panel measures them.
    void Measures(int& R, int& wL, int& D10) {
        // A memory DC is enough for measuring. The old font is selected back before DeleteDC, so
        // that neither view font is still selected into a DC that is going away.
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::SIZE lab{}, zero{};
        win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
        win::GetTextExtentPoint32A(dc, "卖一", 4, &lab);
        win::SelectObject(dc, ViewNumberFont);
        win::GetTextExtentPoint32A(dc, "0", 1, &zero);
        win::SelectObject(dc, old);
        win::DeleteDC(dc);
        // A row is as high as the taller of label and digit plus 4 pixels: heights of 12 and 14
        // would give 18. The layout tests count panel height in this unit, so it has to follow the
        // panel's own row height.
        R = std::max(lab.cy, zero.cy) + 4;
        wL = lab.cx;
        D10 = 10 * zero.cx;
    }
    int TitleHeight(const char* title) {
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::SIZE z{};
        win::HGDIOBJ old = win::SelectObject(dc, ViewTitleFont);
        win::GetTextExtentPoint32A(dc, title, static_cast<int>(std::strlen(title)), &z);
        win::SelectObject(dc, old);
        win::DeleteDC(dc);
        return z.cy;
    }
    // Stricter than the usual empty-rectangle test: all four edges must be 0. A rectangle without
    // width that lies away from the origin still counts as filled, so this recognises cells the
    // layout did not place.
    static bool Empty(const win::RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
    // The whole array is cleared first, so nothing of the previous list remains behind a shorter
    // one. Ids are one above the figure index: id 17 is figure 16, the best bid. The caller must
    // not pass more ids than the array holds, and has to draw before reading the new layout.
    static void SetItems(TDrawView* v, std::initializer_list<uint8_t> ids) {
        std::memset(v->viewAttr.detailItems, 0, sizeof v->viewAttr.detailItems);
        int n = 0;
        for (uint8_t id : ids) v->viewAttr.detailItems[n++] = id;
    }
};

TEST_F(InfoPanelTest, FuturesFiguresAndSlotsInMarketTypesOneFourAndFive) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    // Raw prices are divided by the scale of 10, so 45100 reads 4510.00. The change is 45100 -
    // 45000 = 100, shown as 10.00, and 100 / 45000 as 0.22%. Figures 16 and 20 are the first and
    // fifth bid, 26 and 30 the first and fifth offer. The amount 123456789 is divided by 1e8 for
    // 1.23亿. Indices 52 and -1 have no figure and must come back as "---" in slot 19.
    const std::vector<IpFigure> common = {
        {0, "4510.00", 20},  {2, "10.00", 20},  {3, "4500.00", 19}, {4, "0.22%", 20},   {5, "4490.00", 18},
        {6, "1234", 32},     {7, "4520.00", 20}, {8, "7", 32},       {9, "4480.00", 18}, {10, "5678", 32},
        {12, "0", 20},       {13, "0", 18},     {14, "-33.33%", 18}, {15, "-50", 18},   {16, "4509.00", 20},
        {20, "4505.00", 20}, {21, "10", 32},    {26, "4511.00", 20}, {30, "4515.00", 20}, {35, "20", 32},
        {36, "4700.00", 20}, {37, "4300.00", 18}, {38, "---", 19},  {41, "---", 19},    {42, "4500.00", 19},
        {43, "---", 32},     {45, "---", 32},   {47, "---", 32},    {48, "---", 32},    {51, "1.23亿", 32},
        {52, "---", 19},     {-1, "---", 19}};
    ExpectFigures(chart, common, "type 1");
    // The settlement pair: "---" while both are 0, then the one at 20, else the one at 242.
    ExpectFigures(chart, {{1, "---", 19}}, "no settlement");
    Real(world->futures()).averagePrice = 45020;
    ExpectFigures(chart, {{1, "4502.00", 20}}, "second settlement");
    // averagePrice still holds 45020 here, so this also proves that settlementPrice wins when both
    // are set. It lies below the reference of 45000, hence slot 18 after the 20 just before.
    Real(world->futures()).settlementPrice = 44990;
    ExpectFigures(chart, {{1, "4499.00", 18}}, "settlement");
    EXPECT_EQ(chart->InfoLabel(1), "结算");
    EXPECT_EQ(chart->InfoLabel(10), "持仓");
    EXPECT_EQ(chart->InfoLabel(11), "仓差");
    EXPECT_EQ(chart->InfoLabel(50), "±BP");
    EXPECT_EQ(chart->InfoLabel(52), "");
    for (uint8_t type : {4, 5}) {
        Market(world->futures()).marketInfo.marketType = type;
        ExpectFigures(chart, {{0, "4510.00", 20}, {10, "5678", 32}, {6, "1234", 32}}, type == 4 ? "type 4" : "type 5");
        EXPECT_EQ(chart->InfoLabel(10), type == 4 ? "持仓" : "金额");
    }
    // The type was written into the market record itself, so it stays changed until it is set
    // back.
    Market(world->futures()).marketInfo.marketType = 1;
}

// The settlement of a market in the MarketCollect ZJS list with a fast-overlap contract: two
// decimals while the settlement is not a multiple of 100, and the label 交割(估); else the
// contract's own decimals and 结算.
TEST_F(InfoPanelTest, TheZjsSettlementRuleTakesTwoDecimals) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    IDS* ids = GetNameRecord(world->futures());
    const uint8_t decimals = ids->decimals;
    // One decimal for the contract makes the rule visible: the same settlement reads 4499.0 by the
    // contract's decimals and 4499.00 by the two-decimal rule.
    ids->decimals = 1;
    const std::string id = std::to_string(Market(world->futures()).marketInfo.marketId);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // Both conditions are needed together, so each is switched off once while the other holds.
    // Every settlement lies below the reference of 45000, which is why slot 18 is expected
    // throughout.
    struct Case {
        bool listed, overlap;
        int32_t settlement;
        const char* text;
        const char* label;
    } cases[] = {
        {true, true, 44990, "4499.00", "交割(估)"},  // 90 left over: two decimals
        {true, true, 44900, "4490.0", "结算"},       // a multiple of 100
        {true, false, 44990, "4499.0", "结算"},      // no fast-overlap contract
        {false, true, 44990, "4499.0", "结算"},      // not a listed market
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text + std::string(" ") + (k.listed ? "listed" : "not listed") + (k.overlap ? " overlap" : ""));
        cfg->WriteString(kSettingIni, "MarketCollect", "ZJS", k.listed ? id.c_str() : "1");
        cfg->WriteString(kSettingIni, "FastOverlap", "cu15", k.overlap ? (id + ",cu1505").c_str() : "");
        // Cleared after both writes and before the figure is read, so that no case is judged by
        // settings cached for the one before.
        cfg->ClearCache();
        Real(world->futures()).settlementPrice = k.settlement;
        ExpectFigures(chart, {{1, k.text, 18}}, "settlement");
        EXPECT_EQ(chart->InfoLabel(1), k.label);
    }
    // Figure 46 of a listed market: the trend agent's average ("---" without the agent).
    cfg->WriteString(kSettingIni, "MarketCollect", "ZJS", id.c_str());
    cfg->ClearCache();
    // Checked only when the chart holds no trend agent; with one, the average depends on the
    // agent's data and has no fixed text here.
    if (chart->TrendAgent < 0) ExpectFigures(chart, {{46, "---", 19}}, "average without agent");
    // The settings and the name record's decimals were changed outside the chart, so the test
    // writes them again at its end and clears the cache once more.
    cfg->WriteString(kSettingIni, "MarketCollect", "ZJS", "2300,2390,21004");
    cfg->WriteString(kSettingIni, "FastOverlap", "cu15", "");
    cfg->ClearCache();
    ids->decimals = decimals;
}

TEST_F(InfoPanelTest, DashesForNoTradesReferenceZeroScaleZeroAndZeroInterest) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->futures());
    IpFuturesQuote(r);
    // Without a last price the settlement is "---" too, although settlementPrice is set just
    // below. The open, high and low figures do not depend on it: 4490.00 stays. A volume of 0
    // prints as "0", while an open interest of 0 prints as "---".
    r.lastPrice = 0;
    r.openInterest = 0;
    r.volume = 0;
    r.settlementPrice = 45000;
    ExpectFigures(chart, {{0, "---", 19}, {1, "---", 19}, {2, "---", 19}, {4, "---", 19}, {6, "0", 19},
                          {10, "---", 19}, {5, "4490.00", 18}},
                  "no trades");
    // The quote is filled anew before each case, so that the zeros of one do not leak into the
    // next.
    IpFuturesQuote(r);
    r.prevSettlement = 0;
    r.prevClose = 0;
    // 幅度 keeps the last price's colour with its "---".
    ExpectFigures(chart, {{4, "---", 20}, {3, "---", 19}, {0, "4510.00", 20}}, "reference 0");
    IpFuturesQuote(r);
    IDS* ids = GetNameRecord(world->futures());
    const uint32_t scale = ids->priceScale;
    // The scale is the divisor of every price, so 0 leaves no price to print. The slot still comes
    // from comparing raw values, 45100 or 45090 with 45000, and stays 20; the volume needs no
    // scale and keeps its text.
    ids->priceScale = 0;
    ExpectFigures(chart, {{0, "---", 20}, {2, "---", 20}, {7, "---", 20}, {16, "---", 20}, {6, "1234", 32}},
                  "scale 0");
    ids->priceScale = scale;
}

TEST_F(InfoPanelTest, StockAmountsAndTheAmountToVolumeAverage) {
    TTechForm* chart = Open(world->stock());
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->stock());
    std::memset(&r, 0, sizeof r);
    r.prevClose = 1000;
    // Stock prices are in hundredths here: 1050 reads 10.50, above the previous close of 1000,
    // hence slot 20. prevSettlement stays 0 from the memset, and figure 3 is "---".
    r.lastPrice = 1050;
    r.volume = 1000;
    r.amount = 1050000;  // 1050 a unit: scaled down to 10.50 against the last price
    ExpectFigures(chart, {{1, "10.50", 20}, {10, "105.00万", 32}, {51, "105.00万", 32}, {3, "---", 19}}, "stock");
    EXPECT_EQ(chart->InfoLabel(10), "金额");
    // One amount for each unit: below 1e4 it is printed as it is, 12345 / 1e4 gives 1.23万,
    // 123456789 / 1e8 gives 1.23亿, and 2.5e12 / 1e12 gives 2.50万亿.
    const struct {
        double amount;
        const char* text;
    } amounts[] = {{99, "99.00"}, {12345, "1.23万"}, {123456789, "1.23亿"}, {2.5e12, "2.50万亿"}};
    for (const auto& a : amounts) {
        r.amount = a.amount;
        ExpectFigures(chart, {{10, a.text, 32}}, a.text);
    }
    // No volume: the last price itself.
    r.volume = 0;
    ExpectFigures(chart, {{1, "10.50", 20}}, "no volume");
}

// The cursor's targets of a loaded position: the middles of the best-bid and best-ask prices
// in screen coordinates, none while the info panel is hidden.
TEST_F(InfoPanelTest, BestPriceCellsForTheCursor) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    // The cells are found through InfoHitRects, which this draw fills.
    chart->DrawInfoPanel();
    win::POINT bid{}, ask{};
    ASSERT_TRUE(chart->BestPriceCellCentre(true, bid));
    ASSERT_TRUE(chart->BestPriceCellCentre(false, ask));
    // Slot 5 is the best bid and slot 4 the best offer. The structured binding copies each point,
    // so converting it to client coordinates leaves bid and ask in screen coordinates for the
    // comparison after the loop.
    for (auto [at, slot] : {std::pair{bid, 5}, std::pair{ask, 4}}) {
        win::ScreenToClient(chart->Panel1->Handle(), &at);
        const win::RECT& r = chart->InfoHitRects[slot];
        EXPECT_EQ(at.x, (r.left + r.right) / 2) << slot;
        EXPECT_EQ(at.y, (r.top + r.bottom) / 2) << slot;
    }
    EXPECT_LT(ask.y, bid.y);
    // The rectangles of the last draw are still filled; it is the hidden panel alone that must
    // make the lookup fail.
    chart->Panel1->SetVisible(false);
    EXPECT_FALSE(chart->BestPriceCellCentre(true, bid));
}

TEST_F(InfoPanelTest, OneLevelFiveLevelsAndTheSkippedLimitsOfTypeFive) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->futures());
    IpFuturesQuote(r);
    // Only the first level keeps its price and volume, which is the condition for the one-level
    // layout.
    for (int i = 1; i < 10; ++i) r.bid[i] = r.ask[i] = QUOTE_LEVEL{0, 0};
    chart->DrawInfoPanel();
    EXPECT_FALSE(Empty(chart->InfoHitRects[4]));
    EXPECT_FALSE(Empty(chart->InfoHitRects[5]));
    // Slots 0 to 4 are the offers from the fifth down to the first, slots 5 to 9 the bids from the
    // first to the fifth. With one level just the middle pair, 4 and 5, is placed.
    for (int i : {0, 1, 2, 3, 6, 7, 8, 9}) EXPECT_TRUE(Empty(chart->InfoHitRects[i])) << i;
    const int oneLevel = chart->InfoPanelHeight;
    // The price of this level stays 0: a volume alone is enough, and then all ten cells are
    // placed, those of zero levels included.
    r.ask[3].volume = 1;  // any level 2-5 figure gives five levels
    chart->DrawInfoPanel();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(Empty(chart->InfoHitRects[i])) << i;
    int R = 0, wL = 0, D10 = 0;
    Measures(R, wL, D10);
    // Ten price rows instead of two, so eight rows more.
    EXPECT_EQ(chart->InfoPanelHeight, oneLevel + 8 * R);
    // Bids downwards from 买一, offers upwards from 卖一.
    EXPECT_LT(chart->InfoHitRects[4].top, chart->InfoHitRects[5].top);
    EXPECT_LT(chart->InfoHitRects[0].top, chart->InfoHitRects[4].top);
    EXPECT_LT(chart->InfoHitRects[5].top, chart->InfoHitRects[9].top);
    EXPECT_EQ(chart->MsgPage->Height(), chart->InfoPanelHeight);
    // The default list holds 涨停 and 跌停; a market of type 5 drops them.
    EXPECT_FALSE(Empty(chart->InfoHitRects[14]));
    EXPECT_FALSE(Empty(chart->InfoHitRects[15]));
    const int withLimits = chart->InfoPanelHeight;
    Market(world->futures()).marketInfo.marketType = 5;
    chart->DrawInfoPanel();
    Market(world->futures()).marketInfo.marketType = 1;
    EXPECT_TRUE(Empty(chart->InfoHitRects[14]));
    EXPECT_TRUE(Empty(chart->InfoHitRects[15]));
    // The two limits stand side by side in one row, so dropping both takes away a single R.
    EXPECT_EQ(chart->InfoPanelHeight, withLimits - R);
}

TEST_F(InfoPanelTest, AnOddGroupLeavesItsRightColumnEmptyAndAWidePriceMovesRight) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    int R = 0, wL = 0, D10 = 0;
    Measures(R, wL, D10);
    // Lays the panel out with just these ids and returns its height, so lists can be compared by
    // the rows and separators they take.
    auto height = [&](std::initializer_list<uint8_t> ids) {
        SetItems(chart, ids);
        chart->DrawInfoPanel();
        return chart->InfoPanelHeight;
    };
    // Ids of one group are laid out two to a row: two ids take one row, three take two with the
    // right half of the second empty, and a fourth fills that half without adding height.
    const int two = height({1, 2}), three = height({1, 2, 3}), four = height({1, 2, 3, 4});
    EXPECT_EQ(three, two + R);
    EXPECT_EQ(four, three);
    // The odd group's last row is closed before the next group starts: one separator pixel more.
    EXPECT_EQ(height({1, 2, 3, 39}), three + R + 1);
    // An id beyond the table pairs like any other id of group 0.
    EXPECT_EQ(height({1, 2, 60}), three + 1);
    EXPECT_EQ(height({1, 2, 60, 61}), three + 1);
    // 昨结 (id 4) is a price box of the right column.
    height({3, 4});
    EXPECT_FALSE(Empty(chart->InfoHitRects[10]));
    EXPECT_GT(chart->InfoHitRects[10].left, chart->MsgPage->Width() / 2);
    // 买一 too wide for its column starts right of the label.
    SetItems(chart, {17});
    // At scale 10 this prints as 200000000.00, far wider than the usual price, and the raw value
    // still fits a signed 32-bit integer.
    Real(world->futures()).bid[0].price = 2000000000;
    chart->DrawInfoPanel();
    // The box starts 10 pixels after the label, so even a price too wide for its column does not
    // cover the label.
    EXPECT_EQ(chart->InfoHitRects[5].left, wL + 10);
}

TEST_F(InfoPanelTest, TheIndexLayoutHasNineRowsAndNoPriceBoxes) {
    TTechForm* chart = Open(world->otherStock());  // category type 10 in a market of type 0
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->otherStock());
    std::memset(&r, 0, sizeof r);
    r.prevClose = 300000;
    r.lastPrice = 301000;
    chart->DrawInfoPanel();
    int R = 0, wL = 0, D10 = 0;
    Measures(R, wL, D10);
    for (const win::RECT& rc : chart->InfoHitRects) EXPECT_TRUE(Empty(rc));
    // The height is made up of the title, 5 pixels below it, nine rows and one closing pixel.
    EXPECT_EQ(chart->InfoPanelHeight, TitleHeight("邯郸钢铁(600001)") + 5 + 9 * R + 1);
    // No depth figures for the category.
    std::string text;
    int slot = 0;
    // Figure 16 is the best bid. For this category its text is empty, unlike the "---" that stands
    // for a missing value elsewhere.
    chart->FormatInfoValue(text, slot, 16);
    EXPECT_EQ(text, "");
}

TEST_F(InfoPanelTest, TheDepthBarSplitsHugeVolumesInsideThePanel) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->futures());
    IpFuturesQuote(r);
    // In the first case one side's ten volumes already exceed 32 bits by far, so the sums must be
    // formed in something wider to give one half. In the second 0xFFFFFFFF is exactly three times
    // 0x55555555, hence 3 / 4, and 10 against 30 gives 1 / 4.
    const struct {
        uint32_t bid, ask;
        double share;
    } cases[] = {{0xFFFFFFF0u, 0xFFFFFFF0u, 0.5}, {0xFFFFFFFFu, 0x55555555u, 0.75}, {10, 30, 0.25}};
    const int th = TitleHeight("沪铜1505(cu1505)");
    for (const auto& c : cases) {
        for (int i = 0; i < 10; ++i) r.bid[i].volume = c.bid, r.ask[i].volume = c.ask;
        chart->DrawInfoPanel();
        const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
        ASSERT_GT(img.width, 10);
        // The bar fills the width between one border pixel on each side, so it starts at x = 1 and
        // ends at x = w. With w = 200 and a share of 0.75, v is 150: pixel 149 must have the bid
        // colour and 152 the offer colour. The pixels right at the split are left out, so rounding
        // there does not matter.
        const int w = chart->MsgPage->Width() - 2;
        const int v = static_cast<int>(w * c.share);
        const int y = th + 6;
        // The mask drops the top byte of the table entry, leaving the 24 colour bits that a
        // screenshot pixel is compared by.
        EXPECT_EQ(plat::test::pixel(img, 1, y), SystemColorTable[20] & 0xFFFFFF) << c.bid;
        EXPECT_EQ(plat::test::pixel(img, v - 1, y), SystemColorTable[20] & 0xFFFFFF) << c.bid;
        EXPECT_EQ(plat::test::pixel(img, v + 2, y), SystemColorTable[18] & 0xFFFFFF) << c.bid;
        EXPECT_EQ(plat::test::pixel(img, w, y), SystemColorTable[18] & 0xFFFFFF) << c.bid;
    }
}

TEST_F(InfoPanelTest, HoverUnderlinesAPriceAndTheNextMoveRemovesIt) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    // A colour of its own for slot 32, so the underline pixel cannot be mistaken for background or
    // text.
    SystemColorTable[32] = 0x00FFFF;
    chart->DrawInfoPanel();
    // A copy, not a reference: the later DrawInfoPanel writes InfoHitRects again, while all checks
    // must look at the same spot.
    const win::RECT box = chart->InfoHitRects[5];
    ASSERT_FALSE(Empty(box));
    chart->MsgPageMouseMove(chart->MsgPage, {}, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ASSERT_TRUE(InfoHoverLine.shown);
    EXPECT_EQ(InfoHoverLine.x1, box.left);
    // The bottom edge of a rectangle is exclusive, so bottom - 1 is the last pixel row inside the
    // box.
    EXPECT_EQ(InfoHoverLine.y1, box.bottom - 1);
    EXPECT_EQ(InfoHoverLine.x2, box.right);
    Pump();
    auto under = [&]() {
        return plat::test::pixel(plat::test::screenshot(chart->Panel1->Handle(), false), box.left + 1, box.bottom - 1);
    };
    EXPECT_EQ(under(), 0x00FFFFu);
    // A repaint keeps it.
    chart->DrawInfoPanel();
    EXPECT_EQ(under(), 0x00FFFFu);
    // The point (2, 2) lies in the title area, away from every price box, so the line must go and
    // the pixel return to the background of slot 0.
    chart->MsgPageMouseMove(chart->MsgPage, {}, 2, 2);
    EXPECT_FALSE(InfoHoverLine.shown);
    EXPECT_EQ(under(), SystemColorTable[0] & 0xFFFFFF);
}

TEST_F(InfoPanelTest, ClickAndDoubleClickTakeThePriceByModeOnlyOnTheActivePane) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    chart->DrawInfoPanel();
    const int saved = GrapPriceMode;
    // Moves the real cursor, because the double click and TakeInfoPrice get no coordinates and
    // have to ask for its position. The return value is the same point in client coordinates, as
    // MsgPageMouseDown expects it. The rectangle must have been placed by the last draw.
    auto pointAt = [&](int rect) {
        const win::RECT r = chart->InfoHitRects[rect];
        win::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        win::ClientToScreen(chart->Panel1->Handle(), &p);
        win::SetCursorPos(p.x, p.y);
        return win::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    // Mode 0: a click takes nothing, a double click takes the price under the cursor.
    GrapPriceMode = 0;
    win::POINT p = pointAt(13);  // 最高
    chart->MsgPageMouseDown(chart->MsgPage, vcl::mbLeft, {}, p.x, p.y);
    // The press makes this chart the active pane. The double click that follows depends on it,
    // since an inactive pane takes no price.
    ASSERT_NE(chart->active, 0);
    EXPECT_TRUE(main->chartPrices.empty());
    chart->MsgPageDblClick(chart->MsgPage);
    ASSERT_EQ(main->chartPrices.size(), 1u);
    EXPECT_DOUBLE_EQ(main->chartPrices[0].second, 4520.0);
    EXPECT_EQ(main->expressOrders, 0);
    // Table: rectangle -> price.
    const struct {
        int rect;
        double price;
    } table[] = {{0, 4515.0}, {4, 4511.0}, {5, 4509.0}, {9, 4505.0}, {10, 4500.0}, {11, 4480.0},
                 {12, 4490.0}, {13, 4520.0}, {14, 4700.0}, {15, 4300.0}, {16, 4500.0}};
    // Every price row in the list.
    SetItems(chart, {31, 30, 29, 28, 27, 17, 18, 19, 20, 21, 4, 6, 8, 10, 37, 38, 43});
    chart->DrawInfoPanel();
    for (const auto& t : table) {
        // Emptied in each round, so that exactly one price per call can be checked.
        main->chartPrices.clear();
        pointAt(t.rect);
        chart->TakeInfoPrice();
        ASSERT_EQ(main->chartPrices.size(), 1u) << t.rect;
        EXPECT_DOUBLE_EQ(main->chartPrices[0].second, t.price) << t.rect;
        EXPECT_EQ(main->chartPrices[0].first, world->futures());
    }
    // Back to the contract's own item list, whose rectangles need another draw before the cursor
    // is placed again.
    LoadDetailItems(world->futures(), chart->viewAttr.detailItems, false);
    chart->DrawInfoPanel();
    // Mode 1: the click takes the price, the double click asks for an express order.
    GrapPriceMode = 1;
    main->chartPrices.clear();
    p = pointAt(13);
    chart->MsgPageMouseDown(chart->MsgPage, vcl::mbLeft, {}, p.x, p.y);
    ASSERT_EQ(main->chartPrices.size(), 1u);
    EXPECT_DOUBLE_EQ(main->chartPrices[0].second, 4520.0);
    chart->MsgPageDblClick(chart->MsgPage);
    EXPECT_EQ(main->expressOrders, 1);
    // Still one price: the double click sends the order request but does not take the price a
    // second time.
    EXPECT_EQ(main->chartPrices.size(), 1u);
    // Another mode: nothing; an inactive pane takes nothing.
    GrapPriceMode = 2;
    chart->MsgPageDblClick(chart->MsgPage);
    EXPECT_EQ(main->expressOrders, 1);
    // Mode 0 took the price on a double click before, and the cursor is still over 最高, so only the
    // inactive pane can be what stops it now.
    GrapPriceMode = 0;
    chart->active = 0;
    chart->TakeInfoPrice();
    EXPECT_EQ(main->chartPrices.size(), 1u);
    GrapPriceMode = saved;
}

TEST_F(InfoPanelTest, TheUnitRowSwitchesUnitsAndDecimals) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IpFuturesQuote(Real(world->futures()));
    Market(world->futures()).marketInfo.marketType = 4;
    // The alternative unit multiplies the price by 0.5 and prints three decimals: 4510.00 becomes
    // 2255.000 and the change of 10.00 becomes 5.000. The colour slot does not change with the
    // unit.
    chart->UnitFactor = 0.5;
    chart->UnitDecimals = 3;
    chart->HasAltUnit = true;
    std::strcpy(chart->UnitTexts[0], "美分");
    std::strcpy(chart->UnitTexts[1], "元");
    chart->DrawInfoPanel();
    const win::RECT row = chart->InfoHitRects[17];
    ASSERT_FALSE(Empty(row));
    int R = 0, wL = 0, D10 = 0;
    Measures(R, wL, D10);
    EXPECT_EQ(row.bottom - row.top, R);
    // The unit row is the last one; only a closing pixel follows it.
    EXPECT_EQ(chart->InfoPanelHeight, row.bottom + 1);
    ExpectFigures(chart, {{0, "4510.00", 20}}, "native");
    // Emptied before the click, so that the refresh message found after Pump must come from this
    // switch.
    main->received.clear();
    chart->MsgPageMouseDown(chart->MsgPage, vcl::mbLeft, {}, row.left + 2, row.top + 2);
    EXPECT_TRUE(chart->ShowAltUnit);
    ExpectFigures(chart, {{0, "2255.000", 20}, {2, "5.000", 20}}, "alternative");
    Pump();
    EXPECT_NE(std::find(main->received.begin(), main->received.end(), chartmsg::UM_REFRESH_CHARTS),
              main->received.end());
    chart->MsgPageMouseDown(chart->MsgPage, vcl::mbLeft, {}, row.left + 2, row.top + 2);
    EXPECT_FALSE(chart->ShowAltUnit);
    // Without a unit name the row is not there.
    chart->UnitTexts[0][0] = 0;
    chart->DrawInfoPanel();
    EXPECT_TRUE(Empty(chart->InfoHitRects[17]));
    Market(world->futures()).marketInfo.marketType = 1;
}

// The captions in tab order, so comparing the vectors checks order and count along with the texts.
std::vector<std::string> IpTabs(TDrawView* v) {
    std::vector<std::string> out;
    for (int i = 0; i < v->TabChooser->Tabs()->Count(); ++i) out.push_back(v->TabChooser->Tabs()->Strings(i));
    return out;
}

TEST_F(InfoPanelTest, TabsByContractAndViewAndWhatATabShows) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(IpTabs(chart), (std::vector<std::string>{"笔"}));
    chart->RelatedOptions.push_back(world->futures2());
    // 价 is asked for here as well, but the K-line chart does not offer it; the related option is
    // what adds 权.
    chart->BuildInfoTabs(true);
    EXPECT_EQ(IpTabs(chart), (std::vector<std::string>{"笔", "权"}));
    EXPECT_EQ(chart->TabChooser->TabIndex(), 0);
    EXPECT_EQ(chart->TabChooser->TabWidth(0), 6 * 2 + 24);
    // The trend view: 价 while asked for.
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewTrend, a);
    for (const STKPTR& c : {world->futures(), world->bond()}) {
        a.contract = StkRaw::From(c);
        EArray<VIEW_ATTR_15> history(20);
        auto* trend = new TDrawView(nullptr, &a, nullptr, &history, nullptr, kViewTrend);
        trend->SetBounds(0, 0, 400, 300);
        // The bond gets 资 in addition, and keeps it when 价 is dropped by BuildInfoTabs(false).
        const bool bond = c == world->bond();
        EXPECT_EQ(IpTabs(trend), bond ? (std::vector<std::string>{"笔", "价", "资"})
                                      : (std::vector<std::string>{"笔", "价"}));
        trend->BuildInfoTabs(false);
        EXPECT_EQ(IpTabs(trend), bond ? (std::vector<std::string>{"笔", "资"}) : (std::vector<std::string>{"笔"}));
        // The view was given the address of history, which ends with this round of the loop, so
        // the view has to be deleted first.
        delete trend;
    }
    // The visibility table of a tab change.
    chart->RelatedOptions.clear();
    chart->RelatedOptions.push_back(world->futures2());
    // No contract above yields all four tabs at once, so they are put in by hand to step through
    // every choice on one chart.
    chart->TabChooser->Tabs()->Clear();
    for (const char* t : {"笔", "价", "资", "权"}) chart->TabChooser->Tabs()->Add(t);
    // 笔 comes last so that its row is reached from another tab and has to bring MsgPage and the
    // first grid back, instead of merely finding the starting state.
    const struct {
        int tab;
        bool msg, grid1, price, box, grid2;
    } shows[] = {{1, false, false, true, false, false},
                 {2, true, false, false, true, false},
                 {3, true, false, false, false, true},
                 {0, true, true, false, false, false}};
    const int before = chart->TicksAgent;
    for (const auto& s : shows) {
        // Set before every change, so each tab has to end the grid cursor mode itself.
        chart->GridCursorMode = true;
        chart->ApplyTabChoice(s.tab);
        EXPECT_FALSE(chart->GridCursorMode);
        EXPECT_EQ(chart->MsgPage->Visible(), s.msg) << s.tab;
        EXPECT_EQ(chart->MyOrderPanelBox->Visible(), s.msg) << s.tab;
        EXPECT_EQ(chart->StringGrid1->Visible(), s.grid1) << s.tab;
        EXPECT_EQ(chart->PriceVolume->Visible(), s.price) << s.tab;
        EXPECT_EQ(chart->PaintBox1->Visible(), s.box) << s.tab;
        EXPECT_EQ(chart->StringGrid2->Visible(), s.grid2) << s.tab;
    }
    // 价 subscribes the ticks agent once (the K-line chart held none without a big-order filter).
    if (before == -1) {
        EXPECT_NE(chart->TicksAgent, -1);
        const int agent = chart->TicksAgent;
        // The loop has already left 价 for other tabs; choosing it again must reuse the agent and
        // not subscribe a second one.
        chart->ApplyTabChoice(1);
        EXPECT_EQ(chart->TicksAgent, agent);
        EXPECT_EQ(chart->PriceVolume->Height(), chart->Panel1->Height() - chart->TabChooser->Height());
    }
}

}  // namespace

namespace {

TEST_F(InfoPanelTest, GoldenFuturesPanelWithFiveLevelsAndTheIndexLayout) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    REALDATA& r = Real(world->futures());
    IpFuturesQuote(r);
    // Levels 6 to 10 get volumes but no prices, so the image covers a quote with depth beyond the
    // five levels that have price rows.
    for (int i = 5; i < 10; ++i) r.bid[i].volume = 30, r.ask[i].volume = 5;
    chart->DrawInfoPanel();
    Pump();
    plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    // Limits the size before the comparison, so a layout that has grown out of bounds fails here
    // with a plain number.
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "info_panel_futures");
    TTechForm* index = Open(world->otherStock());
    ASSERT_NE(index, nullptr);
    REALDATA& x = Real(world->otherStock());
    std::memset(&x, 0, sizeof x);
    // Open and low lie below the previous close, high and last above it, so prices on both sides
    // of the reference are in the image.
    x.prevClose = 300000, x.openPrice = 299000, x.highPrice = 302000, x.lowPrice = 298000, x.lastPrice = 301000;
    x.volume = 123456, x.amount = 9.87e9;
    index->DrawInfoPanel();
    Pump();
    plat::test::expectGolden(plat::test::screenshot(index->Panel1->Handle(), false), CHARTVIEW_GOLDEN_DIR,
                             "info_panel_index");
}

}  // namespace
