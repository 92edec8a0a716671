// Several sessions of one account: every order return and trade reaches each of them, the
// ones made at once inside an insert's or a cancel's answer as well as the fills of a later
// slot; a session of another account hears nothing of them. One session is the trader
// library, the other a plain connection that speaks the broker's frames itself.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/trader_harness.h"
#include "zqsim/broker_wire.h"

using simtest::Harness;
using simtest::Msg;
using simtest::shape;

namespace {

int64_t SessionsNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A second session over its own connection to the broker.
class SessionsWire {
public:
  struct Rep {
    int kind = 0, status = 0;
    std::string data;
  };

  explicit SessionsWire(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ADD_FAILURE() << "cannot connect to the broker";
      return;
    }
    zqwire::Out h;
    h.u16(zqwire::kProtocol).u32(uint32_t(::getpid())).raw("wire", 4);
    Send(zqwire::frame(zqwire::HELLO, 0, h.b));
  }
  ~SessionsWire() {
    if (fd_ >= 0) ::close(fd_);
  }
  SessionsWire(const SessionsWire&) = delete;
  SessionsWire& operator=(const SessionsWire&) = delete;

  // Logs in (the call's result) and takes the login's replies.
  int Login(const std::string& account, const std::string& password) {
    zqwire::Out a;
    a.u8(zqwire::I32).i32(0x0400 + 1600).u8(zqwire::I32).i32(0);
    a.u8(zqwire::TEXT).text(account).u8(zqwire::TEXT).text(password);
    a.u8(zqwire::TEXT).text("").u8(zqwire::TEXT).text("C:\\user\\Consign.ini").u8(zqwire::I32).i32(0);
    const int r = Call(5, 7, a.b);
    // The login ends with its reply 9.
    Until([&] {
      for (const Rep& x : replies_)
        if (x.kind == 9) return true;
      return false;
    });
    replies_.clear();
    return r;
  }
  // An order: code on the exchange, price, volume, direction and offset (speculation, limit).
  int Insert(const std::string& exchange, const std::string& code, double price, int volume, char dir, char offset) {
    zqwire::Out a;
    a.u8(zqwire::TEXT).text(code).u8(zqwire::REC).text(Harness::contract_record(exchange, code));
    a.u8(zqwire::F64).f64(price).u8(zqwire::I32).i32(volume);
    for (char c : {dir, offset, '1', '2'}) a.u8(zqwire::CHR).u8(uint8_t(c));
    a.u8(zqwire::TEXT).text("wire");
    return Call(15, 9, a.b);
  }
  // A cancel of the order whose return record is given.
  int Cancel(const std::string& orderRecord) {
    zqwire::Out a;
    a.u8(zqwire::REC).text(orderRecord).u8(zqwire::TEXT).text("wire");
    return Call(16, 2, a.b);
  }
  // Reads until `count` order, trade or exercise returns have come (a minute at most); the
  // returns read so far, taken (the other replies are left out).
  std::vector<Rep> Take(size_t count) {
    Until([&] { return Returns() >= count; });
    return TakeReturns();
  }
  // The returns that come within ms.
  std::vector<Rep> TakeFor(int ms) {
    const int64_t end = SessionsNowMs() + ms;
    while (SessionsNowMs() < end) ReadSome(10);
    return TakeReturns();
  }

private:
  static bool IsReturn(const Rep& r) { return r.kind == 21 || r.kind == 22 || r.kind == 48; }
  size_t Returns() const {
    size_t n = 0;
    for (const Rep& r : replies_) n += IsReturn(r);
    return n;
  }
  std::vector<Rep> TakeReturns() {
    std::vector<Rep> out;
    for (const Rep& r : replies_)
      if (IsReturn(r)) out.push_back(r);
    replies_.clear();
    return out;
  }
  void Send(const std::string& bytes) {
    if (fd_ < 0 || ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
      ADD_FAILURE() << "cannot send to the broker";
  }
  int Call(uint16_t slot, uint8_t argc, const std::string& args) {
    zqwire::Out o;
    o.u16(slot).u8(argc);
    o.b += args;
    const uint32_t corr = ++corr_;
    Send(zqwire::frame(zqwire::CALL, corr, o.b));
    result_corr_ = 0;
    Until([&] { return result_corr_ == corr; });
    return result_corr_ == corr ? result_ : -100;
  }
  template <class Cond> void Until(Cond cond) {
    const int64_t end = SessionsNowMs() + 60000;
    while (!cond() && SessionsNowMs() < end && fd_ >= 0) ReadSome(100);
  }
  // One read of what is there (waits up to ms for it), its whole frames decoded.
  void ReadSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    in_.append(buffer, size_t(n));
    while (in_.size() >= 4) {
      uint32_t length;
      std::memcpy(&length, in_.data(), 4);
      if (in_.size() < 4 + size_t(length)) break;
      zqwire::In f(in_.data() + 4, length);
      const uint16_t type = f.u16();
      f.u16();
      const uint32_t corr = f.u32();
      if (type == zqwire::RESULT) {
        result_ = f.i32();
        result_corr_ = corr;
      } else if (type == zqwire::REPLY) {
        Rep r;
        r.kind = f.u16();
        r.status = f.u16();
        f.u8();
        r.data = f.rest();
        replies_.push_back(r);
      }
      in_.erase(0, 4 + size_t(length));
    }
  }

