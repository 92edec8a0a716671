/*
 * Exercises the ESock class over real loopback connections and with hand-made event records.
 * Winsock notices reach the socket window as messages, pass through a queue and end in the On...
 * method of the object found by its handle, where RecordingSock notes them in order. Delivery
 * needs a running message loop, so tests that wait for real notices pump messages on their own
 * thread. The fixture starts Winsock and makes the socket window before each test, since Create
 * fails without that window. Some tests also close sockets from other threads, which must end a
 * connect in progress and keep the socket table consistent.
 */
#include "public/esock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <atomic>
#include <thread>
#include <time.h>
#include <vector>

#include "plat/plat_test.h"
#include "win/winapi.h"

using namespace win;

namespace {

struct Event {
    int kind;  // FD_* bit
    int error;
    bool operator==(const Event& o) const { return kind == o.kind && error == o.error; }
};

// Lets GoogleTest print the events of a failed comparison; it must sit in Event's namespace to be
// found.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.kind << "," << e.error << "}";
}

// Records every event operation; OnRead drains what is waiting.
class RecordingSock : public ESock {
public:
    void OnRead(int error) override {
        // Recorded before receiving, so a notice counts even when it carries an error or no data
        // follows.
        events.push_back({FD_READ, error});
        char buffer[256];
        // Takes at most 256 bytes per notice. Winsock posts FD_READ again after a recv that leaves
        // data behind, so longer input arrives over several calls.
        int got = Recv(buffer, sizeof(buffer), 0);
        if (got > 0) received.append(buffer, got);
        // Runs after the data is stored, so the hook can look at received.
        if (onRead) onRead();
    }
    void OnWrite(int error) override { events.push_back({FD_WRITE, error}); if (onWrite) onWrite(); }
    void OnOOB(int error) override { events.push_back({FD_OOB, error}); }
    void OnAccept(int error) override { events.push_back({FD_ACCEPT, error}); }
    void OnConnect(int error) override { events.push_back({FD_CONNECT, error}); }
    void OnClose(int error) override { events.push_back({FD_CLOSE, error}); }

    int Count(int kind) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }

    std::vector<Event> events;
    std::string received;
    std::function<void()> onRead;
    std::function<void()> onWrite;
};

// Host monotonic milliseconds (independent of the program's clock seam).
int64_t HostMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so the product cannot overflow a narrower time_t; 2 s and
    // 500000000 ns give 2500.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Dispatches the thread's messages until cond holds or the time is up (host time).
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 3000) {
    int64_t end = HostMs() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // Tested after the queue is drained and before the time check, so a condition met by the
        // last messages still counts.
        if (cond()) return true;
        if (HostMs() > end) return false;
        // Gives other threads and the network time to produce the next notice instead of spinning.
        Sleep(2);
    }
}

// Handles what is already queued and returns without waiting, which is enough for messages the
// test posted itself.
void PumpAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// A loopback listener made with the plain Winsock calls.
class Listener {
public:
    Listener() {
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so parallel runs do not collide; getsockname
        // below reads the choice back.
        a.sin_port = 0;
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // The system completes connections into this backlog by itself, so a test can connect
        // first and accept later on the same thread.
        listen(s, 4);
        int len = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        // Kept in host byte order, the form the tests hand to Connect.
        port = ntohs(a.sin_port);
    }
    ~Listener() { closesocket(s); }
    SOCKET Accept() { return accept(s, nullptr, nullptr); }

    SOCKET s;
    unsigned short port = 0;
};

class ESockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_EQ(CreateSocketWindow(), 1);
    }
    void TearDown() override {
        // Delivers leftover notices while the window still exists. The test's local sockets are
        // already destroyed by now, so such notices should find no object.
        PumpAll();
        DestroySocketWindow();
        WSACleanup();
    }
};

