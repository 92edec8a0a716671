// The block menu built from the user-defined market tree, into a recording menu.
#include "marketdata/blocktree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/dataio.h"
#include "marketdata/usermarket.h"
#include "plat/plat_test.h"
#include "support/fixture_markets.h"
#include "zqfix/world.h"

namespace {

// A menu item that keeps what the builder gave it.
class RecordingItem : public BlockMenuItem {
public:
    explicit RecordingItem(std::string c = "") : caption(std::move(c)) {}
    BlockMenuItem* AddItem(const std::string& c) override {
        items.push_back(std::make_unique<RecordingItem>(c));
        return items.back().get();
    }
    void SetTag(intptr_t t) override { tag = t; }
    intptr_t GetTag() const override { return tag; }
    void SetOnClick(const ClickHandler& h) override { onClick = h; }
    ClickHandler GetOnClick() const override { return onClick; }
    void Click() {
        if (onClick.code) onClick.code(onClick.data, this);
    }

    // caption, "*" for an item with a tag and a handler, children in braces.
    std::string Dump() const {
        std::string out = caption;
        if (tag && onClick.code) out += "*";
        else if (tag || onClick.code) out += "?";
        if (!items.empty()) out += "{";
        for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i]->Dump();
        if (!items.empty()) out += "}";
        return out;
    }

    std::string caption;
    intptr_t tag = 0;
    ClickHandler onClick;
    std::vector<std::unique_ptr<RecordingItem>> items;
};

std::string DumpChildren(const RecordingItem& parent) {
    std::string out;
    for (size_t i = 0; i < parent.items.size(); ++i) out += (i ? "," : "") + parent.items[i]->Dump();
    return out;
}

struct Clicks {
    std::vector<const CUserMarketBaseNode*> nodes;
    static void OnClick(void* data, BlockMenuItem* sender) {
        static_cast<Clicks*>(data)->nodes.push_back(reinterpret_cast<const CUserMarketBaseNode*>(sender->GetTag()));
    }
};

class BlockMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        CUserMarketMgr::DestroyInstance();
        CBlockTreeMgr::DestroyInstance();
        clickTemplate.SetOnClick({&Clicks::OnClick, &clicks});
    }
    void TearDown() override {
        CUserMarketMgr::DestroyInstance();
        CBlockTreeMgr::DestroyInstance();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    RecordingItem menu{"板块"};
    RecordingItem clickTemplate;
    Clicks clicks;
};

