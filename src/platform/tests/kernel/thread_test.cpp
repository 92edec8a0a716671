#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "plat/test_clock.h"
#include "win/kernel.h"

using namespace win;

namespace {

uint64_t HostMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The thread's state letter and its count of context switches, from /proc; false while the
// thread is unknown.
bool ThreadState(long tid, char* state, long* switches) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[256];
    *state = 0;
    *switches = 0;
    while (fgets(line, sizeof line, f)) {
        long n = 0;
        char c = 0;
        if (sscanf(line, "State: %c", &c) == 1) *state = c;
        else if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) *switches += n;
        else if (sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) *switches += n;
    }
    fclose(f);
    return *state != 0;
}

// Waits (host time, at most 10 s) until the thread `tid` has announced itself and sleeps in
// the kernel in one long wait: asleep, and not woken once, for 100 ms on end. On a loaded
// machine a fixed pause does not guarantee that a new thread has reached its wait before the
// test moves the fake clock, and a thread seen asleep once may only be waiting for a lock on
// its way there.
void WaitUntilBlocked(const std::atomic<long>& tid) {
    const uint64_t end = HostMs() + 10000;
    long heldSwitches = -1;
    uint64_t heldSince = 0;
    while (HostMs() < end) {
        char state = 0;
        long switches = 0;
        const long t = tid.load();
        if (t != 0 && ThreadState(t, &state, &switches) && state == 'S') {
            if (switches != heldSwitches) {
                heldSwitches = switches;
                heldSince = HostMs();
            } else if (HostMs() - heldSince >= 100) {
                return;
            }
        } else {
            heldSwitches = -1;
        }
        usleep(1000);
    }
}

TEST(CriticalSection, IsRecursiveAndTryEnterSeesTheOwner) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
    auto otherTry = [&] {
        BOOL got = FALSE;
        std::thread t([&] {
            got = TryEnterCriticalSection(&cs);
            if (got) LeaveCriticalSection(&cs);
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherTry());
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(otherTry());  // still held once
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(otherTry());
    DeleteCriticalSection(&cs);
}

struct EventCase {
    BOOL manual, initial;
    const char* ops;       // s = SetEvent, r = ResetEvent, w = wait 0 ms
    const char* results;   // per 'w': o = WAIT_OBJECT_0, t = WAIT_TIMEOUT
};

TEST(Event, ManualAndAutoReset) {
    const EventCase cases[] = {
        {FALSE, FALSE, "w", "t"},       {FALSE, TRUE, "ww", "ot"},       {FALSE, FALSE, "sww", "ot"},
        {TRUE, FALSE, "sww", "oo"},     {TRUE, TRUE, "wrw", "ot"},       {FALSE, FALSE, "ssww", "ot"},
        {TRUE, FALSE, "srw", "t"},      {FALSE, TRUE, "rsw", "o"},
    };
    for (const auto& c : cases) {
        HANDLE ev = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(ev, nullptr);
        std::string got;
        for (const char* p = c.ops; *p; ++p) {
            if (*p == 's') {
                EXPECT_TRUE(SetEvent(ev));
            } else if (*p == 'r') {
                EXPECT_TRUE(ResetEvent(ev));
            }
            if (*p == 'w') got += WaitForSingleObject(ev, 0) == WAIT_OBJECT_0 ? 'o' : 't';
        }
        EXPECT_EQ(got, c.results) << "manual " << c.manual << " initial " << c.initial << " ops " << c.ops;
        EXPECT_TRUE(CloseHandle(ev));
    }
}

TEST(Event, NamedEventsAreSharedInTheProcess) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "zq-test-event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "zq-test-event");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(a, b);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    HANDLE c = CreateEventA(nullptr, TRUE, FALSE, "zq-test-event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the name went with its last handle
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    CloseHandle(c);
}

struct ThreadArgs {
    HANDLE go;
    std::atomic<int>* ran;
};

DWORD WaitThenReturn(LPVOID p) {
    auto* a = static_cast<ThreadArgs*>(p);
    WaitForSingleObject(a->go, INFINITE);
    ++*a->ran;
    return 7;
}

