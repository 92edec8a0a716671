// The trade window's controls: built once inside the main form, shown and laid out by the
// login step, painted by hand where the window draws itself (frame, status line, code picture).
#include "trade/window/tradewindowview.h"

#include "trade/window/checklistpanel.h"
#include "trade/window/conditiondialoghost.h"
#include "trade/window/conditionlistpage.h"
#include "trade/window/exercisepage.h"
#include "trade/window/expressformview.h"
#include "trade/window/orderareaview.h"
#include "trade/window/orderformview.h"
#include "trade/window/stopdialoghost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xptabcontrol.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindow.h"
#include "vcl/comctrls.h"
#include "win/gdi.h"
#include "win/user.h"

using vcl::TCanvas;
using vcl::TRect;

namespace {

// The frame sizes are taken from the header's constants, so the controls placed here and the
// rectangles of LayoutTradePage stay in step. Change them there, not here.
constexpr int kTwStatusHeight = kTradeStatusHeight;  // S
constexpr int kTwTreeWidth = kTradeTreeWidth;        // W
constexpr int kTwTabHeight = kTradeTabHeight;        // T
constexpr vcl::TColor kTwFace = 0x00E8E8E8;
constexpr vcl::TColor kTwBand = 0x00F14800;  // RGB(0, 72, 241)
// Posted by ApplyPlacement and answered at the top of FrameMessage. It is private to Panel7, so
// the number must not be reused for another message of that window.
constexpr win::UINT kTwRedraw = win::WM_USER + 0x7A1;  // the frame's own deferred repaint
// A TColor holds its bytes as 0x00BBGGRR, so the high colour byte is blue and the low one is red,
// the reverse of the usual web notation.
constexpr vcl::TColor kTwBlue = 0x00FF0000;
constexpr vcl::TColor kTwRed = 0x000000FF;
// The rectangle of a part that is hidden: zero size at the origin, handed to layout calls in place
// of real bounds.
const vcl::TRect kTwNoRect{0, 0, 0, 0};

// The function entries in the order of their page indexes.
const char* const kTwPages[] = {"交易", "当日委托", "当日成交", "持仓", "条件单", "查询", "行权",
                                "参数设置", "帮助及说明", "银期转帐", "交易统计", "修改密码"};

// The parent is passed to the constructor as well, where VCL takes it as the owner, so a control
// made this way is freed with its parent. The parent is set before the bounds, because the
// coordinates are relative to it.
template <class C>
C* TwMake(vcl::TWinControl* parent, int x, int y, int w, int h) {
    C* c = new C(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

// Only the position is set. LayoutLogin later moves the login panel's labels sideways together
// with the other controls there.
vcl::TLabel* TwLabel(vcl::TWinControl* parent, const char* text, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    return l;
}

// Buttons made here are left out of the Tab order. A caller that wants its button reachable by Tab
// turns the tab stop on again, as the login button and the 确认 button of the message area do.
zqctl::TXPButton* TwButton(vcl::TWinControl* parent, const char* text, int x, int y, int w, int h) {
    auto* b = TwMake<zqctl::TXPButton>(parent, x, y, w, h);
    b->SetCaption(text);
    b->SetTabStop(false);
    return b;
}

// A negative font height asks GDI for the character height in pixels without the internal leading,
// so px = 12 gives 12-pixel characters at any screen resolution. The style set is replaced as a
// whole, so an earlier bold does not linger on the canvas.
void TwFont(TCanvas* c, const char* name, int px, bool bold, vcl::TColor color) {
    c->Font()->SetName(name);
    c->Font()->SetHeight(-px);
    c->Font()->SetStyle(bold ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
    c->Font()->SetColor(color);
}

}  // namespace

void TwSurface::WndProc(vcl::TMessage& m) {
    // The hook sees a message before the control does. When it returns true the base class gets
    // nothing, so the hook must have set m.Result itself where the message needs an answer.
    if (onMessage && onMessage(m)) return;
    vcl::TCustomControl::WndProc(m);
}

TradeWindowView::TradeWindowView(TradeWindow& frame, TradeSession& session, TradeWindowFacade& facade,
                                 OrderEntry* entry, vcl::TForm* form)
    : f_(frame), s_(session), w_(facade), entry_(entry), form_(form) {
    Build();
}

TradeWindowView::~TradeWindowView() {
    // The typed password is cleared from the edit control first, while the control still exists.
    WipePassword();
    // The order entry is not deleted here, and these callbacks capture this view. They are
    // detached before any control goes, so that a log line or list change during the teardown
    // cannot reach a deleted control.
    if (entry_) {
        entry_->listViews.viewByName = nullptr;
        entry_->mirrorLists = nullptr;
        entry_->engine.onLogLine = nullptr;
    }
    // The controls go with the view: their handlers refer to it.
    delete OrderForm;
    // Each pointer is cleared right after its delete, because handlers and layout code that may
    // still run during the teardown test these pointers before use.
    OrderForm = nullptr;
    delete ExpressForm;
    ExpressForm = nullptr;
    delete OrderArea;
    OrderArea = nullptr;
    delete ConditionPage;
    ConditionPage = nullptr;
    delete StopDialog;
    StopDialog = nullptr;
    delete ConditionDialog;
    ConditionDialog = nullptr;
    delete Exercise;
    Exercise = nullptr;
    delete Lists;
    Lists = nullptr;
    // Lists was built over a reference to ListCommands, so the commands are deleted after it.
    delete ListCommands;
    ListCommands = nullptr;
    // Deleting the remaining children may still paint or resize the frame. Without its handlers
    // Panel7 no longer calls Layout or PaintFrame over controls that are gone.
    Panel7->onPaint = nullptr;
    Panel7->onMessage = nullptr;
    Panel7->OnResize = nullptr;
    if (entry_) {
        // The check list's change callback refills the CheckList panel, so it is cut before that
        // panel is deleted.
        entry_->checkList.changed = nullptr;
        entry_->mirrorLists = nullptr;
    }
    delete CheckList;
    delete Splitter2;
    delete Panel7;
    delete TradeStatusBar;
    delete pages_;
}

void TradeWindowView::Build() {
    // Panel7 is the parent of nearly everything below, so it comes first. It stays hidden until
    // ShowFrame shows it.
    Panel7 = new TwSurface(form_);
    Panel7->SetParent(form_);
    Panel7->SetVisible(false);
    // The docked frame sits at the bottom of the client area: with a client height of 600 and a
    // docked height of 190 its top is 410. A form lower than the docked height gives top 0, not a
    // negative one.
    Panel7->SetBounds(0, std::max(0, form_->ClientHeight() - f_.dockedHeight), form_->ClientWidth(), f_.dockedHeight);
    Panel7->SetAlign(vcl::alBottom);
    Panel7->SetColor(kTwFace);
    Panel7->onPaint = [this](TCanvas* c) { PaintFrame(c); };
    Panel7->onMessage = [this](vcl::TMessage& m) { return FrameMessage(m); };
    // Attached after the first bounds and the alignment, so that setting those does not run Layout
    // over controls that have not been made yet.
    Panel7->OnResize = [this](vcl::TObject*) { Layout(); };
    Splitter2 = new vcl::TSplitter(form_);
    Splitter2->SetParent(form_);
    Splitter2->SetVisible(false);
    // Bottom-aligned controls stack by their top edge. Starting 3 pixels above Panel7 keeps the
    // splitter over the frame and not under it; ApplyPlacement and ShowFrame restore this offset
    // for the same reason.
    Splitter2->SetBounds(0, Panel7->Top() - 3, form_->ClientWidth(), 3);
    Splitter2->SetAlignSplit(vcl::alBottom);
    Splitter2->MinSize = f_.splitterMin;

    // Made before the status line's own window: bottom-aligned just above what the main window
    // aligned to its bottom before (the status bar), shown only while the trade window is hidden.
    TradeStatusBar = TwMake<vcl::TPanel>(form_, 0, std::max(0, form_->ClientHeight() - kTwStatusHeight),
                                         form_->ClientWidth(), kTwStatusHeight);
    TradeStatusBar->SetVisible(false);
    TradeStatusBar->SetBevelOuter(vcl::bvNone);
    TradeStatusBar->SetAlign(vcl::alBottom);
    PanelTradeStatus = new TwSurface(Panel7);
    PanelTradeStatus->SetParent(Panel7);
    PanelTradeStatus->SetBounds(1, 0, 600, kTwStatusHeight);
    PanelTradeStatus->SetColor(0x00E8E8E8);
    PanelTradeStatus->onPaint = [this](TCanvas* c) { PaintStatus(c); };
    // While floating the line lies in the caption band: the band moves the window, so the
    // line lets the mouse through to the frame (its buttons still take their clicks).
    PanelTradeStatus->onMessage = [this](vcl::TMessage& m) {
        // The parent is tested as well as the floating flag: while the line sits in TradeStatusBar
        // there is no caption band to drag, and it keeps its normal hit test.
        if (m.Msg != win::WM_NCHITTEST || !f_.floating || PanelTradeStatus->Parent() != Panel7) return false;
        m.Result = win::HTTRANSPARENT;
        return true;
    };
    // All five buttons start at left 0. PlaceCommandButtons spreads them from the right edge, sets
    // their top and decides whether they show.
    XPButton4 = TwButton(PanelTradeStatus, "刷新", 0, 3, 44, 21);
    BtnLock = TwButton(PanelTradeStatus, "锁定", 0, 3, 44, 21);
    BtnHide = TwButton(PanelTradeStatus, "隐藏", 0, 3, 44, 21);
    BtnFloat = TwButton(PanelTradeStatus, "浮动", 0, 3, 44, 21);
    BtnClose = TwButton(PanelTradeStatus, "关闭", 0, 3, 44, 21);
    // 刷新 of the status line is the user's full refresh (orders, trades, exercise orders,
    // positions and funds, with the interval and in-flight checks), as the lists' own.
    XPButton4->OnClick = [this](vcl::TObject*) {
        // ListCommands is made further down, and only with an order entry, so it is tested at the
        // click. Without it the button does nothing.
        if (!ListCommands) return;
        ListCommands->ManualRefresh();
        if (Lists) Lists->SyncLists();
    };
    BtnLock->OnClick = [this](vcl::TObject*) { f_.OnTradeLockClick(); };
    BtnHide->OnClick = [this](vcl::TObject*) { f_.OnTradeHideClick(); };
    BtnFloat->OnClick = [this](vcl::TObject*) { f_.OnTradeFloatClick(true); };
    BtnClose->OnClick = [this](vcl::TObject*) { f_.OnTradeCloseClick(true); };

    BuildLogin();

    Panel13 = TwMake<vcl::TPanel>(Panel7, 0, 0, 400, 200);
    Panel13->SetBevelOuter(vcl::bvNone);
    Panel13->SetVisible(false);
    XPRichEdit1 = TwMake<vcl::TMemo>(Panel13, 0, 0, 400, 160);
    XPRichEdit1->SetReadOnly(true);
    XPRichEdit1->SetScrollBars(vcl::ssVertical);
    // A left click on a web link of the notice opens it.
    XPRichEdit1->OnMouseUp = [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int, int) {
        // By the time the button is released the click has moved the memo's caret, so the start of
        // the selection serves as the position clicked.
        if (b == vcl::mbLeft) f_.NoticeLinkClick(XPRichEdit1->SelStart());
    };
    XPButton19 = TwButton(Panel13, "确认", 0, 170, 70, 22);
    XPButton18 = TwButton(Panel13, "退出", 0, 170, 70, 22);
    XPButton19->SetTabStop(true);
    XPButton19->OnClick = [this](vcl::TObject*) {
        // The session's handler may move the login step. Sync and Layout come after it because the
        // texts shown and the choice of panel both depend on that step.
        s_.XPButton19Click();
        Sync();
        Layout();
    };
    XPButton18->OnClick = [this](vcl::TObject*) { f_.OnTradeCloseClick(true); };
    Panel13->OnResize = [this](vcl::TObject*) { LayoutMessage(); };

    if (entry_) {
        // The panel exists only with an order entry. Without one, Layout falls back to the message
        // area for step 9.
        CheckList = new CheckListPanel(Panel7, entry_->checkList);
        CheckList->confirm = [this] { f_.XPButton50Click(); };
        CheckList->quit = [this] { f_.OnTradeCloseClick(true); };
        // A row chosen: with SyncContract on, the current view shows its contract (the order
        // entry stays where it is).
        CheckList->selected = [this](int row) {
            // The handle starts with filler values and is used only when ContractOfRow reports
            // success, so a row without a contract changes nothing.
            TradeHandle h{255, 255, 0xFFFF};
            if (entry_->checkList.ContractOfRow(row, h)) entry_->contractLoader.FollowView(h);
        };
        entry_->checkList.changed = [this] {
            if (CheckList) CheckList->Refill(false);
        };
    }

    PanelPage = TwMake<vcl::TPanel>(Panel7, 0, kTwStatusHeight, 400, 100);
    PanelPage->SetBevelOuter(vcl::bvNone);
    PanelPage->SetVisible(false);
    XPTreeView1 = TwMake<vcl::TTreeView>(PanelPage, 0, 0, kTwTreeWidth, 100);
    XPTreeView1->ReadOnly = true;
    XPTreeView1->SetRowSelect(true);
    XPTreeView1->SetHideSelection(false);
    XPTreeView1->SetShowLines(false);
    XPTreeView1->SetShowRoot(false);
    XPTreeView1->SetShowButtons(false);
    // An entry's position in the tree is its page index, as used by XPTreeView1Changing, by the
    // selection in LayoutPage and by the renaming of entry 9 in Sync. Reordering kTwPages means
    // changing all of these.
    for (const char* p : kTwPages) XPTreeView1->Items()->Add(nullptr, p);
    // The layout selects the page's entry from code with both events detached.
    XPTreeView1->OnChanging = [this](vcl::TObject*, vcl::TTreeNode* node, bool& allow) {
        // While syncing_ is set, allow is left as it came in, so a selection made by the layout is
        // not put to the frame for approval.
        if (!syncing_) allow = f_.XPTreeView1Changing(node);
    };
    XPTreeView1->OnChange = [this](vcl::TObject*, vcl::TTreeNode* node) {
        if (!syncing_) f_.XPTreeView1Change(node);
    };
    // The floating window's function tabs, under the caption band; the layout selects the
    // page's tab from code with both events detached.
    XPTabControl1 = TwMake<zqctl::TXPTabControl>(Panel7, 3, 24, 400, kTwTabHeight);
    XPTabControl1->SetVisible(false);
    XPTabControl1->SetTabStop(true);
    // The strip has ten captions against the tree's twelve entries, so pages 10 and 11 have no tab
    // and LayoutPage selects none for them.
    for (const char* t : kTradeTabCaptions) XPTabControl1->Tabs()->Add(t);
    XPTabControl1->OnChanging = [this](vcl::TObject*, bool& allow) {
        // The flag carries the result of the check from this event to OnChange. It is reset first,
        // so that a check left over from a refused change does not pass for a check of this one.
        tabChecked_ = false;
        if (syncing_) return;
        // The tab about to be chosen is the one under the mouse; chosen by the keyboard it is
        // known only once chosen, and the change checks it then.
        win::POINT p{};
        win::GetCursorPos(&p);
        if (XPTabControl1->HandleAllocated()) win::ScreenToClient(XPTabControl1->Handle(), &p);
        const int tab = XPTabControl1->IndexOfTabAt(p.x, p.y);
        if (tab < 0) return;
        // Marks the tab as already put to the frame, so that OnChange does not ask a second time.
        // The question can open a dialog or an address, and asking twice would do that twice.
        tabChecked_ = true;
        allow = f_.XPTabControl1Changing(tab);
        if (!allow) XPTabControl1->Invalidate();
    };
    XPTabControl1->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        const bool checked = tabChecked_;
        tabChecked_ = false;
        const int tab = XPTabControl1->TabIndex();
        // Reached unchecked when no tab was found under the mouse, for instance after a keyboard
        // choice. The strip has already moved by then, so a refusal is undone by Layout, which
        // selects the tab of the current page again.
        if (!checked && !f_.XPTabControl1Changing(tab)) {
            Layout();  // the page's own tab again
            return;
        }
        f_.XPTabControl1Change(tab);
    };
    XPButton48 = TwButton(PanelPage, "<", 0, 0, kTradeFoldWidth, 100);
    XPButton48->Hint = "隐藏";
    XPButton48->SetShowHint(true);
    XPButton48->OnClick = [this](vcl::TObject*) { f_.XPButton48Click(true); };
    XPButton48->OnDrawCaption = [this](vcl::TObject*, win::HDC dc, win::RECT*) {
        // The arrow is centred by integer division, and its direction is read from the fold state
        // at each paint. Changing the state therefore needs a repaint of the button, which
        // LayoutPage requests.
        DrawFoldArrow(dc, XPButton48->Width() / 2, XPButton48->Height() / 2, f_.orderAreaFolded);
    };
    // The page's own contents come with the pages; the host names the page shown.
    PageTitle = TwLabel(PanelPage, "", kTwTreeWidth + 8, 6);
    if (entry_) {
        // The commands come before the list page because the page is constructed with a reference
        // to them.
        ListCommands = new TradeListCommands(f_, s_, w_, entry_, f_.Hooks());
        Lists = new TradeListsPage(*ListCommands, s_, w_, entry_, PanelPage, form_);
        Lists->refocusTradeWindow = [this] { f_.RefocusTradeWindow(); };
        Lists->readOrderTag = [this] { return f_.keys.orderTag; };
        Lists->saveOrderTag = [this](int tag) {
            // The tag is kept in memory in any case. It is written to [UI] OrderTag only when the
            // session has an account path; otherwise it lasts as long as these keys do.
            f_.keys.orderTag = tag;
            const std::string consign = s_.AccountConsignPath();
            if (!consign.empty())
                win::WritePrivateProfileStringA("UI", "OrderTag", std::to_string(tag).c_str(), consign.c_str());
        };
        WireStopDialog();
        WireConditionDialog();
        // Exercise is created later in this method, so it is tested on each call. Its lists are
        // refreshed only while that page shows.
        entry_->mirrorLists = [this] {
            if (Lists) Lists->SyncLists();
            if (Exercise && Exercise->Shown()) Exercise->Sync();
        };
        // The task log shows every line as it is written (a monitor pass, an order return).
        entry_->engine.onLogLine = [this](const std::string&) { ShowTaskLog(); };
    }
    // The order area's tab strip makes and shows the docked panels in the lists' Panel4, with
    // its own call-out button.
    if (entry_) {
        // The tabbed order area, the embedded form and the express ticket share the host Panel4.
        // LayoutPage shows the form or the order area according to the simpleUI setting and keeps
        // the ticket hidden.
        OrderArea = new OrderAreaView(Lists ? static_cast<vcl::TWinControl*>(Lists->Panel4) : PanelPage, *entry_, form_);
        OrderForm = new OrderFormView(Lists ? static_cast<vcl::TWinControl*>(Lists->Panel4) : PanelPage, *entry_, s_, w_);
        ExpressForm = new ExpressFormView(Lists ? static_cast<vcl::TWinControl*>(Lists->Panel4) : PanelPage, *entry_, w_);
        if (Lists) {
            TradeListsPage* lists = Lists;
            // The lambda keeps a bare pointer to the list page. It stays valid because the
            // destructor deletes OrderForm before Lists; the export hook of the condition page
            // relies on the same order.
            OrderForm->isTradeList = [lists](vcl::TWinControl* c) {
                return c && (c == lists->XPListView1 || c == lists->XPListView2 || c == lists->XPListView3);
            };
            Lists->panelsByTabs = true;
            Lists->BtnCallOut->SetVisible(false);
        }
    }
    // These pages are made without an order entry too. LayoutPage uses pages_ without testing it,
    // so it has to exist before the first layout of a page.
    pages_ = new TradePagesView(f_, w_, PanelPage);
    BuildSplitter3();
    if (entry_) ConditionPage = new ConditionListPage(PanelPage, *entry_, w_);
    if (ConditionPage && Lists) {
        TradeListsPage* lists = Lists;
        ConditionPage->exportView = [lists](vcl::TListView* v) { lists->ExportView(v); };
    }
    if (entry_) Exercise = new ExercisePage(PanelPage, *entry_, s_, w_);
    WireExercise();
    // The column layouts reach all seven lists by their published names.
    if (entry_)
        entry_->listViews.viewByName = [this](const char* name) -> TradeListView* {
            // The pages are asked in turn and the first match wins, so a list name must be unique
            // across the three. An unknown name gives null. Each page is tested at the call, since
            // it may be absent.
            if (TradeListView* v = Lists ? Lists->ViewByName(name) : nullptr) return v;
            if (TradeListView* v = ConditionPage ? ConditionPage->ViewByName(name) : nullptr) return v;
            return Exercise ? Exercise->ViewByName(name) : nullptr;
        };
    // Runs last, because Sync goes through the controls of every part built above and tests only
    // some of them for null.
    Sync();
}

void TradeWindowView::ShowTaskLog() {
    // The log belongs in the message area during step 20 only. At other steps the same memo shows
    // the facade's text, which a late log line must not overwrite.
    if (s_.loginStep != 20 || !entry_ || !XPRichEdit1) return;
    std::string msg;
    // The whole log is joined again on each line, so two entries "a" and "b" give "a\r\nb\r\n".
    // Sync builds the same text in the same way; if the two formats differed, each would keep
    // replacing the other's text.
    for (const std::string& line : entry_->engine.log) msg += line + "\r\n";
    // Setting a memo's text moves its caret and repaints it, so equal text is left alone.
    if (XPRichEdit1->Text() != msg) XPRichEdit1->SetText(msg);
    const std::string& ok = entry_->engine.buttonCaption;
    XPButton19->SetCaption(ok.empty() ? "确认" : ok);
}

void TradeWindowView::BuildSplitter3() {
    // A plain surface with its own mouse handling serves as the splitter between two lists. It
    // moves nothing directly: Splitter3Moved changes a stored ratio, and LayoutPage places the
    // splitter from that.
    Splitter3 = new TwSurface(PanelPage);
    Splitter3->SetParent(PanelPage);
    Splitter3->SetVisible(false);
    Splitter3->SetColor(kTwFace);
    Splitter3->onPaint = [this](TCanvas* c) {
        c->Brush()->SetColor(kTwFace);
        c->FillRect(TRect{0, 0, Splitter3->Width(), Splitter3->Height()});
    };
    Splitter3->onMessage = [this](vcl::TMessage& m) { return Splitter3Message(m); };
}

bool TradeWindowView::Splitter3Message(vcl::TMessage& m) {
    // A nonzero keys.left puts the pair side by side, with an upright splitter dragged along x.
    // Zero stacks the pair, and the drag runs along y.
    const bool side = f_.keys.left != 0;
    switch (m.Msg) {
        case win::WM_SETCURSOR:
            win::SetCursor(win::LoadCursorA(nullptr, side ? win::IDC_SIZEWE : win::IDC_SIZENS));
            // The result 1 together with the true returned ends the cursor processing here, so
            // that the default handling does not set the arrow again.
            m.Result = 1;
            return true;
        case win::WM_LBUTTONDOWN:
            splitterDrag_ = true;
            // Mouse coordinates are signed 16-bit values. With the capture set the mouse may be
            // left of or above the splitter, and 0xFFFB then has to read as -5 and not as 65531.
            splitterGrab_ = side ? static_cast<int16_t>(m.LParam & 0xffff) : static_cast<int16_t>((m.LParam >> 16) & 0xffff);
            if (Splitter3->HandleAllocated()) win::SetCapture(Splitter3->Handle());
            return true;
        case win::WM_MOUSEMOVE: {
            if (!splitterDrag_) return false;
            const int at = side ? static_cast<int16_t>(m.LParam & 0xffff) : static_cast<int16_t>((m.LParam >> 16) & 0xffff);
            // The mouse position is relative to the splitter, which moves during the drag, so its
            // current offset in the list area is added. With the area at 121, the splitter at 421,
            // the grab at 1 and the mouse at 11, the new position is 300 + 11 - 1 = 310.
            const int origin = side ? Splitter3->Left() - pairArea_.Left : Splitter3->Top() - pairArea_.Top;
            Splitter3Moved(origin + at - splitterGrab_);
            return true;
        }
        case win::WM_LBUTTONUP:
        case win::WM_CAPTURECHANGED:
            if (!splitterDrag_) return false;
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. That nested
            // message then finds no drag and leaves, so the ratios are saved once. A capture lost
            // to another window ends the drag here too and keeps the position reached.
            splitterDrag_ = false;
            if (m.Msg == win::WM_LBUTTONUP) win::ReleaseCapture();
            f_.SaveListRatios();
            return true;
        default:
            return false;
    }
}

void TradeWindowView::Splitter3Moved(int position) {
    const bool side = f_.keys.left != 0;
    const int extent = side ? pairArea_.Width() : pairArea_.Height();
    const int thick = side ? 2 : 3;
    // Each of the two parts keeps at least kListPairMinSize. Side by side in 400 pixels the
    // position runs from that minimum to 398 minus it. In an area too small for both, the outer
    // max wins and the first part gets its minimum.
    position = std::max(kListPairMinSize, std::min(position, extent - kListPairMinSize - thick));
    // The position is stored as a ratio, separately for each direction, so the split survives a
    // resize of the window. Layout then places the lists from it; the file is written when the
    // drag ends.
    if (side) f_.keys.pPercentWidth = SplitterRatio(true, position, extent);
    else f_.keys.pPercent = SplitterRatio(false, position, extent);
    Layout();
}

void TradeWindowView::BuildLogin() {
    // The handlers below either write a single control into the facade or call ReadInputs before
    // running an action. Both are needed because actions read the facade and not the controls.
    // Handlers that can fire while Sync fills the controls test syncing_ first.
    Panel11 = TwMake<vcl::TPanel>(Panel7, 0, 0, 600, 200);
    Panel11->SetBevelOuter(vcl::bvNone);
    Panel11->SetColor(0x00FFFFFF);
    Panel11->OnResize = [this](vcl::TObject*) { LayoutLogin(); };
    // The group: labels at 0, inputs at 70, the code box 86 right of the inputs, the keypad
    // column at 300 (laid out sideways by LayoutLogin).
    TwLabel(Panel11, "交易站点:", 0, 4);
    XPListBox1 = TwMake<vcl::TListBox>(Panel11, 0, 20, 130, 100);
    LabelSeats = TwLabel(Panel11, "交易席位:", 140, 10);
    XPComboBoxSeats = TwMake<vcl::TComboBox>(Panel11, 200, 7, 150, 20);
    XPComboBoxSeats->SetStyle(vcl::csDropDownList);
    XPComboBoxSeats->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        // The other inputs go into the facade first, since the seat change sets the login screen
        // up again and the next Sync would restore older text. ReadInputs leaves the seat out, so
        // its position is passed directly.
        ReadInputs();
        f_.XPComboBoxSeatsChange(XPComboBoxSeats->ItemIndex());
    };
    TwLabel(Panel11, "客 户 号:", 140, 36);
    XPComboBox1 = TwMake<vcl::TComboBox>(Panel11, 200, 33, 150, 20);
    XPComboBox1->OnKeyUp = [this](vcl::TObject*, win::WORD& key, vcl::TShiftState) {
        ReadInputs();
        f_.XPComboBox1KeyUp(key);
    };
    XPCheckBox1 = TwMake<vcl::TCheckBox>(Panel11, 356, 35, 80, 17);
    XPCheckBox1->SetCaption("保存客户号");
    Label1 = TwLabel(Panel11, "清空", 440, 36);
    Label1->OnClick = [this](vcl::TObject*) {
        ReadInputs();
        f_.Label1Click();
    };
    TwLabel(Panel11, "交易密码:", 140, 62);
    XPEdit5 = TwMake<vcl::TEdit>(Panel11, 200, 59, 150, 20);
    XPEdit5->SetPasswordChar('*');
    XPEdit5->SetMaxLength(47);
    XPEdit5->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        // The password goes through a named local string, so that this copy can be wiped once the
        // facade has the text.
        std::string pw = XPEdit5->Text();
        w_.SetText("XPEdit5", pw);
        WipeSecretText(pw);
    };
    XPEdit5->OnKeyUp = [this](vcl::TObject*, win::WORD& key, vcl::TShiftState) {
        // Enter here logs in with the flag false, because the focus is in the password box and not
        // in the account box. The login button asks the account box for its focus.
        if (key == 13) f_.XPButton5Click(false);
    };
    ImageSoftKey = TwButton(Panel11, "键盘", 356, 59, 40, 20);
    PanelSoftKey = TwMake<vcl::TPanel>(Panel11, 400, 8, 104, 112);
    PanelSoftKey->SetVisible(false);
    for (int i = 0; i < 11; ++i) {
        // Three keys to a row, 34 pixels apart across and 27 down. The last key, i = 10, lands at
        // column 1 of row 3, that is at (36, 83), and its width of 66 covers two columns: 32 + 2 +
        // 32.
        const int x = 2 + (i % 3) * 34, y = 2 + (i / 3) * 27;
        Keys[i] = TwButton(PanelSoftKey, i == 10 ? "←退格" : "", x, y, i == 10 ? 66 : 32, 25);
        zqctl::TXPButton* key = Keys[i];
        // The caption is read at the click, because Sync can give the keys other captions after a
        // new deal. The digit belongs to the caption and not to the key's index.
        key->OnClick = [this, key](vcl::TObject*) {
            ReadInputs();
            f_.KeypadKey(key->Caption());
        };
    }
    ImageSoftKey->OnClick = [this](vcl::TObject*) { PanelSoftKey->SetVisible(true); };
    // Leaving the password box or a key tells the main window, which hides the keypad unless
    // the focus stayed with them.
    auto left = [this](vcl::TObject*) {
        // The message is posted and not sent, so the focus has settled on its new control by the
        // time PasswordFocusLeft looks at it. The keys send the address of the password box too,
        // since that is the value compared there.
        if (form_->HandleAllocated())
            win::PostMessageA(form_->Handle(), 0x0400 + 1543, 0, reinterpret_cast<win::LPARAM>(XPEdit5));
    };
    XPEdit5->OnExit = left;
    for (zqctl::TXPButton* key : Keys) key->OnExit = left;
    LabelSK1 = TwLabel(Panel11, "安全方式:", 140, 88);
    XPComboBoxSecurityType = TwMake<vcl::TComboBox>(Panel11, 200, 85, 80, 20);
    XPComboBoxSecurityType->SetStyle(vcl::csDropDownList);
    XPComboBoxSecurityType->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        ReadInputs();
        f_.XPComboBoxSecurityTypeChange();
    };
    // Typed input goes into the facade as it is typed, so that no later sync takes it back.
    XPComboBox1->OnChange = [this](vcl::TObject*) {
        if (!syncing_) w_.SetText("XPComboBox1", XPComboBox1->Text());
    };
    XPListBox1->OnClick = [this](vcl::TObject*) {
        if (!syncing_) w_.Selection("XPListBox1") = XPListBox1->ItemIndex();
    };
    XPCheckBox1->OnClick = [this](vcl::TObject*) {
        if (!syncing_) w_.SetText("XPCheckBox1", XPCheckBox1->Checked() ? "1" : "0");
    };
    XPEditSK1 = TwMake<vcl::TEdit>(Panel11, 286, 85, 64, 20);
    XPEditSK1->SetMaxLength(15);
    XPEditSK1->OnChange = [this](vcl::TObject*) {
        if (!syncing_) w_.SetText("XPEditSK1", XPEditSK1->Text());
    };
    XPEditSK1->OnKeyUp = [this](vcl::TObject*, win::WORD& key, vcl::TShiftState) {
        if (key == 13) f_.XPButton5Click(false);
    };
    // The width of 80 holds the code's four characters, which PaintVerify draws 20 pixels apart.
    PanelVerify = TwMake<TwSurface>(Panel11, 356, 85, 80, 22);
    PanelVerify->onPaint = [this](TCanvas* c) { PaintVerify(c); };
    PanelVerify->OnClick = [this](vcl::TObject*) {
        ReadInputs();
        f_.PanelVerifyClick();
    };
    Label27 = TwLabel(Panel11, "免责条款", 356, 122);
    Label27->SetCursor(vcl::crHandPoint);
    Label27->OnClick = [this](vcl::TObject*) { f_.Label27Click(); };
    XPButton5 = TwButton(Panel11, "登录", 200, 116, 70, 24);
    XPButton5->SetTabStop(true);
    XPButton5->OnClick = [this](vcl::TObject*) { f_.XPButton5Click(XPComboBox1->Focused()); };
    XPButton6 = TwButton(Panel11, "退出", 280, 116, 70, 24);
    XPButton6->OnClick = [this](vcl::TObject*) { f_.OnTradeCloseClick(true); };
    Label10 = TwLabel(Panel11, "", 0, 148);
}

