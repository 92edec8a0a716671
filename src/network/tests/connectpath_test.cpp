#include "network/connectpath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/infoframe.h"
#include "support/host_sockets.h"
#include "support/socket_window.h"
#include "zqsim/simulator.h"

namespace {

// A client socket with no event work (the exchanges here are all blocking).
class PlainSock : public ESock {
public:
    void OnRead(int) override {}
    void OnWrite(int) override {}
    void OnOOB(int) override {}
    void OnAccept(int) override {}
    void OnConnect(int) override {}
    void OnClose(int) override {}
};

class SocketWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sockets_.created()); }

    SocketWindowScope sockets_;
};

// Sends a keep-alive head through the connected socket and reads the server's reply: proves
// that the tunnel reaches the quote/info server and that nothing of the handshake is left.
bool KeepAliveAnswered(ESock& sock) {
    const uint8_t keepAlive[10] = {'&', 1, 1, 0, 0, 0, 0, 0, 0, 0};
    if (sock.Send(reinterpret_cast<const char*>(keepAlive), 10, 0) != 10) return false;
    InfoFramer framer;
    InfoHead head{};
    const uint8_t* body = nullptr;
    int length = -1;
    if (!ReadReplySync(sock, framer, head, &body, &length)) return false;
    return head.code == 1 && length == 0;
}

struct SimCase {
    const char* name;
    int proxyKind;               // 0 none, 1 SOCKS5, 2 SOCKS4, 3 HTTP
    bool relay;
    bool cert;
    std::vector<std::pair<std::string, std::string>> proxyModes;
    const char* relayMode;
    const char* host;            // target host given to the call
    int result;
    const char* error;           // expected error text ("" = unchanged)
    bool closed;                 // socket closed after a failure
};

class ConnectPathSimTest : public SocketWindowTest {
protected:
    void SetUp() override {
        SocketWindowTest::SetUp();
        sim_.start();
    }
    void TearDown() override {
        sim_.stop();
        SocketWindowTest::TearDown();
    }
    zqsim::Simulator sim_;
};

