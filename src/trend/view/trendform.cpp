/*
 * Builds the window that shows a contract as a minute chart or a tick chart, and keeps its data,
 * overlays, menus and side pages in step with that contract. The constructor makes the charts and
 * controls, and Activate then subscribes, lays out and paints. After that data comes in as window
 * messages: WndProc drops those of foreign agents, gathers pushed quotes for QuoteFrame, and
 * mostly just marks the layout as pending for the timer. UpdateQuote switches contracts by
 * subscribing again before it reloads and lays out. The flag word behind Flags() selects minutes,
 * ticks or a side page, and the overlay list's order fixes the slots used in history days.
 */
#include "trend/view/trendform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/menuitems.h"
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "marketdata/codemap.h"
#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/marketclock.h"
#include "network/login.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "trend/selstock.h"
#include "trend/trendhooks.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/pagemanager.h"
#include "views/pagemsgs.h"
#include "views/quotefields.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/user_controls.h"
#include "win/user_input.h"
#include "win/user_win.h"

// While set, a contract change in UpdateQuote does not post UM_UPDATE_SUBSCRIPTION to the main
// window.
bool g_TrendContractStepping = false;

TrendReloadMemory& LastTrendReload() {
    // One memory shared by all trend views, so the pause in ReloadData also holds between two
    // views of the same contract.
    static TrendReloadMemory memory;
    return memory;
}

namespace {

// WndProc answers this message by running N5Click and then hands it on to the base class.
constexpr win::UINT kTrendToggleInfoPanel = win::WM_USER + 1529;
constexpr win::UINT kTrendViewBack = win::WM_USER + 1522;

uint32_t TrendColour(int key) { return SystemColorTable[std::clamp(key - 1, 0, kUserColorCount - 1)] & 0xFFFFFF; }


}  // namespace

// ---- registration ------------------------------------------------------------------------------------

void RegisterTrendViews() {
    RegisterViewKind(kViewTrend, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        // The factory returns a bare pointer, and the caller takes over the new view.
        return new TRendForm(a.page, a.attr, a.paneData, a.history, a.node);
    });
    // Lets code that knows only the hook remove a view's overlays through the same path as the
    // menu item. A null view is ignored.
    trendhooks::SetRemoveOverlays([](TRendForm* view) {
        if (view) view->N15Click(nullptr);
    });
}

// Returns true only after OK with a contract chosen; in every other case picked is left untouched.
bool RunContractPicker(vcl::TComponent* owner, int blockId, bool stayOnTop, STKPTR& picked) {
    // Only one picker may be open at a time, and a second request ends here.
    if (g_activeSelStockDlg) return false;
    TSelStockDlg dlg(owner, 0, blockId);
    if (stayOnTop) dlg.SetFormStyle(vcl::fsStayOnTop);
    int result;
    {
        SelStockOpenMark open(&dlg);
        // Opened over another modal dialog, the flags are that dialog's again afterwards.
        const uint8_t keys = HotKeysSuspended, modal = ModalDialogOpen;
        // Hot keys are held off and the dialog is flagged for the length of the modal loop. The
        // saved values are put back afterwards rather than zeros, so an outer dialog keeps its own
        // state.
        HotKeysSuspended = ModalDialogOpen = 1;
        result = dlg.ShowModal();
        HotKeysSuspended = keys;
        ModalDialogOpen = modal;
    }
    // Market index 255 stands for no selection, so OK without a contract counts as a cancel.
    if (result != vcl::mrOk || dlg.m_selected.marketIndex == 255) return false;
    picked = dlg.m_selected;
    return true;
}

// ---- construction ------------------------------------------------------------------------------------