TEST(Thread, HandleIsSignalledWhenTheThreadEnds) {
    std::atomic<int> ran{0};
    ThreadArgs args{CreateEventA(nullptr, TRUE, FALSE, nullptr), &ran};
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &args, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    SetEvent(args.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(CloseHandle(t));
    EXPECT_FALSE(CloseHandle(t));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
    CloseHandle(args.go);
}

TEST(Thread, ClosingTheHandleOfARunningThreadOnlyDropsIt) {
    std::atomic<int> ran{0};
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Args {
        HANDLE go, done;
        std::atomic<int>* ran;
    } args{go, done, &ran};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            WaitForSingleObject(a->go, INFINITE);
            ++*a->ran;
            SetEvent(a->done);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_TRUE(CloseHandle(t));
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    // The thread may still be finishing; give it a moment before its events go.
    Sleep(10);
    CloseHandle(go);
    CloseHandle(done);
}

TEST(Thread, SuspendedStartExitThreadAndTerminate) {
    static std::atomic<int> started{0};
    started = 0;
    unsigned id = 0;
    uintptr_t h = _beginthreadex(
        nullptr, 0,
        [](void*) -> unsigned {
            ++started;
            ExitThread(42);
        },
        nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(h, 0u);
    HANDLE t = reinterpret_cast<HANDLE>(h);
    EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(t);

    // TerminateThread never kills: the handle stays unsignalled until the thread returns.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE w = CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE); }, go,
        0, nullptr);
    EXPECT_TRUE(SetThreadPriority(w, THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetThreadPriority(w), THREAD_PRIORITY_IDLE);
    EXPECT_TRUE(TerminateThread(w, 9));
    EXPECT_EQ(WaitForSingleObject(w, 20), WAIT_TIMEOUT);
    GetExitCodeThread(w, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(go);
    // An idle-priority thread runs only when little else wants the processor: on a loaded
    // machine that can take a long while (the bound is against a hang only).
    EXPECT_EQ(WaitForSingleObject(w, 180000), WAIT_OBJECT_0);
    GetExitCodeThread(w, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);  // its own return value
    CloseHandle(w);
    CloseHandle(go);
}

TEST(Wait, MultipleObjectsAnyAndAll) {
    HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // lowest index wins
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // the auto-reset event was taken
    HANDLE bad[] = {a, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFC))};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Wait, MutexIsRecursiveForItsOwner) {
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    CloseHandle(m);
}

// Under the fake clock a sleep or a timed wait ends when the test advances past its end,
// and never takes longer than it would on the host clock.
TEST(FakeClockWaits, SleepAndTimeoutsFollowTheFakeClock) {
    plat::test::useFakeClock(0);
    std::atomic<bool> woke{false};
    uint64_t t0 = HostMs();
    std::atomic<long> sleeperTid{0}, waiterTid{0};
    std::thread sleeper([&] {
        sleeperTid = syscall(SYS_gettid);
        Sleep(60000);
        woke = true;
    });
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> waitResult{0xFFFF};
    std::thread waiter([&] {
        waiterTid = syscall(SYS_gettid);
        waitResult = WaitForSingleObject(ev, 30000);
    });
    WaitUntilBlocked(sleeperTid);
    WaitUntilBlocked(waiterTid);
    EXPECT_FALSE(woke.load());
    plat::test::advanceClock(30000);
    waiter.join();
    EXPECT_EQ(waitResult.load(), WAIT_TIMEOUT);
    EXPECT_FALSE(woke.load());
    plat::test::advanceClock(30000);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_LT(HostMs() - t0, 10000u);

    // Nobody advances: the wait is bounded by the host clock.
    t0 = HostMs();
    EXPECT_EQ(WaitForSingleObject(ev, 50), WAIT_TIMEOUT);
    EXPECT_GE(HostMs() - t0, 45u);
    CloseHandle(ev);
    plat::test::restoreHostClock();
}

struct InterlockedCase {
    LONG start;
    LONG (*op)(LONG volatile*);
    LONG result, after;
};

TEST(Interlocked, OperationsReturnWindowsValues) {
    const InterlockedCase cases[] = {
        {0, [](LONG volatile* p) { return InterlockedIncrement(p); }, 1, 1},
        {0x7FFFFFFF, [](LONG volatile* p) { return InterlockedIncrement(p); }, INT32_MIN, INT32_MIN},
        {1, [](LONG volatile* p) { return InterlockedDecrement(p); }, 0, 0},
        {5, [](LONG volatile* p) { return InterlockedExchange(p, 9); }, 5, 9},
        {5, [](LONG volatile* p) { return InterlockedExchangeAdd(p, -2); }, 5, 3},
        {5, [](LONG volatile* p) { return InterlockedCompareExchange(p, 8, 5); }, 5, 8},
        {5, [](LONG volatile* p) { return InterlockedCompareExchange(p, 8, 4); }, 5, 5},
    };
    for (const auto& c : cases) {
        LONG v = c.start;
        EXPECT_EQ(c.op(&v), c.result);
        EXPECT_EQ(v, c.after);
    }
    LONG counter = 0;
    std::thread ts[4];
    for (auto& t : ts)
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
