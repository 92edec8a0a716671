// A program built with the poster export loads the trader library by its seat name through the
// platform loader; the library finds PostMessageA in the program and its I/O thread posts the
// login replies to a hidden window, which receives them on its own thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "sim_trader.h"
#include "win/winapi.h"
#include "zq_trader_api.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

static auto* const kPostTestEnv = plat::test::installEnv();

TEST(TraderPosting, LoginRepliesArriveOnTheWindowThread) {
  zqsim::Simulator sim;
  sim.start();
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / ("zq-post-" + std::to_string(getpid()))).string();
  fs::create_directories(folder);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(folder.c_str()), 0);
  std::ofstream("RoroTrader.ini", std::ios::binary) << zqsim::roro_trader_ini(sim.ports().broker);

  // The seat's file name reaches the loader, which maps it to the .so in the program folder.
  win::HMODULE lib = win::LoadLibraryA("RoroTrader.dll");
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<ZqTradeInitialize>(win::GetProcAddress(lib, "TradeInitialize"));
  auto fin = reinterpret_cast<ZqTradeFinalize>(win::GetProcAddress(lib, "TradeFinalize"));
  auto dllfree = reinterpret_cast<ZqTraderDllFree>(win::GetProcAddress(lib, "TraderDllFree"));
  auto stats = reinterpret_cast<SimTraderGetStatsFn>(win::GetProcAddress(lib, "SimTrader_GetStats"));
  ASSERT_TRUE(init && fin && dllfree && stats);

  std::vector<plat::test::SpyMessage> log;
  std::vector<win::DWORD> threads;
  plat::test::MessageSpy spy(log, [&](const plat::test::SpyMessage& m) {
    threads.push_back(win::GetCurrentThreadId());
    if (m.msg == ZQ_TRADER_REPLY_MSG && (m.wParam & 0xffff) == 9 && m.lParam) {
      std::string path = reinterpret_cast<const char*>(m.lParam) + 32;
      for (char& c : path)
        if (c == '\\') c = '/';
      std::remove(path.c_str());
      dllfree(reinterpret_cast<void*>(m.lParam));
    }
  });
  ASSERT_EQ(init(spy.hwnd(), ZQ_TRADER_REPLY_MSG, 0, "00001234", "123456", "", "C:\\Consign.ini"), 0);
  ASSERT_TRUE(plat::test::pumpUntil([&] { return log.size() >= 2; }, 60000));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].msg, ZQ_TRADER_REPLY_MSG);
  EXPECT_EQ(log[0].wParam & 0xffff, 3u);
  EXPECT_EQ(log[1].wParam, 9u);
  EXPECT_NE(log[1].lParam, 0);
  for (win::DWORD t : threads) EXPECT_EQ(t, win::GetCurrentThreadId());
  fin();
  SimTraderStats st;
  stats(&st);
  EXPECT_EQ(st.posted, 2u);
  EXPECT_EQ(st.live, 0u);
  EXPECT_EQ(st.tempFilesLeft, 0u);
  ASSERT_EQ(chdir(old), 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
  sim.stop();
  EXPECT_TRUE(sim.violations().empty());
}

}  // namespace
