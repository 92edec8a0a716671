/*
 * Builds the order, trade and position lists of the trade window and carries the user's actions
 * from them to the order entry. Handlers store the choice in the session, have the order entry
 * refill or act, then call SyncLists, which copies changed rows from the facade into the list
 * views. An item's Data is the index of its record in the session, so selections, menus and
 * in-place editors lead back to records, not to screen rows. The syncing_ flag keeps changes made
 * by the mirror from being taken for clicks. Build must come first, Layout then gives the panels
 * their real places.
 */
#include "trade/window/tradelists.h"

#include "trade/window/formparts.h"
#include "trade/window/listcolumns.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <cstdio>

#include "controls/msgboxlib.h"
#include "controls/xpbutton.h"
#include "controls/xpeditex.h"
#include "controls/xppriceeditex.h"
#include "controls/xpupdown.h"
#include "controls/ownerdrawpanel.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/orderpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "orderpanels/tradelistmgr.h"
#include "trade/tradefacade.h"
#include "trade/tradehooks.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "trade/window/tradelistdraw.h"
#include "trade/window/tradewindow.h"
#include "vcl/dialogs.h"
#include "win/user.h"

namespace {

// COLORREF order is 0x00BBGGRR, with red in the low byte, so 0xFF is red and 0xFF0000 is blue.
constexpr vcl::TColor kTlRed = 0x000000FF;
constexpr vcl::TColor kTlBlue = 0x00FF0000;
// The title strips at the left of the orders and positions lists.
constexpr int kTlStripWidth = 30;

// The design columns of the three lists (caption, width); a column's id is its place here.

template <class C>
C* TlMake(vcl::TWinControl* parent, int x, int y, int w, int h) {
    // The constructor argument is the VCL owner, which frees the control, so callers keep plain
    // pointers and delete nothing. SetParent is a separate step and decides the window the control
    // appears in.
    C* c = new C(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

// Top and height are fixed so that the buttons of a panel stand in one row. Without a tab stop the
// Tab key passes them by.
zqctl::TXPButton* TlButton(vcl::TWinControl* parent, const char* text, int x, int w) {
    auto* b = TlMake<zqctl::TXPButton>(parent, x, 2, w, 21);
    b->SetCaption(text);
    b->SetTabStop(false);
    return b;
}

}  // namespace

// ---- commands ---------------------------------------------------------------------------------

TradeListCommands::TradeListCommands(TradeWindow& frame, TradeSession& session, TradeWindowFacade& facade,
                                     OrderEntry* entry, TradeHooks& hooks)
    : f_(frame), s_(session), w_(facade), entry_(entry), hooks_(hooks) {}

// When the box hook is set it answers alone and the modal hooks are not called. Otherwise
// BeginModalDialog and EndModalDialog must bracket the message box, because MessageBoxA runs its
// own message loop and other window code can run before it returns.
int TradeListCommands::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    hooks_.BeginModalDialog();
    const int r = win::MessageBoxA(entry_ ? entry_->panels.mainWindow : nullptr, text.c_str(), caption, flags);
    hooks_.EndModalDialog();
    return r;
}

// Clamps before multiplying: -5 gives 0 and 100000 gives 86400000. The largest result, one day in
// milliseconds, fits in 32 bits, so the cast loses nothing.
uint32_t TradeListCommands::IntervalMs(long long seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > 86400) seconds = 86400;
    return static_cast<uint32_t>(seconds * 1000LL);
}

// Returns true when the order step was started, false when a message was shown instead.
// refreshInFlight stays set on return, so until it is reset elsewhere a further call ends at step
// 4. The tick is stored before that test, so a call refused there also starts a new interval.
bool TradeListCommands::ManualRefresh() {
    // 1. The stop dialog closes first (it comes with its own feature).
    // 2. The interval, in unsigned ticks (a wrap of the tick count is no wait).
    uint32_t now = tick ? tick() : static_cast<uint32_t>(win::GetTickCount());
    // A stored tick of 0 means that no query was made yet, so a real tick count of 0 is taken as
    // 1.
    if (now == 0) now = 1;
    const uint32_t interval = static_cast<uint32_t>(f_.queryIntervalMs);
    // An interval of 0 switches the wait off. With a last query at 10000, now at 12000 and an
    // interval of 5000, 2000 ticks have passed and the call is refused. Across a wrap, 0x100 minus
    // 0xFFFFFF00 still gives 0x200, that is 512 ticks.
    if (s_.lastQueryTick != 0 && interval != 0 && now - s_.lastQueryTick < interval) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "为减轻对交易服务器的压力，两次查询之间应间隔 %u 秒。\r\n\r\n刷新当日委托、当日成交和持仓，查询资金、结算单、"
                      "持仓明细、历史成交、交易统计和出入金等均受此时间间隔限制。\r\n当日委托、当日成交和持仓均为自动刷新，通常您"
                      "无需手工刷新，更不必频繁刷新。  ",
                      interval / 1000);
        Box(text, "提示", win::MB_ICONWARNING | win::MB_TOPMOST);
        f_.RefocusOrderInput();
        return false;
    }
    // 3.
    s_.lastQueryTick = now;
    // 4.
    if (s_.refreshInFlight) {
        Box("前次查询尚未完成，请稍后重试。\r\n\r\n建议：当日委托、当日成交和持仓均为自动刷新，通常您无需手工刷新，更不必频繁刷新。  ",
            "提示", win::MB_ICONWARNING | win::MB_TOPMOST);
        f_.RefocusOrderInput();
        return false;
    }
    // 5.
    s_.refreshInFlight = 1;
    // The rows of a list hold indexes into the record arrays, so the rows and the records of
    // trades and positions are emptied together. Leaving the rows would let a click reach an index
    // that is gone. The orders are not emptied here.
    s_.refreshFundsAsked = false;
    s_.tradeMemFail = false;
    w_.List(kTradeList).Clear();
    s_.trades.RemoveAll();
    s_.positionMemFail = false;
    w_.List(kPositionList).Clear();
    s_.ReleaseAllStopOrders();
    s_.positions.RemoveAll();
    // 6. The order step.
    f_.XPButton4Click();
    return true;
}

void TradeListCommands::OnOrderRadioClick() {
    if (entry_) entry_->fills.FillOrders();
}

void TradeListCommands::OnTradeRadioClick() {
    if (entry_) entry_->fills.FillTrades();
}

void TradeListCommands::XPPushRadioButton1Click() {
    if (entry_) {
        // Stored before the fill, so the order entry already holds the new view while
        // FillPositions runs.
        entry_->positionsViewShown = positionsView;
        entry_->fills.FillPositions(positionsView);
    }
}

// ---- the page ---------------------------------------------------------------------------------

TradeListsPage::TradeListsPage(TradeListCommands& commands, TradeSession& session, TradeWindowFacade& facade,
                               OrderEntry* entry, vcl::TWinControl* parent, vcl::TForm* form)
    : c_(commands), s_(session), w_(facade), entry_(entry), parent_(parent), form_(form) {
    // Build has to run before the lookup below is installed, because ViewByName indexes adapters_,
    // which Build fills.
    Build();
    if (entry_) {
        auto before = entry_->listViews.viewByName;
        // The page answers for its own three names first and passes other names to the lookup that
        // was there before. That lookup is copied into the lambda, since the member it came from
        // is overwritten here.
        entry_->listViews.viewByName = [this, before](const char* name) -> TradeListView* {
            if (TradeListView* v = ViewByName(name)) return v;
            return before ? before(name) : nullptr;
        };
    }
}

TradeListsPage::~TradeListsPage() {
    // Both lambdas hold the page's this pointer and must not be called after it is gone. The
    // confirm hook is taken back only if Build installed it, so one set by other code stays.
    if (entry_) entry_->listViews.viewByName = nullptr;
    if (entry_ && ownsConfirm_) entry_->listCommands.confirm = nullptr;
}

