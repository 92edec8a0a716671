// The quote links under faults, against the simulator with its clock running at wall speed:
// an outage (the simulator stopped, then started on the same ports) ends with live links soon
// after the restart, or with the question once the automatic attempts are spent; a server that
// hangs, an info link that stops answering and a push link that stops halfway through a frame
// are noticed within the bound and logged in again; a push server that closes on every
// subscription is not logged in to once a second. The times measured are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "win/kernel.h"
#include "zqsim/simulator.h"

namespace {

using plat::test::Match;

const char kLinkQuestion[] = "网络故障，与服务器的连接已断开。是否重新连接？  ";

class FaultLinkLive : public shelltest::LiveWindowTest {
protected:
    // The servers publish by themselves, as real ones do.
    void ConfigureSim(zqsim::Config& cfg) override { cfg.clock = "fixed"; }
    void TearDown() override {
        if (frame_) frame_->Quitting = true;
        shelltest::LiveWindowTest::TearDown();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetVcl();
    }
    static void ServerOption(const char* key, int value) {
        ConfigureMgr::GetInstance()->WriteInt(13, "Option", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // Stops the simulator (its links drop).
    void Stop() {
        ports_ = sim_->ports();
        time_ = sim_->now();
        sim_->stop();
        sim_.reset();
    }
    // A new simulator on the same ports, its clock running at wall speed from where it was.
    void Restart() {
        if (sim_) Stop();
        zqsim::Config cfg;
        cfg.clock = "fixed";
        cfg.start = time_;
        cfg.fixed_ports = true;
        // The quote and push servers where they were; the others anywhere (an outgoing
        // connection of the outage may hold one of their old ports).
        cfg.ports = zqfix::Ports{};
        cfg.ports.broker = cfg.ports.relay = cfg.ports.proxy = cfg.ports.http = cfg.ports.sntp = cfg.ports.account = 0;
        cfg.ports.info = ports_.info;
        cfg.ports.push = ports_.push;
        for (int attempt = 0;; ++attempt) {
            try {
                sim_ = std::make_unique<zqsim::Simulator>(cfg);
                sim_->start();
                return;
            } catch (const std::exception&) {
                sim_.reset();
                if (attempt == 40) throw;
                PumpFor(250);  // a port still held by a closing connection
            }
        }
    }
    bool Linked() const { return InfoClient.load() && PushClient.load() && frame_->HasInfoClient() && frame_->HasPushClient(); }
    // Both links installed and a subscription received by the (new) push server.
    bool Live() { return Linked() && sim_ && !sim_->requests("push", 105).empty(); }
    static double Seconds(uint32_t from) { return (win::GetTickCount() - from) / 1000.0; }
    static void Report(const char* what, double seconds) {
        std::printf("[ figure ] %s: %.1f s\n", what, seconds);
    }
    bool Online() {
        if (!StartOnline()) return false;
        return plat::test::pumpUntil([&] { return Live(); }, 20000);
    }
    // Pumps for the given time (the length of an outage or a hang, not a wait for a result).
    static void PumpFor(uint32_t ms) {
        const uint32_t from = win::GetTickCount();
        plat::test::pumpUntil([&] { return win::GetTickCount() - from >= ms; }, ms + 60000);
    }

    zqfix::Ports ports_;
    zqfix::SimTime time_ = 0;
};

TEST_F(FaultLinkLive, AnOutageEndsWithLiveLinksSoonAfterTheRestart) {
    ServerOption("ReconnectCounter", 12);  // the default: a minute of attempts
    ASSERT_TRUE(Online());
    Stop();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !Linked(); }, 10000));
    EXPECT_EQ(frame_->LightHint, "未联机");
    // The status bar's connection panel shows it (its hint), the status bar in view.
    ASSERT_NE(frame_->Panel5, nullptr);
    EXPECT_EQ(frame_->Panel5->Hint, "未联机");
    EXPECT_TRUE(frame_->StatusBar && frame_->StatusBar->Visible());
    PumpFor(30000);
    EXPECT_FALSE(Linked());
    EXPECT_EQ(frame_->LightHint, "未联机");
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    const uint32_t restart = win::GetTickCount();
    Restart();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live(); }, 30000));
    Report("30 s outage, live after the restart", Seconds(restart));
    EXPECT_LE(Seconds(restart), 10.0);
    // The connection panel says so at the next second.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->LightHint != "未联机"; }, 5000));
}