// ---- facade and controls ----------------------------------------------------------------------

void TradeWindowView::ReadInputs() {
    if (!XPComboBox1) return;
    w_.SetText("XPComboBox1", XPComboBox1->Text());
    // The password is copied to a local that is wiped after the facade has taken it, as in the
    // box's own change handler.
    std::string pw = XPEdit5->Text();
    w_.SetText("XPEdit5", pw);
    WipeSecretText(pw);
    w_.SetText("XPEditSK1", XPEditSK1->Text());
    w_.SetText("XPCheckBox1", XPCheckBox1->Checked() ? "1" : "0");
    w_.Selection("XPListBox1") = XPListBox1->ItemIndex();
    w_.Selection("XPComboBoxSecurityType") = XPComboBoxSecurityType->ItemIndex();
}

void TradeWindowView::WipePassword() {
    if (!XPEdit5) return;
    // Clearing the box fires its change event. With syncing_ set that event does not pass the
    // empty text on, so this clears the control and leaves the facade's password as it is.
    syncing_ = true;
    XPEdit5->SetText("");
    syncing_ = false;
}

namespace {
void TwSetItems(vcl::TStrings* items, const std::vector<std::string>& list) {
    // Equal lists are left untouched, because refilling one drops its selection and repaints it.
    // The sizes are compared first, which keeps the loop's index within both lists.
    bool same = items->Count() == static_cast<int>(list.size());
    for (int i = 0; same && i < items->Count(); ++i) same = items->Strings(i) == list[static_cast<size_t>(i)];
    if (same) return;
    items->Clear();
    for (const std::string& s : list) items->Add(s);
}
}  // namespace