TRendForm::TRendForm(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                     PaneNode* place)
    : TDrawView(owningPage, attr, data, hist, place, kViewTrend) {
    // The charts come first because SetChartCount and the later steps of this constructor write to
    // them.
    m_trend = new CMultiTrend;
    m_tick = new _Tick;
    m_distribution = new CDistributePrice;
    m_trend->SetView(this);
    // Clears the input and paint handlers, so nothing is painted or resized through them before
    // Activate has subscribed to data.
    FormCreate();
    KeyPreview = true;
    // SubscribeData fills this in from the name record.
    std::memset(m_code, 0, sizeof m_code);
    m_cursorIndex = 0;
    // These slots are what m_cursorIndex selects in WM_SETCURSOR: 1 over the split line and 2 over
    // the tick chart's time axis.
    m_cursors[0] = win::LoadCursorA(nullptr, win::IDC_ARROW);
    m_cursors[1] = win::LoadCursorA(nullptr, win::IDC_SIZENS);
    m_cursors[2] = win::LoadCursorA(nullptr, win::IDC_SIZEWE);
    m_cursors[3] = win::LoadCursorA(nullptr, win::IDC_HAND);
    // The program's own hand cursors: over an order line, and while one is carried.
    m_cursors[4] = win::LoadCursorA(nullptr, "IDC_HAND");
    m_cursors[5] = win::LoadCursorA(nullptr, "IDC_HAND2");

    // The form is the owner of this and the following controls and frees them, so the destructor
    // does not delete them itself.
    WatchPage = new vcl::TPanel(this);
    WatchPage->SetParent(this);
    WatchPage->SetBevelOuter(vcl::bvNone);
    WatchPage->SetCaption("");
    // The height is provisional; UpdateWatchPanel sets it from the lowest label.
    WatchPage->SetBounds(0, 19, 60, 160);
    WatchPage->SetVisible(false);
    CreateWatchLabels();

    // Panel2 holds the detail page and Panel3 the price-volume page. Both fill the client area, so
    // no more than one may be visible; OnPanelCommand hides the other one.
    Panel2 = new vcl::TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetBevelOuter(vcl::bvNone);
    Panel2->SetCaption("");
    Panel2->SetAlign(vcl::alClient);
    Panel2->SetVisible(false);
    Panel5 = new vcl::TPanel(this);
    Panel5->SetParent(Panel2);
    Panel5->SetBevelOuter(vcl::bvNone);
    Panel5->SetAlign(vcl::alTop);
    Panel5->SetHeight(18);
    Panel5->SetAlignment(vcl::taLeftJustify);
    // A click on the heading makes this pane the active one.
    Panel5->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); };
    OwnerDrawPanel1 = new zqctl::TOwnerDrawPanel(this);
    OwnerDrawPanel1->SetParent(Panel2);
    OwnerDrawPanel1->SetBevelOuter(vcl::bvNone);
    OwnerDrawPanel1->SetCaption("");
    OwnerDrawPanel1->SetAlign(vcl::alClient);
    OwnerDrawPanel1->Tag = -1;
    OwnerDrawPanel1->OnDraw = vcl::Method(this, &TRendForm::OwnerDrawPanel1Draw);
    OwnerDrawPanel1->OnMouseDown = vcl::Method(this, &TRendForm::OwnerDrawPanel1MouseDown);

    Panel3 = new vcl::TPanel(this);
    Panel3->SetParent(this);
    Panel3->SetBevelOuter(vcl::bvNone);
    Panel3->SetCaption("");
    Panel3->SetAlign(vcl::alClient);
    Panel3->SetVisible(false);
    Panel4 = new vcl::TPanel(this);
    Panel4->SetParent(Panel3);
    Panel4->SetBevelOuter(vcl::bvNone);
    Panel4->SetAlign(vcl::alTop);
    Panel4->SetHeight(18);
    Panel4->SetAlignment(vcl::taLeftJustify);
    DrawGrid3 = new vcl::TDrawGrid(this);
    DrawGrid3->SetParent(Panel3);
    DrawGrid3->SetAlign(vcl::alBottom);
    DrawGrid3->SetHeight(127);
    DrawGrid3->SetRowCount(8);
    DrawGrid3->SetScrollBars(vcl::ssNone);
    DrawGrid3->SetBorderStyle(vcl::bsNone);
    // The draw handlers paint the cells completely, as the grid is told not to draw them itself.
    DrawGrid3->DefaultDrawing = false;
    DrawGrid3->SetOptions({});
    DrawGrid3->OnDrawCell = vcl::Method(this, &TRendForm::DrawGrid3DrawCell);
    // Both grids share one mouse handler.
    DrawGrid3->OnMouseDown = vcl::Method(this, &TRendForm::DrawGrid2MouseDown);
    DrawGrid2 = new vcl::TDrawGrid(this);
    DrawGrid2->SetParent(Panel3);
    DrawGrid2->SetAlign(vcl::alClient);
    DrawGrid2->SetColCount(2);
    DrawGrid2->SetDefaultColWidth(80);
    DrawGrid2->SetDefaultRowHeight(16);
    DrawGrid2->SetBorderStyle(vcl::bsNone);
    DrawGrid2->DefaultDrawing = false;
    DrawGrid2->SetOptions({vcl::goRowSelect});
    DrawGrid2->OnDrawCell = vcl::Method(this, &TRendForm::DrawGrid2DrawCell);
    DrawGrid2->OnMouseDown = vcl::Method(this, &TRendForm::DrawGrid2MouseDown);

    Timer1 = new vcl::TTimer(this);
    // Pending layouts are picked up at this interval, so however many updates arrive, the timer
    // lays out at most about four times a second.
    Timer1->SetInterval(250);
    Timer1->OnTimer = vcl::Method(this, &TRendForm::Timer1Timer);
    Timer_Com = new vcl::TTimer(this);
    Timer_Com->SetEnabled(false);
    Timer_Com->SetInterval(100);
    Timer_Com->OnTimer = vcl::Method(this, &TRendForm::Timer_ComTimer);

    // Has to run before SetChartCount, which ticks N7 and N8, and before the captions are updated,
    // which needs N13.
    BuildTrendMenu();

    // Step 3 to 5: no overlays, nothing measured, nothing laid out.
    m_overlays = nullptr;
    m_hasOverlay = false;
    // Without pane data, or with a stored 0, the view starts with two charts.
    const int32_t stored = paneData ? paneData->trendPaneCount : 0;
    SetChartCount(stored == 0 ? 2 : stored);

    const STKPTR stk = viewAttr.contract.ToStk();
    // Stock-like contracts have no tick chart or side pages here, so any flags left over from
    // another contract are dropped. OnPanelCommand refuses them for the same contracts.
    if (IsStockLike()) Flags() = 0;
    (void)stk;
    // The tick chart is put off: the flag is swapped for one that Activate turns into a request to
    // the page once data is subscribed.
    if (Flags() & trendmode::kTick) Flags() = (Flags() & ~trendmode::kTick) | trendmode::kTickOnActivate;
    if (Flags() & trendmode::kDetailPage) {
        Panel2->SetVisible(true);
        if (OwnerDrawPanel1->HandleAllocated() && OwnerDrawPanel1->CanFocus()) OwnerDrawPanel1->SetFocus();
    }
    // The property bit records that the average is hidden, so a clear bit means that it is shown.
    m_tickShowAverage = (viewAttr.property & ViewProperty::kTickNoAverage) == 0;
    m_tick->m_avgInRange = m_tickShowAverage ? 1 : 0;  // a shown average line keeps to its own price
    // Virtual calls do not reach a derived class from a constructor, and the qualified name shows
    // which version runs. OnResize is still null here, so ApplyColors does no layout.
    TRendForm::ApplyColors();
    TRendForm::UpdateMenuCaptions();
    Timer_Com->SetEnabled(false);
    TDrawView::RefreshOrderLines();
}