TEST_F(FaultLinkLive, AnOutageLongerThanTheAttemptsEndsWithTheQuestion) {
    ServerOption("ReconnectCounter", 2);
    ASSERT_TRUE(Online());
    Stop();
    const uint32_t lost = win::GetTickCount();
    uint32_t asked = 0;
    // The question once the attempts are spent; the server is back before it is answered.
    plat::test::expectMessageBox(Match(kLinkQuestion, "错误"), win::IDYES, [&] {
        asked = win::GetTickCount();
        Restart();
    });
    ASSERT_TRUE(plat::test::pumpUntil([&] { return asked != 0; }, 60000));
    Report("attempts spent, the question after", (asked - lost) / 1000.0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live(); }, 30000));
    Report("question answered yes, live after", Seconds(asked));
}

TEST_F(FaultLinkLive, AHungServerIsNoticedAndLoggedInAgainWhenItContinues) {
    ServerOption("LinkTimeout", 4);
    ASSERT_TRUE(Online());
    const size_t logins = sim_->requests("info", 4).size();
    const uint32_t hang = win::GetTickCount();
    ASSERT_EQ(sim_->command("hang 15000"), "OK");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !Linked(); }, 30000));
    const double noticed = Seconds(hang);
    Report("hung server noticed after", noticed);
    EXPECT_LE(noticed, 4 + 4 / 3 + 2.5);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Linked() && sim_->requests("info", 4).size() > logins; }, 60000));
    Report("hung server (15 s), logged in again after the hang", Seconds(hang) - 15.0);
}

TEST_F(FaultLinkLive, AnInfoLinkThatStopsAnsweringIsNoticed) {
    ServerOption("LinkTimeout", 3);
    ASSERT_TRUE(Online());
    const size_t logins = sim_->requests("info", 4).size();
    EXPECT_EQ(sim_->add_rule("info code=1 times=1 -> stall"), "");
    const uint32_t from = win::GetTickCount();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("info", 4).size() > logins && Live(); }, 30000));
    Report("info stall noticed and logged in again after", Seconds(from));
    EXPECT_LE(Seconds(from), 3 + 1 + 10.0);
}

TEST_F(FaultLinkLive, APushLinkStoppedHalfwayThroughAFrameIsNoticed) {
    ServerOption("LinkTimeout", 3);
    ASSERT_TRUE(Online());
    const size_t pushLogins = sim_->requests("push", 103).size();
    // The next subscription's answer stops after 20 bytes, the rest of it much later.
    EXPECT_EQ(sim_->add_rule("push on=subscribe times=1 -> split 20 gap=600000"), "");
    const uint32_t from = win::GetTickCount();
    win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, 1, 0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("push", 103).size() > pushLogins && Live(); }, 30000));
    Report("half push frame noticed and logged in again after", Seconds(from));
    EXPECT_LE(Seconds(from), 3 + 1 + 10.0);
}

TEST_F(FaultLinkLive, APushServerThatClosesOnEverySubscriptionIsNotLoggedInToEverySecond) {
    ASSERT_TRUE(Online());
    const size_t logins = sim_->requests("info", 4).size();
    EXPECT_EQ(sim_->add_rule("push on=subscribe -> close"), "");
    win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, 1, 0);
    PumpFor(60000);
    const size_t made = sim_->requests("info", 4).size() - logins;
    std::printf("[ figure ] logins in 60 s with a push closed on every subscription: %zu\n", made);
    EXPECT_LE(made, 10u);
    EXPECT_GE(made, 3u);
    // Once the server behaves, the links come back.
    sim_->clear_rules("push");
    EXPECT_TRUE(plat::test::pumpUntil([&] { return Live() && PushClient.load()->IsOpen(); }, 90000));
}

}  // namespace
