// Every standard class keeps working under a subclass that passes everything on, and leaves
// GWLP_USERDATA to the program; a painted-over edit shows typed text only through its
// owner's WM_PAINT.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ctl_fixture.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "win/user.h"

using namespace win;
using ctltest::ParentWindow;

namespace {

[[maybe_unused]] auto* const kSubclassTestEnv = plat::test::installEnv();

// Messages seen by PassOn, in arrival order. The list outlives a single test, so each user clears
// it just before installing the subclass; otherwise messages from an earlier window would satisfy
// the checks.
std::vector<UINT> g_passed;
// Holds one procedure at a time, so PassOn can serve only one subclassed window at once.
WNDPROC g_previous = nullptr;

// Records the message before forwarding it, so messages sent from inside the original procedure
// are listed after the one that caused them. The result goes back unchanged, which is what makes
// the subclass transparent.
LRESULT CALLBACK PassOn(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_passed.push_back(m);
    return CallWindowProcA(g_previous, h, m, w, l);
}

class Subclassed : public ::testing::Test {
protected:
    void SetUp() override { plat::test::resetInput(); }
    // Built anew for each test and destroyed after its body, taking the remaining child windows
    // with it.
    ParentWindow parent;
};

TEST_F(Subclassed, EveryClassWorksThroughAPassingSubclassAndKeepsUserData) {
    struct Case {
        const char* cls;
        DWORD style;
        // Runs with the subclass already installed and the parent's notes cleared, so a BN_CLICKED
        // count of 1 can come only from this case's click.
        std::function<bool(HWND, ParentWindow&)> works;
    } const cases[] = {
        {"BUTTON", BS_PUSHBUTTON, [](HWND h, ParentWindow& p) {
             SendMessageA(h, BM_CLICK, 0, 0);
             return p.commands(BN_CLICKED).size() == 1;
         }},
        {"STATIC", SS_LEFT, [](HWND h, ParentWindow&) {
             SetWindowTextA(h, "label");
             char b[16] = {0};
             GetWindowTextA(h, b, sizeof b);
             return std::string(b) == "label";
         }},
        {"EDIT", ES_AUTOHSCROLL, [](HWND h, ParentWindow&) {
             // typeUtf8 names no window, so the focus decides which control receives the text.
             SetFocus(h);
             plat::test::typeUtf8("ab");
             plat::test::pumpUntilIdle();
             char b[16] = {0};
             GetWindowTextA(h, b, sizeof b);
             return std::string(b) == "ab";
         }},
        {"LISTBOX", LBS_NOTIFY, [](HWND h, ParentWindow&) {
             SendMessageA(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
             SendMessageA(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("y"));
             return SendMessageA(h, LB_GETCOUNT, 0, 0) == 2;
         }},
        {"COMBOBOX", CBS_DROPDOWNLIST, [](HWND h, ParentWindow&) {
             SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
             SendMessageA(h, CB_SETCURSEL, 0, 0);
             char b[16] = {0};
             GetWindowTextA(h, b, sizeof b);
             return std::string(b) == "x";
         }},
        {"SCROLLBAR", SBS_HORZ, [](HWND h, ParentWindow&) {
             SetScrollRange(h, SB_CTL, 0, 10, FALSE);
             SetScrollPos(h, SB_CTL, 7, TRUE);
             return GetScrollPos(h, SB_CTL) == 7;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        HWND h = parent.child(c.cls, "", c.style, 10, 10, 150, 80, 700);
        // Set before the subclass goes in and read again after the control has worked and painted.
        // A control that kept its own state in this slot would overwrite the marker.
        SetWindowLongPtrA(h, GWLP_USERDATA, 0x5A5A);
        g_passed.clear();
        g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PassOn)));
        ASSERT_TRUE(g_previous);
        parent.notes.clear();
        EXPECT_TRUE(c.works(h, parent));
        // Invalidating and then updating sends WM_PAINT synchronously, so it is in g_passed
        // without pumping messages.
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
        EXPECT_FALSE(g_passed.empty());
        EXPECT_NE(std::find(g_passed.begin(), g_passed.end(), WM_PAINT), g_passed.end());
        EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x5A5A);
        // Put back before DestroyWindow, so the destruction messages bypass PassOn and g_previous
        // is free for the next class in the table.
        SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
        DestroyWindow(h);
    }
}

