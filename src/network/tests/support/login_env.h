// Header-only test environment for logins against the simulator: the simulator's installation
// (support/sim_install.h), a login dialog and a main window that record what they receive,
// and the fake main frame. Include it only in programs linked with zqsim_core.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "network/loginthread.h"
#include "network/relogin.h"
#include "support/fake_mainframe.h"
#include "support/sim_install.h"

struct RecordedMessage {
    win::HWND hwnd;
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
    std::string text;  // the failure text of WM_USER+1701 (taken over from its buffer)
};

class LoginEnv : public SimInstallation {
public:
    // `identities`: the simulator's info addresses (127.0.0.x).
    explicit LoginEnv(std::vector<std::string> identities = {"127.0.0.1"}) {
        zqsim::Config cfg;
        cfg.bind = std::move(identities);
        Start(cfg);
        dialog_ = std::make_unique<plat::test::MessageSpy>(spyLog_, [this](const plat::test::SpyMessage& m) { Take(m); });
        main_ = std::make_unique<plat::test::MessageSpy>(spyLog_, [this](const plat::test::SpyMessage& m) { Take(m); });
        frame_ = std::make_unique<FakeMainFrame>(main_->hwnd());
    }
    ~LoginEnv() {
        frame_.reset();
        EXPECT_TRUE(plat::test::pumpPending());
        dialog_.reset();
        main_.reset();
    }

    FakeMainFrame& frame() { return *frame_; }
    win::HWND dialog() const { return dialog_->hwnd(); }
    win::HWND mainWindow() const { return main_->hwnd(); }
    uint16_t infoPort() const { return sim_->ports().info; }

    void SetServer(const char* key, const std::string& value) {
        ConfigureMgr::GetInstance()->WriteString(13, "Server", key, value.c_str());
        ConfigureMgr::GetInstance()->ClearCache();
    }
    std::string Server(const char* key) {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(13, "Server", key, "");
    }

    // Messages received so far by `window` (null: both windows).
    std::vector<RecordedMessage> Received(win::HWND window = nullptr) const {
        std::vector<RecordedMessage> out;
        for (const RecordedMessage& m : log_)
            if (!window || m.hwnd == window) out.push_back(m);
        return out;
    }
    std::vector<win::UINT> Codes(win::HWND window) const {
        std::vector<win::UINT> out;
        for (const RecordedMessage& m : Received(window)) out.push_back(m.msg - win::WM_USER);
        return out;
    }
    // Pumps until `window` received one of `messages` (true) or the time ran out.
    bool WaitFor(win::HWND window, std::initializer_list<win::UINT> messages, uint32_t ms = 10000) {
        return plat::test::pumpUntil(
            [&] {
                for (const RecordedMessage& m : log_)
                    if (m.hwnd == window && std::find(messages.begin(), messages.end(), m.msg) != messages.end())
                        return true;
                return false;
            },
            ms);
    }
    bool WaitFor(win::HWND window, win::UINT message, uint32_t ms = 10000) { return WaitFor(window, {message}, ms); }
    void Clear() { log_.clear(); }
    // Called inside the main window's WM_USER+1709 handler before the pair is installed.
    std::function<void()> onPairArrived;

private:
    void Take(const plat::test::SpyMessage& m) {
        RecordedMessage r{m.hwnd, m.msg, m.wParam, m.lParam, std::string()};
        // The re-login's pair is the main window's to install, inside this handler.
        if (m.msg == UM_RELOGIN_DONE && m.lParam && main_ && m.hwnd == main_->hwnd()) {
            if (onPairArrived) onPairArrived();
            frame_->OnReloginConnected(m.wParam, m.lParam);
        }
        if (m.msg == UM_LOGIN_FAILED && m.wParam) r.text = LoginFailureRecord::Take(m.wParam, m.lParam).get();
        log_.push_back(r);
    }

    std::vector<plat::test::SpyMessage> spyLog_;
    std::vector<RecordedMessage> log_;
    std::unique_ptr<plat::test::MessageSpy> dialog_;
    std::unique_ptr<plat::test::MessageSpy> main_;
    std::unique_ptr<FakeMainFrame> frame_;
};