TEST_F(ESockTest, LoopbackEventsArriveThroughTheSocketWindow) {
    Listener listener;
    RecordingSock client;
    ASSERT_EQ(client.Create(), 1);
    win::u_long address = 0;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port, &address), 1);
    // Connect reports the resolved address in network byte order.
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    SOCKET server = listener.Accept();
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(FindSocketObject(client.GetSocket()), &client);

    ASSERT_EQ(client.SelectEvents(FD_READ | FD_WRITE | FD_CLOSE), 1);
    // Winsock posts FD_WRITE once when events are selected on a connected socket, so this arrives
    // without anything being sent.
    ASSERT_TRUE(PumpUntil([&] { return client.Count(FD_WRITE) > 0; }));

    ASSERT_EQ(send(server, "hello", 5, 0), 5);
    ASSERT_TRUE(PumpUntil([&] { return client.received == "hello"; }));
    EXPECT_EQ(client.events.back(), (Event{FD_READ, 0}));

    // A read notice with nothing waiting is dropped; one that carries an error is not.
    int reads = client.Count(FD_READ);
    // Imitates a late notice whose data an earlier Recv has already taken.
    PostMessageA(GetSocketWindow()->GetHandle(), WM_SOCKET_NOTIFY, client.GetSocket(),
                 WSAMAKESELECTREPLY(FD_READ, 0));
    PumpAll();
    EXPECT_EQ(client.Count(FD_READ), reads);
    // Dispatches directly, without window or queue, so the event is recorded before the next line.
    DispatchSocketEvent(client.GetSocket(), WSAMAKESELECTREPLY(FD_READ, WSAECONNRESET));
    EXPECT_EQ(client.events.back(), (Event{FD_READ, WSAECONNRESET}));

    closesocket(server);
    ASSERT_TRUE(PumpUntil([&] { return client.Count(FD_CLOSE) > 0; }));
    EXPECT_EQ(client.Count(FD_CLOSE), 1);
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(FindSocketObject(client.GetSocket()), nullptr);
}

TEST_F(ESockTest, SocketTableHoldsAtMost64) {
    // Counts from what is already in the table, so the loop fills just the free places.
    int before = GetSocketCount();
    std::vector<std::unique_ptr<RecordingSock>> socks;
    for (int i = before; i < kMaxSockets; ++i) {
        socks.push_back(std::make_unique<RecordingSock>());
        ASSERT_EQ(socks.back()->Create(), 1) << i;
    }
    EXPECT_EQ(GetSocketCount(), kMaxSockets);
    RecordingSock extra;
    EXPECT_EQ(extra.Create(), 0);
    EXPECT_FALSE(extra.IsOpen());
    // Freeing one place must let the object that was refused succeed on a second try.
    socks[0]->Close();
    EXPECT_EQ(extra.Create(), 1);
    extra.Close();
    socks.clear();  // destructors close their sockets
    EXPECT_EQ(GetSocketCount(), before);
}

