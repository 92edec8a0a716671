// The column page of the trade settings through its model: a never-shown list is not written,
// no change writes nothing, the defaults write only what differs, moved columns keep their
// checks, the refusals of unchecking and of an all-hidden list, the width editor's Enter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "orderpanels/tradelistmgr.h"
#include "public/configure.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "shell/dialogs/tradecolumns.h"
#include "shell/dialogs/tradeoption.h"

namespace {

// One column as a list is designed: the brace lists in SetUp fill it in the order caption, width,
// tag.
struct TcCol {
    std::string caption;
    int width;
    int tag;  // 1: hidden by default
};

// A list view with a fixed design. Deleting and adding do nothing, so whatever the manager does to
// the view, it reports the same columns as at construction. The getters index the design
// unchecked: i must be from 0 to ColumnCount() - 1.
class TcView : public TradeListView {
public:
    explicit TcView(std::vector<TcCol> design) : design_(std::move(design)) {}
    int ColumnCount() const override { return static_cast<int>(design_.size()); }
    std::string ColumnCaption(int i) const override { return design_[i].caption; }
    int ColumnWidth(int i) const override { return design_[i].width; }
    int ColumnTag(int i) const override { return design_[i].tag; }
    void DeleteAllItems() override {}
    void DeleteAllColumns() override {}
    void AddColumn(const std::string&, int) override {}

private:
    std::vector<TcCol> design_;
};

// Hands out the views by list number and keeps ownership of them. A number outside the vector
// gives null rather than an out-of-range access.
class TcFrame : public TradeListFrame {
public:
    TradeListView* GetTradeListView(int list) override {
        return list >= 0 && list < static_cast<int>(views.size()) ? views[list].get() : nullptr;
    }
    std::vector<std::unique_ptr<TcView>> views;
};

// Copies a w by h part whose top left corner is (x0, y0), row by row. A part reaching past the
// right or bottom edge is cut there: w = 400 at x0 = 166 in an image 500 wide gives 334 columns.
// The corner itself must not be negative.
plat::test::Image Crop(const plat::test::Image& img, int w, int h, int x0, int y0) {
    plat::test::Image out;
    out.width = std::min(w, img.width - x0);
    out.height = std::min(h, img.height - y0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(img.at(x0 + x, y0 + y));
    return out;
}

class ShellTradeColumnsTest : public ::testing::Test {
protected:
    // The order matters: the manager left by an earlier test is dropped before a new one is
    // fetched, and the frame has its seven views before the manager is pointed at it and reads
    // definitions, then settings.
    void SetUp() override {
        world_ = std::make_unique<viewfix::World>();
        TradeListMgr::DestroyInstance();
        ConfigureMgr::GetInstance()->MakeFolders();
        // The outer index is the list number the tests pass to SelectList, the inner one the
        // column number used in the stored orders. The one column hidden by default is 撤单时间,
        // column 5 of list 0.
        const std::vector<std::vector<TcCol>> design = {
            {{"委托时间", 100, 0}, {"合约", 120, 0}, {"委托价格", 75, 0}, {"委手", 47, 0}, {"状态", 140, 0},
             {"撤单时间", 75, 1}, {"名称", 120, 0}},
            {{"成交时间", 100, 0}, {"合约", 120, 0}, {"手数", 47, 0}, {"名称", 120, 0}},
            {{"合约", 120, 0}, {"方向", 40, 0}, {"持仓", 47, 0}, {"名称", 120, 0}},
            {{"状态", 60, 0}, {"合约", 120, 0}, {"名称", 120, 0}},
            {{"触发时间", 132, 0}, {"合约", 120, 0}, {"名称", 120, 0}},
            {{"合约", 120, 0}, {"持仓", 47, 0}},
            {{"行权时间", 75, 0}, {"合约", 120, 0}},
        };
        for (const auto& d : design) frame_.views.push_back(std::make_unique<TcView>(d));
        mgr_ = TradeListMgr::GetInstance();
        mgr_->SetMainFrame(&frame_);
        mgr_->ReadAllDefinitions();
        mgr_->ReadAllSettings();
    }
    // The manager goes first, while the frame it points to and the world still exist. mgr_ must
    // not be used after this.
    void TearDown() override {
        TradeListMgr::DestroyInstance();
        world_.reset();
    }
    // The whole text of the user's file 12, found in the world's tree by the name after the last
    // backslash. A file that does not exist reads as empty, so a check that a section is absent
    // also holds when nothing was ever written.
    std::string UserFile() const {
        const std::string path = ConfigureMgr::GetInstance()->UserPath(12);
        const std::string rel = "user/" + path.substr(path.rfind('\\') + 1);
        return world_->tree.exists(rel) ? world_->tree.readFile(rel) : std::string();
    }
    // Makes the manager take its columns from what was saved: the configuration cache and the
    // manager's own column settings are both emptied before the reload, so that neither can hide a
    // failed write.
    void Reload() {
        ConfigureMgr::GetInstance()->ClearCache();
        mgr_->ClearColumnSettings();
        mgr_->ReloadColumns();
    }
    // The present row of a caption in the selected list, or -1. Callers index rows with the result
    // directly, so the caption must be in that list; a move changes the answer, so a test that
    // moves rows takes the numbers beforehand.
    int Row(const char* caption) const {
        for (size_t i = 0; i < model_.rows.size(); ++i)
            if (model_.rows[i].caption == caption) return static_cast<int>(i);
        return -1;
    }
    std::unique_ptr<viewfix::World> world_;
    TcFrame frame_;
    TradeListMgr* mgr_ = nullptr;
    TradeColumnModel model_;
};

TEST_F(ShellTradeColumnsTest, FillFromTheManager) {
    model_.SelectList(0);
    ASSERT_EQ(model_.rows.size(), 7u);
    EXPECT_EQ(model_.rows[0].caption, "委托时间");
    EXPECT_EQ(model_.rows[0].width, "100");
    EXPECT_TRUE(model_.rows[0].checked);
    EXPECT_FALSE(model_.rows[Row("撤单时间")].checked);
    EXPECT_EQ(TradeColumnModel::ListCaption(4), std::string("已触发的条件单"));
}

TEST_F(ShellTradeColumnsTest, NoChangeWritesNothing) {
    model_.SelectList(2);
    std::string message;
    ASSERT_TRUE(model_.CollectAndValidate(message));
    EXPECT_FALSE(model_.SaveColumnSettings());
    EXPECT_EQ(UserFile().find("List_Pos"), std::string::npos);
}

TEST_F(ShellTradeColumnsTest, NeverShownListNotWritten) {
    model_.SelectList(0);
    model_.rows[Row("状态")].checked = false;
    // The row is changed first and then reported; null means the change is accepted.
    EXPECT_EQ(model_.CheckChanged(Row("状态")), nullptr);
    model_.SelectList(1);  // shown, unchanged
    std::string message;
    ASSERT_TRUE(model_.CollectAndValidate(message));
    EXPECT_TRUE(model_.SaveColumnSettings());
    const std::string file = UserFile();
    EXPECT_NE(file.find("[List_Order]"), std::string::npos);
    // List 1 was shown and collected but equals its settings; list 2 was never selected. Neither
    // may leave a section.
    EXPECT_EQ(file.find("List_Trade"), std::string::npos);
    EXPECT_EQ(file.find("List_Pos"), std::string::npos);
    Reload();
    EXPECT_TRUE(mgr_->IsColumnHidden(0, 4));
}

TEST_F(ShellTradeColumnsTest, DefaultsWriteWhatDiffers) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // All three keys differ from the design, the order being its exact reverse, so column 3 (名称)
    // comes first until the defaults are loaded.
    cfg->WriteString(12, "List_Trade", "ColumnOrder", "3,2,1,0");
    cfg->WriteString(12, "List_Trade", "ColumnEnable", "1,1,1,1");
    cfg->WriteString(12, "List_Trade", "ColumnWidth", "9,9,9,9");
    Reload();
    EXPECT_EQ(mgr_->FormatColumnOrder(1), "3,2,1,0");
    model_.SelectList(1);
    EXPECT_EQ(model_.rows[0].caption, "名称");
    model_.LoadDefaultColumns();
    EXPECT_EQ(model_.rows[0].caption, "成交时间");  // the list on show refilled
    EXPECT_EQ(model_.rows[0].width, "100");
    std::string message;
    ASSERT_TRUE(model_.CollectAndValidate(message));
    EXPECT_TRUE(model_.SaveColumnSettings());
    Reload();
    EXPECT_EQ(mgr_->FormatColumnOrder(1), mgr_->DefaultColumnOrder(1));
    EXPECT_EQ(mgr_->FormatColumnWidth(1), "100,120,47,120");
    // Nothing else differed: saving again writes nothing.
    TradeColumnModel again;
    // This model has selected no list, yet it can load the defaults and compare them. The save
    // must find them equal to what the first model wrote.
    again.LoadDefaultColumns();
    EXPECT_FALSE(again.SaveColumnSettings());
}

TEST_F(ShellTradeColumnsTest, MovedColumnsKeepTheirChecks) {
    model_.SelectList(0);
    const int hidden = Row("撤单时间");  // unchecked, at 5
    const int checked = Row("名称");     // checked, at 6
    // The two rows must be neighbours, since one move up exchanges just those two.
    ASSERT_EQ(checked, hidden + 1);
    EXPECT_EQ(model_.MoveColumn(checked, true), hidden);
    EXPECT_EQ(model_.rows[hidden].caption, "名称");
    EXPECT_TRUE(model_.rows[hidden].checked);
    EXPECT_FALSE(model_.rows[checked].checked);
    // The first row does not move up, the last not down.
    EXPECT_EQ(model_.MoveColumn(0, true), 0);
    EXPECT_EQ(model_.MoveColumn(6, false), 6);
    std::string message;
    ASSERT_TRUE(model_.CollectAndValidate(message));
    // Each position holds a column number: after the move, position 5 shows column 6 and position
    // 6 shows column 5.
    EXPECT_EQ(model_.order[0], (std::vector<int>{0, 1, 2, 3, 4, 6, 5}));
    // The checks go by position, not by column number. The final 0 belongs to position 6, where
    // hidden column 5 now stands; by column number the 0 would be at index 5.
    EXPECT_EQ(model_.enable[0], (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(ShellTradeColumnsTest, UncheckingRefusals) {
    model_.SelectList(0);
    for (const char* caption : {"委托价格", "委手"}) {
        const int r = Row(caption);
        model_.rows[r].checked = false;
        // The refusal is returned as text, and the model itself has set the check again by then.
        // The caption is compared as a std::string because comparing two char pointers would
        // compare addresses.
        EXPECT_STREQ(model_.CheckChanged(r), caption == std::string("委托价格") ? "不能隐藏委托价格" : "不能隐藏委手");
        EXPECT_TRUE(model_.rows[r].checked);
    }
    // 合约 and 名称: one of them stays on the position list.
    model_.SelectList(2);
    model_.rows[Row("合约")].checked = false;
    EXPECT_EQ(model_.CheckChanged(Row("合约")), nullptr);
    model_.rows[Row("名称")].checked = false;
    EXPECT_STREQ(model_.CheckChanged(Row("名称")), "合约和名称需至少显示一个");
    EXPECT_TRUE(model_.rows[Row("名称")].checked);
    // On the condition lists both may go.
    for (int list : {3, 4}) {
        // Lists 3 and 4 each have a third column that stays checked, so unchecking both of these
        // does not run into the rule of the last checked row.
        model_.SelectList(list);
        model_.rows[Row("合约")].checked = false;
        EXPECT_EQ(model_.CheckChanged(Row("合约")), nullptr);
        model_.rows[Row("名称")].checked = false;
        EXPECT_EQ(model_.CheckChanged(Row("名称")), nullptr);
    }
    // The last checked row stays.
    model_.SelectList(6);
    model_.rows[0].checked = false;
    EXPECT_EQ(model_.CheckChanged(0), nullptr);
    // List 6 has two columns and the first is already off, so this would leave none. It has no 名称,
    // and the answer is the general refusal, not the one about the pair.
    model_.rows[1].checked = false;
    EXPECT_STREQ(model_.CheckChanged(1), "表格至少要显示1个字段");
    EXPECT_TRUE(model_.rows[1].checked);
}

TEST_F(ShellTradeColumnsTest, AllHiddenListRefusedWithItsName) {
    // The all-hidden state is written straight to the configuration, because CheckChanged would
    // refuse the second unchecking. Collecting therefore has to check for it again.
    ConfigureMgr::GetInstance()->WriteString(12, "List_Exec", "ColumnEnable", "0,0");
    Reload();
    model_.SelectList(6);
    EXPECT_FALSE(model_.rows[0].checked);
    EXPECT_FALSE(model_.rows[1].checked);
    std::string message;
    EXPECT_FALSE(model_.CollectAndValidate(message));
    EXPECT_EQ(message, "表格“行权宣告”至少要显示1个字段");
}

TEST_F(ShellTradeColumnsTest, WidthEditorEnter) {
    model_.SelectList(1);
    // An emptied editor counts as width 0, not as "keep the old 47"; the reload below shows that
    // the 0 is also stored.
    model_.SetWidthText(2, "");
    EXPECT_EQ(model_.rows[2].width, "0");
    model_.SetWidthText(3, "77");
    EXPECT_EQ(model_.rows[3].width, "77");
    std::string message;
    ASSERT_TRUE(model_.CollectAndValidate(message));
    EXPECT_TRUE(model_.SaveColumnSettings());
    Reload();
    EXPECT_EQ(mgr_->FormatColumnWidth(1), "100,120,0,77");
}

}  // namespace

namespace {

TEST_F(ShellTradeColumnsTest, ThePageOfTheDialog) {
    plat::test::resetVcl();
    plat::test::useScriptedMessageBoxes();
    plat::test::resetMessageBoxes();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TradeSettings settings;
    TradeWindowKeys keys;
    int mode = 0;
    OptionShortcuts shortcuts;
    shortcuts.Load("..\\user\\");
    // Declared after the objects it is given pointers to, so it is destroyed before them. The
    // pointers and the column hooks are set before the model loads and the controls are filled.
    TOptionDlg dialog(nullptr);
    dialog.settings = &settings;
    dialog.windowKeys = &keys;
    dialog.orderEntryMode = &mode;
    dialog.shortcuts = &shortcuts;
    dialog.consignPath = "..\\user\\Consign.ini";
    dialog.model.hooks = dialog.ColumnHooks();
    dialog.model.Load(settings, keys, mode, shortcuts);
    dialog.ToControls();
    dialog.Show();
    dialog.SelectPage(8);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_EQ(dialog.ListViewColumns->Items()->Count(), 7);
    EXPECT_EQ(dialog.ListBoxLists->ItemIndex(), 0);
    // Unchecking 委托价格 is refused and the row checked again.
    plat::test::expectMessageBox(plat::test::Match("不能隐藏委托价格", "提示"), win::IDOK);
    // Item 2 is 委托价格. The box has to be expected before this line, as the change of the check is
    // what brings it up.
    dialog.ListViewColumns->Items()->Item(2)->SetChecked(false);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(dialog.ListViewColumns->Items()->Item(2)->Checked());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    const plat::test::Image shot = plat::test::screenshot(dialog.Handle(), false);
    plat::test::expectGolden(Crop(shot, 400, 300, 166, 36), SHELL_GOLDEN_DIR, "trade_option_columns");
    // Optional: with the variable set, a picture in real fonts is saved to that folder. It comes
    // after the golden comparison because it switches the font source.
    if (const char* dir = std::getenv("ZQ_SHOT_DIR")) {
        plat::test::setFontSource(plat::test::FontSource::Real);
        // The window is already painted, so it and its children are invalidated and redrawn at
        // once to show the new font source.
        win::RedrawWindow(dialog.Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
        EXPECT_TRUE(plat::test::pumpPending());
        plat::test::savePng(plat::test::screenshot(dialog.Handle(), false), std::string(dir) + "/trade_option_page8.png");
    }
    // Another list: the first stored, ↑ moves 名称 of 当日成交 up with its check.
    dialog.ListBoxLists->SetItemIndex(1);
    // Setting the index from code raises no click, so the handler is called by hand. It stores
    // list 0 before filling in list 1, which the next check confirms.
    dialog.ListBoxListsClick();
    EXPECT_EQ(dialog.columns.order.count(0), 1u);
    ASSERT_EQ(dialog.ListViewColumns->Items()->Count(), 4);
    dialog.ListViewColumns->Items()->Item(3)->SetSelected(true);
    dialog.MoveColumnClick(true);
    EXPECT_EQ(std::string(dialog.ListViewColumns->Items()->Item(2)->Caption()), "名称");
    EXPECT_TRUE(dialog.ListViewColumns->Items()->Item(2)->Checked());
    // 确定 writes the changed list only; the trade lists are reloaded.
    dialog.XPButton1Click(nullptr);
    EXPECT_NE(UserFile().find("[List_Trade]"), std::string::npos);
    // List 0 was stored too, but its one unchecking was refused and undone, so it equals its
    // settings and gets no section.
    EXPECT_EQ(UserFile().find("[List_Order]"), std::string::npos);
    Reload();
    // Position 2 now holds column 3 (名称) and position 3 holds column 2 (手数).
    EXPECT_EQ(mgr_->FormatColumnOrder(1), "0,1,3,2");
}

}  // namespace
