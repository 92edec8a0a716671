// Internal state of the message core, shared by its sources and by the windowing module that
// builds on it (paint, geometry, focus). Nothing here is part of the program's API.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/handles.h"
#include "win/user.h"

namespace plat::uc {

struct ThreadQueue;

struct WndClass {
    std::string name;
    win::ATOM atom = 0;
    win::UINT style = 0;
    win::WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    win::HINSTANCE inst = nullptr;
    win::HICON icon = nullptr;
    win::HICON iconSm = nullptr;
    win::HCURSOR cursor = nullptr;
    win::HBRUSH brush = nullptr;
    std::string menuName;
    std::vector<uint8_t> extra;
    int windows = 0;  // live windows of the class
};

enum class WndState { Creating, Alive, Destroying, Dead };

struct Window {
    win::HWND self = nullptr;
    std::shared_ptr<WndClass> cls;
    win::DWORD style = 0;
    win::DWORD exStyle = 0;
    win::HWND parent = nullptr;  // null for top-level and message-only windows
    win::HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<win::HWND> children;  // z-order, top first
    win::RECT rect{};                 // in parent client coordinates (screen for top-level)
    win::RECT client{};               // client area in window coordinates
    std::string text;
    win::WNDPROC proc = nullptr;
    win::LONG_PTR userData = 0;
    win::LONG_PTR id = 0;
    win::HINSTANCE inst = nullptr;
    std::vector<uint8_t> extra;
    std::vector<std::pair<std::string, win::HANDLE>> props;
    std::shared_ptr<ThreadQueue> queue;
    win::DWORD threadId = 0;
    WndState state = WndState::Creating;
    std::shared_ptr<void> wmState;  // the windowing module's state of this window
    // The procedure a send calls: `proc` until the window is Dead, then null. Whoever writes
    // `proc` or `state` (under wmMutex) calls publishSendProcLocked; sends read it without the
    // lock.
    std::atomic<win::WNDPROC> sendProc{nullptr};
};

// Brings w.sendProc up to date with w.proc and w.state; under wmMutex (or before the window is
// in the table).
inline void publishSendProcLocked(Window& w) {
    w.sendProc.store(w.state != WndState::Dead ? w.proc : nullptr, std::memory_order_release);
}

// The window table and its one mutex. The mutex guards every field of every Window (sends
// read sendProc without it), the class and atom tables and the top-level lists. Window
// procedures never run under it.
std::mutex& wmMutex();
HandleTable<Window>& windowTable();
// Top-level windows in z-order (top first) and message-only windows; under wmMutex.
std::vector<win::HWND>& topLevels();
std::vector<win::HWND>& messageOnlyWindows();

// The record of a handle, or null. With aliveOnly, null from the start of destruction on.
std::shared_ptr<Window> findWindow(win::HWND h, bool aliveOnly = false);

// ---- queues ----
struct SentMessage {
    win::HWND hwnd = nullptr;
    win::UINT msg = 0;
    win::WPARAM wParam = 0;
    win::LPARAM lParam = 0;
    std::function<win::LRESULT()> call;  // a marshalled call instead of a window message
    std::mutex mu;          // guards the four fields below
    win::LRESULT result = 0;
    bool done = false;
    bool notify = false;    // nobody waits (SendNotifyMessage, or the sender gave up)
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    win::HWND hwnd = nullptr;
    win::UINT_PTR id = 0;
    win::UINT period = 0;
    win::TIMERPROC proc = nullptr;
    uint64_t due = 0;  // IClock milliseconds
};

struct Hook {
    win::HHOOK handle = nullptr;
    int type = 0;
    win::HOOKPROC proc = nullptr;
};

struct ThreadQueue {
    win::DWORD tid = 0;
    bool gui = false;
    std::mutex mu;
    std::condition_variable cv;
    bool wakeFlag = false;
    bool alive = true;
    std::deque<win::MSG> posted;
    std::deque<win::MSG> input;
    // Messages posted with plat::PostIdleMessage: taken once posted and input are empty.
    std::deque<win::MSG> idle;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;  // newest first
    // hooks.size(), and the hooks of each type (index type & 15); read without mu, as a send
    // asks per message.
    std::atomic<int> hookCount{0};
    std::atomic<int> hooksOfType[16] = {};

