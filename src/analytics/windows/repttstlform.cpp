/*
 * Shows an option board as three grids side by side, a left and a right side grid around a
 * one-column strike grid, under a painted strip that holds two choosers. The form holds the
 * windows, fonts and brushes, while a TStlBoard holds selection, scroll position, column order and
 * cell contents. Input handlers call the board first, then SyncGrids or LayoutGrids copies its
 * state back into the grids, so the grids are a mirror and not a source. The board answers through
 * the hooks built in MakeHooks, and live quotes pass through MarkQuote and QuoteFrame so that
 * bursts are painted together. The board exists only after the controls and menu are built, and
 * its hooks are emptied in Cleanup because they point back at the form.
 */
#include "analytics/windows/repttstlform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "controls/menuitems.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "vcl/printers.h"
#include "views/adjtitle.h"
#include "views/alarm.h"
#include "views/cmdbox.h"
#include "views/pagemsgs.h"
#include "public/printoutput.h"
#include "views/quotefields.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "views/reportpaint.h"
#include "views/reportscroll.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

// The local static is built on the first call, so code that runs during static initialization also
// gets a finished object. Callers share this one instance by reference, and a change made through
// it is seen by the views that read it later.
OptionBoardServicesT& OptionBoardServices() {
    static OptionBoardServicesT services;
    return services;
}

// Maps the view kind to a lambda that builds the form from the maker's arguments. The lambda hands
// back a raw pointer from new, so whoever asks for the view takes over its lifetime.
void RegisterOptionViews() {
    RegisterViewKind(kViewOptionBoard, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TReportTStl(a.page, a.attr, a.paneData, a.history, a.node);
    });
}

namespace {

// The factory knows the T-board from the start (linked in with anything of the board).
const bool g_tstlRegistered = (RegisterOptionViews(), true);

// The style is a bit set: 1 bold, 2 italic, 4 underline, 8 strikeout, so style 5 gives weight 700
// with underline. A negative height asks GDI for a character height, a positive one for a cell
// height. The caller owns the handle and must delete it.
win::HFONT TstlFormMakeFont(const UserFont& u, int height, const char* face) {
    return win::CreateFontA(height, 0, 0, 0, (u.style & 1) ? 700 : 400, (u.style & 2) ? 1 : 0, (u.style & 4) ? 1 : 0,
                            (u.style & 8) ? 1 : 0, win::DEFAULT_CHARSET, win::OUT_DEFAULT_PRECIS,
                            win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY, win::FF_SWISS, face);
}

// Measures in the given font, or in whatever font the DC already holds when the handle is null.
// The former font is put back so that the measured one is not left selected, which would keep it
// from being deleted later.
win::SIZE TstlFormExtent(win::HDC dc, win::HFONT font, const char* text) {
    win::SIZE size{};
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    if (old) win::SelectObject(dc, old);
    return size;
}

// Common start state of the three grids. Default drawing is off, so cells appear only through the
// OnDrawCell handlers. The counts and sizes here are placeholders that SyncGrids replaces; two
// rows are the least that leave a data row under the fixed header.
zqctl::TMsgDrawGrid* TstlFormGrid(vcl::TWinControl* parent) {
    auto* g = new zqctl::TMsgDrawGrid(parent);
    g->SetParent(parent);
    g->SetBorderStyle(vcl::bsNone);
    g->SetColor(vcl::TColor(0));
    g->SetScrollBars(vcl::ssNone);
    g->DefaultDrawing = false;
    g->SetColCount(9);
    g->SetDefaultColWidth(80);
    g->SetDefaultRowHeight(20);
    g->SetFixedCols(0);
    g->SetFixedRows(1);
    g->SetRowCount(2);
    return g;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------------

TReportTStl::TReportTStl(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                         PaneNode* place)
    : TChildView(owningPage, attr, data, hist, place) {
    // The order of construction matters: the menu attaches itself to the grids, so BuildForm comes
    // first, and board_ stays null until both are done. LayoutGrids, SyncGrids and FormResize test
    // board_ because control events can arrive before it exists.
    viewAttr.kind = kViewOptionBoard;
    if (PageMainWindow* m = GetPageMainWindow()) mainHandle_ = m->MainHandle();
    BuildForm();
    BuildMenu();
    // Attributes of another view kind are not taken over as a whole. Such a view passes on its
    // contract alone, and the rest starts from zero.
    VIEW_ATTR_15* given = attr && attr->kind == kViewOptionBoard ? attr : nullptr;
    VIEW_ATTR_15 start(VIEW_ATTR_15::Zero{});
    if (given) start = *given;
    else if (attr) start.contract = attr->contract;
    start.kind = kViewOptionBoard;
    board_ = std::make_unique<TStlBoard>(&start, uint32_t(requestTag), MakeHooks());
    // A missing gridLines service counts as lines off.
    board_->ShowGridLines = OptionBoardServices().gridLines && OptionBoardServices().gridLines() ? 1 : 0;
    if (HookBoardScrollBar(ScrollBar2->Handle(), mainHandle_)) scrollHooked_ = true;
    // viewAttr is a copy of the board's attributes, not a reference. Code that changes the board
    // must copy them again, or the page goes on seeing the old state.
    viewAttr = board_->Attr();
    // This also creates the fonts and does the first layout, so it has to follow the creation of
    // the board, which receives the font metrics.
    ApplyColors();
    UpdateMenuCaptions();
}

TReportTStl::~TReportTStl() { Cleanup(); }

// Runs from FormClose and again from the destructor; closed_ makes the second run do nothing. The
// flag is set first, so handlers that fire during the teardown see a closed view and return.
void TReportTStl::Cleanup() {
    if (closed_) return;
    closed_ = true;
    if (Timer1) Timer1->SetEnabled(false);
    if (scrollHooked_ && ScrollBar2) {
        // The hook is taken off while the scroll bar still exists, since its window handle is
        // needed for that.
        UnhookBoardScrollBar(ScrollBar2->Handle());
        scrollHooked_ = false;
    }
    DeleteFonts();
    // The hooks capture this form by pointer. Swapping in an empty set cuts the board's way back
    // to it.
    if (board_) board_->hooks() = TStlHooks{};
}

void TReportTStl::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    Cleanup();
    TChildView::FormClose(Sender, Action);
    // Set after the base class has run, so this value is the one that stays: closing frees the
    // form instead of hiding it.
    Action = vcl::caFree;
}

// Creates the controls and wires their events. The side bars are aligned by the VCL, but the grids
// are not aligned: LayoutGrids places them by hand from the board's numbers.
void TReportTStl::BuildForm() {
    OnClose = vcl::Method(this, &TReportTStl::FormClose);
    OnResize = vcl::Method(this, &TReportTStl::FormResize);
    OnMouseDown = vcl::Method(this, &TReportTStl::FormMouseDown);
    OnDblClick = vcl::Method(this, &TReportTStl::FormDblClick);
    SetColor(vcl::TColor(0));

    ScrollBar1 = new vcl::TScrollBar(this);
    ScrollBar1->SetParent(this);
    ScrollBar1->SetKind(vcl::sbHorizontal);
    ScrollBar1->SetAlign(vcl::alBottom);
    ScrollBar1->SetHeight(17);
    ScrollBar1->SetTabStop(false);
    ScrollBar1->OnScroll = vcl::Method(this, &TReportTStl::ScrollBar1Scroll);
    // The vertical bar sits in a panel together with a 17-pixel block above it. LayoutGrids shows
    // or hides the panel, which takes both along.
    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBevelOuter(vcl::bvNone);
    Panel1->SetCaption("");
    Panel1->SetWidth(17);
    Panel1->SetAlign(vcl::alRight);
    Panel2 = new vcl::TPanel(Panel1);
    Panel2->SetParent(Panel1);
    Panel2->SetBevelOuter(vcl::bvNone);
    Panel2->SetCaption("");
    Panel2->SetHeight(17);
    Panel2->SetAlign(vcl::alTop);
    ScrollBar2 = new vcl::TScrollBar(Panel1);
    ScrollBar2->SetParent(Panel1);
    ScrollBar2->SetKind(vcl::sbVertical);
    ScrollBar2->SetAlign(vcl::alClient);
    ScrollBar2->LargeChange = 100;
    ScrollBar2->SetTabStop(false);
    ScrollBar2->OnScroll = vcl::Method(this, &TReportTStl::ScrollBar2Scroll);

    // XPComboBox2 lists the products and XPComboBox1 the months. The positions given here are
    // provisional: PaintTopStrip sets Left while it lays out the strip, and LayoutGrids sets Top.
    XPComboBox2 = new zqctl::TXPComboBox(this);
    XPComboBox2->SetParent(this);
    XPComboBox2->SetStyle(vcl::csDropDownList);
    XPComboBox2->SetBounds(80, 8, 70, 24);
    XPComboBox2->OnChange = vcl::Method(this, &TReportTStl::XPComboBox2Change);
    XPComboBox2->OnExit = vcl::Method(this, &TReportTStl::XPComboBoxExit);
    XPComboBox1 = new zqctl::TXPComboBox(this);
    XPComboBox1->SetParent(this);
    XPComboBox1->SetStyle(vcl::csDropDownList);
    XPComboBox1->SetBounds(160, 8, 90, 24);
    XPComboBox1->OnChange = vcl::Method(this, &TReportTStl::XPComboBox1Change);
    XPComboBox1->OnExit = vcl::Method(this, &TReportTStl::XPComboBoxExit);

    DrawGrid1 = TstlFormGrid(this);
    DrawGrid1->SetOptions({vcl::goColSizing, vcl::goColMoving});
    DrawGrid1->Font()->SetName("黑体");
    DrawGrid1->Font()->SetHeight(-15);
    // The middle grid has a single column whose width comes from the layout, so it does not offer
    // column sizing as the side grids do.
    DrawMidGrid1 = TstlFormGrid(this);
    DrawMidGrid1->SetOptions({vcl::goColMoving});
    DrawMidGrid1->SetColCount(1);
    DrawGrid2 = TstlFormGrid(this);
    DrawGrid2->SetOptions({vcl::goColSizing, vcl::goColMoving});
    DrawGrid2->Font()->SetName("Tahoma");
    DrawGrid2->Font()->SetHeight(-12);
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawMidGrid1, DrawGrid2}) {
        g->OnKeyDown = vcl::Method(this, &TReportTStl::DrawGrid1KeyDown);
        g->OnLButtonDown = vcl::Method(this, &TReportTStl::DrawGrid1LButtonDown);
        g->OnSelectCell = vcl::Method(this, &TReportTStl::DrawGrid1SelectCell);
        // The grid's own window procedure is saved before it is replaced, and the lambda passes on
        // whatever it does not handle. Losing it would stop the grid from painting and taking
        // input.
        vcl::TWndMethod proc = g->WindowProc;
        // The wheel behaves as the arrow keys.
        g->WindowProc = [g, proc](vcl::TMessage& m) {
            if (m.Msg == win::WM_MOUSEWHEEL) {
                // The high word of WParam is a signed distance. Without the cast through int16_t,
                // a turn towards the user such as 0xFF88 would read as 65416 instead of -120 and
                // go up. A message gives one key press, whatever the size of the distance.
                const int delta = int(int16_t(win::HIWORD(win::DWORD(m.WParam))));
                win::PostMessageA(g->Handle(), win::WM_KEYDOWN, delta < 0 ? win::VK_DOWN : win::VK_UP, 0);
                m.Result = 1;
                return;
            }
            proc(m);
        };
    }
    // Both side grids share one draw handler, which tells them apart by Sender.
    DrawGrid1->OnDrawCell = vcl::Method(this, &TReportTStl::DrawGrid1DrawCell);
    DrawGrid2->OnDrawCell = vcl::Method(this, &TReportTStl::DrawGrid1DrawCell);
    DrawMidGrid1->OnDrawCell = vcl::Method(this, &TReportTStl::DrawMidGrid1DrawCell);
    // Set on the left grid alone: the handler paints the area between its last column and its
    // right edge.
    DrawGrid1->OnPainted = vcl::Method(this, &TReportTStl::DrawGrid1Painted);
    DrawGrid1->OnDblClick = vcl::Method(this, &TReportTStl::DrawGrid1DblClick);
    DrawGrid2->OnDblClick = vcl::Method(this, &TReportTStl::DrawGrid2DblClick);
    DrawMidGrid1->OnDblClick = vcl::Method(this, &TReportTStl::DrawMidGrid1DblClick);
    DrawGrid1->OnColumnMoved = vcl::Method(this, &TReportTStl::DrawGrid1ColumnMoved);
    DrawGrid2->OnColumnMoved = vcl::Method(this, &TReportTStl::DrawGrid2ColumnMoved);
    DrawGrid1->OnColWidthsChanged = vcl::Method(this, &TReportTStl::DrawGrid1ColWidthsChanged);
    DrawGrid2->OnColWidthsChanged = vcl::Method(this, &TReportTStl::DrawGrid1ColWidthsChanged);

    Timer1 = new vcl::TTimer(this);
    // The board gets its TimerTick about ten times a second.
    Timer1->SetInterval(100);
    Timer1->OnTimer = vcl::Method(this, &TReportTStl::Timer1Timer);
}

