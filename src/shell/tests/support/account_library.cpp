/*
 * Sends a password change to a server over one TCP connection and hands back the server's answer,
 * reached either directly or by name through a registered built-in module. The result buffer
 * carries text for every outcome: a local failure writes its own message and gives -1, while a
 * complete reply goes through ParseAccountReply, which supplies both message and code.
 * Registration has to come before a lookup by name.
 */
#include "support/account_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "network/accountreply.h"
#include "plat/modules.h"
#include "win/winsock.h"

namespace shelltest {

int AccountLibraryModify(char* result, const char* account, const char* current, const char* fresh,
                         const char* server, int port, int) {
    // The caller's buffer must hold 512 bytes. The -1 is used directly only before a socket
    // exists; later failures leave through done, which closes it first.
    auto failWith = [result](const char* text) {
        std::snprintf(result, 512, "%s", text);
        return -1;
    };
    win::WSADATA wsa{};
    if (win::WSAStartup(0x0202, &wsa) != 0) return failWith("网络初始化失败");
    const win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
    if (s == win::INVALID_SOCKET) {
        win::WSACleanup();
        return failWith("网络初始化失败");
    }
    auto done = [&](int code) {
        win::closesocket(s);
        win::WSACleanup();
        return code;
    };
    win::sockaddr_in at{};
    at.sin_family = win::AF_INET;
    at.sin_addr.s_addr = win::inet_addr(server);
    at.sin_port = win::htons(static_cast<win::u_short>(port));
    if (win::connect(s, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) != 0) {
        failWith("无法连接服务器");
        return done(-1);
    }
    const std::string line = std::string("KX|") + account + "|" + current + "|" + fresh + "\n";
    if (win::send(s, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size())) {
        failWith("发送失败");
        return done(-1);
    }
    char reply[512] = {};
    int got = 0;
    // TCP may split the line over several reads. Stopping at 511 bytes keeps the last zero of the
    // buffer as terminator.
    while (got < static_cast<int>(sizeof reply) - 1) {
        const int n = win::recv(s, reply + got, static_cast<int>(sizeof reply) - 1 - got, 0);
        if (n <= 0) break;
        got += n;
        if (reply[got - 1] == '\n') break;
    }
    // A connection closed early, or 511 bytes not ending in a newline, counts as a failed receive,
    // so no cut-off line reaches the parser.
    if (got == 0 || reply[got - 1] != '\n') {
        failWith("接收失败");
        return done(-1);
    }
    char message[512];
    const int code = ParseAccountReply(reply, message, sizeof message);
    std::snprintf(result, 512, "%s", message);
    return done(code);
}

void RegisterAccountLibrary() {
    plat::RegisterBuiltinModule("VIRuzezavIva", {{"KXModifyAccountPW", reinterpret_cast<void*>(&AccountLibraryModify)}});
}

}  // namespace shelltest
