// tooltips_class32: tools added, relayed mouse moves, the initial, reshow and pop delays on the
// fake clock, callback text, updates of text and rectangles, deletion, tracking positions and
// subclassed tool windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "win/kernel.h"
#include "win/text.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kTooltipTestEnv = plat::test::installEnv();

struct TipWorld {
    HWND tip = nullptr;
    // When false, TipHostProc stops forwarding mouse messages, leaving the tooltip to find out
    // about the mouse in another way.
    bool relay = true;
    std::vector<UINT> notes;  // TTN_* codes seen by the tool windows
    std::vector<UINT_PTR> noteIds;
    // Start of the answer to TTN_GETDISPINFOA; the running number in asked is appended, giving
    // "asked1", "asked2" and so on.
    std::string callbackText = "asked";
    bool setItem = false;
    int asked = 0;
};
// Points into the running fixture, because a window procedure has no other way to reach it here.
// Null outside a test.
TipWorld* g_tipWorld = nullptr;

// Serves both the host and its child window. It relays mouse messages to the tooltip control and
// records the notifications that come back.
LRESULT CALLBACK TipHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    TipWorld* W = g_tipWorld;
    // The range covers moves and the left, right and middle buttons but stops short of the wheel.
    // The tip is still null while the windows are being created, so nothing is relayed then.
    if (W && W->tip && W->relay && m >= WM_MOUSEFIRST && m <= WM_MBUTTONDBLCLK) {
        // TTM_RELAYEVENT expects a whole MSG, so one is rebuilt from the procedure's arguments,
        // with the screen position of the cursor filled in separately.
        MSG msg{h, m, w, l, GetTickCount(), {0, 0}};
        GetCursorPos(&msg.pt);
        SendMessageA(W->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    if (W && m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr->hwndFrom == W->tip) {
            W->notes.push_back(hdr->code);
            W->noteIds.push_back(hdr->idFrom);
            if (hdr->code == TTN_GETDISPINFOA) {
                auto* di = reinterpret_cast<NMTTDISPINFOA*>(l);
                ++W->asked;
                // The counter has already been raised, so the first answer ends in 1. lstrcpynA
                // cuts the text to the size of szText and terminates it.
                lstrcpynA(di->szText, (W->callbackText + std::to_string(W->asked)).c_str(), sizeof di->szText);
                // Asks the control to store this text for the tool and not to ask again.
                if (W->setItem) di->uFlags |= TTF_DI_SETITEM;
            }
        }
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class ToolTips : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        WNDCLASSA wc{};
        wc.lpfnWndProc = TipHostProc;
        wc.lpszClassName = "TipHostWindow";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        // In later tests of the same process the class already exists, and the repeated call
        // leaves it as it is.
        RegisterClassA(&wc);
        // Set before the first window exists, so TipHostProc has its world as soon as the tip
        // handle is filled in.
        g_tipWorld = &world;
        host = CreateWindowExA(0, "TipHostWindow", "host", WS_POPUP | WS_VISIBLE, 50, 60, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
        child = CreateWindowExA(0, "TipHostWindow", "", WS_CHILD | WS_VISIBLE, 250, 150, 100, 80, host, nullptr,
                                nullptr, nullptr);
        // TTS_ALWAYSTIP lets tips appear even when the host is not the active window, so the tests
        // do not depend on activation.
        world.tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    0, 0, 0, 0, host, nullptr, nullptr, nullptr);
        ASSERT_TRUE(world.tip);
        plat::test::pumpUntilIdle();
    }
    // Destroying the host also destroys the child. The global is cleared last because messages
    // sent during destruction still read the world.
    void TearDown() override {
        if (IsWindow(world.tip)) DestroyWindow(world.tip);
        DestroyWindow(host);
        g_tipWorld = nullptr;
    }
    // Builds the structure for every tooltip message used here. The control identifies a tool by
    // hwnd and uId together, so a call with the same id and an empty rectangle names a tool added
    // earlier. The text pointer can be a string, LPSTR_TEXTCALLBACKA or, for TTM_GETTEXTA, the
    // buffer to fill.
    TOOLINFOA tool(UINT_PTR id, RECT rc, const char* text, UINT flags = 0, HWND holder = nullptr) {
        TOOLINFOA ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = flags;
        ti.hwnd = holder ? holder : host;
        ti.uId = id;
        ti.rect = rc;
        ti.lpszText = const_cast<LPSTR>(text);
        return ti;
    }
    bool add(TOOLINFOA ti) { return SendMessageA(world.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)) != 0; }
    bool shown() const { return IsWindowVisible(world.tip) != FALSE; }
    std::string text() const {
        char b[256] = {};
        GetWindowTextA(world.tip, b, sizeof b);
        return b;
    }
    RECT tipRect() const {
        RECT r{};
        GetWindowRect(world.tip, &r);
        return r;
    }
    // Coordinates are relative to the given window. Pumping lets the move reach the tooltip before
    // a test advances the clock, so the delay is counted from the move.
    void move(HWND w, int x, int y) {
        plat::test::injectMouseMove(w, x, y);
        plat::test::pumpUntilIdle();
    }
    TipWorld world;
    HWND host = nullptr, child = nullptr;
};