// P1 and A1 are parents of submenus and have no handler of their own; the children of A1 are made
// when the menu opens. Manual hotkeys keep the VCL from adding or changing the & letters in the
// captions.
void TReportTStl::BuildMenu() {
    PopupMenu1 = new vcl::TPopupMenu(this);
    PopupMenu1->AutoHotkeys = vcl::maManual;
    PopupMenu1->OnPopup = vcl::Method(this, &TReportTStl::PopupMenu1Popup);
    vcl::TMenuItem* root = PopupMenu1->Items();
    P1 = AddMenuItem(this, root, "变换画面(&P)");
    // The view changes are posted, not sent, so the page acts on them after this click handler has
    // returned.
    TROToP = AddMenuItem(this, P1, "报价画面(&P)", [this](vcl::TObject*) { PostToPage(UM_SHOW_BOARD); });
    T1 = AddMenuItem(this, P1, "闪电图(&T)", [this](vcl::TObject*) { PostToPage(UM_SHOW_TICK); });
    M1 = AddMenuItem(this, P1, "分时图(&M)", [this](vcl::TObject*) { PostToPage(UM_SHOW_TREND); });
    KK1 = AddMenuItem(this, P1, "K线图(&K)", [this](vcl::TObject*) { PostToPage(UM_SHOW_KLINE); });
    AddMenuItem(this, P1, "-");
    N6 = AddMenuItem(this, P1, "新闻资讯      F9", [this](vcl::TObject*) { PostToPage(UM_SHOW_NEWS); });
    AddMenuItem(this, root, "-");
    A1 = AddMenuItem(this, root, "加入自选      Ctrl+Z");
    N8 = AddMenuItem(this, root, "加入预警(&A)", vcl::Method(this, &TReportTStl::N8Click));
    N9 = AddMenuItem(this, root, "删除(&D)");
    N9->SetVisible(false);
    H1 = AddMenuItem(this, root, "隐藏(&H)");
    H1->SetVisible(false);
    W1 = AddMenuItem(this, root, "取消隐藏(&W)");
    W1->SetVisible(false);
    AddMenuItem(this, root, "-");
    N10 = AddMenuItem(this, root, "编辑栏目(&E)", vcl::Method(this, &TReportTStl::N10Click));
    NSync = AddMenuItem(this, root, "联动(&S)", vcl::Method(this, &TReportTStl::NSyncClick));
    NSync->SetVisible(false);
    N11 = AddMenuItem(this, root, "打印(&P)", vcl::Method(this, &TReportTStl::N11Click));
    AddMenuItem(this, root, "-");
    O1 = AddMenuItem(this, root, "属性(&O)", vcl::Method(this, &TReportTStl::O1Click));
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawMidGrid1, DrawGrid2}) g->SetPopupMenu(PopupMenu1);
}