// The bounds given here are only starting values, and the three list panels and Panel4 stay hidden
// until Layout shows them. Handlers are attached as the controls are made and read the member
// pointers when they run, which is why some may name controls created further down.
void TradeListsPage::Build() {
    Panel4 = TlMake<vcl::TPanel>(parent_, 0, 0, 340, 210);
    Panel4->SetBevelOuter(vcl::bvNone);
    Panel4->SetColor(0x00FFFFFF);
    Panel4->SetVisible(false);
    BtnCallOut = TlMake<zqctl::TXPButton>(Panel4, 0, 0, 44, 20);
    BtnCallOut->SetCaption("弹出");
    BtnCallOut->SetTabStop(false);
    BtnCallOut->OnClick = [this](vcl::TObject*) {
        // A stand-alone panel of the kind of the first docked panel.
        if (!entry_) return;
        // The first docked panel supplies both kind and contract. With no docked panel the button
        // does nothing. The return right after the opening also means that the loop does not go on
        // over the panels once another was made.
        for (OrderPanel* p : entry_->panels.Panels())
            if (p->IsDocked()) {
                entry_->panels.OpenStandalonePanel(p->GetKind(), p->contract);
                return;
            }
    };

    Panel8 = TlMake<vcl::TPanel>(parent_, 0, 0, 400, 120);
    Panel8->SetBevelOuter(vcl::bvNone);
    Panel8->SetVisible(false);
    OwnerDrawPanel2 = TlMake<zqctl::TOwnerDrawPanel>(Panel8, 0, 0, kTlStripWidth, 120);
    OwnerDrawPanel2->SetBevelOuter(vcl::bvNone);
    XPPushRadioButton4 = TlMake<zqctl::TXPPushRadioButton>(OwnerDrawPanel2, 1, 2, kTlStripWidth - 2, 40);
    XPPushRadioButton4->SetCaption("全部");
    XPPushRadioButton3 = TlMake<zqctl::TXPPushRadioButton>(OwnerDrawPanel2, 1, 44, kTlStripWidth - 2, 40);
    XPPushRadioButton3->SetCaption("可撤");
    // Each handler captures its own copy of b. A reference to the loop variable would dangle once
    // the loop is over.
    for (zqctl::TXPPushRadioButton* b : {XPPushRadioButton4, XPPushRadioButton3})
        b->OnDrawCaption = [b](vcl::TObject*, win::HDC dc, win::RECT* r) { tradeform::DrawUprightCaption(b, dc, r); };
    OwnerDrawPanel2->OnLButtonUp = [this](vcl::TObject*, int, int y) { OwnerDrawPanel2Click(y); };
    OwnerDrawPanel2->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        // Setting handled stops the default handling of the context menu, so no second menu
        // follows this one.
        handled = true;
        OwnerDrawPanel2ContextPopup(p.x, p.y);
    };
    // The strip's menu also over its two buttons (their points in the strip's terms).
    for (zqctl::TXPPushRadioButton* b : {XPPushRadioButton4, XPPushRadioButton3})
        b->OnContextPopup = [this, b](vcl::TObject*, vcl::TPoint p, bool& handled) {
            handled = true;
            OwnerDrawPanel2ContextPopup(p.x + b->Left(), p.y + b->Top());
        };
    // Checked before the click handlers are attached, so the starting choice cannot run
    // orderChoice and ask for a refill during construction.
    XPPushRadioButton4->SetChecked(true);
    auto orderChoice = [this](vcl::TObject*) {
        // SyncLists sets these buttons by code. Without this test such a change could come back as
        // a click, refill the orders and call SyncLists again.
        if (syncing_) return;
        s_.ordersWorkingOnly = XPPushRadioButton3->Checked();
        // The tag keeps one choice per page: the tens digit for step 12, the units digit for step
        // 13, 1 meaning working orders only. With tag 10, choosing working orders at step 13 saves
        // 11, and choosing all orders at step 12 then saves 1. Only the digit of the current page
        // changes.
        if ((step_ == 12 || step_ == 13) && readOrderTag && saveOrderTag) {
            int tag = readOrderTag();
            const int tens = tag / 10 % 10, units = tag % 10;
            const int digit = s_.ordersWorkingOnly ? 1 : 0;
            tag = step_ == 12 ? digit * 10 + units : tens * 10 + digit;
            saveOrderTag(tag);
        }
        c_.OnOrderRadioClick();
        SyncLists();
    };
    XPPushRadioButton3->OnClick = orderChoice;
    XPPushRadioButton4->OnClick = orderChoice;
    XPButton1 = TlButton(Panel8, "撤单", kTlStripWidth + 2, 44);
    XPButton3 = TlButton(Panel8, "全部撤单", kTlStripWidth + 48, 64);
    XPButton1->OnClick = [this](vcl::TObject*) {
        if (!entry_) return;
        // SelectedIndexes gives record indexes, which is what the command needs, since the row
        // order on screen can differ from the order of the records.
        entry_->listCommands.OnOrderCancelClick(SelectedIndexes(0));
        SyncLists();
    };
    XPButton3->OnClick = [this](vcl::TObject*) {
        if (!entry_) return;
        entry_->listCommands.OnOrderCancelAllClick();
        SyncLists();
    };
    XPButton53 = TlButton(Panel8, "导出", 230, 44);
    XPButton53->OnClick = [this](vcl::TObject*) { ExportList(0); };
    XPListView1 = TlMake<zqctl::TXPListView>(Panel8, kTlStripWidth, 26, 400 - kTlStripWidth, 94);
    XPListView1->SetViewStyle(vcl::vsReport);
    XPListView1->SetRowSelect(true);
    XPListView1->ReadOnly = true;
    XPListView1->SetMultiSelect(true);
    XPListView1->OnLButtonDblClk = [this](int, int) {
        const std::vector<int> sel = SelectedIndexes(0);
        if (entry_ && !sel.empty()) entry_->listCommands.XPListView1LButtonDblClk(sel.front());
        SyncLists();
    };
    SetTradeListDesignColumns(XPListView1, 0);
    // Remembered before the assignment, because afterwards the hook is set in either case and the
    // destructor could not tell whose it is.
    ownsConfirm_ = entry_ && !entry_->listCommands.confirm;
    if (ownsConfirm_)
        entry_->listCommands.confirm = [this](const char* name, const char* caption, const std::string& text) {
            // This confirm is the page's own hook, not the member being assigned. It is read at
            // the time of the question, so it can be set after the page was built.
            if (confirm) return confirm(name, caption, text);
            return ZEZadAriRo_MessageBox(form_ ? form_->Handle() : nullptr, name, caption, text.c_str(), 48, 0);
        };
    XPListView1->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        XPListView1ContextPopup(p.x, p.y);
    };
    XPListView1->OnMouseUp = [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
        if (b == vcl::mbLeft) XPListView1MouseUp(x, y);
    };
    // The editors are children of Panel8 laid over the list, so they would stay in place while the
    // rows move beneath them. Any scroll therefore ends the edit. An open price edit is cancelled
    // through the control itself before everything is hidden.
    auto scrolled = [this](win::UINT, win::UINT, win::HWND, bool*) {
        if (XPEditPrice->Visible()) XPEditPrice->Cancel();
        HideEditors();
    };
    XPListView1->OnVScroll = scrolled;
    XPListView1->OnHScroll = scrolled;
    XPEditPrice = TlMake<zqctl::TXPPriceEditEx>(Panel8, 0, 0, 70, 18);
    XPEditPrice->SetVisible(false);
    XPEditPrice->OnAccept = [this](vcl::TObject*) { XPEditPriceAccept(); };
    XPEditPrice->OnCancel = [this](vcl::TObject*) { HideEditors(); };
    XPUpDownPrice = TlMake<zqctl::TXPUpDown>(Panel8, 0, 0, 14, 18);
    XPUpDownPrice->SetVisible(false);
    // The change is refused each time, so the control's own position stays put and serves only as
    // a pair of arrows. The new price is worked out from the text in the editor. Up is passed as
    // 1, down as 2 and no direction as 0.
    XPUpDownPrice->OnChangingEx = [this](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
        allow = false;
        if (!entry_) return;
        // The order is looked up again by its reference, since the array may have changed while
        // the editor was open. If it is gone, or its contract gives no decimals, the text stays as
        // it is.
        const int at = s_.FindOrder(editRef_.c_str());
        if (at < 0 || at >= s_.orders.GetSize()) return;
        const CZorqOrderField& o = s_.orders[at];
        const int dec = entry_->listCommands.PriceDecimals(o);
        if (dec < 0) return;
        const double v = entry_->listCommands.StepPrice(o, std::atof(XPEditPrice->Text().c_str()),
                                                        d == vcl::updUp ? 1 : d == vcl::updDown ? 2 : 0);
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", dec, v);
        XPEditPrice->SetText(text);
    };
    XPEditVolume = TlMake<zqctl::TXPEditEx>(Panel8, 0, 0, 50, 18);
    XPEditVolume->SetNumberOnly(true);
    XPEditVolume->SetMaxLength(8);
    XPEditVolume->SetVisible(false);
    XPEditVolume->OnAccept = [this](vcl::TObject*) { XPEditVolAccept(); };
    XPEditVolume->OnCancel = [this](vcl::TObject*) { HideEditors(); };
    XPUpDownVol = TlMake<zqctl::TXPUpDown>(Panel8, 0, 0, 14, 18);
    XPUpDownVol->SetVisible(false);
    // Works like the price arrows, with the position refused and the text rewritten. The editor's
    // length limit of 8 goes along to StepVolume, so both take it from one place.
    XPUpDownVol->OnChangingEx = [this](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
        allow = false;
        const int v = TradeListCommandsCore::StepVolume(std::atoi(XPEditVolume->Text().c_str()),
                                                        d == vcl::updUp ? 1 : d == vcl::updDown ? 2 : 0,
                                                        XPEditVolume->MaxLength());
        XPEditVolume->SetText(std::to_string(v));
    };

    Panel14 = TlMake<vcl::TPanel>(parent_, 0, 0, 400, 120);
    Panel14->SetBevelOuter(vcl::bvNone);
    Panel14->SetVisible(false);
    TradeChoice = TlMake<vcl::TPanel>(Panel14, 0, 0, 260, 24);
    TradeChoice->SetBevelOuter(vcl::bvNone);
    XPRadioButton3 = TlMake<vcl::TRadioButton>(TradeChoice, 2, 4, 80, 17);
    XPRadioButton3->SetCaption("成交明细");
    XPRadioButton4 = TlMake<vcl::TRadioButton>(TradeChoice, 86, 4, 86, 17);
    XPRadioButton4->SetCaption("按委托汇总");
    XPRadioButton5 = TlMake<vcl::TRadioButton>(TradeChoice, 174, 4, 86, 17);
    XPRadioButton5->SetCaption("按合约汇总");
    XPRadioButton3->SetChecked(true);
    auto tradeChoice = [this](vcl::TObject*) {
        if (syncing_) return;
        // Mode 1 groups by order, mode 2 by contract, and 0, the single trades, is what remains
        // when neither of those buttons is checked.
        s_.tradeListMode = XPRadioButton4->Checked() ? 1 : XPRadioButton5->Checked() ? 2 : 0;
        c_.OnTradeRadioClick();
        SyncLists();
    };
    for (vcl::TRadioButton* r : {XPRadioButton3, XPRadioButton4, XPRadioButton5}) r->OnClick = tradeChoice;
    XPButton20 = TlButton(Panel14, "刷新", 264, 44);
    XPButton20->OnClick = [this](vcl::TObject*) {
        c_.ManualRefresh();
        SyncLists();
    };
    XPButton49 = TlButton(Panel14, "导出", 312, 44);
    XPButton49->OnClick = [this](vcl::TObject*) { ExportList(1); };
    Label15 = TlMake<vcl::TLabel>(Panel14, 4, 28, 300, 14);
    Label15->SetVisible(false);
    XPListView2 = TlMake<zqctl::TXPListView>(Panel14, 0, 27, 400, 93);
    XPListView2->SetViewStyle(vcl::vsReport);
    XPListView2->SetRowSelect(true);
    XPListView2->ReadOnly = true;
    SetTradeListDesignColumns(XPListView2, 1);

    Panel16 = TlMake<vcl::TPanel>(parent_, 0, 0, 400, 120);
    Panel16->SetBevelOuter(vcl::bvNone);
    Panel16->SetVisible(false);
    OwnerDrawPanel3 = TlMake<zqctl::TOwnerDrawPanel>(Panel16, 0, 0, kTlStripWidth, 120);
    OwnerDrawPanel3->SetBevelOuter(vcl::bvNone);
    XPPushRadioButton1 = TlMake<zqctl::TXPPushRadioButton>(OwnerDrawPanel3, 1, 2, kTlStripWidth - 2, 40);
    XPPushRadioButton1->SetCaption("持仓");
    XPPushRadioButton2 = TlMake<zqctl::TXPPushRadioButton>(OwnerDrawPanel3, 1, 44, kTlStripWidth - 2, 40);
    XPPushRadioButton2->SetCaption("套利");
    for (zqctl::TXPPushRadioButton* b : {XPPushRadioButton1, XPPushRadioButton2})
        b->OnDrawCaption = [b](vcl::TObject*, win::HDC dc, win::RECT* r) { tradeform::DrawUprightCaption(b, dc, r); };
    XPPushRadioButton1->SetChecked(true);
    auto positionChoice = [this](vcl::TObject*) {
        if (syncing_) return;
        // True is the 持仓 view and false the 套利 view. It is set first because the refill, the
        // button row and the menus read it.
        c_.positionsView = XPPushRadioButton1->Checked();
        c_.XPPushRadioButton1Click();
        Panel16Resize();  // the buttons of the 持仓 view
        SyncLists();
    };
    XPPushRadioButton1->OnClick = positionChoice;
    XPPushRadioButton2->OnClick = positionChoice;
    XPButton21 = TlButton(Panel16, "刷新", kTlStripWidth + 2, 44);
    XPButton21->OnClick = [this](vcl::TObject*) {
        c_.ManualRefresh();
        SyncLists();
    };
    XPButton22 = TlButton(Panel16, "快捷平仓", 168, 64);
    XPButton23 = TlButton(Panel16, "快捷反手", 234, 64);
    XPButton24 = TlButton(Panel16, "快捷锁仓", 300, 64);
    zqctl::TXPButton* quick[3] = {XPButton22, XPButton23, XPButton24};
    // k is 0 for close, 1 for reverse and 2 for lock, the same codes that RunMenuCommand gets from
    // menu ids 2 to 4. It is captured by value, since the loop variable is gone when a click
    // comes.
    for (int k = 0; k < 3; ++k)
        quick[k]->OnClick = [this, k](vcl::TObject*) {
            if (!entry_) return;
            entry_->listCommands.PositionQuick(k, SelectedIndexes(2), XPListView3->Items()->Count(), c_.positionsView);
            SyncLists();
        };
    // The stop dialog of the selected position (the menu's 止损止盈 too) and the close of
    // every position.
    XPButton31 = TlButton(Panel16, "止损止盈", 366, 64);
    XPButton31->OnClick = [this](vcl::TObject*) {
        if (stopButton) stopButton();
        SyncLists();
    };
    XPButton60 = TlButton(Panel16, "全部平仓", 432, 64);
    XPButton60->OnClick = [this](vcl::TObject*) {
        if (!entry_) return;
        entry_->XPButton60Click();
        SyncLists();
    };
    XPButton28 = TlButton(Panel16, "导出", 498, 44);
    XPButton28->OnClick = [this](vcl::TObject*) { ExportList(2); };
    XPListView3 = TlMake<zqctl::TXPListView>(Panel16, kTlStripWidth, 24, 400 - kTlStripWidth, 96);
    XPListView3->SetViewStyle(vcl::vsReport);
    XPListView3->SetRowSelect(true);
    XPListView3->ReadOnly = true;
    XPListView3->SetMultiSelect(true);
    XPListView3->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        XPListView3ContextPopup(p.x, p.y);
    };
    XPListView3->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
        if (b == vcl::mbLeft) XPListView3MouseDown(x, y);
    };
    XPListView3->OnLButtonDblClk = [this](int, int) {
        const std::vector<int> sel = SelectedIndexes(2);
        // Of several selected rows the first in list order is used, and a double click does
        // nothing in the 套利 view.
        if (entry_ && !sel.empty() && c_.positionsView) entry_->listCommands.XPListView3LButtonDblClk(sel.front());
        SyncLists();
    };
    SetTradeListDesignColumns(XPListView3, 2);
    int list = 0;
    for (vcl::TListView* v : {static_cast<vcl::TListView*>(XPListView1), static_cast<vcl::TListView*>(XPListView2),
                              static_cast<vcl::TListView*>(XPListView3)}) {
        // The array order is the list number: 0 orders, 1 trades, 2 positions. ViewByName and
        // MakeDockedPanels index adapters_ by it, so a view must not be moved here on its own. The
        // handlers capture list by value and keep their number while the counter goes on.
        adapters_.push_back(std::make_unique<TradeListViewAdapter>(v, list));
        // Rows are drawn by the lists' own rules (the orders list colours sub-items only).
        v->OnSelectItem = [this, list](vcl::TObject*, vcl::TListItem* item, bool selected) {
            if (item) ListSelectItem(list, item->Index(), selected);
        };
        v->OnCustomDrawItem = [list](vcl::TCustomListView* sender, vcl::TListItem* item, vcl::TCustomDrawState state,
                                     bool& defaultDraw) {
            DrawTradeListRow(list, sender, item, state, list != 0);
            defaultDraw = false;
        };
        ++list;
    }
}

