// Per-thread queues: posting, retrieval in the Windows order, dispatch, waiting.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "plat/backend.h"
#include "kernel/waits.h"
#include "win/kernel.h"
#include "plat/clock.h"
#include "usercore/usercore_internal.h"

using namespace win;

namespace plat::uc {

namespace {

constexpr size_t kQueueLimit = 100000;

// Set and read on the GUI thread only (the compositor runs there); atomic for the checkers.
std::atomic<uint64_t> g_frameWakeMs{0};

std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<DWORD, std::weak_ptr<ThreadQueue>>& registry() {
    static auto* m = new std::map<DWORD, std::weak_ptr<ThreadQueue>>;
    return *m;
}

void wakeAllQueues() {
    std::vector<std::shared_ptr<ThreadQueue>> qs;
    {
        std::lock_guard<std::mutex> lk(registryMutex());
        for (auto& [tid, wq] : registry())
            if (auto q = wq.lock()) qs.push_back(q);
    }
    for (auto& q : qs) q->wake();
}

// A fake clock that moves must wake every waiting thread: timers may be due now.
void ensureClockListener() {
    static int id = addClockListener([] { wakeAllQueues(); });
    (void)id;
}

void registerQueue(const std::shared_ptr<ThreadQueue>& q) {
    ensureClockListener();
    std::lock_guard<std::mutex> lk(registryMutex());
    registry()[q->tid] = q;
}

// Answers a send once; a later answer (the procedure's return after ReplyMessage) is ignored.
void completeSend(SentMessage& sm, LRESULT result) {
    std::shared_ptr<ThreadQueue> sender;
    {
        std::lock_guard<std::mutex> lk(sm.mu);
        if (sm.notify || !sm.sender || sm.done) return;
        sm.result = result;
        sm.done = true;
        sender = sm.sender;
    }
    sender->wake();
}

// A worker's queue goes away with its thread: waiting senders get 0, its windows vanish.
void retireQueue(const std::shared_ptr<ThreadQueue>& q) {
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        q->alive = false;
        pending.swap(q->incoming);
        q->posted.clear();
        q->idle.clear();
        q->timers.clear();
    }
    for (auto& sm : pending) completeSend(*sm, 0);
    {
        std::lock_guard<std::mutex> lk(registryMutex());
        auto it = registry().find(q->tid);
        if (it != registry().end() && it->second.lock() == q) registry().erase(it);
    }
    dropThreadWindows(q->tid);
}

// The windows of this thread that its sends reached last, so that a send to one of them takes
// neither the window table's lock nor a reference to the record. An entry holds the record; a
// send that runs the procedure takes that reference out of the entry for the time of the call
// (a window destroyed meanwhile is freed when the call is over, as on the general path) and
// puts it back when the window still lives. The handle's slot picks the entry.
struct SendCache {
    struct Entry {
        uint32_t value = 0;
        std::shared_ptr<Window> w;
        ThreadQueue* queue = nullptr;  // the window's queue, which is the thread's
    };
    static constexpr uint32_t kEntries = 4;
    Entry entries[kEntries];
    Entry& of(uint32_t value) { return entries[HandleSlot(value) % kEntries]; }
};
thread_local SendCache* t_sendCache = nullptr;  // made by the first send to a window of the thread
thread_local bool t_sendCacheClosed = false;    // the thread is ending: nothing is remembered now

// The thread ends: its cache lets go of the records (the table still holds the live ones).
void closeSendCache() {
    t_sendCacheClosed = true;
    SendCache* c = t_sendCache;
    t_sendCache = nullptr;
    delete c;
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        closeSendCache();
        if (q && !q->gui) retireQueue(q);
    }
};
thread_local QueueHolder t_queue;

// Message time and position of the last retrieved message.
thread_local DWORD t_msgTime = 0;
thread_local POINT t_msgPos{0, 0};

// The sends and dispatches running on this thread, innermost first, chained through the frames
// of the functions that run them; each says whether its message came from another thread.
struct SendFrame;
thread_local SendFrame* t_sendTop = nullptr;
struct SendFrame {
    explicit SendFrame(bool fromOther) : fromOtherThread(fromOther), outer(t_sendTop) { t_sendTop = this; }
    ~SendFrame() { t_sendTop = outer; }
    SendFrame(const SendFrame&) = delete;
    SendFrame& operator=(const SendFrame&) = delete;
    const bool fromOtherThread;
    SendFrame* const outer;
};
// The sends from other threads being run on this thread (innermost last); null for a
// marshalled call, which ReplyMessage must not answer.
thread_local std::vector<std::shared_ptr<SentMessage>> t_receiving;
thread_local int t_hookDepth[16] = {};
thread_local RunningHook t_runningHook;