TEST_F(ESockTest, ClosingTheMiddleSocketKeepsTheOrder) {
    RecordingSock a, b, c;
    ASSERT_EQ(a.Create(), 1);
    ASSERT_EQ(b.Create(), 1);
    ASSERT_EQ(c.Create(), 1);
    // Saved because the old handle value is needed after Close for the lookups below.
    SOCKET bs = b.GetSocket();
    b.Close();
    EXPECT_EQ(FindSocketObject(a.GetSocket()), &a);
    EXPECT_EQ(FindSocketObject(c.GetSocket()), &c);
    EXPECT_EQ(FindSocketObject(bs), nullptr);
    b.Close();  // closed already: nothing
    // A notice for a handle that is not in the table is ignored.
    DispatchSocketEvent(bs, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    EXPECT_TRUE(b.events.empty());
}

TEST_F(ESockTest, CreateRefusesWithoutTheSocketWindow) {
    DestroySocketWindow();
    RecordingSock s;
    EXPECT_EQ(s.Create(), 0);
    // Makes the window again, both for the retry on the same object and for the teardown.
    ASSERT_EQ(CreateSocketWindow(), 1);
    EXPECT_EQ(s.Create(), 1);
}

// A dispatch that runs a nested loop (a modal box) must not see the outer records again.
TEST_F(ESockTest, NestedDrainDispatchesEachRecordOnce) {
    RecordingSock s;
    ASSERT_EQ(s.Create(), 1);
    SOCKET h = s.GetSocket();
    HWND window = GetSocketWindow()->GetHandle();
    bool nested = false;
    s.onWrite = [&] {
        // Keeps a second write event from starting another nested round.
        if (nested) return;
        nested = true;
        // The nested window procedure queues its own record and drains.
        SendMessageA(window, WM_SOCKET_NOTIFY, h, WSAMAKESELECTREPLY(FD_OOB, 0));
    };
    QueueSocketMessage(WM_SOCKET_NOTIFY, h, WSAMAKESELECTREPLY(FD_CONNECT, 0));
    QueueSocketMessage(WM_SOCKET_NOTIFY, h, WSAMAKESELECTREPLY(FD_WRITE, 0));
    QueueSocketMessage(0x400, h, WSAMAKESELECTREPLY(FD_ACCEPT, 0));  // not 883: skipped
    QueueSocketMessage(WM_SOCKET_NOTIFY, h, WSAMAKESELECTREPLY(FD_CLOSE, 7));
    DrainSocketQueue();
    // FD_OOB was queued last but precedes FD_CLOSE: the nested call dispatches its own record, and
    // the outer drain then goes on with what was left.
    std::vector<Event> expected = {{FD_CONNECT, 0}, {FD_WRITE, 0}, {FD_OOB, 0}, {FD_CLOSE, 7}};
    EXPECT_EQ(s.events, expected);
    EXPECT_EQ(GetQueuedSocketMessageCount(), 0);
}

TEST_F(ESockTest, FullEventQueueDropsTheNotice) {
    RecordingSock s;
    ASSERT_EQ(s.Create(), 1);
    // The loop counter travels as the error code and so numbers the notices. One more than fits is
    // queued.
    for (int i = 0; i < kMaxQueuedSocketEvents + 1; ++i)
        QueueSocketMessage(WM_SOCKET_NOTIFY, s.GetSocket(), WSAMAKESELECTREPLY(FD_WRITE, i));
    EXPECT_EQ(GetQueuedSocketMessageCount(), kMaxQueuedSocketEvents);
    DrainSocketQueue();
    ASSERT_EQ(s.events.size(), static_cast<size_t>(kMaxQueuedSocketEvents));
    // The highest number that fits shows that the newest notice is dropped and the older ones are
    // kept.
    EXPECT_EQ(s.events.back().error, kMaxQueuedSocketEvents - 1);
    DispatchSocketEvent(0, 0);  // ignored
    DispatchSocketEvent(s.GetSocket(), WSAMAKESELECTREPLY(0x40, 0));  // unknown event
    EXPECT_EQ(s.events.size(), static_cast<size_t>(kMaxQueuedSocketEvents));
}

TEST_F(ESockTest, UnresolvableNameFailsAfterThreeTries) {
    RecordingSock s;
    ASSERT_EQ(s.Create(), 1);
    int64_t start = HostMs();
    // The .invalid domain is reserved and does not resolve, so this fails in name lookup, before a
    // connection is attempted.
    EXPECT_EQ(s.Connect("no-such-host.invalid", 80), 0);
    int64_t ms = HostMs() - start;
    EXPECT_EQ(ESock::GetLastError(), WSAEINVAL);
    // The lower bound proves that there were pauses between the tries and not a single quick
    // failure.
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 10000);  // the tries end, with room for a loaded machine
}

