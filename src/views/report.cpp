/*
 * Shows a board of contracts as a tabbed, scrolling grid pane and turns keys, mouse actions, menu
 * commands and posted messages into calls on a ReportModel, which holds rows, columns, sorting and
 * selection. A handler typically calls the model and then copies its state back into the controls
 * and viewAttr with SyncGrid, SyncTabs and SyncAttr; the model reaches the window through the
 * hooks of MakeHooks. syncing_ keeps grid events caused by SyncGrid from being taken for user
 * input. Quote changes are gathered by row and painted together in PaintQuoteFrame, while
 * shownRows_ records what those frames have painted. Cleanup detaches the pane once, whether
 * closing or destruction comes first.
 */
#include "views/report.h"

#include "public/delayedpost.h"
#include "public/printoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "controls/menuitems.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "vcl/printers.h"
#include "views/adjtitle.h"
#include "views/alarm.h"
#include "views/cmdbox.h"
#include "views/pagemsgs.h"
#include "views/reportschemes.h"
#include "views/reportscroll.h"
#include "win/gdi.h"
#include "win/ole.h"
#include "win/profile.h"
#include "win/user_input.h"
#include "win/user.h"
#include "win/user_menu.h"
#include "win/user_win.h"

using namespace win;

// A function-local static is built on first use, so other start-up code can reach it whatever the
// order of static initialisation. Its members may be empty functions, which is why the callers
// here test them before the call.
ReportServices& BoardServices() {
    static ReportServices services;
    return services;
}

// Both kinds share one maker. A pane asked for as kViewExchangeInfo still ends up with kind
// kViewBoard, because the constructor sets it.
void RegisterReportViews() {
    auto make = [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TReport(a.page, a.attr, a.paneData, a.history, a.node);
    };
    RegisterViewKind(kViewBoard, make);
    RegisterViewKind(kViewExchangeInfo, make);
}

namespace {
// The program's factory knows the board from the start (linked in with anything of the board).
const bool g_registered = (RegisterReportViews(), true);
}  // namespace

