// Waits, CloseHandle, critical sections, events, mutexes and interlocked operations.
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "kernel/kobject.h"
#include "kernel/waits.h"
#include "plat/clock.h"
#include "win/kernel.h"

namespace plat {

namespace {

// Waits, events, mutexes and interlocked operations are built on one process-wide mutex and one
// condition variable. A wait evaluates its predicate under WaitMutex, sleeps on WaitCv and looks
// again after each wake-up; when the predicate holds, it acquires the object before letting the
// lock go. Code that changes a signal state does so under the same mutex and then notifies all
// waiters, since one condition variable serves every object. Named objects live in a separate map
// with its own lock, and critical sections bypass all of this by using a pthread mutex stored
// inside the caller's structure.
std::condition_variable& WaitCv() {
    static auto* cv = new std::condition_variable();  // outlives static destructors
    return *cv;
}

// Set per thread by SetThreadWaitService and run by that thread's own waits when they ask for
// serving.
thread_local std::function<void()> t_waitService;

// Without this listener a move of the fake clock would not wake sleepers, and a fake time-out
// would go unseen until the host deadline. It is registered once, on the first wait under a fake
// clock.
void EnsureClockListener() {
    static std::once_flag once;
    std::call_once(once, [] { addClockListener([] { NotifyWaiters(); }); });
}

}  // namespace

std::mutex& WaitMutex() {
    static auto* mu = new std::mutex();
    return *mu;
}

// Taking and dropping the mutex before notifying closes a gap: a waiter that has just found its
// predicate false still holds the lock, so the notification cannot fall between its test and its
// sleep. The caller must not hold WaitMutex, which is not recursive; holders use
// NotifyWaitersLocked.
void NotifyWaiters() {
    { std::lock_guard<std::mutex> lk(WaitMutex()); }
    WaitCv().notify_all();
}

void NotifyWaitersLocked() { WaitCv().notify_all(); }

void SetThreadWaitService(std::function<void()> service) { t_waitService = std::move(service); }

// The caller passes lk locked and gets it back locked for either result, so it can act on what
// ready() found before another thread changes it. ready() runs with the lock held and must not
// take WaitMutex itself.
bool WaitUntil(std::unique_lock<std::mutex>& lk, uint32_t ms, const std::function<bool()>& ready, bool serve) {
    using Steady = std::chrono::steady_clock;
    const bool infinite = ms == win::INFINITE;
    const Steady::time_point hostEnd = Steady::now() + std::chrono::milliseconds(infinite ? 0 : ms);
    const bool fake = clock().isFake();
    // The time-out runs on both clocks and the first to expire ends the wait. With ms 500 and a
    // fake tick of 1000, it ends at fake tick 1500 or after 500 ms of real time.
    const uint64_t fakeEnd = fake ? clock().tickMs() + ms : 0;
    if (fake) EnsureClockListener();
    for (;;) {
        // The predicate is tested before the deadline, so ms 0 works as a poll: one look, then a
        // time-out.
        if (ready()) return true;
        if (!infinite) {
            if (Steady::now() >= hostEnd) return false;
            // isFake() is asked again because the clock may have changed since the wait began; the
            // fake deadline means nothing against a real tick count.
            if (fake && clock().isFake() && clock().tickMs() >= fakeEnd) return false;
        }
        if (serve && t_waitService) {
            // Serve the thread's pending work, then look again before sleeping. A short
            // sleep bounds the time a wake-up posted meanwhile can go unnoticed.
            lk.unlock();
            // The service runs unlocked, so it may itself signal objects or wait.
            t_waitService();
            lk.lock();
            // The state may have changed while the lock was released, by the service or by another
            // thread.
            if (ready()) return true;
            auto until = Steady::now() + std::chrono::milliseconds(10);
            // The last sleep is cut to the time left: with 4 ms to go it lasts 4 ms, not 10.
            if (!infinite && hostEnd < until) until = hostEnd;
            WaitCv().wait_until(lk, until);
        } else if (infinite) {
            WaitCv().wait(lk);
        } else {
            WaitCv().wait_until(lk, hostEnd);
        }
    }
}

// Test and acquisition share one hold of the lock. Setting an auto-reset event wakes all its
// waiters, but the first to get the lock clears the signal and the others go back to sleep.
bool Waitable::wait(uint32_t ms) {
    std::unique_lock<std::mutex> lk(WaitMutex());
    bool ok = WaitUntil(lk, ms, [this] { return signalledLocked(); });
    if (ok) acquireLocked();
    return ok;
}

namespace {

// ---- events and mutexes --------------------------------------------------------------------
class EventObject final : public Waitable {
public:
    EventObject(bool manual, bool initial) : manual_(manual), signalled_(initial) {}
    KernelKind kind() const override { return KernelKind::Event; }
    bool signalledLocked() const override { return signalled_; }
    void acquireLocked() override {
        // A successful wait consumes an auto-reset event; a manual one stays set until it is
        // reset.
        if (!manual_) signalled_ = false;
    }
    void set(bool on) { signalled_ = on; }
    bool manual() const { return manual_; }

private:
    bool manual_;
    bool signalled_;
};

// A recursive mutex whose fields are guarded by WaitMutex. A thread that waits on it twice has
// count_ 2 and must release twice before another thread can own it.
class MutexObject final : public Waitable {
public:
    KernelKind kind() const override { return KernelKind::Mutex; }
    // This must run on the waiting thread, because the current thread id decides whether a held
    // mutex counts as signalled for its owner.
    bool signalledLocked() const override { return count_ == 0 || owner_ == CurrentThreadId(); }
    void acquireLocked() override {
        owner_ = CurrentThreadId();
        ++count_;
    }
    bool releaseLocked() {
        if (count_ == 0 || owner_ != CurrentThreadId()) return false;
        if (--count_ == 0) owner_ = 0;
        return true;
    }

private:
    uint32_t owner_ = 0;
    uint32_t count_ = 0;
};

// Named objects of this process: name -> object (kept while any handle is open).
std::map<std::string, std::weak_ptr<KernelObject>>& NamedObjects() {
    static auto* m = new std::map<std::string, std::weak_ptr<KernelObject>>();
    return *m;
}
// Guards NamedObjects() and is separate from WaitMutex.
std::mutex g_namedMu;

// The returned reference keeps the object alive through a wait even if another thread closes the
// handle meanwhile.
std::shared_ptr<Waitable> GetWaitable(win::HANDLE h) {
    auto obj = KernelHandles().get(win::HandleValue(h));
    if (!obj || !obj->waitable()) return nullptr;
    return std::dynamic_pointer_cast<Waitable>(obj);
}

// Creates or opens a named object; fresh() builds a new one.
template <class T, class F>
win::HANDLE CreateNamed(const char* name, KernelKind kind, F fresh) {
    std::shared_ptr<KernelObject> obj;
    bool existed = false;
    if (name && *name) {
        std::lock_guard<std::mutex> lk(g_namedMu);
        // Dropping dead entries keeps the map from growing and frees their names for objects of
        // another kind.
        std::erase_if(NamedObjects(), [](const auto& kv) { return kv.second.expired(); });
        auto& slot = NamedObjects()[name];
        obj = slot.lock();
        // All kinds share one name space: creating a mutex under the name of a living event fails
        // here.
        if (obj && obj->kind() != kind) {
            win::SetLastError(win::ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!obj) {
            obj = fresh();
            // The map holds a weak reference, so obj has to keep the new object alive until the
            // handle is made.
            slot = obj;
        } else {
            existed = true;
        }
    } else {
        obj = fresh();
    }
    win::HANDLE h = NewKernelHandle(obj);
    if (!h) {
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The last error is set on success too; CreateMutexA reads it to tell a new object from an
    // existing one.
    win::SetLastError(existed ? win::ERROR_ALREADY_EXISTS : win::ERROR_SUCCESS);
    return h;
}

// ---- critical sections ---------------------------------------------------------------------
pthread_mutex_t* CsMutex(win::CRITICAL_SECTION* cs) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->Opaque));
}
// The pthread mutex is built in place inside Opaque, so the build must stop if it does not fit or
// is misaligned.
static_assert(sizeof(pthread_mutex_t) <= sizeof(win::CRITICAL_SECTION::Opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(win::CRITICAL_SECTION));

}  // namespace
}  // namespace plat

