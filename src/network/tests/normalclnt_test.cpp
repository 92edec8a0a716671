/*
 * Runs the quote client over real loopback sockets, both driven by window messages and with
 * blocking reads. A small server in the test sends hand-made packets; a client subclass records
 * what is dispatched to it, and the fixture pumps the thread's messages and counts the link-lost
 * notices. In event mode nothing arrives unless the test pumps, so each expectation there follows
 * a call to Pump. The cases cover packets split or joined in the stream, packed bodies, bad heads,
 * and the ways a link can end.
 */
#include "network/normalclnt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/host_sockets.h"
#include "support/socket_window.h"
#include "win/user.h"
#include "zqfix/wmc15.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a ten-byte head and the body. The length is little-endian in bytes 4 and 5 and counts the
// body as sent, so for a packed one its packed size; a body of 3 bytes gives 3, 0. A body must
// stay below 65536 bytes to fit the field.
Bytes NormalclntPacket(uint8_t code, const Bytes& body, uint8_t flags = 0, uint8_t tag = '&') {
    const uint16_t n = static_cast<uint16_t>(body.size());
    Bytes p = {tag, code, 1, 0, uint8_t(n & 0xFF), uint8_t(n >> 8), 0, 0, flags, 0};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// Keeps a copy of each body, because the pointer is only handed over for the call while the tests
// compare afterwards.
class RecordingClient : public TNormalClnt {
public:
    int DispatchReply(const InfoHead& head, const uint8_t* body, int length) override {
        codes.push_back(head.code);
        bodies.emplace_back(body, body + length);
        return 0;
    }
    std::vector<int> codes;
    std::vector<Bytes> bodies;
};

// A loopback server that accepts one client.
class Server {
public:
    Server() {
        listen_ = BindLoopbackTcp(&port);
    }
    ~Server() {
        if (peer >= 0) ::close(peer);
        ::close(listen_);
    }
    // Blocks until a client is there. The tests call it after the client's Connect, which can
    // finish first because the kernel queues the connection on the listening socket.
    void Accept() { peer = ::accept(listen_, nullptr, nullptr); }
    // Without MSG_NOSIGNAL, a send to a client that has closed could raise SIGPIPE and end the
    // whole test program.
    void Send(const Bytes& b) { ::send(peer, b.data(), b.size(), MSG_NOSIGNAL); }
    void Hangup() {
        ::close(peer);
        // Marks the socket as closed, so that the destructor does not close a descriptor number
        // that may have been reused.
        peer = -1;
    }
    uint16_t port = 0;
    int peer = -1;

private:
    int listen_ = -1;
};

class NormalClntTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sockets_.created());
        TNormalClnt::SetMainWindow(nullptr);  // thread messages of this thread
    }
    // Notices still queued for this thread would be counted by the next test, so they are taken
    // out here. A time-out of 0 makes one pass over the queue.
    void TearDown() override { Pump([] { return false; }, 0); }
    // Pumps until cond or the time-out; counts the link-lost notices seen.
    bool Pump(const std::function<bool()>& cond, int timeoutMs = 3000) {
        const int64_t end = HostMs() + timeoutMs;
        for (;;) {
            win::MSG msg;
            while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
                if (msg.message == UM_LINK_LOST && msg.wParam == 0 && msg.lParam == 0) ++linkLost;
                win::DispatchMessageA(&msg);
            }
            // Tested only once the queue is empty, so linkLost includes every notice posted up to
            // then. The condition is checked at least once, even with a time-out of 0.
            if (cond()) return true;
            if (HostMs() >= end) return false;
            win::Sleep(2);
        }
    }
    void Connect(TNormalClnt& client, Server& server) {
        ASSERT_EQ(client.Create(), 1);
        ASSERT_EQ(client.Connect("127.0.0.1", server.port), 1);
        server.Accept();
        ASSERT_GE(server.peer, 0);
    }
    int linkLost = 0;
    SocketWindowScope sockets_;
};

TEST_F(NormalClntTest, EventDrivenRepliesAreFramedThenABadHeadEndsTheLink) {
    Server server;
    RecordingClient client;
    Connect(client, server);
    ASSERT_EQ(client.AsyncSelect(), 1);
    EXPECT_TRUE(client.isAsync());

    Bytes text(12000, 0);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t(i % 13);
    // The flag 0x80 marks a packed body; the client must hand on the 12000 unpacked bytes.
    const Bytes packed = NormalclntPacket(60, zqfix::wmc15::encode(text), 0x80);
    Bytes first = NormalclntPacket(10, {1, 2, 3});
    const Bytes second = NormalclntPacket(11, {});
    first.insert(first.end(), second.begin(), second.end());
    // Five bytes are half a head, so not even the length of the third packet is known yet. The
    // client must dispatch the two whole packets and keep the rest for the next read.
    first.insert(first.end(), packed.begin(), packed.begin() + 5);
    server.Send(first);
    ASSERT_TRUE(Pump([&] { return client.codes.size() == 2; }));
    server.Send(Bytes(packed.begin() + 5, packed.end()));
    ASSERT_TRUE(Pump([&] { return client.codes.size() == 3; }));
    EXPECT_EQ(client.codes, (std::vector<int>{10, 11, 60}));
    EXPECT_EQ(client.bodies[0], (Bytes{1, 2, 3}));
    EXPECT_TRUE(client.bodies[1].empty());
    EXPECT_EQ(client.bodies[2], text);
    EXPECT_EQ(linkLost, 0);

    // '#' in place of '&' makes the head invalid. The packet is not dispatched, the link closes
    // and one notice is posted.
    server.Send(NormalclntPacket(12, {9}, 0, '#'));
    ASSERT_TRUE(Pump([&] { return !client.IsOpen() && linkLost == 1; }));
    EXPECT_EQ(client.codes.size(), 3u);
    client.OnClose(0);  // already closed: nothing more is posted
    Pump([] { return false; }, 0);  // what is posted by now
    EXPECT_EQ(linkLost, 1);
}

