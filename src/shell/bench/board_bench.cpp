// Quote board benchmark (figures only, never a failure of a run): against the local simulator
// on loopback,
//   1. process start to the first painted board: the program started headless in a fresh
//      installation, until it has written its screenshot (taken once the main window and its
//      default board are painted); with the peak resident memory of that run;
//   2. tick-to-repaint latency: the simulator's replay mode at a fixed quote rate over the
//      first contracts of the subscription; from the start of the socket read that carries a
//      quote to the end of its handling by the main window (the board repaints the row in
//      place), p50/p90/p99 over every quote and over the quotes of rows on screen;
//   3. peak resident memory of the program with the option strikes multiplied (--scale) until
//      the market tables hold at least the contracts asked.
//
//   shell_board_bench [--runs N] [--seconds S] [--quotes Q] [--contracts M] [--scale-contracts C]
//   (defaults: 3 runs, 5 s, 2,000 quotes/s over 300 contracts, 3,000 contracts)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

void Install(const zqsim::Simulator& sim, const plat::test::TempInstallTree& tree) {
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    zqfix::install(sim.world(), tree.root(), io);
}

struct ChildRun {
    bool ok = false;
    double shotMs = 0;   // fork to the screenshot file
    long peakRssKb = 0;  // of the program
};

// The program in the tree, headless, until it wrote its screenshot and closed.
ChildRun RunProgram(const plat::test::TempInstallTree& tree) {
    ChildRun run;
    const std::string exe = tree.host("bin/zorq");
    std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
    const std::string shot = tree.host("shot.png");
    std::filesystem::remove(shot);
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setenv("TZ", "Asia/Shanghai", 1);
        execl(exe.c_str(), exe.c_str(), "--headless", "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool ended = false, seen = false;
    while (!ended && NowMs() - start < 120000) {
        struct stat st {};
        if (!seen && ::stat(shot.c_str(), &st) == 0) {
            seen = true;
            run.shotMs = NowMs() - start;
        }
        ended = wait4(pid, &status, WNOHANG, &usage) == pid;
        if (!ended) usleep(1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    run.ok = ended && seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakRssKb = usage.ru_maxrss;
    return run;
}

// ---- tick to repaint -----------------------------------------------------------------------

win::WNDPROC g_socketProc = nullptr, g_mainProc = nullptr;
double g_readStart = 0;
int g_readDepth = 0;
bool g_measuring = false;
std::vector<double> g_all, g_onScreen;
TReport* g_board = nullptr;

win::LRESULT CALLBACK SocketHook(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (g_readDepth++ == 0) g_readStart = NowMs();
    const win::LRESULT r = win::CallWindowProcA(g_socketProc, h, m, w, l);
    --g_readDepth;
    return r;
}

bool OnScreen(const STKPTR& s) {
    if (!g_board) return false;
    ReportModel& m = g_board->Model();
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
        const STKPTR row = m.RowContract(r - 1);
        if (row.marketIndex == s.marketIndex && row.contractIndex == s.contractIndex) return true;
    }
    return false;
}

win::LRESULT CALLBACK MainHook(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    const bool quote = m == UM_PUSH_PACKET && (w >> 16) == 1 && l != 0 && g_readDepth > 0;
    STKPTR stock;
    if (quote) stock = reinterpret_cast<const PUSH_NOTICE*>(l)->stock;
    const win::LRESULT r = win::CallWindowProcA(g_mainProc, h, m, w, l);
    if (quote && g_measuring) {
        const double latency = NowMs() - g_readStart;
        g_all.push_back(latency);
        if (OnScreen(stock)) g_onScreen.push_back(latency);
    }
    return r;
}

void PrintLatency(const char* what, const std::vector<double>& v) {
    std::printf("  %s: %zu quotes, p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, v.size(),
                Percentile(v, 50), Percentile(v, 90), Percentile(v, 99),
                v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
}

int TickToRepaint(int seconds, int quotes, int contracts) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    cfg.replay = "quotes=" + std::to_string(quotes) + ",contracts=" + std::to_string(contracts) + ",batch=64";
    zqsim::Simulator sim(cfg);
    sim.start();
    Install(sim, tree);
    ConfigureMgr::GetInstance()->MakeFolders();
    ConfigureMgr::GetInstance()->ClearCache();
    auto* frame = new TMFrame(vcl::Application);
    frame->DoCreate();
    if (frame->loginOutcome() != LoginOutcome::Online) {
        std::fprintf(stderr, "login failed: %s\n", frame->loginError().c_str());
        delete frame;
        sim.stop();
        return 1;
    }
    frame->Show();
    if (!plat::test::pumpUntil([&] { return frame->startupDone(); }, 20000) || !frame->Page ||
        frame->Page->panes.GetSize() < 1 || !GetSocketWindow()) {
        std::fprintf(stderr, "the main window did not start\n");
        delete frame;
        sim.stop();
        return 1;
    }
    g_board = dynamic_cast<TReport*>(frame->Page->panes[0]);
    const win::HWND socketWindow = GetSocketWindow()->GetHandle();
    g_socketProc = reinterpret_cast<win::WNDPROC>(
        win::SetWindowLongPtrA(socketWindow, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&SocketHook)));
    g_mainProc = reinterpret_cast<win::WNDPROC>(
        win::SetWindowLongPtrA(frame->Handle(), win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&MainHook)));
    // Warm-up: the simulator builds each contract's ring of items on first use.
    plat::test::pumpUntil([] { return false; }, 3000);
    g_measuring = true;
    const double start = NowMs();
    plat::test::pumpUntil([] { return false; }, uint32_t(seconds) * 1000);
    const double elapsed = (NowMs() - start) / 1000.0;
    g_measuring = false;
    const size_t subscribed = PushClient.load() ? PushClient.load()->subscription().size() : 0;
    std::printf("tick to repaint: replay %d quotes/s over %d contracts asked, %zu subscribed, %.1f s, %.0f quotes/s handled\n",
                quotes, contracts, subscribed, elapsed, double(g_all.size()) / elapsed);
    PrintLatency("every quote", g_all);
    PrintLatency("rows on screen", g_onScreen);
    win::SetWindowLongPtrA(frame->Handle(), win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(g_mainProc));
    win::SetWindowLongPtrA(socketWindow, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(g_socketProc));
    g_board = nullptr;
    frame->Quitting = true;
    delete frame;
    DestroyAllMarkets();
    plat::test::pumpUntilIdle(200);
    sim.stop();
    ConfigureMgr::ReleaseInstance();
    EnableSocketLock();
    return 0;
}

