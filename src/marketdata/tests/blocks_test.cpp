// The block table: records and groups, the market block files, blocks.ini in both formats
// (members that do not resolve are kept), the rebuild order, and a zqgen installation.
#include "marketdata/blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "marketdata/usermarket.h"
#include "plat/atomic_file.h"
#include "plat/file_counters.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/blockfiles.h"
#include "support/testmarkets.h"
#include "win/profile.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace {

using testmarkets::AddContract;
using testmarkets::Category;
using testmarkets::Info;

using blockfiles::Fixed;
using blockfiles::IndexFile;
using blockfiles::MemberFile;
using blockfiles::TypeFile;

// Markets: 0 SQ (2000: cu1101, cu1205 in CU, al1101 in AL), 1 ZJ (2300: IF1101, IF1102),
// 2 SH (1000, finance records: 600000, 600036).
class BlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Blocks, markets and settings are process-wide, so the state is cleared before a test as
        // well as after it. A test in another suite that left markets behind would otherwise shift
        // the indexes used here.
        Reset();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree.makeDir("user");
        tree.makeDir("cfg/Block");
        // The order of this list fixes the market index that Stk() and AddContract() take, and
        // contracts are numbered in the order they are added. Stk(0, 2) is therefore al1101 in SQ.
        // The last argument of AddContract is a position in the market's category list, so 1 means
        // AL, not the category number 101.
        testmarkets::Install({Info(2000, 1, "SQ", 16, {Category(100, "CU"), Category(101, "AL")}),
                              Info(2300, 1, "ZJ", 16, {Category(101, "IF")}),
                              Info(1000, 0, "SH", 16, {Category(20, "A")})});
        AddContract(0, "cu1101", 0);
        AddContract(0, "cu1205", 0);
        AddContract(0, "al1101", 1);
        AddContract(1, "IF1101");
        AddContract(1, "IF1102");
        AddContract(2, "600000");
        AddContract(2, "600036");
    }
    void TearDown() override { Reset(); }

    static void Reset() {
        ClearBlocks();
        CUserMarketMgr::DestroyInstance();
        // Tests install hooks that capture their locals by reference. A hook left in place would
        // be called by the next reload after those locals are gone.
        SetDeliverableBlocksHook(nullptr);
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    static STKPTR Stk(unsigned market, unsigned index) {
        return STKPTR(uint8_t(market), 0, uint16_t(index));
    }

    // The members as "<short name> <code>", kept members in brackets at their places.
    static std::vector<std::string> Members(const BLOCK* b) {
        std::vector<std::string> out;
        if (!b) return out;
        // Walks only the resolved members. Entries in keptMembers do not appear in the result, so
        // tests check those by keptMembers.size() or by the text of the saved file.
        for (unsigned i = 0; i < b->memberCount; ++i) {
            const BLKSTKPTR& m = b->members[i];
            const IDS* ids = GetNameRecord(STKPTR(uint8_t(m.marketIndex), 0, m.contractIndex));
            out.push_back(std::string(g_Markets[m.marketIndex]->ShortName()) + " " + (ids ? ids->code : "?"));
        }
        return out;
    }

    // Returns the first block in group order whose stored title matches exactly, or null when
    // there is no user group. Stored titles are cut to 15 bytes, so a longer section name is not
    // found by its full name, and of two blocks titled alike only the first can be reached.
    BLOCK* UserBlock(const char* title) {
        const BLOCKGROUP* g = FindUserBlockGroup();
        if (!g) return nullptr;
        for (unsigned i = 0; i < g->blockCount; ++i) {
            BLOCK* b = FindBlockById(g->blockIds[i]);
            if (b && std::strcmp(b->title, title) == 0) return b;
        }
        return nullptr;
    }

    // The text goes in with its own line ends. The tests compare what UserIni() returns with CRLF
    // literals, so a change in blank lines, key order or line ends shows up as a failure.
    void WriteUserIni(const std::string& text) { tree.writeFile("user/blocks.ini", text); }
    std::string UserIni() const { return tree.readFile("user/blocks.ini"); }

    // Being a member, the tree exists before SetUp and outlives TearDown, so the global state is
    // released while the folders are still there.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

// ---- records and groups ------------------------------------------------------------------------

TEST_F(BlockTest, AllocBlockFillsTheTableAndReusesFreedRecords) {
    // On an empty table the ids come out as 0, 1, 2 and so on, equal to the index in g_Blocks.
    // Later tests rely on this when they index g_Blocks with an id.
    for (int i = 0; i < kMaxBlocks; ++i) {
        BLOCK* b = AllocBlock();
        ASSERT_NE(b, nullptr) << i;
        ASSERT_EQ(b->id, i);
        EXPECT_EQ(b->type, kBlockUser);
        EXPECT_EQ(b->inUse, 1);
        EXPECT_EQ(b->enabled, 1);
        EXPECT_EQ(b->memberCount, 0);
        ASSERT_NE(b->members, nullptr);
    }
    // The default title ends in the record number, padded to at least two digits: 3 gives 03,
    // while 1023 stays as it is.
    EXPECT_STREQ(g_Blocks[3].title, "板块03");
    EXPECT_STREQ(g_Blocks[1023].title, "板块1023");
    // With all 1,024 records in use there is no eviction: the allocation gives null, and
    // AddOrUpdateBlock passes that on as -1 for an identity it does not know yet.
    EXPECT_EQ(AllocBlock(), nullptr);
    STKPTR one = Stk(0, 0);
    EXPECT_EQ(AddOrUpdateBlock("NEW", "new", {}, "", 0, &one, 1, kBlockMix), -1);

    // A record taken out of use is the next one handed out, reset.
    g_Blocks[700].inUse = 0;
    // A stale count is planted so that the check below proves the record is reset on reuse and not
    // merely marked as used again.
    g_Blocks[700].memberCount = 5;
    BLOCK* again = AllocBlock();
    ASSERT_EQ(again, &g_Blocks[700]);
    EXPECT_EQ(again->memberCount, 0);
    EXPECT_STREQ(again->title, "板块700");

    ClearBlocks();
    EXPECT_EQ(g_BlockCount, 0);
    EXPECT_EQ(g_Blocks[0].members, nullptr);
    EXPECT_EQ(FindBlockById(0), nullptr);
}

TEST_F(BlockTest, NewCustomBlockIdentityTakesTheSmallestNumberNotInUse) {
    EXPECT_EQ(NewCustomBlockIdentity(), "CustomBlk_0");
    // A user group of three where the middle one was deleted: the count (2) would repeat the
    // last block's identity; the free number 1 is taken instead.
    const char* ids[] = {"CustomBlk_0", "CustomBlk_2", "CustomBlk_01", "CustomBlk_x", "LocalSysBlk_1"};
    // The records are handed out in order, so g_Blocks[0] holds CustomBlk_0. The last step of this
    // test frees that number through the same index.
    for (const char* id : ids) std::strcpy(AllocBlock()->identity, id);
    // 0 and 2 are taken, so 1 is the smallest free number. CustomBlk_01 does not count as 1,
    // CustomBlk_x has no number, and LocalSysBlk_1 has another prefix.
    EXPECT_EQ(NewCustomBlockIdentity(), "CustomBlk_1");
    std::strcpy(AllocBlock()->identity, "CustomBlk_1");
    EXPECT_EQ(NewCustomBlockIdentity(), "CustomBlk_3");
    g_Blocks[0].inUse = 0;  // a record out of use frees its number
    EXPECT_EQ(NewCustomBlockIdentity(), "CustomBlk_0");
}

TEST_F(BlockTest, AddOrUpdateBlockMakesGeneratedBlocksAndUpdatesThemInPlace) {
    const STKPTR two[] = {Stk(1, 1), Stk(0, 2)};
    // The first generated block also creates the group that holds it. The members are given out of
    // market order (ZJ before SQ) to show that the block keeps the caller's order and does not
    // sort.
    const int id = AddOrUpdateBlock("Mix_1", "混合", {"HH", "MIX"}, "menu", 3, two, 2, kBlockMix);
    ASSERT_EQ(id, 0);
    ASSERT_EQ(g_BlockGroupCount, 1);
    EXPECT_EQ(g_BlockGroups[0].kind, kGroupGenerated);
    EXPECT_STREQ(g_BlockGroups[0].name, "系统板块");
    BLOCK* b = FindBlockById(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Members(b), (std::vector<std::string>{"ZJ IF1102", "SQ al1101"}));
    // The unary plus makes a plain integer of the field, which the macro can bind to and print as
    // a number. The value is the member's position in the block, and the category below is 1
    // because al1101 is in AL, the second category of SQ.
    EXPECT_EQ(+b->members[1].order, 1);
    EXPECT_EQ(+b->members[1].categoryIndex, 1);
    // Market and category of the block come from its first member, Stk(1, 1), and not from the
    // lowest market among the members.
    EXPECT_EQ(b->firstMarket, 1);
    EXPECT_EQ(b->firstCategory, 0);
    EXPECT_EQ(b->value, 3);
    EXPECT_EQ(b->description, "menu");
    // A block is found by an alias as well as by its title. The empty name finds nothing, so a
    // caller with no name does not get an arbitrary block.
    EXPECT_EQ(FindBlockByName("MIX"), b);
    EXPECT_EQ(FindBlockByName("混合"), b);
    EXPECT_EQ(FindBlockByName(""), nullptr);
    EXPECT_EQ(GetBlockIdByIdentity("Mix_1"), 0);
    EXPECT_EQ(GetBlockIdByIdentity("mix_1"), -1);  // identities compare exactly

    // Same identity: the same record, new members and title; a kept title stays once.
    b->keepTitle = 1;
    const STKPTR one = Stk(0, 0);
    EXPECT_EQ(AddOrUpdateBlock("Mix_1", "另一个", {}, "", 4, &one, 1, kBlockUserMarket), 0);
    EXPECT_STREQ(b->title, "混合");
    // The flag protects the title for one update only: this call kept the old title and cleared
    // the flag, so the same call repeated below does change it. Members, type and aliases are
    // replaced in both cases.
    EXPECT_EQ(b->keepTitle, 0);
    EXPECT_EQ(Members(b), (std::vector<std::string>{"SQ cu1101"}));
    EXPECT_EQ(b->type, kBlockUserMarket);
    EXPECT_TRUE(b->aliases.empty());
    EXPECT_EQ(AddOrUpdateBlock("Mix_1", "另一个", {}, "", 4, &one, 1, kBlockUserMarket), 0);
    EXPECT_STREQ(b->title, "另一个");
    EXPECT_EQ(g_BlockCount, 1);

    // Titles are cut to 15 bytes and identities to 31, never inside a character.
    const std::string longTitle = "沪深三百指数成份股票";  // 20 bytes
    const int cut = AddOrUpdateBlock(std::string(40, 'x'), longTitle, {}, "", 0, nullptr, 0, kBlockMix);
    ASSERT_EQ(cut, 1);
    // The title is ten characters of two bytes each. A cut at 15 would split the eighth character,
    // so 14 bytes (seven characters) remain. The ASCII identity can use its full 31 bytes.
    EXPECT_EQ(std::string(g_Blocks[1].title), longTitle.substr(0, 14));
    EXPECT_EQ(std::string(g_Blocks[1].identity), std::string(31, 'x'));
    // The 40-character identity finds the record stored with 31, so the lookup has to work on the
    // cut form. Comparing the full text would make a second block at each update.
    EXPECT_EQ(AddOrUpdateBlock(std::string(40, 'x'), "t", {}, "", 0, nullptr, 0, kBlockMix), 1);

    EXPECT_EQ(RenameBlock("Mix_1", "改名"), 0);
    EXPECT_STREQ(b->title, "改名");
    EXPECT_EQ(RenameBlock("none", "x"), -1);
}

TEST_F(BlockTest, FindBlockIdOfContractPrefersMixThenMarketLeavesThenOthers) {
    // 0 is also the id of the first record, so the result alone does not tell a caller that a
    // block was found.
    EXPECT_EQ(FindBlockIdOfContract(Stk(0, 0)), 0);  // no blocks
    const STKPTR cu = Stk(0, 0), other = Stk(1, 0);
    // The blocks are made in the reverse of the preferred order. The sector block gets the lowest
    // id, so a search that simply took the first holder in the table would fail the first check.
    const int sector = AddOrUpdateBlock("S", "sector", {}, "", 0, &cu, 1, kBlockMarketFile);
    const int market = AddOrUpdateBlock("M", "market", {}, "", 0, &cu, 1, kBlockUserMarket);
    const int mix = AddOrUpdateBlock("X", "mix", {}, "", 0, &cu, 1, kBlockMix);
    const int unrelated = AddOrUpdateBlock("U", "unrelated", {}, "", 0, &other, 1, kBlockMix);
    ASSERT_GE(unrelated, 0);
    EXPECT_EQ(FindBlockIdOfContract(cu), mix);
    // The blocks are disabled one after another, from the most preferred down, and each step must
    // fall to the next kind. A disabled block is passed over although it still holds the contract.
    g_Blocks[mix].enabled = 0;
    EXPECT_EQ(FindBlockIdOfContract(cu), market);
    g_Blocks[market].enabled = 0;
    EXPECT_EQ(FindBlockIdOfContract(cu), sector);
    // Held by no enabled block: the first enabled block.
    g_Blocks[sector].enabled = 0;
    EXPECT_EQ(FindBlockIdOfContract(cu), unrelated);
    g_Blocks[unrelated].enabled = 0;
    EXPECT_EQ(FindBlockIdOfContract(cu), 0);
}

TEST_F(BlockTest, SortSourceIsTheFirstMembersMarketAndCategory) {
    const STKPTR al[] = {Stk(0, 2), Stk(1, 0)};
    const int id = AddOrUpdateBlock("G", "group", {}, "", 0, al, 2, kBlockUserGroup);
    const int empty = AddOrUpdateBlock("E", "empty", {}, "", 0, nullptr, 0, kBlockUserGroup);
    // Market and category start at 9, a value that is neither expected result, so the checks prove
    // that both outputs were written. Market 0 in particular could otherwise pass without a write.
    uint8_t type = 0, market = 9, category = 9;
    ASSERT_TRUE(GetBlockSortSource(uint16_t(id), &type, &market, &category));
    EXPECT_EQ(type, kBlockUserGroup);
    EXPECT_EQ(market, 0);
    EXPECT_EQ(category, 1);
    // An empty block has no first member to take the market from, so it fails just like an id that
    // has no record. Callers must look at the result before they use the outputs.
    EXPECT_FALSE(GetBlockSortSource(uint16_t(empty), &type, &market, &category));
    EXPECT_FALSE(GetBlockSortSource(999, &type, &market, &category));
}

// ---- market block files -------------------------------------------------------------------------

TEST_F(BlockTest, MarketBlockFilesGiveGroupsHeadingsAndBoundedMembers) {
    tree.writeFile("cfg/Block/BlockType.idx", TypeFile({{1, "市场"}, {7, std::string(36, 'T')}}));
    // The index announces 1000 entries but holds two; the second name fills its field.
    tree.writeFile("cfg/Block/Block1.idx", IndexFile(1, {{11, "期货"}, {12, std::string(17, 'N')}}, 1000));
    // A second type, with a single index entry whose member file is not written, shows that the
    // groups are built independently of each other.
    tree.writeFile("cfg/Block/Block7.idx", IndexFile(7, {{70, "seven"}}));
    // 65535 members announced, three present (one of an absent market, one unknown code),
    // then a short record.
    tree.writeFile("cfg/Block/11.dat", MemberFile(11, {{2000, "CU1205"}, {9999, "x"}, {2300, "IF9999"}, {2300, "if1101"}}, 65535) +
                                           "\x01");
    // A code of 21 characters matches no contract of the market. The block is still made, with no
    // members.
    tree.writeFile("cfg/Block/12.dat", MemberFile(12, {{2300, std::string(21, 'Z')}}));
    ReloadAllBlocks();

    BLOCKGROUP* g1 = FindMarketBlockGroup(1);
    BLOCKGROUP* g7 = FindMarketBlockGroup(7);
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(g7, nullptr);
    EXPECT_EQ(FindMarketBlockGroup(2), nullptr);
    EXPECT_STREQ(g1->name, "市场板块");
    // The name field of the file holds 36 bytes, but a group name keeps 15. The T's use them all,
    // so the suffix that 市场 receives has no room here.
    EXPECT_EQ(std::string(g7->name), std::string(15, 'T'));
    // Three blocks are the heading and the two entries really present in the index. The announced
    // 1000 must not be trusted as a loop bound, since the reader would run past the file's end.
    ASSERT_EQ(g1->blockCount, 3);
    const BLOCK* heading = FindBlockById(g1->blockIds[0]);
    ASSERT_NE(heading, nullptr);
    EXPECT_STREQ(heading->title, "^市场板块");
    EXPECT_EQ(heading->type, kBlockSystem);
    EXPECT_EQ(heading->memberCount, 0);
    // The caret takes one of the 15 title bytes, which leaves 14 for the group name.
    EXPECT_EQ(std::string(FindBlockById(g7->blockIds[0])->title), "^" + std::string(14, 'T'));

    const BLOCK* futures = FindBlockById(g1->blockIds[1]);
    EXPECT_STREQ(futures->title, "期货");
    EXPECT_STREQ(futures->identity, "Special_11");
    EXPECT_EQ(futures->type, kBlockMarketFile);
    // Positions count from 0 within the group and the heading holds 0, so the first real block is
    // at 1.
    EXPECT_EQ(futures->position, 1);
    // Codes match whatever their case, and the members show the spelling of the contract table:
    // CU1205 gives cu1205. The entries of market 9999 and of IF9999 are dropped, and the remaining
    // members close up.
    EXPECT_EQ(Members(futures), (std::vector<std::string>{"SQ cu1205", "ZJ IF1101"}));
    const BLOCK* named = FindBlockById(g1->blockIds[2]);
    EXPECT_EQ(std::string(named->title), std::string(15, 'N'));
    EXPECT_EQ(named->memberCount, 0);
    // The system and user groups follow the market groups.
    ASSERT_EQ(g_BlockGroupCount, 4);
    EXPECT_EQ(g_BlockGroups[2].kind, kGroupSystemIni);
    EXPECT_EQ(FindUserBlockGroup(), &g_BlockGroups[3]);
}

// A damaged type list of megabytes that repeats its types: each type's blocks once, the first
// record's name.
TEST_F(BlockTest, ARepeatedTypeInAHugeTypeListGivesItsBlocksOnce) {
    std::vector<std::pair<uint8_t, std::string>> types;
    // Even records are type 1 and odd ones type 7, and only the first record of each type is
    // called "first". A record is 37 bytes, a type byte and a 36-byte name, so the list is about
    // 2.2 million bytes long.
    for (int i = 0; i < 60000; ++i) types.push_back({uint8_t(i % 2 ? 7 : 1), i < 2 ? "first" : "again"});
    tree.writeFile("cfg/Block/BlockType.idx", TypeFile(types));
    tree.writeFile("cfg/Block/Block1.idx", IndexFile(1, {{11, "期货"}}));
    tree.writeFile("cfg/Block/Block7.idx", IndexFile(7, {{70, "seven"}}));
    tree.writeFile("cfg/Block/11.dat", MemberFile(11, {{2000, "CU1205"}}));
    ReloadAllBlocks();
    BLOCKGROUP* g1 = FindMarketBlockGroup(1);
    BLOCKGROUP* g7 = FindMarketBlockGroup(7);
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(g7, nullptr);
    EXPECT_STREQ(g1->name, "first板块");
    EXPECT_EQ(g1->blockCount, 2);  // the heading and 期货
    // Each group has one heading and one block. If the repeats were loaded too, the 30,000 records
    // of a type would fill the block table many times over.
    EXPECT_EQ(g7->blockCount, 2);
}

TEST_F(BlockTest, IndexWeightsOfTheHs300BlockAreFractions) {
    tree.writeFile("cfg/Block/BlockType.idx", TypeFile({{3, "指数"}}));
    tree.writeFile("cfg/Block/Block3.idx", IndexFile(3, {{300, "沪深300"}}));
    // cu1101 belongs to a market without finance records. It shows that the weight step copes with
    // a member that has nowhere to store a weight.
    tree.writeFile("cfg/Block/300.dat", MemberFile(300, {{1000, "600000"}, {1000, "600036"}, {2000, "cu1101"}}));
    tree.writeFile("cfg/hs300w.ini", "[WEIGHT]\r\n600000=12.5\r\n");
    // The old weight is set on purpose. A contract without a key must be reset to 0, or a weight
    // from an earlier load would stay after the contract leaves the file.
    g_Markets[2]->financeData[1].indexWeight = 7.0f;
    ReloadAllBlocks();
    EXPECT_FLOAT_EQ(g_Markets[2]->financeData[0].indexWeight, 0.125f);
    EXPECT_FLOAT_EQ(g_Markets[2]->financeData[1].indexWeight, 0.0f);  // no key: empty value
}

TEST_F(BlockTest, ThirtyTwoGroupsAtMost) {
    std::vector<std::pair<uint8_t, std::string>> types;
    // One type more than there are group slots. Each type has an index with one block, so the type
    // that is dropped is not dropped for being empty.
    for (int t = 1; t <= 33; ++t) {
        types.push_back({uint8_t(t), "T" + std::to_string(t)});
        tree.writeFile("cfg/Block/Block" + std::to_string(t) + ".idx", IndexFile(uint8_t(t), {{uint32_t(t), "b"}}));
    }
    tree.writeFile("cfg/Block/BlockType.idx", TypeFile(types));
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n\r\n[mine]\r\nIdentity=M\r\nI1=SQ cu1101\r\n");
    ReloadAllBlocks();
    EXPECT_EQ(g_BlockGroupCount, kMaxBlockGroups);
    EXPECT_EQ(g_BlockCount, 64);  // a heading and a block in each group
    EXPECT_EQ(FindMarketBlockGroup(33), nullptr);
    // The market groups have used all 32 slots, so neither the user group nor a generated group
    // can be made. That is why AddOrUpdateBlock fails below although the block table has plenty of
    // room.
    EXPECT_EQ(FindUserBlockGroup(), nullptr);
    EXPECT_EQ(AddOrUpdateBlock("G", "g", {}, "", 0, nullptr, 0, kBlockMix), -1);
    // Without a user group the save must refuse. Writing what is in memory would replace the
    // user's file by an empty one, and the check that follows proves that the member is still on
    // disk.
    EXPECT_FALSE(SaveUserBlocks());
    EXPECT_NE(UserIni().find("I1=SQ cu1101"), std::string::npos);
}

// ---- blocks.ini ----------------------------------------------------------------------------------

TEST_F(BlockTest, OldUserFileIsReadAndRewrittenInTheCurrentFormatKeepingEveryMember) {
    // In the old format the members stand as bare lines without I1, I2 keys and there is no
    // [FileInfo] section. The market may be a short name or a number: 01 gives ZJ, the market at
    // index 1.
    WriteUserIni(
        "[自选一]\r\nSQ CU1101\r\nXX ab1234\r\n01  IF1101\r\nSQ zz9999\r\n"
        "[自选二]\r\nIdentity=Mine\r\nZJ IF1102\r\n");
    ReloadAllBlocks();
    const BLOCK* first = UserBlock("自选一");
    const BLOCK* second = UserBlock("自选二");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->identity, "CustomBlk_0");
    EXPECT_EQ(first->type, kBlockUser);
    EXPECT_EQ(Members(first), (std::vector<std::string>{"SQ cu1101", "ZJ IF1101"}));
    // The kept ones are XX ab1234, whose market does not exist, and SQ zz9999, whose market exists
    // but has no such contract. Both cases are preserved.
    EXPECT_EQ(first->keptMembers.size(), 2u);
    EXPECT_STREQ(second->identity, "Mine");
    EXPECT_EQ(second->position, 1);
    // The load itself rewrites the file; no save was called. Kept members stay at their places as
    // I2 and I4, while resolved ones are written in the table's form: CU1101 becomes cu1101 and 01
    // becomes ZJ.
    EXPECT_EQ(UserIni(),
              "[FileInfo]\r\nVersion=1\r\n"
              "\r\n[自选一]\r\nIdentity=CustomBlk_0\r\nI1=SQ cu1101\r\nI2=XX ab1234\r\nI3=ZJ IF1101\r\nI4=SQ zz9999\r\n"
              "\r\n[自选二]\r\nIdentity=Mine\r\nI1=ZJ IF1102\r\n");
    // Read again in the current format: the same blocks.
    ReloadAllBlocks();
    EXPECT_EQ(Members(UserBlock("自选一")), (std::vector<std::string>{"SQ cu1101", "ZJ IF1101"}));
    EXPECT_STREQ(UserBlock("自选一")->identity, "CustomBlk_0");
}

