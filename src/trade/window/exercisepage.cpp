/*
 * Ties the option exercise model, entry_.exercise, to an input panel and two list groups. Handlers
 * store the control's value in the model, call the matching model method and mostly end in Sync,
 * which writes the model back to the controls and refills a list whose rows have changed. The
 * model reaches the controls through callbacks set in the constructor and in WireExercise; the
 * destructor clears them, so the order entry must outlive the page. syncing_ is set while the page
 * itself changes controls, and the handlers that would feed such a change back return early on it.
 * Place or PlaceSplit records the geometry, and Layout applies it.
 */
#include "trade/window/exercisepage.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "controls/ownerdrawpanel.h"
#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "trade/window/formparts.h"
#include "trade/window/listcolumns.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr int kExpStrip = 30;
constexpr int kExpPanelWidth = 300;
constexpr vcl::TColor kExpWhite = 0x00FFFFFF;
// TColor keeps red in the lowest byte, so 0x000000FF is pure red.
constexpr vcl::TColor kExpRed = 0x000000FF;

zqctl::TXPListView* ExpList(vcl::TWinControl* parent, const char* name, int list) {
    auto* v = tradeform::Make<zqctl::TXPListView>(parent, name, 0, 0, 100, 100);
    v->SetViewStyle(vcl::vsReport);
    v->SetRowSelect(true);
    v->ReadOnly = true;
    v->SetMultiSelect(true);
    // The selected rows stay marked when a button takes the focus, which matters for the cancel
    // command that reads the selection.
    v->SetHideSelection(false);
    SetTradeListDesignColumns(v, list);
    return v;
}

zqctl::TXPButton* ExpButton(vcl::TWinControl* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* b = tradeform::Make<zqctl::TXPButton>(parent, name, x, y, w, h);
    b->SetCaption(caption);
    b->SetTabStop(false);
    return b;
}


}  // namespace

ExercisePage::ExercisePage(vcl::TWinControl* parent, OrderEntry& entry, TradeSession& session,
                           TradeWindowFacade& facade)
    : entry_(entry), s_(session), w_(facade) {
    Panel2012 = tradeform::Make<vcl::TPanel>(parent, "Panel2012", 0, 0, kExpPanelWidth, 229);
    Panel2012->SetBevelOuter(vcl::bvNone);
    Panel2012->SetColor(kExpWhite);
    Panel2012->SetVisible(false);
    BuildPanel();
    BuildLists(parent);
    // The callbacks are set only after both Build methods, since they use the controls made there.
    OptionExercise& x = entry_.exercise;
    x.panelVisible = [this] { return shown_; };
    x.pageActive = [this] { return s_.loginStep == 21; };
    x.focusContractBox = [this] {
        // VCL raises an exception when SetFocus is called on a control that is hidden or disabled,
        // hence the CanFocus test besides shown_.
        if (shown_ && ComboBox2001->CanFocus()) ComboBox2001->SetFocus();
    };
    x.focusVolume = [this] {
        if (shown_ && XPEdit2001->CanFocus()) XPEdit2001->SetFocus();
    };
    x.openList = [this] {
        // Dropping the list down from code raises OnDropDown, which would ask the model to build
        // its items again; with syncing_ set that handler returns at once and the items filled in
        // here stay.
        syncing_ = true;
        ComboBox2001->Items()->Clear();
        for (const std::string& i : entry_.exercise.items) ComboBox2001->Items()->Add(i);
        ComboBox2001->SetItemIndex(-1);
        if (shown_) ComboBox2001->SetDroppedDown(true);
        syncing_ = false;
    };
    x.caretToEnd = [this] { ComboBox2001->SetSelStart(static_cast<int>(ComboBox2001->Text().size())); };
    // The view is brought up to date first, because the row numbers refer to the current rows and
    // the view may still show older ones. Numbers outside the view are skipped.
    x.ensureVisible = [this](const std::vector<int>& rows) {
        Mirror(kOptionPositionList, XPListView6);
        for (int r : rows)
            if (r >= 0 && r < XPListView6->Items()->Count()) XPListView6->Items()->Item(r)->MakeVisible(false);
    };
}