TEST_F(ConnectPathSimTest, PathsAgainstTheRelayAndProxyFakes) {
    const std::vector<SimCase> cases = {
        {"direct", 0, false, false, {}, nullptr, "127.0.0.1", 0, "", false},
        {"relay", 0, true, false, {}, "ok", "192.0.2.1", 0, "", false},
        {"relay with header lines", 0, true, false, {}, "ok-extra", "192.0.2.1", 0, "", false},
        {"relay answering HTTP/1.1", 0, true, false, {}, "http11", "192.0.2.1", 4,
         "认证失败，无法通过绿色通道中转。", false},
        {"relay denying", 0, true, false, {}, "deny", "192.0.2.1", 4,
         "认证失败，无法通过绿色通道中转。", false},
        {"relay closing", 0, true, false, {}, "close", "192.0.2.1", 2,
         "接收数据失败，无法通过绿色通道中转。", false},
        {"relay head without end", 0, true, false, {}, "huge", "192.0.2.1", 2,
         "接收数据失败，无法通过绿色通道中转。", false},
        {"socks5", 1, false, false, {{"method", "00"}}, nullptr, "127.0.0.1", 0, "", false},
        {"socks5 by name", 1, false, false, {{"method", "00"}}, nullptr, "localhost", 0, "", false},
        {"socks5 name in its answer", 1, false, false, {{"method", "00"}, {"atyp", "3"}}, nullptr,
         "127.0.0.1", 0, "", false},
        {"socks5 IPv6 in its answer", 1, false, false, {{"method", "00"}, {"atyp", "4"}}, nullptr,
         "127.0.0.1", 0, "", false},
        {"socks5 with password", 1, false, true, {{"method", "02"}, {"user", "trader"}, {"password", "s3cret"}},
         nullptr, "127.0.0.1", 0, "", false},
        {"socks5 method 0 while credentials set", 1, false, true, {{"method", "00"}}, nullptr,
         "127.0.0.1", 0, "", false},
        {"socks5 through the relay", 1, true, false, {{"method", "00"}}, "ok", "192.0.2.1", 0, "", false},
        {"socks5 wrong password", 1, false, true, {{"method", "02"}, {"user", "trader"}, {"password", "other"}},
         nullptr, "127.0.0.1", 4, "代理服务器认证失败。", true},
        {"socks5 no acceptable method", 1, false, false, {{"method", "ff"}}, nullptr, "127.0.0.1", 4,
         "代理服务器认证失败。", true},
        {"socks5 wants credentials", 1, false, false, {{"method", "02"}}, nullptr, "127.0.0.1", 4,
         "代理服务器需要身份验证。", true},
        {"socks5 refuses the target", 1, false, false, {{"method", "00"}, {"rep", "5"}}, nullptr,
         "127.0.0.1", 2, "通过代理连接服务器失败。", true},
        {"socks5 cut-short answer", 1, false, false, {{"method", "00"}, {"short", "1"}}, nullptr,
         "127.0.0.1", 2, "通过代理连接服务器失败。", true},
        {"socks4", 2, false, false, {}, nullptr, "127.0.0.1", 0, "", false},
        {"socks4 refusing", 2, false, false, {{"rep", "91"}}, nullptr, "127.0.0.1", 2,
         "通过代理连接服务器失败。", true},
        {"socks4 with a host name", 2, false, false, {}, nullptr, "localhost", 2,
         "SOCKS4 代理不支持域名。", true},
        {"http 200", 3, false, false, {{"http", "200"}}, nullptr, "127.0.0.1", 0, "", false},
        {"http lower-case answer", 3, false, false, {{"http", "200-lower"}}, nullptr, "127.0.0.1", 0, "", false},
        {"http answer in two pieces", 3, false, false, {{"http", "split"}}, nullptr, "127.0.0.1", 0, "", false},
        {"http basic authentication", 3, false, true, {{"http", "200"}, {"user", "trader"}, {"password", "s3cret"}},
         nullptr, "127.0.0.1", 0, "", false},
        {"http 407 with credentials", 3, false, true, {{"http", "407"}}, nullptr, "127.0.0.1", 4,
         "代理服务器认证失败。", true},
        {"http 407 without credentials", 3, false, false, {{"http", "407"}}, nullptr, "127.0.0.1", 4,
         "代理服务器需要身份验证。", true},
        {"http short answer", 3, false, false, {{"http", "short"}}, nullptr, "127.0.0.1", 3,
         "无法连接代理服务器。", true},
        {"http 500", 3, false, false, {{"http", "500"}}, nullptr, "127.0.0.1", 2,
         "通过代理连接服务器失败。", true},
    };
    const zqfix::Ports ports = sim_.ports();
    for (const SimCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.command("proxy set method=echo");
        for (const char* key : {"auth", "user", "password", "rep", "atyp", "short"}) sim_.proxy_set(key, "");
        sim_.proxy_set("http", "200");
        for (const auto& [key, value] : c.proxyModes) sim_.proxy_set(key, value);
        if (c.relayMode) sim_.relay_mode(c.relayMode);

        ConnectSettings s;
        s.relay = c.relay;
        s.relayHost = "127.0.0.1";
        s.relayPort = ports.relay;
        s.proxyKind = c.proxyKind;
        s.proxyHost = "127.0.0.1";
        s.proxyPort = ports.proxy;
        s.certUser = c.cert;
        s.proxyUser = "trader";
        s.proxyPassword = "s3cret";

        PlainSock sock;
        ASSERT_EQ(sock.Create(), 1);
        char scratch[kInfoRecvSize + 2];
        int held = -1;
        std::string error;
        const int result = ConnectByPaths(sock, c.host, ports.info, s, kQuoteClientFlavor, scratch,
                                          kInfoRecvSize, &held, error);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(held, 0);
        EXPECT_EQ(sock.IsOpen(), !c.closed);
        if (result == 0) {
            EXPECT_TRUE(KeepAliveAnswered(sock));
        }
        sock.Close();
    }
}

