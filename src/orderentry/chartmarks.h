// The marks of the account's positions and working orders that a chart draws for its contract:
// from the trade session's stores while this program is logged in to trading, otherwise from
// the positions and orders a companion program reported over the local link. Both sources give
// records of the link's two layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marketdata/market.h"
#include "network/locallink.h"

class TradeSession;

// A price as the marks keep it: price x 1000 + 0.1, truncated; 0 when not finite, clamped to
// the 32-bit range.
int32_t ChartMarkPrice(double price);
// An order reference's leading digits (at most the 13 bytes of its field) as a number,
// saturated at INT32_MAX; 0 without digits.
int32_t ChartMarkReference(const char* field, size_t width);

// The chart's question: the positions of `contract` (at most positionCapacity records written
// into `positions`, each zeroed then filled) and its working orders whose code equals `code`,
// or `altCode` when that is not empty (ignoring case), appended to `orders` while it holds fewer
// than orderCapacity. Without a session or before its trade login the local link answers; an
// order from the link carries store index -1 (shown, never modified from the chart). A code
// that is not a tradable contract, or one of another contract, gives nothing. Returns the
// positions written.
int GetChartOrderMarks(const TradeSession* session, const char* code, const char* altCode,
                       LocalPositionRecord* positions, int positionCapacity, std::vector<LocalOrderRecord>* orders,
                       size_t orderCapacity, const STKPTR& contract);
