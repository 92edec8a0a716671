// The chart-view base's order and position lines: styles and pens, hit tests (a local-link line
// never picked up), the dial's anchor and snapping, and the drop of a dragged order line against
// an order store that changed during the drag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "charts/view/techfm.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trade/traderrecords.h"
#include "trend/comlineprop.h"
#include "win/gdi.h"

namespace {

// Drives the chart's order-line and position-line code with hand-made orders and checks what it
// draws, hits, snaps and sends. Most tests open one chart, put order records straight into its
// pending list and call its methods directly, without mouse events. Where a drop is tested, the
// order services are replaced by functions over a vector the fixture owns, and each check,
// question, change and error is logged as text, so a test can compare both the calls and their
// order. A drop answers 1 when the drag is over and 0 when it goes on.
class OrderLines : public viewtest::ChartViewTest {
protected:
    // The services are shared by the whole process and hold functions that capture this fixture.
    // They are emptied before the base class takes its world down, so nothing can call into a
    // fixture that is gone.
    void TearDown() override {
        ChartOrders() = ChartOrderServices{};
        viewtest::ChartViewTest::TearDown();
    }
    // A null chart is only reported here, because the fatal ASSERT macros need a function
    // returning void.
    TTechForm* View() {
        // With bars: the K-line chart finds its lines only while it has a time axis.
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* c = OpenChart(world->futures());
        EXPECT_NE(c, nullptr);
        return c;
    }
    // The record is zeroed first, since only the six letters of the code are copied, without a
    // terminator. The price goes in as whole thousandths, so 45000 is held as 45000000. An index
    // of -1 stands for an order of the local link, which has no place in the store.
    static ORDER_LINE_REC Order(int32_t no, char side, double price, int total, int traded, int index) {
        ORDER_LINE_REC r{};
        std::memcpy(r.code, "cu1505", 6);
        r.orderNo = no;
        r.side = side;
        r.offset = '0';
        r.totalVolume = total;
        r.tradedVolume = traded;
        r.limitPrice = OrderLinePriceField(price);
        r.storeIndex = index;
        return r;
    }
    // The store keeps the order number as text, while the chart's record has it as an integer; the
    // two must agree for the order to be found again.
    static CZorqOrderField Stored(int32_t no, double price, int volume, int traded) {
        CZorqOrderField o{};
        std::memcpy(o.InstrumentID, "cu1505", 6);
        std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", no);
        o.OrderStatus = '3';
        o.SubmitStatus = '0';
        o.LimitPrice = price;
        o.Volume = volume;
        o.VolumeTraded = traded;
        return o;
    }
    // The order services over a store the test owns; the calls they saw.
    void UseStore(double tick = 10) {
        // This is a reference to the shared services, so the assignments below take effect at once
        // and last until TearDown.
        ChartOrderServices& s = ChartOrders();
        // An index outside the store gives null, as for an order that is gone. The pointer is good
        // only until the test assigns a new store.
        s.getOrder = [this](int i) { return i >= 0 && i < static_cast<int>(store.size()) ? &store[i] : nullptr; };
        s.priceTick = [tick](const char*) { return tick; };
        s.check = [this](const char*, double price, int volume) {
            // The price is cut to a whole number to keep the log easy to compare, so tests reading
            // this log use whole prices.
            calls.push_back("check " + std::to_string(static_cast<int>(price)) + " " + std::to_string(volume));
            return checkResult;
        };
        s.confirm = [this](win::HWND, const char* text) {
            calls.push_back(std::string("ask ") + text);
            return answer;
        };
        s.modify = [this](int index, double price) {
            calls.push_back("modify " + std::to_string(index) + " " + std::to_string(static_cast<int>(price)));
            return 0;
        };
        s.showError = [this](win::HWND, int code) { calls.push_back("error " + std::to_string(code)); };
    }
    std::vector<CZorqOrderField> store;
    std::vector<std::string> calls;
    // A check result other than 0 is a refusal and is passed on as the error code. For the
    // question, 1 accepts the change and 2 declines it.
    int checkResult = 0, answer = 1;
};

TEST_F(OrderLines, StyleNamesAreExact) {
    EXPECT_EQ(TDrawView::ParseLineStyle("dash"), 0);
    EXPECT_EQ(TDrawView::ParseLineStyle("DashDotDot"), 4);
    EXPECT_EQ(TDrawView::ParseLineStyle(""), 0);
    // The round trip from number to name and back holds for 0 to 4, so the five names must all
    // differ. Unknown input falls back on both sides: text to 0, a number such as 9 to Solid.
    for (int s = 0; s <= 4; ++s) EXPECT_EQ(TDrawView::ParseLineStyle(TDrawView::StyleName(s)), s);
    EXPECT_STREQ(TDrawView::StyleName(9), "Solid");
}

TEST_F(OrderLines, ColoursAndWidthsOfTheSettings) {
    TTechForm* c = View();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    SystemColorTable[43] = 0x123456;
    SystemColorTable[44] = 0x654321;
    // Starting values no setting gives, so the checks after the first call prove that all three
    // outputs were written.
    uint8_t style = 9;
    int32_t width = -1;
    win::COLORREF colour = 0;
    // Nothing is configured for kind 1, so the defaults show: style 0, width 0 and the colour of
    // table entry 43. Kind 5, a position line, starts with width 2 and entry 44 instead.
    c->ReadLineStyle(1, style, width, colour);
    EXPECT_EQ(style, 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(colour, 0x123456u);
    c->ReadLineStyle(5, style, width, colour);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(colour, 0x654321u);
    cfg->WriteString(5, "SellCommisionLine", "Color", "0000ff");
    cfg->WriteString(5, "SellCommisionLine", "Style", "Dot");
    cfg->WriteInt(5, "SellCommisionLine", "Width", 3);
    c->ReadLineStyle(2, style, width, colour);
    EXPECT_EQ(colour & 0xFF, 255u);
    EXPECT_EQ(style, 2);
    EXPECT_EQ(width, 3);
    // An empty colour counts as not set and brings back the table's colour, not black.
    cfg->WriteString(5, "SellCommisionLine", "Color", "");
    c->ReadLineStyle(2, style, width, colour);
    EXPECT_EQ(colour, 0x123456u);
    // A width the property dialog cannot give (its widths are 1 to 5) is held to that range.
    const struct {
        const char* text;
        // The lower bound is 0, not 1, because 0 is also the width of an order line without
        // settings. The two extreme texts check that the limit holds at the ends of the 32-bit
        // range.
        int32_t width;
    } widths[] = {{"2147483647", 5}, {"6", 5}, {"-7", 0}, {"-2147483648", 0}, {"5", 5}};
    for (const auto& w : widths) {
        cfg->WriteString(5, "SellCommisionLine", "Width", w.text);
        c->ReadLineStyle(2, style, width, colour);
        EXPECT_EQ(width, w.width) << w.text;
    }
}

TEST_F(OrderLines, DashPensCarryTheirPattern) {
    win::HPEN pen = TDrawView::CreateLinePen(1, 2, 0xFFFFFF);
    ASSERT_NE(pen, nullptr);
    win::EXTLOGPEN p{};
    ASSERT_GT(win::GetObjectA(pen, sizeof p, &p), 0);
    EXPECT_EQ(p.elpPenStyle & win::PS_STYLE_MASK, static_cast<win::DWORD>(win::PS_USERSTYLE));
    // Two entries are one dash and one gap, repeated along the line.
    EXPECT_EQ(p.elpNumEntries, 2u);
    // Drawn: 18 pixels on, 9 off.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    // The bitmap is made with 32 bits a pixel, because one compatible with a fresh memory DC would
    // be monochrome.
    win::HBITMAP bmp = win::CreateBitmap(120, 20, 1, 32, nullptr);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    win::RECT all{0, 0, 120, 20};
    win::HBRUSH black = win::CreateSolidBrush(0);
    win::FillRect(dc, &all, black);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::MoveToEx(dc, 0, 10, nullptr);
    win::LineTo(dc, 110, 10);
    std::string row;
    for (int x = 0; x < 60; ++x) row += (win::GetPixel(dc, x, 10) & 0xFFFFFF) ? '#' : '.';
    // 18 on and 9 off: a period of 27 (the round ends of the width-2 pen take a pixel of each gap
    // end).
    const size_t gap1 = row.find('.'), gap2 = row.find('.', row.find('#', gap1));
    ASSERT_NE(gap1, std::string::npos);
    ASSERT_NE(gap2, std::string::npos);
    EXPECT_EQ(gap2 - gap1, 27u) << row;
    EXPECT_GE(gap1, 18u) << row;
    EXPECT_GE(row.find('#', gap1) - gap1, 6u) << row;
    // The old pen and bitmap go back first, since GDI objects must not be deleted while selected
    // into a DC.
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(black);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    win::DeleteObject(pen);
}

TEST_F(OrderLines, HitTestsOfOrderAndPositionLines) {
    TTechForm* c = View();
    // Order 9 has store index -1 and is therefore the local link's order.
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0), Order(9, '1', 45100, 1, 0, -1)};
    // The lines are keyed by order number, which is how a hit leads back to its order.
    c->OrderLines[7] = std::make_unique<TSimpleLine>(10, 100, 300, 100, 0);
    c->OrderLines[9] = std::make_unique<TSimpleLine>(10, 200, 300, 200, 0);
    c->PositionLines[std::make_unique<TSimpleLine>(10, 150, 300, 150, 0)] = '0';
    int no = 0;
    // An order line is caught up to 3 pixels away: 103 hits the line at 100, 104 misses. A miss
    // also sets the number to -1, so no earlier hit is left in it.
    EXPECT_TRUE(c->FindOrderLineNear(50, 103, &no));
    EXPECT_EQ(no, 7);
    EXPECT_FALSE(c->FindOrderLineNear(50, 104, &no));
    EXPECT_EQ(no, -1);
    // The local link's line is drawn but never hit.
    EXPECT_FALSE(c->FindOrderLineNear(50, 200, &no));
    // Position lines reach further, 5 pixels, so 155 hits the line at 150 and 156 does not. The
    // last point is at the right height but past the line's end at x = 300.
    EXPECT_TRUE(c->FindPositionLineAt(50, 155));
    EXPECT_FALSE(c->FindPositionLineAt(50, 156));
    EXPECT_FALSE(c->FindPositionLineAt(400, 150));
    EXPECT_EQ(c->GetOrderSide(9), '1');
    // An unknown order gives the number 0, which is not the character '0' of a buy order.
    EXPECT_EQ(c->GetOrderSide(8), 0);
    // The argument picks the kind: 0 drops the order lines and leaves the position lines, 1 drops
    // the position lines.
    c->ClearOrderLines(0);
    EXPECT_TRUE(c->OrderLines.empty());
    EXPECT_FALSE(c->PositionLines.empty());
    c->ClearOrderLines(1);
    EXPECT_TRUE(c->PositionLines.empty());
}

