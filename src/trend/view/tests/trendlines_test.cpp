// The trend chart's order and position lines over the installed index-futures world: drawn and
// found on the live day only, hidden by the property bit, the end of the list, the pick-up, the
// drag within the plot and the drop through the order services, the scroll held by set limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "trade/traderrecords.h"
#include "trend/view/tests/support/trendworld.h"
#include "trend/view/trendform.h"
#include "views/viewattr.h"

namespace {

class TrendLines : public trendtest::TrendViewTest {
protected:
    void TearDown() override {
        ChartOrders() = ChartOrderServices{};
        trendtest::TrendViewTest::TearDown();
    }
    // The live price of the contract in price units.
    double LivePrice(const STKPTR& stk) {
        const REALDATA* r = GetRealRecord(stk);
        const IDS* ids = GetNameRecord(stk);
        return r && ids && ids->priceScale ? static_cast<double>(r->lastPrice) / ids->priceScale : 0;
    }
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
        TRendForm* v = Open(Index(0));
        if (!v) return nullptr;
        price = LivePrice(Index(0));
        ChartOrders().readMarks = [orders, positionVolume, this](const char* code, const char*, const STKPTR&,
                                                                  POSITION_LINE_REC* marks, int, std::vector<ORDER_LINE_REC>& out) {
            codes.push_back(code);
            out = orders;
            marks[0].side = '0';
            marks[0].volume = positionVolume;
            marks[0].averagePrice = OrderLinePriceField(price);
            marks[0].multiplier = 300;
        };
        ChartOrders().priceTick = [](const char*) { return 0.2; };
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
    EXPECT_GT(buy.y1, v->OrderLines.at(12)->y1);  // the lower price lower on the chart
    int no = -1;
    const int x = (buy.x1 + buy.x2) / 2;
    EXPECT_TRUE(v->FindOrderLineNear(x, buy.y1 + 2, &no));
    EXPECT_EQ(no, 11);
    const TSimpleLine& pos = *v->PositionLines.begin()->first;
    EXPECT_TRUE(v->FindPositionLineAt(x, pos.y1 + 4));
}

TEST_F(TrendLines, NoneOnAHistoryDayOrWithTheLinesHidden) {
    TRendForm* v = OpenWithLines({Order(11, '0', 0, 2, 0)});
    ASSERT_NE(v, nullptr);
    v = OpenWithLines({Order(11, '0', price, 2, 0)});
    ASSERT_EQ(v->OrderLines.size(), 1u);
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
    v->ShowHistoryDate(PACKED_DATETIME::Make(2017, 6, 9).Value());
    ASSERT_EQ(v->m_trend->m_days.back()->m_isHistory, 1);
    EXPECT_TRUE(v->OrderLines.empty());
    EXPECT_FALSE(v->FindOrderLineNear((line.x1 + line.x2) / 2, line.y1, &no));
    EXPECT_FALSE(v->FindPositionLineAt((line.x1 + line.x2) / 2, line.y1));
}

TEST_F(TrendLines, AnOrderWithoutVolumeEndsTheList) {
    TRendForm* v = OpenWithLines({});
    ASSERT_NE(v, nullptr);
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
    std::vector<CZorqOrderField> store(1);
    std::strncpy(store[0].InstrumentID, "IF1707", sizeof store[0].InstrumentID);
    std::snprintf(store[0].OrderRef, sizeof store[0].OrderRef, "11");
    store[0].OrderStatus = '3';
    store[0].LimitPrice = OrderLinePriceField(price) / 1000.0;
    store[0].Volume = 2;
    std::vector<std::string> calls;
    ChartOrders().getOrder = [&](int i) { return i >= 0 && i < static_cast<int>(store.size()) ? &store[i] : nullptr; };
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
    EXPECT_NEAR(dragged * 5, std::round(dragged * 5), 1e-6);
    EXPECT_FALSE(v->Timer_Com->Enabled());
    // The drop asks and modifies at the dragged price; the drag ends.
    ASSERT_TRUE(v->PickOrDropOrderLine(x, line.y1 - 20));
    ASSERT_EQ(calls.size(), 2u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "modify 0 %.1f", dragged);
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
    v->Timer_ComTimer(nullptr);
    EXPECT_DOUBLE_EQ(v->DragPrice, 3600);
    v->DragPrice = 10;
    v->m_dragPriceStep = -0.6;
    v->Timer_ComTimer(nullptr);
    EXPECT_DOUBLE_EQ(v->DragPrice, 9.4);  // no lower limit set
    r->limitDown = static_cast<int32_t>(0x80000000u);
    v->Timer_ComTimer(nullptr);
    EXPECT_NEAR(v->DragPrice, 8.8, 1e-9);
}

}  // namespace
