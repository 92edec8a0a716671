// The terminal's start-up against the simulator, in-process and headless: the installation
// tree of the simulator's world, the main window's start-up sequence with its login through
// the login thread, the market tables loaded and the main loop reached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

class ShellStartup : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        sim_ = std::make_unique<zqsim::Simulator>(zqsim::Config{});
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
    }
    void TearDown() override {
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        plat::test::pumpUntilIdle(200);
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellStartup, LogsInLoadsTheMarketsAndReachesTheMainLoop) {
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 5000));
    EXPECT_EQ(frame_->StartupTrace(), (std::vector<std::string>{"formula", "centres", "socket window", "login", "online",
                                                               "data centres", "timer1", "started"}));
    EXPECT_EQ(frame_->WindowState(), wsMaximized);
    ASSERT_NE(InfoClient.load(), nullptr);
    EXPECT_TRUE(InfoClient.load()->isAsync());
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // one login
    EXPECT_EQ(GetMarketCount(), sim_->world().markets.size());
    EXPECT_EQ(GetLoginShell(), frame_);
    // The timer runs inside the main loop.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->ticks() >= 1; }, 3000));
}

TEST_F(ShellStartup, ALoginThatFailsQuitsWithoutAMainWindow) {
    ConfigureMgr::GetInstance()->WriteString(13, "Server", "Port", "1");
    ConfigureMgr::GetInstance()->WriteString(13, "Server", "Address", "127.0.0.1");
    ConfigureMgr::GetInstance()->ClearCache();
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_NE(frame_->loginResult(), 0);
    EXPECT_EQ(frame_->StartupTrace().back(), "quit");
    EXPECT_EQ(InfoClient.load(), nullptr);
}

}  // namespace
