// The K-line chart's cross-hair, cursor labels and info window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "public/detailitems.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

// Each test writes a day file, opens a chart on it through Chart(), then sets the cursor state
// (CursorBar, CrossPoint, MousePoint) straight on the form. It calls the update or draw method by
// hand and reads the result back from label captions, label rectangles, logged GDI text or window
// pixels.
class TechCross : public ChartViewTest {
protected:
    // ChartOrders() hands out state shared beyond one fixture, and a test below installs a
    // priceTick callback in it. Resetting it here keeps that callback from reaching the next test.
    void TearDown() override {
        ChartOrders() = ChartOrderServices{};
        ChartViewTest::TearDown();
    }
    // Returns null when the chart can't be opened, so callers assert on it first. The resize comes
    // before Recalculate and PaintChart so that both work with the final client size, and Pump
    // handles the messages this leaves behind.
    TTechForm* Chart(const STKPTR& c, int w = 600, int h = 400) {
        TTechForm* chart = OpenChart(c);
        if (!chart) return nullptr;
        Resize(chart, w, h);
        chart->Recalculate();
        chart->PaintChart(true);
        Pump();
        return chart;
    }
    // Captures the strings that one DrawCursorLabels call writes, in drawing order: the value
    // label first, then the time label. With draw false the call takes the labels away again, and
    // the result is usually ignored.
    static std::vector<std::string> Texts(TTechForm* chart, bool draw) {
        plat::test::GdiLog log;
        chart->DrawCursorLabels(nullptr, draw);
        return log.texts();
    }
};

TEST_F(TechCross, InfoWindowValuesAndColours) {
    // Four different colours, so that a label's colour tells which slot it was taken from. Slot 20
    // is the rising colour, 18 the falling one, 19 the flat one, and 32 is expected on the volume.
    SystemColorTable[18] = 0x00FF00;
    SystemColorTable[19] = 0xFFFFFF;
    SystemColorTable[20] = 0x0000FF;
    SystemColorTable[32] = 0x00FFFF;
    const std::vector<KLINE_REC> bars = viewtest::WaveBars(30);
    world->writeDayFile("SQS", "cu1505", bars);
    TTechForm* chart = Chart(world->futures());
    ASSERT_NE(chart, nullptr);
    // CursorBar counts slots while the expected values come from bars[k]. The two agree because
    // all 30 bars were loaded.
    ASSERT_EQ(chart->AxisCount, 30);
    chart->Panel2->SetVisible(true);
    // Masks the colour to its 24 RGB bits, so a flag in the top byte can't upset the comparison.
    auto colourOf = [](vcl::TLabel* l) { return static_cast<uint32_t>(l->Font()->Color()) & 0xFFFFFF; };
    // No bar: every value reads "------".
    chart->CursorBar = -1;
    chart->UpdateInfoWindow();
    for (vcl::TLabel* l : {chart->Label11, chart->Label12, chart->Label13, chart->Label14, chart->Label15, chart->Label16,
                           chart->Label17, chart->Label18, chart->Label19, chart->Label20})
        EXPECT_EQ(l->Caption(), "------");
    EXPECT_EQ(chart->Label9->Caption(), "持    仓");
    // The first bar: no reference, change 0, prices in the up colour.
    chart->CursorBar = 0;
    chart->UpdateInfoWindow();
    EXPECT_EQ(chart->Label11->Caption(), "20260105");
    // Compares the caption with a plus sign followed by its own tail, so this checks the sign
    // alone. The next line checks the number: with no earlier bar the reference counts as zero,
    // and Label12 shows the whole close divided by the futures scale of 10.
    EXPECT_EQ(chart->Label12->Caption(), "+" + std::string(chart->Label12->Caption()).substr(1));
    EXPECT_DOUBLE_EQ(std::stod(std::string(chart->Label12->Caption())), bars[0].close / 10.0);
    EXPECT_EQ(chart->Label13->Caption(), "+0.00%");
    EXPECT_EQ(colourOf(chart->Label14), 0x0000FFu);
    EXPECT_EQ(colourOf(chart->Label15), 0x0000FFu);
    EXPECT_EQ(colourOf(chart->Label18), 0x00FFFFu);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u", bars[0].openInterest);
    EXPECT_EQ(chart->Label19->Caption(), buf);
    // A later bar: against the previous bar's reference (day period: settlement or close).
    for (int k : {1, 7, 29}) {
        SCOPED_TRACE(k);
        chart->CursorBar = k;
        chart->UpdateInfoWindow();
        // The expected reference comes from the same helper for the bar before k. Prices are
        // stored times 10, so a close 900 above its reference reads +90.00, while the percentage
        // needs no scale because it cancels out.
        const int32_t ref = GetRefPriceFrom(&bars[k - 1], GetNameRecord(world->futures()));
        const double change = (bars[k].close - ref) / 10.0;
        std::snprintf(buf, sizeof buf, "%+.2f", change);
        EXPECT_EQ(chart->Label12->Caption(), buf);
        std::snprintf(buf, sizeof buf, "%+.2f%%", (bars[k].close - ref) * 100.0 / ref);
        EXPECT_EQ(chart->Label13->Caption(), buf);
        // Each price label is coloured by its own price against the reference: Label14 by the
        // close, Label17 by the low. Labels of one bar may therefore differ in colour.
        EXPECT_EQ(colourOf(chart->Label14), SystemColorTable[PriceColorIndex(bars[k].close, ref)] & 0xFFFFFF);
        EXPECT_EQ(colourOf(chart->Label17), SystemColorTable[PriceColorIndex(bars[k].low, ref)] & 0xFFFFFF);
        std::snprintf(buf, sizeof buf, "%.2f", bars[k].high / 10.0);
        EXPECT_EQ(chart->Label16->Caption(), buf);
        std::snprintf(buf, sizeof buf, "%.0f", bars[k].volume);
        EXPECT_EQ(chart->Label18->Caption(), buf);
    }
    // Hidden: nothing changes.
    chart->Panel2->SetVisible(false);
    // A visible panel would turn to "------" for cursor bar -1. The captions still hold the values
    // of bar 29, which shows that the update left a hidden panel alone.
    chart->CursorBar = -1;
    chart->UpdateInfoWindow();
    EXPECT_NE(chart->Label12->Caption(), "------");
}

