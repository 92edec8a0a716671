// The order of creation, show, activation and focus messages for a top-level window with two
// children, another top-level taking the activation, a click that brings the first back and
// its destruction; and what the host window's focus changes send.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kWindowOrderTestEnv = plat::test::installEnv();

using Rec = plat::test::SpyMessage;

std::vector<Rec>* g_windowOrderLog = nullptr;
HWND g_ownActivate = nullptr;  // handles WM_ACTIVATE itself and leaves the focus alone

// Painting, hit testing, cursor and mouse-move messages have tests of their own; here only the
// order of the rest counts.
bool ordered(UINT m) {
    switch (m) {
        case WM_NCPAINT: case WM_ERASEBKGND: case WM_PAINT: case WM_GETTEXT:
        case WM_GETTEXTLENGTH: case WM_NCHITTEST: case WM_SETCURSOR: case WM_MOUSEMOVE:
        case WM_GETICON: case WM_CHILDACTIVATE:
            return false;
        default:
            return m < WM_USER;
    }
}

LRESULT CALLBACK WindowOrderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_windowOrderLog && ordered(m)) g_windowOrderLog->push_back({h, m, w, l});
    if (m == WM_ACTIVATE && h == g_ownActivate) return 0;
    return DefWindowProcA(h, m, w, l);
}

