// The whole main window against the simulator on its manual clock at a fixed time: logged in
// through the login dialog, shown maximised, the default page's board live; its picture with
// box glyphs, once the board's first quotes have stopped flashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "marketdata/market.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

class MainWindowLive : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        UnattendedLogin = true;
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        zqsim::Config cfg;
        // Thursday of the reference day, 10:45 Beijing: every futures market in its day session.
        cfg.start = zqfix::sim_time_from_beijing(zqfix::World::builtin().ref_day, 10, 45, 0);
        sim_ = std::make_unique<zqsim::Simulator>(cfg);
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
        ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "SortTime", 36000);
        ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "RefreshTime", 36000);
        std::memcpy(savedColours_, SystemColorTable, sizeof savedColours_);
    }
    void TearDown() override {
        if (Application->MainForm() == frame_) Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        plat::test::pumpUntilIdle(200);
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
        UnattendedLogin = false;
        std::memcpy(SystemColorTable, savedColours_, sizeof savedColours_);
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
        plat::test::setFontSource(plat::test::FontSource::Real);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetVcl();
    }
    // Every row of the board's first page holds a pushed last price.
    static bool FirstPageQuoted(ReportModel& m) {
        const int rows = std::min(m.RowCount(), std::max(1, m.VisibleRows()));
        if (rows <= 0) return false;
        for (int i = 0; i < rows; ++i) {
            const REALDATA* r = GetRealRecord(m.RowContract(i));
            if (!r) return false;
            const int32_t last = r->lastPrice;  // a packed field
            if (last == 0) return false;
        }
        return true;
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
    uint32_t savedColours_[kUserColorCount];
    char savedUserFolder_[sizeof UserFolder];
};

TEST_F(MainWindowLive, TheLoggedInWindowAtAFixedTime) {
    LoadUserSettings();
    frame_ = new TMFrame(Application);
    Application->SetMainForm(frame_);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    EXPECT_EQ(frame_->WindowState(), wsMaximized);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 10000));
    // One push login.
    EXPECT_EQ(sim_->requests("push", 103).size(), 1u);
    ASSERT_NE(frame_->Page, nullptr);
    ASSERT_EQ(frame_->Page->panes.GetSize(), 1);
    auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return FirstPageQuoted(board->Model()); }, 10000));
    // The picture at a fixed size, with the housekeeping and the flashes stopped.
    frame_->Timer1->SetEnabled(false);
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 800, 480);
    plat::test::pumpUntilIdle(100);
    board->Timer1->SetEnabled(false);
    for (int i = 0; i < 17; ++i) board->Timer1Timer(board->Timer1);
    win::RedrawWindow(frame_->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_FRAME | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    plat::test::vclPump();
    const plat::test::Image shot = plat::test::screenshot(frame_->Handle(), true);
    ASSERT_EQ(shot.width, 800);
    plat::test::expectGolden(shot, SHELL_GOLDEN_DIR, "main_window_live");
    // The close asks about the default page; quitting asks nothing.
    frame_->Quitting = true;
}

}  // namespace
