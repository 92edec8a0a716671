// Layered windows on the virtual screen: hidden until their attributes are set, blended with a
// constant alpha, keyed out by a colour, back to opaque when the style goes; the errors of
// SetLayeredWindowAttributes and what GetLayeredWindowAttributes answers.
#include <gtest/gtest.h>

#include <vector>

#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace {

// The fixture lays a blue layered window at (150, 150) over a plain red one at (100, 100), both
// 200 x 150, so they overlap from (150, 150) to (300, 250). The tests change the attributes or the
// style of the upper window and read single pixels from a screenshot of the whole screen.
// LayeredFillProc paints each window from its user data and adds a green square to the one in
// g_layGreenWindow, which gives a second colour to key out or blend.
[[maybe_unused]] auto* const kLayeredTestEnv = plat::test::installEnv();

HWND g_layGreenWindow = nullptr;  // paints a green square too

constexpr COLORREF kLayRed = RGB(200, 0, 0), kLayBlue = RGB(0, 0, 200), kLayGreen = RGB(0, 160, 0);

// Fills the client area with the colour in the user data; g_layGreenWindow also gets a green
// square at (20, 20)-(40, 40).
LRESULT CALLBACK LayeredFillProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Claims the erase as done; WM_PAINT covers the whole client area anyway.
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH br = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(h, GWLP_USERDATA)));
        FillRect(dc, &rc, br);
        DeleteObject(br);
        if (h == g_layGreenWindow) {
            RECT g{20, 20, 40, 40};
            HBRUSH gb = CreateSolidBrush(kLayGreen);
            FillRect(dc, &g, gb);
            DeleteObject(gb);
        }
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class Layered : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::registerTestClass("LayeredFill", LayeredFillProc);
        below = make(0, 100, 100, 200, 150, kLayRed);
        top = make(WS_EX_LAYERED, 150, 150, 200, 150, kLayBlue);
        g_layGreenWindow = top;
        // make() ran before g_layGreenWindow was set, so the window is invalidated to be painted
        // with its square.
        InvalidateRect(top, nullptr, TRUE);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        g_layGreenWindow = nullptr;
        plat::test::destroyWindows(made);
    }
    HWND make(DWORD ex, int x, int y, int w, int h, COLORREF c) {
        HWND hwnd = CreateWindowExA(ex, "LayeredFill", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr,
                                    nullptr);
        // The colour has to be in place before WM_PAINT is handled, or the fill would use 0, which
        // is black. Nothing is pumped between creation and this line.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(c));
        made.push_back(hwnd);
        return hwnd;
    }
    static COLORREF at(int x, int y) {
        // Pending paints must reach the screen before the picture is taken, so callers need no
        // pump of their own.
        plat::test::pumpUntilIdle();
        return plat::test::pixel(plat::test::screenshot(nullptr), x, y);
    }
    HWND below = nullptr, top = nullptr;
    std::vector<HWND> made;
};