TEST_F(BlockTest, MemberOfAnAbsentMarketSurvivesSavesAndResolvesWhenTheMarketReturns) {
    const std::string file =
        "[FileInfo]\r\nVersion=1\r\n"
        "\r\n[我的]\r\nIdentity=Mine\r\nI1=SQ cu1101\r\nI2=CF SR101\r\nI3=ZJ IF1101\r\n";
    WriteUserIni(file);
    ReloadAllBlocks();
    EXPECT_EQ(Members(UserBlock("我的")), (std::vector<std::string>{"SQ cu1101", "ZJ IF1101"}));
    ASSERT_TRUE(SaveUserBlocks());
    // The comparison is of the whole text, so the unresolved CF SR101 must come back as I2. Moving
    // it to the end would change the order of the user's list.
    EXPECT_EQ(UserIni(), file);
    ReloadAllBlocks();
    // A second load and save shows that the round trip is stable, not just right for a file
    // written by hand.
    ASSERT_TRUE(SaveUserBlocks());
    EXPECT_EQ(UserIni(), file);

    // The market is back: the member takes its place again.
    g_MarketInfos[3] = Info(2200, 1, "CF", 8, {Category(100, "SR")});
    // The market is added by hand at index 3 because a fresh install would renumber the others.
    // Info, data object and count are all set before the contract is added and the blocks are
    // reloaded.
    g_Markets[3] = new TMarketData(3, g_MarketInfos[3]);
    g_MarketCount = 4;
    AddContract(3, "SR101");
    ReloadAllBlocks();
    EXPECT_EQ(Members(UserBlock("我的")), (std::vector<std::string>{"SQ cu1101", "CF SR101", "ZJ IF1101"}));
    // Once resolved, a member must leave the kept list. If it stayed in both, the next save would
    // write it twice.
    EXPECT_TRUE(UserBlock("我的")->keptMembers.empty());
    ASSERT_TRUE(SaveUserBlocks());
    EXPECT_EQ(UserIni(), file);
}