void TradeWindowView::Sync() {
    if (!XPComboBox1) return;
    // From here to the reset below the facade is copied into the controls. Their change events
    // would otherwise write half-copied state back into the facade. Layout returns at once while
    // the flag is set.
    syncing_ = true;
    TwSetItems(XPListBox1->Items(), w_.Items("XPListBox1"));
    // Set after the items, since refilling a list loses its selection.
    XPListBox1->SetItemIndex(w_.Selection("XPListBox1"));
    TwSetItems(XPComboBoxSeats->Items(), w_.Items("XPComboBoxSeats"));
    XPComboBoxSeats->SetItemIndex(w_.Selection("XPComboBoxSeats"));
    const bool seats = !w_.Items("XPComboBoxSeats").empty();
    LabelSeats->SetVisible(seats);
    XPComboBoxSeats->SetVisible(seats);
    TwSetItems(XPComboBox1->Items(), w_.Items("XPComboBox1"));
    // Text is set only when it differs, so a Sync during typing does not move the caret.
    if (XPComboBox1->Text() != w_.Text("XPComboBox1")) XPComboBox1->SetText(w_.Text("XPComboBox1"));
    if (XPEdit5->Text() != w_.Text("XPEdit5")) {
        std::string pw = w_.Text("XPEdit5");
        XPEdit5->SetText(pw);
        WipeSecretText(pw);
    }
    if (XPEditSK1->Text() != w_.Text("XPEditSK1")) XPEditSK1->SetText(w_.Text("XPEditSK1"));
    // Any text but "0" ticks the box, so a facade without an entry shows it ticked.
    XPCheckBox1->SetChecked(w_.Text("XPCheckBox1") != "0");
    TwSetItems(XPComboBoxSecurityType->Items(), w_.Items("XPComboBoxSecurityType"));
    XPComboBoxSecurityType->SetItemIndex(w_.Selection("XPComboBoxSecurityType"));
    for (int i = 0; i < 10; ++i) Keys[i]->SetCaption(f_.KeyCaption(i));
    const bool on = f_.controlsEnabled;
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{XPListBox1, XPComboBoxSeats, XPComboBox1, XPEdit5,
                                                                  XPComboBoxSecurityType, XPEditSK1, XPCheckBox1, Label1,
                                                                  XPButton5})
        c->SetEnabled(on);
    // Overrides the general enabling above: a locked window can be unlocked but not turned to
    // another site, seat or account. The password box and the login button still follow
    // controlsEnabled.
    if (f_.locked) {
        XPListBox1->SetEnabled(false);
        XPComboBoxSeats->SetEnabled(false);
        XPComboBox1->SetEnabled(false);
    }
    XPButton5->SetCaption(f_.loginCaption);
    if (OrderForm) {
        OrderForm->Sync();
        if (OrderForm->XPButton39) OrderForm->XPButton39->SetEnabled(f_.allowQueryMaxVol);
    }
    // Entry 9 is the bank transfer page, whose name can be configured. An empty setting brings
    // back the built-in caption, so a name set earlier does not stay.
    if (XPTreeView1->Items()->Count() > 9)
        XPTreeView1->Items()->Item(9)->SetText(f_.bankSecuName.empty() ? kTwPages[9] : f_.bankSecuName.c_str());
    const bool sec = f_.securityShown && !f_.locked;
    LabelSK1->SetVisible(sec);
    XPComboBoxSecurityType->SetVisible(sec);
    XPEditSK1->SetVisible(sec);
    const FacadeText* verify = w_.Find("PanelVerify");
    // A facade without an entry for the code picture counts as visible; only an entry marked
    // hidden takes it away. While the window is locked it is hidden in any case.
    PanelVerify->SetVisible(sec && (!verify || verify->visible));
    Label27->SetCaption(w_.Text("Label27").empty() ? "免责条款" : w_.Text("Label27"));
    const FacadeText* l10 = w_.Find("Label10");
    if (Label10->Caption() != (l10 ? l10->text : "")) Label10->SetCaption(l10 ? l10->text : "");
    Label10->Font()->SetColor(l10 && l10->color == TextColor::Red ? kTwRed : kTwBlue);
    // 11 points at 96 dots per inch are 11 * 96 / 72 = 14.67, hence 15 pixels. The other case, 12
    // pixels, is 9 points.
    Label10->Font()->SetHeight(w_.Text("Label10.FontSize") == "11" ? -15 : -12);
    std::string msg = w_.Text("XPRichEdit1");
    std::string ok = w_.Text("XPButton19");
    if (s_.loginStep == 20 && entry_) {
        // The order tasks' progress fills the message area.
        msg.clear();
        for (const std::string& line : entry_->engine.log) msg += line + "\r\n";
        ok = entry_->engine.buttonCaption;
    }
    if (XPRichEdit1->Text() != msg) XPRichEdit1->SetText(msg);
    const std::string quit = w_.Text("XPButton18");
    XPButton19->SetCaption(ok.empty() ? "确认" : ok);
    XPButton18->SetCaption(quit.empty() ? "退出" : quit);
    // Reset before the parts below are refreshed, since the copying between facade and login
    // controls is done.
    syncing_ = false;
    if (pages_) pages_->Sync();
    LayoutLogin();
    RepaintStatus();
    if (Lists) Lists->SyncLists();
    if (ExpressForm) ExpressForm->Sync();
    if (ConditionPage && s_.loginStep == 22) ConditionPage->Sync();
    if (Exercise && Exercise->Shown()) Exercise->Sync();
}

