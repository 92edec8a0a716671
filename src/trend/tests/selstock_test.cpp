// 选择商品: the tree of user markets and block groups, the list of a block's contracts, the
// preselection, SelectContract and a rebuild while open.
#include "trend/selstock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/usermarket.h"
#include "plat/plat_test.h"
#include "plat/test_vcl.h"
#include "public/usermarketxml.h"

namespace {

// Checks the contract picker: a tree of user markets and block groups, the list of contracts in
// the selected node's block, and the pick kept in m_selected. SetUp fills the global market, block
// and user-market tables before a test builds a dialog, since the dialog reads them to make its
// tree. Selecting a node refills the list and takes the first contract; a click in the list
// replaces that pick. The dialog's last two arguments are the mode and the block to preselect, -1
// for none.
class ContractPicker : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useModalDriver();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        DestroyAllMarkets();
        ClearBlocks();
        CUserMarketMgr::GetInstance()->Clear();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2303;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "PCK");
        info.capacity = 8;
        info.categoryCount = 1;
        g_MarketInfos[0] = info;
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        g_MarketCount = 1;
        for (const char* n : {"螺纹01", "螺纹05", "铜01", "铜05"}) {
            TMarketData* m = g_Markets[0];
            IDS& ids = m->contracts[m->contractCount];
            std::memset(&ids, 0, sizeof ids);
            std::snprintf(ids.code, sizeof ids.code, "c%u", m->contractCount);
            std::snprintf(ids.name, sizeof ids.name, "%s", n);
            ids.priceScale = 1;
            // The increment comes last so that the slot, the code c0 to c3 and the index all carry
            // the same number. Contracts 0 and 1 are rebar, 2 and 3 copper.
            ids.contractIndex = m->contractCount++;
        }
        rebar = Block("螺纹", "id.rebar", {0, 1});
        copper = Block("铜", "id.copper", {2, 3});
        // Sits in the system group below but is absent from the expected tree: a title starting
        // with ^ keeps a block out of it.
        hidden = Block("^内部", "id.hidden", {0});
        empty = Block("空板块", "id.empty", {});
        // The groups are stored as system, user, market, while the tree is expected as market,
        // system, user. This shows that the order comes from the kind and not from the position in
        // the table.
        Group(kGroupSystemIni, "系统板块", {rebar, hidden});
        Group(kGroupUserIni, "用户板块", {copper, empty, rebar});
        Group(kGroupMarket, "PCK板块", {copper});
        auto* branch = new CUserMarketBranchNode;
        branch->menuName = "我的市场";
        auto* leaf = new CUserMarketLeafNode;
        leaf->menuName = "螺纹市场";
        // A leaf finds its block by this identity string, not by its menu name or a block id.
        leaf->identity = "id.rebar";
        branch->AddChild(leaf);
        auto* lost = new CUserMarketLeafNode;
        lost->menuName = "找不到";
        lost->identity = "id.none";
        branch->AddChild(lost);
        UserMarketNodes().push_back(branch);
    }
    void TearDown() override {
        plat::test::resetVcl();
        CUserMarketMgr::GetInstance()->Clear();
        ClearBlocks();
        DestroyAllMarkets();
    }
    // GetNodes gives read-only access; the const_cast lets SetUp put nodes straight into the
    // manager's own vector without loading a file.
    static std::vector<CUserMarketBaseNode*>& UserMarketNodes() {
        return const_cast<std::vector<CUserMarketBaseNode*>&>(CUserMarketMgr::GetInstance()->GetNodes());
    }
    // Returns the new block's id, which the tests use both to fill groups and to preselect. The
    // contracts are indices into market 0, and their number is not checked against the size of the
    // members array.
    static int Block(const char* title, const char* identity, std::vector<uint16_t> contracts) {
        BLOCK* b = AllocBlock();
        std::snprintf(b->title, sizeof b->title, "%s", title);
        std::snprintf(b->identity, sizeof b->identity, "%s", identity);
        b->memberCount = static_cast<uint16_t>(contracts.size());
        for (size_t i = 0; i < contracts.size(); ++i) {
            b->members[i] = BLKSTKPTR{};
            b->members[i].marketIndex = 0;
            b->members[i].contractIndex = contracts[i];
        }
        return b->id;
    }
    // Appends at the current count, which goes up only once the index is stored. A group holds
    // just block ids, so one block can stand in several groups, as rebar and copper do.
    static void Group(int kind, const char* name, std::vector<int> ids) {
        BLOCKGROUP& g = g_BlockGroups[g_BlockGroupCount];
        g.kind = kind;
        std::snprintf(g.name, sizeof g.name, "%s", name);
        g.groupIndex = static_cast<uint16_t>(g_BlockGroupCount++);
        g.blockCount = static_cast<uint16_t>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) g.blockIds[i] = static_cast<uint16_t>(ids[i]);
    }
    // Lists the nodes in absolute order, each parent before its children, so a position in the
    // result is the node's AbsoluteIndex. Any node with a parent gets the same two spaces,
    // whatever its depth.
    static std::vector<std::string> Tree(TSelStockDlg& d) {
        std::vector<std::string> out;
        for (int k = 0; k < d.XPTreeView1->Items()->Count(); ++k) {
            vcl::TTreeNode* n = d.XPTreeView1->Items()->Item(k);
            out.push_back((n->Parent() ? "  " : "") + n->Text());
        }
        return out;
    }
    static std::vector<std::string> List(TSelStockDlg& d) {
        std::vector<std::string> out;
        for (int k = 0; k < d.ListBox1->Items()->Count(); ++k) out.push_back(d.ListBox1->Items()->Strings(k));
        return out;
    }
    static std::string Selected(TSelStockDlg& d) {
        return d.XPTreeView1->Selected() ? d.XPTreeView1->Selected()->Text() : std::string("(none)");
    }
    int rebar = 0, copper = 0, hidden = 0, empty = 0;
};

