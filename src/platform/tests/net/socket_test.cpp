// Winsock over loopback without windows: start-up, errors, blocking calls cancelled by a
// close from another thread, time-outs, UDP, select, names and the network policy.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/test_net.h"
#include "win/winsock.h"

namespace {

using namespace win;
using plat::test::LoopbackListener;
using plat::test::TcpPair;

// Reads the monotonic clock, so a change of the wall clock cannot distort a measured wait. Seconds
// and nanoseconds are joined and cut to whole milliseconds: 12 s and 345678901 ns give 12345. The
// cut can make a difference between two readings come out a little short, so the lower time bounds
// below sit under the nominal time-outs.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Only the pointer type changes. Calls that fill in an address, such as accept or getpeername,
// write straight into the caller's sockaddr_in.
sockaddr* SA(sockaddr_in* a) { return reinterpret_cast<sockaddr*>(a); }

// Fixture for the tests that need Winsock running. The policy is set again before each test, so
// host names or addresses admitted by an earlier test do not carry over.
class Net : public ::testing::Test {
protected:
    void SetUp() override { plat::test::netLoopbackOnly(); }
    // Built with the fixture object, so before SetUp, and destroyed after the test body. The tests
    // open sockets without a WSAStartup of their own and depend on it.
    plat::test::WinsockScope ws_;
};

// A plain TEST and not TEST_F(Net): the fixture would hold a start-up while the body needs the
// count at zero.
TEST(WinsockStartup, CallsBeforeStartupFailNotInitialised) {
    // Each successful WSACleanup takes one start-up off the count. With two outstanding, the loop
    // runs twice, the third call fails, and that failure leaves the error checked next.
    int starts = 0;  // put back at the end, should anything else in this program hold one
    while (WSACleanup() == 0) ++starts;
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));  // the same per-thread code
    EXPECT_EQ(gethostbyname("127.0.0.1"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // The number 4 need not be a socket. The start-up check has to come before the handle lookup,
    // or the error would be WSAENOTSOCK.
    EXPECT_EQ(closesocket(4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA wd;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wd), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);  // the count is back at zero
    for (int i = 0; i < starts; ++i) WSAStartup(MAKEWORD(2, 2), &wd);
}

// The reply is the version asked for when it is supported, and 2.2 when the request is higher, as
// with 3.0. Requests below 1.1 are refused.
TEST(WinsockStartup, VersionNegotiation) {
    struct Case {
        WORD asked;
        int result;
        WORD version;
    } cases[] = {
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
        {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
        {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        WSADATA wd{};
        EXPECT_EQ(WSAStartup(c.asked, &wd), c.result) << std::hex << c.asked;
        // Only a successful start-up added to the count. A cleanup after a refused one would take
        // away a start-up held by someone else.
        if (c.result == 0) {
            EXPECT_EQ(wd.wVersion, c.version);
            EXPECT_EQ(wd.wHighVersion, MAKEWORD(2, 2));
            WSACleanup();
        }
    }
}

// Client and server run on one thread. That works because the host finishes the handshake into the
// listener's backlog, so the blocking connect returns before accept is called.
TEST_F(Net, TcpRoundTripWithNamesAndPendingBytes) {
    LoopbackListener l;
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = l.address();
    ASSERT_EQ(connect(c, SA(&to), sizeof(to)), 0);
    sockaddr_in peer{};
    int plen = sizeof(peer);
    SOCKET s = accept(l.socket(), SA(&peer), &plen);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(plen, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The peer address seen by accept must be the client's own local end, so both sides agree on
    // the port.
    EXPECT_EQ(ntohs(peer.sin_port), plat::test::localPort(c));

    sockaddr_in name{};
    int nlen = sizeof(name);
    ASSERT_EQ(getpeername(c, SA(&name), &nlen), 0);
    EXPECT_EQ(ntohs(name.sin_port), l.port());
    EXPECT_STREQ(inet_ntoa(name.sin_addr), "127.0.0.1");

    const char msg[] = "hello, peer";
    // sizeof counts the terminating zero, so 12 bytes travel for the 11 characters. That lets the
    // received buffer be compared as a C string later.
    EXPECT_EQ(send(c, msg, sizeof(msg), 0), static_cast<int>(sizeof(msg)));
    // A successful send only means the bytes were taken over locally. Without this wait, FIONREAD
    // could still report 0.
    ASSERT_TRUE(plat::test::waitReadable(s, 60000));
    win::u_long pending = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, sizeof(msg));
    char buf[64] = {};
    // A peek copies 5 bytes and leaves them queued, so the next recv returns all 12 and not the
    // remaining 7.
    EXPECT_EQ(recv(s, buf, 5, MSG_PEEK), 5);
    EXPECT_EQ(recv(s, buf, sizeof(buf), 0), static_cast<int>(sizeof(msg)));
    EXPECT_STREQ(buf, msg);

    // A graceful close reads as 0 bytes; the blocking recv returns as soon as the FIN lands.
    EXPECT_EQ(shutdown(c, SD_SEND), 0);
    EXPECT_EQ(recv(s, buf, sizeof(buf), 0), 0);
    // Only the sending half of c is shut. The failure comes from the state of c itself and does
    // not depend on what s does.
    EXPECT_EQ(send(c, msg, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    closesocket(c);
    closesocket(s);
}

// Each case makes one call that must return SOCKET_ERROR with an exact code. The cases run in
// table order and share the pair and the stale value, so a change one case makes to them is still
// there for the next.
TEST_F(Net, ErrorCodes) {
    plat::test::RefusingPort closedPort;  // nothing listens there
    sockaddr_in refused = plat::test::loopbackAddress(closedPort.port());

    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    TcpPair pair = plat::test::makeTcpPair();
    // Gives a value that was a real socket and is now closed. It stays invalid while later cases
    // open new sockets, because closed values are not handed out again.
    SOCKET stale = socket(AF_INET, SOCK_STREAM, 0);
    closesocket(stale);
    std::vector<Case> cases = {
        {"connect to a closed port",
         [&] {
             SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
             int r = connect(s, SA(&refused), sizeof(refused));
             // The code is kept across closesocket, which may change the thread's last error, and
             // is put back because the loop reads it after the lambda returns.
             int e = WSAGetLastError();
             closesocket(s);
             WSASetLastError(e);
             return r;
         },
         WSAECONNREFUSED},
        {"send on a closed socket value", [&] { return send(stale, "x", 1, 0); }, WSAENOTSOCK},
        {"recv on a closed socket value",
         [&] {
             char b;
             return recv(stale, &b, 1, 0);
         },
         WSAENOTSOCK},
        {"close twice", [&] { return closesocket(stale); }, WSAENOTSOCK},
        {"never a socket", [&] { return closesocket(12345); }, WSAENOTSOCK},
        {"non-blocking recv with nothing there",
         [&] {
             win::u_long nb = 1;
             // The server end stays non-blocking from here on. The cases after this one use only
             // the client end.
             ioctlsocket(pair.server, FIONBIO, &nb);
             char b;
             return recv(pair.server, &b, 1, 0);
         },
         WSAEWOULDBLOCK},
        {"recv on an unconnected stream",
         [&] {
             SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
             char b;
             int r = recv(s, &b, 1, 0);
             int e = WSAGetLastError();
             closesocket(s);
             WSASetLastError(e);
             return r;
         },
         WSAENOTCONN},
        {"listen before bind",
         [&] {
             SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
             int r = listen(s, 5);
             int e = WSAGetLastError();
             closesocket(s);
             WSASetLastError(e);
             return r;
         },
         WSAEINVAL},
        {"bind twice",
         [&] {
             SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in a = plat::test::loopbackAddress(0);
             // The first bind takes a port chosen by the host. The second fails because the socket
             // already has an address, whatever address is asked for.
             bind(s, SA(&a), sizeof(a));
             int r = bind(s, SA(&a), sizeof(a));
             int e = WSAGetLastError();
             closesocket(s);
             WSASetLastError(e);
             return r;
         },
         WSAEINVAL},
        {"address length too short",
         [&] {
             sockaddr_in a = plat::test::loopbackAddress(1);
             // Eight bytes cannot hold a sockaddr_in, which takes 16. The socket is also connected
             // already, so WSAEFAULT shows that the length is checked before the connection state.
             return connect(pair.client, SA(&a), 8);
         },
         WSAEFAULT},
        {"connect a connected socket",
         [&] {
             sockaddr_in a = plat::test::loopbackAddress(1);
             // Port 1 is never contacted: the call is refused because the client already has a
             // peer.
             return connect(pair.client, SA(&a), sizeof(a));
         },
         WSAEISCONN},
        {"unknown option", [&] { return setsockopt(pair.client, SOL_SOCKET, 0x7777, "\1\0\0\0", 4); }, WSAENOPROTOOPT},
        {"unknown ioctl",
         [&] {
             win::u_long v = 0;
             return ioctlsocket(pair.client, 0x1234, &v);
         },
         WSAEINVAL},
        {"time-out value too short", [&] { return setsockopt(pair.client, SOL_SOCKET, SO_RCVTIMEO, "\1", 1); }, WSAEFAULT},
    };
    for (const Case& c : cases) {
        // Clears the code left by the previous case, so a call that fails without setting an error
        // cannot pass on an old one.
        WSASetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    struct BadSocket {
        // In the last entry the type and the protocol are each valid alone, and only the
        // combination is refused.
        int af, type, proto, error;
    } bad[] = {{23, SOCK_STREAM, 0, WSAEAFNOSUPPORT}, {AF_INET, 3, 0, 10044}, {AF_INET, SOCK_STREAM, IPPROTO_UDP, WSAEPROTONOSUPPORT}};
    for (const BadSocket& b : bad) {
        EXPECT_EQ(socket(b.af, b.type, b.proto), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), b.error) << b.af << "/" << b.type << "/" << b.proto;
    }
}

// Each socket is closed before the next is opened, which invites the host to give the same
// descriptor again. The value seen by callers must still be new, or a stale copy held elsewhere
// would act on a stranger's connection.
TEST_F(Net, ClosedSocketValueIsNeverReused) {
    std::vector<SOCKET> closed;
    for (int i = 0; i < 50; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(s, INVALID_SOCKET);
        EXPECT_LT(s, 0x80000000u);  // survives a 32-bit socket field
        for (SOCKET old : closed) EXPECT_NE(s, old);
        closesocket(s);
        closed.push_back(s);
    }
}

// A call blocked on another thread, ended by closesocket.
struct BlockedCall {
    const char* what;
    // Prepares the socket to close; returns it and sets *peer to any socket to keep open.
    std::function<SOCKET(std::vector<SOCKET>* keep)> prepare;
    // Runs on the second thread and must block until the close. It returns SOCKET_ERROR when
    // cancelled, so accept's INVALID_SOCKET is mapped to that by its case.
    std::function<int(SOCKET)> call;
};

// For each kind of call, a second thread blocks on a socket, this thread closes it, and the time
// from the close to the call's return is measured. The call must fail with WSAEINTR and not wait
// for network activity.
TEST_F(Net, CloseFromAnotherThreadEndsBlockedCallsWithin50ms) {
    // Both listeners are declared before the table because its lambdas refer to them, and they
    // must stay open for the whole loop.
    plat::test::FullBacklogListener blackhole;
    LoopbackListener quiet;
    std::vector<BlockedCall> calls = {
        {"connect to a full backlog",
         [](std::vector<SOCKET>*) { return socket(AF_INET, SOCK_STREAM, 0); },
         [&](SOCKET s) {
             sockaddr_in a = blackhole.address();
             return connect(s, SA(&a), sizeof(a));
         }},
        {"recv with no data",
         [&](std::vector<SOCKET>* keep) {
             SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in a = quiet.address();
             EXPECT_EQ(connect(c, SA(&a), sizeof(a)), 0);
             // The accepted end is kept open by the caller. If it were closed, the recv would
             // return 0 for the end of the stream instead of blocking.
             keep->push_back(quiet.acceptOne());
             return c;
         },
         [](SOCKET s) {
             char b[16];
             return recv(s, b, sizeof(b), 0);
         }},
        {"accept with nobody calling",
         [](std::vector<SOCKET>*) {
             SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in a = plat::test::loopbackAddress(0);
             bind(s, SA(&a), sizeof(a));
             listen(s, 1);
             return s;
         },
         [](SOCKET s) { return accept(s, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; }},
        {"recvfrom on a quiet datagram socket",
         [](std::vector<SOCKET>*) { return plat::test::udpLoopback(nullptr); },
         [](SOCKET s) {
             char b[16];
             return recvfrom(s, b, sizeof(b), 0, nullptr, nullptr);
         }},
    };
    for (const BlockedCall& c : calls) {
        // The quickest of a few tries: on a loaded machine one wake-up may wait for its turn at
        // the processor past the bound, while a call that is not woken misses it every time.
        int64_t quickest = INT64_MAX;
        // Stops at the first try under 50 ms: after 70 and then 12, quickest is 12 and no third
        // try is made. The result and error checks inside still apply to every try that runs.
        for (int attempt = 0; attempt < 5 && quickest >= 50; ++attempt) {
            std::vector<SOCKET> keep;
            SOCKET s = c.prepare(&keep);
            ASSERT_NE(s, INVALID_SOCKET) << c.what;
            std::atomic<bool> done{false};
            std::atomic<int64_t> endedAt{0};
            std::atomic<long> tid{0};
            // Plain integers are enough here: the thread writes them before it ends and they are
            // read only after join.
            int result = 0, error = 0;
            std::thread t([&] {
                // Published before the blocking call, so the main thread can wait until this very
                // thread has gone to sleep in it instead of guessing with a delay.
                tid = plat::test::hostThreadId();
                result = c.call(s);
                error = WSAGetLastError();
                endedAt = NowMs();
                done = true;
            });
            plat::test::waitUntilInPoll(tid);
            EXPECT_FALSE(done.load()) << c.what << " did not block";
            // Taken before closesocket, so the measured time includes the close itself as well as
            // the wake-up of the blocked thread.
            const int64_t closedAt = NowMs();
            EXPECT_EQ(closesocket(s), 0);
            t.join();
            EXPECT_EQ(result, SOCKET_ERROR) << c.what;
            EXPECT_EQ(error, WSAEINTR) << c.what;
            quickest = std::min(quickest, endedAt.load() - closedAt);
            for (SOCKET k : keep) closesocket(k);
        }
        EXPECT_LT(quickest, 50) << c.what;
    }
}

TEST_F(Net, BlockedCallerNeverSeesTheNextSocketsData) {
    // While a recv is blocked (or about to block), its socket is closed and new connections
    // are made at once. The call must fail (WSAEINTR when it was inside, WSAENOTSOCK when the
    // close came first) and never read bytes meant for another socket.
    LoopbackListener l;
    for (int round = 0; round < 20; ++round) {
        TcpPair victim = plat::test::makeTcpPair();
        int result = 0, error = 0;
        char got[32] = {};
        std::thread t([&] {
            result = recv(victim.client, got, sizeof(got), 0);
            error = WSAGetLastError();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SOCKET closed = victim.client;
        victim.client = INVALID_SOCKET;
        closesocket(closed);
        TcpPair next = plat::test::makeTcpPair();
        // These five bytes are the bait: a recv still tied to a reused descriptor would return
        // them as its own data.
        send(next.server, "other", 5, 0);
        t.join();
        EXPECT_EQ(result, SOCKET_ERROR) << "round " << round << " read '" << got << "'";
        EXPECT_TRUE(error == WSAEINTR || error == WSAENOTSOCK) << error;
        char b[8] = {};
        // The new connection's rightful reader still gets all five bytes, so the cancelled call
        // took none of them.
        EXPECT_EQ(recv(next.client, b, sizeof(b), 0), 5);
    }
}

TEST_F(Net, ReceiveTimeoutInMilliseconds) {
    uint16_t port = 0;
    SOCKET u = plat::test::udpLoopback(&port);
    DWORD ms = 500;
    ASSERT_EQ(setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms)), 0);
    DWORD back = 0;
    int len = sizeof(back);
    EXPECT_EQ(getsockopt(u, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&back), &len), 0);
    // The option must read back in the unit it was set in, unchanged by any conversion to the
    // host's own time format.
    EXPECT_EQ(back, 500u);
    char b[16];
    const int64_t t0 = NowMs();
    EXPECT_EQ(recvfrom(u, b, sizeof(b), 0, nullptr, nullptr), SOCKET_ERROR);
    const int64_t took = NowMs() - t0;
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The lower bound leaves 10 ms for clock rounding. Were the 500 taken as seconds, the wait
    // would be 500000 ms, far past the upper bound.
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 30000) << "milliseconds, not seconds";  // room for a loaded machine

    // A datagram that is already there is returned at once.
    sockaddr_in self = plat::test::loopbackAddress(port);
    ASSERT_EQ(sendto(u, "ping", 4, 0, SA(&self), sizeof(self)), 4);
    EXPECT_EQ(recvfrom(u, b, sizeof(b), 0, nullptr, nullptr), 4);
    closesocket(u);
}

TEST_F(Net, BlockingSendGivesUpAfterItsTimeout) {
    TcpPair p = plat::test::makeTcpPair();  // the server side never reads
    // A small send buffer lets the unread connection fill up sooner, so a send soon has to wait.
    int small = 4096;
    setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    DWORD ms = 200;
    ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms)), 0);
    std::vector<char> chunk(1 << 20, 'x');
    const int64_t t0 = NowMs();
    int r = 0;
    // Early sends may succeed, wholly or in part, until the buffers on both sides are full. The
    // loop ends at the first call that moves nothing, and 64 chunks of 1 MiB bound it should no
    // call ever fail.
    for (int i = 0; i < 64 && (r = send(p.client, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0; ++i) {
    }
    const int64_t took = NowMs() - t0;
    EXPECT_EQ(r, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The time covers the whole loop, including the sends that went through, and so is at least
    // about the 200 ms of the final wait.
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 30000) << "milliseconds, not seconds";  // room for a loaded machine
}

TEST_F(Net, DatagramsKeepTheirBoundariesAndSender) {
    uint16_t pa = 0, pb = 0;
    SOCKET a = plat::test::udpLoopback(&pa);
    SOCKET b = plat::test::udpLoopback(&pb);
    int big = 65536;
    EXPECT_EQ(setsockopt(b, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof(big)), 0);
    int got = 0, glen = sizeof(got);
    EXPECT_EQ(getsockopt(b, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&got), &glen), 0);
    // The size must come back exactly as set. A Linux kernel reports twice the value it was given,
    // so its raw answer would not match.
    EXPECT_EQ(got, 65536);

    sockaddr_in to = plat::test::loopbackAddress(pb);
    ASSERT_EQ(sendto(a, "LOG|1234", 8, 0, SA(&to), sizeof(to)), 8);
    ASSERT_EQ(sendto(a, "ASR|", 4, 0, SA(&to), sizeof(to)), 4);
    ASSERT_TRUE(plat::test::waitReadable(b, 60000));
    win::u_long first = 0;
    EXPECT_EQ(ioctlsocket(b, FIONREAD, &first), 0);
    // Reports the size of the first datagram alone, 8, not the 12 bytes both carry together.
    EXPECT_EQ(first, 8u);

    char buf[16] = {};
    sockaddr_in from{};
    int flen = sizeof(from);
    // Four bytes of "LOG|1234" fit and the rest is discarded. That is why the next call yields
    // "ASR|" and not "1234". The sender's address is filled in although the call fails.
    EXPECT_EQ(recvfrom(b, buf, 4, 0, SA(&from), &flen), SOCKET_ERROR);  // too small: cut
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buf, 4), "LOG|");
    EXPECT_EQ(ntohs(from.sin_port), pa);
    EXPECT_EQ(recvfrom(b, buf, sizeof(buf), 0, SA(&from), &flen), 4);
    EXPECT_EQ(std::string(buf, 4), "ASR|");
    closesocket(a);
    closesocket(b);
}