// ---- layout -----------------------------------------------------------------------------------

void TradeWindowView::LayoutLogin() {
    if (!Panel11) return;
    // The group from the server list's left edge to the keypad's right edge, centred.
    const int groupLeft = XPListBox1->Left(), groupRight = PanelSoftKey->Left() + PanelSoftKey->Width();
    const int groupWidth = groupRight - groupLeft;
    // The shift is taken from where the group stands now, so calling this again does not add up.
    // The group is 504 wide as built: in a panel of 800 the list goes to 148, and the next call
    // gives 148 - 148 = 0. A panel narrower than the group starts it at 0.
    const int shift = std::max(0, (Panel11->Width() - groupWidth) / 2) - XPListBox1->Left();
    if (shift != 0)
        for (int i = 0; i < Panel11->ControlCount(); ++i) {
            vcl::TControl* c = Panel11->Controls(i);
            c->SetLeft(c->Left() + shift);
        }
    // The message line spans the whole group, so it is set after the group has moved.
    Label10->SetLeft(XPListBox1->Left());
    Label10->SetWidth(groupWidth);
}

void TradeWindowView::LayoutMessage() {
    if (!Panel13) return;
    const int w = Panel13->Width(), h = Panel13->Height();
    // Steps 19 and 21 have no buttons and the text takes the full height. Step 20 keeps 确认 alone.
    // The 31 pixels taken off the text hold a button of 22 with 4 pixels above and 5 below.
    const bool buttons = s_.loginStep != 19 && s_.loginStep != 21;
    XPRichEdit1->SetBounds(0, 0, w, buttons ? std::max(0, h - 31) : h);
    XPButton19->SetVisible(buttons);
    XPButton18->SetVisible(buttons && s_.loginStep != 20);
    if (s_.loginStep == 20) {
        XPButton19->SetBounds((w - 70) / 2, h - 27, 70, 22);
    } else {
        // Two buttons of 70 and a gap of 1 make 141. In a width of 400 they stand at 129 and 200,
        // while the single button of step 20 stands at 165.
        XPButton19->SetBounds((w - 141) / 2, h - 27, 70, 22);
        XPButton18->SetBounds((w - 141) / 2 + 71, h - 27, 70, 22);
    }
}

