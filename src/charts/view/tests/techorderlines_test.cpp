// The K-line chart's order and position lines: lines at their prices' y in the main pane with
// the label box above or below, the drag hint at the plot's right, none (and no hits) while
// hidden or in arbitrage mode, the position profit's text and colour, and the price-axis label
// rectangle of the dragged price.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "views/viewattr.h"
#include "win/gdi.h"

namespace {

class TechOrderLines : public viewtest::ChartViewTest {
protected:
    void TearDown() override {
        ChartOrders() = ChartOrderServices{};
        viewtest::ChartViewTest::TearDown();
    }
    TTechForm* View() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(60));
        TTechForm* c = OpenChart(world->futures());
        if (!c) return nullptr;
        Resize(c, 600, 400);
        c->Redraw();
        Pump();
        return c;
    }
    static ORDER_LINE_REC TolOrder(int32_t no, char side, char offset, double price, int total, int index) {
        ORDER_LINE_REC r{};
        std::memcpy(r.code, "cu1505", 6);
        r.orderNo = no;
        r.side = side;
        r.offset = offset;
        r.totalVolume = total;
        r.limitPrice = OrderLinePriceField(price);
        r.storeIndex = index;
        return r;
    }
    // A whole price at the fraction f of the main pane's range.
    static double At(TTechForm* c, double f) {
        return std::round(c->PaneRanges[0][0] + f * (c->PaneRanges[0][1] - c->PaneRanges[0][0]));
    }
    // The texts drawn by one pass of DrawOrderLines or DrawPositionLines on a memory bitmap.
    struct TolPass {
        std::vector<plat::gdi::GdiRecord> records;
        const plat::gdi::GdiRecord* text(const std::string& t) const {
            for (const auto& r : records)
                if (r.op == plat::gdi::GdiRecord::Text && r.text == t) return &r;
            return nullptr;
        }
        std::vector<win::RECT> boxes() const {
            std::vector<win::RECT> out;
            for (const auto& r : records)
                if (r.op == plat::gdi::GdiRecord::Shape && r.what == "Rectangle") out.push_back(r.rect);
            return out;
        }
    };
    template <class F>
    static TolPass Draw(F&& f) {
        TolPass pass;
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::HBITMAP bmp = win::CreateBitmap(700, 500, 1, 32, nullptr);
        win::HGDIOBJ old = win::SelectObject(dc, bmp);
        {
            plat::test::GdiLog log(dc);
            f(dc);
            log.stop();
            pass.records = log.records();
        }
        win::SelectObject(dc, old);
        win::DeleteObject(bmp);
        win::DeleteDC(dc);
        return pass;
    }
};

TEST_F(TechOrderLines, TwoOrdersGiveLinesAtTheirPricesWithTheirLabels) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    ASSERT_GT(c->PaneRanges[0][1], c->PaneRanges[0][0]);
    const double low = At(c, 0.3), high = At(c, 0.99);
    c->PendingOrders = {TolOrder(7, '0', '0', low, 2, 0), TolOrder(9, '1', '3', high, 1, 1),
                        TolOrder(11, '0', '1', low, 0, 2)};  // a total of 0 ends the list
    int yLow = 0, yHigh = 0, d = -1;
    ASSERT_TRUE(c->PriceToMainY(low, yLow, d));
    ASSERT_TRUE(c->PriceToMainY(high, yHigh, d));
    win::RECT plot{0, 0, 0, 0};
    c->GetMainPlotRect(plot, false);
    const TolPass pass = Draw([&](win::HDC dc) { c->DrawOrderLines(dc, plot, 0, 0); });
    ASSERT_EQ(c->OrderLines.size(), 2u);
    ASSERT_TRUE(c->OrderLines.count(7));
    ASSERT_TRUE(c->OrderLines.count(9));
    EXPECT_EQ(c->OrderLines[7]->y1, yLow);
    EXPECT_EQ(c->OrderLines[9]->y1, yHigh);
    EXPECT_EQ(c->OrderLines[7]->x1, plot.left);
    EXPECT_EQ(c->OrderLines[7]->x2, plot.right);
    char fmt[16], a[64], b[64];
    std::snprintf(fmt, sizeof fmt, "%%.%if", d);
    std::snprintf(a, sizeof a, fmt, low);
    std::snprintf(b, sizeof b, fmt, high);
    const plat::gdi::GdiRecord* buy = pass.text(std::string(a) + " 买开2手");
    const plat::gdi::GdiRecord* sell = pass.text(std::string(b) + " 卖平今1手");
    ASSERT_NE(buy, nullptr);
    ASSERT_NE(sell, nullptr);
    // Far from the plot's top the box is above the line, near it below.
    ASSERT_GE(yLow - plot.top - 17, 16);
    ASSERT_LT(yHigh - plot.top - 17, 16);
    EXPECT_EQ(buy->rect.top, yLow - 15);
    EXPECT_EQ(sell->rect.top, yHigh);
    EXPECT_EQ(buy->rect.left, plot.left + 4);
    const std::vector<win::RECT> boxes = pass.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].top, yLow - 16);
    EXPECT_EQ(boxes[0].bottom, yLow + 1);
    EXPECT_EQ(boxes[1].top, yHigh);
    EXPECT_EQ(boxes[1].bottom, yHigh + 16);
    // The hit tests find them where they are drawn.
    int no = -1;
    EXPECT_TRUE(c->FindOrderLineNear(plot.left + 50, yLow + 2, &no));
    EXPECT_EQ(no, 7);
    EXPECT_TRUE(c->FindOrderLineNear(plot.left + 50, yHigh, &no));
    EXPECT_EQ(no, 9);
    // A whole repaint of the chart draws them too.
    c->OrderLines.clear();
    c->Redraw();
    EXPECT_EQ(c->OrderLines.size(), 2u);
}

