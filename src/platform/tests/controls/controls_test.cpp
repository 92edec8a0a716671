// BUTTON, COMBOBOX, LISTBOX and SCROLLBAR as the program uses them: an owner-drawn button made
// so in WM_CREATE, the focus bit, the click paths; the combo's inner edit, button rectangle
// and drop-down paths; a multi-column owner-drawn list; a hooked scroll bar's thumb drag and
// arrow repeat on the clock; a window scrolled by its own bar. Also the msimg32 exports.
#include <gtest/gtest.h>

#include <string>

#include "support/ctl_fixture.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;
using ctltest::ParentWindow;

namespace {

// The call runs for its effect during static initialization, before a test body runs; nothing
// reads the pointer afterwards, hence maybe_unused.
[[maybe_unused]] auto* const kControlsTestEnv = plat::test::installEnv();

// gtest builds a new fixture object for each test, so each one starts with its own parent window
// and an empty record of notifications.
class StandardControls : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so the parent window already exists when the
    // input state is reset.
    void SetUp() override { plat::test::resetInput(); }
    // It stands at the other end of the controls' messages: the tests set its answers (ownerFill,
    // measureHeight) before creating a control and read back what it recorded (notes, drawItems,
    // lastItemState).
    ParentWindow parent;
};

// A button class whose procedure makes itself owner-drawn in WM_CREATE, as the flat push
// button does, before passing on to BUTTON.
WNDPROC g_buttonProc = nullptr;
// Every message ends in g_buttonProc, so that pointer has to be set before the first window of the
// class is created.
LRESULT CALLBACK FlatButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The button type is a number in the low four bits, not a set of flags, so the old one is
    // cleared before the new one goes in. A radio button's 4 OR'd with BS_OWNERDRAW's 11 would
    // give 15, another type altogether. The change comes before the call below, so BUTTON handles
    // WM_CREATE with the style already in place.
    if (m == WM_CREATE)
        SetWindowLongA(h, GWL_STYLE, (GetWindowLongA(h, GWL_STYLE) & ~static_cast<LONG>(BS_TYPEMASK)) | static_cast<LONG>(BS_OWNERDRAW));
    return CallWindowProcA(g_buttonProc, h, m, w, l);
}

TEST_F(StandardControls, ButtonMadeOwnerDrawnInCreatePaintsOnlyThroughItsParent) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // Starting from BUTTON's own class data carries over its extra window bytes, cursor and
    // background, which the original procedure may count on.
    ASSERT_TRUE(GetClassInfoExA(nullptr, "BUTTON", &wc));
    // The original procedure is saved before the next line overwrites it in wc; in the other order
    // FlatButtonProc would call itself without end.
    g_buttonProc = wc.lpfnWndProc;
    wc.lpfnWndProc = FlatButtonProc;
    wc.lpszClassName = "TestFlatButton";
    // The copied styles come from a system-wide class; without this bit the new class belongs to
    // its module alone.
    wc.style &= ~CS_GLOBALCLASS;
    RegisterClassExA(&wc);
    // The three channels differ, so a fill with red and blue swapped would fail the pixel check.
    // It is set before the button exists so that the first paint already uses it.
    parent.ownerFill = RGB(200, 10, 30);
    HWND b = parent.child("TestFlatButton", "OK", BS_PUSHBUTTON, 20, 20, 80, 24, 300);
    EXPECT_EQ(GetWindowLongA(b, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_OWNERDRAW));
    plat::test::pumpUntilIdle();
    // A lower bound, because the number of repaints while the window appears is not fixed.
    EXPECT_GE(parent.drawItems, 1);
    const plat::test::Image img = plat::test::screenshot(b, false);
    ASSERT_EQ(img.width, 80);
    // The whole area is compared, so a border or caption drawn by the button itself would show up.
    // ASSERT stops at the first wrong pixel instead of reporting up to 80 * 24 = 1920 of them.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) ASSERT_EQ(plat::test::pixel(img, x, y), RGB(200, 10, 30)) << x << "," << y;
    // Focus has to show in two places: in the button's own state, and in the item state handed to
    // the parent when the button is redrawn, which is why the queue is pumped first.
    SetFocus(b);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_FOCUS);
    EXPECT_TRUE(parent.lastItemState & ODS_FOCUS);
    // BM_SETSTYLE turns a plain push button owner-drawn too.
    HWND plain = parent.child("BUTTON", "P", BS_PUSHBUTTON, 120, 20, 80, 24, 302);
    // The new button's first paint is drained before the count is taken, so a later increase can
    // come from the style change.
    plat::test::pumpUntilIdle();
    const int before = parent.drawItems;
    // The TRUE in lParam asks for a redraw, and that redraw reaches the parent as a draw request
    // now that the type has changed.
    SendMessageA(plain, BM_SETSTYLE, BS_OWNERDRAW, TRUE);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetWindowLongA(plain, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_OWNERDRAW));
    EXPECT_GT(parent.drawItems, before);
}

