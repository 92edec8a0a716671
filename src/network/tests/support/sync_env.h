// Header-only test environment for the download sequence against the simulator: the
// simulator's installation (support/sim_install.h) with the test's configuration, a window
// that records the progress messages, and a quote client that is connected and logged in.
// Include it only in programs linked with zqsim_core.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "support/sim_install.h"

class SyncEnv : public SimInstallation {
public:
    // `content`, when given, fills a folder of files the simulator serves besides its own
    // (host path, with a trailing slash) before the simulator starts.
    explicit SyncEnv(zqsim::Config cfg = {}, std::function<void(const std::string&)> content = {}) {
        if (content) {
            tree_.makeDir("simcontent");
            content(tree_.host("simcontent/"));
            cfg.content_dir = tree_.host("simcontent");
        }
        Start(cfg);
        spy_ = std::make_unique<plat::test::MessageSpy>(log_);
    }
    ~SyncEnv() {
        if (InfoClient.load() == client_) InstallInfoClient(nullptr);
        delete client_;
        DestroyAllMarkets();
        EXPECT_TRUE(plat::test::pumpPending());
        spy_.reset();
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

    win::HWND window() const { return spy_->hwnd(); }
    // The lParam values of one message received by the window so far.
    std::vector<long> Params(win::UINT message) {
        EXPECT_TRUE(plat::test::pumpPending());
        std::vector<long> out;
        for (const plat::test::SpyMessage& m : log_)
            if (m.msg == message) out.push_back(static_cast<long>(m.lParam));
        return out;
    }
    std::vector<plat::test::SpyMessage>& log() { return log_; }

private:
    std::vector<plat::test::SpyMessage> log_;
    std::unique_ptr<plat::test::MessageSpy> spy_;
    TNormalClnt* client_ = nullptr;
};
