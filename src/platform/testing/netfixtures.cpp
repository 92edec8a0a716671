// Network helpers for tests (loopback only).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "plat/test_net.h"

namespace plat::test {

using namespace win;

void netLoopbackOnly() {
    plat::net::SetPolicy(nullptr);
    plat::net::ClearHostOverrides();
    plat::net::ResetRefusedCount();
}

void hostOverride(const char* name, const char* ip) {
    EXPECT_TRUE(plat::net::AddHostOverride(name, ip)) << "bad host override " << name << " -> " << ip;
}

uint64_t netRefusedCount() { return plat::net::RefusedCount(); }

// Winsock counts its startups, so scopes may nest: each successful start is matched by the cleanup
// in the destructor.
WinsockScope::WinsockScope() {
    WSADATA wd;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wd), 0);
}

WinsockScope::~WinsockScope() { WSACleanup(); }

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

uint16_t localPort(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof(a);
    // 0 is free to mean failure, since a bound TCP or UDP socket does not have port 0.
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

LoopbackListener::LoopbackListener(int backlog) {
    s_ = win::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s_ == INVALID_SOCKET) {
        ADD_FAILURE() << "socket failed: " << WSAGetLastError();
        return;
    }
    // Port 0 lets the system choose a free port, so the number is known only after the bind and is
    // read back below.
    sockaddr_in a = loopbackAddress(0);
    if (bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || win::listen(s_, backlog) != 0) {
        ADD_FAILURE() << "listen failed: " << WSAGetLastError();
        return;
    }
    port_ = localPort(s_);
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    // Marks the socket as closed, so the destructor does nothing after an explicit close.
    s_ = INVALID_SOCKET;
}

SOCKET LoopbackListener::acceptOne() { return win::accept(s_, nullptr, nullptr); }

// The source gives up both sockets, so that they are closed once, by the new owner.
TcpPair::TcpPair(TcpPair&& o) noexcept : client(o.client), server(o.server) {
    o.client = o.server = INVALID_SOCKET;
}

TcpPair::~TcpPair() {
    if (client != INVALID_SOCKET) closesocket(client);
    if (server != INVALID_SOCKET) closesocket(server);
}

TcpPair makeTcpPair() {
    TcpPair p;
    LoopbackListener l;
    p.client = win::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = l.address();
    // One thread can do both ends: the system finishes the handshake through the listen queue
    // before acceptOne is called. The listener closes on return, which leaves the accepted
    // connection open.
    if (win::connect(p.client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ADD_FAILURE() << "connect failed: " << WSAGetLastError();
        return p;
    }
    p.server = l.acceptOne();
    EXPECT_NE(p.server, INVALID_SOCKET);
    return p;
}

SOCKET udpLoopback(uint16_t* port) {
    SOCKET s = win::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = loopbackAddress(0);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ADD_FAILURE() << "udp bind failed: " << WSAGetLastError();
        return s;
    }
    if (port) *port = localPort(s);
    return s;
}

bool waitReadable(SOCKET s, int timeoutMs) {
    win::fd_set rs;
    FD_ZERO(&rs);
    FD_SET(s, &rs);
    // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    win::timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // A timeout gives 0 and an error gives SOCKET_ERROR, so both come back as false. A connection
    // closed by its peer also counts as readable.
    return win::select(0, &rs, nullptr, nullptr, &tv) == 1;
}

// The kernel's thread number, which is the one that /proc/self/task uses and waitUntilInPoll
// expects.
long hostThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Looks about once a millisecond at the system call the thread is blocked in. While tid is still 0
// the thread has not stored its number yet, and the loop just keeps waiting.
bool waitUntilInPoll(const std::atomic<long>& tid, int maxMs) {
    for (int i = 0; i < maxMs; ++i) {
        const long t = tid.load();
        if (t != 0) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", t);
            FILE* f = std::fopen(path, "r");
            // Without this file the thread's state cannot be seen, so a fixed pause of 200 ms
            // replaces the check and the result is false.
            if (!f) {
                ::usleep(200 * 1000);
                return false;
            }
            long nr = -1;
            const int got = std::fscanf(f, "%ld", &nr);
            std::fclose(f);
            // For a thread that is not blocked the file holds the word "running" and no number
            // parses. The C library may carry out poll through either call.
            if (got == 1 && (nr == SYS_poll || nr == SYS_ppoll)) return true;
        }
        ::usleep(1000);
    }
    return false;
}

FullBacklogListener::FullBacklogListener() {
    // With a backlog of 0 the host keeps one finished connection waiting; the further
    // handshakes stay unanswered, so the queue is full once the first filler is through.
    sockaddr_in a = address();
    for (SOCKET& f : fillers_) {
        f = win::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Non-blocking, because a connect to a full queue would otherwise hang here.
        win::u_long nb = 1;
        ioctlsocket(f, FIONBIO, &nb);
        win::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        win::fd_set ws;
        FD_ZERO(&ws);
        FD_SET(f, &ws);
        // Gives each filler up to 50 ms to connect before the next one starts; those still
        // unanswered then are left pending.
        win::timeval tv{0, 50000};
        win::select(0, nullptr, &ws, nullptr, &tv);
    }
}

FullBacklogListener::~FullBacklogListener() {
    for (SOCKET f : fillers_)
        if (f != INVALID_SOCKET) closesocket(f);
}

}  // namespace plat::test
