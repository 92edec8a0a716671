/*
 * Builds an order entry form and keeps its controls in step with the window facade, which stores
 * texts, selections and list items under the controls' names. An edit goes from the control into
 * the facade or the order logic in entry_.forms, and Sync brings the results back to the controls.
 * syncing_ marks writes made by the form itself, so that the change handlers ignore them. In the
 * other direction, the logic moves focus, caret and cursor through hooks that the constructor sets
 * and the destructor clears. Small pop-ups offer price words and volumes.
 */
#include "trade/window/orderformview.h"

#include <algorithm>
#include <cstring>

#include "controls/xpbutton.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"
#include "trade/window/formparts.h"
#include "vcl/forms.h"
#include "win/gdi.h"
#include "win/winapi.h"

namespace {

// The tag ties the parts together: it is the digit drawn on the button, the argument of
// XPButton32Click and the index into OrderButtons and buttonEnabled.
struct OfvButtonPlace {
    const char* name;
    const char* caption;
    int tag, left, top;
};
// Tags 4 to 6 lie above 1 to 3, as the digits do on a numeric keypad. The columns start at 5, 99
// and 193, which leaves 10 pixels between buttons 84 wide.
const OfvButtonPlace kOfvOrderButtons[] = {
    {"XPButton32", "买开仓", 1, 5, 41},  {"XPButton2", "卖平今", 2, 99, 41}, {"XPButton35", "卖平仓", 3, 193, 41},
    {"XPButton33", "卖开仓", 4, 5, 3},   {"XPButton34", "买平今", 5, 99, 3}, {"XPButton37", "买平仓", 6, 193, 3},
};
constexpr vcl::TColor kOfvWhite = 0x00FFFFFF;
// Red sits in the lowest byte of a TColor, so the hex digits run blue, green, red.
constexpr vcl::TColor kOfvGroupFocus = 0x008BDEFC;  // RGB(252, 222, 139)

}  // namespace