namespace {

// The height is rounded down but stays at least 1: a default height of 20 with factor 1.33 gives
// 26.6, so 26.
int SelectedHeight(const ReportModel& m) {
    return std::max(1, int(std::floor(m.DefaultRowHeight() * SelectedRowHeightFactor)));
}

// size means the height for a top or bottom panel and the width for a left or right one. With
// alClient it is ignored, since the panel fills what is left.
vcl::TPanel* MakePanel(vcl::TWinControl* parent, vcl::TAlign align, int size) {
    auto* p = new vcl::TPanel(parent);
    p->SetParent(parent);
    p->SetBevelOuter(vcl::bvNone);
    p->SetBevelInner(vcl::bvNone);
    p->SetCaption("");
    if (align == vcl::alBottom || align == vcl::alTop) p->SetHeight(size);
    else if (align != vcl::alClient) p->SetWidth(size);
    p->SetAlign(align);
    return p;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------------

TReport::TReport(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                 PaneNode* place)
    : TChildView(owningPage, attr, data, hist, place) {
    viewAttr.kind = kViewBoard;
    if (PageMainWindow* m = GetPageMainWindow()) mainHandle_ = m->MainHandle();
    // The controls and the menu come before the model, because ApplyColors, UpdateMenuCaptions and
    // SyncGrid below write to them. A resize event during this time finds model_ null, which
    // SyncGrid and both scroll bar updates test for.
    BuildForm();
    BuildMenu();
    VIEW_ATTR_15* given = attr;
    if (given && given->kind != kViewBoard) given = nullptr;  // 0x2005 shows as a board of its defaults
    model_ = std::make_unique<ReportModel>(given, paneData, uint32_t(requestTag), MakeHooks());
    model_->Attr().kind = kViewBoard;
    model_->SetShowGridLines(false);
    if (HookBoardScrollBar(ScrollBar2->Handle(), mainHandle_)) scrollHooked_ = true;
    // This makes the fonts and measures them. The height factor of the selected row and the
    // metrics the model needs come from here.
    ApplyColors();
    UpdateMenuCaptions();
    SyncAttr();
    SyncGrid();
}

TReport::~TReport() { Cleanup(); }

// Runs from FormClose and again from the destructor; closed_ turns the second call into a no-op.
// The model is closed while its hooks still work, and the hooks are emptied at the very end.
void TReport::Cleanup() {
    if (closed_) return;
    closed_ = true;
    if (Timer1) Timer1->SetEnabled(false);
    markedRows_.clear();
    if (model_) model_->Close();
    // The registration holds its own reference to the target, which RevokeDragDrop gives back.
    // Release then drops the reference that came from new in Activate.
    if (dropTarget_) {
        if (DrawGrid1 && DrawGrid1->HandleAllocated()) RevokeDragDrop(DrawGrid1->Handle());
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    if (scrollHooked_ && ScrollBar2) {
        UnhookBoardScrollBar(ScrollBar2->Handle());
        scrollHooked_ = false;
    }
    DeleteReportFonts(fonts_);
    // The hooks capture this pane's pointer. Replacing them with empty ones keeps the model from
    // calling into a pane that is going away.
    if (model_) model_->hooks() = ReportHooks{};
}

void TReport::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    Cleanup();
    TChildView::FormClose(Sender, Action);
    // Set after the base handler, so the form is freed whatever that handler stored in Action.
    Action = vcl::caFree;
}

// The bottom strip of 22 and the right strip of 17 pixels are aligned to the edges, and the grid
// takes the rest as client. The horizontal bar sits beside the tabs in the bottom strip, the
// vertical bar in the right one.
void TReport::BuildForm() {
    OnClose = vcl::Method(this, &TReport::FormClose);
    OnResize = vcl::Method(this, &TReport::FormResize);
    OnMouseDown = vcl::Method(this, &TReport::FormMouseDown);
    OnActivate = vcl::Method(this, &TReport::FormActivate);

    ToolPanel = MakePanel(this, vcl::alBottom, 22);
    Panel1 = MakePanel(ToolPanel, vcl::alRight, 60);
    ScrollBar1 = new vcl::TScrollBar(Panel1);
    ScrollBar1->SetParent(Panel1);
    ScrollBar1->SetKind(vcl::sbHorizontal);
    ScrollBar1->SetAlign(vcl::alClient);
    ScrollBar1->OnScroll = vcl::Method(this, &TReport::ScrollBar1Scroll);
    Tabs = new zqctl::TZorqTabSet(ToolPanel);
    Tabs->SetParent(ToolPanel);
    Tabs->SetAlign(vcl::alClient);
    Tabs->SetStyle(vcl::tsOwnerDraw);
    Tabs->Font()->SetName("宋体");
    Tabs->Font()->SetHeight(-12);
    Tabs->OnLButtonDown = vcl::Method(this, &TReport::TabsLButtonDown);
    Tabs->OnDrawBackGround = vcl::Method(this, &TReport::TabsDrawBackGround);
    Tabs->OnDrawItem = vcl::Method(this, &TReport::TabsDrawItem);

    Panel2 = MakePanel(this, vcl::alRight, 17);
    Panel3 = MakePanel(Panel2, vcl::alTop, 15);
    ScrollBar2 = new vcl::TScrollBar(Panel2);
    ScrollBar2->SetParent(Panel2);
    ScrollBar2->SetKind(vcl::sbVertical);
    ScrollBar2->SetAlign(vcl::alClient);
    ScrollBar2->OnScroll = vcl::Method(this, &TReport::ScrollBar2Scroll);

    DrawGrid1 = new zqctl::TMsgDrawGrid(this);
    DrawGrid1->SetParent(this);
    DrawGrid1->SetAlign(vcl::alClient);
    DrawGrid1->SetBorderStyle(vcl::bsNone);
    DrawGrid1->SetColor(vcl::TColor(0));
    // The grid's own scroll bars are off because ScrollBar1 and ScrollBar2 scroll through the
    // model. Default drawing is off because DrawGrid1DrawCell paints the whole cell.
    DrawGrid1->SetScrollBars(vcl::ssNone);
    DrawGrid1->DefaultDrawing = false;
    DrawGrid1->SetOptions({vcl::goColSizing, vcl::goColMoving, vcl::goThumbTracking});
    // These counts and sizes are placeholders until SyncGrid replaces them with the model's.
    DrawGrid1->SetColCount(9);
    DrawGrid1->SetDefaultColWidth(80);
    DrawGrid1->SetDefaultRowHeight(20);
    DrawGrid1->SetFixedCols(0);
    DrawGrid1->SetFixedRows(1);
    DrawGrid1->SetRowCount(2);
    DrawGrid1->Font()->SetName("黑体");
    DrawGrid1->Font()->SetHeight(-15);
    DrawGrid1->Tag = -1;
    DrawGrid1->OnDrawCell = vcl::Method(this, &TReport::DrawGrid1DrawCell);
    DrawGrid1->OnKeyDown = vcl::Method(this, &TReport::DrawGrid1KeyDown);
    DrawGrid1->OnKeyDown2 = vcl::Method(this, &TReport::DrawGrid1KeyDown2);
    DrawGrid1->OnKeyUp2 = vcl::Method(this, &TReport::DrawGrid1KeyUp2);
    DrawGrid1->OnLButtonDown = vcl::Method(this, &TReport::DrawGrid1LButtonDown);
    DrawGrid1->OnLButtonUp = vcl::Method(this, &TReport::DrawGrid1LButtonUp);
    DrawGrid1->OnRButtonDown = vcl::Method(this, &TReport::DrawGrid1RButtonDown);
    DrawGrid1->OnRButtonUp = vcl::Method(this, &TReport::DrawGrid1RButtonUp);
    DrawGrid1->OnDblClick = vcl::Method(this, &TReport::DrawGrid1DblClick);
    DrawGrid1->OnMouseMove = vcl::Method(this, &TReport::DrawGrid1MouseMove);
    DrawGrid1->OnColumnMoved = vcl::Method(this, &TReport::DrawGrid1ColumnMoved);
    DrawGrid1->OnTopLeftChanged = vcl::Method(this, &TReport::DrawGrid1TopLeftChanged);
    DrawGrid1->OnSelectCell = vcl::Method(this, &TReport::DrawGrid1SelectCell);
    DrawGrid1->OnExit = vcl::Method(this, &TReport::DrawGrid1Exit);
    DrawGrid1->OnColWidthsChanged = vcl::Method(this, &TReport::DrawGrid1ColWidthsChanged);
    // The focus leaving for another window runs no OnExit: the grid's own WM_KILLFOCUS ends
    // a navigation whose key release will not come.
    vcl::TWndMethod gridProc = DrawGrid1->WindowProc;
    // The former procedure is kept by value in the lambda and gets the message afterwards, so the
    // grid's own focus handling still runs. The test of closed_ keeps a late focus change from
    // reaching a closed model.
    DrawGrid1->WindowProc = [this, gridProc](vcl::TMessage& m) {
        if (m.Msg == WM_KILLFOCUS && model_ && !closed_) model_->FocusLost();
        gridProc(m);
    };

    Timer1 = new vcl::TTimer(this);
    // The interval is in milliseconds, so the model gets about ten ticks a second until Cleanup
    // disables the timer.
    Timer1->SetInterval(100);
    Timer1->OnTimer = vcl::Method(this, &TReport::Timer1Timer);
}

void TReport::BuildMenu() {
    PopupMenu1 = new vcl::TPopupMenu(this);
    // With manual hot keys the VCL adds no accelerator letters of its own, so captions, block
    // titles among them, stay as they are set.
    PopupMenu1->AutoHotkeys = vcl::maManual;
    PopupMenu1->OnPopup = vcl::Method(this, &TReport::PopupMenu1Popup);
    vcl::TMenuItem* root = PopupMenu1->Items();
    P1 = AddMenuItem(this, root, "变换画面(&P)");
    RPToO1 = AddMenuItem(this, P1, "期权报价(&O)", vcl::Method(this, &TReport::RPToO1Click));
    T1 = AddMenuItem(this, P1, "闪电图(&T)", vcl::Method(this, &TReport::T1Click));
    M1 = AddMenuItem(this, P1, "分时图(&M)", vcl::Method(this, &TReport::M1Click));
    KK1 = AddMenuItem(this, P1, "K线图(&K)", vcl::Method(this, &TReport::KK1Click));
    AddMenuItem(this, root, "-");
    N6 = AddMenuItem(this, root, "新闻资讯      F9", vcl::Method(this, &TReport::N6Click));
    AddMenuItem(this, root, "-");
    N1 = AddMenuItem(this, root, "添加板块      Ctrl+M", vcl::Method(this, &TReport::N1Click));
    N3 = AddMenuItem(this, root, "关闭板块      Ctrl+C", vcl::Method(this, &TReport::N3Click));
    N12 = AddMenuItem(this, root, "板块设置(&B)", vcl::Method(this, &TReport::N12Click));
    AddMenuItem(this, root, "-");
    // This item has no handler because it is a submenu parent; PopupMenu1Popup fills it with the
    // user blocks whenever the menu opens.
    A1 = AddMenuItem(this, root, "加入自选      Ctrl+Z");
    N8 = AddMenuItem(this, root, "加入预警(&A)", vcl::Method(this, &TReport::N8Click));
    N9 = AddMenuItem(this, root, "删除(&D)", vcl::Method(this, &TReport::N9Click));
    H1 = AddMenuItem(this, root, "隐藏(&H)", vcl::Method(this, &TReport::H1Click));
    H1->SetVisible(false);
    W1 = AddMenuItem(this, root, "取消隐藏(&W)", vcl::Method(this, &TReport::W1Click));
    W1->SetVisible(false);
    AddMenuItem(this, root, "-");
    N10 = AddMenuItem(this, root, "编辑栏目(&E)", vcl::Method(this, &TReport::N10Click));
    NSync = AddMenuItem(this, root, "联动(&S)", vcl::Method(this, &TReport::NSyncClick));
    NSync->SetVisible(false);
    N11 = AddMenuItem(this, root, "打印(&P)", vcl::Method(this, &TReport::N11Click));
    AddMenuItem(this, root, "-");
    O1 = AddMenuItem(this, root, "属性(&O)", vcl::Method(this, &TReport::O1Click));
    DrawGrid1->SetPopupMenu(PopupMenu1);
    Tabs->SetPopupMenu(PopupMenu1);
}

// Builds the model's way out to the window, the page and the board services. A service that is not
// plugged in yields a neutral answer: false, -1, a null pointer or no action. The market right is
// the exception, see below. The lambdas that capture this are valid until Cleanup replaces the
// hooks.
ReportHooks TReport::MakeHooks() {
    ReportHooks h;
    h.updateSubscription = [this] { PostToMain(UM_UPDATE_SUBSCRIPTION); };
    h.setOrderContract = [](const STKPTR& c) {
        if (PageMainWindow* m = GetPageMainWindow()) m->SetOrderContract(c, 1, nullptr);
    };
    h.postOpenView = [](VIEW_ATTR_15* a) { return BoardServices().postOpenView && BoardServices().postOpenView(a); };
    h.viewBack = [this] { PostToPage(UM_VIEW_BACK); };
    h.infoClientExists = [] { return BoardServices().infoClientExists && BoardServices().infoClientExists(); };
    h.requestSortData = [](const ReportSortRequest& r) {
        if (BoardServices().requestSortData) BoardServices().requestSortData(r);
    };
    h.hasMarketRight = [](unsigned m, unsigned c) {
        // Without a rights service the answer is true, so a market counts as permitted unless a
        // plugged-in check refuses it.
        return !BoardServices().hasMarketRight || BoardServices().hasMarketRight(m, c);
    };
    h.getUnderlying = [](const STKPTR& c) -> const IDS* {
        return BoardServices().getUnderlying ? BoardServices().getUnderlying(c) : nullptr;
    };
    // True only when the page has a zoomed pane and it is a different one; this pane being zoomed
    // itself gives false.
    h.otherPaneZoomed = [this] { return page && page->zoomedPane && page->zoomedPane != this; };
    h.trendFirst = [] { return BoardServices().trendFirst && BoardServices().trendFirst(); };
    h.chooseFamilyBlock = [this](const std::vector<uint16_t>& ids, int current) { return ChooseFamilyBlock(ids, current); };
    h.chooseBlock = [] { return BoardServices().chooseBlock ? BoardServices().chooseBlock() : -1; };
    h.broadcast = [](int code, const STKPTR& c, int p1, int p2) {
        if (BoardServices().broadcast) BoardServices().broadcast(code, c, p1, p2);
    };
    // MessageBoxA runs its own message loop, so timer ticks and posted messages still reach this
    // window while the box is open. The two flags mark that time for the rest of the program.
    h.message = [this](const char* text, const char* title, unsigned flags) {
        HotKeysSuspended = 1;
        ModalDialogOpen = 1;
        MessageBoxA(HandleAllocated() ? Handle() : nullptr, text, title, flags);
        HotKeysSuspended = 0;
        ModalDialogOpen = 0;
    };
    h.redrawRow = [this](int g) { RedrawRow(g, true); };
    h.quoteRow = [this](int g) { MarkQuoteRow(g); };
    h.invalidate = [this] {
        // The record of painted cells goes first: after a change this broad it no longer tells
        // what the cells should show.
        ForgetShownCells();
        SyncTabs();
        SyncGrid();
        SyncAttr();
        if (DrawGrid1) DrawGrid1->Invalidate();
    };
    h.redrawFastChangeColumn = [this] { RedrawFastChangeColumn(); };
    h.layoutScrollBars = [this] {
        SyncGrid();
        UpdateVerticalScrollBar();
        UpdateHorizontalScrollBar();
    };
    h.postSortReply = [this](unsigned n, uint32_t s) {
        // Posting lets the model finish its current call before the reply is handled in WndProc.
        // Without a window there is no queue to post to, so the model is called directly.
        if (HandleAllocated()) PostMessageA(Handle(), UM_SORT_REPLY, WPARAM(n), LPARAM(s));
        else model_->OnSortReply(n, s);
    };
    h.makeActive = [this] { MakeActive(); };
    return h;
}

// The message is posted, not sent, so the page acts on it after the current handler has returned.
// LParam carries this pane, which tells the page who asked.
void TReport::PostToPage(UINT msg) {
    if (page) PostMessageA(page->Handle(), msg, 0, reinterpret_cast<LPARAM>(this));
}

void TReport::PostToMain(UINT msg) {
    HWND main = mainHandle_;
    // mainHandle_ is taken in the constructor and is null if there was no main window then; in
    // that case it is looked up anew here without being stored.
    if (!main)
        if (PageMainWindow* m = GetPageMainWindow()) main = m->MainHandle();
    if (main) PostMessageA(main, msg, 0, 0);
}

// ---- keeping the grid in step with the model --------------------------------------------------

void TReport::SyncGrid() {
    // syncing_ blocks re-entry and silences DrawGrid1TopLeftChanged, DrawGrid1SelectCell and
    // DrawGrid1ColWidthsChanged, which the setters below can trigger. Without it the grid's
    // intermediate states would be written back into the model.
    if (!DrawGrid1 || !model_ || syncing_) return;
    syncing_ = true;
    ReportModel& m = *model_;
    const int cols = std::max(1, m.ColumnCount());
    if (DrawGrid1->ColCount() != cols) DrawGrid1->SetColCount(cols);
    // At least one column must stay scrollable. Two fixed columns out of nine stay two, but with a
    // single column min(2, 0) gives none.
    const int fixed = std::min(m.FixedColumns(), cols - 1);
    if (DrawGrid1->FixedCols() != fixed) DrawGrid1->SetFixedCols(fixed);
    // Row 0 is the header, and one more row is kept even for an empty board, because a grid needs
    // more rows than its fixed ones.
    const int rows = std::max(2, m.GridRowCount());
    if (DrawGrid1->RowCount() != rows) DrawGrid1->SetRowCount(rows);
    const int rh = std::max(1, m.DefaultRowHeight());
    if (DrawGrid1->DefaultRowHeight() != rh) DrawGrid1->SetDefaultRowHeight(rh);
    // Widths and heights are compared before they are set, so an unchanged layout causes no
    // needless grid updates.
    for (int c = 0; c < cols; ++c) {
        const int w = std::max(1, m.ColumnWidth(c));
        if (DrawGrid1->ColWidths(c) != w) DrawGrid1->SetColWidths(c, w);
    }
    // Limited to the data rows: a selection of 0 becomes 1, and one past the end becomes the last
    // row.
    const int sel = std::clamp(m.SelectedRow(), 1, rows - 1);
    // This has to follow the default height, because in the VCL setting that resets the heights of
    // the single rows. The header gets the plain height, as sel is at least 1.
    for (int r = 0; r < rows; ++r) {
        const int want = r == sel ? SelectedHeight(m) : rh;
        if (DrawGrid1->RowHeights(r) != want) DrawGrid1->SetRowHeights(r, want);
    }
    const int left = std::clamp(m.LeftColumn(), fixed, cols - 1);
    if (DrawGrid1->Row() != sel || DrawGrid1->Col() != left) {
        DrawGrid1->SetCol(left);
        DrawGrid1->SetRow(sel);
    }
    // Set after the current cell, since moving that cell can scroll the grid to bring it into
    // view.
    const int top = std::clamp(m.TopRow(), 1, rows - 1);
    if (DrawGrid1->TopRow() != top) DrawGrid1->SetTopRow(top);
    if (DrawGrid1->LeftCol() != left) DrawGrid1->SetLeftCol(left);
    // Reported back last, when the row heights and column widths that decide the visible counts
    // are final.
    m.SetVisibleRows(DrawGrid1->VisibleRowCount());
    m.SetVisibleColumns(DrawGrid1->VisibleColCount());
    syncing_ = false;
}

void TReport::SyncTabs() {
    if (!Tabs || !model_) return;
    const std::vector<std::string>& captions = model_->TabCaptions();
    // The captions are compared first, and the list is rebuilt only when the count or a text
    // differs.
    bool same = Tabs->Tabs()->Count() == int(captions.size());
    for (int i = 0; same && i < int(captions.size()); ++i) same = Tabs->Tabs()->Strings(i) == captions[size_t(i)];
    if (!same) {
        Tabs->Tabs()->Clear();
        for (const std::string& c : captions) Tabs->Tabs()->Add(c);
    }
    const int sel = model_->SelectedTab();
    if (Tabs->TabIndex() != sel && sel < int(captions.size())) {
        // The handler is taken off while the index is set, so a selection that comes from the
        // model is not reported back as a user's change. A selected tab beyond the captions leaves
        // the index alone.
        auto change = Tabs->OnChange;
        Tabs->OnChange = nullptr;
        Tabs->SetTabIndex(sel);
        Tabs->OnChange = change;
    }
    Tabs->Invalidate();
}

// Copies the model's attributes into the pane's, except for the kind, which keeps the pane's own
// value.
void TReport::SyncAttr() {
    if (!model_) return;
    const int16_t kind = viewAttr.kind;
    viewAttr = model_->Attr();
    viewAttr.kind = kind;
}

// ---- pane slots -------------------------------------------------------------------------------

int32_t TReport::UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    if (code == 8 && p1 == 0) {
        // Page cycling: Page Down through the grid, or back to the first row.
        if (model_->SelectedRow() != model_->GridRowCount() - 1 && DrawGrid1->HandleAllocated()) {
            // Posting the key press and release sends page cycling down the same path as a real
            // Page Down. The bits 0xC0000000 mark the key as previously down and now released, as
            // in a genuine WM_KEYUP.
            PostMessageA(DrawGrid1->Handle(), WM_KEYDOWN, VK_NEXT, 0);
            PostMessageA(DrawGrid1->Handle(), WM_KEYUP, VK_NEXT, LPARAM(0xC0000000u));
        } else {
            // Reached on the last row, or when the grid has no window to post to. The subscription
            // is refreshed as the rows in view may have changed.
            model_->SelectRow(1);
            SyncGrid();
            PostToMain(UM_UPDATE_SUBSCRIPTION);
        }
        return 1;
    }
    // The zoom step is read before the model handles the code, because the fonts need to be remade
    // only if code 15 changed it.
    const int zoom = model_->Attr().zoomStep;
    model_->UpdateQuote(code, contract, p1, int(p2));
    if (code == 15 && model_->Attr().zoomStep != zoom) {
        DeleteReportFonts(fonts_);
        fonts_ = CreateReportFonts(model_->Attr().zoomStep);
        ApplyColors();
    }
    SyncAttr();
    return 1;
}

void TReport::Activate() {
    // Registration needs the grid's window, so it waits until the handle exists. If it fails,
    // dropTarget_ goes back to null and the next activation tries again.
    if (!dropTarget_ && DrawGrid1->HandleAllocated()) {
        dropTarget_ = new CReportViewDropTarget(Handle());
        if (RegisterDragDrop(DrawGrid1->Handle(), dropTarget_) < 0) {
            dropTarget_->Release();
            dropTarget_ = nullptr;
        }
    }
    model_->SetActive(active != 0);
    model_->SetStarted(true);
    // A first pass before the model is activated gives it the visible row and column counts. The
    // second pass below shows what the activation changed.
    SyncGrid();
    model_->Activate();
    SyncTabs();
    SyncGrid();
    // The vertical bar comes first: showing or hiding Panel2 changes the grid's client width, from
    // which the horizontal range is computed.
    UpdateVerticalScrollBar();
    UpdateHorizontalScrollBar();
    SyncAttr();
    DrawGrid1->Invalidate();
}

void TReport::ApplyColors() {
    ForgetShownCells();  // the colours and fonts the cells were painted with are gone
    DeleteReportFonts(fonts_);
    fonts_ = CreateReportFonts(std::max(1, int(model_->Attr().zoomStep)));
    // Without a window GetDC gets null and yields the screen's context, so the fonts can be
    // measured before the form has a handle.
    HDC dc = GetDC(HandleAllocated() ? Handle() : nullptr);
    const ReportFontMetrics metrics = MeasureReportFonts(dc, fonts_);
    ReleaseDC(HandleAllocated() ? Handle() : nullptr, dc);
    // This factor must be set before the SyncGrid below, as SelectedHeight multiplies the default
    // row height by it.
    SelectedRowHeightFactor = SelectedRowFactor(SelectedRowZoom, metrics.nameCharHeight, metrics.headerCharHeight,
                                                metrics.numberDigitHeight, metrics.currentRowDigitHeight);
    model_->SetFontMetrics(metrics);
    if (model_->ShownBlock()) {
        // The sort field is read before SetupColumns lays out the columns anew and is written back
        // only if a column still shows it. A value of 0 is not written back.
        const int kept = model_->SortField();
        model_->SetupColumns();
        for (int c = 0; c < model_->ColumnCount(); ++c)
            if (kept != 0 && model_->ColumnField(c) == kept) model_->Attr().sortField = kept;
    }
    Panel3->SetColor(vcl::TColor(UserColor(17)));
    DrawGrid1->SetColor(vcl::TColor(UserColor(17)));
    DrawGrid1->SetFixedColor(vcl::TColor(UserColor(34)));
    DrawGrid1->Canvas()->Pen()->SetColor(vcl::TColor(UserColor(26)));
    // Layout 2 with skin 3 gives .\skin\2\3\skin.ini. The leading dot matters: a bare file name
    // would be looked for in the Windows directory. A missing file or key yields the fallback
    // colour.
    const std::string skin = ".\\skin\\" + std::to_string(CurrentSkinLayout) + "\\" + std::to_string(CurrentSkin) + "\\skin.ini";
    auto colour = [&](const char* key, uint32_t fallback) {
        return uint32_t(GetPrivateProfileIntA("Color", key, int(fallback), skin.c_str()));
    };
    tabColours_.tabSet = colour("TabSet", 0);
    tabColours_.tabSetLight = colour("TabSetLight", 0xFFFFFF);
    tabColours_.caption = colour("TabCaption", 0xFFFFFF);
    tabColours_.separator = colour("TabSeparator", 0xFFFFFF);
    tabColours_.hot = colour("TabHot", 0xFFFFFF);
    tabColours_.hotLight = colour("TabHotLight", 0);
    tabColours_.hotCaption = colour("TabHotCaption", 0);
    SyncGrid();
    UpdateHorizontalScrollBar();
    DrawGrid1->Invalidate();
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
}

void TReport::CollectContracts(std::set<STKMS>& contracts) { model_->CollectContracts(contracts); }

void TReport::PaneActivated() {
    model_->SetActive(true);
    TChildView::PaneActivated();
}

void TReport::PaneDeactivated() {
    model_->SetActive(false);
    TChildView::PaneDeactivated();
}

void TReport::UpdateMenuCaptions() {
    const ReportMenuCaptions c = BoardMenuCaptions();
    if (N6) N6->SetCaption(c.news);
    if (N1) N1->SetCaption(c.addTab);
    if (N3) N3->SetCaption(c.closeTab);
    if (A1) A1->SetCaption(c.addToUserBlock);
    if (N8) N8->SetCaption(c.alarm);
    TChildView::UpdateMenuCaptions();
}

// Offers the selected contract to the main window; 0 when there is no main window.
int32_t TReport::SyncOrderContract() {
    PageMainWindow* m = GetPageMainWindow();
    return m ? m->SetOrderContract(model_->Contract(), 1, nullptr) : 0;
}

void TReport::UpdateToolStates() {
    if (PageMainWindow* m = GetPageMainWindow()) m->PressCycleButton(PageMainWindow::CycleButton::Report);
}

// index counts contracts from 0 while grid rows count from 1 below the header, so selected row 4
// becomes index 3. The result is true even for an empty board, so the caller has to look at the
// list.
bool TReport::PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) {
    contracts.clear();
    for (int i = 0; i < model_->RowCount(); ++i) contracts.push_back(model_->RowContract(i));
    index = model_->SelectedRow() - 1;
    return true;
}