TEST_F(BlockTest, DefaultIdentitiesAreWrittenIntoSectionsWithoutOne) {
    // The two sections differ in one point: the first has an Identity key with an empty value, the
    // second has no such key. Only the second is to be given a default.
    tree.writeFile("cfg/blocks.ini", "[FileInfo]\r\nVersion=1\r\n[甲]\r\nIdentity=\r\nI1=SQ cu1101\r\n[乙]\r\nI1=ZJ IF1101\r\nI3=ZJ IF1102\r\n");
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n[丙]\r\nIdentity=C\r\n[丁]\r\nI1=SQ al1101\r\nI2=\r\nI3=SQ cu1205\r\n");
    ReloadAllBlocks();
    // No market block files exist here, so the groups are just the system one, from cfg, and the
    // user one.
    ASSERT_EQ(g_BlockGroupCount, 2);
    const BLOCKGROUP& sys = g_BlockGroups[0];
    EXPECT_EQ(sys.kind, kGroupSystemIni);
    ASSERT_EQ(sys.blockCount, 2);
    const BLOCK* jia = FindBlockById(sys.blockIds[0]);
    const BLOCK* yi = FindBlockById(sys.blockIds[1]);
    EXPECT_STREQ(jia->identity, "");  // present and empty
    EXPECT_EQ(jia->type, kBlockSystem);
    // The number is the section's position counted from 0, not a count of the defaults given so
    // far: the second section gets 1 although it is the first without an identity.
    EXPECT_STREQ(yi->identity, "LocalSysBlk_1");
    EXPECT_EQ(Members(yi), (std::vector<std::string>{"ZJ IF1101"}));  // the keys stop at the gap
    const BLOCK* ding = UserBlock("丁");
    EXPECT_STREQ(ding->identity, "CustomBlk_1");
    // I2 is present but empty, which ends the list just as a missing key does. I3 is therefore not
    // read.
    EXPECT_EQ(Members(ding), (std::vector<std::string>{"SQ al1101"}));

    char value[64];
    win::GetPrivateProfileStringA("乙", "Identity", "", value, sizeof value, "..\\cfg\\blocks.ini");
    EXPECT_STREQ(value, "LocalSysBlk_1");
    win::GetPrivateProfileStringA("丁", "Identity", "", value, sizeof value, "..\\user\\blocks.ini");
    EXPECT_STREQ(value, "CustomBlk_1");
    // The fallback "x" tells the two cases apart. An empty result means that the key exists with
    // an empty value; a missing key would return x.
    win::GetPrivateProfileStringA("甲", "Identity", "x", value, sizeof value, "..\\cfg\\blocks.ini");
    EXPECT_STREQ(value, "");
}