// The form starts hidden and Place shows it. The order of creation counts: the captions must exist
// before Find can give them a click handler, and the command buttons before their own handlers are
// set.
OrderFormView::OrderFormView(vcl::TWinControl* parent, OrderEntry& entry, TradeSession& session,
                             TradeWindowFacade& facade)
    : entry_(entry), s_(session), w_(facade) {
    Panel12 = tradeform::Make<vcl::TPanel>(parent, "Panel12", 0, 0, 287, 229);
    Panel12->SetBevelOuter(vcl::bvNone);
    Panel12->SetColor(kOfvWhite);
    Panel12->SetVisible(false);
    // focusTarget works once: it is copied and cleared before the focus moves, so the next click
    // goes to the contract box unless a new target has been set.
    Panel12->OnClick = [this](vcl::TObject*) {
        const std::string target = entry_.forms.focusTarget.empty() ? "ComboBox1" : entry_.forms.focusTarget;
        entry_.forms.focusTarget.clear();
        entry_.forms.contractBoxStage = 0;
        FocusControl(target);
    };
    // Moving over the bare form closes the open pop-ups. The handler is set before Panel24 is
    // created, hence the null test.
    Panel12->OnMouseMove = [this](vcl::TObject*, vcl::TShiftState, int, int) {
        if (XPListBox2->Visible()) XPListBox2->SetVisible(false);
        if (Panel24 && Panel24->Visible()) Panel24->SetVisible(false);
    };
    tradeform::Label(Panel12, "Label5", "资 金:", 12, 8);
    XPEdit6 = tradeform::Make<vcl::TEdit>(Panel12, "XPEdit6", 52, 4, 84, 20);
    XPEdit6->SetReadOnly(true);
    ComboBoxHedge = tradeform::Make<vcl::TComboBox>(Panel12, "ComboBoxHedge", 139, 4, 46, 20);
    ComboBoxHedge->SetStyle(vcl::csDropDownList);
    ComboBoxHedge->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        entry_.forms.ComboBoxHedgeChange(ComboBoxHedge->ItemIndex());
        Sync();
    };
    ComboBox1 = tradeform::Make<vcl::TComboBox>(Panel12, "ComboBox1", 188, 4, 90, 20);
    ComboBox1->DropDownCount = 12;
    ComboBox1->OnDropDown = [this](vcl::TObject*) {
        if (syncing_) return;
        // A level chosen a moment ago (a product's codes, a series) is what the list shows
        // when it is opened again; otherwise the product names.
        ManualOrderForms& m = entry_.forms;
        if (!((m.contractBoxStage == 2 || m.contractBoxStage == 3) && !m.contractBoxItems.empty())) m.ComboBox1DropDown();
        // The list is already opening, so it is filled without being dropped down again.
        ListContractBox(false);
    };
    ComboBox1->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        ManualOrderForms& m = entry_.forms;
        // The text goes into the facade first, since ComboBox1Change is handed just an index and
        // whether the box has the focus.
        w_.SetText("ComboBox1", ComboBox1->Text());
        // The item index counts as a choice while the list is open or a level is in progress;
        // otherwise the text was typed, and -1 says so.
        const int chosen = ComboBox1->DroppedDown() || m.contractBoxStage != 0 ? ComboBox1->ItemIndex() : -1;
        switch (m.ComboBox1Change(chosen, ComboBox1->Focused())) {
            case 1: ListContractBox(true); break;
            // A complete code moves on to the volume, which resolves it.
            case 2:
                // Sync has to finish first: it clears syncing_, and the focus change then raises
                // OnExit, where ContractBoxExit would return at once if the flag were still set.
                Sync();
                if (XPEdit1->CanFocus()) XPEdit1->SetFocus();
                break;
            case 3:
                // No trade contract: no order contract, the prices emptied.
                entry_.contractLoader.orderContract = TradeHandle{255, 255, 0xFFFF};
                m.RefreshOrderPrice(TradeHandle{255, 255, 0xFFFF}, nullptr);
                Sync();
                break;
            default: Sync();
        }
    };
    ComboBox1->OnExit = [this](vcl::TObject*) { ContractExit(); };
    Label9 = tradeform::Label(Panel12, "Label9", "可 开: ", 12, 34);
    // The width is fixed because Sync puts varying texts here; the label ends at 12 + 149 = 161,
    // before Label3 at 171.
    Label9->SetAutoSize(false);
    Label9->SetWidth(149);
    tradeform::Label(Panel12, "Label3", "数 量:", 171, 34);
    XPEdit1 = tradeform::Make<vcl::TEdit>(Panel12, "XPEdit1", 216, 30, 46, 20);
    XPEdit1->SetText("1");
    // The volume is stored as typed, without a check here, and typing closes the volume pad.
    XPEdit1->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        w_.SetText("XPEdit1", XPEdit1->Text());
        if (Panel24 && Panel24->Visible()) Panel24->SetVisible(false);
    };
    XPEdit1->OnClick = [this](vcl::TObject*) { ShowVolumePad(); };
    UpDown1 = tradeform::Make<vcl::TUpDown>(Panel12, "UpDown1", 262, 30, 16, 20);
    UpDown1->SetMin(1);
    // 32767 is the highest value of a short, the type SetPosition is given.
    UpDown1->SetMax(32767);
    UpDown1->SetAssociate(XPEdit1);
    tradeform::Label(Panel12, "Label17", "报 价:", 12, 60);
    ComboBox5 = tradeform::Make<vcl::TComboBox>(Panel12, "ComboBox5", 52, 56, 84, 20);
    ComboBox5->SetStyle(vcl::csDropDownList);
    ComboBox5->Items()->Add("1.限价");
    ComboBox5->Items()->Add("3.市价");
    ComboBox5->SetItemIndex(0);
    // Index 0 is the limit order and 1 the market order; Sync reads the same numbers when it
    // enables or disables the price box.
    ComboBox5->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        w_.Selection("ComboBox5") = ComboBox5->ItemIndex();
        entry_.forms.ComboBox5Change();
        Sync();
    };
    // The price box's caption is the button 价 格, which opens the price words as a click in
    // the box does; the plain caption stays behind it, hidden.
    tradeform::Label(Panel12, "Label2", "价 格:", 147, 60)->SetVisible(false);
    XPButton127 = tradeform::Make<zqctl::TXPButton>(Panel12, "XPButton127", 145, 56, 40, 20);
    XPButton127->SetCaption("价 格");
    XPButton127->SetTabStop(false);
    XPButton127->OnClick = [this](vcl::TObject*) { ShowPriceWords(); };
    XPEdit2 = tradeform::Make<vcl::TEdit>(Panel12, "XPEdit2", 188, 56, 74, 20);
    // The text is stored before the price is refreshed. Sync then rewrites the box only if the
    // stored text has come to differ, so ordinary typing isn't disturbed.
    XPEdit2->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        w_.SetText("XPEdit2", XPEdit2->Text());
        entry_.forms.RefreshOrderPrice(entry_.forms.orderContract(), nullptr);
        Sync();
    };
    XPEdit2->OnExit = [this](vcl::TObject*) {
        entry_.forms.XPEdit2Exit();
        Sync();
    };
    XPEdit2->OnClick = [this](vcl::TObject*) { ShowPriceWords(); };
    XPUpDown3 = tradeform::Make<vcl::TUpDown>(Panel12, "XPUpDown3", 262, 56, 16, 20);
    XPUpDown3->SetMin(-1);
    XPUpDown3->SetMax(1);
    // The arrows serve as two step buttons. Refusing the change keeps the position at 0, so with
    // the range -1 to 1 both directions stay open, and the sign of value gives the step.
    XPUpDown3->OnChangingEx = [this](vcl::TObject*, bool& allow, short value, vcl::TUpDownDirection) {
        allow = false;
        if (stepPrice) stepPrice(value > 0 ? 1 : -1);
    };
    Panel19 = tradeform::Make<vcl::TPanel>(Panel12, "Panel19", 0, 78, 287, 26);
    Panel19->SetBevelOuter(vcl::bvNone);
    Panel19->SetColor(kOfvWhite);
    tradeform::Label(Panel19, "Label19", "买 价:", 11, 4);
    tradeform::Label(Panel19, "Label31", "卖 价:", 147, 4);
    // Both price labels come from here and share one click path: Label20Click gets the caption of
    // the label that was clicked, so it works from the price on display.
    auto price = [this](const char* name, int x, vcl::TColor colour) {
        vcl::TLabel* l = tradeform::Label(Panel19, name, "", x, 0);
        l->SetAutoSize(false);
        l->SetBounds(x, 0, 80, 24);
        l->Font()->SetName("Arial");
        l->Font()->SetHeight(-20);
        l->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
        l->Font()->SetColor(colour);
        l->OnClick = [this, l](vcl::TObject*) {
            entry_.forms.Label20Click(l->Caption());
            Sync();
        };
        return l;
    };
    Label20 = price("Label20", 54, 0x00008000);
    Label36 = price("Label36", 190, 0x000000FF);
    OwnerDrawPanel1 = tradeform::Make<vcl::TPanel>(Panel12, "OwnerDrawPanel1", 1, 104, 284, 113);
    OwnerDrawPanel1->SetBevelOuter(vcl::bvNone);
    OwnerDrawPanel1->SetColor(kOfvWhite);
    OwnerDrawPanel1->OnClick = [this](vcl::TObject*) { FocusControl("XPButton39"); };
    OwnerDrawPanel1->OnEnter = [this](vcl::TObject*) { GroupColour(true); };
    OwnerDrawPanel1->OnExit = [this](vcl::TObject*) { GroupColour(false); };
    for (const OfvButtonPlace& p : kOfvOrderButtons) {
        auto* b = tradeform::Make<tradeform::OncePressButton>(OwnerDrawPanel1, p.name, p.left, p.top, 84, 34);
        b->SetCaption(p.caption);
        b->Tag = p.tag;
        b->OnDrawCaption = [this, b](vcl::TObject*, win::HDC dc, win::RECT* r) { DrawOrderCaption(b, dc, r); };
        b->OnClick = [this, b](vcl::TObject*) {
            // A press that TakeDoublePress claims ends here, so it doesn't reach XPButton32Click
            // as a second order.
            if (b->TakeDoublePress()) return;
            entry_.forms.XPButton32Click(static_cast<int>(b->Tag));
            Sync();
        };
        b->OnEnter = [this](vcl::TObject*) { GroupColour(true); };
        // The focus may just be moving to the next button of the group, so the colour isn't reset
        // here directly; ButtonLeft has that checked.
        b->OnExit = [this](vcl::TObject*) { ButtonLeft(); };
        OrderButtons[p.tag] = b;
    }
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        int left;
        // out points at the member that receives the button, so the click handlers, which differ,
        // can be set by name after the loop.
        zqctl::TXPButton** out;
    } commands[] = {{"XPButton38", "全部撤单", "^0", 5, &XPButton38},
                    {"XPButton39", "查可开", "^.", 99, &XPButton39},
                    {"XPButton58", "条件单", "^8", 193, &XPButton58}};
    for (const auto& c : commands) {
        auto* b = tradeform::Make<tradeform::OncePressButton>(OwnerDrawPanel1, c.name, c.left, 79, 84, 25);
        b->SetCaption(c.caption);
        b->Hint = c.hint;
        b->OnDrawCaption = [this, b](vcl::TObject*, win::HDC dc, win::RECT* r) { DrawCommandCaption(b, dc, r); };
        b->OnEnter = [this](vcl::TObject*) { GroupColour(true); };
        b->OnExit = [this](vcl::TObject*) { ButtonLeft(); };
        *c.out = b;
    }
    // Without a cancelAll callback the press does nothing; XPButton58 treats conditionOrder the
    // same way.
    XPButton38->OnClick = [this](vcl::TObject*) {
        if (cancelAll) cancelAll();
    };
    XPButton39->OnClick = [this](vcl::TObject*) {
        entry_.forms.XPButton39Click();
        Sync();
    };
    XPButton58->OnClick = [this](vcl::TObject*) {
        if (conditionOrder) conditionOrder();
    };
    // The form's captions answer a click as the form's background does.
    for (const char* caption : {"Label5", "Label9", "Label3", "Label17", "Label2", "Label19", "Label31", "Panel19"})
        if (vcl::TControl* c = Find(caption)) c->OnClick = Panel12->OnClick;
    XPListBox2 = tradeform::Make<vcl::TListBox>(Panel12, "XPListBox2", 188, 76, 74, 65);
    for (const char* word : kManualOrderWords) XPListBox2->Items()->Add(word);
    XPListBox2->SetVisible(false);
    // The forms get the index of the word, not its text, so the list must keep the order of
    // kManualOrderWords.
    XPListBox2->OnClick = [this](vcl::TObject*) {
        entry_.forms.XPListBox2Click(XPListBox2->ItemIndex());
        XPListBox2->SetVisible(false);
        Sync();
    };
    Panel24 = tradeform::Make<vcl::TPanel>(Panel12, "Panel24", 188, 50, 76, 73);
    Panel24->SetBevelOuter(vcl::bvNone);
    Panel24->SetColor(kOfvWhite);
    Panel24->SetVisible(false);
    static const char* const kOfvPadVolumes[9] = {"1", "2", "3", "5", "10", "20", "50", "100", "200"};
    // The buttons are named XPButton118 to XPButton126 and fill the pad row by row: i = 5 is
    // column 2 of row 1, at (50, 24). The last one ends at 50 + 26 = 76 and 48 + 25 = 73, the size
    // of Panel24.
    for (int i = 0; i < 9; ++i) {
        const std::string name = "XPButton" + std::to_string(118 + i);
        // 3 x 3 buttons of 26 x 25 whose edges overlap by one pixel.
        auto* b = tradeform::Make<zqctl::TXPButton>(Panel24, name.c_str(), (i % 3) * 25, (i / 3) * 24, 26, 25);
        b->SetCaption(kOfvPadVolumes[i]);
        b->SetTabStop(false);
        b->OnClick = [this, b](vcl::TObject*) { XPButton118Click(b); };
        VolumePad[i] = b;
    }
    // The hooks below capture this, so they may stay set only as long as the view lives.
    entry_.forms.focusControl = [this](const std::string& name) { FocusControl(name); };
    entry_.forms.focusButtonGroup = [this] { FocusControl("XPButton39"); };
    entry_.forms.caretToEnd = [this] {
        // The text is set with the handlers muted, as OnChange would otherwise take it for typing
        // and run the contract logic again.
        syncing_ = true;
        ComboBox1->SetText(w_.Text("ComboBox1"));
        syncing_ = false;
        ComboBox1->SetSelStart(static_cast<int>(ComboBox1->Text().size()));
    };
    // A filled order loaded as its close: the cursor onto the middle of the close button.
    entry_.forms.pointAtOrderButton = [this](int tag) {
        zqctl::TXPButton* b = tag >= 1 && tag <= 6 ? OrderButtons[tag] : nullptr;
        // A tag outside 1 to 6, a button without a window or a hidden form leaves the cursor where
        // it is.
        if (!b || !b->HandleAllocated() || !Panel12->Visible()) return;
        // The middle is taken in the button's client coordinates, (42, 17) for 84 x 34, and then
        // turned into screen coordinates for SetCursorPos.
        win::POINT at{b->Width() / 2, b->Height() / 2};
        win::ClientToScreen(b->Handle(), &at);
        win::SetCursorPos(at.x, at.y);
    };
}