ExercisePage::~ExercisePage() {
    // These callbacks capture this page or the trade window, and the model lives on after the
    // page, so they are emptied before any control is deleted.
    OptionExercise& x = entry_.exercise;
    x.panelVisible = x.pageActive = nullptr;
    x.focusContractBox = x.focusVolume = x.openList = x.caretToEnd = nullptr;
    x.ensureVisible = nullptr;
    x.refocusTradeWindow = x.refocusOrderInput = x.positionRefresh = x.fullRefresh = nullptr;
    x.tradeWindowVisible = nullptr;
    for (vcl::TWinControl* c : std::initializer_list<vcl::TWinControl*>{Panel2012, OwnerDrawPanel5, OwnerDrawPanel6}) {
        // Each of the three top controls leaves its parent before it is deleted, so the parent no
        // longer refers to it.
        c->SetParent(nullptr);
        delete c;
    }
}

void ExercisePage::BuildPanel() {
    tradeform::Label(Panel2012, "Label2001", "合 约:", 8, 12);
    ComboBox2001 = tradeform::Make<vcl::TComboBox>(Panel2012, "ComboBox2001", 52, 8, 150, 20);
    ComboBox2001->DropDownCount = 12;
    ComboBox2001->OnDropDown = [this](vcl::TObject*) {
        if (syncing_) return;
        // The model rebuilds its item list first; the box then takes a copy, under syncing_ so
        // that the refill is not taken for a choice by the user.
        entry_.exercise.ComboBox2001DropDown();
        syncing_ = true;
        ComboBox2001->Items()->Clear();
        for (const std::string& i : entry_.exercise.items) ComboBox2001->Items()->Add(i);
        syncing_ = false;
    };
    ComboBox2001->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        OptionExercise& m = entry_.exercise;
        m.code = ComboBox2001->Text().substr(0, 63);
        // An item index counts as a choice only while the list is down or the model is past stage
        // 0. Otherwise the text was typed, and -1 tells the model to go by the code alone.
        const int chosen = ComboBox2001->DroppedDown() || m.stage != 0 ? ComboBox2001->ItemIndex() : -1;
        m.ComboBox2001Change(chosen, ComboBox2001->Focused());
        Sync();
    };
    ComboBox2001->OnExit = [this](vcl::TObject*) {
        if (syncing_) return;
        OptionExercise& m = entry_.exercise;
        m.code = ComboBox2001->Text().substr(0, 63);
        // Tells the model whether the focus has gone to the position list rather than to another
        // control.
        const bool toLists = XPListView6->Focused();
        m.ComboBox2001Exit(true, toLists);
        Sync();
    };
    tradeform::Label(Panel2012, "Label2002", "投 保:", 8, 40);
    ComboBoxHedge2002 = tradeform::Make<vcl::TComboBox>(Panel2012, "ComboBoxHedge2002", 52, 36, 70, 20);
    ComboBoxHedge2002->SetStyle(vcl::csDropDownList);
    ComboBoxHedge2002->Items()->Add("投机");
    ComboBoxHedge2002->Items()->Add("保值");
    ComboBoxHedge2002->SetItemIndex(0);
    ComboBoxHedge2002->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        entry_.exercise.hedgeItem = ComboBoxHedge2002->ItemIndex();
        entry_.exercise.ComboBoxHedge2002Change(entry_.exercise.hedgeItem);
        Sync();
    };
    ComboBox2002 = tradeform::Make<vcl::TComboBox>(Panel2012, "ComboBox2002", 130, 36, 72, 20);
    ComboBox2002->SetStyle(vcl::csDropDownList);
    ComboBox2002->Items()->Add("权利方");
    ComboBox2002->Items()->Add("义务方");
    ComboBox2002->SetItemIndex(0);
    ComboBox2002->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    ComboBox2002->OnChange = [this](vcl::TObject*) {
        if (!syncing_) entry_.exercise.sideItem = ComboBox2002->ItemIndex();
    };
    Label2003 = tradeform::Label(Panel2012, "Label2003", "数 量:", 8, 68);
    XPEdit2001 = tradeform::Make<vcl::TEdit>(Panel2012, "XPEdit2001", 52, 64, 70, 20);
    XPEdit2001->SetText("1");
    // Attached after the initial "1" is set, so the model is not called for it. The handler uses
    // Panel29, which is made further down, so the text must not be set between here and there.
    XPEdit2001->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        entry_.exercise.volumeText = XPEdit2001->Text();
        entry_.exercise.XPEdit2001Change();
        Panel29->SetVisible(false);
    };
    XPEdit2001->OnClick = [this](vcl::TObject*) {
        entry_.exercise.XPEdit2001Click();
        // The pad reaches from y 86 to 155 and so lies over the two check boxes and the top of the
        // command buttons, which are created after it; it has to be brought to the front to be
        // usable.
        Panel29->SetVisible(true);
        Panel29->BringToFront();
    };
    UpDown2001 = tradeform::Make<vcl::TUpDown>(Panel2012, "UpDown2001", 122, 64, 16, 20);
    UpDown2001->SetMin(-1);
    UpDown2001->SetMax(1);
    // The control serves only as a pair of arrows. Refusing the change keeps its position at 0, so
    // within the range -1 to 1 each press proposes +1 or -1, and that sign steps the volume. The
    // result is held in 1 to 32767: "5" and up gives 6, "1" and down stays 1, and an empty text
    // counts as 0, so up gives 1.
    UpDown2001->OnChangingEx = [this](vcl::TObject*, bool& allow, short value, vcl::TUpDownDirection) {
        allow = false;
        OptionExercise& m = entry_.exercise;
        int v = std::atoi(m.volumeText.c_str());
        v = std::clamp(v + (value > 0 ? 1 : -1), 1, 32767);
        m.volumeText = std::to_string(v);
        Sync();
    };
    Panel29 = tradeform::Make<vcl::TPanel>(Panel2012, "Panel29", 52, 86, 150, 69);
    Panel29->SetVisible(false);
    static const char* const kPad[] = {"1", "2", "3", "5", "10", "20", "50", "100", "200"};
    for (int i = 0; i < 9; ++i) {
        // Three columns 49 apart and three rows 22 apart: "10" (i = 4) lands at 50, 23 and "200"
        // (i = 8) at 99, 45, which ends at 147, 66 inside the 150 by 69 pad.
        auto* b = ExpButton(Panel29, "", kPad[i], 1 + (i % 3) * 49, 1 + (i / 3) * 22, 48, 21);
        b->OnClick = [this, b](vcl::TObject*) {
            // The button's caption is the volume, so a changed entry in kPad needs no other change
            // here.
            entry_.exercise.OnExecVolBtnClick(b->Caption().c_str());
            Panel29->SetVisible(false);
            Sync();
        };
    }
    XPCheckBox4 = tradeform::Make<vcl::TCheckBox>(Panel2012, "XPCheckBox4", 8, 94, 200, 18);
    XPCheckBox4->SetCaption("有反向持仓时保留头寸");
    XPCheckBox4->OnClick = [this](vcl::TObject*) {
        if (!syncing_) entry_.exercise.reserve = XPCheckBox4->Checked();
    };
    XPCheckBox5 = tradeform::Make<vcl::TCheckBox>(Panel2012, "XPCheckBox5", 8, 116, 200, 18);
    XPCheckBox5->SetCaption("自动平仓");
    XPCheckBox5->OnClick = [this](vcl::TObject*) {
        if (!syncing_) entry_.exercise.closeFlag = XPCheckBox5->Checked();
    };
    auto* exec = tradeform::Make<tradeform::OncePressButton>(Panel2012, "XPButton2032", 8, 142, 90, 32);
    auto* give = tradeform::Make<tradeform::OncePressButton>(Panel2012, "XPButton2033", 104, 142, 90, 32);
    XPButton2032 = exec;
    XPButton2033 = give;
    // Both command buttons share one handler body; comparing with exec decides caption and
    // command.
    for (auto* b : {exec, give}) {
        b->SetCaption(b == exec ? "行权" : "放弃");
        b->SetTabStop(false);
        b->Font()->SetName("宋体");
        b->Font()->SetHeight(-23);
        b->Font()->SetColor(kExpRed);
        b->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
        b->OnClick = [this, b, exec](vcl::TObject*) {
            // A press that TakeDoublePress claims ends here, before the panel is read or a command
            // sent.
            if (b->TakeDoublePress()) return;
            // The command works on the model, so the values now shown in the controls are copied
            // there first.
            ReadPanel();
            if (b == exec) entry_.exercise.OnExecBtnClick();
            else entry_.exercise.OnGiveupBtnClick();
            Sync();
        };
    }
    XPButton2002 = ExpButton(Panel2012, "XPButton2002", "复  位", 200, 142, 70, 32);
    XPButton2002->OnClick = [this](vcl::TObject*) {
        entry_.exercise.XPButton2002Click(true);
        Sync();
    };
    XPButton2026 = ExpButton(Panel2012, "XPButton2026", "查可行权数量", 8, 180, 110, 22);
    XPButton2026->SetEnabled(false);
    XPButton106 = ExpButton(Panel2012, "XPButton106", "条件单", 124, 180, 70, 22);
    XPButton106->SetEnabled(false);
    Label2005 = tradeform::Label(Panel2012, "Label2005", "", 8, 208);
    // The labels take the clicks made on them, so they share the panel's handler to make the whole
    // surface react alike.
    auto panelClick = [this](vcl::TObject*) {
        entry_.exercise.Panel2012Click();
        Sync();
    };
    Panel2012->OnClick = panelClick;
    Label2003->OnClick = panelClick;
    Label2005->OnClick = panelClick;
    // Moves over the volume pad go to the pad's own window, so one that arrives here means the
    // pointer has left it, and the pad closes.
    Panel2012->OnMouseMove = [this](vcl::TObject*, vcl::TShiftState, int, int) {
        if (Panel29->Visible()) {
            entry_.exercise.Panel2012MouseMove();
            Panel29->SetVisible(false);
        }
    };
}

