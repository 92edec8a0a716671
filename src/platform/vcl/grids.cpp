// Grids: geometry (fixed cells, per-column widths and per-row heights, grid lines), painting
// through DrawCell and OnDrawCell, selection and keyboard navigation, scrolling with and
// without thumb tracking, column and row sizing and moving, and the in-place editor.
#include "vcl/grids.h"

#include <algorithm>

#include "win/user.h"

namespace vcl {

using namespace win;

namespace {
// In client pixels, counted on both sides of a line. sizingColAt and sizingRowAt use it for the
// hit test, so the same zone decides the cursor shape in MouseMove and the start of a drag in
// MouseDown.
constexpr int kSizeSlop = 3;  // how near a line the mouse may be to size a column or row
}

// ---- the in-place editor ---------------------------------------------------------------------
TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TCustomEdit(grid), grid_(grid) {
    // The editor sits exactly on a cell and starts hidden. showEditor places it, fills it and
    // makes it visible.
    SetBorderStyle(bsNone);
    SetVisible(false);
    AutoSelect = true;
}

void TInplaceEdit::WndProc(TMessage& m) {
    if (m.Msg == WM_GETDLGCODE) {
        // The base class runs first because the flags are added to the Result it leaves. With them
        // a dialog hands over arrows, characters, Enter and Escape as well, which KeyDown needs to
        // end the edit.
        TCustomEdit::WndProc(m);
        m.Result |= DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
        return;
    }
    TCustomEdit::WndProc(m);
}

// Ends the edit from the keyboard: Enter stores the text, Escape drops it, and plain Up or Down
// stores it and moves on. The base class runs first, so a handler that sets key to 0 disables
// these keys.
void TInplaceEdit::KeyDown(WORD& key, TShiftState shift) {
    TCustomEdit::KeyDown(key, shift);
    if (key == VK_RETURN) {
        key = 0;
        grid_->hideEditor(true);
    } else if (key == VK_ESCAPE) {
        key = 0;
        grid_->hideEditor(false);
    } else if ((key == VK_UP || key == VK_DOWN) && shift.Empty()) {
        // The key is copied before it is cleared, because the grid's KeyDown ignores a key of 0.
        // The editor is closed before the grid moves, since hideEditor writes the text to whatever
        // cell is current at that moment.
        WORD k = key;
        key = 0;
        grid_->hideEditor(true);
        grid_->KeyDown(k, shift);
    }
}

void TInplaceEdit::KeyPress(char& key) {
    TCustomEdit::KeyPress(key);
    if (key == '\r' || key == 27) key = 0;  // no beep and no character for the keys above
}

// Losing the focus counts as accepting the text. The editorShown_ test matters when hideEditor
// itself causes the exit: it has already cleared the flag, so the text is not stored twice. With
// goAlwaysShowEditor the editor stays up.
void TInplaceEdit::DoExit() {
    TCustomEdit::DoExit();
    if (grid_->editorShown_ && !grid_->options_.Contains(goAlwaysShowEditor)) grid_->hideEditor(true);
}

// ---- TCustomGrid -----------------------------------------------------------------------------
TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
    // no csClickEvents: OnClick comes from moving the current cell, OnDblClick from MouseDown
    ControlStyle = {csCaptureMouse, csOpaque, csDoubleClicks};
    tabStop_ = true;
    color_ = clWindow;
    SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    // The scroll bar and border bits come from properties that are read here, at window creation.
    // That is why SetScrollBars and SetBorderStyle call RecreateWnd.
    p.Style |= WS_TABSTOP;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) p.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) p.Style |= WS_HSCROLL;
    if (borderStyle_ == bsSingle) p.Style |= WS_BORDER;
    // Without these class styles Windows does not repaint the whole client area on each change of
    // size.
    p.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// updateScrollBars does nothing while there is no handle, so ranges and positions set up earlier
// reach the window here.
void TCustomGrid::CreateWindowDone() {
    TCustomControl::CreateWindowDone();
    updateScrollBars();
}

// colWidths_ stays empty until a column gets a width of its own, and a column it doesn't cover has
// the default width. An index outside the grid also gives the default instead of failing, so
// geometry code can call this without a check.
int TCustomGrid::ColWidths(int c) const {
    if (c < 0 || c >= colCount_) return defaultColWidth_;
    return c < static_cast<int>(colWidths_.size()) ? colWidths_[c] : defaultColWidth_;
}

int TCustomGrid::RowHeights(int r) const {
    if (r < 0 || r >= rowCount_) return defaultRowHeight_;
    return r < static_cast<int>(rowHeights_.size()) ? rowHeights_[r] : defaultRowHeight_;
}

// Ignores a column outside the grid and raises a negative width to 0. An unchanged width returns
// early, so dragging a line without moving it causes no repaint.
void TCustomGrid::SetColWidths(int c, int w) {
    if (c < 0 || c >= colCount_) return;
    if (w < 0) w = 0;
    // The first individual width makes the vector full length, with the other columns at the
    // current default. A later element access by column index then stays in range.
    if (static_cast<int>(colWidths_.size()) < colCount_) colWidths_.resize(colCount_, defaultColWidth_);
    if (colWidths_[c] == w) return;
    colWidths_[c] = w;
    ColWidthsChanged();
}

// The row counterpart of SetColWidths: the same range check, lower limit of 0 and filling of the
// vector on first use.
void TCustomGrid::SetRowHeights(int r, int h) {
    if (r < 0 || r >= rowCount_) return;
    if (h < 0) h = 0;
    if (static_cast<int>(rowHeights_.size()) < rowCount_) rowHeights_.resize(rowCount_, defaultRowHeight_);
    if (rowHeights_[r] == h) return;
    rowHeights_[r] = h;
    RowHeightsChanged();
}

// The common last step after a change in column geometry. The scroll range depends on the widths,
// and an open editor has to follow its cell, so a change that skips this leaves both out of date.
void TCustomGrid::ColWidthsChanged() {
    updateScrollBars();
    if (editorShown_ && editor_) editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    Invalidate();
}

void TCustomGrid::RowHeightsChanged() {
    updateScrollBars();
    if (editorShown_ && editor_) editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    Invalidate();
}

// Keeps at least one column, and at least one that is not fixed, which the clamps here and in
// FocusCell rely on for a lower bound no greater than the upper. With 3 fixed columns, a count of
// 2 leaves 1 fixed column, and the current, anchor and left columns all become 1.
void TCustomGrid::SetColCount(int v) {
    if (v < 1) v = 1;
    if (v == colCount_) return;
    colCount_ = v;
    // An empty vector is left empty, as it already stands for the default width everywhere.
    // Otherwise surviving columns keep their widths and new ones get the default.
    if (!colWidths_.empty()) colWidths_.resize(v, defaultColWidth_);
    if (fixedCols_ >= v) fixedCols_ = v - 1;
    cur_.X = std::clamp(cur_.X, fixedCols_, v - 1);
    anchor_.X = std::clamp(anchor_.X, fixedCols_, v - 1);
    topLeft_.X = std::clamp(topLeft_.X, fixedCols_, std::max(fixedCols_, v - 1));
    ColWidthsChanged();
}

