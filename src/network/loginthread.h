// The login dialog's worker thread and what the login threads need of the main window.
//
// LoginThread runs the main window's connect-and-download sequence for the login dialog and
// tells the dialog the outcome: WM_USER+1703 when everything is ready, WM_USER+1701 with
// lParam 2 when the data clients could not be started (also after a failed market load).
// Its failures on the way are posted by the main window's ConnectInfoServer.
#pragma once

#include <cstdint>

#include "marketdata/dataio.h"  // LoginFailureRecord
#include "public/locks.h"
#include "public/mythread.h"
#include "win/base.h"
#include "win/user.h"

class ESock;
class TNormalClnt;
struct LoginSession;

// Login progress messages (wParam/lParam as noted).
constexpr win::UINT UM_LOGIN_FAILED = LoginFailureRecord::kMessage;  // LoginFailureRecord or 0, result code
constexpr win::UINT UM_LOGIN_COMPLETE = win::WM_USER + 1703;   // 0, 0
constexpr win::UINT UM_LOGIN_CONNECTED = win::WM_USER + 1709;  // 0, 0 (to the login dialog)

// The main window's side of the login, as the login threads call it. The shell's main form
// implements it and registers itself with SetLoginShell before any login starts.
class LoginShell {
public:
    virtual ~LoginShell() = default;

    // The window that receives the re-login outcome and the lost-link notices.
    virtual win::HWND MainWindow() = 0;
    // Deletes the current quote/info client, creates, installs and logs in a new one and runs
    // the download sequence (re-login mode: only the name-table heads), posting progress and
    // failures to the login window. 0 when logged in, else the result that was reported.
    virtual int ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) = 0;
    // Loads the market tables (not in re-login mode), replaces the push client and switches
    // the quote/info client to socket events. False when anything failed, a market load that
    // failed included.
    virtual bool StartDataClients(win::HWND loginWindow) = 0;

    // The push half of a client pair. Until the push client exists these may answer with a
    // stand-in object.
    virtual ESock* CurrentPushClient() = 0;
    virtual ESock* CreatePushClient() = 0;                 // null: it could not be created
    virtual bool PushConnectAndLogin(ESock* pushClient) = 0;
    // The push login of a re-login pair, whose session is not yet published: the session
    // number to send comes from `session`. By default the plain push login.
    virtual bool PushConnectAndLogin(ESock* pushClient, const LoginSession& session) {
        (void)session;
        return PushConnectAndLogin(pushClient);
    }
    // Makes a freshly logged-in pair current; the previous clients are the main window's to
    // release. Called on the main thread, under CurrentClientsMutex, by InstallClientPair
    // (network/relogin.h) when the re-login's UM_RELOGIN_DONE arrives.
    virtual void InstallClients(TNormalClnt* infoClient, ESock* pushClient) = 0;
};

void SetLoginShell(LoginShell* shell);
LoginShell* GetLoginShell();

// Held while a current client is closed from another thread (LoginThread::CloseClientSockets)
// and while the current clients are taken away for deletion, so that a close never meets a
// deleted client.
MyMutex& CurrentClientsMutex();
// Clears InfoClient under that mutex and then deletes the client it held.
void DropCurrentInfoClient();

class LoginThread : public MyThread {
public:
    // The dialog's window (messages go there) and its mode: 0 opened at start-up, 1 opened
    // from the running main window.
    LoginThread(win::HWND loginDialog, uint8_t reloginMode);

    void Run() override;

    // The user quits: closes the clients' sockets so that a blocking step fails at once,
    // then stops the thread (waiting for it to end).
    void Abort();
    // Closes the sockets of the current quote/info and push clients, each when present,
    // without a lost-link notice; a running login on them ends with its failure and opens
    // no new connection. The login dialog's time-out calls it.
    static void CloseClientSockets();

    win::HWND loginDialog() const { return dialog_; }

private:
    win::HWND dialog_;
    uint8_t reloginMode_;
};