class Order : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::test::registerTestClass("OrderSpy", WindowOrderProc, CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW)));
        plat::test::resetInput();
        g_windowOrderLog = &log;
    }
    void TearDown() override {
        g_windowOrderLog = nullptr;
        g_ownActivate = nullptr;
        plat::test::destroyWindows(made);
    }
    HWND make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0) {
        HWND hwnd = CreateWindowExA(0, "OrderSpy", name, style, x, y, w, h, parent,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        EXPECT_TRUE(hwnd) << name;
        names[hwnd] = name;
        made.push_back(hwnd);
        return hwnd;
    }
    // The recorded messages as "window:message" lines, then forgotten.
    struct Step {
        HWND hwnd;
        UINT msg;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> take() {
        std::vector<Step> v;
        for (auto& r : log) v.push_back({r.hwnd, r.msg});
        last = log;
        log.clear();
        return v;
    }
    // The one record of msg to h in the last step taken.
    Rec one(HWND h, UINT msg) const {
        Rec found{};
        int n = 0;
        for (auto& r : last)
            if (r.hwnd == h && r.msg == msg) {
                found = r;
                ++n;
            }
        EXPECT_EQ(n, 1) << names.at(h) << " " << msg;
        return found;
    }
    std::string show(const std::vector<Step>& v) const {
        std::string s;
        for (auto& st : v) {
            auto it = names.find(st.hwnd);
            s += (it == names.end() ? std::string("?") : it->second) + ":" + std::to_string(st.msg) + " ";
        }
        return s;
    }

    std::vector<Rec> log, last;
    std::vector<HWND> made;
    std::map<HWND, std::string> names;
};

LPARAM L(HWND h) { return reinterpret_cast<LPARAM>(h); }
WPARAM W(HWND h) { return reinterpret_cast<WPARAM>(h); }

TEST_F(Order, TopLevelWithTwoChildrenFromCreationToDestruction) {
    // Created hidden, then its two visible children.
    HWND p = make("P", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
    EXPECT_EQ(take(), (std::vector<Step>{{p, WM_GETMINMAXINFO}, {p, WM_NCCREATE}, {p, WM_NCCALCSIZE},
                                         {p, WM_CREATE}, {p, WM_SIZE}, {p, WM_MOVE}}));
    HWND c1 = make("C1", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, p, 1);
    HWND c2 = make("C2", WS_CHILD | WS_VISIBLE, 120, 10, 100, 50, p, 2);
    std::vector<Step> got = take();
    EXPECT_EQ(got, (std::vector<Step>{{c1, WM_NCCREATE}, {c1, WM_NCCALCSIZE}, {c1, WM_CREATE}, {c1, WM_SIZE},
                                      {c1, WM_MOVE}, {p, WM_PARENTNOTIFY}, {c1, WM_SHOWWINDOW},
                                      {c1, WM_WINDOWPOSCHANGING}, {c1, WM_WINDOWPOSCHANGED},
                                      {c2, WM_NCCREATE}, {c2, WM_NCCALCSIZE}, {c2, WM_CREATE}, {c2, WM_SIZE},
                                      {c2, WM_MOVE}, {p, WM_PARENTNOTIFY}, {c2, WM_SHOWWINDOW},
                                      {c2, WM_WINDOWPOSCHANGING}, {c2, WM_WINDOWPOSCHANGED}}))
        << show(got);
    EXPECT_EQ(GetActiveWindow(), nullptr);  // children of a hidden window take nothing

    // Shown: activated and focused between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
    EXPECT_FALSE(ShowWindow(p, SW_SHOWNORMAL));
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{p, WM_SHOWWINDOW}, {p, WM_WINDOWPOSCHANGING}, {p, WM_NCACTIVATE},
                                      {p, WM_ACTIVATE}, {p, WM_SETFOCUS}, {p, WM_WINDOWPOSCHANGED}}))
        << show(got);
    EXPECT_EQ(one(p, WM_SHOWWINDOW).wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(one(p, WM_NCACTIVATE).wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(one(p, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_ACTIVE));
    EXPECT_EQ(one(p, WM_ACTIVATE).lParam, 0);
    EXPECT_EQ(one(p, WM_SETFOCUS).wParam, 0u);
    EXPECT_EQ(GetActiveWindow(), p);
    EXPECT_EQ(GetFocus(), p);

    // The focus moves child to child: WM_KILLFOCUS to the old one first, each naming the other.
    EXPECT_EQ(SetFocus(c1), p);
    EXPECT_EQ(SetFocus(c2), c1);
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{p, WM_KILLFOCUS}, {c1, WM_SETFOCUS}, {c1, WM_KILLFOCUS}, {c2, WM_SETFOCUS}}))
        << show(got);
    EXPECT_EQ(one(p, WM_KILLFOCUS).wParam, W(c1));
    EXPECT_EQ(one(c1, WM_SETFOCUS).wParam, W(p));
    EXPECT_EQ(one(c1, WM_KILLFOCUS).wParam, W(c2));
    EXPECT_EQ(one(c2, WM_SETFOCUS).wParam, W(c1));

    // A second visible top-level: P is deactivated before Q is activated, then the focus moves.
    HWND q = make("Q", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 250, 150, 200, 150);
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{q, WM_GETMINMAXINFO}, {q, WM_NCCREATE}, {q, WM_NCCALCSIZE}, {q, WM_CREATE},
                                      {q, WM_SIZE}, {q, WM_MOVE}, {q, WM_SHOWWINDOW}, {q, WM_WINDOWPOSCHANGING},
                                      {p, WM_NCACTIVATE}, {p, WM_ACTIVATE}, {q, WM_NCACTIVATE}, {q, WM_ACTIVATE},
                                      {c2, WM_KILLFOCUS}, {q, WM_SETFOCUS}, {q, WM_WINDOWPOSCHANGED}}))
        << show(got);
    EXPECT_EQ(one(p, WM_NCACTIVATE).wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(one(p, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_INACTIVE));
    EXPECT_EQ(one(p, WM_ACTIVATE).lParam, L(q));
    EXPECT_EQ(one(q, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_ACTIVE));
    EXPECT_EQ(one(q, WM_ACTIVATE).lParam, L(p));
    EXPECT_EQ(one(c2, WM_KILLFOCUS).wParam, W(q));
    EXPECT_EQ(one(q, WM_SETFOCUS).wParam, W(c2));
    EXPECT_EQ(GetActiveWindow(), q);
    EXPECT_EQ(GetFocus(), q);
    EXPECT_EQ(GetTopWindow(nullptr), q);

    // A click on a child of the inactive P: WM_MOUSEACTIVATE to the child and from its default
    // handling to P, the activation (WA_CLICKACTIVE), the focus, then the button messages.
    plat::test::pumpUntilIdle();
    take();
    plat::test::injectClick(c1, 20, 20);
    plat::test::pumpUntilIdle();
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{c1, WM_MOUSEACTIVATE}, {p, WM_MOUSEACTIVATE}, {q, WM_NCACTIVATE},
                                      {q, WM_ACTIVATE}, {p, WM_NCACTIVATE}, {p, WM_ACTIVATE}, {q, WM_KILLFOCUS},
                                      {p, WM_SETFOCUS}, {c1, WM_LBUTTONDOWN}, {c1, WM_LBUTTONUP}}))
        << show(got);
    EXPECT_EQ(one(c1, WM_MOUSEACTIVATE).wParam, W(p));  // the top-level being activated
    EXPECT_EQ(LOWORD(one(c1, WM_MOUSEACTIVATE).lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(one(c1, WM_MOUSEACTIVATE).lParam), WM_LBUTTONDOWN);
    EXPECT_EQ(one(p, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_CLICKACTIVE));
    EXPECT_EQ(one(p, WM_ACTIVATE).lParam, L(q));
    EXPECT_EQ(one(q, WM_ACTIVATE).lParam, L(p));
    EXPECT_EQ(GetActiveWindow(), p);
    EXPECT_EQ(GetTopWindow(nullptr), p);

    // Destroyed while active: hidden, then the activation and focus go to Q, then WM_DESTROY
    // parents first and WM_NCDESTROY children first, P last.
    ASSERT_TRUE(DestroyWindow(p));
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{p, WM_WINDOWPOSCHANGING}, {p, WM_WINDOWPOSCHANGED}, {p, WM_NCACTIVATE},
                                      {p, WM_ACTIVATE}, {q, WM_NCACTIVATE}, {q, WM_ACTIVATE}, {p, WM_KILLFOCUS},
                                      {q, WM_SETFOCUS}, {p, WM_DESTROY}, {c2, WM_DESTROY}, {c1, WM_DESTROY},
                                      {c2, WM_NCDESTROY}, {c1, WM_NCDESTROY}, {p, WM_NCDESTROY}}))
        << show(got);
    EXPECT_EQ(one(p, WM_ACTIVATE).lParam, L(q));
    EXPECT_EQ(one(q, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_ACTIVE));
    EXPECT_EQ(one(p, WM_KILLFOCUS).wParam, W(q));
    EXPECT_EQ(GetActiveWindow(), q);
    EXPECT_EQ(GetFocus(), q);
}