int32_t TReport::BoardTopRow(int32_t) { return model_->TopRow(); }

void TReport::NormalizeViewAttr() {
    model_->Attr().LoadProperty();
    SyncAttr();
}

// ---- painting ---------------------------------------------------------------------------------

void TReport::DrawGrid1DrawCell(vcl::TObject*, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState) {
    // The grid paints this cell without recording its content, so the remembered content is
    // dropped and the next quote frame cannot rely on it. Rows that no quote frame has painted
    // have no record yet, hence the size test.
    if (ARow >= 0 && size_t(ARow) < shownRows_.size()) shownRows_[size_t(ARow)].Forget(ACol);
    HDC dc = DrawGrid1->Canvas()->Handle();
    PaintReportCell(dc, *model_, fonts_, ACol, ARow, RECT{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom});
}

// Paints straight into the grid's window without waiting for a paint message. No record is passed
// to PaintReportRow, so the row's remembered cells are forgotten beforehand.
void TReport::RedrawRow(int gridRow, bool onlyVisible) {
    if (!DrawGrid1 || !DrawGrid1->HandleAllocated() || !model_) return;
    const ReportRowSpan span = RowSpanOf(*model_, gridRow, onlyVisible);
    if (!span.visible) return;
    if (gridRow >= 0 && size_t(gridRow) < shownRows_.size()) shownRows_[size_t(gridRow)].Forget();
    HWND g = DrawGrid1->Handle();
    HDC dc = GetDC(g);
    HPEN pen = CreatePen(PS_SOLID, 1, UserColor(26));
    HGDIOBJ old = SelectObject(dc, pen);
    RECT client{};
    GetClientRect(g, &client);
    PaintReportRow(dc, *model_, fonts_, gridRow, span.top, span.bottom, client.right);
    // The old pen has to go back first, because GDI does not delete a pen that is still selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(g, dc);
}

