// zqsim: the local simulator of the terminal's servers, on loopback.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <iostream>
#include <string>
#include <thread>

#include "zqsim/simulator.h"

// Printed whole to stdout for --help or -h. Bad options get the single line of usage_error
// instead, which points to this text.
static const char* kHelp =
    "usage: zqsim [options]\n"
    "Runs the simulated quote/info server (with its extra identities), the relay, the proxy\n"
    "(SOCKS5, SOCKS4, HTTP CONNECT on one port) and the SNTP fake on loopback addresses.\n"
    "Without options: the built-in default world on the fixed ports, printed at start.\n"
    "\n"
    "  --world FILE          world description (default: the built-in default world)\n"
    "  --clock manual|fixed  manual: time moves only by 'advance'/'set-time' (default);\n"
    "                        fixed: starts at --start and runs at --speed x wall speed\n"
    "  --start \"YYYY-MM-DD HH:MM:SS\"  start time, Beijing time (default: RefDay 10:00:00)\n"
    "  --speed X             clock factor for --clock fixed (default 1.0)\n"
    "  --bind A[,A...]       loopback addresses of the info identities (default 127.0.0.1)\n"
    "  --ports auto|fixed|info=N,relay=N,proxy=N,sntp=N\n"
    "                        port plan (default fixed: info 13792, relay 13796, proxy 13797,\n"
    "                        sntp 13799; auto: chosen by the system)\n"
    "  --ready-file PATH     ini file written once every listener is bound ([Ports], [Process])\n"
    "  --control unix:PATH|tcp:PORT|stdin\n"
    "                        control channel, one command a line, replies OK ... or ERR ...\n"
    "                        (time, advance <ms> [coalesce|slots], set-time <t> [coalesce|slots],\n"
    "                        coalesce on|off, rule add <id> <rule>,\n"
    "                        rule del <id>, rule clear [peer], requests <peer> [code=<c>],\n"
    "                        violations [clear], info kick|send|close, relay mode <m>,\n"
    "                        push restart|notice|slow|kick|close|compress|code8 on|off,\n"
    "                        proxy set <k>=<v>, sntp mode|offset, hang <ms>,\n"
    "                        account mode ok|silent|noeol|close, account reply <code> <text>,\n"
    "                        ports, quit)\n"
    "  --content DIR         extra or overriding files served by codes 206/207\n"
    "                        (DIR/broker-<id>/NAME for one broker's files)\n"
    "  --rules FILE          initial rule table, one rule a line\n"
    "  --info-compress never|auto|always|alternate  WMC15 use on info replies (default auto)\n"
    "  --codetable-pass N    records per code-table pass (default 500)\n"
    "  --strict              violations make the exit code 3\n"
    "  --record FILE         write the request log on exit\n"
    "  --log error|info|debug  stderr log level (default info)\n"
    "  --seed N              overrides the world's seed (the price engine's random seed)\n"
    "  --push-compress none|zlib|lzw|alternate  push frame packing (default none)\n"
    "  --push-slot MS        publication slot (default 500)\n"
    "  --broker-market M     engine (default) or scripted: the market the broker matches against\n"
    "  --replay LIST         benchmark mode, e.g. quotes=20000,contracts=300,batch=64,latency=100,\n"
    "                        or a profile history=15000, board=320, login=full\n"
    "  --scale N             load factor of the benchmark profiles\n"
    "  --state DIR           broker accounts, ledgers and message numbers persist in DIR (text\n"
    "                        snapshots, reloaded at start; a broken one is set aside as .broken)\n"
    "  --help                this text\n"
    "Exit codes: 0 after quit or a signal, 2 bad options or world, 3 violations under --strict,\n"
    "4 a listener could not be bound.\n";

// Returns the exit code for bad options, so main can report and leave in one statement.
static int usage_error(const std::string& m) {
  std::fprintf(stderr, "zqsim: %s (see --help)\n", m.c_str());
  return 2;
}