// Works as SetColCount does, with the fixed rows, current cell, anchor and top row pulled back
// inside the new count.
void TCustomGrid::SetRowCount(int v) {
    if (v < 1) v = 1;
    if (v == rowCount_) return;
    rowCount_ = v;
    if (!rowHeights_.empty()) rowHeights_.resize(v, defaultRowHeight_);
    if (fixedRows_ >= v) fixedRows_ = v - 1;
    cur_.Y = std::clamp(cur_.Y, fixedRows_, v - 1);
    anchor_.Y = std::clamp(anchor_.Y, fixedRows_, v - 1);
    int top = std::clamp(topLeft_.Y, fixedRows_, std::max(fixedRows_, v - 1));
    // Shrinking the grid can push the top row back: with row 50 on top, a count of 20 makes it row
    // 19. Listeners hear of that here, when the count and current cell are already new but the
    // scroll bars are not yet updated.
    if (top != topLeft_.Y) {
        topLeft_.Y = top;
        TopLeftChanged();
    }
    RowHeightsChanged();
}

// A new fixed count starts the grid over, as VCL's grid does: the top-left cell and the current
// cell (with the anchor) go to the first scrollable column and row, whatever was scrolled or
// selected before, and the grid is repainted. Nothing is fired: no OnTopLeftChanged, no
// OnSelectCell, no ColWidthsChanged. Writing the count it already has changes nothing.
void TCustomGrid::SetFixedCols(int v) {
    if (v == fixedCols_) return;
    // Here a bad count is an error, whereas SetColCount quietly lowers the fixed count. With 5
    // columns, 4 is the highest value accepted, so one scrollable column remains for the current
    // cell to stand in.
    if (v < 0 || v >= colCount_) throw EInvalidOperation("Fixed column count must be less than column count");
    fixedCols_ = v;
    topLeft_ = TGridCoord{fixedCols_, fixedRows_};
    cur_ = anchor_ = topLeft_;
    updateScrollBars();
    if (editorShown_ && editor_) editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    Invalidate();
}

// Does for rows what SetFixedCols does for columns, including the reset of the current cell, the
// anchor and both scroll positions, the horizontal one too.
void TCustomGrid::SetFixedRows(int v) {
    if (v == fixedRows_) return;
    if (v < 0 || v >= rowCount_) throw EInvalidOperation("Fixed row count must be less than row count");
    fixedRows_ = v;
    topLeft_ = TGridCoord{fixedCols_, fixedRows_};
    cur_ = anchor_ = topLeft_;
    updateScrollBars();
    if (editorShown_ && editor_) editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    Invalidate();
}

// A new default replaces the widths set for single columns as well: clearing the vector makes
// ColWidths fall back to the default for all of them.
void TCustomGrid::SetDefaultColWidth(int v) {
    defaultColWidth_ = std::max(0, v);
    colWidths_.clear();
    ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(int v) {
    defaultRowHeight_ = std::max(0, v);
    rowHeights_.clear();
    RowHeightsChanged();
}

// The one width serves vertical and horizontal lines, and lineW turns it off per kind of line.
// ColWidthsChanged is enough for both directions, since it updates both scroll bars, the editor
// and the whole picture.
void TCustomGrid::SetGridLineWidth(int v) {
    gridLineWidth_ = std::max(0, v);
    ColWidthsChanged();
}

void TCustomGrid::SetOptions(TGridOptions v) {
    if (v == options_) return;
    options_ = v;
    // Turning off goEditing closes the editor and drops the text being typed. hideEditor does not
    // look at the options, so it still works after options_ has changed.
    if (!options_.Contains(goEditing) && editorShown_) hideEditor(false);
    // showEditor may scroll, create the editor and take the focus, so it waits until the grid has
    // a window.
    if (options_.Contains(goEditing) && options_.Contains(goAlwaysShowEditor) && HandleAllocated()) showEditor();
    Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle v) {
    if (v == scrollBars_) return;
    scrollBars_ = v;
    RecreateWnd();
}

void TCustomGrid::SetFixedColor(TColor c) {
    fixedColor_ = c;
    Invalidate();
}

void TCustomGrid::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    RecreateWnd();
}

// ---- geometry --------------------------------------------------------------------------------
int TCustomGrid::lineW(bool fixedPart, bool vert) const {
    // Each of the four kinds of line has its own option, and a line that is switched off takes no
    // room. Geometry and painting both ask here, so they have to pass the same arguments for cells
    // and lines to meet.
    TGridOption o = fixedPart ? (vert ? goFixedVertLine : goFixedHorzLine) : (vert ? goVertLine : goHorzLine);
    return options_.Contains(o) ? gridLineWidth_ : 0;
}

// The width of the fixed columns with the line after each, which is also where the first scrolled
// column starts. Two fixed columns of 64 with lines of 1 give 130.
int TCustomGrid::fixedWidth() const {
    int x = 0;
    for (int c = 0; c < fixedCols_; ++c) x += ColWidths(c) + lineW(true, true);
    return x;
}

int TCustomGrid::fixedHeight() const {
    int y = 0;
    for (int r = 0; r < fixedRows_; ++r) y += RowHeights(r) + lineW(true, false);
    return y;
}

// The left edge of column c, or INT_MIN when it is scrolled out of view to the left.
int TCustomGrid::colX(int c) {
    if (c < fixedCols_) {
        int x = 0;
        for (int i = 0; i < c; ++i) x += ColWidths(i) + lineW(true, true);
        return x;
    }
    // A separate marker is needed because 0 is a real left edge. Callers must test for it before
    // adding to it.
    if (c < topLeft_.X) return INT32_MIN;
    int x = fixedWidth();
    for (int i = topLeft_.X; i < c; ++i) x += ColWidths(i) + lineW(false, true);
    return x;
}

// Rows work as columns do in colX: fixed rows count from the top of the window, others from
// topLeft_.Y below the fixed part, and a row scrolled off the top gives INT32_MIN.
int TCustomGrid::rowY(int r) {
    if (r < fixedRows_) {
        int y = 0;
        for (int i = 0; i < r; ++i) y += RowHeights(i) + lineW(true, false);
        return y;
    }
    if (r < topLeft_.Y) return INT32_MIN;
    int y = fixedHeight();
    for (int i = topLeft_.Y; i < r; ++i) y += RowHeights(i) + lineW(false, false);
    return y;
}

