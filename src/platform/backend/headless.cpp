#include <atomic>
#include <condition_variable>
#include <mutex>

#include "plat/backend.h"

namespace plat {

namespace {

class HeadlessBackend final : public IBackend {
public:
    void waitEvents(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lk(mu_);
        if (!pending_) {
            if (timeoutMs == 0xFFFFFFFFu)
                cv_.wait(lk, [this] { return pending_; });
            else
                cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return pending_; });
        }
        pending_ = false;
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> lk(mu_);
            pending_ = true;
        }
        cv_.notify_all();
    }
    const char* name() const override { return "headless"; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
};

// Never destroyed: threads may still wake it while the process exits.
HeadlessBackend& headlessInstance() {
    static HeadlessBackend* b = new HeadlessBackend;
    return *b;
}

std::atomic<IBackend*> g_backend{nullptr};

}  // namespace

IBackend& headlessBackend() { return headlessInstance(); }

IBackend& backend() {
    IBackend* b = g_backend.load(std::memory_order_acquire);
    return b ? *b : headlessInstance();
}

void setBackend(IBackend* b) { g_backend.store(b, std::memory_order_release); }

}  // namespace plat