TEST_F(Layered, AlphaAndColourKeyOverTheWindowBelow) {
    // (250, 200): top over below; (175, 175): top's green square over below; (320, 280): top alone.
    EXPECT_EQ(at(250, 200), kLayRed) << "no attributes yet: not shown";
    // The lower window ends at (300, 250), so at this point only the desktop lies behind the upper
    // one.
    EXPECT_EQ(at(320, 280), GetSysColor(COLOR_BACKGROUND));
    struct Case {
        const char* name;
        COLORREF key;
        BYTE alpha;
        DWORD flags;
        // 0xFFFFFFFF marks the desktop colour, which is looked up at run time. For alpha 128 over
        // red, blue gives 200 * 128 / 255 = 100 and red 200 * 127 / 255, rounded, also 100. A
        // value whose flag is missing has no effect: keyed blue passes alpha 0, yet its green
        // square stays opaque.
        COLORREF overBelow, square, alone;
    } const cases[] = {
        {"opaque", 0, 255, LWA_ALPHA, kLayBlue, kLayGreen, kLayBlue},
        {"half", 0, 128, LWA_ALPHA, RGB(100, 0, 100), RGB(100, 80, 0), kLayBlue},
        {"clear", 0, 0, LWA_ALPHA, kLayRed, kLayRed, 0xFFFFFFFF},
        {"keyed blue", kLayBlue, 0, LWA_COLORKEY, kLayRed, kLayGreen, 0xFFFFFFFF},
        {"keyed green and half", kLayGreen, 128, LWA_COLORKEY | LWA_ALPHA, RGB(100, 0, 100), kLayRed, kLayBlue},
        {"no flags: opaque", 0, 10, 0, kLayBlue, kLayGreen, kLayBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetLayeredWindowAttributes(top, c.key, c.alpha, c.flags));
        EXPECT_EQ(at(250, 200), c.overBelow);
        EXPECT_EQ(at(150 + 25, 150 + 25), c.square);
        const COLORREF alone = c.alone == 0xFFFFFFFF ? GetSysColor(COLOR_BACKGROUND) : c.alone;
        // Picks the two cases that really blend; alpha 10 without LWA_ALPHA stays opaque and takes
        // the other branch.
        if (c.alone == kLayBlue && c.alpha != 255 && (c.flags & LWA_ALPHA)) {
            // Over the desktop a half-clear window mixes with the desktop colour.
            const COLORREF bg = GetSysColor(COLOR_BACKGROUND);
            // The window's blue has no red or green, so those channels hold only the desktop's
            // share. Adding 127 before dividing by 255 rounds to the nearest value.
            const COLORREF mix = RGB((GetRValue(bg) * 127 + 127) / 255, (GetGValue(bg) * 127 + 127) / 255,
                                     (200 * 128 + GetBValue(bg) * 127 + 127) / 255);
            EXPECT_EQ(at(320, 280), mix);
        } else {
            EXPECT_EQ(at(320, 280), alone);
        }
        // None of the cases uses these starting values, so a call that left one of them unwritten
        // would fail below.
        COLORREF key = 1;
        BYTE alpha = 1;
        DWORD flags = 7;
        ASSERT_TRUE(GetLayeredWindowAttributes(top, &key, &alpha, &flags));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(flags, c.flags);
    }
    // The style removed: an ordinary window again; set again: hidden until new attributes.
    SetWindowLongA(top, GWL_EXSTYLE, GetWindowLongA(top, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_LAYERED));
    EXPECT_EQ(at(250, 200), kLayBlue);
    EXPECT_FALSE(GetLayeredWindowAttributes(top, nullptr, nullptr, nullptr));
    SetWindowLongA(top, GWL_EXSTYLE, GetWindowLongA(top, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_LAYERED));
    EXPECT_EQ(at(250, 200), kLayRed);
    ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 255, LWA_ALPHA));
    EXPECT_EQ(at(250, 200), kLayBlue);
}

TEST_F(Layered, AttributesAreRefusedWhereThereIsNoLayeredTopLevel) {
    // Not added to made, since it is destroyed together with its parent.
    HWND child = CreateWindowExA(WS_EX_LAYERED, "LayeredFill", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, below, nullptr,
                                 nullptr, nullptr);
    struct Case {
        const char* name;
        HWND h;
        DWORD error;
    } const cases[] = {
        {"not layered", below, ERROR_INVALID_PARAMETER},
        {"a child", child, ERROR_INVALID_PARAMETER},
        {"no window", reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFC)), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the code checked below comes from this call; otherwise the second case
        // could pass on the error of the first.
        SetLastError(0);
        EXPECT_FALSE(SetLayeredWindowAttributes(c.h, 0, 128, LWA_ALPHA));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // (120, 120) is outside both the 10 x 10 child and the upper window, so a half alpha wrongly
    // taken by the lower window would show here.
    EXPECT_EQ(at(120, 120), kLayRed) << "the window below is untouched";
}

}  // namespace
