// Default non-client handling of ordinary top-level windows: client rectangles that agree
// with AdjustWindowRectEx, the default hit test, and what clicks on the caption and its
// buttons do through the default handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;

namespace {

// NonclientProc logs a few messages and passes every message on to DefWindowProcA, so the tests
// see the default behaviour alone. Geometry and hit codes are checked by direct calls and sent
// messages, clicks and drags by injected input followed by a pump. The fixture owns the windows
// through made, and g_nonclientSeen points at its log from SetUp to TearDown.
[[maybe_unused]] auto* const kNonclientTestEnv = plat::test::installEnv();

std::vector<UINT>* g_nonclientSeen = nullptr;

LRESULT CALLBACK NonclientProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_nonclientSeen && (m == WM_SYSCOMMAND || m == WM_CLOSE || m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONDBLCLK))
        g_nonclientSeen->push_back(m);
    return DefWindowProcA(h, m, w, l);
}

class NonClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::test::registerTestClass("NonClientSpy", NonclientProc, CS_DBLCLKS));
        plat::test::resetInput();
        g_nonclientSeen = &seen;
    }
    void TearDown() override {
        // Detached first, so messages sent while the windows are being destroyed are not logged.
        g_nonclientSeen = nullptr;
        plat::test::destroyWindows(made);
    }
    // The click and drag tests count on the default place and size. Without WS_VISIBLE in the
    // style the window stays hidden, which is enough for the rectangle and hit tests.
    HWND make(DWORD style, DWORD ex = 0, int x = 100, int y = 100, int w = 300, int h = 200) {
        HWND hwnd = CreateWindowExA(ex, "NonClientSpy", "t", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(hwnd);
        made.push_back(hwnd);
        return hwnd;
    }
    // WM_NCHITTEST carries screen coordinates, so the window's corner is added: (150, 12) in a
    // window at (100, 100) is sent as (250, 112). Reading the rectangle on each call keeps this
    // right after the window is maximised.
    static LRESULT hitAt(HWND h, int wx, int wy) {
        RECT r;
        GetWindowRect(h, &r);
        return SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(r.left + wx, r.top + wy));
    }
    std::vector<UINT> seen;
    std::vector<HWND> made;
};

