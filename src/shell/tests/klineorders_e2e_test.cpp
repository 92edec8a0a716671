// Order lines on a K-line pane in the running terminal against the simulator's broker: two
// resting buys of cu1707 are drawn at their prices; the first is picked up, the right button
// shows the dial, the drop one graduation lower snaps one tick and, confirmed, modifies that
// order although the order store was listed again and reshuffled during the drag; the other
// stays, and picked up in turn it trades, which ends its drag. Without a trade login a companion's orders of the local link are drawn but cannot be
// picked up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "analytics/windows/execposlistform.h"
#include "charts/view/techfm.h"
#include "controls/xpbutton.h"
#include "controls/xpcombobox.h"
#include "controls/xppriceeditex.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/embeddedorderpanel.h"
#include "network/locallink.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_net.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"

namespace {

using plat::test::Match;

// WM_USER+1609 as the chart heard it while the hook was set: the order number and the order
// the chart was dragging when it came.
struct KloEndDrag {
    win::WPARAM order;
    int32_t dragging;
};
std::vector<KloEndDrag> g_kloEndDrags;
TTechForm* g_kloChart = nullptr;
win::HHOOK g_kloHook = nullptr;

win::LRESULT CALLBACK KloEndDragHook(int code, win::WPARAM wp, win::LPARAM lp) {
    const auto* c = reinterpret_cast<const win::CWPSTRUCT*>(lp);
    if (code == win::HC_ACTION && g_kloChart && c->hwnd == g_kloChart->Handle() && c->message == win::WM_USER + 1609)
        g_kloEndDrags.push_back({c->wParam, g_kloChart->DragOrderNo});
    return win::CallNextHookEx(g_kloHook, code, wp, lp);
}

class KLineOrdersLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int BrokerCalls(int slot) { return static_cast<int>(sim_->requests("broker", slot).size()); }
    int CentrePosts() {
        int n = 0;
        for (auto& r : sim_->requests("http"))
            if (r.fields["method"] == "POST" && r.fields["path"].find("/loginByKey.do") != std::string::npos) ++n;
        return n;
    }
    // The trade window's login through to trading.
    bool Trading() {
        if (!frame_->TradeFrame) return false;
        TradeWindowView* v = frame_->TradeFrame->View();
        if (!v || !Until([&] { return v->FrameVisible(); })) return false;
        plat::test::expectModal<TQueryCFMMCForm>([this](TQueryCFMMCForm& f) {
            Until([&] { return CentrePosts() > 0; }, 60000);
            f.ModalResult = vcl::mrOk;
        });
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        shelltest::PressTradeLogin(*frame_, *v);
        TradeSession& s = *frame_->Trade;
        if (!shelltest::ConfirmTradeLoginMessages(*frame_, *v, 12, kTradeLoginWaitMs)) return false;
        return Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs);
    }
    // A resting buy of the panel's contract at that price; its order reference.
    std::string Buy(TClassicOrderPanel* p, double price) {
        TradeSession& s = *frame_->Trade;
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", price);
        p->XPPriceEdit1->SetText(text);
        const int before = s.orders.GetSize();
        plat::test::expectMessageBox(Match("", "下单提示"), 1);
        p->XPButton2->Click();
        if (!Until([&] { return s.orders.GetSize() > before; })) return std::string();
        const std::string ref = FieldText(s.orders[s.orders.GetSize() - 1].OrderRef);
        if (!Until([&] { return StatusOf(ref) == '3'; })) return std::string();
        return ref;
    }
    char StatusOf(const std::string& ref) {
        TradeSession& s = *frame_->Trade;
        const int at = s.FindOrder(ref.c_str());
        return at < 0 ? '?' : s.orders[at].OrderStatus;
    }
    bool WorkingAt(double price) {
        TradeSession& s = *frame_->Trade;
        for (int i = 0; i < s.orders.GetSize(); ++i)
            if (s.orders[i].LimitPrice == price && s.orders[i].OrderStatus == '3') return true;
        return false;
    }
};

