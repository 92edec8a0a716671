/*
 * Checks how TradeListMgr turns a stored column layout into the columns a list view shows, and how
 * it finds a row's cells by column id once columns are hidden or moved. Fakes take the place of
 * the view, the frame and the row, so no window is needed. The fixture starts from fresh
 * singletons; a test stores the settings it wants, calls ReloadColumns, then compares what the
 * fake views were given with what the manager answers. Settings have to be stored before the
 * reload, since the layout is taken up there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orderpanels/tradelistmgr.h"
#include "plat/plat_test.h"
#include "public/configure.h"

namespace {

struct Col {
    std::string caption;
    int width;
    int tag;
};

// Keeps two column sets apart: design_ is the fixed answer to the column queries, shown is what
// AddColumn has built up. Clearing the shown columns therefore leaves the design readable for the
// next reload.
class FakeView : public TradeListView {
public:
    explicit FakeView(std::vector<Col> design) : design_(std::move(design)) {}
    int ColumnCount() const override { return static_cast<int>(design_.size()); }
    std::string ColumnCaption(int i) const override { return design_[i].caption; }
    int ColumnWidth(int i) const override { return design_[i].width; }
    int ColumnTag(int i) const override { return design_[i].tag; }
    void DeleteAllItems() override { ++itemClears; }
    void DeleteAllColumns() override { shown.clear(); }
    void AddColumn(const std::string& caption, int width) override { shown.push_back({caption, width, 0}); }

    std::vector<Col> shown;
    int itemClears = 0;

private:
    std::vector<Col> design_;
};

class FakeFrame : public TradeListFrame {
public:
    // Gives null for a negative index or one past the views; with the seven design lists, 6 is the
    // last index that has a view. The frame keeps ownership of what it returns.
    TradeListView* GetTradeListView(int list) override {
        return list >= 0 && list < static_cast<int>(views.size()) ? views[list].get() : nullptr;
    }
    std::vector<std::unique_ptr<FakeView>> views;
};

// The caption is the cell at position 0 and sub[i] the cell at position i + 1. SubItem and
// SetSubItem index without a range check, so a sub-item must have been added before it is read or
// set.
class FakeItem : public TradeListItem {
public:
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& t) override { caption = t; }
    int SubItemCount() const override { return static_cast<int>(sub.size()); }
    std::string SubItem(int i) const override { return sub[i]; }
    void SetSubItem(int i, const std::string& t) override { sub[i] = t; }
    void AddSubItem(const std::string& t) override { sub.push_back(t); }
    std::string caption;
    std::vector<std::string> sub;
};

// The design columns of the seven lists (Tag 1 marks a column hidden by default).
std::vector<std::vector<Col>> Design() {
    // An entry's index within its list is its column id: in list 2, ids 6 and 8 are the two with
    // tag 1. Inserting or moving an entry shifts the ids that the stored layouts and the
    // expectations below refer to.
    return {
        {{"委托时间", 100, 0}, {"合约", 120, 0}, {"买卖", 40, 0}, {"开平", 40, 0}, {"委托价格", 75, 0},
         {"委手", 47, 0}, {"成手", 47, 0}, {"成交均价", 90, 1}, {"状态", 140, 0}, {"撤单时间", 75, 1},
         {"备注", 105, 0}, {"投保", 40, 0}, {"委托号", 80, 0}, {"名称", 120, 0}},
        {{"成交时间", 100, 0}, {"合约", 120, 0}, {"买卖", 40, 0}, {"开平", 40, 0}, {"成交价格", 75, 0},
         {"手数", 47, 0}, {"投保", 40, 0}, {"委托号", 80, 0}, {"名称", 120, 0}},
        {{"合约", 120, 0}, {"方向", 40, 0}, {"属性", 40, 0}, {"持仓", 47, 0}, {"可用", 47, 0},
         {"开仓均价", 90, 0}, {"持仓均价", 90, 1}, {"浮动盈亏", 90, 0}, {"持仓盈亏", 90, 1},
         {"止损/数量", 75, 0}, {"止盈/数量", 75, 0}, {"投保", 40, 0}, {"名称", 120, 0}},
        {{"状态", 60, 0}, {"条件", 206, 0}, {"下单价格", 156, 0}, {"下单数量", 100, 0},
         {"止损 / 浮动 / 止盈", 162, 0}, {"自动撤单", 60, 0}, {"重新下单", 60, 0}, {"有效期", 60, 0},
         {"名称", 120, 0}},
        {{"触发时间", 132, 0}, {"条件", 210, 0}, {"下单价格", 156, 0}, {"下单数量", 100, 0},
         {"止损 / 浮动 / 止盈", 168, 0}, {"自动撤单", 60, 0}, {"重新下单", 60, 0}, {"触发方式", 60, 0},
         {"名称", 120, 0}},
        {{"合约", 120, 0}, {"方向", 40, 0}, {"属性", 40, 0}, {"持仓", 47, 0}, {"可用", 47, 0},
         {"开仓均价", 90, 0}, {"持仓均价", 90, 1}, {"浮动盈亏", 90, 0}, {"持仓盈亏", 90, 1}, {"投保", 40, 0},
         {"类型", 40, 0}, {"到期日", 90, 0}, {"到期天数", 75, 0}, {"价值", 90, 0}, {"名称", 120, 0}},
        {{"行权时间", 75, 0}, {"合约", 120, 0}, {"数量", 47, 0}, {"状态", 140, 0}, {"撤销时间", 75, 1},
         {"备注", 105, 0}, {"委托号", 80, 0}, {"名称", 120, 0}},
    };
}

class TradeListLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both singletons can outlive a test, so they are dropped first and a layout read earlier
        // cannot leak in. The user folder is set before the settings object is asked for again.
        TradeListMgr::DestroyInstance();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        ConfigureMgr::GetInstance()->MakeFolders();
        // Views are found by list number, so views[2] must be the design of list 2.
        for (auto& d : Design()) frame.views.push_back(std::make_unique<FakeView>(d));
        mgr = TradeListMgr::GetInstance();
        mgr->SetMainFrame(&frame);
    }
    void TearDown() override {
        // The manager was given a pointer to frame, a member of the fixture, so it goes before the
        // fixture does.
        TradeListMgr::DestroyInstance();
        ConfigureMgr::ReleaseInstance();
    }
    std::vector<std::string> Captions(int list) {
        std::vector<std::string> out;
        for (auto& c : frame.views[list]->shown) out.push_back(c.caption);
        return out;
    }
    // The three texts run in parallel by place, not by column id: with order 3,0,1 and width
    // 50,60,70, column 3 is 50 wide and column 0 is 60.
    void Store(const char* section, const char* order, const char* enable, const char* width) {
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        cfg->WriteString(12, section, "ColumnOrder", order);
        cfg->WriteString(12, section, "ColumnEnable", enable);
        cfg->WriteString(12, section, "ColumnWidth", width);
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    FakeFrame frame;
    TradeListMgr* mgr = nullptr;
};

TEST_F(TradeListLayoutTest, FreshAccountShowsDesignOrderLessHiddenColumns) {
    EXPECT_EQ(mgr->GetVisibleColumnCount(0), -1);  // nothing read yet
    ASSERT_TRUE(mgr->ReloadColumns());
    const auto orders = Captions(0);
    // 14 design columns less the two with tag 1.
    EXPECT_EQ(orders.size(), 12u);
    for (const auto& c : orders) {
        EXPECT_NE(c, "成交均价");
        EXPECT_NE(c, "撤单时间");
    }
    EXPECT_EQ(orders.front(), "委托时间");
    EXPECT_EQ(frame.views[0]->shown.front().width, 100);
    EXPECT_EQ(Captions(1).size(), 9u);
    EXPECT_EQ(Captions(2).size(), 11u);
    EXPECT_EQ(Captions(5).size(), 13u);
    EXPECT_EQ(Captions(6).size(), 7u);
    EXPECT_TRUE(mgr->IsColumnHidden(2, 6));
    EXPECT_TRUE(mgr->IsColumnHidden(2, 8));
    // A position counts shown columns only: ids 0 to 5 take positions 0 to 5, id 6 is hidden, so
    // id 7 moves up to 6. The defined count still includes the hidden ones, 13 against 11 shown.
    EXPECT_EQ(mgr->GetColumnPosition(2, 7), 6);
    EXPECT_EQ(mgr->GetDefinedColumnCount(2), 13);
    EXPECT_EQ(mgr->FormatColumnOrder(1), "0,1,2,3,4,5,6,7,8");
    // A hidden column keeps its place in the text with flag 0, here id 4.
    EXPECT_EQ(mgr->FormatColumnEnable(6), "1,1,1,1,0,1,1,1");
    EXPECT_EQ(mgr->DefaultColumnWidth(6), "75,120,47,140,75,105,80,120");
    EXPECT_EQ(frame.views[3]->itemClears, 1);
}

TEST_F(TradeListLayoutTest, StoredLayoutOrdersHidesAndSizes) {
    Store("List_Pos", "3,0,1", "1,0,1", "50,60,70");
    mgr->ReloadColumns();
    ASSERT_EQ(frame.views[2]->shown.size(), 2u);
    EXPECT_EQ(frame.views[2]->shown[0].caption, "持仓");
    EXPECT_EQ(frame.views[2]->shown[0].width, 50);
    EXPECT_EQ(frame.views[2]->shown[1].caption, "方向");
    EXPECT_EQ(frame.views[2]->shown[1].width, 70);
    EXPECT_EQ(mgr->GetColumnPosition(2, 3), 0);
    EXPECT_EQ(mgr->GetColumnPosition(2, 1), 1);
    EXPECT_EQ(mgr->GetColumnPosition(2, 0), -1);
    EXPECT_EQ(mgr->FormatColumnWidth(2), "50,60,70");
    EXPECT_EQ(mgr->FormatColumnEnable(2), "1,0,1");
    // Counts through the whole stored order, hidden entries included, so place 1 is the hidden
    // column 0. Place 3 is past the end of the three entries.
    EXPECT_EQ(mgr->GetOrderedColumnAt(2, 1), 0);
    EXPECT_EQ(mgr->GetOrderedColumnAt(2, 3), -1);
    // The dialog's copies read the same.
    TradeListMgr::IntListMap order, enable;
    TradeListMgr::WidthMap width;
    mgr->ReadAllListSettings(order, enable, width);
    EXPECT_EQ(order[2], (std::vector<int>{3, 0, 1}));
    // The width map is keyed by column id: 60 is second in the text and belongs to column 0, the
    // second id in the order.
    EXPECT_EQ(width[2][0], 60);
    std::vector<int> w;
    // Widths come out in the sequence of the ids asked for. Id 9 has no stored width and yields 0
    // instead of being skipped, so the result stays aligned with the request.
    TradeListMgr::GetWidthsOfColumns(width[2], {1, 9, 3}, w);
    EXPECT_EQ(w, (std::vector<int>{70, 0, 50}));
}

TEST_F(TradeListLayoutTest, UnknownIdAndShortListsAndUnknownLists) {
    Store("List_Trade", "0,20", "1,1", "100,33");
    Store("List_Order", "0,1,2", "1", "10");  // shorter flag and width lists
    mgr->ReloadColumns();
    ASSERT_EQ(frame.views[1]->shown.size(), 2u);
    EXPECT_EQ(frame.views[1]->shown[1].caption, "未知");
    EXPECT_EQ(frame.views[1]->shown[1].width, 33);
    EXPECT_EQ(mgr->GetColumnCaption(1, 20), nullptr);
    FakeItem row;
    // Cells go in from left to right because AddCellText appends sub-items: c0 becomes the caption
    // and c1 the first sub-item, which is then found again through id 20.
    for (int p = 0; p < mgr->GetVisibleColumnCount(1); ++p)
        mgr->AddCellText(1, row, mgr->GetColumnAt(1, p), "c" + std::to_string(p));
    EXPECT_EQ(mgr->GetCellText(1, row, 20), "c1");
    // Missing flags count as shown, missing widths take the design width.
    EXPECT_EQ(mgr->GetVisibleColumnCount(0), 3);
    EXPECT_EQ(mgr->GetColumnWidth(0, 0), 10);
    EXPECT_EQ(mgr->GetColumnWidth(0, 2), 40);
    EXPECT_EQ(mgr->GetColumnAt(0, mgr->GetVisibleColumnCount(0)), -1);
    EXPECT_EQ(mgr->GetVisibleColumnCount(9), -1);
    EXPECT_EQ(mgr->GetColumnAt(9, 0), -1);
    EXPECT_EQ(mgr->GetColumnCaption(9, 0), nullptr);
    EXPECT_EQ(mgr->GetColumnWidth(9, 0), 0);
    EXPECT_TRUE(mgr->IsColumnHidden(9, 0));
    EXPECT_EQ(mgr->FormatColumnOrder(9), "");
    EXPECT_STREQ(TradeListMgr::GetListName(9), "");
    EXPECT_EQ(mgr->GetDefinedColumnCount(9), 0);
    // Clearing drops the layout, so the visible count is back to -1, but the nine design columns
    // stay known.
    mgr->ClearColumnSettings();
    EXPECT_EQ(mgr->GetVisibleColumnCount(1), -1);
    EXPECT_EQ(mgr->GetDefinedColumnCount(1), 9);
}

TEST_F(TradeListLayoutTest, CellsByColumnId) {
    Store("List_Pos", "3,0,1", "1,0,1", "50,60,70");
    mgr->ReloadColumns();
    FakeItem row;
    row.sub = {"x"};
    mgr->AddCellText(2, row, 3, "5");  // position 0 sets the caption despite the sub-item
    EXPECT_EQ(row.caption, "5");
    EXPECT_EQ(row.sub.size(), 1u);
    // Text for a hidden column is dropped and nothing is appended, so the cells added after it do
    // not shift.
    mgr->AddCellText(2, row, 0, "hidden");
    EXPECT_EQ(row.sub.size(), 1u);
    mgr->SetCellText(2, row, 1, "多");
    EXPECT_EQ(row.sub[0], "多");
    mgr->SetCellText(2, row, 0, "changed");
    EXPECT_EQ(mgr->GetCellText(2, row, 0), "");
    EXPECT_EQ(mgr->GetCellText(2, row, 1), "多");
    EXPECT_EQ(mgr->GetCellText(2, row, 3), "5");
}

TEST_F(TradeListLayoutTest, DestroyedInstanceStartsEmpty) {
    mgr->ReloadColumns();
    TradeListMgr::DestroyInstance();
    // A new instance knows neither frame nor design, so its defined count is 0 until a frame is
    // set and the columns are reloaded. The fixture's mgr is not used after the destroy.
    TradeListMgr* fresh = TradeListMgr::GetInstance();
    EXPECT_EQ(fresh->GetMainFrame(), nullptr);
    EXPECT_EQ(fresh->GetVisibleColumnCount(0), -1);
    EXPECT_EQ(fresh->GetDefinedColumnCount(0), 0);
    std::vector<int> t;
    TradeListMgr::CopyColumnIds({4, 2}, t);
    EXPECT_EQ(t, (std::vector<int>{4, 2}));
}

}  // namespace