void ExercisePage::BuildLists(vcl::TWinControl* parent) {
    // Makes one group: a strip kExpStrip wide with two push radio buttons, to the left of the room
    // for a list panel. The buttons are returned through the reference parameters, so the members
    // are set before the handlers below use them. The upper one is checked before a click handler
    // exists, so the model is not told of this first state.
    auto group = [&](const char* name, const char* upper, const char* lower, zqctl::TXPPushRadioButton*& up,
                     zqctl::TXPPushRadioButton*& low, const char* upName, const char* lowName) {
        auto* g = tradeform::Make<zqctl::TOwnerDrawPanel>(parent, name, 0, 0, 400, 120);
        g->SetBevelOuter(vcl::bvNone);
        g->SetVisible(false);
        up = tradeform::Make<zqctl::TXPPushRadioButton>(g, upName, 1, 1, kExpStrip - 2, 58);
        up->SetCaption(upper);
        low = tradeform::Make<zqctl::TXPPushRadioButton>(g, lowName, 1, 61, kExpStrip - 2, 58);
        low->SetCaption(lower);
        up->SetChecked(true);
        for (zqctl::TXPPushRadioButton* b : {up, low})
            b->OnDrawCaption = [b](vcl::TObject*, win::HDC dc, win::RECT* r) { tradeform::DrawUprightCaption(b, dc, r); };
        return g;
    };
    OwnerDrawPanel5 = group("OwnerDrawPanel5", "全部", "可行", XPPushRadioButton5, XPPushRadioButton6,
                            "XPPushRadioButton5", "XPPushRadioButton6");
    OwnerDrawPanel6 = group("OwnerDrawPanel6", "全部", "可撤", XPPushRadioButton7, XPPushRadioButton8,
                            "XPPushRadioButton7", "XPPushRadioButton8");
    // Shared by both buttons of the group: it reads the state of the upper one instead of asking
    // which was clicked.
    auto positionsChoice = [this](vcl::TObject*) {
        if (syncing_) return;
        entry_.exercise.positionsAll = XPPushRadioButton5->Checked();
        entry_.exercise.XPPushRadioButton5Click();
        Sync();
    };
    XPPushRadioButton5->OnClick = positionsChoice;
    XPPushRadioButton6->OnClick = positionsChoice;
    auto execChoice = [this](vcl::TObject*) {
        if (syncing_) return;
        // True, from the lower button, limits the list to the orders that can still be cancelled;
        // Sync shows the same choice from s_.execPendingOnly.
        entry_.exercise.ChooseExecView(XPPushRadioButton8->Checked());
        Sync();
    };
    XPPushRadioButton7->OnClick = execChoice;
    XPPushRadioButton8->OnClick = execChoice;
    // Clicks on the strip beside the buttons count as well; the height of the click picks the
    // half.
    OwnerDrawPanel6->OnLButtonUp = [this](vcl::TObject*, int, int y) { OwnerDrawPanel6Click(y); };
    OwnerDrawPanel6->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        OwnerDrawPanel6ContextPopup(p.x, p.y);
    };
    for (zqctl::TXPPushRadioButton* b : {XPPushRadioButton7, XPPushRadioButton8})
        b->OnContextPopup = [this, b](vcl::TObject*, vcl::TPoint p, bool& handled) {
            handled = true;
            // The point is relative to the button while the menu opens relative to the group, so
            // the button's place is added: y 10 on a button whose top is 61 becomes 71.
            OwnerDrawPanel6ContextPopup(p.x + b->Left(), p.y + b->Top());
        };

    Panel27 = tradeform::Make<vcl::TPanel>(OwnerDrawPanel5, "Panel27", kExpStrip, 0, 370, 120);
    Panel27->SetBevelOuter(vcl::bvNone);
    tradeform::Label(Panel27, "LabelOptionPos", "期权持仓", 4, 5);
    XPListView6 = ExpList(Panel27, "XPListView6", kOptionPositionList);
    adapters_[0] = std::make_unique<TradeListViewAdapter>(XPListView6, kOptionPositionList);
    DrawTradeListRowsOf(XPListView6, kOptionPositionList);
    XPButton92 = ExpButton(Panel27, "XPButton92", "刷新", 324, 2, 44, 21);
    XPButton92->OnClick = [this](vcl::TObject*) {
        // The callback is set by WireExercise, outside this class, and may be empty.
        if (entry_.exercise.positionRefresh) entry_.exercise.positionRefresh();
        Sync();
    };
    XPListView6->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        // Moving the selection raises one event for the row left and one for the row taken; only
        // the second is passed on.
        if (syncing_ || !item || !on) return;
        entry_.exercise.XPListView6SelectItem(item->Index());
        Sync();
    };
    XPListView6->OnLButtonDblClk = [this](int, int) {
        vcl::TListItem* it = XPListView6->Selected();
        if (!it) return;
        entry_.exercise.XPListView6LButtonDblClk(it->Index());
        Sync();
    };
    XPListView6->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        // Marks the request as dealt with, so VCL does not look for a popup menu of its own.
        handled = true;
        XPListView6ContextPopup(p.x, p.y);
    };

    Panel28 = tradeform::Make<vcl::TPanel>(OwnerDrawPanel6, "Panel28", kExpStrip, 0, 370, 120);
    Panel28->SetBevelOuter(vcl::bvNone);
    XPButtonExecCancel = ExpButton(Panel28, "XPButtonExecCancel", "撤单", 2, 2, 44, 21);
    XPButtonExecCancelAll = ExpButton(Panel28, "XPButtonExecCancelAll", "全部撤单", 48, 2, 64, 21);
    XPButton95 = ExpButton(Panel28, "XPButton95", "改单", 114, 2, 44, 21);
    XPButton95->SetEnabled(false);
    XPButtonExecCancel->OnClick = [this](vcl::TObject*) {
        // The rows are collected at the moment of the click, since the Sync that follows may
        // rebuild the list.
        entry_.exercise.OnExecOrderCancelClick(SelectedExecRows());
        Sync();
    };
    XPButtonExecCancelAll->OnClick = [this](vcl::TObject*) {
        entry_.exercise.OnExecOrderCancelAllClick();
        Sync();
    };
    XPListView7 = ExpList(Panel28, "XPListView7", kExecList);
    adapters_[1] = std::make_unique<TradeListViewAdapter>(XPListView7, kExecList);
    DrawTradeListRowsOf(XPListView7, kExecList);
    XPListView7->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        if (syncing_ || !item || !on) return;
        entry_.exercise.XPListView7SelectItem(item->Index());
        Sync();
    };
    XPListView7->OnLButtonDblClk = [this](int, int) {
        vcl::TListItem* it = XPListView7->Selected();
        if (!it) return;
        entry_.exercise.XPListView7LButtonDblClk(it->Index());
        Sync();
    };
    XPListView7->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        XPListView7ContextPopup(p.x, p.y);
    };
}

