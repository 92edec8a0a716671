// Threads over pthreads. Every thread runs detached; its handle is a kernel object that is
// signalled when the thread ends, so closing the handle of a running thread only drops it.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "kernel/kobject.h"
#include "kernel/waits.h"
#include "plat/clock.h"
#include "win/kernel.h"

namespace plat {

namespace {

// Starts threads and answers the Windows thread calls on them. StartThread creates a ThreadObject,
// makes a handle for it and passes a StartBlock to Trampoline, which runs the body on the new
// pthread and ends in ThreadFinish. ThreadFinish stores the exit code, marks the object finished
// and wakes the waiters. Once the handle exists, the object's changing state is shared by the
// thread and whoever holds the handle, so it is touched under WaitMutex(). Thread ids come from
// one counter that starts at 1, which leaves 0 to mean that no id has been given yet.
std::atomic<uint32_t> g_nextThreadId{1};

class ThreadObject final : public Waitable {
public:
    explicit ThreadObject(uint32_t id) : id_(id) {}
    KernelKind kind() const override { return KernelKind::Thread; }
    bool signalledLocked() const override { return finished_; }

    uint32_t id() const { return id_; }
    // All below are guarded by WaitMutex().
    bool finished_ = false;
    win::DWORD exitCode_ = win::STILL_ACTIVE;
    // Trampoline holds the body back while this is above 0. It is looked at only before the body
    // starts.
    uint32_t suspend_ = 0;
    int priority_ = win::THREAD_PRIORITY_NORMAL;
    // Set by the first TerminateThread on an unfinished thread, so its message is printed once. It
    // does not signal the object.
    bool abandoned_ = false;
    // Stays 0 until Trampoline fills it in; SetThreadPriority reads 0 as "not started yet".
    pid_t kernelTid_ = 0;

private:
    uint32_t id_;
};

// Carries the start data through the single pointer of pthread_create. Trampoline deletes it;
// StartThread does so only when no thread was created.
struct StartBlock {
    std::shared_ptr<ThreadObject> self;
    std::function<win::DWORD()> body;
};

thread_local uint32_t t_threadId = 0;
// Not an owner: the shared_ptr inside Trampoline keeps the object alive while the body runs. Null
// on threads that StartThread did not create.
thread_local ThreadObject* t_self = nullptr;

void ApplyPriority(pid_t tid, int priority) {
    // Only IDLE reaches the kernel scheduler. A tid of 0 must be turned away because
    // sched_setscheduler would take it as the calling thread.
    if (priority != win::THREAD_PRIORITY_IDLE || tid == 0) return;
    sched_param p{};
    p.sched_priority = 0;
    // Best effort: a refusal (or a thread that has just ended) changes nothing.
    (void)sched_setscheduler(tid, SCHED_IDLE, &p);
}

void ThreadFinish(ThreadObject* t, win::DWORD code) {
    std::lock_guard<std::mutex> lk(WaitMutex());
    // The first call wins, so an exit code once stored is never overwritten.
    if (t->finished_) return;
    t->exitCode_ = code;
    t->finished_ = true;
    NotifyWaitersLocked();
}

void* Trampoline(void* p) {
    StartBlock* sb = static_cast<StartBlock*>(p);
    std::shared_ptr<ThreadObject> self = sb->self;
    std::function<win::DWORD()> body = std::move(sb->body);
    delete sb;
    t_threadId = self->id();
    t_self = self.get();
    {
        // Publishing the tid and reading priority_ under one lock leaves no gap: a
        // SetThreadPriority call either comes earlier and is picked up here, or comes later and
        // finds the tid.
        std::unique_lock<std::mutex> lk(WaitMutex());
        self->kernelTid_ = static_cast<pid_t>(syscall(SYS_gettid));
        ApplyPriority(self->kernelTid_, self->priority_);
        // With CREATE_SUSPENDED the count starts at 1 and ResumeThread ends this wait; otherwise
        // it is already 0.
        WaitUntil(lk, win::INFINITE, [&] { return self->suspend_ == 0; });
    }
    win::DWORD code = body();
    ThreadFinish(self.get(), code);
    t_self = nullptr;
    return nullptr;
}

std::shared_ptr<ThreadObject> ThreadOf(win::HANDLE h) {
    return GetKernelObject<ThreadObject>(h, KernelKind::Thread);
}

}  // namespace

uint32_t CurrentThreadId() {
    // A thread not created by StartThread, such as the main one, gets its id when it first asks.
    // Trampoline sets t_threadId before the body runs, so a started thread sees the id its creator
    // was given.
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

namespace {

win::HANDLE StartThread(size_t stackSize, std::function<win::DWORD()> body, win::DWORD flags,
                        win::DWORD* threadId) {
    auto self = std::make_shared<ThreadObject>(g_nextThreadId.fetch_add(1));
    // Done before the handle and the thread exist, so no lock is needed yet.
    if (flags & win::CREATE_SUSPENDED) self->suspend_ = 1;
    win::HANDLE h = NewKernelHandle(self);
    if (!h) {
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        long page = sysconf(_SC_PAGESIZE);
        // At least 64 KB, then rounded up to whole pages: with 4096-byte pages, 70000 becomes 18
        // pages, or 73728 bytes.
        size_t sz = stackSize < 65536 ? 65536 : stackSize;
        sz = (sz + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        pthread_attr_setstacksize(&attr, sz);
    }
    auto* sb = new StartBlock{self, std::move(body)};
    pthread_t th;
    int rc = pthread_create(&th, &attr, Trampoline, sb);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete sb;
        // The handle was made before the thread, so it has to be taken back here; left in place,
        // it would name a thread that never finishes.
        KernelHandles().remove(win::HandleValue(h));
        win::SetLastError(rc == EAGAIN ? win::ERROR_NOT_ENOUGH_MEMORY : win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (threadId) *threadId = self->id();
    return h;
}

}  // namespace
}  // namespace plat

namespace win {

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::StartThread(stackSize, [start, param] { return start(param); }, flags, threadId);
}

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*start)(void*), void* arg, unsigned initFlags,
                         unsigned* threadId) {
    if (!start) {
        errno = EINVAL;
        return 0;
    }
    DWORD id = 0;
    HANDLE h = plat::StartThread(stackSize, [start, arg] { return static_cast<DWORD>(start(arg)); },
                                 initFlags, &id);
    if (threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

void ExitThread(DWORD code) {
    // pthread_exit does not return into Trampoline, so the exit code must be stored and the
    // waiters woken before it is called.
    if (plat::t_self) plat::ThreadFinish(plat::t_self, code);
    plat::t_self = nullptr;
    pthread_exit(nullptr);
}

void _endthreadex(unsigned code) { ExitThread(code); }

BOOL GetExitCodeThread(HANDLE thread, DWORD* code) {
    if (!code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == GetCurrentThread()) {
        *code = STILL_ACTIVE;
        return TRUE;
    }
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(plat::WaitMutex());
    *code = t->finished_ ? t->exitCode_ : STILL_ACTIVE;
    return TRUE;
}

DWORD ResumeThread(HANDLE thread) {
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> lk(plat::WaitMutex());
    DWORD prev = t->suspend_;
    // Returns the count before the call: going from 1 to 0 returns 1 and wakes Trampoline, while a
    // count already at 0 stays there and returns 0.
    if (t->suspend_ > 0 && --t->suspend_ == 0) plat::NotifyWaitersLocked();
    return prev;
}

DWORD GetCurrentThreadId() { return plat::CurrentThreadId(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetThreadId(HANDLE thread) {
    if (thread == GetCurrentThread()) return plat::CurrentThreadId();
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return t->id();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    // Accepts -2 to 2 and the two extreme levels; 3, for example, is refused.
    if (priority != THREAD_PRIORITY_IDLE && (priority < -2 || priority > 2) &&
        priority != THREAD_PRIORITY_TIME_CRITICAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == GetCurrentThread()) {
        // A thread without a ThreadObject has nowhere to record the level, but it is still applied
        // to the kernel thread.
        if (plat::t_self) {
            std::lock_guard<std::mutex> lk(plat::WaitMutex());
            plat::t_self->priority_ = priority;
        }
        plat::ApplyPriority(static_cast<pid_t>(syscall(SYS_gettid)), priority);
        return TRUE;
    }
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(plat::WaitMutex());
    t->priority_ = priority;
    // A thread that has not started yet applies it itself when it starts.
    if (!t->finished_ && t->kernelTid_ != 0) plat::ApplyPriority(t->kernelTid_, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (thread == GetCurrentThread()) {
        if (!plat::t_self) return THREAD_PRIORITY_NORMAL;
        std::lock_guard<std::mutex> lk(plat::WaitMutex());
        return plat::t_self->priority_;
    }
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> lk(plat::WaitMutex());
    return t->priority_;
}

BOOL TerminateThread(HANDLE thread, DWORD code) {
    auto t = plat::ThreadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lk(plat::WaitMutex());
        // Nothing here ends the thread or sets finished_, so waiters stay blocked until the body
        // ends by itself, and the code passed in appears only in the message.
        if (!t->finished_ && !t->abandoned_) {
            t->abandoned_ = true;
            first = true;
        }
    }
    if (first)
        std::fprintf(stderr, "TerminateThread: thread %u (code %u) cannot be stopped; it runs on until it returns\n",
                     t->id(), code);
    return TRUE;
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (plat::clock().isFake()) {
        std::unique_lock<std::mutex> lk(plat::WaitMutex());
        // The predicate is never true, so only the timeout can end this wait.
        plat::WaitUntil(lk, ms, [] { return false; }, false);
        return;
    }
    // Taken as a plain number, INFINITE would end after about 49.7 days. pause() returns after a
    // signal handler has run, hence the loop.
    if (ms == INFINITE) {
        for (;;) pause();
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the next round sleeps only
    // the rest. 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

}  // namespace win
