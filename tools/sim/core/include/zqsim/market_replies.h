// Replies of the info server that come from the simulated market: trends (10), tick details
// (11), bars (12), weights (18), ticks (20), one day's history trend (31) and the sort and
// statistics records (101). Each is a pure function of the price engine and the SimTime.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "zqfix/price.h"

namespace zqsim {

using zqfix::Bytes;
using zqfix::SimTime;

struct MarketReplyOptions {
  int history_bars = 0;  // > 0: every bar request is answered with up to so many bars (history=N)
  int board = 0;         // > 0: every sort reply carries so many records (board=N)
};

struct MarketReply {
  int code = 0;              // reply code; 2 = refusal
  std::vector<Bytes> parts;  // bodies of the parts
};

// The refusal body: bytes 0-1 zero, byte 2 the code, GBK text from byte 3 (NUL-terminated).
Bytes refusal_body(int code, const std::string& text);

// nullopt when `code` is not one of the market requests above.
std::optional<MarketReply> market_reply(const zqfix::PriceEngine& e, int code, const Bytes& body, SimTime now,
                                        const MarketReplyOptions& opt = {});

// Bytes of one sort record of a category for a contract (without the leading category byte),
// and the record size of a category (0: not a category).
size_t sort_record_size(int category);
Bytes sort_records(const zqfix::PriceEngine& e, int category, const std::vector<std::pair<uint16_t, uint16_t>>& items,
                   SimTime now);

// Splits records of `rec` bytes into parts of at most `room` bytes, each starting with `prefix`
// (and the first with `first_head` after it); at least one part.
std::vector<Bytes> split_records(const Bytes& prefix, const Bytes& first_head, const Bytes& records, size_t rec,
                                 size_t room = 8192);

}  // namespace zqsim