// Any other number gives null, which callers must test before they use the view.
zqctl::TXPListView* TradeListsPage::View(int list) const {
    return list == 0 ? XPListView1 : list == 1 ? XPListView2 : list == 2 ? XPListView3 : nullptr;
}

// The adapter returned stays owned by adapters_, so the pointer is good only as long as the page
// lives.
TradeListView* TradeListsPage::ViewByName(const char* name) {
    if (!name) return nullptr;
    const std::string n = name;
    if (n == "XPListView1") return adapters_[0].get();
    if (n == "XPListView2") return adapters_[1].get();
    if (n == "XPListView3") return adapters_[2].get();
    return nullptr;
}

// Can be called again when the column choice has to be reloaded: the column part runs each time,
// while the order panels are made at most once, guarded by madePanels_.
void TradeListsPage::MakeDockedPanels() {
    // The column layouts of this account: every list's design columns back, then the stored
    // choice.
    if (entry_ && form_ && !entry_->panels.mainWindow) entry_->panels.mainWindow = form_->Handle();
    for (int list = 0; list < TradeListMgr::kListCount; ++list) {
        // With an order entry the lookup goes through its list views, without one straight to the
        // adapters. The size test is there because kListCount belongs to the manager and is not
        // tied to the number of adapters.
        TradeListView* v = entry_ ? entry_->listViews.GetTradeListView(list)
                           : list < static_cast<int>(adapters_.size()) ? adapters_[static_cast<size_t>(list)].get()
                                                                       : nullptr;
        if (v) v->RestoreDesignColumns();
    }
    if (entry_) {
        TradeListMgr* mgr = TradeListMgr::GetInstance();
        // The manager needs the views before it can load columns, and the load has to start from
        // the design columns restored above, not from an earlier arrangement.
        mgr->SetMainFrame(&entry_->listViews);
        mgr->ReloadColumns();
    }
    for (int list = 0; list < 3; ++list) synced_[list] = layout_[list] = ~0ull;
    // With panelsByTabs this page makes no order panels. madePanels_ then stays false, so a later
    // call could still make them.
    if (madePanels_ || !entry_ || panelsByTabs) return;
    madePanels_ = true;
    int x = 0;
    // Kind 3 and kinds without a maker are left out and take up no room, since x moves on only
    // after a panel was placed.
    for (int kind = 0; kind <= 5; ++kind) {
        if (kind == 3 || !HasOrderPanelMaker(kind)) continue;
        OrderPanel* p = MakeOrderPanel(kind, Panel4, 2);
        auto* form = dynamic_cast<TOrderPanel*>(p);
        if (!form) continue;
        // Panels stand side by side with a gap of 4: after one 330 wide at 0, the next starts at
        // 334. Their top of 22 leaves the 弹出 button, 20 high, free above them.
        form->SetLeft(x);
        form->SetTop(22);
        form->ResetInputs();
        form->Show();
        x += form->Width() + 4;
    }
}

