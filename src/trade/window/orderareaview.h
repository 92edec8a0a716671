// The order-panel area of the trade window's 交易 page: the tab strip XPTabControl6 in its
// host Panel10, the docked panels in PanelEx1 (one per kind of [UI] AllOrderPanels that has
// a maker), the last tab "︾" with its menu of panel tabs and the call-out button. The tabs'
// model and arithmetic are the order entry's (OrderPanelTabs, LayoutOrderPanelTabs).
#pragma once

#include <string>
#include <vector>

#include "orderentry/orderarea.h"
#include "trade/traderrecords.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"

class OrderEntry;
class TOrderPanel;
class OrderPanel;
namespace zqctl {
class TXPButton;
class TXPTabControl;
}  // namespace zqctl

class OrderAreaView {
public:
    // mainForm owns the stand-alone panels the area opens.
    OrderAreaView(vcl::TWinControl* parent, OrderEntry& entry, vcl::TComponent* mainForm);
    ~OrderAreaView();
    OrderAreaView(const OrderAreaView&) = delete;
    OrderAreaView& operator=(const OrderAreaView&) = delete;

    // The set-up of a logged-in window: the docked panels and the tabs from the account's
    // [UI] AllOrderPanels, FavoriteOrderPanels, ShowMouseOrderPanel and DefaultOrderPanel.
    void SetUp();
    // Shows the tab's docked panel (withSender: the user's choice refreshes its contract).
    void XPTabControl6Change(bool withSender);
    // The tab about to be selected under the cursor: false refuses (the menu, the mouse tab).
    bool XPTabControl6Changing(int tab);
    // The menu of panel tabs at the last tab's top-left corner ("︽" while it is open).
    void OpenMoreMenu();
    void OnAddOrderPanelClick(int tag);
    void XPButtonCallPanelClick();
    // WM_USER+5001 of a docked panel.
    void ShowDockedPanel(OrderPanel* panel);
    // Places the host at (x, y) of its parent; visible: the page shows the area.
    void Place(bool visible, int x, int y, int availableWidth, int availableHeight);

    vcl::TPanel* Panel10 = nullptr;
    zqctl::TXPTabControl* XPTabControl6 = nullptr;
    vcl::TPanel* PanelEx1 = nullptr;
    zqctl::TXPButton* XPButtonCallPanel = nullptr;
    vcl::TPopupMenu* PopupMenu_MoreOrderPanel = nullptr;
    OrderPanelTabs model;
    std::vector<TOrderPanel*> docked;  // in the kept order
    TOrderPanel* shownPanel = nullptr;

private:
    // The contract a panel opened here follows: the active view's.
    TradeHandle ViewContract() const;
    void SyncTabs();
    void ClearPanels();
    OrderEntry& entry_;
    vcl::TComponent* mainForm_;
    bool syncing_ = false;
    bool menuOnRelease_ = false;
};