size_t ContractsOf(const zqfix::World& w) {
    size_t n = 0;
    for (const zqfix::Market& m : w.markets) n += w.listing(m.id, w.ref_day).size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, seconds = 5, quotes = 2000, contracts = 300, scaleContracts = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--runs")) runs = v;
        else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
        else if (!std::strcmp(argv[i], "--quotes")) quotes = v;
        else if (!std::strcmp(argv[i], "--contracts")) contracts = v;
        else if (!std::strcmp(argv[i], "--scale-contracts")) scaleContracts = v;
    }
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();

    {
        zqsim::Simulator sim(zqsim::Config{});
        sim.start();
        plat::test::TempInstallTree tree = plat::test::makeInstallTree();
        std::vector<double> shots;
        long peak = 0;
        for (int i = 0; i < runs; ++i) {
            Install(sim, tree);
            const ChildRun r = RunProgram(tree);
            if (!r.ok) {
                std::fprintf(stderr, "run %d: the program did not reach its screenshot\n", i + 1);
                continue;
            }
            shots.push_back(r.shotMs);
            peak = std::max(peak, r.peakRssKb);
        }
        std::printf("start to first painted board (%zu of %d runs, %zu contracts): min %.0f ms, median %.0f ms, max %.0f ms;"
                    " peak resident memory %.1f MB\n",
                    shots.size(), runs, ContractsOf(sim.world()), shots.empty() ? 0.0 : *std::min_element(shots.begin(), shots.end()),
                    Percentile(shots, 50), shots.empty() ? 0.0 : *std::max_element(shots.begin(), shots.end()),
                    double(peak) / 1024.0);
        sim.stop();
    }

    const int code = TickToRepaint(seconds, quotes, contracts);

    {
        int scale = 1;
        size_t total = 0;
        for (; scale < 16; ++scale) {
            zqfix::World w = zqfix::World::builtin();
            w.scale_options(scale);
            total = ContractsOf(w);
            if (total >= size_t(scaleContracts)) break;
        }
        zqsim::Config cfg;
        cfg.scale = scale;
        zqsim::Simulator sim(cfg);
        sim.start();
        plat::test::TempInstallTree tree = plat::test::makeInstallTree();
        Install(sim, tree);
        const ChildRun r = RunProgram(tree);
        std::printf("resident memory with --scale %d (%zu contracts in the market tables): peak %.1f MB%s\n", scale,
                    ContractsOf(sim.world()), double(r.peakRssKb) / 1024.0, r.ok ? "" : " (the run did not finish)");
        sim.stop();
    }
    return code;
}