// Puts the button 12 short of the panel's right edge if that leaves more than 7 after the control
// before it, else exactly 7 after that control. The 19 is the sum of both gaps. With right at 142
// and a button 44 wide, a panel of 400 gives 344, while a panel of 200 is too narrow for 205 and
// gives 149.
void TradeListsPage::PlaceExport(vcl::TPanel* panel, vcl::TControl* after, zqctl::TXPButton* button) {
    const int right = after->Left() + after->Width();
    if (right + button->Width() + 19 < panel->Width()) button->SetLeft(panel->Width() - button->Width() - 12);
    else button->SetLeft(right + 7);
}

// Takes the summary text and its colour from the facade and hides the label when the entry is
// missing, not visible or empty. The panel's bounds must be set before, since the list and the
// buttons are placed from its size.
void TradeListsPage::Panel14Resize() {
    const FacadeText* l15 = w_.Find("Label15");
    const bool label = l15 && l15->visible && !l15->text.empty();
    Label15->SetVisible(label);
    if (label) {
        Label15->SetCaption(l15->text);
        Label15->Font()->SetColor(l15->color == TextColor::Red ? kTlRed : kTlBlue);
    }
    const int w = Panel14->Width(), h = Panel14->Height();
    // The list starts below the label at 46, or at 27 without it, and gains those 19 pixels in
    // height. For a panel 120 high that makes 74 or 93. The lower limit of 0 covers a panel
    // smaller than its button row.
    XPListView2->SetBounds(0, label ? 46 : 27, w, std::max(0, h - 46 + (label ? 0 : 19)));
    PlaceExport(Panel14, TradeChoice, XPButton49);
    // Read after PlaceExport has set the neighbour's place. The 48 is the button's width of 44 and
    // a gap of 4: in a panel 400 wide 导出 stands at 344 and 刷新 at 296.
    XPButton20->SetLeft(std::max(TradeChoice->Left() + TradeChoice->Width() + 4, XPButton49->Left() - 48));
}

// Places the position buttons for the current view, so it has to run after a change of size and
// after a change of positionsView.
void TradeListsPage::Panel16Resize() {
    XPListView3->SetBounds(kTlStripWidth, 24, std::max(0, Panel16->Width() - kTlStripWidth),
                           std::max(0, Panel16->Height() - 24));
    XPButton21->SetLeft(kTlStripWidth + 2);
    XPButton21->SetVisible(false);
    // Each button is placed from the one before, giving 32, 98, 164, 230 and 296 with buttons 64
    // wide. The hidden ones are placed too, which does no harm, because in the 套利 view only the
    // first of them shows and 导出 is placed after that one.
    XPButton22->SetLeft(kTlStripWidth + 2);
    XPButton23->SetLeft(XPButton22->Left() + XPButton22->Width() + 2);
    XPButton24->SetLeft(XPButton23->Left() + XPButton23->Width() + 2);
    XPButton31->SetLeft(XPButton24->Left() + XPButton24->Width() + 2);
    XPButton60->SetLeft(XPButton31->Left() + XPButton31->Width() + 2);
    XPButton23->SetVisible(c_.positionsView);
    XPButton24->SetVisible(c_.positionsView);
    XPButton31->SetVisible(c_.positionsView);
    XPButton60->SetVisible(c_.positionsView);
    // 导出 after the last shown button.
    PlaceExport(Panel16, c_.positionsView ? XPButton60 : XPButton22, XPButton28);
}

