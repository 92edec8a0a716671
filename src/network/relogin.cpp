#include "network/relogin.h"

#include <new>

#include "network/connect_login.h"
#include "network/loginthread.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "public/esock.h"

ReLoginThread::ReLoginThread() = default;

ReLoginThread::~ReLoginThread() {
    delete newInfo_;
    delete newPush_;
}

bool ReLoginThread::holdsClients() {
    MyLock lock(mutex_);
    return newInfo_ != nullptr || newPush_ != nullptr;
}

// A client is taken out of its member under the mutex and deleted outside it, so that Stop
// never closes a deleted client.
template <class Client>
void ReLoginThread::Drop(Client*& held) {
    Client* client = nullptr;
    {
        MyLock lock(mutex_);
        client = held;
        held = nullptr;
    }
    if (client) client->Close();
    delete client;
}

int ReLoginThread::Rebuild() {
    LoginShell* shell = GetLoginShell();
    if (!shell) return 0;

    TNormalClnt* info = new (std::nothrow) TNormalClnt;
    {
        MyLock lock(mutex_);
        newInfo_ = info;
    }
    if (!info || Stopping()) return 0;
    if (LoginToServer(*info, nullptr) != 0) {
        Drop(newInfo_);
        return 0;
    }
    if (!Stopping() && DownloadNameTableHeads(*info, false) < 0) {
        Drop(newInfo_);
        return 0;
    }
    if (Stopping() || !info->AsyncSelect()) return 0;

    ESock* push = shell->CreatePushClient();
    {
        MyLock lock(mutex_);
        newPush_ = push;
    }
    if (!push || Stopping()) return 0;
    if (!shell->PushConnectAndLogin(push)) {
        Drop(newPush_);  // the quote/info client stays held and goes with the thread
        return 0;
    }

    MyLock lock(mutex_);
    if (Stopping()) return 0;
    shell->InstallClients(newInfo_, newPush_);
    newInfo_ = nullptr;
    newPush_ = nullptr;
    return 1;
}

void ReLoginThread::Run() {
    const int installed = Rebuild();
    LoginShell* shell = GetLoginShell();
    win::HWND main = shell ? shell->MainWindow() : nullptr;
    if (main) win::PostMessageA(main, installed ? UM_LOGIN_CONNECTED : UM_LOGIN_FAILED, 0, 0);
}

void ReLoginThread::Stop() {
    {
        MyLock lock(mutex_);
        stopping_.store(true);
        if (newInfo_) newInfo_->AbortLogin();
        if (newPush_) newPush_->Close();
    }
    MyThread::Stop();
}