TEST_F(ContractPicker, TheTreeUserMarketsFirstThenTheGroupsByKind) {
    TSelStockDlg d(nullptr, 0, -1);
    // The empty block and the leaf without a matching block keep their nodes; only the hidden
    // block is left out.
    EXPECT_EQ(Tree(d), (std::vector<std::string>{"我的市场", "  螺纹市场", "  找不到", "PCK板块", "  铜", "系统板块", "  螺纹",
                                                 "用户板块", "  铜", "  空板块", "  螺纹"}));
    EXPECT_EQ(Selected(d), "(none)");
    EXPECT_TRUE(List(d).empty());
    // A market index of 255 marks that no contract is picked.
    EXPECT_FALSE((d.m_selected.marketIndex != 255));
    // Two nodes carry the rebar block: the later one is selected, its first contract taken.
    TSelStockDlg pre(nullptr, 0, rebar);
    ASSERT_NE(pre.XPTreeView1->Selected(), nullptr);
    // Index 10 is the rebar block under 用户板块; the same block under 系统板块 stands at 6.
    EXPECT_EQ(pre.XPTreeView1->Selected()->AbsoluteIndex(), 10);
    EXPECT_EQ(List(pre), (std::vector<std::string>{"螺纹01", "螺纹05"}));
    EXPECT_EQ(pre.m_selected.contractIndex, 0);
    pre.ListBox1->SetItemIndex(1);
    // Setting the index from code does not raise a click in the VCL, so the handler is called by
    // hand to move the pick.
    pre.ListBox1Click(pre.ListBox1);
    EXPECT_EQ(pre.m_selected.contractIndex, 1);
    // An id no node carries: nothing selected.
    TSelStockDlg none(nullptr, 0, 999);
    EXPECT_EQ(Selected(none), "(none)");
}