// The cell without its grid lines. A cell outside the grid, scrolled off, or starting beyond the
// client area gives an empty rectangle. One that is partly in view gives its full size, not cut at
// the window edge.
TRect TCustomGrid::CellRect(int c, int r) {
    if (c < 0 || c >= colCount_ || r < 0 || r >= rowCount_) return TRect();
    int x = colX(c), y = rowY(r);
    if (x == INT32_MIN || y == INT32_MIN) return TRect();
    TRect cr = ClientRect();
    if (x >= cr.Right || y >= cr.Bottom) return TRect();
    return TRect(x, y, x + ColWidths(c), y + RowHeights(r));
}

// Counts rows from the top row that fit whole. The line is added after the test, so a row whose
// line falls outside still counts. With a client height of 100, a fixed part of 25, rows of 24 and
// lines of 1, the rows end at 49, 74 and 99, which gives 3.
int TCustomGrid::VisibleRowCount() {
    int limit = ClientHeight();
    int y = fixedHeight(), n = 0;
    for (int r = topLeft_.Y; r < rowCount_; ++r) {
        y += RowHeights(r);
        if (y > limit) break;
        ++n;
        y += lineW(false, false);
    }
    return n;
}

int TCustomGrid::VisibleColCount() {
    int limit = ClientWidth();
    int x = fixedWidth(), n = 0;
    for (int c = topLeft_.X; c < colCount_; ++c) {
        x += ColWidths(c);
        if (x > limit) break;
        ++n;
        x += lineW(false, true);
    }
    return n;
}

// The greatest TopRow that still shows the last row whole (fixedRows_ at least).
int TCustomGrid::maxTopRow() {
    int avail = ClientHeight() - fixedHeight();
    // Starts from the last row and adds rows above it while they fit. With 10 rows of 24, lines of
    // 1 and 75 pixels available, rows 9, 8 and 7 use 24, 49 and 74. Row 6 would need 99, so the
    // result is 7. A last row taller than the space is still the answer.
    int top = rowCount_ - 1, used = RowHeights(top);
    while (top - 1 >= fixedRows_ && used + lineW(false, false) + RowHeights(top - 1) <= avail) {
        --top;
        used += lineW(false, false) + RowHeights(top);
    }
    return std::max(fixedRows_, top);
}

// The horizontal form of maxTopRow: it walks left from the last column while whole columns fit and
// does not go below fixedCols_.
int TCustomGrid::maxLeftCol() {
    int avail = ClientWidth() - fixedWidth();
    int left = colCount_ - 1, used = ColWidths(left);
    while (left - 1 >= fixedCols_ && used + lineW(false, true) + ColWidths(left - 1) <= avail) {
        --left;
        used += lineW(false, true) + ColWidths(left);
    }
    return std::max(fixedCols_, left);
}

// The inverse of colX. The fixed columns come first, then the walk jumps to topLeft_.X, as the
// columns between are not on screen. A grid line belongs to the column before it, and -1 means
// left of the grid or past the last column.
int TCustomGrid::colAtX(int x) {
    if (x < 0) return -1;
    int px = 0;
    for (int c = 0; c < fixedCols_; ++c) {
        int w = ColWidths(c) + lineW(true, true);
        if (x < px + w) return c;
        px += w;
    }
    for (int c = topLeft_.X; c < colCount_; ++c) {
        int w = ColWidths(c) + lineW(false, true);
        if (x < px + w) return c;
        px += w;
    }
    return -1;
}

// Finds the row as colAtX finds the column, with the horizontal line below a row counted as part
// of it.
int TCustomGrid::rowAtY(int y) {
    if (y < 0) return -1;
    int py = 0;
    for (int r = 0; r < fixedRows_; ++r) {
        int h = RowHeights(r) + lineW(true, false);
        if (y < py + h) return r;
        py += h;
    }
    for (int r = topLeft_.Y; r < rowCount_; ++r) {
        int h = RowHeights(r) + lineW(false, false);
        if (y < py + h) return r;
        py += h;
    }
    return -1;
}

void TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) {
    TGridCoord g = MouseCoord(X, Y);
    ACol = g.X;
    ARow = g.Y;
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) {
    TGridCoord g{colAtX(X), rowAtY(Y)};
    // A point that misses in one direction misses the cell altogether, so callers can't get a
    // valid column paired with row -1.
    if (g.X < 0 || g.Y < 0) g = TGridCoord{-1, -1};
    return g;
}

// ---- selection and the current cell ----------------------------------------------------------
TGridRect TCustomGrid::Selection() const {
    TGridRect r{std::min(cur_.X, anchor_.X), std::min(cur_.Y, anchor_.Y), std::max(cur_.X, anchor_.X),
                std::max(cur_.Y, anchor_.Y)};
    // The rectangle spans the anchor and the current cell in either order. With goRowSelect its
    // columns are widened here, while cur_ and anchor_ keep their own columns.
    if (options_.Contains(goRowSelect)) {
        r.Left = fixedCols_;
        r.Right = colCount_ - 1;
    }
    return r;
}

// The anchor goes to the top left corner and the current cell to the bottom right. Unlike
// FocusCell, this asks no OnSelectCell, does not scroll and raises no click.
void TCustomGrid::SetSelection(const TGridRect& r) {
    anchor_ = TGridCoord{r.Left, r.Top};
    cur_ = TGridCoord{r.Right, r.Bottom};
    Invalidate();
}

// Gives OnSelectCell the chance to refuse a move. It changes nothing itself, and without a handler
// the move is allowed.
bool TCustomGrid::SelectCell(int c, int r) {
    bool can = true;
    if (OnSelectCell) OnSelectCell(this, c, r, can);
    return can;
}

// The common path for moving the current cell by key, mouse or property. It returns false only
// when SelectCell refuses, and then nothing has changed. A target outside the scrollable part is
// first pulled to the nearest cell in it.
bool TCustomGrid::FocusCell(int c, int r, bool moveAnchor) {
    c = std::clamp(c, fixedCols_, colCount_ - 1);
    r = std::clamp(r, fixedRows_, rowCount_ - 1);
    // Nothing is fired for the cell that is already current, unless the anchor has to come back to
    // it to collapse a range.
    if (c == cur_.X && r == cur_.Y && (!moveAnchor || (anchor_ == cur_))) return true;
    if (!SelectCell(c, r)) return false;
    bool wasEditing = editorShown_;
    // Must come before cur_ changes, because hideEditor stores the text in the current cell. After
    // the next line the text would land in the new cell.
    if (wasEditing) hideEditor(true);
    cur_ = TGridCoord{c, r};
    // Without goRangeSelect the anchor follows in any case, so the selection stays one cell. With
    // moveAnchor false and the option on, the anchor stays and the range stretches to the new
    // cell.
    if (moveAnchor || !options_.Contains(goRangeSelect)) anchor_ = cur_;
    makeVisible(c, r);
    Invalidate();
    if (options_.Contains(goEditing) && options_.Contains(goAlwaysShowEditor)) showEditor();
    // Comes last, so an OnClick handler sees the new current cell already scrolled into view.
    Click();
    return true;
}