TEST_F(Subclassed, ComboInnerEditSubclassSeesTheTyping) {
    HWND cb = parent.child("COMBOBOX", "", CBS_DROPDOWN, 10, 10, 150, 120, 701);
    // With CBS_DROPDOWN the text is edited in a child window of the combo, so the subclass goes on
    // that child, not on the combo itself.
    HWND inner = GetWindow(cb, GW_CHILD);
    ASSERT_TRUE(inner);
    g_passed.clear();
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PassOn)));
    SetFocus(cb);
    EXPECT_EQ(GetFocus(), inner) << "the combo hands its focus to the inner edit";
    plat::test::typeUtf8("IF");
    plat::test::pumpUntilIdle();
    // One WM_CHAR for each of the two letters; counting this message alone leaves out the key and
    // paint messages that are also recorded.
    EXPECT_EQ(std::count(g_passed.begin(), g_passed.end(), WM_CHAR), 2);
    char b[16] = {0};
    GetWindowTextA(cb, b, sizeof b);
    EXPECT_STREQ(b, "IF");
    EXPECT_EQ(parent.commands(CBN_EDITCHANGE).size(), 2u);
}

TEST_F(Subclassed, ComboTextSetByCodeIsNoEditChange) {
    HWND cb = parent.child("COMBOBOX", "", CBS_DROPDOWN, 10, 10, 150, 120, 702);
    SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("rb2405"));
    SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("cu2406"));
    // Without CBS_SORT the strings keep the order they were added in, so index 1 is "cu2406". This
    // call, the SetWindowTextA and the reset each change the text from code.
    SendMessageA(cb, CB_SETCURSEL, 1, 0);
    SetWindowTextA(cb, "typed by code");
    SendMessageA(cb, CB_RESETCONTENT, 0, 0);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(parent.commands(CBN_EDITCHANGE).size(), 0u);
    EXPECT_EQ(parent.commands(CBN_EDITUPDATE).size(), 0u);
    // Typing into the same combo must still notify, which shows that the zero counts above do not
    // come from a parent that hears nothing.
    SetFocus(cb);
    plat::test::typeUtf8("a");
    plat::test::pumpUntilIdle();
    EXPECT_EQ(parent.commands(CBN_EDITCHANGE).size(), 1u) << "typing still is";
}

// The own control set paints over an edit (the memo under the login password field): what
// the edit would draw appears only when its WM_PAINT lets it.
WNDPROC g_subclassEditProc = nullptr;
// Handles painting completely by itself: BeginPaint and EndPaint validate the window, without
// which WM_PAINT would keep coming back. Everything except painting and erasing still reaches the
// edit, so typing works as usual.
LRESULT CALLBACK PaintOver(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 200));
        FillRect(dc, &rc, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    // Nonzero reports the background as erased, so the edit never gets to fill it with its own
    // colour.
    if (m == WM_ERASEBKGND) return 1;
    return CallWindowProcA(g_subclassEditProc, h, m, w, l);
}

TEST_F(Subclassed, TypedTextNeverShowsOutsideTheOwnersPainting) {
    plat::test::setCaretBlink(false);
    HWND e = parent.child("EDIT", "", ES_AUTOHSCROLL, 10, 10, 120, 24, 702);
    g_subclassEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintOver)));
    SetFocus(e);
    // A visible caret would change pixels inside the client area and break the single-colour
    // comparison below.
    HideCaret(e);
    plat::test::typeUtf8("password");
    plat::test::pumpUntilIdle();
    char b[16] = {0};
    GetWindowTextA(e, b, sizeof b);
    EXPECT_STREQ(b, "password");
    const plat::test::Image img = plat::test::screenshot(e, false);
    // With an empty image the loops would compare nothing and the test would pass.
    ASSERT_GT(img.width, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) ASSERT_EQ(plat::test::pixel(img, x, y), RGB(0, 0, 200)) << x << "," << y;
}

}  // namespace
