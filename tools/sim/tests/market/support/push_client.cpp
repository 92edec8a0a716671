/*
 * Builds push frames by hand, sends them through a ScriptClient and takes the server's frames
 * apart again. An outgoing frame is a ten-byte head plus its body, handed to send_raw in one
 * piece. Incoming bytes go through read, which checks the head and unpacks the body; split_items
 * then cuts a body into typed items. error holds the latest read failure, while lost keeps the
 * first one that broke the framing.
 */
#include "support/push_client.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

using zqfix::Bytes;

namespace {

Bytes head(uint8_t code, size_t len) {
  Bytes h = {'&', code, 1, 0, 0, 0, 0, 0, 0, 0};
  zqfix::set_u16(&h[4], uint16_t(len));
  return h;
}

}  // namespace

bool PushClient::login(uint32_t session, const std::string& user) {
  Bytes b = head('g', 86);
  zqfix::put_u16(b, 1);
  zqfix::put_u32(b, session);
  zqfix::put_text(b, user, 16);
  // Pads with zeros to the ten bytes of head plus the 86 that the head announces.
  b.resize(96, 0);
  return c_.send_raw(b);
}

bool PushClient::subscribe2(uint8_t op, const std::vector<std::pair<uint16_t, std::string>>& items) {
  Bytes body;
  zqfix::put_u8(body, op);
  zqfix::put_u16(body, uint16_t(items.size()));
  body.resize(11, 0);
  for (auto& [m, code] : items) {
    zqfix::put_u16(body, m);
    zqfix::put_text(body, code, 21);
  }
  Bytes b = head(105, body.size());
  zqfix::put_bytes(b, body);
  return c_.send_raw(b);
}

bool PushClient::subscribe1(const std::vector<std::pair<uint16_t, uint16_t>>& items, uint16_t added) {
  // 256 slots of four bytes, then six bytes for the trailer: item 3 goes to offsets 12 and 14.
  Bytes body(1030, 0);
  for (size_t i = 0; i < items.size() && i < 256; ++i) {
    zqfix::set_u16(&body[4 * i], items[i].first);
    zqfix::set_u16(&body[4 * i + 2], items[i].second);
  }
  zqfix::set_u16(&body[1024], uint16_t(items.size()));
  zqfix::set_u16(&body[1026], added);
  Bytes b = head(100, body.size());
  zqfix::put_bytes(b, body);
  return c_.send_raw(b);
}

bool PushClient::keep_alive() { return c_.send_raw(head(1, 0)); }

bool PushClient::read(PushFrame& f, int timeout_ms) {
  uint8_t h[10];
  // The wait applies to the first byte; the rest of a frame that has begun follows. A frame
  // given up half-read leaves the stream out of step for good, so that wait is long: a loaded
  // machine can hold the server's loop for seconds.
  if (!c_.recv_exact(h, 1, timeout_ms)) {
    error = "no head";
    return false;
  }
  if (!c_.recv_exact(h + 1, 9, std::max(timeout_ms, kFrameRestMs))) {
    error = "short head";
    if (lost.empty()) lost = error;
    return false;
  }
  f.tag = h[0];
  f.code = h[1];
  f.flags = h[8];
  const uint16_t len = zqfix::get_u16(h + 4);
  if ((f.tag != '&' && f.tag != '#') || len > 8192 || h[3] >= h[2]) {
    error = "bad head";
    if (lost.empty()) lost = error;
    return false;
  }
  Bytes raw(len);
  // Once a head has come, its body follows: wait for it rather than lose the frame.
  if (len && !c_.recv_exact(raw.data(), len, std::max(timeout_ms, kFrameRestMs))) {
    error = "short body";
    if (lost.empty()) lost = error;
    return false;
  }
  f.method.clear();
  if (f.flags & 0x80) {
    // As the client does: LZW first, then zlib.
    if (wmc15_decode(raw, 16384, f.body) == 0) {
      f.method = "lzw";
    } else {
      uLongf n = 16384;
      f.body.assign(n, 0);
      if (uncompress(f.body.data(), &n, raw.data(), uLong(raw.size())) != Z_OK) {
        error = "unpack failed";
        // The frame has been consumed whole by now, so the stream is still in step and lost is
        // left alone.
        return false;
      }
      // uncompress has replaced the capacity in n with the real size.
      f.body.resize(n);
      f.method = "zlib";
    }
  } else {
    f.body = std::move(raw);
  }
  return true;
}

// Any failed read ends the loop, not just silence; error tells which it was.
std::vector<PushFrame> PushClient::drain(int quiet_ms) {
  std::vector<PushFrame> v;
  PushFrame f;
  while (read(f, quiet_ms)) v.push_back(f);
  return v;
}

std::vector<PushItem> split_items(const Bytes& body) {
  std::vector<PushItem> v;
  size_t off = 0;
  while (off + 2 <= body.size()) {
    const uint16_t h = zqfix::get_u16(&body[off]);
    // The upper ten bits are the length and the low six the type: 131 gives two bytes of type 3.
    const size_t len = h >> 6;
    PushItem it;
    it.type = h & 63;
    // A cut-off last item is dropped; the items before it are kept.
    if (off + 2 + len > body.size()) break;
    it.data.assign(body.begin() + long(off + 2), body.begin() + long(off + 2 + len));
    v.push_back(std::move(it));
    off += 2 + len;
  }
  return v;
}

uint32_t info_login(ScriptClient& c, uint16_t port, const std::string& user) {
  if (!c.connect("127.0.0.1", port)) return 0;
  if (!c.request(4, login_body_p2(8888, user, "demo", 50030002))) return 0;
  Packet p;
  // The session number fills offsets 9 to 12, hence the minimum of 13 bytes.
  if (!c.read(p) || p.code != 4 || p.body.size() < 13) return 0;
  return zqfix::get_u32(&p.body[9]);
}
