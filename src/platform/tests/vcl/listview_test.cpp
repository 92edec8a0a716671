// The report list view: selection by code firing OnSelectItem and OnChange, check boxes,
// rows inserted first, custom drawing that replaces a row's painting, the header as a real
// child (its items' text and format, their rectangles once the list has scrolled sideways,
// sizing by a divider drag), whole rows only per page, and a golden.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "vcl/comctrls.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Drives a report list view both through its component interface and through the LVM_ and HDM_
// messages a program may send to its windows, and expects both to agree. The helpers build a list
// with known column widths, so the x positions in the tests follow from them. Events go into a log
// whose exact order is often the thing under test. Painting is judged from recorded GDI calls
// between two points, and a log is cleared before each step that matters.
auto* const kListviewTestEnv = plat::test::installEnv();

class ListViewTest : public vcltest::VclFixture {
protected:
    // The defaults give three columns of 80 pixels, 240 in all, so they fit a width of 260 without
    // sideways scrolling. With cols = 0 the test adds its own. Row select makes a click in any
    // column count for the row, and the selection stays visible without focus.
    TListView* make(TForm* f, int w = 260, int h = 150, int cols = 3, int colWidth = 80) {
        auto* lv = new TListView(f);
        lv->SetParent(f);
        lv->SetBounds(0, 0, w, h);
        lv->SetViewStyle(vsReport);
        lv->SetRowSelect(true);
        lv->SetHideSelection(false);
        for (int k = 0; k < cols; ++k) {
            TListColumn* c = lv->Columns()->Add();
            c->SetCaption("C" + std::to_string(k));
            c->SetWidth(colWidth);
        }
        return lv;
    }
    // Returns the item so that a caller can go on with it, as in addRow(...)->SetChecked(true).
    static TListItem* addRow(TListView* lv, const std::string& caption, std::vector<std::string> subs = {}) {
        TListItem* it = lv->Items()->Add();
        it->SetCaption(caption);
        for (const auto& s : subs) it->SubItems()->Add(s);
        return it;
    }
    // Right and bottom edges are exclusive, so rectangles that only touch don't overlap: rows at
    // 20 to 37 and 37 to 54 are apart.
    static bool overlaps(const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    }
};

TEST_F(ListViewTest, SelectedByCodeFiresOnChangeAndOnSelectItemAndInsertZeroGoesFirst) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    for (const char* s : {"a", "b", "c"}) addRow(lv, s, {"x", "y"});
    std::vector<std::string> log;
    lv->OnChange = [&](TObject*, TListItem* it, TItemChange c) {
        if (c == ctState) log.push_back("change " + it->Caption());
    };
    lv->OnSelectItem = [&](TObject*, TListItem* it, bool sel) {
        log.push_back(std::string(sel ? "select " : "unselect ") + it->Caption());
    };
    f->Show();
    vclPump();
    lv->Items()->Item(1)->SetSelected(true);
    // Each switch reports OnChange first and OnSelectItem second.
    EXPECT_EQ(vcltest::join(log), "change b select b");
    EXPECT_EQ(lv->Selected(), lv->Items()->Item(1));
    log.clear();
    lv->SetSelected(lv->Items()->Item(2));
    // With single selection the old row is released completely before the new one is reported,
    // which makes four entries.
    EXPECT_EQ(vcltest::join(log), "change b unselect b change c select c");
    EXPECT_EQ(lv->SelCount(), 1);

    log.clear();
    // Insert returns an empty item already in place at index 0. The rows behind it move up by one,
    // so "c" goes from 2 to 3.
    TListItem* first = lv->Items()->Insert(0);
    first->SetCaption("top");
    first->SubItems()->Add("t1");
    EXPECT_EQ(lv->Items()->Item(0), first);
    EXPECT_EQ(lv->Items()->Item(3)->Caption(), "c");
    EXPECT_EQ(lv->Items()->Item(3)->Index(), 3);
    EXPECT_TRUE(lv->Items()->Item(3)->Selected()) << "the selection moves with its row";
    char buf[16] = {};
    LVITEMA it{};
    // Sub-item 0 is the caption, so 1 asks for the first entry of SubItems. The row number travels
    // in the message's WPARAM.
    it.iSubItem = 1;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(lv->Handle(), LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&it));
    EXPECT_STREQ(buf, "t1");
    EXPECT_EQ(lv->GetItemAt(5, first->DisplayRect(drBounds).Top + 2), first);
    EXPECT_TRUE(log.empty()) << "inserting fires no state change";

    // a click selects through the same notifications
    log.clear();
    // Since the insertion, index 1 is row "a". x 100 lies in the second column, so the click
    // selects only because of row select.
    TRect r = lv->Items()->Item(1)->DisplayRect(drBounds);
    plat::test::click(lv->Handle(), 100, r.Top + 2);
    vclPump();
    EXPECT_EQ(lv->Selected(), lv->Items()->Item(1));
    EXPECT_NE(std::find(log.begin(), log.end(), "select a"), log.end()) << vcltest::join(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "unselect c"), log.end()) << vcltest::join(log);
}

