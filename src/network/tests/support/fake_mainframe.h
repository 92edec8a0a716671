// A small stand-in of the main window's login side (TMFrame's ConnectInfoServer and
// StartDataClients, the current client pointers, the push half) for the network tests.
// ConnectInfoServer follows the main window's steps: the previous client deleted, a new one
// installed as current and logged in, WM_USER+1709 on success, then the download step (a
// hook; default none) or in re-login mode the name-table heads; a failure posts
// WM_USER+1701 with a new[] copy of the error text and deletes the client.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "network/loginthread.h"
#include "public/esock.h"
#include "win/base.h"

class TNormalClnt;

class FakeMainFrame : public LoginShell {
public:
    // Registers itself as the login shell and as the quote client's main window.
    explicit FakeMainFrame(win::HWND mainWindow);
    // Deletes the current clients and everything it was handed; unregisters.
    ~FakeMainFrame() override;

    win::HWND MainWindow() override { return main_; }
    int ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) override;
    bool StartDataClients(win::HWND loginWindow) override;
    ESock* CurrentPushClient() override;
    // Push clients are TRealDataClnt; the current one is PushClient.
    ESock* CreatePushClient() override;
    bool PushConnectAndLogin(ESock* pushClient) override;
    bool PushConnectAndLogin(ESock* pushClient, const LoginSession& session) override;
    void InstallClients(TNormalClnt* infoClient, ESock* pushClient) override;

    // The main window's handler of WM_USER+1709 from a re-login: InstallClientPair with the
    // running attempt (reloginAttempt). True when the pair was installed.
    bool OnReloginConnected(win::WPARAM wParam, win::LPARAM lParam);
    // The attempt number of the running re-login (0: none).
    std::atomic<uint32_t> reloginAttempt{0};
    // Pairs OnReloginConnected installed and deleted.
    std::atomic<int> pairsInstalled{0};
    std::atomic<int> pairsDeleted{0};

    // Hooks (set before a login starts).
    // The download sequence after the login (default: none, result 0).
    std::function<int(TNormalClnt&, win::HWND)> syncSystemData;
    // The market load of StartDataClients: its load status, 0 = loaded (default 0).
    std::function<int(win::HWND)> loadMarkets;
    // The name-table step of a re-login-mode ConnectInfoServer (default: none).
    std::function<int(TNormalClnt&)> nameTableHeads;
    // Called on the re-login thread right after a push client was created (tests that
    // change what the push login meets).
    std::function<void()> onPushCreated;
    // Outcome of the push login, and whether a push client can be created.
    std::atomic<bool> pushLoginSucceeds{true};
    std::atomic<bool> pushCreatable{true};
    // Called inside ConnectInfoServer right after the new client became current (tests that
    // act while the login runs).
    std::function<void(TNormalClnt&)> onClientInstalled;

    std::atomic<int> connectCalls{0};
    std::atomic<int> startCalls{0};
    std::atomic<int> installs{0};

private:
    win::HWND main_;
    uint8_t reloginMode_ = 0;
    std::vector<TNormalClnt*> retiredInfo_;
    std::vector<ESock*> retiredPush_;
};