// Builds the board's callbacks into the form, the page and the shared services. A service is
// tested before it is called, so a missing one reads as false or does nothing. The lambdas that
// capture this are valid until Cleanup replaces the set.
TStlHooks TReportTStl::MakeHooks() {
    TStlHooks h;
    h.infoClientExists = [] { return BoardServices().infoClientExists && BoardServices().infoClientExists(); };
    // The page gives a replacing view the tag of the pane it replaces after construction: the
    // request carries the tag the pane holds now.
    h.requestSortData = [this](const ReportSortRequest& r) {
        // The request arrives as const, so the tag is changed in a copy.
        ReportSortRequest mine = r;
        mine.requestTag = uint32_t(requestTag);
        if (BoardServices().requestSortData) BoardServices().requestSortData(mine);
    };
    h.updateSubscription = [this] { PostToMain(UM_UPDATE_SUBSCRIPTION); };
    h.refreshAll = [this] { RefreshAll(); };
    // repaintRow paints at once, while quoteRow and quoteRefreshAll below only note what changed
    // and leave the painting to the next quote frame. Frequent updates belong on the second path.
    h.repaintRow = [this](int row, int side) { RepaintRow(row, side); };
    h.quoteRow = [this](int row, int side) { MarkQuote(row, side, false); };
    h.quoteRefreshAll = [this] { MarkQuote(0, 0, true); };
    h.repaintStrikeCell = [this](int row) { RepaintStrikeCell(row); };
    h.paintTopStrip = [this] { PaintTopStrip(); };
    h.focusSide = [this](int side) {
        zqctl::TMsgDrawGrid* g = side == 1 ? DrawGrid2 : DrawGrid1;
        // Side 1 is the right grid and other values fall to the left one. The visibility test
        // keeps a hidden view from pulling the keyboard focus away from the window in use.
        if (g && g->HandleAllocated() && IsWindowVisible(Handle())) win::SetFocus(g->Handle());
    };
    h.syncOrderContract = [this] { SyncOrderContract(); };
    h.postOpenView = [](VIEW_ATTR_15* a) { return BoardServices().postOpenView && BoardServices().postOpenView(a); };
    h.trendFirst = [] { return BoardServices().trendFirst && BoardServices().trendFirst(); };
    h.broadcast = [](int code, const STKPTR& c, int p1, int p2) {
        if (BoardServices().broadcast) BoardServices().broadcast(code, c, p1, p2);
    };
    // True only if the page shows some pane zoomed and that pane is not this view.
    h.otherPaneZoomed = [this] { return page && page->zoomedPane && page->zoomedPane != this; };
    return h;
}

// Sends the message with this view in lParam, so the page can tell which pane asked. Without a
// page nothing is posted.
void TReportTStl::PostToPage(win::UINT msg) {
    if (page) win::PostMessageA(page->Handle(), msg, 0, reinterpret_cast<win::LPARAM>(this));
}

void TReportTStl::PostToMain(win::UINT msg) {
    win::HWND main = mainHandle_;
    // The handle kept from construction is empty if there was no main window then, so it is looked
    // up again. If there is still none, the message is dropped.
    if (!main)
        if (PageMainWindow* m = GetPageMainWindow()) main = m->MainHandle();
    if (main) win::PostMessageA(main, msg, 0, 0);
}

// ---- fonts and layout ---------------------------------------------------------------------------

void TReportTStl::DeleteFonts() {
    // The handles are nulled after deletion, so the function can be called repeatedly, as
    // MakeFonts and Cleanup do.
    for (win::HFONT* f : {&NameFont, &DataFont, &HeaderFont, &BidAskFont}) {
        if (*f) win::DeleteObject(*f);
        *f = nullptr;
    }
}

// Rebuilds the four fonts from the user table and the zoom step, measures them and gives the sizes
// to the board. It needs board_, and the grids keep their old sizes until LayoutGrids runs after
// it.
void TReportTStl::MakeFonts() {
    DeleteFonts();
    const int z = board_->Attr().zoomStep;
    // A size below 1 counts as unset and becomes 12.
    auto size = [](const UserFont& u) { return u.size >= 1 ? int(u.size) : 12; };
    // The length is bounded by the array, so a face name that fills it without a terminating zero
    // is still read correctly.
    auto face = [](const UserFont& u) { return std::string(u.face, ::strnlen(u.face, sizeof u.face)); };
    // The table is addressed by numbers that start at 1, hence the subtraction.
    const UserFont& name = UserFontTable[12 - 1];
    const UserFont& data = UserFontTable[13 - 1];
    const UserFont& header = UserFontTable[17 - 1];
    // The zoom step shifts the size by one less than its value: size 14 gives height -14 at step 1
    // and -16 at step 3.
    NameFont = TstlFormMakeFont(name, -(size(name) + z - 1), face(name).c_str());
    DataFont = TstlFormMakeFont(data, -(size(data) + z - 1), face(data).c_str());
    HeaderFont = TstlFormMakeFont(header, -(size(header) + z - 1), face(header).c_str());
    const std::string f = face(data);
    // For these two face names the selected row's font is made in Arial and 3 units larger, while
    // DataFont keeps the name the user chose.
    const bool system = GbkEqualsNoCase(f, "System") || GbkEqualsNoCase(f, "Fixedsys");
    const int zoom = std::clamp(SelectedRowZoom, 0, 100);
    // With size 12, step 1 and a row zoom of 4 the height is -16, or -19 for the two names tested
    // above.
    BidAskFont = TstlFormMakeFont(data, -((system ? 3 : 0) + size(data) + z + zoom - 1), system ? "Arial" : f.c_str());
    // Before the window has a handle, GetDC gets null and returns the screen's DC, so measuring
    // works during construction too.
    win::HWND w = HandleAllocated() ? Handle() : nullptr;
    win::HDC dc = win::GetDC(w);
    TStlMetrics m;
    const win::SIZE h = TstlFormExtent(dc, HeaderFont, "字"), n = TstlFormExtent(dc, NameFont, "字");
    const win::SIZE d = TstlFormExtent(dc, DataFont, "8"), b = TstlFormExtent(dc, BidAskFont, "8");
    // The header is measured with an arrow behind it, so the strike column's width has room for
    // the arrow.
    const std::string strike = std::string(kTStlStrikeHeader) + "↓";
    m.headerCharWidth = h.cx;
    m.headerCharHeight = h.cy;
    m.nameCharWidth = n.cx;
    m.nameCharHeight = n.cy;
    m.dataDigitWidth = d.cx;
    m.dataDigitHeight = d.cy;
    m.bidAskDigitWidth = b.cx;
    m.strikeHeaderWidth = TstlFormExtent(dc, HeaderFont, strike.c_str()).cx;
    win::ReleaseDC(w, dc);
    board_->SetMetrics(m);
    // The factor is worked out from the measured heights, so it has to be renewed whenever the
    // fonts are.
    SelectedRowHeightFactor = SelectedRowFactor(SelectedRowZoom, n.cy, h.cy, d.cy, b.cy);
}

// The board computes the geometry from the client size and the form applies it. The two 17s match
// the thickness given to the scroll bars in BuildForm; change them together. Without a window
// handle there is no client size, and nothing happens.
void TReportTStl::LayoutGrids() {
    if (!board_ || !HandleAllocated()) return;
    win::RECT client{};
    win::GetClientRect(Handle(), &client);
    const TStlLayout& L = board_->LayoutGrids(client.right, client.bottom, 17, 17);
    const int top = board_->TopStripHeight;
    // Centres the choosers in the strip: a strip of 40 and a box of 24 give 8. A strip lower than
    // the box gives 0 instead of a negative top.
    const int comboTop = std::max(0, (top - XPComboBox1->Height()) / 2);
    XPComboBox1->SetTop(comboTop);
    XPComboBox2->SetTop(comboTop);
    XPComboBox2->SetHeight(XPComboBox1->Height());
    ScrollBar1->SetVisible(L.hBar);
    Panel1->SetVisible(L.vBar);
    // Widths and heights are held at 1 or more, so a very small window does not give a grid an
    // empty or negative size.
    DrawGrid1->SetBounds(0, top, std::max(1, L.sideWidth), std::max(1, L.gridHeight));
    DrawMidGrid1->SetBounds(L.sideWidth, top, std::max(1, L.midWidth), std::max(1, L.gridHeight));
    DrawGrid2->SetBounds(L.sideWidth + L.midWidth, top, std::max(1, L.sideWidth), std::max(1, L.gridHeight));
    if (L.hBar) {
        ScrollBar1->SetMin(0);
        // The VCL refuses a Max below the current page size. With an old page of 50 and a new Max
        // of 30 the next call would raise an error, so the page goes to 0 first and gets its real
        // value after Max.
        ScrollBar1->SetPageSize(0);
        ScrollBar1->SetMax(std::max(1, L.hMax));
        ScrollBar1->SetPageSize(std::min(L.hPage, std::max(1, L.hMax)));
        ScrollBar1->LargeChange = std::max(1, L.hLarge);
        ScrollBar1->SmallChange = std::max(1, L.hSmall);
    }
    if (L.vBar) {
        ScrollBar2->SetMin(0);
        // Same order as for the horizontal bar: page to 0, then Max, then the page.
        ScrollBar2->SetPageSize(0);
        ScrollBar2->SetMax(std::max(1, L.vMax));
        ScrollBar2->SetPageSize(std::min(L.vPage, std::max(1, L.vMax)));
        ScrollBar2->LargeChange = std::max(1, L.vLarge);
        ScrollBar2->SmallChange = std::max(1, L.vSmall);
    }
    // Comes last, since it reads the new layout's widths and places the scroll thumbs in the
    // ranges just set.
    SyncGrids();
}

