// The socket core behind the Winsock names. This header includes neither POSIX socket
// headers nor win/winsock.h: the Windows-facing file (api.cpp) and the host-facing files
// (winsock.cpp, poller.cpp, select.cpp, resolver.cpp) meet only here.
//
// Every function returns the Winsock result (SOCKET_ERROR = -1, a socket handle of 0 for
// failure) and sets the thread's last error to a Winsock code when it fails. Option levels,
// names, flags and ioctl commands are the Windows numbers below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

// Windows numbers (checked against win/winsock.h in api.cpp).
constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kSockDgram = 2;
constexpr int kIpprotoTcp = 6;
constexpr int kIpprotoUdp = 17;
constexpr int kMsgOob = 0x1;
constexpr int kMsgPeek = 0x2;
constexpr int kMsgDontRoute = 0x4;
constexpr int kSdReceive = 0;
constexpr int kSdSend = 1;
constexpr int kSdBoth = 2;
constexpr int kSolSocket = 0xFFFF;
constexpr int kSoAcceptConn = 0x0002;
constexpr int kSoReuseAddr = 0x0004;
constexpr int kSoKeepAlive = 0x0008;
constexpr int kSoBroadcast = 0x0020;
constexpr int kSoLinger = 0x0080;
constexpr int kSoOobInline = 0x0100;
constexpr int kSoDontLinger = ~0x0080;
constexpr int kSoSndBuf = 0x1001;
constexpr int kSoRcvBuf = 0x1002;
constexpr int kSoSndTimeo = 0x1005;
constexpr int kSoRcvTimeo = 0x1006;
constexpr int kSoError = 0x1007;
constexpr int kSoType = 0x1008;
constexpr int kTcpNoDelay = 0x0001;
constexpr int32_t kFionread = static_cast<int32_t>(0x4004667Fu);
constexpr int32_t kFionbio = static_cast<int32_t>(0x8004667Eu);
constexpr int32_t kFdRead = 0x01;
constexpr int32_t kFdWrite = 0x02;
constexpr int32_t kFdOob = 0x04;
constexpr int32_t kFdAccept = 0x08;
constexpr int32_t kFdConnect = 0x10;
constexpr int32_t kFdClose = 0x20;
constexpr int32_t kFdAll = 0x3F;
constexpr int kWsaESocktNoSupport = 10044;

// A blocking connect gives up after this long, as Windows does.
constexpr uint32_t kConnectTimeoutMs = 21000;

// An IPv4 address and port, both in network byte order (as in sockaddr_in).
struct Addr4 {
    uint32_t addr = 0;
    uint16_t port = 0;
};

void SetError(int wsaError);

// WSAStartup / WSACleanup count; every socket call fails with WSANOTINITIALISED at 0.
void Startup();
bool Cleanup();
bool Started();

uint32_t Socket(int af, int type, int protocol);
int Close(uint32_t s);
int Shutdown(uint32_t s, int how);
int Bind(uint32_t s, const Addr4& a);
int Listen(uint32_t s, int backlog);
uint32_t Accept(uint32_t s, Addr4* peer);
int Connect(uint32_t s, const Addr4& a);
int Send(uint32_t s, const char* buf, int len, int flags);
int Recv(uint32_t s, char* buf, int len, int flags);
int SendTo(uint32_t s, const char* buf, int len, int flags, const Addr4* to);
int RecvFrom(uint32_t s, char* buf, int len, int flags, Addr4* from);
int SetOpt(uint32_t s, int level, int name, const char* val, int len);
int GetOpt(uint32_t s, int level, int name, char* val, int* len);
int Ioctl(uint32_t s, int32_t cmd, uint32_t* arg);
int SockName(uint32_t s, Addr4* a);
int PeerName(uint32_t s, Addr4* a);
int AsyncSelect(uint32_t s, uintptr_t hwnd, uint32_t msg, int32_t mask);

struct SelectEntry {
    uint32_t s = 0;
    bool wantRead = false, wantWrite = false, wantExcept = false;
    bool read = false, write = false, except = false;
    bool gone = false;  // closed by another thread during the wait: to leave every set
};
// Waits until one wanted condition holds; timeoutMs < 0 waits for ever. Returns the number
// of conditions met, 0 on time-out, -1 on failure.
int Select(std::vector<SelectEntry>& entries, int64_t timeoutMs);

// Name resolution: the override table, dotted text, then (when the policy allows) the host
// resolver. Returns 0 or a Winsock error code (WSAHOST_NOT_FOUND and friends).
int Resolve(const char* name, std::string* canonical, std::vector<uint32_t>* addrs);
int HostName(char* buf, int len);

// BSD inet_addr rules; false for text that is not an address.
bool ParseInetAddr(const char* text, uint32_t* addrNet);

// Posts one notification to a window (implemented on the window side).
bool PostNotify(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Sockets currently open (for tests and diagnostics).
size_t OpenSocketCount();

}  // namespace plat::net
