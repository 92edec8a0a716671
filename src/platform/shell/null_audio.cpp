// The null audio device: records what it was asked to play and is busy for the clip's length.
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "plat/audio.h"
#include "plat/clock.h"

namespace plat {

namespace {

// Stands in for a sound card by keeping a log of calls and working out from the clock when a clip
// would end. play sets the end time, and busy and waitUntilDone compare it with the clock. One
// mutex guards the log and the playing state, and it is released before sleeping so that other
// threads can still call in. This device is used whenever no other has been set.
constexpr size_t kMaxCalls = 10000;

class NullAudio final : public IAudioDevice {
public:
    void play(const AudioClip& clip, bool loop) override {
        std::lock_guard<std::mutex> lk(mu_);
        uint64_t now = clock().tickMs();
        // The log keeps the low 32 bits of the tick count, while the end time below keeps all 64.
        record(SoundCall{SoundCall::Play, clip.name, clip.flags, static_cast<uint32_t>(now), clip.durationMs, 0, loop});
        loop_ = loop;
        endMs_ = now + clip.durationMs;
    }
    void stop() override {
        std::lock_guard<std::mutex> lk(mu_);
        // Stopping a silent device leaves no entry in the log.
        if (busyLocked()) record(SoundCall{SoundCall::Stop, "", 0, static_cast<uint32_t>(clock().tickMs()), 0, 0, false});
        loop_ = false;
        endMs_ = 0;
    }
    bool busy() override {
        std::lock_guard<std::mutex> lk(mu_);
        return busyLocked();
    }
    void waitUntilDone() override {
        uint64_t end;
        {
            std::lock_guard<std::mutex> lk(mu_);
            // A looping clip has no end to wait for, so waiting ends the loop and returns at once.
            if (loop_) {
                loop_ = false;
                endMs_ = 0;
            }
            end = endMs_;
        }
        waitUntil(end);
    }
    void tone(uint32_t freqHz, uint32_t ms) override {
        uint64_t now = clock().tickMs();
        {
            std::lock_guard<std::mutex> lk(mu_);
            // A tone leaves the playing state alone, so busy does not report it.
            record(SoundCall{SoundCall::Tone, "", 0, static_cast<uint32_t>(now), ms, freqHz, false});
        }
        waitUntil(now + ms);
    }
    void systemSound(uint32_t type) override {
        std::lock_guard<std::mutex> lk(mu_);
        // The sound type goes into the field where tone puts its frequency.
        record(SoundCall{SoundCall::System, "", 0, static_cast<uint32_t>(clock().tickMs()), 0, type, false});
    }

    std::vector<SoundCall> calls() {
        std::lock_guard<std::mutex> lk(mu_);
        return {calls_.begin(), calls_.end()};
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        calls_.clear();
    }

private:
    bool busyLocked() { return loop_ || clock().tickMs() < endMs_; }
    void record(SoundCall c) {
        calls_.push_back(std::move(c));
        // The oldest call is dropped first, so the log holds the latest 10000.
        if (calls_.size() > kMaxCalls) calls_.pop_front();
    }
    // Under a fake clock the sound's time passes only when the test moves the clock, so the
    // caller is not held; on the host clock it waits the real length.
    static void waitUntil(uint64_t endMs) {
        IClock& c = clock();
        if (c.isFake()) return;
        // Sleeps at most 20 ms at a time and reads the clock again: 50 ms left becomes about 20,
        // 20 and 10.
        for (uint64_t now = c.tickMs(); now < endMs; now = c.tickMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(endMs - now > 20 ? 20 : endMs - now));
    }

    std::mutex mu_;
    std::deque<SoundCall> calls_;
    bool loop_ = false;
    uint64_t endMs_ = 0;
};

NullAudio& instance() {
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static auto* d = new NullAudio;
    return *d;
}

std::atomic<IAudioDevice*> g_device{nullptr};

}  // namespace

IAudioDevice& nullAudioDevice() { return instance(); }
std::vector<SoundCall> nullAudioCalls() { return instance().calls(); }
void clearNullAudioCalls() { instance().clear(); }

IAudioDevice& audioDevice() {
    IAudioDevice* d = g_device.load(std::memory_order_acquire);
    return d ? *d : instance();
}

void setAudioDevice(IAudioDevice* d) { g_device.store(d, std::memory_order_release); }

}  // namespace plat