// Queues a row for the next quote frame. rowMarked_ keeps it from being queued twice: three quotes
// for row 5 before the frame leave one entry, so the row is painted once.
void TReport::MarkQuoteRow(int gridRow) {
    if (gridRow < 0 || closed_ || !HandleAllocated()) return;
    if (size_t(gridRow) >= rowMarked_.size()) rowMarked_.resize(size_t(gridRow) + 1, 0);
    if (!rowMarked_[size_t(gridRow)]) {
        rowMarked_[size_t(gridRow)] = 1;
        markedRows_.push_back(gridRow);
    }
    // Painted when the queue runs dry (the end of the read that brought the quote), or now
    // when the rows have waited a frame for that.
    if (quoteFrame_.Now(Handle(), UM_REPORT_FRAME)) PaintQuoteFrame();
}

void TReport::PaintQuoteFrame() {
    quoteFrame_.Done();
    if (markedRows_.empty()) return;
    std::vector<int> rows;
    // The list is taken over and the marks are cleared before painting, so a row marked from here
    // on goes into the next frame. If the grid has no window the taken rows are dropped; the grid
    // paints its cells from the model when it is drawn.
    rows.swap(markedRows_);
    for (int g : rows) rowMarked_[size_t(g)] = 0;
    if (!DrawGrid1 || !DrawGrid1->HandleAllocated() || !model_) return;
    // Rows are queued in the order their quotes arrived; sorting paints them from top to bottom.
    std::sort(rows.begin(), rows.end());
    HWND grid = DrawGrid1->Handle();
    HDC dc = GetDC(grid);
    HPEN pen = CreatePen(PS_SOLID, 1, UserColor(26));
    HGDIOBJ old = SelectObject(dc, pen);
    RECT client{};
    GetClientRect(grid, &client);
    for (int g : rows) {
        const ReportRowSpan span = RowSpanOf(*model_, g, true);
        if (!span.visible) continue;
        // The record grows here because this is the path that fills it; the other painting paths
        // only forget entries and check the size instead.
        if (size_t(g) >= shownRows_.size()) shownRows_.resize(size_t(g) + 1);
        PaintReportRow(dc, *model_, fonts_, g, span.top, span.bottom, client.right, &shownRows_[size_t(g)]);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(grid, dc);
    ++quoteFrames_;
}

// Repaints the column of field 21 for the rows in one go. That painting keeps no record, so the
// column's remembered cells are forgotten in the known rows first. Since columns can be moved, the
// field is searched for instead of using a fixed position.
void TReport::RedrawFastChangeColumn() {
    if (!DrawGrid1 || !DrawGrid1->HandleAllocated() || !model_) return;
    for (int c = 0; c < model_->ColumnCount(); ++c)
        if (model_->ColumnField(c) == 21)
            for (ReportShownRow& row : shownRows_) row.Forget(c);
    HWND g = DrawGrid1->Handle();
    HDC dc = GetDC(g);
    HPEN pen = CreatePen(PS_SOLID, 1, UserColor(26));
    HGDIOBJ old = SelectObject(dc, pen);
    RECT client{};
    GetClientRect(g, &client);
    PaintFastChangeColumn(dc, *model_, fonts_, client.right);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(g, dc);
}

void TReport::UpdateHorizontalScrollBar() {
    if (!DrawGrid1 || !model_) return;
    const ReportScrollRange r = HorizontalScrollRange(*model_, DrawGrid1->ClientWidth());
    Panel1->SetVisible(r.shown);
    if (!r.shown) return;
    ScrollBar1->SetMin(0);
    // The page size drops to 1 first because a VCL scroll bar rejects a maximum below its page
    // size. Going from a page of 20 to a maximum of 12, the page becomes 1, the maximum 12 and
    // then the page min(20, 12) = 12.
    ScrollBar1->SetPageSize(1);
    ScrollBar1->SetMax(std::max(1, r.maximum));
    ScrollBar1->SetPageSize(std::min(r.page, std::max(1, r.maximum)));
    ScrollBar1->SetPosition(r.position);
}

void TReport::UpdateVerticalScrollBar() {
    if (!DrawGrid1 || !model_) return;
    const ReportScrollRange r = VerticalScrollRange(*model_, DrawGrid1->ClientHeight());
    Panel2->SetVisible(r.shown);
    if (!r.shown) return;
    ScrollBar2->SetMin(0);
    // Same order as in the horizontal bar: page to 1, then the maximum, then the page limited to
    // that maximum, and the position last.
    ScrollBar2->SetPageSize(1);
    ScrollBar2->SetMax(std::max(1, r.maximum));
    ScrollBar2->SetPageSize(std::min(r.page, std::max(1, r.maximum)));
    ScrollBar2->SetPosition(r.position);
}

void TReport::TabsDrawBackGround(vcl::TObject*, HDC dc, RECT* rect) {
    if (rect) DrawTabsBackground(dc, *rect, tabColours_);
}

void TReport::TabsDrawItem(vcl::TObject*, HDC dc, RECT* rect, const vcl::String& caption, bool selected, bool hot) {
    // A tab under the mouse is drawn the same way as the selected one.
    if (rect) DrawTabItem(dc, *rect, caption, selected || hot, tabColours_);
}

// ---- keys -------------------------------------------------------------------------------------

void TReport::DrawGrid1KeyDown(vcl::TObject*, WORD& Key, vcl::TShiftState Shift) {
    // Setting Key to 0 tells the VCL that the key is used up, so the grid does not move its own
    // cell as well.
    if (model_->KeyDown(Key, Shift.Contains(vcl::ssAlt))) Key = 0;
    SyncTabs();
    SyncAttr();
}

void TReport::DrawGrid1KeyDown2(vcl::TObject*, DWORD key, bool* handled) {
    const bool mine = model_->RawKeyDown(unsigned(key));
    if (handled) *handled = mine;
    if (!mine) return;
    SyncGrid();
    UpdateVerticalScrollBar();
    SyncAttr();
    // Paint messages wait until the queue is empty, so a held key could scroll many rows without a
    // visible step. UpdateWindow paints right after the key.
    if (DrawGrid1->HandleAllocated()) UpdateWindow(DrawGrid1->Handle());
}

void TReport::DrawGrid1KeyUp2(vcl::TObject*, DWORD key, bool* handled) {
    const bool mine = model_->RawKeyUp(unsigned(key));
    if (handled) *handled = mine;
}

void TReport::DrawGrid1Exit(vcl::TObject*) { model_->FocusLost(); }

void TReport::DrawGrid1ColWidthsChanged(vcl::TObject*) {
    // Changes made by SyncGrid come from the model and are not copied back. The loop stops at the
    // smaller count, because the grid keeps one column even when the model has none.
    if (syncing_ || !model_) return;
    for (int c = 0; c < model_->ColumnCount() && c < DrawGrid1->ColCount(); ++c)
        model_->SetColumnWidth(c, DrawGrid1->ColWidths(c));
}

// ---- mouse ------------------------------------------------------------------------------------

void TReport::DrawGrid1LButtonDown(vcl::TObject*, int x, int y, bool* handled) {
    if (DrawGrid1->HandleAllocated()) ::SetFocus(DrawGrid1->Handle());
    int col = -1, row = -1;
    // The coordinates are cut to signed 16 bits, so a position left of or above the grid stays
    // negative: 65535 becomes -1.
    DrawGrid1->MouseToCell(int(int16_t(x)), int(int16_t(y)), col, row);
    if (col < 0 || row < 0) {
        // dragMode is -1 when the press can start nothing, 0 for the header and 1 for a data row,
        // from which a contract can be dragged.
        dragMode = -1;
    } else if (row == 0) {
        dragMode = 0;
        win::SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
        // The press is handed back to the grid, which does the column moving and sizing itself.
        // This path returns before MakeActive.
        if (handled) *handled = false;
        return;
    } else {
        dragMode = 1;
        model_->RowClick(row);
        SyncGrid();
        SyncAttr();
    }
    MakeActive();
}

void TReport::DrawGrid1LButtonUp(vcl::TObject*, int, int, bool* handled) {
    // The release also goes to the grid, so that it can finish its column drag. The horizontal bar
    // is updated because the widths may have changed.
    if (dragMode == 0) {
        if (handled) *handled = false;
        win::SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        dragMode = 0;
        UpdateHorizontalScrollBar();
        DrawGrid1->Invalidate();
        return;
    }
    dragMode = 0;
}

void TReport::DrawGrid1RButtonDown(vcl::TObject*, int x, int y, bool* handled) {
    if (handled) *handled = false;
    int col = -1, row = -1;
    DrawGrid1->MouseToCell(int(int16_t(x)), int(int16_t(y)), col, row);
    // The row under the mouse is handed to the model before the popup menu opens, so the menu
    // commands refer to it. Clicks on the header or beside the cells leave the selection alone.
    if (col >= 0 && row >= 1) {
        model_->RowRightClick(row);
        SyncGrid();
        SyncAttr();
    }
}

void TReport::DrawGrid1RButtonUp(vcl::TObject*, int, int, bool* handled) {
    if (handled) *handled = false;
}

void TReport::DrawGrid1DblClick(vcl::TObject*) {
    if (model_->RowCount() < 1) return;
    // The event carries no position, so the cursor is read and converted to grid coordinates. On a
    // board without rows the header is ignored too.
    POINT p{};
    GetCursorPos(&p);
    win::ScreenToClient(DrawGrid1->Handle(), &p);
    int col = -1, row = -1;
    DrawGrid1->MouseToCell(p.x, p.y, col, row);
    if (row == 0 && col >= 0) {
        model_->HeaderDoubleClick(col);
    } else if (row >= 1) {
        // Opening the contract goes through the keyboard path: the posted Ctrl and Enter arrive at
        // the grid as if they had been typed.
        PostMessageA(DrawGrid1->Handle(), WM_KEYDOWN, VK_CONTROL, 0);
        PostMessageA(DrawGrid1->Handle(), WM_KEYDOWN, VK_RETURN, 0);
    }
    SyncAttr();
}

void TReport::DrawGrid1MouseMove(vcl::TObject*, vcl::TShiftState Shift, int, int) {
    if (dragMode != 1 || !Shift.Contains(vcl::ssLeft)) return;
    // The mode is cleared before the drag starts, so further moves during the same press do not
    // start a second one.
    dragMode = -1;
    DragContract(model_->Contract());
}

void TReport::DrawGrid1ColumnMoved(vcl::TObject*, int FromIndex, int ToIndex) {
    // The grid has already moved its column; the model follows, and SyncGrid then sets the widths
    // in the model's new order.
    model_->ColumnMoved(FromIndex, ToIndex);
    SyncGrid();
    UpdateHorizontalScrollBar();
    SyncAttr();
    DrawGrid1->Invalidate();
}

void TReport::DrawGrid1TopLeftChanged(vcl::TObject*) {
    // Scrolling by the grid itself is carried into the model here, while scrolling by SyncGrid
    // comes from the model and is skipped.
    if (syncing_) return;
    model_->SetTopRow(DrawGrid1->TopRow());
    model_->SetLeftColumn(DrawGrid1->LeftCol());
    model_->SetVisibleRows(DrawGrid1->VisibleRowCount());
    model_->TopLeftChanged();
}

void TReport::DrawGrid1SelectCell(vcl::TObject*, int, int ARow, bool& CanSelect) {
    // During SyncGrid CanSelect keeps the value it came with, so the move that SyncGrid asks for
    // goes through.
    if (syncing_) return;
    // The grid's own moves (Home, End of the grid, wheel) select through the board.
    CanSelect = false;
    if (ARow >= 1 && ARow != model_->SelectedRow()) {
        model_->SelectRow(ARow);
        SyncGrid();
        SyncAttr();
    }
}

void TReport::ScrollBar1Scroll(vcl::TObject*, vcl::TScrollCode code, int& pos) {
    // Codes up to 5 are the line, page, position and track moves. The VCL's later ones, scTop,
    // scBottom and scEndScroll, change nothing here.
    if (int(code) > 5) return;
    pos = model_->ScrollHorizontal(int(code), pos, DrawGrid1->ClientWidth());
    SyncGrid();
    // The focus goes back to the grid so that keys work there again, but not while the thumb is
    // still being dragged.
    if (code != vcl::scTrack && DrawGrid1->HandleAllocated()) ::SetFocus(DrawGrid1->Handle());
    DrawGrid1->Invalidate();
}

void TReport::ScrollBar2Scroll(vcl::TObject*, vcl::TScrollCode code, int& pos) {
    if (int(code) > 5) return;
    // pos is passed by reference, so the model's answer is also where the thumb ends up.
    pos = model_->ScrollVertical(int(code), pos);
    SyncGrid();
    if (code != vcl::scTrack && DrawGrid1->HandleAllocated()) ::SetFocus(DrawGrid1->Handle());
    DrawGrid1->Invalidate();
}

void TReport::FormResize(vcl::TObject*) {
    SyncGrid();
    UpdateVerticalScrollBar();
    UpdateHorizontalScrollBar();
    Invalidate();
}

void TReport::FormMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); }