// Copies the board's counts, sizes and scroll position into the grids, writing a value only where
// it differs, which saves needless repaints and events. While syncing_ is set, calls back into
// this function return at once, selections by the grids are let through and width events are
// ignored.
void TReportTStl::SyncGrids() {
    if (!board_ || syncing_) return;
    syncing_ = true;
    TStlBoard& b = *board_;
    const int cols = std::max(1, b.ColumnCount);
    // An empty board still gets two rows, because a grid with one fixed row needs another one
    // beside it.
    const int rows = std::max(2, b.GridRowCount());
    const int rh = std::max(1, b.DefaultRowHeight());
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawGrid2, DrawMidGrid1}) {
        // Tag 1 marks a grid that is being changed by this code. DrawGrid1ColWidthsChanged reads
        // it, so these widths are not taken for a drag by the user.
        g->Tag = 1;
        const bool mid = g == DrawMidGrid1;
        const int c = mid ? 1 : cols;
        if (g->ColCount() != c) g->SetColCount(c);
        // At least one column must stay scrollable: with one column and one fixed column asked
        // for, the result is 0.
        const int fixed = mid ? 0 : std::min(b.FixedColumns, c - 1);
        if (g->FixedCols() != fixed) g->SetFixedCols(fixed);
        if (g->RowCount() != rows) g->SetRowCount(rows);
        if (g->DefaultRowHeight() != rh) g->SetDefaultRowHeight(rh);
        if (mid) {
            const int w = std::max(1, b.Layout().midWidth);
            if (g->ColWidths(0) != w) g->SetColWidths(0, w);
        } else {
            for (int k = 0; k < c; ++k) {
                const int w = std::max(1, b.ColumnPixels(k));
                if (g->ColWidths(k) != w) g->SetColWidths(k, w);
            }
        }
        // Row heights follow the default height, because in the VCL a new default resets the
        // heights of single rows.
        for (int r = 0; r < rows; ++r) {
            const int want = b.RowHeight(r);
            if (g->RowHeights(r) != want) g->SetRowHeights(r, want);
        }
        // Row 0 is the fixed header, so the first scrolling row is 1 or higher. The upper bound
        // holds when the list has become shorter.
        const int top = std::clamp(b.TopRow(), 1, rows - 1);
        if (g->TopRow() != top) g->SetTopRow(top);
        if (!mid) {
            const int left = std::clamp(b.LeftColumn, fixed, c - 1);
            if (g->LeftCol() != left) g->SetLeftCol(left);
        }
        g->Tag = 0;
    }
    SyncHScrollBar();
    SyncVScrollBar();
    viewAttr = b.Attr();
    syncing_ = false;
}

// A hidden bar may still hold an old range, so its position is left alone until LayoutGrids shows
// it again.
void TReportTStl::SyncHScrollBar() {
    if (ScrollBar1->Visible()) ScrollBar1->SetPosition(board_->HScrollPosition());
}

void TReportTStl::SyncVScrollBar() {
    // Tests the panel, because that is what LayoutGrids hides; ScrollBar2 keeps its own visible
    // flag.
    if (Panel1->Visible()) ScrollBar2->SetPosition(board_->VScrollPosition());
}

// Fills both choosers from the board. A list is rebuilt only if its count or one of its strings
// differs, so an unchanged box keeps its items.
void TReportTStl::SyncChoosers() {
    TStlBoard& b = *board_;
    auto fill = [](zqctl::TXPComboBox* box, const std::vector<std::string>& items, int index) {
        auto change = box->OnChange;
        // The handler is detached while the box is changed. Otherwise filling it could run the
        // change handler, which selects in the board and calls this function again.
        box->OnChange = nullptr;
        bool same = box->Items()->Count() == int(items.size());
        for (int i = 0; same && i < int(items.size()); ++i) same = box->Items()->Strings(i) == items[size_t(i)];
        if (!same) {
            box->Items()->Clear();
            for (const std::string& s : items) box->Items()->Add(s);
        }
        // Set after the items, since clearing the list loses the selection.
        if (box->ItemIndex() != index) box->SetItemIndex(index);
        box->OnChange = change;
    };
    fill(XPComboBox2, b.Products(), b.ProductIndex());
    fill(XPComboBox1, b.Months(), b.MonthIndex());
}

// ---- pane slots ---------------------------------------------------------------------------------

int32_t TReportTStl::UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    // The caller gets 1 whether or not the view is closed. The board's own answer is used here
    // only to decide about code 15.
    if (closed_) return 1;
    const int32_t r = board_->UpdateQuote(code, contract, p1, p2);
    // New fonts change the metrics, so fonts, layout and painting follow in that order.
    if (code == 15 && r == 2) {
        MakeFonts();
        LayoutGrids();
        RefreshAll();
    }
    // After code 10 the product and month lists are read again before the layout.
    if (code == 10) {
        SyncChoosers();
        LayoutGrids();
        RefreshAll();
    }
    viewAttr = board_->Attr();
    return 1;
}

// FormResize does nothing until the board's Activated is set, so sizes that changed before then
// are caught up with here.
void TReportTStl::Activate() {
    if (closed_) return;
    board_->Activate();
    SyncChoosers();
    LayoutGrids();
    RefreshAll();
    viewAttr = board_->Attr();
}

// If the board refuses the contract, the choosers, grids and viewAttr stay as they were.
bool TReportTStl::SetCurrentOption(const STKPTR& contract) {
    if (!board_->SetCurrentOption(contract)) return false;
    SyncChoosers();
    LayoutGrids();
    RefreshAll();
    viewAttr = board_->Attr();
    return true;
}

// The board's copy is loaded and then only the property part is copied to viewAttr, so both hold
// the same settings.
void TReportTStl::ReloadUIProperty() {
    board_->Attr().LoadProperty();
    viewAttr.property = board_->Attr().property;
}

// Despite its name it renews the fonts as well, and they come first because LayoutGrids at the end
// uses their metrics. commandStrip may be absent.
void TReportTStl::ApplyColors() {
    MakeFonts();
    const vcl::TColor background(UserColor(17));
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawMidGrid1, DrawGrid2}) {
        g->SetFixedColor(vcl::TColor(UserColor(34)));
        g->SetColor(background);
        g->Canvas()->Pen()->SetColor(vcl::TColor(UserColor(26)));
    }
    SetColor(background);
    Panel1->SetColor(background);
    Panel2->SetColor(background);
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::CollectContracts(std::set<STKMS>& contracts) {
    // The row count includes the header, so 11 rows belong to 10 map entries. A difference means
    // the grid does not match the board yet, and nothing is added. An empty board also ends here:
    // its two rows give 1 against 0.
    if (DrawGrid1->RowCount() - 1 != int(board_->RowMap.size())) return;
    board_->CollectContracts(contracts);
}

void TReportTStl::UpdateMenuCaptions() {
    const ReportMenuCaptions c = BoardMenuCaptions();
    if (N6) N6->SetCaption(c.news);
    if (A1) A1->SetCaption(c.addToUserBlock);
    if (N8) N8->SetCaption(c.alarm);
    TChildView::UpdateMenuCaptions();
}

// Returns 0 when there is no main window.
int32_t TReportTStl::SyncOrderContract() {
    PageMainWindow* m = GetPageMainWindow();
    return m ? m->SetOrderContract(board_->Contract(), 1, nullptr) : 0;
}

void TReportTStl::UpdateToolStates() {
    if (PageMainWindow* m = GetPageMainWindow()) m->PressCycleButton(PageMainWindow::CycleButton::Report);
}

bool TReportTStl::PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) {
    // The list is copied and then released, so it must not be used after that. On failure both
    // output arguments stay untouched.
    int32_t at = 0;
    PagingList* list = board_->GetContractList(at);
    if (!list) return false;
    contracts.assign(list->items, list->items + list->count);
    index = at;
    ReleasePagingList(list);
    return true;
}

// ---- painting -----------------------------------------------------------------------------------