TEST_F(Order, HidingTheActiveWindowActivatesTheNextAfterItsPositionChange) {
    HWND a = make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    HWND b = make("B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 200, 150);
    ASSERT_EQ(GetActiveWindow(), b);
    take();
    ShowWindow(b, SW_HIDE);
    std::vector<Step> got = take();
    EXPECT_EQ(got, (std::vector<Step>{{b, WM_SHOWWINDOW}, {b, WM_WINDOWPOSCHANGING}, {b, WM_WINDOWPOSCHANGED},
                                      {b, WM_NCACTIVATE}, {b, WM_ACTIVATE}, {a, WM_NCACTIVATE}, {a, WM_ACTIVATE},
                                      {b, WM_KILLFOCUS}, {a, WM_SETFOCUS}}))
        << show(got);
    EXPECT_EQ(one(b, WM_SHOWWINDOW).wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);

    // SW_SHOWNA shows it again without taking the activation; SW_SHOW takes it.
    ShowWindow(b, SW_SHOWNA);
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{b, WM_SHOWWINDOW}, {b, WM_WINDOWPOSCHANGING}, {b, WM_WINDOWPOSCHANGED}}))
        << show(got);
    EXPECT_EQ(GetActiveWindow(), a);
    SetActiveWindow(b);
    got = take();
    EXPECT_EQ(got, (std::vector<Step>{{a, WM_NCACTIVATE}, {a, WM_ACTIVATE}, {b, WM_NCACTIVATE}, {b, WM_ACTIVATE},
                                      {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}))
        << show(got);
}

// While another program has the focus no window of ours has it. On return the default
// WM_ACTIVATE focuses the active window itself; a window that answers WM_ACTIVATE without the
// default gets its focused child back.
TEST_F(Order, HostFocusLossAndReturn) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own WM_ACTIVATE" : "default WM_ACTIVATE");
        HWND p = make("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
        HWND c = make("C", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, p, 1);
        SetFocus(c);
        plat::test::pumpUntilIdle();
        g_ownActivate = own ? p : nullptr;
        take();

        plat::test::injectHostFocus(false);
        plat::test::pumpUntilIdle();
        std::vector<Step> got = take();
        EXPECT_EQ(got, (std::vector<Step>{{p, WM_NCACTIVATE}, {p, WM_ACTIVATE}, {p, WM_ACTIVATEAPP}, {c, WM_KILLFOCUS}}))
            << show(got);
        EXPECT_EQ(one(p, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_INACTIVE));
        EXPECT_EQ(one(p, WM_ACTIVATEAPP).wParam, static_cast<WPARAM>(FALSE));
        EXPECT_EQ(one(c, WM_KILLFOCUS).wParam, 0u);
        EXPECT_EQ(GetFocus(), nullptr);

        plat::test::injectHostFocus(true);
        plat::test::pumpUntilIdle();
        got = take();
        HWND focused = own ? c : p;
        EXPECT_EQ(got, (std::vector<Step>{{p, WM_ACTIVATEAPP}, {p, WM_NCACTIVATE}, {p, WM_ACTIVATE},
                                          {focused, WM_SETFOCUS}}))
            << show(got);
        EXPECT_EQ(one(p, WM_ACTIVATEAPP).wParam, static_cast<WPARAM>(TRUE));
        EXPECT_EQ(one(p, WM_ACTIVATE).wParam, static_cast<WPARAM>(WA_ACTIVE));
        EXPECT_EQ(one(focused, WM_SETFOCUS).wParam, 0u);
        EXPECT_EQ(GetActiveWindow(), p);
        EXPECT_EQ(GetFocus(), focused);

        // The same state again changes nothing.
        plat::test::injectHostFocus(true);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(take().empty());
        DestroyWindow(p);
        take();
    }
}

}  // namespace