TEST_F(NormalClntTest, PeerCloseAndQueuedRequests) {
    Server server;
    RecordingClient client;
    Connect(client, server);
    ASSERT_EQ(client.AsyncSelect(), 1);
    const Bytes keepAlive = NormalclntPacket(1, {});
    EXPECT_TRUE(client.Queue(keepAlive.data(), keepAlive.size()));
    uint8_t got[10];
    // MSG_WAITALL waits for all ten bytes, the size of a packet without a body.
    ASSERT_EQ(::recv(server.peer, got, 10, MSG_WAITALL), 10);
    EXPECT_EQ(Bytes(got, got + 10), keepAlive);
    // A packet that cannot fit the send buffer closes the link rather than being dropped.
    const Bytes huge(kInfoSendSize + 1, 0);
    EXPECT_FALSE(client.Queue(huge.data(), huge.size()));
    EXPECT_FALSE(client.IsOpen());
    ASSERT_TRUE(Pump([&] { return linkLost == 1; }));

    Server server2;
    RecordingClient client2;
    Connect(client2, server2);
    ASSERT_EQ(client2.AsyncSelect(), 1);
    server2.Hangup();
    // The count runs on from the first client, so the hang-up brings it to 2.
    ASSERT_TRUE(Pump([&] { return !client2.IsOpen() && linkLost == 2; }));
}

TEST_F(NormalClntTest, OnlyAnInstalledClientAnnouncesItsEndWhenDeleted) {
    struct Row {
        bool installed;
        int notices;
    };
    // Deleting an open client that was never installed posts nothing; an installed one posts one
    // notice. In both cases InfoClient is null afterwards.
    for (const Row row : {Row{false, 0}, Row{true, 1}}) {
        SCOPED_TRACE(row.installed);
        linkLost = 0;
        Server server;
        auto* client = new RecordingClient;
        Connect(*client, server);
        if (row.installed) InstallInfoClient(client);
        delete client;
        EXPECT_EQ(InfoClient.load(), nullptr);
        Pump([] { return false; }, 0);  // what is posted by now
        EXPECT_EQ(linkLost, row.notices);
    }
}

TEST_F(NormalClntTest, ClosingFromAnotherThreadEndsAHungSynchronousRead) {
    Server server;
    RecordingClient client;
    Connect(client, server);
    // The delay gives the main thread time to enter ReadReply, so that the close meets a read
    // already waiting.
    std::thread closer([&] {
        win::Sleep(50);
        client.Close();
    });
    InfoHead head{};
    const uint8_t* body = nullptr;
    int length = 0;
    const int64_t start = HostMs();
    EXPECT_FALSE(client.ReadReply(head, &body, &length));
    closer.join();
    EXPECT_LT(HostMs() - start, 10000);  // the close ended it: the server never answers
}

TEST_F(NormalClntTest, SynchronousReplyIsReadWholeAndUnpacked) {
    Server server;
    RecordingClient client;
    Connect(client, server);
    Bytes text(5000, 'z');
    const Bytes packed = NormalclntPacket(4, zqfix::wmc15::encode(text), 0x80);
    // Three bytes end inside the head, so the read has to wait for the rest, which comes from the
    // other thread 20 ms later.
    server.Send(Bytes(packed.begin(), packed.begin() + 3));
    std::thread rest([&] {
        win::Sleep(20);
        server.Send(Bytes(packed.begin() + 3, packed.end()));
    });
    InfoHead head{};
    const uint8_t* body = nullptr;
    int length = 0;
    ASSERT_TRUE(client.ReadReply(head, &body, &length));
    rest.join();
    // Copied to a local first, so that the macro binds its reference to an ordinary variable and
    // not to the field of the head.
    const uint8_t code = head.code;
    EXPECT_EQ(code, 4);
    // Compared before the next ReadReply, since the body lies in memory that the test does not
    // own.
    EXPECT_EQ(Bytes(body, body + length), text);
    // A bad head fails the read.
    server.Send(NormalclntPacket(4, {1}, 0, '#'));
    EXPECT_FALSE(client.ReadReply(head, &body, &length));
}

}  // namespace
