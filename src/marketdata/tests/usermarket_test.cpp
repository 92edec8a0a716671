// User-defined markets: rules and their matching, leaves made into blocks, the manager's load
// of UserMarket.xml, and damaged files.
#include "marketdata/usermarket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/blockfiles.h"
#include "support/testmarkets.h"

namespace {

using testmarkets::AddContract;
using testmarkets::Category;
using testmarkets::Info;

// Since C++20 a u8 literal is an array of char8_t, which does not convert to std::string. The cast
// takes the same bytes over unchanged, so the text must end in a NUL.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A UserMarket.xml around the given Node elements (UTF-8).
std::string UserMarketFile(const std::string& nodes) {
    // The nodes are pasted in as they are, with no escaping, so a caller must pass well-formed
    // elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><FileInfo><MenuName>m</MenuName><Code>c</Code></FileInfo><Nodes>" +
           nodes + "</Nodes></Root>\n";
}

// The name is written twice, as the menu name and as the block's name. The attributes go raw into
// the Block tag, for example Title="3", and the category lets the same element be written as a
// hidden leaf.
std::string Leaf(const std::string& identity, const std::string& name, const std::string& rules,
                 const std::string& attributes = "", const char* category = "Leaf") {
    return std::string("<Node Category=\"") + category + "\"><MenuName>" + name + "</MenuName><Block Identity=\"" + identity +
           "\" " + attributes + "><Name>" + name + "</Name></Block><Rules>" + rules + "</Rules></Node>";
}

// The id is the one in the market's information, not its index in g_Markets: here 2000 is index 0
// and 2300 is index 1.
std::string MarketRule(int id) { return "<Rule Category=\"Market\" MarketID=\"" + std::to_string(id) + "\"/>"; }
std::string GroupRule(int id, const std::string& group) {
    return "<Rule Category=\"MarketAndGroup\" MarketID=\"" + std::to_string(id) + "\" GroupCode=\"" + group + "\"/>";
}
std::string CodeRule(int id, const std::string& pattern, const char* category = "Wildcards") {
    return "<Rule Category=\"MarketAndCode\" MarketID=\"" + std::to_string(id) + "\"><Code Category=\"" + category + "\">" +
           pattern + "</Code></Rule>";
}

// Markets: 0 SQ (2000; CU: cu1101 cu1205 cu1106 CU1101; AL: al1101 a),
// 1 ZJ (2300; IF: IF1101 IF1102 IH1101).
class UserMarketTest : public ::testing::Test {
protected:
    // Resets first as well as afterwards, because the tables are shared by the whole process and
    // may hold what an earlier test set up.
    void SetUp() override {
        Reset();
        ConfigureMgr::SetUserFolder("..\\user\\");
        testmarkets::Install({Info(2000, 1, "SQ", 16, {Category(100, "CU"), Category(101, "AL")}),
                              Info(2300, 1, "ZJ", 16, {Category(101, "IF")})});
        // The order fixes the contract indexes, and tests below use them as bare numbers: in
        // market 0 the four CU contracts are 0 to 3 and the AL ones 4 and 5. A contract inserted
        // here would shift them.
        for (const char* code : {"cu1101", "cu1205", "cu1106", "CU1101"}) AddContract(0, code, 0);
        // The last argument is the position in the market's category list, not the type code: 1 is
        // AL in market 0, while 0 is IF in market 1.
        for (const char* code : {"al1101", "a"}) AddContract(0, code, 1);
        for (const char* code : {"IF1101", "IF1102", "IH1101"}) AddContract(1, code, 0);
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        ClearBlocks();
        CUserMarketMgr::DestroyInstance();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    // Turns contracts into their codes, keeping the order, so that a failed comparison is
    // readable. The name record is dereferenced unchecked, so the list may hold just contracts
    // that have one.
    static std::vector<std::string> Codes(const std::vector<STKPTR>& list) {
        std::vector<std::string> out;
        for (const STKPTR& s : list) out.push_back(GetNameRecord(s)->code);
        return out;
    }
    static std::vector<std::string> Codes(const BLOCK& b) {
        std::vector<std::string> out;
        for (unsigned i = 0; i < b.memberCount; ++i)
            out.push_back(GetNameRecord(STKPTR(uint8_t(b.members[i].marketIndex), 0, b.members[i].contractIndex))->code);
        return out;
    }

    // Loads the file and builds the blocks of its leaves into an empty table.
    bool LoadAndBuild(const std::string& file) {
        tree.writeFile("cfg/UserMarket.xml", file);
        // The block table is emptied between the load and the build, so the blocks seen afterwards
        // come from this file alone. The result is that of Load; the build runs after a refused
        // file too, and then has to cope with an empty tree.
        const bool ok = CUserMarketMgr::GetInstance()->Load();
        ClearBlocks();
        CUserMarketMgr::GetInstance()->BuildAllBlocks();
        return ok;
    }

    // Created with the fixture object, before SetUp runs, so each test gets a new tree.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(UserMarketTest, RulesSelectAndMatchContracts) {
    // In the wildcard set case, the ? takes the 1 of cu1101 and the 2 of cu1205, and the set takes
    // a last digit from 1 to 5. That leaves out cu1106. A regex rule selects nothing, even with a
    // pattern that would fit everything.
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t market;
        const char* group;
        const char* pattern;
        std::vector<std::string> members;
    } cases[] = {
        {"whole market", CUserMarketRule::kMarket, 2300, "", "", {"IF1101", "IF1102", "IH1101"}},
        {"absent market", CUserMarketRule::kMarket, 9999, "", "", {}},
        {"group, case folded", CUserMarketRule::kMarketAndGroup, 2000, "al", "", {"al1101", "a"}},
        {"no such group", CUserMarketRule::kMarketAndGroup, 2000, "ZZ", "", {}},
        {"wildcard set", CUserMarketRule::kWildcards, 2000, "", "cu1?0[1-5]", {"cu1101", "cu1205"}},
        {"star", CUserMarketRule::kWildcards, 2300, "", "*", {"IF1101", "IF1102", "IH1101"}},
        {"a star matches a", CUserMarketRule::kWildcards, 2000, "", "a*", {"al1101", "a"}},
        {"IF star", CUserMarketRule::kWildcards, 2300, "", "IF*", {"IF1101", "IF1102"}},
        {"regex", CUserMarketRule::kRegex, 2000, "", ".*", {}},
        {"no kind", CUserMarketRule::kNoKind, 2000, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserMarketRule rule(c.kind);
        rule.marketId = c.market;
        rule.groupCode = c.group;
        rule.pattern = c.pattern;
        // Comparing the vectors checks the order too: members come in the order of the market's
        // table.
        EXPECT_EQ(Codes(rule.GetMembers()), c.members);
        // Whatever a rule selects it also matches.
        for (const STKPTR& s : rule.GetMembers()) EXPECT_TRUE(rule.Matches(s));
    }

    // The middle argument stays 0 even for al1101, whose name record has category 1. The case
    // "group, other category" expects no match for it, so the category has to come from the name
    // record and not from the STKPTR.
    const STKPTR cu1101(0, 0, 0), cu1106(0, 0, 2), al1101(0, 0, 4), if1101(1, 0, 0);
    struct Match {
        const char* name;
        uint8_t kind;
        uint16_t market;
        const char* text;
        STKPTR stk;
        bool want;
    } matches[] = {
        {"market, own", CUserMarketRule::kMarket, 2000, "", cu1101, true},
        {"market, other", CUserMarketRule::kMarket, 2000, "", if1101, false},
        {"market absent", CUserMarketRule::kMarket, 9999, "", cu1101, false},
        {"group", CUserMarketRule::kMarketAndGroup, 2000, "CU", cu1101, true},
        {"group, other category", CUserMarketRule::kMarketAndGroup, 2000, "CU", al1101, false},
        // The category index is compared, not the contract's market.
        {"group, index of another market", CUserMarketRule::kMarketAndGroup, 2000, "CU", if1101, true},
        {"wildcard", CUserMarketRule::kWildcards, 2000, "cu1?0[1-5]", cu1101, true},
        {"wildcard, not in set", CUserMarketRule::kWildcards, 2000, "cu1?0[1-5]", cu1106, false},
        {"wildcard, other market", CUserMarketRule::kWildcards, 2000, "IF*", if1101, true},
        {"regex", CUserMarketRule::kRegex, 2000, "*", cu1101, false},
        {"no name record", CUserMarketRule::kMarket, 2000, "", STKPTR(0, 0, 99), false},
    };
    // Matching is looser than selecting. The star under market 2300 above selects contracts of
    // that market alone, yet IF* under market 2000 matches IF1101 of the other market.
    for (const Match& m : matches) {
        SCOPED_TRACE(m.name);
        CUserMarketRule rule(m.kind);
        rule.marketId = m.market;
        // One text fills both fields, so a row needs a single column; the kind of the rule decides
        // which field counts.
        rule.groupCode = m.text;
        rule.pattern = m.text;
        EXPECT_EQ(rule.Matches(m.stk), m.want);
    }
    // The wildcard is case-sensitive: CU1101 is not cu1101.
    CUserMarketRule upper(CUserMarketRule::kWildcards);
    upper.marketId = 2000;
    upper.pattern = "cu1?0[1-5]";
    EXPECT_FALSE(upper.Matches(STKPTR(0, 0, 3)));
}

TEST_F(UserMarketTest, LeavesBecomeBlocksByTheirRules) {
    // What a block should hold once built. The value comes from the leaf's Title attribute and is
    // 0 without one.
    struct Expected {
        std::string identity, title;
        uint8_t type;
        int32_t value;
        std::vector<std::string> members;
    };
    // The block type follows from the rules: a lone market rule gives a user market, a lone group
    // rule a user group, and a wildcard or a mixture gives a mix. A Type attribute overrides this,
    // as the hidden leaf shows, whose wildcard rule makes a user market. Of two leaves with one
    // identity the later one wins. Identities are cut to their first 31 characters, but titles
    // keep their last 12 bytes: 20 letters shrink to IJKLMNOPQRST, and ten Chinese characters, two
    // bytes each in GBK, to the last six.
    struct Case {
        const char* name;
        std::string nodes;
        std::vector<Expected> blocks;
    } cases[] = {
        {"market, wildcard of another market, the market again",
         Leaf("MIX", Utf8(u8"混合"), MarketRule(2300) + CodeRule(2000, "cu1?0[1-5]") + MarketRule(2300), "Title=\"3\""),
         {{"MIX", "混合", kBlockMix, 3, {"IF1101", "IF1102", "IH1101", "cu1101", "cu1205"}}}},
        {"group", Leaf("G", Utf8(u8"铝"), GroupRule(2000, "AL")), {{"G", "铝", kBlockUserGroup, 0, {"al1101", "a"}}}},
        {"market", Leaf("M", Utf8(u8"股指"), MarketRule(2300)), {{"M", "股指", kBlockUserMarket, 0, {"IF1101", "IF1102", "IH1101"}}}},
        {"IF star", Leaf("W", "IF", CodeRule(2300, "IF*")), {{"W", "IF", kBlockMix, 0, {"IF1101", "IF1102"}}}},
        {"only a regex: no block", Leaf("R", Utf8(u8"正则"), CodeRule(2000, "cu.*", "Regex")), {}},
        {"absent market and group: no block", Leaf("N", Utf8(u8"无"), MarketRule(9) + GroupRule(2000, "ZZ")), {}},
        {"two leaves of one identity", Leaf("SAME", Utf8(u8"一"), MarketRule(2300)) + Leaf("SAME", Utf8(u8"二"), GroupRule(2000, "AL")),
         {{"SAME", "二", kBlockUserGroup, 0, {"al1101", "a"}}}},
        {"long names", Leaf(std::string(40, 'I'), "ABCDEFGHIJKLMNOPQRST", MarketRule(2300)) +
                           Leaf("GBK", Utf8(u8"沪深三百指数成份股票"), GroupRule(2000, "AL")),
         {{std::string(31, 'I'), "IJKLMNOPQRST", kBlockUserMarket, 0, {"IF1101", "IF1102", "IH1101"}},
          {"GBK", "指数成份股票", kBlockUserGroup, 0, {"al1101", "a"}}}},
        {"hidden leaf in a branch",
         "<Node Category=\"Branch\"><MenuName>b</MenuName><Nodes>" +
             Leaf("H", Utf8(u8"隐"), CodeRule(2300, "IH*"), "Type=\"Market\"", "Hidden") + "</Nodes></Node>",
         {{"H", "隐", kBlockUserMarket, 0, {"IH1101"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is UTF-8; what the blocks show is GBK.
        const std::string& nodes = c.nodes;
        ASSERT_TRUE(LoadAndBuild(UserMarketFile(nodes)));
        std::vector<Expected> got;
        // Slots not in use are skipped. The rest are copied in table order, so the expected blocks
        // must be listed in the order of their leaves.
        for (int i = 0; i < g_BlockCount; ++i) {
            const BLOCK& b = g_Blocks[i];
            if (b.inUse) got.push_back({b.identity, b.title, b.type, b.value, Codes(b)});
        }
        // Must be an assertion that stops the test, because the loop below indexes the expected
        // blocks by the size of the result.
        ASSERT_EQ(got.size(), c.blocks.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].identity, c.blocks[i].identity);
            EXPECT_EQ(got[i].title, c.blocks[i].title);
            EXPECT_EQ(got[i].type, c.blocks[i].type);
            EXPECT_EQ(got[i].value, c.blocks[i].value);
            EXPECT_EQ(got[i].members, c.blocks[i].members);
        }
    }
}

// The leaf has two overlapping rules, an alias list, and a menu name that differs from its block
// name, so that each can be traced to its own field.
TEST_F(UserMarketTest, LeafMembersAndBlockDetails) {
    ASSERT_TRUE(LoadAndBuild(UserMarketFile(
        "<Node Category=\"Leaf\"><MenuName>menu</MenuName><Block Identity=\"L\" Title=\"7\"><Name>leaf</Name></Block>"
        "<Alias><Name>x1</Name><Name>x2</Name></Alias><Rules>" +
        GroupRule(2000, "CU") + MarketRule(2000) + "</Rules></Node>")));
    const auto& nodes = CUserMarketMgr::GetInstance()->GetNodes();
    ASSERT_EQ(nodes.size(), 1u);
    // The cast gives null for another kind of node, so the check below also proves that the loader
    // made a leaf.
    const auto* leaf = dynamic_cast<const CUserMarketLeafNode*>(nodes[0]);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->kind, CUserMarketLeafNode::kMix);
    // The union in rule order, each contract once.
    ASSERT_EQ(leaf->GetMembers(nullptr), 6);
    // With a null pointer GetMembers just counts, and the second call fills a buffer of that size.
    // The CU rule gives four contracts, and the market rule, which covers all six, adds the two of
    // AL.
    std::vector<STKPTR> out(6);
    leaf->GetMembers(out.data());
    EXPECT_EQ(Codes(out), (std::vector<std::string>{"cu1101", "cu1205", "cu1106", "CU1101", "al1101", "a"}));
    const BLOCK* b = FindBlockByIdentity("L");
    ASSERT_NE(b, nullptr);
    // The description is the menu name, not the name inside the Block element.
    EXPECT_EQ(b->description, "menu");
    EXPECT_EQ(b->aliases, (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(FindBlockByName("x2"), b);
    EXPECT_EQ(b->value, 7);
    // Only leaves have members.
    CUserMarketBranchNode branch;
    CUserMarketBlockRefNode ref;
    EXPECT_EQ(branch.GetMembers(nullptr), 0);
    EXPECT_EQ(ref.GetMembers(nullptr), 0);
}

TEST_F(UserMarketTest, LeafWhoseIdentityNamesABlockUpdatesItInPlace) {
    const STKPTR one(0, 0, 0);
    // OTHER takes slot 0, so UM sits in slot 1 and an update that went to the first slot by
    // mistake would show.
    const int first = AddOrUpdateBlock("OTHER", "o", {}, "", 0, &one, 1, kBlockMix);
    const int existing = AddOrUpdateBlock("UM", "old", {}, "", 0, &one, 1, kBlockMix);
    tree.writeFile("cfg/UserMarket.xml", UserMarketFile(Leaf("UM", "new", MarketRule(2300))));
    // Loads and builds by hand, since LoadAndBuild would clear the two blocks made above.
    ASSERT_TRUE(CUserMarketMgr::GetInstance()->Load());
    CUserMarketMgr::GetInstance()->BuildAllBlocks();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(GetBlockIdByIdentity("UM"), existing);
    // Still two blocks: the leaf reused the slot, and its three contracts replaced the single old
    // member.
    EXPECT_EQ(g_BlockCount, 2);
    EXPECT_STREQ(g_Blocks[existing].title, "new");
    EXPECT_EQ(g_Blocks[existing].memberCount, 3);
}

TEST_F(UserMarketTest, BlockReferencesRenameTheirBlocks) {
    const STKPTR one(0, 0, 0);
    // The one block the references can find. Special_7x must not hit it, since identities are
    // compared whole, and the third reference, with an empty name, must not blank the title set by
    // the first.
    AddOrUpdateBlock("Special_7", "市场", {}, "", 0, &one, 1, kBlockMarketFile);
    tree.writeFile("cfg/UserMarket.xml",
                   UserMarketFile(Utf8(u8"<Node Category=\"BlockRef\"><MenuName>m</MenuName><Block Identity=\"Special_7\"><Name>新名字</Name></Block></Node>"
                                       u8"<Node Category=\"BlockRef\"><MenuName>m</MenuName><Block Identity=\"Special_7x\"><Name>none</Name></Block></Node>"
                                       u8"<Node Category=\"BlockRef\"><MenuName>m</MenuName><Block Identity=\"Special_7\"><Name></Name></Block></Node>")));
    ASSERT_TRUE(CUserMarketMgr::GetInstance()->Load());
    CUserMarketMgr::GetInstance()->BuildAllBlocks();
    // References make no blocks of their own, not even for an identity that is absent.
    EXPECT_EQ(g_BlockCount, 1);
    // The new title has to hold after the build and a refresh together.
    CUserMarketMgr::GetInstance()->RefreshAll();
    EXPECT_STREQ(g_Blocks[0].title, "新名字");
}

TEST_F(UserMarketTest, MissingOrDamagedFilesLeaveTheTreeEmpty) {
    // This test has not written a UserMarket.xml yet, so this is the case of the missing file.
    EXPECT_FALSE(CUserMarketMgr::GetInstance()->Load());
    EXPECT_TRUE(CUserMarketMgr::GetInstance()->GetNodes().empty());

    const std::string good = UserMarketFile(
        "<Node Category=\"Branch\"><MenuName>b</MenuName><Nodes>" + Leaf("A", "a", MarketRule(2000) + CodeRule(2300, "I?1*")) +
        "<Node Category=\"Splitter\"/>" + Leaf("H", "h", GroupRule(2000, "CU"), "", "Hidden") +
        "<Node Category=\"BlockRef\"><Block Identity=\"A\"><Name>r</Name></Block></Node></Nodes></Node>" +
        Leaf("B", "b", MarketRule(2300), "Title=\"2\" Type=\"Mix\""));
    ASSERT_TRUE(LoadAndBuild(good));
    // The two top nodes are the branch and leaf B. The three blocks are A, H and B, as the
    // splitter and the reference add none.
    EXPECT_EQ(CUserMarketMgr::GetInstance()->GetNodes().size(), 2u);
    EXPECT_EQ(g_BlockCount, 3);

    // A fixed seed gives the same damage on every run, so a failing round can be repeated by its
    // number.
    std::mt19937 rng(1152);
    for (int round = 0; round < 150; ++round) {
        // With the default of three kinds, the 150 rounds split evenly into truncated, overwritten
        // and random files. The fourth kind, for the count fields of binary files, is not reached.
        const std::string bytes = blockfiles::Damaged(good, rng, round);
        SCOPED_TRACE("round " + std::to_string(round));
        const bool ok = LoadAndBuild(bytes);
        // A damaged file may still load, for instance when just a letter of a name changed. A
        // refused one must also drop the tree left by the round before.
        if (!ok) {
            EXPECT_TRUE(CUserMarketMgr::GetInstance()->GetNodes().empty());
            EXPECT_EQ(g_BlockCount, 0);
        }
        // Runs after refused files as well, so a refresh must cope with an empty tree.
        CUserMarketMgr::GetInstance()->RefreshAll();
        for (int i = 0; i < g_BlockCount; ++i) ASSERT_LE(g_Blocks[i].memberCount, kMaxBlockMembers);
    }
    CUserMarketMgr::GetInstance()->Clear();
    EXPECT_TRUE(CUserMarketMgr::GetInstance()->GetNodes().empty());
}

}  // namespace
