/*
 * Gives each pane of a multi-view page its window, context menu, activation and one-time start,
 * and adds shared view fonts and contract paging for the derived views. Menu commands are posted
 * to the page window with the pane as the parameter, so the page carries them out. A left click
 * goes through MakeActive, which passes the pane's contract and the matching tool groups to the
 * main window. That window is reached through one file-level pointer, which must be set before
 * panes can drive it; without it those steps are skipped. Starting is separate from construction
 * and waits for UM_PANE_START.
 */
#include "views/mvchild.h"

#include <cstring>
#include <string>

#include "formula/formula.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "win/user.h"

using namespace win;

const char kBlankPaneHint[] = "点击鼠标右键，在弹出的菜单中指定窗口内容。";

// These handles are shared by the whole program and null until CreateViewFonts runs. Each later
// run deletes and replaces them, so read the variable when drawing and do not keep a copy of the
// handle.
win::HFONT ViewFont3 = nullptr;
win::HFONT ViewFont4 = nullptr;
win::HFONT ViewFont5 = nullptr;
win::HFONT ViewFont5Zoomed = nullptr;
// First tag of the next pane's block of 16: the first pane gets 1, the second 17, the third 33.
int32_t NextRequestTag = 1;

namespace {

// Not owned here and null until SetPageMainWindow is called, which is why the uses below test it
// first.
PageMainWindow* g_main = nullptr;

HFONT MakeFont(const UserFont& f, int height, const char* face) {
    // The style bits are 1 bold, 2 italic, 4 underline and 8 strikeout, so style 3 gives weight
    // 700 in italics. Callers pass a negative height, which Windows takes as character height, not
    // cell height.
    return CreateFontA(height, 0, 0, 0, (f.style & 1) ? 700 : 400, (f.style & 2) ? 1 : 0, (f.style & 4) ? 1 : 0,
                       (f.style & 8) ? 1 : 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, FF_SWISS, face);
}

std::string FaceOf(const UserFont& f) {
    char face[16];
    // At most 15 bytes are taken and the last byte is set to zero, so a face field that fills its
    // space without a terminator still gives a valid string.
    std::memcpy(face, f.face, 15);
    face[15] = 0;
    return face;
}

// The items of a comma-separated list, each cut to 15 bytes and trimmed.
std::vector<std::string> IndicatorItems(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that a trailing comma still yields a last empty item: "K," gives "K" and
    // "". An empty text gives one empty item, so the result is never an empty vector.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char buf[16];
        GbkCopyTruncated(buf, sizeof buf, item.c_str());
        TrimBlanks(buf);
        out.emplace_back(buf);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The fresh pane data of a new place: the board's tabs and columns, two trend panes, the
// K-line defaults, the information window and the main-chart overlays.
void FillPaneDefaults(MVCDATA_17& d) {
    VIEW_ATTR_15 board;
    FillDefaultViewAttr(kViewBoard, board);
    d.tabCount = board.tabCount;
    for (int i = 0; i < kMaxTabs; ++i) d.tabIds[i] = static_cast<int16_t>(board.tabBlocks[i]);
    d.currentBlock = 0;
    d.columnCount = board.columnCount;
    std::memcpy(d.columnFields, board.columnFields, sizeof d.columnFields);
    d.sortField = 0;
    d.fixedColumns = board.fixedColumns;
    d.trendPaneCount = 2;
    VIEW_ATTR_15 kline;
    FillDefaultViewAttr(kViewKLine, kline);
    d.klinePaneCount = kline.paneCount;
    std::memcpy(d.indicators, kline.paneIndicators, sizeof d.indicators);
    d.property = kline.property;
    d.linkFlag = 0;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    d.infoPanelShown = cfg->GetInt(kDefUiIni, "UI", "InfoVisible", 1) != 0 ? 1 : 0;
    std::string main = cfg->GetString(kDefUiIni, "UI", "MainGraph", "K,MA");
    main.resize(GbkCutLength(main, 255));
    const std::vector<std::string> items = IndicatorItems(main);
    int filled = 0;
    // Item 0 is skipped: with the default "K,MA" only MA is looked up. Unknown names, and
    // indicators whose placement is not 2, are dropped without using up one of the 8 slots.
    for (size_t i = 1; i < items.size() && filled < 8; ++i) {
        if (items[i].empty()) continue;
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByName(items[i].c_str());
        if (!info || info->placement != 2) continue;
        // The slot is cleared first so that no stale bytes follow a short name.
        std::memset(d.mainIndicators[filled], 0, 16);
        GbkCopyTruncated(d.mainIndicators[filled], 16, items[i].c_str());
        ++filled;
    }
}

bool IsChartKind(int k) { return k == kViewTrend || k == kViewKLine; }

}  // namespace

void SetPageMainWindow(PageMainWindow* main) { g_main = main; }
PageMainWindow* GetPageMainWindow() { return g_main; }

void CreateViewFonts() {
    // With a zoom below 1 the zoomed font is the same handle as ViewFont5. The comparison keeps
    // that handle from being deleted twice, and it must run before the loop clears ViewFont5.
    if (ViewFont5Zoomed && ViewFont5Zoomed != ViewFont5) DeleteObject(ViewFont5Zoomed);
    for (HFONT* f : {&ViewFont3, &ViewFont4, &ViewFont5}) {
        if (*f) DeleteObject(*f);
        *f = nullptr;
    }
    ViewFont5Zoomed = nullptr;
    const int zoom = ConfigureMgr::GetInstance()->GetInt(kDefUiIni, "UI", "BSZoom1", 6);
    const UserFont& f3 = UserFontTable[2];
    const UserFont& f4 = UserFontTable[3];
    const UserFont& f5 = UserFontTable[4];
    ViewFont3 = MakeFont(f3, -f3.size, FaceOf(f3).c_str());
    ViewFont4 = MakeFont(f4, -f4.size, FaceOf(f4).c_str());
    ViewFont5 = MakeFont(f5, -f5.size, FaceOf(f5).c_str());
    ViewFont5Zoomed = ViewFont5;
    if (zoom >= 1) {
        const std::string face = FaceOf(f5);
        const bool system = GbkEqualsNoCase(face, "System") || GbkEqualsNoCase(face, "Fixedsys");
        // System and Fixedsys are swapped for Arial and made 3 units taller in the zoomed font.
        // With zoom 6 and size 12, the height is -18 for an ordinary face and -21 for these two.
        const int e = system ? 3 : 0;
        ViewFont5Zoomed = MakeFont(f5, -(zoom + f5.size + e), system ? "Arial" : face.c_str());
    }
}

// ---- TMultiViewChild ------------------------------------------------------------------------

TMultiViewChild::TMultiViewChild(TMultiViewMain* owningPage, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                                 PaneNode* place)
    : vcl::TForm(nullptr) {
    SetBorderStyle(vcl::bsNone);
    SetBorderIcons({});
    Font()->SetName("Tahoma");
    Font()->SetHeight(-11);
    OnClose = vcl::Method(this, &TMultiViewChild::FormClose);
    OnPaint = vcl::Method(this, &TMultiViewChild::FormPaint);
    OnResize = vcl::Method(this, &TMultiViewChild::FormResize);
    SetBounds(0, 0, 0, 0);
    // Must be set before the window handle is created, because CreateParams reads it to choose the
    // child style and the parent.
    page = owningPage;
    node = place;
    history = hist ? hist : new EArray<VIEW_ATTR_15>(20);
    paneData = data;
    requestTag = NextRequestTag;
    NextRequestTag = requestTag + 16;
    if (!paneData) {
        auto fresh = std::make_unique<MVCDATA_17>();
        FillPaneDefaults(*fresh);
        paneData = fresh.get();
        // The place in the page tree takes ownership if it has no data yet; otherwise the pane
        // keeps the data itself. paneData is a plain pointer to it in both cases.
        if (node && !node->paneData) node->paneData = std::move(fresh);
        else ownPaneData_ = std::move(fresh);
    }
    linked = paneData->linkFlag;
    viewAttr.LoadProperty();
    // The loaded property replaces the one in paneData, whether the data was passed in or has just
    // been filled with defaults.
    paneData->property = viewAttr.property;
    viewAttr.kind = 0;
    BuildMenu();
    SetPopupMenu(MVCPM1);
    if (page) {
        page->AddPane(this);
        SetParentWindow(page->Handle());
    }
    SetVisible(true);
    const int one[1] = {1};
    commandStrip = new TMVCmdBox(this, one, 1);
    commandStrip->UpdateColors();
    commandStrip->Redraw();
}

TMultiViewChild::~TMultiViewChild() {
    // The page drops its pointer to this pane before anything else is torn down.
    if (page) page->RemovePane(this);
    // Already null if FormClose ran first, and deleting null does nothing.
    delete commandStrip;
    commandStrip = nullptr;
}

void TMultiViewChild::CreateParams(vcl::TCreateParams& p) {
    vcl::TForm::CreateParams(p);
    if (page) {
        // A form would otherwise be a top-level window, so the popup, caption and sizing bits are
        // removed before WS_CHILD is added.
        p.Style = (p.Style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD | WS_CLIPCHILDREN;
        p.WndParent = page->Handle();
    }
}

void TMultiViewChild::BuildMenu() {
    MVCPM1 = new vcl::TPopupMenu(this);
    auto item = [this](vcl::TMenuItem* parent, const char* caption, win::UINT msg) {
        auto* it = new vcl::TMenuItem(this);
        it->SetCaption(caption);
        // A message of 0 leaves the item without a handler, as submenu parents and separators
        // need. The number is captured by value because the handler runs long after this function
        // has returned.
        if (msg) it->OnClick = [this, msg](vcl::TObject*) { PostToPage(msg); };
        parent->Add(it);
        return it;
    };
    vcl::TMenuItem* top = MVCPM1->Items();
    NMVCShift = item(top, "变换画面(&P)", 0);
    NMVCReport = item(NMVCShift, "报价画面(&P)", UM_SHOW_BOARD);
    N1TStlReport = item(NMVCShift, "期权报价(&O)", UM_SHOW_OPTION_BOARD);
    item(NMVCShift, "-", 0);
    NMVCTick = item(NMVCShift, "闪电图(&T)", UM_SHOW_TICK);
    NMVCMin = item(NMVCShift, "分时图(&M)", UM_SHOW_TREND);
    NMVCDay = item(NMVCShift, "K线图(&K)", UM_SHOW_KLINE);
    item(NMVCShift, "-", 0);
    NMVCBG = item(NMVCShift, "背景资料(&B)", UM_SHOW_F10);
    NMVCNEWS = item(NMVCShift, "新闻画面(&N)", UM_SHOW_NEWS);
    NMVCWeb = item(NMVCShift, "Web页面(&W)", UM_SHOW_WEB);
    item(top, "-", 0);
    NMVCZoom = item(top, "放大          F7", 0);
    // Chooses the message at click time from the current zoomed state, so one item serves both
    // directions.
    NMVCZoom->OnClick = [this](vcl::TObject*) { PostToPage(zoomed ? UM_RESTORE_PANE : UM_ZOOM_PANE); };
    NMVCZoom->SetVisible(false);
    NMVCSplit = item(top, "切分窗口(&D)", 0);
    NHMVCSplit = item(NMVCSplit, "横切(&H)", UM_SPLIT_TOP_BOTTOM);
    NVMVCSplit = item(NMVCSplit, "竖切(&V)", UM_SPLIT_LEFT_RIGHT);
    NMVCClose = item(top, "关闭窗口      Ctrl+F4", UM_CLOSE_PANE);
    MVCPM1->OnPopup = vcl::Method(this, &TMultiViewChild::MVCPM1Popup);
}

void TMultiViewChild::PostToPage(win::UINT msg) {
    // Posted, not sent, so the menu handler returns before the page acts, for instance on a close
    // request. The pane pointer travels in lParam and must still be valid when the message is
    // handled.
    if (page) PostMessageA(page->Handle(), msg, 0, reinterpret_cast<LPARAM>(this));
}

void TMultiViewChild::MVCPM1Popup(vcl::TObject*) {
    NMVCZoom->SetCaption(zoomed ? "还原" : "放大");
    // The web item appears only if the setting is exactly 1; the default of 0 hides it.
    const bool web = ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Option", "EnableCreateWebPage", 0) == 1;
    NMVCWeb->SetEnabled(web);
    NMVCWeb->SetVisible(web);
}

int32_t TMultiViewChild::UpdateQuote(int, const STKPTR&, int32_t, intptr_t) { return 0; }

void TMultiViewChild::ApplyColors() {
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
    Invalidate();
}

int32_t TMultiViewChild::SyncOrderContract() {
    // Returns 0 without a main window; otherwise the result is whatever SetOrderContract reports.
    if (!g_main) return 0;
    return g_main->SetOrderContract(viewAttr.contract.ToStk(), 1, nullptr);
}

void TMultiViewChild::UpdateToolStates() {
    if (g_main) g_main->ReleasePeriodButtons();
}

void TMultiViewChild::MakeActive() {
    const int kind = viewAttr.kind;
    // For a pane that is already active, a click only sends a chart's contract again and takes the
    // keyboard focus. Ranking panes take the focus too but send no contract.
    if (active) {
        if (IsChartKind(kind)) SyncOrderContract();
        // HandleAllocated is tested first because Handle() could otherwise create the window just
        // to ask whether it is visible.
        if ((IsChartKind(kind) || kind == kViewRanking) && HandleAllocated() && IsWindowVisible(Handle()))
            win::SetFocus(Handle());
    } else {
        if (page) page->SetActivePane(this);
        if (g_main) {
            g_main->ShowToolGroup(0, kind == kViewKLine);
            g_main->ShowToolGroup(3, kind == kViewBoard);
            g_main->ShowLineTools(kind == kViewKLine);
            g_main->ShowToolGroup(2, IsChartKind(kind) || kind == kViewBoard || kind == kViewOptionBoard);
        }
        UpdateToolStates();
        if (IsChartKind(kind) || kind == kViewBoard || kind == kViewOptionBoard) SyncOrderContract();
    }
    HotKeysSuspended = 0;
}

void TMultiViewChild::FormClose(vcl::TObject*, vcl::TCloseAction& Action) {
    delete commandStrip;
    commandStrip = nullptr;
    // caFree makes the form destroy itself after closing, so the destructor follows and must
    // accept a strip that is already gone.
    Action = vcl::caFree;
}

void TMultiViewChild::FormResize(vcl::TObject*) { Invalidate(); }

void TMultiViewChild::FormPaint(vcl::TObject*) {
    if (viewAttr.kind != kViewBlank) return;
    HDC dc = Canvas()->Handle();
    RECT client{};
    GetClientRect(Handle(), &client);
    const COLORREF back = SystemColorTable[0] & 0xFFFFFF;
    // The text colour is the complement of the background within 24 bits: 0x000000 gives 0xFFFFFF.
    const COLORREF text = ~back & 0xFFFFFF;
    HBRUSH fill = CreateSolidBrush(back);
    FillRect(dc, &client, fill);
    DeleteObject(fill);
    const int width = client.right - client.left;
    // The text starts at 15 and wraps at 150, or at width - 30 in a pane of 180 or less: a width
    // of 120 gives a right edge of 90.
    RECT r{15, 15, width <= 180 ? width - 30 : 150, 15};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    // This pass draws nothing; it extends r.bottom to the height of the wrapped text, which the
    // drawing call and the frame then use.
    DrawTextA(dc, kBlankPaneHint, -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    DrawTextA(dc, kBlankPaneHint, -1, &r, DT_WORDBREAK | DT_NOPREFIX);
    RECT frame{r.left - 5, r.top - 5, r.right + 5, r.bottom + 5};
    HBRUSH pen = CreateSolidBrush(text);
    // FrameRect draws its border with a brush, and the frame lies 5 pixels outside the measured
    // text.
    FrameRect(dc, &frame, pen);
    DeleteObject(pen);
}

void TMultiViewChild::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        // The flag keeps each mouse move from asking for tracking again. Windows ends a leave
        // request once WM_MOUSELEAVE is delivered, so that case clears the flag and the next move
        // asks anew.
        if (!trackingMouse) {
            trackingMouse = 1;
            TRACKMOUSEEVENT t{};
            t.cbSize = sizeof t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = Handle();
            t.dwHoverTime = 0;
            TrackMouseEvent(&t);
        }
        break;
    case WM_MOUSELEAVE:
        trackingMouse = 0;
        break;
    case WM_LBUTTONDOWN:
        MakeActive();
        break;
    case WM_MOVE:
    case WM_SIZE:
        // Move and size messages can arrive before the constructor has made the strip or after
        // FormClose has deleted it. The strip is kept at the top right: client width 400 and strip
        // width 60 put it at x 340, y 1.
        if (commandStrip && HandleAllocated()) {
            RECT c{};
            GetClientRect(Handle(), &c);
            commandStrip->MoveTo(c.right - commandStrip->stripWidth, c.top + 1);
        }
        break;
    case CM_ACTIVATE:
        // The form's own activation (the main window got the focus back): its OnActivate
        // handler only. The pane's Activate slot is its start, run once by UM_PANE_START.
        if (OnActivate) OnActivate(this);
        m.Result = 0;
        return;
    case UM_PANE_START: {
        m.Result = 0;
        if (started) return;
        // Set before the work below, so a second start message, even one arriving during the
        // repaints, does not run Activate again.
        started = 1;
        if (page) {
            RedrawWindow(page->Handle(), nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW);
            for (int i = page->panes.GetSize() - 1; i >= 0; --i) {
                TMultiViewChild* other = page->panes[i];
                // Lets the sibling panes paint what is pending before Activate, which may take
                // time, begins.
                if (other != this && other->HandleAllocated()) UpdateWindow(other->Handle());
            }
        }
        Activate();
        // Posted after Activate so that the subscription update comes once the pane has been
        // through its start.
        if (g_main) PostMessageA(g_main->MainHandle(), UM_UPDATE_SUBSCRIPTION, 0, 0);
        return;
    }
    default:
        break;
    }
    vcl::TForm::WndProc(m);
}

// ---- TChildView -----------------------------------------------------------------------------

TChildView::TChildView(TMultiViewMain* owningPage, VIEW_ATTR_15*, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                       PaneNode* place)
    : TMultiViewChild(owningPage, data, hist, place) {
    textZoom = 1;
    Font()->SetHeight(-12);
    // Replaces the handler set by the base constructor; the new one calls the base version itself,
    // so the command strip is still deleted.
    OnClose = vcl::Method(this, &TChildView::FormClose);
    CreateViewFonts();
    // Detaches the base menu from right clicks; the menu object itself still exists.
    SetPopupMenu(nullptr);
}

TChildView::~TChildView() { ReleasePaging(); }

void TChildView::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    TMultiViewChild::FormClose(Sender, Action);
    ReleasePaging();
    Action = vcl::caFree;
}

