// A form's menu bar: the client area below it, HTMENU, Alt+letter, F10 and arrows, a click,
// the hot item following the mouse; a window without a bar ignores Alt and F10.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

// The pointer is never read. The variable exists so that installEnv runs during static
// initialisation, before the first test starts.
[[maybe_unused]] auto* const kMenubarTestEnv = plat::test::installEnv();

// What FormProc and MenubarHook saw, filled through g_bar. It lives in the fixture, so g_bar may
// point to it only between the end of SetUp and TearDown.
struct BarSpy {
    std::vector<std::string> log;
    std::vector<UINT> commands;
    std::vector<WPARAM> sysCommands;
    // Called by the hook for the first popup paint after painted was last false. A test that opens
    // several popups must put painted back to false before each one.
    std::function<void(HWND menuWindow)> onPopupPainted;
    bool painted = false;
};
BarSpy* g_bar = nullptr;

// Notes the menu traffic and then passes every message to DefWindowProcA, noted or not, since the
// default handling is what runs the bar. While g_bar is null, as during window creation and
// destruction, nothing is recorded.
LRESULT CALLBACK FormProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_bar) {
        switch (m) {
            // wParam is TRUE when TrackPopupMenu started the loop and FALSE for a window's own
            // bar, so the tests here expect "enter bar".
            case WM_ENTERMENULOOP: g_bar->log.push_back(w ? "enter popup" : "enter bar"); break;
            case WM_EXITMENULOOP: g_bar->log.push_back("exit"); break;
            case WM_INITMENU: g_bar->log.push_back("initmenu"); break;
            case WM_INITMENUPOPUP: g_bar->log.push_back("popup " + std::to_string(LOWORD(l))); break;
            case WM_UNINITMENUPOPUP: g_bar->log.push_back("unpopup"); break;
            case WM_COMMAND: g_bar->commands.push_back(LOWORD(w)); break;
            // The system uses the low four bits of a WM_SYSCOMMAND wParam itself. Masking them
            // turns 0xF103, for example, into 0xF100, which compares equal to SC_KEYMENU.
            case WM_SYSCOMMAND: g_bar->sysCommands.push_back(w & 0xFFF0); break;
            default: break;
        }
    }
    return DefWindowProcA(h, m, w, l);
}

HHOOK g_barHook = nullptr;

// Runs on this thread before the popup's own procedure gets the message. Input sent from the
// callback is therefore injected while the menu loop is active, which a test could not do after
// the loop has returned.
LRESULT CALLBACK MenubarHook(int code, WPARAM wp, LPARAM lp) {
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && g_bar && c->message == WM_PAINT) {
        char cls[16] = {0};
        GetClassNameA(c->hwnd, cls, sizeof cls);
        if (std::string(cls) == "#32768" && !g_bar->painted) {
            // Set before the callback runs, so a further popup paint does not inject the input a
            // second time.
            g_bar->painted = true;
            if (g_bar->onPopupPainted) g_bar->onPopupPainted(c->hwnd);
        }
    }
    return CallNextHookEx(g_barHook, code, wp, lp);
}

class MenuBar : public ::testing::Test {
public:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::registerTestClass("MenuBarForm", FormProc, CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_WINDOW));
        bar = CreateMenu();
        control = CreatePopupMenu();
        view = CreatePopupMenu();
        AppendMenuA(control, MF_STRING, 11, "登录(&L)");
        AppendMenuA(control, MF_STRING, 12, "退出(&X)");
        AppendMenuA(view, MF_STRING, 21, "行情(&Q)");
        // With MF_POPUP the id argument carries the submenu handle. From here the bar owns the
        // popup and destroys it along with itself.
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(control), "控制(&C)");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "显示(&V)");
        form = CreateWindowExA(0, "MenuBarForm", "form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 60, 360, 240, nullptr, bar,
                               nullptr, nullptr);
        // Same style, place and size as the form but no menu, so a difference between the two
        // client areas can only come from the bar. It stays hidden until a test shows it.
        plain = CreateWindowExA(0, "MenuBarForm", "plain", WS_OVERLAPPEDWINDOW, 80, 60, 360, 240, nullptr, nullptr, nullptr,
                                nullptr);
        made = {form, plain};
        SetActiveWindow(form);
        plat::test::pumpUntilIdle();
        // The spy and the hook come after the first pump, so the messages of creating and
        // activating the windows are not in the log.
        g_bar = &spy;
        hook = g_barHook = SetWindowsHookExA(WH_CALLWNDPROC, MenubarHook, nullptr, GetCurrentThreadId());
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        // Cleared before the windows go, because destroying them still sends messages through
        // FormProc.
        g_bar = nullptr;
        plat::test::destroyWindows(made);  // destroys the bar with its window
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    }
    // GetMenuItemRect answers in screen coordinates, so the point fits WM_NCHITTEST and the input
    // calls that are given a null window.
    POINT barItemCentre(int i) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(form, bar, static_cast<UINT>(i), &r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    BarSpy spy;
    HMENU bar = nullptr, control = nullptr, view = nullptr;
    HWND form = nullptr, plain = nullptr;
    HHOOK hook = nullptr;
    std::vector<HWND> made;
};

