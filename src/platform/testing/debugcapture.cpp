#include <mutex>

#include "kernel/kernel_testing.h"
#include "plat/test_shell.h"

namespace plat::test {

namespace {

struct Capture {
    std::mutex mu;
    std::vector<std::string> lines;
};

Capture& C() {
    static Capture* c = [] {
        auto* cap = new Capture();
        SetDebugOutputSink([cap](const std::string& s) {
            std::lock_guard<std::mutex> lk(cap->mu);
            cap->lines.push_back(s);
        });
        return cap;
    }();
    return *c;
}

// Capture from the start of the test program, so that texts written before the first
// debugOutput() call are kept too.
[[maybe_unused]] const bool g_started = (C(), true);

}  // namespace

std::vector<std::string> debugOutput() {
    std::lock_guard<std::mutex> lk(C().mu);
    return C().lines;
}

void clearDebugOutput() {
    std::lock_guard<std::mutex> lk(C().mu);
    C().lines.clear();
}

void setVersion(const char* version) { SetFileVersionText(version ? version : ""); }

}  // namespace plat::test