TEST_F(BlockTest, LongSectionNamesGiveCutTitlesAndSaveUnderTheirOwnName) {
    const std::string ascii(20, 'S');
    const std::string gbk = "沪深三百指数成份股票";  // 20 bytes
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n\r\n[" + ascii + "]\r\nIdentity=A\r\nI1=SQ cu1101\r\n\r\n[" + gbk +
                 "]\r\nIdentity=B\r\nI1=SQ cu1205\r\n\r\n[short]\r\nIdentity=C\r\n");
    const std::string before = UserIni();
    ReloadAllBlocks();
    const BLOCKGROUP* g = FindUserBlockGroup();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->blockCount, 3);
    EXPECT_EQ(std::string(FindBlockById(g->blockIds[0])->title), ascii.substr(0, 15));
    // The same rule as for generated blocks: 15 bytes would split a two-byte character, so the
    // title ends at 14.
    EXPECT_EQ(std::string(FindBlockById(g->blockIds[1])->title), gbk.substr(0, 14));
    ASSERT_TRUE(SaveUserBlocks());
    // The file must be identical, with the full 20-byte section names. Saving under the cut titles
    // would rename the user's sections, and names that share their first 15 bytes would become the
    // same.
    EXPECT_EQ(UserIni(), before);
    // A block renamed by the editor saves under its new title.
    std::snprintf(FindBlockById(g->blockIds[2])->title, 16, "%s", "renamed");
    ASSERT_TRUE(SaveUserBlocks());
    // A title changed in memory replaces the section name, while the identity stays C. References
    // by identity survive a rename for that reason.
    EXPECT_NE(UserIni().find("[renamed]\r\nIdentity=C\r\n"), std::string::npos);
    EXPECT_EQ(UserIni().find("[short]"), std::string::npos);
}

