// The mouse order panel "快鼠下单": the ladder's geometry, its cells, the double clicks that
// send, close and cancel, and the drags of working orders, on the in-process library with the
// order entry's panel manager (working orders faked through the manager's hooks).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "controls/xpcheckbox.h"
#include "controls/xpeditex.h"
#include "orderpanels/forms/mouseorderpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"

namespace {

static auto* const kMousePanelEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;
using MpLines = std::vector<std::string>;

MpLines* gMpInserts = nullptr;
int gMpCloseToday = 0;

int MpInsert(const char* code, const void*, double price, int volume, char d, char o, char h, char, char* ref,
             char*) {
    char line[128];
    std::snprintf(line, sizeof line, "%s|%c|%c|%c|%.3f|%d", code, d, o, h, price, volume);
    if (gMpInserts) gMpInserts->push_back(line);
    std::snprintf(ref, 16, "%d", 300 + static_cast<int>(gMpInserts ? gMpInserts->size() : 0));
    return 0;
}

// A mouse panel over rb2505 (tick 1) with limits 3100 / 2900, last 3050, bid 3050, ask 3051.
class MousePanel : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        savedInsert_ = GetTraderApi().OrderInsert;
        savedToday_ = GetTraderApi().ProcessCloseToday;
        GetTraderApi().OrderInsert = MpInsert;
        GetTraderApi().ProcessCloseToday = [](const void*) { return gMpCloseToday; };
        gMpCloseToday = 0;
        gMpInserts = &inserts;
        Limits(3100, 2900);
        Quote(kRb, 3050, 3050, 3051);
        OrderPanelMgr& m = entry->panels;
        m.workingVolume = [this](TradeHandle, char) {
            int n = 0;
            for (auto& w : working) n += w.second;
            return n;
        };
        m.workingVolumeBySide = [this](TradeHandle, char side, char) {
            int n = 0;
            for (auto& w : working)
                if (w.first.first == side) n += w.second;
            return n;
        };
        m.workingVolumeAtPrice = [this](TradeHandle, char side, char, double price) {
            auto it = working.find({side, price});
            return it == working.end() ? 0 : it->second;
        };
        m.cancelOrdersAtPrice = [this](TradeHandle, char side, char, double price) {
            actions.push_back("cancel " + std::string(1, side) + " " + std::to_string(static_cast<int>(price)));
        };
        m.cancelOrdersBySide = [this](TradeHandle, char side, char) {
            actions.push_back("cancel " + std::string(1, side) + " all");
        };
        m.moveOrdersAtPrice = [this](TradeHandle, char side, char, double from, double to) {
            actions.push_back("move " + std::string(1, side) + " " + std::to_string(static_cast<int>(from)) + ">" +
                              std::to_string(static_cast<int>(to)));
            return true;
        };
        m.moveOrdersBySide = [this](TradeHandle, char side, char, double to) {
            actions.push_back("move " + std::string(1, side) + " all>" + std::to_string(static_cast<int>(to)));
            return true;
        };
        panel = dynamic_cast<TMouseOrderPanel*>(MakeOrderPanel(4, mainForm, 1));
        ASSERT_NE(panel, nullptr);
        panel->ResetInputs();
        panel->FollowContract(kRb, false);
        entry->panels.BroadcastQuote(kRb, real[0]);
        Express(true);
    }
    void TearDown() override {
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        gMpInserts = nullptr;
        GetTraderApi().OrderInsert = savedInsert_;
        GetTraderApi().ProcessCloseToday = savedToday_;
        plat::test::vclPump(100);
    }
    void Limits(double up, double down) {
        real[0].limitUp = static_cast<int32_t>(up * 1000);
        real[0].limitDown = static_cast<int32_t>(down * 1000);
    }
    void Express(bool on) { ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", on ? 1 : 0); }
    void Push() { entry->panels.BroadcastQuote(kRb, real[0]); }
    int Row(double price) const { return panel->RowOfPrice(price); }
    // The centre of a ladder cell in the grid's client coordinates (the row scrolled into view).
    win::POINT CellPoint(int col, int row) {
        if (row >= 2 && (row < panel->MsgDrawGrid1->TopRow() ||
                         row >= panel->MsgDrawGrid1->TopRow() + panel->MsgDrawGrid1->VisibleRowCount()))
            panel->MsgDrawGrid1->SetTopRow(row);
        const vcl::TRect r = panel->MsgDrawGrid1->CellRect(col, row);
        return win::POINT{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    void ShowPanel() {
        panel->Show();
        plat::test::pumpUntilIdle();
    }

    MpLines inserts;
    std::vector<std::string> actions;
    std::map<std::pair<char, double>, int> working;
    TMouseOrderPanel* panel = nullptr;
    ZqOrderInsert savedInsert_ = nullptr;
    ZqProcessCloseToday savedToday_ = nullptr;
};

// ---- geometry ---------------------------------------------------------------------------------

TEST_F(MousePanel, LadderGeometryFollowsTheLimits) {
    EXPECT_EQ(panel->GetKind(), 4);
    EXPECT_STREQ(panel->GetCaption(), "快鼠下单");
    EXPECT_EQ(panel->CountLadderRows(), 201);
    EXPECT_EQ(panel->MsgDrawGrid1->RowCount(), 203);
    EXPECT_EQ(panel->PriceOfRow(2), 3100);
    EXPECT_EQ(panel->PriceOfRow(202), 2900);
    EXPECT_EQ(panel->PriceOfRow(203), 0);  // beyond the grid
    EXPECT_EQ(panel->PriceOfRow(1), 0);
    EXPECT_EQ(Row(2950.5), 151);  // truncated
    EXPECT_EQ(Row(3101), 0);
    EXPECT_EQ(Row(2899), 0);
    EXPECT_EQ(Row(3050), 52);
    // Centring with 20 visible rows: never above the first price row, the last computed as is.
    EXPECT_EQ(panel->CentredTopRow(3100, 20), 2);
    EXPECT_EQ(panel->CentredTopRow(2900, 20), 194);
    // Limits that give no usable count lay the ladder out as one row of price 0.
    struct Case {
        double up, down, tick;
        int rows;
    } cases[] = {{3100, 2900, 0.0001, 1}, {2900, 3100, 1, 1}, {0, 0, 1, 1}, {3100, 2900, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        Limits(c.up, c.down);
        session.contracts[0].PriceTick = c.tick;
        EXPECT_EQ(panel->CountLadderRows(), c.rows);
        panel->LayoutLadder();
        EXPECT_GE(panel->MsgDrawGrid1->RowCount(), 3);
        EXPECT_EQ(panel->PriceOfRow(2), 0);
        EXPECT_EQ(Row(3000), 0);
    }
    // A price scale of 0 gives no prices.
    session.contracts[0].PriceTick = 1;
    Limits(3100, 2900);
    ids[0].priceScale = 0;
    EXPECT_EQ(panel->PriceOfRow(2), 0);
    EXPECT_EQ(panel->GetLastPrice(), 0);
    ids[0].priceScale = 1000;
    // The first quote that brings limits lays the ladder out again.
    Limits(0, 0);
    panel->LayoutLadder();
    EXPECT_EQ(panel->MsgDrawGrid1->RowCount(), 3);
    Limits(3100, 2900);
    Push();
    EXPECT_EQ(panel->MsgDrawGrid1->RowCount(), 203);
}

TEST_F(MousePanel, QuotesRecentreOnlyBeyondFourRows) {
    ASSERT_TRUE(panel->XPCheckBoxCenter->Checked());
    EXPECT_EQ(panel->CentredRow(), Row(3050));
    Quote(kRb, 3046, 3046, 3047);  // four rows down
    Push();
    EXPECT_EQ(panel->CentredRow(), Row(3050));
    Quote(kRb, 3045, 3045, 3046);  // five rows
    Push();
    EXPECT_EQ(panel->CentredRow(), Row(3045));
    // Under a drag the ladder holds still; the next quote after it centres again.
    int top = panel->MsgDrawGrid1->TopRow();
    working[{'0', 3040}] = 1;
    panel->BeginLadderDrag(1, Row(3040));
    ASSERT_TRUE(panel->IsDragging());
    Quote(kRb, 3020, 3020, 3021);
    Push();
    panel->RefreshPriceAndVolume();
    EXPECT_EQ(panel->MsgDrawGrid1->TopRow(), top);
    vcl::CancelDrag();
    Push();
    EXPECT_EQ(panel->CentredRow(), Row(3020));
    top = panel->MsgDrawGrid1->TopRow();
    panel->XPCheckBoxCenter->SetChecked(false);
    Quote(kRb, 3000, 3000, 3001);
    Push();
    EXPECT_EQ(panel->CentredRow(), Row(3020));
    EXPECT_EQ(panel->MsgDrawGrid1->TopRow(), top);
}

TEST_F(MousePanel, CancelAllCaptionsAndFills) {
    const struct {
        int volume;
        const char* caption;
    } rows[] = {{7, "全撤(7)  "}, {45, "全撤(45) "}, {123, "全撤(123)"}, {0, "全撤     "}};
    for (const auto& r : rows) {
        working.clear();
        if (r.volume > 0) working[{'0', 3040}] = r.volume;
        panel->RefreshPriceAndVolume();
        EXPECT_EQ(panel->XPButtonAllCancel->Caption(), r.caption);
    }
    // A fill with a reference price centres on it; a price given as well wins.
    const int visible = panel->MsgDrawGrid1->VisibleRowCount();
    panel->FillOrder(kRb, '1', '1', '1', 3000, 0, 4);
    EXPECT_EQ(panel->MsgDrawGrid1->TopRow(), panel->CentredTopRow(3000, visible));
    EXPECT_EQ(panel->XPEditVol->Text(), "4");
    panel->FillOrder(kRb, '1', '1', '1', 3000, 2980, 0);
    EXPECT_EQ(panel->MsgDrawGrid1->TopRow(), panel->CentredTopRow(2980, visible));
    // The volume field: strict digits, read as typed.
    panel->XPEditVol->SetText("99999999");
    EXPECT_EQ(panel->GetVolume(), 99999999);
    panel->XPEditVol->SetText("1a");
    EXPECT_EQ(panel->GetVolume(), 0);
}

// ---- cells ------------------------------------------------------------------------------------

TEST_F(MousePanel, CellsShowPricesDepthPositionsAndWorkingOrders) {
    // Ten bid levels 3050 .. 3041 and ten ask levels 3051 .. 3060.
    for (int i = 0; i < 10; ++i) {
        real[0].bid[i].price = (3050 - i) * 1000;
        real[0].bid[i].volume = 3;
        real[0].ask[i].price = (3051 + i) * 1000;
        real[0].ask[i].volume = 1;
    }
    Push();
    EXPECT_EQ(panel->CellColour(3, Row(3050)), 0x0080EEF2u);  // the last price
    EXPECT_EQ(panel->CellColour(3, Row(3051)), 0x00F3F3F3u);
    EXPECT_EQ(panel->CellColour(0, Row(3051)), 0x00D8D8FFu);
    EXPECT_EQ(panel->CellColour(5, Row(3051)), 0x00CFF3CFu);
    EXPECT_EQ(panel->CellColour(2, 0), 0x00D6D6D6u);
    EXPECT_TRUE(panel->IsBestQuote(3050));
    EXPECT_TRUE(panel->IsBestQuote(3051));
    EXPECT_FALSE(panel->IsBestQuote(3049));
    EXPECT_EQ(panel->DepthLevelOfPrice(3050), -1);
    EXPECT_EQ(panel->DepthLevelOfPrice(3047), -4);
    EXPECT_EQ(panel->DepthLevelOfPrice(3053), 3);
    EXPECT_EQ(panel->DepthLevelOfPrice(3070), 0);
    EXPECT_EQ(panel->FormatLadderPrice(3050), "3050");
    EXPECT_EQ(panel->DepthVolumeText('0', 3047), "3");
    EXPECT_EQ(panel->DepthVolumeText('1', 3047), "");
    EXPECT_EQ(panel->SummaryCellText(2), "30");
    EXPECT_EQ(panel->SummaryCellText(4), "10");
    // Prices against the previous close 3050.
    EXPECT_EQ(panel->PriceColour(3051), 0x000707EFu);
    EXPECT_EQ(panel->PriceColour(3050), 0u);
    EXPECT_EQ(panel->PriceColour(3049), 0x00058F08u);
    // The balance bar: 30 against 10 in 138 pixels.
    EXPECT_EQ(TMouseOrderPanel::DepthBarSplit(0, 138, 30, 10), 103);
    EXPECT_EQ(TMouseOrderPanel::DepthBarSplit(0, 138, 0, 0), -1);
    EXPECT_EQ(TMouseOrderPanel::DepthBarSplit(10, 138, 0xFFFFFFFFull * 10, 0xFFFFFFFFull * 10), 79);
    // Two long positions averaging 3049.6 and 3050.2 lie on the row 3050; one is half frozen.
    AddPosition(kRb, '2', '1', 1, 2, 1, 3049.6);
    AddPosition(kRb, '2', '1', 1, 3, 0, 3050.2);
    panel->OnPositionChanged(kRb, false);
    EXPECT_EQ(panel->PositionText('0', 3050), "4/5");
    EXPECT_EQ(panel->PositionText('1', 3050), "");
    EXPECT_EQ(panel->SummaryCellText(0), "4/5");
    EXPECT_EQ(panel->SummaryCellText(6), "");
    working[{'0', 3048}] = 2;
    EXPECT_EQ(panel->WorkingVolumeText('0', 3048), "2");
    EXPECT_EQ(panel->WorkingVolumeText('0', 3047), "");  // no "0"
    EXPECT_EQ(panel->SummaryCellText(1), "2");
    EXPECT_EQ(panel->SummaryCellText(5), "");
    for (auto& l : real[0].bid) l.volume = 0;
    for (auto& l : real[0].ask) l.volume = 0;
    EXPECT_EQ(panel->SummaryCellText(2), "0");
    EXPECT_EQ(panel->HeaderText(3), "价格");
}

// ---- double clicks ----------------------------------------------------------------------------

TEST_F(MousePanel, DoubleClicksSplitCloseAndCancel) {
    AddPosition(kRb, '3', '1', 1, 3, 0, 3060);  // three short lots, none of today
    panel->OnPositionChanged(kRb, false);
    panel->XPEditVol->SetText("5");
    panel->LadderDblClick(2, Row(3049));
    EXPECT_EQ(inserts, (MpLines{"rb2505|0|1|1|3049.000|3", "rb2505|0|0|1|3049.000|2"}));
    // Two of the three bought today, close-today a separate offset.
    session.positions.RemoveAll();
    AddPosition(kRb, '3', '1', 1, 1, 0, 3060);
    AddPosition(kRb, '3', '1', 2, 2, 0, 3055);
    gMpCloseToday = 1;
    panel->OnPositionChanged(kRb, false);
    inserts.clear();
    panel->LadderDblClick(2, Row(3049));
    EXPECT_EQ(inserts,
              (MpLines{"rb2505|0|3|1|3049.000|2", "rb2505|0|1|1|3049.000|1", "rb2505|0|0|1|3049.000|2"}));
    // Selling without long positions opens.
    inserts.clear();
    panel->XPEditVol->SetText("1");
    panel->LadderDblClick(4, Row(3052));
    EXPECT_EQ(inserts, MpLines{"rb2505|1|0|1|3052.000|1"});
    // The summary's column 0 with four long lots: one sell of 4 at the best bid.
    session.positions.RemoveAll();
    gMpCloseToday = 0;
    AddPosition(kRb, '2', '1', 1, 4, 0, 3000);
    panel->OnPositionChanged(kRb, false);
    inserts.clear();
    panel->LadderDblClick(0, 1);
    EXPECT_EQ(inserts, MpLines{"rb2505|1|1|1|3050.000|4"});
    // Four long lots, two frozen: only two close, nothing opens; by the row or by the side.
    session.positions.RemoveAll();
    AddPosition(kRb, '2', '1', 1, 4, 2, 3000);
    panel->OnPositionChanged(kRb, false);
    for (int row : {Row(3000), 1}) {
        inserts.clear();
        panel->LadderDblClick(0, row);
        EXPECT_EQ(inserts, MpLines{"rb2505|1|1|1|3050.000|2"});
    }
    // No bid to close at: refused, nothing sent.
    inserts.clear();
    Quote(kRb, 3050, 0, 3051);
    Push();
    plat::test::expectMessageBox(Match(kNoPriceText, "提示"), win::IDOK);
    panel->LadderDblClick(0, 1);
    EXPECT_TRUE(inserts.empty());
    // Working orders: cancelled by price and by side; the price column and the header do nothing.
    working[{'0', 3040}] = 1;
    working[{'1', 3060}] = 2;
    panel->LadderDblClick(1, Row(3040));
    panel->LadderDblClick(5, Row(3060));
    panel->LadderDblClick(1, 1);
    panel->LadderDblClick(5, 1);
    panel->LadderDblClick(3, Row(3040));
    panel->LadderDblClick(1, 0);
    EXPECT_EQ(actions, (std::vector<std::string>{"cancel 0 3040", "cancel 1 3060", "cancel 0 all", "cancel 1 all"}));
    EXPECT_TRUE(inserts.empty());
}

TEST_F(MousePanel, ConfirmationNamesOneOffsetAndAZeroRowDoesNothing) {
    Express(false);
    AddPosition(kRb, '3', '1', 1, 3, 0, 3060);
    panel->OnPositionChanged(kRb, false);
    panel->XPEditVol->SetText("5");
    // Close 3 and open 2 go out; the box names 平仓 for the whole volume.
    plat::test::expectMessageBox(Match("rb2505 买入 平仓 5手 价格: 3049.000\r\n\r\n投机, 确认吗？", "下单提示"),
                                 win::IDOK);
    panel->LadderDblClick(2, Row(3049));
    EXPECT_EQ(inserts.size(), 2u);
    inserts.clear();
    plat::test::expectMessageBox(Match("确认吗？", "下单提示"), win::IDCANCEL);
    panel->LadderDblClick(2, Row(3049));
    EXPECT_TRUE(inserts.empty());
    // While the box is open a second double click does nothing.
    int nested = 0;
    plat::test::expectMessageBox(Match("确认吗？", "下单提示"), win::IDOK, [&] {
        panel->LadderDblClick(2, Row(3048));
        nested = static_cast<int>(inserts.size());
    });
    panel->LadderDblClick(2, Row(3049));
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(inserts.size(), 2u);
    // A ladder without limits: its one row has price 0 and sends nothing.
    Express(true);
    inserts.clear();
    Limits(0, 0);
    panel->LayoutLadder();
    for (int col : {0, 1, 2, 4, 5, 6}) panel->LadderDblClick(col, 2);
    EXPECT_TRUE(inserts.empty());
    EXPECT_TRUE(actions.empty());
}

TEST_F(MousePanel, RealDoubleClickOnTheLadderSendsOnce) {
    ShowPanel();
    const int row = Row(3049);
    const win::POINT p = CellPoint(2, row);
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(panel->MsgDrawGrid1->Handle(), p.x, p.y);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(inserts, MpLines{"rb2505|0|0|1|3049.000|1"});
}

// ---- drags ------------------------------------------------------------------------------------

TEST_F(MousePanel, DragMatrixMovesCancelsOrLeaves) {
    ShowPanel();
    working[{'0', 3045}] = 2;
    working[{'1', 3055}] = 1;
    panel->MsgDrawGrid1->SetTopRow(Row(3058));
    const win::HWND grid = panel->MsgDrawGrid1->Handle();
    struct Case {
        int col;
        double fromPrice;  // 0: the summary row
        int toCol;
        int toRow;  // -1: outside the ladder (below it); -2: the side panel
        const char* action;
    };
    const int r3045 = Row(3045), r3047 = Row(3047), r3053 = Row(3053);
    const Case cases[] = {
        {1, 3045, 1, r3047, "move 0 3045>3047"},  // another price row of the own half
        {1, 3045, 3, r3047, "move 0 3045>3047"},  // the price column belongs to both halves
        {1, 3045, 4, r3047, "cancel 0 3045"},     // the other half
        {1, 3045, 0, 1, "cancel 0 3045"},         // the summary row outside the price column
        {1, 3045, 3, 0, ""},                      // the "取消" header
        {1, 3045, 3, 1, ""},                      // the balance bar
        {1, 3045, 1, r3045, ""},                  // back on its own cell
        {1, 3045, 1, -2, "cancel 0 3045"},        // the side panel
        {5, 0, 6, r3053, "move 1 all>3053"},      // all working sells to a price
        {5, 3055, 2, r3053, "cancel 1 3055"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + " " + std::to_string(c.toCol) + "," + std::to_string(c.toRow));
        actions.clear();
        const win::POINT from = CellPoint(c.col, c.fromPrice == 0 ? 1 : Row(c.fromPrice));
        win::POINT to{};
        if (c.toRow == -2) {
            const vcl::TPoint s = panel->Panel1->ClientToScreen(vcl::TPoint(80, 200));
            const vcl::TPoint g = panel->MsgDrawGrid1->ScreenToClient(s);
            to = win::POINT{g.x, g.y};
        } else {
            const vcl::TRect r = panel->MsgDrawGrid1->CellRect(c.toCol, c.toRow);
            to = win::POINT{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
        }
        plat::test::advance(1000);  // no double click with the previous press
        plat::test::injectDrag(grid, from, to, 4);
        plat::test::vclPump(50);
        EXPECT_FALSE(panel->IsDragging());
        EXPECT_EQ(actions, c.action[0] ? std::vector<std::string>{c.action} : std::vector<std::string>{});
        EXPECT_EQ(panel->HeaderText(3), "价格");
    }
}

TEST_F(MousePanel, DragRulesCursorsAndEndsWithoutARelease) {
    working[{'0', 3045}] = 2;
    const int r = Row(3045);
    // Presses that start no drag: an empty working cell, the other columns, the header.
    EXPECT_TRUE(panel->LadderPressStartsDrag(1, r));
    EXPECT_FALSE(panel->LadderPressStartsDrag(1, Row(3044)));
    EXPECT_FALSE(panel->LadderPressStartsDrag(5, r));
    EXPECT_FALSE(panel->LadderPressStartsDrag(1, 0));
    EXPECT_TRUE(panel->LadderPressStartsDrag(1, 1));   // the summary: all working buys
    EXPECT_FALSE(panel->LadderPressStartsDrag(5, 1));  // no working sells
    for (int col : {0, 2, 3, 4, 6}) EXPECT_FALSE(panel->LadderPressStartsDrag(col, r));
    ShowPanel();
    panel->MsgDrawGrid1->SetTopRow(Row(3055));
    // Esc during a drag: nothing moves, nothing is cancelled, the header reads 价格 again.
    const win::POINT from = CellPoint(1, r);
    win::SetFocus(panel->MsgDrawGrid1->Handle());
    plat::test::vclPump(20);
    plat::test::injectButton(panel->MsgDrawGrid1->Handle(), from.x, from.y, plat::test::MouseButton::Left, true);
    plat::test::pumpUntilIdle();
    ASSERT_TRUE(panel->IsDragging());
    EXPECT_EQ(panel->HeaderText(3), "取消");
    EXPECT_EQ(panel->DragColumn(), 1);
    EXPECT_EQ(panel->DragRow(), r);
    // The cursor of each place.
    const vcl::TRect header = panel->MsgDrawGrid1->CellRect(3, 0);
    const vcl::TRect own = panel->MsgDrawGrid1->CellRect(2, Row(3050));
    const vcl::TRect other = panel->MsgDrawGrid1->CellRect(5, Row(3050));
    EXPECT_EQ(panel->DragCursorAt(true, header.Left + 5, header.Top + 5), 5);
    EXPECT_EQ(panel->DragCursorAt(false, header.Left + 5, -1), 5);  // just above the header
    EXPECT_EQ(panel->DragCursorAt(true, own.Left + 5, own.Top + 5), 1);
    EXPECT_EQ(panel->DragCursorAt(false, other.Left + 5, other.Top + 5), 4);
    EXPECT_EQ(panel->DragCursorAt(false, -50, -50), 4);
    EXPECT_TRUE(panel->AcceptsDropAt(2, Row(3050)));
    EXPECT_TRUE(panel->AcceptsDropAt(3, 0));
    EXPECT_FALSE(panel->AcceptsDropAt(4, Row(3050)));
    EXPECT_FALSE(panel->AcceptsDropAt(0, 1));
    plat::test::injectMouseMove(panel->MsgDrawGrid1->Handle(), other.Left + 5, other.Top + 5);
    plat::test::pumpUntilIdle();
    plat::test::key(win::VK_ESCAPE);
    plat::test::vclPump(50);
    EXPECT_FALSE(panel->IsDragging());
    EXPECT_EQ(panel->HeaderText(3), "价格");
    plat::test::injectButton(panel->MsgDrawGrid1->Handle(), other.Left + 5, other.Top + 5,
                             plat::test::MouseButton::Left, false);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(actions.empty());
    // CancelDrag ends a drag the same way.
    panel->BeginLadderDrag(1, r);
    ASSERT_TRUE(panel->IsDragging());
    vcl::CancelDrag();
    EXPECT_FALSE(panel->IsDragging());
    EXPECT_TRUE(actions.empty());
    // A drag whose source row has no price moves and cancels nothing.
    Limits(0, 0);
    panel->LayoutLadder();
    EXPECT_FALSE(panel->LadderPressStartsDrag(1, 2));
}

// ---- looks ------------------------------------------------------------------------------------

// A 400 x 300 crop from the ladder's top left: the header (取消 while a drag is under way), the
// summary row, depth on both sides, a long position and working orders on both sides.
TEST_F(MousePanel, LooksWithPositionsOrdersDepthAndTheDragHeader) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    for (int i = 0; i < 10; ++i) {
        real[0].bid[i] = {(3050 - i) * 1000, static_cast<uint32_t>(3 + i)};
        real[0].ask[i] = {(3051 + i) * 1000, static_cast<uint32_t>(1 + i % 3)};
    }
    Push();
    AddPosition(kRb, '2', '1', 1, 4, 1, 3050);
    panel->OnPositionChanged(kRb, false);
    working[{'0', 3048}] = 2;
    working[{'1', 3053}] = 1;
    ShowPanel();
    EXPECT_EQ(panel->MsgDrawGrid1->LeftCol(), 0);  // all seven columns shown
    panel->MsgDrawGrid1->SetTopRow(Row(3056));
    panel->BeginLadderDrag(1, Row(3048));
    ASSERT_TRUE(panel->IsDragging());
    panel->MsgDrawGrid1->Invalidate();
    plat::test::pumpUntilIdle();
    const plat::test::Image whole = plat::test::screenshot(panel->MsgDrawGrid1->Handle(), false);
    plat::test::Image crop;
    crop.width = std::min(400, whole.width);
    crop.height = std::min(300, whole.height);
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) crop.px.push_back(whole.at(x, y));
    plat::test::expectGolden(crop, TRADE_GOLDEN_DIR, "mp_ladder");
    vcl::CancelDrag();
    EXPECT_TRUE(actions.empty());
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
}

// The drag cursors are the program's own files, read as cursors with their hot spot.
TEST(MousePanelCursors, TheProgramsCursorFilesDecode) {
    std::string root = TRADE_GOLDEN_DIR;
    root = root.substr(0, root.rfind("/src/trade/tests/golden"));
    for (const char* name : {"CURSOR_HANDCATCH_L", "CURSOR_HANDCATCH_R", "CURSOR_RECYCLE", "CURSOR_CANCEL"}) {
        SCOPED_TRACE(name);
        std::string dos = "C:" + root + "/res/cursors/" + name + ".cur";
        for (char& c : dos)
            if (c == '/') c = '\\';
        auto cursor = static_cast<win::HCURSOR>(
            win::LoadImageA(nullptr, dos.c_str(), win::IMAGE_CURSOR, 0, 0, win::LR_LOADFROMFILE));
        ASSERT_NE(cursor, nullptr);
        win::ICONINFO ii{};
        ASSERT_TRUE(win::GetIconInfo(cursor, &ii));
        EXPECT_FALSE(ii.fIcon);
        EXPECT_EQ(ii.xHotspot, 15u);
        EXPECT_EQ(ii.yHotspot, 15u);
        const plat::test::Image colour = plat::test::ImageOf(ii.hbmColor);
        EXPECT_EQ(colour.width, 32);
        EXPECT_EQ(colour.height, 32);
        win::DeleteObject(ii.hbmMask);
        win::DeleteObject(ii.hbmColor);
        win::DestroyCursor(cursor);
    }
}

}  // namespace