TEST_F(TechCross, TodaysDayBarAgainstTheLiveReferenceAndLastPrice) {
    // The market and quote records are handed out as const, and the test changes them in place.
    // This has to happen before the chart is opened and updated, since the expected values depend
    // on them.
    TMarketData* m = const_cast<TMarketData*>(FindMarket(world->futures().marketIndex));
    ASSERT_NE(m, nullptr);
    m->tradingDate.SetDate(2026, 3, 4);  // a Wednesday
    // Today's date is taken from the market's stored trading date and used for the second bar, so
    // the test doesn't depend on the machine's clock.
    const CDateTime today = m->GetTradingDayOfStored();
    ASSERT_EQ(today.year, 2026);
    // Two bars: yesterday's (an older date) and today's.
    std::vector<KLINE_REC> bars = {chartworld::DayBar(2020, 1, 2, 45000, 45500, 44800, 45200, 1000, 500, 1.0f),
                                   chartworld::DayBar(today.year, today.month, today.day, 45200, 46000, 45100, 45800)};
    world->writeDayFile("SQS", "cu1505", bars);
    REALDATA* r = const_cast<REALDATA*>(GetRealRecord(world->futures()));
    ASSERT_NE(r, nullptr);
    // Both possible references get the same value, so it doesn't matter which one the contract
    // uses. The last price of 45900 differs from the bar's close of 45800: using the close would
    // give +80.00 instead of +90.00.
    r->prevClose = r->prevSettlement = 45000;
    r->lastPrice = 45900;
    TTechForm* chart = Chart(world->futures());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->BarCount, 2);
    chart->Panel2->SetVisible(true);
    chart->CursorBar = chart->AxisCount - 1;
    chart->UpdateInfoWindow();
    // The change is the live last price against the live reference: (45900 - 45000) / 10.
    EXPECT_EQ(chart->Label12->Caption(), "+90.00");
    // (45900 - 45000) * 100 / 45000 = 2.00.
    EXPECT_EQ(chart->Label13->Caption(), "+2.00%");
    // The first bar has no reference.
    chart->CursorBar = 0;
    chart->UpdateInfoWindow();
    EXPECT_EQ(chart->Label13->Caption(), "+0.00%");
}

