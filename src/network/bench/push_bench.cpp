// Push benchmark: the simulator's replay mode streams quote items at a fixed rate over the
// first contracts of the subscription, with a GOTZ latency probe (ask-1 price the server's
// send time hhmmss, ask-1 volume its milliseconds) every 100 ms. The push client frames,
// unpacks and applies them, and the main window counts the class-1 notices; the probe's
// latency is taken when its notice reaches the main window (Beijing wall clock, as the
// server stamps it).
//
// "applied per client CPU-second" divides the items applied by the CPU time of the thread
// that reads, decodes and applies them (this program's main thread, its own CPU clock), so
// neither the simulator's speed nor the machine's other load caps it. A run over more
// contracts than the default world lists uses a world with multiplied option strikes
// (zqsim --scale).
//
//   network_push_bench [seconds] [--quotes N] [--contracts M] [--compress none|zlib|lzw]
//   (default 5 seconds, 20,000 quotes/s over 300 contracts, no compression; try
//   --quotes 200000 --contracts 816 and --contracts 13000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <time.h>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/connect_login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/sync.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqfix/world.h"
#include "zqsim/simulator.h"

namespace {

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

size_t PushBenchContractsOf(const zqfix::World& w) {
    size_t n = 0;
    for (const zqfix::Market& m : w.markets) n += w.listing(m.id, w.ref_day).size();
    return n;
}

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Milliseconds of the day, Beijing time (the probe's clock).
int64_t BeijingMsOfDay() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 8 * 3600000LL;
    return ms % 86400000LL;
}

uint64_t g_notices = 0;
std::vector<double> g_latency;
STKPTR g_probe;

win::LRESULT CALLBACK MainProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == UM_PUSH_PACKET && (w >> 16) == 1) {
        ++g_notices;
        const auto* notice = reinterpret_cast<const PUSH_NOTICE*>(l);
        if (notice->stock == g_probe) {
            const REALDATA* r = GetRealRecord(notice->stock);
            const int64_t hms = r->ask[0].price;
            const int64_t sent = (hms / 10000 * 3600 + hms / 100 % 100 * 60 + hms % 100) * 1000 + r->ask[0].volume;
            int64_t delay = BeijingMsOfDay() - sent;
            if (delay < -43200000) delay += 86400000;
            g_latency.push_back(double(delay));
        }
        return 0;
    }
    if (m == UM_LINK_LOST || m == UM_PUSH_PACKET) return 0;
    return win::DefWindowProcA(h, m, w, l);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    int quotes = 20000;
    int contracts = 300;
    std::string compress = "none";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quotes") == 0 && i + 1 < argc)
            quotes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--contracts") == 0 && i + 1 < argc)
            contracts = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--compress") == 0 && i + 1 < argc)
            compress = argv[++i];
        else
            seconds = std::max(1, std::atoi(argv[i]));
    }
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    cfg.replay = "quotes=" + std::to_string(quotes) + ",contracts=" + std::to_string(contracts) +
                 ",batch=64,latency=100";
    cfg.push_compress = compress;
    // Enough contracts for the replay (and the probe's market beside it).
    for (int scale = 1; scale < 64; ++scale) {
        zqfix::World w = zqfix::World::builtin();
        w.scale_options(scale);
        cfg.scale = scale;
        if (PushBenchContractsOf(w) >= size_t(contracts) + 10) break;
    }
    zqsim::Simulator sim(cfg);
    sim.start();
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    zqfix::install(sim.world(), tree.root(), io);
    ConfigureMgr::GetInstance()->MakeFolders();
    if (CreateSocketWindow() != 1) {
        std::fprintf(stderr, "socket window could not be created\n");
        return 1;
    }
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "PushBenchMain";
    win::RegisterClassA(&wc);
    win::HWND main = win::CreateWindowExA(0, "PushBenchMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    TNormalClnt::SetMainWindow(main);
    InstallQuoteClientLoadSteps();

    auto* info = new TNormalClnt;
    InstallInfoClient(info);
    if (LoginToServer(*info, nullptr) != 0) {
        std::fprintf(stderr, "login failed: %s\n", info->errorText());
        return 1;
    }
    if (SyncSystemData(*info, nullptr) != 0) {
        std::fprintf(stderr, "download sequence failed: %s\n", info->errorText());
        return 1;
    }
    // The market table lives as long as its loader.
    auto* load = new TDataIO(nullptr);
    if (g_DataLoadStatus.load() != 0) {
        std::fprintf(stderr, "market load failed\n");
        return 1;
    }
    info->AsyncSelect();

    auto* push = new TRealDataClnt;
    InstallPushClient(push);
    char name[16];
    PushLoginUserName(name);
    if (!push->ConnectAndLogin(name)) {
        std::fprintf(stderr, "push login failed: %s\n", push->lastError());
        return 1;
    }
    // The contracts of the replay (the first of the subscription) and the probe.
    std::set<STKMS> wanted;
    for (unsigned m = 0; m < GetMarketCount() && int(wanted.size()) < contracts; ++m) {
        TMarketData* market = FindMarket(m);
        if (!market || market->marketId == 7000) continue;
        for (unsigned c = 0; c < market->contractCount && int(wanted.size()) < contracts; ++c) wanted.insert(STKMS(m, c));
    }
    TMarketData* test = FindMarketById(7000);
    const int probeIndex = test ? test->FindContractIndex("GOTZ") : -1;
    if (probeIndex < 0) {
        std::fprintf(stderr, "no GOTZ contract in the market table (%u markets)\n", GetMarketCount());
        return 1;
    }
    g_probe = STKPTR(test->GetIds(unsigned(probeIndex)));
    wanted.insert(STKMS(g_probe));
    if (push->UpdateSubscription(wanted, false) != 0) {
        std::fprintf(stderr, "subscription failed\n");
        return 1;
    }
    // Warm-up: the simulator builds each contract's ring of items on first use; measure once
    // a whole second runs at nine tenths of the rate asked (or after two minutes). A keep-alive
    // every 10 s, as the main window sends them: the server closes a client silent for 90 s,
    // and a simulator sharing two cores with the client may take that long to reach the rate.
    const double warmStart = NowMs();
    for (int second = 0; second < 120 && push->IsOpen(); ++second) {
        if (second % 10 == 9) push->SendHeartbeat();
        g_notices = 0;
        plat::test::pumpUntil([&] { return !push->IsOpen(); }, 1000);
        if (g_notices >= uint64_t(quotes) * 9 / 10) break;
    }
    std::printf("warm-up: %.1f s\n", (NowMs() - warmStart) / 1000.0);
    g_notices = 0;
    g_latency.clear();
    const double start = NowMs();
    const double cpuStart = ThreadCpuMs();
    plat::test::pumpUntil([&] { return !push->IsOpen(); }, uint32_t(seconds) * 1000);
    const double cpu = (ThreadCpuMs() - cpuStart) / 1000.0;
    const double elapsed = (NowMs() - start) / 1000.0;
    if (!push->IsOpen()) std::fprintf(stderr, "the push link closed during the run\n");

    size_t tableContracts = 0;
    size_t largestMarket = 0;
    for (unsigned m = 0; m < GetMarketCount(); ++m) {
        if (const TMarketData* market = FindMarket(m)) {
            tableContracts += market->contractCount;
            largestMarket = std::max<size_t>(largestMarket, market->contractCount);
        }
    }
    std::printf("push replay: %d quotes/s asked over %zu contracts, %s bodies, %.1f s (world --scale %d: %zu contracts"
                " in the tables, the largest market %zu)\n",
                quotes, wanted.size() - 1, compress.c_str(), elapsed, cfg.scale, tableContracts, largestMarket);
    std::printf("items applied: %llu (%.0f items/s)\n", static_cast<unsigned long long>(g_notices),
                double(g_notices) / elapsed);
    std::printf("client thread CPU: %.2f s of %.1f s\n", cpu, elapsed);
    std::printf("applied per client CPU-second: %.0f\n", cpu > 0 ? double(g_notices) / cpu : 0.0);
    std::printf("GOTZ latency over %zu probes: p50 %.0f ms, p90 %.0f ms, p99 %.0f ms, max %.0f ms\n", g_latency.size(),
                Percentile(g_latency, 50), Percentile(g_latency, 90), Percentile(g_latency, 99),
                g_latency.empty() ? 0.0 : *std::max_element(g_latency.begin(), g_latency.end()));

    InstallPushClient(nullptr);
    delete push;
    InstallInfoClient(nullptr);
    delete info;
    sim.stop();
    const auto violations = sim.violations();
    for (const zqsim::Violation& v : violations) std::fprintf(stderr, "simulator: %s\n", v.text.c_str());
    delete load;
    TNormalClnt::SetMainWindow(nullptr);
    win::DestroyWindow(main);
    DestroySocketWindow();
    ConfigureMgr::ReleaseInstance();
    return violations.empty() ? 0 : 2;
}