TRendForm::~TRendForm() {
    // The timers stop first, so neither can fire into a view that is half taken apart.
    Timer1->SetEnabled(false);
    Timer_Com->SetEnabled(false);
    ReleaseOverlays();
    // FormClose may already have deleted these. It leaves nulls behind, so nothing is deleted
    // twice.
    for (win::HBITMAP* b : {&m_backBitmap, &m_priceLabelBitmap, &m_timeLabelBitmap}) {
        if (*b) win::DeleteObject(*b);
        *b = nullptr;
    }
    delete m_distribution;
    m_distribution = nullptr;
    delete m_tick;
    m_tick = nullptr;
    // The days may still name this view; they go with the holder.
    delete m_trend;
    m_trend = nullptr;
}

void TRendForm::FormCreate() {
    // Painting and resizing are bound later, in Activate, and only then can they reach the charts.
    OnResize = nullptr;
    OnPaint = nullptr;
    OnKeyDown = nullptr;
    OnKeyUp = nullptr;
    OnMouseDown = nullptr;
    OnMouseMove = nullptr;
    OnMouseUp = nullptr;
    OnDblClick = nullptr;
    OnClose = vcl::Method(this, &TRendForm::FormClose);
}

// Adds the trend view's own entries to the popup menu inherited from the drawing view, and rebinds
// or hides the inherited ones.
void TRendForm::BuildTrendMenu() {
    vcl::TMenuItem* root = PopupMenu1->Items();
    PopupMenu1->OnPopup = vcl::Method(this, &TRendForm::PopupMenu1Popup);
    N1 = AddMenuItem(this, root, "-");
    N13 = AddMenuItem(this, root, "商品叠加      Ctrl+O", vcl::Method(this, &TRendForm::N13Click));
    N14 = AddMenuItem(this, root, "-");
    N15 = AddMenuItem(this, root, "删除叠加商品(&D)", vcl::Method(this, &TRendForm::N15Click));
    H1 = AddMenuItem(this, root, "历史回忆(&H)");
    static const char* const kCaptions[11] = {"当日走势(&C)", "最近2日(&2)", "最近3日(&3)", "最近4日(&4)",
                                              "最近5日(&5)", "最近6日(&6)", "最近7日(&7)", "最近8日(&8)",
                                              "最近9日(&9)", "最近10日(&0)", "选择日期(&D)..."};
    for (int i = 0; i < 11; ++i) {
        // A separator sets the date choice apart from the day counts.
        if (i == 10) AddMenuItem(this, H1, "-");
        HistoryItems[i] = AddMenuItem(this, H1, kCaptions[i], vcl::Method(this, &TRendForm::HistoryRecall));
        // The tag is the entry's position: 0 for the current day, 1 to 9 for the last 2 to 10
        // days, and 10 for choosing a date. RunPaneCommand uses the same numbering.
        HistoryItems[i]->Tag = i;
    }
    Tickfm->OnClick = vcl::Method(this, &TRendForm::N16Click);
    // N16Click serves both entries, and the tag tells them apart: 0 for ticks, 1 for minutes.
    Tickfm->Tag = 0;
    Minfm->OnClick = vcl::Method(this, &TRendForm::N16Click);
    Minfm->Tag = 1;
    // The tags of N7 and N8 are the chart counts that N7Click gets: one or two.
    N7->Tag = 1;
    N8->Tag = 2;
    N7->OnClick = vcl::Method(this, &TRendForm::N7Click);
    N8->OnClick = vcl::Method(this, &TRendForm::N7Click);
    N9->SetVisible(false);
    N10->SetVisible(false);
    N5->OnClick = vcl::Method(this, &TRendForm::N5Click);
    Nanaly->SetVisible(false);
    // Codes 28 and 30 open the detail page and the price-volume page in OnPanelCommand.
    Detailfm->OnClick = [this](vcl::TObject*) { OnPanelCommand(28); };
    Barfm->OnClick = [this](vcl::TObject*) { OnPanelCommand(30); };
    NProperty->OnClick = vcl::Method(this, &TRendForm::NPropertyClick);
}

void TRendForm::SetChartCount(int count) {
    // Two charts for 0, 2, 3 and 4 (the K-line view's counts); one for anything else.
    const bool two = count == 0 || count == 2 || count == 3 || count == 4;
    // The reduced count is kept, not the one asked for: 3 is stored as 2, and 5 as 1.
    viewAttr.paneCount = two ? 2 : 1;
    // Written back to the pane's data, from which the constructor reads the count the next time.
    if (paneData) paneData->trendPaneCount = viewAttr.paneCount;
    const float share = two ? 0.7f : 1.0f;
    // With two charts the price part takes 0.7 of the height and the volume part 0.3; a single
    // chart takes all of it.
    m_paneShares[0] = share;
    m_paneShares[1] = two ? 0.3 : 0.0;
    N7->SetChecked(!two);
    N8->SetChecked(two);
    // The minute chart, the view's ratio and the tick chart must hold the same share, or the split
    // line would jump when switching between minutes and ticks.
    m_trend->SetSplitShare(share);
    SetPriceVolumeRatio(share);
    m_tick->m_splitShare = share;
}

