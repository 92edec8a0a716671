// The bonds data centre over the simulator's default world: bond records, notional bonds,
// deliverable sets and their blocks, and the world's own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "marketdata/blocks.h"
#include "marketdata/usermarket.h"
#include "plat/test_clock.h"
#include "support/beijingclock.h"
#include "support/worldtree.h"

namespace {

// Fixture that gives each test a freshly loaded default world. The member initialisers build the
// world and its install tree; SetUp then fixes the clock, loads the markets and reloads the data
// centres, in that order, and the tests look at the result through center, the calculators and the
// block lookups.
class BondsWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ref_day is a yyyymmdd number: 20170612 would split into 2017, 6 and 12. The clock has to
        // stand on that day before anything loads, since the tests expect days to maturity above
        // zero for contracts such as TF1709, which have long expired by the host's clock.
        plat::test::useFakeClock(
            beijingclock::Noon(world.ref_day / 10000, world.ref_day / 100 % 100, world.ref_day % 100));
        tree.LoadMarkets();
        DataCenter::GetInstance()->ReloadAll(nullptr);
        center = GetBondsDataCenter();
        // A fatal failure here makes gtest skip the test body, so the tests can use center without
        // checking it again; TearDown still runs and gives the host clock back.
        ASSERT_NE(center, nullptr);
    }
    void TearDown() override { plat::test::restoreHostClock(); }

    zqfix::World world = zqfix::World::builtin();
    // Built from world, so world must stay declared above it: members are initialised in
    // declaration order.
    worldtree::Tree tree{world};
    BondsDataCenter* center = nullptr;
};

TEST_F(BondsWorldTest, EveryListedBondAndTheCurrentFuturesHaveRecords) {
    size_t listed = 0;
    for (const zqfix::Bond& bond : world.bonds) {
        // Bonds that matured before the reference day are passed over. For the others each market
        // and code pair is looked up on its own, and listed counts pairs, not bonds.
        if (bond.maturity < world.ref_day) continue;
        for (const auto& [market, code] : bond.codes) {
            SCOPED_TRACE(std::to_string(market) + " " + code);
            const IDS* ids = worldtree::Find(market, code.c_str(), true);
            ASSERT_NE(ids, nullptr);
            const BondData* d = center->GetBondData(STKPTR(ids));
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(std::string(d->name), bond.name);
            EXPECT_EQ(d->valueDate, uint32_t(bond.value_date));
            EXPECT_EQ(d->couponsPerYear, uint32_t(bond.per_year));
            EXPECT_GT(d->prevCouponDate, 0u);
            EXPECT_GT(d->remainingCoupons, 0u);
            EXPECT_GT(d->daysToMaturity, 0);
            ++listed;
        }
    }
    // Without this the test would also pass when the loop above had checked nothing.
    EXPECT_GT(listed, 0u);
    for (const char* code : {"TF1709", "TF1712", "TF1803"}) {
        SCOPED_TRACE(code);
        const IDS* ids = worldtree::Find(2300, code);
        ASSERT_NE(ids, nullptr);
        const BondData* d = center->GetBondData(STKPTR(ids));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->termYears, 5);
        EXPECT_GT(d->daysToMaturity, 0);
    }
    // The lookup takes a product and a month without a year; "09" has to land on TF1709.
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "09"), STKPTR(worldtree::Find(2300, "TF1709")));
    // The continuous market is not of the treasury-futures category.
    for (const STKPTR& stk : BondsDataCenter::ListBondFutures()) EXPECT_EQ(GetMarketId(stk.marketIndex), 2300);
}

TEST_F(BondsWorldTest, DeliverableBondsMakeOneBlockPerContract) {
    const STKPTR tf(worldtree::Find(2300, "TF1709"));
    auto it = center->deliverableBonds.find(tf);
    ASSERT_NE(it, center->deliverableBonds.end());
    ASSERT_FALSE(it->second.empty());
    // The identity leaves the year out: the contract TF1709 owns the block TF09.
    const BLOCK* block = FindBlockByIdentity("BuildIn_Bond_TF09");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->title, "TF09可交割券");
    // The counts must agree before the loop, which walks the set and the member array side by
    // side; with a shorter block, i would run past its filled members. Member i has to be the i-th
    // bond of the set.
    ASSERT_EQ(block->memberCount, it->second.size());
    int i = 0;
    const BondsCalculator& calc = *CalcCenter::GetInstance()->GetBonds();
    for (const STKPTR& bond : it->second) {
        EXPECT_EQ(static_cast<unsigned>(block->members[i].contractIndex), bond.contractIndex);
        EXPECT_EQ(static_cast<unsigned>(block->members[i].marketIndex), bond.marketIndex);
        ++i;
        const double factor = center->GetConversionFactor(bond, tf);
        EXPECT_GT(factor, 0.8);
        EXPECT_LT(factor, 1.2);
        // The basket's prices follow the factors: the net basis stays within a few points.
        const double net = calc.GetNetBasis(bond, tf, 0, 0);
        // The net basis can have either sign, so its size is what is bounded; a failure prints the
        // bond's code.
        EXPECT_LT(std::fabs(net), 5.0) << GetNameRecord(bond)->code;
    }
    ASSERT_NE(FindBlockByIdentity("BuildIn_Bond_T09"), nullptr);
    ASSERT_NE(FindBlockByIdentity("BuildIn_Bond_TF12"), nullptr);
}

// The block menu of the installation reaches every deliverable-bond block: its treasury-futures
// branch holds one reference per block, and each reference names a block of bonds under the
// entry's own name, also after the blocks were all made again.
TEST_F(BondsWorldTest, TheBlockMenuReachesEveryDeliverableBondBlock) {
    TBlockGroup blocks;
    const CUserMarketBranchNode* branch = nullptr;
    // Nodes of other kinds fail the cast and are skipped. There is no break, so of two branches
    // with this name the later one would be taken.
    for (const CUserMarketBaseNode* node : CUserMarketMgr::GetInstance()->GetNodes())
        if (auto* b = dynamic_cast<const CUserMarketBranchNode*>(node); b && b->menuName == "国债期货") branch = b;
    ASSERT_NE(branch, nullptr);
    std::vector<std::string> reached;
    for (const CUserMarketBaseNode* node : branch->children) {
        const auto* ref = dynamic_cast<const CUserMarketBlockRefNode*>(node);
        ASSERT_NE(ref, nullptr);
        SCOPED_TRACE(ref->identity);
        const BLOCK* block = FindBlockByIdentity(ref->identity.c_str());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block->title), ref->blockName);
        // Guards the read of members[0] below, which stands for the block's kind: it must have a
        // bond record.
        ASSERT_GT(block->memberCount, 0);
        const BondData* first = center->GetBondData(
            STKPTR(static_cast<unsigned char>(block->members[0].marketIndex), block->members[0].categoryIndex,
                   block->members[0].contractIndex));
        EXPECT_NE(first, nullptr);
        reached.push_back(ref->identity);
    }
    // The loop above checks only the references that exist; a block without a reference shows up
    // here.
    for (const char* key : {"BuildIn_Bond_TF09", "BuildIn_Bond_T09", "BuildIn_Bond_TF12"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), key), reached.end()) << key;
}

}  // namespace