void TReport::FormActivate(vcl::TObject*) {
    if (DrawGrid1->HandleAllocated()) ::SetFocus(DrawGrid1->Handle());
}

bool TReport::TabsLButtonDown(vcl::TObject*, int item, int offset) {
    model_->TabClick(item, offset);
    SyncTabs();
    SyncGrid();
    SyncAttr();
    return true;
}

// Shows the blocks of a family as a popup menu at the selected tab and returns the chosen id, or
// -1 if nothing was chosen. If the tab has no rectangle, the menu opens at the top left corner of
// the tab strip.
int TReport::ChooseFamilyBlock(const std::vector<uint16_t>& ids, int current) {
    POINT at{0, 0};
    RECT r{};
    const int tab = Tabs ? Tabs->TabIndex() : -1;
    if (Tabs && Tabs->HandleAllocated()) {
        if (tab < 0 || !Tabs->GetItemRect(tab, &r)) r = RECT{0, 0, 0, 0};
        at = POINT{r.left, r.top};
        win::ClientToScreen(Tabs->Handle(), &at);
    }
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < ids.size(); ++i) {
        const BLOCK* b = FindBlockById(ids[i]);
        // strnlen stops at the end of the array, so a title that fills it without a terminating
        // zero is still read within bounds.
        std::string title = b ? std::string(b->title, ::strnlen(b->title, sizeof b->title)) : std::string();
        UINT flags = MF_STRING;
        if (ids[i] == current) flags |= MF_CHECKED;
        // A new menu column begins after every 16 entries: 40 ids give columns of 16, 16 and 8.
        if (i > 0 && i % 16 == 0) flags |= MF_MENUBARBREAK;
        // The command is the id plus 1, because TrackPopupMenu returns 0 for a cancelled menu.
        // Block 0 becomes command 1 and is turned back into 0 below, while a cancel becomes -1.
        AppendMenuA(menu, flags, UINT_PTR(ids[i]) + 1, title.c_str());
    }
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, 0, Handle(), nullptr));
    DestroyMenu(menu);
    return chosen > 0 ? chosen - 1 : -1;
}