// Step 12 is the combined page, 13 the orders, 14 the trades and 15 the positions; other steps
// hide the three lists. orderArea, if given, is the place of the order panels, which otherwise
// share area with the lists at step 12. pair, if given, replaces the default split. Sizes come
// first, then the contents of the panels, and the mirror last.
void TradeListsPage::Layout(int step, const vcl::TRect& area, const vcl::TRect* orderArea,
                            const ListAreaLayout* pair) {
    // On entering one of the two pages that show orders, its saved choice is read back: tag 10
    // means working orders only at step 12 and all orders at step 13. The refill is made only if
    // the choice differs from the current one.
    if ((step == 12 || step == 13) && step != step_ && readOrderTag && entry_) {
        const int tag = readOrderTag();
        const bool working = (step == 12 ? tag / 10 % 10 : tag % 10) == 1;
        if (working != s_.ordersWorkingOnly) {
            s_.ordersWorkingOnly = working;
            entry_->fills.FillOrders();
            step_ = step;
            SyncLists();
        }
    }
    step_ = step;
    const bool page = step >= 12 && step <= 15;
    const bool placed = orderArea && orderArea->Width() > 0 && orderArea->Height() > 0;
    if (placed) Panel4->SetBounds(orderArea->Left, orderArea->Top, orderArea->Width(), orderArea->Height());
    // With an orderArea its size alone decides, on any page, so an empty rectangle hides the order
    // panels. Without one they show at step 12 only.
    Panel4->SetVisible(orderArea ? placed : page && step == 12);
    const int W = area.Width(), H = area.Height();
    // The 交易 page's pair: positions (0), orders (1) or the trades (2) as the layout settings
    // share the area; the defaults without them.
    ListAreaLayout a;
    if (step == 12) a = pair ? *pair : PlaceListArea(W, H, 0, 0, 1, 500000, 500000);
    Panel8->SetVisible(page && (step == 13 || (step == 12 && a.parts[1].shown)));
    Panel14->SetVisible(page && (step == 14 || (step == 12 && a.parts[2].shown)));
    Panel16->SetVisible(page && (step == 15 || (step == 12 && a.parts[0].shown)));
    if (!page) return;
    auto put = [&area](vcl::TControl* c, const ListAreaPlace& p) {
        if (p.shown) c->SetBounds(area.Left + p.left, area.Top + p.top, p.width, p.height);
    };
    if (step == 12 && orderArea) {
        put(Panel16, a.parts[0]);
        put(Panel8, a.parts[1]);
        put(Panel14, a.parts[2]);
    } else if (step == 12) {
        int pw = 0, ph = 0;
        if (entry_) std::tie(pw, ph) = entry_->panels.GetDockedPanelExtent();
        int docked = 0;
        if (entry_)
            for (OrderPanel* p : entry_->panels.Panels())
                if (p->IsDocked()) ++docked;
        // Tabbed panels take turns in one place, so they need the width of one however many are
        // docked.
        if (panelsByTabs) docked = std::min(docked, 1);
        // Each docked panel counts at least 330 and the gaps 4, but the lists keep half of the
        // area. With W 1000, one panel 300 wide gets 330. Two panels 340 wide would need 684 and
        // get 500.
        const int areaW = std::min(W / 2, std::max(pw, 330) * std::max(docked, 1) + 4 * std::max(docked - 1, 0));
        Panel4->SetBounds(area.Left, area.Top, areaW, H);
        const int lx = area.Left + areaW + 2, lw = std::max(0, W - areaW - 2);
        // The default split is worked out again for the width left beside the order panels. The
        // split above was made for the full width and serves here to decide which panels are
        // shown.
        const ListAreaLayout in = pair ? *pair : PlaceListArea(lw, H, 0, 0, 1, 500000, 500000);
        const vcl::TRect rest{lx, area.Top, lx + lw, area.Top + H};
        auto putRest = [&rest](vcl::TControl* c, const ListAreaPlace& p) {
            if (p.shown) c->SetBounds(rest.Left + p.left, rest.Top + p.top, p.width, p.height);
        };
        putRest(Panel16, in.parts[0]);
        putRest(Panel8, in.parts[1]);
        putRest(Panel14, in.parts[2]);
    } else if (step == 13) {
        Panel8->SetBounds(area.Left, area.Top, W, H);
    } else if (step == 14) {
        Panel14->SetBounds(area.Left, area.Top, W, H);
    } else {
        Panel16->SetBounds(area.Left, area.Top, W, H);
    }
    // The group panels: the strip's two buttons over each other in its left 30 pixels, the
    // buttons and the list beside it.
    auto strip = [](zqctl::TOwnerDrawPanel* p, vcl::TControl* upper, vcl::TControl* lower, int h) {
        // A height of 120 gives the upper button 1 to 59 and the lower one 61 to 119. With an odd
        // height the lower button takes the extra pixel. OwnerDrawPanel2Click splits the strip at
        // the same half, so the two must agree.
        p->SetBounds(0, 0, kTlStripWidth, h);
        const int half = std::max(0, h / 2);
        upper->SetBounds(1, 1, kTlStripWidth - 2, std::max(0, half - 2));
        lower->SetBounds(1, half + 1, kTlStripWidth - 2, std::max(0, h - half - 2));
    };
    strip(OwnerDrawPanel2, XPPushRadioButton4, XPPushRadioButton3, Panel8->Height());
    strip(OwnerDrawPanel3, XPPushRadioButton1, XPPushRadioButton2, Panel16->Height());
    XPListView1->SetBounds(kTlStripWidth, 26, std::max(0, Panel8->Width() - kTlStripWidth),
                           std::max(0, Panel8->Height() - 26));
    PlaceExport(Panel8, XPButton3, XPButton53);
    // Both read the panel sizes set above, so they cannot be moved before the placing.
    Panel14Resize();
    Panel16Resize();
    SyncLists();
}

// Places the trades panel apart from Layout. Hiding leaves the old bounds alone, and the rows are
// not mirrored here.
void TradeListsPage::PlaceTrades(bool visible, const vcl::TRect& r) {
    Panel14->SetVisible(visible);
    if (!visible) return;
    Panel14->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    Panel14Resize();
}

// Brings one list view up to its facade rows by the cheapest of three ways: apply the rows that
// came and went, build again, or refill the rows written since. synced_ and layout_ hold the
// stamps of the last mirror. If both still match, nothing is done, so frequent calls cost little.
void TradeListsPage::MirrorList(int list) {
    zqctl::TXPListView* v = View(list);
    const TradeListRows& rows = w_.List(list);
    if (!v || (rows.Stamp() == synced_[list] && rows.Layout() == layout_[list])) return;
    vcl::TListItems* items = v->Items();
    // A clear newer than the last mirror means a refill and rules this way out. If
    // MirrorRowChanges returns false it may have changed part of the list already, but the layout
    // test of the next branch still holds, so the list is then built again in full.
    if (rows.Cleared() <= synced_[list] && rows.Layout() != layout_[list] && MirrorRowChanges(list, v, rows)) {
        // Rows came and went since the last mirror, without a refill: only those changed.
    } else if (rows.Layout() != layout_[list] || items->Count() != rows.Count()) {
        // Rows came or went: build again, keeping the selected record selected (a refill,
        // which starts by clearing the rows, clears the selection).
        intptr_t selected = -1;
        // The record index is kept, not the row, because the record may stand elsewhere after the
        // rebuild. One index is kept, the last selected one found, and -1 means none.
        if (rows.Cleared() <= synced_[list])
            for (int i = 0; i < items->Count(); ++i)
                if (items->Item(i)->Selected()) selected = items->Item(i)->Data;
        items->BeginUpdate();
        items->Clear();
        for (int i = 0; i < rows.Count(); ++i) FillTradeListItem(list, items->Add(), rows.At(i));
        items->EndUpdate();
        if (selected >= 0)
            for (int i = 0; i < items->Count(); ++i)
                if (items->Item(i)->Data == selected) items->Item(i)->SetSelected(true);
    } else {
        // Only rows written since the last mirror.
        for (int i = 0; i < rows.Count(); ++i)
            if (rows.At(i).stamp > synced_[list]) FillTradeListItem(list, items->Item(i), rows.At(i));
    }
    synced_[list] = rows.Stamp();
    layout_[list] = rows.Layout();
}

