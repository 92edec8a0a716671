// What the dialogs, boards, order panels and the T-board use of the control set, spelled as
// they use it: every operation, property and event they name, with the signatures they bind.
// It compiles against the published headers and runs the few behaviours they rely on.
#include <string>

#include "controls/msgdrawgrid.h"
#include "controls/ownerdrawpanel.h"
#include "controls/panelex.h"
#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpchecklistbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpdatetimepicker.h"
#include "controls/xpedit.h"
#include "controls/xpeditex.h"
#include "controls/xplistbox.h"
#include "controls/xplistview.h"
#include "controls/xppriceeditex.h"
#include "controls/xppushradiobutton.h"
#include "controls/xpradiobutton.h"
#include "controls/xpstringgrid.h"
#include "controls/xptabcontrol.h"
#include "controls/xptreeview.h"
#include "controls/xpupdown.h"
#include "controls/zorqtabset.h"
#include "plat/test_input.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

// The T-board binds the grid's after-column-width and after-paint hooks.
class TBoardGrid : public zqctl::TMsgDrawGrid {
public:
    using zqctl::TMsgDrawGrid::TMsgDrawGrid;
    using zqctl::TMsgDrawGrid::ColWidthsChanged;
    using zqctl::TMsgDrawGrid::Paint;
};

class CallersTest : public ctltest::FormFixture {};

