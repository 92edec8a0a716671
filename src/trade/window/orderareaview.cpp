/*
 * Runs a strip of order panel tabs whose state lives in model, with the controls following it.
 * SetUp builds the docked panels and model.panels in the same order, so an index from the model
 * picks the panel in docked. After a change to the model, SyncTabs copies its tabs into the
 * control with syncing_ set, which mutes the tab handlers, and XPTabControl6Change then swaps the
 * visible panel. A press on a tab goes first to the model, which may refuse the selection and have
 * a menu or a stand-alone panel opened instead. SetUp has to run before there is a panel to show.
 */
#include "trade/window/orderareaview.h"

#include <algorithm>

#include "controls/xpbutton.h"
#include "controls/xptabcontrol.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/panelmakers.h"
#include "orderpanels/forms/zorqorderpanel.h"
#include "public/configure.h"
#include "win/user.h"

namespace {

constexpr uint8_t kOrderareaConsign = 11;
constexpr int kOrderareaTabHeight = 22;

std::string OrderareaSetting(const char* key, const char* def) {
    return ConfigureMgr::GetInstance()->GetString(kOrderareaConsign, "UI", key, def);
}

// One bad entry drops the whole list for the built-in 1,5,0,2: "1,5" gives {1, 5}, while "1,x",
// "1,,5", "1,5," and an empty text give the default. Order and duplicates are kept.
std::vector<int> OrderareaKindList(const std::string& text) {
    std::vector<int> kinds;
    size_t at = 0;
    // The <= lets the loop see the empty part after a trailing comma or in an empty text, so that
    // both are refused.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        // strtol stops at the first character it can't read, so a part such as 5a leaves end on
        // the a.
        if (part.empty() || (end && *end) || v < 0 || v > 99) return {1, 5, 0, 2};
        kinds.push_back(static_cast<int>(v));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return kinds;
}

}  // namespace

OrderAreaView::OrderAreaView(vcl::TWinControl* parent, OrderEntry& entry, vcl::TComponent* mainForm)
    : entry_(entry), mainForm_(mainForm) {
    RegisterZorqOrderPanel();
    Panel10 = new vcl::TPanel(parent);
    Panel10->SetParent(parent);
    Panel10->SetBevelOuter(vcl::bvNone);
    Panel10->SetColor(vcl::clWhite);
    Panel10->SetVisible(false);
    XPTabControl6 = new zqctl::TXPTabControl(Panel10);
    XPTabControl6->SetParent(Panel10);
    XPTabControl6->SetBounds(0, 0, 334, 232);
    // The event doesn't carry the tab index, so the tab is found from the cursor position in
    // client coordinates. While SyncTabs rebuilds the strip, allow stays as it came.
    XPTabControl6->OnChanging = [this](vcl::TObject*, bool& allow) {
        if (syncing_) return;
        win::POINT p{};
        win::GetCursorPos(&p);
        if (XPTabControl6->HandleAllocated()) win::ScreenToClient(XPTabControl6->Handle(), &p);
        allow = XPTabControl6Changing(XPTabControl6->IndexOfTabAt(p.x, p.y));
    };
    // A press on "︾" opens the menu when the button comes up: the menu opens under the
    // cursor, and the release of that press would choose its first entry.
    XPTabControl6->OnMouseUp = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        if (!menuOnRelease_) return;
        menuOnRelease_ = false;
        OpenMoreMenu();
    };
    // The control has already moved, so its index goes into the model before the panel is looked
    // up from there.
    XPTabControl6->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        model.selected = XPTabControl6->TabIndex();
        XPTabControl6Change(true);
    };
    PanelEx1 = new vcl::TPanel(XPTabControl6);
    PanelEx1->SetParent(XPTabControl6);
    PanelEx1->SetBevelOuter(vcl::bvNone);
    PanelEx1->SetColor(vcl::clWhite);
    PanelEx1->SetBounds(1, kOrderareaTabHeight + 3, 330, 204);
    XPButtonCallPanel = new zqctl::TXPButton(XPTabControl6);
    XPButtonCallPanel->SetParent(XPTabControl6);
    XPButtonCallPanel->SetCaption("↗");
    XPButtonCallPanel->SetTabStop(false);
    XPButtonCallPanel->OnClick = [this](vcl::TObject*) { XPButtonCallPanelClick(); };
    PopupMenu_MoreOrderPanel = new vcl::TPopupMenu(Panel10);
}

