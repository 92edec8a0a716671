/*
 * Posts window messages after a delay and paces a view's work. PostMessageAfter hands each message
 * to one background thread, started on first use, which sleeps until the earliest due time and
 * then posts. QuoteFrameGate shares nothing with that thread: it asks for one idle message and
 * tells its caller to work now or wait for it. The caller must report finished work through Done,
 * or the gate stays pending.
 */
#include "public/delayedpost.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

using namespace win;

namespace {

// One thread posts the messages that are due; it ends with the program.
class DelayedPoster {
public:
    DelayedPoster() : thread_([this] { Run(); }) {}
    ~DelayedPoster() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    DelayedPoster(const DelayedPoster&) = delete;
    DelayedPoster& operator=(const DelayedPoster&) = delete;

    void Add(HWND window, UINT message, WPARAM wParam, LPARAM lParam, unsigned delayMs) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            due_.push_back(Due{Clock::now() + std::chrono::milliseconds(delayMs), window, message, wParam, lParam});
        }
        wake_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        Clock::time_point at;
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stop_) {
            if (due_.empty()) {
                wake_.wait(hold);
                continue;
            }
            // Among equal due times the one added first goes out first, as min_element returns the
            // first minimum.
            auto first = std::min_element(due_.begin(), due_.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
            if (Clock::now() < first->at) {
                const Clock::time_point at = first->at;  // the list may grow (and move) meanwhile
                wake_.wait_until(hold, at);
                continue;
            }
            Due d = *first;
            due_.erase(first);
            // The copy is posted with the lock released, so Add on another thread is not held up.
            hold.unlock();
            const bool posted = PostMessageA(d.window, d.message, d.wParam, d.lParam) != 0;
            const bool alive = posted || IsWindow(d.window);
            hold.lock();
            if (!posted && alive) {
                d.at = Clock::now() + std::chrono::milliseconds(5);
                due_.push_back(d);
            }
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Due> due_;
    bool stop_ = false;
    // Declared last because the thread starts in the constructor and uses every member above it.
    std::thread thread_;
};

}  // namespace

bool PostMessageAfter(HWND window, UINT message, WPARAM wParam, LPARAM lParam, unsigned delayMs) {
    if (!IsWindow(window)) return false;
    static DelayedPoster poster;
    poster.Add(window, message, wParam, lParam, delayMs);
    return true;
}

bool QuoteFrameGate::Now(HWND window, UINT message) {
    const uint32_t now = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap. Work due at 1000 still waits at 1010
    // and is done at once at 1016.
    if (pending_) return now - dueMs_ >= kFrameMs;
    pending_ = true;
    dueMs_ = now;
    // A message still under way from earlier work serves this work too.
    if (posted_) return false;
    posted_ = window && plat::PostIdleMessage(window, message, 0, 0);
    return !posted_;
}

bool QuoteFrameGate::Arrived() {
    posted_ = false;
    return pending_;
}