TEST_F(ESockTest, CloseFromAnotherThreadEndsAConnect) {
    RecordingSock s;
    ASSERT_EQ(s.Create(), 1);
    // Written by the closer and read by the main thread, hence atomic.
    std::atomic<int64_t> closedAt{0};
    std::thread closer([&] {
        Sleep(120);
        // Stamped before Close, so the measured time includes Close itself.
        closedAt = HostMs();
        s.Close();
    });
    int64_t start = HostMs();
    EXPECT_EQ(s.Connect("no-such-host.invalid", 80), 0);
    const int64_t endedAt = HostMs();
    closer.join();
    // Timed from the close, not from the start: a closer thread that starts late on a loaded
    // machine delays the close, not the connect's answer to it. Left alone, the three tries'
    // pauses take 900 ms or more.
    ASSERT_LT(closedAt.load() - start, 900) << "the closer came after the tries would have ended";
    EXPECT_LT(endedAt - closedAt.load(), 300);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(ESockTest, CloseFromAnotherThreadEndsABlockedConnect) {
    // A listener whose backlog is full leaves further connects waiting for an answer.
    SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(l, 0), 0);
    int len = sizeof(a);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET f = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        win::u_long nonBlocking = 1;
        // Non-blocking, so these connects return at once even when the full backlog leaves them
        // unanswered.
        ioctlsocket(f, FIONBIO, &nonBlocking);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(f);
    }
    RecordingSock s;
    ASSERT_EQ(s.Create(), 1);
    std::thread closer([&] {
        Sleep(200);
        s.Close();
    });
    int64_t start = HostMs();
    // Blocks until the closer acts and must then report failure, not a connection.
    EXPECT_EQ(s.Connect("127.0.0.1", ntohs(a.sin_port)), 0);
    int64_t ms = HostMs() - start;
    closer.join();
    // Below the closer's 200 ms because its sleep may begin before start is taken.
    EXPECT_GE(ms, 150);    // it waited until the close
    EXPECT_LT(ms, 10000);  // and not for the system's connect time-out (minutes)
    for (SOCKET f : fillers) closesocket(f);
    closesocket(l);
}

TEST_F(ESockTest, LockSwitchNoLongerTurnsLockingOff) {
    DisableSocketLock();
    // Disabling has no effect: the lock still reports on, which the threads below depend on.
    EXPECT_EQ(IsSocketLockOn(), 1);
    // Worker threads create and close sockets while the main thread looks them up.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                RecordingSock s;
                if (s.Create()) s.Close();
            }
        });
    }
    // The results are ignored; the small numbers just make lookups run while the workers change
    // the table.
    for (int i = 0; i < 200; ++i) FindSocketObject(static_cast<SOCKET>(i));
    for (std::thread& t : workers) t.join();
    EnableSocketLock();
    // Read after the joins, so a removal lost between threads would show as a leftover entry.
    EXPECT_EQ(GetSocketCount(), 0);
}

TEST_F(ESockTest, AcceptFillsTheTarget) {
    RecordingSock server;
    ASSERT_EQ(server.Create(), 1);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server.GetSocket(), reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(server.GetSocket(), 2), 0);
    int len = sizeof(a);
    getsockname(server.GetSocket(), reinterpret_cast<sockaddr*>(&a), &len);

    RecordingSock client;
    ASSERT_EQ(client.Create(), 1);
    // Succeeds before Accept is called because the backlog already takes the connection.
    ASSERT_EQ(client.ConnectAddr(reinterpret_cast<sockaddr*>(&a), sizeof(a)), 1);
    RecordingSock accepted;
    sockaddr_in peer;
    int peerLen = sizeof(peer);
    ASSERT_EQ(server.Accept(&accepted, reinterpret_cast<sockaddr*>(&peer), &peerLen), 1);
    EXPECT_TRUE(accepted.IsOpen());
    EXPECT_EQ(FindSocketObject(accepted.GetSocket()), nullptr);  // not entered in the table
    EXPECT_EQ(accepted.Send("x", 1, 0), 1);
    char c = 0;
    // Blocks until the byte arrives, so no pumping is needed.
    EXPECT_EQ(client.Recv(&c, 1, 0), 1);
    EXPECT_EQ(c, 'x');
    // Starts at a nonzero value, so reading 0 afterwards proves that the call stored its answer.
    win::u_long waiting = 5;
    EXPECT_EQ(client.IOCtl(FIONREAD, &waiting), 1);
    EXPECT_EQ(waiting, 0u);
}

}  // namespace
