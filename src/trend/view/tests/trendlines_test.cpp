// The trend chart's order and position lines over the installed index-futures world: drawn and
// found on the live day only, hidden by the property bit, the end of the list, the pick-up, the
// drag within the plot and the drop through the order services, the scroll held by set limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "public/configure.h"
#include "trade/traderrecords.h"
#include "trend/view/tests/support/trendworld.h"
#include "trend/view/trendform.h"
#include "views/viewattr.h"

namespace {

// Tests of the order and position lines run without a real order backend: OpenWithLines puts stub
// callbacks into the services that ChartOrders() returns, then has the view read them, and each
// test inspects the view's OrderLines and PositionLines maps or its back buffer. The stubs stay
// installed until TearDown, so a later Relayout within the same test still works with them.
class TrendLines : public trendtest::TrendViewTest {
protected:
    void TearDown() override {
        // Cleared before the base class tears down, so nothing that runs there can call a stub
        // holding this fixture's pointer or references to a test's finished locals.
        ChartOrders() = ChartOrderServices{};
        trendtest::TrendViewTest::TearDown();
    }
    // The live price of the contract in price units.
    double LivePrice(const STKPTR& stk) {
        const REALDATA* r = GetRealRecord(stk);
        const IDS* ids = GetNameRecord(stk);
        // The record holds an integer, price times priceScale. A missing record or a zero scale
        // gives 0 instead of a division by zero, so a price of 0 means that no live price was
        // found.
        return r && ids && ids->priceScale ? static_cast<double>(r->lastPrice) / ids->priceScale : 0;
    }
    // The zeroed record leaves every field not set here at 0. The index is the order's place in
    // the store, and a drop hands it to the modify service; the order number is the key in
    // OrderLines.
    static ORDER_LINE_REC Order(int32_t no, char side, double price, int total, int index) {
        ORDER_LINE_REC r{};
        std::strncpy(r.code, "IF1707", sizeof r.code);
        r.orderNo = no;
        r.side = side;
        r.offset = '0';
        r.totalVolume = total;
        r.limitPrice = OrderLinePriceField(price);
        r.storeIndex = index;
        return r;
    }
    // Orders and a position around the live price.
    TRendForm* OpenWithLines(std::vector<ORDER_LINE_REC> orders, int positionVolume = 1) {
        // The price is only known once this has run, but a caller's Order(...) arguments are
        // evaluated before the call. Tests therefore open once to learn the price and a second
        // time with orders placed around it.
        TRendForm* v = Open(Index(0));
        if (!v) return nullptr;
        price = LivePrice(Index(0));
        // The orders are captured by value because the callback outlives this call. Through the
        // captured fixture it records each code asked for and reads the price at the time of the
        // call.
        ChartOrders().readMarks = [orders, positionVolume, this](const char* code, const char*, const STKPTR&,
                                                                  POSITION_LINE_REC* marks, int, std::vector<ORDER_LINE_REC>& out) {
            codes.push_back(code);
            out = orders;
            marks[0].side = '0';
            marks[0].volume = positionVolume;
            // The average price is the live price, so the position line lies at the live price and
            // orders can be placed above or below it by a known distance.
            marks[0].averagePrice = OrderLinePriceField(price);
            marks[0].multiplier = 300;
        };
        ChartOrders().priceTick = [](const char*) { return 0.2; };
        // Open ran before the stubs were in place, so the view has to read its marks again here.
        v->RefreshOrderLines();
        return v;
    }
    double price = 0;
    std::vector<std::string> codes;
};

TEST_F(TrendLines, DrawnAndFoundOnTheLiveDay) {
    TRendForm* v = OpenWithLines({});
    ASSERT_NE(v, nullptr);
    ASSERT_GT(price, 0);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back().substr(0, 2), "IF");
    // Now with orders a few ticks either side of the live price.
    v = OpenWithLines({Order(11, '0', price - 0.4, 2, 0), Order(12, '1', price + 0.4, 1, 1)});
    ASSERT_EQ(v->OrderLines.size(), 2u);
    ASSERT_EQ(v->PositionLines.size(), 1u);
    const TSimpleLine& buy = *v->OrderLines.at(11);
    EXPECT_GT(buy.y1, v->m_paneRects[0].top);
    EXPECT_LT(buy.y1, v->m_paneRects[0].bottom);
    // Window y grows downward, so the buy at price - 0.4 must have the larger y than the sell at
    // price + 0.4.
    EXPECT_GT(buy.y1, v->OrderLines.at(12)->y1);  // the lower price lower on the chart
    int no = -1;
    const int x = (buy.x1 + buy.x2) / 2;
    // The hit test has a tolerance: 2 pixels below an order line still finds it, and further down
    // 4 pixels below a position line does.
    EXPECT_TRUE(v->FindOrderLineNear(x, buy.y1 + 2, &no));
    EXPECT_EQ(no, 11);
    const TSimpleLine& pos = *v->PositionLines.begin()->first;
    EXPECT_TRUE(v->FindPositionLineAt(x, pos.y1 + 4));
}