TEST_F(ConnectPathSimTest, DirectFailureAndAddressFollowTheClientFlavor) {
    // A port with nobody listening: bound and never listening, so no other socket takes it
    // while the test runs.
    uint16_t deadPort = 0;
    const int fd = BindLoopbackTcp(&deadPort, false);
    ASSERT_GE(fd, 0);
    struct DeadPortHold {
        int fd;
        ~DeadPortHold() { ::close(fd); }
    } deadPortHold{fd};

    char scratch[kInfoRecvSize];
    int held = 0;
    ConnectSettings direct;
    struct Row {
        ConnectFlavor flavor;
        uint16_t port;
        int result;
        win::u_long address;
    };
    const Row rows[] = {
        {kQuoteClientFlavor, deadPort, 2, 7},
        {kPushClientFlavor, deadPort, 1, 7},
        {kQuoteClientFlavor, sim_.ports().info, 0, htonl(INADDR_LOOPBACK)},
        {kPushClientFlavor, sim_.ports().info, 0, 7},
    };
    for (const Row& row : rows) {
        PlainSock sock;
        ASSERT_EQ(sock.Create(), 1);
        std::string error = "earlier text";
        win::u_long address = 7;
        EXPECT_EQ(ConnectByPaths(sock, "127.0.0.1", row.port, direct, row.flavor, scratch, sizeof(scratch),
                                 &held, error, &address),
                  row.result);
        EXPECT_EQ(error, "earlier text");  // a direct failure keeps the previous text
        EXPECT_EQ(address, row.address);
    }

    // Relay configured without a host or port: the argument target is connected directly.
    ConnectSettings halfRelay;
    halfRelay.relay = true;
    halfRelay.relayHost = "";
    halfRelay.relayPort = sim_.ports().relay;
    PlainSock sock;
    ASSERT_EQ(sock.Create(), 1);
    std::string error;
    EXPECT_EQ(ConnectByPaths(sock, "127.0.0.1", sim_.ports().info, halfRelay, kQuoteClientFlavor, scratch,
                             sizeof(scratch), &held, error),
              0);
    EXPECT_TRUE(KeepAliveAnswered(sock));

    // A proxy nobody answers on.
    ConnectSettings deadProxy;
    deadProxy.proxyKind = 1;
    deadProxy.proxyHost = "127.0.0.1";
    deadProxy.proxyPort = deadPort;
    PlainSock sock2;
    ASSERT_EQ(sock2.Create(), 1);
    EXPECT_EQ(ConnectByPaths(sock2, "127.0.0.1", 1, deadProxy, kQuoteClientFlavor, scratch, sizeof(scratch),
                             &held, error),
              3);
    EXPECT_EQ(error, "无法连接代理服务器。");
    EXPECT_FALSE(sock2.IsOpen());
}