void TReportTStl::MarkQuote(int row, int side, bool refresh) {
    // Notes a changed row or a full refresh. If quoteFrame_ allows painting now, the frame is
    // drawn at once; otherwise the notes stay until UM_TSTL_QUOTE_FRAME reaches WndProc. Three
    // quotes for row 5 on side 0 leave one entry, so the row is painted once.
    if (closed_) return;
    if (refresh) framedRefresh_ = true;
    else if (std::find(framedRows_.begin(), framedRows_.end(), std::make_pair(row, side)) == framedRows_.end())
        framedRows_.emplace_back(row, side);
    if (quoteFrame_.Now(HandleAllocated() ? Handle() : nullptr, UM_TSTL_QUOTE_FRAME)) QuoteFrame();
}

void TReportTStl::QuoteFrame() {
    quoteFrame_.Done();
    // The notes are moved out before painting, so marks made while it runs collect for the next
    // frame instead of changing the list being walked.
    std::vector<std::pair<int, int>> rows;
    rows.swap(framedRows_);
    const bool refresh = framedRefresh_;
    framedRefresh_ = false;
    if (closed_) return;
    if (refresh) {
        RefreshAll();  // every row with it
        return;
    }
    for (const auto& [row, side] : rows) RepaintRow(row, side);
}

// The grids are synchronised before they are invalidated, so their later paint messages already
// find the right counts and scroll position. The strip has no control of its own and is painted
// directly.
void TReportTStl::RefreshAll() {
    if (closed_ || !DrawGrid1) return;
    SyncGrids();
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawMidGrid1, DrawGrid2}) g->Invalidate();
    PaintTopStrip();
}

// Side numbers used throughout: 0 left, 1 right, 2 middle. An unknown sender counts as left.
int TReportTStl::SideOf(vcl::TObject* sender) const {
    if (sender == DrawGrid2) return 1;
    if (sender == DrawMidGrid1) return 2;
    return 0;
}

// Paints one cell in layers: background, optional fill, text, grid lines, frame. Later layers
// cover earlier ones, so the order counts. Both the grids' draw events and the direct repaints end
// here, which keeps them alike.
void TReportTStl::PaintLook(win::HDC dc, const TStlCellLook& look, const win::RECT& R, int side, int column) {
    if (!look.draw) return;
    win::RECT fill = R;
    // The look carries either a finished colour or an index into the user's colours; rgb tells
    // which.
    const uint32_t bg = look.rgb ? look.backgroundRgb : UserColor(look.background);
    win::HBRUSH brush = win::CreateSolidBrush(bg);
    win::FillRect(dc, &fill, brush);
    win::DeleteObject(brush);
    // Without textShown the cell ends here as bare background, with neither lines nor frame.
    if (!look.textShown) return;
    if (look.fill) {
        win::HBRUSH f = win::CreateSolidBrush(UserColor(look.fill));
        win::FillRect(dc, &R, f);
        win::DeleteObject(f);
    }
    win::SetBkMode(dc, win::TRANSPARENT);
    win::HFONT font = DataFont;
    switch (look.font) {
    case TStlFont::Name: font = NameFont; break;
    case TStlFont::Header: font = HeaderFont; break;
    case TStlFont::BidAsk: font = BidAskFont; break;
    default: break;
    }
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    if (look.twoValue) {
        DrawTwoColorText(dc, R, UserColor(look.textColour), UserColor(look.colour2), look.text.c_str(),
                         look.text2.c_str(), 2, 0);
    } else {
        win::SetTextColor(dc, UserColor(look.textColour));
        DrawCellText(dc, R, look.text.c_str(), side == 2 ? 0 : 2, 0, true);
    }
    if (old) win::SelectObject(dc, old);
    if (board_->ShowGridLines) {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, UserColor(26));
        win::HGDIOBJ op = win::SelectObject(dc, pen);
        win::MoveToEx(dc, R.left, R.bottom - 1, nullptr);
        win::LineTo(dc, R.right - 1, R.bottom - 1);
        // LineTo leaves out its end point, so the line aims one pixel above the cell to reach the
        // top pixel too.
        win::LineTo(dc, R.right - 1, R.top - 1);
        win::SelectObject(dc, op);
        win::DeleteObject(pen);
    }
    // The selected row's frame runs across all three grids, so a cell draws only its part: the
    // first cell of the left grid is open to the right, the last cell of the right grid is open to
    // the left, and those between have a top and a bottom line.
    if (look.frame) {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, win::RGB(255, 255, 0));
        win::HGDIOBJ op = win::SelectObject(dc, pen);
        const int L = R.left, T = R.top, Rt = R.right, B = R.bottom;
        if (side == 0 && column == 0) {
            win::MoveToEx(dc, Rt - 1, B - 1, nullptr);
            win::LineTo(dc, L + 1, B - 1);
            win::LineTo(dc, L + 1, T);
            win::LineTo(dc, Rt - 1, T);
        } else if (side == 1 && column == board_->ColumnCount - 1) {
            win::MoveToEx(dc, L, B - 1, nullptr);
            win::LineTo(dc, Rt - 2, B - 1);
            win::LineTo(dc, Rt - 2, T);
            win::LineTo(dc, L - 1, T);
        } else {
            win::MoveToEx(dc, L - 1, B - 1, nullptr);
            win::LineTo(dc, Rt, B - 1);
            win::MoveToEx(dc, Rt, T, nullptr);
            win::LineTo(dc, L - 1, T);
        }
        win::SelectObject(dc, op);
        win::DeleteObject(pen);
    }
}

namespace {

// A cell cut off by its grid's right edge keeps its background, grid lines and frame but shows
// no text (nor a limit or change fill).
void TStlHideCutOffText(TStlCellLook& look, int cellRight, int gridRight) {
    // A cell ending at 400 in a grid 400 wide keeps its text, one ending at 401 loses it.
    // textShown stays set, because clearing it would make PaintLook skip the lines and the frame.
    if (!look.textShown || cellRight <= gridRight) return;
    look.text.clear();
    look.text2.clear();
    look.twoValue = false;
    look.fill = 0;
}

}  // namespace

void TReportTStl::DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState) {
    auto* g = dynamic_cast<zqctl::TMsgDrawGrid*>(Sender);
    if (!g || closed_) return;
    if (ARow == 0) {
        DrawHeaderCell(Rect, ACol, g);
        return;
    }
    PaintSideCell(g, ACol, ARow, Rect);
}

void TReportTStl::DrawHeaderCell(const vcl::TRect& Rect, int column, zqctl::TMsgDrawGrid* grid) {
    PaintSideCell(grid, column, 0, Rect);
}

void TReportTStl::PaintSideCell(zqctl::TMsgDrawGrid* g, int column, int row, const vcl::TRect& Rect) {
    const int side = g == DrawGrid2 ? 1 : 0;
    // Taken as a copy, since the text may be removed for this painting alone.
    TStlCellLook look = board_->LookOfCell(side, column, row);
    if (g->HandleAllocated()) {
        win::RECT client{};
        win::GetClientRect(g->Handle(), &client);
        TStlHideCutOffText(look, Rect.Right, client.right);
    }
    PaintLook(g->Canvas()->Handle(), look, win::RECT{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom}, side, column);
}

void TReportTStl::DrawMidGrid1DrawCell(vcl::TObject*, int, int ARow, vcl::TRect Rect, vcl::TGridDrawState) {
    if (closed_) return;
    const TStlCellLook look = board_->LookOfStrikeCell(ARow);
    // With one pixel added, the vertical grid line falls on Rect.Right instead of the cell's last
    // pixel: for a width of 80 at x 80, not 79. RepaintStrikeCell adds the same pixel, so both
    // ways of painting agree.
    PaintLook(DrawMidGrid1->Canvas()->Handle(), look, win::RECT{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom}, 2, 0);
}

