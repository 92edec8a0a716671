// WSAAsyncSelect over loopback: notifications posted to a hidden window with the Winsock
// re-enabling rules, and no notification for a socket once closesocket has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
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

class AsyncSelect : public SocketEvents {};

TEST_F(AsyncSelect, TwoPeersDeliverConnectWriteReadClose) {
    LoopbackListener l;
    watch(l.socket(), FD_ACCEPT);
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    watch(c, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
    sockaddr_in a = l.address();
    EXPECT_EQ(connect(c, SA(&a), sizeof(a)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(expectEvents(c, 2), "CONNECT WRITE");
    EXPECT_EQ(expectEvents(l.socket(), 1), "ACCEPT");

    SOCKET s = accept(l.socket(), nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(expectEvents(l.socket(), 0), "");  // nobody else waits
    watch(s, FD_READ | FD_WRITE | FD_CLOSE);
    EXPECT_EQ(expectEvents(s, 1), "WRITE");

    EXPECT_EQ(send(s, "quote", 5, 0), 5);
    EXPECT_EQ(expectEvents(c, 1), "READ");
    char buf[16];
    EXPECT_EQ(recv(c, buf, sizeof(buf), 0), 5);
    EXPECT_EQ(send(c, "ack", 3, 0), 3);
    EXPECT_EQ(expectEvents(s, 1), "READ");
    EXPECT_EQ(recv(s, buf, sizeof(buf), 0), 3);

    closesocket(s);
    EXPECT_EQ(expectEvents(c, 1), "CLOSE");
    EXPECT_EQ(recv(c, buf, sizeof(buf), 0), 0);
    closesocket(c);
}

// Each script drives a connected pair whose client is watched for READ, WRITE and CLOSE
// (registered before the script runs, so its first FD_WRITE is already taken).
TEST_F(AsyncSelect, ReEnablingRules) {
    char buf[64 * 1024];
    // After a WOULDBLOCK the client's buffer is full and no FD_WRITE may come. On a loaded
    // machine the loopback can still deliver what was in flight and make room: an FD_WRITE is
    // right only when a send then goes through, and the buffer is filled again.
    auto quietWhileFull = [&](TcpPair& p, int& sent) {
        for (int round = 0; round < 50; ++round) {
            const std::string seen = expectEvents(p.client, 0);
            if (seen.empty()) return true;
            if (seen != "WRITE") return false;
            int r = send(p.client, buf, sizeof(buf), 0);
            if (r <= 0) return false;  // FD_WRITE without room
            sent += r;
            while ((r = send(p.client, buf, sizeof(buf), 0)) > 0) sent += r;
            if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
            Pump(nullptr, 0);
            take(p.client);
        }
        return false;
    };
    std::vector<std::pair<const char*, std::function<void(TcpPair&)>>> scripts = {
        {"data read before the FIN",
         [&](TcpPair& p) {
             send(p.server, "hello", 5, 0);
             EXPECT_EQ(expectEvents(p.client, 1), "READ");
             send(p.server, "again", 5, 0);
             EXPECT_EQ(expectEvents(p.client, 0), "");  // one FD_READ until a recv
             EXPECT_EQ(recv(p.client, buf, sizeof(buf), 0), 10);
             EXPECT_EQ(expectEvents(p.client, 0), "");  // nothing left behind
             closesocket(p.server);
             p.server = INVALID_SOCKET;
             EXPECT_EQ(expectEvents(p.client, 1), "CLOSE");
         }},
        {"FIN with unread data",
         [&](TcpPair& p) {
             send(p.server, "0123456789", 10, 0);
             closesocket(p.server);
             p.server = INVALID_SOCKET;
             EXPECT_EQ(expectEvents(p.client, 1), "READ");  // no FD_CLOSE while data waits
             EXPECT_EQ(recv(p.client, buf, 4, 0), 4);
             EXPECT_EQ(expectEvents(p.client, 1), "READ");  // the recv left data behind
             EXPECT_EQ(recv(p.client, buf, sizeof(buf), 0), 6);
             EXPECT_EQ(expectEvents(p.client, 1), "CLOSE");
             EXPECT_EQ(recv(p.client, buf, sizeof(buf), 0), 0);
             EXPECT_EQ(expectEvents(p.client, 0), "");  // FD_CLOSE only once
         }},
        {"reset by the peer",
         [&](TcpPair& p) {
             linger lg{1, 0};
             setsockopt(p.server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof(lg));
             closesocket(p.server);
             p.server = INVALID_SOCKET;
             EXPECT_EQ(expectEvents(p.client, 1), "CLOSE/10054");
             EXPECT_EQ(recv(p.client, buf, sizeof(buf), 0), SOCKET_ERROR);
             EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
             EXPECT_EQ(expectEvents(p.client, 0), "");
         }},
        {"a send that fills the buffer, then FD_WRITE once there is room",
         [&](TcpPair& p) {
             std::memset(buf, 'x', sizeof(buf));
             int sent = 0, r = 0;
             for (int i = 0; i < 1000 && (r = send(p.client, buf, sizeof(buf), 0)) > 0; ++i) sent += r;
             ASSERT_EQ(r, SOCKET_ERROR);
             ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
             Pump(nullptr, 0);
             take(p.client);  // the FD_WRITEs that followed partial sends before the WOULDBLOCK
             EXPECT_TRUE(quietWhileFull(p, sent));  // no room yet
             for (int got = 0; got < sent;) {
                 int n = recv(p.server, buf, sizeof(buf), 0);
                 ASSERT_GT(n, 0);
                 got += n;
             }
             EXPECT_EQ(expectEvents(p.client, 1), "WRITE");
             EXPECT_EQ(send(p.client, "y", 1, 0), 1);
             EXPECT_EQ(expectEvents(p.client, 0), "");  // only after another WOULDBLOCK
         }},
        {"re-registration after WOULDBLOCK and while writable",
         [&](TcpPair& p) {
             std::memset(buf, 'x', sizeof(buf));
             int sent = 0, r = 0;
             for (int i = 0; i < 1000 && (r = send(p.client, buf, sizeof(buf), 0)) > 0; ++i) sent += r;
             ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
             Pump(nullptr, 0);
             take(p.client);  // the FD_WRITEs that followed partial sends before the WOULDBLOCK
             watch(p.client, FD_READ | FD_WRITE | FD_CLOSE);
             EXPECT_TRUE(quietWhileFull(p, sent));  // full: registering posts no FD_WRITE
             for (int got = 0; got < sent;) {
                 int n = recv(p.server, buf, sizeof(buf), 0);
                 ASSERT_GT(n, 0);
                 got += n;
             }
             EXPECT_EQ(expectEvents(p.client, 1), "WRITE");
             watch(p.client, FD_READ | FD_WRITE | FD_CLOSE);
             EXPECT_EQ(expectEvents(p.client, 1), "WRITE");  // the extra one the client ignores
             send(p.server, "z", 1, 0);
             EXPECT_EQ(expectEvents(p.client, 1), "READ");
             watch(p.client, FD_READ | FD_WRITE | FD_CLOSE);
             EXPECT_EQ(expectEvents(p.client, 2), "READ WRITE");  // data still waits
         }},
        {"registration replaced and cancelled",
         [&](TcpPair& p) {
             watch(p.client, FD_READ, kSockMsg + 1);
             send(p.server, "a", 1, 0);
             Pump([&] { return !g_notes.empty(); }, 2000);
             ASSERT_EQ(g_notes.size(), 1u);
             EXPECT_EQ(g_notes[0].msg, kSockMsg + 1);
             EXPECT_EQ(g_notes[0].event, FD_READ);
             g_notes.clear();
             win::u_long blocking = 0;
             EXPECT_EQ(ioctlsocket(p.client, FIONBIO, &blocking), SOCKET_ERROR);
             EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
             ASSERT_EQ(WSAAsyncSelect(p.client, hwnd_, 0, 0), 0);
             recv(p.client, buf, sizeof(buf), 0);
             send(p.server, "b", 1, 0);
             closesocket(p.server);
             p.server = INVALID_SOCKET;
             EXPECT_EQ(expectEvents(p.client, 0), "");
             EXPECT_EQ(ioctlsocket(p.client, FIONBIO, &blocking), 0);
         }},
    };
    for (auto& [name, run] : scripts) {
        SCOPED_TRACE(name);
        TcpPair p = plat::test::makeTcpPair();
        int small = 4096;
        setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof(small));
        watch(p.client, FD_READ | FD_WRITE | FD_CLOSE);
        ASSERT_EQ(expectEvents(p.client, 1), "WRITE");  // at registration: a send is possible
        run(p);
        Pump(nullptr, 0);
        g_notes.clear();
    }
}

TEST_F(AsyncSelect, AcceptIsReEnabledByAccept) {
    LoopbackListener l;
    watch(l.socket(), FD_ACCEPT);
    SOCKET c1 = socket(AF_INET, SOCK_STREAM, 0), c2 = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = l.address();
    ASSERT_EQ(connect(c1, SA(&a), sizeof(a)), 0);
    ASSERT_EQ(connect(c2, SA(&a), sizeof(a)), 0);
    EXPECT_EQ(expectEvents(l.socket(), 1), "ACCEPT");  // one until an accept
    SOCKET s1 = accept(l.socket(), nullptr, nullptr);
    EXPECT_EQ(expectEvents(l.socket(), 1), "ACCEPT");  // another one waits
    SOCKET s2 = accept(l.socket(), nullptr, nullptr);
    EXPECT_EQ(expectEvents(l.socket(), 0), "");
    // The accepted sockets took the listener's registration (FD_ACCEPT only: silent).
    EXPECT_EQ(expectEvents(s1, 0), "");
    for (SOCKET s : {c1, c2, s1, s2}) closesocket(s);
}

TEST_F(AsyncSelect, ConnectFailureCarriesItsError) {
    LoopbackListener l;
    sockaddr_in a = l.address();
    l.close();
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    watch(c, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
    EXPECT_EQ(connect(c, SA(&a), sizeof(a)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(expectEvents(c, 1), "CONNECT/10061");  // and neither FD_WRITE nor FD_CLOSE
    closesocket(c);
}

TEST_F(AsyncSelect, DatagramReadIsReEnabledByRecvfrom) {
    uint16_t port = 0;
    SOCKET u = plat::test::udpLoopback(&port);
    watch(u, FD_READ);
    sockaddr_in self = plat::test::loopbackAddress(port);
    sendto(u, "CHK|", 4, 0, SA(&self), sizeof(self));
    sendto(u, "ASR|", 4, 0, SA(&self), sizeof(self));
    EXPECT_EQ(expectEvents(u, 1), "READ");
    char buf[16];
    EXPECT_EQ(recvfrom(u, buf, sizeof(buf), 0, nullptr, nullptr), 4);
    EXPECT_EQ(expectEvents(u, 1), "READ");  // the second datagram
    EXPECT_EQ(recvfrom(u, buf, sizeof(buf), 0, nullptr, nullptr), 4);
    EXPECT_EQ(expectEvents(u, 0), "");
    closesocket(u);
}

TEST_F(AsyncSelect, NothingIsPostedForASocketAfterCloseReturns) {
    // A closing thread closes watched sockets while their peers keep sending and the GUI
    // thread keeps reading (which re-arms FD_READ). Right after each closesocket returns, the
    // closer posts a marker: no notification for that socket may follow its marker.
    constexpr int kPairs = 12;
    std::vector<TcpPair> pairs;
    for (int i = 0; i < kPairs; ++i) {
        pairs.push_back(plat::test::makeTcpPair());
        watch(pairs.back().client, FD_READ | FD_CLOSE);
        win::u_long nb = 1;
        ioctlsocket(pairs.back().server, FIONBIO, &nb);
    }
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) {
            for (auto& p : pairs) send(p.server, "tick", 4, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<int> closed{0};
    std::atomic<bool> busy{false};
    std::thread closer([&] {
        for (int i = 0; i < 2000 && !busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < kPairs; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            SOCKET s = pairs[i].client;
            closesocket(s);
            PostMessageA(hwnd_, kMarker, s, 0);
            ++closed;
        }
    });
    // Read on every FD_READ, like the receive loop, to keep the poller posting.
    size_t seen = 0;
    Pump(
        [&] {
            for (; seen < g_notes.size(); ++seen) {
                const Note& n = g_notes[seen];
                char buf[256];
                if (n.msg == kSockMsg && n.event == FD_READ) recv(n.s, buf, sizeof(buf), 0);
            }
            if (g_notes.size() >= 2 * kPairs) busy = true;  // now the closer may start
            return closed == kPairs;
        },
        5000);
    closer.join();
    stop = true;
    sender.join();
    Pump(nullptr, 50);

    std::vector<SOCKET> marked;
    int notesBefore = 0;
    for (const Note& n : g_notes) {
        if (n.msg == kMarker) {
            marked.push_back(n.s);
            continue;
        }
        ++notesBefore;
        for (SOCKET m : marked) EXPECT_NE(n.s, m) << "notification after closesocket returned";
    }
    EXPECT_EQ(marked.size(), static_cast<size_t>(kPairs));
    EXPECT_GT(notesBefore, kPairs);  // the sockets really were busy
    // A closed socket's value names nothing, so a late notification finds no socket.
    char b;
    EXPECT_EQ(recv(marked.front(), &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    for (auto& p : pairs) p.client = INVALID_SOCKET;
}

}  // namespace

// A notice the window's full queue refuses is not lost: it stays armed and is posted once the
// queue has room again, in its turn after what filled it.
TEST(AsyncSelectFullQueue, AReadRefusedByAFullQueueComesOnceThereIsRoom) {
    plat::test::netLoopbackOnly();
    plat::test::WinsockScope ws;
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = "NetRecorderFull";
    win::RegisterClassA(&wc);
    win::HWND hwnd = win::CreateWindowExA(0, "NetRecorderFull", "", 0, 0, 0, 0, 0, win::HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    g_notes.clear();
    TcpPair p = plat::test::makeTcpPair();
    ASSERT_EQ(win::WSAAsyncSelect(p.client, hwnd, kSockMsg, FD_READ), 0);
    size_t filled = 0;
    while (win::PostMessageA(hwnd, kMarker, 0, 0)) ++filled;
    ASSERT_GT(filled, 0u);
    const uint64_t refused = plat::net::RefusedNotices();
    ASSERT_EQ(send(p.server, "q", 1, 0), 1);
    // The poller meets the full queue (and keeps meeting it) ...
    const int64_t end = NowMs() + 10000;
    while (plat::net::RefusedNotices() == refused && NowMs() < end) usleep(1000);
    ASSERT_GT(plat::net::RefusedNotices(), refused) << "the read notice was never tried";
    // ... and the notice follows the markers once they are handled.
    ASSERT_TRUE(Pump([&] {
        for (const Note& n : g_notes)
            if (n.msg == kSockMsg && n.s == p.client) return true;
        return false;
    }, 10000));
    size_t markers = 0;
    for (const Note& n : g_notes) markers += n.msg == kMarker;
    EXPECT_EQ(markers, filled);
    EXPECT_EQ(g_notes.back().msg, kSockMsg);
    EXPECT_EQ(g_notes.back().event, FD_READ);
    win::DestroyWindow(hwnd);
    g_notes.clear();
}
