// The loader over an installation written by the simulator's fixture writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marketdata/dataio.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace {

class DataIOTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetMarketLoadSteps(MarketLoadSteps{});
        zqfix::InstallOptions opt;
        opt.markets_only = true;
        zqfix::install(world, tree.root(), opt);
    }
    void TearDown() override {
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    zqfix::World world = zqfix::World::builtin();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(DataIOTreeTest, OfflineLoadBuildsTheWorldsMarkets) {
    ASSERT_FALSE(world.markets.empty());
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    ASSERT_EQ(GetMarketCount(), world.markets.size());
    for (size_t i = 0; i < world.markets.size(); ++i) {
        const zqfix::Market& want = world.markets[i];
        const TMarketData* m = g_Markets[i];
        ASSERT_NE(m, nullptr);
        SCOPED_TRACE(want.short_name);
        EXPECT_EQ(m->marketId, want.id);
        EXPECT_EQ(std::string(m->ShortName()), want.short_name);
        EXPECT_EQ(+m->marketInfo.openMinute, HhmmToMinutes(want.open));
        EXPECT_EQ(+m->marketInfo.closeMinute, HhmmToMinutes(want.close));
        // The local contract and real-time tables are read offline.
        const std::string names = tree.readFile("data/" + want.short_name + "/nametbl.zq");
        const std::string real = tree.readFile("data/" + want.short_name + "/real.zq");
        ASSERT_GT(names.size(), 0u);
        ASSERT_EQ(m->contractCount, names.size() / sizeof(IDS));
        EXPECT_EQ(std::string(m->contracts[0].code), std::string(names.c_str() + 2));
        ASSERT_GE(real.size(), sizeof(REALDATA));
        EXPECT_EQ(std::memcmp(m->realData, real.data(), sizeof(REALDATA)), 0);
        EXPECT_EQ(m->nameTableOutdated, 0);
        ASSERT_EQ(+m->marketInfo.categoryCount, want.categories.size());
        for (size_t c = 0; c < want.categories.size(); ++c) {
            const CATEGORYINFO& cat = m->marketInfo.categories[c];
            ASSERT_EQ(+cat.sessionCount, want.categories[c].sessions.size());
            for (size_t s = 0; s < want.categories[c].sessions.size(); ++s) {
                EXPECT_EQ(+cat.sessionStart[s], HhmmToMinutes(want.categories[c].sessions[s].start));
                EXPECT_EQ(+cat.sessionEnd[s], HhmmToMinutes(want.categories[c].sessions[s].end));
            }
        }
    }
}

TEST_F(DataIOTreeTest, BrokenMarketInformationFailsTheLoad) {
    zqfix::corrupt::short_file(tree.host("cfg/mkinfo.cfg"), zqfix::kMkinfoSize - 1);
    TDataIO io(nullptr);
    EXPECT_EQ(g_DataLoadStatus.load(), -1);
    EXPECT_EQ(GetMarketCount(), 0u);
}

}  // namespace
