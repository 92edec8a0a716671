#include "network/relogin.h"

#include <new>

#include "network/connect_login.h"
#include "network/loginthread.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "public/esock.h"

namespace {

std::atomic<uint32_t> g_attempts{0};

uint32_t NextAttempt() {
    uint32_t n = g_attempts.fetch_add(1) + 1;
    if (n == 0) n = g_attempts.fetch_add(1) + 1;
    return n;
}

}  // namespace

void DeleteClientPair(ClientPair* pair) {
    if (!pair) return;
    // Neither client was current, so neither announces a lost link.
    if (pair->info) pair->info->Close();
    delete pair->info;
    if (pair->push) pair->push->Close();
    delete pair->push;
    delete pair;
}

bool InstallClientPair(ClientPairRecord::Ptr pair, uint32_t currentAttempt) {
    if (!pair) return false;
    LoginShell* shell = GetLoginShell();
    const bool live = shell && currentAttempt != 0 && pair->attempt == currentAttempt && pair->info &&
                      pair->info->IsOpen() && pair->push && pair->push->IsOpen();
    if (!live) return false;
    PublishLoginSession(pair->session);
    ApplyNameTableHeads(pair->nameHeads, false);
    {
        MyLock lock(CurrentClientsMutex());
        shell->InstallClients(pair->info, pair->push);
    }
    // The clients are the shell's now; the record goes.
    pair->info = nullptr;
    pair->push = nullptr;
    return true;
}

ReLoginThread::ReLoginThread() : attempt_(NextAttempt()) {}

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

    // The rights tables are the main thread's: this client leaves them alone.
    TNormalClnt* info = new (std::nothrow) TNormalClnt(KeepLoginRights{});
    {
        MyLock lock(mutex_);
        newInfo_ = info;
    }
    if (!info || Stopping()) return 0;
    ClientPairRecord::Ptr pair = ClientPairRecord::Make();
    if (!pair) return 0;
    pair->attempt = attempt_;
    if (LoginToServer(*info, nullptr, &pair->session) != 0) {
        Drop(newInfo_);
        return 0;
    }
    // The market table is the main thread's: the heads travel with the pair.
    if (!Stopping() && FetchNameTableHeads(*info, pair->nameHeads) < 0) {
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
    if (!shell->PushConnectAndLogin(push, pair->session)) {
        Drop(newPush_);  // the quote/info client stays held and goes with the thread
        return 0;
    }

    {
        MyLock lock(mutex_);
        if (Stopping()) return 0;
        pair->info = newInfo_;
        pair->push = newPush_;
        newInfo_ = nullptr;
        newPush_ = nullptr;
    }
    // A refused post closes and deletes both clients with the record.
    return ClientPairRecord::Post(shell->MainWindow(), 0, pair) ? 1 : 0;
}

void ReLoginThread::Run() {
    if (Rebuild()) return;
    LoginShell* shell = GetLoginShell();
    win::HWND main = shell ? shell->MainWindow() : nullptr;
    if (main) win::PostMessageA(main, UM_LOGIN_FAILED, 0, 0);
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