TEST_F(OrderLines, StepsTicksAndColours) {
    double v = 3.14;
    // 3.14 / 0.2 is 15.7, which rounds to 16 steps, or 3.2. The negative value must round away
    // from zero in the same way.
    RoundToStep(v, 0.2);
    EXPECT_NEAR(v, 3.2, 1e-9);
    v = -3.14;
    RoundToStep(v, 0.2);
    EXPECT_NEAR(v, -3.2, 1e-9);
    // Each colour channel is averaged by itself and rounded down: (0 + 255) / 2 = 127, or 0x7F,
    // while (255 + 1) / 2 = 128, or 0x80.
    EXPECT_EQ(MidColor(0x000000, 0xFFFFFF), 0x7F7F7Fu);
    EXPECT_EQ(MidColor(0x0000FF, 0x000001), 0x000080u);
    const struct {
        double tick;
        int decimals;
    } rows[] = {{0.2, 1}, {0.25, 1}, {0.05, 2}, {0.01, 2}, {1, 0}, {5, 0}};
    for (const auto& r : rows) EXPECT_EQ(TickDecimals(r.tick), r.decimals) << r.tick;
    // Prices become whole thousandths by rounding. Cutting instead would turn 0.9999 thousandths
    // into 0, and could lose one from a price such as 3550.2 that has no exact binary form.
    EXPECT_EQ(OrderLinePriceField(3550.2), 3550200);
    EXPECT_EQ(OrderLinePriceField(0.0009999), 1);
}