TEST_F(KLineOrdersLive, AnOrderLineDraggedOnTheDialModifiesItsOrder) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    OrderEntry& entry = *frame_->Entry;

    // Two resting buys below the market.
    auto* p = dynamic_cast<TClassicOrderPanel*>(entry.panels.OpenStandalonePanel(0, TradeHandle{255, 255, 0xFFFF}));
    ASSERT_NE(p, nullptr);
    p->XPComboBox1->SetText("cu1707");
    p->XPComboBox1Change(p->XPComboBox1);
    ASSERT_TRUE(Until([&] { return std::atof(p->XPPriceEdit1->Text().c_str()) > 0; }));
    sim_->command("broker fill 00001234 never");
    const double market = std::atof(p->XPPriceEdit1->Text().c_str());
    const double priceA = market - 20, priceB = market - 50;
    const std::string refA = Buy(p, priceA), refB = Buy(p, priceB);
    ASSERT_FALSE(refA.empty());
    ASSERT_FALSE(refB.empty());

    // The K-line chart of cu1707 from the board.
    TReport* board = nullptr;
    ASSERT_TRUE(Until(
        [&] {
            return frame_->Page && frame_->Page->panes.GetSize() == 1 &&
                   (board = dynamic_cast<TReport*>(frame_->Page->panes[0])) && board->Model().RowCount() > 0;
        },
        60000));
    int row = -1;
    for (int r = 0; r < board->Model().RowCount() && row < 0; ++r) {
        const IDS* ids = GetNameRecord(board->Model().RowContract(r));
        if (ids && strncasecmp(ids->code, "cu1707", sizeof ids->code) == 0) row = r;
    }
    ASSERT_GE(row, 0);
    board->Model().SelectRow(row + 1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = nullptr;
    ASSERT_TRUE(Until(
        [&] { return frame_->Page->panes.GetSize() == 1 && (chart = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
        60000));
    ASSERT_TRUE(Until([&] { return chart->BarCount > 1; }, 240000));  // a hang bound only
    chart->RefreshOrderLines();
    chart->Redraw();
    const int noA = std::atoi(refA.c_str()), noB = std::atoi(refB.c_str());
    ASSERT_TRUE(Until([&] { return chart->OrderLines.count(noA) && chart->OrderLines.count(noB); }, 60000))
        << chart->PendingOrders.size() << " orders, " << chart->OrderLines.size() << " lines";
    int yA = 0, yB = 0, d = 0;
    ASSERT_TRUE(chart->PriceToMainY(priceA, yA, d));
    ASSERT_TRUE(chart->PriceToMainY(priceB, yB, d));
    EXPECT_EQ(chart->OrderLines[noA]->y1, yA);
    EXPECT_EQ(chart->OrderLines[noB]->y1, yB);
    EXPECT_GT(yB, yA);  // the lower price lower on the chart

    // Picked up with the left button, the dial shown by the right one.
    win::RECT plot{0, 0, 0, 0};
    chart->GetMainPlotRect(plot, false);
    const int x = (plot.left + plot.right) / 2;
    ASSERT_TRUE(chart->OrderLineMouseUp(vcl::mbLeft, x, yA));
    ASSERT_EQ(chart->DragOrderNo, noA);
    win::POINT screen{x, yA};
    win::ClientToScreen(chart->Handle(), &screen);
    chart->PopupContextMenu(screen.x, screen.y);
    ASSERT_GT(chart->DialX, 0);
    const int dialY = chart->DialY;

    // The store listed again during the drag.
    TradeListsPage* lists = frame_->TradeFrame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    s.lastQueryTick = 0;
    lists->XPButton20->Click();
    ASSERT_TRUE(Until([&] { return s.refreshInFlight == 0 && StatusOf(refA) == '3' && StatusOf(refB) == '3'; }));
    plat::test::pumpUntilIdle();
    ASSERT_EQ(chart->DragOrderNo, noA);
    // And reshuffled after the chart's last reading: the dragged line's store index now names
    // the other order.
    const int atA = s.FindOrder(refA.c_str()), atB = s.FindOrder(refB.c_str());
    ASSERT_GE(atA, 0);
    ASSERT_GE(atB, 0);
    const ORDER_LINE_REC* drawn = chart->FindPendingOrder(noA);
    ASSERT_NE(drawn, nullptr);
    const int32_t drawnIndex = drawn->storeIndex;
    ASSERT_EQ(drawnIndex, atA);
    const CZorqOrderField keep = s.orders[atA];
    s.orders[atA] = s.orders[atB];
    s.orders[atB] = keep;
    ASSERT_EQ(s.FindOrder(refA.c_str()), atB);

    // Let go one graduation below the dial's centre: one tick lower, asked, then modified.
    const int cancels = BrokerCalls(16);
    plat::test::expectMessageBox(Match("", "改单提示"), 1);
    ASSERT_TRUE(chart->OrderLineMouseUp(vcl::mbLeft, chart->DialX, dialY + 17));
    EXPECT_EQ(chart->DragOrderNo, -1);
    ASSERT_TRUE(Until([&] { return BrokerCalls(16) == cancels + 1; }));
    ASSERT_TRUE(Until([&] { return StatusOf(refA) == '5' && WorkingAt(priceA - 10); })) << StatusOf(refA);
    EXPECT_EQ(StatusOf(refB), '3');
    EXPECT_EQ(BrokerCalls(16), cancels + 1);

    // The other order picked up and traded meanwhile: its trade return tells the main window's
    // active view, the chart, which ends the drag; nothing is modified.
    ASSERT_EQ(frame_->ActiveView(), chart);
    chart->SetFocus();
    plat::test::pumpUntilIdle();
    ASSERT_TRUE(chart->PriceToMainY(priceB, yB, d));
    ASSERT_TRUE(chart->OrderLineMouseUp(vcl::mbLeft, x, yB));
    ASSERT_EQ(chart->DragOrderNo, noB);
    g_kloEndDrags.clear();
    g_kloChart = chart;
    g_kloHook = win::SetWindowsHookExA(win::WH_CALLWNDPROC, KloEndDragHook, nullptr, win::GetCurrentThreadId());
    auto heardB = [&] {
        return std::any_of(g_kloEndDrags.begin(), g_kloEndDrags.end(),
                           [&](const KloEndDrag& e) { return e.order == static_cast<win::WPARAM>(noB); });
    };
    sim_->command("broker fill 00001234 full cu1707");
    sim_->advance(1000);  // the broker's next slot fills the resting orders
    const bool traded = Until([&] { return StatusOf(refB) == '0' && heardB(); });
    win::UnhookWindowsHookEx(g_kloHook);
    g_kloHook = nullptr;
    g_kloChart = nullptr;
    ASSERT_TRUE(traded) << StatusOf(refB);
    const auto first = std::find_if(g_kloEndDrags.begin(), g_kloEndDrags.end(),
                                    [&](const KloEndDrag& e) { return e.order == static_cast<win::WPARAM>(noB); });
    EXPECT_EQ(first->dragging, noB) << "the drag ended before the trade";
    EXPECT_EQ(chart->DragOrderNo, -1);
    EXPECT_EQ(BrokerCalls(16), cancels + 1);
    p->Close();
    frame_->Quitting = true;
}

// A program start of its own: the chart's embedded order panel against the trade window.
class EmbeddedPanelLive : public KLineOrdersLive {
protected:
    int Inserts() { return BrokerCalls(15); }  // OrderInsert
};

// A K-line pane opened while the trade window shows keeps its embedded panel folded; hiding the
// trade window unfolds it, and its 全平 closes the short lot bought back today and the long
// lots of yesterday, one order each.
TEST_F(EmbeddedPanelLive, HidingTheTradeWindowShowsThePanelWhoseCloseAllSendsTwoCloses) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    OrderEntry& entry = *frame_->Entry;
    const TradeHandle cu = entry.queries.FindTradeContract("cu1707");
    ASSERT_NE(cu.market, 255);

    // Two lots sold to open today beside the account's three long lots of yesterday.
    sim_->command("broker fill 00001234 full");
    const REALDATA* real = nullptr;
    const IDS* ids = nullptr;
    ASSERT_TRUE(Until([&] {
        real = GetRealRecord(STKPTR(cu.market, cu.category, cu.contract));
        ids = GetNameRecord(STKPTR(cu.market, cu.category, cu.contract));
        return real && ids && ids->priceScale && real->lastPrice > 0;
    }));
    const double last = static_cast<double>(real->lastPrice) / ids->priceScale;
    const int ordersBefore = s.orders.GetSize();
    ASSERT_TRUE(entry.panels.SendOrder(cu, '1', '0', '1', last - 100, 2));
    ASSERT_TRUE(Until([&] {
        return s.orders.GetSize() > ordersBefore && s.orders[s.orders.GetSize() - 1].OrderStatus == '0';
    }));

    // The K-line chart of cu1707 from the board, the trade window shown.
    TReport* board = nullptr;
    ASSERT_TRUE(Until(
        [&] {
            return frame_->Page && frame_->Page->panes.GetSize() == 1 &&
                   (board = dynamic_cast<TReport*>(frame_->Page->panes[0])) && board->Model().RowCount() > 0;
        },
        60000));
    int row = -1;
    for (int r = 0; r < board->Model().RowCount() && row < 0; ++r) {
        const IDS* rid = GetNameRecord(board->Model().RowContract(r));
        if (rid && strncasecmp(rid->code, "cu1707", sizeof rid->code) == 0) row = r;
    }
    ASSERT_GE(row, 0);
    board->Model().SelectRow(row + 1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = nullptr;
    ASSERT_TRUE(Until(
        [&] { return frame_->Page->panes.GetSize() == 1 && (chart = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
        60000));
    auto* panel = dynamic_cast<TEmbeddedOrderPanel*>(chart->OrderPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(SameHandle(panel->contract, cu));
    ASSERT_TRUE(frame_->TradeFrame->View()->FrameVisible());
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(chart->ShowOrderPanel);
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), 0);

    // Hidden: the panel unfolds under the info panel.
    frame_->N37Click(nullptr);
    ASSERT_FALSE(frame_->TradeFrame->View()->FrameVisible());
    ASSERT_TRUE(Until([&] { return chart->ShowOrderPanel; }, 60000));
    EXPECT_EQ(chart->MyOrderPanelBox->Height(), panel->GetPreferredSize().second);
    EXPECT_EQ(chart->MyOrderPanelBox->Top(), chart->MsgPage->Top() + chart->MsgPage->Height());
    // All of it can be reached: the side panel is as wide as the panel (卖 and 复 at its right).
    EXPECT_GE(chart->Panel1->Width(), panel->GetPreferredSize().first);
    EXPECT_LE(panel->XPButtonSell->Left() + panel->XPButtonSell->Width(), chart->MyOrderPanelBox->Width());
    EXPECT_LE(panel->XPButton3->Left() + panel->XPButton3->Width(), chart->MyOrderPanelBox->Width());
    panel->RefreshPriceAndVolume();
    ASSERT_TRUE(Until([&] { return panel->GetCloseVolume('0', '1') == 2 && panel->GetCloseVolume('1', '1') == 3; }))
        << panel->GetCloseVolume('0', '1') << "/" << panel->GetCloseVolume('1', '1');
    ASSERT_TRUE(Until([&] { return panel->GetSidePrice('0') > 0 && panel->GetSidePrice('1') > 0; }));
    EXPECT_EQ(panel->XPButtonAllClose->Caption(), "全平(5)  ");

    // 全平: buy 2 to close today, then sell 3 to close, each confirmed.
    const int before = Inserts();
    plat::test::expectMessageBox(Match("cu1707 买入 平仓 2手", "下单提示"), 1);
    plat::test::expectMessageBox(Match("cu1707 卖出 平仓 3手", "下单提示"), 1);
    panel->XPButtonAllClose->Click();
    ASSERT_TRUE(Until([&] { return Inserts() == before + 2; }));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 2);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    const auto all = sim_->requests("broker", 15);
    auto buy = all[all.size() - 2].fields, sell = all.back().fields;
    EXPECT_EQ(buy["arg0"] + buy["arg3"] + buy["arg4"] + buy["arg5"], "cu1707203");
    EXPECT_EQ(sell["arg0"] + sell["arg3"] + sell["arg4"] + sell["arg5"], "cu1707311");
    frame_->Quitting = true;
}

}  // namespace

namespace {

// The companion program of the local link: a UDP socket on 127.0.0.1.
class KoCompanion {
public:
    explicit KoCompanion(uint16_t linkPort) : linkPort_(linkPort) { s_ = plat::test::udpLoopback(&port_); }
    ~KoCompanion() { win::closesocket(s_); }
    KoCompanion(const KoCompanion&) = delete;
    KoCompanion& operator=(const KoCompanion&) = delete;
    void Send(const std::string& bytes) const {
        const win::sockaddr_in to = plat::test::loopbackAddress(linkPort_);
        win::sendto(s_, bytes.data(), int(bytes.size()), 0, reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
    }
    std::string ReceiveTag(int timeoutMs = 5000) const {
        if (!plat::test::waitReadable(s_, timeoutMs)) return std::string();
        char buffer[4096];
        const int n = win::recvfrom(s_, buffer, sizeof buffer, 0, nullptr, nullptr);
        return n >= 4 ? std::string(buffer, 4) : std::string();
    }

private:
    win::SOCKET s_ = win::INVALID_SOCKET;
    uint16_t port_ = 0;
    uint16_t linkPort_;
};

void KoPut32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void KoPut16(std::string& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// One "ODR|" record of a list of `total`: a buy to open of cu1707.
std::string KoOrder(uint16_t total, uint16_t index, int32_t reference, double price, int volume) {
    std::string b = "ODR|" + std::string(72, '\0');
    KoPut16(b, 4, total);
    KoPut16(b, 6, index);
    std::memcpy(&b[4 + 16], "cu1707", 6);
    KoPut32(b, 4 + 48, uint32_t(reference));
    b[4 + 52] = '0';
    b[4 + 53] = '0';
    KoPut32(b, 4 + 56, uint32_t(volume));
    KoPut32(b, 4 + 64, uint32_t(OrderLinePriceField(price)));
    KoPut32(b, 4 + 68, index);  // the companion's own index
    return b;
}

class LinkOrdersLive : public KLineOrdersLive {};

TEST_F(LinkOrdersLive, TheCompanionsOrdersAreDrawnButCannotBePickedUp) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    ASSERT_TRUE(Until([] { return GetLocalLinkStatus().listening; }, 60000));
    TReport* board = nullptr;
    ASSERT_TRUE(Until(
        [&] {
            return frame_->Page && frame_->Page->panes.GetSize() == 1 &&
                   (board = dynamic_cast<TReport*>(frame_->Page->panes[0])) && board->Model().RowCount() > 0;
        },
        60000));
    int row = -1;
    for (int r = 0; r < board->Model().RowCount() && row < 0; ++r) {
        const IDS* ids = GetNameRecord(board->Model().RowContract(r));
        if (ids && strncasecmp(ids->code, "cu1707", sizeof ids->code) == 0) row = r;
    }
    ASSERT_GE(row, 0);
    const STKPTR contract = board->Model().RowContract(row);
    board->Model().SelectRow(row + 1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = nullptr;
    ASSERT_TRUE(Until(
        [&] { return frame_->Page->panes.GetSize() == 1 && (chart = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
        60000));
    // The day bars are asked of the quote server and decoded by a sanitizer build: on a crowded
    // machine that can take minutes (the bound is against a hang only).
    ASSERT_TRUE(Until([&] { return chart->BarCount > 1; }, 240000));
    const REALDATA* real = GetRealRecord(contract);
    const IDS* ids = GetNameRecord(contract);
    ASSERT_TRUE(real && ids && ids->priceScale);
    const double price = static_cast<double>(real->lastPrice) / ids->priceScale - 30;

    // The companion links and reports two working orders.
    KoCompanion companion(linkPort_);
    std::string login = "LOG|" + std::string(4, '\0');
    KoPut32(login, 4, 7);
    companion.Send(login);
    ASSERT_EQ(companion.ReceiveTag(), "ACP|");
    companion.Send(KoOrder(2, 0, 501, price, 2));
    companion.Send(KoOrder(2, 1, 502, price - 20, 1));
    ASSERT_TRUE(Until([&] { return chart->PendingOrders.size() == 2; }, 60000));
    EXPECT_EQ(chart->PendingOrders[0].storeIndex, -1);
    // Drawn: the labels of both are written with the chart.
    plat::test::GdiLog log;
    chart->Redraw();
    log.stop();
    int y = 0, d = 0;
    ASSERT_TRUE(chart->PriceToMainY(price, y, d));
    char fmt[16], label[64];
    std::snprintf(fmt, sizeof fmt, "%%.%df 买开2手", d);
    std::snprintf(label, sizeof label, fmt, price);
    bool drawn = false;
    for (const std::string& t : log.texts()) drawn = drawn || t == label;
    EXPECT_TRUE(drawn) << label;
    // Not found under the mouse and not picked up.
    win::RECT plot{0, 0, 0, 0};
    chart->GetMainPlotRect(plot, false);
    const int x = (plot.left + plot.right) / 2;
    int no = 0;
    EXPECT_TRUE(chart->OrderLines.empty());
    EXPECT_FALSE(chart->FindOrderLineNear(x, y, &no));
    EXPECT_FALSE(chart->OrderLineMouseUp(vcl::mbLeft, x, y));
    EXPECT_EQ(chart->DragOrderNo, -1);
    frame_->Quitting = true;
}

}  // namespace