// Copies the panel into the model just before a command. The code is cut to 63 bytes as in the
// box's own handlers, and a side box with nothing chosen (index -1) counts as item 0. The hedge
// choice is not read here, because its OnChange handler has already stored it.
void ExercisePage::ReadPanel() {
    OptionExercise& m = entry_.exercise;
    m.code = ComboBox2001->Text().substr(0, 63);
    m.volumeText = XPEdit2001->Text();
    m.sideItem = ComboBox2002->ItemIndex() == 1 ? 1 : 0;
    m.reserve = XPCheckBox4->Checked();
    m.closeFlag = XPCheckBox5->Checked();
}

int ExercisePage::AreaWidth() { return kExpPanelWidth; }

// Places the panel and the lists in two separate rectangles. The split state has to be complete
// before Place runs, because Layout reads it there; without a given pair the arrangement is worked
// out from the size of the list rectangle.
void ExercisePage::PlaceSplit(const vcl::TRect& area, const vcl::TRect& lists, const ListAreaLayout* pair) {
    split_ = true;
    area_ = area;
    lists_ = lists;
    pair_ = pair ? *pair : PlaceListArea(lists.Width(), lists.Height(), 0, 0, 1, 500000, 500000);
    Place(true, lists.Left, lists.Top, lists.Width(), lists.Height());
    // Place has just made all three parts visible, so those with an empty area or not shown in the
    // pair are hidden afterwards.
    Panel2012->SetVisible(area.Width() > 0 && area.Height() > 0);
    OwnerDrawPanel5->SetVisible(pair_.parts[0].shown);
    OwnerDrawPanel6->SetVisible(pair_.parts[1].shown);
}

