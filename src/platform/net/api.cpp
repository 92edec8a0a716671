// The Winsock names: argument checks and conversions between the Windows structures and the
// socket core. This file sees only our Windows headers, never the POSIX socket headers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/core.h"
#include "win/user.h"
#include "win/winsock.h"

namespace plat::net {

// Levels, options, flags and commands pass to the core unconverted, so its private copies of the
// Windows numbers must match the public header. A mismatch stops the build here.
static_assert(kAfInet == win::AF_INET && kSockStream == win::SOCK_STREAM && kSockDgram == win::SOCK_DGRAM);
static_assert(kIpprotoTcp == win::IPPROTO_TCP && kIpprotoUdp == win::IPPROTO_UDP);
static_assert(kMsgOob == win::MSG_OOB && kMsgPeek == win::MSG_PEEK && kMsgDontRoute == win::MSG_DONTROUTE);
static_assert(kSdReceive == win::SD_RECEIVE && kSdSend == win::SD_SEND && kSdBoth == win::SD_BOTH);
static_assert(kSolSocket == win::SOL_SOCKET && kSoReuseAddr == win::SO_REUSEADDR && kSoKeepAlive == win::SO_KEEPALIVE);
// SO_DONTLINGER is the complement of SO_LINGER: ~0x0080 as a signed int is -129, so both sides
// must treat it as signed.
static_assert(kSoLinger == win::SO_LINGER && kSoDontLinger == win::SO_DONTLINGER && kSoDontLinger == -129);
static_assert(kSoSndBuf == win::SO_SNDBUF && kSoRcvBuf == win::SO_RCVBUF && kSoError == win::SO_ERROR);
static_assert(kSoSndTimeo == win::SO_SNDTIMEO && kSoRcvTimeo == win::SO_RCVTIMEO && kSoType == win::SO_TYPE);
static_assert(kSoBroadcast == win::SO_BROADCAST && kSoOobInline == win::SO_OOBINLINE && kSoAcceptConn == win::SO_ACCEPTCONN);
static_assert(kTcpNoDelay == win::TCP_NODELAY && kFionread == win::FIONREAD && kFionbio == win::FIONBIO);
static_assert(kFdRead == win::FD_READ && kFdWrite == win::FD_WRITE && kFdOob == win::FD_OOB);
static_assert(kFdAccept == win::FD_ACCEPT && kFdConnect == win::FD_CONNECT && kFdClose == win::FD_CLOSE);

// The window handle travels through the core as a plain integer and becomes an HWND again only
// here, which keeps window types out of the core.
bool PostNotify(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return win::PostMessageA(reinterpret_cast<win::HWND>(hwnd), msg, wParam, lParam) != 0;
}

}  // namespace plat::net

