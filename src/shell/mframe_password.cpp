// The quote account's password change ("修改密码(&P)"): through the quote/info server without
// the account library; with it, through the library's KXModifyAccountPW, directly, or by
// catching its request line on a local listener and forwarding it through the relay or the
// proxy.
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/shellstate.h"
#include "network/accountreply.h"
#include "network/dialogs/changepsd.h"
#include "network/normalclnt.h"
#include "public/utildata.h"
#include "shell/mainutils.h"
#include "shell/mframe.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

using PwdModifyFn = int (*)(char* result, const char* account, const char* current, const char* fresh,
                            const char* server, int port, int flag);

unsigned __stdcall PwdListenerThread(void* record) {
    return LocalLineListenerProc(static_cast<LocalLineRecord*>(record));
}

// Waits until pred holds or the bound passed; false on time-out.
template <class Pred>
bool PwdWaitFor(uint32_t bound, Pred pred) {
    const uint32_t start = win::GetTickCount();
    while (!pred()) {
        if (win::GetTickCount() - start >= bound) return false;
        win::Sleep(10);
    }
    return true;
}

// A listener still waiting for its peer is ended by a connection of this process that sends
// nothing (it then reports that the peer closed before a line end), so that its thread never
// stays behind with the caller's record. The listener takes only a connection it finds to be
// this process's: the socket is kept, its sending side shut, until the listener has ended (a
// minute at most, however short the wait for the library's line).
template <class Pred>
void PwdWakeListener(int port, Pred ended) {
    win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
    if (s == win::INVALID_SOCKET) return;
    win::sockaddr_in at{};
    at.sin_family = win::AF_INET;
    at.sin_addr.s_addr = win::inet_addr("127.0.0.1");
    at.sin_port = win::htons(static_cast<win::u_short>(port));
    if (win::connect(s, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) == 0) {
        win::shutdown(s, win::SD_SEND);
        PwdWaitFor(60000, ended);
    }
    win::closesocket(s);
}

}  // namespace

void TMFrame::ShowPasswordResult(int code, const char* text) {
    const win::HWND owner = Handle();
    const win::UINT top = win::MB_TOPMOST;
    if (code < 0)
        win::MessageBoxA(owner, text, "修改密码失败", top | win::MB_ICONERROR);
    else if (code > 0)
        win::MessageBoxA(owner, text, "修改密码成功", top | win::MB_ICONINFORMATION);
    else
        win::MessageBoxA(owner, "修改密码成功，下次登录请使用新密码。  ", "提示", top | win::MB_ICONINFORMATION);
}

