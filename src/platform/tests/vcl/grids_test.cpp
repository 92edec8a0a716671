// Grids: visible rows without a partial row, hit testing with a taller row, column moving,
// the draw states handed to OnDrawCell, the in-place editor, thumb tracking, a subclass seeing
// messages first, a new fixed count restarting the grid at its first scrollable cell, and a
// golden of a draw grid.
#include "vcl/grids.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Runs draw and string grids in windows, feeding them property writes, keys, mouse input and
// scroll messages, then checking the cells, the scroll position and the order of events. Most
// expected numbers come from one layout rule: a row or column takes its size plus one pixel of
// grid line, by default 24 + 1 and 64 + 1. Handlers write to locals of the test, so input is
// followed by vclPump before a log is read, and logs are often cleared after setup to leave out
// the first paint.
auto* const kGridsTestEnv = plat::test::installEnv();

class GridTest : public vcltest::VclFixture {
protected:
    // Without border and scroll bars the client area equals the bounds, and at (0, 0) grid
    // coordinates match those of the form's client area, which the pixel arithmetic in the tests
    // relies on. The form is passed as owner and frees the grid. G needs a constructor that takes
    // the form, so the subclasses below inherit theirs.
    template <class G = TDrawGrid>
    G* makeGrid(TForm* f, int w, int h) {
        auto* g = new G(f);
        g->SetParent(f);
        g->SetBorderStyle(bsNone);
        g->SetScrollBars(ssNone);
        g->SetBounds(0, 0, w, h);
        return g;
    }
};

TEST_F(GridTest, VisibleRowCountLeavesOutAPartialLastRow) {
    // fixed row 24 + line, rows of 24 + 1 line: a row is whole when its bottom fits
    struct Row {
        // The first 25 is the fixed row with its line. At 49 pixels row 1 just fits, because the
        // line under the last row need not show. At 73 the second row lacks one pixel and doesn't
        // count, at 74 it does. 25 + 10 leaves no whole row at all.
        int clientHeight;
        int visible;
    } rows[] = {{25 + 24, 1}, {25 + 24 + 1 + 23, 1}, {25 + 25 + 24, 2}, {25 + 10, 0}, {25 + 25 * 3 + 24, 4}};
    TForm* f = makeForm(400, 400);
    TDrawGrid* g = makeGrid(f, 300, 100);
    g->SetRowCount(20);
    for (const Row& r : rows) {
        g->SetHeight(r.clientHeight);
        EXPECT_EQ(g->VisibleRowCount(), r.visible) << "client height " << r.clientHeight;
    }
    // There is room for (1000 - 25) / 25 = 39 rows, but of 20 rows only 19 are not fixed.
    g->SetHeight(1000);
    EXPECT_EQ(g->VisibleRowCount(), 19) << "no more rows than the grid has after TopRow";
}

TEST_F(GridTest, MouseToCellAcrossATallerSelectedRow) {
    TForm* f = makeForm(400, 400);
    TDrawGrid* g = makeGrid(f, 300, 300);
    g->SetRowCount(10);
    g->SetDefaultRowHeight(20);
    g->SetRow(2);
    g->SetRowHeights(2, 40);  // the selected row twice as tall
    // rows: 0 at 0..20, 1 at 21..41, 2 at 42..82, 3 at 83..103
    struct Hit {
        // A grid line belongs to the row above it: row 2 fills 42 to 81, its line is y 82 and
        // still hits row 2, and 83 is the first pixel of row 3.
        int y, row;
    } hits[] = {{5, 0}, {30, 1}, {42, 2}, {81, 2}, {82, 2}, {83, 3}, {104, 4}};
    for (const Hit& h : hits) {
        // No cell has the index -5, so an output that MouseToCell left unwritten would show up.
        int c = -5, r = -5;
        // Column 0 with its line takes x 0 to 64, so 70 lies in column 1.
        g->MouseToCell(70, h.y, c, r);
        EXPECT_EQ(r, h.row) << "y " << h.y;
        EXPECT_EQ(c, 1);
    }
    EXPECT_EQ(g->CellRect(1, 3).Top, 83);
    // The ten rows need 9 * 21 + 41 = 230 of the 300 pixels, so all nine scrollable rows are whole
    // despite the taller one.
    EXPECT_EQ(g->VisibleRowCount(), 9);
    // x is 335 and the five default columns end at 325. Both coordinates become -1, though y 5
    // alone would be a valid row.
    TGridCoord outside = g->MouseCoord(10 + 5 * 65, 5);
    EXPECT_EQ(outside.X, -1);
    EXPECT_EQ(outside.Y, -1);
}

