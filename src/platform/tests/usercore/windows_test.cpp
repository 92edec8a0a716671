// Window classes, creation and destruction order, window data, relations and stale handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/user.h"

using namespace win;

namespace {

// A spy window procedure that records every message with the window it reached.
struct Spy {
    struct Entry {
        HWND hwnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> log;
    // Answers for particular messages (the rest go to DefWindowProcA).
    LRESULT createAnswer = 0;
    LRESULT ncCreateAnswer = -2;  // -2: default
    bool isWindowInDestroy = true;
    HWND destroyInside = nullptr;  // DestroyWindow'd from its own WM_CREATE

    std::vector<UINT> messagesOf(HWND h) const {
        std::vector<UINT> v;
        for (auto& e : log)
            if (e.hwnd == h) v.push_back(e.msg);
        return v;
    }
};
Spy* g_spy = nullptr;

LRESULT CALLBACK SpyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_spy) {
        g_spy->log.push_back({h, m, w, l});
        if (m == WM_CREATE && g_spy->createAnswer) return g_spy->createAnswer;
        if (m == WM_NCCREATE && g_spy->ncCreateAnswer != -2) return g_spy->ncCreateAnswer;
        if (m == WM_DESTROY) g_spy->isWindowInDestroy = g_spy->isWindowInDestroy && IsWindow(h);
    }
    return DefWindowProcA(h, m, w, l);
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        g_spy = &spy;
        WNDCLASSA wc{};
        wc.lpfnWndProc = SpyProc;
        wc.cbWndExtra = 16;
        wc.lpszClassName = "SpyWnd";
        RegisterClassA(&wc);  // once per program; later tests find it registered
    }
    void TearDown() override { g_spy = nullptr; }
    HWND make(DWORD style = 0, HWND parent = nullptr, DWORD ex = 0, int id = 0) {
        return CreateWindowExA(ex, "SpyWnd", "t", style, 1, 2, 30, 40, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    Spy spy;
};

TEST_F(Windows, ClassRegistrationRules) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SpyProc;
    wc.lpszClassName = "spywnd";  // names compare without case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    WNDCLASSEXA info{};
    ATOM atom = static_cast<ATOM>(GetClassInfoExA(nullptr, "SPYWND", &info));
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(info.lpfnWndProc, SpyProc);
    EXPECT_EQ(info.cbWndExtra, 16);
    // A window made by atom belongs to the same class.
    HWND h = CreateWindowExA(0, MAKEINTATOM(atom), nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    char name[8];
    EXPECT_EQ(GetClassNameA(h, name, sizeof name), 6);
    EXPECT_STREQ(name, "SpyWnd");
    EXPECT_FALSE(UnregisterClassA("SpyWnd", nullptr));  // it still has a window
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(h);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(GetClassInfoExA(nullptr, "NoSuchClass", &info));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    wc.lpszClassName = "Temporary";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_TRUE(UnregisterClassA("temporary", nullptr));
    EXPECT_FALSE(UnregisterClassA("Temporary", nullptr));
}

TEST_F(Windows, CreationOrder) {
    struct Case {
        const char* name;
        bool child;
        DWORD style;
        DWORD ex;
        std::vector<UINT> self;
        std::vector<UINT> parent;  // messages the parent sees during the child's creation
    };
    const std::vector<Case> cases = {
        {"top-level", false, 0, 0, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {}},
        // Shown at once: activated and focused between the two position messages, its
        // frame and background painted before WM_WINDOWPOSCHANGED.
        {"visible top-level", false, WS_VISIBLE, 0,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
          WM_WINDOWPOSCHANGING, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_NCPAINT, WM_ERASEBKGND,
          WM_WINDOWPOSCHANGED},
         {}},
        // WS_EX_NOACTIVATE: shown and painted, but neither activated nor focused.
        {"visible top-level that does not activate", false, WS_VISIBLE, WS_EX_NOACTIVATE,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
          WM_WINDOWPOSCHANGING, WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGED},
         {}},
        {"child", true, WS_CHILD, 0, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {WM_PARENTNOTIFY}},
        {"child without parent notify", true, WS_CHILD, WS_EX_NOPARENTNOTIFY,
         {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND parent = c.child ? make() : nullptr;
        spy.log.clear();
        HWND h = make(c.style, parent, c.ex, 7);
        ASSERT_TRUE(h);
        EXPECT_EQ(spy.messagesOf(h), c.self);
        if (parent) {
            EXPECT_EQ(spy.messagesOf(parent), c.parent);
            if (!c.parent.empty()) {
                EXPECT_EQ(spy.log.back().wParam, MAKEWPARAM(WM_CREATE, 7));
                EXPECT_EQ(spy.log.back().lParam, reinterpret_cast<LPARAM>(h));
            }
        }
        // WM_SIZE carries the client size, WM_MOVE the client origin; the activation says
        // "active, nothing was active before" and the focus came from nowhere.
        for (auto& e : spy.log) {
            if (e.hwnd == h && e.msg == WM_NCACTIVATE) EXPECT_EQ(e.wParam, static_cast<WPARAM>(TRUE));
            if (e.hwnd == h && e.msg == WM_ACTIVATE) {
                EXPECT_EQ(e.wParam, static_cast<WPARAM>(WA_ACTIVE));
                EXPECT_EQ(e.lParam, 0);
            }
            if (e.hwnd == h && e.msg == WM_SETFOCUS) EXPECT_EQ(e.wParam, 0u);
            if (e.hwnd == h && e.msg == WM_SIZE) {
                EXPECT_EQ(e.lParam, MAKELPARAM(30, 40));
            }
            if (e.hwnd == h && e.msg == WM_MOVE) {
                EXPECT_EQ(e.lParam, MAKELPARAM(1, 2));
            }
        }
        DestroyWindow(h);
        if (parent) DestroyWindow(parent);
    }
}

TEST_F(Windows, FailedCreation) {
    spy.createAnswer = -1;
    spy.log.clear();
    EXPECT_EQ(make(), nullptr);
    ASSERT_FALSE(spy.log.empty());
    HWND h = spy.log.front().hwnd;
    EXPECT_EQ(spy.messagesOf(h), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                                    WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));

    spy.createAnswer = 0;
    spy.ncCreateAnswer = FALSE;
    spy.log.clear();
    EXPECT_EQ(make(), nullptr);
    h = spy.log.front().hwnd;
    EXPECT_EQ(spy.messagesOf(h), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, DestructionOrderWithChildrenAndOwnedPopup) {
    HWND top = make(WS_VISIBLE);
    HWND a = make(WS_CHILD, top, 0, 1);
    HWND b = make(WS_CHILD, top, 0, 2);
    HWND a1 = make(WS_CHILD, a, 0, 3);
    HWND popup = make(WS_POPUP, top);
    ASSERT_TRUE(top && a && b && a1 && popup);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
    EXPECT_EQ(GetParent(popup), top);  // a pop-up's parent is its owner
    EXPECT_EQ(GetParent(a1), a);
    EXPECT_EQ(GetParent(top), nullptr);
    spy.log.clear();
    spy.isWindowInDestroy = true;
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> got;
    for (auto& e : spy.log)
        if (e.msg == WM_DESTROY || e.msg == WM_NCDESTROY || e.msg == WM_WINDOWPOSCHANGED) got.emplace_back(e.hwnd, e.msg);
    // Children are z-ordered newest first: b above a.
    std::vector<std::pair<HWND, UINT>> want = {
        {popup, WM_DESTROY}, {popup, WM_NCDESTROY},            // owned windows first
        {top, WM_WINDOWPOSCHANGED},                             // hidden
        {top, WM_DESTROY}, {b, WM_DESTROY}, {a, WM_DESTROY}, {a1, WM_DESTROY},  // parents first
        {b, WM_NCDESTROY}, {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY},  // itself last
    };
    EXPECT_EQ(got, want);
    EXPECT_FALSE(spy.isWindowInDestroy);  // IsWindow is FALSE inside WM_DESTROY
    for (HWND h : {top, a, b, a1, popup}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, ChildDestroyedAloneNotifiesParent) {
    HWND top = make();
    HWND c = make(WS_CHILD, top, 0, 9);
    spy.log.clear();
    DestroyWindow(c);
    ASSERT_FALSE(spy.log.empty());
    EXPECT_EQ(spy.log.front().hwnd, top);
    EXPECT_EQ(spy.log.front().msg, WM_PARENTNOTIFY);
    EXPECT_EQ(spy.log.front().wParam, MAKEWPARAM(WM_DESTROY, 9));
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
    DestroyWindow(top);
}

TEST_F(Windows, DestroyedInsideItsOwnHandler) {
    // A window that destroys itself while one of its handlers runs: the code after the call
    // still runs safely, the handle is dead at once, and the full sequence has happened.
    static WNDPROC base;
    static bool aliveAfter;
    static LONG_PTR dataAfter;
    base = SpyProc;
    auto selfDestroying = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 5) {
            DestroyWindow(w);
            aliveAfter = IsWindow(w) != FALSE;
            dataAfter = GetWindowLongPtrA(w, GWLP_USERDATA);
            return 1;
        }
        if (m == WM_CREATE && wp == 0 && lp && reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams) {
            DestroyWindow(w);  // gives up during its own creation
            return 0;
        }
        return CallWindowProcA(base, w, m, wp, lp);
    };
    WNDCLASSA wc{};
    wc.lpfnWndProc = +selfDestroying;
    wc.lpszClassName = "SelfDestroying";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "SelfDestroying", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    SetWindowLongPtrA(h, GWLP_USERDATA, 42);
    spy.log.clear();
    EXPECT_EQ(SendMessageA(h, WM_USER + 5, 0, 0), 1);
    EXPECT_FALSE(aliveAfter);
    EXPECT_EQ(dataAfter, 0);
    EXPECT_EQ(spy.messagesOf(h), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));

    int flag = 1;
    spy.log.clear();
    EXPECT_EQ(CreateWindowExA(0, "SelfDestroying", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &flag), nullptr);
    ASSERT_FALSE(spy.log.empty());
    HWND gone = spy.log.front().hwnd;
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(spy.messagesOf(gone).back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST_F(Windows, StaleHandleFailsCleanly) {
    HWND h = make();
    ASSERT_TRUE(h);
    // The value survives a trip through a 32-bit int.
    int32_t asInt = static_cast<int32_t>(HandleValue(h));
    EXPECT_GT(asInt, 0);
    EXPECT_EQ(HandleFromValue<HWND>(static_cast<uint32_t>(asInt)), h);
    DestroyWindow(h);
    HWND again = make();  // may reuse the slot with a new generation
    EXPECT_NE(again, h);
    spy.log.clear();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SendMessageA(h, WM_USER, 1, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(h, WM_USER, 1, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
    EXPECT_FALSE(SetTimer(h, 1, 100, nullptr));
    EXPECT_TRUE(spy.log.empty());  // nothing reached the new window
    DestroyWindow(again);
}

TEST_F(Windows, WindowDataAndSubclassing) {
    HWND h = make(WS_POPUP);
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x1234);
    // Extra bytes: two pointer slots fit in 16 bytes, a third does not.
    EXPECT_EQ(SetWindowLongPtrA(h, 8, -5), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, 8), -5);
    EXPECT_EQ(GetWindowLongPtrA(h, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongA(h, 12), -1);  // the high half of -5
    // The 32-bit form never hands out the window procedure.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(h, -4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)), WS_POPUP);

    // Subclass: the new procedure sees the message first and chains to the old one.
    static WNDPROC oldProc;
    static std::vector<UINT> seen;
    seen.clear();
    oldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC));
    auto sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seen.push_back(m);
        if (m == WM_USER + 1) return 77;
        return CallWindowProcA(oldProc, w, m, wp, lp);
    };
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+sub)),
              reinterpret_cast<LONG_PTR>(SpyProc));
    spy.log.clear();
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 77);
    EXPECT_TRUE(spy.log.empty());
    SendMessageA(h, WM_USER + 2, 0, 0);
    EXPECT_EQ(spy.messagesOf(h), std::vector<UINT>{WM_USER + 2});
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));

    // Properties by name (case-insensitive) and by atom.
    int x = 0;
    EXPECT_TRUE(SetPropA(h, "Skin", &x));
    EXPECT_EQ(GetPropA(h, "SKIN"), &x);
    EXPECT_TRUE(SetPropA(h, MAKEINTATOM(0xC123), &seen));
    EXPECT_EQ(GetPropA(h, MAKEINTATOM(0xC123)), &seen);
    EXPECT_EQ(RemovePropA(h, "skin"), &x);
    EXPECT_EQ(GetPropA(h, "Skin"), nullptr);

    // Text goes through WM_SETTEXT/WM_GETTEXT; a cut never splits a GBK character.
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    EXPECT_TRUE(SetWindowTextA(h, "行情ab"));
    char buf[4];
    EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "行");
    EXPECT_EQ(GetWindowTextLengthA(h), 6);
    DestroyWindow(h);
}