// ---- timer and messages -----------------------------------------------------------------------

void TReport::Timer1Timer(vcl::TObject*) { model_->TimerTick(); }

void TReport::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case UM_REPORT_FRAME:
        // The rows may have been painted by MarkQuoteRow before this message came; Arrived tells
        // whether a frame is still due.
        if (quoteFrame_.Arrived()) PaintQuoteFrame();
        m.Result = 0;
        return;
    case UM_SORT_REPLY:
        // Takes apart the two values that the postSortReply hook packed; the first one travels in
        // the low 16 bits of WParam.
        model_->OnSortReply(unsigned(m.WParam & 0xFFFF), uint32_t(m.LParam));
        SyncGrid();
        SyncAttr();
        m.Result = 0;
        return;
    case UM_SORT_BY_FIELD:
        model_->SortCommand(int(m.WParam));
        SyncGrid();
        SyncAttr();
        m.Result = 0;
        return;
    case UM_CONTRACT_DROPPED: {
        // LParam holds the screen position in two signed 16-bit words. The casts keep the sign,
        // which matters on a monitor left of the main one: 0xFF38 is -200.
        POINT p{int(int16_t(LOWORD(DWORD(m.LParam)))), int(int16_t(HIWORD(DWORD(m.LParam))))};
        int dropRow = -1;
        if (DrawGrid1->HandleAllocated()) {
            win::ScreenToClient(DrawGrid1->Handle(), &p);
            RECT client{};
            GetClientRect(DrawGrid1->Handle(), &client);
            if (p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom) {
                int col = -1, row = -1;
                DrawGrid1->MouseToCell(p.x, p.y, col, row);
                // Grid row 3 becomes drop row 2, as the header is row 0. A drop on the header,
                // beside the cells or outside the grid leaves -1, so the model is told that no row
                // was hit.
                if (col >= 0 && row >= 1 && row < DrawGrid1->RowCount()) dropRow = row - 1;
            }
        }
        m.Result = model_->ImportDroppedContract(unsigned(m.WParam), dropRow);
        SyncGrid();
        UpdateVerticalScrollBar();
        SyncAttr();
        DrawGrid1->Invalidate();
        return;
    }
    case UM_RECALC_KLINES:
        // The pane reloads its own attributes and then leaves the switch, so the base class
        // handles the message as well.
        NormalizeViewAttr();
        break;
    case WM_SETFOCUS:
        // The pane's form taking the focus is its activation: the grid takes the keys.
        TChildView::WndProc(m);
        // Runs after the base class has dealt with the focus change, so the grid is the window
        // that keeps the focus.
        FormActivate(this);
        return;
    default:
        break;
    }
    TChildView::WndProc(m);
}