// entry_ is held by reference and outlives the view, so its hooks are emptied before the controls
// they use are deleted.
OrderFormView::~OrderFormView() {
    entry_.forms.focusControl = nullptr;
    entry_.forms.focusButtonGroup = nullptr;
    entry_.forms.pointAtOrderButton = nullptr;
    entry_.forms.caretToEnd = nullptr;
    Panel12->SetParent(nullptr);
    delete Panel12;
}

// Searches depth first from Panel12 itself and returns the first control whose name matches
// exactly, or null. Only windowed controls have children, so the walk ends at labels. The lambda
// is kept in a std::function so that it can call itself.
vcl::TControl* OrderFormView::Find(const std::string& name) const {
    std::function<vcl::TControl*(vcl::TControl*)> walk = [&](vcl::TControl* c) -> vcl::TControl* {
        if (!c) return nullptr;
        if (c->Name == name) return c;
        auto* w = dynamic_cast<vcl::TWinControl*>(c);
        for (int i = 0; w && i < w->ControlCount(); ++i)
            if (vcl::TControl* hit = walk(w->Controls(i))) return hit;
        return nullptr;
    };
    return walk(Panel12);
}

// Does nothing for an unknown name, for a label, which can't take the focus, or while the form is
// hidden or the control can't be focused.
void OrderFormView::FocusControl(const std::string& name) {
    auto* w = dynamic_cast<vcl::TWinControl*>(Find(name));
    if (w && Panel12->Visible() && w->CanFocus()) w->SetFocus();
}