TEST_F(TechCross, DoubleClicksToggleTheCrossHairInTheMainPaneAndMaximiseASubPaneBelowIt) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* c = Chart(world->futures());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->PaneCount, 3);
    // Packs the point as the mouse message expects it, y in the high word and x in the low one.
    // The mask keeps a negative x from overwriting y.
    auto dbl = [&](int x, int y) {
        win::SendMessageA(c->Handle(), win::WM_LBUTTONDBLCLK, 0, static_cast<win::LPARAM>(y << 16 | (x & 0xFFFF)));
    };
    const int x = c->SlotCentre(5), y = (c->PaneRects[0].top + c->PaneRects[0].bottom) / 2;
    dbl(x, y);
    EXPECT_TRUE(c->CrossHairOn);
    EXPECT_TRUE(c->Panel2->Visible());
    EXPECT_EQ(c->CursorBar, 5);
    EXPECT_EQ(c->CrossPoint.x, x);
    // The bars start on Monday 2026-01-05 and skip weekends, so slots 0 to 4 are the 5th to the
    // 9th and slot 5 is the 12th.
    EXPECT_EQ(c->Label11->Caption(), "20260112");
    dbl(x, y);
    EXPECT_FALSE(c->CrossHairOn);
    EXPECT_FALSE(c->Panel2->Visible());
    EXPECT_EQ(c->CursorBar, -1);
    // Past the newest bar: on, without a cursor bar.
    dbl(c->SlotCentre(29) + 40, y);
    EXPECT_TRUE(c->CrossHairOn);
    EXPECT_EQ(c->CursorBar, -1);
    EXPECT_EQ(c->Label12->Caption(), "------");
    // Switches the cross-hair off again. The sub-pane part below expects it to be off and to stay
    // off.
    dbl(c->SlotCentre(29) + 40, y);
    // Below the main pane: pane 2 takes all but pane 0's share, and back.
    const double s0 = c->PaneShares[0], s1 = c->PaneShares[1], s2 = c->PaneShares[2];
    // Taken from the layout before the double click, which moves the pane's borders.
    const int inPane2 = (c->PaneRects[2].top + c->PaneRects[2].bottom) / 2;
    dbl(x, inPane2);
    EXPECT_TRUE(c->PaneMaximised);
    EXPECT_DOUBLE_EQ(c->PaneShares[0], s0);
    EXPECT_DOUBLE_EQ(c->PaneShares[1], 0.0);
    // Pane 0 keeps its share and pane 2 gets the whole rest: shares of 0.6, 0.16 and 0.24 would
    // become 0.6, 0 and 0.4.
    EXPECT_DOUBLE_EQ(c->PaneShares[2], 1.0 - s0);
    EXPECT_EQ(c->PaneRects[1].bottom, c->PaneRects[1].top);
    EXPECT_FALSE(c->CrossHairOn);
    // The second click must still land in pane 2. It goes 30 pixels lower, or 5 pixels below the
    // pane's top if that would pass its bottom.
    dbl(x, inPane2 + 30 > c->PaneRects[2].bottom ? c->PaneRects[2].top + 5 : inPane2 + 30);
    EXPECT_FALSE(c->PaneMaximised);
    EXPECT_DOUBLE_EQ(c->PaneShares[1], s1);
    EXPECT_DOUBLE_EQ(c->PaneShares[2], s2);
    EXPECT_GT(c->PaneRects[1].bottom, c->PaneRects[1].top);
}

