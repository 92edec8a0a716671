// The main window in process against the simulator on its manual clock, at 10:45 Beijing of
// the reference day (every futures market in its day session): a fresh install tree with the
// demo account remembered, the login dialog's 登录 pressed as in a headless run, box glyphs.
// Header only: the shell's unit-test program does not link the simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/market.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/logger.h"
#include "public/savedtext.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "zqfix/files.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

#include <unistd.h>

namespace shelltest {

using SubKey = std::pair<uint16_t, std::string>;  // market id, code

// What the simulator holds for the newest push connection, replayed from the subscription
// requests it recorded: op 16 clears, 32 adds, 17 removes items of a 16-bit market id and a
// 21-byte code.
inline std::set<SubKey> HeldAtTheSimulator(const std::vector<zqsim::RequestRecord>& requests) {
    std::set<SubKey> held;
    if (requests.empty()) return held;
    const uint64_t conn = requests.back().conn;
    for (const zqsim::RequestRecord& r : requests) {
        if (r.conn != conn) continue;
        const int op = std::atoi(r.fields.at("op").c_str());
        const size_t count = static_cast<size_t>(std::atoi(r.fields.at("count").c_str()));
        const size_t body = 11 + 23 * count;
        if (r.raw.size() < body) continue;
        const uint8_t* item = r.raw.data() + (r.raw.size() - body) + 11;
        if (op == 16) held.clear();
        for (size_t i = 0; i < count; ++i, item += 23) {
            const char* code = reinterpret_cast<const char*>(item + 2);
            const SubKey key{static_cast<uint16_t>(item[0] | item[1] << 8), std::string(code, strnlen(code, 21))};
            if (op == 32) held.insert(key);
            else if (op == 17) held.erase(key);
        }
    }
    return held;
}

// The main window's cycle buttons that are down, by caption ("报价", "走势图", "闪电图", then the
// period buttons by their tags), blank-separated.
inline std::string PressedCycleButtons(const TMFrame& frame) {
    std::string out;
    auto add = [&](const vcl::TToolButton* b, const std::string& name) {
        if (b && b->Down()) out += (out.empty() ? "" : " ") + name;
    };
    add(frame.CycleReport, "报价");
    add(frame.CycleTrend, "走势图");
    add(frame.CycleTick, "闪电图");
    for (int k = 1; k <= 14; ++k) add(frame.Cycle[k], std::to_string(k));
    return out;
}

class LiveWindowTest : public ::testing::Test {
protected:
    // A step of the trade login (the broker's contract table, a thousand records mapped one by
    // one to the market's, then the lists) takes seconds of a sanitizer build's processor: on a
    // loaded machine far more than a minute. A wait for it is bounded against a hang only.
    static constexpr uint32_t kTradeLoginWaitMs = 180000;
    // The terminal's dead-link bound in these runs (Server.ini [Option] LinkTimeout: a keep-alive
    // after a third of it without a frame, the link lost when that stays unanswered for it) and
    // the simulator's push server's bound on a silent client, well above that third.
    static constexpr int kLiveLinkTimeoutSeconds = 600;
    static constexpr int kLivePushIdleMs = 3600 * 1000;
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        UnattendedLogin = true;  // the login dialog's 登录 pressed as in a headless run
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        zqsim::Config cfg;
        cfg.start = zqfix::sim_time_from_beijing(zqfix::World::builtin().ref_day, 10, 45, 0);
        // The keep-alive bounds of both ends leave room for a crowded machine (the dead-link
        // rules have suites of their own, which set theirs): a server that closes a client
        // silent for longer than the terminal's keep-alive interval, or a keep-alive answer
        // left unread past the terminal's bound while the machine is busy, would bring a
        // re-login, and with it a new subscription, into checks that are about something else.
        cfg.push_idle_ms = kLivePushIdleMs;
        // A fixture's own fixed ports may have been taken since it chose them: it chooses again.
        for (int attempt = 0;; ++attempt) {
            zqsim::Config tried = cfg;
            ConfigureSim(tried);
            try {
                sim_ = std::make_unique<zqsim::Simulator>(tried);
                sim_->start();
                break;
            } catch (const std::exception&) {
                sim_.reset();
                if (!tried.fixed_ports || attempt == 20) throw;
            }
        }
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        io.news = true;  // the news index with the HTTP fake's headlines
        linkPort_ = io.link_port = linkPortHeld_.port();
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
        // The periodic re-sort and fast-change refresh stay out of these runs (their own tests
        // cover them): the cells show the pushed state only.
        ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "SortTime", 36000);
        ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "RefreshTime", 36000);
        ConfigureMgr::GetInstance()->WriteInt(13, "Option", "LinkTimeout", kLiveLinkTimeoutSeconds);
        ConfigureMgr::GetInstance()->ClearCache();
        std::memcpy(savedColours_, SystemColorTable, sizeof savedColours_);
    }
    // A fixture's own simulator settings (its clock, ...), before it starts.
    virtual void ConfigureSim(zqsim::Config&) {}
    void TearDown() override {
        if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        EXPECT_TRUE(plat::test::pumpPending());
        if (sim_) {  // a test that restarts it may have failed to
            sim_->stop();
            const auto violations = sim_->violations();
            EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        }
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
        UnattendedLogin = false;
        std::memcpy(SystemColorTable, savedColours_, sizeof savedColours_);
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
        plat::test::setFontSource(plat::test::FontSource::Real);
    }
    // The trading side of the tree, as the run script installs it: the trader-library
    // stand-in and the trade kernel marker in bin\, the stand-in's configuration on this
    // simulator's broker port, the keyword-statement seat chosen.
    void InstallTrading() {
#ifdef ZQ_TRADER_DIR
        for (const char* lib : {"RoroTrader.so", "ZaVidezo.so"}) {
            const std::string to = tree_.host(std::string("bin/") + lib);
            (void)symlink((std::string(ZQ_TRADER_DIR) + "/" + lib).c_str(), to.c_str());
        }
#endif
        std::string ini = zqsim::roro_trader_ini(sim_->ports().broker);
        const size_t at = ini.find("CallTimeoutMs=3000");
        if (at != std::string::npos) ini.replace(at, 18, "CallTimeoutMs=15000");
        tree_.writeFile("bin/RoroTrader.ini", ini);
        tree_.writeFile("cfg/TraderSeat.ini", zqsim::Broker::trader_seat_ini() + "[User]\r\nSelectSeat=kw\r\n");
        tree_.writeFile("cfg/Clear_kw.ini", zqsim::Broker::clear_ini("keyword"));
        tree_.writeFile("cfg/Consign_kw.ini", zqsim::Broker::consign_ini());
        ConfigureMgr::GetInstance()->ClearCache();
        RegisterLoggerStandIn();  // the program's start-up registers the built-in journal library
    }
    // Logs in through the dialog and shows the main window, made the program's main form as
    // the entry makes it (its page lives in the work area), until its start-up is done.
    bool StartOnline() {
        LoadUserSettings();  // the installed colours, fonts and keys, as the program's start loads them
        frame_ = new TMFrame(vcl::Application);
        vcl::Application->SetMainForm(frame_);
        frame_->DoCreate();
        if (frame_->loginOutcome() != LoginOutcome::Online) {
            ADD_FAILURE() << frame_->loginError();
            return false;
        }
        frame_->Show();
        if (!plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000)) {
            ADD_FAILURE() << "the start-up never ended";
            return false;
        }
        return true;
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
    const plat::test::ReservedPort linkPortHeld_;  // the companion link's port, this run's own
    uint16_t linkPort_ = 0;                        // the companion link's port in this tree

private:
    uint32_t savedColours_[kUserColorCount];
    char savedUserFolder_[sizeof UserFolder];
};

}  // namespace shelltest