TEST_F(GridTest, DraggingAHeaderCellMovesTheColumn) {
    TForm* f = makeForm(600, 200);
    auto* g = makeGrid<TStringGrid>(f, 560, 150);
    g->SetColCount(8);
    g->SetDefaultColWidth(60);
    g->SetOptions(g->Options() << goColMoving);
    // Each cell of row 1 names its starting column, so the text shows where a column went.
    for (int c = 0; c < 8; ++c) g->SetCells(c, 1, "c" + std::to_string(c));
    // An odd width marks column 2, to see whether the width travels with the text.
    g->SetColWidths(2, 50);
    std::vector<std::string> log;
    g->OnColumnMoved = [&](TObject*, int from, int to) {
        log.push_back(std::to_string(from) + "->" + std::to_string(to));
    };
    f->Show();
    vclPump();
    // Both rectangles are read before the drag, while the columns still stand in their first
    // order. y 10 is inside the fixed row, where a column can be picked up.
    TRect from = g->CellRect(2, 0), to = g->CellRect(5, 0);
    plat::test::drag(g->Handle(), POINT{from.Left + 20, 10}, POINT{to.Left + 20, 10});
    vclPump();
    EXPECT_EQ(vcltest::join(log), "2->5");
    // Taking column 2 out moves 3, 4 and 5 one place left, giving c0 c1 c3 c4 c5 c2 c6 c7: "c2"
    // now stands at 5 and "c3" at 2.
    EXPECT_EQ(g->Cells(5, 1), "c2");
    EXPECT_EQ(g->Cells(2, 1), "c3");
    EXPECT_EQ(g->ColWidths(5), 50) << "the width goes with the column";
}

TEST_F(GridTest, ColumnSizingByTheFixedRowChangesTheWidthAndCallsColWidthsChanged) {
    struct SizingGrid : TDrawGrid {
        using TDrawGrid::TDrawGrid;
        int changes = 0;
        // Counts the call and passes it on, so the grid still does its own work for a width
        // change.
        void ColWidthsChanged() override {
            ++changes;
            TDrawGrid::ColWidthsChanged();
        }
    };
    TForm* f = makeForm(500, 200);
    auto* g = makeGrid<SizingGrid>(f, 400, 150);
    g->SetOptions(g->Options() << goColSizing);
    f->Show();
    vclPump();
    // Setup and the first show may have called the override already; from here only the drag
    // counts.
    g->changes = 0;
    // The right edge of column 1 is where its divider is grabbed, and 30 pixels to the right make
    // the width 94. The number of calls during a drag is left open, so the check only wants more
    // than none.
    int edge = g->CellRect(1, 0).Right;
    plat::test::drag(g->Handle(), POINT{edge, 8}, POINT{edge + 30, 8});
    vclPump();
    EXPECT_EQ(g->ColWidths(1), 64 + 30);
    EXPECT_GT(g->changes, 0);
}

TEST_F(GridTest, OnDrawCellStatesWithDefaultDrawingOff) {
    TForm* f = makeForm(400, 300);
    TDrawGrid* g = makeGrid(f, 340, 130);
    g->DefaultDrawing = false;
    g->SetColCount(3);
    g->SetRowCount(3);
    // Row selection marks the whole row as selected, but only the current cell has the focus:
    // hence "SC" at (1, 2) and plain "S" at (2, 2).
    g->SetOptions(g->Options() << goRowSelect);
    std::map<std::pair<int, int>, std::string> states;
    g->OnDrawCell = [&](TObject*, int c, int r, TRect, TGridDrawState s) {
        std::string t;
        if (s.Contains(gdFixed)) t += "F";
        if (s.Contains(gdSelected)) t += "S";
        if (s.Contains(gdFocused)) t += "C";
        states[{c, r}] = t;
    };
    f->Show();
    g->SetFocus();
    g->SetRow(2);
    vclPump();
    // Focus and row change have painted cells in older states; clearing here leaves just the full
    // repaint below in the map.
    states.clear();
    g->Repaint();
    vclPump();
    EXPECT_EQ(states[std::make_pair(0, 0)], "F");
    EXPECT_EQ(states[std::make_pair(0, 2)], "F");
    EXPECT_EQ(states[std::make_pair(1, 1)], "");
    EXPECT_EQ(states[std::make_pair(1, 2)], "SC");
    EXPECT_EQ(states[std::make_pair(2, 2)], "S");
    plat::test::GdiLog log;
    g->Repaint();
    vclPump();
    log.stop();
    // With DefaultDrawing off and a handler that draws nothing, any text recorded during the
    // repaint came from the grid, and each one is reported as a failure.
    for (const auto& t : log.texts()) ADD_FAILURE() << "the grid drew text itself: " << t;
}

