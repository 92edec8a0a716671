// A scripted caller of the simulator's trader library: loads a built variant with dlopen,
// captures its replies through SimTrader_SetPoster, runs the simulator in-process with the
// manual clock, and works in a temporary program folder that holds RoroTrader.ini.
#pragma once
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim_trader.h"
#include "zq_trader_api.h"
#include "zqsim/simulator.h"

namespace simtest {

// One reply as the dispatcher would see it, with its buffer read and given back.
struct Msg {
  int kind = 0, status = 0;
  intptr_t lparam = 0;
  char form = 'n';     // n null, v value, r record, t text, f file, l login record, s funds file, i int
  std::string data;    // record bytes, text, or the file's content
  std::string path;    // file replies: the path handed out
};

// The entry points of a loaded library, by slot (null where not exported).
struct Api {
  void* dl = nullptr;
  void* slot[40] = {};
  SimTraderGetStatsFn stats = nullptr;
  SimTraderResetStatsFn reset = nullptr;
  SimTraderSetPosterFn set_poster = nullptr;
  template <class F> F at(int i) const { return reinterpret_cast<F>(slot[i]); }
};
// dlopen of <dir>/<file>; every library stays loaded for the life of the process.
const Api& load_api(const std::string& file = "RoroTrader.so");

class Harness {
 public:
  // Most cases script the book by hand: the flat scripted book (also the Config default).
  static zqsim::Config scripted_config() {
    zqsim::Config c;
    c.broker_market = "scripted";
    return c;
  }
  explicit Harness(zqsim::Config cfg = scripted_config(), const std::string& ini_extra = "");
  ~Harness();
  zqsim::Simulator& sim() { return *sim_; }
  const Api& api() const { return *api_; }
  std::string cmd(const std::string& line);  // control command; fails the test on ERR

  // Waits up to ms for the next reply; a Msg of kind -1 on time-out. Buffers are given back and
  // files deleted unless keep is set (then the caller owns them).
  Msg next(int ms = 3000, bool keep = false);
  // Replies until the end of a list of kind (a null lParam with status 0), inclusive.
  std::vector<Msg> until_end(int kind, int ms = 5000);
  std::vector<Msg> drain(int quiet_ms = 150);
  size_t pending();

  int login(const std::string& account = "00001234", const std::string& password = "123456", int server = 0);
  // Logs in and consumes the replies 3 and 9.
  void login_ok(const std::string& account = "00001234", const std::string& password = "123456");
  void finalize();
  std::string trade_date();

  // A contract-table record with the exchange id and the code, as the terminal passes it.
  static std::string contract_record(const std::string& exchange, const std::string& code);
  int order(const std::string& exchange, const std::string& code, double price, int volume, char dir, char offset,
            std::string* ref = nullptr, std::string* msg = nullptr, char ptype = 0);

  static void free_buffer(intptr_t p);
  const std::string& folder() const { return folder_; }

 private:
  static int poster(void* ctx, void* hwnd, uint32_t msg, uintptr_t w, intptr_t l);
  Msg decode(int kind, int status, intptr_t l, bool keep);
  std::unique_ptr<zqsim::Simulator> sim_;
  const Api* api_;
  std::string folder_, old_cwd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<uintptr_t, intptr_t>> q_;
  bool finalized_ = false;
};

// A little-endian int or double at an offset of a record.
inline int i32_at(const std::string& d, size_t off) {
  int v = 0;
  if (off + 4 <= d.size()) std::memcpy(&v, d.data() + off, 4);
  return v;
}
inline double f64_at(const std::string& d, size_t off) {
  double v = 0;
  if (off + 8 <= d.size()) std::memcpy(&v, d.data() + off, 8);
  return v;
}

// "kind:status:form" per reply, runs of equal entries collapsed into one marked "*".
std::string shape(const std::vector<Msg>& msgs);

}  // namespace simtest
