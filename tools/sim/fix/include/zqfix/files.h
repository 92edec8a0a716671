// Writers of the terminal's local files from a world, the served content store, the
// installation tree, strict readers for tests and corruptors.
#pragma once
#include <map>
#include <string>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zqfix/bytes.h"
#include "zqfix/series.h"
#include "zqfix/world.h"

namespace zqfix {

constexpr size_t kMkinfoSize = 446218;
// The width in digits of the 代码 column that the installed Setting.ini gives the boards of
// option categories and of user blocks: the longest option code or extended name of a world
// fits it.
constexpr int kOptionCodeDigits = 16;

// Market information: the file image and the code-60 reply plaintext.
Bytes mkinfo_cfg(const World& w);
Bytes market_info_reply(const World& w);
void market_info_stamp(const World& w, uint8_t out[8]);

// Per-market tables of a trading day.
Bytes nametbl(const World& w, uint16_t market, int day, bool trailing_blanks = false);
Bytes nametble(const World& w, uint16_t market, int day);
Bytes ntblhead(const World& w, uint16_t market, int day);
Bytes real_zq(const World& w, uint16_t market, int day);
Bytes finance_zq(const World& w, uint16_t market, int day);

// Blocks: BlockType.idx, Block<t>.idx per type, <id>.dat per block. The futures ranking
// block (期货热点, all contracts of the exchanges' futures markets) has this number.
constexpr uint32_t kFuturesRankingBlock = 1000;
struct BlockSet {
  Bytes types;
  std::map<uint8_t, Bytes> indexes;
  std::map<uint32_t, Bytes> files;
};
BlockSet blocks(const World& w, int day);

// Bond reference files.
Bytes bonds_info(const World& w, int day);
Bytes bond_values(const World& w, uint16_t market, int day);  // one market's records
std::string change_factor_csv(const World& w, int day);         // GBK text
double conversion_factor(double coupon_pct, int per_year, int maturity, int delivery_yyyymm);

// The configuration files a login may refresh, as served (name, broker or -1).
struct ContentFile {
  std::string name;
  int broker = -1;
  Bytes data;
  uint32_t date = 0;  // YYYYMMDD, UTC modification time
  uint32_t hhmm = 0;
};
std::vector<ContentFile> served_files(const World& w);
// The modification time stamped on served and installed configuration files.
void served_stamp(const World& w, uint32_t& date, uint32_t& hhmm);

// Text files of the installation (GBK, CR LF).
struct Ports {
  uint16_t info = 13792, push = 13793, broker = 13795, relay = 13796, proxy = 13797, http = 13798,
           sntp = 13799, account = 13800;
};
std::string server_ini(const World& w, const Ports& p, const std::string& safe_pwd);
// The server manager's list (bin/SvrMgr.ini): one group with the simulator's info server.
std::string svrmgr_ini(const World& w, const Ports& p);
std::string setting_ini(const World& w, const Ports& p);
// The blank-separated names of the futures markets' blocks, for Setting.ini [Parameter] SysBlocks.
std::string futures_sys_blocks(const World& w);

// The system start page (cfg/zqpage0.ppg, version 17): one quote board over the futures
// markets' blocks (the tabs of SysBlocks), the board columns of a fresh board, showing the first
// contract of the first market; the title is the page's name in the page bar.
Bytes system_page(const World& w, int day, const std::string& title);
extern const char kSystemPageTitle[];

// A broker seat's statement keyword file (GBK, CR LF): form "keyword" or "table".
std::string clear_ini(const std::string& form);
// A broker seat's order-entry settings (Consign_<seat>.ini, CR LF): the least interval of the
// user's queries, and option exercise, which the simulator's broker carries out.
std::string consign_ini();
// The trade report's style sheet (bin/style.css) and the background of its equity chart
// (bin/images/Sample.bmp: 400 x 220, 24-bit, white with the axis levels and the axes).
std::string report_style_css();
Bytes report_sample_bmp();

struct InstallOptions {
  bool markets_only = false;  // cfg/mkinfo.cfg and data/ only
  bool user = true;           // create the user folder
  int day = 0;                // trading day of the tables; 0 = the world's reference day
  Ports ports;
  std::string safe_pwd;       // [Server] SafePwd text (the saved-password form); empty = none
  bool series = false;        // also the tick, trend and bar files of a few contracts per market
  SeriesOptions series_options;
  bool news = false;           // also data/info/news.ntl: the headlines of the HTTP fake's news pages
  uint16_t link_port = 0;      // cfg/usersetting.ini [Parameter] Linkport, the companion link's
                               // port; 0 = no such file (the program's own default)
};
// The files of the skins (res/skin/<layout>/<n>/, the default 1/1 among them), compiled in;
// each name is the path under res/skin ("1/0/skin.ini"), installed under bin/skin/. The skins
// of layout 1 serve layout 0 (the tool bar on the left) as well: their pictures fit either.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};
const std::vector<EmbeddedFile>& skin_files();
// The news index data\info\news.ntl: "zqni01" and a 92-byte entry per headline of the HTTP
// fake's news pages (the five days before the reference day, oldest first, types 1 to 3).
Bytes news_ntl(const World& w);
// Headline n (1 to 5, the n-th day before the reference day) of the simulated news service and
// the paragraphs of its article (GBK; "" for any other n). The futures headlines name the
// commodities that the installed news branches (cfg/NewsType.INI) look for.
std::string news_title(int n);
std::string news_article_text(int n);

// Writes the tree: bin/, cfg/, data/, user/ (and bin/skin/, the skins 1/0 and 1/1 and the
// same two as 0/0 and 0/1, with cfg/defui.ini naming the default 1/1). Returns the relative paths written.
std::vector<std::string> install(const World& w, const std::string& root, const InstallOptions& opt = {});

// An installation over a tree that is kept between runs. The tree's manifest (kInstallManifest
// at its top: one "<hash> <relative path>" line per file) records what the installer wrote
// last. A file that is missing is added; a file still equal to what the installer wrote last
// (or already equal to the new one) is replaced by the new one; a file that differs from both,
// which the user or the terminal changed, is kept as it is. The new tree is written beside the
// old one first and each file renamed into place, so a kill at any point leaves every file
// either old or new, and the next installation finishes the job.
extern const char kInstallManifest[];
struct InstallReport {
  std::vector<std::string> written;  // replaced or added
  std::vector<std::string> kept;     // changed since the last installation, left alone
};
InstallReport install_keeping(const World& w, const std::string& root, const InstallOptions& opt = {});
// The manifest's hash of a file's contents (64-bit FNV-1a).
uint64_t install_hash(const Bytes& data);

// File helpers: write whole files (creating folders), read them back, set modification times.
void write_file(const std::string& path, const Bytes& data);
void write_file(const std::string& path, const std::string& data);
bool read_file(const std::string& path, Bytes& out);
void set_mtime_utc(const std::string& path, uint32_t yyyymmdd, uint32_t hhmm);

// Broken variants of the files above (named cases for failure tests).
namespace corrupt {
void short_file(const std::string& path, size_t keep);   // cut to keep bytes
void truncate_tail(const std::string& path, size_t n);   // drop the last n bytes
void wrong_magic(const std::string& path);               // invert the first bytes
void mkinfo_count(const std::string& path, uint16_t count);
bool apply(const std::string& family, const std::string& cas, const std::string& in, const std::string& out);
}  // namespace corrupt

}  // namespace zqfix
