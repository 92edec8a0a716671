// The drawing-tools box: a tool chosen and released, the one group of tools with 螺历 apart,
// "全部删除" asked once and only over a K-line pane, 自动吸附 kept in defui.ini across a new
// box, the activation never taken, and a golden of the box.
#include <gtest/gtest.h>

#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "public/configure.h"
#include "support/viewworld.h"
#include "trend/linetoolbox.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

class LineToolBox : public ChartViewTest {
protected:
    int tool = -1, deleted = 0, spiralOn = -1, closed = 0;
    bool kline = true;
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::resetMessageBoxes();  // boxes of earlier tests are not counted
        plat::test::useScriptedMessageBoxes();
    }
    TLineToolBox::Hooks Hooks() {
        TLineToolBox::Hooks h;
        h.setTool = [this](int id) { tool = id; };
        h.tool = [this] { return tool; };
        h.klineActive = [this] { return kline; };
        h.deleteAll = [this] { ++deleted; };
        h.spiral = [this](bool on) { spiralOn = on ? 1 : 0; };
        h.closed = [this] { ++closed; };
        return h;
    }
};

TEST_F(LineToolBox, ToolsDeleteAllSpiralAndSnapping) {
    TLineToolBox box(nullptr, Hooks());
    EXPECT_STREQ(box.Caption().c_str(), "画线");
    // Down: the tool; a second tool puts the first up; up again: none.
    box.Button(2)->SetDown(true);
    box.BClick(box.Button(2));
    EXPECT_EQ(tool, 2);
    box.Button(24)->SetDown(true);
    box.BClick(box.Button(24));
    EXPECT_EQ(tool, 24);
    EXPECT_FALSE(box.Button(2)->Down());
    box.Button(28)->SetDown(true);  // 螺历 keeps its own group
    box.B28Click(box.Button(28));
    EXPECT_EQ(spiralOn, 1);
    EXPECT_TRUE(box.Button(24)->Down());
    box.ReleaseToolButton();
    EXPECT_FALSE(box.Button(24)->Down());
    EXPECT_TRUE(box.Button(28)->Down());
    // 全部删除 over a K-line pane asks once; Yes deletes, No keeps; elsewhere nothing is asked.
    for (int answer : {win::IDNO, win::IDYES}) {
        plat::test::expectMessageBox({"删除所有的自画线吗？", "确认"}, answer);
        box.BClick(box.Button(19));
    }
    EXPECT_EQ(deleted, 1);
    kline = false;
    box.BClick(box.Button(19));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    int asked = 0;
    for (const plat::test::BoxRecord& r : plat::test::shownBoxes())
        if (r.caption == "确认") ++asked;
    EXPECT_EQ(asked, 2);
    // 自动吸附 unticked is written at once and read by the next box.
    ASSERT_TRUE(box.SnapTicked());
    box.XPCheckBox1->SetChecked(false);
    box.XPCheckBox1Click(box.XPCheckBox1);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(6, "UI", "LineSnap", 1), 0);
    TLineToolBox again(nullptr, Hooks());
    EXPECT_FALSE(again.SnapTicked());
    again.XPCheckBox1->SetChecked(true);
    again.XPCheckBox1Click(again.XPCheckBox1);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(6, "UI", "LineSnap", 0), 1);
}

TEST_F(LineToolBox, NeverTakesTheActivationAndHidesOnClose) {
    TLineToolBox box(nullptr, Hooks());
    box.SetVisible(true);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(win::SendMessageA(box.Handle(), win::WM_MOUSEACTIVATE, 0, 0), 3);  // MA_NOACTIVATE
    plat::test::expectGolden(plat::test::screenshot(box.Handle(), false), CHARTVIEW_GOLDEN_DIR, "line_tool_box");
    box.Button(5)->SetDown(true);
    box.BClick(box.Button(5));
    box.Close();
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(box.Visible());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(box.Button(5)->Down());
}

}  // namespace