TEST_F(TechCross, AmountsOfAStock) {
    struct Case {
        float amount;
        const char* text;
    };
    // The amount is divided by the largest unit it reaches: 12345.5 / 10000 gives 1.23万, 2e12 /
    // 1e12 gives 2.00万亿, and exactly 1e8 already takes 亿. Below 10000 it is printed plain, padded
    // to eight characters.
    const Case cases[] = {
        {100000000.0f, "1.00亿"}, {9999.5f, " 9999.50"}, {12345.5f, "1.23万"},
        {2e12f, "2.00万亿"},       {0.0f, "    0.00"},
    };
    std::vector<KLINE_REC> bars;
    // One bar per case on consecutive days, so that slot i shows the amount of case i. The axis
    // count asserted below guards this pairing.
    for (size_t i = 0; i < std::size(cases); ++i)
        bars.push_back(chartworld::DayBar(2026, 2, 2 + static_cast<int>(i), 1000, 1100, 900, 1050, 1000, 0, cases[i].amount));
    world->writeDayFile("SHA", "600000", bars);
    TTechForm* chart = Chart(world->stock());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->AxisCount, static_cast<int>(std::size(cases)));
    chart->Panel2->SetVisible(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        chart->CursorBar = static_cast<int>(i);
        chart->UpdateInfoWindow();
        EXPECT_EQ(chart->Label9->Caption(), "成交金额");
        EXPECT_EQ(chart->Label19->Caption(), cases[i].text) << i;
    }
}

TEST_F(TechCross, CursorLabelsPlaceAndText) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* chart = Chart(world->futures());
    ASSERT_NE(chart, nullptr);
    chart->CrossHairOn = true;
    const win::RECT p = chart->PaneRects[0];
    // The plot is the pane without its axis columns, and the values begin below a title row of 17
    // pixels. The middle is therefore taken between top + 17 and the bottom.
    const int left = p.left + chart->LeftAxisColumn(), right = p.right - chart->RightAxisColumn();
    const int mid = (p.top + 17 + p.bottom) / 2;
    struct Case {
        int x, y, slot;
        bool atPlotLeft;
    };
    // The point in the middle, at the right edge (the label goes to the plot's left), on the first slot.
    for (const Case& c : {Case{(left + right) / 2, mid, 3, false}, Case{right - 1, mid, 3, true}, Case{left, p.bottom - 1, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        chart->CrossPoint = win::POINT{c.x, c.y};
        chart->CursorBar = c.slot;
        const std::vector<std::string> texts = Texts(chart, true);
        ASSERT_EQ(texts.size(), 2u);
        const double h = p.bottom - p.top - 17;
        // The value is linear in y: the pane's bottom is the low end of the range and the line
        // below the title row the high end. With h = 200, a point 50 pixels above the bottom lies
        // a quarter of the way up.
        const double v = chart->PaneRanges[0][0] + (p.bottom - c.y) / h * (chart->PaneRanges[0][1] - chart->PaneRanges[0][0]);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        EXPECT_EQ(texts[0], buf);
        EXPECT_EQ(chart->ValueLabelRect.bottom, c.y);
        if (c.atPlotLeft) EXPECT_EQ(chart->ValueLabelRect.left, left);
        else EXPECT_EQ(chart->ValueLabelRect.right, right);
        EXPECT_EQ(texts[1], c.slot == 0 ? "2026-01-05(一)" : "2026-01-08(四)");
        EXPECT_EQ(chart->TimeLabelRect.top, chart->PlotRect.bottom - 16);
        EXPECT_LE(chart->TimeLabelRect.right, right);
        // Erasing sets both rectangles back, and a right edge of 0 marks a label as not shown.
        // Each case erases its labels so that the next one starts from a clear window.
        Texts(chart, false);
        EXPECT_EQ(chart->ValueLabelRect.right, 0);
        EXPECT_EQ(chart->TimeLabelRect.right, 0);
    }
    // Without a cursor bar the time label follows the mouse; with the mouse outside there is none.
    chart->CrossPoint = win::POINT{(left + right) / 2, mid};
    chart->CursorBar = -1;
    chart->MousePoint = win::POINT{chart->SlotCentre(2), mid};
    std::vector<std::string> texts = Texts(chart, true);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "2026-01-07(三)");
    Texts(chart, false);
    chart->MousePoint = win::POINT{-1, -1};
    texts = Texts(chart, true);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(chart->TimeLabelRect.right, 0);
    Texts(chart, false);
    // While an order line is dragged (without its dial) the value label shows the price the order
    // would take: the value at the point on the contract's price tick.
    ChartOrders().priceTick = [](const char* code) { return std::string(code) == "cu1505" ? 10.0 : 0.0; };
    ORDER_LINE_REC order{};
    std::memcpy(order.code, "cu1505", 6);
    order.orderNo = 7;
    order.side = '0';
    order.totalVolume = 1;
    order.storeIndex = 0;
    chart->PendingOrders = {order};
    // The dragged order is found by its number, so this must match orderNo above. The dial
    // position of -1, -1 stands for no dial.
    chart->DragOrderNo = 7;
    chart->DialX = chart->DialY = -1;
    chart->CrossPoint = win::POINT{(left + right) / 2, mid + 3};
    chart->CursorBar = 3;
    {
        const double h = p.bottom - p.top - 17;
        double v = chart->PaneRanges[0][0] +
                   (p.bottom - (mid + 3)) / h * (chart->PaneRanges[0][1] - chart->PaneRanges[0][0]);
        // Rounds to the nearest multiple of the tick: 4523.7 / 10 + 0.5 = 452.87, cut to 452,
        // gives 4520.
        v = 10.0 * std::trunc(v / 10.0 + 0.5);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        texts = Texts(chart, true);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], buf);
        Texts(chart, false);
    }
    chart->DragOrderNo = -1;
    // A point outside the plot draws nothing.
    chart->CrossPoint = win::POINT{p.left + 1, mid};
    EXPECT_TRUE(Texts(chart, true).empty());
}

