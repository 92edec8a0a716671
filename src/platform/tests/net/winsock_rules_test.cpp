// Winsock rules checked against Windows: shutdown and FD_CLOSE, a send on a WSAAsyncSelect
// socket taking the whole buffer (then FD_WRITE), recv's buffer errors, datagram connect and
// shutdown, select while a socket closes, accept without a length, getpeername after both
// sides shut down, and the last error of calls that succeed.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/test_net.h"
#include "support/socket_events.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

using namespace win;
using plat::test::LoopbackListener;
using plat::test::TcpPair;

using namespace plat_net_test;

class WinsockRules : public SocketEvents {};

TEST_F(WinsockRules, ShutdownAndTheFdCloseThatFollows) {
    struct Case {
        const char* name;
        int how;
        bool peerSendsFirst;  // the peer sends data the client never reads before closing
        const char* afterShutdown;
        const char* afterPeerClose;
        int recvError;  // of recv on the client after the peer closed (0: recv returns 0)
    };
    const Case cases[] = {
        {"local SD_BOTH", SD_BOTH, false, "", "CLOSE", WSAESHUTDOWN},
        {"local SD_RECEIVE", SD_RECEIVE, false, "", "CLOSE", WSAESHUTDOWN},
        {"local SD_RECEIVE with data that is never read", SD_RECEIVE, true, "", "CLOSE", WSAESHUTDOWN},
        {"local SD_SEND", SD_SEND, false, "", "CLOSE", 0},
    };
    char buf[64];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 5; ++round) {  // the poller must never race the shutdown
            TcpPair p = plat::test::makeTcpPair();
            watch(p.client, FD_READ | FD_WRITE | FD_CLOSE);
            EXPECT_EQ(expectEvents(p.client, 1), "WRITE");
            ASSERT_EQ(shutdown(p.client, c.how), 0);
            EXPECT_EQ(expectEvents(p.client, 0), c.afterShutdown);
            if (c.peerSendsFirst) {
                ASSERT_EQ(send(p.server, "data", 4, 0), 4);
                EXPECT_EQ(expectEvents(p.client, 0), "");  // no FD_READ once receiving is shut
            }
            if (c.how == SD_SEND) {
                EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), 0);  // our FIN arrived
            }
            closesocket(p.server);
            p.server = INVALID_SOCKET;
            EXPECT_EQ(expectEvents(p.client, 1), c.afterPeerClose);
            int r = recv(p.client, buf, sizeof buf, 0);
            if (c.recvError) {
                EXPECT_EQ(r, SOCKET_ERROR);
                EXPECT_EQ(WSAGetLastError(), c.recvError);
            } else {
                EXPECT_EQ(r, 0);
            }
            EXPECT_EQ(expectEvents(p.client, 0), "");  // FD_CLOSE once
        }
    }
}

// A send on a socket registered with WSAAsyncSelect takes the whole buffer, however small the
// socket's buffers (1 MB through 16 KB ones); the next send would block until FD_WRITE says
// the bytes are gone; they arrive whole and in order, also when the socket is shut or closed
// at once after the send.
TEST_F(WinsockRules, ASendOnARegisteredSocketTakesTheWholeBuffer) {
    enum class End { Next, Shutdown, Close };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"a second send after FD_WRITE", End::Next}, {"shutdown at once", End::Shutdown}, {"closesocket at once", End::Close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair p = plat::test::makeTcpPair();
        int small = 16 * 1024;
        setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
        setsockopt(p.server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
        watch(p.client, FD_WRITE);
        ASSERT_EQ(expectEvents(p.client, 1), "WRITE");
        constexpr int kTotal = 1 << 20;
        std::vector<char> out(2 * kTotal);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 7 + i / 251);
        const size_t expected = c.end == End::Next ? out.size() : kTotal;
        std::vector<char> in;
        in.reserve(expected);
        // The reader starts once the first send's bytes are known to wait (the peer reads
        // nothing before), so no scheduling makes them gone too early.
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        auto startReading = [&] {
            std::lock_guard<std::mutex> lock(m);
            go = true;
            cv.notify_one();
        };
        std::thread reader([&] {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return go; });
            }
            char b[4096];
            for (;;) {
                int n = recv(p.server, b, sizeof b, 0);
                if (n <= 0) break;
                in.insert(in.end(), b, b + n);
                if (in.size() >= expected && c.end == End::Next) break;
            }
        });
        ASSERT_EQ(send(p.client, out.data(), kTotal, 0), kTotal);
        if (c.end == End::Next) {
            // Bytes still wait: the next send would block, until FD_WRITE.
            EXPECT_EQ(send(p.client, out.data() + kTotal, kTotal, 0), SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            startReading();
            ASSERT_TRUE(Pump([&] { return !take(p.client).empty(); }, 60000)) << "no FD_WRITE";
            ASSERT_EQ(send(p.client, out.data() + kTotal, kTotal, 0), kTotal);
        } else if (c.end == End::Shutdown) {
            ASSERT_EQ(shutdown(p.client, SD_SEND), 0);
            startReading();
        } else {
            ASSERT_EQ(closesocket(p.client), 0);
            p.client = INVALID_SOCKET;
            startReading();
        }
        reader.join();
        ASSERT_EQ(in.size(), expected);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    }
}

