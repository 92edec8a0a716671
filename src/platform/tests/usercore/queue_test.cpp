// Queues: retrieval order, filters, posting from other threads, sends within and across
// threads, dropped messages, hooks and WM_QUIT.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/handles.h"
#include "support/window_thread.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kQueueTestEnv = plat::test::installEnv();

struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// The recorder of the window procedure below; only its owning thread writes to it... except
// where a test says otherwise, the recorders are touched by the GUI thread only.
std::vector<Rec>* g_rec = nullptr;
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>* g_handler = nullptr;

LRESULT CALLBACK RecProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT && g_rec && plat::IsGuiThread()) g_rec->push_back({h, m, w, l, GetCurrentThreadId()});
    if ((m >= WM_USER && m < WM_APP) || m == WM_TIMER) {
        if (g_rec && plat::IsGuiThread()) g_rec->push_back({h, m, w, l, GetCurrentThreadId()});
        if (g_handler && *g_handler) return (*g_handler)(h, m, w, l);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class Queue : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::test::registerTestClass("QueueRec", RecProc); }
    void SetUp() override {
        g_rec = &rec;
        g_handler = &handler;
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        plat::test::destroyWindows(made);
        g_rec = nullptr;
        g_handler = nullptr;
    }
    HWND make(HWND parent = nullptr) {
        HWND h = CreateWindowExA(0, "QueueRec", "", parent ? WS_CHILD : 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        made.push_back(h);
        return h;
    }
    std::vector<UINT> messages() const {
        std::vector<UINT> v;
        for (auto& r : rec) v.push_back(r.msg);
        return v;
    }
    std::vector<Rec> rec;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
    std::vector<HWND> made;
};

TEST_F(Queue, RetrievalOrderSentPostedQuitTimer) {
    HWND h = make();
    SetTimer(h, 1, 100, nullptr);
    plat::test::advanceClock(100);  // the timer is due, nobody pumped yet
    PostMessageA(h, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    PostMessageA(h, WM_USER + 2, 0, 0);
    std::thread t([h] { SendNotifyMessageA(h, WM_USER + 9, 0, 0); });  // a send from another thread
    t.join();

    std::vector<UINT> got;
    MSG m;
    for (int i = 0; i < 4; ++i) {
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        got.push_back(m.message);
        if (r) DispatchMessageA(&m);
    }
    // The send ran inside the first retrieval, before any posted message.
    EXPECT_EQ(messages(), (std::vector<UINT>{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_TIMER}));
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_TIMER}));
    KillTimer(h, 1);
}

TEST_F(Queue, PeekFilters) {
    HWND a = make();
    HWND b = make();
    HWND child = make(a);
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(nullptr, WM_USER + 3, 0, 0);  // a thread message
    PostMessageA(child, WM_USER + 4, 0, 0);
    PostMessageA(b, WM_USER + 5, 0, 0);
    struct Case {
        HWND filter;
        UINT min, max;
        UINT flags;
        UINT want;  // 0: nothing
    };
    HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    const Case cases[] = {
        {b, 0, 0, PM_NOREMOVE, WM_USER + 2},               // NOREMOVE leaves it
        {b, 0, 0, PM_REMOVE, WM_USER + 2},
        {b, 0, 0, PM_REMOVE, WM_USER + 5},
        {b, 0, 0, PM_REMOVE, 0},
        {threadOnly, 0, 0, PM_REMOVE, WM_USER + 3},
        {nullptr, WM_USER + 4, WM_USER + 4, PM_REMOVE, WM_USER + 4},  // range skips a's message
        {a, 0, 0, PM_REMOVE, WM_USER + 1},
        {nullptr, 0, 0, PM_REMOVE, 0},
    };
    for (const auto& c : cases) {
        MSG m{};
        BOOL got = PeekMessageA(&m, c.filter, c.min, c.max, c.flags);
        EXPECT_EQ(got ? m.message : 0u, c.want);
    }
}

