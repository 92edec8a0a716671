// Stand-in (see README.md): calculator type 0 as far as the charts use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "public/calchelpers.h"
#include "public/packedtime.h"

class CommonCalculator {
public:
    CommonCalculator() = default;
    virtual ~CommonCalculator() = default;
    CommonCalculator(const CommonCalculator&) = delete;
    CommonCalculator& operator=(const CommonCalculator&) = delete;

    int32_t ValueOrZero(int32_t value) const { return calc::ValueOrZero(value); }
    bool SplitString(const char* text, const char* separators, std::vector<std::string>& out) const {
        return calc::SplitString(text, separators, out);
    }
    // The last trading day of a contract of a market id from its code; 0 when unknown.
    PACKED_DATETIME GetLastTradingDay(uint16_t marketId, const char* code, bool option) const;
    // Days between two packed dates (365-day years); -1 when a date is invalid.
    int DaysBetweenPacked(PACKED_DATETIME first, PACKED_DATETIME second) const;
};

// yyyymmdd of a packed date.
inline uint32_t PackedToYmd(PACKED_DATETIME d) { return d.year * 10000u + d.month * 100u + d.day; }