void TCustomGrid::MoveColRow(int c, int r, bool moveAnchor, bool show) {
    (void)show;
    FocusCell(c, r, moveAnchor);
}

void TCustomGrid::SetRow(int v) { FocusCell(cur_.X, v, true); }
void TCustomGrid::SetCol(int v) { FocusCell(v, cur_.Y, true); }

void TCustomGrid::InvalidateCell(int c, int r) {
    if (!HandleAllocated()) return;
    RECT rc = CellRect(c, r);
    // A cell that is out of view gives an empty rectangle, which invalidates nothing. The
    // background is not erased, as Paint fills it.
    InvalidateRect(Handle(), &rc, FALSE);
}

// Scrolls by the least amount that brings the cell into view whole, and not at all if it already
// is. A cell in a fixed row or column leaves that direction alone, since fixed cells don't scroll.
void TCustomGrid::makeVisible(int c, int r) {
    int left = topLeft_.X, top = topLeft_.Y;
    if (r >= fixedRows_) {
        if (r < top) top = r;
        else {
            int avail = ClientHeight() - fixedHeight();
            // the first top that shows row r whole
            int used = RowHeights(r), t = r;
            // Walks up from r while whole rows fit, but not above the present top. With top 1, r
            // 5, rows of 24, lines of 1 and 75 pixels, it stops at row 3, so rows 3 to 5 show. If
            // it gets back to the present top, row r was in view and nothing scrolls.
            while (t - 1 >= top && used + lineW(false, false) + RowHeights(t - 1) <= avail) {
                --t;
                used += lineW(false, false) + RowHeights(t);
            }
            if (t > top) top = t;
        }
    }
    // With goRowSelect the whole row is the selection, so moving between rows keeps the horizontal
    // position.
    if (c >= fixedCols_ && !options_.Contains(goRowSelect)) {
        if (c < left) left = c;
        else {
            int avail = ClientWidth() - fixedWidth();
            int used = ColWidths(c), l = c;
            while (l - 1 >= left && used + lineW(false, true) + ColWidths(l - 1) <= avail) {
                --l;
                used += lineW(false, true) + ColWidths(l);
            }
            if (l > left) left = l;
        }
    }
    setTopLeft(left, top);
}

void TCustomGrid::SetTopRow(int v) { setTopLeft(topLeft_.X, v); }
void TCustomGrid::SetLeftCol(int v) { setTopLeft(v, topLeft_.Y); }

// Changes of the scroll position by scroll bar, wheel, key or property meet here. The position may
// go as far as the last row or column. Callers that want to stop once the last one is in view
// limit it with maxTopRow or maxLeftCol first.
void TCustomGrid::setTopLeft(int col, int row) {
    col = std::clamp(col, fixedCols_, std::max(fixedCols_, colCount_ - 1));
    row = std::clamp(row, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    // Stops a scroll that changes nothing from repainting or firing OnTopLeftChanged, for example
    // a further step up at the top row.
    if (col == topLeft_.X && row == topLeft_.Y) return;
    topLeft_ = TGridCoord{col, row};
    updateScrollBars();
    if (editorShown_ && editor_) editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    Invalidate();
    // Fired last, when the scroll bars and the editor already match the new position.
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
    if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// ---- scrolling -------------------------------------------------------------------------------
void TCustomGrid::updateScrollBars() {
    // SetScrollInfo can show or hide a bar, which changes the client size and can lead back here
    // through Resize. The flag cuts off that inner call.
    if (!HandleAllocated() || inScrollUpdate_) return;
    inScrollUpdate_ = true;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
        si.nMin = fixedRows_;
        int maxTop = maxTopRow();
        // The range counts top rows, not all rows, so the thumb reaches the end when the last row
        // is in view. If all rows fit, the range is empty and Windows hides the bar.
        si.nMax = maxTop > fixedRows_ ? maxTop : fixedRows_;
        si.nPage = 0;
        si.nPos = topLeft_.Y;
        SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
    }
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
        si.nMin = fixedCols_;
        int maxLeft = maxLeftCol();
        si.nMax = maxLeft > fixedCols_ ? maxLeft : fixedCols_;
        si.nPage = 0;
        si.nPos = topLeft_.X;
        SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
    }
    inScrollUpdate_ = false;
}

// Turns a scroll bar command into a new top row or left column. Line and page steps may overshoot,
// as the clamp at the end brings them back between the first scrollable index and the last useful
// one.
void TCustomGrid::scrollMessage(bool vert, WORD code, int thumb) {
    int pos = vert ? topLeft_.Y : topLeft_.X;
    int lo = vert ? fixedRows_ : fixedCols_;
    int hi = vert ? maxTopRow() : maxLeftCol();
    // At least 1, so paging still moves when the window is too small to show one whole row or
    // column.
    int page = std::max(1, vert ? VisibleRowCount() : VisibleColCount());
    switch (code) {
        case SB_LINEUP: --pos; break;
        case SB_LINEDOWN: ++pos; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_TOP: pos = lo; break;
        case SB_BOTTOM: pos = hi; break;
        case SB_THUMBTRACK:
            if (!options_.Contains(goThumbTracking)) {
                // only the thumb moves until it is let go
                if (HandleAllocated()) SetScrollPos(Handle(), vert ? SB_VERT : SB_HORZ, thumb, TRUE);
                return;
            }
            pos = thumb;
            break;
        case SB_THUMBPOSITION: pos = thumb; break;
        // Other codes, such as the one that ends a scroll, leave the position alone.
        default: return;
    }
    pos = std::clamp(pos, lo, std::max(lo, hi));
    if (vert) setTopLeft(topLeft_.X, pos);
    else setTopLeft(pos, topLeft_.Y);
}

bool TCustomGrid::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    // The base class goes first, and if it reports the wheel as handled the grid doesn't scroll.
    // Otherwise one message moves one row, whatever the size of the delta.
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    int top = topLeft_.Y + (WheelDelta < 0 ? 1 : -1);
    setTopLeft(topLeft_.X, std::clamp(top, fixedRows_, maxTopRow()));
    return true;
}

void TCustomGrid::Resize() {
    // maxTopRow and maxLeftCol depend on the client size, so a resize changes the scroll ranges
    // even though no cell has changed.
    updateScrollBars();
    TCustomControl::Resize();
}

// ---- painting --------------------------------------------------------------------------------
void TCustomGrid::DrawCell(int c, int r, const TRect& rc, TGridDrawState st) {
    if (OnDrawCell) OnDrawCell(this, c, r, rc, st);
}