TEST_F(MenuBar, ClientAreaSitsBelowTheBarAndTheBarHitTestsAsMenu) {
    EXPECT_EQ(GetMenu(form), bar);
    EXPECT_EQ(GetMenu(plain), nullptr);
    POINT withBar{0, 0}, without{0, 0};
    ClientToScreen(form, &withBar);
    ClientToScreen(plain, &without);
    // Both windows share one outer rectangle, so the 19 pixels by which the client origin moves
    // down are the bar's height. The same 19 must be missing from the client height below.
    EXPECT_EQ(withBar.y - without.y, 19);
    RECT a, b;
    GetClientRect(form, &a);
    GetClientRect(plain, &b);
    EXPECT_EQ(b.bottom - a.bottom, 19);
    // The reverse check: the client size, grown by the frame and a menu, must give back the 240
    // that the form was created with.
    RECT want{0, 0, a.right, a.bottom};
    AdjustWindowRectEx(&want, WS_OVERLAPPEDWINDOW, TRUE, 0);
    EXPECT_EQ(want.bottom - want.top, 240) << "AdjustWindowRectEx counts the bar the same way";
    const POINT p = barItemCentre(0);
    EXPECT_EQ(SendMessageA(form, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTMENU);
    // The bar goes with SetMenu(NULL), and the client area moves back up.
    ASSERT_TRUE(SetMenu(form, nullptr));
    POINT after{0, 0};
    ClientToScreen(form, &after);
    EXPECT_EQ(after.y, without.y);
    // SetMenu with null only detaches the bar and does not destroy it, so the handle is still
    // good. Putting it back also lets the form destroy it in TearDown.
    ASSERT_TRUE(SetMenu(form, bar));
    HMENU gone = CreateMenu();
    DestroyMenu(gone);
    EXPECT_FALSE(SetMenu(form, gone)) << "a dead menu handle is refused";
}

TEST_F(MenuBar, KeysAndClicksOpenThePopups) {
    struct Case {
        const char* name;
        std::function<void(MenuBar&)> input;
        HMENU opened;
    } const cases[] = {
        {"Alt+C", [](MenuBar&) { plat::test::key('C', plat::test::Mods{false, false, true}); }, control},
        {"F10 then Right and Down", [](MenuBar&) {
             // F10 highlights the first item, Right moves to the second, and Down opens that one,
             // hence the view popup.
             plat::test::key(VK_F10);
             plat::test::key(VK_RIGHT);
             plat::test::key(VK_DOWN);
         }, view},
        {"a click", [](MenuBar& t) {
             const POINT p = t.barItemCentre(1);
             plat::test::injectClick(nullptr, p.x, p.y);
         }, view},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spy.log.clear();
        spy.commands.clear();
        // Without this the hook would stay silent from the second case on, and the menu would
        // never get its Escapes.
        spy.painted = false;
        HMENU shown = nullptr;
        bool escClosedIt = false;
        // The popup itself is asked which menu it shows. The first Escape closes the popup and
        // leaves the bar active; the second leaves the bar, which ends the loop.
        spy.onPopupPainted = [&](HWND w) {
            shown = reinterpret_cast<HMENU>(SendMessageA(w, MN_GETHMENU, 0, 0));
            plat::test::key(VK_ESCAPE);
            plat::test::key(VK_ESCAPE);
        };
        c.input(*this);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(shown, c.opened);
        for (const auto& e : spy.log) escClosedIt |= e == "unpopup";
        EXPECT_TRUE(escClosedIt);
        ASSERT_FALSE(spy.log.empty());
        EXPECT_EQ(spy.log.front(), "enter bar");
        EXPECT_EQ(spy.log.back(), "exit");
        EXPECT_TRUE(spy.commands.empty());
        EXPECT_FALSE(FindWindowA("#32768", nullptr));
    }
}

TEST_F(MenuBar, ChoosingAnItemPostsItsCommand) {
    // The x is the mnemonic of the second item of the control popup, whose id is 12.
    spy.onPopupPainted = [](HWND) { plat::test::typeUtf8("x"); };
    plat::test::key('C', plat::test::Mods{false, false, true});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(spy.commands, std::vector<UINT>{12});
}

TEST_F(MenuBar, WithoutABarAltAndF10DoNothing) {
    ShowWindow(plain, SW_SHOW);
    SetActiveWindow(plain);
    plat::test::pumpUntilIdle();
    spy.log.clear();
    spy.sysCommands.clear();
    plat::test::key(VK_MENU);
    plat::test::pumpUntilIdle();
    // The key does reach the system command stage even without a bar. What must be missing is the
    // menu loop, which the empty log below shows.
    EXPECT_EQ(spy.sysCommands, std::vector<WPARAM>{SC_KEYMENU}) << "Alt alone gives SC_KEYMENU";
    plat::test::key(VK_F10);
    plat::test::key('C', plat::test::Mods{false, false, true});
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(spy.log.empty());
    EXPECT_EQ(GetActiveWindow(), plain);
}

TEST_F(MenuBar, HotItemFollowsTheMouseAndClearsOnLeave) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    RedrawWindow(form, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    plat::test::pumpUntilIdle();
    RECT item{}, wr{};
    GetMenuItemRect(form, bar, 0, &item);
    GetWindowRect(form, &wr);
    auto edgePixel = [&] {
        // The image starts at the window's top left corner, so the window origin is taken off the
        // screen coordinates. Right and bottom lie just outside a RECT, so the last pixel inside
        // is one less.
        const plat::test::Image img = plat::test::screenshot(form, true);
        return plat::test::pixel(img, item.right - 1 - wr.left, item.bottom - 1 - wr.top);  // the raised edge's shadow
    };
    // Taken before the mouse reaches the bar; it is the reference for both the hot state and the
    // return to normal.
    const COLORREF flat = edgePixel();
    const POINT p = barItemCentre(0);
    plat::test::mouseMove(nullptr, p.x, p.y);
    plat::test::pumpUntilIdle();
    const COLORREF hot = edgePixel();
    EXPECT_NE(hot, flat);
    plat::test::expectGolden(plat::test::screenshot(form, true), "controls/menubar_hot");
    plat::test::mouseMove(form, 50, 50);  // into the client area: the bar is left
    plat::test::pumpUntilIdle();
    EXPECT_EQ(edgePixel(), flat);
}

}  // namespace
