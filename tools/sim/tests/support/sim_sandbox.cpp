/*
 * Runs the simulator for tests in two ways: in-process over a temporary installation tree, and as
 * a child process driven through a ready file and a Unix control socket. The sandbox starts its
 * simulator before it installs anything, because the installed files carry the ports that are
 * known only then. The child's ready file is polled at start and kept as a map for port look-ups;
 * each control command opens its own connection, and stopping begins with such a command. The day
 * crossing moves a manual clock in two steps, so that the code under test can react between them.
 */
#include "support/sim_sandbox.h"

#include <filesystem>
#include <fstream>

#include "zqsim/broker.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "zqfix/files.h"

// A clock mode set by the caller is kept and an empty one becomes manual; fixed ports are switched
// off whatever the caller asked.
SimSandbox::SimSandbox(zqsim::Config cfg) {
  cfg.fixed_ports = false;
  if (cfg.clock.empty()) cfg.clock = "manual";
  sim_ = std::make_unique<zqsim::Simulator>(cfg);
  sim_->start();
  zqfix::InstallOptions io;
  io.ports = sim_->ports();
  zqfix::install(sim_->world(), dir_.path(), io);
  install_trading();
}

// The trading side of the tree: the trader library's configuration for this simulator's broker,
// the two seats with their statement keyword files, and the built libraries in the program
// folder.
void SimSandbox::install_trading() {
  const std::string bin = dir_.path() + "/bin", cfg = dir_.path() + "/cfg";
  std::ofstream(bin + "/RoroTrader.ini", std::ios::binary) << zqsim::roro_trader_ini(sim_->ports().broker);
  std::ofstream(cfg + "/TraderSeat.ini", std::ios::binary) << zqsim::Broker::trader_seat_ini();
  std::ofstream(cfg + "/Clear_kw.ini", std::ios::binary) << zqsim::Broker::clear_ini("keyword");
  std::ofstream(cfg + "/Clear_tb.ini", std::ios::binary) << zqsim::Broker::clear_ini("table");
#ifdef ZQ_TRADER_DIR
  for (const char* lib : {"RoroTrader.so", "RoroTraderAlt.so", "RoroTraderMin.so", "RoroTraderV29.so",
                          "RoroTraderV31.so", "RoroTraderNo23.so", "ZaVidezo.so"}) {
    std::error_code ec;
    // The error code overload does not throw, so a link that cannot be made is passed over here
    // and shows up when the library is loaded.
    std::filesystem::create_symlink(std::string(ZQ_TRADER_DIR) + "/" + lib, bin + "/" + lib, ec);
  }
#endif
}

SimSandbox::~SimSandbox() { sim_->stop(); }

zqfix::SimTime SimSandbox::crossDay(const std::function<void()>& pump) { return CrossDay(*sim_, pump); }

zqfix::SimTime CrossDay(zqsim::Simulator& sim, const std::function<void()>& pump) {
  const zqfix::World& w = sim.world();
  const zqfix::SimTime now = sim.now();
  // The next evening of a trading day at or after now: the night session's new day starts there.
  const std::string today = zqfix::format_beijing(now).substr(0, 10);
  int day = zqfix::parse_date(today);
  zqfix::SimTime new_day = zqfix::sim_time_from_beijing(day, 20, 59, 0);
  // Steps to the first trading day whose 20:59:00 is still ahead. On a trading day at 14:00 that
  // is the same evening; at 20:59:00 exactly the test is no longer met and the search moves on to
  // the next trading day.
  while (!w.is_trading_day(day, 2000) || new_day <= now) {
    day = zqfix::add_days(day, 1);
    new_day = zqfix::sim_time_from_beijing(day, 20, 59, 0);
  }
  sim.advance(new_day + 500 - now);
  if (pump) pump();
  const zqfix::SimTime open = zqfix::sim_time_from_beijing(day, 21, 0, 0);
  // The rest of the way is measured from the simulator's own clock, after the pump has run, so the
  // second step lands on the open itself.
  sim.advance(open - sim.now());
  if (pump) pump();
  return open;
}

namespace {
constexpr std::chrono::seconds kStartWait{30}, kStopWait{30};
}  // namespace

SimProcess::~SimProcess() {
  if (pid_ > 0) stop();
}

static std::map<std::string, std::string> read_ini(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream f(path);
  std::string line, sec;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      // For "[Ports]" the bracket is found at 6, so five characters from 1 give "Ports"; a key
      // under it is stored as "Ports.key", the form port() looks up.
      sec = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[sec + "." + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

bool SimProcess::start(const std::string& binary, const std::vector<std::string>& extra) {
  std::string ready = dir_.path() + "/ready.ini", ctl = dir_.path() + "/zqsim.ctl";
  std::vector<std::string> args = {binary, "--ports", "auto", "--ready-file", ready, "--control", "unix:" + ctl,
                                   "--log", "error"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> av;
    // The pointers refer to strings built before the fork, which stay alive in the child until
    // execv replaces it.
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    execv(binary.c_str(), av.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  if (pid_ < 0) return false;
  // A sanitizer build on a loaded machine can take seconds to come up: a real-time deadline,
  // generous, ended early when the child exits.
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(ready.c_str(), R_OK) == 0) {
      ready_ = read_ini(ready);
      // A file seen before this key is written does not count as ready; the next round reads it
      // again.
      if (ready_.count("Process.Pid")) return true;
    }
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      // The child is already reaped, so its pid is forgotten and stop() cannot signal it. On a
      // time-out the pid stays set and the destructor still stops the child.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

uint16_t SimProcess::port(const std::string& key) const {
  auto it = ready_.find("Ports." + key);
  return it == ready_.end() ? 0 : uint16_t(std::stoi(it->second));
}

std::string SimProcess::control(const std::string& line) {
  std::string path = dir_.path() + "/zqsim.ctl";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return "";
  std::strcpy(sa.sun_path, path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(fd);
    return "";
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string msg = line + "\n";
  if (::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return "";
  }
  std::string reply;
  // Reads byte by byte up to the newline; a close or five silent seconds ends the reply early and
  // returns what has arrived.
  char c;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
  ::close(fd);
  return reply;
}

int SimProcess::stop() {
  if (pid_ <= 0) return -1;
  control("quit");
  int st = 0;
  // Real-time deadlines, generous: the exit of a sanitizer build includes its leak check.
  auto wait_for = [&](std::chrono::steady_clock::duration d) {
    const auto deadline = std::chrono::steady_clock::now() + d;
    do {
      if (waitpid(pid_, &st, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  };
  bool done = wait_for(kStopWait);
  if (!done) {
    kill(pid_, SIGTERM);
    done = wait_for(kStopWait);
  }
  if (!done) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &st, 0);
  }
  pid_ = -1;
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
