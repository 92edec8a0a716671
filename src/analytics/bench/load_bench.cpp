// Time of the options and bonds data-centre loads over a simulator world (the built-in default
// world, or the world file given with --world). Run by hand; prints milliseconds and never
// fails.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "analytics/bondsdatacenter.h"
#include "analytics/optionsdatacenter.h"
#include "support/worldtree.h"

namespace {

double NowMs() {
    // The monotonic clock keeps a change of the system time out of the measured differences.
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string worldFile;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without a value, is ignored; otherwise ++i consumes the value as
        // well.
        if (std::strcmp(argv[i], "--world") == 0 && i + 1 < argc) worldFile = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    }
    // atoi gives 0 for text that is no number, and the means below divide by rounds.
    if (rounds < 1) rounds = 1;
    const zqfix::World world = worldFile.empty() ? zqfix::World::builtin() : zqfix::World::load(worldFile);
    worldtree::Tree tree(world);
    tree.LoadMarkets();
    // This reload stays outside the timing.
    DataCenter::GetInstance()->ReloadAll(nullptr);
    OptionsDataCenter* options = GetOptionsDataCenter();
    BondsDataCenter* bonds = GetBondsDataCenter();
    if (!options || !bonds) {
        std::printf("centres not installed\n");
        return 0;
    }
    double optionsMs = 0, bondsMs = 0;
    // Each round loads the same two centre objects again, options before bonds. The shared reading
    // t1 ends one interval and starts the next, so nothing between the loads goes uncounted.
    for (int r = 0; r < rounds; ++r) {
        double t0 = NowMs();
        options->Load(nullptr);
        double t1 = NowMs();
        bonds->Load(nullptr);
        double t2 = NowMs();
        optionsMs += t1 - t0;
        bondsMs += t2 - t1;
    }
    // The sizes are read after the last round, so they describe the data that round left.
    std::printf("markets %u, options %zu, underlyings %zu, bonds %zu, deliverable sets %zu\n", GetMarketCount(),
                options->optionsData.size(), options->optionsOf.size(), bonds->bonds.size(),
                bonds->deliverableBonds.size());
    std::printf("options load: %.2f ms, bonds load: %.2f ms (mean of %d)\n", optionsMs / rounds, bondsMs / rounds,
                rounds);
    return 0;
}
