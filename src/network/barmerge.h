// Merging the bars of a history reply (code 12) into a local bar file: converted to
// KLINE_REC, ordered, merged with what the file holds (at most kMergeKeptBars old bars kept)
// and stamped with the market's current time.
#pragma once
#include <cstddef>
#include <cstdint>

class TNormalClnt;

// A wire bar: 6-byte PackedTime48, then the 40 bytes of KLINE_REC offsets 4 to 43.
constexpr size_t kWireBarSize = 46;
// Old bars a merge keeps (the newest ones of a longer file).
constexpr int kMergeKeptBars = 15000;

// The merge itself is TNormalClnt::MergeKLineFile (network/normalclnt.h).