TEST_F(Queue, SameThreadSendReentersThreeDeep) {
    HWND h = make();
    std::vector<std::string> trace;
    handler = [&](HWND w, UINT m, WPARAM depth, LPARAM) -> LRESULT {
        if (m != WM_USER + 1) return 0;
        trace.push_back("enter" + std::to_string(depth));
        LRESULT inner = depth < 3 ? SendMessageA(w, WM_USER + 1, depth + 1, 0) : 0;
        trace.push_back("leave" + std::to_string(depth));
        return static_cast<LRESULT>(depth) + 10 * inner;
    };
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 0 + 10 * (1 + 10 * (2 + 10 * 3)));
    EXPECT_EQ(trace, (std::vector<std::string>{"enter0", "enter1", "enter2", "enter3", "leave3", "leave2",
                                               "leave1", "leave0"}));
    EXPECT_FALSE(InSendMessage());
}

// A worker with its own window and message loop.
using Worker = plat_test::WindowThread;

TEST_F(Queue, CrossThreadSendsBothWaysWithoutDeadlock) {
    HWND gui = make();
    const DWORD guiTid = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> inSend{false};
    handler = [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER + 2) {
            inSend = InSendMessage() != FALSE;
            return static_cast<LRESULT>(w) * 2;
        }
        return 0;
    };
    // The worker answers a send from the GUI thread by sending back to the GUI window while
    // the GUI thread still waits in its own SendMessageA.
    Worker worker([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        ranOn = GetCurrentThreadId();
        if (m == WM_USER + 1) return SendMessageA(gui, WM_USER + 2, w + 1, 0) + 1;
        if (m == WM_USER + 3) return SendMessageA(gui, WM_USER + 2, w, 0);
        return 0;
    });
    EXPECT_EQ(SendMessageA(worker.hwnd(), WM_USER + 1, 20, 0), 43);
    EXPECT_EQ(ranOn.load(), worker.tid());
    EXPECT_TRUE(inSend.load());
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].thread, guiTid);  // the GUI window's procedure ran on the GUI thread

    // The other direction: a worker thread sends to the GUI window while the GUI pumps.
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = SendMessageA(gui, WM_USER + 2, 7, 0); });
    EXPECT_TRUE(plat::test::pumpUntil([&] { return answer.load() != -1; }, 60000));
    sender.join();
    EXPECT_EQ(answer.load(), 14);

    // A send with a time-out to a thread that does not answer in time.
    DWORD_PTR result = 99;
    std::atomic<bool> release{false};
    Worker slow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        while (!release) std::this_thread::yield();
        return 5;
    });
    plat::test::restoreHostClock();
    EXPECT_EQ(SendMessageTimeoutA(slow.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    release = true;
    EXPECT_EQ(SendMessageTimeoutA(slow.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 5u);
    plat::test::useFakeClock(0, 0xFFFF0000u);
}

TEST_F(Queue, SendToThreadThatEndsReturnsZero) {
    std::atomic<bool> started{false};
    HWND target = nullptr;
    std::thread t([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QueueGone";
        RegisterClassA(&wc);
        target = CreateWindowExA(0, "QueueGone", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        started = true;
        // Ends without ever pumping: its windows go with it.
    });
    t.join();
    ASSERT_TRUE(started.load());
    EXPECT_FALSE(IsWindow(target));
    EXPECT_EQ(SendMessageA(target, WM_USER, 0, 0), 0);
}

TEST_F(Queue, TenThousandPostsFromFourThreadsArriveInPerThreadOrder) {
    HWND h = make();
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    std::vector<std::thread> posters;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!PostMessageA(h, WM_USER + 7, static_cast<WPARAM>(t), i)) ++failed;
        });
    EXPECT_TRUE(plat::test::pumpUntil([&] { return rec.size() == kThreads * kEach; }, 60000));
    for (auto& p : posters) p.join();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(rec.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<LPARAM> next(kThreads, 0);
    for (auto& r : rec) {
        ASSERT_LT(r.wParam, static_cast<WPARAM>(kThreads));
        EXPECT_EQ(r.lParam, next[r.wParam]) << "thread " << r.wParam;
        next[r.wParam] = r.lParam + 1;
    }
}

TEST_F(Queue, MessagesForADestroyedWindowAreDroppedAndCounted) {
    HWND h = make();
    HWND other = make();
    uint64_t before = plat::DroppedPostedMessages();
    PostMessageA(h, WM_USER + 11, 0, 0);
    PostMessageA(other, WM_USER + 12, 0, 0);
    PostMessageA(h, WM_USER + 11, 0, 0);
    DestroyWindow(h);
    EXPECT_FALSE(PostMessageA(h, WM_USER + 11, 0, 0));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(messages(), std::vector<UINT>{WM_USER + 12});
    EXPECT_EQ(plat::DroppedPostedMessages() - before, 2u);
    bool listed = false;
    for (auto& [id, n] : plat::DroppedPostedMessageIds())
        if (id == WM_USER + 11 && n >= 2) listed = true;
    EXPECT_TRUE(listed);
}

TEST_F(Queue, PostThreadMessageNeedsAThreadWithAQueue) {
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 5, 6));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(GetMessageTime(), static_cast<LONG>(GetTickCount()));
}