void ExercisePage::Place(bool visible, int left, int top, int width, int height) {
    // Hiding ends the split arrangement, so the next plain Place lays the page out from its single
    // rectangle again.
    if (!visible) split_ = false;
    if (!visible) {
        for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Panel2012, OwnerDrawPanel5, OwnerDrawPanel6})
            c->SetVisible(false);
        shown_ = false;
        return;
    }
    left_ = left;
    top_ = top;
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // Coming up from hidden makes the model refill both lists; later calls while shown only move
    // the controls.
    if (!shown_) {
        shown_ = true;
        entry_.exercise.XPPushRadioButton5Click();
        entry_.exercise.OnExecOrderRadioClick();
    }
    // The controls get their places before they become visible, so they do not appear at the old
    // ones first.
    Layout();
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Panel2012, OwnerDrawPanel5, OwnerDrawPanel6})
        c->SetVisible(true);
    Sync();
}

void ExercisePage::Layout() {
    if (split_) {
        if (area_.Width() > 0 && area_.Height() > 0)
            Panel2012->SetBounds(area_.Left, area_.Top, area_.Width(), area_.Height());
        // The pair's first group (option positions) and second (exercise orders) where the
        // list area's arrangement puts them.
        auto put = [this](vcl::TControl* c, const ListAreaPlace& p) {
            if (p.shown) c->SetBounds(lists_.Left + p.left, lists_.Top + p.top, p.width, p.height);
        };
        put(OwnerDrawPanel5, pair_.parts[0]);
        put(OwnerDrawPanel6, pair_.parts[1]);
    } else {
        // The panel takes 300 but at most half the width, and the lists get the rest after a gap
        // of 2: a width of 800 gives 300 and 498, a width of 500 gives 250 and 248. An odd height
        // leaves its spare pixel to the lower group: 401 becomes 200 and 201.
        const int pw = std::min(kExpPanelWidth, width_ / 2);
        Panel2012->SetBounds(left_, top_, pw, height_);
        const int lx = left_ + pw + 2, lw = std::max(0, width_ - pw - 2);
        const int upper = height_ / 2;
        OwnerDrawPanel5->SetBounds(lx, top_, lw, upper);
        OwnerDrawPanel6->SetBounds(lx, top_ + upper, lw, height_ - upper);
    }
    // Halves the strip between the two buttons and gives the inner panel the remaining width. A
    // height of 120 puts them at 1 and 61, each 58 high; the sizes are held at 0 so that a tiny
    // group gives no negative ones.
    auto strip = [](zqctl::TOwnerDrawPanel* g, vcl::TControl* up, vcl::TControl* low, vcl::TControl* inner) {
        const int h = g->Height(), half = h / 2;
        up->SetBounds(1, 1, kExpStrip - 2, std::max(0, half - 2));
        low->SetBounds(1, h - half + 1, kExpStrip - 2, std::max(0, half - 2));
        inner->SetBounds(kExpStrip, 0, std::max(0, g->Width() - kExpStrip), h);
    };
    strip(OwnerDrawPanel5, XPPushRadioButton5, XPPushRadioButton6, Panel27);
    strip(OwnerDrawPanel6, XPPushRadioButton7, XPPushRadioButton8, Panel28);
    XPListView6->SetBounds(0, 24, Panel27->Width(), std::max(0, Panel27->Height() - 24));
    // The button is 44 wide, so 46 leaves 2 pixels at the right edge.
    XPButton92->SetLeft(std::max(0, Panel27->Width() - 46));
    XPListView7->SetBounds(0, 26, Panel28->Width(), std::max(0, Panel28->Height() - 26));
}