bool TRendForm::IsStockLike() const {
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    // An unknown market counts as not stock-like.
    return m && m->IsCategory10_40_120(stk.categoryIndex);
}

int TRendForm::OverlayCount() const {
    int n = 0;
    for (const COverlappedStock2* o = m_overlays; o; o = o->next) ++n;
    return n;
}

// ---- activation ---------------------------------------------------------------------------------------

void TRendForm::Activate() {
    TDrawView::Activate();
    // Bound after the base class has been activated; Update then paints at once whatever part of
    // the window is waiting.
    OnPaint = vcl::Method(this, &TRendForm::FormPaint);
    if (HandleAllocated()) Update();
    // Subscribing fills the charts, so it has to come before the layout that measures them.
    SubscribeData(0);
    OnResize = vcl::Method(this, &TRendForm::FormResize);
    // Called by hand because size changes before this point found no handler.
    FormResize(nullptr);
    if (LayoutTrend()) {
        Relayout(true);
        MsgPagePaint();
        PriceVolumePaint();
    }
    if (Flags() & trendmode::kTickOnActivate) {
        // Cleared before posting, so the switch to ticks is asked for only once.
        Flags() &= ~trendmode::kTickOnActivate;
        // Posted rather than sent, so the page acts on it after this activation has returned.
        if (page && page->HandleAllocated())
            win::PostMessageA(page->Handle(), UM_SHOW_TICK_VIEW, 0,
                              reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
    }
}

// The input handlers: bound once a chart has been laid out and painted.
void TRendForm::FormDblClick(vcl::TObject*) {
    // Ignored on the side pages, which have no cross-hair, and while an order line is being
    // carried.
    if ((Flags() & trendmode::kPages) || DragOrderNo >= 0) return;
    if (m_crossOn) {
        m_crossOn = false;
        EraseCrossHair();
        WatchPage->SetVisible(false);
    } else {
        // Drawn at the next mouse move.
        TurnCrossOn();
    }
}

// ---- subscriptions ------------------------------------------------------------------------------------

void TRendForm::SubscribeData(int mode) {
    // Mode 1 asks the existing agents for their data again and keeps the subscriptions. Any other
    // mode drops them and subscribes anew for the current contract.
    if (mode == 1) {
        for (int32_t a : {TrendAgent, TickDetailAgent, TicksAgent})
            if (a != -1) CDataAgent::Reload(a);
        for (COverlappedStock2* o = m_overlays; o; o = o->next)
            if (o->trendAgent != -1) CDataAgent::Reload(o->trendAgent);
        return;
    }
    ResetForContract();
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    // Without a name record or a window handle there is nothing to subscribe with, so the method
    // stops after the reset.
    if (!ids || !HandleAllocated()) return;
    // The stored code may fill its whole field, so the last byte is forced to zero to end the
    // string.
    std::memcpy(m_code, ids->code, sizeof m_code);
    m_code[sizeof m_code - 1] = 0;
    // The window's handle identifies the subscriber. The same value must be given when
    // unsubscribing.
    const uint32_t w = win::HandleValue(Handle());
    if (TrendAgent != -1) UnsubscribeDataAgent(TrendAgent, w, kSubscriberWindow);
    // The second argument picks the kind of data: 3 for the minute series, 2 for tick details and
    // 1 for the full tick series.
    TrendAgent = SubscribeDataAgent(stk, 3, 0, w, kSubscriberWindow);
    for (COverlappedStock2* o = m_overlays; o; o = o->next) {
        if (o->trendAgent != -1) UnsubscribeDataAgent(o->trendAgent, w, kSubscriberWindow);
        o->trendAgent = SubscribeDataAgent(o->contract, 3, 0, w, kSubscriberWindow);
    }
    if (TickDetailAgent != -1) UnsubscribeDataAgent(TickDetailAgent, w, kSubscriberWindow);
    TickDetailAgent = SubscribeDataAgent(stk, 2, 0, w, kSubscriberWindow);
    if (TicksAgent != -1) UnsubscribeDataAgent(TicksAgent, w, kSubscriberWindow);
    // Set to -1 first because the full tick series is optional. The code then falls back to
    // TickDetailAgent wherever it finds -1 here.
    TicksAgent = -1;
    // The full tick series is fetched only when a volume limit above 1, a side page or the tick
    // chart needs it.
    if (BigVol > 1 || (Flags() & (trendmode::kPages | trendmode::kTick)))
        TicksAgent = SubscribeDataAgent(stk, 1, 0, w, kSubscriberWindow);
    void* records = nullptr;
    int n = 0;
    if (TicksAgent != -1) CDataAgent::GetData(TicksAgent, records, n);
    // Called even without records: a count of 0 then replaces the previous contract's ticks.
    m_tick->LoadTicks(static_cast<const TICK_REC*>(records), records ? n : 0, &viewAttr);
    LayoutDetailGrid(true);
    PriceVolumePaint();
    OwnerDrawPanel1->Tag = -1;
}

// Adds a contract to the end of the overlay list. The view's own contract, a duplicate, an unknown
// contract or one beyond kTrendMaxOverlays is dropped without a message.
void TRendForm::AddOverlay(const STKPTR& contract, bool relayoutNow) {
    const STKPTR own = viewAttr.contract.ToStk();
    if (contract == own || OverlayCount() >= kTrendMaxOverlays) return;
    for (COverlappedStock2* o = m_overlays; o; o = o->next)
        if (o->contract == contract) return;
    const IDS* ids = GetNameRecord(contract);
    if (!ids) return;
    auto* o = new (std::nothrow) COverlappedStock2;
    if (!o) return;
    o->nameRecord = ids;
    // The 8-byte label: the extended name, else the code, upper-cased; cut on a character.
    std::string label;
    if (const EXTNAME* ext = GetExtNameRecord(contract); ext && ext->code[0])
        label.assign(ext->code, strnlen(ext->code, sizeof ext->code));
    else
        label.assign(ids->code, strnlen(ids->code, sizeof ids->code));
    GbkUpperAscii(label.data());  // the second byte of a two-byte character keeps its case
    // All eight bytes are the label (no terminator), cut on a character.
    std::memset(o->code, 0, sizeof o->code);
    // A two-byte character that would start at the eighth byte is left out whole, so the copy then
    // takes only 7 bytes.
    std::memcpy(o->code, label.data(), GbkCutLength(label, sizeof o->code));
    o->contract = contract;
    // Without a window no agent is requested yet; SubscribeData does it later for each overlay in
    // the list.
    if (HandleAllocated()) o->trendAgent = SubscribeDataAgent(contract, 3, 0, win::HandleValue(Handle()), kSubscriberWindow);
    // Appending keeps the earlier overlays in their slots, and history days address overlays by
    // that position.
    COverlappedStock2** tail = &m_overlays;
    while (*tail) tail = &(*tail)->next;
    *tail = o;
    m_hasOverlay = true;

    // A single recalled day is not fed by the live subscription, so its main series and every
    // overlay are loaded from history here. This branch lays out and returns whatever relayoutNow
    // says.
    if (m_trend->m_days.size() == 1 && m_trend->m_days[0]->m_isHistory) {
        _TickData* day = m_trend->m_days[0];
        int slot = 0;
        // The slots follow the list order, and the loading loop below walks the list in the same
        // order, so contract and minutes meet in one slot.
        for (COverlappedStock2* p = m_overlays; p && slot < kTrendMaxOverlays; p = p->next, ++slot)
            day->m_overlayContracts[slot] = p->contract;
        day->m_hasOverlays = 1;
        day->m_overlayCount = slot;
        day->m_contract = own;
        day->LoadHistoryDay(nullptr, 0, &viewAttr);
        // The count is zeroed before loading, so old minutes are not shown if the load brings
        // nothing.
        day->SetMinuteCount(0);
        LoadHistoryMain(day, m_code);
        slot = 0;
        for (COverlappedStock2* p = m_overlays; p && slot < kTrendMaxOverlays; p = p->next, ++slot) {
            day->SetOverlayMinuteCount(slot, 0);
            LoadHistoryOverlay(day, p->code, p->contract, slot);
        }
        Relayout(false);
        return;
    }
    // A caller that adds several overlays can pass false and do the subscribing and layout once at
    // the end.
    if (!relayoutNow) return;
    SubscribeData(0);
    // m_busy and the stopped timer keep Timer1Timer from starting a second layout while this one
    // runs.
    m_busy = 1;
    Timer1->SetEnabled(false);
    if (Relayout(true)) {
        m_busy = 0;
        if (win::HWND main = trendhooks::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
    } else {
        // If the chart cannot be laid out with the new overlay, the overlays are removed again.
        N15Click(nullptr);
        m_busy = 0;
    }
    Timer1->SetEnabled(true);
}

void TRendForm::ReleaseOverlays() {
    if (m_overlays) {
        // Done while the window handle still exists, since the overlays were subscribed under it.
        if (HandleAllocated()) m_overlays->ReleaseData(Handle());
        delete m_overlays;
        // FormClose and the destructor both call this method; the null makes the second call do
        // nothing.
        m_overlays = nullptr;
    }
    m_hasOverlay = false;
}

// ---- messages -----------------------------------------------------------------------------------------

void TRendForm::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case UM_TREND_QUOTE_FRAME:
        if (m_quoteFrame.Arrived()) QuoteFrame();
        m.Result = 0;
        return;
    case UM_DATA_AGENT: {
        // LParam names the agent that has news, and WParam says what kind it is.
        const int agent = static_cast<int>(m.LParam);
        // Agents not subscribed are -1, so the test for agent >= 0 keeps a message with -1 from
        // matching one of them.
        bool mine = agent >= 0 && (agent == TicksAgent || agent == TickDetailAgent || agent == TrendAgent);
        for (COverlappedStock2* o = m_overlays; o && !mine; o = o->next) mine = agent >= 0 && o->trendAgent == agent;
        m.Result = 0;
        if (!mine) return;
        const uint32_t code = static_cast<uint32_t>(m.WParam);
        // Code 0 is a pushed quote and 100 a finished load; anything else is taken as loading
        // progress and changes no chart.
        if (code != 0 && code != 100) {
            SetLoadProgress(code);
            return;
        }
        m_loadPercent = 100;
        if (code == 0 && agent != -1) {
            // A pushed quote: the chart follows at the end of the read (QuoteFrameGate), with the
            // series as they are then.
            const bool ticks = agent == TicksAgent || (TicksAgent == -1 && agent == TickDetailAgent);
            // The marks add up until QuoteFrame clears them, so several quotes for different
            // agents end in one drawing.
            m_framedTicks = m_framedTicks || ticks;
            m_framedTrend = m_framedTrend || agent == TrendAgent;
            m_framedAny = true;
            if (m_quoteFrame.Now(HandleAllocated() ? Handle() : nullptr, UM_TREND_QUOTE_FRAME)) QuoteFrame();
            return;
        }
        if (agent == TicksAgent || (TicksAgent == -1 && agent == TickDetailAgent)) {
            LayoutDetailGrid(code == 100);
            PriceVolumePaint();
        }
        // A finished load may have replaced the whole series, so an old pan position no longer
        // applies and the chart follows the newest tick again.
        if (code == 100) m_tick->m_first = -1;
        if (agent == TrendAgent) {
            MsgPagePaint();
            PriceVolumePaint();
        }
        // The detail page is laid out at once; otherwise the layout is left for Timer1Timer.
        if (Flags() & trendmode::kDetailPage) Relayout(true);
        else m_relayoutPending = true;
        return;
    }
    case win::WM_SETCURSOR:
        // Child controls pass this message up as well, and their pointers are left to the base
        // class.
        if (HandleAllocated() && reinterpret_cast<win::HWND>(m.WParam) == Handle()) {
            const int i = std::clamp(m_cursorIndex, 0, 19);
            // A slot without a cursor falls back to the arrow. The result 1 tells Windows that the
            // pointer has been set.
            win::SetCursor(m_cursors[i] ? m_cursors[i] : m_cursors[0]);
            m.Result = 1;
            return;
        }
        break;
    case win::WM_GETDLGCODE:
        // The arrow keys move the chart's cursor: never the focus to the next control.
        m.Result = win::DLGC_WANTARROWS;
        return;
    case win::WM_MOUSELEAVE:
        if (m_mouseTracked) m_mouseTracked = false;
        // The cross or the tags alone are taken away; the labels blanked.
        if (m_crossOn || m_crossX != 0 || m_crossY != 0) EraseCrossHair();
        // m_crossOn stays set, so the cross returns with the next mouse move over the chart.
        if (m_crossOn) {
            UpdateWatchPanel(0, nullptr, nullptr, 0, (Flags() & trendmode::kTick) == 0, false);
            WatchPage->SetVisible(false);
        }
        m.Result = 0;
        return;
    case kTrendToggleInfoPanel:
        N5Click(nullptr);
        break;
    default:
        break;
    }
    TDrawView::WndProc(m);
}