TEST_F(OrderLines, DialAnchorAndSnapping) {
    TTechForm* c = View();
    UseStore(10);
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0)};
    c->DragOrderNo = 7;
    // Near the corner the centre is held at 79, 79 instead of following the pointer.
    c->SetDialAnchor(10, 10);
    EXPECT_EQ(c->DialX, 79);
    EXPECT_EQ(c->DialY, 79);
    c->SetDialAnchor(200, 150);
    c->DragPrice = 45000;
    c->SnapDragPrice(130);  // 20 above the centre: one mark up
    EXPECT_DOUBLE_EQ(c->DragPrice, 45010);
    // The marks are 17 pixels apart and count from the current drag price, not from the order's.
    // This point is 5 pixels past the third mark down, so 45010 - 3 x 10 = 44980.
    c->SnapDragPrice(150 + 17 * 3 + 5);
    EXPECT_DOUBLE_EQ(c->DragPrice, 44980);
    c->SnapDragPrice(150 + 400);  // too far from every mark
    EXPECT_DOUBLE_EQ(c->DragPrice, 44980);
}

TEST_F(OrderLines, DropAtThePresentPriceAsksNothing) {
    TTechForm* c = View();
    UseStore();
    store = {Stored(7, 45000, 2, 0)};
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0)};
    c->DragOrderNo = 7;
    c->DragPrice = 45000;
    // The drag ends as done without even the pre-check, since there is nothing to change.
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OrderLines, DropAsksThenModifiesTheOrderFoundAgain) {
    TTechForm* c = View();
    UseStore();
    // Drawn at store index 0; the store was reshuffled during the drag.
    store = {Stored(3, 44000, 1, 0), Stored(5, 44500, 1, 0), Stored(7, 45000, 2, 0)};
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0)};
    c->DragOrderNo = 7;
    c->DragPrice = 45020;
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    ASSERT_EQ(calls.size(), 3u);
    // The order of the calls matters: the pre-check first, then the question, and the change only
    // after a yes.
    EXPECT_EQ(calls[0], "check 45020 2");
    EXPECT_NE(calls[1].find("45020.000"), std::string::npos);
    EXPECT_EQ(calls[2], "modify 2 45020");
    // Declined: the drag goes on and nothing is sent.
    calls.clear();
    answer = 2;
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 0);
    ASSERT_EQ(calls.size(), 2u);
    // A failed pre-check is reported and the drag goes on.
    calls.clear();
    checkResult = 101;
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 0);
    ASSERT_EQ(calls.size(), 2u);
    // The error comes directly after the check, so the user is not asked about a change already
    // refused.
    EXPECT_EQ(calls[1], "error 101");
}

