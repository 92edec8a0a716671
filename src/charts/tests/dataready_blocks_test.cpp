// The data callback's block, finance, name and clock slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "charts/dataready.h"
#include "marketdata/blocks.h"
#include "public/guardedheap.h"
#include "support/chartworld.h"

namespace {

// Sets up block group 0 with ids 2, 900 and 3 but creates blocks for 2 and 3 only, so the middle
// id tests the skipping of a missing block.
class DataReadyBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearBlocks();
        BLOCKGROUP& g = g_BlockGroups[0];
        g.kind = kGroupMarket;
        g.typeId = 0;  // the system blocks of market 0
        g.blockCount = 3;
        g.blockIds[0] = 2, g.blockIds[1] = 900, g.blockIds[2] = 3;
        g_BlockGroupCount = 1;
        MakeBlock(2, "银行", {{0, 0}, {0, 1}, {1, 1}});
        MakeBlock(3, "钢铁", {{0, 1}});
        // Blocks sit in the table at their own id, so a count of 4 takes in ids 2 and 3 and leaves
        // 900 outside.
        g_BlockCount = 4;
    }
    void TearDown() override { ClearBlocks(); }
    static void MakeBlock(uint16_t id, const char* title, std::vector<std::pair<uint16_t, uint16_t>> members) {
        BLOCK& b = g_Blocks[id];
        b.inUse = 1;
        b.id = id;
        std::snprintf(b.title, sizeof b.title, "%s", title);
        // The room is fixed at eight members whatever the list holds; a longer list would be
        // written past the end.
        b.members = static_cast<BLKSTKPTR*>(GuardedAllocBytes(sizeof(BLKSTKPTR) * 8));
        b.memberCount = static_cast<uint16_t>(members.size());
        for (size_t k = 0; k < members.size(); ++k) {
            b.members[k].marketIndex = members[k].first;
            b.members[k].contractIndex = members[k].second;
        }
    }
    chartworld::World w;
    // Declared after the world because its initializer reads w.view.
    CZqDataReady data{w.view};
};

TEST_F(DataReadyBlocksTest, SystemBlocksAndTheirMembers) {
    EXPECT_EQ(data.GetSysBlockCount(0), 3);
    EXPECT_EQ(data.GetSysBlockCount(1), 0);
    std::vector<CALC_BLOCKINFO> blocks(4);
    // The fill pattern tells an entry the slot skipped from one it wrote.
    std::memset(blocks.data(), 0x33, blocks.size() * sizeof(CALC_BLOCKINFO));
    ASSERT_EQ(data.GetSysBlock(0, blocks.data(), 4), 1);
    EXPECT_STREQ(blocks[0].title, "银行");
    EXPECT_EQ(+blocks[0].id, 2);
    EXPECT_EQ(+blocks[0].count, 3);
    EXPECT_EQ(+blocks[1].id, 0x33333333);  // id 900 is no block: untouched
    EXPECT_EQ(+blocks[2].id, 3);
    EXPECT_EQ(+blocks[3].id, 0x33333333);  // beyond the group
    std::memset(blocks.data(), 0x33, blocks.size() * sizeof(CALC_BLOCKINFO));
    ASSERT_EQ(data.GetSysBlock(0, blocks.data(), 1), 1);  // the capacity bounds it
    EXPECT_EQ(+blocks[1].id, 0x33333333);
    EXPECT_EQ(data.GetSysBlock(1, blocks.data(), 4), 0);

    uint32_t members[4] = {7, 7, 7, 7};
    // The third argument counts members, not bytes, and the return value is a success flag rather
    // than the number written.
    ASSERT_EQ(data.GetBlockContent(2, members, 2), 1);
    EXPECT_EQ(members[0], 0u);
    // Each member is packed with the contract index in the upper half and the market index in the
    // lower: {0, 1} gives 1 << 16, and {1, 1} gives (1 << 16) | 1.
    EXPECT_EQ(members[1], 1u << 16);
    EXPECT_EQ(members[2], 7u);  // capacity 2
    ASSERT_EQ(data.GetBlockContent(2, members, 4), 1);
    EXPECT_EQ(members[2], (1u << 16) | 1u);
    EXPECT_EQ(members[3], 7u);
    EXPECT_EQ(data.GetBlockContent(900, members, 4), 0);
}

TEST_F(DataReadyBlocksTest, FinanceNamesAndTheMarketDate) {
    FINANCEDATA* f = g_Markets[0]->GetFinance(0);
    ASSERT_NE(f, nullptr);
    f->netAssetsPerShare = 4.5f;
    f->indexWeight = 9.0f;  // the ninth figure is not handed over
    CALC_STOCKINFO info;
    ASSERT_EQ(data.GetStockInfo(0, "600000", &info), 1);
    EXPECT_DOUBLE_EQ(info.value[0], 4.5);
    EXPECT_DOUBLE_EQ(info.value[7], 0);
    // Non-zero bytes are needed here: the zero read after the failed call then proves the slot
    // cleared the record before it gave up.
    std::memset(&info, 0x44, sizeof info);
    EXPECT_EQ(data.GetStockInfo(1, "cu1505", &info), 0);  // no finance records in that market
    EXPECT_DOUBLE_EQ(info.value[0], 0);                   // cleared once found

    char name[21];
    ASSERT_EQ(data.GetName(255, "cu1505", name), 1);
    EXPECT_STREQ(name, "沪铜1505");
    // The slot must leave this argument as it was passed in, hence a value it would hardly write
    // by chance.
    int32_t inout = 42;
    ASSERT_EQ(data.GetStkInfo(1, "cu1509", &inout, name), 1);
    EXPECT_EQ(inout, 42);
    EXPECT_STREQ(name, "沪铜1509");
    EXPECT_EQ(data.GetName(1, "zz", name), 0);

    g_Markets[1]->clock.Set(2026, 3, 2, 25, 30, 0);  // night session: 01:30 of the next day
    uint64_t date = 1;
    ASSERT_EQ(data.GetDataDate(1, &date), 1);
    // The packed date and time fills the upper 32 bits and the lower 32 stay zero. Hour 25 on 2
    // March has to be carried over to 01:30 on 3 March before packing.
    EXPECT_EQ(date, static_cast<uint64_t>(PACKED_DATETIME::Make(2026, 3, 3, 1, 30).Value()) << 32);
    EXPECT_EQ(data.GetDataDate(9, &date), 0);
    EXPECT_EQ(data.GetSysColor(72), 0u);
}

}  // namespace