TEST_F(TechOrderLines, TheDraggedOrderFollowsTheDialWithItsHintAtThePlotsRight) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    const double price = At(c, 0.5), moved = At(c, 0.4);
    c->PendingOrders = {TolOrder(7, '0', '0', price, 2, 0)};
    win::RECT plot{0, 0, 0, 0};
    c->GetMainPlotRect(plot, false);
    c->DragOrderNo = 7;
    c->DialX = 200;
    c->DialY = 200;
    c->DragPrice = moved;
    const TolPass pass = Draw([&](win::HDC dc) { c->DrawOrderLines(dc, plot, 0, 0); });
    int y = 0, d = 0;
    ASSERT_TRUE(c->PriceToMainY(moved, y, d));
    ASSERT_TRUE(c->OrderLines.count(7));
    EXPECT_EQ(c->OrderLines[7]->y1, y);
    const plat::gdi::GdiRecord* hint = pass.text("鼠标右键关放大镜，ESC键取消");
    ASSERT_NE(hint, nullptr);
    EXPECT_GT(hint->rect.left, plot.left + (plot.right - plot.left) / 3);
    EXPECT_LT(hint->rect.left, plot.right - 56);
    EXPECT_EQ(hint->rect.top, y - 15);
    // With the dial hidden the hint says how to open it.
    c->DialX = c->DialY = -1;
    const TolPass open = Draw([&](win::HDC dc) { c->DrawOrderLines(dc, plot, 0, 0); });
    EXPECT_NE(open.text("鼠标右键开放大镜，ESC键取消"), nullptr);
    c->DragOrderNo = -1;
}

TEST_F(TechOrderLines, HiddenOrInArbitrageModeNoLinesAndNoHits) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    const double price = At(c, 0.5);
    c->PendingOrders = {TolOrder(7, '0', '0', price, 2, 0)};
    c->PositionMarks[0].side = '0';
    c->PositionMarks[0].volume = 1;
    c->PositionMarks[0].averagePrice = OrderLinePriceField(price);
    c->PositionMarks[0].multiplier = 5;
    c->Redraw();
    ASSERT_EQ(c->OrderLines.size(), 1u);
    ASSERT_EQ(c->PositionLines.size(), 1u);
    const int y = c->OrderLines[7]->y1;
    int no = -1;
    EXPECT_TRUE(c->FindOrderLineNear(100, y, &no));
    EXPECT_TRUE(c->FindPositionLineAt(100, y));
    // The chart's switch: nothing drawn, and lines left from before are not hit.
    c->viewAttr.property |= ViewProperty::kHidePositionLines;
    EXPECT_FALSE(c->FindOrderLineNear(100, y, &no));
    EXPECT_EQ(no, -1);
    EXPECT_FALSE(c->FindPositionLineAt(100, y));
    c->Redraw();
    EXPECT_TRUE(c->OrderLines.empty());
    EXPECT_TRUE(c->PositionLines.empty());
    c->viewAttr.property &= ~ViewProperty::kHidePositionLines;
    c->Redraw();
    ASSERT_EQ(c->OrderLines.size(), 1u);
    // Arbitrage mode: none drawn, none hit.
    c->SetArbitrage(world->futures2(), 0, 0, true);
    ASSERT_TRUE(c->InArbitrageMode());
    EXPECT_FALSE(c->FindOrderLineNear(100, y, &no));
    EXPECT_FALSE(c->FindPositionLineAt(100, y));
    c->OrderLines.clear();
    c->PositionLines.clear();
    c->Redraw();
    EXPECT_TRUE(c->OrderLines.empty());
    EXPECT_TRUE(c->PositionLines.empty());
}

