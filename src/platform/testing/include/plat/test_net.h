// Network helpers for tests: the loopback-only policy, host overrides and loopback sockets.
// Every helper stays on 127.0.0.1.
#pragma once
#include <atomic>

#include <cstdint>

#include "plat/net_policy.h"
#include "win/winsock.h"

namespace plat::test {

// Installs the loopback-only policy and empties the override table and the refusal count.
void netLoopbackOnly();
// Makes gethostbyname(name) answer ip (dotted text); a bad ip fails the test.
void hostOverride(const char* name, const char* ip);
// Connects and datagrams the policy refused (nothing was sent for them).
uint64_t netRefusedCount();

// WSAStartup(2.2) for a scope, with the matching WSACleanup.
class WinsockScope {
public:
    WinsockScope();
    ~WinsockScope();
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;
};

// 127.0.0.1:port (port in host order).
win::sockaddr_in loopbackAddress(uint16_t port);
// The local port of a bound socket, host order (0 on failure).
uint16_t localPort(win::SOCKET s);

// A TCP listener on 127.0.0.1 with a port chosen by the system; closed by the destructor.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    win::SOCKET socket() const { return s_; }
    uint16_t port() const { return port_; }
    win::sockaddr_in address() const { return loopbackAddress(port_); }
    // Blocking accept; INVALID_SOCKET on failure.
    win::SOCKET acceptOne();
    // Closes the listener now (the destructor then does nothing).
    void close();

private:
    win::SOCKET s_ = win::INVALID_SOCKET;
    uint16_t port_ = 0;
};

// A connected TCP pair over loopback; the destructor closes what is still open.
struct TcpPair {
    win::SOCKET client = win::INVALID_SOCKET;  // the side that connected
    win::SOCKET server = win::INVALID_SOCKET;  // the accepted side
    TcpPair() = default;
    TcpPair(TcpPair&& o) noexcept;
    TcpPair& operator=(TcpPair&&) = delete;
    ~TcpPair();
};
TcpPair makeTcpPair();

// A UDP socket bound to 127.0.0.1 with a system-chosen port (returned in *port).
win::SOCKET udpLoopback(uint16_t* port);

// A port number of 127.0.0.1 held for a program under test that binds a configured port
// itself (the terminal's companion link, a server that must come back on the same ports):
// below the system's range of automatic ports, so that no bind to port 0 and no outgoing
// connection of any program is ever given it; free for TCP and UDP when chosen; and kept
// for this object's life from every other test of the machine, each of which holds its
// numbers the same way (a local socket named after the number, which the system drops with
// the process, so a crashed test frees its numbers too). A port a program of another kind
// bound by number meanwhile shows as that program's start failing on it.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int hold_ = -1;
    uint16_t port_ = 0;
};

// A TCP port of 127.0.0.1 where nothing listens, for as long as this object lives: a socket
// bound to it and never listening, so a connection to it is refused and no other socket can
// take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listener whose accept queue is full, so a further connect to it stays pending (a
// blackhole on 127.0.0.1 for cancel tests).
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    win::sockaddr_in address() const { return loopbackAddress(listener_.port()); }

private:
    LoopbackListener listener_{0};
    win::SOCKET fillers_[3] = {win::INVALID_SOCKET, win::INVALID_SOCKET, win::INVALID_SOCKET};
};

// Waits (real time, at most timeoutMs) until s is readable.
bool waitReadable(win::SOCKET s, int timeoutMs);

// The calling thread's host id, for waitUntilInPoll.
long hostThreadId();

// Waits (at most maxMs) until thread `tid` (0 until the thread has set it) sleeps in poll,
// where the blocking socket calls and select wait: a fixed pause on a loaded machine does
// not guarantee that the other thread's call has taken its socket. Where the host shows no
// thread's system call, it pauses 200 ms instead. True once seen in poll.
bool waitUntilInPoll(const std::atomic<long>& tid, int maxMs = 8000);

}  // namespace plat::test
