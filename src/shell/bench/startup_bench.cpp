// Start-up and quote-path benchmark of the terminal against the simulator (default world,
// loopback).
//
// 1. Start-up: the program is started as a child in a zqgen installation tree (this
//    program copied to bin\zorq, running the real entry headless, so the login dialog is
//    pressed for it). A thread hook in the child takes the time from the parent's fork to
//    the main window shown (WM_SHOWWINDOW returned) and to the first paint of the page's
//    board, and reads VmRSS then. The first start is in a fresh tree, the later ones in the
//    same tree (local data and settings kept).
// 2. Quote path: the main window in-process, its push link subscribed to the replay
//    contracts; the simulator's replay mode streams quotes at a fixed rate, and the latency
//    recorder's stamps (node 0 in the push client, 1 to 7 between the hub's stages) give the
//    per-stage times.
//
//   shell_startup_bench [--runs N] [--seconds S] [--quotes Q] [--contracts M]
//   (default 5 starts, 5 seconds at 2,000 quotes/s over 300 contracts)
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/loginthread.h"
#include "network/pushclient.h"
#include "plat/backend.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "public/time2.h"
#include "public/timerecorder.h"
#include "shell/entry.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

int64_t MonoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long VmRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

// ---- the child: the program's own entry, observed by a thread hook ---------------------------

int64_t g_forkNs = 0;
int g_resultFd = -1;
double g_shownMs = -1;
double g_paintMs = -1;
long g_rssKb = -1;

TMFrame* MainFrame() { return dynamic_cast<TMFrame*>(GetLoginShell()); }

void WriteResult() {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.1f %.1f %ld\n", g_shownMs, g_paintMs, g_rssKb);
    if (g_resultFd >= 0 && n > 0) {
        if (write(g_resultFd, line, size_t(n)) < 0) std::perror("result");
        close(g_resultFd);
        g_resultFd = -1;
    }
}

win::LRESULT CALLBACK WatchProc(int code, win::WPARAM w, win::LPARAM l) {
    if (code == win::HC_ACTION && g_paintMs < 0) {
        const auto* m = reinterpret_cast<const win::CWPRETSTRUCT*>(l);
        TMFrame* frame = MainFrame();
        if (frame && frame->HandleAllocated()) {
            const win::HWND main = frame->Handle();
            if (g_shownMs < 0 && m->message == win::WM_SHOWWINDOW && m->wParam && m->hwnd == main) {
                g_shownMs = double(MonoNs() - g_forkNs) / 1e6;
            } else if (g_shownMs >= 0 && m->message == win::WM_PAINT && frame->Page &&
                       frame->Page->panes.GetSize() > 0) {
                TMultiViewChild* board = frame->Page->panes[0];
                if (board->HandleAllocated()) {
                    const win::HWND b = board->Handle();
                    if (m->hwnd == b || win::IsChild(b, m->hwnd)) {
                        g_paintMs = double(MonoNs() - g_forkNs) / 1e6;
                        g_rssKb = VmRssKb();
                        WriteResult();
                    }
                }
            }
        }
    }
    return win::CallNextHookEx(nullptr, code, w, l);
}

int ChildMain(int64_t forkNs, int fd) {
    g_forkNs = forkNs;
    g_resultFd = fd;
    win::HHOOK hook = win::SetWindowsHookExA(win::WH_CALLWNDPROCRET, WatchProc, nullptr, win::GetCurrentThreadId());
    char prog[] = "zorq";
    char headless[] = "--headless";
    char* argv[] = {prog, headless, nullptr};
    const int code = ZorqMain(2, argv);
    if (hook) win::UnhookWindowsHookEx(hook);
    WriteResult();  // whatever was reached (-1 for the rest)
    return code;
}

// ---- the parent -------------------------------------------------------------------------------

struct StartFigures {
    double shownMs = -1;
    double paintMs = -1;
    long rssKb = -1;
    int exitCode = -1;
};

