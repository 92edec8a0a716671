/*
 * Supplies the layer's time through one replaceable IClock pointer, which starts at the host clock
 * and returns to it when setClock gets null. The pointer is atomic and not owned, so an installed
 * clock must outlive its use. hostTickMs bypasses the replacement. Listeners sit in a
 * mutex-guarded map and run only on notifyClockListeners; setClock itself does not call them.
 */
#include "plat/clock.h"

#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

namespace plat {

namespace {

class HostClock final : public IClock {
public:
    uint64_t tickMs() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    int64_t utcMicros() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    uint64_t perfCounter() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Counts units of 100 ns, ten million per second.
        return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
    }
    bool isFake() const override { return false; }
};

HostClock g_host;
std::atomic<IClock*> g_clock{&g_host};

std::mutex g_listenMu;
std::map<int, std::function<void()>>& listeners() {
    static std::map<int, std::function<void()>> m;
    return m;
}
int g_nextListener = 1;

}  // namespace

IClock& clock() { return *g_clock.load(std::memory_order_acquire); }

void setClock(IClock* c) { g_clock.store(c ? c : &g_host, std::memory_order_release); }

uint64_t hostTickMs() { return g_host.tickMs(); }

int addClockListener(std::function<void()> fn) {
    std::lock_guard<std::mutex> lk(g_listenMu);
    int id = g_nextListener++;
    listeners().emplace(id, std::move(fn));
    return id;
}

void removeClockListener(int id) {
    std::lock_guard<std::mutex> lk(g_listenMu);
    listeners().erase(id);
}

void notifyClockListeners() {
    // Callbacks run on a copy without the lock, so they may add or remove listeners without
    // deadlock. One removed meanwhile can still be called this round.
    std::map<int, std::function<void()>> copy;
    {
        std::lock_guard<std::mutex> lk(g_listenMu);
        copy = listeners();
    }
    for (auto& [id, fn] : copy) fn();
}

}  // namespace plat
