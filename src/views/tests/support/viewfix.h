// The world the view tests run in: an install tree with a user folder, three markets with a
// few contracts, and blocks made by identity. Everything is reset on both ends.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../../../marketdata/tests/support/testmarkets.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "plat/test_files.h"
#include "public/configure.h"
#include "views/quotefields.h"

namespace viewfix {

// Markets: 0 SQ (2000, futures, type 1; category 0 code 100): cu1101, cu1205;
//          1 ZJ (2300, futures; category 0 code 101): IF1101, IF1102;
//          2 SH (1000, stocks, type 0; categories: 0 code 20, 1 code 40): 000001, 600000.
// With `moved`, every market's contracts come in another order (one extra contract first).
inline void InstallMarkets(bool moved = false) {
    using testmarkets::AddContract;
    using testmarkets::Category;
    using testmarkets::Info;
    testmarkets::Install({Info(2000, 1, "SQ", 16, {Category(100, "CU")}),
                          Info(2300, 1, "ZJ", 16, {Category(101, "IF")}),
                          Info(1000, 0, "SH", 16, {Category(20, "A"), Category(40, "B")})});
    if (moved) AddContract(0, "al1101");
    AddContract(0, "cu1101");
    AddContract(0, "cu1205");
    if (moved) AddContract(1, "IF1012");
    AddContract(1, "IF1101");
    AddContract(1, "IF1102");
    AddContract(2, "000001", 0);
    AddContract(2, "600000", 1);
}

inline STKPTR Stk(const char* shortName, const char* code) {
    const TMarketData* m = FindMarketByShortName(shortName);
    const IDS* ids = m ? FindContractInMarket(code, m) : nullptr;
    return ids ? STKPTR(ids) : STKPTR();
}

inline int MakeBlock(const char* identity, const char* title, std::vector<STKPTR> members) {
    return AddOrUpdateBlock(identity, title, {}, "", 0, members.data(), static_cast<int>(members.size()), kBlockUser);
}

inline void Reset() {
    ClearBlocks();
    DestroyAllMarkets();
    ConfigureMgr::ReleaseInstance();
    SetQuoteFieldSources(nullptr);
}

class World {
public:
    World() {
        Reset();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree.makeDir("user");
        tree.makeDir("cfg");
        InstallMarkets();
    }
    ~World() { Reset(); }
    void Set(uint8_t id, const char* section, const char* key, const char* value) {
        ConfigureMgr::GetInstance()->WriteString(id, section, key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

}  // namespace viewfix