// Returns true when the items match the rows. False means that the list has to be built again,
// because a record occurs twice or changed its place. Working on single items keeps the selection
// of the rows that stay, which a full rebuild would drop.
bool TradeListsPage::MirrorRowChanges(int list, zqctl::TXPListView* v, const TradeListRows& rows) {
    // Rows are only put on top or at the end, rewritten or deleted between refills: walking
    // the items and the rows together, an item whose record is no row any more goes, a row
    // whose record has no item yet gets one in its place, and a kept row written since the
    // last mirror is filled again. Data holds the record index, one row per record.
    vcl::TListItems* items = v->Items();
    // The common change: rows put on top, the rest as they were.
    const int added = rows.Count() - items->Count();
    // The old items must match the rows shifted by the number added: items 5, 4 against rows 6, 5,
    // 4 give added 1 and a match. An empty list passes too, and then every row is inserted by this
    // way.
    bool onTop = added > 0;
    for (int i = 0; onTop && i < items->Count(); ++i)
        onTop = static_cast<int64_t>(items->Item(i)->Data) == rows.At(i + added).data;
    if (onTop) {
        if (added > 1) win::SendMessageA(v->Handle(), win::WM_SETREDRAW, win::FALSE, 0);
        // Goes from the lowest new row up, since each insert lands at the top: of new rows 7, 6
        // the 6 goes in first and the 7 above it. Afterwards item i belongs to row i again, which
        // the next loop needs.
        for (int j = added - 1; j >= 0; --j) FillTradeListItem(list, items->Insert(0), rows.At(j));
        for (int i = added; i < rows.Count(); ++i)
            if (rows.At(i).stamp > synced_[list]) FillTradeListItem(list, items->Item(i), rows.At(i));
        if (added > 1) {
            // Turning redraw on again does not paint what changed meanwhile, so the whole list is
            // invalidated as well.
            win::SendMessageA(v->Handle(), win::WM_SETREDRAW, win::TRUE, 0);
            win::InvalidateRect(v->Handle(), nullptr, win::TRUE);
        }
        return true;
    }
    // A record found twice, among the items or the rows, ends the method here before anything has
    // changed, as the walk below can tell records apart only by their index.
    std::unordered_map<int64_t, int> ahead;  // records of the items not walked yet
    for (int i = 0; i < items->Count(); ++i)
        if (!ahead.emplace(static_cast<int64_t>(items->Item(i)->Data), 1).second) return false;
    std::unordered_set<int64_t> inRows;
    for (int j = 0; j < rows.Count(); ++j)
        if (!inRows.insert(rows.At(j).data).second) return false;
    // Many items at once: the control lays itself out once at the end.
    const bool many = std::abs(rows.Count() - items->Count()) > 1;
    if (many) win::SendMessageA(v->Handle(), win::WM_SETREDRAW, win::FALSE, 0);
    int i = 0;
    // Here i is the next item to settle. With items 1, 2, 4 and rows 2, 3, 4, item 1 is deleted, 2
    // is kept, 3 is inserted before 4, and 4 is kept. Items left over after the last row are
    // deleted at the end.
    for (int j = 0; j < rows.Count(); ++j) {
        const TradeListRows::Row& row = rows.At(j);
        // Items of records that are no row any more go.
        while (i < items->Count() && !inRows.count(static_cast<int64_t>(items->Item(i)->Data))) {
            ahead.erase(static_cast<int64_t>(items->Item(i)->Data));
            items->Delete(i);
        }
        if (i < items->Count() && static_cast<int64_t>(items->Item(i)->Data) == row.data) {
            ahead.erase(row.data);
            if (row.stamp > synced_[list]) FillTradeListItem(list, items->Item(i), row);
            ++i;
        } else if (!ahead.count(row.data)) {
            FillTradeListItem(list, items->Insert(i), row);
            ++i;
        } else {
            // A record moved: the order is the rows' own, so the rest is built again.
            if (many) win::SendMessageA(v->Handle(), win::WM_SETREDRAW, win::TRUE, 0);
            // Items 1, 2 against rows 2, 1 come here: record 2 is not the next item but is still
            // ahead. Redraw must be on again before leaving, or the list would stay frozen.
            return false;
        }
    }
    while (i < items->Count()) items->Delete(i);
    if (many) {
        win::SendMessageA(v->Handle(), win::WM_SETREDRAW, win::TRUE, 0);
        win::InvalidateRect(v->Handle(), nullptr, win::TRUE);
    }
    return true;
}

// Sets the choice buttons from the session and mirrors the three lists. Every action that may
// change rows or choices ends with this call. While syncing_ is set, the choice handlers and
// ListSelectItem return at once.
void TradeListsPage::SyncLists() {
    syncing_ = true;
    XPPushRadioButton3->SetChecked(s_.ordersWorkingOnly);
    XPPushRadioButton4->SetChecked(!s_.ordersWorkingOnly);
    XPRadioButton3->SetChecked(s_.tradeListMode == 0);
    XPRadioButton4->SetChecked(s_.tradeListMode == 1);
    XPRadioButton5->SetChecked(s_.tradeListMode == 2);
    // Selections restored by the mirror are no user's choice.
    for (int list = 0; list < 3; ++list) MirrorList(list);
    syncing_ = false;
}

// Gives record indexes in the order of the rows on screen, not row numbers. An unknown list or an
// empty selection gives an empty vector.
std::vector<int> TradeListsPage::SelectedIndexes(int list) const {
    std::vector<int> out;
    zqctl::TXPListView* v = View(list);
    if (!v) return out;
    for (int i = 0; i < v->Items()->Count(); ++i)
        if (v->Items()->Item(i)->Selected()) out.push_back(static_cast<int>(v->Items()->Item(i)->Data));
    return out;
}

void TradeListsPage::ExportList(int list) { ExportView(View(list)); }

// Exports the list as it is displayed, with its present columns and their widths, the caption
// being the first cell of a row. An empty path counts as cancelled and ends without a message.
void TradeListsPage::ExportView(vcl::TListView* v) {
    if (!v) return;
    std::vector<CsvColumn> columns;
    for (int i = 0; i < v->Columns()->Count(); ++i)
        columns.push_back(CsvColumn{v->Columns()->Items(i)->Caption(), v->Columns()->Items(i)->Width()});
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < v->Items()->Count(); ++i) {
        vcl::TListItem* it = v->Items()->Item(i);
        std::vector<std::string> r{it->Caption()};
        for (int k = 0; k < it->SubItems()->Count(); ++k) r.push_back(it->SubItems()->Strings(k));
        rows.push_back(std::move(r));
    }
    // The text is made before the dialog opens. The dialog lets messages through, so the list may
    // change meanwhile, and the file still holds the rows of the moment of the click.
    const std::string text = FormatListCsv(columns, rows);
    std::string path;
    if (chooseExportPath) {
        path = chooseExportPath();
    } else {
        char folder[260] = {};
        // The file dialog can change the current directory of the process, which would shift
        // relative paths elsewhere. It is put back after a cancel too.
        win::GetCurrentDirectoryA(sizeof folder, folder);
        vcl::TSaveDialog dlg(form_);
        dlg.Filter = "CSV File|*.csv";
        dlg.DefaultExt = "csv";
        dlg.Options = vcl::TOpenOptions{vcl::ofHideReadOnly, vcl::ofEnableSizing, vcl::ofPathMustExist,
                                        vcl::ofOverwritePrompt};
        if (dlg.Execute()) path = dlg.FileName;
        win::SetCurrentDirectoryA(folder);
    }
    if (path.empty()) return;
    const int r = SaveCsvText(CsvFileName(path), text);
    auto show = [this](const char* t) {
        // The handle is taken only if it exists, because reading Handle in the VCL would create
        // the window just for this message.
        if (box) box(t, "", 0);
        else win::MessageBoxA(form_ && form_->HandleAllocated() ? form_->Handle() : nullptr, t, "", 0);
    };
    if (r == 1) show("打开文件失败！");
    else if (r == 2) show("写文件失败！");
}

// An id of 0 is a separator, and the other ids are the cases of RunMenuCommand, so both must
// change together. Apart from 1, refresh, an id has its meaning per list: 2 cancels an order in
// list 0 but closes a position in list 2. The trades list has no menu, and the 套利 view gets only
// refresh and close.
std::vector<TradeListMenuItem> TradeListMenuItems(int list, bool positionsView) {
    if (list == 0)
        return {{1, "刷新(&R)"},     {0, nullptr},        {2, "撤单(&Q)"},     {3, "全部撤单(&A)"},
                {8, "修改价格(&P)"}, {9, "修改数量(&V)"}, {0, nullptr},        {5, "快捷平仓(&C)"},
                {6, "快捷反手(&O)"}, {7, "快捷锁仓(&L)"}};
    if (list != 2) return {};
    std::vector<TradeListMenuItem> items{{1, "刷新(&R)"}, {0, nullptr}, {2, "快捷平仓(&C)"}};
    if (positionsView) {
        items.push_back({3, "快捷反手(&O)"});
        items.push_back({4, "快捷锁仓(&L)"});
        items.push_back({0, nullptr});
        items.push_back({5, "止损止盈(&S)"});
    }
    return items;
}