TEST_F(WinsockRules, RecvBufferErrorsReEnableFdRead) {
    TcpPair p = plat::test::makeTcpPair();
    watch(p.client, FD_READ);
    ASSERT_EQ(send(p.server, "abc", 3, 0), 3);
    EXPECT_EQ(expectEvents(p.client, 1), "READ");
    char buf[8];
    struct Case {
        const char* name;
        char* buf;
        int len;
    };
    const Case cases[] = {{"negative length", buf, -1}, {"null buffer", nullptr, 8}, {"very negative", buf, -100000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recv(p.client, c.buf, c.len, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        EXPECT_EQ(expectEvents(p.client, 1), "READ");  // the data is still there: told again
    }
    EXPECT_EQ(recv(p.client, buf, sizeof buf, 0), 3);
    EXPECT_EQ(expectEvents(p.client, 0), "");
}

TEST_F(WinsockRules, DatagramConnectAndShutdown) {
    uint16_t port1 = 0, port2 = 0;
    SOCKET u1 = plat::test::udpLoopback(&port1);
    SOCKET u2 = plat::test::udpLoopback(&port2);
    watch(u1, FD_READ | FD_WRITE);
    EXPECT_EQ(expectEvents(u1, 1), "WRITE");
    sockaddr_in to2 = plat::test::loopbackAddress(port2);
    ASSERT_EQ(connect(u1, SA(&to2), sizeof to2), 0);
    EXPECT_EQ(expectEvents(u1, 1), "WRITE");  // connecting gives a fresh FD_WRITE
    closesocket(u1);
    closesocket(u2);

    struct Case {
        const char* name;
        int how;
        int sendError;  // 0: sendto works
        int recvError;  // on a non-blocking socket with nothing waiting
    };
    const Case cases[] = {
        {"SD_BOTH", SD_BOTH, WSAESHUTDOWN, WSAESHUTDOWN},
        {"SD_SEND", SD_SEND, WSAESHUTDOWN, WSAEWOULDBLOCK},
        {"SD_RECEIVE", SD_RECEIVE, 0, WSAESHUTDOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t pa = 0, pb = 0;
        SOCKET a = plat::test::udpLoopback(&pa);
        SOCKET b = plat::test::udpLoopback(&pb);
        win::u_long on = 1;
        ASSERT_EQ(ioctlsocket(a, FIONBIO, &on), 0);
        ASSERT_EQ(shutdown(a, c.how), 0);  // unconnected: still fine
        sockaddr_in toB = plat::test::loopbackAddress(pb);
        int r = sendto(a, "x", 1, 0, SA(&toB), sizeof toB);
        if (c.sendError) {
            EXPECT_EQ(r, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), c.sendError);
        } else {
            EXPECT_EQ(r, 1);
        }
        char buf[8];
        sockaddr_in from{};
        int fromLen = sizeof from;
        EXPECT_EQ(recvfrom(a, buf, sizeof buf, 0, SA(&from), &fromLen), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.recvError);
        if (c.how != SD_SEND) {
            // Data that arrives after the receiving side is shut is never announced.
            watch(a, FD_READ);
            sockaddr_in toA = plat::test::loopbackAddress(pa);
            ASSERT_EQ(sendto(b, "y", 1, 0, SA(&toA), sizeof toA), 1);
            EXPECT_EQ(expectEvents(a, 0), "");
        }
        closesocket(a);
        closesocket(b);
    }
}

TEST_F(WinsockRules, SelectWhileAnotherThreadClosesASocketOfTheSets) {
    struct Case {
        const char* name;
        bool read, write, except;
        bool stream;  // a fresh stream socket (never ready), else a bound datagram socket
        int result;   // select's result; SOCKET_ERROR: fails with WSAENOTSOCK
    };
    const Case cases[] = {
        {"read set", true, false, false, false, 1},
        {"read and except sets", true, false, true, false, 1},  // in the read set only
        {"except set", false, false, true, true, SOCKET_ERROR},
        {"write set alone", false, true, false, true, SOCKET_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SOCKET s = c.stream ? socket(AF_INET, SOCK_STREAM, 0) : plat::test::udpLoopback(nullptr);
        ASSERT_NE(s, INVALID_SOCKET);
        win::fd_set rs, ws, es;
        FD_ZERO(&rs);
        FD_ZERO(&ws);
        FD_ZERO(&es);
        if (c.read) FD_SET(s, &rs);
        if (c.write) FD_SET(s, &ws);
        if (c.except) FD_SET(s, &es);
        std::atomic<int> result{-2};
        std::atomic<int> error{0};
        std::atomic<long> tid{0};
        std::thread waiter([&] {
            tid = plat::test::hostThreadId();
            win::timeval tv{10, 0};
            int r = select(0, c.read ? &rs : nullptr, c.write ? &ws : nullptr, c.except ? &es : nullptr, &tv);
            error = WSAGetLastError();
            result = r;
        });
        plat::test::waitUntilInPoll(tid);
        EXPECT_EQ(result.load(), -2);  // still waiting
        closesocket(s);
        waiter.join();
        EXPECT_EQ(result.load(), c.result);
        if (c.result == SOCKET_ERROR) {
            EXPECT_EQ(error.load(), WSAENOTSOCK);
        }
        // Ready in the read set alone; in no set after a failure.
        EXPECT_EQ(FD_ISSET(s, &rs) != 0, c.read && c.result != SOCKET_ERROR);
        EXPECT_EQ(es.fd_count, 0u);
        EXPECT_EQ(ws.fd_count, 0u);
    }
}

TEST_F(WinsockRules, AcceptPeerNameAndTheLastErrorOfCallsThatSucceed) {
    LoopbackListener l;
    struct Case {
        const char* name;
        bool withAddr;
        int len;  // -1: no length
        bool works;
    };
    const Case cases[] = {
        {"address without a length is left alone", true, -1, true},
        {"neither", false, -1, true},
        {"a full length", true, sizeof(sockaddr_in), true},
        {"a short length", true, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SOCKET cl = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in la = l.address();
        ASSERT_EQ(connect(cl, SA(&la), sizeof la), 0);
        sockaddr_in addr;
        std::memset(&addr, 0xAB, sizeof addr);
        int len = c.len;
        WSASetLastError(4321);
        SOCKET s = accept(l.socket(), c.withAddr ? SA(&addr) : nullptr, c.len < 0 ? nullptr : &len);
        EXPECT_EQ(s != INVALID_SOCKET, c.works);
        if (!c.works) {
            EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
            closesocket(cl);
            SOCKET rest = l.acceptOne();  // the connection still waits
            closesocket(rest);
            continue;
        }
        EXPECT_EQ(WSAGetLastError(), 4321);
        if (c.len < 0) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
            for (size_t i = 0; i < sizeof addr; ++i) EXPECT_EQ(b[i], 0xAB) << i;
        } else {
            EXPECT_EQ(addr.sin_family, AF_INET);
            EXPECT_EQ(len, static_cast<int>(sizeof addr));
        }
        closesocket(s);
        closesocket(cl);
    }

    // getpeername answers after both sides shut down; successful calls other than the data calls keep the last error.
    TcpPair p = plat::test::makeTcpPair();
    const uint16_t serverPort = plat::test::localPort(p.server);
    ASSERT_EQ(shutdown(p.client, SD_BOTH), 0);
    ASSERT_EQ(shutdown(p.server, SD_BOTH), 0);
    usleep(50 * 1000);  // both FINs are through: the host forgets the peers
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"getpeername of the client", [&] {
             sockaddr_in a{};
             int n = sizeof a;
             int r = getpeername(p.client, SA(&a), &n);
             EXPECT_EQ(ntohs(a.sin_port), serverPort);
             return r;
         }},
        {"getpeername of the server", [&] {
             sockaddr_in a{};
             int n = sizeof a;
             int r = getpeername(p.server, SA(&a), &n);
             EXPECT_EQ(a.sin_addr.S_un.S_addr, htonl(INADDR_LOOPBACK));
             return r;
         }},
        {"getsockname", [&] {
             sockaddr_in a{};
             int n = sizeof a;
             return getsockname(p.client, SA(&a), &n);
         }},
        {"ioctlsocket", [&] {
             win::u_long n = 0;
             return ioctlsocket(p.client, FIONREAD, &n);
         }},
        {"setsockopt", [&] {
             BOOL on = TRUE;
             return setsockopt(p.client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        WSASetLastError(777);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(WSAGetLastError(), 777);
    }
    // The data calls that succeed clear it: a sender checking WSAGetLastError after a
    // successful send never sees a stale WSAEWOULDBLOCK.
    TcpPair q = plat::test::makeTcpPair();
    sockaddr_in qa{};
    int qn = sizeof qa;
    ASSERT_EQ(getsockname(q.server, SA(&qa), &qn), 0);
    const struct {
        const char* name;
        std::function<int()> call;
        int result;
    } data[] = {
        {"send", [&] { return send(q.client, "ab", 2, 0); }, 2},
        {"recv", [&] {
             char b[4];
             return recv(q.server, b, sizeof b, 0);
         }, 2},
        {"sendto on a stream socket", [&] { return sendto(q.client, "cde", 3, 0, SA(&qa), sizeof qa); }, 3},
        {"recvfrom on a stream socket", [&] {
             char b[4];
             return recvfrom(q.server, b, sizeof b, 0, nullptr, nullptr);
         }, 3},
        {"empty send", [&] { return send(q.client, "", 0, 0); }, 0},
    };
    for (const auto& c : data) {
        SCOPED_TRACE(c.name);
        WSASetLastError(WSAEWOULDBLOCK);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(WSAGetLastError(), 0);
    }
}

// A blocking send of a buffer far larger than the socket's buffers returns only once all of
// it is sent; a non-blocking one returns what fitted (FD_WRITE follows, tested above).
TEST_F(WinsockRules, BlockingSendSendsEverything) {
    struct Case {
        const char* name;
        bool nonBlocking;
        bool asyncSelect;  // WSAAsyncSelect makes the socket non-blocking, as in Winsock
    };
    const Case cases[] = {
        {"blocking", false, false},
        {"non-blocking", true, false},
        {"async select", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair p = plat::test::makeTcpPair();
        int small = 16 * 1024;
        setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
        setsockopt(p.server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
        if (c.nonBlocking) {
            win::u_long on = 1;
            ASSERT_EQ(ioctlsocket(p.client, FIONBIO, &on), 0);
        }
        if (c.asyncSelect) watch(p.client, FD_WRITE);
        constexpr int kTotal = 4 << 20;
        std::vector<char> out(kTotal);
        for (int i = 0; i < kTotal; ++i) out[i] = static_cast<char>(i * 13 + i / 509);
        std::vector<char> in;
        in.reserve(kTotal);
        // 4 MB through 16 KB buffers: a blocking send waits on the reader many times over.
        std::thread reader([&] {
            char b[8192];
            while (in.size() < static_cast<size_t>(kTotal)) {
                int n = recv(p.server, b, sizeof b, 0);
                if (n <= 0) break;
                in.insert(in.end(), b, b + n);
            }
        });
        if (c.asyncSelect) {
            // A registered socket takes it all; the close still delivers it.
            EXPECT_EQ(send(p.client, out.data(), kTotal, 0), kTotal);
            closesocket(p.client);
        } else if (c.nonBlocking) {
            int r = send(p.client, out.data(), kTotal, 0);
            EXPECT_TRUE(r == SOCKET_ERROR ? WSAGetLastError() == WSAEWOULDBLOCK : r < kTotal) << r;
            closesocket(p.client);  // the reader ends at the close
        } else {
            EXPECT_EQ(send(p.client, out.data(), kTotal, 0), kTotal);
            shutdown(p.client, SD_SEND);
        }
        reader.join();
        if (!c.nonBlocking) EXPECT_TRUE(in == out);
        if (!c.nonBlocking && !c.asyncSelect) closesocket(p.client);
        closesocket(p.server);
    }
}

}  // namespace
