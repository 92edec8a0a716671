// Grids drawn by the VCL layer itself: TCustomGrid with its draw grid and string grid, the
// in-place editor, column sizing and moving, scrolling and keyboard navigation.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "vcl/controls.h"
#include "vcl/stdctrls.h"

namespace vcl {

// Declares a grid control that tracks one current cell, a selection anchor and the first
// scrollable cell on view, and leaves the cells' contents to descendants. The base class holds
// sizes, options, scrolling and mouse-drag state, and reaches contents through virtual hooks for
// drawing, editing and moving rows or columns. The string grid overrides those hooks over a map of
// cells, and hands out row and column lists that refer back to the grid. Cell arguments go column
// first throughout, while the map is keyed row first.
enum TGridOption { goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
                   goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing,
                   goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking };
using TGridOptions = Set<TGridOption>;
enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = Set<TGridDrawStateItem>;

// A cell position, not a pixel position: X is the column and Y the row, so the cell in column 3 of
// row 1 is {3, 1}.
struct TGridCoord {
    int X = 0, Y = 0;
    bool operator==(const TGridCoord& o) const { return X == o.X && Y == o.Y; }
};
// A block of cells given by column and row indices, unlike the pixel TRect that CellRect returns.
// Equality compares the four fields as they stand, so the same block with Left and Right swapped
// counts as different.
struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TGridRect& o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

using TDrawCellEvent = Event<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = Event<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TMovedEvent = Event<void(TObject* Sender, int FromIndex, int ToIndex)>;
using TGetEditEvent = Event<void(TObject* Sender, int ACol, int ARow, String& Value)>;
using TSetEditEvent = Event<void(TObject* Sender, int ACol, int ARow, const String& Value)>;

class TCustomGrid;

// The edit a grid with goEditing shows over its current cell: Enter commits the text, Esc
// drops it.
class TInplaceEdit : public TCustomEdit {
public:
    explicit TInplaceEdit(TCustomGrid* grid);
    const char* ClassName() const override { return "TInplaceEdit"; }
    TCustomGrid* Grid() const { return grid_; }
    void WndProc(TMessage& Message) override;

protected:
    void KeyDown(win::WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void DoExit() override;

private:
    // A plain back pointer that this class never deletes; the grid has to outlive any use of it
    // here.
    TCustomGrid* grid_;
};

// Stores no cell text of its own. A descendant that has contents supplies them by overriding
// DefaultDrawCellText, GetEditText and SetEditText, and keeps them in step with moved columns and
// rows through MoveColumnStore and MoveRowStore.
class TCustomGrid : public TCustomControl {
public:
    explicit TCustomGrid(TComponent* AOwner);
    ~TCustomGrid() override;
    const char* ClassName() const override { return "TCustomGrid"; }

    int ColCount() const { return colCount_; }
    void SetColCount(int v);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int v);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int v);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int v);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int v);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int v);
    int ColWidths(int c) const;
    void SetColWidths(int c, int w);
    int RowHeights(int r) const;
    void SetRowHeights(int r, int h);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int v);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions v);
    // A plain field with no setter, so changing it at run time does not repaint the grid; call
    // Invalidate afterwards to see the effect.
    bool DefaultDrawing = true;
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor c);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

    int Row() const { return cur_.Y; }
    void SetRow(int v);
    int Col() const { return cur_.X; }
    void SetCol(int v);
    int TopRow() const { return topLeft_.Y; }
    void SetTopRow(int v);
    int LeftCol() const { return topLeft_.X; }
    void SetLeftCol(int v);
    // The scrollable rows (columns) wholly inside the client area from TopRow (LeftCol): a
    // partly shown last row is not counted.
    int VisibleRowCount();
    int VisibleColCount();
    // Returns a copy, so changing its fields leaves the grid as it was; pass the altered rectangle
    // to SetSelection.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& r);
    // The cell's rectangle in client coordinates; empty when the cell is not shown.
    TRect CellRect(int ACol, int ARow);
    void MouseToCell(int X, int Y, int& ACol, int& ARow);
    TGridCoord MouseCoord(int X, int Y);
    bool EditorMode() const;
    void SetEditorMode(bool v);
    // Can be null, as editor_ starts out that way, so check the result before using it.
    TInplaceEdit* InplaceEditor() const { return editor_; }

    TDrawCellEvent OnDrawCell;
    // The handler answers through CanSelect, which is passed by reference; setting it to false
    // vetoes the move to that cell.
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;
    TMovedEvent OnColumnMoved;
    TMovedEvent OnRowMoved;
    TGetEditEvent OnGetEditText;
    TSetEditEvent OnSetEditText;

    void WndProc(TMessage& Message) override;