StartFigures RunStart(const plat::test::TempInstallTree& tree, const std::string& self) {
    StartFigures f;
    const std::string exe = tree.host("bin/zorq");
    std::filesystem::copy_file(self, exe, std::filesystem::copy_options::overwrite_existing);
    int fds[2];
    if (pipe(fds) != 0) return f;
    const std::string err = tree.host("zorq.err");
    const int64_t t0 = MonoNs();
    const pid_t pid = fork();
    if (pid < 0) return f;
    if (pid == 0) {
        close(fds[0]);
        setenv("TZ", "Asia/Shanghai", 1);
        if (FILE* e = std::freopen(err.c_str(), "w", stderr)) (void)e;
        const std::string ns = std::to_string(t0), fd = std::to_string(fds[1]);
        execl(exe.c_str(), exe.c_str(), "--startup-child", ns.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(100 * 1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    f.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::sscanf(out.c_str(), "%lf %lf %ld", &f.shownMs, &f.paintMs, &f.rssKb);
    if (f.exitCode != 0 || f.paintMs < 0) {
        std::fprintf(stderr, "start: exit %d, result \"%s\"\n", f.exitCode, out.c_str());
        std::ifstream e(err);
        std::string line;
        for (int i = 0; i < 20 && std::getline(e, line); ++i) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    return f;
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 50); }

void StartupBench(int runs, const std::string& self) {
    plat::test::WinsockScope winsock;
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Simulator sim(zqsim::Config{});
    sim.start();
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    const plat::test::ReservedPort linkPort;  // the companion link's, the run's own
    io.link_port = linkPort.port();
    zqfix::install(sim.world(), tree.root(), io);
    ConfigureMgr::ReleaseInstance();
    std::vector<StartFigures> all;
    for (int i = 0; i < runs; ++i) all.push_back(RunStart(tree, self));
    // The same starts with a line of 2 MB of text after the server's block-type index (its
    // head, the version, stays the server's, so the login keeps the file), written again
    // before each start.
    std::vector<StartFigures> longLine;
    const std::string types = tree.readFile("cfg/Block/BlockType.idx");
    const std::string line = types + std::string(2u << 20, 'A') + "\r\n";
    for (int i = 0; i < runs; ++i) {
        tree.writeFile("cfg/Block/BlockType.idx", line);
        longLine.push_back(RunStart(tree, self));
    }
    sim.stop();
    for (const zqsim::Violation& v : sim.violations()) std::fprintf(stderr, "simulator: %s\n", v.text.c_str());

    std::printf("start-up (headless, default world, loopback), %d starts:\n", runs);
    for (size_t i = 0; i < all.size(); ++i)
        std::printf("  start %zu%s: main window shown %.1f ms, board first paint %.1f ms, VmRSS %ld kB, exit %d\n",
                    i + 1, i == 0 ? " (fresh tree)" : "", all[i].shownMs, all[i].paintMs, all[i].rssKb,
                    all[i].exitCode);
    std::vector<double> shown, paint, rss;
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].paintMs < 0) continue;
        shown.push_back(all[i].shownMs);
        paint.push_back(all[i].paintMs);
        rss.push_back(double(all[i].rssKb));
    }
    if (!shown.empty())
        std::printf("  median of the repeat starts: main window shown %.1f ms, board first paint %.1f ms, "
                    "VmRSS after login %.0f kB (%.1f MB)\n",
                    Median(shown), Median(paint), Median(rss), Median(rss) / 1024.0);
    std::vector<double> longPaint;
    for (const StartFigures& f : longLine)
        if (f.paintMs >= 0) longPaint.push_back(f.paintMs);
    if (!longPaint.empty() && !paint.empty())
        std::printf("  with a 2 MB line in cfg/Block/BlockType.idx, %zu starts: board first paint %.1f ms (median), "
                    "%.2f times the repeat starts'\n",
                    longPaint.size(), Median(longPaint), Median(longPaint) / Median(paint));
}

// ---- the quote path in-process -----------------------------------------------------------------