TEST_F(ListViewTest, OnChangingVetoKeepsTheSelection) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    addRow(lv, "a");
    addRow(lv, "b");
    f->Show();
    vclPump();
    // Selected before the veto is hooked, because the handler refuses every change from then on.
    lv->Items()->Item(0)->SetSelected(true);
    lv->OnChanging = [&](TObject*, TListItem*, TItemChange, bool& allow) { allow = false; };
    lv->Items()->Item(1)->SetSelected(true);
    EXPECT_FALSE(lv->Items()->Item(1)->Selected());
    // The refusal must also spare the old selection: row 0 may not be released when row 1 was
    // never taken.
    EXPECT_TRUE(lv->Items()->Item(0)->Selected());
}

TEST_F(ListViewTest, TickingACheckBoxReportsAStateChangeAsDoesCheckedByCode) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    lv->SetCheckboxes(true);
    addRow(lv, "a");
    addRow(lv, "b");
    std::vector<std::string> log;
    lv->OnChange = [&](TObject*, TListItem* it, TItemChange c) {
        // Reads Checked() inside the handler, so the new state has to be in place before the event
        // fires.
        if (c == ctState) log.push_back(it->Caption() + (it->Checked() ? "+" : "-"));
    };
    f->Show();
    vclPump();
    EXPECT_FALSE(lv->Items()->Item(0)->Checked());
    TRect b = lv->Items()->Item(1)->DisplayRect(drBounds);
    // 8 pixels in from the left edge falls on the check box, and half the row's height hits it in
    // the middle.
    plat::test::click(lv->Handle(), b.Left + 8, b.Top + b.Height() / 2);
    vclPump();
    EXPECT_TRUE(lv->Items()->Item(1)->Checked());
    ASSERT_FALSE(log.empty());
    // Only the first entry is fixed, as the same click may bring further state changes.
    EXPECT_EQ(log.front(), "b+");
    log.clear();
    lv->Items()->Item(0)->SetChecked(true);
    // Setting the box by code reports exactly once.
    EXPECT_EQ(vcltest::join(log), "a+");
    // kept across a new window, with the rows' data
    lv->Items()->Item(1)->Data = 42;
    lv->SetMultiSelect(true);
    vclPump();
    EXPECT_EQ(lv->Items()->Item(1)->Data, 42);
    EXPECT_TRUE(lv->Items()->Item(0)->Checked());
    EXPECT_TRUE(lv->Items()->Item(1)->Checked());
}