// Closing with linger on and a time of zero drops the connection with a reset instead of a FIN, so
// the peer's recv fails where a normal close would make it return 0.
TEST_F(Net, LingerZeroResetsThePeer) {
    TcpPair p = plat::test::makeTcpPair();
    // The socket wrapper sets a one-byte SO_DONTLINGER first, then {1, 0}.
    char no = 0;
    EXPECT_EQ(setsockopt(p.client, SOL_SOCKET, SO_DONTLINGER, &no, 1), 0);
    linger lg{1, 0};
    ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof(lg)), 0);
    linger back{};
    int len = sizeof(back);
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
    EXPECT_EQ(back.l_onoff, 1);
    EXPECT_EQ(back.l_linger, 0);
    closesocket(p.client);
    p.client = INVALID_SOCKET;
    char b[4];
    EXPECT_EQ(recv(p.server, b, sizeof(b), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // A host socket typically hands out a pending error once and then reads as end of stream. The
    // second call checks that the reset is remembered.
    EXPECT_EQ(recv(p.server, b, sizeof(b), 0), SOCKET_ERROR);  // and stays reset
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(Net, NoDelayAndBooleanOptions) {
    TcpPair p = plat::test::makeTcpPair();
    BOOL on = TRUE;
    EXPECT_EQ(setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)), 0);
    // Starts as the opposite of the expected answer, so a getsockopt that succeeds without writing
    // is noticed. The comparison wants exactly TRUE, not just a non-zero value.
    BOOL v = FALSE;
    int len = sizeof(v);
    EXPECT_EQ(getsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_EQ(v, TRUE);
    int type = 0;
    // The length is both input and output, so it is set again for the new variable.
    len = sizeof(type);
    EXPECT_EQ(getsockopt(p.client, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len), 0);
    EXPECT_EQ(type, SOCK_STREAM);
}

TEST_F(Net, NonBlockingConnectCompletesOrFailsThroughSelect) {
    LoopbackListener l;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    win::u_long nb = 1;
    ioctlsocket(s, FIONBIO, &nb);
    sockaddr_in a = l.address();
    EXPECT_EQ(connect(s, SA(&a), sizeof(a)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    win::fd_set ws, es;
    FD_ZERO(&ws);
    FD_ZERO(&es);
    FD_SET(s, &ws);
    FD_SET(s, &es);
    win::timeval tv{2, 0};
    // Winsock ignores the first argument. The result counts ready sockets over all sets: s is in
    // two of them but only writable, which makes 1, and select takes it out of the except set.
    EXPECT_EQ(win::select(0, nullptr, &ws, &es, &tv), 1);
    EXPECT_TRUE(FD_ISSET(s, &ws));
    EXPECT_FALSE(FD_ISSET(s, &es));
    closesocket(s);

    // A refused connect shows in the except set, with its code from SO_ERROR.
    l.close();
    s = socket(AF_INET, SOCK_STREAM, 0);
    ioctlsocket(s, FIONBIO, &nb);
    int r = connect(s, SA(&a), sizeof(a));
    // A refusal on loopback may arrive during connect itself or only later through select. Both
    // are accepted, and both must end in WSAECONNREFUSED.
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        // The earlier select rewrote both sets and they held the old socket, so they are built
        // anew.
        FD_ZERO(&ws);
        FD_ZERO(&es);
        FD_SET(s, &ws);
        FD_SET(s, &es);
        EXPECT_EQ(win::select(0, nullptr, &ws, &es, &tv), 1);
        EXPECT_FALSE(FD_ISSET(s, &ws));
        EXPECT_TRUE(FD_ISSET(s, &es));
        int err = 0, len = sizeof(err);
        EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
        EXPECT_EQ(err, WSAECONNREFUSED);
    } else {
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    }
    closesocket(s);
}

TEST_F(Net, SelectOverFdSetsOf64) {
    // The set holds at most 64 sockets; the 65th FD_SET leaves it unchanged.
    std::vector<SOCKET> socks;
    win::fd_set set;
    FD_ZERO(&set);
    for (int i = 0; i < 65; ++i) {
        socks.push_back(plat::test::udpLoopback(nullptr));
        FD_SET(socks.back(), &set);
    }
    EXPECT_EQ(set.fd_count, 64u);
    EXPECT_TRUE(FD_ISSET(socks[63], &set));
    EXPECT_FALSE(FD_ISSET(socks[64], &set));
    FD_SET(socks[0], &set);  // no duplicate
    EXPECT_EQ(set.fd_count, 64u);
    FD_CLR(socks[10], &set);
    EXPECT_EQ(set.fd_count, 63u);
    EXPECT_FALSE(FD_ISSET(socks[10], &set));
    EXPECT_EQ(set.fd_array[10], socks[11]);  // later entries move down
    // The cleared socket goes back in at the end, which makes the count 64 again for the waits
    // that follow.
    FD_SET(socks[10], &set);

    // All 64 quiet: time-out with the set emptied.
    win::fd_set rs = set;
    win::timeval tv{0, 50000};
    const int64_t t0 = NowMs();
    EXPECT_EQ(win::select(0, &rs, nullptr, nullptr, &tv), 0);
    EXPECT_GE(NowMs() - t0, 45);
    EXPECT_EQ(rs.fd_count, 0u);

    // Two of them get a datagram: exactly those two come back.
    sockaddr_in self{};
    int len = sizeof(self);
    // Index 5 lies near the start and 63 is the last socket that fitted, so a scan that stops
    // early would miss one of the two.
    for (int i : {5, 63}) {
        getsockname(socks[i], SA(&self), &len);
        sendto(socks[0], "x", 1, 0, SA(&self), sizeof(self));
    }
    rs = set;
    tv = {2, 0};
    EXPECT_EQ(win::select(0, &rs, nullptr, nullptr, &tv), 2);
    ASSERT_EQ(rs.fd_count, 2u);
    EXPECT_TRUE(FD_ISSET(socks[5], &rs));
    EXPECT_TRUE(FD_ISSET(socks[63], &rs));

    // With no set at all there is nothing to wait for. The call must fail at once, unlike a POSIX
    // select, which would sleep for the given time.
    EXPECT_EQ(win::select(0, nullptr, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    for (SOCKET s : socks) closesocket(s);
}

TEST_F(Net, ListenerIsReadableWhenAConnectionWaits) {
    LoopbackListener l;
    win::fd_set rs;
    FD_ZERO(&rs);
    FD_SET(l.socket(), &rs);
    // A zero time-out makes select look once and return, so the quiet listener is reported as not
    // ready without a wait.
    win::timeval tv{0, 0};
    EXPECT_EQ(win::select(0, &rs, nullptr, nullptr, &tv), 0);
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = l.address();
    ASSERT_EQ(connect(c, SA(&a), sizeof(a)), 0);
    // The first select removed the listener from the set because it was not ready, so it has to be
    // added again.
    FD_SET(l.socket(), &rs);
    tv = {2, 0};
    EXPECT_EQ(win::select(0, &rs, nullptr, nullptr, &tv), 1);
    closesocket(c);
}

// Parts may be decimal, hex or octal. Leading parts take one byte each and the last fills what
// remains: in "1.2.3" the 3 covers 16 bits, giving 1.2.0.3. So "1.2.65536" is one too large, and
// "08" fails because 8 is no octal digit.
TEST(InetAddr, BsdRules) {
    struct Case {
        const char* text;
        win::u_long hostOrder;  // INADDR_NONE when refused
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"192.168.1.20", 0xC0A80114},
        {"1.2.3", 0x01020003},       // the last part fills 16 bits
        {"1.2", 0x01000002},         // and here 24 bits
        {"16909060", 0x01020304},    // one part: all 32 bits
        {"0x7f.1", 0x7F000001},      // hex
        {"010.0.0.1", 0x08000001},   // octal
        {"1.2.3.4 ", 0x01020304},    // trailing blank ends the text
        {"1.2.3.4.1", INADDR_NONE},  // five parts
        {"256.1.1.1", INADDR_NONE},
        {"1.2.65536", INADDR_NONE},
        {"08.1.1.1", INADDR_NONE},
        {"1..2", INADDR_NONE},
        {"1.2.3.", INADDR_NONE},
        {"", INADDR_NONE},
        {"abc", INADDR_NONE},
        {"1.2.3.4x", INADDR_NONE},
        {"0x", INADDR_NONE},
    };
    // INADDR_NONE has all bits set and is the same in either byte order, so refused texts can go
    // through htonl like the others.
    for (const Case& c : cases) EXPECT_EQ(inet_addr(c.text), htonl(c.hostOrder)) << '"' << c.text << '"';
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

    // The server-list check: a complete dotted address is accepted and refused with ".1" added.
    for (const char* text : {"10.1.2.3", "1.2.3"}) {
        std::string longer = std::string(text) + ".1";
        bool complete = inet_addr(text) != INADDR_NONE && inet_addr(longer.c_str()) == INADDR_NONE;
        EXPECT_EQ(complete, std::strcmp(text, "10.1.2.3") == 0) << text;
    }
    in_addr a;
    a.S_un.S_addr = inet_addr("10.20.30.40");
    EXPECT_STREQ(inet_ntoa(a), "10.20.30.40");
    EXPECT_EQ(a.s_addr, a.S_un.S_addr);
    // The address is kept in network order, so the first byte in memory is the first number of the
    // text.
    EXPECT_EQ(a.S_un.S_un_b.s_b1, 10);
}

TEST_F(Net, LoopbackPolicyRefusesOutsideAddressesWithoutSending) {
    // The counter may already hold refusals from earlier tests, so later checks compare with this
    // starting value.
    const uint64_t before = plat::test::netRefusedCount();
    SOCKET t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(80);
    out.sin_addr.s_addr = inet_addr("10.0.0.1");
    const int64_t t0 = NowMs();
    EXPECT_EQ(connect(t, SA(&out), sizeof(out)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
    EXPECT_LT(NowMs() - t0, 10000);  // refused here, not after a network's connect time-out
    EXPECT_EQ(plat::test::netRefusedCount(), before + 1);
    EXPECT_EQ(plat::net::LastRefusedAddress(), inet_addr("10.0.0.1"));
    sockaddr_in name{};
    int nlen = sizeof(name);
    EXPECT_EQ(getpeername(t, SA(&name), &nlen), SOCKET_ERROR);  // the socket never left
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    closesocket(t);

    SOCKET u = plat::test::udpLoopback(nullptr);
    EXPECT_EQ(sendto(u, "x", 1, 0, SA(&out), sizeof(out)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
    EXPECT_EQ(connect(u, SA(&out), sizeof(out)), SOCKET_ERROR);
    // Three refusals by now: the TCP connect, the sendto and this connect. Connecting a datagram
    // socket sends nothing by itself, yet the policy is asked all the same.
    EXPECT_EQ(plat::test::netRefusedCount(), before + 3);
    closesocket(u);

    // Names outside the override table are not looked up at all.
    EXPECT_EQ(gethostbyname("quote.example.com"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    // An allow-list admits its range and still refuses the rest.
    plat::net::AllowListPolicy allow;
    allow.allow(inet_addr("127.0.0.0"), 8);
    EXPECT_TRUE(allow.allowAddress(inet_addr("127.1.2.3")));
    allow.allow(inet_addr("192.0.2.0"), 24);
    EXPECT_TRUE(allow.allowAddress(inet_addr("192.0.2.77")));
    EXPECT_FALSE(allow.allowAddress(inet_addr("192.0.3.1")));
    EXPECT_FALSE(allow.allowAddress(inet_addr("10.0.0.1")));
}

TEST_F(Net, HostOverrideResolvesAndConnects) {
    LoopbackListener l;
    plat::test::hostOverride("Quote.Example.COM", "127.0.0.1");
    hostent* he = gethostbyname("quote.example.com");  // names match without case
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(he->h_addrtype, AF_INET);
    EXPECT_EQ(he->h_length, 4);
    ASSERT_NE(he->h_addr_list[0], nullptr);
    EXPECT_EQ(he->h_addr_list[1], nullptr);
    win::u_long addr;
    // Copied out at once because the hostent belongs to the library and a later gethostbyname on
    // this thread may overwrite it.
    std::memcpy(&addr, he->h_addr, 4);
    EXPECT_EQ(addr, inet_addr("127.0.0.1"));

    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = l.address();
    // The address comes from the name and the port from the listener, so the connect succeeds only
    // if the override gave the right address.
    a.sin_addr.s_addr = addr;
    EXPECT_EQ(connect(c, SA(&a), sizeof(a)), 0);
    closesocket(c);

    // Dotted text resolves without the table; a bad override is refused.
    he = gethostbyname("127.0.0.2");
    ASSERT_NE(he, nullptr);
    std::memcpy(&addr, he->h_addr_list[0], 4);
    EXPECT_EQ(addr, inet_addr("127.0.0.2"));
    EXPECT_FALSE(plat::net::AddHostOverride("bad.example", "not-an-address"));
    // Setting the loopback policy again also drops the overrides, so the name that resolved above
    // is unknown once more.
    plat::test::netLoopbackOnly();
    EXPECT_EQ(gethostbyname("quote.example.com"), nullptr);
}

}  // namespace
