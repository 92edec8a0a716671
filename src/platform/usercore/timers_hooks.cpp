// Timers (run off IClock, synthesised as WM_TIMER when the queue is empty) and thread hooks.
#include <atomic>

#include "plat/clock.h"
#include "usercore/usercore_internal.h"

using namespace win;

namespace plat::uc {

namespace {

std::atomic<UINT_PTR> g_nextThreadTimer{0x7FF0};

struct HookRec {
    std::shared_ptr<ThreadQueue> queue;
    int type = 0;
    HOOKPROC proc = nullptr;
};

HandleTable<HookRec>& hookTable() {
    static auto* t = new HandleTable<HookRec>;
    return *t;
}

UINT clampElapse(UINT ms) {
    if (ms < USER_TIMER_MINIMUM) return USER_TIMER_MINIMUM;
    if (ms > USER_TIMER_MAXIMUM) return USER_TIMER_MAXIMUM;
    return ms;
}

}  // namespace

void killWindowTimers(HWND hwnd, const std::shared_ptr<ThreadQueue>& q) {
    if (!q) return;
    std::lock_guard<std::mutex> lk(q->mu);
    auto& v = q->timers;
    for (auto it = v.begin(); it != v.end();)
        it = it->hwnd == hwnd ? v.erase(it) : it + 1;
}

}  // namespace plat::uc

using namespace plat::uc;

namespace win {

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC fn) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = findWindow(hwnd, true);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window of another thread of the process may be given a timer; it lives in the
        // window's queue, and its WM_TIMER arrives in the window's own thread.
        q = w->queue;
    } else {
        q = currentQueue();
    }
    uint64_t due = plat::clock().tickMs() + clampElapse(elapseMs);
    UINT_PTR result = 0;
    bool isNew = true;
    {
        std::lock_guard<std::mutex> lk(q->mu);
        // An existing timer of the same window and id restarts from now.
        for (auto& t : q->timers)
            if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
                t.period = clampElapse(elapseMs);
                t.proc = fn;
                t.due = due;
                result = hwnd ? (id ? id : 1) : id;
                isNew = false;
                break;
            }
        if (isNew) {
            Timer t;
            t.hwnd = hwnd;
            t.id = hwnd ? id : g_nextThreadTimer.fetch_add(1);
            t.period = clampElapse(elapseMs);
            t.proc = fn;
            t.due = due;
            q->timers.push_back(t);
            result = hwnd ? (id ? id : 1) : t.id;
        }
    }
    // A thread waiting without a due timer must look again.
    if (q != currentQueue()) q->wake();
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = findWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->queue;
    } else {
        q = currentQueue();
    }
    std::lock_guard<std::mutex> lk(q->mu);
    for (auto it = q->timers.begin(); it != q->timers.end(); ++it)
        if (it->hwnd == hwnd && it->id == id) {
            q->timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC fn, HINSTANCE, DWORD threadId) {
    if (idHook != WH_CALLWNDPROC && idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROCRET) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!fn) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    auto q = threadId == 0 ? currentQueue() : queueOfThread(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto rec = std::make_shared<HookRec>();
    rec->queue = q;
    rec->type = idHook;
    rec->proc = fn;
    uint32_t v = hookTable().insert(rec);
    if (!v) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HHOOK h = HandleFromValue<HHOOK>(v);
    std::lock_guard<std::mutex> lk(q->mu);
    q->hooks.insert(q->hooks.begin(), Hook{h, idHook, fn});
    q->hooksOfType[idHook & 15].fetch_add(1, std::memory_order_release);
    q->hookCount.store(int(q->hooks.size()), std::memory_order_release);
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto rec = hookTable().remove(HandleValue(hook));
    if (!rec) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(rec->queue->mu);
    auto& v = rec->queue->hooks;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->handle == hook) {
            rec->queue->hooksOfType[it->type & 15].fetch_sub(1, std::memory_order_release);
            v.erase(it);
            break;
        }
    rec->queue->hookCount.store(int(v.size()), std::memory_order_release);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    plat::uc::RunningHook& running = plat::uc::runningHook();
    // The usual call, from the running hook when its queue has no other: there is no next hook,
    // and neither the hook table nor the queue's lock is needed to know it.
    if (running.handle && (!hook || hook == running.handle) &&
        running.queue->hookCount.load(std::memory_order_acquire) <= 1)
        return 0;
    auto rec = hookTable().get(HandleValue(hook));
    if (!rec) {
        // Windows ignores the handle: go on from the hook that is running.
        hook = running.handle;
        rec = hookTable().get(HandleValue(hook));
    }
    if (!rec) return 0;
    HOOKPROC next = nullptr;
    HHOOK nextHandle = nullptr;
    {
        std::lock_guard<std::mutex> lk(rec->queue->mu);
        auto& v = rec->queue->hooks;
        bool after = false;
        for (auto& h : v) {
            if (after && h.type == rec->type) {
                next = h.proc;
                nextHandle = h.handle;
                break;
            }
            if (h.handle == hook) after = true;
        }
    }
    if (!next) return 0;
    const plat::uc::RunningHook outer = running;
    running = plat::uc::RunningHook{nextHandle, rec->queue.get()};
    const LRESULT r = next(code, wParam, lParam);
    running = outer;
    return r;
}

}  // namespace win
