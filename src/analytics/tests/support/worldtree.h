// A test's install tree written from the simulator's default world (markets, configuration,
// option.xml, bond files), loaded offline, with the options and bonds centres installed; and
// lookups of the world's contracts.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "analytics/analytics.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace worldtree {

// Resets everything the options and bonds tests touch.
inline void ResetAll() {
    DataCenter::ReleaseInstance();
    UninstallOptionsAndBonds();
    ClearBlocks();
    ClearMappedCodeCache();
    DestroyAllMarkets();
    ConfigureMgr::ReleaseInstance();
}

// The contract of a market id whose extended name (or, with byCode, whose code) is the text.
inline IDS* Find(uint16_t marketId, const char* text, bool byCode = false) {
    TMarketData* m = FindMarketById(marketId);
    if (!m) return nullptr;
    for (unsigned c = 0; c < m->contractCount; ++c) {
        const char* s = byCode ? m->contracts[c].code : (m->extNames ? m->extNames[c].code : "");
        if (std::strncmp(s, text, 20) == 0 && std::strlen(text) <= 20) return &m->contracts[c];
    }
    return nullptr;
}

class Tree {
public:
    // Writes the whole installation of the default world and loads its markets offline.
    explicit Tree(const zqfix::World& world) {
        ResetAll();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetMarketLoadSteps(MarketLoadSteps{});
        zqfix::InstallOptions opt;
        zqfix::install(world, files.root(), opt);
    }
    ~Tree() {
        DataCenter::ReleaseInstance();
        io.reset();
        ResetAll();
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    void LoadMarkets() {
        io = std::make_unique<TDataIO>(nullptr);
        InstallOptionsAndBonds();
    }

    plat::test::TempInstallTree files = plat::test::makeInstallTree();
    std::unique_ptr<TDataIO> io;
};

}  // namespace worldtree