// Moves host and injected input into the GUI queue (the GUI thread only).
void feedInputNow() {
    if (auto& f = extension().feedInput) f();
}

POINT cursorNow() {
    auto& f = extension().cursorPos;
    return f ? f() : POINT{0, 0};
}

bool rangeMatches(UINT msg, UINT mn, UINT mx) {
    if (mn == 0 && mx == 0) return true;
    return msg >= mn && msg <= mx;
}

bool windowMatches(HWND msgHwnd, HWND filter) {
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msgHwnd == nullptr;
    if (!filter) return true;
    return msgHwnd == filter || IsChild(filter, msgHwnd);
}

// A queued message whose window died since it was posted is dropped (and counted).
bool deadTarget(const MSG& m) {
    if (!m.hwnd) return false;
    return !findWindow(m.hwnd, true);
}

// Takes the first matching message of dq (q.mu held). A WM_QUIT whose window died becomes
// the thread's quit, as PostQuitMessage would make it, unless one is pending already.
bool takeQueued(ThreadQueue& q, std::deque<MSG>& dq, MSG* out, HWND filter, UINT mn, UINT mx, bool remove) {
    for (auto it = dq.begin(); it != dq.end();) {
        if (!windowMatches(it->hwnd, filter) || !rangeMatches(it->message, mn, mx)) {
            ++it;
            continue;
        }
        if (deadTarget(*it)) {
            if (it->message == WM_QUIT) {
                if (!q.quit) {
                    q.quit = true;
                    q.quitCode = static_cast<int>(static_cast<intptr_t>(it->wParam));
                }
            } else {
                countDropped(it->message);
            }
            it = dq.erase(it);
            continue;
        }
        *out = *it;
        if (remove) dq.erase(it);
        return true;
    }
    return false;
}

}  // namespace

void ThreadQueue::wake() {
    {
        std::lock_guard<std::mutex> lk(mu);
        wakeFlag = true;
    }
    if (gui)
        backend().wake();
    else
        cv.notify_all();
}

DWORD currentThreadId() { return plat::CurrentThreadId(); }

std::shared_ptr<ThreadQueue> guiQueue() {
    static std::shared_ptr<ThreadQueue>* q = [] {
        auto* p = new std::shared_ptr<ThreadQueue>(std::make_shared<ThreadQueue>());
        (*p)->gui = true;
        return p;
    }();
    return *q;
}

namespace {

// The GUI queue takes the main thread's id as soon as the main thread runs here, and the
// main thread answers cross-thread sends while it waits in the kernel's wait functions.
void bindGuiQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto q = guiQueue();
        q->tid = currentThreadId();
        registerQueue(q);
        SetThreadWaitService([] { processIncomingSends(*guiQueue()); });
    });
}

// Static initialisation runs on the main thread.
[[maybe_unused]] const bool g_guiBound = [] {
    if (plat::IsGuiThread()) bindGuiQueue();
    return true;
}();

}  // namespace

const std::shared_ptr<ThreadQueue>& currentQueue() {
    if (!t_queue.q) {
        if (plat::IsGuiThread()) {
            bindGuiQueue();
            t_queue.q = guiQueue();
        } else {
            auto q = std::make_shared<ThreadQueue>();
            q->tid = currentThreadId();
            registerQueue(q);
            t_queue.q = q;
        }
    }
    return t_queue.q;
}

std::shared_ptr<ThreadQueue> queueOfThread(DWORD tid) {
    if (tid == currentThreadId()) return currentQueue();
    std::lock_guard<std::mutex> lk(registryMutex());
    auto it = registry().find(tid);
    return it == registry().end() ? nullptr : it->second.lock();
}

void setGuiFrameWake(uint64_t hostMs) { g_frameWakeMs.store(hostMs, std::memory_order_relaxed); }