namespace {

// Shows the menu and returns the chosen id, or 0 if it was dismissed or could not be made. As 0 is
// no command id, callers can test the result directly. The menu is destroyed before the command
// runs.
int TlTrackMenu(zqctl::TXPListView* v, const std::vector<TradeListMenuItem>& items, int x, int y) {
    win::HMENU menu = win::CreatePopupMenu();
    if (!menu) return 0;
    for (const TradeListMenuItem& i : items) {
        if (i.id == 0) win::AppendMenuA(menu, win::MF_SEPARATOR, 0, nullptr);
        else win::AppendMenuA(menu, win::MF_STRING, static_cast<win::UINT_PTR>(i.id), i.text);
    }
    // The point comes in the list's client coordinates, while TrackPopupMenu wants screen
    // coordinates.
    win::POINT at{x, y};
    win::ClientToScreen(v->Handle(), &at);
    const int chosen = win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0, v->Handle(), nullptr);
    win::DestroyMenu(menu);
    return chosen;
}

}  // namespace

void TradeListsPage::XPListView1ContextPopup(int x, int y) {
    if (!XPListView1) return;
    // The second argument has no effect for the orders list, whose menu is the same in both views.
    if (const int id = TlTrackMenu(XPListView1, TradeListMenuItems(0, true), x, y)) RunMenuCommand(0, id);
}

// For choices made off the buttons themselves. The check is set before the handler is called,
// because orderChoice reads the state of XPPushRadioButton3. A choice already in force returns
// early and causes no refill.
void TradeListsPage::ChooseOrdersView(bool workingOnly) {
    zqctl::TXPPushRadioButton* b = workingOnly ? XPPushRadioButton3 : XPPushRadioButton4;
    if (!b || b->Checked()) return;
    b->SetChecked(true);
    if (b->OnClick) b->OnClick(b);
}

void TradeListsPage::OwnerDrawPanel2Click(int y) {
    if (!OwnerDrawPanel2) return;
    // The lower half chooses the working orders, as the lower button does: with a height of 120, y
    // 60 is the first point of that half.
    ChooseOrdersView(y >= OwnerDrawPanel2->Height() / 2);
    OwnerDrawPanel2->Invalidate();
}

void TradeListsPage::OwnerDrawPanel2ContextPopup(int x, int y) {
    if (!OwnerDrawPanel2 || !OwnerDrawPanel2->HandleAllocated()) return;
    const std::vector<TradeListMenuItem> items{{1, "当日委托(&O)"}, {2, "可撤单(&C)"}};
    // The mark shows the present choice. A dismissed menu returns 0, which matches neither id and
    // leaves the choice alone.
    const int checked = XPPushRadioButton3->Checked() ? 2 : 1;
    win::HMENU menu = win::CreatePopupMenu();
    if (!menu) return;
    for (const TradeListMenuItem& i : items)
        win::AppendMenuA(menu, win::MF_STRING | (i.id == checked ? win::MF_CHECKED : 0u),
                         static_cast<win::UINT_PTR>(i.id), i.text);
    win::POINT at{x, y};
    win::ClientToScreen(OwnerDrawPanel2->Handle(), &at);
    const int chosen = win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0, OwnerDrawPanel2->Handle(), nullptr);
    win::DestroyMenu(menu);
    if (chosen == 1 || chosen == 2) ChooseOrdersView(chosen == 2);
    OwnerDrawPanel2->Invalidate();
}

void TradeListsPage::XPListView3ContextPopup(int x, int y) {
    if (!XPListView3) return;
    if (const int id = TlTrackMenu(XPListView3, TradeListMenuItems(2, c_.positionsView), x, y)) RunMenuCommand(2, id);
}

// Carries out a menu id for a list; refresh works without an order entry, the rest needs one.
// Commands that act at once end with the mirror, while those that open an editor or the stop
// dialog return before it.
void TradeListsPage::RunMenuCommand(int list, int id) {
    if (id == 1) {
        c_.ManualRefresh();
        SyncLists();
        return;
    }
    if (!entry_) return;
    if (list == 0) {
        switch (id) {
            case 2: entry_->listCommands.OnOrderCancelClick(SelectedIndexes(0)); break;
            case 3: entry_->listCommands.OnOrderCancelAllClick(); break;
            // -1 stands for no given row, so the editor opens on the first selected one.
            case 8: BeginPriceEdit(-1); return;
            case 9: BeginVolumeEdit(-1); return;
            // Ids 5, 6 and 7 become the codes 0, 1 and 2 for close, reverse and lock.
            case 5: case 6: case 7: entry_->listCommands.OrderQuick(id - 5, SelectedIndexes(0)); break;
            default: return;
        }
    } else if (list == 2) {
        switch (id) {
            case 2: case 3: case 4:
                // Reverse and lock exist in the 持仓 view only. The menu leaves them out elsewhere,
                // and this test holds the rule for other callers too.
                if (id != 2 && !c_.positionsView) return;
                entry_->listCommands.PositionQuick(id - 2, SelectedIndexes(2), XPListView3->Items()->Count(),
                                                   c_.positionsView);
                break;
            case 5:
                if (c_.positionsView && stopButton) stopButton();
                return;
            default: return;
        }
    }
    SyncLists();
}

// Finds where a column, given by its id, now lies in the list's client coordinates, wherever the
// user moved it. The range includes left and excludes right. It fails for a column that is not
// shown or has no width, and then left and right are not written.
bool TradeListsPage::ColumnRange(int list, int column, int& left, int& right) {
    zqctl::TXPListView* v = View(list);
    if (!v || !entry_) return false;
    TradeListMgr* mgr = TradeListMgr::GetInstance();
    const int position = mgr ? mgr->GetColumnPosition(list, column) : -1;
    if (position < 0 || position >= v->Columns()->Count()) return false;
    int x = 0;
    for (int i = 0; i < position; ++i) x += v->Columns()->Items(i)->Width();
    const int w = v->Columns()->Items(position)->Width();
    if (w <= 0) return false;
    int origin = 0;
    // The left edge of a row goes negative when the list is scrolled sideways. With widths 60, 80
    // and 50, position 2 starts at 140, and scrolled by 40 it covers 100 to 150. Without rows the
    // origin stays 0.
    if (vcl::TListItem* top = v->TopItem()) origin = top->DisplayRect(vcl::drBounds).Left;
    left = x + origin;
    right = left + w;
    return true;
}

// A click on the price column, id 4, or the volume column, id 5, opens the editor there.
// CanModifyInPlace is asked with the record index, while the editors take the row, so the two
// numbers must not be swapped.
void TradeListsPage::XPListView1MouseUp(int x, int y) {
    if (!entry_ || !XPListView1 || XPListView1->Items()->Count() == 0) return;
    vcl::TListItem* item = XPListView1->GetItemAt(2, y);
    if (!item) return;
    const int index = static_cast<int>(item->Data);
    if (!entry_->listCommands.CanModifyInPlace(index)) return;
    int l = 0, r = 0;
    if (ColumnRange(0, 4, l, r) && x >= l && x < r) BeginPriceEdit(item->Index());
    else if (ColumnRange(0, 5, l, r) && x >= l && x < r) BeginVolumeEdit(item->Index());
}

// Lays an editor and its arrows over a cell and returns false, with nothing moved, if the row or
// the column is not there. The editors belong to Panel8, so the list's own offset is added to the
// cell's place.
bool TradeListsPage::PlaceEditor(int row, int column, vcl::TWinControl* editor, vcl::TWinControl* updown) {
    if (row < 0 || row >= XPListView1->Items()->Count()) return false;
    int l = 0, r = 0;
    if (!ColumnRange(0, column, l, r)) return false;
    vcl::TListItem* item = XPListView1->Items()->Item(row);
    const vcl::TRect b = item->DisplayRect(vcl::drBounds);
    // With the list at 30 and a column from 100 to 170, the editor starts at 126 and is 60 wide,
    // and the 14 pixels of the arrows end at 200, the column's right edge. The minimum of 30 keeps
    // a narrow column editable.
    const int w = std::max(30, r - l - 10);
    editor->SetBounds(XPListView1->Left() + l - 4, XPListView1->Top() + b.Top, w, std::max(16, b.Height()));
    updown->SetBounds(editor->Left() + editor->Width(), editor->Top(), 14, editor->Height());
    return true;
}