namespace win {

namespace {

namespace net = plat::net;

// A value too wide for the core's 32-bit handles becomes 0, the core's failure value, instead of
// being truncated to a number that might belong to another socket.
uint32_t Handle(SOCKET s) { return s > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(s); }

// The reverse mapping: the core reports failure as 0, Winsock callers test for INVALID_SOCKET.
SOCKET FromHandle(uint32_t h) { return h ? static_cast<SOCKET>(h) : INVALID_SOCKET; }

int Fail(int err) {
    WSASetLastError(err);
    return SOCKET_ERROR;
}

// Reads an IPv4 socket address given by the caller; 0 or a Winsock error.
int ReadAddr(const sockaddr* name, int namelen, net::Addr4* out) {
    // A longer length is accepted, but only the sockaddr_in part is read. The copy into a local
    // avoids relying on the alignment of the caller's pointer.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return WSAEFAULT;
    sockaddr_in sin;
    std::memcpy(&sin, name, sizeof(sin));
    if (sin.sin_family != AF_INET) return WSAEAFNOSUPPORT;
    // Address and port are in network order on both sides, so neither is swapped.
    out->addr = sin.sin_addr.S_un.S_addr;
    out->port = sin.sin_port;
    return 0;
}

// Writes an address to a caller buffer of *len bytes; 0 or a Winsock error.
int WriteAddr(const net::Addr4& a, sockaddr* name, int* len) {
    // A missing pointer counts as success with nothing written; accept relies on this when the
    // caller does not want the peer's address.
    if (!name || !len) return 0;
    if (*len < static_cast<int>(sizeof(sockaddr_in))) return WSAEFAULT;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = a.port;
    sin.sin_addr.S_un.S_addr = a.addr;
    std::memcpy(name, &sin, sizeof(sin));
    *len = sizeof(sin);
    return 0;
}

// Called before arguments are checked, so that a bad address given before WSAStartup is reported
// as WSANOTINITIALISED and not as WSAEFAULT.
bool CheckStarted() {
    if (net::Started()) return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

// Owns all the memory that the hostent points into. The single null in aliases is an empty,
// terminated list.
struct HostEntry {
    hostent he{};
    std::string name;
    std::vector<uint32_t> addrs;
    std::vector<char*> addrPtrs;
    char* aliases[1] = {nullptr};
};

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    // The major version is in the low byte: 0x0101 asks for 1.1 and 0x0002 for 2.0.
    const unsigned major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
    // Errors are returned directly, not through the last error, because WSAGetLastError cannot be
    // relied on before a successful start.
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!lpWSAData) return WSAEFAULT;
    // Requests above 2.2 are lowered to it, so 3.0 gets 2.2, while 1.1 is echoed back as asked.
    WORD version = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wVersion = version;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    std::snprintf(lpWSAData->szDescription, sizeof(lpWSAData->szDescription), "WinSock 2.0");
    std::snprintf(lpWSAData->szSystemStatus, sizeof(lpWSAData->szSystemStatus), "Running");
    lpWSAData->iMaxSockets = 0;
    lpWSAData->iMaxUdpDg = 0;
    // Counted only once all checks have passed, so a failed call must not be paired with
    // WSACleanup.
    net::Startup();
    return 0;
}

int WSACleanup() {
    if (!net::Cleanup()) return Fail(WSANOTINITIALISED);
    return 0;
}

// Winsock and Win32 errors share one per-thread slot, so a later call that sets either replaces
// the other. Read the code before making further calls.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET socket(int af, int type, int protocol) { return FromHandle(net::Socket(af, type, protocol)); }

int closesocket(SOCKET s) { return net::Close(Handle(s)); }

int shutdown(SOCKET s, int how) { return net::Shutdown(Handle(s), how); }

int bind(SOCKET s, const sockaddr* name, int namelen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    net::Addr4 a;
    if (int e = ReadAddr(name, namelen, &a)) return Fail(e);
    return net::Bind(Handle(s), a);
}

int listen(SOCKET s, int backlog) { return net::Listen(Handle(s), backlog); }

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    if (!CheckStarted()) return INVALID_SOCKET;
    // Without a length the address is left alone, as Winsock does.
    if (addr && addrlen && *addrlen < static_cast<int>(sizeof(sockaddr_in))) {
        // Refused before Accept runs, so a short buffer does not cost the caller a connection
        // already taken off the queue.
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    net::Addr4 peer;
    uint32_t h = net::Accept(Handle(s), &peer);
    if (!h) return INVALID_SOCKET;
    // The result can be ignored: a short length was refused above, and missing pointers simply
    // write nothing.
    WriteAddr(peer, addr, addrlen);
    return FromHandle(h);
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    net::Addr4 a;
    if (int e = ReadAddr(name, namelen, &a)) return Fail(e);
    return net::Connect(Handle(s), a);
}

int send(SOCKET s, const char* buf, int len, int flags) { return net::Send(Handle(s), buf, len, flags); }

int recv(SOCKET s, char* buf, int len, int flags) { return net::Recv(Handle(s), buf, len, flags); }

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    // Without a destination the core gets a null address and decides whether the send is possible;
    // tolen is then ignored.
    if (!to) return net::SendTo(Handle(s), buf, len, flags, nullptr);
    net::Addr4 a;
    if (int e = ReadAddr(to, tolen, &a)) return Fail(e);
    return net::SendTo(Handle(s), buf, len, flags, &a);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    // Checked before receiving, so that a bad address buffer does not use up a datagram.
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return Fail(WSAEFAULT);
    net::Addr4 a;
    int r = net::RecvFrom(Handle(s), buf, len, flags, from ? &a : nullptr);
    // With WSAEMSGSIZE a datagram did arrive but was cut to fit, so its sender is still reported.
    // The error code is saved around the write so the caller can still read it.
    if (from && (r >= 0 || WSAGetLastError() == WSAEMSGSIZE)) {
        int keep = WSAGetLastError();
        WriteAddr(a, from, fromlen);
        WSASetLastError(keep);
    }
    return r;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    return net::SetOpt(Handle(s), level, optname, optval, optlen);
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    return net::GetOpt(Handle(s), level, optname, optval, optlen);
}

int ioctlsocket(SOCKET s, LONG cmd, u_long* argp) { return net::Ioctl(Handle(s), cmd, argp); }

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    // Here the address is the whole result, so missing pointers are an error, unlike in accept.
    if (!name || !namelen) return Fail(WSAEFAULT);
    net::Addr4 a;
    if (net::SockName(Handle(s), &a) < 0) return SOCKET_ERROR;
    if (int e = WriteAddr(a, name, namelen)) return Fail(e);
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    if (!name || !namelen) return Fail(WSAEFAULT);
    net::Addr4 a;
    if (net::PeerName(Handle(s), &a) < 0) return SOCKET_ERROR;
    if (int e = WriteAddr(a, name, namelen)) return Fail(e);
    return 0;
}