TEST_F(TechCross, CrossHairDrawnTwiceRestoresTheWindow) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(60));
    TTechForm* chart = Chart(world->futures(), 400, 300);
    ASSERT_NE(chart, nullptr);
    // The reference picture, taken before any cursor drawing. The width is asserted because two
    // empty pictures would compare equal.
    const plat::test::Image before = plat::test::screenshot(chart->Handle(), false);
    ASSERT_GT(before.width, 0);
    chart->CrossHairOn = true;
    chart->CrossPoint = win::POINT{chart->SlotCentre(20), 120};
    chart->DrawCrossHair(nullptr);
    const plat::test::Image drawn = plat::test::screenshot(chart->Handle(), false);
    EXPECT_NE(drawn.px, before.px);
    // The same call with the same point undoes the first one, so CrossPoint must not change
    // between the two.
    chart->DrawCrossHair(nullptr);
    EXPECT_EQ(plat::test::screenshot(chart->Handle(), false).px, before.px);
    // Moving the cursor with labels and erasing it all leaves the picture as it was (the
    // cross-hair is on the window whenever it is on and its point lies in the plot).
    chart->CrossPoint = win::POINT{-1, -1};
    chart->MoveCursor(20, win::POINT{chart->SlotCentre(20), 120});
    EXPECT_NE(plat::test::screenshot(chart->Handle(), false).px, before.px);
    chart->MoveCursor(-1, win::POINT{-1, -1});
    // Cleared after the move, so that MoveCursor still treats the cross-hair as drawn and takes it
    // off.
    chart->CrossHairOn = false;
    const plat::test::Image after = plat::test::screenshot(chart->Handle(), false);
    // The pane titles follow the cursor: compare outside the title rows.
    auto inTitle = [&](int y) {
        for (int k = 0; k < chart->PaneCount; ++k)
            if (y >= chart->PaneRects[k].top && y < chart->PaneRects[k].top + 17) return true;
        return y < chart->PaneRects[0].top;
    };
    int differing = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) differing += !inTitle(y) && after.at(x, y) != before.at(x, y);
    EXPECT_EQ(differing, 0);
    // The pictures are written only on a mismatch, to help find the pixels that differ.
    if (differing) {
        plat::test::savePng(before, "/tmp/kc3_cross_before.png");
        plat::test::savePng(after, "/tmp/kc3_cross_after.png");
    }
}

}  // namespace