TEST_F(ListViewTest, CustomDrawWithoutDefaultDrawIsTheOnlyPainterOfItsRow) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    for (const char* s : {"a", "b", "c"}) addRow(lv, s, {std::string(s) + "1", std::string(s) + "2"});
    const COLORREF mine = RGB(1, 2, 3);
    std::vector<std::string> states;
    // Called for every row, but only row 1 is painted here. Clearing dd tells the list to leave
    // that row alone; the others keep it set and are drawn as usual.
    lv->OnCustomDrawItem = [&](TCustomListView* sender, TListItem* it, TCustomDrawState st, bool& dd) {
        states.push_back(it->Caption() + (st.Contains(cdsSelected) ? "S" : ""));
        if (it->Index() != 1) return;
        TCanvas* c = sender->Canvas();
        c->Brush()->SetColor(static_cast<TColor>(mine));
        TRect r = it->DisplayRect(drBounds);
        c->FillRect(r);
        c->TextOut(r.Left + 2, r.Top, "mine");
        dd = false;
    };
    f->Show();
    vclPump();
    lv->Items()->Item(1)->SetSelected(true);
    vclPump();
    TRect row = lv->Items()->Item(1)->DisplayRect(drBounds);
    RECT rowR = row;
    // Drops the calls from the earlier paints, so the log shows one full repaint: each row once,
    // from top to bottom, with row 1 marked as selected.
    states.clear();
    plat::test::GdiLog log;
    lv->Repaint();
    vclPump();
    log.stop();
    EXPECT_EQ(vcltest::join(states), "a bS c");
    std::vector<std::string> texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "mine"), texts.end());
    for (const char* t : {"b", "b1", "b2"})
        EXPECT_EQ(std::find(texts.begin(), texts.end(), t), texts.end()) << "the list drew " << t;
    for (const char* t : {"a", "a1", "c2"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << "the list left out " << t;
    // Missing text alone would not prove the point. A background or selection fill by the list
    // would also cover the handler's work, so every fill that touches the row must have the
    // handler's colour.
    for (const auto& rec : log.records()) {
        if (rec.op != plat::gdi::GdiRecord::Fill) continue;
        if (overlaps(rec.rect, rowR)) {
            EXPECT_EQ(rec.color, mine) << rec.what << " over the custom row " << rec.rect.left << "," << rec.rect.top << "," << rec.rect.right << "," << rec.rect.bottom;
        }
    }

    // sub-item drawing: one cell skipped, the others by default with the handler's colour
    lv->OnCustomDrawItem = nullptr;
    std::vector<int> subs;
    lv->OnCustomDrawSubItem = [&](TCustomListView* sender, TListItem* it, int sub, TCustomDrawState, bool& dd) {
        // Only row 0 is noted, which gives 0, 1, 2: the handler is asked about the caption cell
        // too, as sub-item 0.
        if (it->Index() == 0) subs.push_back(sub);
        // Skips just the cell "c1"; the rest of its row is still drawn by the list.
        if (it->Index() == 2 && sub == 1) dd = false;
        sender->Canvas()->Font()->SetColor(clRed);
    };
    plat::test::GdiLog log2;
    lv->Repaint();
    vclPump();
    log2.stop();
    EXPECT_EQ(subs, (std::vector<int>{0, 1, 2}));
    texts = log2.texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "c1"), texts.end());
    bool redA2 = false;
    for (const auto& rec : log2.records())
        if (rec.op == plat::gdi::GdiRecord::Text && rec.text == "a2") redA2 = rec.color == RGB(255, 0, 0);
    EXPECT_TRUE(redA2);
}

TEST_F(ListViewTest, AFontChosenInTheHandlerDrawsThatRowByDefault) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    for (const char* s : {"a", "b", "c"}) addRow(lv, s, {std::string(s) + "1"});
    lv->OnCustomDrawItem = [&](TCustomListView* sender, TListItem* it, TCustomDrawState, bool&) {
        // Bold is set for row 1 and never taken back. The list has to reset the canvas font before
        // the next row, or "c" would come out bold as well.
        if (it->Index() == 1) sender->Canvas()->Font()->SetStyle({fsBold});
    };
    f->Show();
    vclPump();
    plat::test::GdiLog log;
    lv->Repaint();
    vclPump();
    log.stop();
    // Keyed by the drawn text, which works because every cell in this list has a different one.
    std::map<std::string, int> weight;
    for (const auto& rec : log.records())
        if (rec.op == plat::gdi::GdiRecord::Text) weight[rec.text] = rec.fontWeight;
    EXPECT_EQ(weight["b"], FW_BOLD);
    EXPECT_EQ(weight["b1"], FW_BOLD);
    EXPECT_LT(weight["a"], FW_BOLD);
    EXPECT_LT(weight["c"], FW_BOLD) << "the next row starts with the list's font again";
    EXPECT_LT(weight["c1"], FW_BOLD);
}

