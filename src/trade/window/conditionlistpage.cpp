/*
 * Shows the rows and state held by entry_.conditionList in VCL controls and turns clicks into
 * calls on it; the page keeps no order data of its own. The four command buttons call the order
 * entry first and then Sync, which sets captions and places, lays the page out and refills each
 * view whose rows have moved on. syncing_ marks the page's own changes to the controls, so that
 * the events they raise are not sent back as user actions. The page also hooks into
 * entry_.refreshConditionLists, so the order entry must outlive it.
 */
#include "trade/window/conditionlistpage.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xptabcontrol.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"
#include "trade/window/listcolumns.h"

namespace {

zqctl::TXPListView* ClpList(vcl::TWinControl* parent, int list) {
    auto* v = new zqctl::TXPListView(parent);
    v->SetParent(parent);
    v->SetViewStyle(vcl::vsReport);
    v->SetRowSelect(true);
    v->ReadOnly = true;
    v->SetMultiSelect(true);
    // Keeps the selected rows marked when the focus moves to one of the buttons, so the user still
    // sees which rows a command applies to.
    v->SetHideSelection(false);
    SetTradeListDesignColumns(v, list);
    return v;
}

zqctl::TXPButton* ClpButton(vcl::TWinControl* parent, const char* caption) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetCaption(caption);
    b->SetTabStop(false);
    b->SetBounds(0, 0, 70, 22);
    return b;
}

}  // namespace

ConditionListPage::ConditionListPage(vcl::TWinControl* parent, OrderEntry& entry, TradeWindowFacade& facade)
    : entry_(entry), w_(facade) {
    XPTabControl4 = new zqctl::TXPTabControl(parent);
    XPTabControl4->SetParent(parent);
    XPTabControl4->SetVisible(false);
    XPTabControl4->Tabs()->Add(" 条件单 ");
    XPTabControl4->Tabs()->Add("已触发的条件单");
    XPTabControl4->SetTabIndex(0);
    XPTabControl4->OnChange = [this](vcl::TObject*) {
        // Sync sets the tab index too; without this check that change would come back here and
        // select the tab a second time.
        if (syncing_) return;
        entry_.conditionList.SelectTab(XPTabControl4->TabIndex());
        Sync();
    };
    PanelConditionOrder = new vcl::TPanel(XPTabControl4);
    PanelConditionOrder->SetParent(XPTabControl4);
    PanelConditionOrder->SetBevelOuter(vcl::bvNone);
    PanelConditionOrder->SetColor(vcl::clWhite);
    XPListViewConditionOrder = ClpList(PanelConditionOrder, kConditionList);
    XPListViewConditionOrder2 = ClpList(PanelConditionOrder, kFiredConditionList);
    adapters_[0] = std::make_unique<TradeListViewAdapter>(XPListViewConditionOrder, kConditionList);
    adapters_[1] = std::make_unique<TradeListViewAdapter>(XPListViewConditionOrder2, kFiredConditionList);
    DrawTradeListRowsOf(XPListViewConditionOrder, kConditionList);
    DrawTradeListRowsOf(XPListViewConditionOrder2, kFiredConditionList);
    XPListViewConditionOrder->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        if (syncing_ || !item) return;
        entry_.conditionList.XPListViewConditionOrderSelectItem(item->Index(), on);
        XPButtonCOPause->SetCaption(entry_.conditionList.PauseCaption());
    };
    // Unlike the first list, no caption is refreshed here: the pause button is hidden while this
    // list's tab is shown.
    XPListViewConditionOrder2->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        if (syncing_ || !item) return;
        entry_.conditionList.XPListViewConditionOrderSelectItem(item->Index(), on);
    };
    XPButtonCOPause = ClpButton(PanelConditionOrder, "暂停");
    Button6 = ClpButton(PanelConditionOrder, "修改");
    Button5 = ClpButton(PanelConditionOrder, "删除");
    XPButton29 = ClpButton(PanelConditionOrder, "立即下单");
    XPButton54 = ClpButton(PanelConditionOrder, "导出");
    XPButton54->SetWidth(48);
    XPButton54->OnClick = [this](vcl::TObject*) { XPButton54Click(); };
    // Builds a click handler from a ConditionOrderList method. The returned lambda copies this and
    // fn, so it stays valid after the constructor ends; Sync follows the call because a command
    // may change rows, selection and the pause caption.
    auto command = [this](void (ConditionOrderList::*fn)()) {
        return [this, fn](vcl::TObject*) {
            (entry_.conditionList.*fn)();
            Sync();
        };
    };
    XPButtonCOPause->OnClick = command(&ConditionOrderList::XPButtonCOPauseClick);
    Button6->OnClick = command(&ConditionOrderList::Button6Click);
    Button5->OnClick = command(&ConditionOrderList::Button5Click);
    XPButton29->OnClick = command(&ConditionOrderList::XPButton29Click);
    // Attached only after the panel, lists and buttons exist, because Layout uses them without
    // null checks.
    XPTabControl4->OnResize = [this](vcl::TObject*) { Layout(); };
    // Every refill of the lists (a fire, a deletion from the check list) reaches the views.
    refillBefore_ = entry_.refreshConditionLists;
    entry_.refreshConditionLists = [this] {
        // The earlier hook runs first, so whatever it changes in the rows is already there when
        // Sync copies them. A hidden page skips the copy and catches up in Place.
        if (refillBefore_) refillBefore_();
        if (shown_) Sync();
    };
}