namespace win {

using plat::KernelHandles;
using plat::WaitMutex;

BOOL CloseHandle(HANDLE h) {
    if (h == GetCurrentProcess() || h == GetCurrentThread()) return TRUE;  // pseudo handles
    auto obj = KernelHandles().remove(HandleValue(h));
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A named object's name goes with its last handle (the weak entry expires).
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    if (h == GetCurrentThread() || h == GetCurrentProcess()) {
        // Waiting for oneself never ends; honour the time-out.
        if (ms == INFINITE) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        Sleep(ms);
        return WAIT_TIMEOUT;
    }
    auto w = plat::GetWaitable(h);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return w->wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // All handles are resolved before the wait begins, so one bad handle fails the call with
    // nothing acquired.
    std::vector<std::shared_ptr<plat::Waitable>> objs;
    for (DWORD i = 0; i < count; ++i) {
        auto w = plat::GetWaitable(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(w));
    }
    std::unique_lock<std::mutex> lk(WaitMutex());
    DWORD which = 0;
    bool ok = plat::WaitUntil(lk, ms, [&] {
        if (waitAll) {
            for (auto& o : objs)
                if (!o->signalledLocked()) return false;
            return true;
        }
        // The lowest signalled index wins: if objects 1 and 3 are both ready, object 1 is acquired
        // and WAIT_OBJECT_0 + 1 returned.
        for (DWORD i = 0; i < count; ++i)
            if (objs[i]->signalledLocked()) {
                which = i;
                return true;
            }
        return false;
    });
    if (!ok) return WAIT_TIMEOUT;
    if (waitAll) {
        // Nothing is taken until all objects are ready in the same look, so a waiting thread does
        // not sit on part of the set.
        for (auto& o : objs) o->acquireLocked();
        return WAIT_OBJECT_0;
    }
    objs[which]->acquireLocked();
    return WAIT_OBJECT_0 + which;
}

// ---- critical sections ---------------------------------------------------------------------
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the owning thread can enter again; each entry needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t* m = new (cs->Opaque) pthread_mutex_t;
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(plat::CsMutex(cs)); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return pthread_mutex_trylock(plat::CsMutex(cs)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(plat::CsMutex(cs)); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(plat::CsMutex(cs)); }

// ---- events --------------------------------------------------------------------------------
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    // The builder runs just for a new object. An existing named event keeps its own reset mode and
    // state, whatever is passed here.
    return plat::CreateNamed<plat::EventObject>(name, plat::KernelKind::Event, [&] {
        return std::make_shared<plat::EventObject>(manualReset != FALSE, initialState != FALSE);
    });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    std::shared_ptr<plat::KernelObject> obj;
    if (name) {
        std::lock_guard<std::mutex> lk(plat::g_namedMu);
        auto it = plat::NamedObjects().find(name);
        if (it != plat::NamedObjects().end()) obj = it->second.lock();
    }
    // An unknown name, an expired object and an object of another kind all give the same error.
    if (!obj || obj->kind() != plat::KernelKind::Event) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return plat::NewKernelHandle(obj);
}

