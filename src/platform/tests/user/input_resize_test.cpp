// A frameless window that answers WM_NCHITTEST with sizing codes on a 4-pixel border (as the
// program's main window does) is moved and sized by injected drags through the default
// move and size loops.
#include <gtest/gtest.h>

#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;

namespace {

// Each test shows a 300 x 200 pop-up at (100, 100), injects mouse input in screen coordinates,
// pumps until idle and compares the window rectangle. FramelessProc answers the hit test through
// borderHit and leaves the press to DefWindowProcA, whose loops do the moving and sizing. It
// shares state with the tests through two globals: g_seen, a log of chosen messages, and g_limits,
// which switches on size limits, WM_SIZING edits and the client-area move. TearDown resets both,
// so nothing carries over to the next test.
[[maybe_unused]] auto* const kInputResizeTestEnv = plat::test::installEnv();

// Points at the running fixture's vector and is null outside a test, so the window procedure
// checks it before recording.
std::vector<UINT>* g_seen = nullptr;

// The 4-pixel border: corners first, then edges; a 20-pixel caption strip inside it.
LRESULT borderHit(HWND h, LPARAM lp) {
    RECT r;
    GetWindowRect(h, &r);
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    // Right and bottom of a window rectangle are exclusive: for a window from 100 to 400 the right
    // border is x 396 to 399, so a press at 395 already misses it.
    const bool l = x < r.left + 4, rt = x >= r.right - 4, t = y < r.top + 4, b = y >= r.bottom - 4;
    // A corner point satisfies two of the flags at once. Tested after the edges, (0, 0) would
    // answer HTLEFT and the drag would move one side instead of two.
    if (t && l) return HTTOPLEFT;
    if (t && rt) return HTTOPRIGHT;
    if (b && l) return HTBOTTOMLEFT;
    if (b && rt) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (rt) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
    if (y < r.top + 24) return HTCAPTION;
    return HTCLIENT;
}

// Limits and notices of the limited window.
struct Limits {
    // While false, the procedure skips everything these fields control and the default handling
    // alone decides the sizes.
    bool on = false;
    POINT minTrack{200, 150}, maxTrack{500, 400};
    int snap = 0;                   // WM_SIZING rounds the width down to a multiple of this
    // The wParam of each WM_SIZING, in order of arrival: the edge or corner being dragged.
    std::vector<WPARAM> sizingEdges;
    int moving = 0;
    bool moveByClient = false;      // WM_LBUTTONDOWN starts a move with SC_MOVE | HTCAPTION
};
Limits g_limits;

LRESULT CALLBACK FramelessProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Recording does not consume the message; these three still reach DefWindowProcA, which has to
    // see the press to start a loop.
    if (g_seen && (m == WM_ENTERSIZEMOVE || m == WM_EXITSIZEMOVE || m == WM_NCLBUTTONDOWN)) g_seen->push_back(m);
    if (m == WM_NCHITTEST) return borderHit(h, l);
    if (g_limits.on) {
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMinTrackSize = g_limits.minTrack;
            mmi->ptMaxTrackSize = g_limits.maxTrack;
            return 0;
        }
        if (m == WM_SIZING) {
            g_limits.sizingEdges.push_back(w);
            auto* r = reinterpret_cast<RECT*>(l);
            // Integer division rounds down and only the right side moves. A drag of 37 makes the
            // width 337, 337 / 25 * 25 is 325, and the right edge lands on 425. Zero means no
            // snapping and also keeps the division from running.
            if (g_limits.snap) r->right = r->left + (r->right - r->left) / g_limits.snap * g_limits.snap;
            return TRUE;
        }
        // Counted only; the message goes on to DefWindowProcA.
        if (m == WM_MOVING) ++g_limits.moving;
        if (m == WM_LBUTTONDOWN && g_limits.moveByClient) {
            // The program's way of dragging a window by its body.
            ReleaseCapture();
            // SC_MOVE is 0xF010 and HTCAPTION is 2; the hit code in the low four bits makes this a
            // mouse move as if the caption had been pressed.
            SendMessageA(h, WM_SYSCOMMAND, 0xF012, 0);
            return 0;
        }
    }
    return DefWindowProcA(h, m, w, l);
}

class Frameless : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::registerTestClass("InFrameless", FramelessProc, CS_DBLCLKS);
        plat::test::resetInput();
        g_seen = &seen;
    }
    void TearDown() override {
        // The log is detached before DestroyWindow, because that call still sends messages through
        // FramelessProc.
        g_seen = nullptr;
        g_limits = Limits{};
        // Tests that destroy their windows case by case leave an old handle in w, hence the check.
        if (IsWindow(w)) DestroyWindow(w);
        plat::test::pumpUntilIdle();
    }
    HWND w = nullptr;
    std::vector<UINT> seen;
};