TEST_F(Windows, RelationsAndMessageOnlyWindows) {
    HWND top = make();
    HWND c1 = make(WS_CHILD, top);
    HWND c2 = make(WS_CHILD, top);
    HWND msgOnly = make(0, HWND_MESSAGE);
    ASSERT_TRUE(msgOnly);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDPREV), c2);
    EXPECT_TRUE(IsChild(top, c1));
    EXPECT_FALSE(IsChild(c1, top));
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "SpyWnd", nullptr), msgOnly);
    EXPECT_EQ(FindWindowA("Shell_trayWnd", nullptr), nullptr);
    // A message-only window is not a top-level window.
    static HWND found;
    found = nullptr;
    EnumWindows([](HWND h, LPARAM lp) -> BOOL {
        if (h == reinterpret_cast<HWND>(lp)) found = h;
        return TRUE;
    }, reinterpret_cast<LPARAM>(msgOnly));
    EXPECT_EQ(found, nullptr);
    int count = 0;
    EnumChildWindows(top, [](HWND, LPARAM lp) -> BOOL { ++*reinterpret_cast<int*>(lp); return TRUE; },
                     reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
    // Re-parenting; a window cannot become a child of its own child.
    EXPECT_EQ(SetParent(top, c1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetParent(c1, msgOnly), top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(msgOnly, GW_CHILD), c1);
    DestroyWindow(top);
    EXPECT_TRUE(IsWindow(c1));
    DestroyWindow(msgOnly);
    EXPECT_FALSE(IsWindow(c1));
}

}  // namespace
