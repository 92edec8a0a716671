// Login benchmark: a full login and download of the simulator's default world on loopback,
// timed from the connect to the ready market table. Every round starts from an installation
// whose downloadable files are gone (market information, configuration files, blocks, bonds
// and every market's tables), so that the whole sequence runs: connect and log in, the
// download sequence, then the market loader building the table online.
//
// With --contracts N the world is the default one with copies of its futures-option chains
// added under new codes until about N contracts are listed (816 without copies). Each round
// also prints how many path lookups, host stat calls and fsyncs the file layer made.
//
//   network_login_bench [rounds] [--contracts N]      (default 5 rounds, the default world)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/connect_login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/sync.h"
#include "plat/file_counters.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace zqfix {
extern const unsigned char kDefaultWorldText[];
extern const std::size_t kDefaultWorldSize;
}  // namespace zqfix

namespace {

// Contracts a world lists on its reference day.
unsigned ListedContracts(const zqfix::World& w) {
    unsigned n = 0;
    for (const zqfix::Market& m : w.markets) n += static_cast<unsigned>(w.listing(m.id, w.ref_day).size());
    return n;
}

std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) out += s.substr(at, hit - at) + to;
    return out + s.substr(at);
}

// The default world with copies of its futures-option chains (new quote codes and extended
// names, the same markets) until at least target contracts are listed.
zqfix::World ScaledWorld(unsigned target) {
    const std::string base(reinterpret_cast<const char*>(zqfix::kDefaultWorldText), zqfix::kDefaultWorldSize);
    // Room in the option markets for the copies.
    const std::string text = ReplaceAll(base, "Capacity=512", "Capacity=60000");
    struct Chain {
        const char* key;
        const char* body;  // everything after the section line, {P} standing for the copy's prefix
    };
    static const Chain kChains[] = {
        {"cu_opt", "Market=2001 Category=CUO Underlying=cu MonthCount=4 Ltd=m-1:-5 Steps=500<40000,1000 Strikes=5\n"
                   "Multiplier=5 Scale=1 Decimals=0 Anchor=46000\n"
                   "QuoteCode={P}{YYMM}{CP}{K} ExtName=x{P}{YYMM}{CP}{K} Name=铜{YYMM}{CP}{K}\n"},
        {"m_opt", "Market=2101 Category=MO Underlying=m MonthCount=6 Ltd=m-1:15 Steps=25<2000,50 Strikes=5\n"
                  "Multiplier=10 Scale=10 Decimals=1 Anchor=2750\n"
                  "QuoteCode={P}{YYMM}-{CP}-{K} ExtName=x{P}{YYMM}-{CP}-{K} Name=豆粕{YYMM}{CP}{K}\n"},
        {"IO", "Market=2390 Category=IO Underlying=1000:000300 Months=near3+quarter3 Ltd=fri3 Steps=25<2500,50<5000,100\n"
               "Strikes=5 Multiplier=100 Scale=10 Decimals=1 Anchor=3550\n"
               "QuoteCode={P}{YYMM}-{CP}-{K} ExtName=x{P}{YYMM}-{CP}-{K} Name=IO{YYMM}{CP}{K}\n"},
    };
    zqfix::World w = zqfix::World::parse(text);
    std::string extra;
    int copy = 0;
    for (unsigned listed = ListedContracts(w); listed < target; listed = ListedContracts(w)) {
        // A copy lists about a hundred contracts: add what the gap needs, then count again.
        const unsigned add = std::max(1u, (target - listed) / 150);
        for (unsigned k = 0; k < add; ++k, ++copy) {
            const Chain& c = kChains[copy % 3];
            std::string prefix(1, 'Z');
            prefix += std::to_string(copy);
            const std::string body = ReplaceAll(c.body, "{P}", prefix);
            extra += "[Options ";
            extra += c.key;
            extra += "_copy";
            extra += std::to_string(copy);
            extra += "]\n";
            extra += body;
        }
        w = zqfix::World::parse(text + "\n" + extra);
    }
    return w;
}

