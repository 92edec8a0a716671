// Message and timer rules checked against Windows: WM_QUIT for a window that dies before it
// is retrieved, timers on a window of another thread, ReplyMessage, dispatching to another
// thread's window, and the hiding of a child that is destroyed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"
#include "support/window_thread.h"

using namespace win;

namespace {

// The cases run on one test thread, which makes its windows through the fixture and either records
// what their procedure receives or takes the messages straight off its own queue. Rules that need
// a second thread use a worker window whose handler writes to atomics, and the test thread polls
// these with a time limit before it checks them. Time for timers is moved by hand through the test
// clock, while the waits themselves use real time. The fixture destroys its windows and removes
// leftover quits after each case, because both would otherwise outlive it in the shared thread
// queue.
[[maybe_unused]] auto* const kWindowsRulesTestEnv = plat::test::installEnv();

// Waits (without pumping) until cond holds or 5 s passed.
bool SpinUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < 5000; ++i) {
        if (cond()) return true;
        usleep(1000);
    }
    // One last look, since the condition may have become true during the final sleep.
    return cond();
}

// A window on a thread of its own; fn answers messages >= WM_USER, WM_TIMER, WM_GETTEXT and
// WM_CLOSE.
struct RulesWorker : plat_test::WindowThread {
    explicit RulesWorker(Proc fn) : WindowThread(std::move(fn), {WM_TIMER, WM_GETTEXT, WM_CLOSE}) {}
};

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Points to the running case's record and is null between cases, when nothing may be recorded.
std::vector<Seen>* g_seen = nullptr;

LRESULT CALLBACK SeenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The vector has no lock, so a call on another thread is passed on without being recorded.
    if (g_seen && plat::IsGuiThread()) g_seen->push_back({h, m, w, l});
    return DefWindowProcA(h, m, w, l);
}

class UserRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::test::registerTestClass("RulesSeen", SeenProc); }
    void SetUp() override {
        g_seen = &seen;
        // Drains what earlier cases left in the queue, so that a case starts from an idle thread.
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        // Runs while g_seen still points to a live vector, because destroying windows calls
        // SeenProc again. The list also holds handles that a case has already destroyed itself.
        plat::test::destroyWindows(made);
        g_seen = nullptr;
        // No quit of a case may leak into the next one.
        MSG m;
        while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    HWND make(DWORD style = 0, HWND parent = nullptr) {
        HWND h = CreateWindowExA(0, "RulesSeen", "", style, 0, 0, 20, 20, parent, nullptr, nullptr, nullptr);
        // Every handle is kept for TearDown, so a case may leave early through an ASSERT without
        // cleaning up.
        made.push_back(h);
        return h;
    }
    std::vector<Seen> seen;
    std::vector<HWND> made;
};

