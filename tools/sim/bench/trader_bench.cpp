// Benchmark (not a test): order round trips per second through the simulator's trader library
// on loopback: OrderInsert, its RESULT, then the order and trade replies posted and given back.
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sim_trader.h"
#include "zq_trader_api.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

// Guards trades, which the poster callback raises and the main thread waits on. The condition is
// checked under this lock, so a reply that arrives before the wait starts is still seen.
std::mutex mu;
std::condition_variable cv;
int trades = 0;
ZqTraderDllFree dll_free = nullptr;

int poster(void*, void*, uint32_t, uintptr_t w, intptr_t l) {
  int kind = int(w & 0xffff), status = int(w >> 16);
  // Kinds 2, 3, 30 and a successful 14 are not handed to dll_free; the broker sends 30 and a
  // successful 14 as plain numbers, so l is no pointer there. Other kinds with a non-zero l give
  // back a block that the library owns.
  if (l && kind != 2 && kind != 3 && kind != 30 && !(kind == 14 && status == 0)) {
    if (kind == 9) {
      // A login reply holds a file path from byte 32 on. The path is copied out and the file
      // removed before the record is freed.
      std::string path = reinterpret_cast<const char*>(l) + 32;
      for (char& c : path)
        if (c == '\\') c = '/';
      std::remove(path.c_str());
    }
    dll_free(reinterpret_cast<void*>(l));
  }
  std::lock_guard<std::mutex> g(mu);
  // Counted are trades (22), the login reply (9) and refused inserts (6). A refusal counts as
  // well, so that the loop in main does not wait forever for a trade that cannot come.
  if (kind == 22 || kind == 9 || kind == 6) ++trades;
  cv.notify_all();
  return 1;
}

void wait_count(int n) {
  std::unique_lock<std::mutex> g(mu);
  cv.wait(g, [&] { return trades >= n; });
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  zqsim::Config cfg;
  cfg.broker_market = "scripted";
  zqsim::Simulator sim(cfg);
  sim.start();
  sim.command("broker fill 00001234 full");
  std::string folder = (std::filesystem::temp_directory_path() / ("zq-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  if (chdir(folder.c_str()) != 0) return 1;
  std::ofstream("RoroTrader.ini") << zqsim::roro_trader_ini(sim.ports().broker);
  void* dl = dlopen(ZQ_TRADER_DIR "/RoroTrader.so", RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  // The poster frees through this pointer, so it has to be set before the poster is registered and
  // TradeInitialize brings the first reply.
  dll_free = reinterpret_cast<ZqTraderDllFree>(dlsym(dl, "TraderDllFree"));
  reinterpret_cast<SimTraderSetPosterFn>(dlsym(dl, "SimTrader_SetPoster"))(poster, nullptr);
  auto init = reinterpret_cast<ZqTradeInitialize>(dlsym(dl, "TradeInitialize"));
  auto insert = reinterpret_cast<ZqOrderInsert>(dlsym(dl, "OrderInsert"));
  auto fin = reinterpret_cast<ZqTradeFinalize>(dlsym(dl, "TradeFinalize"));
  int r = init(nullptr, ZQ_TRADER_REPLY_MSG, 0, "00001234", "123456", "", "");
  if (r != 0) {
    std::fprintf(stderr, "TradeInitialize: %d\n", r);
    sim.stop();
    return 1;
  }
  wait_count(1);
  std::string rec(240, '\0');
  // The code is written at byte 8 of the exchange record because the broker refuses an insert
  // whose code argument differs from that field.
  std::memcpy(rec.data(), "DCE", 3);
  std::memcpy(rec.data() + 8, "m1709", 5);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    char ref[16] = {}, msg[1024] = "bench";
    // Buy to open, then sell to close, so that funds never run out.
    bool buy = i % 2 == 0;
    if (insert("m1709", rec.data(), buy ? 2751 : 2749, 1, buy ? '0' : '1', buy ? '0' : '1', '1', '2', ref, msg) != 0) {
      std::fprintf(stderr, "OrderInsert %d: %s\n", i, msg);
      return 1;
    }
    // The login has already counted one, so order i is finished when the count reaches 2 + i: the
    // first order waits for 2, the second for 3.
    wait_count(2 + i);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("trader round trips: %d in %.3f s = %.0f per second\n", n, s, n / s);
  fin();
  sim.stop();
  std::filesystem::remove_all(folder);
  return 0;
}