void waitOnQueue(ThreadQueue& q, uint32_t timeoutMs) {
    if (timeoutMs == 0) return;
    if (q.gui) {
        {
            std::lock_guard<std::mutex> lk(q.mu);
            if (q.wakeFlag) {
                q.wakeFlag = false;
                return;
            }
        }
        // A held-back frame shortens the wait to its time; once due, the wait ends at once
        // and the loop presents it.
        const uint64_t frame = g_frameWakeMs.load(std::memory_order_relaxed);
        if (frame) {
            const uint64_t now = hostTickMs();
            if (frame <= now) {
                g_frameWakeMs.store(0, std::memory_order_relaxed);
                return;
            }
            const uint64_t left = frame - now;
            if (left < timeoutMs) timeoutMs = static_cast<uint32_t>(left);
        }
        backend().waitEvents(timeoutMs);
        if (frame && hostTickMs() >= frame) g_frameWakeMs.store(0, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lk(q.mu);
        q.wakeFlag = false;
        return;
    }
    std::unique_lock<std::mutex> lk(q.mu);
    if (!q.wakeFlag) {
        if (timeoutMs == 0xFFFFFFFFu)
            q.cv.wait(lk, [&] { return q.wakeFlag; });
        else
            q.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return q.wakeFlag; });
    }
    q.wakeFlag = false;
}

uint32_t waitSliceFor(bool haveDue, uint64_t dueMs) {
    IClock& c = clock();
    // A fake clock moves only when a test advances it (which wakes every queue); the short
    // slice only guards against a missed wake.
    if (c.isFake()) return 50;
    if (!haveDue) return 0xFFFFFFFFu;
    uint64_t now = c.tickMs();
    if (dueMs <= now) return 0;
    uint64_t d = dueMs - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}

int processIncomingSends(ThreadQueue& q) {
    int n = 0;
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard<std::mutex> lk(q.mu);
            if (q.incoming.empty()) break;
            sm = q.incoming.front();
            q.incoming.pop_front();
        }
        ++n;
        LRESULT r = 0;
        t_receiving.push_back(sm->call ? nullptr : sm);
        if (sm->call) {
            SendFrame frame(true);
            r = sm->call();
        } else {
            auto w = findWindow(sm->hwnd);
            if (w && w->threadId == currentThreadId()) r = sendLocal(sm->hwnd, sm->msg, sm->wParam, sm->lParam, true);
        }
        t_receiving.pop_back();
        completeSend(*sm, r);
    }
    return n;
}

RunningHook& runningHook() { return t_runningHook; }

// Calls the first hook of a kind on the calling thread; false when there is none. A hook
// chain is not re-entered by the messages its own procedures send.
bool callHooks(int type, int code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto& q = currentQueue();
    // The common cases, without the lock: no hook of the kind, or its chain running already.
    if (q->hooksOfType[type & 15].load(std::memory_order_acquire) == 0 || t_hookDepth[type & 15] > 0) return false;
    HOOKPROC first = nullptr;
    HHOOK firstHandle = nullptr;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        for (auto& h : q->hooks)
            if (h.type == type) {
                first = h.proc;
                firstHandle = h.handle;
                break;
            }
    }
    if (!first) return false;
    ++t_hookDepth[type & 15];
    RunningHook& running = runningHook();
    const RunningHook outer = running;
    running = RunningHook{firstHandle, q.get()};
    LRESULT r = first(code, wParam, lParam);
    running = outer;
    --t_hookDepth[type & 15];
    if (result) *result = r;
    return true;
}

LRESULT sendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromOtherThread) {
    return sendLocal(findWindow(hwnd), hwnd, msg, wParam, lParam, fromOtherThread);
}

LRESULT sendLocal(const std::shared_ptr<Window>& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                  bool fromOtherThread) {
    WNDPROC proc = w ? w->sendProc.load(std::memory_order_acquire) : nullptr;
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    if (callHooks(WH_CALLWNDPROC, HC_ACTION, fromOtherThread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp), nullptr)) {
        // The procedure may have been replaced by the hook.
        if (WNDPROC now = w->sendProc.load(std::memory_order_acquire)) proc = now;
    }
    LRESULT r;
    {
        SendFrame frame(fromOtherThread);
        r = proc(hwnd, msg, wParam, lParam);
    }
    CWPRETSTRUCT ret{r, lParam, wParam, msg, hwnd};
    callHooks(WH_CALLWNDPROCRET, HC_ACTION, fromOtherThread ? 1 : 0, reinterpret_cast<LPARAM>(&ret), nullptr);
    return r;
}