// The values are brought up to date before the form becomes visible, so stale ones don't show
// first. Hiding leaves position and contents alone.
void OrderFormView::Place(bool visible, int left, int top) {
    if (visible) {
        Panel12->SetBounds(left, top, 287, 229);
        Sync();
    }
    Panel12->SetVisible(visible);
}

// syncing_ covers the opening too: dropping the list raises OnDropDown, which would otherwise fill
// it again from within. The flag is cleared at the end whatever it was before, so this must not be
// called from inside another muted section.
void OrderFormView::ListContractBox(bool open) {
    syncing_ = true;
    ComboBox1->Items()->Clear();
    for (const std::string& i : entry_.forms.contractBoxItems) ComboBox1->Items()->Add(i);
    if (open) {
        // No entry is marked in the new list, so an index left from the previous level isn't taken
        // for a choice.
        ComboBox1->SetItemIndex(-1);
        if (Panel12->Visible()) {
            ComboBox1->SetDroppedDown(true);
        }
    }
    syncing_ = false;
}

// The list reaches from y 76 to 141, over the bid and ask row and part of the buttons, so it has
// to come to the front. A choice or a mouse move over the bare form hides it again.
void OrderFormView::ShowPriceWords() {
    XPListBox2->SetVisible(true);
    XPListBox2->BringToFront();
}