TEST_F(BlockTest, TwoSectionsOfOneNameStayTwoBlocks) {
    // Two blocks the editor titled alike: each keeps its own members and identity.
    const std::string file =
        "[FileInfo]\r\nVersion=1\r\n"
        "\r\n[自选]\r\nIdentity=A\r\nI1=SQ cu1101\r\n"
        "\r\n[自选]\r\nIdentity=B\r\nI1=ZJ IF1101\r\nI2=SQ al1101\r\n";
    WriteUserIni(file);
    ReloadAllBlocks();
    const BLOCKGROUP* g = FindUserBlockGroup();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->blockCount, 2);
    // Both blocks have the same title, so they are looked up by identity. Reading members by
    // section name would return the first section's keys for both blocks.
    EXPECT_EQ(Members(FindBlockByIdentity("A")), (std::vector<std::string>{"SQ cu1101"}));
    EXPECT_EQ(Members(FindBlockByIdentity("B")), (std::vector<std::string>{"ZJ IF1101", "SQ al1101"}));
    ASSERT_TRUE(SaveUserBlocks());
    EXPECT_EQ(UserIni(), file);

    // Without identities: the defaults are not written into the first of the two sections.
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n[x]\r\nIdentity=KEEP\r\nI1=SQ cu1101\r\n[X]\r\nI1=ZJ IF1101\r\n");
    ReloadAllBlocks();
    EXPECT_NE(FindBlockByIdentity("KEEP"), nullptr);
    // Profile functions ignore case in section names, so a write to [X] would land in [x] and
    // replace KEEP. The default for the second section, at position 1, is therefore held in memory
    // and not written.
    EXPECT_NE(FindBlockByIdentity("CustomBlk_1"), nullptr);
    EXPECT_NE(UserIni().find("Identity=KEEP"), std::string::npos);
    // The second reload shows that the first one did not damage the file in a way that only
    // appears when it is read again.
    ReloadAllBlocks();
    EXPECT_NE(FindBlockByIdentity("KEEP"), nullptr);
}

TEST_F(BlockTest, SectionsWithoutAFreeRecordAreKeptAndWrittenBack) {
    // The bond step fills the table; the user's old-format file finds no record.
    SetDeliverableBlocksHook([](CommonDataCenter*) {
        // The hook runs before the ini files are read, so its 1,024 blocks take all the records.
        // The distinct identities matter: a repeated one would update its block instead of using
        // another record.
        for (int i = 0; i < kMaxBlocks; ++i) AddOrUpdateBlock("F" + std::to_string(i), "f", {}, "", 14, nullptr, 0, kBlockMix);
    });
    WriteUserIni("[one]\r\nIdentity=O\r\nSQ cu1101\r\n[two]\r\nZJ IF1101\r\nXX q\r\n");
    ReloadAllBlocks();
    EXPECT_EQ(g_BlockCount, kMaxBlocks);
    const BLOCKGROUP* g = FindUserBlockGroup();
    ASSERT_NE(g, nullptr);
    // The group exists, unlike in the test with too many groups, but it has no blocks. Sections
    // without a record are carried apart from the group's list and still take part in the
    // conversion.
    EXPECT_EQ(g->blockCount, 0);
    EXPECT_EQ(UserIni(),
              "[FileInfo]\r\nVersion=1\r\n"
              "\r\n[one]\r\nIdentity=O\r\nI1=SQ cu1101\r\n"
              "\r\n[two]\r\nI1=ZJ IF1101\r\nI2=XX q\r\n");
    const std::string converted = UserIni();
    ASSERT_TRUE(SaveUserBlocks());
    // A save made while the sections have no record must not drop them, though the group it writes
    // has no blocks.
    EXPECT_EQ(UserIni(), converted);

    SetDeliverableBlocksHook(nullptr);
    ReloadAllBlocks();
    EXPECT_EQ(Members(UserBlock("one")), (std::vector<std::string>{"SQ cu1101"}));
    EXPECT_EQ(Members(UserBlock("two")), (std::vector<std::string>{"ZJ IF1101"}));
    // The second section had no Identity: it gets its default now, and nothing else changes.
    EXPECT_STREQ(UserBlock("two")->identity, "CustomBlk_1");
}

