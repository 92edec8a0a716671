/*
 * Keeps the table of display backends, picks and installs one, and supplies a windowless backend
 * that stands in when no other is installed. A backend registers a named factory;
 * installDisplayBackend looks up the configured name, creates the object and publishes it through
 * an atomic pointer that backend() reads. Registration therefore has to come before installation.
 * Shutdown first sets the pointer back to null, which means headless, and then calls the factory's
 * destroy. The headless backend keeps presented pixels in memory and uses a condition variable to
 * block and wake its waiting thread.
 */
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "plat/backend.h"
#include "plat/platform_ini.h"

namespace plat {

namespace {

class HeadlessBackend final : public IBackend {
public:
    // A wake that came before the wait is remembered in pending_, so this returns at once instead
    // of losing it; several wakes before one wait count as one.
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

    // The memory screen follows the presented size; a new size takes the whole frame, since
    // nothing of the old image can stand for the rest of it.
    void present(const uint32_t* pixels, int width, int height, int strideBytes, int dl, int dt, int dr,
                 int db) override {
        if (!pixels || width <= 0 || height <= 0 || strideBytes < width * 4) return;
        std::lock_guard<std::mutex> lk(screenMu_);
        const bool resized = width != screen_.width || height != screen_.height;
        if (resized) {
            screen_.width = width;
            screen_.height = height;
            screen_.px.assign(static_cast<size_t>(width) * height, 0);
        }
        clampPresentRect(width, height, resized, &dl, &dt, &dr, &db);
        // Counted before the empty-rectangle check, so a present that changes no pixel still
        // counts as a frame.
        ++screen_.frames;
        if (dl >= dr || dt >= db) return;
        const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels);
        // Source rows lie strideBytes apart, stored rows are packed at width pixels. With width
        // 100, dl 10 and dt 2 the first row lands at index 210.
        for (int y = dt; y < db; ++y)
            std::memcpy(&screen_.px[static_cast<size_t>(y) * width + dl],
                        src + static_cast<size_t>(y) * strideBytes + static_cast<size_t>(dl) * 4,
                        static_cast<size_t>(dr - dl) * 4);
    }

    bool readFrame(std::vector<uint32_t>* px, int* width, int* height) override {
        std::lock_guard<std::mutex> lk(screenMu_);
        if (screen_.width <= 0 || !px || !width || !height) return false;
        *px = screen_.px;
        *width = screen_.width;
        *height = screen_.height;
        return true;
    }

    ScreenImage screen() {
        std::lock_guard<std::mutex> lk(screenMu_);
        return screen_;
    }
    void clearScreen() {
        std::lock_guard<std::mutex> lk(screenMu_);
        screen_ = ScreenImage{};
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
    std::mutex screenMu_;
    ScreenImage screen_;
};

// Never destroyed: threads may still wake it while the process exits.
HeadlessBackend& headlessInstance() {
    static HeadlessBackend* b = new HeadlessBackend;
    return *b;
}

// Null means that backend() answers with the headless instance. The release store pairs with the
// acquire load, so a thread that sees the pointer also sees the finished object.
std::atomic<IBackend*> g_backend{nullptr};

struct Factories {
    std::mutex mu;
    std::map<std::string, DisplayBackendFactory> byName;
    IBackend* installed = nullptr;  // made by installDisplayBackend
    DisplayBackendFactory installedFactory{};
};

// Built on first use, because backends register from static initialisers of other source files,
// whose order is not fixed.
Factories& factories() {
    static auto* f = new Factories;
    return *f;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

}  // namespace

IBackend& headlessBackend() { return headlessInstance(); }

IBackend& backend() {
    IBackend* b = g_backend.load(std::memory_order_acquire);
    return b ? *b : headlessInstance();
}

void setBackend(IBackend* b) { g_backend.store(b, std::memory_order_release); }

ScreenImage headlessScreen() { return headlessInstance().screen(); }
void clearHeadlessScreen() { headlessInstance().clearScreen(); }

// Names are compared without case, and a later registration under the same name replaces the
// earlier one.
void registerDisplayBackend(const char* name, DisplayBackendFactory factory) {
    if (!name || !factory.create) return;
    auto& f = factories();
    std::lock_guard<std::mutex> lk(f.mu);
    f.byName[lower(name)] = factory;
}

bool displayBackendAvailable(const char* name) {
    if (!name) return false;
    std::string n = lower(name);
    if (n == "headless") return true;
    auto& f = factories();
    std::lock_guard<std::mutex> lk(f.mu);
    return f.byName.count(n) != 0;
}

// The environment wins over the ini file. A configured name is not checked here;
// installDisplayBackend reports an unknown one and falls back.
std::string displayBackendChoice() {
    const char* env = std::getenv("PLAT_DISPLAY");
    if (env && *env) return lower(env);
    std::string ini = lower(PlatformIniString("Display", "Backend", ""));
    if (!ini.empty()) return ini;
    return displayBackendAvailable("sdl2") ? "sdl2" : "headless";
}

// A value out of range takes its default, not the nearest limit, and each side is judged by
// itself: 200 x 1000 gives 1440 x 1000.
void configuredScreenSize(int* width, int* height) {
    const int w = PlatformIniInt("Display", "Width", 1440);
    const int h = PlatformIniInt("Display", "Height", 900);
    *width = w < 320 || w > 16384 ? 1440 : w;
    *height = h < 240 || h > 16384 ? 900 : h;
}

// A repeated call returns the name of the backend already in place. The factory's create runs with
// the registry mutex held, so it must not register a backend itself, which would lock the same
// mutex again.
const char* installDisplayBackend() {
    std::string want = displayBackendChoice();
    auto& f = factories();
    std::lock_guard<std::mutex> lk(f.mu);
    if (f.installed) return f.installed->name();
    if (want != "headless") {
        auto it = f.byName.find(want);
        if (it == f.byName.end()) {
            std::fprintf(stderr, "display: no backend \"%s\" in this build; using headless\n", want.c_str());
        } else {
            std::string why;
            IBackend* b = it->second.create(&why);
            if (b) {
                f.installed = b;
                f.installedFactory = it->second;
                setBackend(b);
                return b->name();
            }
            std::fprintf(stderr, "display: %s failed (%s); using headless\n", want.c_str(), why.c_str());
        }
    }
    setBackend(nullptr);
    return headlessInstance().name();
}

void shutdownDisplayBackend() {
    auto& f = factories();
    std::lock_guard<std::mutex> lk(f.mu);
    if (!f.installed) return;
    IBackend* b = f.installed;
    // Switched before destroy runs, so that new calls of backend() no longer get the object being
    // closed.
    setBackend(nullptr);
    f.installed = nullptr;
    if (f.installedFactory.destroy) f.installedFactory.destroy(b);
    f.installedFactory = {};
}

}  // namespace plat