void OrderFormView::ShowVolumePad() {
    Panel24->SetVisible(true);
    Panel24->BringToFront();
}

// The button's caption is the volume itself. Box, facade and spinner are all set here, so they
// agree without a call to Sync.
void OrderFormView::XPButton118Click(zqctl::TXPButton* button) {
    const std::string volume = button->Caption();
    Panel24->SetVisible(false);
    XPEdit1->SetText(volume);
    w_.SetText("XPEdit1", volume);
    UpDown1->SetPosition(static_cast<short>(ManualOrderVolume(volume)));
    // The typing goes on in the volume box.
    if (Panel12->Visible() && XPEdit1->CanFocus()) XPEdit1->SetFocus();
}

void OrderFormView::ContractExit() { ContractBoxExit(true); }

// byUser separates a real loss of focus from a call by the program, which skips the trade list
// test and shows no message. Leaving by either way ends the level-by-level choice, so the next
// opening starts with the product names.
void OrderFormView::ContractBoxExit(bool byUser) {
    if (syncing_) return;
    entry_.forms.contractBoxStage = 0;
    if (byUser && isTradeList) {
        // The form's active control is already the one taking the focus.
        vcl::TCustomForm* form = vcl::GetParentForm(ComboBox1);
        // Moving into a trade list leaves the typed text unresolved, and nothing is stored or
        // refused.
        if (form && isTradeList(form->ActiveControl())) return;
    }
    // At most 31 bytes of the text are looked up and stored.
    const std::string text = ComboBox1->Text().substr(0, 31);
    w_.SetText("ComboBox1", text);
    const bool found = entry_.contractLoader.BoxExit(text, false, byUser) != 0;
    // An empty box is left without a message. For a refused code, the typed text is stored again
    // after the message, so that the Sync below shows what the user entered.
    if (!found && byUser && !text.empty()) {
        win::MessageBoxA(nullptr, "指定的合约不存在或不可交易。  ", "提示", win::MB_ICONWARNING | win::MB_TOPMOST);
        w_.SetText("ComboBox1", text);
        FocusAfterRefusal();
    }
    Sync();
}