void TChildView::InitAttributes(VIEW_ATTR_15* given, int kind) {
    if (given) {
        // Must come before the copy: AdoptPaging zeroes the paging fields in the given attributes,
        // so viewAttr does not carry a second handle to a list the pane now holds.
        if (kind == kViewTrend || kind == kViewKLine || kind == kViewF10) AdoptPaging(*given);
        viewAttr = *given;
    } else {
        FillDefaultViewAttr(kind, viewAttr);
    }
    // Set last, because both branches overwrite the whole of viewAttr and the requested kind must
    // win over the one in the given attributes.
    viewAttr.kind = static_cast<int16_t>(kind);
}

void TChildView::AdoptPaging(VIEW_ATTR_15& carrier) {
    PagingList* list = PagingListFromHandle(carrier.paging.pagingList);
    const int32_t index = carrier.paging.pagingIndex;
    // The carrier gives up its hold here, so the same attributes passed again cannot hand over the
    // list twice. A carrier without a list leaves the pane's current paging untouched.
    carrier.paging.pagingList = 0;
    carrier.paging.pagingIndex = 0;
    if (!list) return;
    if (list == paging) {
        // The pane already holds this list, so the carrier's extra hold is released and only the
        // position changes.
        ReleasePagingList(list);
    } else {
        ReleasePaging();
        paging = list;
    }
    // Assigned after ReleasePaging, which resets the index to 0.
    pagingIndex = index;
}

void TChildView::ReleasePaging() {
    // Makes repeated calls harmless: FormClose releases the list and the destructor calls this
    // again.
    if (!paging) return;
    PagingList* list = paging;
    paging = nullptr;
    pagingIndex = 0;
    ReleasePagingList(list);
}

bool TChildView::StepPaging(int direction) {
    if (!paging || paging->count < 1) return false;
    // A negative direction steps back; zero or positive steps forward. A negative result means
    // there is nowhere to go, and the position and contract stay as they were.
    const int next = direction < 0 ? PagingPrev(paging, pagingIndex) : PagingNext(paging, pagingIndex);
    if (next < 0) return false;
    pagingIndex = next;
    // Only the stored contract changes here; a true result tells the caller that it differs in
    // position and the view's data has to follow.
    viewAttr.contract = StkRaw::From(paging->items[next]);
    return true;
}