void TradeWindowView::Layout() {
    // A layout asked for while Sync or LayoutPage sets controls is dropped, which stops the resize
    // and selection events from coming back here. The caller must lay out after the flag is
    // cleared.
    if (!Panel7 || syncing_) return;
    Sync();
    const bool floating = f_.floating;
    const int W = Panel7->Width(), H = Panel7->Height();
    const int step = s_.loginStep;
    // The fold button's state whatever the step.
    XPButton48->Tag = f_.orderAreaFolded ? 1 : 0;
    XPButton48->Hint = f_.orderAreaFolded ? "显示" : "隐藏";
    // Hidden with the line in the main window's bar: the bar goes once the session has ended.
    if (TradeStatusBar->Visible() && step < 12) StatusLineToBar(false);
    if (PanelTradeStatus->Parent() == Panel7) {
        // Floating, the line lies inside the caption band: left 4, width W - 8 and height 21.
        // Docked it runs from 1 with width W - 2 at the full status height.
        PanelTradeStatus->SetBounds(floating ? 4 : 1, floating ? 1 : 0, W - 2 - (floating ? 6 : 0),
                                    floating ? 21 : kTwStatusHeight);
        const bool docked = f_.IsTradeWindowDocked();
        PanelTradeStatus->SetVisible(docked || (floating && step >= 12));
    }
    // While floating the content starts at 24, which is the 3-pixel border and the 21-pixel
    // caption band, and keeps 3 pixels free at the other sides.
    TRect content = floating ? TRect{3, 24, W - 3, H - 3} : TRect{0, 0, W, H};
    vcl::TControl* shown = nullptr;
    switch (step) {
        case 0: case 3: case 4: case 5: shown = Panel11; break;
        case 1: case 2: case 7: case 8: case 20: shown = Panel13; break;
        // Step 6 leaves the panels as they are, so whatever showed before stays in view. The
        // status line has already been placed.
        case 6: return;
        default: shown = step >= 9 ? PanelPage : Panel11; break;
    }
    // Step 9 reaches the switch's default and is redirected here to the check list.
    if (step == 9) shown = CheckList ? static_cast<vcl::TControl*>(CheckList->Panel21) : Panel13;
    if (CheckList && CheckList->Panel21 != shown) CheckList->Panel21->SetVisible(false);
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Panel11, Panel13, PanelPage})
        if (c != shown) c->SetVisible(false);
    if (shown != PanelPage) XPTabControl1->SetVisible(false);
    // The lists, condition orders and exercise controls have their own visibility, so they are
    // told to hide as well as PanelPage. A step of -1 stands for no list page.
    if (Lists && shown != PanelPage) Lists->Layout(-1, TRect{}, &kTwNoRect);
    if (ConditionPage && shown != PanelPage) ConditionPage->Place(false, 0, 0, 0, 0);
    if (Exercise && shown != PanelPage) Exercise->Place(false, 0, 0, 0, 0);
    if (shown == PanelPage) {
        LayoutPage(step, W, H);
    } else if (shown == Panel13 && step == 20) {
        // The progress view leaves 27 pixels free above and below in either placement: a height of
        // 190 gives 136 for the panel. The status line stays visible over it.
        Panel13->SetBounds(floating ? 3 : 1, kTwStatusHeight, W - (floating ? 6 : 2),
                           std::max(0, H - kTwStatusHeight - (floating ? 27 : kTwStatusHeight)));
    } else {
        shown->SetBounds(content.Left, content.Top, content.Width(), content.Height());
    }
    shown->SetVisible(true);
    if (shown == Panel13) LayoutMessage();
    else if (shown == Panel11) LayoutLogin();
    // Comes after the status line has its final width, since the buttons are placed from its right
    // edge.
    PlaceCommandButtons();
    // VCL raises an error when a control that cannot take the focus is given it, hence the tests,
    // including the one for the frame itself, which may be laid out while hidden.
    if (shown == Panel13 && XPButton19->Visible() && Panel7->Visible() && XPButton19->CanFocus()) XPButton19->SetFocus();
    Panel7->Invalidate();
}

