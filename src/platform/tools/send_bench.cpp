// Times SendMessageA to a window of the calling thread against a direct call of the same window
// procedure through a function pointer, with no hook and with a WH_CALLWNDPROC hook installed.
// Run by hand: plat_send_bench [million calls per round, default 20]. Prints calls per CPU-second
// (median of five rounds) and each send's cost as a ratio to the direct call.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

volatile uint64_t g_sum = 0;

LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) {
        g_sum = g_sum + w;
        return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

LRESULT CALLBACK PassingHook(int code, WPARAM w, LPARAM l) { return CallNextHookEx(nullptr, code, w, l); }

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Calls per CPU-second of fn over n calls, median of five rounds.
template <class F>
double rate(long n, F&& fn) {
    std::vector<double> r;
    for (int round = 0; round < 5; ++round) {
        const double t0 = cpuSeconds();
        for (long i = 0; i < n; ++i) fn(i);
        const double t = cpuSeconds() - t0;
        r.push_back(t > 0 ? static_cast<double>(n) / t : 0);
    }
    std::sort(r.begin(), r.end());
    return r[2];
}

}  // namespace

int main(int argc, char** argv) {
    const long millions = argc > 1 ? std::atol(argv[1]) : 20;
    const long n = (millions > 0 ? millions : 20) * 1000000L;
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "SendBench";
    if (!RegisterClassA(&wc)) return 1;
    HWND h = CreateWindowExA(0, "SendBench", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!h) return 1;

    WNDPROC volatile direct = CountingProc;
    const double call = rate(n, [&](long i) { direct(h, WM_USER, static_cast<WPARAM>(i), 0); });
    const double send = rate(n, [&](long i) { SendMessageA(h, WM_USER, static_cast<WPARAM>(i), 0); });
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, PassingHook, nullptr, GetCurrentThreadId());
    const double hooked = rate(n / 4, [&](long i) { SendMessageA(h, WM_USER, static_cast<WPARAM>(i), 0); });
    UnhookWindowsHookEx(hook);

    std::printf("direct call of the procedure: %.1f M calls per CPU-second\n", call / 1e6);
    std::printf("SendMessageA to a window of the thread: %.1f M per CPU-second; send cost / call cost: %.2fx\n",
                send / 1e6, send > 0 ? call / send : 0.0);
    std::printf("the same with a WH_CALLWNDPROC hook: %.1f M per CPU-second; send cost / call cost: %.2fx\n",
                hooked / 1e6, hooked > 0 ? call / hooked : 0.0);
    DestroyWindow(h);
    return 0;
}