// Covers the whole client area, because the grid is opaque and nothing else erases the background.
// Bands of cells are drawn row by row, fixed rows first, and what is left to the right and below
// is filled at the end.
void TCustomGrid::Paint() {
    TCanvas* cv = Canvas();
    TRect client = ClientRect();
    TGridRect sel = Selection();
    // While the in-place editor has the focus this is false, so the current cell is then drawn as
    // part of the selection and not as focused.
    bool focused = HandleAllocated() && GetFocus() == Handle();
    int fixedW = fixedWidth(), fixedH = fixedHeight();

    auto paintCell = [&](int c, int r, int x, int y) {
        TRect rc(x, y, x + ColWidths(c), y + RowHeights(r));
        bool fixedCell = c < fixedCols_ || r < fixedRows_;
        TGridDrawState st;
        if (fixedCell) st << gdFixed;
        else {
            bool inSel = c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom;
            bool isCur = c == cur_.X && r == cur_.Y;
            if (isCur && focused) st << gdFocused;
            // The current cell of a focused grid is normally left in plain colours, with just the
            // focus rectangle to mark it. goDrawFocusSelected or goRowSelect highlights it too,
            // and so does a grid without the focus. The other cells in the selection are
            // highlighted in any case.
            if (inSel && (!isCur || options_.Contains(goDrawFocusSelected) || options_.Contains(goRowSelect) ||
                          !focused))
                st << gdSelected;
        }
        if (DefaultDrawing) {
            // Font and brush are set anew for each cell, since the one before may have left
            // highlight colours or a handler's own settings behind.
            cv->Font()->Assign(Font());
            cv->Brush()->SetStyle(bsSolid);
            if (st.Contains(gdFixed)) cv->Brush()->SetColor(fixedColor_);
            else if (st.Contains(gdSelected)) {
                cv->Brush()->SetColor(clHighlight);
                cv->Font()->SetColor(clHighlightText);
            } else cv->Brush()->SetColor(Color());
            cv->FillRect(rc);
            DefaultDrawCellText(c, r, rc);
        }
        // Runs after the default background and text, so an OnDrawCell handler paints over them.
        // The raised edge and the focus rectangle are drawn after it and stay on top.
        DrawCell(c, r, rc, st);
        if (DefaultDrawing && st.Contains(gdFixed) && lineW(true, true) > 0 && lineW(true, false) > 0) {
            // the raised look of a fixed cell
            RECT e = rc;
            DrawEdge(cv->Handle(), &e, BDR_RAISEDINNER, BF_BOTTOMRIGHT | BF_TOPLEFT);
        }
        // Left out while the editor covers the cell, and with goRowSelect, where the highlighted
        // row marks the position.
        if (DefaultDrawing && st.Contains(gdFocused) && !editorShown_ && !options_.Contains(goRowSelect)) {
            RECT fr = rc;
            DrawFocusRect(cv->Handle(), &fr);
        }
    };

    // Fills the strip to the right of a cell and the one below it. Both reach into the corner
    // where they cross, so no gap is left there. Lines beside a cell in a fixed row or column
    // follow the options for fixed lines.
    auto paintLines = [&](int x, int y, int w, int h, bool fixedCol, bool fixedRow) {
        int lv = lineW(fixedCol || fixedRow, true), lh = lineW(fixedCol || fixedRow, false);
        cv->Brush()->SetStyle(bsSolid);
        cv->Brush()->SetColor(fixedCol || fixedRow ? clBlack : clSilver);
        if (lv > 0) cv->FillRect(TRect(x + w, y, x + w + lv, y + h + lh));
        if (lh > 0) cv->FillRect(TRect(x, y + h, x + w + lv, y + h + lh));
    };

    // Draws one row from y: the fixed columns, then the scrolled ones from topLeft_.X until the
    // client edge, including a last one that is cut off. It returns the x after the last column
    // drawn, from which the caller learns where the empty area starts.
    auto paintBand = [&](int r, int y) {
        int x = 0;
        for (int c = 0; c < fixedCols_ && x < client.Right; ++c) {
            paintCell(c, r, x, y);
            paintLines(x, y, ColWidths(c), RowHeights(r), true, r < fixedRows_);
            x += ColWidths(c) + lineW(true, true);
        }
        x = fixedW;
        for (int c = topLeft_.X; c < colCount_ && x < client.Right; ++c) {
            paintCell(c, r, x, y);
            paintLines(x, y, ColWidths(c), RowHeights(r), false, r < fixedRows_);
            x += ColWidths(c) + lineW(r < fixedRows_, true);
        }
        return x;
    };

    // Starts at the fixed width, so the area to the right is still right if no row is drawn.
    int y = 0, right = fixedW;
    for (int r = 0; r < fixedRows_ && y < client.Bottom; ++r) {
        right = std::max(right, paintBand(r, y));
        y += RowHeights(r) + lineW(true, false);
    }
    y = fixedH;
    for (int r = topLeft_.Y; r < rowCount_ && y < client.Bottom; ++r) {
        right = std::max(right, paintBand(r, y));
        y += RowHeights(r) + lineW(false, false);
    }
    // what lies beyond the last column and row
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(Color());
    // The strip on the right takes the full height, and the one below stops at its left edge, so
    // the two don't overlap.
    if (right < client.Right) cv->FillRect(TRect(right, 0, client.Right, client.Bottom));
    if (y < client.Bottom) cv->FillRect(TRect(0, y, std::min(right, client.Right), client.Bottom));
}

// ---- mouse -----------------------------------------------------------------------------------
int TCustomGrid::sizingColAt(int x, int y) {
    // Columns are sized by the lines in the fixed rows, so without a fixed row no column can be
    // sized with the mouse.
    if (!options_.Contains(goColSizing) || y >= fixedHeight()) return -1;
    int c = colAtX(x);
    if (c < 0) return -1;
    int left = colX(c), right = left + ColWidths(c);
    // A line can be caught from both sides. With column 0 at 0, a width of 64 and a line of 1, x
    // from 61 to 64 hits column 0 by its right edge. From 65 on the mouse is over column 1, and up
    // to 68 its left edge still means column 0.
    if (std::abs(x - right) <= kSizeSlop) return c;
    if (std::abs(x - left) <= kSizeSlop && c > 0) {
        int prev = c - 1;
        // The first scrolled column stands next to the last fixed one, but the column before it by
        // number may be out of view. Its line isn't the one under the mouse, so there is nothing
        // to size.
        if (prev >= fixedCols_ && prev < topLeft_.X) return -1;
        return prev;
    }
    return -1;
}

// Does for rows what sizingColAt does, along the lines in the fixed columns.
int TCustomGrid::sizingRowAt(int x, int y) {
    if (!options_.Contains(goRowSizing) || x >= fixedWidth()) return -1;
    int r = rowAtY(y);
    if (r < 0) return -1;
    int top = rowY(r), bottom = top + RowHeights(r);
    if (std::abs(y - bottom) <= kSizeSlop) return r;
    if (std::abs(y - top) <= kSizeSlop && r > 0 && !(r - 1 >= fixedRows_ && r - 1 < topLeft_.Y)) return r - 1;
    return -1;
}