void TradeWindowView::LayoutPage(int step, int W, int H) {
    const bool floating = f_.floating;
    const int page = TradeWindow::PageOfStep(step);
    // Mode 1 the embedded form ([Script] SimpleUI other than 1), mode 0 the order-panel tabs.
    const bool keyboard = s_.Settings().simpleUI != 1;
    const std::pair<int, int> extent = entry_ ? entry_->panels.GetDockedPanelExtent() : std::pair<int, int>{0, 0};
    // Tells whether the control this page needs as its order entry was built. If not, the layout
    // is computed as folded, so the lists take the room, and the fold button is hidden below.
    const bool hasEntry = step == 21 ? Exercise != nullptr : Lists && (keyboard ? OrderForm != nullptr : OrderArea != nullptr);
    TradePageInput in;
    in.width = W;
    in.height = H;
    in.floating = floating;
    in.mode = keyboard ? 1 : 0;
    in.folded = f_.orderAreaFolded || !hasEntry;
    in.step = step;
    // The exercise page has a fixed width of its own. The embedded form gives its present width,
    // or 287 when there is none; the tabbed panels give the widest one plus 4.
    in.entryWidth = step == 21 ? ExercisePage::AreaWidth()
                    : keyboard ? (OrderForm ? OrderForm->Panel12->Width() : 287)
                               : extent.first + 4;
    in.extentHeight = extent.second;
    in.panelTabHeight = kTwTabHeight;
    in.splitterMin = f_.splitterMin;
    TradePageLayout g = LayoutTradePage(in);
    if (!g.tree.shown && !g.tabs.shown) {
        // A step that is no page: the entries stay, nothing else shows.
        if (floating) g.tabs = {true, 3, 24, std::max(0, W - 6), kTwTabHeight};
        else g.tree = {true, 0, kTwStatusHeight, kTwTreeWidth, std::max(0, H - kTwStatusHeight)};
    }
    // The page below the status line (docked) or the tab strip (floating), inside the frame.
    const int ox = floating ? 3 : 0, top = floating ? kTwTabHeight + 24 : kTwStatusHeight;
    // Floating, the page starts at (3, 46), below the 24 pixels of frame and caption and the 22 of
    // the tab strip, and loses 6 in width and 49 in height. Docked it starts at (0, 27) and loses
    // 27 in height.
    PanelPage->SetBounds(ox, top, std::max(0, W - 2 * ox), std::max(0, H - top - ox));
    // LayoutTradePage answers in the frame's coordinates, while the page's controls are children
    // of PanelPage. The page's origin is subtracted, so a floating rectangle at (3, 46) becomes
    // (0, 0). The tab strip is a child of Panel7 and is not converted.
    auto local = [ox, top](const TradePageRect& r) {
        return r.shown ? TRect{r.x - ox, r.y - top, r.x - ox + r.w, r.y - top + r.h} : kTwNoRect;
    };
    // Selecting the page's entry and tab fires their change events. Unguarded, these would treat
    // the selection as the user's choice and start another page change from inside the layout.
    syncing_ = true;
    XPTreeView1->SetVisible(g.tree.shown);
    if (g.tree.shown) XPTreeView1->SetBounds(g.tree.x - ox, g.tree.y - top, g.tree.w, g.tree.h);
    XPTreeView1->SetSelected(page >= 0 && page < XPTreeView1->Items()->Count() ? XPTreeView1->Items()->Item(page)
                                                                               : nullptr);
    if (g.tabs.shown) XPTabControl1->SetBounds(g.tabs.x, g.tabs.y, g.tabs.w, g.tabs.h);
    // A page beyond the strip's tabs, or a step that is no page, leaves no tab selected.
    XPTabControl1->SetTabIndex(page >= 0 && page < XPTabControl1->Tabs()->Count() ? page : -1);
    XPTabControl1->SetVisible(g.tabs.shown);
    if (g.tabs.shown) XPTabControl1->BringToFront();
    syncing_ = false;
    PageTitle->SetLeft(floating ? 8 : kTwTreeWidth + 8);
    PageTitle->SetCaption(page >= 0 ? kTwPages[page] : "");
    const bool fold = g.fold.shown && hasEntry;
    if (fold) XPButton48->SetBounds(g.fold.x - ox, g.fold.y - top, g.fold.w, g.fold.h);
    XPButton48->SetVisible(fold);
    XPButton48->Invalidate();
    const bool listPage = step >= 12 && step <= 15;
    const TRect lists = local(g.lists);
    // The order entry of the list pages (with the condition orders too) in the lists' host.
    const TRect entry = step == 21 ? kTwNoRect : local(g.entry);
    // The pair pages share their list area as the account's layout settings say.
    const bool pairPage = (step == 12 || step == 21) && g.lists.shown;
    ListAreaLayout pair;
    if (pairPage) {
        const TradeWindowKeys& k = f_.keys;
        pair = PlaceListArea(lists.Width(), lists.Height(), k.left, k.layOut1, k.layOut2, k.pPercent, k.pPercentWidth);
    }
    // Kept for the splitter: a drag needs the list area's origin and size to turn the mouse
    // position into a ratio.
    pair_ = pair;
    pairArea_ = lists;
    // PlaceListArea gets only a width and a height, so its places are relative to the list area.
    // The area's origin is added here.
    auto placeOf = [&lists](const ListAreaPlace& p) {
        return TRect{lists.Left + p.left, lists.Top + p.top, lists.Left + p.left + p.width, lists.Top + p.top + p.height};
    };
    if (Lists) Lists->Layout(listPage ? step : -1, lists, &entry, step == 12 ? &pair : nullptr);
    // On the exercise page the list page has just been laid out with -1. The trades are then
    // placed on their own in part 2 of the pair; this call has to follow that one.
    if (Lists && step == 21) Lists->PlaceTrades(pair.parts[2].shown, placeOf(pair.parts[2]));
    if (ConditionPage) {
        // The condition orders either share the area as part 3 of a pair page or, at step 22, have
        // it to themselves. In every other case the second call hides them.
        if (pairPage && pair.parts[3].shown) {
            const TRect r = placeOf(pair.parts[3]);
            ConditionPage->Place(true, r.Left, r.Top, r.Width(), r.Height());
        } else {
            ConditionPage->Place(step == 22, lists.Left, lists.Top, lists.Width(), lists.Height());
        }
    }
    if (Exercise) {
        if (step == 21) Exercise->PlaceSplit(local(g.entry), lists, &pair);
        else Exercise->Place(false, 0, 0, 0, 0);
    }
    // The splitter between the pair's two components.
    if (Splitter3) {
        // The splitter shows only on a pair page whose layout asks for one and when there are
        // lists to separate. It is brought to the front so that the lists do not cover its few
        // pixels.
        const bool split = pairPage && pair.splitter.shown && (Lists || Exercise);
        if (split) {
            const TRect r = placeOf(pair.splitter);
            Splitter3->SetBounds(r.Left, r.Top, r.Width(), r.Height());
            Splitter3->BringToFront();
        }
        Splitter3->SetVisible(split);
    }
    const bool entryShown = g.entry.shown && step != 21 && Lists;
    vcl::TWinControl* host = Lists ? static_cast<vcl::TWinControl*>(Lists->Panel4) : nullptr;
    // The embedded form and the order area test the same setting in opposite ways, so at most one
    // of them is visible in the shared host.
    if (OrderForm) OrderForm->Place(entryShown && keyboard, 0, 0);
    // The express ticket is never shown: every layout hides it.
    if (ExpressForm) ExpressForm->Panel1012->SetVisible(false);
    // The strip's own arithmetic takes the window's room: the host plus the frame it keeps.
    if (OrderArea && host)
        OrderArea->Place(entryShown && !keyboard, 0, 0, host->Width() + 6, host->Height() + 27);
    pages_->Show(step, lists.Left, lists.Top, lists.Width(), lists.Height());
}

void TradeWindowView::PlaceCommandButtons() {
    if (!PanelTradeStatus) return;
    zqctl::TXPButton* buttons[] = {XPButton4, BtnLock, BtnHide, BtnFloat, BtnClose};
    int x = PanelTradeStatus->Width() - 2;
    for (int i = 4; i >= 0; --i) {
        x -= buttons[i]->Width();
        buttons[i]->SetLeft(x);
        // The floating line is 21 high, the height of a button, so the top is 0. In the 27-pixel
        // line, (27 - 21) / 2 gives 3.
        buttons[i]->SetTop(f_.floating && PanelTradeStatus->Parent() == Panel7 ? 0 : 3);
        x -= 2;
        // The commands belong to a session past the login and disappear while the window is
        // locked. The test is the same for all of them, so no gap opens in the row.
        buttons[i]->SetVisible(s_.loginStep >= 12 && !f_.locked);
    }
    BtnFloat->SetCaption(f_.floating ? "停靠" : "浮动");
    PanelTradeStatus->Invalidate();
}

// ---- painting ---------------------------------------------------------------------------------

std::string TradeWindowView::LinkText() const {
    // An empty text means the connection has nothing to report. Callers show any other text in
    // place of the greeting and the funds, so a lost connection takes precedence over both.
    if (s_.connectionState >= 0) return std::string();
    if (s_.connectionState == -1) return "交易服务器已断开。正在自动重连，请等待...";
    if (s_.connectionState == -2) return "您已被交易服务器断开。";
    return "重新登录时出现错误。";
}

std::string TradeWindowView::StatusText() const {
    const std::string link = LinkText();
    if (!link.empty()) return link;
    std::string t = w_.Text("Label14") + "，您好！";
    // The funds are left out while the window is locked, here as in the caption and in the painted
    // line.
    if (!f_.locked) {
        char funds[64];
        // Left-aligned with two decimals and padded to 12 characters, so 1234.5 gives "1234.50"
        // and five blanks. snprintf cuts a longer number off at the buffer's end.
        std::snprintf(funds, sizeof funds, "%-12.2f", entry_ ? entry_->panels.GetAvailableFunds() : 0.0);
        t += std::string("  可用资金 ") + funds;
    }
    return t;
}

std::string TradeWindowView::CaptionText() const {
    const std::string link = LinkText();
    if (!link.empty()) return link;
    std::string t = vcl::Application ? vcl::Application->Title() : std::string();
    // Before step 12 the caption is the application's title alone.
    if (!f_.locked && s_.loginStep >= 12) {
        char funds[64];
        std::snprintf(funds, sizeof funds, "可用资金 %-12.2f", entry_ ? entry_->panels.GetAvailableFunds() : 0.0);
        t += std::string("      ") + funds;
    }
    return t;
}