// Gives the adapter of one of the two lists, or null for another or a null name. The page keeps
// ownership, so the pointer is valid only while the page exists.
TradeListView* ExercisePage::ViewByName(const char* name) {
    const std::string n = name ? name : "";
    if (n == "XPListView6") return adapters_[0].get();
    if (n == "XPListView7") return adapters_[1].get();
    return nullptr;
}

// Rebuilds a view when the stamp or the count of its rows differs from the last copy. The selected
// row is found again by its Data value, not its position, and only if the count is unchanged: with
// 5 rows before and after, the row with the same Data is selected again, with 6 after none is. If
// several were selected, the last one counts.
void ExercisePage::Mirror(int list, zqctl::TXPListView* view) {
    TradeListRows& rows = w_.List(list);
    uint64_t& synced = synced_[list == kOptionPositionList ? 0 : 1];
    if (rows.Stamp() == synced && view->Items()->Count() == rows.Count()) return;
    // Saved and put back instead of simply cleared, so a caller that has already set the flag
    // keeps its protection.
    const bool wasSyncing = syncing_;
    syncing_ = true;
    vcl::TListItems* items = view->Items();
    intptr_t selected = -1;
    if (rows.Count() == items->Count())
        for (int i = 0; i < items->Count(); ++i)
            if (items->Item(i)->Selected()) selected = items->Item(i)->Data;
    items->BeginUpdate();
    items->Clear();
    const TradeListRows& r = rows;
    for (int i = 0; i < r.Count(); ++i) {
        vcl::TListItem* it = items->Add();
        FillTradeListItem(list, it, r.At(i));
        if (selected >= 0 && it->Data == selected) it->SetSelected(true);
    }
    items->EndUpdate();
    syncing_ = wasSyncing;
    synced = rows.Stamp();
}