// The label boxes are framed in their line's colour (a colour of the user's), the text keeps its own.
TEST_F(TrendLines, TheLabelBoxesAreFramedInTheirLinesColours) {
    TRendForm* v = OpenWithLines({});
    ASSERT_NE(v, nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    struct Case {
        const char* section;
        win::COLORREF colour;
    };
    // Both colours read the same with red and blue swapped, so the comparison with the image's
    // pixels does not depend on the byte order of a COLORREF.
    const Case cases[] = {{"BuyCommisionLine", 0x00FF00}, {"BuyPositionLine", 0xFF00FF}};
    for (const Case& c : cases) {
        char text[16];
        std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(c.colour));
        cfg->WriteString(5, c.section, "Color", text);
    }
    // The order lies far enough below the position for the two boxes not to meet.
    v = OpenWithLines({Order(11, '0', price - 1.0, 2, 0)});
    ASSERT_EQ(v->OrderLines.size(), 1u);
    ASSERT_EQ(v->PositionLines.size(), 1u);
    const plat::test::Image img = plat::test::ImageOf(v->m_backBitmap);
    const int ys[] = {v->OrderLines.at(11)->y1, v->PositionLines.begin()->first->y1};
    // The order's box begins 16 pixels above its line. With the position line at 100 and the order
    // line at 118, that edge is at 102, clear of the position line.
    ASSERT_GT(ys[0] - ys[1], 17);
    for (int i = 0; i < 2; ++i) {
        const int y = ys[i];
        ASSERT_GT(y, v->m_paneRects[0].top + 33);
        // The box's top edge, 16 pixels above the line.
        int framed = 0;
        for (int x = v->m_paneRects[0].left; x < v->m_paneRects[0].right; ++x)
            if (plat::test::pixel(img, x, y - 16) == cases[i].colour) ++framed;
        EXPECT_GT(framed, 20) << cases[i].section;
    }
    // The settings are written through the shared ConfigureMgr instance, so they are blanked again
    // rather than left for later tests.
    for (const Case& c : cases) cfg->WriteString(5, c.section, "Color", "");
}