// Called once the message box has closed. The form counts as showing if no orderAreaShown callback
// is set; without refocusTradeWindow the other path does nothing.
void OrderFormView::FocusAfterRefusal() {
    // The focus leaves the refused box: in a logged-in order view with the form showing, as a
    // click on the form moves it (its remembered control, else the contract box); otherwise
    // to the trade window.
    const bool orderView = s_.loginStep >= 12 && s_.loginStep <= 15 && Panel12->Visible() &&
                           (!entry_.forms.orderAreaShown || entry_.forms.orderAreaShown());
    if (orderView) Panel12->OnClick(Panel12);
    else if (entry_.forms.refocusTradeWindow) entry_.forms.refocusTradeWindow();
}

// With postFocusLeft set and a window to name, the check is handed on instead of being made in the
// middle of the focus change; otherwise it runs at once.
void OrderFormView::ButtonLeft() {
    if (postFocusLeft && XPButton39 && XPButton39->HandleAllocated()) postFocusLeft(XPButton39->Handle());
    else FocusLeftGroup();
}

// IsChild covers the buttons at any depth inside the group. No focus window at all counts as
// outside, so the group turns white then as well.
void OrderFormView::FocusLeftGroup() {
    const win::HWND focus = win::GetFocus();
    const bool inside = OwnerDrawPanel1->HandleAllocated() && focus &&
                        (focus == OwnerDrawPanel1->Handle() || win::IsChild(OwnerDrawPanel1->Handle(), focus));
    if (!inside) GroupColour(false);
}

