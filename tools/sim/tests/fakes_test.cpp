// The relay, proxy and SNTP fakes in each mode, seen by a client that follows the terminal's
// connection paths (results and texts as the connection code reports them).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>  // std::chrono: <chrono> itself does not build with the GBK execution charset

#include "support/script_client.h"
#include "support/sim_sandbox.h"

namespace {

TEST(Relay, Modes) {
  SimSandbox box;
  struct {
    const char* mode;
    const char* error;  // "" = connected
  } cases[] = {
      {"ok", ""},
      {"ok-extra", ""},
      {"http11", "认证失败，无法通过绿色通道中转。"},
      {"deny", "认证失败，无法通过绿色通道中转。"},
      {"close", "接收数据失败，无法通过绿色通道中转。"},
  };
  for (auto& c : cases) {
    box.sim().relay_mode(c.mode);
    ScriptClient cl;
    ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().relay));
    EXPECT_EQ(cl.relay_handshake(), c.error) << c.mode;
    if (!*c.error) {  // the tunnel reaches the info server
      ASSERT_TRUE(cl.request(70, zqfix::Bytes(4, 0)));
      Packet p;
      ASSERT_TRUE(cl.read(p)) << c.mode;
      EXPECT_EQ(p.code, 70);
    }
  }
  EXPECT_TRUE(box.sim().violations().empty());
  // A preamble other than the client's is a violation.
  box.sim().relay_mode("ok");
  ScriptClient cl;
  ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().relay));
  std::string bad = "CONNECT 127.0.0.1:443 HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(cl.send_raw(zqfix::Bytes(bad.begin(), bad.end())));
  // Flagged once the simulator has read it: waited for in real time, generously for a loaded run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (box.sim().violations().empty() && std::chrono::steady_clock::now() < deadline) usleep(10000);
  ASSERT_EQ(box.sim().violations().size(), 1u);
  box.sim().clear_violations();
}

TEST(Proxy, Modes) {
  SimSandbox box;
  auto& sim = box.sim();
  uint16_t info = box.ports().info;
  struct Case {
    const char* kind;
    std::vector<std::pair<std::string, std::string>> set;
    std::string user, pw;
    const char* error;
  } cases[] = {
      {"socks5", {{"method", "echo"}}, "", "", ""},
      {"socks5", {{"method", "ff"}}, "", "", "代理服务器认证失败。"},
      {"socks5", {{"method", "02"}}, "", "", "代理服务器需要身份验证。"},
      {"socks5", {{"method", "echo"}, {"user", "u"}, {"password", "p"}}, "u", "wrong", "代理服务器认证失败。"},
      {"socks5", {{"user", ""}, {"method", "00"}}, "u", "p", ""},  // method 0 while credentials are set
      {"socks5", {{"method", "echo"}, {"rep", "5"}}, "", "", "通过代理连接服务器失败。"},
      {"socks5", {{"rep", ""}, {"atyp", "3"}}, "", "", ""},          // a longer reply than 10 bytes
      {"socks5", {{"atyp", ""}, {"short", "1"}}, "", "", "通过代理连接服务器失败。"},
      {"socks4", {{"short", ""}, {"rep", ""}}, "", "", ""},
      {"socks4", {{"rep", "91"}}, "", "", "通过代理连接服务器失败。"},
      {"http", {{"rep", ""}, {"http", "200"}}, "", "", ""},
      {"http", {{"http", "200-lower"}}, "", "", ""},
      {"http", {{"http", "407"}}, "", "", "代理服务器需要身份验证。"},
      {"http", {{"http", "407"}}, "u", "p", "代理服务器认证失败。"},
      {"http", {{"http", "500"}}, "", "", "通过代理连接服务器失败。"},
      {"http", {{"http", "short"}}, "", "", "无法连接代理服务器。"},
      {"http", {{"http", "200"}, {"user", "u"}, {"password", "p"}}, "u", "bad", "代理服务器认证失败。"},
  };
  for (auto& c : cases) {
    for (auto& [k, v] : c.set) sim.proxy_set(k, v);
    ScriptClient cl;
    ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().proxy));
    std::string k = c.kind, err;
    if (k == "socks5") err = cl.socks5("127.0.0.1", info, c.user, c.pw);
    else if (k == "socks4") err = cl.socks4("127.0.0.1", info);
    else err = cl.http_connect("127.0.0.1", info, c.user, c.pw);
    std::string what = k;
    for (auto& [a, b] : c.set) what += " " + a + "=" + b;
    EXPECT_EQ(err, c.error) << what;
    if (err.empty()) {
      ASSERT_TRUE(cl.request(70, zqfix::Bytes(4, 0)));
      Packet p;
      if (what.find("atyp=3") != std::string::npos) {
        // A reply longer than the ten bytes a client reads leaves bytes in the stream.
        EXPECT_FALSE(cl.read(p));
        EXPECT_EQ(cl.error, "bad head");
        continue;
      }
      ASSERT_TRUE(cl.read(p)) << what;
      EXPECT_EQ(p.code, 70);
    }
  }
  // Targets off loopback are never tunnelled.
  sim.proxy_set("user", "");
  sim.proxy_set("http", "200");
  ScriptClient cl;
  ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().proxy));
  EXPECT_EQ(cl.socks4("10.1.2.3", 80), "通过代理连接服务器失败。");
  ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().proxy));
  EXPECT_EQ(cl.http_connect("192.168.1.1", 80), "通过代理连接服务器失败。");
}

TEST(Sntp, Modes) {
  SimSandbox box;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(box.ports().sntp);
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  auto ask = [&](uint8_t out[68]) -> int {
    uint8_t q[48] = {0x1B};
    for (int i = 40; i < 48; ++i) q[i] = uint8_t(i);  // transmit time stamp
    sendto(fd, q, 48, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 500) <= 0) return -1;
    return int(recv(fd, out, 68, 0));
  };
  uint8_t r[68];
  struct {
    const char* mode;
    int len;
  } cases[] = {{"ok", 48}, {"short", 20}, {"long", 68}, {"zero", 48}, {"li3", 48}, {"silent", -1}};
  for (auto& c : cases) {
    box.sim().sntp_mode(c.mode);
    box.sim().sntp_offset(360);
    std::memset(r, 0xEE, sizeof r);
    int n = ask(r);
    ASSERT_EQ(n, c.len) << c.mode;
    if (n < 48) continue;
    std::string m = c.mode;
    EXPECT_EQ(r[0], m == "li3" ? 0xDC : 0x1C) << c.mode;
    EXPECT_EQ(r[1], 2);
    bool zero = m == "zero";
    EXPECT_EQ(r[24], zero ? 0 : 40) << c.mode;  // originate = the request's transmit stamp
    uint32_t secs = ntohl(*reinterpret_cast<uint32_t*>(r + 40));
    if (!zero) {
      double fake = double(secs) - 2208988800.0, real = double(time(nullptr));
      EXPECT_NEAR(fake - real, 360, 3) << c.mode;
    } else {
      EXPECT_EQ(secs, 0u);
    }
  }
  close(fd);
}

}  // namespace