TEST_F(ContractPicker, EmptyAndUnmatchedBlocksGiveNoContract) {
    TSelStockDlg d(nullptr, 0, empty);
    EXPECT_EQ(Selected(d), "空板块");
    EXPECT_TRUE(List(d).empty());
    EXPECT_FALSE((d.m_selected.marketIndex != 255));
    // The user-market leaf whose identity finds no block: listed, with an empty list.
    d.XPTreeView1->SetSelected(d.XPTreeView1->Items()->Item(2));
    EXPECT_EQ(Selected(d), "找不到");
    EXPECT_TRUE(List(d).empty());
}

TEST_F(ContractPicker, SelectContractShowsItsBlockAndARebuildClearsThePick) {
    TSelStockDlg d(nullptr, 0, rebar);
    d.SelectContract(STKPTR(0, 0, 1));  // the selected block holds it: nothing changes
    EXPECT_EQ(d.XPTreeView1->Selected()->AbsoluteIndex(), 10);
    d.SelectContract(STKPTR(0, 0, 3));  // the first node in tree order holding copper 05
    // Copper stands at 4 under the market group and at 8 under the user group. SelectContract
    // takes the earlier node, whereas preselection by block id takes the later one.
    EXPECT_EQ(d.XPTreeView1->Selected()->AbsoluteIndex(), 4);
    EXPECT_EQ(List(d), (std::vector<std::string>{"铜01", "铜05"}));
    // The call selects the block that holds contract 3, and the pick becomes that block's first
    // contract, 2.
    EXPECT_EQ(d.m_selected.contractIndex, 2);
    // Rebuilding with -1 drops both the selected node and the pick, so a caller has to select
    // again afterwards.
    d.FillMarketTree(-1);
    EXPECT_FALSE((d.m_selected.marketIndex != 255));
    EXPECT_EQ(Selected(d), "(none)");
}

TEST_F(ContractPicker, TheModesPanelsAndResults) {
    struct Row {
        int mode;
        bool axis, combination;
    } rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}};
    for (const Row& r : rows) {
        // A new dialog for each mode, since the mode is given to the constructor and the panels
        // are already arranged when it returns.
        TSelStockDlg d(nullptr, r.mode, -1);
        EXPECT_EQ(d.Panel3->Visible(), r.axis) << r.mode;
        EXPECT_EQ(d.Panel2->Visible(), r.combination) << r.mode;
        EXPECT_EQ(d.Panel1->Visible(), r.combination) << r.mode;
        // The button follows the label and the height follows the button, so the form fits
        // whichever panels the mode shows.
        EXPECT_EQ(d.Button1->Top(), d.Label1->Top() - 4);
        EXPECT_EQ(d.Height(), d.Button1->Top() + d.Button1->Height() + 40);
        // Panel3 is hidden in this mode and Panel2 moves up into its place.
        if (r.mode == 2) EXPECT_EQ(d.Panel2->Top(), d.Panel3->Top());
    }
    // Runs while ShowModal below is active; the first three checks see the dialog's defaults.
    plat::test::expectModal<TSelStockDlg>([](TSelStockDlg& d) {
        EXPECT_TRUE(d.RelativeAxis());
        EXPECT_EQ(d.CombinationKind(), 1);
        EXPECT_EQ(d.DataItem(), 3);
        d.RadioButton4->SetChecked(true);
        d.RadioButton9->SetChecked(true);
        d.ListBox1->SetItemIndex(1);
        d.ListBox1Click(d.ListBox1);
        d.Button1->Click();
        plat::test::vclPump();
    });
    TSelStockDlg d(nullptr, 2, copper);
    g_activeSelStockDlg = &d;
    EXPECT_EQ(d.ShowModal(), vcl::mrOk);
    // The two radio buttons set in the open dialog moved the kind from 1 to 0 and the data item
    // from 3 to 1, and both can still be read after it closes.
    EXPECT_EQ(d.CombinationKind(), 0);
    EXPECT_EQ(d.DataItem(), 1);
    // Copper lists contracts 2 and 3, so row 1 of the list is contract 3.
    EXPECT_EQ(d.m_selected.contractIndex, 3);
}

}  // namespace