TEST_F(UserRules, QuitPostedToAWindowThatDiesBecomesTheThreadQuit) {
    struct Post {
        int target;  // 0: the window that is destroyed, 1: a window that lives, -1: PostQuitMessage
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Retrieved {
        bool toLiving;  // hwnd is the living window (else NULL)
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Case {
        const char* name;
        std::vector<Post> posts;
        std::vector<Retrieved> expect;
    };
    const Case cases[] = {
        {"the quit survives with a null window and lParam 0",
         {{0, WM_QUIT, 5, 77}, {1, WM_USER + 1, 0, 0}},
         {{true, WM_USER + 1, 0, 0}, {false, WM_QUIT, 5, 0}}},
        {"only the first such quit survives",
         {{0, WM_QUIT, 5, 0}, {0, WM_QUIT, 6, 0}},
         {{false, WM_QUIT, 5, 0}}},
        {"a pending PostQuitMessage keeps its code", {{-1, WM_QUIT, 1, 0}, {0, WM_QUIT, 9, 0}}, {{false, WM_QUIT, 1, 0}}},
        {"other messages of the dead window are dropped", {{0, WM_USER + 2, 0, 0}, {1, WM_USER + 3, 0, 0}},
         {{true, WM_USER + 3, 0, 0}}},
        {"a quit posted to a living window stays its message", {{1, WM_QUIT, 4, 8}}, {{true, WM_QUIT, 4, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dies = make();
        HWND lives = make();
        // All posts are made while both windows are alive; only then is one destroyed. In the
        // first case the quit 5/77 is posted before WM_USER + 1 yet is expected after it, with
        // lParam 77 turned into 0.
        for (const Post& p : c.posts) {
            // PostQuitMessage takes only an exit code, so lParam plays no part for this target.
            if (p.target < 0)
                PostQuitMessage(static_cast<int>(p.wParam));
            else
                ASSERT_TRUE(PostMessageA(p.target ? lives : dies, p.msg, p.wParam, p.lParam));
        }
        DestroyWindow(dies);
        std::vector<Retrieved> got;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is numbered below WM_USER and needs its own exception here.
            if (m.message != WM_QUIT && m.message < WM_USER) continue;  // the layer's own traffic
            EXPECT_TRUE(m.hwnd == nullptr || m.hwnd == lives);
            got.push_back({m.hwnd == lives, m.message, m.wParam, m.lParam});
            // Only a quit without a window ends the loop. One addressed to the living window is
            // collected like any other message and reading goes on.
            if (m.message == WM_QUIT && !m.hwnd) break;
        }
        // Empties the queue for the next case and, on the way, shows that the thread quit was
        // handed out just once.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            EXPECT_NE(m.message, static_cast<UINT>(WM_QUIT)) << "a second quit";
        // Must stop the test on a mismatch, since the loop below indexes expect by the size of
        // got.
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].toLiving, c.expect[i].toLiving) << i;
            EXPECT_EQ(got[i].msg, c.expect[i].msg) << i;
            EXPECT_EQ(got[i].wParam, c.expect[i].wParam) << i;
            EXPECT_EQ(got[i].lParam, c.expect[i].lParam) << i;
        }
    }
}

// A timer procedure has no context argument, so it reports through a global; 0 means it has not
// run yet.
std::atomic<DWORD> g_timerProcThread{0};
void CALLBACK RulesTimerProc(HWND, UINT, UINT_PTR, DWORD) { g_timerProcThread = GetCurrentThreadId(); }

TEST_F(UserRules, TimersOnAWindowOfAnotherThread) {
    std::atomic<int> ticks{0};
    std::atomic<DWORD> tickThread{0};
    std::atomic<WPARAM> tickId{0};
    RulesWorker worker([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_TIMER) {
            tickThread = GetCurrentThreadId();
            tickId = w;
            // Raised last: once the test thread sees a tick, the thread and id stored above are
            // already in place.
            ++ticks;
        }
        return 0;
    });
    ASSERT_NE(worker.tid(), GetCurrentThreadId());
    EXPECT_EQ(SetTimer(worker.hwnd(), 7, 50, nullptr), 7u);
    // 60 passes the 50 ms period, so the timer is due without waiting for real time.
    plat::test::advanceClock(60);
    ASSERT_TRUE(SpinUntil([&] { return ticks.load() > 0; }));
    EXPECT_EQ(tickThread.load(), worker.tid());
    EXPECT_EQ(tickId.load(), 7u);
    EXPECT_TRUE(KillTimer(worker.hwnd(), 7));
    int after = ticks.load();
    // Four more periods of 50 go by on the test clock; the real sleep after it gives the worker
    // time to show a tick that should not come.
    plat::test::advanceClock(200);
    usleep(100 * 1000);
    EXPECT_EQ(ticks.load(), after);  // killed from here, it stays dead there

    // A timer procedure runs in the window's thread too.
    g_timerProcThread = 0;
    EXPECT_EQ(SetTimer(worker.hwnd(), 8, 50, RulesTimerProc), 8u);
    plat::test::advanceClock(60);
    ASSERT_TRUE(SpinUntil([&] { return g_timerProcThread.load() != 0; }));
    EXPECT_EQ(g_timerProcThread.load(), worker.tid());
    EXPECT_TRUE(KillTimer(worker.hwnd(), 8));
    // The calling thread's own queue got nothing.
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // A dead window still fails.
    HWND dead = make();
    DestroyWindow(dead);
    EXPECT_EQ(SetTimer(dead, 1, 50, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(UserRules, ReplyMessageReleasesTheSenderAtOnce) {
    // The handler captures these by reference on another thread, so they are declared before the
    // worker and destroyed after it.
    std::atomic<bool> senderBack{false};
    std::atomic<bool> sawRelease{false};
    std::atomic<BOOL> firstReply{FALSE}, secondReply{FALSE};
    std::atomic<DWORD> exFlags{0};
    RulesWorker worker([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER + 1) {
            firstReply = ReplyMessage(static_cast<LRESULT>(w) + 1);
            exFlags = InSendMessageEx(nullptr);
            secondReply = ReplyMessage(1000);  // ignored: the sender has its answer
            // The sender goes on while this procedure still runs.
            sawRelease = SpinUntil([&] { return senderBack.load(); });
            return 99;  // ignored as well
        }
        if (m == WM_USER + 2) return ReplyMessage(5) ? 1 : 2;  // posted: no send to answer
        return 0;
    });
    // 41 + 1 from the first reply; neither 1000 nor 99 may arrive here.
    EXPECT_EQ(SendMessageA(worker.hwnd(), WM_USER + 1, 41, 0), 42);
    senderBack = true;
    // Also keeps the rounds apart. The flags may be reset only when the first call has stopped
    // waiting on senderBack, or it could miss the signal.
    ASSERT_TRUE(SpinUntil([&] { return sawRelease.load(); }));
    EXPECT_TRUE(firstReply.load());
    EXPECT_TRUE(secondReply.load());
    EXPECT_EQ(exFlags.load(), ISMEX_SEND | ISMEX_REPLIED);

    // SendMessageTimeout gets the replied value as well.
    senderBack = false;
    sawRelease = false;
    DWORD_PTR result = 0;
    // The return value 1 only says that the call succeeded; the reply, 9 + 1, comes back through
    // result.
    EXPECT_EQ(SendMessageTimeoutA(worker.hwnd(), WM_USER + 1, 9, 0, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 10u);
    senderBack = true;
    ASSERT_TRUE(SpinUntil([&] { return sawRelease.load(); }));

    // Outside a send from another thread there is nothing to answer.
    EXPECT_FALSE(ReplyMessage(1));
    HWND own = make();
    // Starts as TRUE so that the FALSE expected below also proves that the procedure ran.
    BOOL inOwnSend = TRUE;
    // A window procedure must be a lambda without captures, so it reaches the local function
    // through this static pointer. The pointer is cleared after the send because it would outlive
    // its target.
    static std::function<void()>* s_inside = nullptr;
    std::function<void()> inside = [&] { inOwnSend = ReplyMessage(3); };
    s_inside = &inside;
    SetWindowLongPtrA(own, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          if (m == WM_USER + 5 && s_inside) (*s_inside)();
                          return DefWindowProcA(h, m, w, l);
                      }));
    SendMessageA(own, WM_USER + 5, 0, 0);
    s_inside = nullptr;
    EXPECT_FALSE(inOwnSend);
    // 0 means not handled yet, 1 that ReplyMessage returned TRUE and 2 that it returned FALSE, so
    // the wait can tell a negative answer from none.
    std::atomic<LRESULT> posted{0};
    RulesWorker poster([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 2) posted = ReplyMessage(5) ? 1 : 2;
        return 0;
    });
    PostMessageA(poster.hwnd(), WM_USER + 2, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return posted.load() != 0; }));
    EXPECT_EQ(posted.load(), 2);
}

