// Login benchmark: a full login and download of the simulator's default world on loopback,
// timed from the connect to the ready market table. Every round starts from an installation
// whose downloadable files are gone (market information, configuration files, blocks, bonds
// and every market's tables), so that the whole sequence runs: connect and log in, the
// download sequence, then the market loader building the table online.
//
//   network_login_bench [rounds]      (default 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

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
    bool ok = false;
};

Round RunRound(const plat::test::TempInstallTree& tree, const zqfix::World& world) {
    Round r;
    DropDownloads(tree, world);
    ConfigureMgr::GetInstance()->ClearCache();
    TNormalClnt* client = new TNormalClnt;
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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Simulator sim;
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
        std::printf("round %d: %.1f ms (login %.1f, download sequence %.1f, market tables %.1f); %u markets, %u contracts\n",
                    i + 1, r.total, r.login, r.sync, r.tables, r.markets, r.contracts);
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