TEST_F(TechOrderLines, PositionProfitIsWrittenInItsColour) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    const double avg = At(c, 0.5), avg2 = At(c, 0.3), last = avg + 50;  // the short side loses
    POSITION_LINE_REC& longs = c->PositionMarks[0];
    longs.side = '0';
    longs.volume = 2;
    longs.averagePrice = OrderLinePriceField(avg);
    longs.multiplier = 5;
    POSITION_LINE_REC& shorts = c->PositionMarks[1];
    shorts.side = '1';
    shorts.volume = 1;
    shorts.averagePrice = OrderLinePriceField(avg2);
    shorts.multiplier = 5;
    win::RECT plot{0, 0, 0, 0};
    c->GetMainPlotRect(plot, false);
    const TolPass pass = Draw([&](win::HDC dc) { c->DrawPositionLines(dc, plot, 0, 0, last); });
    EXPECT_EQ(c->PositionLines.size(), 2u);
    int y = 0, d = 0;
    ASSERT_TRUE(c->PriceToMainY(avg, y, d));
    char fmt[16], text[64];
    std::snprintf(fmt, sizeof fmt, "%%.%if 买2手", d);
    std::snprintf(text, sizeof text, fmt, avg);
    const plat::gdi::GdiRecord* position = pass.text(text);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->color & 0xFFFFFF, SystemColorTable[44] & 0xFFFFFF);
    // (last - avg) x 2 x 5 for the long side; the short side's sign is turned.
    char gain[32], other[32];
    std::snprintf(gain, sizeof gain, "盈%.0f", 50.0 * 2 * 5);
    const double shortProfit = (last - avg2) * -1 * 5;
    std::snprintf(other, sizeof other, "%s%.0f", shortProfit >= 0 ? "盈" : "亏", std::fabs(shortProfit));
    const plat::gdi::GdiRecord* g = pass.text(gain);
    const plat::gdi::GdiRecord* l = pass.text(other);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(g->color & 0xFFFFFF, SystemColorTable[2] & 0xFFFFFF);
    EXPECT_GT(g->rect.left, position->rect.left);
    EXPECT_EQ(g->rect.top, position->rect.top);
    EXPECT_EQ(l->color & 0xFFFFFF, SystemColorTable[shortProfit >= 0 ? 2 : 1] & 0xFFFFFF);
    // Without a last price there is no profit: "盈0".
    const TolPass none = Draw([&](win::HDC dc) { c->DrawPositionLines(dc, plot, 0, 0, 0); });
    EXPECT_NE(none.text("盈0"), nullptr);
}

TEST_F(TechOrderLines, ThePriceLabelBesideTheAxisFollowsTheAxisSide) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    const double price = At(c, 0.5);
    int y = 0, d = 0;
    ASSERT_TRUE(c->PriceToMainY(price, y, d));
    const win::RECT& pane = c->PaneRects[0];
    const int width = c->Panel2 ? c->Panel2->Width() : 0;
    struct Case {
        bool right;
    } cases[] = {{false}, {true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.right);
        if (k.right) c->viewAttr.property |= ViewProperty::kAxisRight;
        else c->viewAttr.property &= ~ViewProperty::kAxisRight;
        win::RECT r{1, 2, 3, 4};
        c->GetPriceLabelRect(r, price);
        const int left = k.right ? pane.right - c->AxisWidth + 1 : pane.left + 1;
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right, left + width);
        EXPECT_EQ(r.top, y - 55);
        EXPECT_EQ(r.bottom, y + 55);
    }
    // A price outside the pane's range leaves the rectangle as it was.
    for (double outside : {c->PaneRanges[0][1] + 100, c->PaneRanges[0][0] - 100, std::nan("")}) {
        win::RECT r{1, 2, 3, 4};
        c->GetPriceLabelRect(r, outside);
        EXPECT_EQ(r.left, 1);
        EXPECT_EQ(r.top, 2);
        EXPECT_EQ(r.right, 3);
        EXPECT_EQ(r.bottom, 4);
    }
    // The drag price's rectangle (the base's form of the call).
    c->DragPrice = price;
    win::RECT r{0, 0, 0, 0};
    c->GetPriceLabelRect(r);
    EXPECT_EQ(r.top, y - 55);
}

