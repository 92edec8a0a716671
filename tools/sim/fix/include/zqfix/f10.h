// The F10 service's pages: the fundamentals of a contract by its kind (commodity, index and
// bond futures, options, shares, indexes, funds, bonds, continuous contracts), a few
// paragraphs per section, written from the world's own data: exchange, product, multiplier,
// tick, limits, trading hours, margin and fees, delivery and expiry, the listed months, the
// day's reference prices, a share's finance records and ex-rights events, a bond's coupons.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zqfix/world.h"

namespace zqfix {

struct F10Page {
  std::string title;  // GBK, at most four characters (the view's title cells show 8 bytes)
  std::string text;   // GBK, lines ending in CR LF
};

// The sections of a contract on a trading day. The terminal caches a futures market's pages
// per product (the folder of the code's first four characters), so the pages of a contract of
// a type-1 market describe its product and list its months rather than one month.
std::vector<F10Page> f10_pages(const World& w, const Contract& c, int day);

// F10Info.ini [MktMap]: market id and the service's market number of every market with pages.
const std::vector<std::pair<uint16_t, uint16_t>>& f10_markets();

}  // namespace zqfix
