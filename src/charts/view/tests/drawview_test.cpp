// The chart-view base: the command strip, the side panel's room, the base's messages, the
// foreign-futures unit settings and the paging list a chart holds.
#include <gtest/gtest.h>

#include "orderpanels/orderpanelmgr.h"
#include "orderpanels/panelqueries.h"
#include "trade/traderapi.h"

#include <cmath>
#include <string>

#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "support/viewworld.h"
#include "views/cmdbox.h"
#include "views/report.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "win/user.h"
#include "win/user_input.h"

namespace {

using viewtest::ChartViewTest;

std::string Cells(const TMVCmdBox* box) {
    std::string out;
    for (int i = 0; i < box->cellCount; ++i) out += std::string(i ? "," : "") + std::to_string(box->cells[i]);
    return out;
}

class DrawViewBase : public ChartViewTest {};

TEST_F(DrawViewBase, ActivateTwiceMakesOneStripWithTheCellsOfTheKind) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(chart->CmdBox, nullptr);
    TMVCmdBox* first = chart->CmdBox;
    chart->TDrawView::Activate();
    EXPECT_EQ(chart->CmdBox, first);
    EXPECT_EQ(Cells(chart->CmdBox), "8,-1,5,6,7");
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewTrend, a);
    a.contract = StkRaw::From(world->futures());
    EArray<VIEW_ATTR_15> history(20);  // the page owns a pane's history; here the test
    auto* other = new TDrawView(nullptr, &a, nullptr, &history, nullptr, kViewTrend);
    other->SetBounds(0, 0, 300, 200);
    other->Activate();
    other->Activate();
    ASSERT_NE(other->CmdBox, nullptr);
    EXPECT_EQ(Cells(other->CmdBox), "5,6,7");
    delete other;
}

TEST_F(DrawViewBase, TheSidePanelHidesWithoutRoomAndReturnsOnlyWhileTicked) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    Resize(chart, 700, 300);
    chart->N5Click(chart->N5);
    ASSERT_TRUE(chart->N5->Checked());
    ASSERT_TRUE(chart->Panel1->Visible());
    const int width = chart->Panel1->Width();
    ASSERT_GT(width, 0);
    EXPECT_EQ(chart->PlotRect.right, 700 - width);
    EXPECT_TRUE(chart->InfoPanelVisible());
    Resize(chart, width + 100, 300);  // not wider than its width + 100: hidden
    EXPECT_FALSE(chart->Panel1->Visible());
    EXPECT_EQ(chart->PlotRect.right, width + 100);
    Resize(chart, width + 101, 300);
    EXPECT_TRUE(chart->Panel1->Visible());
    chart->N5Click(chart->N5);  // unticked: stays hidden however wide
    EXPECT_FALSE(chart->Panel1->Visible());
    Resize(chart, 900, 300);
    EXPECT_FALSE(chart->Panel1->Visible());
    EXPECT_EQ(chart->PlotRect.right, 900);
}

TEST_F(DrawViewBase, OrderPanelAndDragMessages) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    ChartShowEmbeddedOrderPanel = 0;
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_FALSE(chart->ShowOrderPanel);
    ChartShowEmbeddedOrderPanel = 1;
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_TRUE(chart->ShowOrderPanel);
    chart->DragOrderNo = 12;
    win::SendMessageA(chart->Handle(), chartmsg::UM_END_ORDER_DRAG, 13, 0);
    EXPECT_EQ(chart->DragOrderNo, 12);
    win::SendMessageA(chart->Handle(), chartmsg::UM_END_ORDER_DRAG, 12, 0);
    EXPECT_EQ(chart->DragOrderNo, -1);
    // The detail-grid notice with the side panel hidden is taken and changes nothing.
    EXPECT_EQ(win::SendMessageA(chart->Handle(), chartmsg::UM_DETAIL_SCROLL_END, 0, 0), 0);
}

// The program's embedded panel as a chart sees it: registered with the manager, recording
// what the chart hands it.
struct DvFakeEmbeddedPanel : OrderPanel {
    DvFakeEmbeddedPanel() : OrderPanel(nullptr, 3) { OrderPanelMgr::GetInstance()->AddPanel(this); }
    int GetKind() const override { return 3; }
    const char* GetCaption() const override { return "嵌入式下单"; }
    ~DvFakeEmbeddedPanel() override {
        if (OrderPanelMgr* m = OrderPanelMgr::PeekInstance()) m->RemovePanel(this);
    }
    std::pair<int, int> GetPreferredSize() const override { return {241, 133}; }
    void ResetInputs() override { ++resets; }
    int FillOrder(TradeHandle c, char, char, char, double, double price, int) override {
        contract = c;  // as the program's panel: the contract becomes the given one
        fills.push_back(c);
        prices.push_back(price);
        return 0;
    }
    int resets = 0;
    std::vector<TradeHandle> fills;
    std::vector<double> prices;
};

int DvInvestorStandIn(char*, char* id, char*) {
    std::snprintf(id, 16, "%s", "00001234");
    return 0;
}