TEST_F(BlockTest, MissingUserFileBecomesAnEmptyCurrentFile) {
    ReloadAllBlocks();
    ASSERT_NE(FindUserBlockGroup(), nullptr);
    EXPECT_EQ(FindUserBlockGroup()->blockCount, 0);
    // The file is created during the load, with only the version section, and the system file is
    // treated alike. A missing file is not an error.
    EXPECT_EQ(UserIni(), "[FileInfo]\r\nVersion=1\r\n");
    EXPECT_EQ(tree.readFile("cfg/blocks.ini"), "[FileInfo]\r\nVersion=1\r\n");
}

// ---- the rebuild ---------------------------------------------------------------------------------

TEST_F(BlockTest, ReloadRunsTheBondStepFirstAndTheBlockReferencesLast) {
    std::vector<std::string> calls;
    CommonDataCenter* given = nullptr;
    SetDeliverableBlocksHook([&](CommonDataCenter* bonds) {
        calls.push_back("bonds");
        given = bonds;
        // The table is already empty when the hook runs, and loading is still marked as in
        // progress. The hook's block therefore gets id 0, which is checked after the load.
        EXPECT_EQ(g_BlockCount, 0);
        EXPECT_TRUE(IsDataLoading());
        const STKPTR tf = Stk(1, 0);
        AddOrUpdateBlock("IF1101", "可交割券", {}, "", 14, &tf, 1, kBlockMix);
    });
    // The u8 literal gives the UTF-8 that the XML header declares. Plain literals in these tests
    // take two bytes a character, as the title lengths show, and would not match that header. The
    // cast accepts the literal whether its type is char or char8_t.
    tree.writeFile("cfg/UserMarket.xml", reinterpret_cast<const char*>(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<Root><Nodes>
  <Node Category="Leaf"><MenuName>铜</MenuName><Block Identity="UM_CU" Title="2" Type="Group"><Name>铜合约</Name></Block>
    <Rules><Rule Category="MarketAndGroup" MarketID="2000" GroupCode="cu"/></Rules></Node>
  <Node Category="BlockRef"><MenuName>引用</MenuName><Block Identity="Mine"><Name>改了名</Name></Block></Node>
</Nodes></Root>)"));
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n[自选]\r\nIdentity=Mine\r\nI1=SQ al1101\r\n");
    // Constructing the object runs a full rebuild: the hook has been called once by the next
    // checks, without any call to ReloadAllBlocks().
    TBlockGroup* owner = new TBlockGroup();
    EXPECT_FALSE(IsDataLoading());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(given, DataCenter::GetInstance()->GetCenter(kBondsCenter));
    const BLOCK* bond = FindBlockById(0);
    ASSERT_NE(bond, nullptr);
    EXPECT_STREQ(bond->identity, "IF1101");
    EXPECT_EQ(bond->value, 14);
    const BLOCK* leaf = FindBlockById(1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->identity, "UM_CU");
    EXPECT_EQ(leaf->type, kBlockUserGroup);
    // The Title attribute of the XML ends up in value, while the title text comes from the Name
    // element.
    EXPECT_EQ(leaf->value, 2);
    EXPECT_EQ(leaf->groupIndex, bond->groupIndex);
    // The rule asks for group cu of market 2000 and matches category CU, so both copper contracts
    // are taken and al1101 is left out.
    EXPECT_EQ(Members(leaf), (std::vector<std::string>{"SQ cu1101", "SQ cu1205"}));
    // The reference renamed the user's block after the file was read.
    const BLOCK* mine = FindBlockByIdentity("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine->title, "改了名");
    EXPECT_EQ(mine->type, kBlockUser);

    // A second rebuild gives the same ids.
    ReloadAllBlocks();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(GetBlockIdByIdentity("UM_CU"), 1);
    // The pointer refers to a record of the fixed table, so it stays usable after the rebuild. The
    // check proves that the block came back to the same record.
    EXPECT_EQ(GetBlockIdByIdentity("Mine"), mine->id);
    delete owner;
    // Deleting the object empties the block table and the user market nodes, so pointers such as
    // bond and mine must not be used from here on.
    EXPECT_EQ(g_BlockCount, 0);
    EXPECT_TRUE(CUserMarketMgr::GetInstance()->GetNodes().empty());
}

// ---- damaged files -------------------------------------------------------------------------------

void CheckTableSane() {
    // The invariants that a load must keep whatever the files contain. The ASSERT macros need a
    // void function and return only from this helper, so the caller has to test HasFatalFailure()
    // itself.
    ASSERT_LE(g_BlockCount, kMaxBlocks);
    ASSERT_LE(g_BlockGroupCount, kMaxBlockGroups);
    for (int i = 0; i < g_BlockCount; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (!b.inUse) continue;
        // strnlen returns the size of the field when no terminator is found, so the strict
        // comparison demands one inside the field.
        ASSERT_LT(strnlen(b.title, sizeof b.title), sizeof b.title);
        ASSERT_LT(strnlen(b.identity, sizeof b.identity), sizeof b.identity);
        ASSERT_LE(b.memberCount, kMaxBlockMembers);
        // Members that do not resolve belong in keptMembers. Code that walks members may rely on a
        // name record for each one.
        for (unsigned m = 0; m < b.memberCount; ++m) ASSERT_NE(GetNameRecord(STKPTR(uint8_t(b.members[m].marketIndex), 0, b.members[m].contractIndex)), nullptr);
    }
    for (int g = 0; g < g_BlockGroupCount; ++g)
        for (unsigned i = 0; i < g_BlockGroups[g].blockCount; ++i) ASSERT_NE(FindBlockById(g_BlockGroups[g].blockIds[i]), nullptr);
}

TEST_F(BlockTest, DamagedBlockFilesAndIniFilesLoadWithoutOverrun) {
    const std::string types = TypeFile({{1, "市场"}, {2, "品种"}});
    const std::string index1 = IndexFile(1, {{11, "期货"}, {12, "股票"}});
    const std::string index2 = IndexFile(2, {{21, "铜"}});
    const std::string dat11 = MemberFile(11, {{2000, "cu1101"}, {2300, "IF1102"}, {1000, "600000"}});
    const std::string dat21 = MemberFile(21, {{2000, "cu1205"}});
    const std::string ini = "[FileInfo]\r\nVersion=1\r\n[自选]\r\nIdentity=M\r\nI1=SQ cu1101\r\nI2=ZJ IF1101\r\n";
    struct File {
        const char* rel;
        const std::string* good;
    } files[] = {{"cfg/Block/BlockType.idx", &types}, {"cfg/Block/Block1.idx", &index1}, {"cfg/Block/Block2.idx", &index2},
                 {"cfg/Block/11.dat", &dat11},        {"cfg/Block/21.dat", &dat21},    {"cfg/blocks.ini", &ini}};
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 rng(20170615);
    for (int round = 0; round < 120; ++round) {
        // All files are restored in each round, so only one is damaged at a time. This also undoes
        // what the previous load wrote into the ini file.
        for (const File& f : files) tree.writeFile(f.rel, *f.good);
        // The 120 rounds give each of the six files 20 turns: round 13 damages Block1.idx (13 % 6
        // = 1) with 2 (13 / 6) passed to Damaged().
        const File& victim = files[round % 6];
        const std::string bytes = blockfiles::Damaged(*victim.good, rng, round / 6, 4);
        tree.writeFile(victim.rel, bytes);
        SCOPED_TRACE(std::string(victim.rel) + " round " + std::to_string(round));
        ReloadAllBlocks();
        CheckTableSane();
        if (HasFatalFailure()) return;
    }
}

// ---- a zqgen installation ------------------------------------------------------------------------

class BlockTreeInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearBlocks();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // The load steps are put back to their default value, because this fixture loads its
        // markets from the installed files and not through testmarkets.
        SetMarketLoadSteps(MarketLoadSteps{});
        zqfix::install(world, tree.root());
    }
    void TearDown() override {
        ClearBlocks();
        CUserMarketMgr::DestroyInstance();
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    // World and tree are both built before SetUp, which writes the one into the other. Tests
    // compare the loaded blocks with the world's own lists.
    zqfix::World world = zqfix::World::builtin();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(BlockTreeInstallTest, BlockFilesAndBlocksIniOfTheInstallationLoad) {
    // An index-member block besides the generated ones, with weights.
    std::string types = tree.readFile("cfg/Block/BlockType.idx");
    // A record is appended in the layout of the type list, one byte for the type and a name field
    // of 36 bytes, so the types already installed stay in front.
    types += char(9) + Fixed("指数成分", 36);
    tree.writeFile("cfg/Block/BlockType.idx", types);
    tree.writeFile("cfg/Block/Block9.idx", IndexFile(9, {{900300, "沪深300"}}));
    tree.writeFile("cfg/Block/900300.dat", MemberFile(900300, {{1000, "600000"}, {1000, "600036"}, {1001, "000001"}}));
    win::WritePrivateProfileStringA("WEIGHT", "600000", "12.5", "..\\cfg\\hs300w.ini");
    tree.writeFile("user/blocks.ini", "[自选]\r\nSQ " + world.listing(2000, world.ref_day)[0].code + "\r\n");

    // Block members are looked up among the loaded contracts, so the market data must be in place
    // first. The status check stops the test here if that load failed, before it can look like a
    // fault of the blocks.
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    ReloadAllBlocks();

    // Type 1: one block per market; type 2: one per category; each group led by its heading.
    const BLOCKGROUP* markets = FindMarketBlockGroup(1);
    const BLOCKGROUP* categories = FindMarketBlockGroup(2);
    ASSERT_NE(markets, nullptr);
    ASSERT_NE(categories, nullptr);
    EXPECT_STREQ(markets->name, "市场板块");
    EXPECT_STREQ(categories->name, "品种板块");
    ASSERT_EQ(markets->blockCount, world.markets.size() + 1);
    EXPECT_STREQ(FindBlockById(markets->blockIds[0])->title, "^市场板块");
    size_t categoryCount = 0;
    for (size_t i = 0; i < world.markets.size(); ++i) {
        const zqfix::Market& want = world.markets[i];
        SCOPED_TRACE(want.short_name);
        const BLOCK* b = FindBlockById(markets->blockIds[i + 1]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(b->title), want.name.substr(0, 15));
        // The market's block has the number id * 100 + 99 and its categories have id * 100 + j.
        // Market 2000 gives Special_200099, and its first category Special_200000.
        EXPECT_EQ(std::string(b->identity), "Special_" + std::to_string(want.id * 100 + 99));
        EXPECT_EQ(b->type, kBlockMarketFile);
        const auto& listing = world.listing(want.id, world.ref_day);
        ASSERT_EQ(b->memberCount, listing.size());
        for (size_t c = 0; c < listing.size(); ++c) {
            const IDS* ids = GetNameRecord(STKPTR(uint8_t(b->members[c].marketIndex), 0, b->members[c].contractIndex));
            ASSERT_NE(ids, nullptr);
            EXPECT_EQ(std::string(ids->code), listing[c].code);
            EXPECT_EQ(+b->members[c].order, c);
        }
        for (size_t j = 0; j < want.categories.size(); ++j) {
            // The categories of all markets lie in one list behind the heading. The index skips
            // the heading (1) and the categories of the earlier markets (categoryCount).
            const BLOCK* cat = FindBlockById(categories->blockIds[1 + categoryCount + j]);
            ASSERT_NE(cat, nullptr);
            EXPECT_EQ(std::string(cat->title), want.categories[j].name);
            EXPECT_EQ(std::string(cat->identity), "Special_" + std::to_string(want.id * 100 + j));
            for (unsigned m = 0; m < cat->memberCount; ++m) EXPECT_EQ(cat->members[m].categoryIndex, j);
        }
        categoryCount += want.categories.size();
    }
    EXPECT_EQ(categories->blockCount, categoryCount + 1);
    // The futures ranking's block: every contract of the exchanges' futures markets.
    const BLOCK* hot = FindBlockByIdentity("Special_1000");
    ASSERT_NE(hot, nullptr);
    EXPECT_STREQ(hot->title, "期货热点");
    EXPECT_EQ(hot->type, kBlockMarketFile);
    // Without this check an empty block would pass the loop below unnoticed.
    ASSERT_GT(hot->memberCount, 0);
    for (unsigned k = 0; k < hot->memberCount; ++k) {
        const TMarketData* m = FindMarket(uint8_t(hot->members[k].marketIndex));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->marketInfo.marketType, 1) << m->marketInfo.shortName;
    }

    // The index block and its weights (12.5 percent, and the installed 1.23).
    const BLOCKGROUP* index = FindMarketBlockGroup(9);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->blockCount, 2);
    const BLOCK* hs300 = FindBlockById(index->blockIds[1]);
    EXPECT_EQ(hs300->memberCount, 3);
    const TMarketData* sh = FindMarketById(1000);
    ASSERT_NE(sh->financeData, nullptr);
    EXPECT_FLOAT_EQ(sh->financeData[sh->FindContractIndex("600000")].indexWeight, 0.125f);
    EXPECT_NEAR(sh->financeData[sh->FindContractIndex("600036")].indexWeight, 0.0281, 1e-6);

    // The system blocks.ini, then the user's file, converted.
    const BLOCK* main = FindBlockByIdentity("Special_1");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->title, "主力合约");
    EXPECT_EQ(main->type, kBlockSystem);
    EXPECT_EQ(g_BlockGroups[main->groupIndex].kind, kGroupSystemIni);
    // The entries may resolve or not, depending on the contracts of the world, so only their sum
    // is fixed: none of the three may be lost.
    EXPECT_EQ(main->memberCount + main->keptMembers.size(), 3u);
    const BLOCK* mine = FindBlockByIdentity("CustomBlk_0");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->memberCount, 1);
    EXPECT_EQ(FindUserBlockGroup()->kind, kGroupUserIni);
    // The user's file was written in the old format, without version and identity. The load
    // converts it here too, with a full installation around it.
    EXPECT_EQ(tree.readFile("user/blocks.ini"), "[FileInfo]\r\nVersion=1\r\n\r\n[自选]\r\nIdentity=CustomBlk_0\r\nI1=SQ " +
                                                     world.listing(2000, world.ref_day)[0].code + "\r\n");
}

}  // namespace