TEST_F(UserRules, DispatchToAWindowOfAnotherThreadRunsNothing) {
    std::atomic<int> ran{0};
    RulesWorker worker([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++ran;
        return 1;
    });
    char text[16] = {};
    WINDOWPOS pos{};
    NCCALCSIZE_PARAMS calc{};
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        DWORD error;
    };
    // The expected error depends on the message: those whose lParam points to memory give
    // ERROR_MESSAGE_SYNC_ONLY, the plain ones ERROR_WINDOW_OF_OTHER_THREAD.
    const Case cases[] = {
        {WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), ERROR_MESSAGE_SYNC_ONLY},
        {WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"), ERROR_MESSAGE_SYNC_ONLY},
        {WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos), ERROR_MESSAGE_SYNC_ONLY},
        {WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&calc), ERROR_MESSAGE_SYNC_ONLY},
        {WM_CLOSE, 0, 0, ERROR_WINDOW_OF_OTHER_THREAD},
        {WM_USER + 1, 0, 0, ERROR_WINDOW_OF_OTHER_THREAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        MSG m{worker.hwnd(), c.msg, c.wParam, c.lParam, 0, {0, 0}};
        // Cleared each time, so an error left by the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(DispatchMessageA(&m), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A send still reaches it, in its own thread.
    EXPECT_EQ(SendMessageA(worker.hwnd(), WM_USER + 1, 0, 0), 1);
    // The one run is the send above; none of the dispatches before it may have reached the
    // handler.
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(UserRules, DestroyingAVisibleChildHidesItWithShowWindowFirst) {
    struct Case {
        const char* name;
        bool child;
        bool visible;
        std::vector<UINT> expect;  // the window's first hiding messages, in order
    };
    const Case cases[] = {
        {"visible child", true, true, {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_DESTROY}},
        {"hidden child", true, false, {WM_DESTROY}},
        {"visible top-level window", false, true, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_DESTROY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent of a child case is visible, because a child with WS_VISIBLE is not really
        // shown under a hidden parent. For the top-level case this window is unrelated and stays
        // hidden.
        HWND top = make(WS_OVERLAPPED | (c.child ? WS_VISIBLE : 0));
        HWND h = c.child ? make(WS_CHILD | (c.visible ? WS_VISIBLE : 0), top) : make(c.visible ? WS_VISIBLE : 0);
        plat::test::pumpUntilIdle();
        // Drops the creation and showing messages, which include some of the same kinds that are
        // checked below.
        seen.clear();
        ASSERT_TRUE(DestroyWindow(h));
        std::vector<UINT> got;
        // Neither TRUE nor FALSE, so a missing WM_SHOWWINDOW cannot pass for a hiding one.
        WPARAM showArg = 99;
        for (const Seen& s : seen) {
            // The parent shares the same procedure and record, so its own messages are left out.
            if (s.hwnd != h) continue;
            if (s.msg == WM_SHOWWINDOW) showArg = s.wParam;
            if (s.msg == WM_SHOWWINDOW || s.msg == WM_WINDOWPOSCHANGING || s.msg == WM_WINDOWPOSCHANGED ||
                s.msg == WM_DESTROY)
                got.push_back(s.msg);
        }
        EXPECT_EQ(got, c.expect);
        if (c.child && c.visible) {
            EXPECT_EQ(showArg, static_cast<WPARAM>(FALSE));
        }
    }
}

}  // namespace