TEST_F(ListViewTest, HeaderItemRectanglesShiftedByTheFirstItemsPositionLocateAColumnAfterScrolling) {
    TForm* f = makeForm(300, 200);
    // Five columns of 100 make 500 pixels in a list 250 wide, so there is room to scroll by 120.
    TListView* lv = make(f, 250, 150, 5, 100);
    addRow(lv, "a", {"a1", "a2", "a3", "a4"});
    addRow(lv, "b", {"b1", "b2", "b3", "b4"});
    int downX = -1, downY = -1;
    lv->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        downX = x;
        downY = y;
    };
    f->Show();
    vclPump();
    HWND hdr = lv->HeaderHandle();
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(GetParent(hdr), lv->Handle()) << "the header is a real child";
    EXPECT_EQ(lv->Items()->Item(0)->Position().x, 0);
    lv->Scroll(120, 0);
    vclPump();
    TPoint pos = lv->Items()->Item(0)->Position();
    EXPECT_EQ(pos.x, -120);
    RECT r2{};
    // Item 2 starts after two columns of 100, and that does not change with scrolling. Only the
    // row's Position() carries the shift.
    SendMessageA(hdr, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r2));
    EXPECT_EQ(r2.left, 200) << "header rectangles stay in header coordinates";
    EXPECT_EQ(r2.right, 300);

    TRect row = lv->Items()->Item(1)->DisplayRect(drBounds);
    // x 85 is in view coordinates. Column 2 shows at 200 - 120 = 80 up to 180, so the click falls
    // in it.
    plat::test::click(lv->Handle(), 85, row.Top + 2);
    vclPump();
    ASSERT_EQ(downX, 85);
    int col = -1;
    for (int k = 0; k < 5; ++k) {
        RECT r{};
        SendMessageA(hdr, HDM_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&r));
        // Shifting each header rectangle by pos.x turns it into view coordinates. For item 2 the
        // test is 80 <= 85 < 180; item 1 ends at 200 - 120 = 80 and so misses.
        if (downX >= r.left + pos.x && downX < r.right + pos.x) col = k;
    }
    EXPECT_EQ(col, 2);
    EXPECT_EQ(lv->GetItemAt(downX, downY), lv->Items()->Item(1));
    // the sub-item rectangle of that cell lies where the header item shows
    RECT cell{LVIR_BOUNDS, 2, 0, 0};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: top holds the sub-item
    // index, left the part wanted. The row number goes in WPARAM.
    cell.top = 2;
    cell.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageA(lv->Handle(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell)));
    EXPECT_EQ(cell.left, 80);
    EXPECT_EQ(cell.right, 180);
    LVHITTESTINFO ht{};
    ht.pt = POINT{85, row.Top + 2};
    // The answer comes back in the structure, not just as the return value: the row in iItem and
    // the column in iSubItem.
    SendMessageA(lv->Handle(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&ht));
    EXPECT_EQ(ht.iItem, 1);
    EXPECT_EQ(ht.iSubItem, 2);
}

