/*
 * Carries out a login with real client objects: ConnectInfoServer replaces and logs in the quote
 * client, StartDataClients then creates the push client, and a re-login instead delivers a
 * finished pair through OnReloginConnected. The current clients live in the process-wide
 * InfoClient and PushClient, so destroying a frame affects the whole process. StartDataClients
 * reads the mode stored by the last ConnectInfoServer and therefore has to follow it.
 */
#include "support/fake_mainframe.h"

#include <cstring>
#include <new>

#include "network/connect_login.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/relogin.h"
#include "win/user.h"

namespace {

void PostFailure(win::HWND window, const char* text, int result) {
    LoginFailureRecord::Post(window, static_cast<uintptr_t>(result), LoginFailureRecord::Make(text));
}

}  // namespace

FakeMainFrame::FakeMainFrame(win::HWND mainWindow) : main_(mainWindow) {
    TNormalClnt::SetMainWindow(mainWindow);
    SetLoginShell(this);
}

FakeMainFrame::~FakeMainFrame() {
    if (GetLoginShell() == this) SetLoginShell(nullptr);
    DropCurrentInfoClient();
    TRealDataClnt* push = nullptr;
    {
        // The pointer is cleared under the lock and the client deleted afterwards, so code that
        // takes the lock next finds null and not a dying client.
        MyLock lock(CurrentClientsMutex());
        push = PushClient.exchange(nullptr);
    }
    delete push;
    for (TNormalClnt* c : retiredInfo_) delete c;
    for (ESock* p : retiredPush_) delete p;
}

int FakeMainFrame::ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) {
    ++connectCalls;
    reloginMode_ = reloginMode;
    DropCurrentInfoClient();
    TNormalClnt* client = new (std::nothrow) TNormalClnt;
    if (!client) {
        PostFailure(loginWindow, "系统初始化失败", 1);
        return 1;
    }
    InstallInfoClient(client);
    if (onClientInstalled) onClientInstalled(*client);
    int result = LoginToServer(*client, loginWindow);
    if (result != 0) {
        // The text comes from the client, so it is handed to the failure record before the client
        // is dropped.
        PostFailure(loginWindow, client->errorText(), result);
        DropCurrentInfoClient();
        return result;
    }
    if (loginWindow) win::PostMessageA(loginWindow, UM_LOGIN_CONNECTED, 0, 0);
    if (reloginMode) {
        if (nameTableHeads) nameTableHeads(*client);
        return 0;
    }
    if (loginWindow) win::PostMessageA(loginWindow, win::WM_USER + 1707, 0, 0);
    result = syncSystemData ? syncSystemData(*client, loginWindow) : 0;
    // A failed download drops the client although the login worked; the login window then gets the
    // failure after UM_LOGIN_CONNECTED.
    if (result != 0) {
        PostFailure(loginWindow, client->errorText(), result);
        DropCurrentInfoClient();
        return result;
    }
    return 0;
}

bool FakeMainFrame::StartDataClients(win::HWND loginWindow) {
    ++startCalls;
    // A first login needs loaded markets and a quote client that is still current after the load;
    // a re-login skips both checks.
    if (!reloginMode_) {
        const int status = loadMarkets ? loadMarkets(loginWindow) : 0;
        if (status != 0 || !InfoClient.load()) return false;
    }
    TRealDataClnt* old = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        old = PushClient.exchange(nullptr);
    }
    if (old) old->Close();
    delete old;
    auto* push = static_cast<TRealDataClnt*>(CreatePushClient());
    if (!push) return false;
    InstallPushClient(push);
    if (TNormalClnt* info = InfoClient.load()) info->AsyncSelect();
    return true;
}

ESock* FakeMainFrame::CurrentPushClient() { return PushClient.load(); }

ESock* FakeMainFrame::CreatePushClient() {
    if (!pushCreatable.load()) return nullptr;
    ESock* push = new (std::nothrow) TRealDataClnt;
    if (push && onPushCreated) onPushCreated();
    return push;
}

bool FakeMainFrame::PushConnectAndLogin(ESock* pushClient) {
    // Switched off, the push login fails without a connection attempt; switched on, the real login
    // still decides.
    if (!pushLoginSucceeds.load() || !pushClient) return false;
    char name[16];
    PushLoginUserName(name);
    return static_cast<TRealDataClnt*>(pushClient)->ConnectAndLogin(name);
}

bool FakeMainFrame::PushConnectAndLogin(ESock* pushClient, const LoginSession& session) {
    if (!pushLoginSucceeds.load() || !pushClient) return false;
    char name[16];
    PushLoginUserName(name);
    return static_cast<TRealDataClnt*>(pushClient)->ConnectAndLogin(name, session.sessionNumber);
}

void FakeMainFrame::InstallClients(TNormalClnt* infoClient, ESock* pushClient) {
    ++installs;
    // Both replacements happen under one lock, so a reader holding it sees the old pair or the new
    // one. The old clients are kept until the destructor, which leaves pointers held elsewhere
    // valid until then.
    MyLock lock(CurrentClientsMutex());
    if (TNormalClnt* old = InfoClient.load()) retiredInfo_.push_back(old);
    if (TRealDataClnt* old = PushClient.load()) retiredPush_.push_back(old);
    InstallInfoClient(infoClient);
    InstallPushClient(static_cast<TRealDataClnt*>(pushClient));
}

bool FakeMainFrame::OnReloginConnected(win::WPARAM wParam, win::LPARAM lParam) {
    // The pair is owned here from now on. An empty one changes neither counter, while one that
    // InstallClientPair turns down for the running attempt counts as deleted.
    ClientPairRecord::Ptr pair = ClientPairRecord::Take(wParam, lParam);
    if (!pair) return false;
    const bool installed = InstallClientPair(std::move(pair), reloginAttempt.load());
    ++(installed ? pairsInstalled : pairsDeleted);
    return installed;
}