// ---- popup menu -------------------------------------------------------------------------------

void TReport::PopupMenu1Popup(vcl::TObject*) {
    while (A1->Count() > 0) A1->Delete(0);  // removes and frees
    // The submenu of A1 is rebuilt at each opening from the model's current user blocks; an id
    // whose block no longer exists is left out.
    const ReportMenuState s = model_->MenuState();
    for (uint16_t id : s.userBlocks) {
        const BLOCK* b = FindBlockById(id);
        if (!b) continue;
        auto* i = new vcl::TMenuItem(this);
        i->SetCaption(std::string(b->title, ::strnlen(b->title, sizeof b->title)));
        // The tag carries the block id to AddToUserBlock, which is the handler of all these items.
        i->Tag = id;
        i->OnClick = vcl::Method(this, &TReport::AddToUserBlock);
        A1->Add(i);
    }
    N3->SetEnabled(s.closeTabEnabled);
    N9->SetVisible(s.deleteVisible);
    H1->SetVisible(s.hideVisible);
    // Hiding and unhiding share one condition, so the two items appear and disappear together.
    W1->SetVisible(s.hideVisible);
    NSync->SetChecked(linked != 0);
}

void TReport::RPToO1Click(vcl::TObject*) {
    if (page) PostMessageA(page->Handle(), UM_SHOW_OPTION_BOARD, 0, reinterpret_cast<LPARAM>(this));
}
void TReport::T1Click(vcl::TObject*) { PostToPage(UM_SHOW_TICK); }
void TReport::M1Click(vcl::TObject*) { PostToPage(UM_SHOW_TREND); }
void TReport::KK1Click(vcl::TObject*) { PostToPage(UM_SHOW_KLINE); }
void TReport::N6Click(vcl::TObject*) { PostToPage(UM_SHOW_NEWS); }

void TReport::N1Click(vcl::TObject*) {
    model_->AddTabCommand();
    SyncTabs();
    SyncAttr();
}

void TReport::N3Click(vcl::TObject*) {
    model_->CloseTab();
    SyncTabs();
    SyncGrid();
    SyncAttr();
}

// Drops the block's tab in the model, then brings the tabs, the grid and the attributes into line
// with what remains.
void TReport::ShowExchangeBlocks(uint16_t blockId) {
    model_->DropBlockTab(blockId);
    SyncTabs();
    SyncGrid();
    SyncAttr();
}

void TReport::N12Click(vcl::TObject*) {
    if (BoardServices().blockSettings) BoardServices().blockSettings();
}

void TReport::AddToUserBlock(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    // The tag was set from a 16-bit id in PopupMenu1Popup, so the cast back loses nothing.
    model_->AddCurrentToBlock(uint16_t(item->Tag));
    SyncAttr();
}

void TReport::N8Click(vcl::TObject*) {
    auto& dialog = BoardServices().alarmDialog;
    if (!dialog) return;
    // The model prepares the alarm item and calls back with it, so the dialog can change the item
    // by reference. The callback's result tells the model whether the user confirmed.
    const int added = model_->AddAlarm([&](AlarmData& item, const std::string& label) {
        HotKeysSuspended = 1;
        ModalDialogOpen = 1;
        const bool ok = dialog(item, label);
        HotKeysSuspended = 0;
        ModalDialogOpen = 0;
        return ok;
    });
    // Zero counts as success here; only a negative result leaves the subscription as it is.
    if (added >= 0) PostToMain(UM_UPDATE_SUBSCRIPTION);
}

void TReport::N9Click(vcl::TObject*) {
    model_->DeleteSelected();
    SyncGrid();
    // The row count may have shrunk, so the range of the vertical bar is computed again once the
    // grid has its new rows.
    UpdateVerticalScrollBar();
    SyncAttr();
}

void TReport::H1Click(vcl::TObject*) {
    model_->HideSelected();
    SyncGrid();
    UpdateVerticalScrollBar();
    SyncAttr();
}

void TReport::W1Click(vcl::TObject*) {
    model_->UnhideAll();
    SyncGrid();
    UpdateVerticalScrollBar();
    SyncAttr();
}

void TReport::N10Click(vcl::TObject*) {
    const int s = model_->SchemeIndex();
    HotKeysSuspended = 1;
    int result = vcl::mrCancel;
    {
        // The inner block destroys the editor before the result is used. Hot keys are off from
        // before its construction, while ModalDialogOpen covers just the time the dialog is on
        // screen.
        TAdjTitle editor(this);
        editor.Init(s, 0);
        ModalDialogOpen = 1;
        result = editor.ShowModal();
        ModalDialogOpen = 0;
    }
    HotKeysSuspended = 0;
    if (result == vcl::mrOk) {
        // Changing to the tab that is already current makes the model take up the edited columns.
        model_->TabsChange(true, model_->CurrentTab());
        SyncGrid();
        UpdateHorizontalScrollBar();
        SyncAttr();
    }
}