// Decides what a press starts and records it in drag_, which MouseMove and MouseUp then act on.
// Lines are tested before cells, since a point near a line also lies in a cell. The base class
// runs last, when the current cell has already moved.
void TCustomGrid::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft && s.Contains(ssDouble)) {
        DblClick();
        if (options_.Contains(goEditing)) {
            TGridCoord g = MouseCoord(x, y);
            // A double click opens the editor just on the cell that is already current, not on a
            // fixed cell or one whose selection was refused.
            if (g == cur_) showEditor();
        }
    } else if (b == mbLeft) {
        // Taking the focus from an open editor makes it leave through DoExit, which stores its
        // text before the click moves the current cell.
        if (HandleAllocated() && GetFocus() != Handle() && CanFocus()) SetFocus();
        int sc = sizingColAt(x, y), sr = sc < 0 ? sizingRowAt(x, y) : -1;
        TGridCoord g = MouseCoord(x, y);
        if (sc >= 0) {
            drag_ = Drag::ColSize;
            dragIndex_ = sc;
            dragStart_ = x;
            // The size at the start is kept so MouseMove can work from the total distance.
            // Rounding or limits on the way then don't add up.
            dragOrigSize_ = ColWidths(sc);
        } else if (sr >= 0) {
            drag_ = Drag::RowSize;
            dragIndex_ = sr;
            dragStart_ = y;
            dragOrigSize_ = RowHeights(sr);
        } else if (g.X >= fixedCols_ && g.Y >= 0 && g.Y < fixedRows_ && options_.Contains(goColMoving)) {
            drag_ = Drag::ColMove;
            // Source and target start equal, so a press and release without movement moves nothing
            // in MouseUp.
            dragIndex_ = moveTo_ = g.X;
        } else if (g.Y >= fixedRows_ && g.X >= 0 && g.X < fixedCols_ && options_.Contains(goRowMoving)) {
            drag_ = Drag::RowMove;
            dragIndex_ = moveTo_ = g.Y;
        } else if (g.X >= fixedCols_ && g.Y >= fixedRows_) {
            bool extend = s.Contains(ssShift) && options_.Contains(goRangeSelect);
            if (editorShown_ && g.X == cur_.X && g.Y == cur_.Y) {
                // a click in the cell being edited stays with the editor
            } else if (FocusCell(g.X, g.Y, !extend)) {
                drag_ = Drag::Select;
            }
        }
    }
    TCustomControl::MouseDown(b, s, x, y);
}

void TCustomGrid::MouseMove(TShiftState s, int x, int y) {
    switch (drag_) {
        // The change applies at once while dragging. Starting at x 100 with a width of 64, x 90
        // gives 54. The lower limit is 1 and not 0, so a column can't vanish under the mouse.
        case Drag::ColSize: SetColWidths(dragIndex_, std::max(1, dragOrigSize_ + x - dragStart_)); break;
        case Drag::RowSize: SetRowHeights(dragIndex_, std::max(1, dragOrigSize_ + y - dragStart_)); break;
        case Drag::ColMove: {
            int c = colAtX(x);
            // Only a scrollable column is a possible target. Over the fixed part or past the last
            // column the last valid target stays.
            if (c >= fixedCols_) moveTo_ = c;
            break;
        }
        case Drag::RowMove: {
            int r = rowAtY(y);
            if (r >= fixedRows_) moveTo_ = r;
            break;
        }
        case Drag::Select: {
            if (options_.Contains(goRangeSelect) && !options_.Contains(goRowSelect)) {
                TGridCoord g = MouseCoord(x, y);
                // Extends the range by moving cur_ while anchor_ stays. OnSelectCell is asked for
                // each new cell, and a refusal leaves the range as it was.
                if (g.X >= fixedCols_ && g.Y >= fixedRows_ && !(g == cur_) && SelectCell(g.X, g.Y)) {
                    cur_ = g;
                    Invalidate();
                }
            }
            break;
        }
        case Drag::None: {
            if (HandleAllocated()) {
                if (sizingColAt(x, y) >= 0) win::SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
                else if (sizingRowAt(x, y) >= 0) win::SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
            }
            break;
        }
    }
    TCustomControl::MouseMove(s, x, y);
}

void TCustomGrid::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
    Drag d = drag_;
    // Cleared before the work below, so an OnColumnMoved or OnRowMoved handler finds the grid with
    // no drag in progress.
    drag_ = Drag::None;
    if (d == Drag::ColMove && moveTo_ >= 0 && moveTo_ != dragIndex_) {
        int from = dragIndex_, to = moveTo_;
        moveColumnData(from, to);
        ColumnMoved(from, to);
    } else if (d == Drag::RowMove && moveTo_ >= 0 && moveTo_ != dragIndex_) {
        int from = dragIndex_, to = moveTo_;
        // Rows at the default height may have no entry yet, so the vector is filled first.
        // Otherwise erase and insert could reach past its end.
        if (static_cast<int>(rowHeights_.size()) < rowCount_) rowHeights_.resize(rowCount_, defaultRowHeight_);
        int h = rowHeights_[from];
        rowHeights_.erase(rowHeights_.begin() + from);
        // After the erase, inserting at the target index puts the row exactly there in both
        // directions. Rows A B C D moved from 1 to 3 become A C D B, and from 3 to 1 they become A
        // D B C.
        rowHeights_.insert(rowHeights_.begin() + to, h);
        MoveRowStore(from, to);
        Invalidate();
        RowMoved(from, to);
    }
    TCustomControl::MouseUp(b, s, x, y);
}

// Moves the width together with the contents, so a column keeps its size in the new place. The
// stored cells are left to MoveColumnStore, and MouseUp fires the event afterwards.
void TCustomGrid::moveColumnData(int from, int to) {
    if (static_cast<int>(colWidths_.size()) < colCount_) colWidths_.resize(colCount_, defaultColWidth_);
    int w = colWidths_[from];
    colWidths_.erase(colWidths_.begin() + from);
    colWidths_.insert(colWidths_.begin() + to, w);
    MoveColumnStore(from, to);
    Invalidate();
}