TEST_F(StandardControls, ButtonClickedByMouseSpaceAndMessageButNotByAReleaseOutside) {
    HWND b = parent.child("BUTTON", "Go", BS_PUSHBUTTON, 20, 20, 80, 24, 301);
    plat::test::pumpUntilIdle();
    // One button serves all the steps in turn, so each must leave it released; the BST_PUSHED
    // check in the loop holds them to that. The lambdas capture nothing, which lets them convert
    // to plain function pointers.
    struct Step {
        const char* name;
        void (*act)(HWND);
        size_t clicks;
    } const steps[] = {
        {"click", [](HWND h) { plat::test::click(h, 10, 10); }, 1},
        {"space", [](HWND h) {
             // Keys go to the window with the focus, so the button needs it before the space bar
             // can press it.
             SetFocus(h);
             plat::test::key(VK_SPACE);
         }, 1},
        {"BM_CLICK", [](HWND h) { SendMessageA(h, BM_CLICK, 0, 0); }, 1},
        {"released outside", [](HWND h) {
             // The press captures the mouse, so the button still receives the move and the release
             // at x = 200, well past its 80 pixel width, and can tell that the release lies
             // outside.
             plat::test::injectButton(h, 10, 10, plat::test::MouseButton::Left, true);
             plat::test::injectMouseMove(h, 200, 10);
             plat::test::injectButton(h, 200, 10, plat::test::MouseButton::Left, false);
         }, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Without this the clicks of earlier steps would add to the count of this one.
        parent.notes.clear();
        s.act(b);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(parent.commands(BN_CLICKED).size(), s.clicks);
        EXPECT_FALSE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    }
}

TEST_F(StandardControls, CheckBoxesAndRadioButtonsFollowTheirTypes) {
    HWND chk = parent.child("BUTTON", "c", BS_AUTOCHECKBOX, 10, 10, 80, 20, 310);
    HWND tri = parent.child("BUTTON", "t", BS_AUTO3STATE, 10, 40, 80, 20, 311);
    HWND plain = parent.child("BUTTON", "p", BS_CHECKBOX, 10, 70, 80, 20, 312);
    // WS_GROUP starts the radio group here; r2 has no such bit and so belongs to the same group.
    HWND r1 = parent.child("BUTTON", "r1", BS_AUTORADIOBUTTON | WS_GROUP, 10, 100, 80, 20, 313);
    HWND r2 = parent.child("BUTTON", "r2", BS_AUTORADIOBUTTON, 10, 130, 80, 20, 314);
    // tri appears twice, which takes it from unchecked through checked to indeterminate. The click
    // on r2 comes last and clears r1. A plain BS_CHECKBOX leaves its state to the parent, so its
    // click changes nothing.
    for (HWND h : {chk, tri, tri, plain, r1, r2}) SendMessageA(h, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(chk, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(SendMessageA(tri, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_INDETERMINATE));
    EXPECT_EQ(SendMessageA(plain, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageA(r1, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageA(r2, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    // Each of the six clicks notifies the parent, including the one on the plain check box whose
    // state stayed the same.
    EXPECT_EQ(parent.commands(BN_CLICKED).size(), 6u);
}

TEST_F(StandardControls, ComboInnerEditButtonAndDropDownPaths) {
    // For a drop-down combo the height of 200 covers the field and the opened list together.
    HWND cb = parent.child("COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL, 20, 20, 150, 200, 400);
    for (const char* s : {"IF2506", "IF2509", "IH2506"}) SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SendMessageA(cb, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(info.hwndItem, GetWindow(cb, GW_CHILD));
    EXPECT_EQ(GetWindowLongPtrA(info.hwndItem, GWLP_ID), kComboEditId);
    EXPECT_EQ(info.hwndCombo, cb);
    ASSERT_TRUE(info.hwndList);
    RECT rc;
    GetClientRect(cb, &rc);
    // WS_VSCROLL is the list's: the field shows no scroll bar of its own.
    EXPECT_EQ(GetWindowLongA(cb, GWL_STYLE) & WS_VSCROLL, 0);
    // Equal window and client widths show that neither a scroll bar nor a border takes room from
    // the field.
    RECT wr;
    GetWindowRect(cb, &wr);
    EXPECT_EQ(rc.right, wr.right - wr.left);
    // The button sits 2 pixels in from the right edge and is as wide as a vertical scroll bar; the
    // text rectangle must end at or before its left side.
    EXPECT_EQ(info.rcButton.right, rc.right - 2);
    EXPECT_EQ(info.rcButton.right - info.rcButton.left, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_LE(info.rcItem.right, info.rcButton.left);
    // The function and the CB_GETCOMBOBOXINFO message are two ways to the same data, so both must
    // name the same list window.
    COMBOBOXINFO viaFn{};
    viaFn.cbSize = sizeof viaFn;
    EXPECT_TRUE(GetComboBoxInfo(cb, &viaFn));
    EXPECT_EQ(viaFn.hwndList, info.hwndList);

    parent.notes.clear();
    SendMessageA(cb, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(IsWindowVisible(info.hwndList));
    EXPECT_TRUE(parent.commands(CBN_DROPDOWN).empty()) << "no CBN_DROPDOWN for a drop-down from code";
    SendMessageA(cb, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_FALSE(IsWindowVisible(info.hwndList));

    // The inner edit takes the focus, so the key below arrives there and has to find its way to
    // the combo around it.
    SetFocus(info.hwndItem);
    plat::test::pumpUntilIdle();
    // Cleared before the list opens: the counts of one below cover the whole path of opening,
    // choosing and closing.
    parent.notes.clear();
    plat::test::key(VK_DOWN, plat::test::Mods{false, false, true});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(parent.commands(CBN_DROPDOWN).size(), 1u);
    ASSERT_TRUE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));

    // A click on the second item chooses it and closes the list.
    RECT item{};
    // The rectangle is in the list's client coordinates, which are the ones click takes for that
    // window, so a small offset from its corner lands inside item 1.
    SendMessageA(info.hwndList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    plat::test::click(info.hwndList, item.left + 5, item.top + 3);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 1);
    char text[32] = {0};
    GetWindowTextA(cb, text, sizeof text);
    EXPECT_STREQ(text, "IF2509");
    EXPECT_EQ(parent.commands(CBN_SELCHANGE).size(), 1u);
    EXPECT_EQ(parent.commands(CBN_CLOSEUP).size(), 1u);

    // The list text never comes out as half a character either.
    SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("合约"));
    char half[8] = {0};
    // Three strings were added before this one, so it has index 3. The result counts bytes without
    // the terminator: two characters of two GBK bytes each make 4.
    EXPECT_EQ(SendMessageA(cb, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(half)), 4);
    EXPECT_STREQ(half, "合约");
}

TEST_F(StandardControls, MultiColumnOwnerDrawnListAnswersItemGeometry) {
    // A list with fixed-height owner-drawn items asks its parent for the height while it is being
    // created, so the answer has to be ready before that.
    parent.measureHeight = 18;
    HWND lb = parent.child("LISTBOX", "", LBS_MULTICOLUMN | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                           10, 10, 400, 90, 500);
    SendMessageA(lb, LB_SETCOLUMNWIDTH, 100, 0);
    for (int i = 0; i < 30; ++i) {
        const std::string s = "c" + std::to_string(i);
        SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 18);
    // Items run down a column before starting the next, and 90 / 18 gives 5 rows. Item 7 is
    // therefore in column 7 / 5 = 1 and row 7 % 5 = 2, with its corner at (100, 36); item 19 is in
    // column 3, row 4, at (300, 72).
    struct Case {
        int item;
        RECT rect;
    } const rects[] = {{0, {0, 0, 100, 18}}, {4, {0, 72, 100, 90}}, {7, {100, 36, 200, 54}}, {19, {300, 72, 400, 90}}};
    for (const auto& c : rects) {
        RECT r{};
        ASSERT_NE(SendMessageA(lb, LB_GETITEMRECT, static_cast<WPARAM>(c.item), reinterpret_cast<LPARAM>(&r)), LB_ERR);
        EXPECT_TRUE(EqualRect(&r, &c.rect)) << c.item << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The low word of the answer is the nearest item and the high word says whether the point is
    // outside the client area. (150, 95) lies below the 90 pixel height, so it gives the last item
    // of column 1, which is 9, with the flag set.
    struct Hit {
        int x, y;
        int item;
        bool outside;
    } const hits[] = {{5, 5, 0, false}, {150, 40, 7, false}, {399, 89, 19, false}, {150, 95, 9, true}};
    for (const auto& h : hits) {
        const LRESULT r = SendMessageA(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(h.x, h.y));
        EXPECT_EQ(LOWORD(static_cast<DWORD>(r)), h.item) << h.x << "," << h.y;
        EXPECT_EQ(HIWORD(static_cast<DWORD>(r)) != 0, h.outside) << h.x << "," << h.y;
    }
    parent.notes.clear();
    // A list sends LBN_ codes to its parent only with LBS_NOTIFY; adding it here shows that the
    // style counts after creation too.
    SetWindowLongA(lb, GWL_STYLE, GetWindowLongA(lb, GWL_STYLE) | static_cast<LONG>(LBS_NOTIFY));
    plat::test::click(lb, 150, 40);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 7);
    EXPECT_EQ(parent.commands(LBN_SELCHANGE).size(), 1u);
    // Four columns of five rows are in view, so 20 of the 30 items must have been drawn at least
    // once.
    EXPECT_GE(parent.drawItems, 20);
}

// A list in columns created with both bars, as the framework's list boxes are: it never shows
// the vertical one, so its columns have the whole width; the horizontal one comes when there
// are more columns than fit.
TEST_F(StandardControls, MultiColumnListShowsNoVerticalBar) {
    parent.measureHeight = 16;
    HWND lb = parent.child("LISTBOX", "",
                           LBS_MULTICOLUMN | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                               WS_HSCROLL,
                           10, 10, 400, 90, 501);
    SendMessageA(lb, LB_SETCOLUMNWIDTH, 100, 0);
    RECT rc{};
    // Both helpers read the client rectangle anew on each call, since the horizontal bar changes
    // it as items are added.
    auto clientWidth = [&] {
        GetClientRect(lb, &rc);
        return rc.right - rc.left;
    };
    auto clientHeight = [&] {
        GetClientRect(lb, &rc);
        return rc.bottom - rc.top;
    };
    // Measured while the list is empty, this is the height without a horizontal bar.
    const int fullHeight = clientHeight();
    for (int i = 0; i < 12; ++i) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c"));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(clientWidth(), 400);
    EXPECT_EQ(clientHeight(), fullHeight);  // 12 items in 5 rows: 3 columns fit
    RECT r{};
    ASSERT_NE(SendMessageA(lb, LB_GETITEMRECT, 11, reinterpret_cast<LPARAM>(&r)), LB_ERR);
    // With 5 whole rows of 16 in 90 pixels, item 11 is in column 11 / 5 = 2, which starts at 200.
    EXPECT_EQ(r.left, 200);
    // This makes 32 items, or 7 columns of 100 at 5 rows each, against a width of 400.
    for (int i = 0; i < 20; ++i) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c"));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(clientWidth(), 400);
    EXPECT_LT(clientHeight(), fullHeight);  // more columns than fit: the horizontal bar
}

// A subclass on a scroll bar, as the quote board hooks its vertical bar.
std::vector<std::pair<UINT, LPARAM>> g_barSeen;
// Holds the bar's previous procedure, to which BarHook passes each message and which the test puts
// back at its end.
WNDPROC g_barProc = nullptr;
LRESULT CALLBACK BarHook(HWND h, UINT m, WPARAM w, LPARAM l) {
    // lParam is kept because in WM_CAPTURECHANGED it names the window that gains the capture.
    if (m == WM_LBUTTONDOWN || m == WM_CAPTURECHANGED) g_barSeen.emplace_back(m, l);
    return CallWindowProcA(g_barProc, h, m, w, l);
}

TEST_F(StandardControls, HookedScrollBarThumbDragEndsWithTheCapture) {
    HWND sb = parent.child("SCROLLBAR", "", SBS_VERT, 300, 10, 16, 200, 600);
    // Range 0 to 100 with a page of 10 leaves 100 - 10 + 1 = 91 as the highest position a drag can
    // reach.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
    SetScrollInfo(sb, SB_CTL, &si, TRUE);
    g_barSeen.clear();
    g_barProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(sb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarHook)));
    parent.notes.clear();
    // At position 0 the thumb lies just below the top arrow, so a press at y = 20 takes hold of it
    // rather than of the track.
    plat::test::drag(sb, POINT{8, 20}, POINT{8, 110});
    plat::test::pumpUntilIdle();
    // Exactly one press and one loss of capture: the bar must not take or give up the capture a
    // second time during the drag.
    ASSERT_EQ(g_barSeen.size(), 2u);
    EXPECT_EQ(g_barSeen[0].first, WM_LBUTTONDOWN);
    EXPECT_EQ(g_barSeen[1].first, WM_CAPTURECHANGED);
    EXPECT_EQ(g_barSeen[1].second, 0) << "the capture went to nobody";
    // The fewest notes a drag can leave are a track, a final position and the end, and the last
    // two must come in that order.
    ASSERT_GE(parent.notes.size(), 3u);
    EXPECT_EQ(parent.notes.front().code, SB_THUMBTRACK);
    EXPECT_EQ(parent.notes.back().code, SB_ENDSCROLL);
    EXPECT_EQ(parent.notes[parent.notes.size() - 2].code, SB_THUMBPOSITION);
    // Moving 90 pixels along a 200 pixel bar goes well past 40 of 91; the loose bound keeps the
    // test independent of the exact arrow and thumb sizes.
    EXPECT_GT(parent.notes[parent.notes.size() - 2].pos, 40);
    for (const auto& n : parent.notes) EXPECT_EQ(n.from, sb);
    // The original procedure goes back before the fixture destroys the window.
    SetWindowLongPtrA(sb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_barProc));
}

TEST_F(StandardControls, ScrollBarArrowRepeatsOnTheClock) {
    HWND sb = parent.child("SCROLLBAR", "", SBS_VERT, 300, 10, 16, 200, 601);
    SetScrollRange(sb, SB_CTL, 0, 50, TRUE);
    parent.notes.clear();
    // y = 195 is inside the bottom arrow of the 200 pixel bar. The button stays down, so the later
    // line steps come from the clock and not from new input.
    plat::test::injectButton(sb, 8, 195, plat::test::MouseButton::Left, true);
    plat::test::pumpUntilIdle();
    auto lineDowns = [&] {
        size_t n = 0;
        for (const auto& x : parent.notes) n += x.code == SB_LINEDOWN;
        return n;
    };
    EXPECT_EQ(lineDowns(), 1u);
    // The first repeat comes at exactly 400 on the test clock: none at 399, one a step later. The
    // next 100 bring two more, which fits a repeat every 50.
    plat::test::advance(399);
    EXPECT_EQ(lineDowns(), 1u);
    plat::test::advance(1);
    EXPECT_EQ(lineDowns(), 2u);
    plat::test::advance(100);
    EXPECT_EQ(lineDowns(), 4u);
    plat::test::injectButton(sb, 8, 195, plat::test::MouseButton::Left, false);
    plat::test::pumpUntilIdle();
    // After the release even a long wait adds no line step, so the repeat timer must have stopped.
    plat::test::advance(200);
    EXPECT_EQ(lineDowns(), 4u);
    EXPECT_EQ(parent.notes.back().code, SB_ENDSCROLL);
}

TEST_F(StandardControls, WindowScrollsByItsOwnBar) {
    ParentWindow w(100, 100, 300, 200, WS_OVERLAPPEDWINDOW | WS_VSCROLL);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 30, 0};
    EXPECT_EQ(SetScrollInfo(w.hwnd(), SB_VERT, &si, TRUE), 30);
    EXPECT_EQ(GetScrollPos(w.hwnd(), SB_VERT), 30);
    RECT cr;
    GetClientRect(w.hwnd(), &cr);
    // The bar lies outside the client area, so 8 pixels right of it and 8 up from the bottom falls
    // on the lower arrow. ClientToScreen maps such points like any other.
    POINT barBottom{cr.right + 8, cr.bottom - 8};
    ClientToScreen(w.hwnd(), &barBottom);
    EXPECT_EQ(SendMessageA(w.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(barBottom.x, barBottom.y)), HTVSCROLL);
    // With no window given, the coordinates are already those of the screen.
    plat::test::click(nullptr, barBottom.x, barBottom.y);
    plat::test::pumpUntilIdle();
    ASSERT_GE(w.notes.size(), 2u);
    EXPECT_EQ(w.notes.front().msg, WM_VSCROLL);
    EXPECT_EQ(w.notes.front().code, SB_LINEDOWN);
    EXPECT_EQ(w.notes.back().code, SB_ENDSCROLL);
    // A window's own bar sends a null lParam, while a scroll bar control sends its handle;
    // handlers tell the two apart by this.
    EXPECT_EQ(w.notes.front().from, nullptr);
    // Nothing to scroll: the bar goes away unless kept disabled.
    SCROLLINFO none{sizeof none, SIF_RANGE | SIF_PAGE, 0, 10, 20, 0, 0};
    SetScrollInfo(w.hwnd(), SB_VERT, &none, TRUE);
    EXPECT_FALSE(GetWindowLongA(w.hwnd(), GWL_STYLE) & WS_VSCROLL);
    none.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(w.hwnd(), SB_VERT, &none, TRUE);
    EXPECT_TRUE(GetWindowLongA(w.hwnd(), GWL_STYLE) & WS_VSCROLL);
}

TEST_F(StandardControls, ListBoxHoldsWholeItemsAndShowsItsBarWhenNeeded) {
    // Without LBS_NOINTEGRALHEIGHT the list shrinks from 100 to a whole number of rows.
    HWND lb = parent.child("LISTBOX", "", WS_VSCROLL, 10, 10, 150, 100, 510);
    const LRESULT ih = SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(ih, 0);
    RECT cr;
    GetClientRect(lb, &cr);
    EXPECT_EQ(cr.bottom % ih, 0) << "integral height";
    EXPECT_FALSE(GetWindowLongA(lb, GWL_STYLE) & WS_VSCROLL) << "nothing to scroll yet";
    for (int i = 0; i < 30; ++i) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("row"));
    EXPECT_TRUE(GetWindowLongA(lb, GWL_STYLE) & WS_VSCROLL);
    SendMessageA(lb, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_GT(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 0);
    // The bar counts in items, so its position equals the index of the top row.
    EXPECT_EQ(GetScrollPos(lb, SB_VERT), SendMessageA(lb, LB_GETTOPINDEX, 0, 0));
    SendMessageA(lb, LB_RESETCONTENT, 0, 0);
    EXPECT_FALSE(GetWindowLongA(lb, GWL_STYLE) & WS_VSCROLL);
    // With LBS_NOINTEGRALHEIGHT and no border the client area keeps the full 100 pixels.
    HWND nih = parent.child("LISTBOX", "", LBS_NOINTEGRALHEIGHT, 170, 10, 150, 100, 511);
    GetClientRect(nih, &cr);
    EXPECT_EQ(cr.bottom, 100);
}

TEST(Msimg32Module, ExportsTheBlendingFunctions) {
    HMODULE m = LoadLibraryA("msimg32.dll");
    ASSERT_TRUE(m);
    // The looked-up addresses must equal those of the linked functions, so a call through
    // GetProcAddress and a direct call run the same code. An unknown name gives null.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "GradientFill")), reinterpret_cast<void*>(&GradientFill));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "TransparentBlt")), reinterpret_cast<void*>(&TransparentBlt));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "AlphaBlend")), reinterpret_cast<void*>(&AlphaBlend));
    EXPECT_EQ(GetProcAddress(m, "NoSuchThing"), nullptr);
}

}  // namespace
