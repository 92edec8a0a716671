// Benchmark of the main window's keys (run by hand, not part of the test suite): the wizard's
// contract search per keystroke over generated markets of 3,300 and 13,000 contracts, typing a
// code one character at a time; F5 from a board to a stand-in chart (key to the new pane,
// without a view's own load); the page bar and menus built over 128 pages. Prints figures.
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
#include "../../views/tests/support/viewfix.h"
#include "../tests/support/standin_views.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "shell/mframe.h"
#include "views/mvmain.h"
#include "views/pagefile.h"
#include "views/pagelist.h"
#include "views/viewattr.h"
#include "win/user.h"

namespace {

// Measures how long the main window's key handling takes, in two independent tests that print
// figures and check no limit. The first fills four markets with generated contracts and calls the
// wizard's search directly, once for each prefix of a typed word. The second hands a key message
// to a live frame and pumps until the pane has changed, then uses the same frame to build menus
// from page files it wrote. Both work on process-wide state (markets, user folder, view kinds,
// page list), so each sets up what it needs and clears up at its end.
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
    // One slot more than the contracts each market gets: for 3300, room for 826 and 825 added. A
    // total not divisible by four loses its remainder.
    const uint16_t each = static_cast<uint16_t>(total / 4 + 1);
    testmarkets::Install({Info(2000, 1, "SQ", each, {Category(100, "CU")}), Info(2100, 1, "DL", each, {Category(100)}),
                          Info(1000, 0, "SH", each, {Category(20)}), Info(1001, 0, "SZ", each, {Category(20)})});
    static const char* const kRoots[] = {"cu", "al", "zn", "au", "ag", "rb", "ru", "m", "y", "c", "a", "p", "i", "j"};
    int made = 0;
    for (unsigned m = 0; m < 4 && made < total; ++m)
        for (int k = 0; k < total / 4 && made < total; ++k, ++made) {
            char code[16], name[24];
            // The root changes fastest, then the month, then the year: k = 0 gives cu1701, k = 14
            // gives cu1702, k = 168 gives cu1801 and k = 100 gives zn1708. After 14 * 12 * 10 =
            // 1680 values the codes start again, which the 13,000 run reaches, and both futures
            // markets use the same series.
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
    // A mix of futures and stock codes, full and short. cu1709 (k = 112) and 600123 (k = 123)
    // exist at both sizes, while 123456 is the code of no generated contract.
    const char* const typed[] = {"cu1709", "600123", "rb1801", "000777", "ag", "m1805", "123456", "zn"};
    std::vector<double> times;
    for (int round = 0; round < 20; ++round)
        for (const char* word : typed)
            for (size_t n = 1; n <= std::strlen(word); ++n) {
                // The prefix is built before the clock starts, so only the search is timed. The
                // words have 39 characters in all, which over 20 rounds gives 780 samples.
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
    // The old instance is dropped before the folder changes, and again at the end, so that
    // settings held for one tree are not carried into another.
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    tree.makeDir("user");
    LoadHotKeys();
    KeysBenchRun(3300);
    KeysBenchRun(13000);
    ConfigureMgr::ReleaseInstance();
}


// Sorts its own copy and needs at least one sample. With the 50 used here the median is element
// 25, and p99 is element 49, the same as the worst.
void KeysBenchFigures(const char* what, std::vector<double> times, const char* target) {
    std::sort(times.begin(), times.end());
    std::printf("%s, %zu runs: median %.3f ms, p99 %.3f ms, worst %.3f ms (target %s)\n", what, times.size(),
                times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back(), target);
    std::fflush(stdout);
}

TEST(KeysBench, F5ToAChartAndThePageMenu) {
    plat::test::resetVcl();
    plat::test::useScriptedMessageBoxes();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    viewfix::World world;
    // UserFolder is a global buffer, so its whole content is kept here and put back as the last
    // step.
    char savedUserFolder[sizeof UserFolder];
    std::memcpy(savedUserFolder, UserFolder, sizeof savedUserFolder);
    std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
    LoadHotKeys();
    ParseCycleOrder(kDefaultCycleOrder);
    auto* frame = new TMFrame(vcl::Application);
    vcl::Application->SetMainForm(frame);
    frame->SetBounds(0, 0, 900, 700);
    frame->Show();
    plat::test::pumpUntilIdle();
    ClearViewKinds();
    shellstandin::RegisterStandIns();
    std::vector<double> times;
    for (int run = 0; run < 50; ++run) {
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kViewBoard, attr);
        attr.kind = static_cast<int16_t>(kViewBoard);
        attr.contract = StkRaw::From(viewfix::Stk("SQ", "cu1205"));
        // The previous run left a chart in the pane, so each run puts a board back first; the pump
        // after it keeps that work out of the sample.
        frame->Page->ReplaceView(frame->Page->activePane, attr, 0, 1, 1);
        plat::test::pumpUntilIdle();
        win::MSG m{};
        // The handle is taken after the replacement, so the message goes to the pane that is
        // active now.
        m.hwnd = frame->Page->activePane->Handle();
        m.message = win::WM_KEYDOWN;
        m.wParam = win::VK_F5;
        const double t0 = KeysBenchNowMs();
        bool handled = false;
        frame->OnAppMessage(m, handled);
        // Pumping belongs to the timed span: work the handler leaves in the queue counts towards
        // the time until the pane is shown.
        plat::test::pumpUntilIdle();
        times.push_back(KeysBenchNowMs() - t0);
    }
    KeysBenchFigures("F5 from a board to a stand-in chart (key to the pane shown)", times, "under 30 ms");

    ReleasePageList();
    PageModel model;
    model.LoadPageFile("..\\cfg\\none.ppg");
    for (int n = 0; n < 128; ++n) {
        char title[64];
        std::snprintf(title, sizeof title, "页面%d", n);
        // The first 64 pages go to cfg and the rest to user, each numbered from 0: n = 70 becomes
        // user/zqpage6.ppg, titled with 70.
        world.tree.writeFile((n < 64 ? "cfg/zqpage" : "user/zqpage") + std::to_string(n % 64) + ".ppg",
                             model.BuildPageBytes(title));
    }
    LoadPageList();
    // Shows how many pages were really loaded, since the menu times mean little if it is not the
    // expected 128.
    std::printf("pages listed: %d\n", static_cast<int>(PageCount));
    times.clear();
    for (int run = 0; run < 50; ++run) {
        const double t0 = KeysBenchNowMs();
        // Varies the argument from 0 to 19, so the samples do not all measure one case.
        frame->BuildPageMenu(run % 20);
        times.push_back(KeysBenchNowMs() - t0);
    }
    KeysBenchFigures("BuildPageMenu over the listed pages", times, "under 5 ms with 128 pages");
    vcl::Application->SetMainForm(nullptr);
    // The frame goes before the view kinds and the page list are cleared, because its panes and
    // menus were built from them.
    delete frame;
    plat::test::pumpUntilIdle();
    ClearViewKinds();
    ReleasePageList();
    std::memcpy(UserFolder, savedUserFolder, sizeof savedUserFolder);
}

}  // namespace