// Fills what lies right of the left grid's last column, where no cell is drawn: first the header
// band, then a strip for each row in view that has a look of its own.
void TReportTStl::DrawGrid1Painted(vcl::TObject*) {
    TStlBoard& b = *board_;
    if (closed_ || b.ColumnCount < 1 || b.StrikeList.empty()) return;
    // U is where the columns end: the fixed ones plus those from the scroll position on. Columns
    // of 300 pixels in a client area of 360 leave a strip from 300 to 360; if they reach the edge
    // there is nothing to fill.
    int U = 0;
    for (int c = 0; c < b.FixedColumns; ++c) U += b.ColumnPixels(c);
    for (int c = std::max(b.LeftColumn, b.FixedColumns); c < b.ColumnCount; ++c) U += b.ColumnPixels(c);
    win::RECT client{};
    win::GetClientRect(DrawGrid1->Handle(), &client);
    if (U >= client.right) return;
    win::HDC dc = win::GetDC(DrawGrid1->Handle());
    auto fillRect = [&](int top, int bottom, uint32_t colour) {
        win::RECT r{U, top, client.right, std::min<int>(bottom, client.bottom)};
        win::HBRUSH br = win::CreateSolidBrush(colour);
        win::FillRect(dc, &r, br);
        win::DeleteObject(br);
    };
    fillRect(0, b.DefaultRowHeight(), UserColor(34));
    int y = b.DefaultRowHeight();
    for (int r = b.TopRow(); r < b.GridRowCount() && y < client.bottom; ++r) {
        const int h = b.RowHeight(r);
        TStlCellLook look;
        if (b.BlankStripLook(r, look)) {
            fillRect(y, y + h, look.rgb ? look.backgroundRgb : UserColor(look.background));
            // The selected row's frame runs on to the grid's right edge.
            if (look.frame) {
                const int bottom = std::min<int>(y + h, client.bottom);
                win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, win::RGB(255, 255, 0));
                win::HGDIOBJ old = win::SelectObject(dc, pen);
                win::MoveToEx(dc, U - 1, bottom - 1, nullptr);
                win::LineTo(dc, client.right, bottom - 1);
                win::MoveToEx(dc, client.right, y, nullptr);
                win::LineTo(dc, U - 1, y);
                win::SelectObject(dc, old);
                win::DeleteObject(pen);
            }
        }
        y += h;
    }
    win::ReleaseDC(DrawGrid1->Handle(), dc);
}

// Paints one row straight to the grid's DC without waiting for a paint message. Side 2 means the
// strip. Rows scrolled out above or lying below the client area are skipped.
void TReportTStl::RepaintRow(int row, int side) {
    if (closed_) return;
    if (side == 2) {
        PaintTopStrip();
        return;
    }
    zqctl::TMsgDrawGrid* g = side == 1 ? DrawGrid2 : DrawGrid1;
    if (!g->HandleAllocated()) return;
    TStlBoard& b = *board_;
    const int h = b.DefaultRowHeight(), t = b.TopRow();
    if (row < t) return;
    // The row starts below the header and the rows before it in view: with heights of 20 and top
    // row 3, row 5 starts at 20 + 20 + 20 = 60. Heights are added one by one because the selected
    // row can be taller.
    int top = h;
    for (int r = t; r < row; ++r) top += b.RowHeight(r);
    const int height = b.RowHeight(row);
    win::RECT client{};
    win::GetClientRect(g->Handle(), &client);
    if (top >= client.bottom) return;
    win::HDC dc = win::GetDC(g->Handle());
    int x = 0;
    auto cell = [&](int c) {
        const int w = b.ColumnPixels(c);
        TStlCellLook look = b.LookOfCell(side, c, row);
        TStlHideCutOffText(look, x + w, client.right);
        PaintLook(dc, look, win::RECT{x, top, x + w, top + height}, side, c);
        x += w;
    };
    // Fixed columns come first, then the scrolled ones, in the order the grid shows them. x moves
    // on with each cell, and the second loop stops at the right edge.
    for (int c = 0; c < b.FixedColumns && c < b.ColumnCount; ++c) cell(c);
    for (int c = std::max(b.LeftColumn, b.FixedColumns); c < b.ColumnCount && x < client.right; ++c) cell(c);
    win::ReleaseDC(g->Handle(), dc);
}

void TReportTStl::RepaintStrikeCell(int row) {
    if (closed_) return;
    // A new selection can change row heights and the top row, so the grids have to match the board
    // before positions are worked out. The row is then painted on both sides as well as in the
    // middle.
    SyncGrids();
    RepaintRow(row, 0);
    RepaintRow(row, 1);
    if (row < board_->TopRow() || !DrawMidGrid1->HandleAllocated()) return;
    int top = board_->DefaultRowHeight();
    for (int r = board_->TopRow(); r < row; ++r) top += board_->RowHeight(r);
    win::HDC dc = win::GetDC(DrawMidGrid1->Handle());
    const int w = board_->Layout().midWidth;
    PaintLook(dc, board_->LookOfStrikeCell(row), win::RECT{0, top, w + 1, top + board_->RowHeight(row)}, 2, 0);
    win::ReleaseDC(DrawMidGrid1->Handle(), dc);
    // Rows below an enlarged selection moved: the grids repaint them.
    for (zqctl::TMsgDrawGrid* g : {DrawGrid1, DrawMidGrid1, DrawGrid2}) g->Invalidate();
}

// Paints the strip on the form's DC and moves the choosers into their place in the text. As the
// form's normal painting covers it, WndProc calls this after WM_PAINT. With no items the strip is
// left as it is.
void TReportTStl::PaintTopStrip() {
    if (closed_ || !HandleAllocated() || !board_) return;
    const std::vector<TStlStripItem> items = board_->StripItems();
    if (items.empty()) return;
    win::HDC dc = win::GetDC(Handle());
    win::HGDIOBJ oldFont = HeaderFont ? win::SelectObject(dc, HeaderFont) : nullptr;
    const win::SIZE zero = TstlFormExtent(dc, HeaderFont, "0"), ce = TstlFormExtent(dc, HeaderFont, "测");
    // hw is half a two-byte character, that is, the width of one byte of label text. A character
    // 16 wide gives 8, and a four-byte label moves x by 32.
    const int w0 = zero.cx, hw = ce.cx / 2;
    const int y = XPComboBox1->Top() + (XPComboBox1->Height() - ce.cy) / 2;
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, UserColor(14));
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::RECT client{};
    win::GetClientRect(Handle(), &client);
    win::RECT band{0, 0, client.right, board_->TopStripHeight};
    win::HBRUSH br = win::CreateSolidBrush(UserColor(68));
    win::FillRect(dc, &band, br);
    win::DeleteObject(br);
    int x = 5 * hw;
    for (const TStlStripItem& it : items) {
        win::SetTextColor(dc, UserColor(22));
        win::TextOutA(dc, x, y, it.label.c_str(), int(it.label.size()));
        x += int(it.label.size()) * hw;
        if (it.choosers) {
            XPComboBox2->SetLeft(x);
            XPComboBox1->SetLeft(x + XPComboBox2->Width() + hw);
            // With hw 8 and boxes of 70 and 90, the second box starts 78 pixels after the first
            // and the next label 184 pixels after it.
            x += XPComboBox2->Width() + XPComboBox1->Width() + 3 * hw;
            continue;
        }
        win::SetTextColor(dc, UserColor(it.colour));
        win::TextOutA(dc, x, y, it.value.c_str(), int(it.value.size()));
        // Values advance by the digit width plus two blanks: four digits of width 8 take 48.
        // Fields 8 and 9 are measured with the label width instead.
        x += (int(it.value.size()) + 2) * (it.field == 8 || it.field == 9 ? hw : w0);
    }
    // The pen must be out of the DC before it is deleted, as GDI does not delete a selected object
    // properly.
    win::SelectObject(dc, oldPen);
    win::DeleteObject(pen);
    if (oldFont) win::SelectObject(dc, oldFont);
    win::ReleaseDC(Handle(), dc);
}

// ---- keys, mouse, choosers ----------------------------------------------------------------------

void TReportTStl::DrawGrid1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState) {
    if (Key == win::VK_ESCAPE) {
        PostToPage(UM_VIEW_BACK);
        return;
    }
    // A zeroed key tells the VCL that it has been dealt with, so the grid does not move its own
    // selection as well. The wheel also arrives here, as an arrow key.
    if (board_->KeyDown(Key, SideOf(Sender))) Key = 0;
    SyncGrids();
}

void TReportTStl::DrawGrid1LButtonDown(vcl::TObject* Sender, int x, int y, bool* handled) {
    auto* g = dynamic_cast<zqctl::TMsgDrawGrid*>(Sender);
    MakeActive();
    if (!g) return;
    if (g->HandleAllocated()) win::SetFocus(g->Handle());
    int col = -1, row = -1;
    // Coordinates are signed 16-bit values, so 0xFFFF means -1, a point left of the grid.
    g->MouseToCell(int(int16_t(x)), int(int16_t(y)), col, row);
    if (row == 0 && col >= 0) {
        win::SetCursor(win::LoadCursorA(nullptr, win::IDC_SIZEWE));
        // Header clicks are left to the grid, which needs them for moving and sizing columns. Data
        // clicks are reported as handled, because the board does the selecting.
        if (handled) *handled = false;
        return;
    }
    if (row >= 1 && col >= 0) {
        board_->SelectRow(row, SideOf(Sender), true);
        SyncGrids();
        if (handled) *handled = true;
        return;
    }
    // A click right of the left grid's last column hits no cell, so the row is found by height.
    // With rows of 20 and top row 3, y 45 lies beyond row 3, which ends at 40, and falls in row 4,
    // which ends at 60.
    if (g == DrawGrid1 && x > 0 && x <= g->Width() && y > board_->DefaultRowHeight() && y < g->Height()) {
        int top = board_->DefaultRowHeight();
        for (int r = board_->TopRow(); r < board_->GridRowCount(); ++r) {
            top += board_->RowHeight(r);
            if (y < top) {
                board_->SelectRow(r, 0, true);
                SyncGrids();
                break;
            }
        }
    }
    if (handled) *handled = true;
}