TEST_F(ListViewTest, HeaderItemsGiveTextAndJustificationWithinTheBuffer) {
    TForm* f = makeForm(400, 200);
    // No ready-made columns, so that each one below gets its own caption and alignment.
    TListView* lv = make(f, 380, 150, 0);
    struct Col {
        const char* caption;
        TAlignment align;
        int fmt;
    };
    const Col cols[] = {{"委托价格", taLeftJustify, HDF_LEFT},
                        {"成交", taCenter, HDF_CENTER},
                        {"数量", taRightJustify, HDF_RIGHT},
                        {"", taLeftJustify, HDF_LEFT}};
    for (const Col& c : cols) {
        TListColumn* lc = lv->Columns()->Add();
        lc->SetCaption(c.caption);
        lc->SetAlignment(c.align);
    }
    f->Show();
    vclPump();
    HWND hdr = lv->HeaderHandle();
    ASSERT_EQ(SendMessageA(hdr, HDM_GETITEMCOUNT, 0, 0), 4);
    for (int i = 0; i < 4; ++i) {
        // Filled beforehand, so that the empty caption of the last column must really write its
        // terminator.
        char buf[260] = "junk";
        HDITEMA it{};
        it.mask = HDI_TEXT | HDI_FORMAT;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        ASSERT_TRUE(SendMessageA(hdr, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
        EXPECT_STREQ(buf, cols[i].caption) << i;
        // The format word can hold other flags besides the justification, so only those bits are
        // compared.
        EXPECT_EQ(it.fmt & HDF_JUSTIFYMASK, cols[i].fmt) << i;
    }
    // a short buffer gets whole characters only
    for (int size : {6, 5, 2, 1}) {
        char buf[8];
        // The marker bytes make any write past the given size visible. The largest size is 6, so
        // buf[size] stays inside the 8 bytes.
        std::fill(std::begin(buf), std::end(buf), '#');
        HDITEMA it{};
        it.mask = HDI_TEXT;
        it.pszText = buf;
        it.cchTextMax = size;
        SendMessageA(hdr, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        // Each of these characters takes two bytes. The first two need 4 plus the terminator, so 5
        // is enough, and at 6 the spare byte must not get half of the third. Size 2 leaves one
        // byte for text and size 1 none, so both give an empty string.
        std::string want = size >= 5 ? "委托" : "";
        EXPECT_EQ(std::string(buf), want) << size;
        EXPECT_EQ(buf[size], '#') << "nothing written past cchTextMax " << size;
    }
    // There are items 0 to 3 only. Index 9 has to be refused before the null pointer is looked at.
    EXPECT_FALSE(SendMessageA(hdr, HDM_GETITEMA, 9, 0));
}

TEST_F(ListViewTest, ZeroWidthHidesAColumnAndADividerDragSizesOne) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    addRow(lv, "a", {"hidden", "shown"});
    lv->Columns()->Items(1)->SetWidth(0);
    std::vector<std::string> tracks;
    f->Show();
    vclPump();
    RECT cell{LVIR_BOUNDS, 2, 0, 0};
    SendMessageA(lv->Handle(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    // The hidden column takes no space, so column 2 begins right after the 80 pixels of column 0.
    EXPECT_EQ(cell.left, 80);
    plat::test::GdiLog log;
    lv->Repaint();
    vclPump();
    log.stop();
    auto texts = log.texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "hidden"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "shown"), texts.end());

    // dragging the first divider: the visible column is sized, the hidden one stays hidden
    HWND hdr = lv->HeaderHandle();
    // The dividers of column 0 and of the hidden column both lie at x 80. The drag must take the
    // visible one, which goes from 80 to 80 + 30 = 110.
    plat::test::drag(hdr, POINT{80, 5}, POINT{110, 5});
    vclPump();
    EXPECT_EQ(lv->Columns()->Items(0)->Width(), 110);
    EXPECT_EQ(lv->Columns()->Items(1)->Width(), 0);
}

TEST_F(ListViewTest, VisibleRowCountLeavesOutAPartialRowAndTopItemFollowsScrolling) {
    TForm* f = makeForm(300, 300);
    TListView* lv = make(f, 260, 100);
    for (int i = 0; i < 20; ++i) addRow(lv, "r" + std::to_string(i));
    f->Show();
    vclPump();
    TRect r0 = lv->Items()->Item(0)->DisplayRect(drBounds);
    const int rowH = r0.Height();
    ASSERT_GT(rowH, 0);
    RECT hr;
    GetWindowRect(lv->HeaderHandle(), &hr);
    // Rows start below the header, so its height comes off the client height before whole rows are
    // counted.
    const int headerH = hr.bottom - hr.top;
    EXPECT_EQ(r0.Top, headerH);
    TRect client = lv->ClientRect();
    int avail = client.Height() - headerH;
    // If the rows fitted exactly, a count that wrongly included a partial row would look right.
    ASSERT_NE(avail % rowH, 0) << "the test wants a partial row";
    EXPECT_EQ(lv->VisibleRowCount(), avail / rowH);
    lv->Items()->Item(10)->MakeVisible(false);
    // Scrolling down stops as soon as row 10 is the last whole row. With 4 rows visible that puts
    // 10 - 4 + 1 = 7 on top.
    EXPECT_EQ(lv->TopItem()->Index(), 10 - avail / rowH + 1);
    // Scroll takes pixels, and a negative amount goes back towards the first row. Two row heights
    // bring the example's top row from 7 to 5.
    lv->Scroll(0, -rowH * 2);
    EXPECT_EQ(lv->TopItem()->Index(), 10 - avail / rowH - 1);
    lv->SetSelected(lv->Items()->Item(5));
    // A null start searches the whole list. Starting from row 5 looks only past it and finds
    // nothing, so a loop over the selected items comes to an end.
    EXPECT_EQ(lv->GetNextItem(nullptr, sdAll, {isSelected}), lv->Items()->Item(5));
    EXPECT_EQ(lv->GetNextItem(lv->Items()->Item(5), sdAll, {isSelected}), nullptr);
}

TEST_F(ListViewTest, SwitchingToReportKeepsTheWindowAndShowsItsHeader) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    lv->SetViewStyle(vsList);
    addRow(lv, "a");
    f->Show();
    vclPump();
    // The header window exists even in vsList, merely hidden, and the rows then start at the top
    // edge with 0.
    HWND h = lv->Handle(), hdr = lv->HeaderHandle();
    EXPECT_FALSE(IsWindowVisible(hdr));
    EXPECT_EQ(lv->Items()->Item(0)->DisplayRect(drBounds).Top, 0);
    lv->SetViewStyle(vsReport);
    vclPump();
    // Both handles must outlive the switch, so code that has kept them can go on using them.
    EXPECT_EQ(lv->Handle(), h);
    EXPECT_EQ(lv->HeaderHandle(), hdr);
    EXPECT_TRUE(IsWindowVisible(hdr));
    EXPECT_GT(lv->Items()->Item(0)->DisplayRect(drBounds).Top, 0);
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndARightClickSelectsAndAsksForTheContextMenu) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    for (const char* s : {"a", "b", "c"}) addRow(lv, s);
    std::vector<std::string> log;
    lv->OnSelectItem = [&](TObject*, TListItem* it, bool sel) {
        if (sel) log.push_back("select " + it->Caption());
    };
    lv->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
        // GetItemAt gives null where there is no row, so the result is tested before its caption
        // is read.
        log.push_back("popup " + std::string(lv->GetItemAt(p.x, p.y) ? lv->GetItemAt(p.x, p.y)->Caption() : "-"));
        // Tells the list that the request has been dealt with.
        handled = true;
    };
    f->Show();
    vclPump();
    lv->SetFocus();
    lv->Items()->Item(0)->SetSelected(true);
    // The arrow keys move from the focused row, so focus is set along with the selection.
    lv->Items()->Item(0)->SetFocused(true);
    plat::test::key(VK_DOWN);
    plat::test::key(VK_DOWN);
    plat::test::key(VK_DOWN);  // stays on the last row
    vclPump();
    EXPECT_EQ(lv->Selected(), lv->Items()->Item(2));
    EXPECT_EQ(lv->ItemFocused(), lv->Items()->Item(2));
    TRect r = lv->Items()->Item(1)->DisplayRect(drBounds);
    plat::test::click(lv->Handle(), 30, r.Top + 2, plat::test::MouseButton::Right);
    vclPump();
    // The third Down has nowhere to go and adds no entry. The right click selects row "b" before
    // it asks for the menu, so a handler can rely on the selection.
    EXPECT_EQ(vcltest::join(log), "select a select b select c select b popup b");
}