TEST_F(GridTest, InPlaceEditorCommitsOnEnterAndDropsOnEscape) {
    TForm* f = makeForm(400, 300);
    auto* g = makeGrid<TStringGrid>(f, 340, 200);
    g->SetOptions(g->Options() << goEditing);
    g->SetCells(1, 1, "old");
    std::vector<std::string> sets;
    g->OnSetEditText = [&](TObject*, int c, int r, const String& v) {
        sets.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
    };
    f->Show();
    g->SetFocus();
    vclPump();
    plat::test::key(VK_F2);
    vclPump();
    // The next lines use the editor's pointer, so a missing editor must end the test.
    ASSERT_TRUE(g->EditorMode());
    ASSERT_NE(g->InplaceEditor(), nullptr);
    EXPECT_EQ(g->InplaceEditor()->Text(), "old");
    // The result is "new" and not "oldnew", so typing replaces the text the editor opened with.
    plat::test::injectText("new");
    plat::test::key(VK_RETURN);
    vclPump();
    EXPECT_FALSE(g->EditorMode());
    EXPECT_EQ(g->Cells(1, 1), "new");
    // A single entry: the event comes with the commit, not with each typed letter.
    EXPECT_EQ(vcltest::join(sets), "1,1=new");
    // Focus has to be back on the grid, or the next F2 would not reach it.
    EXPECT_EQ(GetFocus(), g->Handle());

    plat::test::key(VK_F2);
    plat::test::injectText("lost");
    plat::test::key(VK_ESCAPE);
    vclPump();
    EXPECT_FALSE(g->EditorMode());
    EXPECT_EQ(g->Cells(1, 1), "new");
    // Still the one entry from the first edit, so Esc neither writes the cell nor reports a text.
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_TRUE(f->Visible()) << "Esc in the editor does not close the form";
}