namespace {
BOOL ChangeEvent(HANDLE h, int how) {  // 1 set, 0 reset, 2 pulse
    auto ev = plat::GetKernelObject<plat::EventObject>(h, plat::KernelKind::Event);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock<std::mutex> lk(WaitMutex());
    if (how == 0) {
        ev->set(false);
        return TRUE;
    }
    ev->set(true);
    plat::NotifyWaitersLocked();
    if (how == 2) {
        // Let the waiters that are already blocked see the signal, then clear it.
        lk.unlock();
        SwitchToThread();
        lk.lock();
        ev->set(false);
    }
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE h) { return ChangeEvent(h, 1); }
BOOL ResetEvent(HANDLE h) { return ChangeEvent(h, 0); }
BOOL PulseEvent(HANDLE h) { return ChangeEvent(h, 2); }

// ---- mutexes -------------------------------------------------------------------------------
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    HANDLE h = plat::CreateNamed<plat::MutexObject>(name, plat::KernelKind::Mutex,
                                                    [] { return std::make_shared<plat::MutexObject>(); });
    // Initial ownership is ignored when the name already existed; the caller then has to wait for
    // the mutex like anyone else.
    if (h && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
        auto m = plat::GetKernelObject<plat::MutexObject>(h, plat::KernelKind::Mutex);
        std::lock_guard<std::mutex> lk(WaitMutex());
        m->acquireLocked();
    }
    return h;
}

BOOL ReleaseMutex(HANDLE h) {
    auto m = plat::GetKernelObject<plat::MutexObject>(h, plat::KernelKind::Mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(WaitMutex());
    if (!m->releaseLocked()) {
        SetLastError(288);  // ERROR_NOT_OWNER
        return FALSE;
    }
    // A nested release notifies as well; the waiters then find count_ still above zero and sleep
    // again.
    plat::NotifyWaitersLocked();
    return TRUE;
}

// ---- interlocked ---------------------------------------------------------------------------
LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Returns the old value, unlike InterlockedIncrement: with 5 stored, adding 1 returns 5 here and 6
// there.
LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the found value into comparand; on a match the two were
    // equal, so comparand holds the old value either way.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // the value found
}
PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

}  // namespace win