TEST_F(ListViewTest, ColourWritesReachTheWindow) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    f->Show();
    vclPump();
    // Written after the window exists, so both colours have to be passed on to it and not just
    // stored for its creation.
    lv->SetColor(static_cast<TColor>(RGB(10, 20, 30)));
    lv->Font()->SetColor(static_cast<TColor>(RGB(40, 50, 60)));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(lv->Handle(), LVM_GETBKCOLOR, 0, 0)), RGB(10, 20, 30));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageA(lv->Handle(), LVM_GETTEXTCOLOR, 0, 0)), RGB(40, 50, 60));
}

TEST_F(ListViewTest, ColumnClickAndDeletion) {
    TForm* f = makeForm(300, 200);
    TListView* lv = make(f);
    addRow(lv, "a");
    addRow(lv, "b");
    std::vector<std::string> log;
    lv->OnColumnClick = [&](TObject*, TListColumn* c) { log.push_back("click " + c->Caption()); };
    // The item's caption is still readable while the event runs, although the row is on its way
    // out.
    lv->OnDeletion = [&](TObject*, TListItem* it) { log.push_back("gone " + it->Caption()); };
    f->Show();
    vclPump();
    // With columns of 80 pixels, x 120 is the middle of the second header item, "C1".
    plat::test::click(lv->HeaderHandle(), 120, 5);
    vclPump();
    lv->Items()->Delete(0);
    EXPECT_EQ(lv->Items()->Count(), 1);
    EXPECT_EQ(SendMessageA(lv->Handle(), LVM_GETITEMCOUNT, 0, 0), 1);
    // Clear reports the remaining rows just as Delete does, which adds "gone b" to the log.
    lv->Items()->Clear();
    EXPECT_EQ(vcltest::join(log), "click C1 gone a gone b");
    EXPECT_EQ(SendMessageA(lv->Handle(), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, GoldenReportWithHeaderAndCheckBoxes) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(200, 90);
    f->SetBorderStyle(bsNone);
    // Three columns of 60 leave 20 pixels free on the right, so the golden also shows the area
    // beyond the last column.
    TListView* lv = make(f, 200, 90, 3, 60);
    lv->SetCheckboxes(true);
    lv->SetGridLines(true);
    lv->Columns()->Items(2)->SetAlignment(taRightJustify);
    addRow(lv, "AB", {"C", "12"});
    // Row 1 is checked here and selected below, so one picture covers both states together, next
    // to plain rows and an empty cell.
    addRow(lv, "D", {"EF", "3"})->SetChecked(true);
    addRow(lv, "G", {"", "456"});
    lv->Items()->Item(1)->SetSelected(true);
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/list_view");
}

}  // namespace