namespace {

// Enters w, a window of the calling thread that a send just reached, into the thread's cache.
void rememberSentWindow(uint32_t value, std::shared_ptr<Window> w) {
    if (t_sendCacheClosed || !w->sendProc.load(std::memory_order_acquire)) return;
    if (!t_sendCache) t_sendCache = new SendCache;
    SendCache::Entry& e = t_sendCache->of(value);
    if (e.w == w) return;
    std::shared_ptr<Window> before = std::move(e.w);  // let go of after the entry is whole
    e.value = value;
    e.queue = w->queue.get();
    e.w = std::move(w);
    // Windows destroyed by another thread (a child of a window of that thread) are let go of
    // here, as the thread that destroyed them cannot reach this cache.
    for (auto& other : t_sendCache->entries)
        if (&other != &e && other.w && !other.w->sendProc.load(std::memory_order_acquire)) other = SendCache::Entry{};
}

// sendLocal for a send of this thread to a window of it that the cache knows: true with
// *result once the procedure ran, false when the general path has to take the send.
bool sendCached(uint32_t value, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    SendCache* const c = t_sendCache;
    if (!c) return false;
    SendCache::Entry& e = c->of(value);
    if (e.value != value || !e.w) return false;
    Window* const w = e.w.get();
    ThreadQueue* const q = e.queue;
    WNDPROC proc = w->sendProc.load(std::memory_order_acquire);
    if (!proc) return false;  // the general path reports the dead window
    std::shared_ptr<Window> held = std::move(e.w);  // keeps the record for the hooks and the call
    if (q->hooksOfType[WH_CALLWNDPROC].load(std::memory_order_acquire) != 0) {
        CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
        if (callHooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp), nullptr)) {
            // The procedure may have been replaced by the hook.
            if (WNDPROC now = w->sendProc.load(std::memory_order_acquire)) proc = now;
        }
    }
    LRESULT r;
    {
        SendFrame frame(false);
        r = proc(hwnd, msg, wParam, lParam);
    }
    // The cache outlives the call (it goes with the thread). A send made by the hook or the
    // procedure may have refilled or reused the entry; otherwise the record goes back while the
    // window lives.
    if (!e.w && e.value == value && w->sendProc.load(std::memory_order_acquire)) e.w = std::move(held);
    if (q->hooksOfType[WH_CALLWNDPROCRET].load(std::memory_order_acquire) != 0) {
        CWPRETSTRUCT ret{r, lParam, wParam, msg, hwnd};
        callHooks(WH_CALLWNDPROCRET, HC_ACTION, 0, reinterpret_cast<LPARAM>(&ret), nullptr);
    }
    *result = r;
    return true;
}

}  // namespace

void forgetSentWindow(uint32_t value) {
    SendCache* const c = t_sendCache;
    if (!c) return;
    SendCache::Entry& e = c->of(value);
    if (e.value != value) return;
    std::shared_ptr<Window> gone = std::move(e.w);
    e = SendCache::Entry{};
}

void dropThreadWindows(DWORD tid) {
    std::vector<std::shared_ptr<Window>> mine;
    windowTable().forEach([&](uint32_t, const std::shared_ptr<Window>& w) { mine.push_back(w); });
    std::vector<uint32_t> gone;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        for (auto& w : mine) {
            if (w->threadId != tid || w->state == WndState::Dead) continue;
            w->state = WndState::Dead;
            publishSendProcLocked(*w);
            unlinkWindowLocked(*w);
            if (w->cls) --w->cls->windows;
            gone.push_back(HandleValue(w->self));
        }
    }
    for (uint32_t v : gone) {
        windowTable().remove(v);
        forgetSentWindow(v);
    }
}

