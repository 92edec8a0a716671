// The main window: start-up sequence, the login through the login threads, the message hub
// and the quote-link state. The login dialog, the push client and the pages are not part of
// this window; where they are still missing the window uses the small stand-ins declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/loginthread.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "shell/skinloader.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"

class TDataIO;
class TNormalClnt;

constexpr win::UINT UM_STARTUP_DONE = win::WM_USER + 1507;
constexpr win::UINT UM_INFO_DATA = win::WM_USER + 1600;
constexpr win::UINT UM_INFO_EVENT = win::WM_USER + 1601;

// The login result the start-up continues with.
enum class LoginOutcome { Quit, Offline, Online };

class TMFrame : public vcl::TForm, public LoginShell {
public:
    explicit TMFrame(vcl::TComponent* AOwner);
    ~TMFrame() override;
    const char* ClassName() const override { return "TMFrame"; }

    // LoginShell
    win::HWND MainWindow() override;
    int ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) override;
    bool StartDataClients(win::HWND loginWindow) override;
    ESock* CurrentPushClient() override;
    ESock* CreatePushClient() override;
    bool PushConnectAndLogin(ESock* pushClient) override;
    void InstallClients(TNormalClnt* infoClient, ESock* pushClient) override;

    // The start-up sequence (OnCreate).
    void FormCreate(vcl::TObject* Sender);
    // The login step of the start-up; its outcome chooses quit, offline or normal start.
    LoginOutcome RunLogin();

    // The steps FormCreate ran, in order (a trace for diagnostics and tests).
    const std::vector<std::string>& StartupTrace() const { return trace_; }
    LoginOutcome loginOutcome() const { return outcome_; }
    bool startupDone() const { return startupDone_; }
    int linkLostCount() const { return linkLost_; }
    int codeTableLoads() const { return codeTableLoads_; }
    int ticks() const { return ticks_; }
    const std::string& loginError() const { return loginError_; }
    int loginResult() const { return loginResult_; }
    // Called once, at the first Timer1 tick after the start-up finished inside the message
    // loop, when the main window has been painted and shown (the headless runner).
    std::function<void()> onStarted;

    // The skin: the bars' layout, the skin folder's pictures and colours, the status-bar
    // picture (the bars and panels join the record as the window gets them).
    void ApplyLayout() { ApplySkinLayout(Skin); }
    void LoadSkin() { LoadSkinFolder(Skin); }
    void StatusBarResize(vcl::TObject*) { ResizeStatusBarPicture(Skin); }
    MainWindowSkin Skin;

    // Timer1 (1000 ms).
    void Timer1Timer(vcl::TObject* Sender);

    // Steps that the hub calls and whose bodies come with their own features (empty until
    // then): a market's code table is complete; the push subscription; the resumption after a
    // re-login; the customer-service entry and the trade window; the server-message windows.
    void ReloadStatusIndexes(int marketIndex);
    void OnCodeTableLoaded(int marketIndex);
    void RebuildTradeContracts(int marketIndex);
    void UpdatePushSubscription(bool incremental);
    void ResumeAfterRelogin();
    void N64Click(vcl::TObject* Sender);
    void ToolButton17Click(vcl::TObject* Sender);
    void OnServerMessages(int which);

    // The hub's calls in order, for diagnostics and tests ("ReloadStatusIndexes 3", ...).
    const std::vector<std::string>& HubTrace() const { return hubTrace_; }
    void ClearHubTrace() { hubTrace_.clear(); }

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void Trace(const char* step) { trace_.emplace_back(step); }
    void OnStartupDone();
    void OnInfoData(win::WPARAM wParam, win::LPARAM lParam);
    void OnLinkLost(win::WPARAM wParam, win::LPARAM lParam);
    void OnInfoEvent(win::WPARAM wParam, win::LPARAM lParam);
    void Hub(const std::string& call) { hubTrace_.push_back(call); }
    std::vector<std::string> hubTrace_;
    vcl::TTimer* Timer3 = nullptr;

    std::vector<std::string> trace_;
    LoginOutcome outcome_ = LoginOutcome::Quit;
    bool startupDone_ = false;
    int linkLost_ = 0;
    int codeTableLoads_ = 0;
    uint8_t reloginMode_ = 0;
    vcl::TTimer* Timer1 = nullptr;
    TDataIO* dataIO_ = nullptr;
    ESock* push_ = nullptr;
    int ticks_ = 0;
    std::string loginError_;
    int loginResult_ = 0;
    std::vector<TNormalClnt*> retired_;
    std::vector<ESock*> retiredPush_;
};

extern TMFrame* MFrame;