TEST_F(Queue, AFullQueueRefusesPostsUntilDrained) {
    int accepted = 0;
    while (accepted < 200000 && PostMessageA(nullptr, WM_USER + 40, 0, accepted)) ++accepted;
    EXPECT_EQ(accepted, 100000);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    MSG m;
    int drained = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ++drained;
    EXPECT_EQ(drained, 100000);
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 40, 0, 0));
    plat::test::pumpUntilIdle();
}

TEST_F(Queue, MsgWaitEndsOnAHandleOrAMessage) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessageA(nullptr, WM_USER + 41, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);  // not a timer
    plat::test::pumpUntilIdle();
    std::thread t([ev] { SetEvent(ev); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    t.join();
    HWND h = make();
    ResetEvent(ev);
    SetTimer(h, 1, 100, nullptr);
    plat::test::advanceClock(100);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 1000, QS_TIMER), WAIT_OBJECT_0 + 1);
    KillTimer(h, 1);
    CloseHandle(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

// An idle message waits for every posted message, also those posted while it waits (by the
// handlers of the others), and comes before the thread's paints and timers; it counts as
// QS_PAINT, and one for a window that is gone is dropped.
TEST_F(Queue, AnIdleMessageComesWhenThePostedOnesAreDone) {
    HWND h = make();
    HWND shown = CreateWindowExA(0, "QueueRec", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    made.push_back(shown);
    plat::test::pumpUntilIdle();
    rec.clear();
    SetTimer(h, 1, 100, nullptr);
    plat::test::advanceClock(100);
    RedrawWindow(shown, nullptr, nullptr, RDW_INTERNALPAINT);
    EXPECT_EQ(GetQueueStatus(QS_PAINT | QS_POSTMESSAGE) >> 16, DWORD(QS_PAINT));
    ASSERT_TRUE(plat::PostIdleMessage(h, WM_USER + 50, 0, 0));
    ASSERT_TRUE(plat::PostIdleMessage(h, WM_USER + 51, 0, 0));
    PostMessageA(h, WM_USER + 52, 0, 0);
    // The first posted message posts two more, one of them from its handler's idle message.
    handler = [&](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 52) {
            PostMessageA(w, WM_USER + 53, 0, 0);
            plat::PostIdleMessage(w, WM_USER + 54, 0, 0);
        }
        if (m == WM_USER + 50) PostMessageA(w, WM_USER + 55, 0, 0);
        return 0;
    };
    EXPECT_EQ(GetQueueStatus(QS_PAINT | QS_POSTMESSAGE) >> 16, DWORD(QS_PAINT | QS_POSTMESSAGE));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(messages(), (std::vector<UINT>{WM_USER + 52, WM_USER + 53, WM_USER + 50, WM_USER + 55, WM_USER + 51,
                                             WM_USER + 54, WM_PAINT, WM_TIMER}));
    KillTimer(h, 1);
    handler = nullptr;
    EXPECT_EQ(GetQueueStatus(QS_PAINT) >> 16, 0u);
    // A waiting idle message ends a wait for painting, not one for posted messages alone.
    ASSERT_TRUE(plat::PostIdleMessage(h, WM_USER + 56, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_PAINT), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitMessage());
    // Gone with its window.
    rec.clear();
    const uint64_t dropped = plat::DroppedPostedMessages();
    DestroyWindow(h);
    EXPECT_FALSE(plat::PostIdleMessage(h, WM_USER + 57, 0, 0));
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(plat::DroppedPostedMessages() - dropped, 1u);
}

// ---- hooks ----

std::vector<std::pair<UINT, WPARAM>>* g_hookLog = nullptr;
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;

LRESULT CALLBACK FirstHook(int code, WPARAM w, LPARAM l) {
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (g_hookLog && cwp->message >= WM_USER) g_hookLog->push_back({cwp->message, w});
    return CallNextHookEx(g_first, code, w, l);
}
LRESULT CALLBACK SecondHook(int code, WPARAM w, LPARAM l) {
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (g_hookLog && cwp->message >= WM_USER) g_hookLog->push_back({cwp->message + 1000, w});
    return CallNextHookEx(g_second, code, w, l);
}
LRESULT CALLBACK GetMsgHook(int code, WPARAM w, LPARAM l) {
    auto* m = reinterpret_cast<MSG*>(l);
    if (w == PM_REMOVE && m->message == WM_USER + 30) m->wParam = 99;  // may rewrite the message
    return CallNextHookEx(nullptr, code, w, l);
}

TEST_F(Queue, HooksSeeSendsAndRetrievedMessages) {
    HWND h = make();
    std::vector<std::pair<UINT, WPARAM>> log;
    g_hookLog = &log;
    g_second = SetWindowsHookExA(WH_CALLWNDPROC, SecondHook, nullptr, GetCurrentThreadId());
    g_first = SetWindowsHookExA(WH_CALLWNDPROC, FirstHook, nullptr, 0);
    ASSERT_TRUE(g_first && g_second);
    SendMessageA(h, WM_USER + 20, 0, 0);                 // seen by both, newest hook first
    PostMessageA(h, WM_USER + 21, 0, 0);                 // posted: not a WH_CALLWNDPROC event
    plat::test::pumpUntilIdle();
    std::thread t([h] { SendMessageA(h, WM_USER + 22, 0, 0); });  // sent by another thread
    EXPECT_TRUE(plat::test::pumpUntil([&] { return rec.size() == 3; }, 60000));
    t.join();
    EXPECT_EQ(log, (std::vector<std::pair<UINT, WPARAM>>{
                       {WM_USER + 20, 0}, {WM_USER + 1020, 0}, {WM_USER + 22, 1}, {WM_USER + 1022, 1}}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
    EXPECT_FALSE(UnhookWindowsHookEx(g_first));
    log.clear();
    SendMessageA(h, WM_USER + 23, 0, 0);
    EXPECT_EQ(log, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1023, 0}}));
    UnhookWindowsHookEx(g_second);

    HHOOK gm = SetWindowsHookExA(WH_GETMESSAGE, GetMsgHook, nullptr, 0);
    PostMessageA(h, WM_USER + 30, 1, 0);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(rec.back().msg, WM_USER + 30u);
    EXPECT_EQ(rec.back().wParam, 99u);
    UnhookWindowsHookEx(gm);
    EXPECT_EQ(SetWindowsHookExA(13, GetMsgHook, nullptr, 0), nullptr);  // no system-wide kinds
    g_hookLog = nullptr;
}