// While another layout is busy the mark is left set, so the request is served on a later tick and
// not lost.
void TRendForm::Timer1Timer(vcl::TObject*) {
    if (!m_relayoutPending || m_busy) return;
    Relayout(true);
    m_relayoutPending = false;
}

// ---- notifications ------------------------------------------------------------------------------------

void TRendForm::QuoteFrame() {
    // Reopens the gate first, and the marks are copied and cleared before any work. A quote that
    // arrives during the drawing is therefore counted for the next frame.
    m_quoteFrame.Done();
    const bool ticks = m_framedTicks, trend = m_framedTrend, any = m_framedAny;
    m_framedTicks = m_framedTrend = m_framedAny = false;
    if (!any) return;
    if (ticks) {
        LayoutDetailGrid(false);
        PriceVolumePaint();
    }
    if (trend) {
        MsgPagePaint();
        PriceVolumePaint();
    }
    if (Flags() & trendmode::kDetailPage) Relayout(true);
    else m_relayoutPending = true;
}

// Dispatches on the code: 0 is a quote, 1 a new contract, 8 and 15 are turned into key presses,
// and 18 reports that a history day has arrived. The result is 0 in every case.
int32_t TRendForm::UpdateQuote(int code, const STKPTR& stk, int32_t p1, intptr_t p2) {
    switch (code) {
    case 0:
        TDrawView::UpdateQuote(code, stk, p1, p2);
        break;
    case 1: {
        // The contract already shown, or one without a name record, changes nothing.
        if (stk == viewAttr.contract.ToStk() || !GetNameRecord(stk)) break;
        if (const TMarketData* m = FindMarket(stk.marketIndex); m && m->IsCategory10_40_120(stk.categoryIndex))
            Flags() = 0;
        // A step within the current browsing list keeps that list. Any other change drops it and
        // takes over the one in p2, which must be null or point to a VIEW_ATTR_15.
        if (!BrowseStep) {
            ReleasePaging();
            if (p2) AdoptPaging(*reinterpret_cast<VIEW_ATTR_15*>(p2));
        }
        // The mark covers one change only and is cleared even if it was not set.
        BrowseStep = false;
        viewAttr.contract = StkRaw::From(stk);
        viewAttr.currentBlock = p1;
        if (linked)
            if (PageMainWindow* main = GetPageMainWindow()) main->SetOrderContract(stk, 1, nullptr);
        LoadDetailItems(stk, viewAttr.detailItems, false);
        // Must follow the new contract and come before ReloadRecalledDays, which loads by the
        // m_code that SubscribeData fills in.
        SubscribeData(0);
        ReloadRecalledDays();
        m_tick->m_first = -1;
        // A carried order line belongs to the previous contract, so the drag ends before the lines
        // are read again.
        if (DragOrderNo >= 0) EndOrderLineDrag();
        TDrawView::RefreshOrderLines();
        Relayout(true);
        ScrollDetailsToEnd();
        MsgPagePaint();
        PriceVolumePaint();
        if (win::HWND main = trendhooks::MainWindow()) {
            // Sent, so linked views have dealt with the change before the next line runs; the
            // subscription update after it is only posted.
            win::SendMessageA(main, chartmsg::UM_LINKED_CONTRACT, 0,
                              reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
            if (!g_TrendContractStepping) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
        }
        break;
    }
    case 8:
        if (p1 == 0 && HandleAllocated()) {
            // Posting the key to itself makes the page step take the same path as one typed by the
            // user.
            win::PostMessageA(Handle(), win::WM_KEYDOWN, win::VK_NEXT, 0);
            win::PostMessageA(Handle(), win::WM_KEYUP, win::VK_NEXT, 0);
        }
        break;
    case 15:
        // For code 15, 1 stands for the up key and -1 for the down key; any other value is
        // ignored.
        if ((p1 == 1 || p1 == -1) && HandleAllocated())
            win::PostMessageA(Handle(), win::WM_KEYDOWN, p1 == 1 ? win::VK_UP : win::VK_DOWN, 0);
        break;
    case 18: {
        const STKPTR own = viewAttr.contract.ToStk();
        for (_TickData* day : m_trend->m_days) {
            CDateTime start = SessionStartDateOf(own.marketIndex, day->m_date);
            // The eleven low bits of the packed value are cleared on both sides, so only the part
            // above them has to match.
            const uint32_t packed = start.ToPacked().Value() & ~0x7FFu;
            if (packed != (static_cast<uint32_t>(p1) & ~0x7FFu)) continue;
            m_reloadingArrival = true;
            const int n = LoadHistoryMain(day, m_code);
            // A failed load is stored as 0 minutes, not as a negative count.
            day->SetMinuteCount(n < 0 ? 0 : n);
            int slot = 0;
            for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
                const int k = LoadHistoryOverlay(day, o->code, o->contract, slot);
                day->SetOverlayMinuteCount(slot, k < 0 ? 0 : k);
            }
            m_reloadingArrival = false;
            Relayout(false);
            // At most one day matches per message, so the search ends after the first.
            break;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void TRendForm::ReloadData() {
    TrendReloadMemory& last = LastTrendReload();
    const STKPTR stk = viewAttr.contract.ToStk();
    const uint32_t now = win::GetTickCount();
    // A second reload of the same contract within 2000 ms is ignored: after one at tick 10000, a
    // call at 11500 returns here. Another contract goes through at once.
    if (last.contractKey == stk.GetKey() && !IsTickElapsed(last.tick, now, 2000)) return;
    last.contractKey = stk.GetKey();
    last.tick = now;
    const IDS* ids = GetNameRecord(stk);
    TMarketData* m = FindMarket(stk.marketIndex);
    if ((GetClientPresence() & 1) && ids && m) {
        // Read with a length limit because the code may fill its field without a closing zero.
        const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
        // Only a code that is a plain file name deletes anything.
        if (SafePathComponent(code, sizeof ids->code)) {
            // The stored files go before SubscribeData(1) asks for new data, so the old contents
            // are not picked up again.
            win::DeleteFileA(ContractFilePath(*m, code.c_str(), "tick", "tk1").c_str());
            ClearHisTrend(stk);
            win::DeleteFileA(ContractFilePath(*m, code.c_str(), "trend", "tr4").c_str());
            win::DeleteFileA(ContractFilePath(*m, code.c_str(), "tick", "nt2").c_str());
        }
    }
    m_tick->m_first = -1;
    SubscribeData(1);
    ReloadRecalledDays();
    if (win::HWND main = trendhooks::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 1, 0);
    Relayout(true);
}

void TRendForm::ReloadRecalledDays() {
    std::vector<_TickData*>& days = m_trend->m_days;
    // Two cases hold recalled days: a list of several days, and a single day chosen by date. A
    // lone current day has nothing to load from history.
    const bool several = days.size() >= 2;
    const bool chosen = days.size() == 1 && days[0]->m_isHistory;
    if (!several && !chosen) return;
    // With several days the last one is left out: for 5 days the loop runs from index 3 down to 0.
    const int last = several ? static_cast<int>(days.size()) - 2 : 0;
    for (int i = last; i >= 0; --i) {
        _TickData* day = days[static_cast<size_t>(i)];
        day->m_contract = viewAttr.contract.ToStk();
        // The count is set to -1 before the load, which tells a day still waiting for its data
        // from one that has 0 minutes.
        day->SetMinuteCount(-1);
        LoadHistoryMain(day, m_code);
        int slot = 0;
        for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
            day->SetOverlayMinuteCount(slot, -1);
            LoadHistoryOverlay(day, o->code, o->contract, slot);
        }
    }
}

// Codes 28 and 29 open the detail page, 30 and 31 the price-volume page. Stock-like contracts and
// other codes are ignored.
void TRendForm::OnPanelCommand(uint8_t code) {
    if (IsStockLike()) return;
    if (code < 28 || code > 31) return;
    // The side pages need the full tick series, which SubscribeData may have left out for the
    // plain minute chart.
    if (TicksAgent == -1 && HandleAllocated()) {
        TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
        LayoutDetailGrid(true);
        PriceVolumePaint();
    }
    const bool detail = code <= 29;
    // The other page's flag is cleared before this one's is set, so the two are never on together.
    Flags() &= ~(detail ? trendmode::kPriceVolumePage : trendmode::kDetailPage);
    Flags() |= detail ? trendmode::kDetailPage : trendmode::kPriceVolumePage;
    if (detail) OwnerDrawPanel1->Tag = -1;
    (detail ? Panel3 : Panel2)->SetVisible(false);
    WatchPage->SetVisible(false);
    // The cross is erased before the layout, since the XOR lines only cancel in the plot where
    // they were drawn.
    if (m_crossOn) EraseCrossHair();
    m_crossOn = false;
    Relayout(false);
    vcl::TWinControl* focus = detail ? static_cast<vcl::TWinControl*>(OwnerDrawPanel1) : DrawGrid2;
    if (focus->HandleAllocated() && focus->CanFocus()) focus->SetFocus();
    if (CmdBox && CmdBox->GetHandle()) win::ShowWindow(CmdBox->GetHandle(), win::SW_HIDE);
}

// Adds the shown contract and its fast overlay partner to the set, each only if the user has the
// right to its market. A contract already in the set is not added twice.
void TRendForm::CollectContracts(std::set<STKMS>& contracts) {
    TDrawView::CollectContracts(contracts);
    const STKPTR stk = viewAttr.contract.ToStk();
    if (!GetNameRecord(stk)) return;
    if (HasMarketRight(stk.marketIndex, stk.categoryIndex)) contracts.insert(STKMS(stk));
    if (const IDS* partner = FindFastOverlapContractOf(stk)) {
        const STKPTR p(partner);
        if (HasMarketRight(p.marketIndex, p.categoryIndex)) contracts.insert(STKMS(p));
    }
}

void TRendForm::ApplyColors() {
    TDrawView::ApplyColors();
    // The controls do not exist until this class's constructor has made them, so an earlier call
    // stops after the base colours.
    if (!WatchPage) return;
    const vcl::TColor back = vcl::TColor(TrendColour(1));
    WatchPage->SetColor(back);
    WatchPage->Font()->SetColor(vcl::TColor(TrendColour(31)));
    for (vcl::TControl* c : {static_cast<vcl::TControl*>(OwnerDrawPanel1), static_cast<vcl::TControl*>(DrawGrid2),
                             static_cast<vcl::TControl*>(DrawGrid3), static_cast<vcl::TControl*>(Panel2)})
        if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) w->SetColor(back);
    // The font size may be negative, as GDI heights are, so its absolute value is used: -12 gives
    // 16.8, cut to 16. A size of 0 leaves the row height alone.
    const int rowHeight = static_cast<int>(std::abs(UserFontTable[15].size) * 1.4);
    for (vcl::TDrawGrid* g : {DrawGrid2, DrawGrid3}) {
        g->SetFixedColor(vcl::TColor(TrendColour(34)));
        if (rowHeight > 0) g->SetDefaultRowHeight(rowHeight);
    }
    Panel5->SetColor(vcl::TColor(TrendColour(34)));
    Panel5->Font()->SetColor(vcl::TColor(TrendColour(22)));
    // OnResize is bound only in Activate, so a colour change before that does not start a layout.
    if (OnResize) FormResize(nullptr);
}

void TRendForm::UpdateMenuCaptions() {
    char key[64] = {};
    // The overlay command's hot key (command id 67 "商品叠加").
    FormatHotkeyCaption(&HotKeyTable[66], key);
    char caption[96];
    std::snprintf(caption, sizeof caption, "商品叠加      %s", key);
    // The caption is rebuilt each time so that it shows the key now assigned instead of the fixed
    // text from BuildTrendMenu.
    if (N13) N13->SetCaption(caption);
    TDrawView::UpdateMenuCaptions();
}

void TRendForm::UpdateToolStates() {
    // 走势图 down over minutes, 闪电图 down over ticks.
    if (PageMainWindow* main = GetPageMainWindow())
        main->PressCycleButton((viewAttr.viewFlags & 8) ? PageMainWindow::CycleButton::Tick
                                                        : PageMainWindow::CycleButton::Trend);
}

// ---- closing ------------------------------------------------------------------------------------------

void TRendForm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    // Stopped before anything is released, as a late tick would lay out a view that is closing.
    Timer1->SetEnabled(false);
    Timer_Com->SetEnabled(false);
    TDrawView::FormClose(Sender, Action);
    // Set after the base class has run, so its choice is replaced and the form is freed once it
    // has closed.
    Action = vcl::caFree;
    // The destructor does the same releases again and finds only nulls.
    ReleaseOverlays();
    for (win::HBITMAP* b : {&m_backBitmap, &m_priceLabelBitmap, &m_timeLabelBitmap}) {
        if (*b) win::DeleteObject(*b);
        *b = nullptr;
    }
}

// ---- the chart commands of the main window --------------------------------------------------------------

int32_t TRendForm::RunPaneCommand(PaneCommand command, intptr_t arg) {
    // Returns 1 for a command this view carries out and 0 for one it does not know, so the caller
    // can tell the two apart.
    switch (command) {
    case PaneCommand::PanelCommand: OnPanelCommand(static_cast<uint8_t>(arg)); return 1;
    case PaneCommand::InfoWindow: N5Click(nullptr); return 1;
    case PaneCommand::Overlay: N13Click(nullptr); return 1;
    case PaneCommand::ReloadData: ReloadData(); return 1;
    case PaneCommand::DrawInfoPanel: MsgPagePaint(); return 1;
    case PaneCommand::HistoryRecall:
        // The argument is an index into HistoryItems. 10 goes through the menu item to choose a
        // date, 0 to 9 recall days directly, and anything else is refused with 0.
        if (arg >= 0 && arg <= 10) {
            if (arg == 10) HistoryRecall(HistoryItems[10]);
            else RecallDays(static_cast<int>(arg));
            return 1;
        }
        return 0;
    case PaneCommand::PriceVolumePage: OnPanelCommand(30); return 1;
    default: return 0;
    }
}

// An unknown query gives 0 as well, so 0 can mean either no overlay or a question this view does
// not answer.
int32_t TRendForm::PaneState(PaneQuery query) {
    switch (query) {
    case PaneQuery::HasOverlay: return HasOverlays() ? 1 : 0;
    default: return 0;
    }
}

void TRendForm::ShiftKeyDown(win::WORD vk) {
    // FormKeyDown takes the key by reference and may change it, so it gets a local copy.
    win::WORD key = vk;
    FormKeyDown(this, key, vcl::TShiftState{vcl::ssShift});
}
