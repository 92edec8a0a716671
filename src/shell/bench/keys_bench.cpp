// Benchmark of the keyboard wizard (run by hand, not part of the test suite): the contract
// search per keystroke over generated markets of 3,300 and 13,000 contracts, typing a code one
// character at a time; prints the median, p99 and worst time of one keystroke's search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "marketdata/market.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "shell/wizard.h"

namespace {

[[maybe_unused]] auto* const kKeysBenchEnv = plat::test::installEnv();

double KeysBenchNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Two futures markets (type 1) and two stock markets (type 0) sharing total contracts.
void KeysBenchInstall(int total) {
    using testmarkets::Category;
    using testmarkets::Info;
    DestroyAllMarkets();
    const uint16_t each = static_cast<uint16_t>(total / 4 + 1);
    testmarkets::Install({Info(2000, 1, "SQ", each, {Category(100, "CU")}), Info(2100, 1, "DL", each, {Category(100)}),
                          Info(1000, 0, "SH", each, {Category(20)}), Info(1001, 0, "SZ", each, {Category(20)})});
    static const char* const kRoots[] = {"cu", "al", "zn", "au", "ag", "rb", "ru", "m", "y", "c", "a", "p", "i", "j"};
    int made = 0;
    for (unsigned m = 0; m < 4 && made < total; ++m)
        for (int k = 0; k < total / 4 && made < total; ++k, ++made) {
            char code[16], name[24];
            if (m < 2)
                std::snprintf(code, sizeof code, "%s%02d%02d", kRoots[k % 14], 17 + k / 14 / 12 % 10, 1 + k / 14 % 12);
            else
                std::snprintf(code, sizeof code, "%06d", (m == 2 ? 600000 : 0) + k);
            std::snprintf(name, sizeof name, "合约%d", k);
            IDS* ids = testmarkets::AddContract(m, code);
            std::snprintf(ids->name, sizeof ids->name, "%s", name);
        }
}

void KeysBenchRun(int total) {
    KeysBenchInstall(total);
    TSmartKB kb(nullptr);
    const char* const typed[] = {"cu1709", "600123", "rb1801", "000777", "ag", "m1805", "123456", "zn"};
    std::vector<double> times;
    for (int round = 0; round < 20; ++round)
        for (const char* word : typed)
            for (size_t n = 1; n <= std::strlen(word); ++n) {
                const std::string prefix(word, n);
                const double t0 = KeysBenchNowMs();
                kb.Search(prefix.c_str());
                times.push_back(KeysBenchNowMs() - t0);
            }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    std::printf("wizard search per keystroke, %d contracts, %zu keystrokes: median %.3f ms, p99 %.3f ms, worst %.3f ms "
                "(target p99 < 2 ms)\n",
                total, times.size(), median, p99, times.back());
    std::fflush(stdout);
    DestroyAllMarkets();
}

TEST(KeysBench, WizardSearchPerKeystroke) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    tree.makeDir("user");
    LoadHotKeys();
    KeysBenchRun(3300);
    KeysBenchRun(13000);
    ConfigureMgr::ReleaseInstance();
}

}  // namespace