// Tools 1 and 2 are rectangles of the host, 3 the whole child window; a step moves the mouse
// (or clicks), then moves the clock, and checks what shows.
TEST_F(ToolTips, RelayedMovesAndTheThreeDelays) {
    ASSERT_TRUE(add(tool(1, {10, 10, 110, 60}, "first")));
    ASSERT_TRUE(add(tool(2, {120, 10, 220, 60}, "second tool")));
    // With TTF_IDISHWND the id is itself a window handle and that whole window is the tool, so the
    // rectangle stays empty.
    ASSERT_TRUE(add(tool(reinterpret_cast<UINT_PTR>(child), {}, "the child", TTF_IDISHWND)));
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETTOOLCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), 100);
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 5000);
    enum Act { Move, Click, Wait };
    struct Step {
        const char* name;
        Act act;
        // Null for Wait steps, whose branch never reads it.
        HWND* where;
        int x, y;
        uint32_t ms;  // the clock moved after the action
        bool shown;
        const char* text;  // when shown
    };
    HWND* hostP = &host;
    HWND* childP = &child;
    // Waits are split one millisecond before each limit: 499 + 1 reaches the initial delay of 500,
    // 4999 + 1 the pop delay of 5000 and 99 + 1 the reshow delay of 100. The steps depend on one
    // another: the shorter reshow delay applies only because tool 2 was showing when the mouse
    // went back to tool 1. The point (115, 30) lies between tool 1, which ends at 110, and tool 2,
    // which starts at 120.
    const Step steps[] = {
        {"enter tool 1", Move, hostP, 20, 20, 499, false, ""},
        {"initial delay over", Wait, nullptr, 0, 0, 1, true, "first"},
        {"moving inside keeps it", Move, hostP, 60, 40, 4999, true, "first"},
        {"pop delay over", Wait, nullptr, 0, 0, 1, false, ""},
        {"popped until the tool is left", Move, hostP, 30, 30, 3000, false, ""},
        {"straight to tool 2: the initial delay again", Move, hostP, 130, 20, 499, false, ""},
        {"tool 2 shows", Wait, nullptr, 0, 0, 1, true, "second tool"},
        {"straight back to tool 1: hidden at once", Move, hostP, 100, 20, 0, false, ""},
        {"the reshow delay", Wait, nullptr, 0, 0, 99, false, ""},
        {"reshown", Wait, nullptr, 0, 0, 1, true, "first"},
        {"into the gap: hidden", Move, hostP, 115, 30, 1000, false, ""},
        {"the child window tool", Move, childP, 10, 10, 500, true, "the child"},
        {"a click pops it", Click, childP, 10, 10, 2000, false, ""},
        {"back on the host outside the tools", Move, hostP, 5, 200, 600, false, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.act == Move) move(*s.where, s.x, s.y);
        if (s.act == Click) {
            plat::test::injectClick(*s.where, s.x, s.y);
            plat::test::pumpUntilIdle();
        }
        if (s.ms) plat::test::advance(s.ms);
        EXPECT_EQ(shown(), s.shown);
        if (s.shown) {
            EXPECT_EQ(text(), s.text);
        }
    }
    // Each show was announced, and each hide of a shown tip.
    int shows = 0, pops = 0;
    for (UINT c : world.notes) {
        shows += c == TTN_SHOW;
        pops += c == TTN_POP;
    }
    // Shown for tool 1, tool 2, tool 1 again and the child. Hidden by the pop delay, the move back
    // to tool 1, the gap and the click.
    EXPECT_EQ(shows, 4);
    EXPECT_EQ(pops, 4);
}