TEST_F(OrderLines, AnOrderFilledOrGoneDuringTheDragEndsIt) {
    TTechForm* c = View();
    UseStore();
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0)};
    c->DragOrderNo = 7;
    c->DragPrice = 45020;
    // The chart's record still says 0 traded. The difference alone ends the drag, before any check
    // or question.
    store = {Stored(7, 45000, 2, 1)};  // partly filled since the refresh
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    store = {Stored(7, 45000, 2, 2)};
    store[0].OrderStatus = '0';  // all traded
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    store.clear();  // gone
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    c->PendingOrders.clear();  // no longer on the chart
    EXPECT_EQ(c->ConfirmOrderLineDrag(), 1);
    // One look at the log covers all four drops above, as none of them may reach the services.
    EXPECT_TRUE(calls.empty());
}

TEST_F(OrderLines, RefreshAsksForTheTradeCodeOnly) {
    TTechForm* c = View();
    std::vector<std::string> asked;
    ChartOrders().readMarks = [&](const char* code, const char* second, const STKPTR&, POSITION_LINE_REC* marks, int n,
                                  std::vector<ORDER_LINE_REC>& orders) {
        asked.push_back(std::string(code) + "|" + second);
        EXPECT_EQ(n, 4);
        marks[0].volume = 3;
        orders.push_back(Order(1, '0', 45000, 1, 0, 0));
    };
    // Leftovers are planted here, so the empty list and the zero volume below prove that the
    // refresh clears them.
    c->PendingOrders = {Order(7, '0', 45000, 2, 0, 0)};
    c->PositionMarks[1].volume = 9;
    c->RefreshOrderLines();
    // The K-line chart's copper has no trade code: emptied, nothing asked.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(c->PendingOrders.empty());
    // The braces make a copy of the field, because the macro takes its arguments by reference.
    EXPECT_EQ(int32_t{c->PositionMarks[1].volume}, 0);
    // The bond future has a trade code, so from here the callback is asked and its marks and
    // orders reach the chart.
    c->viewAttr.contract = StkRaw::From(world->bondFutures());
    c->RefreshOrderLines();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "TF1509|");
    EXPECT_EQ(c->PendingOrders.size(), 1u);
    EXPECT_EQ(int32_t{c->PositionMarks[0].volume}, 3);
}