TEST_F(TechOrderLines, PickUpMoveTheDialAndTheRelease) {
    TTechForm* c = View();
    ASSERT_NE(c, nullptr);
    ChartOrders().priceTick = [](const char*) { return 10.0; };
    // No order store: the order is gone by the drop.
    const double price = At(c, 0.5);
    c->PendingOrders = {TolOrder(7, '0', '0', price, 2, 0)};
    c->Redraw();
    ASSERT_TRUE(c->OrderLines.count(7));
    const int y = c->OrderLines[7]->y1;
    win::RECT plot{0, 0, 0, 0};
    c->GetMainPlotRect(plot, false);
    const int x = (plot.left + plot.right) / 2;
    // A release off the line picks nothing up; on it, the drag starts at the order's price.
    EXPECT_FALSE(c->OrderLineMouseUp(vcl::mbLeft, x, y + 20));
    EXPECT_FALSE(c->OrderLineMouseUp(vcl::mbRight, x, y));
    EXPECT_EQ(c->DragOrderNo, -1);
    ASSERT_TRUE(c->OrderLineMouseUp(vcl::mbLeft, x, y));
    EXPECT_EQ(c->DragOrderNo, 7);
    EXPECT_EQ(c->DialX, -1);
    EXPECT_DOUBLE_EQ(c->DragPrice, price);
    // Moves set the price at the pointer, on the tick.
    EXPECT_TRUE(c->OrderLineMouseMove(x, y - 30));
    double expected = 0;
    ASSERT_TRUE(c->MainYToPrice(y - 30, expected));
    RoundToStep(expected, 10);
    EXPECT_DOUBLE_EQ(c->DragPrice, expected);
    EXPECT_GT(c->DragPrice, price);
    ASSERT_TRUE(c->OrderLines.count(7));
    EXPECT_EQ(c->OrderLines[7]->y1, y - 30);  // the line follows the pointer
    // The right button shows the dial; moves then keep the price; a second right click hides
    // it and the line follows the pointer again.
    win::POINT screen{x, y};
    win::ClientToScreen(c->Handle(), &screen);
    c->PopupContextMenu(screen.x, screen.y);
    ASSERT_GT(c->DialX, 0);
    const double kept = c->DragPrice;
    c->OrderLineMouseMove(x, y + 40);
    EXPECT_DOUBLE_EQ(c->DragPrice, kept);
    win::POINT below{x, y + 40};
    win::ClientToScreen(c->Handle(), &below);
    c->PopupContextMenu(below.x, below.y);
    EXPECT_EQ(c->DialX, -1);
    ASSERT_TRUE(c->MainYToPrice(y + 40, expected));
    RoundToStep(expected, 10);
    EXPECT_DOUBLE_EQ(c->DragPrice, expected);
    // The order is gone by the release: the drag ends without a change.
    EXPECT_TRUE(c->OrderLineMouseUp(vcl::mbLeft, x, y + 40));
    EXPECT_EQ(c->DragOrderNo, -1);
    win::ClipCursor(nullptr);
}

TEST_F(TechOrderLines, GoldenOrderAndPositionLinesWithTheDial) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(60));
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->Redraw();
    Pump();
    const double buy = At(c, 0.35), sell = At(c, 0.8), avg = At(c, 0.55);
    c->PendingOrders = {TolOrder(7, '0', '0', buy, 2, 0), TolOrder(9, '1', '1', sell, 1, 1)};
    c->PositionMarks[0].side = '0';
    c->PositionMarks[0].volume = 3;
    c->PositionMarks[0].averagePrice = OrderLinePriceField(avg);
    c->PositionMarks[0].multiplier = 5;
    GetRealRecord(world->futures())->lastPrice = static_cast<int32_t>((avg + 20) * 10);
    // The buy line picked up and moved onto the dial, the pointer on its centre.
    win::RECT plot{0, 0, 0, 0};
    c->GetMainPlotRect(plot, false);
    c->DragOrderNo = 7;
    c->DragPrice = buy;
    c->SetDialAnchor((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2);
    win::POINT centre{c->DialX, c->DialY};
    win::ClientToScreen(c->Handle(), &centre);
    win::SetCursorPos(centre.x, centre.y);
    c->Redraw();
    Pump();
    const plat::test::Image img = plat::test::screenshot(c->Handle(), false);
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "kline_order_lines_dial");
    c->DragOrderNo = -1;
    c->DialX = c->DialY = -1;
}

}  // namespace