// Retrieval in the Windows order: sent messages (run here), posted messages, input, WM_QUIT,
// the idle messages (plat::PostIdleMessage), WM_PAINT, WM_TIMER. True when *out holds a message.
bool peekInternal(MSG* out, HWND filter, UINT mn, UINT mx, UINT flags) {
    auto q = currentQueue();
    bool remove = (flags & PM_REMOVE) != 0;
    processIncomingSends(*q);
    MSG m{};
    bool got = false;
    bool fromInput = false;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        got = takeQueued(*q, q->posted, &m, filter, mn, mx, remove);
    }
    if (!got && q->gui) feedInputNow();
    {
        std::lock_guard<std::mutex> lk(q->mu);
        // Host events may post as well as queue input (closing the host window posts WM_CLOSE).
        if (!got && q->gui) got = takeQueued(*q, q->posted, &m, filter, mn, mx, remove);
        if (!got) got = fromInput = takeQueued(*q, q->input, &m, filter, mn, mx, remove);
        if (!got && q->quit) {
            m = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(q->quitCode)), 0,
                    static_cast<DWORD>(clock().tickMs()), cursorNow()};
            if (remove) q->quit = false;
            got = true;
        }
        if (!got) got = takeQueued(*q, q->idle, &m, filter, mn, mx, remove);
    }
    if (!got && rangeMatches(WM_PAINT, mn, mx) && extension().nextPaint)
        got = extension().nextPaint(q->tid, filter, &m);
    if (!got && rangeMatches(WM_TIMER, mn, mx)) {
        uint64_t now = clock().tickMs();
        std::lock_guard<std::mutex> lk(q->mu);
        Timer* best = nullptr;
        for (auto& t : q->timers) {
            if (t.due > now || !windowMatches(t.hwnd, filter)) continue;
            if (!best || t.due < best->due) best = &t;
        }
        if (best) {
            m = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
                    static_cast<DWORD>(now), cursorNow()};
            // Missed periods are not queued: the next one counts from now.
            if (remove) best->due = now + best->period;
            got = true;
        }
    }
    if (!got) return false;
    if (fromInput && remove && extension().inputTaken) extension().inputTaken(m);
    callHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(&m), nullptr);
    if (remove) {
        t_msgTime = m.time;
        t_msgPos = m.pt;
    }
    *out = m;
    return true;
}

// Next due timer of the calling thread's queue.
bool nextDue(uint64_t* due) {
    auto q = currentQueue();
    bool have = false;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        for (auto& t : q->timers)
            if (!have || t.due < *due) {
                *due = t.due;
                have = true;
            }
    }
    uint64_t inDue = 0;
    if (q->gui && extension().inputDue && extension().inputDue(&inDue) && (!have || inDue < *due)) {
        *due = inDue;
        have = true;
    }
    return have;
}

bool postTo(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
            bool idle = false) {
    MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(clock().tickMs()), cursorNow()};
    {
        std::lock_guard<std::mutex> lk(q->mu);
        if (!q->alive) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return false;
        }
        std::deque<MSG>& to = idle ? q->idle : q->posted;
        if (to.size() >= kQueueLimit) {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true))
                std::fprintf(stderr, "PostMessage: queue of thread %u is full (%zu messages); message 0x%X refused\n",
                             q->tid, kQueueLimit, msg);
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        to.push_back(m);
    }
    q->wake();
    return true;
}

bool inCrossThreadSend() { return t_sendTop && t_sendTop->fromOtherThread; }