void TCustomGrid::ColumnMoved(int from, int to) {
    if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TCustomGrid::RowMoved(int from, int to) {
    if (OnRowMoved) OnRowMoved(this, from, to);
}

// ---- keys ------------------------------------------------------------------------------------
void TCustomGrid::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // A handler called by the base class can set the key to 0 to keep the grid from acting on it.
    if (key == 0) return;
    bool extend = shift.Contains(ssShift) && options_.Contains(goRangeSelect);
    int c = cur_.X, r = cur_.Y;
    int page = std::max(1, VisibleRowCount());
    bool rowSel = options_.Contains(goRowSelect);
    switch (key) {
        case VK_UP: --r; break;
        case VK_DOWN: ++r; break;
        case VK_LEFT:
            if (rowSel) {
                // With whole rows selected there is no column to move to, so Left and Right scroll
                // sideways. setTopLeft keeps the result in range.
                setTopLeft(topLeft_.X - 1, topLeft_.Y);
                return;
            }
            --c;
            break;
        case VK_RIGHT:
            if (rowSel) {
                setTopLeft(topLeft_.X + 1, topLeft_.Y);
                return;
            }
            ++c;
            break;
        case VK_PRIOR: r -= page; break;
        case VK_NEXT: r += page; break;
        case VK_HOME:
            if (shift.Contains(ssCtrl)) r = fixedRows_;
            else c = fixedCols_;
            break;
        case VK_END:
            if (shift.Contains(ssCtrl)) r = rowCount_ - 1;
            else c = colCount_ - 1;
            break;
        case VK_TAB:
            if (!options_.Contains(goTabs)) return;
            if (shift.Contains(ssShift)) {
                // Tab runs on across row ends. With 5 columns and 1 fixed, Tab in column 4 of row
                // 2 goes to column 1 of row 3, and Shift+Tab there goes back.
                if (--c < fixedCols_) {
                    c = colCount_ - 1;
                    --r;
                }
            } else if (++c >= colCount_) {
                c = fixedCols_;
                ++r;
            }
            // Shift gives the direction here, so it must not also extend the selection.
            extend = false;
            break;
        case VK_F2:
            if (options_.Contains(goEditing)) showEditor();
            return;
        case VK_RETURN:
            if (options_.Contains(goEditing)) {
                showEditor();
                key = 0;
            }
            return;
        default: return;
    }
    // Steps and pages may go past either end. Paging up from row 3 with a page of 10 and 1 fixed
    // row gives -7, which becomes row 1.
    if (r < fixedRows_ || r >= rowCount_) r = std::clamp(r, fixedRows_, rowCount_ - 1);
    if (c < fixedCols_ || c >= colCount_) c = std::clamp(c, fixedCols_, colCount_ - 1);
    FocusCell(c, r, !extend);
    key = 0;
}

void TCustomGrid::KeyPress(char& key) {
    TCustomControl::KeyPress(key);
    // The cast matters where char is signed: a character above 127 would be negative and be taken
    // for a control key. Real control characters don't start an edit.
    if (key == 0 || !options_.Contains(goEditing) || static_cast<unsigned char>(key) < 0x20) return;
    // typing starts the editor with the typed character in place of the text
    showEditor();
    if (editor_ && editorShown_) {
        editor_->SetText(String(1, key));
        // Puts the caret after the typed character, so the next one follows it instead of
        // replacing it.
        editor_->SetSelStart(1);
    }
    key = 0;
}

// ---- the editor ------------------------------------------------------------------------------
bool TCustomGrid::EditorMode() const { return editorShown_; }

void TCustomGrid::SetEditorMode(bool v) {
    // Leaving edit mode through the property stores the text, as Enter does. Escape is the way to
    // drop it.
    if (v) showEditor();
    else hideEditor(true);
}

// Supplies the text the editor opens with. It is empty here unless an OnGetEditText handler fills
// it, and TStringGrid overrides it to start from the stored cell.
String TCustomGrid::GetEditText(int c, int r) {
    String s;
    if (OnGetEditText) OnGetEditText(this, c, r, s);
    return s;
}

void TCustomGrid::SetEditText(int c, int r, const String& v) {
    if (OnSetEditText) OnSetEditText(this, c, r, v);
}

// Opens the editor on the current cell. It does nothing without goEditing, when already open, or
// when the current cell is in the fixed part, so callers test editorShown_ afterwards if they
// depend on it.
void TCustomGrid::showEditor() {
    if (!options_.Contains(goEditing) || editorShown_) return;
    if (cur_.X < fixedCols_ || cur_.Y < fixedRows_) return;
    // Must come before CellRect, which gives an empty rectangle for a cell out of view.
    makeVisible(cur_.X, cur_.Y);
    if (!editor_) {
        // Created on first use and kept, as hideEditor merely hides it. The grid is passed as both
        // its owner and its parent.
        editor_ = new TInplaceEdit(this);
        editor_->SetParent(this);
    }
    editor_->SetBoundsRect(CellRect(cur_.X, cur_.Y));
    editor_->SetText(GetEditText(cur_.X, cur_.Y));
    editorShown_ = true;
    editor_->SetVisible(true);
    if (HandleAllocated() && editor_->CanFocus()) {
        editor_->SetFocus();
        editor_->SelectAll();
    }
    InvalidateCell(cur_.X, cur_.Y);
}

// Closes the editor, and with commit true passes its text to SetEditText for the current cell. Any
// code that moves the current cell has to call this first.
void TCustomGrid::hideEditor(bool commit) {
    if (!editorShown_ || !editor_) return;
    // Cleared first, so a focus change caused by hiding the editor doesn't come back through
    // DoExit and do all this again.
    editorShown_ = false;
    String text = editor_->Text();
    // Asked before the editor is hidden, as hiding can take its focus away. The grid takes the
    // focus back only if the editor had it, so closing it from elsewhere doesn't pull the focus to
    // the grid.
    bool hadFocus = editor_->HandleAllocated() && GetFocus() == editor_->Handle();
    editor_->SetVisible(false);
    if (commit) SetEditText(cur_.X, cur_.Y, text);
    if (hadFocus && HandleAllocated() && CanFocus()) SetFocus();
    InvalidateCell(cur_.X, cur_.Y);
}

// ---- messages --------------------------------------------------------------------------------
void TCustomGrid::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_GETDLGCODE:
            // Tab is asked for only with goTabs. Otherwise it stays with the dialog and moves to
            // the next control.
            m.Result = DLGC_WANTARROWS;
            if (options_.Contains(goTabs)) m.Result |= DLGC_WANTTAB;
            if (options_.Contains(goEditing)) m.Result |= DLGC_WANTCHARS;
            return;
        case WM_VSCROLL:
        case WM_HSCROLL:
            // LParam is 0 for the window's own scroll bars. A scroll bar control passes its handle
            // there, and that message goes on to the base class.
            if (m.LParam == 0) {
                scrollMessage(m.Msg == WM_VSCROLL, LOWORD(m.WParam), static_cast<int16_t>(HIWORD(m.WParam)));
                m.Result = 0;
                return;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            TCustomControl::WndProc(m);
            // The focus rectangle and highlight of the current cell depend on the focus, so it is
            // repainted after the base class has handled the change.
            if (HandleAllocated()) InvalidateCell(cur_.X, cur_.Y);
            return;
        case WM_SETCURSOR:
            // While a line is dragged the mouse can leave the sizing zone, and this keeps the
            // sizing cursor. A Result of 1 tells Windows the cursor has been set.
            if (drag_ == Drag::ColSize || drag_ == Drag::RowSize) {
                win::SetCursor(LoadCursorA(nullptr, drag_ == Drag::ColSize ? IDC_SIZEWE : IDC_SIZENS));
                m.Result = 1;
                return;
            }
            break;
        case WM_CAPTURECHANGED:
            // another window took the mouse: the drag ends without effect
            if (m.LParam != 0 && reinterpret_cast<HWND>(m.LParam) != Handle()) drag_ = Drag::None;
            break;
        default: break;
    }
    TCustomControl::WndProc(m);
}

