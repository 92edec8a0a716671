// A window on a thread of its own that pumps until WM_QUIT. fn answers every message from
// WM_USER up and the extra messages named at construction; the rest go to DefWindowProcA.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "win/kernel.h"
#include "win/user.h"

namespace plat_test {

// Runs a window and its message loop on a dedicated thread, so that a test can send and post to it
// from outside. The constructor starts the thread and spins until run has published the window
// handle and thread id. Messages then go from the loop through WndProc to fn_, which runs on that
// thread. The destructor ends the loop and joins, so whatever fn_ refers to must outlive the
// object.
class WindowThread {
public:
    using Proc = std::function<win::LRESULT(win::HWND, win::UINT, win::WPARAM, win::LPARAM)>;

    explicit WindowThread(Proc fn, std::initializer_list<win::UINT> extra = {})
        : fn_(std::move(fn)), extra_(extra) {
        thread_ = std::thread([this] { run(); });
        while (!ready_) std::this_thread::yield();
    }
    ~WindowThread() {
        win::PostThreadMessageA(tid_, win::WM_QUIT, 0, 0);
        thread_.join();
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    win::HWND hwnd() const { return hwnd_; }
    win::DWORD tid() const { return tid_; }

private:
    static win::LRESULT CALLBACK WndProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
        // Still null for messages that arrive during CreateWindowExA, because run stores the
        // pointer only afterwards; those take the default path.
        auto* self = reinterpret_cast<WindowThread*>(win::GetWindowLongPtrA(h, win::GWLP_USERDATA));
        if (self && self->answers(m)) return self->fn_(h, m, w, l);
        return win::DefWindowProcA(h, m, w, l);
    }
    bool answers(win::UINT m) const {
        if (m >= win::WM_USER) return true;
        for (win::UINT e : extra_)
            if (e == m) return true;
        return false;
    }
    void run() {
        // Registered once per process and shared by the instances, since a class name can't be
        // registered twice.
        static const win::ATOM atom = [] {
            win::WNDCLASSA wc{};
            wc.lpfnWndProc = WndProc;
            wc.lpszClassName = "TestWindowThread";
            return win::RegisterClassA(&wc);
        }();
        hwnd_ = win::CreateWindowExA(0, win::MAKEINTATOM(atom), "", 0, 0, 0, 0, 0, win::HWND_MESSAGE,
                                     nullptr, nullptr, nullptr);
        win::SetWindowLongPtrA(hwnd_, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
        tid_ = win::GetCurrentThreadId();
        // Must come after hwnd_ and tid_ are written: both are plain fields, and this atomic store
        // is what makes them visible to the constructor's thread.
        ready_ = true;
        win::MSG m;
        while (win::GetMessageA(&m, nullptr, 0, 0) > 0) win::DispatchMessageA(&m);
        win::DestroyWindow(hwnd_);
    }

    Proc fn_;
    std::vector<win::UINT> extra_;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    win::HWND hwnd_ = nullptr;
    win::DWORD tid_ = 0;
};

}  // namespace plat_test