// ---- repeated sends to a window of the same thread ----
// The first send to a window is remembered by its thread; the cases change the window after
// that and check that the next send follows the change.

LRESULT CALLBACK AnswerSix(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m >= WM_USER && m < WM_APP) return 6;
    return DefWindowProcA(h, m, w, l);
}

HHOOK g_caseHook = nullptr;
std::vector<LRESULT> g_returns;  // what WH_CALLWNDPROCRET saw of the WM_USER messages

LRESULT CALLBACK ReplacingHook(int code, WPARAM w, LPARAM l) {
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (cwp->message == WM_USER + 1)
        SetWindowLongPtrA(cwp->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnswerSix));
    return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK DestroyingHook(int code, WPARAM w, LPARAM l) {
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (cwp->message == WM_USER + 2) DestroyWindow(cwp->hwnd);
    return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK ReturnHook(int code, WPARAM w, LPARAM l) {
    auto* ret = reinterpret_cast<CWPRETSTRUCT*>(l);
    if (ret->message >= WM_USER && ret->message < WM_APP) g_returns.push_back(ret->lResult);
    return CallNextHookEx(nullptr, code, w, l);
}

TEST_F(Queue, RepeatedSendsFollowChangesToTheWindow) {
    struct Case {
        const char* what;
        // Runs after two sends reached the window h; may set the handler.
        std::function<void(HWND&)> change;
        LRESULT want;         // the answer to a last WM_USER + 1
        DWORD wantError;      // GetLastError after it (0: untouched)
        std::vector<LRESULT> wantReturns;  // what a WH_CALLWNDPROCRET hook saw
    };
    const Case cases[] = {
        {"destroyed by its own procedure in an earlier send",
         [this](HWND& h) {
             handler = [](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
                 if (m != WM_USER + 2) return 5;
                 DestroyWindow(w);
                 // The procedure goes on after its window is gone; so does the send.
                 EXPECT_FALSE(IsWindow(w));
                 EXPECT_EQ(SendMessageA(w, WM_USER + 3, 0, 0), 0);
                 return 8;
             };
             EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 8);
         },
         0, ERROR_INVALID_WINDOW_HANDLE, {}},
        {"procedure replaced",
         [](HWND& h) { SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnswerSix)); }, 6, 0,
         {}},
        {"procedure replaced by itself",
         [this](HWND& h) {
             handler = [](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
                 if (m == WM_USER + 2) SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnswerSix));
                 return 5;
             };
             EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 5);
         },
         6, 0, {}},
        {"hook installed that replaces the procedure",
         [](HWND&) { g_caseHook = SetWindowsHookExA(WH_CALLWNDPROC, ReplacingHook, nullptr, 0); }, 6, 0, {}},
        {"destroyed by a hook before its procedure ran",
         [](HWND& h) {
             g_caseHook = SetWindowsHookExA(WH_CALLWNDPROC, DestroyingHook, nullptr, 0);
             SendMessageA(h, WM_USER + 2, 0, 0);
             EXPECT_FALSE(IsWindow(h));
         },
         0, ERROR_INVALID_WINDOW_HANDLE, {}},
        {"return hook installed by the procedure",
         [this](HWND& h) {
             handler = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                 if (m == WM_USER + 2) g_caseHook = SetWindowsHookExA(WH_CALLWNDPROCRET, ReturnHook, nullptr, 0);
                 return m == WM_USER + 2 ? 9 : 5;
             };
             EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 9);
         },
         5, 0, {9, 5}},
        {"old handle of a slot a new window took",
         [this](HWND& h) {
             const uint32_t slot = plat::HandleSlot(HandleValue(h));
             DestroyWindow(h);
             HWND again = nullptr;
             for (int i = 0; i < 70000 && !again; ++i) {
                 HWND n = make();
                 ASSERT_TRUE(n);
                 if (plat::HandleSlot(HandleValue(n)) == slot) again = n;
             }
             ASSERT_TRUE(again);
             ASSERT_NE(again, h);
             EXPECT_EQ(SendMessageA(again, WM_USER + 1, 0, 0), 5);
             EXPECT_EQ(SendMessageA(again, WM_USER + 1, 0, 0), 5);
             rec.clear();
             // h is left for the last send: it must not reach the new window.
         },
         0, ERROR_INVALID_WINDOW_HANDLE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND h = make();
        handler = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; };
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 5);
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 5);
        g_returns.clear();
        c.change(h);
        const size_t before = rec.size();
        SetLastError(0);
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), c.want);
        EXPECT_EQ(GetLastError(), c.wantError);
        if (c.wantError) {
            EXPECT_EQ(rec.size(), before);  // no procedure ran
        }
        EXPECT_EQ(g_returns, c.wantReturns);
        if (g_caseHook) UnhookWindowsHookEx(g_caseHook);
        g_caseHook = nullptr;
        plat::test::destroyWindows(made);
    }
}

