// The main window's menu bar: the main menu's top-level items as the bar shows them, the tool
// groups hiding and showing 分析 and 板块, the start-up switches of the service entry and the
// test tools, and a golden of the window with its bar in the default skin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "views/mvmain.h"
#include "win/user.h"

using namespace vcl;

namespace {

class ShellMenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock(0, 1000);
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        for (const auto& e : std::filesystem::directory_iterator(ZQ_DEFAULT_SKIN_DIR)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            tree_.writeFile("bin/skin/1/1/" + e.path().filename().string(), bytes);
        }
        tree_.writeFile("cfg/defui.ini", "[UI]\r\nLayout=1\r\nSkin=1\r\n");
        plat::test::setFontSource(plat::test::FontSource::Boxes);
    }
    void TearDown() override {
        if (Application->MainForm() == frame_) Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        EXPECT_TRUE(plat::test::pumpPending());
        ConfigureMgr::ReleaseInstance();
    }
    // The window as start-up leaves it before the login: skin, layout and the bar's window.
    TMFrame* Open() {
        frame_ = new TMFrame(Application);
        frame_->Skin.form = frame_;
        frame_->ApplyLayout();
        frame_->LoadSkin();
        frame_->CreateMenuBar();
        return frame_;
    }
    std::vector<std::string> ShownCaptions() {
        std::vector<std::string> shown;
        TMenuItem* top = frame_->MainMenu1->Items();
        for (int i = 0; i < top->Count() && static_cast<int>(shown.size()) < frame_->MenuBar->ShownItemCount(); ++i)
            if (top->Items(i)->Visible()) shown.push_back(top->Items(i)->Caption());
        return shown;
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellMenuBar, TheBarShowsTheVisibleTopLevelMenusAndFollowsTheToolGroups) {
    Open();
    ASSERT_NE(frame_->MenuBar->GetHandle(), nullptr);
    EXPECT_EQ(win::GetParent(frame_->MenuBar->GetHandle()), frame_->Panel9->Handle());
    EXPECT_GT(frame_->Panel9->Height(), 0) << "the strip takes the left end picture's height";
    EXPECT_EQ(frame_->MenuBar->GetHeight(), frame_->Panel9->Height());
    // The web menu and the test tools start hidden.
    frame_->SetBounds(0, 0, 1200, 400);
    plat::test::vclPump();
    EXPECT_EQ(frame_->MenuBar->GetWidth(), frame_->Panel9->Width());
    EXPECT_EQ(ShownCaptions(), (std::vector<std::string>{"系统", "页面", "画面", "分析", "特色功能", "板块", "交易", "工具",
                                                         "帮助"}));
    // Start-up hides the chart tools and the block menu until a view needs them.
    frame_->ShowToolGroup(0, false);
    frame_->ShowToolGroup(3, false);
    EXPECT_EQ(ShownCaptions(), (std::vector<std::string>{"系统", "页面", "画面", "特色功能", "交易", "工具", "帮助"}));
    frame_->ShowToolGroup(3, true);
    EXPECT_TRUE(frame_->N2->Visible());
    EXPECT_EQ(frame_->MenuBar->ShownItemCount(), 8);
    frame_->ShowToolGroup(2, false);  // the period buttons: the menus stay
    EXPECT_EQ(frame_->MenuBar->ShownItemCount(), 8);
    // The settings hide 交易 without a trader library.
    frame_->LoadWindowSettings();
    EXPECT_FALSE(frame_->MenuItem142->Visible());
    EXPECT_FALSE(frame_->N37->Visible());
    EXPECT_EQ(frame_->MenuBar->ShownItemCount(), 7);
}

TEST_F(ShellMenuBar, TheServiceEntryAndTheCaptionComeFromTheSettings) {
    struct Row {
        const char* mode;
        bool visible;
        const char* caption;
    };
    const Row rows[] = {{"3", false, "同舟心服务(&Q)"},
                        {"1", true, "在线支持(&Q)"},
                        {"2", true, "霁川论坛(&Q)"},
                        {"0", true, "同舟心服务(&Q)"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        ConfigureMgr::GetInstance()->WriteString(7, "Parameter", "OnlineSrvMode", r.mode);
        ConfigureMgr::GetInstance()->WriteString(7, "Parameter", "Caption", "行情");
        ConfigureMgr::GetInstance()->WriteString(4, "Debug", "EnableTestTools", r.visible ? "1" : "0");
        ConfigureMgr::GetInstance()->ClearCache();
        Open();
        frame_->ApplyOnlineServiceItem();
        EXPECT_STREQ(frame_->MenuBar->Caption(), "行情");
        EXPECT_EQ(frame_->N64->Visible(), r.visible);
        EXPECT_EQ(std::string(frame_->N64->Caption()), r.caption);
        EXPECT_EQ(frame_->TestTool->Visible(), r.visible);
        delete frame_;
        frame_ = nullptr;
    }
}

TEST_F(ShellMenuBar, GoldenOfTheMainWindowWithItsMenuBar) {
    Open();
    Application->SetMainForm(frame_);  // the page is a child of its client area
    frame_->ShowToolGroup(0, false);
    frame_->ShowToolGroup(3, false);
    frame_->MenuBar->SetCaption("澄岳终端");
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 720, 360);
    frame_->Show();
    EXPECT_TRUE(plat::test::pumpPending());
    win::RedrawWindow(frame_->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_FRAME | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    plat::test::vclPump();
    // The page lies below the strip of the menu bar.
    ASSERT_NE(frame_->Page, nullptr);
    win::RECT page{}, strip{};
    win::GetWindowRect(frame_->Page->Handle(), &page);
    win::GetWindowRect(frame_->Panel9->Handle(), &strip);
    EXPECT_GE(page.top, strip.bottom);
    EXPECT_GT(page.bottom - page.top, 200);
    EXPECT_TRUE(win::IsWindowVisible(frame_->Page->Handle()));
    const plat::test::Image img = plat::test::screenshot(frame_->Handle(), true);
    ASSERT_EQ(img.width, 720);
    plat::test::expectGolden(img, SHELL_GOLDEN_DIR, "main_window_menubar");
}

}  // namespace