// System messages whose parameters point into the sender's memory: Windows runs them only
// as sends, and refuses to dispatch them to a window of another thread.
bool isSyncOnlyMessage(UINT msg) {
    switch (msg) {
    case 0x0001:  // WM_CREATE
    case 0x000C:  // WM_SETTEXT
    case 0x000D:  // WM_GETTEXT
    case 0x001A:  // WM_WININICHANGE
    case 0x001B:  // WM_DEVMODECHANGE
    case 0x0024:  // WM_GETMINMAXINFO
    case 0x002B:  // WM_DRAWITEM
    case 0x002C:  // WM_MEASUREITEM
    case 0x002D:  // WM_DELETEITEM
    case 0x0039:  // WM_COMPAREITEM
    case 0x0046:  // WM_WINDOWPOSCHANGING
    case 0x0047:  // WM_WINDOWPOSCHANGED
    case 0x004A:  // WM_COPYDATA
    case 0x004E:  // WM_NOTIFY
    case 0x0053:  // WM_HELP
    case 0x007C:  // WM_STYLECHANGING
    case 0x007D:  // WM_STYLECHANGED
    case 0x0081:  // WM_NCCREATE
    case 0x0083:  // WM_NCCALCSIZE
    case 0x0087:  // WM_GETDLGCODE
    case 0x00B0:  // EM_GETSEL
    case 0x00B2:  // EM_GETRECT
    case 0x00B3:  // EM_SETRECT
    case 0x00B4:  // EM_SETRECTNP
    case 0x00C2:  // EM_REPLACESEL
    case 0x00C4:  // EM_GETLINE
    case 0x00CB:  // EM_SETTABSTOPS
    case 0x0140:  // CB_GETEDITSEL
    case 0x0143:  // CB_ADDSTRING
    case 0x0145:  // CB_DIR
    case 0x0148:  // CB_GETLBTEXT
    case 0x014A:  // CB_INSERTSTRING
    case 0x014C:  // CB_FINDSTRING
    case 0x014D:  // CB_SELECTSTRING
    case 0x0152:  // CB_GETDROPPEDCONTROLRECT
    case 0x0158:  // CB_FINDSTRINGEXACT
    case 0x0180:  // LB_ADDSTRING
    case 0x0181:  // LB_INSERTSTRING
    case 0x0189:  // LB_GETTEXT
    case 0x018C:  // LB_SELECTSTRING
    case 0x018D:  // LB_DIR
    case 0x018F:  // LB_FINDSTRING
    case 0x0191:  // LB_GETSELITEMS
    case 0x0192:  // LB_SETTABSTOPS
    case 0x0198:  // LB_GETITEMRECT
    case 0x01A2:  // LB_FINDSTRINGEXACT
    case 0x0213:  // WM_NEXTMENU
    case 0x0214:  // WM_SIZING
    case 0x0216:  // WM_MOVING
    case 0x0220:  // WM_MDICREATE
    case 0x030C:  // WM_ASKCBFORMATNAME
        return true;
    default:
        return false;
    }
}

// Blocks until sm is answered, running the sends made to this thread meanwhile.
// timeoutMs 0xFFFFFFFF waits without limit. False on a time-out.
bool crossSend(const std::shared_ptr<ThreadQueue>& target, const std::shared_ptr<SentMessage>& sm,
               uint32_t timeoutMs, LRESULT* result) {
    auto me = currentQueue();
    {
        std::lock_guard<std::mutex> lk(sm->mu);
        sm->sender = me;
    }
    {
        std::lock_guard<std::mutex> lk(target->mu);
        if (!target->alive) {
            *result = 0;
            return true;
        }
        target->incoming.push_back(sm);
    }
    target->wake();
    if (target->gui) NotifyWaiters();
    uint64_t start = clock().tickMs();
    for (;;) {
        processIncomingSends(*me);
        {
            std::lock_guard<std::mutex> lk(sm->mu);
            if (sm->done) {
                *result = sm->result;
                return true;
            }
        }
        uint32_t slice = 0xFFFFFFFFu;
        if (timeoutMs != 0xFFFFFFFFu) {
            uint64_t now = clock().tickMs();
            if (now - start >= timeoutMs) {
                std::lock_guard<std::mutex> lk(target->mu);
                for (auto it = target->incoming.begin(); it != target->incoming.end(); ++it)
                    if (*it == sm) {
                        target->incoming.erase(it);
                        break;
                    }
                // Answered after all while we gave up? Keep the answer.
                std::lock_guard<std::mutex> lk2(sm->mu);
                if (sm->done) {
                    *result = sm->result;
                    return true;
                }
                sm->sender.reset();
                sm->notify = true;  // a late answer goes nowhere
                return false;
            }
            slice = static_cast<uint32_t>(timeoutMs - (now - start));
        }
        if (clock().isFake()) slice = 50;
        waitOnQueue(*me, slice);
    }
}

}  // namespace plat::uc

using namespace plat::uc;

namespace plat {

namespace {
// Whether the calling thread is the process's first thread, found once per thread (two system
// calls otherwise, and the paint and message loops ask on every message). A fork's child asks
// again: its one thread is then the first.
thread_local int t_isGuiThread = -1;
[[maybe_unused]] const int g_guiCacheForkReset = pthread_atfork(nullptr, nullptr, [] { t_isGuiThread = -1; });
}  // namespace

bool IsGuiThread() {
    if (t_isGuiThread < 0) t_isGuiThread = static_cast<pid_t>(syscall(SYS_gettid)) == getpid() ? 1 : 0;
    return t_isGuiThread == 1;
}

int ServiceIncomingSends() { return processIncomingSends(*currentQueue()); }

bool NextTimerDue(uint64_t* dueMs) {
    uint64_t d = 0;
    if (!nextDue(&d)) return false;
    if (dueMs) *dueMs = d;
    return true;
}

bool PostIdleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = findWindow(hwnd, true);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return postTo(w->queue, hwnd, msg, wParam, lParam, true);
}