// Folds the three sets into one entry per socket, waits once, then rewrites each set to hold only
// the sockets that are ready.
int select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
    if (!CheckStarted()) return SOCKET_ERROR;
    std::vector<net::SelectEntry> entries;
    auto add = [&](fd_set* set, int which) {
        if (!set) return;
        // The FD_SETSIZE bound keeps a too large fd_count from reading past the array.
        for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
            uint32_t h = Handle(set->fd_array[i]);
            net::SelectEntry* e = nullptr;
            for (auto& x : entries)
                if (x.s == h) e = &x;
            if (!e) {
                entries.push_back({});
                // Taken after the push, since growing the vector moves its entries; the pointer is
                // not kept past this pass.
                e = &entries.back();
                e->s = h;
            }
            (which == 0 ? e->wantRead : which == 1 ? e->wantWrite : e->wantExcept) = true;
        }
    };
    add(readfds, 0);
    add(writefds, 1);
    add(exceptfds, 2);
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Fail(WSAEINVAL);
    // A null timeout stays -1, which waits for ever; a zero one polls.
    int64_t ms = -1;
    // Microseconds round up, so a short wait does not turn into a poll: 0 s and 1 us gives 1 ms, 1
    // s and 500 us gives 1001 ms. The cast comes before the multiplication to keep large seconds
    // from overflowing.
    if (timeout) ms = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    int r = net::Select(entries, ms);
    if (r < 0) {
        // A socket another thread closed meanwhile is taken out of every set.
        for (const auto& x : entries) {
            if (!x.gone) continue;
            for (fd_set* set : {readfds, writefds, exceptfds}) {
                if (!set) continue;
                // Compacts the set in place; k never passes i, so no unread slot is overwritten.
                u_int k = 0;
                for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
                    if (Handle(set->fd_array[i]) != x.s) set->fd_array[k++] = set->fd_array[i];
                set->fd_count = k;
            }
        }
        return SOCKET_ERROR;
    }
    auto keep = [&](fd_set* set, int which) {
        if (!set) return;
        // Built aside because the loop is still reading the old set. After a time-out with no
        // condition met, every set given comes back empty.
        fd_set out;
        FD_ZERO(&out);
        for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
            uint32_t h = Handle(set->fd_array[i]);
            for (auto& x : entries)
                if (x.s == h && (which == 0 ? x.read : which == 1 ? x.write : x.except)) FD_SET(set->fd_array[i], &out);
        }
        *set = out;
    };
    keep(readfds, 0);
    keep(writefds, 1);
    keep(exceptfds, 2);
    // Counts conditions, not sockets: one socket both readable and writable adds 2.
    return r;
}

hostent* gethostbyname(const char* name) {
    // The result belongs to the thread and lasts until its next successful call; a failed lookup
    // returns before touching it.
    static thread_local HostEntry entry;
    std::string canonical;
    std::vector<uint32_t> addrs;
    int e = net::Resolve(name, &canonical, &addrs);
    if (e) {
        WSASetLastError(e);
        return nullptr;
    }
    entry.name = canonical;
    entry.addrs = addrs;
    entry.addrPtrs.clear();
    // Pointers are taken only after addrs has its final contents, since a later resize would leave
    // them dangling. The loop variable must be a reference, or they would point at a temporary
    // copy.
    for (uint32_t& a : entry.addrs) entry.addrPtrs.push_back(reinterpret_cast<char*>(&a));
    entry.addrPtrs.push_back(nullptr);
    entry.he.h_name = entry.name.data();
    entry.he.h_aliases = entry.aliases;
    entry.he.h_addrtype = AF_INET;
    entry.he.h_length = 4;
    entry.he.h_addr_list = entry.addrPtrs.data();
    return &entry.he;
}

int gethostname(char* name, int namelen) {
    // A nonzero result is itself the error code, which Fail stores before returning SOCKET_ERROR.
    int e = net::HostName(name, namelen);
    return e ? Fail(e) : 0;
}

u_long inet_addr(const char* cp) {
    uint32_t a;
    return net::ParseInetAddr(cp, &a) ? a : INADDR_NONE;
}

char* inet_ntoa(in_addr in) {
    static thread_local char buf[16];
    const auto& b = in.S_un.S_un_b;
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", b.s_b1, b.s_b2, b.s_b3, b.s_b4);
    return buf;
}

// hWnd goes in as an integer, the form in which PostNotify takes it back.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent) {
    return net::AsyncSelect(Handle(s), reinterpret_cast<uintptr_t>(hWnd), wMsg, lEvent);
}

}  // namespace win
