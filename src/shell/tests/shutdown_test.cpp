// The main window's close: the close question by page, the settings written at close and
// read back by the next start, the last page's path.
#include <gtest/gtest.h>

#include <string>

#include "../../marketdata/tests/support/testmarkets.h"
#include "marketdata/blocks.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/reportmodel.h"
#include "win/user.h"

using namespace vcl;

namespace {

// Runs the main window's close logic against a temporary install tree, with the answers to its
// message boxes scripted in advance. A test opens a window, changes its page or settings, then
// either asks the close handler alone or really closes, and reads the stored keys and the page
// file. The window, the configuration singleton, the block table and the markets outlive single
// calls, so the fixture resets them around each test. Settings must be loaded before the window is
// shown, and a restart is imitated by deleting the window and opening another on the same tree.
class ShellShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        // The old instance is dropped before the folder is set, so that no settings held from an
        // earlier test are carried into this tree.
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
    }
    void TearDown() override {
        // A test may already have deleted its window; it must then have set frame_ to null, or
        // this would delete it twice.
        delete frame_;
        frame_ = nullptr;
        EXPECT_TRUE(plat::test::pumpPending());
        // A question that was scripted but not shown fails the test here, even if the test did not
        // look itself.
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetMessageBoxes();
        plat::test::useRealMessageBoxes();
        ClearBlocks();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // A main window that went through its settings and shows its page.
    TMFrame* Open() {
        frame_ = new TMFrame(Application);
        frame_->LoadWindowSettings();
        frame_->Show();
        return frame_;
    }
    void Reopen() {
        delete frame_;
        frame_ = nullptr;
        // Without this the new window could be given cached values, and the test would not prove
        // that they reached the files.
        ConfigureMgr::GetInstance()->ClearCache();
        Open();
    }
    std::string Setting(const char* key) {
        // The default tells a key that is absent from one stored empty.
        return ConfigureMgr::GetInstance()->GetString(4, "Parameter", key, "<none>");
    }
    bool Query() {
        // Starts as false, so a handler that leaves it untouched counts as a refusal.
        bool can = false;
        frame_->FormCloseQuery(nullptr, can);
        return can;
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    TMFrame* frame_ = nullptr;
};

const plat::test::Match kExit("退出澄岳终端？  ", "确认");
const plat::test::Match kSaveAs("对默认页面所作的修改不会被保存，是否另存当前页面？  ", "确认");
const plat::test::Match kBlank("请先指定空白窗口的内容。  ", "提示");

TEST_F(ShellShutdown, TheCloseQuestionFollowsThePage) {
    Open();
    ASSERT_NE(frame_->Page, nullptr);
    EXPECT_EQ(frame_->Page->pagePath, "Default");
    struct Row {
        const char* path;
        bool quitting;
        // Null when no question is expected; the answer is then unused.
        const plat::test::Match* box;
        int answer;
        bool closes;
    };
    const Row rows[] = {
        {"Default", true, nullptr, 0, true},  // closing on its own asks nothing
        {"..\\user\\zqpage3.ppg", false, &kExit, win::IDYES, true},
        {"..\\user\\zqpage3.ppg", false, &kExit, win::IDNO, false},
        {"Default", false, &kSaveAs, win::IDCANCEL, false},
        {"..\\CFG\\DEFAULT.PPG", false, &kSaveAs, win::IDNO, true},  // the default page in any case
        {"", false, &kSaveAs, win::IDNO, true},                       // a page never saved
    };
    // One window serves all the rows, so each sets both the quitting flag and the path before it
    // asks.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.path) + " " + std::to_string(r.answer));
        frame_->Quitting = r.quitting;
        frame_->Page->pagePath = r.path;
        if (r.box) plat::test::expectMessageBox(*r.box, r.answer);
        EXPECT_EQ(Query(), r.closes);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    frame_->Quitting = false;
}

TEST_F(ShellShutdown, SavingWithABlankPaneRefusesTheClose) {
    Open();
    frame_->Page->pagePath = "Default";
    // The default board's kind has no view in this program: its pane is a blank one.
    ASSERT_EQ(frame_->Page->panes.GetSize(), 1);
    frame_->Page->panes[0]->viewAttr.kind = 0;
    // The two boxes come in this order: Yes to saving leads to the notice about the blank pane,
    // and the close is then refused.
    plat::test::expectMessageBox(kSaveAs, win::IDYES);
    plat::test::expectMessageBox(kBlank, win::IDOK);
    EXPECT_FALSE(Query());
}

TEST_F(ShellShutdown, TheSettingsWrittenAtCloseAreReadBackAtTheNextStart) {
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(100, "CU")})});
    IDS* cu = testmarkets::AddContract(0, "cu1101");
    STKPTR member(cu);
    // The block has to exist before the window opens, and it stays in the table over the restart,
    // because the setting holds its title and not its id.
    AddOrUpdateBlock("strip", "我的排", {}, "", 0, &member, 1, kBlockUser);
    Open();
    frame_->T1->SetChecked(false);
    frame_->MenuItem94->SetChecked(true);
    frame_->Q1->SetChecked(true);
    frame_->QuoteColumns = 4;
    frame_->StripBlock = FindBlockByName("我的排");
    ASSERT_NE(frame_->StripBlock, nullptr);
    frame_->SetWindowState(wsNormal);
    win::SetWindowPos(frame_->Handle(), nullptr, 100, 100, 800, 600, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    frame_->Page->pagePath = "..\\user\\zqpage2.ppg";
    plat::test::expectMessageBox(kExit, win::IDYES);
    frame_->Close();
    EXPECT_EQ(Setting("TickFirst"), "0");
    EXPECT_EQ(Setting("TrendFirst"), "1");
    EXPECT_EQ(Setting("Directbysell"), "0");
    EXPECT_EQ(Setting("QuoteBoard"), "1");
    EXPECT_EQ(Setting("QuoteCol"), "4");
    EXPECT_EQ(Setting("QuoteBlock"), "我的排");
    // The fields are the window state, left, top, width and height; the last two are a size, not
    // the right and bottom edges.
    EXPECT_EQ(Setting("WndPos"), "0,100,100,800,600");
    // The path takes 19 bytes and 241 zeros fill the rest, giving a record of 260 bytes.
    EXPECT_EQ(tree_.readFile("user/LP3.DAT"), std::string("..\\user\\zqpage2.ppg") + std::string(241, '\0'));
    EXPECT_EQ(frame_->Page, nullptr);

    Reopen();
    EXPECT_FALSE(frame_->T1->Checked());
    EXPECT_TRUE(frame_->Q1->Checked());
    EXPECT_EQ(frame_->QuoteColumns, 4);
    EXPECT_EQ(frame_->StripBlock, FindBlockByName("我的排"));
    EXPECT_EQ(frame_->StripBlockId, frame_->StripBlock->id);
    EXPECT_EQ(frame_->WindowState(), wsNormal);
    win::RECT r{};
    win::GetWindowRect(frame_->Handle(), &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
}

TEST_F(ShellShutdown, APlacementTooSmallOrMaximisedKeepsTheMaximisedStart) {
    // In turn: a width of 249, a height of 274, two states other than 0 with a size that is
    // otherwise accepted, and a text with too few fields.
    for (const char* pos : {"0,100,100,249,600", "0,100,100,800,274", "2,100,100,800,600", "1,0,0,800,600", "0,1,2"}) {
        SCOPED_TRACE(pos);
        ConfigureMgr::GetInstance()->WriteString(4, "Parameter", "WndPos", pos);
        ConfigureMgr::GetInstance()->ClearCache();
        Open();
        EXPECT_EQ(frame_->WindowState(), wsMaximized);
        frame_->Quitting = true;
        delete frame_;
        frame_ = nullptr;
    }
}

TEST_F(ShellShutdown, TheSelectedRowSettingsComeFromDefUi) {
    Open();
    // These are the values before the test writes either key.
    EXPECT_EQ(SelectedRowStyle, 1);
    EXPECT_EQ(SelectedRowZoom, 0);
    EXPECT_EQ(SelectedRowHeightFactor, 1.0f);
    frame_->Quitting = true;
    delete frame_;
    frame_ = nullptr;
    ConfigureMgr::GetInstance()->WriteString(6, "UI", "SelectedRowParam", "6");
    ConfigureMgr::GetInstance()->WriteString(6, "UI", "BSZoom2", "3");
    Open();
    EXPECT_EQ(SelectedRowStyle, 6);
    EXPECT_EQ(SelectedRowZoom, 3);
    // The height factor the main window sets (2.0) is measured again by the board of the page
    // from its fonts, so it is not checked here.
    frame_->Quitting = true;
}

TEST_F(ShellShutdown, AStartThatEndedAtTheLoginKeepsTheSettingsFiles) {
    ConfigureMgr::GetInstance()->WriteString(4, "Parameter", "WndPos", "0,100,100,800,600");
    // Open() is not used: the settings are not loaded and the window is not shown, so closing must
    // not write its unloaded state over the stored placement.
    frame_ = new TMFrame(Application);
    frame_->Quitting = true;
    frame_->Close();
    EXPECT_EQ(Setting("WndPos"), "0,100,100,800,600");
    EXPECT_EQ(Setting("TickFirst"), "<none>");
    EXPECT_FALSE(tree_.exists("user/LP3.DAT"));
}

TEST_F(ShellShutdown, ALongPagePathIsCutAfterAWholeCharacter) {
    Open();
    // 258 ASCII bytes and a two-byte character: 260 bytes in all, cut to 258.
    std::string path = "..\\user\\" + std::string(250, 'a') + "\xD2\xB3";
    frame_->Page->pagePath = path;
    frame_->Quitting = true;
    frame_->Close();
    const std::string lp3 = tree_.readFile("user/LP3.DAT");
    ASSERT_EQ(lp3.size(), 260u);
    EXPECT_EQ(lp3.substr(0, 258), path.substr(0, 258));
    // Both bytes of the dropped character are zero in the record, so the stored path still ends in
    // a terminator.
    EXPECT_EQ(lp3.substr(258), std::string(2, '\0'));
}

}  // namespace