TEST_F(CallersTest, EveryMemberTheCallersNameIsThereWithItsSignature) {
    vcl::TForm* form = makeForm(400, 300);
    std::string log;
    auto note = [&](const char* s) { log += s; };

    // Buttons: modal result, default, cancel, the four image indexes, the face colour, the
    // caption drawn by the form, hint and tag.
    auto* btn = new zqctl::TXPButton(form);
    btn->SetParent(form);
    btn->ModalResult = vcl::mrOk;
    btn->SetDefault(true);
    btn->Cancel = false;
    btn->SetImages(nullptr);
    btn->SetImageNormal(1), btn->SetImageHover(1), btn->SetImageDown(1), btn->SetImageDisable(1);
    EXPECT_EQ(btn->ImageNormal() + btn->ImageHover() + btn->ImageDown() + btn->ImageDisable(), 4);
    btn->SetFaceColor(static_cast<vcl::TColor>(0x0000FF));
    btn->OnDrawCaption = [&](vcl::TObject*, HDC, RECT* r) { EXPECT_EQ(r->left, 4), note("D"); };
    btn->OnClick = [&](vcl::TObject*) { note("B"); };
    btn->Hint = "hint";
    btn->Tag = 7;
    btn->SetCaption("OK");

    // Check box: the picture indexes, GetChecked/SetChecked firing OnClick.
    auto* box = new zqctl::TXPCheckBox(form);
    box->SetParent(form);
    box->SetImages(nullptr);
    box->SetImageNormal(0), box->SetImageHover(0), box->SetImageDown(0), box->SetImageDisable(0);
    box->SetImageChecked(1), box->SetImageCheckedHover(1), box->SetImageCheckedDown(1), box->SetImageCheckedDisable(1);
    box->OnClick = [&](vcl::TObject*) { note("K"); };
    box->SetChecked(true);
    EXPECT_TRUE(box->GetChecked());

    // Radio buttons: checking one unchecks its siblings and fires OnClick.
    auto* r1 = new zqctl::TXPRadioButton(form);
    auto* r2 = new zqctl::TXPRadioButton(form);
    r1->SetParent(form), r2->SetParent(form);
    r2->OnClick = [&](vcl::TObject*) { note("R"); };
    r1->SetChecked(true);
    r2->SetChecked(true);
    EXPECT_FALSE(r1->Checked());
    auto* p1 = new zqctl::TXPPushRadioButton(form);
    p1->SetParent(form);
    p1->OnDrawCaption = [](vcl::TObject*, HDC, RECT*) {};
    p1->OnClick = [&](vcl::TObject*) { note("P"); };
    p1->SetChecked(true);

    // Edits: the flat edit, the number edit with its accept and cancel events and the four
    // step messages, the price edits.
    auto* ed = new zqctl::TXPEdit(form);
    ed->SetParent(form);
    ed->SetText("abc");
    auto* ex = new zqctl::TXPEditEx(form);
    ex->SetParent(form);
    ex->SetNumberOnly(true);
    ex->SetMaxLength(6);
    ex->OnAccept = [](vcl::TObject*) {};
    ex->OnCancel = [](vcl::TObject*) {};
    static_assert(zqctl::UM_EDIT_ARROW_UP == WM_USER + 3000 && zqctl::UM_EDIT_ARROW_DOWN == WM_USER + 3001 &&
                  zqctl::UM_EDIT_STEP_UP == WM_USER + 3002 && zqctl::UM_EDIT_STEP_DOWN == WM_USER + 3003);
    auto* pe = new zqctl::TXPPriceEdit(form);
    pe->SetParent(form);
    pe->SetText("-12.5");
    pe->SetEnabled(false);
    auto* px = new zqctl::TXPPriceEditEx(form);
    px->SetParent(form);
    px->SetDecimal(2);
    px->SetAssociateCtrl(btn);
    px->AcceptText();
    px->Cancel();
    px->OnAccept = [](vcl::TObject*) {};
    px->OnCancel = [](vcl::TObject*) {};

    // Up-down bound to an edit, refusing every change.
    auto* ud = new zqctl::TXPUpDown(form);
    ud->SetParent(form);
    ud->SetAssociate(ex);
    ud->SetMin(-100), ud->SetMax(30000), ud->SetPosition(5);
    ud->OnChangingEx = [](vcl::TObject*, bool& allow, short value, vcl::TUpDownDirection dir) {
        (void)value;
        EXPECT_TRUE(dir == vcl::updUp || dir == vcl::updDown);
        allow = false;
    };
    EXPECT_EQ(static_cast<int>(vcl::updUp), 1);
    EXPECT_EQ(static_cast<int>(vcl::updDown), 2);

    // Lists: lines with object values, multi-select, columns, owner drawing and the scroll event.
    auto* lb = new zqctl::TXPListBox(form);
    lb->SetParent(form);
    lb->Items()->AddObject("a", reinterpret_cast<vcl::TObject*>(intptr_t{42}));
    lb->SetMultiSelect(true);
    lb->SetColumns(2);
    lb->SetSelected(0, true);
    EXPECT_EQ(lb->Items()->Objects(0), 42);
    lb->OnDrawItem = [](vcl::TWinControl*, int, vcl::TRect, vcl::TOwnerDrawState) {};
    lb->OnHScroll = [](vcl::TObject*, UINT, UINT) {};
    lb->OnVScroll = [](vcl::TObject*, UINT, UINT) {};
    lb->OnDrawItem2 = [](vcl::TObject*, HDC, int, vcl::TRect, vcl::TOwnerDrawState) {};
    auto* clb = new zqctl::TXPCheckListBox(form);
    clb->SetParent(form);
    clb->Items()->Add("x");
    clb->SetChecked(0, true);
    EXPECT_TRUE(clb->Checked(0));

    // Combo box: a free tag, items and selection; one held only for another's handler.
    auto* cb = new zqctl::TXPComboBox(form);
    cb->SetParent(form);
    cb->Tag = 0x7FFFFFFF;
    cb->Items()->Add("1");
    cb->SetItemIndex(0);
    cb->OnChange = [](vcl::TObject*) {};
    auto* holder = new zqctl::TXPComboBox(form);
    holder->SetVisible(false), holder->SetEnabled(false);
    holder->OnDropDown = cb->OnDropDown;

    // Tab control: tabs, index, height, hit test, rectangles, change events.
    auto* tc = new zqctl::TXPTabControl(form);
    tc->SetParent(form);
    tc->SetBounds(0, 100, 200, 60);
    tc->Tabs()->Add("A");
    tc->Tabs()->Add("B");
    tc->SetTabIndex(1);
    tc->SetTabHeight(20);
    const vcl::TRect tr = tc->TabRect(0);
    EXPECT_EQ(tc->IndexOfTabAt(tr.Left + 1, tr.Top + 1), 0);
    tc->OnChange = [](vcl::TObject*) {};
    tc->OnChanging = [](vcl::TObject*, bool& allow) { allow = true; };
    EXPECT_EQ(tc->TabClicking(), -1);

    // The owner-drawn tab set of the quote board.
    auto* ts = new zqctl::TZorqTabSet(form);
    ts->SetParent(form);
    ts->OnMeasureTab = [](vcl::TObject*, int, int& w) { (void)w; };
    ts->OnDrawItem = [](vcl::TObject*, HDC, RECT*, const vcl::String&, bool, bool) {};
    ts->OnDrawBackGround = [](vcl::TObject*, HDC, RECT*) {};
    ts->OnDrawTab = [](vcl::TObject*, vcl::TCanvas*, vcl::TRect, int, bool) {};
    ts->OnLButtonDown = [](vcl::TObject*, int item, int offset) { return item >= 0 && offset > 0; };
    ts->OnChange = [](vcl::TObject*, int, bool& allow) { allow = true; };
    ts->Tabs()->Add("AAAA");
    EXPECT_EQ(ts->TabWidth(0), 48);

    // String grid of the triggered-alarm window.
    auto* sg = new zqctl::TXPStringGrid(form);
    sg->SetParent(form);
    sg->SetRowCount(3), sg->SetFixedRows(1), sg->SetColWidths(0, 40), sg->SetDefaultRowHeight(18);
    sg->SetRowHeights(1, 20);
    sg->SetCells(0, 1, "x");
    EXPECT_EQ(std::string(sg->Cells(0, 1).c_str()), "x");

    // The message-event grid of the boards, the T-board and the dialogs.
    auto* g = new TBoardGrid(form);
    g->SetParent(form);
    g->SetBounds(200, 100, 150, 100);
    g->Tag = 3;
    g->OnLButtonDown = [](vcl::TObject*, int, int, bool* pHandled) { *pHandled = false; };
    g->OnLButtonUp = [](vcl::TObject*, int, int, bool*) {};
    g->OnRButtonDown = [](vcl::TObject*, int, int, bool*) {};
    g->OnRButtonUp = [](vcl::TObject*, int, int, bool*) {};
    g->OnKeyDown2 = [](vcl::TObject*, DWORD, bool*) {};
    g->OnKeyUp2 = [](vcl::TObject*, DWORD, bool*) {};
    g->OnColWidthsChanged = [&](vcl::TObject*) { note("W"); };
    g->OnPainted = [](vcl::TObject*) {};
    g->OnDrawCell = [](vcl::TObject*, int, int, vcl::TRect, vcl::TGridDrawState) {};
    g->OnMouseMove = [](vcl::TObject*, vcl::TShiftState, int, int) {};
    g->OnDblClick = [](vcl::TObject*) {};
    g->OnStartDrag = [](vcl::TObject*, vcl::TDragObject*&) {};
    g->OnDragOver = [](vcl::TObject*, vcl::TObject*, int, int, vcl::TDragState, bool&) {};
    g->OnDragDrop = [](vcl::TObject*, vcl::TObject*, int, int) {};
    g->OnMouseWheelDown = [](vcl::TObject*, vcl::TShiftState, vcl::TPoint, bool& h) { h = true; };
    g->OnMouseWheelUp = [](vcl::TObject*, vcl::TShiftState, vcl::TPoint, bool& h) { h = true; };
    g->OnTopLeftChanged = [](vcl::TObject*) {};
    g->OnColumnMoved = [](vcl::TObject*, int, int) {};
    g->DefaultDrawing = false;
    g->SetRowCount(10), g->SetFixedRows(1), g->SetGridLineWidth(1), g->SetColWidths(0, 30);
    g->SetTopRow(1), g->SetRow(2), g->SetCol(1);
    form->Show();
    plat::test::vclPump();
    const vcl::TGridCoord at = g->MouseCoord(-5, -5);
    EXPECT_EQ(at.X, -1);
    EXPECT_GT(g->VisibleRowCount(), 0);
    EXPECT_EQ(g->TopRow() + g->Row() + g->Col() + g->RowCount() + g->FixedRows() + g->GridLineWidth(), 1 + 2 + 1 + 10 + 1 + 1);
    g->SetColWidths(1, 50);
    g->ColWidthsChanged();
    g->Paint();
    (void)&vcl::TControl::BeginDrag;

    // Report list view of the order panels, the T-board and the option screener: columns with
    // caption, width and tag; items with caption, sub-items and a data word; custom drawing,
    // the double-click point, scroll events, check boxes, selection by the next-item search.
    auto* lv = new zqctl::TXPListView(form);
    lv->SetViewStyle(vcl::vsReport);
    lv->SetParent(form);
    lv->SetBounds(0, 170, 200, 100);
    lv->SetMultiSelect(true);
    lv->SetCheckboxes(true);
    vcl::TListColumn* col = lv->Columns()->Add();
    col->SetCaption("C");
    col->SetWidth(60);
    col->Tag = 9;
    EXPECT_EQ(lv->Columns()->Count(), 1);
    vcl::TListItem* it = lv->Items()->Add();
    it->SetCaption("IF2506");
    it->SubItems()->Add("1");
    it->Data = 77;
    lv->OnCustomDrawItem = [](vcl::TCustomListView*, vcl::TListItem*, vcl::TCustomDrawState, bool& def) { def = true; };
    lv->OnLButtonDblClk = [](int, int) {};
    lv->OnVScroll = [](UINT, UINT, HWND, bool*) {};
    lv->OnHScroll = [](UINT, UINT, HWND, bool*) {};
    lv->OnChange = [&](vcl::TObject*, vcl::TListItem*, vcl::TItemChange c) {
        if (c == vcl::ctState) note("S");
    };
    it->SetChecked(true);
    it->SetSelected(true);
    EXPECT_EQ(lv->GetNextItem(nullptr, vcl::sdAll, vcl::TItemStates{vcl::isSelected}), it);
    lv->Items()->Clear();
    lv->Columns()->Clear();
    auto* tv = new zqctl::TXPTreeView(form);
    tv->SetParent(form);
    tv->Items()->Add(nullptr, "root");
    auto* dt = new zqctl::TXPDateTimePicker(form);
    dt->SetParent(form);

    // Panels.
    auto* odp = new zqctl::TOwnerDrawPanel(form);
    odp->SetParent(form);
    odp->OnDraw = [](vcl::TObject*, HDC, RECT*) {};
    auto* pex = new zqctl::TPanelEx(form);
    pex->SetParent(form);

    plat::test::vclPump();
    // Checked set by code fires OnClick for the check box and both radio styles.
    EXPECT_NE(log.find('K'), std::string::npos);
    EXPECT_NE(log.find('R'), std::string::npos);
    EXPECT_NE(log.find('P'), std::string::npos);
    EXPECT_NE(log.find('W'), std::string::npos);
    EXPECT_NE(log.find('S'), std::string::npos);  // check and selection changes as state changes
}

}  // namespace