// Returns true only when the focus was really moved to XPButton39. That button lies inside the
// group, so the next call stops at the focus test and doesn't set it again.
bool OrderFormView::IdleFocus(uint32_t idleMs, bool windowActive, bool collapsed) {
    const TradeSettings& set = s_.Settings();
    if (s_.loginStep < 12 || set.simpleUI == 1 || set.expressOrder != 1 || collapsed || !windowActive) return false;
    if (!Panel12->Visible() || !OwnerDrawPanel1->HandleAllocated()) return false;
    const win::HWND focus = win::GetFocus();
    if (focus && (focus == OwnerDrawPanel1->Handle() || win::IsChild(OwnerDrawPanel1->Handle(), focus))) return false;
    // focusInputOrder is in seconds and a negative value counts as 0: with 5, an idle time of 4999
    // ms is too short and 5000 ms is enough.
    if (idleMs < static_cast<uint32_t>(std::max(set.focusInputOrder, 0)) * 1000u) return false;
    if (!XPButton39->CanFocus()) return false;
    XPButton39->SetFocus();
    return true;
}

void OrderFormView::GroupColour(bool focused) {
    OwnerDrawPanel1->SetColor(focused ? kOfvGroupFocus : kOfvWhite);
    OwnerDrawPanel1->Invalidate();
}

// Copies from the facade and the forms to the controls. A call while syncing_ is set returns at
// once, so a handler raised by these writes can't start a second pass.
void OrderFormView::Sync() {
    if (syncing_) return;
    syncing_ = true;
    // Writing only on a difference keeps the caret and selection of the box the user is typing in.
    auto text = [this](vcl::TControl* c, const char* name) {
        const std::string t = w_.Text(name);
        if (c->Text() != t) c->SetText(t);
    };
    text(XPEdit6, "XPEdit6");
    text(ComboBox1, "ComboBox1");
    const std::string hint = w_.Text("Label9");
    Label9->SetCaption(hint.empty() ? "可 开: " : hint);
    text(XPEdit1, "XPEdit1");
    // The spinner follows the text in the box; a volume under 1 puts it at 1, its minimum.
    const int v = ManualOrderVolume(XPEdit1->Text());
    UpDown1->SetPosition(static_cast<short>(v < 1 ? 1 : v));
    // A stored selection other than 1 counts as a limit order, the type that keeps the price box
    // enabled.
    const int type = w_.Selection("ComboBox5") == 1 ? 1 : 0;
    if (ComboBox5->ItemIndex() != type) ComboBox5->SetItemIndex(type);
    XPEdit2->SetEnabled(type == 0);
    text(XPEdit2, "XPEdit2");
    Label20->SetCaption(w_.Text("Label20"));
    Label36->SetCaption(w_.Text("Label36"));
    // items refers to the facade's own list, so the two default names are stored there as well.
    // The box is refilled when the counts differ, which spares it a rebuild on each Sync.
    std::vector<std::string>& items = w_.Items("ComboBoxHedge");
    if (items.empty()) items = {"投机", "保值"};
    if (ComboBoxHedge->Items()->Count() != static_cast<int>(items.size())) {
        ComboBoxHedge->Items()->Clear();
        for (const std::string& i : items) ComboBoxHedge->Items()->Add(i);
    }
    const char hedge = entry_.forms.Hedge();
    // Code '1' is the first item, '3' the second and any other the third. With just the two
    // default names there is no item 2, so such a code falls back to item 0.
    const int item = hedge == '1' ? 0 : hedge == '3' ? 1 : 2;
    ComboBoxHedge->SetItemIndex(item < ComboBoxHedge->Items()->Count() ? item : 0);
    for (int tag = 1; tag <= 6; ++tag) OrderButtons[tag]->SetEnabled(entry_.forms.buttonEnabled[tag]);
    syncing_ = false;
}