TEST_F(OrderLines, TheDialAndThePriceBoxDrawOnTheirBitmap) {
    TTechForm* c = View();
    UseStore(0.2);
    c->PendingOrders = {Order(7, '0', 3550.2, 2, 0, 0)};
    c->DragOrderNo = 7;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateBitmap(300, 300, 1, 32, nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    win::RECT all{0, 0, 300, 300};
    win::HBRUSH black = win::CreateSolidBrush(0);
    win::FillRect(dc, &all, black);
    SystemColorTable[11] = 0x00FF00;
    c->SetDialAnchor(150, 150);
    c->DrawDragDial(dc, 3550.2);
    // The dial's ring passes 72 pixels right of its centre, in the colour of table entry 11.
    EXPECT_EQ(win::GetPixel(dc, 150 + 72, 150) & 0xFFFFFF, 0x00FF00u);
    c->DrawPriceScaleBox(dc, win::RECT{10, 10, 80, 120}, 3550.2);
    // An empty rectangle must simply be survived; neither price box has its pixels checked.
    c->DrawPriceScaleBox(dc, win::RECT{0, 0, 0, 0}, 3550.2);
    win::SelectObject(dc, old);
    win::DeleteObject(black);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
}

TEST_F(OrderLines, PropertyDialogWritesTheKindOnOkOnly) {
    TTechForm* c = View();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    std::vector<std::string> captions;
    // The dialog shown modally: the boxes changed, then 取消 or 确定.
    auto answer = [&](bool ok) {
        plat::test::expectModal<TComLinePropertyDlg>([&captions, ok](TComLinePropertyDlg& d) {
            captions.push_back(d.Caption().c_str());
            d.ComboBox_Style->SetItemIndex(3);
            d.ComboBox_Width->SetItemIndex(1);
            (ok ? d.OK : d.Cancel)->Click();
        });
    };
    c->PropertyLineSide = '1';
    answer(false);
    c->CLPropertyClick(nullptr);
    // The fallback text comes back, which shows that cancelling wrote nothing.
    EXPECT_EQ(cfg->GetString(5, "SellCommisionLine", "Style", "none"), "none");
    answer(true);
    c->CLPropertyClick(nullptr);
    EXPECT_EQ(cfg->GetString(5, "SellCommisionLine", "Style", "none"), "DashDot");
    // The width list starts at 1, so item 1 means width 2.
    EXPECT_EQ(cfg->GetInt(5, "SellCommisionLine", "Width", 0), 2);
    EXPECT_EQ(cfg->GetString(5, "SellCommisionLine", "Color", "").size(), 6u);
    c->PropertyLineSide = '0';
    answer(true);
    c->PLPropertyClick(nullptr);
    EXPECT_EQ(cfg->GetString(5, "BuyPositionLine", "Style", "none"), "DashDot");
    EXPECT_TRUE(plat::test::unmetModals().empty());
    // The cancelled dialog counts too, so the position line's caption is the third.
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[0], "委托线属性");
    EXPECT_EQ(captions[2], "持仓线属性");
    ASSERT_NE(c->LineMenu(false), nullptr);
    EXPECT_EQ(c->LineMenu(false), c->PopupMenu3);
    EXPECT_NE(c->CLProperty, nullptr);
    EXPECT_NE(c->LineMenu(true), c->PopupMenu3);
}

}  // namespace