// Milliseconds of the monotonic clock.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Removes what the login downloads, leaving the installation's own settings.
void DropDownloads(const plat::test::TempInstallTree& tree, const zqfix::World& world) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove(tree.host("cfg/mkinfo.cfg"), ec);
    fs::remove(tree.host("cfg/BondsInfo.dat"), ec);
    fs::remove(tree.host("cfg/BondValue.dat"), ec);
    fs::remove_all(tree.host("cfg/Block"), ec);
    for (const zqfix::ContentFile& f : zqfix::served_files(world)) fs::remove(tree.host("cfg/" + f.name), ec);
    for (const zqfix::Market& m : world.markets) {
        fs::remove(tree.host("data/" + m.short_name + "/option.xml"), ec);
        for (const char* file : {"nametbl.zq", "ntblhead.zq", "nametble.zq"})
            fs::remove(tree.host("data/" + m.short_name + "/" + file), ec);
    }
}

struct Round {
    double login = 0, sync = 0, tables = 0, total = 0;
    unsigned markets = 0, contracts = 0;
    plat::FileCounters files{};
    bool ok = false;
};

Round RunRound(const plat::test::TempInstallTree& tree, const zqfix::World& world) {
    Round r;
    DropDownloads(tree, world);
    ConfigureMgr::GetInstance()->ClearCache();
    TNormalClnt* client = new TNormalClnt;
    const plat::FileCounters before = plat::GetFileCounters();
    const double start = NowMs();
    if (LoginToServer(*client, nullptr) != 0) {
        std::fprintf(stderr, "login failed: %s\n", client->errorText());
        delete client;
        return r;
    }
    const double loggedIn = NowMs();
    if (SyncSystemData(*client, nullptr) != 0) {
        std::fprintf(stderr, "download sequence failed: %s\n", client->errorText());
        delete client;
        return r;
    }
    const double synced = NowMs();
    InstallInfoClient(client);
    {
        TDataIO io(nullptr);
        const double ready = NowMs();
        r.ok = g_DataLoadStatus.load() == 0;
        r.login = loggedIn - start;
        r.sync = synced - loggedIn;
        r.tables = ready - synced;
        r.total = ready - start;
        const plat::FileCounters after = plat::GetFileCounters();
        r.files.pathLookups = after.pathLookups - before.pathLookups;
        r.files.hostStats = after.hostStats - before.hostStats;
        r.files.syncs = after.syncs - before.syncs;
        r.markets = GetMarketCount();
        for (unsigned i = 0; i < r.markets; ++i)
            if (g_Markets[i]) r.contracts += g_Markets[i]->contractCount;
    }
    InstallInfoClient(nullptr);
    delete client;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    unsigned contracts = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--contracts") == 0 && i + 1 < argc)
            contracts = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    if (contracts) cfg.world = ScaledWorld(contracts);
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
    InstallQuoteClientLoadSteps();

    std::vector<double> totals;
    for (int i = 0; i < rounds; ++i) {
        const Round r = RunRound(tree, sim.world());
        if (!r.ok) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        std::printf("round %d: %.1f ms (login %.1f, download sequence %.1f, market tables %.1f); %u markets, %u contracts; "
                    "%llu path lookups, %llu stat calls, %llu fsyncs\n",
                    i + 1, r.total, r.login, r.sync, r.tables, r.markets, r.contracts,
                    static_cast<unsigned long long>(r.files.pathLookups), static_cast<unsigned long long>(r.files.hostStats),
                    static_cast<unsigned long long>(r.files.syncs));
        totals.push_back(r.total);
    }
    std::sort(totals.begin(), totals.end());
    std::printf("connect to market table ready: min %.1f ms, median %.1f ms over %d rounds\n", totals.front(),
                totals[totals.size() / 2], rounds);

    sim.stop();
    const auto violations = sim.violations();
    for (const zqsim::Violation& v : violations) std::fprintf(stderr, "simulator: %s\n", v.text.c_str());
    DestroySocketWindow();
    ConfigureMgr::ReleaseInstance();
    return violations.empty() ? 0 : 2;
}