// The panels go first, while their parent PanelEx1 still exists. The two tab handlers are cleared
// so that a tab change during the teardown doesn't call into a half-destroyed view.
OrderAreaView::~OrderAreaView() {
    ClearPanels();
    XPTabControl6->OnChanging = nullptr;
    XPTabControl6->OnChange = nullptr;
    // Taken out of its parent first, while it is still a windowed control: a windowed control
    // deleted in place stays in the parent's tab order.
    Panel10->SetParent(nullptr);
    delete Panel10;
}

// shownPanel points at one of the docked panels, so it is cleared before they are deleted. docked
// and model.panels are emptied together to keep their indexes matched.
void OrderAreaView::ClearPanels() {
    shownPanel = nullptr;
    for (TOrderPanel* p : docked) delete p;
    docked.clear();
    model.panels.clear();
}

void OrderAreaView::SetUp() {
    ClearPanels();
    for (int kind : OrderareaKindList(OrderareaSetting("AllOrderPanels", "1,5,0,2"))) {
        TOrderPanel* p = dynamic_cast<TOrderPanel*>(MakeOrderPanel(kind, PanelEx1, 2));
        if (!p) continue;  // kinds without a maker are skipped
        // Each panel starts hidden; XPTabControl6Change at the end shows the selected one.
        p->SetShown(false);
        p->SetVisible(false);
        p->ResetInputs();
        docked.push_back(p);
        model.panels.push_back({p->GetKind(), p->GetCaption()});
    }
    // DefaultOrderPanel holds a tab index, not a panel kind: XPTabControl6Change writes
    // model.selected there.
    model.SetUp(OrderareaSetting("FavoriteOrderPanels", "1,5,0"), OrderareaSetting("ShowMouseOrderPanel", "1"),
                OrderareaSetting("DefaultOrderPanel", "0"));
    SyncTabs();
    XPTabControl6Change(false);
}

// Without syncing_ the rebuild could raise OnChange and write a passing index back into
// model.selected. A selected index outside the new tabs isn't handed to the control.
void OrderAreaView::SyncTabs() {
    syncing_ = true;
    vcl::TStrings* tabs = XPTabControl6->Tabs();
    tabs->Clear();
    for (const std::string& t : model.tabs) tabs->Add(t);
    if (model.selected >= 0 && model.selected < tabs->Count()) XPTabControl6->SetTabIndex(model.selected);
    syncing_ = false;
}

// A tab without a docked panel leaves the shown panel and the stored default as they are. The old
// panel is hidden only when a different one follows. The tab index is stored for changes made by
// the program too, not just for the user's.
void OrderAreaView::XPTabControl6Change(bool withSender) {
    const int i = model.FindOrderPanelByTab(model.selected);
    if (i < 0 || i >= static_cast<int>(docked.size())) return;
    TOrderPanel* p = docked[static_cast<size_t>(i)];
    if (shownPanel && shownPanel != p) {
        shownPanel->SetShown(false);
        shownPanel->SetVisible(false);
    }
    p->SetShown(true);
    p->SetBounds(0, 0, PanelEx1->Width(), PanelEx1->Height());
    p->SetVisible(true);
    if (withSender) p->RefreshContractInfo(false);
    entry_.panels.SetActivePanel(p);
    shownPanel = p;
    ConfigureMgr::GetInstance()->WriteInt(kOrderareaConsign, "UI", "DefaultOrderPanel", model.selected);
}

bool OrderAreaView::XPTabControl6Changing(int tab) {
    switch (model.TabChanging(tab)) {
        case OrderPanelTabs::kOpenMousePanel: {
            // The mouse panel's own maker opens a new stand-alone one each time.
            if (auto* p = dynamic_cast<TOrderPanel*>(MakeOrderPanel(4, mainForm_, 1))) {
                p->ResetInputs();
                p->FollowContract(ViewContract(), true);
                p->Show();
            }
            return false;
        }
        case OrderPanelTabs::kOpenMenu:
            // A negative state means the left button is still down, so OnMouseUp opens the menu
            // later; otherwise it opens at once.
            if (win::GetKeyState(win::VK_LBUTTON) < 0) menuOnRelease_ = true;
            else OpenMoreMenu();
            return false;
        default: return true;
    }
}