void TMFrame::N73Click(vcl::TObject*) {
    const win::HWND owner = Handle();
    if (GetClientPresence() == 0) {
        win::MessageBoxA(owner, "登录成功后才能修改密码。  ", "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
        return;
    }
    TChangeDiag dialog(this);
    dialog.SetAccount(PushLogin, PushLogin + 16);
    HotKeysSuspended = ModalDialogOpen = 1;
    const int result = dialog.ShowModal();
    HotKeysSuspended = ModalDialogOpen = 0;
    if (result != vcl::mrOk || !HasInfoClient()) return;
    if (!AccountLibraryLoaded()) {
        if (TNormalClnt* client = InfoClient.load()) {
            std::string fresh = dialog.NewPassword();
            client->RequestChangePassword(fresh.c_str());
            std::fill(fresh.begin(), fresh.end(), '\0');
        }
        return;
    }
    auto modify = reinterpret_cast<PwdModifyFn>(
        win::GetProcAddress(win::GetModuleHandleA(".\\VIRuzezavIva.dll"), "KXModifyAccountPW"));
    if (!modify) {
        win::MessageBoxA(owner, "VIRuzezavIva.dll 不正确，无法修改密码。  ", "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return;
    }
    char account[32] = {}, current[32] = {}, fresh[32] = {};
    std::memcpy(account, PushLogin, 16);
    std::snprintf(current, sizeof current, "%s", dialog.CurrentPassword().c_str());
    std::snprintf(fresh, sizeof fresh, "%s", dialog.NewPassword().c_str());
    RunPasswordChange(reinterpret_cast<void*>(modify), account, current, fresh);
    std::memset(current, 0, sizeof current);
    std::memset(fresh, 0, sizeof fresh);
}

void TMFrame::RunPasswordChange(void* entry, const char* account, const char* current, const char* fresh) {
    auto modify = reinterpret_cast<PwdModifyFn>(entry);
    const win::HWND owner = Handle();
    const std::string userServer = std::string(UserFolder) + "Server.ini";
    const char* programServer = ".\\SERVER.INI";
    char gc[16] = {}, loginServer[16] = {};
    win::GetPrivateProfileStringA("Server", "GC", "", gc, sizeof gc, programServer);
    win::GetPrivateProfileStringA("Server", "LoginServer", "", loginServer, sizeof loginServer, programServer);
    const int gcPort = static_cast<int>(win::GetPrivateProfileIntA("Server", "GCPort", 0, programServer));
    const int loginPort = static_cast<int>(win::GetPrivateProfileIntA("Server", "LoginPort", 0, programServer));
    const bool relay = win::GetPrivateProfileIntA("ProxyServer", "ZevorUde", 0, userServer.c_str()) != 0 && gc[0] &&
                       gcPort != 0;
    const bool proxy = !relay && win::GetPrivateProfileIntA("ProxyServer", "UseProxy", 0, userServer.c_str()) != 0;
    char text[512] = {};
    if (!relay && !proxy) {
        const int code = modify(text, account, current, fresh, loginServer, loginPort, 8);
        text[sizeof text - 1] = 0;
        ShowPasswordResult(code, text);
        return;
    }
    // The failure texts: number n gives "网络初始化失败(n)"; a listener error gives its own.
    auto fail = [owner](int n) {
        char message[96];
        std::snprintf(message, sizeof message, "网络初始化失败(%d)，无法修改密码。  ", n);
        win::MessageBoxA(owner, message, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
    };
    auto listenerFail = [&](int e) {
        if (e == 3) {
            win::MessageBoxA(owner, "网络错误，没有可用的端口。无法修改密码。  ", "错误",
                             win::MB_TOPMOST | win::MB_ICONERROR);
            return;
        }
        fail(e <= 2 ? e : e - 1);  // 1, 2; 4 to 6 give 3 to 5
    };
    LocalLineRecord record{};
    std::memset(&record, 0, sizeof record);
    unsigned threadId = 0;
    const auto thread =
        reinterpret_cast<win::HANDLE>(win::_beginthreadex(nullptr, 0, PwdListenerThread, &record, 0, &threadId));
    if (!thread) {
        fail(1);
        return;
    }
    const uint32_t bound = PasswordListenerWaitMs;
    auto finish = [&] {
        win::WaitForSingleObject(thread, bound);
        win::CloseHandle(thread);
    };
    if (!PwdWaitFor(bound, [&] { return record.port != 0 || record.error != 0; }) || record.error != 0) {
        listenerFail(record.error != 0 ? record.error : 5);
        finish();
        return;
    }
    modify(text, account, current, fresh, "127.0.0.1", record.port, 8);
    if (!PwdWaitFor(bound, [&] { return record.done != 0 || record.error != 0; })) {
        // The library never sent its line: the listener is woken and reports the closed peer.
        PwdWakeListener(record.port, [&] { return record.done != 0 || record.error != 0; });
    }
    if (!record.done) {
        listenerFail(record.error == 6 ? 6 : 5);
        finish();
        return;
    }
    finish();
    TNormalClnt client{KeepLoginRights{}};
    if (!client.Create(win::SOCK_STREAM, 0, win::AF_INET)) {
        fail(6);
        return;
    }
    const int connected = relay ? client.ConnectServer(gc, static_cast<uint16_t>(gcPort))
                                : client.ConnectServer(loginServer, static_cast<uint16_t>(loginPort));
    if (connected != 0) {
        client.Close();
        fail(7);
        return;
    }
    const int length = static_cast<int>(strnlen(record.line, sizeof record.line));
    if (client.Send(record.line, length, 0) < length) {
        client.Close();
        fail(8);
        return;
    }
    char reply[512] = {};
    int got = 0;
    while (got < static_cast<int>(sizeof reply) - 1) {
        const int n = client.Recv(reply + got, static_cast<int>(sizeof reply) - 1 - got, 0);
        if (n <= 0) {
            client.Close();
            fail(9);
            return;
        }
        got += n;
        if (reply[got - 1] == '\n') break;
    }
    client.Close();
    // A full buffer without a line end is no answer either (it would read as a success).
    if (reply[got - 1] != '\n') {
        fail(9);
        return;
    }
    char message[512];
    const int code = ParseAccountReply(reply, message, sizeof message);
    ShowPasswordResult(code, message);
}