void TReportTStl::DrawGrid1DblClick(vcl::TObject*) { HandleDblClick(DrawGrid1, 0); }
void TReportTStl::DrawGrid2DblClick(vcl::TObject*) { HandleDblClick(DrawGrid2, 1); }
void TReportTStl::DrawMidGrid1DblClick(vcl::TObject*) { HandleDblClick(DrawMidGrid1, 2); }

void TReportTStl::HandleDblClick(zqctl::TMsgDrawGrid* g, int side) {
    if (!g) return;
    // The event brings no coordinates, so the cursor's position is read and converted to the
    // grid's client area.
    win::POINT p{};
    win::GetCursorPos(&p);
    win::ScreenToClient(g->Handle(), &p);
    int col = -1, row = -1;
    g->MouseToCell(p.x, p.y, col, row);
    if (row == 0 && col >= 0) {
        board_->HeaderDoubleClick(side, col);
    } else if (row >= 1) {
        board_->DataDoubleClick();
    } else if (g == DrawGrid1) {
        // In the empty area beside the left grid's columns, a double click down to the end of the
        // last row counts as one on data.
        int bottom = board_->DefaultRowHeight();
        for (int r = board_->TopRow(); r < board_->GridRowCount(); ++r) bottom += board_->RowHeight(r);
        if (p.y <= bottom) board_->DataDoubleClick();
    }
    SyncGrids();
}

void TReportTStl::DrawGrid1SelectCell(vcl::TObject*, int, int, bool& CanSelect) {
    // The grids' own moves select through the board.
    if (!syncing_) CanSelect = false;
}

void TReportTStl::DrawGrid1ColumnMoved(vcl::TObject*, int FromIndex, int ToIndex) { MoveColumn(FromIndex, ToIndex); }
void TReportTStl::DrawGrid2ColumnMoved(vcl::TObject*, int FromIndex, int ToIndex) { MoveColumn(FromIndex, ToIndex); }

// Both side grids share one column order: a move in either reaches the board and both grids.
void TReportTStl::MoveColumn(int from, int to) {
    board_->MoveColumn(from, to);
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::DrawGrid1ColWidthsChanged(vcl::TObject* Sender) {
    auto* g = dynamic_cast<zqctl::TMsgDrawGrid*>(Sender);
    // Widths set by SyncGrids also raise this event. Without the test they would go back to the
    // board as user changes and start another layout.
    if (!g || DrawGrid1->Tag == 1 || g->Tag == 1 || syncing_) return;
    std::vector<int> pixels;
    // The full list of widths is handed over, and the layout that follows gives the other side
    // grid the same ones.
    for (int c = 0; c < g->ColCount(); ++c) pixels.push_back(g->ColWidths(c));
    board_->ColumnWidthsChanged(pixels);
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::XPComboBox2Change(vcl::TObject*) {
    board_->SelectProduct(XPComboBox2->ItemIndex());
    // Another product can have other months, so both lists are read again after the choice.
    SyncChoosers();
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::XPComboBox1Change(vcl::TObject*) {
    board_->SelectMonth(XPComboBox1->ItemIndex());
    SyncChoosers();
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::XPComboBoxExit(vcl::TObject*) { board_->ChooserExit(); }

void TReportTStl::ScrollBar1Scroll(vcl::TObject*, vcl::TScrollCode code, int& pos) {
    if (int(code) == vcl::scEndScroll) return;
    // pos is passed by reference: writing back the board's position puts the thumb where the
    // columns really are. The end-of-scroll event is left out because the moves before it have
    // been handled.
    pos = board_->ScrollHorizontal(int(code), pos);
    SyncGrids();
}

void TReportTStl::ScrollBar2Scroll(vcl::TObject*, vcl::TScrollCode code, int& pos) {
    if (int(code) == vcl::scEndScroll) return;
    board_->ScrollVertical(pos);
    SyncGrids();
    // Read after the scroll, so the thumb shows the position the board accepted and not the one
    // asked for.
    pos = board_->VScrollPosition();
}

void TReportTStl::FormResize(vcl::TObject*) {
    // Sizes are ignored until the board is active; Activate does the layout then.
    if (!board_ || !board_->Activated) return;
    LayoutGrids();
    RefreshAll();
}

void TReportTStl::FormMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); }

void TReportTStl::FormDblClick(vcl::TObject*) {
    win::POINT p{};
    win::GetCursorPos(&p);
    win::ScreenToClient(Handle(), &p);
    // Double clicks below the strip are ignored here.
    if (p.y <= board_->TopStripHeight) board_->StripDoubleClick();
}

void TReportTStl::Timer1Timer(vcl::TObject*) {
    if (!closed_) board_->TimerTick();
}

void TReportTStl::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case UM_TSTL_QUOTE_FRAME:
        // The pacer is asked first, and the collected rows are painted only if it accepts the
        // message.
        if (quoteFrame_.Arrived()) QuoteFrame();
        m.Result = 0;
        return;
    case UM_SORT_REPLY:
        if (board_) {
            // LParam carries the 32-bit request tag and the low word of WParam goes along with it,
            // so the board can match the reply to its request.
            board_->OnSortReply(unsigned(m.WParam & 0xFFFF), uint32_t(m.LParam));
            SyncGrids();
        }
        m.Result = 0;
        return;
    case UM_SORT_BY_FIELD:
        // Both copies are changed. With viewAttr alone, the next copy from the board would bring
        // the old field back.
        board_->Attr().sortField = int32_t(m.WParam);
        viewAttr.sortField = int32_t(m.WParam);
        m.Result = 0;
        return;
    case UM_CONTRACT_DROPPED:
        MakeActive();
        m.Result = 0;
        return;
    case UM_RECALC_KLINES:
        // Leaves the switch with break, so the base class handles the message as well.
        ReloadUIProperty();
        break;
    case win::WM_PAINT:
        TChildView::WndProc(m);
        PaintTopStrip();
        return;
    default:
        break;
    }
    TChildView::WndProc(m);
}

// ---- popup menu ---------------------------------------------------------------------------------

void TReportTStl::PopupMenu1Popup(vcl::TObject*) {
    while (A1->Count() > 0) A1->Delete(0);  // removes and frees
    // The submenu is rebuilt each time the menu opens, so it shows the user blocks as they are
    // now. Ids without a block in use, or with another type, are passed over.
    for (int id = 0; id < kMaxBlocks; ++id) {
        const BLOCK* b = FindBlockById(uint16_t(id));
        if (!b || !b->inUse || b->type != kBlockUser) continue;
        auto* i = new vcl::TMenuItem(this);
        i->SetCaption(std::string(b->title, ::strnlen(b->title, sizeof b->title)));
        // The block id travels in Tag, and AddToUserBlock reads it from there.
        i->Tag = id;
        i->OnClick = vcl::Method(this, &TReportTStl::AddToUserBlock);
        A1->Add(i);
    }
    NSync->SetChecked(linked != 0);
}

void TReportTStl::AddToUserBlock(vcl::TObject* Sender) {
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(Sender)) board_->AddContractToBlock(uint16_t(item->Tag));
}

void TReportTStl::N8Click(vcl::TObject*) {
    auto& dialog = BoardServices().alarmDialog;
    if (!dialog || !AlarmEngine) return;
    // The board prepares the alarm item and calls back to let the user edit it; the dialog's
    // answer goes back to the board. Hot keys are suspended and the modal flag is set just while
    // the dialog is open.
    const int added = board_->AddAlarm([&](AlarmData& item, const std::string& label) {
        HotKeysSuspended = 1;
        ModalDialogShowing = 1;
        const bool ok = dialog(item, label);
        HotKeysSuspended = 0;
        ModalDialogShowing = 0;
        return ok;
    });
    // A negative result means no alarm was added, so the subscription stays as it is.
    if (added >= 0) PostToMain(UM_UPDATE_SUBSCRIPTION);
}