TEST_F(BlockMenuTest, TreeBecomesNestedItemsWithTheirNodes) {
    tree.writeFile("cfg/UserMarket.xml", reinterpret_cast<const char*>(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<Root><Nodes>
  <Node Category="Branch"><MenuName>期货</MenuName><Nodes>
    <Node Category="Leaf"><MenuName>铜</MenuName><Block Identity="CU"><Name>铜</Name></Block></Node>
    <Node Category="Splitter"/>
    <Node Category="Hidden"><MenuName>隐藏</MenuName><Block Identity="H"><Name>h</Name></Block></Node>
    <Node Category="BlockRef"><MenuName>引用</MenuName><Block Identity="Special_1"><Name>r</Name></Block></Node>
    <Node Category="Branch"><MenuName>空</MenuName><Nodes>
      <Node Category="Hidden"><MenuName>h2</MenuName></Node>
    </Nodes></Node>
    <Node Category="Folder"><MenuName>unknown</MenuName></Node>
  </Nodes></Node>
  <Node Category="Splitter"/>
  <Node Category="Leaf"><MenuName>股指</MenuName></Node>
</Nodes></Root>)"));
    ASSERT_TRUE(CUserMarketMgr::GetInstance()->Load());
    menu.AddItem("原有");
    CBlockTreeMgr::GetInstance()->BuildMenu(&menu, &clickTemplate);

    // Appended after the items already there; the branch holding only a hidden leaf is an
    // item without entries and without a handler.
    EXPECT_EQ(DumpChildren(menu), "原有,期货{铜*,-,引用*,空},-,股指*");
    const auto& top = CUserMarketMgr::GetInstance()->GetNodes();
    ASSERT_EQ(top.size(), 3u);
    const auto* branch = dynamic_cast<const CUserMarketBranchNode*>(top[0]);
    ASSERT_NE(branch, nullptr);
    RecordingItem& futures = *menu.items[1];
    EXPECT_EQ(futures.tag, 0);
    EXPECT_EQ(futures.onClick.code, nullptr);
    EXPECT_EQ(futures.items[0]->tag, reinterpret_cast<intptr_t>(branch->children[0]));
    EXPECT_EQ(futures.items[2]->tag, reinterpret_cast<intptr_t>(branch->children[3]));

    // A click hands the handler the leaf node through the Tag.
    futures.items[0]->Click();
    menu.items[3]->Click();
    futures.items[3]->Click();  // the empty branch has no handler
    ASSERT_EQ(clicks.nodes.size(), 2u);
    EXPECT_EQ(clicks.nodes[0]->menuName, "铜");
    EXPECT_EQ(clicks.nodes[1], top[2]);
}

TEST_F(BlockMenuTest, EmptyTreeAddsNothing) {
    CBlockTreeMgr::GetInstance()->BuildMenu(&menu, &clickTemplate);
    EXPECT_TRUE(menu.items.empty());
    tree.writeFile("cfg/UserMarket.xml", "<Root><Nodes>");  // malformed
    EXPECT_FALSE(CUserMarketMgr::GetInstance()->Load());
    CBlockTreeMgr::GetInstance()->BuildMenu(&menu, &clickTemplate);
    EXPECT_TRUE(menu.items.empty());
    CBlockTreeMgr::GetInstance()->BuildMenu(nullptr, &clickTemplate);
}


// The block menu of an installed terminal: the install's UserMarket.xml gives the menu its
// markets and products, and each leaf shows a block of the contracts its rules select.
TEST_F(BlockMenuTest, InstalledTreeGivesTheMenuItsMarketsAndEachLeafItsBlock) {
    const zqfix::World& world = zqfix::World::builtin();
    testmarkets::InstallFixtureMarkets(world, tree.root());
    zqfix::install(world, tree.root(), zqfix::InstallOptions{});
    TDataIO io(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    TBlockGroup blocks;
    CBlockTreeMgr::GetInstance()->BuildMenu(&menu, &clickTemplate);
    ASSERT_EQ(menu.items.size(), 5u);  // the hidden option leaf has no item
    EXPECT_EQ(menu.items[0]->caption, "期货市场");
    EXPECT_EQ(menu.items[1]->caption, "期货品种");
    EXPECT_EQ(menu.items[2]->caption, "-");
    EXPECT_EQ(menu.items[3]->Dump(), "有色金属*");
    // The treasury futures' deliverable bonds: block references, each clicking to its block.
    EXPECT_EQ(menu.items[4]->caption, "国债期货");
    ASSERT_FALSE(menu.items[4]->items.empty());
    for (const auto& item : menu.items[4]->items) {
        const auto* ref = reinterpret_cast<const CUserMarketBaseNode*>(item->tag);
        ASSERT_NE(dynamic_cast<const CUserMarketBlockRefNode*>(ref), nullptr) << item->caption;
        EXPECT_EQ(item->Dump(), item->caption + "*");
        EXPECT_EQ(static_cast<const CUserMarketBlockRefNode*>(ref)->identity.rfind("BuildIn_Bond_", 0), 0u);
    }

    // One leaf per futures market, each clicking to the market's whole contract table.
    RecordingItem& markets = *menu.items[0];
    ASSERT_FALSE(markets.items.empty());
    for (const auto& item : markets.items) {
        SCOPED_TRACE(item->caption);
        const auto* leaf = reinterpret_cast<const CUserMarketLeafNode*>(item->tag);
        ASSERT_NE(leaf, nullptr);
        const BLOCK* b = FindBlockByIdentity(leaf->identity.c_str());
        ASSERT_NE(b, nullptr);
        const TMarketData* m = FindMarketByShortName(leaf->identity.substr(8).c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(b->type, 1);
        EXPECT_GT(b->memberCount, 0);
        EXPECT_EQ(b->memberCount, m->contractCount);
        EXPECT_EQ(item->caption, m->marketInfo.name);
        // Its block does not take the title by which the boards find the market's own block.
        EXPECT_EQ(std::string(b->title), std::string(m->marketInfo.name) + "合约");
        const BLOCK* own = FindBlockByName(m->marketInfo.name);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->type, 3);
    }
    // A product leaf holds the contracts of one category only.
    const BLOCK* copper = FindBlockByIdentity("UserMkt_SQ_CU");
    ASSERT_NE(copper, nullptr);
    EXPECT_EQ(copper->type, 2);
    ASSERT_GT(copper->memberCount, 0);
    for (int i = 0; i < copper->memberCount; ++i) {
        const BLKSTKPTR& member = copper->members[i];
        const IDS* ids = GetNameRecord(STKPTR(static_cast<unsigned char>(member.marketIndex), 0, member.contractIndex));
        ASSERT_NE(ids, nullptr);
        EXPECT_EQ(std::string(ids->code).substr(0, 2), "CU");
    }
    // The mixed leaf: copper then aluminium, found by its alias too; the options by their hidden leaf.
    const BLOCK* metals = FindBlockByName("铜铝");
    ASSERT_NE(metals, nullptr);
    EXPECT_EQ(metals->type, 6);
    EXPECT_GT(metals->memberCount, copper->memberCount);
    EXPECT_NE(FindBlockByIdentity("UserMkt_Options"), nullptr);
}

}  // namespace
