// --state: the broker's accounts and the server-message numbers survive a restart; snapshots
// hold no password text; broken snapshots are set aside with a message, never taken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/trader_harness.h"
#include "zqsim/simulator.h"

using simtest::Harness;
using simtest::Msg;
using simtest::i32_at;

namespace {

namespace fs = std::filesystem;

struct StateDir {
  std::string path;
  StateDir() {
    static int n = 0;
    path = (fs::temp_directory_path() / ("zq-state-" + std::to_string(getpid()) + "-" + std::to_string(++n))).string();
  }
  ~StateDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(path);
    std::ofstream(file(name), std::ios::binary) << text;
  }
};

zqsim::Config with_state(const std::string& dir) {
  zqsim::Config c = Harness::scripted_config();
  c.state_dir = dir;
  return c;
}

// The SHFE close-today volume of cu1707 that the maximum-volume query reports.
int close_today_volume(Harness& h) {
  const std::string rec = Harness::contract_record("SHFE", "cu1707");
  EXPECT_EQ(h.api().at<ZqQueryMaxOrderVolume>(14)("cu1707", rec.data(), 0, '1', '0', '1'), 0);
  for (const Msg& m : h.drain())
    if (m.data.size() == 40 && m.data[33] == '3') return i32_at(m.data, 36);
  return -1;
}

bool refused_login(Harness& h, const std::string& password) {
  h.login("00001234", password);
  for (const Msg& m : h.drain())
    if (m.kind == 9) return m.status == 1;
  return false;
}

TEST(BrokerState, RestartKeepsTheAccountAndTheMessageNumbers) {
  StateDir dir;
  {
    Harness h(with_state(dir.path));
    h.login_ok();
    std::string ref;
    ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 2, '0', '0', &ref), 0);
    EXPECT_EQ(ref, "1");
    h.drain();
    ASSERT_EQ(h.api().at<ZqChangePassword>(24)(0, "123456", "222222"), 0);
    EXPECT_EQ(h.next().lparam, 0);
    EXPECT_EQ(close_today_volume(h), 2);
    EXPECT_EQ(h.sim().command("push notice 第一条"), "OK 1");
  }
  const std::string snap = dir.read("account-00001234.txt");
  ASSERT_FALSE(snap.empty());
  EXPECT_EQ(snap.find("222222"), std::string::npos) << "a password in clear";
  EXPECT_EQ(snap.find("123456"), std::string::npos) << "a password in clear";
  EXPECT_EQ(snap.substr(snap.size() - 4), "end\n");
  {
    Harness h(with_state(dir.path));
    EXPECT_TRUE(refused_login(h, "123456"));
    h.finalize();
    h.login_ok("00001234", "222222");
    // Today's position, and the order references go on from where they were.
    EXPECT_EQ(close_today_volume(h), 2);
    std::string ref;
    ASSERT_EQ(h.order("SHFE", "cu1707", 46010, 1, '1', '3', &ref), 0);
    EXPECT_EQ(ref, "2");
    h.drain();
    EXPECT_EQ(close_today_volume(h), 1);
    EXPECT_EQ(h.sim().command("push notice 第二条"), "OK 2");
  }
  // A start that changes nothing writes nothing: every record read back gives the same text.
  const std::string second = dir.read("account-00001234.txt");
  { Harness idle(with_state(dir.path)); }
  EXPECT_EQ(dir.read("account-00001234.txt"), second);
  // A third start sees the close of the second.
  Harness h(with_state(dir.path));
  h.login_ok("00001234", "222222");
  EXPECT_EQ(close_today_volume(h), 1);
}

TEST(BrokerState, BrokenSnapshotsAreSetAsideAndTheAccountStartsAfresh) {
  // A snapshot as the back end writes it, to be broken in several ways.
  StateDir good;
  {
    Harness h(with_state(good.path));
    h.login_ok();
  }
  const std::string valid = good.read("account-00001234.txt");
  ASSERT_NE(valid.find("\nday\t"), std::string::npos);
  const size_t day_at = valid.find("\nday\t") + 5;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not a snapshot", "hello\n"},
      {"another account", "zqsim-account\t1\t00005678\nend\n"},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"bad number", valid.substr(0, day_at) + "2017x" + valid.substr(day_at + 8)},
      {"bad escape", valid.substr(0, day_at) + "\\q" + valid.substr(day_at)},
      {"unknown record", valid.substr(0, valid.size() - 4) + "mystery\t1\nend\n"},
      {"binary", std::string("\0\xff\x01zqsim", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDir dir;
    dir.write("account-00001234.txt", c.text);
    dir.write("messages.txt", c.text);
    {
      zqsim::Config cfg = with_state(dir.path);
      cfg.log_level = -1;
      zqsim::Simulator sim(cfg);
      sim.start();
      EXPECT_EQ(sim.command("push notice 新消息"), "OK 1");
      sim.stop();
    }
    EXPECT_EQ(dir.read("account-00001234.txt.broken"), c.text);
    EXPECT_EQ(dir.read("messages.txt.broken"), c.text);
  }
  // The account of a broken snapshot logs in with the world's password and gets its past.
  StateDir dir;
  dir.write("account-00001234.txt", valid.substr(0, valid.size() - 4));
  Harness h(with_state(dir.path));
  h.login_ok();
  EXPECT_FALSE(dir.read("account-00001234.txt.broken").empty());
  ASSERT_EQ(h.api().at<ZqQuerySettlementInfo>(11)("", 1, 0), 0);
  bool statement = false;
  for (const Msg& m : h.drain()) statement |= m.kind == 4 && m.status == 0;
  EXPECT_TRUE(statement);
}

TEST(BrokerState, AStateFolderThatIsAFileIsAClearError) {
  StateDir dir;
  dir.write("x", "not a folder");
  zqsim::Config cfg = with_state(dir.file("x"));
  try {
    zqsim::Simulator sim(cfg);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("state folder"), std::string::npos) << e.what();
  }
}

}  // namespace