namespace {

// Uses the fixture under a suite name of its own, so the tests about load size and number of
// writes can be run separately.
class BlockLoadBounds : public BlockTest {};

// Adds up the real sizes of the member arrays, including those of records out of use, since they
// hold memory as well. Records without an array are skipped.
int64_t BlocksTestMemberBytes() {
    int64_t bytes = 0;
    for (int i = 0; i < g_BlockCount; ++i)
        if (g_Blocks[i].members) bytes += GuardedSize(g_Blocks[i].members);
    return bytes;
}

TEST_F(BlockLoadBounds, MemberArraysAreSizedByTheirMembers) {
    std::string ini = "[FileInfo]\r\nVersion=1\r\n";
    for (int i = 0; i < 1100; ++i)
        ini += "[b" + std::to_string(i) + "]\r\nIdentity=B" + std::to_string(i) + "\r\nI1=SQ cu1101\r\nI2=ZJ IF1101\r\n";
    WriteUserIni(ini);
    ReloadAllBlocks();
    EXPECT_EQ(g_BlockCount, kMaxBlocks);
    // The limit is 1,048,576 bytes for 1,024 blocks, an average of less than 1,024 bytes for
    // blocks of two members.
    EXPECT_LT(BlocksTestMemberBytes(), 1 << 20);  // 425,984 bytes a block took 436 MB here
    // A block grows on demand up to its limit, its members kept.
    std::vector<STKPTR> many(kMaxBlockMembers + 100, Stk(0, 1));
    // The contract index runs 0, 1, 2, 0, 1, 2, so the entries are valid and repeat. The count
    // reached below shows that repeated contracts are not merged.
    for (size_t i = 0; i < many.size(); ++i) many[i].contractIndex = static_cast<uint16_t>(i % 3);
    ClearBlocks();
    const int id = AddOrUpdateBlock("G", "g", {}, "", 0, many.data(), 3, kBlockMix);
    ASSERT_GE(id, 0);
    BLOCK* b = FindBlockById(static_cast<uint16_t>(id));
    EXPECT_LE(GuardedSize(b->members), 64 * static_cast<int>(sizeof(BLKSTKPTR)));
    AddOrUpdateBlock("G", "g", {}, "", 0, many.data(), static_cast<int>(many.size()), kBlockMix);
    // 100 members more than the limit were passed. The update succeeds with the list cut at the
    // limit, and the next check shows that the last place holds the source entry of the same
    // index.
    EXPECT_EQ(b->memberCount, kMaxBlockMembers);
    EXPECT_EQ(b->members[kMaxBlockMembers - 1].contractIndex, (kMaxBlockMembers - 1) % 3);
    EXPECT_FALSE(ReserveBlockMembers(*b, kMaxBlockMembers + 1));
    // The limit itself is allowed and one more is refused. The guard check comes last, after the
    // array was filled to its end.
    EXPECT_TRUE(ReserveBlockMembers(*b, kMaxBlockMembers));
    EXPECT_TRUE(GuardedIntact(b->members));
}

TEST_F(BlockLoadBounds, MissingIdentitiesAreWrittenOnceWhereTheProfileFunctionsPutThem) {
    // Sections without keys, with comments after their keys, of a duplicate name, and a last
    // line without its end.
    WriteUserIni("[FileInfo]\r\nVersion=1\r\n[a]\r\n[b]\r\nI1=SQ cu1101\r\n; note\r\n\r\n[x]\r\nI1=ZJ IF1101\r\n"
                 "[X]\r\n[c]\r\nI1=SQ al1101");
    ReloadAllBlocks();
    // Defaults count all sections after [FileInfo]: a, b, x, X and c are 0 to 4. The key goes
    // behind the last key of its section and before a comment. The two sections named x get none
    // in the file, and the unfinished last line receives its end before the key is added.
    EXPECT_EQ(UserIni(), "[FileInfo]\r\nVersion=1\r\n[a]\r\nIdentity=CustomBlk_0\r\n[b]\r\nI1=SQ cu1101\r\n"
                         "Identity=CustomBlk_1\r\n; note\r\n\r\n[x]\r\nI1=ZJ IF1101\r\n[X]\r\n[c]\r\nI1=SQ al1101\r\n"
                         "Identity=CustomBlk_4\r\n");
    // The block has its default in memory although the file was left without it.
    EXPECT_STREQ(UserBlock("x")->identity, "CustomBlk_2");

    // 1,100 sections without one: one write for the whole load.
    std::string ini = "[FileInfo]\r\nVersion=1\r\n";
    for (int i = 0; i < 1100; ++i) ini += "[b" + std::to_string(i) + "]\r\nI1=SQ cu1101\r\n";
    WriteUserIni(ini);
    const uint64_t before = plat::GetFileCounters().syncs;
    // A probe file measures how many syncs one atomic write takes, so the test does not depend on
    // a fixed number for the platform.
    ASSERT_TRUE(plat::AtomicWriteFile("..\\user\\probe.ini", std::string("x")));
    const uint64_t oneWrite = plat::GetFileCounters().syncs - before;
    const uint64_t start = plat::GetFileCounters().syncs;
    ReloadAllBlocks();
    // The reload at the top of this test has already created cfg/blocks.ini, so the user's file is
    // the only one to write. One write for each missing identity would make the count about a
    // thousand times higher.
    EXPECT_EQ(plat::GetFileCounters().syncs - start, oneWrite);
    char value[64];
    win::GetPrivateProfileStringA("b1099", "Identity", "", value, sizeof value, "..\\user\\blocks.ini");
    EXPECT_STREQ(value, "");  // beyond the table's 1,024 blocks: kept, no record, no identity
    win::GetPrivateProfileStringA("b1000", "Identity", "", value, sizeof value, "..\\user\\blocks.ini");
    EXPECT_STREQ(value, "CustomBlk_1000");
}

}  // namespace
