// OutputDebugStringA: stderr in UTF-8, and a copy for tests.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/kernel_testing.h"
#include "kernel/text_gbk.h"
#include "win/kernel.h"

namespace plat {
namespace {
// Held both while the sink is replaced and while it runs, so a sink must not call
// OutputDebugStringA or SetDebugOutputSink itself.
std::mutex g_mu;
std::function<void(const std::string&)>& Sink() {
    static auto* s = new std::function<void(const std::string&)>();
    return *s;
}
}  // namespace

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lk(g_mu);
    Sink() = std::move(sink);
}

}  // namespace plat

namespace win {

void OutputDebugStringA(LPCSTR text) {
    std::string s = text ? text : "";
    std::string utf8 = plat::GbkToUtf8(s);
    if (utf8.empty() || utf8.back() != '\n') utf8.push_back('\n');
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::lock_guard<std::mutex> lk(plat::g_mu);
    // The sink gets the caller's bytes as passed, neither converted to UTF-8 nor given the newline
    // that stderr receives.
    if (plat::Sink()) plat::Sink()(s);
}

}  // namespace win
