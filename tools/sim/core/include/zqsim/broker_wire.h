// Frames between the simulator's trader library and the broker back end: little-endian,
// u32 length of what follows, u16 type, u16 flags, u32 correlation id, payload. Header only
// and free of other project code, so that the trader library links nothing else.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zqwire {

enum Type : uint16_t { HELLO = 1, CALL = 2, RESULT = 3, REPLY = 4, NOTE = 5, BYE = 6, SESSION = 7 };
// Argument tags of a CALL; 6 stands for a null text pointer.
enum Tag : uint8_t { TEXT = 1, I32 = 2, F64 = 3, CHR = 4, REC = 5, NULLTEXT = 6 };
// lParam forms of a REPLY.
enum Form : uint8_t { F_NULL = 0, F_VALUE = 1, F_RECORD = 2, F_TEXT = 3, F_FILE = 4, F_LOGIN = 5,
                      F_FUNDS_FILE = 6, F_INT = 7, F_BROKER_NOTE = 8 };

constexpr uint16_t kProtocol = 1;
constexpr uint32_t kMaxFrame = 16u << 20;  // longer frames are refused
constexpr size_t kLoginHead = 32, kFundsHead = 136;
// Results of the resume call (slot 5 with the session token alone): 0 resumed; the broker no
// longer knows the session and asks for a new login; any other value refuses for good.
constexpr int32_t kResumeOk = 0, kResumeLoginAgain = 2, kResumeRefused = 1;

struct Out {
  std::string b;
  Out& u8(uint8_t v) { b.push_back(char(v)); return *this; }
  Out& u16(uint16_t v) { return raw(&v, 2); }
  Out& u32(uint32_t v) { return raw(&v, 4); }
  Out& i32(int32_t v) { return raw(&v, 4); }
  Out& i64(int64_t v) { return raw(&v, 8); }
  Out& f64(double v) { return raw(&v, 8); }
  Out& raw(const void* p, size_t n) { b.append(static_cast<const char*>(p), n); return *this; }
  Out& text(const std::string& s) { u16(uint16_t(s.size() > 65535 ? 65535 : s.size())); return raw(s.data(), s.size() > 65535 ? 65535 : s.size()); }
};

struct In {
  const uint8_t* p = nullptr;
  size_t n = 0, i = 0;
  bool ok = true;
  In() = default;
  In(const void* d, size_t len) : p(static_cast<const uint8_t*>(d)), n(len) {}
  bool need(size_t k) { if (!ok || n - i < k) { ok = false; return false; } return true; }
  template <class T> T get() { T v{}; if (need(sizeof v)) { std::memcpy(&v, p + i, sizeof v); i += sizeof v; } return v; }
  uint8_t u8() { return get<uint8_t>(); }
  uint16_t u16() { return get<uint16_t>(); }
  uint32_t u32() { return get<uint32_t>(); }
  int32_t i32() { return get<int32_t>(); }
  int64_t i64() { return get<int64_t>(); }
  double f64() { return get<double>(); }
  std::string bytes(size_t k) { if (!need(k)) return {}; std::string s(reinterpret_cast<const char*>(p + i), k); i += k; return s; }
  std::string text() { uint16_t k = u16(); return bytes(k); }
  std::string rest() { std::string s = ok ? std::string(reinterpret_cast<const char*>(p + i), n - i) : std::string(); i = n; return s; }
  bool end() const { return i == n; }
};

inline std::string frame(uint16_t type, uint32_t corr, const std::string& payload, uint16_t flags = 0) {
  Out o;
  o.u32(uint32_t(8 + payload.size())).u16(type).u16(flags).u32(corr);
  o.b += payload;
  return o.b;
}

// One decoded argument of a CALL.
struct Arg {
  uint8_t tag = 0;
  std::string s;   // text or record bytes
  int32_t i = 0;
  double d = 0;
  char c = 0;
};

inline bool decode_args(In& in, std::vector<Arg>& out) {
  uint8_t n = in.u8();
  for (uint8_t k = 0; k < n && in.ok; ++k) {
    Arg a;
    a.tag = in.u8();
    switch (a.tag) {
      case TEXT: case REC: a.s = in.text(); break;
      case I32: a.i = in.i32(); break;
      case F64: a.d = in.f64(); break;
      case CHR: a.c = char(in.u8()); break;
      case NULLTEXT: break;
      default: in.ok = false;
    }
    out.push_back(a);
  }
  return in.ok;
}

}  // namespace zqwire