TEST_F(DrawViewBase, EmbeddedOrderPanelFromTheInstalledMaker) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    // A manager ready to trade (an investor named, the login at trading) whose trader lists
    // cu1505 only.
    CContractInfo tradable[1] = {};
    const STKPTR f = world->futures();
    tradable[0].Handle = TradeHandle{f.marketIndex, f.categoryIndex, f.contractIndex};
    std::snprintf(tradable[0].InstrumentID, sizeof tradable[0].InstrumentID, "%s", "cu1505");
    CContractInfo* contracts = tradable;
    int contractCount = 1, stage = 12;
    EArray<InvestorPosition_Lite> noPositions;
    PanelQueries queries(&contracts, &contractCount, &noPositions);
    queries.SetLoginStage(&stage);
    OrderPanelMgr ready(queries);
    OrderPanelMgr* const earlierMgr = OrderPanelMgr::PeekInstance();
    OrderPanelMgr::Install(&ready);
    const ZqGetInvestor savedInvestor = GetTraderApi().GetInvestor;
    GetTraderApi().GetInvestor = DvInvestorStandIn;
    struct Restore {
        OrderPanelMgr* mgr;
        ZqGetInvestor investor;
        ~Restore() {
            GetTraderApi().GetInvestor = investor;
            OrderPanelMgr::Install(mgr);
        }
    } restore{earlierMgr, savedInvestor};
    // Without a maker a chart has no panel.
    TTechForm* bare = OpenChart(world->futures());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->OrderPanel, nullptr);
    EXPECT_EQ(bare->MyOrderPanelBox->Height(), 0);
    DvFakeEmbeddedPanel* made = nullptr;
    win::HWND hostSeen = nullptr;
    SetChartOrderPanelMaker([&](vcl::TWinControl* box, win::HWND host) -> OrderPanel* {
        EXPECT_NE(box, nullptr);
        hostSeen = host;
        made = new DvFakeEmbeddedPanel;
        return made;
    });
    ChartShowEmbeddedOrderPanel = 1;
    TTechForm* chart = OpenChart(world->futures());
    SetChartOrderPanelMaker(nullptr);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(chart->OrderPanel, made);
    EXPECT_EQ(hostSeen, chart->Handle());
    EXPECT_EQ(made->resets, 1);
    EXPECT_TRUE(made->shown);
    ASSERT_FALSE(made->fills.empty());
    const STKPTR c = world->futures();
    EXPECT_EQ(made->fills.back().contract, c.contractIndex);
    // The trade window shown (0) folds the box, hidden (1) gives it the panel's height.
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 0, 0);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 133);
    // Not ready to trade: folded.
    stage = 11;
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);
    stage = 12;
    // The account's ShowEmbeddedOrderPanel off: folded whatever the trade window does.
    ChartShowEmbeddedOrderPanel = 0;
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);
    ChartShowEmbeddedOrderPanel = 1;
    // A contract change hands the new contract on; one the trader does not list folds the box.
    const size_t before = made->fills.size();
    chart->UpdateQuote(1, world->futures2(), 0, 0);
    ASSERT_EQ(made->fills.size(), before + 1);
    EXPECT_EQ(made->fills.back().contract, world->futures2().contractIndex);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);
    // A view switched to another contract without handing it on (a trend view's switch) hands
    // it on when it resets for the contract, once.
    chart->viewAttr.contract = StkRaw::From(world->futures());
    chart->ResetForContract();
    ASSERT_EQ(made->fills.size(), before + 2);
    EXPECT_EQ(made->fills.back().contract, world->futures().contractIndex);
    chart->ResetForContract();
    EXPECT_EQ(made->fills.size(), before + 2);
    // A price taken from the info panel presets the panel with the contract and that price.
    Resize(chart, 700, 300);
    if (!chart->N5->Checked()) chart->N5Click(chart->N5);
    ASSERT_TRUE(chart->Panel1->Visible());
    REALDATA* real = GetRealRecord(world->futures());
    ASSERT_NE(real, nullptr);
    real->highPrice = 45200;
    chart->DrawInfoPanel();
    const win::RECT high = chart->InfoHitRects[13];
    win::POINT at{(high.left + high.right) / 2, (high.top + high.bottom) / 2};
    win::ClientToScreen(chart->Panel1->Handle(), &at);
    win::SetCursorPos(at.x, at.y);
    chart->active = 1;
    main->chartPrices.clear();
    chart->TakeInfoPrice();
    ASSERT_EQ(main->chartPrices.size(), 1u);
    ASSERT_EQ(made->fills.size(), before + 3);
    EXPECT_EQ(made->fills.back().contract, world->futures().contractIndex);
    EXPECT_DOUBLE_EQ(main->chartPrices[0].second, 4520.0);  // 最高
    EXPECT_DOUBLE_EQ(made->prices.back(), 4520.0);
    // A panel the manager no longer knows (the trade session went first) is let go.
    delete made;
    win::SendMessageA(chart->Handle(), chartmsg::UM_ORDER_PANEL_SHOWN, 1, 0);
    EXPECT_EQ(chart->OrderPanel, nullptr);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);
}