// Opens the price editor on a row, or on the first selected row when row is negative. Returns
// false if there is no such row or record. The tests before HideEditors leave an editor that is
// already open untouched.
bool TradeListsPage::BeginPriceEdit(int row) {
    if (!entry_) return false;
    if (row < 0 && !SelectedIndexes(0).empty())
        for (int i = 0; i < XPListView1->Items()->Count(); ++i)
            if (XPListView1->Items()->Item(i)->Selected()) { row = i; break; }
    if (row < 0 || row >= XPListView1->Items()->Count()) return false;
    const int index = static_cast<int>(XPListView1->Items()->Item(row)->Data);
    if (index < 0 || index >= s_.orders.GetSize()) return false;
    const CZorqOrderField& o = s_.orders[index];
    const int dec = entry_->listCommands.PriceDecimals(o);
    if (dec < 0) return false;  // no name record: no price editor
    // Price and volume editors share editRef_, so an open one has to go before the reference is
    // replaced.
    HideEditors();
    if (!PlaceEditor(row, 4, XPEditPrice, XPUpDownPrice)) return false;
    // The reference is kept because it still names the order when its index changes. strnlen stops
    // at the end of the field, which may be full and without a closing zero.
    editRef_.assign(o.OrderRef, strnlen(o.OrderRef, sizeof o.OrderRef));
    XPEditPrice->SetDecimal(dec);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", dec, o.LimitPrice);
    XPEditPrice->SetText(text);
    XPEditPrice->Tag = index;
    XPEditPrice->SetVisible(true);
    XPEditPrice->SetFocus();
    XPUpDownPrice->SetVisible(true);
    XPUpDownPrice->SetPosition(0);
    return true;
}

// Follows the same steps as the price editor with the same shared reference, but needs no
// decimals, so it also opens for an order whose price could not be edited.
bool TradeListsPage::BeginVolumeEdit(int row) {
    if (!entry_) return false;
    if (row < 0)
        for (int i = 0; i < XPListView1->Items()->Count(); ++i)
            if (XPListView1->Items()->Item(i)->Selected()) { row = i; break; }
    if (row < 0 || row >= XPListView1->Items()->Count()) return false;
    const int index = static_cast<int>(XPListView1->Items()->Item(row)->Data);
    if (index < 0 || index >= s_.orders.GetSize()) return false;
    const CZorqOrderField& o = s_.orders[index];
    HideEditors();
    if (!PlaceEditor(row, 5, XPEditVolume, XPUpDownVol)) return false;
    editRef_.assign(o.OrderRef, strnlen(o.OrderRef, sizeof o.OrderRef));
    // Starts from the volume still open: 10 ordered with 3 traded shows 7.
    XPEditVolume->SetText(std::to_string(o.Volume - o.VolumeTraded));
    XPEditVolume->Tag = index;
    XPEditVolume->SetVisible(true);
    XPEditVolume->SetFocus();
    XPUpDownVol->SetVisible(true);
    XPUpDownVol->SetPosition(0);
    return true;
}

// Leaves editRef_ as it is. The accept methods clear it, and opening an editor overwrites it.
void TradeListsPage::HideEditors() {
    for (vcl::TWinControl* c : std::initializer_list<vcl::TWinControl*>{XPEditPrice, XPUpDownPrice, XPEditVolume, XPUpDownVol})
        if (c) c->SetVisible(false);
}

// The editor is hidden and the reference copied and cleared before ModifyPrice is called. A second
// accept arriving while that call runs stops at the visibility test, so one edit is sent on once.
void TradeListsPage::XPEditPriceAccept() {
    if (!XPEditPrice || !XPEditPrice->Visible() || !entry_) return;
    HideEditors();
    const double price = std::atof(XPEditPrice->Text().c_str());
    const std::string ref = editRef_;
    editRef_.clear();
    entry_->listCommands.ModifyPrice(ref, price);
    SyncLists();
}

// Same order of steps as for the price. atoi reads empty text as 0, and that 0 is passed on to
// ModifyVolume as it is.
void TradeListsPage::XPEditVolAccept() {
    if (!XPEditVolume || !XPEditVolume->Visible() || !entry_) return;
    HideEditors();
    const int volume = std::atoi(XPEditVolume->Text().c_str());
    const std::string ref = editRef_;
    editRef_.clear();
    entry_->listCommands.ModifyVolume(ref, volume);
    SyncLists();
}

// Scrolls to the rows of a contract without selecting them. The loop does not stop at the first
// match, so with several positions the last one is brought into view last. The false asks for the
// whole row, not a part of it.
void TradeListsPage::ShowContractPositions(TradeHandle contract) {
    if (!XPListView3) return;
    for (int i = 0; i < XPListView3->Items()->Count(); ++i) {
        vcl::TListItem* item = XPListView3->Items()->Item(i);
        const int index = static_cast<int>(item->Data);
        if (index < 0 || index >= s_.positions.GetSize()) continue;
        if (SameHandle(s_.positions[index].Handle, contract)) item->MakeVisible(false);
    }
}

// Reacts only to the two stop columns, ids 9 and 10, and finds the row by y alone. Clicks
// elsewhere, below the rows or on a row without a valid position record end here unnoticed.
void TradeListsPage::XPListView3MouseDown(int x, int y) {
    if (!entry_ || !XPListView3 || XPListView3->Items()->Count() == 0) return;
    int l = 0, r = 0;
    const bool inStop = (ColumnRange(2, 9, l, r) && x >= l && x < r) || (ColumnRange(2, 10, l, r) && x >= l && x < r);
    if (!inStop) return;
    vcl::TListItem* item = XPListView3->GetItemAt(2, y);
    if (!item) return;
    const int index = static_cast<int>(item->Data);
    if (index < 0 || index >= s_.positions.GetSize()) return;
    // Bit value 4 is the right to use stops: rights of 6 contain it, rights of 3 do not. Without
    // it the warning is shown and the focus goes back to the trade window.
    if (entry_->Rights() & 4) {
        if (openStopDialog) openStopDialog(index);
        return;
    }
    const char* text = "您没有使用止损止盈的权限。  ";
    if (box) box(text, "警告", win::MB_ICONWARNING);
    else win::MessageBoxA(form_ && form_->HandleAllocated() ? form_->Handle() : nullptr, text, "警告",
                          win::MB_ICONWARNING | win::MB_TOPMOST);
    if (refocusTradeWindow) refocusTradeWindow();
}

// Reports the contract of a newly selected row. Deselection is skipped, as moving from one row to
// another raises both events, and so are selections that the mirror restores while syncing_ is
// set.
void TradeListsPage::ListSelectItem(int list, int row, bool selected) {
    zqctl::TXPListView* v = View(list);
    if (!selected || syncing_ || !v || !selectContract || row < 0 || row >= v->Items()->Count()) return;
    const int index = static_cast<int>(v->Items()->Item(row)->Data);
    std::string code;
    // The index refers to a different record array for each list, so it is checked against the
    // array of that list. If no record matches, code stays empty and nothing is reported.
    if (list == 0 && index >= 0 && index < s_.orders.GetSize())
        code.assign(s_.orders[index].InstrumentID, strnlen(s_.orders[index].InstrumentID, sizeof s_.orders[index].InstrumentID));
    else if (list == 1 && index >= 0 && index < s_.trades.GetSize())
        code.assign(s_.trades[index].InstrumentID, strnlen(s_.trades[index].InstrumentID, sizeof s_.trades[index].InstrumentID));
    else if (list == 2 && index >= 0 && index < s_.positions.GetSize())
        code.assign(s_.positions[index].InstrumentID,
                    strnlen(s_.positions[index].InstrumentID, sizeof s_.positions[index].InstrumentID));
    if (!code.empty()) selectContract(list, code);
}