TEST_F(ToolTips, PlacementAndSizeBelowTheCursor) {
    ASSERT_TRUE(add(tool(1, {10, 10, 110, 60}, "first")));
    ASSERT_TRUE(add(tool(2, {10, 100, 300, 140}, "centred", TTF_CENTERTIP)));
    move(host, 40, 30);
    plat::test::advance(500);
    ASSERT_TRUE(shown());
    RECT r = tipRect();
    // The host is a borderless popup at (50, 60), so client point (40, 30) is screen point (90,
    // 90). The tip starts at the same x, 20 pixels lower, at (90, 110).
    EXPECT_EQ(r.left, 50 + 40);
    EXPECT_EQ(r.top, 60 + 30 + 20);
    // The lambda's structure is static because its address is used after the lambda has returned.
    const LRESULT bubble = SendMessageA(world.tip, TTM_GETBUBBLESIZE, 0, [&] {
        static TOOLINFOA ti;
        ti = tool(1, {}, nullptr);
        return reinterpret_cast<LPARAM>(&ti);
    }());
    // The size comes back packed, width in the low word and height in the high word, and must
    // match the window actually on the screen.
    EXPECT_EQ(LOWORD(bubble), r.right - r.left);
    EXPECT_EQ(HIWORD(bubble), r.bottom - r.top);
    EXPECT_GT(r.right - r.left, 8);
    // Delays set by hand; a centred tip sits below the middle of its tool.
    SendMessageA(world.tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELONG(200, 0));
    // Leaving both tools first makes the next move a fresh entry, timed with the new 200 ms delay.
    move(host, 5, 250);
    move(host, 20, 120);
    plat::test::advance(199);
    EXPECT_FALSE(shown());
    plat::test::advance(1);
    ASSERT_TRUE(shown());
    r = tipRect();
    // The tool spans 10 to 300, so its middle is 155, or 205 on the screen. One pixel of tolerance
    // absorbs the halving of an odd width.
    EXPECT_NEAR((r.left + r.right) / 2, 50 + 155, 1);
    EXPECT_EQ(r.top, 60 + 140 + 2);
    // TTDT_AUTOMATIC sets all three from one value; -1 brings the defaults back.
    SendMessageA(world.tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELONG(1000, 0));
    // From 1000 the pop delay becomes ten times the value, 10000, and the reshow delay a fifth of
    // it, 200.
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10000);
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), 200);
    // The time travels in the low word as a signed 16-bit number, so 0xFFFF is the -1 that
    // restores the defaults.
    SendMessageA(world.tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELONG(0xFFFF, 0));
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
}

