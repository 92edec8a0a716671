// CommonCalculator: calculator type 0, the base of the calculator family. It keeps no market
// data; its operations are shared text, price and matching helpers (the text helpers are the
// ones of public/calchelpers.h, reachable here as members).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "public/calchelpers.h"
#include "public/packedtime.h"

struct STKPTR;
struct IDS;

class CommonCalculator {
public:
    CommonCalculator() = default;
    virtual ~CommonCalculator() = default;
    CommonCalculator(const CommonCalculator&) = delete;
    CommonCalculator& operator=(const CommonCalculator&) = delete;

    // The no-value marker of quote records, 0x80000000.
    uint32_t NoValue() const { return m_noValue; }
    // The value, or 0 when its four bytes equal the no-value marker.
    int32_t ValueOrZero(int32_t value) const { return static_cast<uint32_t>(value) == m_noValue ? 0 : value; }

    bool SplitString(const char* text, const char* separators, std::vector<std::string>& out) const {
        return calc::SplitString(text, separators, out);
    }
    std::string ReplaceAll(std::string_view source, std::string_view search, std::string_view replacement) const {
        return calc::ReplaceAll(source, search, replacement);
    }
    bool ReplaceAllInBuffer(char* buffer, int expectedLength, int capacity, int* newLength, const char* search,
                            const char* replacement) const {
        return calc::ReplaceAllInBuffer(buffer, expectedLength, capacity, newLength, search, replacement);
    }
    bool GetLeadingLetters(const char* text, std::string& out) const { return calc::GetLeadingLetters(text, out); }
    std::string TrimZeros(std::string_view text) const { return calc::TrimZeros(text); }
    std::string MD5Hex(const void* bytes, size_t length) const { return calc::MD5Hex(bytes, length); }
    bool WildcardMatchN(const char* pattern, size_t patternLength, const char* text, size_t textLength,
                        bool ignoreCase) const {
        return calc::WildcardMatchN(pattern, patternLength, text, textLength, ignoreCase);
    }
    // Text first, pattern second; case-sensitive.
    bool WildcardMatch(const char* text, const char* pattern) const { return calc::WildcardMatch(text, pattern); }
    std::string ClipString(std::string_view text, int limit, int count, bool fromRight) const {
        return calc::ClipString(text, limit, count, fromRight);
    }

    // The raw last price of a contract, or its reference price when the last price is 0 or the
    // no-value marker; 0 when its market or contract does not exist.
    int32_t GetCurrentPrice(const STKPTR& stk) const;
    int32_t GetCurrentPriceOfRecord(const IDS* ids) const;
    // Whether the market of that id carries option categories (type codes 110, 111, 112).
    bool MarketHasOptions(uint16_t marketId) const;

    // ---- contract calendar (day counts use 365-day years) ----
    // The last trading day of a futures or option contract of a market id from its code (up
    // to two letters, then yy and mm); 0 for a null code, a code without digits or with more
    // than two bytes before its first digit. Markets outside the four exchange groups give the
    // 1st of the delivery month, an invalid month the unadjusted working date.
    PACKED_DATETIME GetLastTradingDay(uint16_t marketId, const char* code, bool option) const;
    // Days from the first yyyymmdd date to the second; 0 when the first is not earlier, -1
    // passed on from DaysBetweenPacked for an invalid date.
    int DaysBetween(uint32_t first, uint32_t second) const;
    // Days between two packed dates (time ignored); -1 when a date is invalid or the first is
    // later.
    int DaysBetweenPacked(PACKED_DATETIME first, PACKED_DATETIME second) const;

private:
    uint32_t m_noValue = calc::kNoValue;
};

// Moves a packed date to the same day of the next month (clamped to that month's length, leap
// Februaries included); a value with a month outside 1..12, a day outside 1..31, an hour above
// 23 or a minute above 59 is left unchanged.
void AddOneMonth(PACKED_DATETIME& date);

// yyyymmdd of a packed date and back (time 0).
inline uint32_t PackedToYmd(PACKED_DATETIME d) { return d.year * 10000u + d.month * 100u + d.day; }
inline PACKED_DATETIME YmdToPacked(uint32_t ymd) {
    return PACKED_DATETIME::Make(static_cast<int>(ymd / 10000), static_cast<int>(ymd % 10000 / 100),
                                 static_cast<int>(ymd % 100));
}
// Month 1..12, day 1..the month's length, hour at most 23, minute at most 59.
bool IsValidPackedDate(PACKED_DATETIME d);