void QuotePathBench(int seconds, int quotes, int contracts) {
    setenv("PLAT_DISPLAY", "headless", 1);
    plat::installDisplayBackend();
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::useScriptedMessageBoxes();
    plat::test::setStrictMessageBoxes(false);
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    UnattendedLogin = true;
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    cfg.replay = "quotes=" + std::to_string(quotes) + ",contracts=" + std::to_string(contracts) +
                 ",batch=64,latency=100";
    zqsim::Simulator sim(cfg);
    sim.start();
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    const plat::test::ReservedPort linkPort;  // the companion link's, the run's own
    io.link_port = linkPort.port();
    zqfix::install(sim.world(), tree.root(), io);
    ConfigureMgr::GetInstance()->MakeFolders();
    ConfigureMgr::GetInstance()->ClearCache();
    vcl::Application->Initialize();
    Time2Init();  // the recorder's microsecond clock, as the program's start sets it up

    auto* frame = new TMFrame(vcl::Application);
    frame->DoCreate();
    if (frame->loginOutcome() != LoginOutcome::Online) {
        std::fprintf(stderr, "quote path: login failed: %s\n", frame->loginError().c_str());
        delete frame;
        sim.stop();
        return;
    }
    frame->Show();
    if (!plat::test::pumpUntil([&] { return frame->startupDone(); }, 20000) || !PushClient.load()) {
        std::fprintf(stderr, "quote path: the start-up did not finish with a push link\n");
    } else {
        TRealDataClnt* push = PushClient.load();
        // The replay's contracts (the first of the subscription, the test market left out) and
        // the latency probe.
        std::set<STKMS> wanted;
        for (unsigned m = 0; m < GetMarketCount() && int(wanted.size()) < contracts; ++m) {
            TMarketData* market = FindMarket(m);
            if (!market || market->marketId == 7000) continue;
            for (unsigned c = 0; c < market->contractCount && int(wanted.size()) < contracts; ++c)
                wanted.insert(STKMS(m, c));
        }
        const size_t replayed = wanted.size();
        if (TMarketData* test = FindMarketById(7000)) {
            const int probe = test->FindContractIndex("GOTZ");
            if (probe >= 0) wanted.insert(STKMS(STKPTR(test->GetIds(unsigned(probe)))));
        }
        push->UpdateSubscription(wanted, false);
        TimeRecorder* tr = TimeRecorder::GetInstance();
        auto hubItems = [&] {
            size_t n = 0;
            auto it = tr->Stamps().find(0);
            if (it != tr->Stamps().end())
                for (const auto& s : it->second) n += s.node == 7;
            return n;
        };
        // Warm-up: the simulator builds each contract's ring on first use; measure once a whole
        // second reaches nine tenths of the rate asked (or after a minute).
        for (int second = 0; second < 60 && push->IsOpen(); ++second) {
            tr->Start();
            plat::test::pumpUntil([&] { return !push->IsOpen(); }, 1000);
            tr->Stop();
            if (hubItems() >= size_t(quotes) * 9 / 10) break;
        }
        tr->Start();
        const int64_t t0 = MonoNs();
        plat::test::pumpUntil([&] { return !push->IsOpen(); }, uint32_t(seconds) * 1000);
        tr->Stop();
        const double elapsed = double(MonoNs() - t0) / 1e9;

        // Per item: the time of each node (the first stamp of a node in the item's sequence).
        std::vector<std::vector<double>> stage(8);
        std::vector<double> total, hub;
        size_t items = 0, reached = 0;
        auto it = tr->Stamps().find(0);
        if (it != tr->Stamps().end()) {
            const auto& list = it->second;
            for (auto s = list.begin(); s != list.end();) {
                const int seq = s->sequence;
                uint64_t t[8];
                bool has[8] = {};
                for (; s != list.end() && s->sequence == seq; ++s)
                    if (s->node >= 0 && s->node < 8 && !has[s->node]) {
                        has[s->node] = true;
                        t[s->node] = s->time;
                    }
                ++items;
                if (!has[0] || !has[7]) continue;
                ++reached;
                for (int k = 1; k < 8; ++k)
                    if (has[k] && has[k - 1]) stage[k].push_back(double(t[k] - t[k - 1]));
                total.push_back(double(t[7] - t[0]));
                if (has[1]) hub.push_back(double(t[7] - t[1]));
            }
        }
        static const char* const kStage[8] = {
            "",
            "push client: item to hub (node 0-1)",
            "panes UpdateQuote (1-2)",
            "records, stop check (2-3)",
            "order price (3-4)",
            "alarms (4-5)",
            "data agents (5-6)",
            "index panel, strip (6-7)",
        };
        std::printf("quote path: %d quotes/s asked over %zu contracts, %.1f s; %zu items stamped, %zu through the hub "
                    "(%.0f/s)\n",
                    quotes, replayed, elapsed, items, reached, double(reached) / elapsed);
        for (int k = 1; k < 8; ++k)
            std::printf("  %-40s p50 %7.1f us  p99 %7.1f us\n", kStage[k], Percentile(stage[k], 50),
                        Percentile(stage[k], 99));
        std::printf("  %-40s p50 %7.1f us  p99 %7.1f us\n", "hub total (1-7)", Percentile(hub, 50),
                    Percentile(hub, 99));
        std::printf("  %-40s p50 %7.1f us  p99 %7.1f us\n", "item total (0-7)", Percentile(total, 50),
                    Percentile(total, 99));
        std::printf("  VmRSS of the in-process terminal after the run: %ld kB\n", VmRssKb());
    }
    frame->Quitting = true;
    delete frame;
    DestroyAllMarkets();
    plat::test::pumpUntilIdle(200);
    sim.stop();
    for (const zqsim::Violation& v : sim.violations()) std::fprintf(stderr, "simulator: %s\n", v.text.c_str());
    ConfigureMgr::ReleaseInstance();
    UnattendedLogin = false;
    plat::shutdownDisplayBackend();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--startup-child") == 0)
        return ChildMain(std::atoll(argv[2]), std::atoi(argv[3]));
    int runs = 5, seconds = 5, quotes = 2000, contracts = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--runs")) runs = v;
        else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
        else if (!std::strcmp(argv[i], "--quotes")) quotes = v;
        else if (!std::strcmp(argv[i], "--contracts")) contracts = v;
    }
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    StartupBench(runs, self);
    std::fflush(stdout);
    QuotePathBench(seconds, quotes, contracts);
    return 0;
}