TEST_F(ToolTips, CallbackTextUpdatesRectanglesAndDeletion) {
    ASSERT_TRUE(add(tool(7, {10, 10, 110, 60}, LPSTR_TEXTCALLBACKA)));
    ASSERT_TRUE(add(tool(8, {120, 10, 220, 60}, "plain")));
    struct Case {
        const char* name;
        bool setItem;
        const char* first;
        const char* second;
        int asked;
    } const cases[] = {
        {"asked at every show", false, "asked1", "asked2", 2},
        {"kept with TTF_DI_SETITEM", true, "asked1", "asked1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outside both tools, so the previous case's tip is gone before its tool is replaced.
        move(host, 5, 250);
        TOOLINFOA back = tool(7, {10, 10, 110, 60}, LPSTR_TEXTCALLBACKA);
        // Hands the tool back to callback text, whatever an earlier case left stored, and the
        // count of 2 proves that no second entry was made.
        SendMessageA(world.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&back));  // the same key: replaced
        EXPECT_EQ(SendMessageA(world.tip, TTM_GETTOOLCOUNT, 0, 0), 2);
        world.asked = 0;
        world.setItem = c.setItem;
        // Cleared after the mouse has left, so the first note recorded next belongs to the coming
        // show and not to an earlier hide.
        world.notes.clear();
        move(host, 20, 20);
        plat::test::advance(500);
        EXPECT_EQ(text(), c.first);
        ASSERT_FALSE(world.notes.empty());
        // The text request comes ahead of TTN_SHOW, since the control needs the text before it can
        // size and show the tip.
        EXPECT_EQ(world.notes.front(), TTN_GETDISPINFOA);
        EXPECT_EQ(world.noteIds.front(), 7u);
        move(host, 5, 250);
        move(host, 20, 20);
        plat::test::advance(500);
        EXPECT_EQ(text(), c.second);
        // Two shows take place in each case. Without TTF_DI_SETITEM both ask; with it the second
        // reuses "asked1".
        EXPECT_EQ(world.asked, c.asked);
    }
    // TTM_UPDATETIPTEXT on the tip being shown: new text, new width.
    const int before = tipRect().right - tipRect().left;
    TOOLINFOA up = tool(7, {}, "a much longer text than before");
    SendMessageA(world.tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&up));
    EXPECT_EQ(text(), "a much longer text than before");
    EXPECT_GT(tipRect().right - tipRect().left, before);
    char buf[80] = {};
    // Here the text member is the destination, and wParam gives the room in it.
    TOOLINFOA get = tool(7, {}, buf);
    SendMessageA(world.tip, TTM_GETTEXTA, sizeof buf, reinterpret_cast<LPARAM>(&get));
    EXPECT_STREQ(buf, "a much longer text than before");
    // The id starts as 0, so the 7 read back must have been written by the control.
    TOOLINFOA cur = tool(0, {}, nullptr);
    EXPECT_TRUE(SendMessageA(world.tip, TTM_GETCURRENTTOOLA, 0, reinterpret_cast<LPARAM>(&cur)));
    EXPECT_EQ(cur.uId, 7u);

    // TTM_NEWTOOLRECT: the hit test follows the new rectangle.
    TTHITTESTINFOA hit{};
    // The hit test takes a client point of this window and does not depend on where the mouse is.
    // (150, 30) lies in tool 8, which spans 120 to 220 by 10 to 60.
    hit.hwnd = host;
    hit.pt = POINT{150, 30};
    hit.ti.cbSize = sizeof hit.ti;
    EXPECT_TRUE(SendMessageA(world.tip, TTM_HITTESTA, 0, reinterpret_cast<LPARAM>(&hit)));
    EXPECT_EQ(hit.ti.uId, 8u);
    TOOLINFOA moved = tool(8, {120, 200, 220, 250}, nullptr);
    SendMessageA(world.tip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&moved));
    // The old point now belongs to no tool: tool 8 starts at y 200 and tool 7 ends at x 110.
    EXPECT_FALSE(SendMessageA(world.tip, TTM_HITTESTA, 0, reinterpret_cast<LPARAM>(&hit)));
    hit.pt = POINT{150, 220};
    EXPECT_TRUE(SendMessageA(world.tip, TTM_HITTESTA, 0, reinterpret_cast<LPARAM>(&hit)));

    // Deleting the tool being shown hides the tip.
    ASSERT_TRUE(shown());
    TOOLINFOA del = tool(7, {}, nullptr);
    SendMessageA(world.tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&del));
    EXPECT_FALSE(shown());
    EXPECT_EQ(SendMessageA(world.tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_FALSE(SendMessageA(world.tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&del)));
    // An inactive control shows nothing.
    SendMessageA(world.tip, TTM_ACTIVATE, FALSE, 0);
    // Inside the moved rectangle of tool 8, so only the inactive state keeps the tip away.
    move(host, 150, 220);
    plat::test::advance(2000);
    EXPECT_FALSE(shown());
    SendMessageA(world.tip, TTM_ACTIVATE, TRUE, 0);
    // Leaves and enters again once the control is active, so the delay starts from a new entry.
    move(host, 5, 250);
    move(host, 150, 220);
    plat::test::advance(500);
    EXPECT_TRUE(shown());
}