// A one-connection loopback peer that records what the client sends and answers from a
// script: each step waits for `expect` bytes, then sends `answer`.
class ScriptedPeer {
public:
    struct Step {
        size_t expect;
        std::string answer;
    };
    explicit ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listen_ = BindLoopbackTcp(&port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    std::vector<std::string> received() {
        thread_.join();
        thread_ = std::thread([] {});
        return received_;
    }

private:
    void Run() {
        const int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        timeval tv{2, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        for (const Step& step : steps_) {
            std::string got;
            while (got.size() < step.expect) {
                char b[512];
                const ssize_t n = ::recv(c, b, std::min(sizeof(b), step.expect - got.size()), 0);
                if (n <= 0) break;
                got.append(b, size_t(n));
            }
            received_.push_back(got);
            if (!step.answer.empty()) ::send(c, step.answer.data(), step.answer.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }
    std::vector<Step> steps_;
    std::vector<std::string> received_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

TEST_F(SocketWindowTest, HandshakeBytesOnTheWire) {
    struct Row {
        const char* name;
        int kind;
        bool cert;
        const char* host;
        std::vector<ScriptedPeer::Step> script;
        std::vector<std::string> expected;
    };
    const std::string user = "trader", pass = "s3cret";
    const std::vector<Row> rows = {
        {"socks5 without authentication", 1, false, "10.1.2.3",
         {{3, B({5, 0})}, {10, B({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})}},
         {B({5, 1, 0}), B({5, 1, 0, 1, 10, 1, 2, 3, 0x35, 0xE0})}},
        {"socks5 with user and password", 1, true, "quote.example",
         {{3, B({5, 2})}, {15, B({1, 0})}, {20, B({5, 0, 0, 1, 127, 0, 0, 1, 0, 0})}},
         {B({5, 1, 2}), B({1, 6}) + user + B({6}) + pass,
          B({5, 1, 0, 3, 13}) + "quote.example" + B({0x35, 0xE0})}},
        {"socks4", 2, false, "10.1.2.3", {{9, B({0, 90, 0, 0, 0, 0, 0, 0})}},
         {B({4, 1, 0x35, 0xE0, 10, 1, 2, 3, 0})}},
        {"http with basic authentication", 3, true, "10.1.2.3",
         {{83, "HTTP/1.0 200 OK\r\n\r\n"}},
         {"CONNECT 10.1.2.3:13792 HTTP/1.0\r\nProxy-Authorization:Basic dHJhZGVyOnMzY3JldA==\r\n\r\n"}},
        {"http without authentication", 3, false, "10.1.2.3",
         {{35, "HTTP/1.0 200 OK\r\n\r\n"}},
         {"CONNECT 10.1.2.3:13792 HTTP/1.0\r\n\r\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer(row.script);
        ConnectSettings s;
        s.proxyKind = row.kind;
        s.proxyHost = "127.0.0.1";
        s.proxyPort = peer.port();
        s.certUser = row.cert;
        s.proxyUser = user;
        s.proxyPassword = pass;
        PlainSock sock;
        ASSERT_EQ(sock.Create(), 1);
        char scratch[kInfoRecvSize];
        int held = 0;
        std::string error;
        EXPECT_EQ(ConnectByPaths(sock, row.host, 13792, s, kQuoteClientFlavor, scratch, sizeof(scratch), &held,
                                 error),
                  0);
        sock.Close();
        EXPECT_EQ(peer.received(), row.expected);
    }
}

TEST_F(SocketWindowTest, RelayAnswerIsReadNoFurtherThanItsBlankLine) {
    const std::string preamble = "CONNECT 127.0.0.1:80 HTTP/1.0\r\nUser-Agent: Zorq/1.0\r\n\r\n";
    ScriptedPeer peer({{preamble.size(), "HTTP/1.0 200 Connection established\r\n\r\nXYZ"}});
    ConnectSettings s;
    s.relay = true;
    s.relayHost = "127.0.0.1";
    s.relayPort = peer.port();
    PlainSock sock;
    ASSERT_EQ(sock.Create(), 1);
    char scratch[kInfoRecvSize];
    int held = 5;
    std::string error;
    EXPECT_EQ(ConnectByPaths(sock, "192.0.2.1", 1, s, kPushClientFlavor, scratch, sizeof(scratch), &held, error), 0);
    EXPECT_EQ(held, 0);
    char rest[3];
    ASSERT_EQ(sock.Recv(rest, 3, 0), 3);
    EXPECT_EQ(std::string(rest, 3), "XYZ");
    sock.Close();
    EXPECT_EQ(peer.received(), std::vector<std::string>{preamble});
}

TEST(Base64, EncodesWithPaddingAndOnOneLine) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"user:pw", "dXNlcjpwdw=="},
        {"usr:pw", "dXNyOnB3"},
        {std::string(31, 'u') + ":" + std::string(31, 'p'),
         "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(EncodeBase64(in), out) << in;
}

}  // namespace