void OrderAreaView::OpenMoreMenu() {
    PopupMenu_MoreOrderPanel->Items()->Clear();
    for (const OrderPanelTabs::MenuItem& m : model.Menu()) {
        auto* item = new vcl::TMenuItem(PopupMenu_MoreOrderPanel);
        item->SetCaption(m.caption);
        item->SetChecked(m.checked);
        item->Tag = m.tag;
        // The handler runs after the loop has moved on, so it holds its own copy of the tag.
        // Entries tagged -1 get no handler.
        if (m.tag != -1) {
            const int tag = m.tag;
            item->OnClick = [this, tag](vcl::TObject*) { OnAddOrderPanelClick(tag); };
        }
        PopupMenu_MoreOrderPanel->Items()->Add(item);
    }
    const int last = XPTabControl6->Tabs()->Count() - 1;
    // Popup returns once the menu has closed, so this caption lasts as long as the menu is open.
    XPTabControl6->Tabs()->SetStrings(last, kMoreTabOpenCaption);
    const vcl::TRect r = XPTabControl6->TabRect(last);
    win::POINT p{r.Left, r.Top};
    if (XPTabControl6->HandleAllocated()) win::ClientToScreen(XPTabControl6->Handle(), &p);
    PopupMenu_MoreOrderPanel->Popup(p.x, p.y);
    XPTabControl6->Tabs()->SetStrings(last, kMoreTabCaption);
}

// Tag -2 is the mouse panel's entry: it stores its own setting and leaves the shown panel alone.
// Other tags store the favourites and show the tab the model has selected. A click the model turns
// down stores nothing.
void OrderAreaView::OnAddOrderPanelClick(int tag) {
    const bool mouse = tag == -2;
    if (!model.OnAddOrderPanelClick(tag)) return;
    SyncTabs();
    ConfigureMgr* c = ConfigureMgr::GetInstance();
    if (mouse) {
        c->WriteInt(kOrderareaConsign, "UI", "ShowMouseOrderPanel", model.ShowMouse() ? 1 : 0);
        return;
    }
    c->WriteString(kOrderareaConsign, "UI", "FavoriteOrderPanels", model.FavoriteOrderPanels().c_str());
    XPTabControl6Change(false);
}

TradeHandle OrderAreaView::ViewContract() const {
    return entry_.activeViewContract ? entry_.activeViewContract() : entry_.contractLoader.orderContract;
}

// Opens a further panel of the selected tab's kind, owned by the main form. The docked area is
// toggled only if it isn't hidden already, as the toggle would then bring it back; a missing
// dockedAreaHidden counts as not hidden.
void OrderAreaView::XPButtonCallPanelClick() {
    const int i = model.FindOrderPanelByTab(model.selected);
    if (i < 0 || i >= static_cast<int>(docked.size())) return;
    auto* p = dynamic_cast<TOrderPanel*>(MakeOrderPanel(docked[static_cast<size_t>(i)]->GetKind(), mainForm_, 1));
    if (!p) return;
    p->ResetInputs();
    p->Show();
    p->SetShown(true);
    p->FollowContract(ViewContract(), true);
    // The docked order area gives way to the called-out panel (the "<" button's action).
    if (entry_.panels.ReadAccountSetting("UI", "AutoHideOrderPanelWhenCallUp", 1) != 0 && entry_.panels.toggleDockedArea &&
        !(entry_.panels.dockedAreaHidden && entry_.panels.dockedAreaHidden()))
        entry_.panels.toggleDockedArea();
}

// The model finds the tab by the panel's caption. Passing false below skips the contract refresh
// that a user's own choice gets.
void OrderAreaView::ShowDockedPanel(OrderPanel* panel) {
    if (!panel) return;
    model.ShowDockedPanel(panel->GetCaption());
    SyncTabs();
    XPTabControl6Change(false);
}

void OrderAreaView::Place(bool visible, int x, int y, int availableWidth, int availableHeight) {
    if (!visible) {
        Panel10->SetVisible(false);
        return;
    }
    TabStripInput in;
    const std::pair<int, int> extent = entry_.panels.GetDockedPanelExtent();
    // Without a positive docked extent, the size PanelEx1 got in the constructor is used.
    in.panelWidth = extent.first > 0 ? extent.first : 330;
    in.panelHeight = extent.second > 0 ? extent.second : 204;
    in.windowWidth = availableWidth;
    in.windowHeight = availableHeight;
    in.dockedAtBottom = false;
    in.splitterMin = availableHeight;
    in.tabHeight = kOrderareaTabHeight;
    const TabStripLayout t = LayoutOrderPanelTabs(in);
    Panel10->SetBounds(x, y, t.width, t.height);
    XPTabControl6->SetBounds(0, 0, t.width, t.height);
    PanelEx1->SetBounds(t.panelsLeft, t.panelsTop, t.panelsWidth, t.panelsHeight);
    // The 18-pixel button ends at callButtonRight: 330 puts its left edge at 312, and a value
    // under 18 is held at 0.
    XPButtonCallPanel->SetBounds(std::max(0, t.callButtonRight - 18), 2, 18, 18);
    if (shownPanel) shownPanel->SetBounds(0, 0, t.panelsWidth, t.panelsHeight);
    Panel10->SetVisible(true);
    entry_.panels.AlignChildPanels();
}
