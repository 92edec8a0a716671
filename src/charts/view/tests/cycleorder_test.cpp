// The period cycle order dialog: its list from the table, blocks moved up and down, the top
// staying, a stored value with a repeated period, and fewer than two periods refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/cycleorder.h"

namespace {

using viewtest::ChartViewTest;

// Checks the dialog that orders the period cycle against the global PeriodCycleOrder table and the
// stored setting. Store writes a value and loads it into the table, and a dialog built afterwards
// fills its list from there, so Store has to come first. Moves and checks stay inside the dialog
// until its OK button writes table and setting. The table outlives a test, so SetUp saves it and
// TearDown puts it back.
class CycleOrder : public ChartViewTest {
protected:
    PeriodCycleEntry saved[kPeriodCount] = {};
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::useScriptedMessageBoxes();
        std::copy(PeriodCycleOrder, PeriodCycleOrder + kPeriodCount, saved);
    }
    void TearDown() override {
        std::copy(saved, saved + kPeriodCount, PeriodCycleOrder);
        ChartViewTest::TearDown();
    }
    static std::vector<std::string> Texts(TCycleOrder& d) {
        std::vector<std::string> out;
        for (int i = 0; i < d.XPCheckListBox1->Items()->Count(); ++i) out.push_back(d.XPCheckListBox1->Items()->Strings(i));
        return out;
    }
    // Both steps are needed: the dialog reads the table, so a written setting has no effect until
    // it is loaded.
    void Store(const char* value) {
        ConfigureMgr::GetInstance()->WriteString(4, "Parameter", "CycleOrder", value);
        LoadCycleOrder();
    }
};

TEST_F(CycleOrder, BlocksMoveAsAWholeAndTheTopStays) {
    Store(kDefaultCycleOrder);
    TCycleOrder d(nullptr);
    ASSERT_EQ(d.XPCheckListBox1->Items()->Count(), 15);
    EXPECT_EQ(Texts(d)[0], "闪电图");
    EXPECT_FALSE(d.XPCheckListBox1->Checked(0));
    EXPECT_TRUE(d.XPCheckListBox1->Checked(1));
    // In the first case the block 5分钟, 15分钟 at 3 and 4 moves to 2 and 3, and 3分钟 drops below it to
    // 4. A block that already includes the top does not move up. Moving 0 and 1 down lifts the
    // third item to the top.
    const struct {
        std::vector<int> selected;
        bool up;
        std::vector<std::string> first5;
    } moves[] = {
        {{3, 4}, true, {"闪电图", "1分钟", "5分钟", "15分钟", "3分钟"}},
        {{0}, true, {"闪电图", "1分钟", "3分钟", "5分钟", "15分钟"}},
        {{0, 1}, false, {"3分钟", "闪电图", "1分钟", "5分钟", "15分钟"}},
    };
    for (const auto& m : moves) {
        // A new dialog for each case starts again from the table, which the earlier moves did not
        // touch.
        TCycleOrder e(nullptr);
        for (int i : m.selected) e.XPCheckListBox1->SetSelected(i, true);
        const bool checked3 = e.XPCheckListBox1->Checked(3);
        if (m.up) e.XPButton1Click(nullptr);
        else e.XPButton2Click(nullptr);
        const std::vector<std::string> t = Texts(e);
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 5), m.first5);
        if (m.up && m.selected[0] == 3) {
            EXPECT_EQ(e.XPCheckListBox1->Checked(2), checked3);  // the check goes with the item
            EXPECT_TRUE(e.XPCheckListBox1->Selected(2));
            EXPECT_FALSE(e.XPCheckListBox1->Selected(4));
        }
    }
}

TEST_F(CycleOrder, ARepeatedPeriodLoadsOnceAndTheOthersFollowUnchecked) {
    // The digit before the letter is the check mark. The second 1D is dropped, and the 13 periods
    // not named follow in their default order without a check.
    Store("1D,1W,1D");
    TCycleOrder d(nullptr);
    const std::vector<std::string> t = Texts(d);
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(t[0], "日线");
    EXPECT_EQ(t[1], "周线");
    EXPECT_EQ(t[2], "闪电图");
    EXPECT_EQ(t[14], "240分钟");
    EXPECT_TRUE(d.XPCheckListBox1->Checked(0));
    EXPECT_TRUE(d.XPCheckListBox1->Checked(1));
    for (int i = 2; i < 15; ++i) EXPECT_FALSE(d.XPCheckListBox1->Checked(i)) << i;
}

TEST_F(CycleOrder, OkNeedsTwoCheckedPeriods) {
    Store("1D,0W");
    {
        TCycleOrder d(nullptr);
        plat::test::expectMessageBox({"请至少勾选 2 种周期", "错误"}, win::IDOK);
        d.XPButton3Click(nullptr);
        // A ModalResult of mrNone keeps the dialog open, and the refused list is not stored.
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(4, "Parameter", "CycleOrder", ""), "1D,0W");
        // Checked a second period and moved up: the table and the file follow the list.
        d.XPCheckListBox1->SetChecked(1, true);
        d.XPCheckListBox1->SetSelected(1, true);
        d.XPButton1Click(nullptr);
        d.XPButton3Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
    }
    EXPECT_EQ(PeriodCycleOrder[0].id, 9);
    EXPECT_EQ(PeriodCycleOrder[1].id, 8);
    const std::string stored = ConfigureMgr::GetInstance()->GetString(4, "Parameter", "CycleOrder", "");
    // The nine characters cover the first three entries: the two checked periods in their new
    // order, then the first unchecked one with digit 0.
    EXPECT_EQ(stored.substr(0, 9), "1W,1D,0T,");
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

}  // namespace
