/*
 * Runs the login sequence on a worker thread through the registered LoginShell and posts the
 * outcome to the dialog. The shell must be registered before Run, which otherwise reports failure
 * at once.
 */
#include "network/loginthread.h"

#include <atomic>

#include "network/normalclnt.h"
#include "public/esock.h"

namespace {

std::atomic<LoginShell*> g_shell{nullptr};

void LoginthreadPost(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (window) win::PostMessageA(window, message, wParam, lParam);
}

}  // namespace

void SetLoginShell(LoginShell* shell) { g_shell.store(shell); }
LoginShell* GetLoginShell() { return g_shell.load(); }

MyMutex& CurrentClientsMutex() {
    static MyMutex mutex;
    return mutex;
}

void DropCurrentInfoClient() {
    TNormalClnt* client = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        client = InfoClient.exchange(nullptr);
    }
    // The exchange made this caller the pointer's sole taker, so the deletion can run outside the
    // lock without holding up CloseClientSockets.
    delete client;
}

LoginThread::LoginThread(win::HWND loginDialog, uint8_t reloginMode)
    : dialog_(loginDialog), reloginMode_(reloginMode) {}

void LoginThread::Run() {
    LoginShell* shell = GetLoginShell();
    if (!shell) {
        LoginthreadPost(dialog_, UM_LOGIN_FAILED, 0, 1);
        return;
    }
    if (shell->ConnectInfoServer(dialog_, reloginMode_) != 0) return;
    // The user left meanwhile: nothing more is started for a dialog that is going.
    if (!IsRunning()) return;
    if (shell->StartDataClients(dialog_)) {
        LoginthreadPost(dialog_, UM_LOGIN_COMPLETE, 0, 0);
    } else {
        LoginthreadPost(dialog_, UM_LOGIN_FAILED, 0, 2);
    }
}

void LoginThread::CloseClientSockets() {
    MyLock lock(CurrentClientsMutex());
    // The lock covers both the load and the call; otherwise DropCurrentInfoClient could delete the
    // client between them.
    if (TNormalClnt* info = InfoClient.load()) info->AbortLogin();
    if (LoginShell* shell = GetLoginShell()) {
        if (ESock* push = shell->CurrentPushClient()) push->Close();
    }
}

void LoginThread::Abort() {
    // Must come before Stop, which waits for a thread that may be blocked on these sockets.
    CloseClientSockets();
    MyThread::Stop();
}