void TReport::NSyncClick(vcl::TObject*) {
    const bool was = linked != 0;
    linked = was ? 0 : 1;
    // The pane's data keeps a copy of the flag next to the view's own. The link item is told to
    // uncheck only when the link was switched off.
    if (paneData) paneData->linkFlag = linked;
    if (was && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
}

void TReport::N11Click(vcl::TObject*) { Print(); }

void TReport::O1Click(vcl::TObject*) {
    auto& dialog = BoardServices().displaySettings;
    if (dialog) {
        HotKeysSuspended = 1;
        ModalDialogOpen = 1;
        const bool ok = dialog(model_->Contract(), kViewBoard);
        HotKeysSuspended = 0;
        ModalDialogOpen = 0;
        // SendMessageA returns after the main window has handled the message, so the repaint below
        // comes after the recalculation. mainHandle_ may be null, hence the test.
        if (ok && mainHandle_) SendMessageA(mainHandle_, UM_RECALC_KLINES, 0, 0);
    }
    Invalidate();
}

// ---- printing ---------------------------------------------------------------------------------

void TReport::Print() {
    // Printing takes a picture of the painted window, reduces it to black and white and stretches
    // it onto the page. Without a print dialog service it starts at once.
    if (BoardServices().printDialog) {
        ModalDialogOpen = 1;
        const bool ok = BoardServices().printDialog();
        ModalDialogOpen = 0;
        if (!ok) return;
    }
    if (!HandleAllocated()) return;
    RECT wr{};
    GetWindowRect(Handle(), &wr);
    const int Ww = wr.right - wr.left, Wh = wr.bottom - wr.top;
    // The window is repainted first, so the picture matches the current state of the board.
    Invalidate();
    UpdateWindow(Handle());

    bool ok = false;
    vcl::TPrinter* printer = vcl::Printer();
    // The handles are declared outside the try block so that the code after it can free them on
    // both the normal and the failing path.
    HDC mem = nullptr;
    HBITMAP shot = nullptr, picture = nullptr;
    HDC pictureDc = nullptr;
    try {
        printer->FileName = DefaultPrintOutput();
        printer->BeginDoc();
        HDC pdc = printer->Canvas()->Handle();
        const int PW = printer->PageWidth(), PH = printer->PageHeight();
        const PrintLayout L = ComputePrintLayout(PW, PH, Ww, Wh);
        HPEN black = CreatePen(PS_SOLID, 1, 0);
        HGDIOBJ oldPen = SelectObject(pdc, black);

        LOGFONTA lf{};
        lf.lfHeight = 48;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfPitchAndFamily = FF_SWISS;
        std::strcpy(lf.lfFaceName, "宋体");
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ oldFont = SelectObject(pdc, font);
        time_t now = time(nullptr);
        struct tm local{};
        localtime_r(&now, &local);
        char notice[96];
        std::snprintf(notice, sizeof notice, kReportPrintNotice, local.tm_year + 1900);
        SetBkMode(pdc, TRANSPARENT);
        SetTextColor(pdc, 0);
        // The notice starts 56 units above the picture: 48 for the height of the font and 8 as a
        // gap.
        TextOutA(pdc, L.marginX, L.marginY - 56, notice, int(std::strlen(notice)));
        SelectObject(pdc, oldFont);
        DeleteObject(font);

        const int mx = L.marginX, my = L.marginY, pw = L.width, ph = L.height;
        // The frame stays clear of the picture. With mx 100 and pw 800 the picture covers 100 to
        // 899, while the frame's lines stand at 99 and 902.
        MoveToEx(pdc, mx - 1, my - 1, nullptr);
        LineTo(pdc, mx + pw + 2, my - 1);
        LineTo(pdc, mx + pw + 2, my + ph + 2);
        LineTo(pdc, mx - 1, my + ph + 2);
        LineTo(pdc, mx - 1, my - 1);

        // The board as it is painted, then black and white.
        BITMAPINFO si{};
        si.bmiHeader.biSize = sizeof si.bmiHeader;
        si.bmiHeader.biWidth = std::max(1, Ww);
        // A negative height makes the bitmap top-down, so pixel (x, y) lies at y * Ww + x. At 32
        // bits a pixel the rows need no padding.
        si.bmiHeader.biHeight = -std::max(1, Wh);
        si.bmiHeader.biPlanes = 1;
        si.bmiHeader.biBitCount = 32;
        si.bmiHeader.biCompression = BI_RGB;
        void* shotBits = nullptr;
        mem = CreateCompatibleDC(nullptr);
        shot = CreateDIBSection(nullptr, &si, DIB_RGB_COLORS, &shotBits, nullptr, 0);
        if (!shot || !shotBits) throw std::bad_alloc();
        HGDIOBJ oldShot = SelectObject(mem, shot);
        // WM_PRINT makes the window and its children, the grid and the tabs among them, paint into
        // the memory context. It is sent, so the painting is finished when the call returns.
        SendMessageA(Handle(), WM_PRINT, WPARAM(mem), PRF_CLIENT | PRF_CHILDREN | PRF_NONCLIENT | PRF_ERASEBKGND);
        // GDI may batch its drawing, so it has to be flushed before the bitmap's memory is read
        // directly.
        GdiFlush();
        const auto* shotPx = static_cast<const uint32_t*>(shotBits);
        // DIB pixels are 0x00RRGGBB; colours compare as COLORREF (0x00BBGGRR).
        const std::vector<uint8_t> bw = BlackAndWhite(
            [&](int x, int y) {
                const uint32_t p = shotPx[size_t(y) * size_t(Ww) + size_t(x)];
                // Swaps red and blue and keeps green: 0x00112233 becomes 0x00332211.
                return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
            },
            Ww, Wh, L.turned);
        // A turned picture swaps its sides: a window of 1000 by 600 becomes 600 wide and 1000
        // high.
        const int iw = L.turned ? Wh : Ww, ih = L.turned ? Ww : Wh;
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = iw;
        bi.bmiHeader.biHeight = -ih;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (picture && bits && !bw.empty()) {
            auto* px = static_cast<uint32_t*>(bits);
            // One byte of bw stands for one pixel; a value other than zero becomes white, zero
            // black.
            for (size_t i = 0; i < bw.size(); ++i) px[i] = bw[i] ? 0xFFFFFFu : 0u;
            pictureDc = CreateCompatibleDC(nullptr);
            HGDIOBJ oldPic = SelectObject(pictureDc, picture);
            // COLORONCOLOR drops surplus lines when shrinking instead of combining them, so white
            // background does not swallow lines by an AND or OR of pixels.
            SetStretchBltMode(pdc, COLORONCOLOR);
            ok = StretchBlt(pdc, mx, my, pw, ph, pictureDc, 0, 0, iw, ih, SRCCOPY) != 0;
            SelectObject(pictureDc, oldPic);
        }
        SelectObject(mem, oldShot);
        SelectObject(pdc, oldPen);
        DeleteObject(black);
        printer->EndDoc();
    } catch (...) {
        // An exception counts as a failed print. The document is aborted only if it had been
        // started, since BeginDoc itself may have thrown.
        ok = false;
        if (printer->Printing()) printer->Abort();
    }
    // The contexts go before their bitmaps, because GDI does not delete a bitmap that is selected
    // into a context. After an exception the old bitmap was not put back, so this order matters.
    if (pictureDc) DeleteDC(pictureDc);
    if (picture) DeleteObject(picture);
    if (mem) DeleteDC(mem);
    if (shot) DeleteObject(shot);
    // ok becomes true only through a successful StretchBlt, so a picture that could not be created
    // is reported here as well.
    if (!ok) MessageBoxA(Handle(), kPrintFailedText, "提示", MB_TOPMOST | MB_ICONERROR);
}
