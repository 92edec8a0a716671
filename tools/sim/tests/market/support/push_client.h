// A scripted push client over raw sockets, written from the push protocol's description: the
// login, both subscription forms, frame reading with LZW-then-zlib unpacking, item splitting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/script_client.h"
#include "zqfix/bytes.h"

struct PushItem {
  int type = 0;
  zqfix::Bytes data;
};

struct PushFrame {
  uint8_t tag = 0, code = 0, flags = 0;
  zqfix::Bytes body;  // unpacked
  std::string method;  // "", "lzw" or "zlib"
};

class PushClient {
 public:
  bool connect(uint16_t port) { return c_.connect("127.0.0.1", port); }
  bool login(uint32_t session, const std::string& user);
  bool subscribe2(uint8_t op, const std::vector<std::pair<uint16_t, std::string>>& items);
  bool subscribe1(const std::vector<std::pair<uint16_t, uint16_t>>& items, uint16_t added);
  bool keep_alive();
  bool read(PushFrame& f, int timeout_ms = 60000);  // bounded against a hang only
  // Every frame that arrives within the quiet time (frames that follow at once).
  std::vector<PushFrame> drain(int quiet_ms = 150);
  bool closed_within(int ms) { return c_.closed_within(ms); }
  ScriptClient& raw() { return c_; }
  std::string error;
  // The first failure inside a frame (after it the stream is out of step), "" while none.
  std::string lost;
  static constexpr int kFrameRestMs = 30000;

 private:
  ScriptClient c_;
};

std::vector<PushItem> split_items(const zqfix::Bytes& body);

// Logs in to the info server and returns the session number (0 on failure).
uint32_t info_login(ScriptClient& c, uint16_t port, const std::string& user);