TEST_F(Frameless, DraggingTheBorderSizesAndTheCaptionMoves) {
    struct Case {
        const char* name;
        POINT from;  // window coordinates of the press (the window is 300 x 200)
        int dx, dy;
        RECT expect;  // screen rectangle afterwards
    } cases[] = {
        {"right edge", {298, 100}, 50, 30, {100, 100, 450, 300}},
        {"left edge", {1, 100}, -40, 0, {60, 100, 400, 300}},
        {"bottom edge", {150, 197}, 0, 25, {100, 100, 400, 325}},
        {"top edge", {150, 2}, 0, -20, {100, 80, 400, 300}},
        {"bottom-right corner", {299, 199}, 20, 10, {100, 100, 420, 310}},
        {"top-left corner", {0, 0}, 10, 10, {110, 110, 400, 300}},
        {"caption moves", {150, 12}, 30, -40, {130, 60, 430, 260}},
        {"inside the 4 pixels only", {295, 100}, 50, 0, {100, 100, 400, 300}},
    };
    // Only the sides named by the hit code follow the mouse: the right edge case drags by (50,
    // 30), yet just the right side changes, from 400 to 450.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        w = CreateWindowExA(0, "InFrameless", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                            nullptr, nullptr);
        plat::test::pumpUntilIdle();
        POINT from{100 + c.from.x, 100 + c.from.y};
        POINT to{from.x + c.dx, from.y + c.dy};
        plat::test::injectDrag(nullptr, from, to, 5);
        plat::test::pumpUntilIdle();
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.expect.left);
        EXPECT_EQ(r.top, c.expect.top);
        EXPECT_EQ(r.right, c.expect.right);
        EXPECT_EQ(r.bottom, c.expect.bottom);
        EXPECT_EQ(GetCapture(), nullptr);
        // A case that expects the starting rectangle pressed the client area, so no non-client
        // press and no loop may show up in the log.
        const bool changed =
            c.expect.left != 100 || c.expect.top != 100 || c.expect.right != 400 || c.expect.bottom != 300;
        if (changed) {
            // The exact list also proves that one drag runs one loop, entered and left once.
            EXPECT_EQ(seen, (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // Removed before the next case so that its window is not mixed up with this one under the
        // mouse.
        DestroyWindow(w);
        plat::test::pumpUntilIdle();
    }
}

TEST_F(Frameless, EscapeDuringTheDragPutsTheWindowBack) {
    w = CreateWindowExA(0, "InFrameless", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                        nullptr);
    plat::test::pumpUntilIdle();
    // x 398 lies in the right border. The move to 450 would put the right edge at 452, so finding
    // 400 at the end shows that the size was restored and not just left alone at the release.
    plat::test::injectButton(nullptr, 398, 150, plat::test::MouseButton::Left, true);
    plat::test::injectMouseMove(nullptr, 450, 150);
    plat::test::injectKeyPress(VK_ESCAPE);
    plat::test::injectButton(nullptr, 450, 150, plat::test::MouseButton::Left, false);
    plat::test::pumpUntilIdle();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(GetCapture(), nullptr);
}

// The size loop asks WM_GETMINMAXINFO for the tracking limits and lets WM_SIZING change the
// rectangle; a move started from the client area with 0xF012 follows the mouse.
TEST_F(Frameless, SizeLoopKeepsTheTrackingLimitsAndWMSizingAnswers) {
    g_limits.on = true;
    // The limits are 200 x 150 to 500 x 400. Shrinking by 250 asks for a width of 50 and gets 200,
    // so right is 300. Growing by 300 asks for a height of 500 and gets 400, so bottom is 500.
    // Dragging the left edge, the right one stays at 400 and left stops at 200.
    struct Case {
        const char* name;
        POINT from;
        int dx, dy;
        int snap;
        RECT expect;
        WPARAM edge;
    } cases[] = {
        {"shrunk below the minimum width", {298, 100}, -250, 0, 0, {100, 100, 300, 300}, 2 /* WMSZ_RIGHT */},
        {"grown past the maximum height", {150, 198}, 0, 300, 0, {100, 100, 400, 500}, 6 /* WMSZ_BOTTOM */},
        {"left edge past the minimum", {1, 100}, 200, 0, 0, {200, 100, 400, 300}, 1 /* WMSZ_LEFT */},
        {"top-left corner", {1, 1}, -30, -20, 0, {70, 80, 400, 300}, 4 /* WMSZ_TOPLEFT */},
        {"WM_SIZING snaps the width", {298, 100}, 37, 0, 25, {100, 100, 425, 300}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_limits.snap = c.snap;
        g_limits.sizingEdges.clear();
        w = CreateWindowExA(0, "InFrameless", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                            nullptr, nullptr);
        plat::test::pumpUntilIdle();
        POINT from{100 + c.from.x, 100 + c.from.y};
        plat::test::injectDrag(nullptr, from, POINT{from.x + c.dx, from.y + c.dy}, 4);
        plat::test::pumpUntilIdle();
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.expect.left);
        EXPECT_EQ(r.top, c.expect.top);
        EXPECT_EQ(r.right, c.expect.right);
        EXPECT_EQ(r.bottom, c.expect.bottom);
        // Without this the loop below would pass on an empty list.
        ASSERT_FALSE(g_limits.sizingEdges.empty());
        for (WPARAM e : g_limits.sizingEdges) EXPECT_EQ(e, c.edge);
        DestroyWindow(w);
        plat::test::pumpUntilIdle();
    }

    g_limits.moveByClient = true;
    w = CreateWindowExA(0, "InFrameless", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                        nullptr);
    plat::test::pumpUntilIdle();
    // The log still holds the messages of the size cases above.
    seen.clear();
    // The press is at (150, 100) in the window, inside the client area. The drag of (-40, 60)
    // takes the corner from (100, 100) to (60, 160).
    plat::test::injectDrag(nullptr, POINT{250, 200}, POINT{210, 260}, 4);
    plat::test::pumpUntilIdle();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 160);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_GT(g_limits.moving, 0);
    // No WM_NCLBUTTONDOWN here: the press arrived as WM_LBUTTONDOWN and the loop was started by
    // WM_SYSCOMMAND.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