void TradeWindowView::PaintStatus(TCanvas* c) {
    const TRect r{0, 0, PanelTradeStatus->Width(), PanelTradeStatus->Height()};
    c->Brush()->SetStyle(vcl::bsSolid);
    // In the caption band while floating; in the main window's bar it is the docked line.
    const bool band = f_.floating && PanelTradeStatus->Parent() == Panel7;
    c->Brush()->SetColor(band ? kTwBand : 0x00E8E8E8);
    c->FillRect(r);
    c->Brush()->SetStyle(vcl::bsClear);
    if (band) {
        // The status line lies over the caption band: the band's text is drawn here, where
        // the frame would draw it.
        TwFont(c, "宋体", 12, true, LinkText().empty() ? 0x00FFFFFF : kTwRed);
        // The text position is given in the frame's coordinates and turned into the line's own by
        // subtracting its offset. With the line at (4, 1) the text is drawn at (2, 7).
        c->TextOut(3 + 3 - PanelTradeStatus->Left(), 3 + 5 - PanelTradeStatus->Top(), CaptionText());
        return;
    }
    const std::string link = LinkText();
    if (!link.empty()) {
        TwFont(c, "宋体", 12, false, kTwRed);
        c->TextOut(2, (r.Height() - c->TextHeight(link)) / 2, link);
        return;
    }
    TwFont(c, "宋体", 13, false, 0);
    const std::string hello = w_.Text("Label14") + "，您好！";
    c->TextOut(22, (r.Height() - c->TextHeight(hello)) / 2, hello);
    if (f_.locked) return;
    // The funds start at 123, just right of the function tree's width, unless the greeting needs
    // more room. A greeting 60 wide gives 123; one 100 wide gives 22 + 100 + 24 = 146. The width
    // is measured before the font changes to bold.
    const int x = std::max(2 + kTwTreeWidth, 22 + c->TextWidth(hello) + 24);
    TwFont(c, "宋体", 13, true, 0);
    c->TextOut(x, (r.Height() - c->TextHeight("可用资金 ")) / 2, "可用资金 ");
    // Measured while the 13-pixel bold font of the caption is still set; the number after it uses
    // a larger one.
    const int x2 = x + c->TextWidth("可用资金 ");
    char funds[64];
    std::snprintf(funds, sizeof funds, "%-12.2f", entry_ ? entry_->panels.GetAvailableFunds() : 0.0);
    TwFont(c, "宋体", 14, true, 0);
    c->TextOut(x2, (r.Height() - c->TextHeight(funds)) / 2, funds);
}