TEST_F(DrawViewBase, AChartKeepsTheBoardsPagingListAndGivesItBackOnClose) {
    MakePage();
    const STKPTR rows[] = {world->futures(), world->futures2()};
    PagingList* list = NewPagingList(rows, 2);
    ASSERT_NE(list, nullptr);
    TakePagingList(list);  // another view holds it as well
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewKLine, a);
    a.contract = StkRaw::From(world->futures2());
    a.paging.pagingIndex = 1;
    a.paging.pagingList = PagingListHandle(list);
    page->ReplaceView(page->panes[0], a, 0, 1, 0);
    Pump();
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->paging, list);
    EXPECT_EQ(chart->pagingIndex, 1);
    EXPECT_EQ(list->holders, 2);
    VIEW_ATTR_15 blank(VIEW_ATTR_15::Zero{});
    page->ReplaceView(page->panes[0], blank, 0, 1, 0);
    Pump();
    ASSERT_EQ(PagingListFromHandle(PagingListHandle(list)), list);
    EXPECT_EQ(list->holders, 1);
    ReleasePagingList(list);
}

TEST(ForeignUnitParse, FieldsFactorsAndRates) {
    struct Case {
        const char* value;
        const char* rate;  // null: no forex key
        bool present;
        double factor;
        int decimals;
        const char* native;
        const char* alt;
    };
    const Case cases[] = {
        {"0.5,美元/吨,元/吨,2,USD", "6.5", true, 3.25, 2, "美元/吨", "元/吨"},
        {"0.5,美元/吨,元/吨", nullptr, true, 0.5, 0, "美元/吨", "元/吨"},
        {"0,美元/吨,元/吨,2,USD", "6.5", false, 1.0, 0, "", ""},
        {"2,a,b,3,USD", "", true, 2.0, 3, "a", "b"},  // a missing rate counts as 1
        {"2,a,b,3,USD", "0", false, 1.0, 0, "", ""},
        {"abc,a,b,3,USD", "1", false, 1.0, 0, "", ""},
        {"inf,a,b,3,USD", "1", false, 1.0, 0, "", ""},
        {"1e308,a,b,3,USD", "1e308", false, 1.0, 0, "", ""},
        {"1,a,b,99,USD", "1", true, 1.0, 10, "a", "b"},
        {"1,a,b,-4,USD", "1", true, 1.0, 0, "a", "b"},
        {"", nullptr, false, 1.0, 0, "", ""},
        // 40 bytes of GBK text: cut at 31 bytes, on a character boundary (15 characters).
        {"1,一二三四五六七八九十一二三四五六七八九十,b", nullptr, true, 1.0, 0, "一二三四五六七八九十一二三四五", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string rate = c.rate ? c.rate : "";
        const ForeignUnit u = ParseForeignUnit(c.value, c.rate ? &rate : nullptr);
        EXPECT_EQ(u.present, c.present);
        EXPECT_DOUBLE_EQ(u.factor, c.factor);
        EXPECT_EQ(u.decimals, c.decimals);
        EXPECT_STREQ(u.nativeName, c.native);
        EXPECT_STREQ(u.altName, c.alt);
        EXPECT_TRUE(std::isfinite(u.factor));
    }
    EXPECT_EQ(ForeignUnitForexKey("1,a,b,2,USD"), "USD");
    EXPECT_EQ(ForeignUnitForexKey("1,a,b"), "");
}

TEST(ChartRectHelpers, PointInRectIncludesTheEdges) {
    EXPECT_TRUE(PointInRect(0, 0, 0, 0, 10, 10));
    EXPECT_TRUE(PointInRect(10, 10, 0, 0, 10, 10));
    EXPECT_FALSE(PointInRect(11, 5, 0, 0, 10, 10));
    EXPECT_FALSE(PointInRect(5, -1, 0, 0, 10, 10));
}

}  // namespace

namespace {

TEST_F(DrawViewBase, TheBoardsKLineItemOpensTheChartOfTheSelectedRow) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(30, 30000));
    const STKPTR rows[] = {world->futures(), world->futures2()};
    AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, rows, 2, kBlockUserMarket);
    ConfigureMgr::GetInstance()->WriteString(4, "Parameter", "SysBlocks", "上海期货");
    BoardServices() = ReportServices{};
    RegisterReportViews();
    MakePage();
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewBoard, a);
    page->ReplaceView(page->panes[0], a, 0, 1, 0);
    Pump();
    auto* board = dynamic_cast<TReport*>(page->panes[0]);
    ASSERT_NE(board, nullptr);
    ASSERT_GE(board->Model().RowCount(), 2);
    board->Model().SelectRow(2);  // the second row of contracts (grid row 1 is the first)
    const STKPTR row = board->Model().RowContract(1);
    board->KK1Click(nullptr);
    Pump();
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->contract.GetKey(), row.GetKey());
    EXPECT_GT(chart->BarCount, 0);
    BoardServices() = ReportServices{};
}

}  // namespace
