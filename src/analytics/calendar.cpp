// Contract calendar: last trading days of futures and option contracts by exchange group, and
// the day counts of the reference data (365-day years, no leap days).
#include <cctype>
#include <cstring>

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"
#include "public/workday.h"

namespace {

constexpr int kCalendarMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Every calendar walk ends after this many steps, whatever the holiday lists say.
constexpr int kMaxWalk = 800;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits of code[from, from + n) up to the first non-digit (and never past the end).
int ReadNumber(const char* code, size_t length, size_t from, size_t n) {
    // No digit at the start position gives 0; for "IF2403", two digits from 2 give 24 and two from
    // 4 give 3.
    int value = 0;
    for (size_t k = from; k < from + n && k < length && IsDigit(code[k]); ++k) value = value * 10 + (code[k] - '0');
    return value;
}

bool SameNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    // Equal length is required, so this matches whole words: "T" does not match "TF".
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Moves a caller's date in place along one market's trading days, with the market index resolved
// once at construction. NthFriday is static because it consults no market.
class Walker {
public:
    explicit Walker(uint16_t marketId) : market(FindMarketIndex(marketId)) {}

    bool Trading(const CDateTime& d) const { return g_WorkdayMgr.IsTradingDay(market, d); }

    // The n-th trading day of the month of d.
    void NthTradingDay(CDateTime& d, int n) const {
        // Stepping back to the last day of the previous month lets the first NextDay land on the
        // 1st, so the 1st itself can count.
        d.day = 1;
        d.PrevDay();
        int count = 0;
        for (int step = 0; step < kMaxWalk; ++step) {
            d.NextDay();
            if (Trading(d) && ++count >= n) return;
        }
    }
    // k trading days back from d (d itself not counted).
    void TradingDaysBack(CDateTime& d, int k) const {
        // The cap counts skipped non-trading days across all k rounds together, so a calendar
        // without trading days still ends the walk. From the 1st, k = 1 gives the last trading day
        // of the previous month.
        int steps = 0;
        for (int i = 0; i < k; ++i) {
            d.PrevDay();
            while (!Trading(d) && ++steps < kMaxWalk) d.PrevDay();
        }
    }
    // The n-th Friday of the month of d.
    static void NthFriday(CDateTime& d, int n) {
        d.day = 1;
        d.PrevDay();
        int count = 0;
        // Any 62 days hold at least eight Fridays, enough for the second or third asked for here.
        // If the 1st is a Saturday, the third Friday is the 21st.
        for (int step = 0; step < 62; ++step) {
            d.NextDay();
            if (d.DayOfWeek() == 5 && ++count >= n) return;
        }
    }
    void NextTradingDay(CDateTime& d) const {
        // A date that is already a trading day stays where it is.
        for (int step = 0; step < kMaxWalk && !Trading(d); ++step) d.NextDay();
    }

private:
    unsigned char market;
};

}  // namespace

bool IsValidPackedDate(PACKED_DATETIME d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && static_cast<int>(d.day) <= MonthLength(d.year, d.month) &&
           d.hour <= 23 && d.minute <= 59;
}

void AddOneMonth(PACKED_DATETIME& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 || date.minute > 59)
        return;
    int year = static_cast<int>(date.year);
    int month = static_cast<int>(date.month);
    if (month == 12) {
        month = 1;
        ++year;
    } else {
        ++month;
    }
    int day = static_cast<int>(date.day);
    const int length = MonthLength(year, month);
    // 31 January 2024 becomes 29 February, and a further call gives 29 March, since the original
    // day is not remembered.
    if (day > length) day = length;
    date = PACKED_DATETIME::Make(year, month, day, date.hour, date.minute);
}