TEST_F(ToolTips, TrackingTipsFollowTheirPosition) {
    // Both tips go where TTM_TRACKPOSITION puts them. With TTF_ABSOLUTE the point is taken as it
    // is, even if the tip hangs over the edge; without it the tip is pushed back onto the screen.
    TOOLINFOA abs = tool(1, {}, "tracked", TTF_TRACK | TTF_ABSOLUTE);
    TOOLINFOA rel = tool(2, {}, "kept on the screen", TTF_TRACK);
    ASSERT_TRUE(add(abs));
    ASSERT_TRUE(add(rel));
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* name;
        TOOLINFOA* ti;
        int x, y;
        int left, top;  // -1: right or bottom edge of the screen
    } const cases[] = {
        {"absolute", &abs, 100, 120, 100, 120},
        {"absolute, moved", &abs, 300, 50, 300, 50},
        {"absolute, off the edge stays there", &abs, sw - 5, 40, sw - 5, 40},
        {"relative", &rel, 200, 210, 200, 210},
        {"relative at the right edge", &rel, sw - 5, 40, -1, 40},
        {"relative at the bottom edge", &rel, 30, sh - 2, 30, -1},
    };
    TOOLINFOA* active = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent before activation, so a newly activated tip appears at the right place at once. For
        // the tip already active, this message alone moves it.
        SendMessageA(world.tip, TTM_TRACKPOSITION, 0, MAKELPARAM(c.x, c.y));
        // One tracking tip is active at a time: the change from abs to rel switches the old one
        // off first.
        if (active != c.ti) {
            if (active) SendMessageA(world.tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(active));
            SendMessageA(world.tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(c.ti));
            active = c.ti;
        }
        ASSERT_TRUE(shown());
        EXPECT_EQ(text(), c.ti->lpszText);
        RECT r = tipRect();
        // For -1 the tip must end flush with the edge. A tip 60 pixels wide asked to start at sw -
        // 5 is expected at sw - 60.
        EXPECT_EQ(r.left, c.left < 0 ? sw - (r.right - r.left) : c.left);
        EXPECT_EQ(r.top, c.top < 0 ? sh - (r.bottom - r.top) : c.top);
    }
    // No pop delay and no mouse for a tracking tip.
    move(host, 20, 20);
    // Four times the default pop delay of 5000.
    plat::test::advance(20000);
    EXPECT_TRUE(shown());
    world.notes.clear();
    SendMessageA(world.tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(active));
    EXPECT_FALSE(shown());
    // The notes were cleared just before, so hiding must send TTN_POP once and nothing else.
    ASSERT_EQ(world.notes.size(), 1u);
    EXPECT_EQ(world.notes[0], TTN_POP);
}

TEST_F(ToolTips, SubclassedToolWindowRelaysItself) {
    world.relay = false;  // the host relays nothing: the subclass does
    // Kept to prove that adding the tool replaces the child's procedure and that deleting it puts
    // this same one back.
    const WNDPROC before = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    ASSERT_TRUE(add(tool(reinterpret_cast<UINT_PTR>(child), {}, "by subclass", TTF_IDISHWND | TTF_SUBCLASS)));
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC)), before);
    move(child, 30, 30);
    plat::test::advance(500);
    ASSERT_TRUE(shown());
    EXPECT_EQ(text(), "by subclass");
    // The mouse leaves for the host, which relays nothing: the check timer hides the tip.
    move(host, 10, 10);
    plat::test::advance(100);
    EXPECT_FALSE(shown());
    TOOLINFOA del = tool(reinterpret_cast<UINT_PTR>(child), {}, nullptr);
    SendMessageA(world.tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&del));
    // Deleting the tool must undo the subclassing, or the child would keep calling into the
    // tooltip control after its tool is gone.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC)), before);
}

}  // namespace