std::atomic<bool> g_childInside{false};
std::atomic<bool> g_parentGone{false};

// Answers 7; WM_USER + 2 waits until the test destroyed the window's parent.
LRESULT CALLBACK WaitingChild(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 2) {
        g_childInside = true;
        while (!g_parentGone) std::this_thread::yield();
        return 3;
    }
    if (m >= WM_USER && m < WM_APP) return 7;
    return DefWindowProcA(h, m, w, l);
}

TEST_F(Queue, RepeatedSendsToAWindowAnotherThreadDestroyed) {
    // A worker's child of a GUI window dies with its parent, on the GUI thread: once between
    // the worker's sends, once while the worker runs its procedure in a send.
    ASSERT_TRUE(plat::test::registerTestClass("QueueWaitingChild", WaitingChild));
    g_childInside = false;
    g_parentGone = false;
    std::atomic<LRESULT> inside{-1};
    Worker worker([&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
        if (m == WM_USER + 50) {  // a child of window l, sent to twice
            HWND c = CreateWindowExA(0, "QueueWaitingChild", "", WS_CHILD, 0, 0, 5, 5, reinterpret_cast<HWND>(l),
                                     nullptr, nullptr, nullptr);
            const bool answered = SendMessageA(c, WM_USER, 0, 0) == 7 && SendMessageA(c, WM_USER, 0, 0) == 7;
            return answered ? reinterpret_cast<LRESULT>(c) : 0;
        }
        if (m == WM_USER + 51) {  // 1 when a send to window l fails as one to a dead window
            SetLastError(0);
            const LRESULT r = SendMessageA(reinterpret_cast<HWND>(l), WM_USER, 0, 0);
            return r == 0 && GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? 1 : 0;
        }
        if (m == WM_USER + 52) inside = SendMessageA(reinterpret_cast<HWND>(l), WM_USER + 2, 0, 0);
        return 0;
    });
    auto childOf = [&](HWND parent) {
        return reinterpret_cast<HWND>(SendMessageA(worker.hwnd(), WM_USER + 50, 0, reinterpret_cast<LPARAM>(parent)));
    };

    HWND parent = make();
    HWND child = childOf(parent);
    ASSERT_TRUE(child);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(SendMessageA(worker.hwnd(), WM_USER + 51, 0, reinterpret_cast<LPARAM>(child)), 1);

    parent = make();
    child = childOf(parent);
    ASSERT_TRUE(child);
    ASSERT_TRUE(PostMessageA(worker.hwnd(), WM_USER + 52, 0, reinterpret_cast<LPARAM>(child)));
    EXPECT_TRUE(plat::test::pumpUntil([] { return g_childInside.load(); }, 60000));
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    g_parentGone = true;
    EXPECT_TRUE(plat::test::pumpUntil([&] { return inside.load() != -1; }, 60000));
    EXPECT_EQ(inside.load(), 3);
    EXPECT_EQ(SendMessageA(worker.hwnd(), WM_USER + 51, 0, reinterpret_cast<LPARAM>(child)), 1);
}

TEST_F(Queue, InSendMessageFollowsNestedSendsOfBothKinds) {
    // A send from another thread whose handler sends twice to a window of its own thread:
    // inside those InSendMessage is false, and true again once each returned.
    HWND target = make();
    HWND local = make();
    std::vector<int> seen;
    handler = [&](HWND w, UINT, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(InSendMessage() ? 1 : 0);
        if (w == target)
            for (int i = 0; i < 2; ++i) {
                SendMessageA(local, WM_USER + 61, 0, 0);
                seen.push_back(InSendMessage() ? 1 : 0);
            }
        return 0;
    };
    std::thread t([target] { SendMessageA(target, WM_USER + 60, 0, 0); });
    EXPECT_TRUE(plat::test::pumpUntil([&] { return seen.size() == 5; }, 60000));
    t.join();
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_FALSE(InSendMessage());
}

}  // namespace
