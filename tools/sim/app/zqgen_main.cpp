// zqgen: command-line front end of the fixture writers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zqfix/files.h"
#include "zqfix/layout.h"
#include "zqfix/market_files.h"
#include "zqfix/wmc15.h"
#include "zqfix/world.h"
#include "zqsim/broker.h"

using namespace zqfix;

// Printed to stdout for help, and to stderr when the command is missing or unknown or some
// commands lack their arguments. The parser in main accepts an option of any name without checking
// it against this text, so a new option has to be added here by hand.
static const char* kUsage =
    "usage: zqgen <command> [options]\n"
    "  install --root R [--world W] [--day YYYY-MM-DD]   write the installation tree\n"
    "  market  --root R [--world W] [--day YYYY-MM-DD]   market files only (mkinfo.cfg, data/)\n"
    "          install and market: --series N writes the tick, trend and bar files of the\n"
    "          first N contracts of every market (default 2, 0 none), with the history\n"
    "          trends of the nine trading days before; install: --news 1 also\n"
    "          writes data/info/news.ntl with the headlines of the HTTP fake's news pages;\n"
    "          --ports-from F takes the servers' ports from a simulator's ready file ([Ports]),\n"
    "          --safe-pwd T writes T as the saved password, --keep-changed 1 installs over a\n"
    "          kept tree: files changed since the last installation (its manifest) stay\n"
    "  corrupt --family F --case C IN OUT                 write a broken variant of IN to OUT\n"
    "          cases: short, truncated, wrong-magic; family mkinfo also count0, count256\n"
    "          series families tick, trend (yesterday, before-open, ragged, trend48), ot4\n"
    "          (fragment, short-header), bars (year0, unsorted, many), wgt (trailing)\n"
    "  series  --root R --market ID --code C [--time \"YYYY-MM-DD HH:MM:SS\"] [--days N]\n"
    "          one contract's series files as they stand at a SimTime (Beijing time; default\n"
    "          the reference day 10:00): .tk1 .nt2 .tr4, the day before's .ot4, bars of N days\n"
    "          (default 20), .wgt, and the market's real.zq\n"
    "  wmc15 encode IN OUT [--limit N]                    WMC15-encode a file\n"
    "  listing [--world W] [--day YYYY-MM-DD] --market ID print a market's contracts\n"
    "  statement --account A --day YYYY-MM-DD [--out F]   the settlement statement of a settled\n"
    "          day of the broker's synthetic past (GBK, in the account's form)\n"
    "  clear-ini --form keyword|table [--out F]           the seat's statement keyword file\n"
    "  trader-ini --port P [--out F]                      the trader stand-in's RoroTrader.ini\n"
    "          for the broker on port P\n"
    "  seat-ini [--out F]                                 TraderSeat.ini with the two seats\n"
    "  consign-ini [--out F]                              a seat's Consign_*.ini (exercise on)\n"
    "  help                                               this text\n"
    "Without --world the built-in default world is used; --seed N overrides its seed and\n"
    "--scale N multiplies the option strikes.\n";

// The [Ports] of a simulator's ready file (Info=, Push=, ... one a line); false without them.
static bool read_ports(const std::string& path, Ports& p) {
  // The search is confined to the text from the [Ports] header up to the next line that begins
  // with a bracket, so an equal key in a later section is not picked up. Without a later section
  // the body runs to the end of the file.
  Bytes b;
  if (!read_file(path, b)) return false;
  const std::string text(b.begin(), b.end());
  const size_t at = text.find("[Ports]");
  if (at == std::string::npos) return false;
  const size_t end = text.find("\n[", at);
  const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const struct {
    const char* key;
    uint16_t Ports::*port;
  } keys[] = {{"Info", &Ports::info},   {"Push", &Ports::push},   {"Broker", &Ports::broker}, {"Relay", &Ports::relay},
              {"Proxy", &Ports::proxy}, {"Http", &Ports::http},   {"Sntp", &Ports::sntp},     {"Account", &Ports::account}};
  int found = 0;
  for (const auto& k : keys) {
    // The newline in front ties the key to the start of a line, so "Info=" is not found inside a
    // longer key. The first key matches too, because the header line stands before it. In
    // "\r\nInfo=13792\r\n" strtol starts after the equals sign and stops at the carriage return,
    // giving 13792.
    const std::string name = std::string("\n") + k.key + "=";
    const size_t v = body.find(name);
    if (v == std::string::npos) continue;
    const long n = std::strtol(body.c_str() + v + name.size(), nullptr, 10);
    // Text without a number reads as 0 and is skipped like an out-of-range value. The port then
    // keeps whatever the caller had in p.
    if (n <= 0 || n > 65535) continue;
    // The table holds pointers to members, so one loop fills the different fields of p.
    p.*k.port = static_cast<uint16_t>(n);
    ++found;
  }
  // One usable key is enough for success; the ports not found keep their earlier values, so p can
  // be a mix of both.
  return found > 0;
}

