// A scripted quote/info client over raw sockets, written from the protocol's description (not
// the terminal's client), for driving the simulator in tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zqfix/bytes.h"

struct Packet {
  uint8_t tag = 0, code = 0, parts = 0, part = 0, flags = 0;
  uint16_t length = 0;
  int16_t sequence = 0;
  zqfix::Bytes body;  // decoded when the flag says WMC15
};

class ScriptClient {
 public:
  ScriptClient() = default;
  ~ScriptClient();
  ScriptClient(const ScriptClient&) = delete;
  ScriptClient& operator=(const ScriptClient&) = delete;

  // Plain TCP connection to a loopback address; false on failure.
  bool connect(const std::string& ip, uint16_t port);
  // Connection paths: the relay preamble, SOCKS5 (optionally with user/password), SOCKS4 and
  // HTTP CONNECT, as the terminal's connection code sends them. Return the text of the
  // failure, empty on success.
  std::string relay_handshake();
  std::string socks5(const std::string& ip, uint16_t port, const std::string& user = "", const std::string& pw = "");
  std::string socks4(const std::string& ip, uint16_t port);
  std::string http_connect(const std::string& ip, uint16_t port, const std::string& user = "", const std::string& pw = "");

  bool send_raw(const zqfix::Bytes& b);
  // Sends a request: head (sequence = next counter value) and body.
  bool request(uint8_t code, const zqfix::Bytes& body);
  bool keep_alive();
  // Reads one packet; false on close, time-out or a bad head or failed decode.
  // The default bounds a wait against a hang only (a loaded machine may take long).
  bool read(Packet& p, int timeout_ms = 60000);
  // Reads every part of one reply (until part index = count - 1).
  bool read_reply(std::vector<Packet>& parts, int timeout_ms = 60000);
  // True when the server closed the connection (read returns 0, or the link was reset)
  // within the time.
  bool closed_within(int timeout_ms);
  bool recv_exact(uint8_t* p, size_t n, int timeout_ms);
  void close();
  int16_t sequence = 0;
  std::string error;

 private:
  int fd_ = -1;
};

// The decoder of WMC15 bodies as described for the client (result 0 on success).
int wmc15_decode(const zqfix::Bytes& in, size_t cap, zqfix::Bytes& out);

// Login bodies.
zqfix::Bytes login_body_p2(int broker, const std::string& user, const std::string& password_text, uint32_t version);
zqfix::Bytes login_body_p1(const std::string& user, const std::string& password_text, uint32_t version);