TEST_F(GridTest, ThumbTrackingMovesTopRowWhileDragging) {
    TForm* f = makeForm(400, 300);
    TDrawGrid* g = makeGrid(f, 300, 200);
    g->SetScrollBars(ssVertical);
    g->SetRowCount(100);
    int changes = 0;
    g->OnTopLeftChanged = [&](TObject*) { ++changes; };
    f->Show();
    vclPump();
    // WM_VSCROLL carries the code in the low word and the position in the high word, and the
    // position is the row to put on top. SendMessageA returns after the grid has handled it, so no
    // pump is needed before checking.
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 30), 0);
    EXPECT_EQ(g->TopRow(), 1) << "without goThumbTracking only the thumb moves";
    EXPECT_EQ(changes, 0);
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), 0);
    EXPECT_EQ(g->TopRow(), 30);
    EXPECT_EQ(changes, 1);

    g->SetOptions(g->Options() << goThumbTracking);
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 0);
    EXPECT_EQ(g->TopRow(), 40);
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 41), 0);
    EXPECT_EQ(g->TopRow(), 41);
    // One change from the thumb's release at 30, then one each for rows 40 and 41.
    EXPECT_EQ(changes, 3);
    // 5000 is far beyond 100 rows. The top row stops where the last whole visible row is row 99.
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 5000), 0);
    EXPECT_EQ(g->TopRow() + g->VisibleRowCount(), 100) << "the last row stays whole at the bottom";
    SendMessageA(g->Handle(), WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    // Row 0 is fixed, so the topmost scroll position is row 1.
    EXPECT_EQ(g->TopRow(), 1);
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndTheGridWantsArrows) {
    TForm* f = makeForm(400, 300);
    TDrawGrid* g = makeGrid(f, 300, 200);
    g->SetRowCount(50);
    std::vector<std::string> vetoed;
    g->OnSelectCell = [&](TObject*, int c, int r, bool& can) {
        if (r == 4) {
            can = false;
            vetoed.push_back(std::to_string(c) + "," + std::to_string(r));
        }
    };
    f->Show();
    g->SetFocus();
    vclPump();
    // Without this flag, dialog-style navigation would take the arrow keys to move between
    // controls.
    EXPECT_NE(SendMessageA(g->Handle(), WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, 0);
    plat::test::key(VK_DOWN);
    plat::test::key(VK_RIGHT);
    vclPump();
    EXPECT_EQ(g->Row(), 2);
    EXPECT_EQ(g->Col(), 2);
    // From (2, 2) the first Down reaches row 3. The second asks for row 4 and is refused, so the
    // cell stays and the log holds one "2,4".
    plat::test::key(VK_DOWN);
    plat::test::key(VK_DOWN);
    vclPump();
    EXPECT_EQ(g->Row(), 3) << "OnSelectCell vetoed row 4";
    EXPECT_EQ(vcltest::join(vetoed), "2,4");
    g->OnSelectCell = nullptr;
    plat::test::key(VK_END, {false, true, false});
    vclPump();
    // The last index of 50 rows is 49. The check after it puts row 49 at the bottom of the whole
    // visible rows, so the grid scrolled no further than needed.
    EXPECT_EQ(g->Row(), 49);
    EXPECT_EQ(g->TopRow() + g->VisibleRowCount() - 1, 49) << "the current row scrolled into view";
}

// A grid that hands messages to its own events before the grid handles them, as a
// message-event grid does.
struct EventFirstGrid : TDrawGrid {
    using TDrawGrid::TDrawGrid;
    // Must point at a log before the form is shown, since WndProc and Paint write to it
    // unconditionally.
    std::vector<std::string>* log = nullptr;
    void WndProc(TMessage& m) override {
        // Logged ahead of the base call, so Row() still gives the row from before the click.
        if (m.Msg == WM_LBUTTONDOWN) log->push_back("msg row " + std::to_string(Row()));
        TDrawGrid::WndProc(m);
    }
    void Paint() override {
        TDrawGrid::Paint();
        // Logged after the base call, when the grid's own painting is done.
        log->push_back("painted");
    }
};

TEST_F(GridTest, ASubclassSeesMouseMessagesBeforeTheGrid) {
    TForm* f = makeForm(400, 300);
    auto* g = makeGrid<EventFirstGrid>(f, 300, 200);
    std::vector<std::string> log;
    g->log = &log;
    g->OnClick = [&](TObject*) { log.push_back("click row " + std::to_string(g->Row())); };
    f->Show();
    vclPump();
    // Drops the "painted" entries of the first show, so that log[0] belongs to the click.
    log.clear();
    TRect r = g->CellRect(2, 3);
    plat::test::click(g->Handle(), r.Left + 5, r.Top + 5);
    vclPump();
    ASSERT_GE(log.size(), 2u);
    // The current row starts at 1 and the click is on row 3: the subclass still sees 1, while
    // OnClick runs after the move and sees 3. Painting may come anywhere later, so it is only
    // searched for.
    EXPECT_EQ(log[0], "msg row 1");
    EXPECT_EQ(log[1], "click row 3");
    EXPECT_NE(std::find(log.begin(), log.end(), "painted"), log.end());
}

TEST_F(GridTest, ANewFixedCountStartsTheGridAtItsFirstScrollableCell) {
    // a grid scrolled to (3, 4) with its current cell at (4, 5), then one fixed count written:
    // the top-left and the current cell go to (FixedCols, FixedRows), silently, and the grid
    // repaints; writing the count it already has keeps where the grid stood
    struct Case {
        const char* what;
        bool cols;
        int from, to;
        int left, top;  // LeftCol/TopRow and Col/Row after
    } cases[] = {
        {"cols 1 -> 0", true, 1, 0, 0, 1},
        {"cols 0 -> 2", true, 0, 2, 2, 1},
        {"cols 1 -> 1", true, 1, 1, 3, 4},
        {"rows 1 -> 0", false, 1, 0, 1, 0},
        {"rows 1 -> 3", false, 1, 3, 1, 3},
        {"rows 2 -> 2", false, 2, 2, 3, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TForm* f = makeForm(300, 200);
        TDrawGrid* g = makeGrid(f, 200, 120);
        g->DefaultDrawing = false;
        g->SetColCount(10);
        g->SetRowCount(12);
        // The starting count is set before the scroll position, because writing a different count
        // sends the grid back to its first scrollable cell.
        if (k.cols) g->SetFixedCols(k.from);
        else g->SetFixedRows(k.from);
        f->Show();
        // The current cell is moved first and the scroll position written last, as moving the cell
        // can scroll the grid. The asserts below make sure all four values stuck.
        g->SetCol(4);
        g->SetRow(5);
        g->SetLeftCol(3);
        g->SetTopRow(4);
        const bool same = k.from == k.to;
        // When the count doesn't change, the current cell stays at (4, 5) while left and top stay
        // at (3, 4), so the table's pair can't serve for both. Otherwise one pair fits: "cols 0 ->
        // 2" ends with both at (2, 1).
        const int col = same ? 4 : k.left, row = same ? 5 : k.top;
        ASSERT_EQ(g->LeftCol(), 3);
        ASSERT_EQ(g->TopRow(), 4);
        ASSERT_EQ(g->Col(), 4);
        ASSERT_EQ(g->Row(), 5);
        // Flushes the paints caused by setup before the handlers are hooked, so what lands in
        // drawn comes from the new count.
        vclPump();
        std::vector<std::string> fired;
        g->OnTopLeftChanged = [&](TObject*) { fired.push_back("OnTopLeftChanged"); };
        g->OnSelectCell = [&](TObject*, int, int, bool&) { fired.push_back("OnSelectCell"); };
        std::map<std::pair<int, int>, bool> drawn;  // cell -> drawn as fixed
        g->OnDrawCell = [&](TObject*, int c, int r, TRect, TGridDrawState s) { drawn[{c, r}] = s.Contains(gdFixed); };
        // Declared after fired and drawn, so it is destroyed before them, also when an ASSERT or
        // the continue leaves the body early.
        struct Unhook {  // the case's grid stays on its form: it must not reach this case's locals later
            TDrawGrid* g;
            ~Unhook() { g->OnTopLeftChanged = nullptr, g->OnSelectCell = nullptr, g->OnDrawCell = nullptr; }
        } unhook{g};
        if (k.cols) g->SetFixedCols(k.to);
        else g->SetFixedRows(k.to);
        vclPump();
        EXPECT_EQ(g->LeftCol(), k.left);
        EXPECT_EQ(g->TopRow(), k.top);
        EXPECT_EQ(g->Col(), col);
        EXPECT_EQ(g->Row(), row);
        const TGridRect sel = g->Selection();
        EXPECT_EQ(sel, (TGridRect{col, row, col, row}));
        // The message after << is evaluated only on failure, so front() is not called on an empty
        // vector.
        EXPECT_TRUE(fired.empty()) << fired.front();
        if (same) continue;
        // repainted: the first scrollable cell is drawn, not fixed, at the corner after the fixed part
        auto first = drawn.find({k.left, k.top});
        // Guards first->second below, which needs a valid iterator.
        ASSERT_NE(first, drawn.end()) << "the grid was not repainted";
        EXPECT_FALSE(first->second);
        if (k.cols && k.to == 0) EXPECT_EQ(g->CellRect(0, k.top).Left, 0) << "column 0 shown at the left edge";
        if (!k.cols && k.to == 0) EXPECT_EQ(g->CellRect(k.left, 0).Top, 0) << "row 0 shown at the top edge";
        f->Hide();
    }
}

TEST_F(GridTest, GoldenDrawGridWithFixedRowAndColumn) {
    // Chosen before the form exists, so all the text in the picture is drawn from the same source.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(260, 120);
    f->SetBorderStyle(bsNone);
    auto* g = makeGrid<TStringGrid>(f, 260, 120);
    g->SetColCount(4);
    g->SetRowCount(6);
    g->SetDefaultColWidth(60);
    // Six rows of 21 pixels need 126 but the grid has 120, so the golden also covers a cut-off
    // last row. The four columns take 244 of 260 and leave a strip of empty grid on the right.
    g->SetDefaultRowHeight(20);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 6; ++r) g->SetCells(c, r, c == 0 || r == 0 ? "H" : "ab");
    // Default drawing stays on, so the handler adds to a cell the grid also draws. The 10x10 red
    // square in cell (3, 2) has to survive that.
    g->OnDrawCell = [g](TObject*, int c, int r, TRect rc, TGridDrawState) {
        if (c == 3 && r == 2) {
            g->Canvas()->Brush()->SetColor(clRed);
            g->Canvas()->FillRect(TRect(rc.Left + 2, rc.Top + 2, rc.Left + 12, rc.Top + 12));
        }
    };
    f->Show();
    vclPump();
    plat::test::Image img = plat::test::screenshot(f->Handle(), false);
    plat::test::expectGolden(img, "vcl/draw_grid");
}

}  // namespace
