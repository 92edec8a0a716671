// Market files beyond the series: real.zq (reference values of a day, or the state at a
// SimTime), ex-rights weights, sort reply files, the news index and the server-message files,
// and the corruptors of the series families.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zqfix/bytes.h"
#include "zqfix/price.h"

namespace zqfix {

// real.zq with the reference values of a trading day (previous close, settlement and open
// interest, limits); the running fields zero.
Bytes real_zq_reference(const World& w, uint16_t market, int day);
// real.zq as the market stands at t (the running values of every contract).
Bytes real_zq_at(const World& w, uint16_t market, SimTime t);

// The ex-rights records of a share (36 bytes each, ascending), from the world's events up to
// and including `day`; empty for instruments without events.
Bytes weight_records(const World& w, const Contract& c, int day);

// Sort and statistics records of a category (code 101), one per item in order (category 17:
// the two composite indexes first); the record size of a category, 0 when it is none.
size_t sort_record_size(int category);
Bytes sort_records(const PriceEngine& e, int category, const std::vector<std::pair<uint16_t, uint16_t>>& items, SimTime t);
// A sort reply file as the client stores it (the records without the leading category byte).
Bytes sort_reply_file(const World& w, int category, const std::vector<std::pair<uint16_t, uint16_t>>& items, SimTime t);

// The news index: "zqni01" and 92-byte entries (type x 2 plus flag, 8 bytes, key text 80).
struct NewsEntry {
  int type = 1;
  bool flag = false;
  std::string key;  // GBK
};
Bytes news_index(const std::vector<NewsEntry>& entries);

// SYSMSG.TMP / RTMSG.TMP: 234-byte ServerMessage records; `extra` bytes of a cut record appended.
struct ServerMessageRec {
  uint32_t number = 0;
  uint32_t stamp = 0;  // yyyymmddhh
  std::string title;   // GBK
  std::string path;
};
Bytes server_message_file(const std::vector<ServerMessageRec>& messages, size_t extra = 0);

// cfg\HisInfos.xml: the world's historical session tables (UTF-8 XML).
std::string his_infos_xml(const World& w);

// cfg\UserMarket.xml: the user-defined market tree of the block menu (UTF-8 XML): a branch
// with one leaf per futures market (the whole market), a branch with one leaf per futures
// product (the market's category), a separator, a mixed leaf of the copper and aluminium
// contracts, a branch with one block reference per deliverable-bond block of the treasury
// futures of trading day `day`, and a hidden leaf of every option market.
std::string user_market_xml(const World& w, int day);

// One contract's series files as they stand at t, under root/data/<short>/: .tk1, .nt2, .tr4,
// the .ot4 of the trading day before, the 1-, 5-, 60-minute and day bars of `days` trading
// days before and (intraday) the bars complete at t, the .wgt of a share with events, and the
// market's real.zq. Bar and weight files get t (UTC) as their modification time. Returns the
// number of files, or -1 when the contract is not listed at t.
int write_series_at(const World& w, const std::string& root, uint16_t market, const std::string& code, SimTime t,
                    int days);

// Broken variants of the series families. Families and cases:
//   tick:   yesterday (header of the day before), before-open (header time before the open),
//           ragged (size not a multiple), trend48 (a 48-byte trend record size)
//   trend:  yesterday, before-open, ragged, trend48
//   ot4:    fragment (49 + 52 x 3 + 1 bytes), short-header
//   bars:   year0 (a bar with year 0), unsorted, many (20,000 bars)
//   wgt:    trailing (a trailing fragment: 73 bytes give 2 records)
// Returns false for an unknown family or case.
bool corrupt_series(const std::string& family, const std::string& name, const Bytes& in, Bytes& out);
std::vector<std::string> corrupt_series_cases(const std::string& family);

}  // namespace zqfix
