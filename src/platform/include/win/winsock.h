// Winsock 2.2 names of the platform layer: sockets, addresses, select over win::fd_set and
// WSAAsyncSelect. Everything lives in namespace win, so these names never interpose libc.
//
// glibc declares ::fd_set and ::timeval (and the FD_* macros) through <sys/select.h>, which
// <cstdlib> pulls in; this header takes that inclusion first and removes the macros so that
// win::FD_SET and friends are real functions. Write win::fd_set and win::timeval qualified.
// A translation unit that includes POSIX socket headers must not include this header.
#pragma once

#include <sys/select.h>

#include <cstdint>

#include "win/base.h"
#include "win/errors.h"

#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#undef FD_SETSIZE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

namespace win {

// ---- start-up -----------------------------------------------------------------------------
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// Returns 0 or a Winsock error code (the last error is not set). Versions below 1.1 are
// refused with WSAVERNOTSUPPORTED; anything above 2.2 is answered with 2.2.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

// ---- constants ----------------------------------------------------------------------------
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int PF_INET = AF_INET;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr u_long INADDR_ANY = 0x00000000u;
constexpr u_long INADDR_LOOPBACK = 0x7F000001u;  // host order, as in the Windows headers
constexpr u_long INADDR_BROADCAST = 0xFFFFFFFFu;
constexpr u_long INADDR_NONE = 0xFFFFFFFFu;

constexpr int SOMAXCONN = 0x7FFFFFFF;

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_ACCEPTCONN = 0x0002;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_DONTROUTE = 0x0010;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr int SO_DONTLINGER = ~SO_LINGER;  // -129
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDTIMEO = 0x1005;  // DWORD milliseconds
constexpr int SO_RCVTIMEO = 0x1006;  // DWORD milliseconds
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;

constexpr LONG FIONREAD = static_cast<LONG>(0x4004667Fu);
constexpr LONG FIONBIO = static_cast<LONG>(0x8004667Eu);

// ---- addresses ----------------------------------------------------------------------------
struct in_addr {
    union {
        union {
            struct {
                u_char s_b1, s_b2, s_b3, s_b4;
            } S_un_b;
            struct {
                u_short s_w1, s_w2;
            } S_un_w;
            u_long S_addr;
        } S_un;
        u_long s_addr;  // the same four bytes as S_un.S_addr, network order
    };
};
static_assert(sizeof(in_addr) == 4);
using IN_ADDR = in_addr;

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
static_assert(sizeof(sockaddr) == 16);
using SOCKADDR = sockaddr;
using LPSOCKADDR = sockaddr*;
using PSOCKADDR = sockaddr*;

struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR_IN = sockaddr_in*;
using PSOCKADDR_IN = sockaddr_in*;

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
using HOSTENT = hostent;
using LPHOSTENT = hostent*;
using PHOSTENT = hostent*;
#ifndef h_addr
#define h_addr h_addr_list[0]
#endif

struct linger {
    u_short l_onoff;
    u_short l_linger;
};
static_assert(sizeof(linger) == 4);
using LINGER = linger;

struct timeval {
    LONG tv_sec;
    LONG tv_usec;
};
static_assert(sizeof(timeval) == 8);
using TIMEVAL = timeval;

// ---- select ---------------------------------------------------------------------------------
constexpr u_int FD_SETSIZE = 64;

struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

inline void FD_ZERO(fd_set* set) { set->fd_count = 0; }
inline int FD_ISSET(SOCKET s, const fd_set* set) {
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
        if (set->fd_array[i] == s) return 1;
    return 0;
}
// Adds s once; a full set (64 sockets) stays unchanged, as in Winsock.
inline void FD_SET(SOCKET s, fd_set* set) {
    if (FD_ISSET(s, set)) return;
    if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline void FD_CLR(SOCKET s, fd_set* set) {
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
        if (set->fd_array[i] != s) continue;
        for (u_int j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
        --set->fd_count;
        return;
    }
}

// nfds is ignored. The sets are rewritten to hold the ready sockets; a null timeout waits
// for ever. Returns the number of ready sockets, 0 on time-out, SOCKET_ERROR on failure.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);

// ---- byte order (the host is little-endian) ---------------------------------------------------
inline u_short htons(u_short v) { return static_cast<u_short>(__builtin_bswap16(v)); }
inline u_short ntohs(u_short v) { return static_cast<u_short>(__builtin_bswap16(v)); }
inline u_long htonl(u_long v) { return static_cast<u_long>(__builtin_bswap32(v)); }
inline u_long ntohl(u_long v) { return static_cast<u_long>(__builtin_bswap32(v)); }

// ---- sockets --------------------------------------------------------------------------------
// A SOCKET is a generation-checked handle value: a closed socket's value never names a later
// socket, so a late notification or a stale value fails with WSAENOTSOCK.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int ioctlsocket(SOCKET s, LONG cmd, u_long* argp);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);

// ---- names ----------------------------------------------------------------------------------
// Result in a per-thread buffer, valid until the thread's next call. NULL: WSAHOST_NOT_FOUND.
hostent* gethostbyname(const char* name);
int gethostname(char* name, int namelen);
// BSD rules: one to four parts, each decimal, octal (leading 0) or hex (0x). INADDR_NONE
// for anything else.
u_long inet_addr(const char* cp);
// Dotted text in a per-thread buffer.
char* inet_ntoa(in_addr in);

// ---- asynchronous select -------------------------------------------------------------------------
constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;
constexpr LONG FD_ALL_EVENTS = 0x3F;

// Makes s non-blocking and posts msg(wParam = s, lParam = WSAMAKESELECTREPLY(event, error))
// to hwnd. FD_READ comes again only after a recv, FD_WRITE at connection and after a send
// that failed with WSAEWOULDBLOCK, FD_ACCEPT after each accept, FD_CLOSE once and only when
// no unread data remains. A new call replaces the registration; mask 0 cancels it. Nothing
// is posted for a socket once closesocket has returned.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent);

constexpr LPARAM WSAMAKESELECTREPLY(unsigned event, unsigned error) {
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(event, error)));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return LOWORD(static_cast<uintptr_t>(lParam)); }
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) { return HIWORD(static_cast<uintptr_t>(lParam)); }
constexpr LPARAM WSAMAKEASYNCREPLY(unsigned buflen, unsigned error) {
    return WSAMAKESELECTREPLY(buflen, error);
}

}  // namespace win