TEST_F(NonClient, ClientRectangleAgreesWithAdjustWindowRectEx) {
    struct Case {
        const char* name;
        DWORD style, ex;
        // The frame is the sum of all edges on one side, so a static edge plus a border counts 2.
        int frame, caption;  // expected frame width and caption height
    } const cases[] = {
        {"overlapped window", WS_OVERLAPPEDWINDOW, 0, 4, 19},
        {"dialog frame with caption", WS_CAPTION | WS_SYSMENU, 0, 3, 19},
        {"dialog modal frame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, 3, 19},
        {"bordered pop-up", WS_POPUP | WS_BORDER, 0, 1, 0},
        {"sunken client edge", WS_POPUP, WS_EX_CLIENTEDGE, 2, 0},
        {"static edge and border", WS_POPUP | WS_BORDER, WS_EX_STATICEDGE, 2, 0},
        {"frameless pop-up", WS_POPUP, 0, 0, 0},
        {"tool window", WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, 4,
         GetSystemMetrics(SM_CYSMCAPTION)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the wanted client area and lets the call grow it. For the overlapped window
        // this gives (-4, -23, 204, 104), a window of 208 x 127.
        RECT want{0, 0, 200, 100};
        ASSERT_TRUE(AdjustWindowRectEx(&want, c.style, FALSE, c.ex));
        EXPECT_EQ(want.left, -c.frame);
        EXPECT_EQ(want.top, -c.frame - c.caption);
        EXPECT_EQ(want.right, 200 + c.frame);
        EXPECT_EQ(want.bottom, 100 + c.frame);
        // The round trip: a window of the grown size must have exactly the client area asked for.
        // At (50, 60) with frame 4 and caption 19, the client corner is at (54, 83).
        HWND h = make(c.style, c.ex, 50, 60, want.right - want.left, want.bottom - want.top);
        RECT client;
        GetClientRect(h, &client);
        EXPECT_EQ(client.right, 200);
        EXPECT_EQ(client.bottom, 100);
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        EXPECT_EQ(origin.x, 50 + c.frame);
        EXPECT_EQ(origin.y, 60 + c.frame + c.caption);
    }
}

TEST_F(NonClient, DefaultHitTest) {
    HWND w = make(WS_OVERLAPPEDWINDOW);  // 300 x 200: frame 4, caption 19, buttons 18 wide
    struct Case {
        // The inner right edge is at 296, so 18 pixels per button put close at 278 to 295,
        // maximise at 260 to 277 and minimise at 242 to 259. Corners reach further along the frame
        // than it is thick: (1, 15) is still top left. x = 300 is the first column outside.
        int x, y;  // window coordinates
        LRESULT want;
    } const cases[] = {
        {150, 100, HTCLIENT},   {150, 12, HTCAPTION},   {1, 100, HTLEFT},        {298, 100, HTRIGHT},
        {150, 1, HTTOP},        {150, 198, HTBOTTOM},   {1, 1, HTTOPLEFT},       {298, 198, HTBOTTOMRIGHT},
        {1, 15, HTTOPLEFT},     {15, 198, HTBOTTOMLEFT}, {298, 5, HTTOPRIGHT},   {285, 12, HTCLOSE},
        {265, 12, HTMAXBUTTON}, {245, 12, HTMINBUTTON}, {10, 12, HTSYSMENU},     {-3, 50, HTNOWHERE},
        {300, 50, HTNOWHERE},
    };
    for (const auto& c : cases) EXPECT_EQ(hitAt(w, c.x, c.y), c.want) << c.x << "," << c.y;

    // A frame that cannot size is a border; a bordered pop-up has no caption.
    HWND dlg = make(WS_CAPTION | WS_SYSMENU);
    // Without WS_THICKFRAME the same point that answers HTLEFT above must not offer sizing.
    EXPECT_EQ(hitAt(dlg, 1, 100), HTBORDER);
    EXPECT_EQ(hitAt(dlg, 285, 12), HTCLOSE);
    EXPECT_EQ(hitAt(dlg, 265, 12), HTCAPTION) << "no maximise or minimise box";
    HWND pop = make(WS_POPUP | WS_BORDER);
    EXPECT_EQ(hitAt(pop, 0, 10), HTBORDER);
    EXPECT_EQ(hitAt(pop, 10, 10), HTCLIENT);
    // Maximised, the frame no longer sizes.
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_EQ(hitAt(w, 1, 100), HTBORDER);
}

TEST_F(NonClient, CaptionButtonsAndCaptionClicks) {
    struct Case {
        const char* name;
        int x, y;
        bool twice;
        // Gets a handle that may already be destroyed, which is why the closing cases test
        // IsWindow and nothing else.
        bool (*check)(HWND);
    } const cases[] = {
        {"close button", 285, 12, false, [](HWND h) { return !IsWindow(h); }},
        {"maximise button", 265, 12, false, [](HWND h) { return IsZoomed(h) != FALSE; }},
        {"minimise button", 245, 12, false, [](HWND h) { return IsIconic(h) != FALSE; }},
        {"caption double click maximises", 150, 12, true, [](HWND h) { return IsZoomed(h) != FALSE; }},
        {"system menu double click closes", 10, 12, true, [](HWND h) { return !IsWindow(h); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        plat::test::pumpUntilIdle();
        // Drops what creation and the previous case logged, so the WM_SYSCOMMAND found below
        // belongs to this click.
        seen.clear();
        RECT r;
        GetWindowRect(w, &r);
        if (c.twice)
            plat::test::injectDoubleClick(nullptr, r.left + c.x, r.top + c.y);
        else
            plat::test::injectClick(nullptr, r.left + c.x, r.top + c.y);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(c.check(w));
        // Checks the route as well as the result: the action has to pass through WM_SYSCOMMAND,
        // where a window procedure could step in. Other messages are logged too, so it is searched
        // for, not compared as a list.
        EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_SYSCOMMAND)), seen.end());
        // The closing cases leave no window. A maximised one has to go, or it could cover the
        // window of the next case.
        if (IsWindow(w)) DestroyWindow(w);
        plat::test::advanceClock(1000);  // no double click across cases
        plat::test::pumpUntilIdle();
    }

    // A drag on the caption moves the window; a maximised window stays where it is.
    HWND w = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    plat::test::pumpUntilIdle();
    // The press is 10 pixels below the window's top, in the caption. Moving by (30, 40) takes the
    // corner from (100, 100) to (130, 140).
    plat::test::injectDrag(nullptr, POINT{250, 110}, POINT{280, 150}, 4);
    plat::test::pumpUntilIdle();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 140);
    ShowWindow(w, SW_MAXIMIZE);
    // Where a maximised window sits depends on the screen, so its place is read here and compared
    // after the drag instead of using fixed numbers.
    RECT before;
    GetWindowRect(w, &before);
    plat::test::injectDrag(nullptr, POINT{300, 10}, POINT{350, 60}, 4);
    plat::test::pumpUntilIdle();
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.top, before.top);
}

}  // namespace