ConditionListPage::~ConditionListPage() {
    // The installed lambda captures this page, so the hook it replaced goes back before the
    // controls are destroyed.
    entry_.refreshConditionLists = refillBefore_;
    XPTabControl4->OnChange = nullptr;
    XPTabControl4->OnResize = nullptr;
    XPListViewConditionOrder->OnSelectItem = nullptr;
    XPListViewConditionOrder2->OnSelectItem = nullptr;
    // Taken out of its parent first, while it is still a windowed control.
    XPTabControl4->SetParent(nullptr);
    delete XPTabControl4;
}

void ConditionListPage::Place(bool visible, int left, int top, int width, int height) {
    if (!visible) {
        XPTabControl4->SetVisible(false);
        shown_ = false;
        return;
    }
    XPTabControl4->SetBounds(left, top, std::max(0, width), std::max(0, height));
    XPTabControl4->SetVisible(true);
    // Only the step from hidden to shown asks the order entry for a refill; a repeated call while
    // shown, as for a resize, just lays out and syncs.
    if (!shown_) {
        shown_ = true;
        entry_.conditionList.XPTabControl4Change();
    }
    Layout();
    Sync();
}

void ConditionListPage::Layout() {
    const int w = XPTabControl4->Width(), h = XPTabControl4->Height();
    PanelConditionOrder->SetBounds(4, 24, std::max(0, w - 10), std::max(0, h - 28));
    const int pw = PanelConditionOrder->Width(), ph = PanelConditionOrder->Height();
    XPListViewConditionOrder->SetBounds(0, 26, std::max(0, pw - 6), std::max(0, ph - 30));
    XPListViewConditionOrder2->SetBounds(0, 26, std::max(0, pw - 6), std::max(0, ph - 30));
    // 导出 at the right edge when it fits there, else after the tab's last button.
    const zqctl::TXPButton* last = entry_.conditionList.tab == 1 ? Button5 : XPButton29;
    // With the first tab shown the last button ends at 223 + 70 = 293 and the export button is 48
    // wide. In a panel 590 wide it goes to 590 - 48 - 12 = 530; at 360 the test 293 + 48 + 19 <
    // 360 fails and it goes to 300, right after the last button.
    const int r = last->Left() + last->Width(), bw = XPButton54->Width();
    XPButton54->SetLeft(r + bw + 19 < pw ? pw - bw - 12 : r + 7);
}

void ConditionListPage::XPButton54Click() {
    const int tab = entry_.conditionList.tab;
    if (!exportView || (tab != 0 && tab != 1)) return;
    exportView(tab == 0 ? XPListViewConditionOrder : XPListViewConditionOrder2);
}

// Rebuilds a view from its rows, but only when their stamp or count differs from what was last
// copied; a changed selection alone rebuilds nothing. Clearing the items loses the selection, so
// it is set again from the order entry's row numbers, and those outside the new rows are skipped:
// with 3 rows, row 3 is ignored.
void ConditionListPage::Mirror(int list, zqctl::TXPListView* view) {
    TradeListRows& rows = w_.List(list);
    uint64_t& synced = synced_[list == kConditionList ? 0 : 1];
    if (rows.Stamp() == synced && view->Items()->Count() == rows.Count()) return;
    syncing_ = true;
    vcl::TListItems* items = view->Items();
    items->BeginUpdate();
    items->Clear();
    const TradeListRows& r = rows;
    for (int i = 0; i < r.Count(); ++i) FillTradeListItem(list, items->Add(), r.At(i));
    items->EndUpdate();
    // The selection the order entry keeps.
    if (list == kConditionList || list == kFiredConditionList)
        for (int row : entry_.conditionList.selected)
            if (row >= 0 && row < items->Count()) items->Item(row)->SetSelected(true);
    syncing_ = false;
    synced = rows.Stamp();
}

TradeListView* ConditionListPage::ViewByName(const char* name) {
    const std::string n = name ? name : "";
    if (n == "XPListViewConditionOrder") return adapters_[0].get();
    if (n == "XPListViewConditionOrder2") return adapters_[1].get();
    return nullptr;
}

void ConditionListPage::Sync() {
    const int tab = entry_.conditionList.tab;
    syncing_ = true;
    XPTabControl4->SetTabIndex(tab);
    syncing_ = false;
    XPListViewConditionOrder->SetVisible(tab == 0);
    XPListViewConditionOrder2->SetVisible(tab == 1);
    XPButtonCOPause->SetVisible(tab == 0);
    XPButtonCOPause->SetCaption(entry_.conditionList.PauseCaption());
    Button6->SetVisible(tab == 0);
    XPButton29->SetVisible(tab == 0);
    Button5->SetCaption(tab == 0 ? "删除" : "全部删除");
    XPButtonCOPause->SetLeft(1);
    Button6->SetLeft(73);
    Button5->SetLeft(tab == 0 ? 145 : 1);
    XPButton29->SetLeft(223);
    // Must follow the button moves above, since Layout measures the export button's place from the
    // right end of the tab's last button.
    Layout();
    // Both views are refilled, the hidden one too, so a tab switch finds its rows up to date.
    Mirror(kConditionList, XPListViewConditionOrder);
    Mirror(kFiredConditionList, XPListViewConditionOrder2);
}