// ---- TStringGrid -----------------------------------------------------------------------------
TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}
TStringGrid::~TStringGrid() = default;

// Looks up with find, so reading a cell adds no entry. The key is row first, then column, the
// reverse of the argument order.
String TStringGrid::Cells(int c, int r) const {
    auto it = cells_.find({r, c});
    return it == cells_.end() ? String() : it->second.text;
}

void TStringGrid::SetCells(int c, int r, const String& s) {
    if (c < 0 || r < 0) return;
    CellData& d = cells_[{r, c}];
    // Writing the same text again causes no repaint.
    if (d.text == s) return;
    d.text = s;
    // A cell stays stored while it has either a text or an object, so clearing the text must not
    // drop an entry that still holds an object.
    if (d.text.empty() && !d.object) cells_.erase({r, c});
    InvalidateCell(c, r);
}

TObject* TStringGrid::Objects(int c, int r) const {
    auto it = cells_.find({r, c});
    return it == cells_.end() ? nullptr : it->second.object;
}

// Doesn't invalidate the cell, since the default drawing shows just the text.
void TStringGrid::SetObjects(int c, int r, TObject* o) {
    if (c < 0 || r < 0) return;
    CellData& d = cells_[{r, c}];
    d.object = o;
    if (d.text.empty() && !d.object) cells_.erase({r, c});
}

// Makes the list on first request and keeps it in rowLists_, so later calls for the same row
// return the same pointer. The grid owns it, and callers must not delete it. It is a view that
// reads and writes the grid's cells, not a copy.
TStrings* TStringGrid::Rows(int r) {
    auto& p = rowLists_[r];
    if (!p) p.reset(new TStringGridStrings(this, true, r));
    return p.get();
}

TStrings* TStringGrid::Cols(int c) {
    auto& p = colLists_[c];
    if (!p) p.reset(new TStringGridStrings(this, false, c));
    return p.get();
}

void TStringGrid::DefaultDrawCellText(int c, int r, const TRect& rc) {
    String s = Cells(c, r);
    if (s.empty()) return;
    TCanvas* cv = Canvas();
    cv->TextRect(rc, rc.Left + 2, rc.Top + 2, s);
}

String TStringGrid::GetEditText(int c, int r) {
    // The handler gets the stored text and may change it, for example to offer an editing form
    // that differs from what is displayed.
    String s = Cells(c, r);
    if (OnGetEditText) OnGetEditText(this, c, r, s);
    return s;
}

void TStringGrid::SetEditText(int c, int r, const String& v) {
    // Stored before the event fires, so an OnSetEditText handler that reads the cell finds the new
    // text.
    SetCells(c, r, v);
    TCustomGrid::SetEditText(c, r, v);
}

// Map keys can't be changed in place, so the cells are copied to a new map under their new column.
// Moving 1 to 3 sends column 1 to 3, 2 to 1 and 3 to 2. Other columns stay, and no two columns
// share a target, so nothing is overwritten.
void TStringGrid::MoveColumnStore(int from, int to) {
    std::map<std::pair<int, int>, CellData> moved;
    for (auto& [key, d] : cells_) {
        int c = key.second;
        int nc = c;
        if (c == from) nc = to;
        else if (from < to && c > from && c <= to) nc = c - 1;
        else if (from > to && c >= to && c < from) nc = c + 1;
        moved[{key.first, nc}] = d;
    }
    cells_.swap(moved);
}

// The same renumbering for rows, the first part of the key. Moving 3 to 1 sends row 3 to 1, row 1
// to 2 and row 2 to 3.
void TStringGrid::MoveRowStore(int from, int to) {
    std::map<std::pair<int, int>, CellData> moved;
    for (auto& [key, d] : cells_) {
        int r = key.first;
        int nr = r;
        if (r == from) nr = to;
        else if (from < to && r > from && r <= to) nr = r - 1;
        else if (from > to && r >= to && r < from) nr = r + 1;
        moved[{nr, key.second}] = d;
    }
    cells_.swap(moved);
}

// Asks the grid each time, so the length follows later changes of the counts. The items of a row
// are its columns, fixed ones included.
int TStringGridStrings::Count() const { return isRow_ ? grid_->ColCount() : grid_->RowCount(); }

String TStringGridStrings::Strings(int i) const {
    return isRow_ ? grid_->Cells(i, index_) : grid_->Cells(index_, i);
}

void TStringGridStrings::SetStrings(int i, const String& s) {
    if (isRow_) grid_->SetCells(i, index_, s);
    else grid_->SetCells(index_, i, s);
}

// Passes the cell's object through as an integer, the form TStrings uses here. SetObjects turns it
// back into the same pointer.
intptr_t TStringGridStrings::Objects(int i) const {
    return reinterpret_cast<intptr_t>(isRow_ ? grid_->Objects(i, index_) : grid_->Objects(index_, i));
}

void TStringGridStrings::SetObjects(int i, intptr_t o) {
    auto* p = reinterpret_cast<TObject*>(o);
    if (isRow_) grid_->SetObjects(i, index_, p);
    else grid_->SetObjects(index_, i, p);
}

// A row or column of a grid has a fixed length: Insert writes the first empty place (the
// VCL's Add on a grid row), Delete and Clear empty cells.
void TStringGridStrings::Insert(int i, const String& s) {
    int n = Count();
    // An index inside the row overwrites that cell and shifts nothing. One outside starts a
    // search: in a row holding "a", "", "c", the text goes to index 1.
    if (i < 0 || i >= n) {
        for (i = 0; i < n && !Strings(i).empty(); ++i) {
        }
        // With no empty place left the text is dropped without an error.
        if (i >= n) return;
    }
    SetStrings(i, s);
}

void TStringGridStrings::Delete(int i) {
    SetStrings(i, "");
    // Text and object are both cleared, so SetObjects finds the cell empty and removes its entry.
    // The cells after it stay where they are.
    SetObjects(i, intptr_t(0));
}

void TStringGridStrings::Clear() {
    // Count doesn't shrink as cells are emptied, so counting upward reaches all of them.
    for (int i = 0; i < Count(); ++i) Delete(i);
}

}  // namespace vcl