    // Wakes the owning thread out of its wait (takes mu).
    void wake();
};

// Queue of the calling thread (created on first use).
const std::shared_ptr<ThreadQueue>& currentQueue();
// Queue of a thread, or null when that thread has none; the GUI queue always exists.
std::shared_ptr<ThreadQueue> queueOfThread(win::DWORD tid);
std::shared_ptr<ThreadQueue> guiQueue();
win::DWORD currentThreadId();

// Blocks the calling thread until its queue is woken or timeoutMs real ms passed. A GUI
// thread's wait also ends when the frame set below is due.
void waitOnQueue(ThreadQueue& q, uint32_t timeoutMs);
// The compositor's next frame (plat::hostTickMs, 0 for none): the GUI thread's waits end at
// that time, so a frame held back to keep 60 a second is presented without a wake-up thread
// of its own.
void setGuiFrameWake(uint64_t hostMs);
// Real milliseconds to wait for a timer due at dueMs (IClock), bounded for fake clocks.
uint32_t waitSliceFor(bool haveDue, uint64_t dueMs);

// Sends hwnd a message on the calling (owning) thread: WH_CALLWNDPROC hooks, the current
// window procedure, WH_CALLWNDPROCRET hooks. Returns 0 for a window that is gone.
win::LRESULT sendLocal(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam,
                       bool fromOtherThread = false);
// The same with the window's record already looked up (null: the window is gone).
win::LRESULT sendLocal(const std::shared_ptr<Window>& w, win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                       win::LPARAM lParam, bool fromOtherThread);
// Runs the incoming sends of q (the calling thread's queue); returns how many ran.
int processIncomingSends(ThreadQueue& q);

// The calling thread forgets what its sends remembered of a window that is being removed.
void forgetSentWindow(uint32_t handleValue);

// The hook procedure running now on the calling thread (innermost), or null, and the queue
// whose hook it is: CallNextHookEx goes on from it when its caller passes no (or a stale) hook
// handle, as Windows ignores it.
struct RunningHook {
    win::HHOOK handle = nullptr;
    ThreadQueue* queue = nullptr;
};
RunningHook& runningHook();

// Timers of a window die with it.
void killWindowTimers(win::HWND hwnd, const std::shared_ptr<ThreadQueue>& q);

// Called when a thread's queue goes away: its windows are removed without messages.
void dropThreadWindows(win::DWORD tid);

// Atoms shared by class names and registered message names (0xC000-0xFFFF).
win::ATOM addAtom(const std::string& name);
win::ATOM findAtom(const std::string& name);

// ASCII-only case-insensitive equality (GBK bytes compare exactly).
bool equalsNoCase(const std::string& a, const std::string& b);

// Extension points for the windowing module; all optional.
struct Extension {
    // DefWindowProcA asks first; true when it handled the message and set *result.
    std::function<bool(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT*)> defWindowProc;
    // Message retrieval asks for a WM_PAINT after posted messages, input and WM_QUIT.
    std::function<bool(win::DWORD tid, win::HWND filter, win::MSG* out)> nextPaint;
    // GetQueueStatus: a window of the thread waits for WM_PAINT, or the screen for a frame
    // that is due.
    std::function<bool(win::DWORD tid)> paintWaiting;
    // TranslateMessage (keyboard translation); false when nothing was generated.
    std::function<bool(const win::MSG*)> translate;
    // Cursor position stamped on queued messages (screen coordinates).
    std::function<win::POINT()> cursorPos;
    // Input kept outside the queue (host events, injected input): called on the GUI thread at
    // message retrieval and before its waits, to move what is due into ThreadQueue::input.
    std::function<void()> feedInput;
    // Earliest IClock time at which feedInput has work without new input (mouse hover, caret
    // blink); false when none. Waits and the test clock stepping honour it like a timer.
    std::function<bool(uint64_t*)> inputDue;
    // An input message was taken out of ThreadQueue::input (the key state follows the queue).
    std::function<void(const win::MSG&)> inputTaken;
    // DefWindowProcA asks this before defWindowProc: the input defaults (cursor, wheel, IME
    // characters, context menu, mouse activation).
    std::function<bool(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT*)> inputDefWindowProc;
    // Shows a window created with WS_VISIBLE, after WM_CREATE, WM_SIZE and WM_MOVE.
    std::function<void(win::HWND)> showOnCreate;
    // Called during DestroyWindow after the owned windows are gone and before WM_DESTROY:
    // hides the window and moves activation, focus and capture away from it.
    std::function<void(win::HWND)> destroying;
    // SetParent moved a window (from oldParent, null for a top-level one; its rectangle was
    // oldRect there): the window manager repaints the old and the new place.
    std::function<void(win::HWND, win::HWND oldParent, const win::RECT& oldRect)> reparented;
};
Extension& extension();

// Removes w from its parent's children or the top-level lists; under wmMutex.
void unlinkWindowLocked(Window& w);

// The class of a name or atom, or null; under wmMutex.
std::shared_ptr<WndClass> findClassLocked(win::LPCSTR name);

// Counts a posted message dropped for a dead window.
void countDropped(win::UINT msg);

}  // namespace plat::uc