// Writes the model to the controls and then mirrors both lists. It belongs after every model call
// that may change what is shown, since the controls do not follow the model by themselves.
void ExercisePage::Sync() {
    const OptionExercise& m = entry_.exercise;
    syncing_ = true;
    // Written only when different, because setting the text of an edit moves its caret and would
    // disturb the user while typing.
    if (ComboBox2001->Text() != m.code) ComboBox2001->SetText(m.code);
    // A model value outside the two items is shown as the first one; the model itself keeps its
    // value.
    if (ComboBoxHedge2002->ItemIndex() != m.hedgeItem)
        ComboBoxHedge2002->SetItemIndex(m.hedgeItem >= 0 && m.hedgeItem < 2 ? m.hedgeItem : 0);
    if (ComboBox2002->ItemIndex() != m.sideItem) ComboBox2002->SetItemIndex(m.sideItem == 1 ? 1 : 0);
    if (XPEdit2001->Text() != m.volumeText) XPEdit2001->SetText(m.volumeText);
    XPCheckBox4->SetChecked(m.reserve);
    XPCheckBox4->SetEnabled(m.reserveEnabled);
    XPCheckBox5->SetChecked(m.closeFlag);
    XPCheckBox5->SetEnabled(m.closeEnabled);
    Label2005->SetCaption(m.message);
    Label2005->Font()->SetColor(m.messageRed ? kExpRed : vcl::clWindowText);
    Label2005->SetVisible(m.messageVisible);
    // The model decides whether commands and cancels are possible; both buttons of each pair
    // follow the same answer.
    const bool commands = m.CommandsEnabled();
    XPButton2032->SetEnabled(commands);
    XPButton2033->SetEnabled(commands);
    const bool cancels = m.CancelEnabled();
    XPButtonExecCancel->SetEnabled(cancels);
    XPButtonExecCancelAll->SetEnabled(cancels);
    XPPushRadioButton5->SetChecked(m.positionsAll);
    XPPushRadioButton6->SetChecked(!m.positionsAll);
    XPPushRadioButton7->SetChecked(!s_.execPendingOnly);
    XPPushRadioButton8->SetChecked(s_.execPendingOnly);
    // Cleared before the lists are copied, as Mirror sets the flag for itself while it rebuilds.
    syncing_ = false;
    Mirror(kOptionPositionList, XPListView6);
    Mirror(kExecList, XPListView7);
}

// Row numbers in ascending order, taken from the view; they fit the model's rows as long as the
// view has been mirrored since the last change.
std::vector<int> ExercisePage::SelectedExecRows() const {
    std::vector<int> out;
    for (int i = 0; i < XPListView7->Items()->Count(); ++i)
        if (XPListView7->Items()->Item(i)->Selected()) out.push_back(i);
    return out;
}

void ExercisePage::OwnerDrawPanel6Click(int y) {
    // With a height of 120, y 59 picks the upper choice and y 60 the lower one.
    entry_.exercise.ChooseExecView(y >= OwnerDrawPanel6->Height() / 2);
    Sync();
    OwnerDrawPanel6->Invalidate();
}