void TReportTStl::N10Click(vcl::TObject*) {
    int result = vcl::mrCancel;
    {
        // The inner block destroys the editor before the board takes up the new columns and the
        // layout runs.
        TAdjTitle editor(this);
        editor.Init(0, 1);
        ModalDialogShowing = 1;
        result = editor.ShowModal();
        ModalDialogShowing = 0;
    }
    if (result == vcl::mrOk) {
        board_->ColumnEditorDone();
        LayoutGrids();
        RefreshAll();
    }
}

void TReportTStl::NSyncClick(vcl::TObject*) {
    const bool was = linked != 0;
    linked = was ? 0 : 1;
    // The flag is stored in the pane's data too, so both places agree. The service for unchecking
    // is called only when linking is switched off.
    if (paneData) paneData->linkFlag = linked;
    if (was && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
}

void TReportTStl::O1Click(vcl::TObject*) {
    auto& dialog = BoardServices().displaySettings;
    if (dialog) {
        HotKeysSuspended = 1;
        ModalDialogShowing = 1;
        const bool ok = dialog(board_->Contract(), kViewOptionBoard);
        HotKeysSuspended = 0;
        ModalDialogShowing = 0;
        // Sent, not posted, so the main window has dealt with the new settings before the view is
        // invalidated below.
        if (ok && mainHandle_) win::SendMessageA(mainHandle_, UM_RECALC_KLINES, 0, 0);
    }
    Invalidate();
}

// ---- printing -----------------------------------------------------------------------------------

void TReportTStl::Print() {
    // Prints a black-and-white picture of the window: WM_PRINT draws it into a 32-bit bitmap,
    // BlackAndWhite reduces it and turns it if the layout says so, and the result is stretched
    // onto the page. Without a dialog service it prints right away.
    if (BoardServices().printDialog) {
        ModalDialogShowing = 1;
        const bool ok = BoardServices().printDialog();
        ModalDialogShowing = 0;
        if (!ok) return;
    }
    if (!HandleAllocated()) return;
    win::RECT wr{};
    win::GetWindowRect(Handle(), &wr);
    const int Ww = wr.right - wr.left, Wh = wr.bottom - wr.top;
    Invalidate();
    win::UpdateWindow(Handle());
    // Stays false unless the final StretchBlt succeeds, so a failure on the way ends in the
    // message at the bottom.
    bool ok = false;
    vcl::TPrinter* printer = vcl::Printer();
    // Declared outside the try block, so the release at the end also covers a job that broke off.
    win::HDC mem = nullptr, pictureDc = nullptr;
    win::HBITMAP shot = nullptr, picture = nullptr;
    try {
        printer->FileName = DefaultPrintOutput();
        printer->BeginDoc();
        win::HDC pdc = printer->Canvas()->Handle();
        const PrintLayout L = ComputePrintLayout(printer->PageWidth(), printer->PageHeight(), Ww, Wh);
        win::HPEN black = win::CreatePen(win::PS_SOLID, 1, 0);
        win::HGDIOBJ oldPen = win::SelectObject(pdc, black);
        win::LOGFONTA lf{};
        lf.lfHeight = 48;
        lf.lfWeight = win::FW_NORMAL;
        lf.lfCharSet = win::DEFAULT_CHARSET;
        lf.lfPitchAndFamily = win::FF_SWISS;
        std::strcpy(lf.lfFaceName, "宋体");
        win::HFONT font = win::CreateFontIndirectA(&lf);
        win::HGDIOBJ oldFont = win::SelectObject(pdc, font);
        const time_t now = time(nullptr);
        struct tm local{};
        localtime_r(&now, &local);
        char notice[96];
        // tm_year counts from 1900, so 125 becomes 2025. snprintf cuts the text to fit the buffer.
        std::snprintf(notice, sizeof notice, kTStlPrintNotice, local.tm_year + 1900);
        win::SetBkMode(pdc, win::TRANSPARENT);
        win::SetTextColor(pdc, 0);
        // The text is 48 high and starts 56 above the margin, which leaves 8 units before it.
        win::TextOutA(pdc, L.marginX, L.marginY - 56, notice, int(std::strlen(notice)));
        win::SelectObject(pdc, oldFont);
        win::DeleteObject(font);
        const int mx = L.marginX, my = L.marginY, pw = L.width, ph = L.height;
        // The border lies outside the picture, directly beside it at the left and top and two
        // pixels clear at the right and bottom, so the later StretchBlt does not cover it.
        win::MoveToEx(pdc, mx - 1, my - 1, nullptr);
        win::LineTo(pdc, mx + pw + 2, my - 1);
        win::LineTo(pdc, mx + pw + 2, my + ph + 2);
        win::LineTo(pdc, mx - 1, my + ph + 2);
        win::LineTo(pdc, mx - 1, my - 1);
        win::BITMAPINFO si{};
        si.bmiHeader.biSize = sizeof si.bmiHeader;
        si.bmiHeader.biWidth = std::max(1, Ww);
        // A negative height makes the bitmap top-down, so row y starts at pixel y * Ww. At 32 bits
        // per pixel the rows have no padding.
        si.bmiHeader.biHeight = -std::max(1, Wh);
        si.bmiHeader.biPlanes = 1;
        si.bmiHeader.biBitCount = 32;
        si.bmiHeader.biCompression = win::BI_RGB;
        void* shotBits = nullptr;
        mem = win::CreateCompatibleDC(nullptr);
        shot = win::CreateDIBSection(nullptr, &si, win::DIB_RGB_COLORS, &shotBits, nullptr, 0);
        // The exception goes to the handler below, which aborts the print job.
        if (!mem || !shot || !shotBits) throw std::bad_alloc();
        win::HGDIOBJ oldShot = win::SelectObject(mem, shot);
        win::SendMessageA(Handle(), win::WM_PRINT, win::WPARAM(mem),
                          win::PRF_CLIENT | win::PRF_CHILDREN | win::PRF_NONCLIENT | win::PRF_ERASEBKGND);
        // GDI may still hold drawing calls back. They must be finished before the bitmap's memory
        // is read directly.
        win::GdiFlush();
        const auto* px = static_cast<const uint32_t*>(shotBits);
        const std::vector<uint8_t> bw = BlackAndWhite(
            [&](int x, int y) {
                const uint32_t p = px[size_t(y) * size_t(Ww) + size_t(x)];
                // The bitmap holds red in the high byte and a GDI colour holds it in the low one,
                // so red and blue change places: 0xFF8000 becomes 0x0080FF.
                return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
            },
            Ww, Wh, L.turned);
        // A turned picture swaps its sides: 800 by 600 becomes 600 by 800.
        const int iw = L.turned ? Wh : Ww, ih = L.turned ? Ww : Wh;
        win::BITMAPINFO bi = si;
        bi.bmiHeader.biWidth = iw;
        bi.bmiHeader.biHeight = -ih;
        void* bits = nullptr;
        picture = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        if (picture && bits && !bw.empty()) {
            auto* out = static_cast<uint32_t*>(bits);
            for (size_t i = 0; i < bw.size(); ++i) out[i] = bw[i] ? 0xFFFFFFu : 0u;
            pictureDc = win::CreateCompatibleDC(nullptr);
            win::HGDIOBJ oldPic = win::SelectObject(pictureDc, picture);
            // This mode drops surplus lines when shrinking instead of combining them.
            win::SetStretchBltMode(pdc, win::COLORONCOLOR);
            ok = win::StretchBlt(pdc, mx, my, pw, ph, pictureDc, 0, 0, iw, ih, win::SRCCOPY) != 0;
            // The bitmap is taken out of the DC so that it can be deleted further down.
            win::SelectObject(pictureDc, oldPic);
        }
        win::SelectObject(mem, oldShot);
        win::SelectObject(pdc, oldPen);
        win::DeleteObject(black);
        printer->EndDoc();
    } catch (...) {
        ok = false;
        // BeginDoc itself may have failed, and then there is no job to abort.
        if (printer->Printing()) printer->Abort();
    }
    // The DCs go before their bitmaps, because after an exception a bitmap may still be selected
    // in one.
    if (pictureDc) win::DeleteDC(pictureDc);
    if (picture) win::DeleteObject(picture);
    if (mem) win::DeleteDC(mem);
    if (shot) win::DeleteObject(shot);
    if (!ok) win::MessageBoxA(Handle(), kPrintFailedText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
}