// dcp is the device context and rectp points at the button's rectangle, as the OnDrawCaption
// handler passes them. The tag is drawn as a digit at the left and the caption from 12 pixels in,
// both grey when the button is disabled.
void OrderFormView::DrawOrderCaption(zqctl::TXPButton* b, void* dcp, void* rectp) {
    auto dc = static_cast<win::HDC>(dcp);
    const win::RECT r = *static_cast<win::RECT*>(rectp);
    const bool enabled = b->Enabled();
    const win::COLORREF grey = win::RGB(172, 168, 153);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::HFONT keyFont = win::CreateFontA(16, 0, 0, 0, win::FW_NORMAL, 0, 1, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "System");
    win::HGDIOBJ old = win::SelectObject(dc, keyFont);
    char key[8];
    std::snprintf(key, sizeof key, "%i", static_cast<int>(b->Tag));
    win::SetTextColor(dc, enabled ? 0 : grey);
    const int mid = (r.top + r.bottom) / 2;
    // Subtracting 8, half the font height of 16, centres the digit on mid.
    win::TextOutA(dc, r.left + 3, mid - 8, key, static_cast<int>(std::strlen(key)));
    // The previous font goes back into the device context first, because a GDI font must not be
    // deleted while it is selected.
    win::SelectObject(dc, old);
    win::DeleteObject(keyFont);
    win::HFONT face = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 5, 0, "宋体");
    old = win::SelectObject(dc, face);
    win::SetTextColor(dc, enabled ? 0 : grey);
    // At most six bytes are drawn, and the same shortened text is measured for the vertical
    // centring.
    const std::string caption = b->Caption().substr(0, 6);
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    win::TextOutA(dc, r.left + 12, mid - size.cy / 2, caption.c_str(), static_cast<int>(caption.size()));
    win::SelectObject(dc, old);
    win::DeleteObject(face);
}

// Differs from the order buttons in three ways: the key comes from the hint, the text stays black
// in any state, and the caption is centred.
void OrderFormView::DrawCommandCaption(zqctl::TXPButton* b, void* dcp, void* rectp) {
    auto dc = static_cast<win::HDC>(dcp);
    const win::RECT r = *static_cast<win::RECT*>(rectp);
    win::SetBkMode(dc, win::TRANSPARENT);
    const int mid = (r.top + r.bottom) / 2;
    win::HFONT keyFont = win::CreateFontA(16, 0, 0, 0, win::FW_NORMAL, 0, 1, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "System");
    win::HGDIOBJ old = win::SelectObject(dc, keyFont);
    // The first character of the hint is dropped, so "^0" draws 0; a hint shorter than two
    // characters draws no key.
    const std::string hint = b->Hint.size() > 1 ? b->Hint.substr(1) : std::string();
    win::SetTextColor(dc, 0);
    win::TextOutA(dc, r.left + 3, mid - 8, hint.c_str(), static_cast<int>(hint.size()));
    win::SelectObject(dc, old);
    win::DeleteObject(keyFont);
    win::HFONT face = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 5, 0, "宋体");
    old = win::SelectObject(dc, face);
    const std::string caption = b->Caption();
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    // Centres the caption in the space right of the 12 pixels kept for the key: in a button from 0
    // to 84, a text 48 wide starts at (84 - 48 - 12) / 2 + 12 = 24 and ends at 72.
    const int x = (r.left + r.right - size.cx - 12) / 2 + 12;
    win::TextOutA(dc, x, mid - size.cy / 2 + 1, caption.c_str(), static_cast<int>(caption.size()));
    win::SelectObject(dc, old);
    win::DeleteObject(face);
}
