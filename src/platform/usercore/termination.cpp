// SIGTERM and SIGINT: a self-pipe from the handler to a watcher thread, which posts WM_QUIT to
// the thread that installed the handlers and ends the process when the close outlasts the
// grace period.
#include "plat/termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "win/kernel.h"
#include "win/user.h"

namespace plat {

namespace {

std::atomic<int> g_terminationSignal{0};
int g_terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int sig) {
    int none = 0;
    if (!g_terminationSignal.compare_exchange_strong(none, sig)) _exit(128 + g_terminationSignal.load());
    const char byte = 1;
    ssize_t n = write(g_terminationPipe[1], &byte, 1);
    (void)n;
}

void WatchTermination(win::DWORD thread, uint32_t graceMs) {
    char byte = 0;
    while (read(g_terminationPipe[0], &byte, 1) < 0) {
    }
    const int sig = g_terminationSignal.load();
    // The thread's queue exists once it has used a message function; until then the quit waits
    // here.
    uint32_t waited = 0;
    while (!win::PostThreadMessageA(thread, win::WM_QUIT, 0, 0) && waited < graceMs) {
        usleep(20 * 1000);
        waited += 20;
    }
    pollfd none{-1, 0, 0};
    poll(&none, 0, static_cast<int>(graceMs > waited ? graceMs - waited : 0));
    std::fprintf(stderr, "termination: the close after signal %d did not end within %u ms\n", sig, graceMs);
    _exit(128 + sig);
}

}  // namespace

void installTerminationSignals(uint32_t graceMs) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    if (pipe2(g_terminationPipe, O_CLOEXEC) != 0) return;
    std::thread(WatchTermination, win::GetCurrentThreadId(), graceMs).detach();
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int terminationSignal() { return g_terminationSignal.load(); }

}  // namespace plat