TEST_F(TrendLines, NoneOnAHistoryDayOrWithTheLinesHidden) {
    TRendForm* v = OpenWithLines({Order(11, '0', 0, 2, 0)});
    ASSERT_NE(v, nullptr);
    v = OpenWithLines({Order(11, '0', price, 2, 0)});
    ASSERT_EQ(v->OrderLines.size(), 1u);
    // A copy, not a reference: the relayout below empties OrderLines, and the old coordinates are
    // still needed to show that nothing is found there any more.
    const TSimpleLine line = *v->OrderLines.at(11);
    int no = -1;
    v->viewAttr.property |= ViewProperty::kHidePositionLines;
    v->Relayout(true);
    EXPECT_TRUE(v->OrderLines.empty());
    EXPECT_TRUE(v->PositionLines.empty());
    EXPECT_FALSE(v->FindOrderLineNear((line.x1 + line.x2) / 2, line.y1, &no));
    v->viewAttr.property &= ~ViewProperty::kHidePositionLines;
    v->Relayout(true);
    EXPECT_EQ(v->OrderLines.size(), 1u);
    // The stubs still deliver an order and a position here; it is the history day that keeps the
    // lines away.
    v->ShowHistoryDate(PACKED_DATETIME::Make(2017, 6, 9).Value());
    ASSERT_EQ(v->m_trend->m_days.back()->m_isHistory, 1);
    EXPECT_TRUE(v->OrderLines.empty());
    EXPECT_FALSE(v->FindOrderLineNear((line.x1 + line.x2) / 2, line.y1, &no));
    EXPECT_FALSE(v->FindPositionLineAt((line.x1 + line.x2) / 2, line.y1));
}

TEST_F(TrendLines, AnOrderWithoutVolumeEndsTheList) {
    TRendForm* v = OpenWithLines({});
    ASSERT_NE(v, nullptr);
    // Order 2 has volume 0 and ends the list, so order 3 is not drawn although its own volume is
    // 1.
    v = OpenWithLines({Order(1, '0', price, 1, 0), Order(2, '0', price, 0, 1), Order(3, '1', price, 1, 2)});
    EXPECT_EQ(v->OrderLines.size(), 1u);
    EXPECT_EQ(v->OrderLines.count(1), 1u);
    // No positions: no position line.
    v = OpenWithLines({Order(1, '0', price, 1, 0)}, 0);
    EXPECT_TRUE(v->PositionLines.empty());
}

TEST_F(TrendLines, PickUpDragAndDropThroughTheOrderServices) {
    TRendForm* v = OpenWithLines({});
    ASSERT_NE(v, nullptr);
    v = OpenWithLines({Order(11, '0', price, 2, 0)});
    ASSERT_EQ(v->OrderLines.size(), 1u);
    // Stands in for the order store: entry 0 matches the line's store index 0, and its OrderRef
    // matches order number 11. getOrder hands out pointers into this vector, so it must not be
    // resized while the view may use them.
    std::vector<CZorqOrderField> store(1);
    std::strncpy(store[0].InstrumentID, "IF1707", sizeof store[0].InstrumentID);
    std::snprintf(store[0].OrderRef, sizeof store[0].OrderRef, "11");
    store[0].OrderStatus = '3';
    store[0].LimitPrice = OrderLinePriceField(price) / 1000.0;
    store[0].Volume = 2;
    std::vector<std::string> calls;
    ChartOrders().getOrder = [&](int i) { return i >= 0 && i < static_cast<int>(store.size()) ? &store[i] : nullptr; };
    // A result of 0 from check and 1 from confirm let the drop go through to modify. The calls
    // list keeps the order in which confirm and modify are reached.
    ChartOrders().check = [&](const char*, double, int) { return 0; };
    ChartOrders().confirm = [&](win::HWND, const char*) {
        calls.push_back("ask");
        return 1;
    };
    ChartOrders().modify = [&](int index, double p) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "modify %d %.1f", index, p);
        calls.push_back(buf);
        return 0;
    };
    const TSimpleLine line = *v->OrderLines.at(11);
    const int x = (line.x1 + line.x2) / 2;
    // The same method picks up and drops: with no drag under way it takes the line at the point,
    // and the second call further down ends the drag there.
    ASSERT_TRUE(v->PickOrDropOrderLine(x, line.y1));
    EXPECT_EQ(v->DragOrderNo, 11);
    EXPECT_EQ(v->m_cursorIndex, 5);
    // Moved 20 pixels up inside the plot: a higher price on the tick.
    win::RECT plot{};
    v->GetMainPlotRect(plot, false);
    ASSERT_GT(line.y1 - 20, plot.top);
    EXPECT_TRUE(v->TrackOrderLineDrag(false, x, line.y1 - 20));
    const double dragged = v->DragPrice;
    EXPECT_GT(dragged, price);
    // The price must lie on the 0.2 tick, so five times it is a whole number: 3555.2 gives 17776,
    // while 3555.3 would give 17776.5.
    EXPECT_NEAR(dragged * 5, std::round(dragged * 5), 1e-6);
    // The pointer is still inside the plot, so the scroll timer stays off.
    EXPECT_FALSE(v->Timer_Com->Enabled());
    // The right button during the drag puts the dial on and off.
    win::POINT at{x, line.y1 - 20};
    // PopupContextMenu takes screen coordinates, unlike the drag methods, which take client ones.
    win::ClientToScreen(v->Handle(), &at);
    v->PopupContextMenu(at.x, at.y);
    EXPECT_GT(v->DialX, 0);
    v->PopupContextMenu(at.x, at.y);
    EXPECT_EQ(v->DialX, -1);
    EXPECT_TRUE(v->TrackOrderLineDrag(false, x, line.y1 - 20));
    // The drop asks and modifies at the dragged price; the drag ends.
    ASSERT_TRUE(v->PickOrDropOrderLine(x, line.y1 - 20));
    ASSERT_EQ(calls.size(), 2u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "modify 0 %.1f", dragged);
    // The first call is the question, the second the change; the index 0 is the store index given
    // to Order, not the order number 11.
    EXPECT_EQ(calls[1], expected);
    EXPECT_EQ(v->DragOrderNo, -1);
}

