// A test's install tree holding the simulator's fixture markets (cfg\mkinfo.cfg and data\ of
// a world), with an empty market table, the settings store over ..\user\ and the default
// market-load steps: the state an offline load starts from.
#pragma once

#include <string>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace testmarkets {

inline void InstallFixtureMarkets(const zqfix::World& world, const std::string& root) {
    DestroyAllMarkets();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    SetMarketLoadSteps(MarketLoadSteps{});
    zqfix::InstallOptions opt;
    opt.markets_only = true;
    zqfix::install(world, root, opt);
}

}  // namespace testmarkets