protected:
    friend class TInplaceEdit;
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void Paint() override;
    virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState);
    // What the grid draws in a cell before OnDrawCell when DefaultDrawing is on (the string
    // grid's text).
    virtual void DefaultDrawCellText(int ACol, int ARow, const TRect& ARect) { (void)ACol, (void)ARow, (void)ARect; }
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void TopLeftChanged();
    // Being virtual, this lets a descendant refuse a cell without going through the event.
    // FocusCell depends on the answer, so an override that returns false keeps the current cell
    // from moving there.
    virtual bool SelectCell(int ACol, int ARow);
    virtual void ColumnMoved(int FromIndex, int ToIndex);
    virtual void RowMoved(int FromIndex, int ToIndex);
    virtual String GetEditText(int ACol, int ARow);
    virtual void SetEditText(int ACol, int ARow, const String& Value);
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    void KeyDown(win::WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void Resize() override;
    // Moves the current cell (and the selection) to (c, r) through SelectCell; false on a veto.
    bool FocusCell(int c, int r, bool moveAnchor);
    void MoveColRow(int c, int r, bool moveAnchor, bool show);
    void InvalidateCell(int c, int r);
    void InvalidateGrid() { Invalidate(); }

private:
    // One value covers every mouse gesture, so selecting, sizing and moving exclude each other.
    // The drag fields further down are shared between the gestures and have to be read in the
    // light of this value.
    enum class Drag { None, Select, ColSize, RowSize, ColMove, RowMove };
    int lineW(bool fixedPart, bool vert) const;
    int colX(int c);
    int rowY(int r);
    int fixedWidth() const;
    int fixedHeight() const;
    int maxTopRow();
    int maxLeftCol();
    void setTopLeft(int col, int row);
    void updateScrollBars();
    void scrollMessage(bool vert, win::WORD code, int thumb);
    void makeVisible(int c, int r);
    int colAtX(int x);
    int rowAtY(int y);
    int sizingColAt(int x, int y);
    int sizingRowAt(int x, int y);
    void showEditor();
    void hideEditor(bool commit);
    void moveColumnData(int from, int to);

    // With these defaults index 0 is the fixed column and row, which leaves indices 1 to 4 to
    // scroll and select.
    int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = 64, defaultRowHeight_ = 24, gridLineWidth_ = 1;
    std::vector<int> colWidths_, rowHeights_;
    // Editing, sizing, moving, Tab navigation and row selection are absent from the defaults, so a
    // grid has them only once SetOptions adds them.
    TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    TScrollStyle scrollBars_ = ssBoth;
    TColor fixedColor_ = clBtnFace;
    TBorderStyle borderStyle_ = bsSingle;
    // All three start at {1, 1}, the first cell past the single fixed column and row. They are
    // absolute grid indices that count the fixed part, so they depend on fixedCols_ and fixedRows_
    // and need another look when those or the cell counts change.
    TGridCoord cur_{1, 1}, anchor_{1, 1}, topLeft_{1, 1};
    TInplaceEdit* editor_ = nullptr;
    // Kept apart from editor_ because the edit control can exist while hidden; a non-null editor_
    // does not mean that editing is in progress.
    bool editorShown_ = false;
    bool inScrollUpdate_ = false;
    Drag drag_ = Drag::None;
    // The two indices use -1 for "none", since 0 is a valid column or row.
    int dragIndex_ = -1, dragStart_ = 0, dragOrigSize_ = 0, moveTo_ = -1;

protected:
    // Per-column data the string grid keeps in step when a column or row moves.
    virtual void MoveColumnStore(int from, int to) { (void)from, (void)to; }
    // Empty here, so a grid without stored contents, such as TDrawGrid, can have its rows moved
    // without overriding anything.
    virtual void MoveRowStore(int from, int to) { (void)from, (void)to; }
};

// Adds no behaviour to the base; its contents come from OnDrawCell or from a descendant.
class TDrawGrid : public TCustomGrid {
public:
    explicit TDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}
    const char* ClassName() const override { return "TDrawGrid"; }
};

class TStringGrid;

// A row or column of a string grid as strings.
class TStringGridStrings : public TStrings {
public:
    // Keeps no strings, only the grid, the direction and the index. The list therefore stands for
    // a position: once rows have moved, it refers to whatever row now has that index.
    TStringGridStrings(TStringGrid* g, bool isRow, int index) : grid_(g), isRow_(isRow), index_(index) {}
    const char* ClassName() const override { return "TStringGridStrings"; }
    int Count() const override;
    String Strings(int i) const override;
    void SetStrings(int i, const String& s) override;
    void Insert(int i, const String& s) override;
    void Delete(int i) override;
    void Clear() override;
    intptr_t Objects(int i) const override;
    // Declaring this override alone would hide the other SetObjects overloads inherited from
    // TStrings; the using declaration below makes them callable again.
    void SetObjects(int i, intptr_t o) override;
    using TStrings::SetObjects;

private:
    TStringGrid* grid_;
    bool isRow_;
    int index_;
};

// Gives the base's empty hooks a store: drawing, in-place editing and row or column moves are all
// overridden here, so the text follows its cell.
class TStringGrid : public TDrawGrid {
public:
    explicit TStringGrid(TComponent* AOwner);
    ~TStringGrid() override;
    const char* ClassName() const override { return "TStringGrid"; }
    String Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const String& s);
    TObject* Objects(int ACol, int ARow) const;
    void SetObjects(int ACol, int ARow, TObject* o);
    // The list belongs to the grid, which holds it in a unique_ptr; callers must not delete it or
    // keep it after the grid is gone. The same goes for Cols.
    TStrings* Rows(int ARow);
    TStrings* Cols(int ACol);

protected:
    void DefaultDrawCellText(int ACol, int ARow, const TRect& ARect) override;
    String GetEditText(int ACol, int ARow) override;
    void SetEditText(int ACol, int ARow, const String& Value) override;
    void MoveColumnStore(int from, int to) override;
    void MoveRowStore(int from, int to) override;

private:
    // The object pointer is not owned: discarding a cell drops the pointer and leaves the object
    // alone, so whoever attached it has to free it.
    struct CellData {
        String text;
        TObject* object = nullptr;
    };
    // The key order is the reverse of the accessors' arguments: column 2 of row 5 is Cells(2, 5)
    // but has the key {5, 2}. The map sorts by row first, so the cells of one row are adjacent
    // while those of a column are scattered. A cell without an entry takes no room, which suits
    // large, mostly empty grids.
    std::map<std::pair<int, int>, CellData> cells_;  // (row, col)
    // Keyed by row or column index. Each list is allocated separately, so a pointer already handed
    // out stays valid when further lists are added.
    std::map<int, std::unique_ptr<TStringGridStrings>> rowLists_, colLists_;
};

}  // namespace vcl