TEST_F(TrendLines, TheScrollStopsOnlyAtLimitsThatAreSet) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    REALDATA* r = GetRealRecord(Index(0));
    ASSERT_NE(r, nullptr);
    const IDS* ids = GetNameRecord(Index(0));
    const double scale = ids->priceScale;
    r->limitUp = static_cast<int32_t>(3600 * scale);
    r->limitDown = 0;
    v->DragPrice = 3599.8;
    v->m_dragPriceStep = 0.6;
    // The timer handler is called directly, one step per call, so the test needs no waiting.
    // 3599.8 + 0.6 would be 3600.4 and is held at the upper limit of 3600.
    v->Timer_ComTimer(nullptr);
    EXPECT_DOUBLE_EQ(v->DragPrice, 3600);
    v->DragPrice = 10;
    v->m_dragPriceStep = -0.6;
    v->Timer_ComTimer(nullptr);
    EXPECT_DOUBLE_EQ(v->DragPrice, 9.4);  // no lower limit set
    // The smallest 32-bit integer must not act as a lower limit either: the price goes on from 9.4
    // to 8.8.
    r->limitDown = static_cast<int32_t>(0x80000000u);
    v->Timer_ComTimer(nullptr);
    EXPECT_NEAR(v->DragPrice, 8.8, 1e-9);
}

TEST_F(TrendLines, GoldensOfTheLiveDayAndTheLinesWithTheDial) {
    // This window size keeps the chart within the 400 x 300 pixels asserted below.
    main->SetBounds(0, 0, 408, 308);
    Pump();
    TRendForm* v = OpenWithLines({}, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_LE(v->m_chartRect.right - v->m_chartRect.left, 400);
    ASSERT_LE(v->m_chartRect.bottom - v->m_chartRect.top, 300);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_live_day");
    v = OpenWithLines({Order(11, '0', price - 0.4, 2, 0), Order(12, '1', price + 0.4, 1, 1)});
    ChartOrders().priceTick = [](const char*) { return 0.2; };
    // The drag state is set by hand instead of through a pick-up, so the picture does not depend
    // on mouse positions. The relayout then draws the line and the dial into the back buffer.
    v->DragOrderNo = 12;
    v->DragPrice = price + 0.4;
    v->SetDialAnchor(200, 150);
    v->Relayout(true);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_order_lines_dial");
}

}  // namespace