// The digits of the code give the delivery month, the market id picks a rule group, and each rule
// then walks from the 1st of that month.
PACKED_DATETIME CommonCalculator::GetLastTradingDay(uint16_t marketId, const char* code, bool option) const {
    const PACKED_DATETIME none = PACKED_DATETIME::FromValue(0);
    if (!code) return none;
    const size_t length = strnlen(code, 64);
    size_t first = 0;
    while (first < length && !IsDigit(code[first])) ++first;
    if (first == length || first > 2) return none;

    CDateTime d;
    d.Clear();
    d.year = 2000 + ReadNumber(code, length, first, 2);
    d.month = ReadNumber(code, length, first + 2, 2);
    d.day = 1;

    const int group = marketId == 2000 || marketId == 2001   ? 2000
                      : marketId == 2100 || marketId == 2101 ? 2100
                      : marketId == 2200 || marketId == 2201 ? 2200
                      : marketId == 2300 || marketId == 2301 ? 2300
                                                             : 0;
    if (group == 0 || !d.IsValid()) return d.ToPacked();

    const Walker walk(marketId);
    const bool twoLetters = length >= 2;
    auto startsWith = [&](const char* product) {
        return twoLetters && std::toupper(static_cast<unsigned char>(code[0])) == product[0] &&
               std::toupper(static_cast<unsigned char>(code[1])) == product[1];
    };
    switch (group) {
        case 2000:
            if (option) {
                // From the 1st of the delivery month this lands on the fifth-last trading day of
                // the month before.
                walk.TradingDaysBack(d, 5);
            } else if (startsWith("FU")) {
                walk.TradingDaysBack(d, 1);
            } else {
                // The 15th itself, or the first trading day after it when the 15th is closed.
                d.day = 15;
                walk.NextTradingDay(d);
            }
            break;
        case 2100:
            if (option) {
                // NthTradingDay resets the day to 1, so only the month set here matters.
                d.PrevMonth();
                walk.NthTradingDay(d, 15);
            } else {
                walk.NthTradingDay(d, 10);
            }
            break;
        case 2200:
            if (option) {
                d.PrevMonth();
                walk.TradingDaysBack(d, 1);
            } else {
                walk.NthTradingDay(d, startsWith("TC") ? 5 : 10);
            }
            break;
        // Only group 2300 gets here, because group 0 has already returned.
        default: {
            std::string letters;
            GetLeadingLetters(code, letters);
            const bool bondFutures =
                !option && (SameNoCase(letters, "TF") || SameNoCase(letters, "T") || SameNoCase(letters, "TT"));
            Walker::NthFriday(d, bondFutures ? 2 : 3);
            walk.NextTradingDay(d);
            break;
        }
    }
    d.ClearTime();
    return d.ToPacked();
}

int CommonCalculator::DaysBetweenPacked(PACKED_DATETIME a, PACKED_DATETIME b) const {
    if (a.month < 1 || a.month > 12 || b.month < 1 || b.month > 12) return -1;
    if (a.year != b.year ? a.year > b.year : a.month != b.month ? a.month > b.month : a.day > b.day) return -1;
    int dayA = a.day, dayB = b.day;
    // Folding 29 February onto the 28th fits the 365-day year: 28 to 29 February is 0 days, and 29
    // February to 1 March is 28 + (1 - 28) = 1.
    if (a.month == 2 && dayA == 29) dayA = 28;
    if (b.month == 2 && dayB == 29) dayB = 28;
    if (dayA == 0 || dayA > kCalendarMonthDays[a.month - 1] || dayB == 0 || dayB > kCalendarMonthDays[b.month - 1]) return -1;
    // The running total is held in 16 bits; 89 years give 32485, close to the limit of 32767.
    int16_t days = static_cast<int16_t>(365 * (static_cast<int>(b.year) - static_cast<int>(a.year)));
    if (b.month > a.month) {
        for (unsigned m = a.month; m < b.month; ++m) days = static_cast<int16_t>(days + kCalendarMonthDays[m - 1]);
    } else {
        // When the later date has the earlier month, whole months are taken back: 15 December to
        // the next 10 January is 365 - 334 + (10 - 15) = 26.
        for (unsigned m = b.month; m < a.month; ++m) days = static_cast<int16_t>(days - kCalendarMonthDays[m - 1]);
    }
    days = static_cast<int16_t>(days + (dayB - dayA));
    return days;
}

int CommonCalculator::DaysBetween(uint32_t first, uint32_t second) const {
    const PACKED_DATETIME a = YmdToPacked(first);
    const PACKED_DATETIME b = YmdToPacked(second);
    // This test comes before any validity check, so two equal invalid dates give 0, not -1.
    if (a.Value() >= b.Value()) return 0;
    return static_cast<int16_t>(DaysBetweenPacked(a, b));
}