void ExercisePage::ChooseExecMenu(int id) {
    // Only 1 and 2 change the view; 0, a menu closed without a choice, leaves it as it is.
    if (id == 1 || id == 2) entry_.exercise.ChooseExecView(id == 2);
    Sync();
    OwnerDrawPanel6->Invalidate();
}

// Shows a popup menu and returns the chosen id, or 0 when nothing was chosen or no menu could be
// made. Since an entry with id 0 becomes a separator, real commands need other ids. A set menu
// callback answers in place of the popup and gets neither the position nor the greyed ids.
int ExercisePage::Menu(vcl::TWinControl* at, const std::vector<std::pair<int, std::string>>& items, int checked, int x,
                       int y, const std::vector<int>& grayed) {
    if (menu) return menu(items, checked);
    if (!at->HandleAllocated()) return 0;
    win::HMENU h = win::CreatePopupMenu();
    if (!h) return 0;
    for (const auto& i : items) {
        if (i.first == 0) win::AppendMenuA(h, win::MF_SEPARATOR, 0, nullptr);
        else
            win::AppendMenuA(h,
                             win::MF_STRING | (i.first == checked ? win::MF_CHECKED : 0u) |
                                 (std::find(grayed.begin(), grayed.end(), i.first) != grayed.end() ? win::MF_GRAYED : 0u),
                             static_cast<win::UINT_PTR>(i.first), i.second.c_str());
    }
    win::POINT p{x, y};
    // TrackPopupMenu expects screen coordinates, while x and y are relative to the control.
    win::ClientToScreen(at->Handle(), &p);
    // TPM_RETURNCMD makes the call wait and return the id itself instead of posting a WM_COMMAND,
    // so the menu can be destroyed right after.
    const int chosen = win::TrackPopupMenu(h, win::TPM_RETURNCMD, p.x, p.y, 0, at->Handle(), nullptr);
    win::DestroyMenu(h);
    return chosen;
}

void ExercisePage::XPListView6ContextPopup(int x, int y) {
    if (Menu(XPListView6, {{1, "刷新(&R)"}, {0, ""}}, 0, x, y) == 1 && entry_.exercise.positionRefresh)
        entry_.exercise.positionRefresh();
    Sync();
}

void ExercisePage::XPListView7ContextPopup(int x, int y) {
    // Without the library's cancel entry point the three cancels are shown greyed.
    const std::vector<int> grayed = entry_.exercise.CancelEnabled() ? std::vector<int>{} : std::vector<int>{2, 3, 4};
    const int id =
        Menu(XPListView7, {{1, "刷新(&R)"}, {0, ""}, {2, "撤单(&Q)"}, {3, "全部撤单(&A)"}, {4, "改单(&M)"}}, 0, x, y, grayed);
    // The selection is read after the menu has closed and goes along with each id, also with those
    // that need no rows.
    if (id) entry_.exercise.RunExecMenu(id, SelectedExecRows());
    Sync();
}

void ExercisePage::OwnerDrawPanel6ContextPopup(int x, int y) {
    // The tick follows the session's present choice: 2 for the cancellable orders only, 1 for all
    // of them.
    const int checked = s_.execPendingOnly ? 2 : 1;
    ChooseExecMenu(Menu(OwnerDrawPanel6, {{1, "当日行权(&O)"}, {2, "可撤单(&C)"}}, checked, x, y));
}

// ---- the trade window's wiring ----------------------------------------------------------------

void TradeWindowView::WireExercise() {
    // Needs the order entry and an existing exercise page; the callbacks set here are emptied
    // again by that page's destructor.
    if (!entry_ || !Exercise) return;
    OptionExercise& x = entry_->exercise;
    TradeWindow& frame = f_;
    x.refocusTradeWindow = [&frame] { frame.RefocusTradeWindow(); };
    x.refocusOrderInput = [&frame] { frame.RefocusOrderInput(); };
    x.tradeWindowVisible = [this] { return FrameVisible(); };
    // 刷新 of either list is the user's full refresh (interval and in-flight checks included).
    TradeListCommands* commands = ListCommands;
    // The command object is captured as it is now, so a ListCommands set later is not used until
    // the wiring runs again. Lists is looked up at each call instead, and may still be null.
    auto refresh = [this, commands] {
        if (!commands) return;
        commands->ManualRefresh();
        // Copies the rows to the trade lists' views right after the request, without waiting for
        // another event.
        if (Lists) Lists->SyncLists();
    };
    x.positionRefresh = refresh;
    x.fullRefresh = refresh;
}