namespace {

using TrendSplit = trendtest::TrendViewTest;

TEST_F(TrendSplit, ADragOfTheSplitGivesAShareWithinItsBounds) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    const int split = v->m_trend->GetVolumeTop();
    ASSERT_GT(split, 0);
    const IntRect plot = v->m_trend->GetPlotRect();
    // 3 pixels above the split line starts the drag; the release at the very top gives 0.1.
    v->FormMouseDown(v, vcl::mbLeft, vcl::TShiftState{}, 200, split - 3);
    EXPECT_TRUE(v->m_trend->IsSplitDragging());
    v->FormMouseMove(v, vcl::TShiftState{}, 200, plot.top);
    EXPECT_EQ(v->m_cursorIndex, 1);
    v->FormMouseUp(v, vcl::mbLeft, vcl::TShiftState{}, 200, plot.top);
    EXPECT_FALSE(v->m_trend->IsSplitDragging());
    EXPECT_FLOAT_EQ(v->m_trend->GetSplitShare(), 0.1f);
    // Past the bottom: 0.9.
    const int again = v->m_trend->GetVolumeTop();
    // The first drag moved the split, so its position was read again; a press at the old place
    // could miss it. The release 50 pixels below the plot would give a share above 1 and is held
    // at 0.9.
    v->FormMouseDown(v, vcl::mbLeft, vcl::TShiftState{}, 200, again);
    ASSERT_TRUE(v->m_trend->IsSplitDragging());
    v->FormMouseUp(v, vcl::mbLeft, vcl::TShiftState{}, 200, plot.bottom + 50);
    EXPECT_FLOAT_EQ(v->m_trend->GetSplitShare(), 0.9f);
    // A double click turns the cross-hair on and off.
    EXPECT_FALSE(v->m_crossOn);
    v->FormDblClick(v);
    EXPECT_TRUE(v->m_crossOn);
    v->FormDblClick(v);
    EXPECT_FALSE(v->m_crossOn);
}

}  // namespace

namespace {

using TrendCursorKeys = trendtest::TrendViewTest;

TEST_F(TrendCursorKeys, LeftAndRightMoveTheMouseCursorAPointOrATick) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    const IntRect plot = v->m_trend->GetPlotRect();
    // The handler starts from the view's remembered mouse position, which is set directly here
    // instead of by moving the real cursor.
    v->m_mouseX = plot.left + 200;
    v->m_mouseY = 5;  // above the price pane: the pane's middle
    win::WORD key = win::VK_RIGHT;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_TRUE(v->m_crossOn);
    win::POINT p{0, 0};
    win::GetCursorPos(&p);
    win::ScreenToClient(v->Handle(), &p);
    // The next point lies to the right by an amount that depends on the chart's width, so a range
    // is checked: no more than a rounding pixel back and less than 20 pixels on.
    EXPECT_GT(p.x, plot.left + 200 - 1);
    EXPECT_LT(p.x, plot.left + 200 + 20);
    EXPECT_GT(p.y, v->m_trend->m_days.front()->m_priceRect.top);
    const int after = p.x;
    // No messages are pumped between the keys, so the test passes the new position to the view
    // itself.
    v->m_mouseX = after;
    // The handler takes the key by reference; the assignment in parentheses yields the variable
    // itself and can be passed.
    v->FormKeyDown(v, (key = win::VK_LEFT), vcl::TShiftState{});
    win::GetCursorPos(&p);
    win::ScreenToClient(v->Handle(), &p);
    EXPECT_LT(p.x, after);
    // The tick chart: one tick, the mouse cursor on it, its own mouse move skipped.
    v->N16Click(v->Tickfm);
    ASSERT_GT(v->m_tick->GetTickCount(), 1);
    v->FormKeyDown(v, (key = win::VK_LEFT), vcl::TShiftState{});
    EXPECT_TRUE(v->m_crossOn);
}

}  // namespace
