// Header-only test environment for the download sequence against the simulator: a simulator
// with the test's configuration, an installation tree of its world, the configuration store,
// Winsock on loopback, a window that records the progress messages, and a quote client that
// is connected and logged in. Include it only in programs linked with zqsim_core.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

class SyncEnv {
public:
    // `content`, when given, fills a folder of files the simulator serves besides its own
    // (host path, with a trailing slash) before the simulator starts.
    explicit SyncEnv(zqsim::Config cfg = {}, std::function<void(const std::string&)> content = {}) {
        plat::test::netLoopbackOnly();
        if (content) {
            tree_.makeDir("simcontent");
            content(tree_.host("simcontent/"));
            cfg.content_dir = tree_.host("simcontent");
        }
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        sim_ = std::make_unique<zqsim::Simulator>(cfg);
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
        EXPECT_EQ(CreateSocketWindow(), 1);
        spy_ = std::make_unique<plat::test::MessageSpy>(log_);
    }
    ~SyncEnv() {
        if (InfoClient.load() == client_) InstallInfoClient(nullptr);
        delete client_;
        DestroyAllMarkets();
        plat::test::pumpUntilIdle(200);
        spy_.reset();
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        DestroySocketWindow();
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
    }

    // A new client, connected directly and logged in; null (with a test failure) otherwise.
    TNormalClnt* Login() {
        delete client_;
        client_ = new TNormalClnt;
        if (client_->Create() != 1) {
            ADD_FAILURE() << "socket";
            return nullptr;
        }
        const int connected = client_->ConnectServer("127.0.0.1", sim_->ports().info);
        if (connected != 0) {
            ADD_FAILURE() << "connect " << connected;
            return nullptr;
        }
        LoginSession session{};
        const int result = client_->Login(session);
        if (result != 0) {
            ADD_FAILURE() << "login " << result << " " << client_->errorText();
            return nullptr;
        }
        return client_;
    }
    TNormalClnt* client() const { return client_; }

    zqsim::Simulator& sim() { return *sim_; }
    const zqfix::World& world() { return sim_->world(); }
    const plat::test::TempInstallTree& tree() const { return tree_; }
    win::HWND window() const { return spy_->hwnd(); }
    // The lParam values of one message received by the window so far.
    std::vector<long> Params(win::UINT message) {
        plat::test::pumpUntilIdle(500);
        std::vector<long> out;
        for (const plat::test::SpyMessage& m : log_)
            if (m.msg == message) out.push_back(static_cast<long>(m.lParam));
        return out;
    }
    std::vector<plat::test::SpyMessage>& log() { return log_; }

private:
    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    std::vector<plat::test::SpyMessage> log_;
    std::unique_ptr<plat::test::MessageSpy> spy_;
    TNormalClnt* client_ = nullptr;
};