void TradeWindowView::PaintFrame(TCanvas* c) {
    const int W = Panel7->Width(), H = Panel7->Height();
    if (!f_.floating) {
        c->Brush()->SetStyle(vcl::bsSolid);
        c->Brush()->SetColor(kTwFace);
        c->FillRect(TRect{0, 0, W, H});
        return;
    }
    const vcl::TColor frames[] = {0x008C1300, 0x00A01E00, 0x00F14800};
    TRect r{0, 0, W, H};
    // Each pass fills the whole remaining rectangle and then shrinks it by 1 on every side, which
    // leaves a ring one pixel wide in each colour. These three rings are the sizing border of
    // HitTest.
    for (vcl::TColor col : frames) {
        c->Brush()->SetStyle(vcl::bsSolid);
        c->Brush()->SetColor(col);
        c->FillRect(r);
        r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(kTwBand);
    // The band of 21 runs from 3 to 24, where Layout starts the content and HitTest ends the
    // caption.
    c->FillRect(TRect{r.Left, r.Top, r.Right, r.Top + 21});
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(kTwFace);
    c->FillRect(TRect{r.Left, r.Top + 21, r.Right, r.Bottom});
    c->Brush()->SetStyle(vcl::bsClear);
    TwFont(c, "宋体", 12, true, LinkText().empty() ? 0x00FFFFFF : kTwRed);
    c->TextOut(r.Left + 4, r.Top + 5, CaptionText());
}

void TradeWindowView::NewVerifyPicture() {
    // No picture is stored. PaintVerify draws it from the frame's current code, so a new code
    // needs just a repaint.
    if (PanelVerify) PanelVerify->Invalidate();
}

void TradeWindowView::PaintVerify(TCanvas* c) {
    const TRect r{0, 0, PanelVerify->Width(), PanelVerify->Height()};
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(0x00FFFFFF);
    c->FillRect(r);
    c->Brush()->SetStyle(vcl::bsClear);
    const char* code = f_.VerifyCode();
    // Seeding with the code makes the colours depend on it alone, so repainting the same code
    // gives the same picture. For "1234" the character codes give 49000 + 5000 + 510 + 52 = 54562.
    std::srand(static_cast<unsigned>(code[0] * 1000 + code[1] * 100 + code[2] * 10 + code[3]));
    // Stops at the terminating zero, so a code not yet dealt draws nothing but the white ground.
    for (int j = 0; j < 4 && code[j]; ++j) {
        TwFont(c, "Tahoma", 20, false, std::rand() % 0x808080);
        c->TextOut(20 * j, 0, std::string(1, code[j]));
    }
}

// ---- focus ------------------------------------------------------------------------------------

void TradeWindowView::FocusPassword() {
    if (!XPEdit5 || !Panel7->Visible() || !Panel11->Visible() || !XPEdit5->CanFocus()) return;
    XPEdit5->SetFocus();
    // The caret goes to the end, so that further typing continues the text already there.
    XPEdit5->SetSelStart(static_cast<int>(XPEdit5->Text().size()));
}

void TradeWindowView::FocusOrderInput(bool tradeWindow) {
    // The focus is set directly, never by a synthesised click: into the embedded form's
    // button group (查可开, which sends nothing by itself) while it shows, to the active order
    // panel with the order-panel tabs, else (back to the window) to the function tree or the
    // tab strip; nothing while the page is hidden.
    if (!Panel7->Visible()) return;
    const int step = s_.loginStep;
    const bool keyboard = s_.Settings().simpleUI != 1;
    if (keyboard) {
        // With tradeWindow set the form must also belong to the current list page, steps 12 to 15.
        // Without it the form only has to be visible and not folded.
        const bool formShown = OrderForm && OrderForm->Panel12->Visible() && !f_.orderAreaFolded &&
                               (!tradeWindow || (step >= 12 && step <= 15));
        // Sync disables this button when allowQueryMaxVol is off. It cannot take the focus then,
        // and the code goes on to the tree or the tab strip.
        if (formShown && OrderForm->XPButton39->CanFocus()) {
            OrderForm->XPButton39->SetFocus();
            return;
        }
    } else if (entry_) {
        // An active order panel takes the focus by its own rule and ends the search, whichever
        // page shows.
        if (OrderPanel* p = entry_->panels.GetActivePanel()) {
            p->FocusInput();
            return;
        }
    }
    if (!tradeWindow || !PanelPage->Visible()) return;
    if (f_.floating && XPTabControl1->Visible()) {
        if (XPTabControl1->CanFocus()) XPTabControl1->SetFocus();
    } else if (XPTreeView1->Visible() && XPTreeView1->CanFocus()) {
        XPTreeView1->SetFocus();
    }
}

void TradeWindowView::FocusPageList() {
    if (!Lists || !Panel7->Visible()) return;
    const int step = s_.loginStep;
    // The main page and step 15 both lead to XPListView3, step 13 to XPListView1 and step 14 to
    // XPListView2. Any other step has no list here and the focus stays where it is.
    vcl::TWinControl* list = step == 12 || step == 15 ? static_cast<vcl::TWinControl*>(Lists->XPListView3)
                             : step == 13           ? static_cast<vcl::TWinControl*>(Lists->XPListView1)
                             : step == 14           ? static_cast<vcl::TWinControl*>(Lists->XPListView2)
                                                    : nullptr;
    if (list && list->CanFocus()) list->SetFocus();
}

void TradeWindowView::DrawFoldArrow(win::HDC dc, int cx, int cy, bool folded) {
    // Rows from the tip's row -3 to +3; per row the columns from the tip side: black outline,
    // the grey core, then the lit edge.
    constexpr win::COLORREF kK = 0x000000, kCore = 0x808080, kEdge = 0xC0C0C0, kSoft = 0xD8D8D8;
    struct Dot {
        int dx, dy;
        win::COLORREF c;
    };
    static const Dot dots[] = {
        {-2, 0, kK},    {-1, -1, kK},  {-1, 0, kCore}, {-1, 1, kK},    {0, -2, kK},    {0, -1, kCore},
        {0, 0, kCore},  {0, 1, kCore}, {0, 2, kK},     {1, -3, kK},    {1, -2, kEdge}, {1, -1, kEdge},
        {1, 0, kEdge},  {1, 1, kEdge}, {1, 2, kEdge},  {1, 3, kK},     {2, -1, kSoft}, {2, 0, kSoft},
        {2, 1, kSoft},
    };
    // One set of dots serves both directions, because folding mirrors the columns around cx. The
    // tip at dx = -2 is drawn at cx - 2, pointing left, and when folded at cx + 2, pointing right.
    for (const Dot& d : dots) win::SetPixel(dc, folded ? cx - d.dx : cx + d.dx, cy + d.dy, d.c);
}

// ---- placement --------------------------------------------------------------------------------

void TradeWindowView::MainClientSize(int& w, int& h) const {
    w = form_->ClientWidth();
    h = form_->ClientHeight();
}

int TradeWindowView::DockedHeight() const { return Panel7 ? Panel7->Height() : f_.dockedHeight; }

void TradeWindowView::ReadFloatRect() {
    // Takes the frame's present bounds as the floating rectangle, which ApplyPlacement uses when
    // the window floats again. It should run only while floating, or the docked bounds would
    // replace it.
    f_.floatX = Panel7->Left();
    f_.floatY = Panel7->Top();
    f_.floatW = Panel7->Width();
    f_.floatH = Panel7->Height();
}

void TradeWindowView::ApplyPlacement() {
    if (f_.floating) {
        Splitter2->SetVisible(false);
        // The alignment is taken off before the bounds are set, since an aligned panel would be
        // put back to the form's bottom.
        Panel7->SetAlign(vcl::alNone);
        Panel7->SetBounds(f_.floatX, f_.floatY, f_.floatW, f_.floatH);
        Panel7->BringToFront();
        Layout();
        win::RedrawWindow(Panel7->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_FRAME);
        // Once more after the click that floated it has ended (its button repaints itself
        // on the way out).
        win::PostMessageA(Panel7->Handle(), kTwRedraw, 0, 0);
        return;
    } else {
        // Unaligned first, so that the docked height and position are accepted as given; the
        // alignment set afterwards keeps the panel there. The splitter follows, because its top
        // depends on where the panel ended up.
        Panel7->SetAlign(vcl::alNone);
        Panel7->SetBounds(0, form_->ClientHeight() - f_.dockedHeight, form_->ClientWidth(), f_.dockedHeight);
        Panel7->SetAlign(vcl::alBottom);
        Splitter2->SetTop(Panel7->Top() - 3);
        Splitter2->SetVisible(Panel7->Visible());
    }
    Layout();
}

void TradeWindowView::StatusLineToBar(bool toBar) {
    if (toBar) {
        // Moving the line to another parent also changes how it behaves: PaintStatus, the button
        // placement and the mouse pass-through all ask which parent it has. The buttons are placed
        // again because the width is now the bar's.
        PanelTradeStatus->SetParent(TradeStatusBar);
        PanelTradeStatus->SetAlign(vcl::alClient);
        PanelTradeStatus->SetVisible(true);
        TradeStatusBar->SetVisible(true);
        PlaceCommandButtons();
        return;
    }
    TradeStatusBar->SetVisible(false);
    // The bar is hidden in any case, but a line already at home is not touched, so the call may be
    // repeated.
    if (PanelTradeStatus->Parent() == Panel7) return;
    // The client alignment is dropped before the move; with it the line would fill the whole of
    // Panel7. It has no proper bounds afterwards until Layout sets them.
    PanelTradeStatus->SetAlign(vcl::alNone);
    PanelTradeStatus->SetParent(Panel7);
}

void TradeWindowView::ShowFrame(bool show) {
    if (!Panel7) return;
    // The line returns to the frame first in both cases, so the code below starts from one state.
    // Hiding past the login moves it out again at the end.
    StatusLineToBar(false);
    if (show) {
        if (!f_.floating) {
            // The minimum can have grown since the height was kept, so the larger of the two is
            // used.
            Panel7->SetHeight(std::max(f_.dockedHeight, f_.splitterMin));
            Splitter2->MinSize = f_.splitterMin;
        }
        Panel7->SetVisible(true);
        if (!f_.floating) {
            Splitter2->SetTop(Panel7->Top() - 3);
            // The splitter is offered only when the least height leaves room to drag. In a client
            // height of 600 the limit is 300 - 27 = 273 and a minimum of 190 shows it; at 430 the
            // limit is 188 and it stays hidden.
            Splitter2->SetVisible(f_.splitterMin < form_->ClientHeight() / 2 - kTwStatusHeight);
        } else {
            Panel7->BringToFront();
        }
        Layout();
    } else {
        // The height set by dragging is kept before the panel hides, for the next time it shows
        // docked. A floating window's height must not get in here.
        if (!f_.floating) f_.dockedHeight = Panel7->Height();
        Splitter2->SetVisible(false);
        Panel7->SetVisible(false);
        // Past the login the status line stays in sight in the main window's bar.
        if (s_.loginStep >= 12) StatusLineToBar(true);
    }
}

bool TradeWindowView::PasswordFocusLeft(win::LPARAM control) {
    // The result tells the caller whether the message was meant for this keypad. A value other
    // than the password box's address is left for others.
    if (!XPEdit5 || control != reinterpret_cast<win::LPARAM>(XPEdit5)) return false;
    // Moving between the password box and the keys counts as staying, so the keypad does not
    // vanish under a click on one of its keys.
    bool stays = XPEdit5->Focused();
    for (zqctl::TXPButton* key : Keys) stays = stays || key->Focused();
    if (!stays) PanelSoftKey->SetVisible(false);
    return true;
}

bool TradeWindowView::FrameVisible() const { return Panel7 && Panel7->Visible(); }

void TradeWindowView::RepaintStatus() {
    if (PanelTradeStatus) PanelTradeStatus->Invalidate();
    // While floating the frame paints the same caption text, so it is repainted along with the
    // line.
    if (Panel7 && f_.floating) Panel7->Invalidate();
}

bool TradeWindowView::FrameMessage(vcl::TMessage& m) {
    // Tested before the floating flag, so a repaint posted earlier is still answered if the window
    // was docked in the meantime.
    if (m.Msg == kTwRedraw) {
        win::RedrawWindow(Panel7->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ALLCHILDREN);
        return true;
    }
    if (!f_.floating) return false;
    // Moving by the caption band and sizing by the 3-px border while floating.
    static int grab = 0;  // the hit-test code being dragged, 0 none
    static int grabX = 0, grabY = 0;
    static win::RECT start{};
    auto hit = [this](int x, int y) { return TradeWindow::HitTest(true, 0, 0, Panel7->Width(), Panel7->Height(), x, y); };
    auto cursorOf = [](int code) -> win::LPCSTR {
        switch (code) {
            case win::HTCAPTION: return win::IDC_SIZEALL;
            case win::HTLEFT: case win::HTRIGHT: return win::IDC_SIZEWE;
            case win::HTTOP: case win::HTBOTTOM: return win::IDC_SIZENS;
            case win::HTTOPLEFT: case win::HTBOTTOMRIGHT: return win::IDC_SIZENWSE;
            case win::HTTOPRIGHT: case win::HTBOTTOMLEFT: return win::IDC_SIZENESW;
            default: return nullptr;
        }
    };
    // Signed for the same reason as in the splitter: during a captured drag the mouse can be left
    // of or above the panel.
    const int x = static_cast<int16_t>(m.LParam & 0xFFFF), y = static_cast<int16_t>((m.LParam >> 16) & 0xFFFF);
    switch (m.Msg) {
        case win::WM_LBUTTONDOWN: {
            const int code = hit(x, y);
            // A press in the client area is no drag and goes on to the control.
            if (code == win::HTCLIENT) return false;
            grab = code;
            win::POINT p{x, y};
            // The grab point is kept in screen coordinates. The panel moves during the drag, so
            // its own client coordinates would shift under a mouse that stands still.
            win::ClientToScreen(Panel7->Handle(), &p);
            grabX = p.x;
            grabY = p.y;
            start = {Panel7->Left(), Panel7->Top(), Panel7->Left() + Panel7->Width(), Panel7->Top() + Panel7->Height()};
            win::SetCapture(Panel7->Handle());
            return true;
        }
        case win::WM_MOUSEMOVE: {
            if (!grab) {
                if (win::LPCSTR c = cursorOf(hit(x, y))) win::SetCursor(win::LoadCursorA(nullptr, c));
                return false;
            }
            win::POINT p{x, y};
            win::ClientToScreen(Panel7->Handle(), &p);
            const int dx = p.x - grabX, dy = p.y - grabY;
            // Each move is computed from the rectangle at the start of the drag and not from the
            // last one, so limits met on the way leave no lasting offset between mouse and edge.
            win::RECT r = start;
            if (grab == win::HTCAPTION) {
                r = {start.left + dx, start.top + dy, start.right + dx, start.bottom + dy};
            } else {
                int minW = 0, minH = 0;
                MinFloatSize(minW, minH);
                // The dragged edge stops where the least size is reached and the opposite edge
                // stays fixed. With left 100, right 900 and a least width of 400, a move of 600
                // gives min(700, 500) = 500. A corner takes one test for each direction.
                if (grab == win::HTLEFT || grab == win::HTTOPLEFT || grab == win::HTBOTTOMLEFT)
                    r.left = std::min(start.left + dx, start.right - minW);
                if (grab == win::HTRIGHT || grab == win::HTTOPRIGHT || grab == win::HTBOTTOMRIGHT)
                    r.right = std::max(start.right + dx, start.left + minW);
                if (grab == win::HTTOP || grab == win::HTTOPLEFT || grab == win::HTTOPRIGHT)
                    r.top = std::min(start.top + dy, start.bottom - minH);
                if (grab == win::HTBOTTOM || grab == win::HTBOTTOMLEFT || grab == win::HTBOTTOMRIGHT)
                    r.bottom = std::max(start.bottom + dy, start.top + minH);
            }
            Panel7->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
            // Moving by the caption leaves the size as it was, so the contents need no new layout.
            if (grab != win::HTCAPTION) Layout();
            return true;
        }
        case win::WM_LBUTTONUP:
            if (!grab) return false;
            grab = 0;
            win::ReleaseCapture();
            // The floating rectangle is taken over once, when the button is released, and not at
            // every move.
            ReadFloatRect();
            return true;
        default: return false;
    }
}

void TradeWindowView::MinFloatSize(int& w, int& h) const {
    // The order entry beside the fold button, and the tab strip over the entry's least height;
    // both taken at the window's present size, as the list pages lay them out.
    const bool keyboard = s_.Settings().simpleUI != 1;
    const std::pair<int, int> extent = entry_ ? entry_->panels.GetDockedPanelExtent() : std::pair<int, int>{0, 0};
    // Follows the entry width that LayoutPage uses outside the exercise page, so the least size
    // and the layout agree on the room the entry takes.
    const int own = keyboard ? (OrderForm ? OrderForm->Panel12->Width() : 287) : extent.first + 4;
    const int W = Panel7 ? Panel7->Width() : 0, H = Panel7 ? Panel7->Height() : 0;
    // A window already narrower than the entry takes keeps its width: the least width is taken
    // at the present width, and would otherwise widen it by a pixel at every mouse move.
    w = std::min(std::min(own, W - kTradeFoldWidth - 6) + kTradeFoldWidth + 7, std::max(W, 0));
    // The entry's least height is what splitterMin leaves below the status line, limited by the
    // present window, but no less than the tab strip, the tallest panel and 6. With splitterMin
    // 190, H 300 and a panel of 100 this is max(163, 128) = 163.
    const int ho = std::max(std::min(f_.splitterMin - kTradeStatusHeight, H - kTwTabHeight - 27),
                            kTwTabHeight + extent.second + 6);
    // Adds the function tab strip and 27 for the caption and borders, so an entry height of 163
    // gives a least window height of 212.
    h = kTwTabHeight + ho + 27;
}
