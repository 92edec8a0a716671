/*
 * Drives one TCP connection to a loopback server by hand, with each protocol step open to the
 * test. After connect, a test may run one of the proxy or relay handshakes, which return an empty
 * string on success and a message otherwise; framed requests and replies then use the same socket.
 * Everything sent goes through send_raw, and framed input comes through recv_exact. Packed bodies
 * are expanded by wmc15_decode, and the login_body functions lay out bodies for request to send.
 */
#include "support/script_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "public/md5.h"

using zqfix::Bytes;

ScriptClient::~ScriptClient() { close(); }

void ScriptClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second close harmless, which connect and the destructor rely on.
  fd_ = -1;
}

bool ScriptClient::connect(const std::string& ip, uint16_t port) {
  close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The top octet must be 127, so a test cannot reach another machine.
  if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    close();
    return false;
  }
  int one = 1;
  // Small frames leave at once instead of waiting to be merged with later ones.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool ScriptClient::send_raw(const Bytes& b) {
  size_t off = 0;
  while (off < b.size()) {
    // send may take only part of the buffer, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test.
    ssize_t w = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    if (w <= 0) return false;
    off += size_t(w);
  }
  return true;
}

bool ScriptClient::recv_exact(uint8_t* p, size_t n, int timeout_ms) {
  size_t got = 0;
  while (got < n) {
    pollfd pf{fd_, POLLIN, 0};
    // The timeout starts anew for each chunk, so it limits silence, not the total time.
    const int ready = poll(&pf, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;  // a signal is no silence of the peer
    if (ready <= 0) return false;
    ssize_t r = ::recv(fd_, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool ScriptClient::closed_within(int timeout_ms) {
  pollfd pf{fd_, POLLIN, 0};
  if (poll(&pf, 1, timeout_ms) <= 0) return false;
  uint8_t b;
  // An orderly close, or a reset (a peer that closed while our bytes were on the way).
  const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string ScriptClient::relay_handshake() {
  const char* pre = "CONNECT 127.0.0.1:80 HTTP/1.0\r\nUser-Agent: Zorq/1.0\r\n\r\n";
  if (!send_raw(Bytes(pre, pre + std::strlen(pre)))) return "send failed";
  // One byte at a time, as the client reads it.
  std::string s;
  char c;
  while (true) {
    pollfd pf{fd_, POLLIN, 0};
    if (poll(&pf, 1, 5000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) return "接收数据失败，无法通过绿色通道中转。";
    s.push_back(c);
    // Thirteen characters are just enough to judge the status, so a refusal returns without
    // waiting for the blank line.
    if (s.size() == 13 && s != "HTTP/1.0 200 ") return "认证失败，无法通过绿色通道中转。";
    // Stopping exactly at the blank line leaves the first framed bytes in the socket for read.
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, "\r\n\r\n") == 0) return "";
    if (s.size() > 8202) return "relay head too long";
  }
}

std::string ScriptClient::socks5(const std::string& ip, uint16_t port, const std::string& user, const std::string& pw) {
  bool cert = !user.empty();
  // Offers a single method: 2 (user and password) when a user is given, otherwise 0 (none).
  if (!send_raw({5, 1, uint8_t(cert ? 2 : 0)})) return "无法连接代理服务器。";
  uint8_t r[16];
  ssize_t n = ::recv(fd_, r, 2, 0);
  if (n < 1 || r[0] != 5 || (n > 1 && r[1] != 0 && r[1] != 2)) return "代理服务器认证失败。";
  if (n > 1 && r[1] == 2) {
    if (!cert) return "代理服务器需要身份验证。";
    Bytes a = {1, uint8_t(user.size())};
    a.insert(a.end(), user.begin(), user.end());
    a.push_back(uint8_t(pw.size()));
    a.insert(a.end(), pw.begin(), pw.end());
    if (!send_raw(a)) return "无法连接代理服务器。";
    n = ::recv(fd_, r, 2, 0);
    if (n < 2 || r[0] != 1 || r[1] != 0) return "代理服务器认证失败。";
  }
  in_addr a{};
  inet_pton(AF_INET, ip.c_str(), &a);
  Bytes q = {5, 1, 0, 1};
  // inet_pton already stored the address in network order, so its bytes are copied as they lie.
  q.insert(q.end(), reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&a) + 4);
  // High byte first, unlike the frame heads: 8080 goes out as 31, 144.
  q.push_back(uint8_t(port >> 8));
  q.push_back(uint8_t(port));
  if (!send_raw(q)) return "无法连接代理服务器。";
  n = ::recv(fd_, r, 10, 0);
  if (n > 1 && r[1] == 0) return "";
  return "通过代理连接服务器失败。";
}

std::string ScriptClient::socks4(const std::string& ip, uint16_t port) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return "SOCKS4 代理不支持域名。";
  Bytes q = {4, 1, uint8_t(port >> 8), uint8_t(port)};
  q.insert(q.end(), reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&a) + 4);
  // Ends an empty user id, which SOCKS4 requires after the address.
  q.push_back(0);
  if (!send_raw(q)) return "无法连接代理服务器。";
  uint8_t r[8];
  ssize_t n = ::recv(fd_, r, 8, 0);
  // 90 is the SOCKS4 code for a granted request.
  if (n > 1 && r[1] == 90) return "";
  return "通过代理连接服务器失败。";
}

static std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  for (size_t i = 0; i < s.size(); i += 3) {
    // Packs up to three bytes into 24 bits and emits four sextets, with '=' for missing input:
    // "Ma" becomes "TWE=".
    uint32_t v = uint8_t(s[i]) << 16;
    if (i + 1 < s.size()) v |= uint8_t(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= uint8_t(s[i + 2]);
    o.push_back(t[v >> 18]);
    o.push_back(t[(v >> 12) & 63]);
    o.push_back(i + 1 < s.size() ? t[(v >> 6) & 63] : '=');
    o.push_back(i + 2 < s.size() ? t[v & 63] : '=');
  }
  return o;
}

std::string ScriptClient::http_connect(const std::string& ip, uint16_t port, const std::string& user, const std::string& pw) {
  std::string req = "CONNECT " + ip + ":" + std::to_string(port) + " HTTP/1.0\r\n";
  if (!user.empty()) req += "Proxy-Authorization:Basic " + b64(user + ":" + pw) + "\r\n";
  req += "\r\n";
  if (!send_raw(Bytes(req.begin(), req.end()))) return "无法连接代理服务器。";
  char buf[8202];
  pollfd pf{fd_, POLLIN, 0};
  if (poll(&pf, 1, 5000) <= 0) return "无法连接代理服务器。";
  ssize_t n = ::recv(fd_, buf, 8201, 0);
  // A status such as "HTTP/1.0 200" needs twelve characters.
  if (n <= 11) return "无法连接代理服务器。";
  std::string s(buf, size_t(n));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  // The reply was upper-cased above, so the status matches in either case.
  if (s.find("HTTP/1.0 407") != std::string::npos || s.find("HTTP/1.1 407") != std::string::npos)
    return user.empty() ? "代理服务器需要身份验证。" : "代理服务器认证失败。";
  if (s.find("HTTP/1.0 200") != std::string::npos || s.find("HTTP/1.1 200") != std::string::npos) return "";
  return "通过代理连接服务器失败。";
}

bool ScriptClient::request(uint8_t code, const Bytes& body) {
  // Length and sequence go low byte first: a 300-byte body gives 44, 1.
  Bytes b = {'&', code, 1, 0, uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(sequence),
             uint8_t(uint16_t(sequence) >> 8), 0, 0};
  ++sequence;
  b.insert(b.end(), body.begin(), body.end());
  return send_raw(b);
}

// Carries sequence 0 and leaves the request counter untouched.
bool ScriptClient::keep_alive() { return send_raw({'&', 1, 1, 0, 0, 0, 0, 0, 0, 0}); }

bool ScriptClient::read(Packet& p, int timeout_ms) {
  uint8_t h[10];
  if (!recv_exact(h, 10, timeout_ms)) {
    error = "no head";
    return false;
  }
  p.tag = h[0];
  p.code = h[1];
  p.parts = h[2];
  p.part = h[3];
  p.length = zqfix::get_u16(h + 4);
  p.sequence = int16_t(zqfix::get_u16(h + 6));
  p.flags = h[8];
  // part counts from 0, so it must stay below parts; a head with zero parts is refused too.
  if (p.tag != '&' || p.length > 8192 || p.part >= p.parts) {
    error = "bad head";
    return false;
  }
  Bytes raw(p.length);
  if (p.length && !recv_exact(raw.data(), p.length, timeout_ms)) {
    error = "short body";
    return false;
  }
  if (p.flags & 0x80) {
    // Only LZW is accepted here; there is no zlib fallback as in PushClient::read.
    if (wmc15_decode(raw, 16384, p.body) != 0) {
      error = "decode failed";
      return false;
    }
  } else {
    p.body = std::move(raw);
  }
  return true;
}

bool ScriptClient::read_reply(std::vector<Packet>& parts, int timeout_ms) {
  parts.clear();
  for (;;) {
    Packet p;
    if (!read(p, timeout_ms)) return false;
    parts.push_back(p);
    // With three parts the loop ends on part 2. If a read fails earlier, the parts received so far
    // remain in the vector.
    if (p.part + 1 == p.parts) return true;
  }
}

// Expands LZW data behind a "WMC15" signature. Returns 0 when done, 203 for a missing signature,
// 206 for an invalid code and 201 when the output would outgrow cap. Codes up to 255 are plain
// bytes, 256 ends, 257 widens the codes by a bit, 258 starts afresh, and dictionary entries begin
// at 259.
int wmc15_decode(const Bytes& in, size_t cap, Bytes& out) {
  const size_t L = in.size();
  if (L < 5 || std::memcmp(in.data(), "WMC15", 5) != 0) return 203;
  size_t pos = 5;
  int bit = 7;
  auto rd = [&](int w, uint32_t& v) {
    v = 0;
    for (int k = 0; k < w; ++k) {
      if (pos >= L) return false;
      // Bits are taken from the highest of each byte downwards.
      v = (v << 1) | ((in[pos] >> bit) & 1);
      if (--bit < 0) {
        bit = 7;
        ++pos;
      }
    }
    return true;
  };
  std::vector<std::pair<uint32_t, uint8_t>> dict(35072);
  std::vector<uint8_t> st;
  out.clear();
  while (pos < L) {
    int w = 9;
    uint32_t f = 259, a;
    // Running out of bits counts as a normal end, just like code 256.
    if (!rd(9, a) || a == 256) return 0;
    if (a > 255) return 206;
    out.push_back(uint8_t(a));
    uint8_t c = uint8_t(a);
    bool again = false;
    while (pos < L) {
      // Tested before the next code is read, so cap must be at least 5; with 16384, more than
      // 16379 bytes and input left over gives 201.
      if (out.size() > cap - 5) return 201;
      uint32_t n;
      if (!rd(w, n) || n == 256) return 0;
      if (n == 258) {
        // The outer loop resets the width to 9 and f to 259. Old entries need no clearing, since
        // links at or above f are refused.
        again = true;
        break;
      }
      if (n == 257) {
        if (++w > 16) return 206;
        continue;
      }
      if (n > 35022 || f >= dict.size()) return 206;
      st.clear();
      uint32_t k = n;
      // The code may name the entry about to be made: its text is the previous text plus that
      // text's first byte. Codes 97, 259 thus give "a", then "aa".
      if (n >= f) {
        st.push_back(c);
        k = a;
      }
      while (k >= 256) {
        // The size bound also stops a chain of links that would not end.
        if (k >= f || st.size() > 35022) return 206;
        st.push_back(dict[k].second);
        k = dict[k].first;
      }
      st.push_back(uint8_t(k));
      if (out.size() + st.size() > cap) return 201;
      // The walk collected the text last byte first, so it is written out backwards.
      for (size_t i = st.size(); i-- > 0;) out.push_back(st[i]);
      c = st.back();
      // The new entry is the previous code extended by the first byte of the current text.
      dict[f++] = {a, c};
      a = n;
    }
    if (!again) return 0;
  }
  return 0;
}

// Bodies laid out by hand from the login's field table.
static void text_at(Bytes& b, size_t off, const std::string& t, size_t width) {
  // Copies at most width - 1 bytes, so a zero-filled field keeps its terminator: width 16 holds 15
  // characters.
  std::memcpy(&b[off], t.data(), std::min(t.size(), width - 1));
}

Bytes login_body_p2(int broker, const std::string& user, const std::string& pw, uint32_t version) {
  Bytes b(114, 0);
  zqfix::set_u32(&b[0], uint32_t(broker));
  text_at(b, 4, "00-16-3E-00-00-01", 20);
  b[24] = 1;
  text_at(b, 25, user, 16);
  // The 32 hex digits and a closing zero fill the 33 bytes exactly.
  text_at(b, 41, MD5HexUpper(pw.data(), pw.size()), 33);
  zqfix::set_u16(&b[104], 2);
  zqfix::set_u32(&b[106], version);
  zqfix::set_u32(&b[110], 8);
  return b;
}

Bytes login_body_p1(const std::string& user, const std::string& pw, uint32_t version) {
  Bytes b(46, 0);
  text_at(b, 0, user, 16);
  // The password goes in as text, cut at 11 characters, where the p2 body carries its MD5.
  text_at(b, 16, pw, 12);
  zqfix::set_u16(&b[28], 1);
  zqfix::set_u32(&b[30], version);
  text_at(b, 34, "ZorqClient", 11);
  return b;
}