  int fd_ = -1;
  uint32_t corr_ = 0, result_corr_ = 0;
  int result_ = 0;
  std::string in_;
  std::vector<Rep> replies_;
};

std::string SessionsShape(const std::vector<SessionsWire::Rep>& reps) {
  std::string out;
  for (const SessionsWire::Rep& r : reps) out += (out.empty() ? "" : " ") + std::to_string(r.kind);
  return out;
}
std::string SessionsShape(const std::vector<Msg>& msgs) {
  std::string out;
  for (const Msg& m : msgs) out += (out.empty() ? "" : " ") + std::to_string(m.kind);
  return out;
}
char SessionsStatus(const std::string& orderRecord) { return orderRecord.size() > 166 ? orderRecord[166] : '?'; }

TEST(TraderSessions, EveryReturnReachesEverySessionOfTheAccount) {
  Harness h;
  h.login_ok();
  SessionsWire wire(h.sim().ports().broker);
  ASSERT_EQ(wire.Login("00001234", "123456"), 0);
  SessionsWire stranger(h.sim().ports().broker);
  ASSERT_EQ(stranger.Login("00005678", "888888"), 0);
  h.drain();

  // The library's insert fills at once, inside the insert's answer: the other session gets
  // the same order returns and the same trade.
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  const std::vector<Msg> own = h.drain();
  ASSERT_EQ(SessionsShape(own), "21 21 21 22");
  const std::vector<SessionsWire::Rep> told = wire.Take(own.size());
  ASSERT_EQ(SessionsShape(told), "21 21 21 22");
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(told[i].data, own[i].data) << i;
  EXPECT_EQ(SessionsStatus(told[2].data), '0');

  // The plain session's insert, filled at once too: the library is told of it.
  ASSERT_EQ(wire.Insert("SHFE", "cu1707", 45990, 1, '1', '3'), 0);
  const std::vector<SessionsWire::Rep> wireOwn = wire.Take(4);
  ASSERT_EQ(SessionsShape(wireOwn), "21 21 21 22");
  std::vector<Msg> heard;
  for (int i = 0; i < 4; ++i) heard.push_back(h.next(60000));
  ASSERT_EQ(SessionsShape(heard), "21 21 21 22");
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].data, wireOwn[i].data) << i;

  // An order that rests, cancelled by the other session: both hear the acceptance and both
  // hear the cancel.
  ASSERT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0'), 0);
  const std::vector<Msg> resting = h.drain();
  ASSERT_EQ(SessionsShape(resting), "21 21");
  ASSERT_EQ(SessionsShape(wire.Take(2)), "21 21");
  ASSERT_EQ(wire.Cancel(resting.back().data), 0);
  const std::vector<SessionsWire::Rep> cancelled = wire.Take(2);
  ASSERT_EQ(SessionsShape(cancelled), "21 21");
  EXPECT_EQ(SessionsStatus(cancelled[1].data), '5');
  std::vector<Msg> cancelHeard;
  for (int i = 0; i < 2; ++i) cancelHeard.push_back(h.next(60000));
  ASSERT_EQ(SessionsShape(cancelHeard), "21 21");
  EXPECT_EQ(cancelHeard[1].data, cancelled[1].data);

  // One lot at once and one at the next slot: both sessions hear both fills.
  h.cmd("broker fill 00001234 partial:1");
  ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0'), 0);
  ASSERT_EQ(SessionsShape(h.drain()), "21 21 21 22");
  ASSERT_EQ(SessionsShape(wire.Take(4)), "21 21 21 22");
  h.sim().advance(500);
  EXPECT_EQ(SessionsShape(wire.Take(2)), "21 22");
  std::vector<Msg> slotHeard;
  for (int i = 0; i < 2; ++i) slotHeard.push_back(h.next(60000));
  EXPECT_EQ(SessionsShape(slotHeard), "21 22");

  // The other account's session heard none of it.
  EXPECT_EQ(SessionsShape(stranger.TakeFor(200)), "");
}

}  // namespace