// The first argument is the command; the rest are sorted into named options and positional
// arguments, the world is built, and the branch of the command does the work and returns. Exit
// code 0 means done, 2 bad arguments, unreadable input or an exception, and 1 is kept for a
// statement that does not exist.
int main(int argc, char** argv) {
  // The count is tested first, so strcmp never gets the null pointer that ends argv.
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  std::map<std::string, std::string> opt;
  std::vector<std::string> pos;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // An option takes the next argument as its value whatever that looks like: "--news --root"
    // stores "--root" under news. A repeated option keeps its last value.
    if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      opt[a.substr(2)] = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "zqgen: %s needs a value\n", a.c_str());
      return 2;
    } else {
      pos.push_back(a);
    }
  }
  // std::stoi and its relatives throw on text that is no number or is out of range; the handler at
  // the end turns that into a message and exit code 2.
  try {
    // Options are tested with count before they are read, because operator[] on the map would
    // insert an empty entry. The world is built for every command, so a --world that fails to load
    // also stops commands that make no use of it.
    World w = opt.count("world") ? World::load(opt["world"]) : World::builtin();
    // Seed and scale come after loading, so they win over what the world file says.
    if (opt.count("seed")) w.seed = std::stoull(opt["seed"]);
    if (opt.count("scale")) w.scale_options(std::stoi(opt["scale"]));
    int day = 0;
    // Day 0 means that no day was given, so a parse result of 0 counts as a bad date. Further
    // down, listing replaces 0 by the reference day and statement refuses it.
    if (opt.count("day") && !(day = parse_date(opt["day"]))) {
      std::fprintf(stderr, "zqgen: bad --day\n");
      return 2;
    }
    if (cmd == "install" || cmd == "market") {
      if (!opt.count("root")) {
        std::fprintf(stderr, "zqgen: %s needs --root\n", cmd.c_str());
        return 2;
      }
      InstallOptions io;
      io.day = day;
      io.markets_only = cmd == "market";
      // atoi gives 0 for text without a number, so such a value switches the series files off, as
      // 0 or a negative number does.
      const int series = opt.count("series") ? std::atoi(opt["series"].c_str()) : 2;
      io.series = series > 0;
      io.series_options.contracts_per_market = series;
      // The trend chart's history recall reaches back ten days (today and nine before).
      io.series_options.trend_days = 9;
      io.news = opt.count("news") && opt["news"] != "0";
      // The ports are read before the installation starts, so a bad ready file ends the run with
      // the tree untouched.
      if (opt.count("ports-from") && !read_ports(opt["ports-from"], io.ports)) {
        std::fprintf(stderr, "zqgen: no [Ports] in %s\n", opt["ports-from"].c_str());
        return 2;
      }
      if (opt.count("safe-pwd")) io.safe_pwd = opt["safe-pwd"];
      // Only install honours this option; market goes on to the plain installation below.
      if (opt.count("keep-changed") && opt["keep-changed"] != "0" && !io.markets_only) {
        const InstallReport r = install_keeping(w, opt["root"], io);
        std::printf("%zu files written, %zu changed files kept under %s\n", r.written.size(), r.kept.size(),
                    opt["root"].c_str());
        return 0;
      }
      auto files = install(w, opt["root"], io);
      std::printf("%zu files written under %s\n", files.size(), opt["root"].c_str());
      return 0;
    }
    if (cmd == "corrupt") {
      if (pos.size() != 2 || !opt.count("family") || !opt.count("case")) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      const std::string fam = opt["family"];
      // These families are changed in memory, and OUT is written only once both the read and the
      // change have succeeded. The other families go to corrupt::apply, which gets the two paths
      // instead of bytes.
      if (fam == "tick" || fam == "trend" || fam == "ot4" || fam == "bars" || fam == "wgt") {
        Bytes in, out;
        if (!read_file(pos[0], in) || !corrupt_series(fam, opt["case"], in, out)) {
          std::fprintf(stderr, "zqgen: unknown case or unreadable input\n");
          return 2;
        }
        write_file(pos[1], out);
        return 0;
      }
      if (!corrupt::apply(opt["family"], opt["case"], pos[0], pos[1])) {
        std::fprintf(stderr, "zqgen: unknown case or unreadable input\n");
        return 2;
      }
      return 0;
    }
    if (cmd == "series") {
      if (!opt.count("root") || !opt.count("market") || !opt.count("code")) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      const uint16_t mid = uint16_t(std::stoi(opt["market"]));
      const Market* m = w.market(mid);
      if (!m) {
        std::fprintf(stderr, "zqgen: unknown market %u\n", unsigned(mid));
        return 2;
      }
      // Ten o'clock Beijing time on the world's reference day is used unless --time gives another
      // moment.
      SimTime t = sim_time_from_beijing(w.ref_day, 10, 0, 0);
      if (opt.count("time")) {
        auto parsed = parse_beijing(opt["time"]);
        if (!parsed) {
          std::fprintf(stderr, "zqgen: bad --time\n");
          return 2;
        }
        t = *parsed;
      }
      const int days = opt.count("days") ? std::stoi(opt["days"]) : 20;
      // A negative result means that the code is not listed at that time; otherwise it is the
      // number of files written.
      const int n = write_series_at(w, opt["root"], mid, opt["code"], t, days);
      if (n < 0) {
        std::fprintf(stderr, "zqgen: %s is not listed in market %u at that time\n", opt["code"].c_str(), unsigned(mid));
        return 2;
      }
      std::printf("%d files written under %s\n", n, opt["root"].c_str());
      return 0;
    }
    if (cmd == "wmc15") {
      // The word encode is itself a positional argument, so "wmc15 encode IN OUT" gives three of
      // them: pos[0] is the verb, pos[1] the input and pos[2] the output.
      if (pos.size() != 3 || pos[0] != "encode") {
        std::fputs(kUsage, stderr);
        return 2;
      }
      Bytes in;
      if (!read_file(pos[1], in)) {
        std::fprintf(stderr, "zqgen: cannot read %s\n", pos[1].c_str());
        return 2;
      }
      wmc15::Options o;
      if (opt.count("limit")) o.limit = uint32_t(std::stoul(opt["limit"]));
      write_file(pos[2], wmc15::encode(in, o));
      return 0;
    }
    // The three commands differ only in how they build the text; writing it to --out or stdout is
    // shared below.
    if (cmd == "trader-ini" || cmd == "seat-ini" || cmd == "consign-ini") {
      std::string text;
      if (cmd == "consign-ini") {
        text = zqsim::Broker::consign_ini();
      } else if (cmd == "trader-ini") {
        if (!opt.count("port")) {
          std::fprintf(stderr, "zqgen: trader-ini needs --port\n");
          return 2;
        }
        text = zqsim::roro_trader_ini(uint16_t(std::stoi(opt["port"])));
      } else {
        text = zqsim::Broker::trader_seat_ini();
      }
      if (opt.count("out")) write_file(opt["out"], Bytes(text.begin(), text.end()));
      else std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (cmd == "statement" || cmd == "clear-ini") {
      std::string text;
      if (cmd == "clear-ini") {
        std::string form = opt.count("form") ? opt["form"] : "keyword";
        if (form != "keyword" && form != "table") {
          std::fprintf(stderr, "zqgen: --form keyword|table\n");
          return 2;
        }
        text = zqsim::Broker::clear_ini(form);
      } else {
        if (!opt.count("account") || !day) {
          std::fprintf(stderr, "zqgen: statement needs --account and --day\n");
          return 2;
        }
        // The broker's state at the reference day's opening: its past is settled.
        zqsim::Broker::Host h;
        h.world = &w;
        SimTime t = sim_time_from_beijing(w.ref_day, 10, 0, 0);
        // The clock is frozen: the lambda holds its own copy of t and returns it on each call, so
        // the statement does not depend on the time of the run.
        h.now = [t] { return t; };
        zqsim::Broker b(h);
        text = b.statement(opt["account"], day);
        // Well-formed arguments without a matching statement give 1, so a script can tell this
        // case from a usage error.
        if (text.empty()) {
          std::fprintf(stderr, "zqgen: no statement of %s for that day\n", opt["account"].c_str());
          return 1;
        }
      }
      // The text is written as raw bytes by length, both to the file and to stdout, so GBK
      // characters and percent signs pass unchanged.
      if (opt.count("out")) write_file(opt["out"], Bytes(text.begin(), text.end()));
      else std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (cmd == "listing") {
      // Without --market the lookup yields an empty string, on which std::stoi throws, and the run
      // ends through the handler with exit code 2.
      uint16_t mid = uint16_t(std::stoi(opt["market"]));
      // Names are converted from GBK to UTF-8 for the output. The width of 20 in the format counts
      // bytes, so names with multi-byte characters get fewer visible blanks.
      for (auto& c : w.listing(mid, day ? day : w.ref_day))
        std::printf("%-20s %-20s %-20s %d\n", c.code.c_str(), gbk_to_utf8(c.name).c_str(),
                    gbk_to_utf8(c.ext_name).c_str(), c.last_day);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqgen: %s\n", e.what());
    return 2;
  }
  // Reached only when no branch above knew the command.
  std::fputs(kUsage, stderr);
  return 2;
}