// The order matters: options are read into the configuration, the simulator is built, signals are
// blocked, the listeners start, the control channel opens, and only then is the ready file
// written. The main thread then waits for a quit command or a signal, writes the request log and
// stops the simulator.
int main(int argc, char** argv) {
  zqsim::Config cfg;
  // Set before the options are read, so --ports and --broker-market can still change these two.
  cfg.fixed_ports = true;
  cfg.broker_market = "engine";  // a full run trades at the price engine's prices
  std::string ready, control, record, world_path;
  // Optional, so that --seed 0 is a real seed and differs from no --seed at all.
  std::optional<uint64_t> seed;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves the loop index past it. At the end of the arguments it
    // returns false and leaves the output alone.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Like --help, this option has no value, so it is handled before the line below that would
    // take the next argument as one.
    if (a == "--strict") {
      cfg.strict = true;
      continue;
    }
    // The prefix is tested first, so a stray word is refused without consuming its neighbour. An
    // unknown option that has a value gets past here and is refused at the end of the chain.
    if (a.rfind("--", 0) != 0 || !value(v)) return usage_error("unknown option or missing value: " + a);
    // Number conversions throw on bad text; catching per option lets the message name the option
    // concerned.
    try {
      if (a == "--world") world_path = v;
      else if (a == "--clock") {
        if (v != "manual" && v != "fixed") return usage_error("--clock must be manual or fixed");
        cfg.clock = v;
      } else if (a == "--start") {
        auto t = zqfix::parse_beijing(v);
        if (!t) return usage_error("--start needs \"YYYY-MM-DD HH:MM:SS\"");
        cfg.start = *t;
      } else if (a == "--speed") cfg.speed = std::stod(v);
      else if (a == "--bind") {
        // The given list replaces the default address instead of adding to it.
        cfg.bind.clear();
        size_t p = 0;
        // Splits at commas and skips empty pieces. For "a,b" the first round stores a and sets p
        // to 2, the second finds no comma, stores b and sets p to 4, past the length of 3, which
        // ends the loop.
        while (p <= v.size()) {
          size_t c = v.find(',', p);
          if (c == std::string::npos) c = v.size();
          if (c > p) cfg.bind.push_back(v.substr(p, c - p));
          p = c + 1;
        }
      } else if (a == "--ports") {
        if (v == "auto") cfg.fixed_ports = false;
        else if (v == "fixed") cfg.fixed_ports = true;
        else {
          // In "info=14000,relay=14001" the first comma is at 10, so the first entry is
          // "info=14000" and p moves on to 11. Ports that are not named keep their configured
          // values, and an entry without an equals sign or with an unknown key ends the program.
          size_t p = 0;
          while (p < v.size()) {
            size_t c = v.find(',', p);
            if (c == std::string::npos) c = v.size();
            std::string kv = v.substr(p, c - p);
            size_t eq = kv.find('=');
            if (eq == std::string::npos) return usage_error("bad --ports entry " + kv);
            uint16_t port = uint16_t(std::stoi(kv.substr(eq + 1)));
            std::string k = kv.substr(0, eq);
            if (k == "info") cfg.ports.info = port;
            else if (k == "relay") cfg.ports.relay = port;
            else if (k == "proxy") cfg.ports.proxy = port;
            else if (k == "sntp") cfg.ports.sntp = port;
            else if (k == "push") cfg.ports.push = port;
            else if (k == "broker") cfg.ports.broker = port;
            else if (k == "http") cfg.ports.http = port;
            else if (k == "account") cfg.ports.account = port;
            else return usage_error("unknown port key " + k);
            p = c + 1;
          }
          // Naming ports also selects the fixed plan, which undoes an earlier --ports auto.
          cfg.fixed_ports = true;
        }
      } else if (a == "--ready-file") ready = v;
      else if (a == "--control") control = v;
      else if (a == "--content") cfg.content_dir = v;
      else if (a == "--rules") cfg.rules_file = v;
      else if (a == "--info-compress") {
        if (v != "never" && v != "auto" && v != "always" && v != "alternate")
          return usage_error("--info-compress must be never, auto, always or alternate");
        cfg.info_compress = v;
      } else if (a == "--codetable-pass") cfg.codetable_pass = std::stoi(v);
      else if (a == "--record") record = v;
      else if (a == "--log") cfg.log_level = v == "error" ? 0 : v == "debug" ? 2 : 1;
      else if (a == "--seed") seed = std::stoull(v);
      else if (a == "--push-compress") {
        if (v != "none" && v != "zlib" && v != "lzw" && v != "alternate")
          return usage_error("--push-compress must be none, zlib, lzw or alternate");
        cfg.push_compress = v;
      } else if (a == "--broker-market") {
        if (v != "engine" && v != "scripted") return usage_error("--broker-market must be engine or scripted");
        cfg.broker_market = v;
      } else if (a == "--push-slot") {
        cfg.push_slot = std::stoi(v);
        if (cfg.push_slot < 10) return usage_error("--push-slot must be at least 10");
      } else if (a == "--scale") {
        cfg.scale = std::stoi(v);
        if (cfg.scale < 1) return usage_error("--scale must be at least 1");
      } else if (a == "--replay") cfg.replay = v;
      else if (a == "--state") cfg.state_dir = v;
      else return usage_error("unknown option " + a);
    } catch (const std::exception&) {
      return usage_error("bad value for " + a);
    }
  }
  // Declared outside the try block because the simulator has to live until the end of main.
  std::unique_ptr<zqsim::Simulator> sim;
  try {
    if (!world_path.empty()) cfg.world = zqfix::World::load(world_path);
    // Applied after the world file is loaded, so the option wins over the file's own seed. The
    // built-in world is created here only to carry the seed; with neither option cfg.world is left
    // as it was.
    if (seed) {
      if (!cfg.world) cfg.world = zqfix::World::builtin();
      cfg.world->seed = *seed;
    }
    // An exception up to this point means bad options or a bad world and gives 2, while a failing
    // start below gives 4.
    sim = std::make_unique<zqsim::Simulator>(cfg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqsim: %s\n", e.what());
    return 2;
  }
  // Signals are taken synchronously by the main thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before start, because new threads inherit the mask of the thread that creates them.
  // With the signals open in another thread, SIGINT or SIGTERM could end the process there by
  // default action, without the log and the orderly stop below.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    sim->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqsim: %s\n", e.what());
    return 4;
  }
  // Commands on stdin are read by a thread in this function; the other channel forms are handed to
  // open_control.
  bool use_stdin = control == "stdin";
  if (!control.empty() && !use_stdin) {
    // An empty string means success. On failure the simulator is already running, so it is stopped
    // before leaving.
    std::string err = sim->open_control(control);
    if (!err.empty()) {
      std::fprintf(stderr, "zqsim: %s\n", err.c_str());
      sim->stop();
      return 4;
    }
  }
  // Asked for after start, when ports chosen by the system are known.
  auto p = sim->ports();
  if (!ready.empty()) {
    // The file is built under a temporary name and renamed when complete, so a script that waits
    // for the final name does not read half of it.
    std::string tmp = ready + ".part";
    std::ofstream f(tmp);
    f << "[Ports]\r\nInfo=" << p.info << "\r\nPush=" << p.push << "\r\nHttp=" << p.http << "\r\nRelay=" << p.relay
      << "\r\nProxy=" << p.proxy << "\r\nSntp=" << p.sntp << "\r\nBroker=" << p.broker << "\r\nAccount=" << p.account
      << "\r\n[Process]\r\nPid=" << getpid() << "\r\nSimTime=" << zqfix::format_beijing(sim->now())
      << "\r\nWorld=" << sim->world().name << "/" << sim->world().ref_day << "\r\n";
    // Closing flushes the buffered text, so it has to come before the rename.
    f.close();
    std::rename(tmp.c_str(), ready.c_str());
  }
  std::string ids;
  for (auto& ip : sim->identities()) ids += (ids.empty() ? "" : ",") + ip;
  std::printf("zqsim: world %s, time %s\n", sim->world().name.c_str(), zqfix::format_beijing(sim->now()).c_str());
  std::printf("zqsim: info %s:%u  relay 127.0.0.1:%u  proxy 127.0.0.1:%u  sntp 127.0.0.1:%u (udp)\n", ids.c_str(),
              p.info, p.relay, p.proxy, p.sntp);
  // Stdout is block buffered when it goes to a pipe or file; without the flush the start lines
  // could stay unseen while the simulator runs.
  std::fflush(stdout);
  std::thread input;
  if (use_stdin) {
    // Each reply is flushed by std::endl, so a driving program can wait for it before sending the
    // next command. The end of input ends only this thread; the simulator runs on until a quit or
    // a signal.
    input = std::thread([&] {
      std::string line;
      while (!sim->quit_requested() && std::getline(std::cin, line)) std::cout << sim->command(line) << std::endl;
    });
    // The thread can be blocked in getline with no way to wake it for a join, and destroying a
    // thread object that is still joinable would terminate the process.
    input.detach();
  }
  // The wait is 200 million nanoseconds, a fifth of a second.
  timespec tick{0, 200 * 1000 * 1000};
  while (!sim->quit_requested()) {
    // sigtimedwait returns the signal number, or -1 when the time runs out. A signal ends the loop
    // at once, while a quit from the control channel is noticed at the next round, about 200 ms
    // later at most.
    if (sigtimedwait(&set, nullptr, &tick) > 0) break;
  }
  // Written after a quit or a signal only, one request a line with blanks between the fields; the
  // early error returns above leave no log.
  if (!record.empty()) {
    std::ofstream f(record);
    for (auto& r : sim->requests())
      f << r.n << ' ' << r.peer << ' ' << r.conn << ' ' << r.identity << ' ' << r.code << ' ' << r.sequence << '\n';
  }
  // Taken before stop, so the shutdown itself has no influence on the result.
  int rc = sim->exit_code();
  sim->stop();
  return rc;
}