LRESULT CallOnGuiThread(const std::function<LRESULT()>& fn) {
    if (IsGuiThread()) return fn();
    auto sm = std::make_shared<SentMessage>();
    sm->call = fn;
    LRESULT r = 0;
    crossSend(guiQueue(), sm, 0xFFFFFFFFu, &r);
    return r;
}

}  // namespace plat

namespace win {

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return postTo(currentQueue(), nullptr, msg, wParam, lParam) ? TRUE : FALSE;
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            tops = topLevels();
        }
        for (HWND h : tops)
            if (auto w = findWindow(h, true)) postTo(w->queue, h, msg, wParam, lParam);
        return TRUE;
    }
    auto w = findWindow(hwnd, true);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return postTo(w->queue, hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = queueOfThread(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return postTo(q, nullptr, msg, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    auto q = currentQueue();
    {
        std::lock_guard<std::mutex> lk(q->mu);
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->wake();
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return peekInternal(msg, hwnd, filterMin, filterMax, removeFlags) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !findWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto q = currentQueue();
    for (;;) {
        if (peekInternal(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
        uint64_t due = 0;
        bool have = nextDue(&due);
        waitOnQueue(*q, waitSliceFor(have, due));
    }
}

BOOL WaitMessage() {
    auto q = currentQueue();
    for (;;) {
        processIncomingSends(*q);
        if (q->gui) feedInputNow();
        uint64_t due = 0;
        bool have = nextDue(&due);
        {
            std::lock_guard<std::mutex> lk(q->mu);
            if (!q->posted.empty() || !q->input.empty() || !q->idle.empty() || q->quit) return TRUE;
        }
        if (have && due <= plat::clock().tickMs()) return TRUE;
        waitOnQueue(*q, waitSliceFor(have, due));
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<plat::Waitable>> objs;
    for (DWORD i = 0; i < count; ++i) {
        auto o = plat::KernelHandles().get(HandleValue(handles[i]));
        if (!o || !o->waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::static_pointer_cast<plat::Waitable>(o));
    }
    auto q = currentQueue();
    // The wait ends at ms on the host clock, or earlier once a fake clock passed ms.
    using Steady = std::chrono::steady_clock;
    const bool infinite = ms == INFINITE;
    const Steady::time_point hostEnd = Steady::now() + std::chrono::milliseconds(infinite ? 0 : ms);
    plat::IClock& c = plat::clock();
    const bool fake = c.isFake();
    const uint64_t fakeEnd = c.tickMs() + ms;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(plat::WaitMutex());
            if (waitAll && count) {
                bool all = true;
                for (auto& o : objs) all = all && o->signalledLocked();
                if (all) {
                    for (auto& o : objs) o->acquireLocked();
                    return WAIT_OBJECT_0;
                }
            } else {
                for (DWORD i = 0; i < count; ++i)
                    if (objs[i]->signalledLocked()) {
                        objs[i]->acquireLocked();
                        return WAIT_OBJECT_0 + i;
                    }
            }
        }
        processIncomingSends(*q);
        if (q->gui && (wakeMask & QS_INPUT)) feedInputNow();
        bool pending = false;
        uint64_t due = 0;
        bool haveDue = nextDue(&due);
        {
            std::lock_guard<std::mutex> lk(q->mu);
            if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!q->posted.empty() || q->quit)) pending = true;
            if ((wakeMask & QS_INPUT) && !q->input.empty()) pending = true;
            if ((wakeMask & QS_PAINT) && !q->idle.empty()) pending = true;
        }
        if ((wakeMask & QS_TIMER) && haveDue && due <= c.tickMs()) pending = true;
        if (pending) return WAIT_OBJECT_0 + count;
        if (!infinite && (Steady::now() >= hostEnd || (fake && c.tickMs() >= fakeEnd))) return WAIT_TIMEOUT;
        // Kernel objects do not wake a message queue: look again every few milliseconds.
        waitOnQueue(*q, 5);
    }
}

DWORD GetQueueStatus(UINT flags) {
    auto q = currentQueue();
    if (q->gui && (flags & QS_INPUT)) feedInputNow();
    DWORD status = 0;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        if (!q->posted.empty() || q->quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        for (const MSG& m : q->input) {
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= QS_KEY;
            else if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) status |= QS_MOUSEMOVE;
            else status |= QS_MOUSEBUTTON;
        }
        if (!q->incoming.empty()) status |= QS_SENDMESSAGE;
        if (!q->idle.empty()) status |= QS_PAINT;  // idle messages rank with the painting
    }
    uint64_t due = 0;
    if ((flags & QS_TIMER) && nextDue(&due) && due <= plat::clock().tickMs()) status |= QS_TIMER;
    if ((flags & QS_PAINT) && extension().paintWaiting && extension().paintWaiting(q->tid)) status |= QS_PAINT;
    status &= flags;
    return status << 16 | status;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    auto& f = extension().translate;
    return f && f(msg) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure this thread registered for that timer is ever called.
        auto q = currentQueue();
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> lk(q->mu);
            for (auto& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(plat::clock().tickMs()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto w = findWindow(msg->hwnd);
    const WNDPROC proc = w ? w->sendProc.load(std::memory_order_acquire) : nullptr;
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->threadId != currentThreadId()) {
        // Only the owning thread runs a window procedure here, whatever the message.
        SetLastError(isSyncOnlyMessage(msg->message) ? ERROR_MESSAGE_SYNC_ONLY : ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    SendFrame frame(false);
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            tops = topLevels();
        }
        for (HWND h : tops)
            if (IsWindow(h)) SendMessageA(h, msg, wParam, lParam);
        return 0;
    }
    const uint32_t value = HandleValue(hwnd);
    LRESULT r = 0;
    if (sendCached(value, hwnd, msg, wParam, lParam, &r)) return r;
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->threadId == currentThreadId()) {
        r = sendLocal(w, hwnd, msg, wParam, lParam, false);
        rememberSentWindow(value, std::move(w));
        return r;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    crossSend(w->queue, sm, 0xFFFFFFFFu, &r);
    return r;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            PDWORD_PTR result) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LRESULT r = 0;
    if (w->threadId == currentThreadId()) {
        r = sendLocal(hwnd, msg, wParam, lParam, false);
    } else {
        auto sm = std::make_shared<SentMessage>();
        sm->hwnd = hwnd;
        sm->msg = msg;
        sm->wParam = wParam;
        sm->lParam = lParam;
        if (!crossSend(w->queue, sm, timeoutMs == 0xFFFFFFFFu ? 0xFFFFFFFEu : timeoutMs, &r)) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
    }
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->threadId == currentThreadId()) {
        sendLocal(hwnd, msg, wParam, lParam, false);
        return TRUE;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->notify = true;
    {
        std::lock_guard<std::mutex> lk(w->queue->mu);
        if (!w->queue->alive) return FALSE;
        w->queue->incoming.push_back(sm);
    }
    w->queue->wake();
    if (w->queue->gui) plat::NotifyWaiters();
    return TRUE;
}

BOOL InSendMessage() { return inCrossThreadSend() ? TRUE : FALSE; }

DWORD InSendMessageEx(LPVOID) {
    if (!inCrossThreadSend()) return ISMEX_NOSEND;
    if (t_receiving.empty() || !t_receiving.back()) return ISMEX_SEND;
    SentMessage& sm = *t_receiving.back();
    std::lock_guard<std::mutex> lk(sm.mu);
    return (sm.notify && !sm.done ? ISMEX_NOTIFY : ISMEX_SEND) | (sm.done ? ISMEX_REPLIED : 0);
}

BOOL ReplyMessage(LRESULT result) {
    if (t_receiving.empty() || !t_receiving.back()) return FALSE;
    completeSend(*t_receiving.back(), result);
    return TRUE;
}

LONG GetMessageTime() { return static_cast<LONG>(t_msgTime); }

DWORD GetMessagePos() {
    return static_cast<DWORD>(MAKELONG(static_cast<unsigned>(t_msgPos.x), static_cast<unsigned>(t_msgPos.y)));
}

}  // namespace win
