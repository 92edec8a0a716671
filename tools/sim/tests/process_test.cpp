// zqsim as a program: --help documents every option, a child started with automatic ports
// answers on its control channel and on its info port, and stops on quit by its own pid.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

#include "support/script_client.h"
#include "support/sim_sandbox.h"
#include "support/temp_dir.h"

namespace {

std::string run(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

TEST(Zqsim, HelpDocumentsEveryOption) {
  int rc = -1;
  std::string help = run(std::string(ZQSIM_BINARY) + " --help", &rc);
  EXPECT_EQ(rc, 0);
  for (const char* o : {"--world", "--seed", "--clock", "--start", "--speed", "--bind", "--ports", "--ready-file",
                        "--control", "--content", "--rules", "--info-compress", "--codetable-pass", "--strict",
                        "--record", "--log", "--push-compress", "--push-slot", "--scale", "--replay", "--state",
                        "--help"})
    EXPECT_NE(help.find(o), std::string::npos) << o;
  run(std::string(ZQSIM_BINARY) + " --clock sideways 2>/dev/null", &rc);
  EXPECT_EQ(rc, 2);
  run(std::string(ZQSIM_BINARY) + " --bind 10.0.0.1 --ports auto 2>/dev/null", &rc);
  EXPECT_EQ(rc, 4);  // only loopback addresses are bound
  run(std::string(ZQSIM_BINARY) + " --ports auto --state /dev/null/state 2>/dev/null", &rc);
  EXPECT_EQ(rc, 2);  // a state folder that cannot be made
}

// --state: the message numbers of one run go on in the next.
TEST(Zqsim, StateFolderCarriesOverARestart) {
  TempDir dir;
  const std::string state = dir.path() + "/simstate";
  for (const char* want : {"OK 1", "OK 2"}) {
    SimProcess p;
    ASSERT_TRUE(p.start(ZQSIM_BINARY, {"--state", state}));
    EXPECT_EQ(p.control("push notice restart"), want);
    EXPECT_EQ(p.stop(), 0);
  }
}

TEST(Zqsim, ChildProcessServesAndStops) {
  SimProcess p;
  ASSERT_TRUE(p.start(ZQSIM_BINARY, {"--strict"}));
  EXPECT_EQ(std::stoi(p.ready().at("Process.Pid")), p.pid());
  EXPECT_EQ(p.ready().at("Process.SimTime"), "2017-06-15 10:00:00");
  EXPECT_EQ(p.control("time"), "OK 2017-06-15 10:00:00");
  EXPECT_EQ(p.control("advance 60000"), "OK 2017-06-15 10:01:00");
  EXPECT_EQ(p.control("rule add r1 info code=70 -> refuse 6"), "OK r1");
  EXPECT_EQ(p.control("rule add r2 info code=70 ->"), "ERR a rule needs an action");
  ScriptClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", p.port("Info")));
  ASSERT_TRUE(c.request(70, zqfix::Bytes(4, 0)));
  Packet pk;
  ASSERT_TRUE(c.read(pk));
  EXPECT_EQ(pk.code, 2);
  EXPECT_EQ(pk.body[2], 6);
  EXPECT_EQ(p.control("violations"), "OK 0");
  ASSERT_TRUE(c.request(70, zqfix::Bytes(2, 0)));  // a wrong length: a violation under --strict
  ASSERT_TRUE(c.read(pk));
  EXPECT_EQ(p.control("violations").substr(0, 4), "OK 1");
  EXPECT_EQ(p.stop(), 3);
}

TEST(Zqsim, ListenersOfTwoInstancesNeverCollide) {
  SimProcess a, b;
  ASSERT_TRUE(a.start(ZQSIM_BINARY));
  ASSERT_TRUE(b.start(ZQSIM_BINARY));
  std::set<uint16_t> ports;
  for (auto* p : {&a, &b})
    for (const char* k : {"Info", "Relay", "Proxy", "Sntp"}) EXPECT_TRUE(ports.insert(p->port(k)).second) << k;
  EXPECT_EQ(a.stop(), 0);
  EXPECT_EQ(b.stop(), 0);
}

}  // namespace
