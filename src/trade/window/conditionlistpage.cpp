#include "trade/window/conditionlistpage.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xptabcontrol.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"

namespace {

struct ClpColumn {
    const char* caption;
    int width;
};
const ClpColumn kClpActive[] = {{"状态", 60},     {"条件", 206},    {"下单价格", 156}, {"下单数量", 100},
                                {"止损 / 浮动 / 止盈", 162}, {"自动撤单", 60}, {"重新下单", 60},
                                {"有效期", 60},   {"名称", 120}};
const ClpColumn kClpFired[] = {{"触发时间", 132}, {"条件", 210},    {"下单价格", 156}, {"下单数量", 100},
                               {"止损 / 浮动 / 止盈", 168}, {"自动撤单", 60}, {"重新下单", 60},
                               {"触发方式", 60}, {"名称", 120}};

zqctl::TXPListView* ClpList(vcl::TWinControl* parent, const ClpColumn* cols, size_t n) {
    auto* v = new zqctl::TXPListView(parent);
    v->SetParent(parent);
    v->SetViewStyle(vcl::vsReport);
    v->SetRowSelect(true);
    v->ReadOnly = true;
    v->SetMultiSelect(true);
    v->SetHideSelection(false);
    for (size_t i = 0; i < n; ++i) {
        vcl::TListColumn* c = v->Columns()->Add();
        c->SetCaption(cols[i].caption);
        c->SetWidth(cols[i].width);
    }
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
        if (syncing_) return;
        entry_.conditionList.SelectTab(XPTabControl4->TabIndex());
        Sync();
    };
    PanelConditionOrder = new vcl::TPanel(XPTabControl4);
    PanelConditionOrder->SetParent(XPTabControl4);
    PanelConditionOrder->SetBevelOuter(vcl::bvNone);
    PanelConditionOrder->SetColor(vcl::clWhite);
    XPListViewConditionOrder = ClpList(PanelConditionOrder, kClpActive, std::size(kClpActive));
    XPListViewConditionOrder2 = ClpList(PanelConditionOrder, kClpFired, std::size(kClpFired));
    XPListViewConditionOrder->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        if (syncing_ || !item) return;
        entry_.conditionList.XPListViewConditionOrderSelectItem(item->Index(), on);
        XPButtonCOPause->SetCaption(entry_.conditionList.PauseCaption());
    };
    XPListViewConditionOrder2->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        if (syncing_ || !item) return;
        entry_.conditionList.XPListViewConditionOrderSelectItem(item->Index(), on);
    };
    XPButtonCOPause = ClpButton(PanelConditionOrder, "暂停");
    Button6 = ClpButton(PanelConditionOrder, "修改");
    Button5 = ClpButton(PanelConditionOrder, "删除");
    XPButton29 = ClpButton(PanelConditionOrder, "立即下单");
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
    XPTabControl4->OnResize = [this](vcl::TObject*) { Layout(); };
    // Every refill of the lists (a fire, a deletion from the check list) reaches the views.
    refillBefore_ = entry_.refreshConditionLists;
    entry_.refreshConditionLists = [this] {
        if (refillBefore_) refillBefore_();
        if (shown_) Sync();
    };
}

ConditionListPage::~ConditionListPage() {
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
}

void ConditionListPage::Mirror(int list, zqctl::TXPListView* view) {
    TradeListRows& rows = w_.List(list);
    uint64_t& synced = synced_[list == kConditionList ? 0 : 1];
    if (rows.Stamp() == synced && view->Items()->Count() == rows.Count()) return;
    syncing_ = true;
    vcl::TListItems* items = view->Items();
    items->BeginUpdate();
    items->Clear();
    const TradeListRows& r = rows;
    for (int i = 0; i < r.Count(); ++i) {
        const auto& cells = r.At(i).cells;
        vcl::TListItem* it = items->Add();
        auto cell = [&cells](int id) {
            auto c = cells.find(id);
            return c == cells.end() ? std::string() : c->second;
        };
        it->SetCaption(cell(0));
        for (int c = 1; c <= 8; ++c) it->SubItems()->Add(cell(c));
        it->Data = static_cast<intptr_t>(r.At(i).data);
    }
    items->EndUpdate();
    // The selection the order entry keeps.
    if (list == kConditionList || list == kFiredConditionList)
        for (int row : entry_.conditionList.selected)
            if (row >= 0 && row < items->Count()) items->Item(row)->SetSelected(true);
    syncing_ = false;
    synced = rows.Stamp();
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
    Mirror(kConditionList, XPListViewConditionOrder);
    Mirror(kFiredConditionList, XPListViewConditionOrder2);
}
