/*
 * Builds repeatable bar series and answers the engine's data callback from memory. Rows of prices
 * pass through MakeBars, which adds dates, positions, open interest and amount; F8 feeds it eight
 * fixed rows and W15k a generated walk. FakeData serves such a series through GetHisDayData, while
 * the other slots give small fixed answers or none. Each slot goes through enter first, which logs
 * the call, runs the hook and then looks up the failure set, in that order. The log keeps growing
 * until a test clears it.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace formula_fixtures {
namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table directly; February of a leap year is the one
// exception to the table.
int DaysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && Leap(y) ? 29 : days[m - 1];
}

}  // namespace

std::vector<CALC_HISDATA> MakeBars(const std::vector<Ohlcv>& rows) {
    std::vector<CALC_HISDATA> bars(rows.size());
    int y = 2015, m = 1, d = 5;
    for (size_t i = 0; i < rows.size(); ++i) {
        CALC_HISDATA& b = bars[i];
        // Clears fields that are not set below as well as any padding, so that equal rows give
        // bytewise equal bars.
        std::memset(&b, 0, sizeof b);
        b.year = static_cast<uint16_t>(y);
        b.month = static_cast<uint8_t>(m);
        b.day = static_cast<uint8_t>(d);
        b.hour = 15;
        b.position = static_cast<int32_t>(i);
        b.open = rows[i].open;
        b.high = rows[i].high;
        b.low = rows[i].low;
        b.close = rows[i].close;
        b.volume = rows[i].volume;
        // Repeats every 97 bars, running from 10000 to 10000 + 96 * 3 = 10288.
        b.openInterest = 10000 + static_cast<double>(i % 97) * 3;
        // The first bar of F8 gives 100 * 10.0 * 10 = 10000.
        b.amount = rows[i].volume * rows[i].close * 10;
        // Steps through the calendar without skipping weekends. After 31 January the day becomes
        // 32, which is over 31, so the date turns to 1 February; after December the year moves on
        // too.
        if (++d > DaysIn(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    return bars;
}

// Each open equals the close before it. Tests quote these numbers directly, for example bar 2 and
// the last close of 15.0, so changing a row breaks them.
std::vector<CALC_HISDATA> F8() {
    return MakeBars({
        {10.0, 10.5, 9.5, 10.0, 100},
        {10.0, 11.2, 9.8, 11.0, 120},
        {11.0, 12.3, 10.9, 12.0, 150},
        {12.0, 12.1, 10.8, 11.0, 130},
        {11.0, 13.2, 10.9, 13.0, 170},
        {13.0, 14.4, 12.8, 14.0, 160},
        {14.0, 14.1, 11.7, 12.0, 180},
        {12.0, 15.3, 11.9, 15.0, 200},
    });
}

// Built once, on first use, and kept until the program ends, so the reference stays valid and
// later calls cost nothing.
const std::vector<CALC_HISDATA>& W15k() {
    static const std::vector<CALC_HISDATA> bars = [] {
        // One generator feeds all the draws in a fixed order: close, high, low, volume. Adding,
        // dropping or reordering a draw changes the rest of the series.
        Lcg rng(20150508);
        std::vector<Ohlcv> rows;
        rows.reserve(kW15kBars);
        double close = 3000;
        for (int i = 0; i < kW15kBars; ++i) {
            const double open = close;
            // Covers bars 5000 to 5039. These take no draws and leave close alone, so bar 5040
            // opens at the flat price.
            if (i >= kFlatStart && i < kFlatStart + kFlatLength) {
                rows.push_back({open, open, open, open, 50});
                continue;
            }
            // The step is a whole number from -20 to 19, as uniform() stays below 1: 0.5 gives 0
            // and 0.99 gives 19. The lower limit of 100 keeps prices positive, since a low is at
            // most 9 below.
            close = std::max(100.0, open + std::floor((rng.uniform() - 0.5) * 40));
            const double high = std::max(open, close) + std::floor(rng.uniform() * 10);
            const double low = std::min(open, close) - std::floor(rng.uniform() * 10);
            // Volumes run from 100 to 5099. The zero-volume bar makes no draw here, so moving it
            // would shift the later bars.
            const double volume = i == kZeroVolumeBar ? 0 : 100 + std::floor(rng.uniform() * 5000);
            rows.push_back({open, high, low, close, volume});
        }
        return MakeBars(rows);
    }();
    return bars;
}

// The call is logged before the hook runs, so a hook finds its own call in the log. The failure
// set is read after the hook, so a hook can make the very call it runs in fail. A null text is
// logged as an empty string.
bool FakeData::enter(int slot, std::vector<long long> args, const char* text) {
    calls.push_back(SlotCall{slot, std::move(args), text ? text : ""});
    if (hook) hook(slot);
    return failing.count(slot) == 0;
}

int32_t FakeData::GetMarketCount() { return enter(0, {}) ? 4 : 0; }
int32_t FakeData::GetMarketInfo(uint16_t mktCat, CALC_MARKETINFO* out) {
    if (!enter(1, {mktCat})) return 0;
    std::strcpy(out->name, "TEST");
    std::strcpy(out->shortName, "TST");
    // Only the low byte is kept: 0x0102 gives 2.
    out->index = mktCat & 0xFF;
    out->marketType = static_cast<uint8_t>(marketType);
    out->sessionStart = 540;
    out->sessionEnd = 900;
    return 1;
}
// Gives each index its own colour, counting down from white: index 1 gives 0x00FFFFFE.
uint32_t FakeData::GetSysColor(uint32_t index) { return enter(2, {index}) ? 0x00FFFFFF - index : 0; }
// Answers 0 whether or not the slot is told to fail, and leaves the array alone; enter is called
// for the log and the hook.
int32_t FakeData::GetCode(uint8_t mkt, CALC_CODEINFO*, int32_t capacity) { return enter(3, {mkt, capacity}) ? 0 : 0; }
int32_t FakeData::GetSerial(uint8_t mkt, const char* code) { return enter(4, {mkt}, code) ? 1 : 0; }
int32_t FakeData::GetName(uint8_t mkt, const char* code, char out[21]) {
    if (!enter(5, {mkt}, code)) return 0;
    std::strcpy(out, "NAME");
    return 1;
}
int32_t FakeData::GetSysBlockCount(uint8_t mkt) { return enter(6, {mkt}) ? 0 : 0; }
int32_t FakeData::GetSysBlock(uint8_t mkt, CALC_BLOCKINFO*, int32_t capacity) { return enter(7, {mkt, capacity}) ? 0 : 0; }
int32_t FakeData::GetBlockContent(uint16_t blockId, uint32_t*, int32_t capacity) {
    return enter(8, {blockId, capacity}) ? 0 : 0;
}
int32_t FakeData::GetHisDayData(uint16_t mkt, const char* code, uint16_t period, uint32_t date, CALC_HISDATA* arr,
                                int32_t* count, intptr_t capacity, intptr_t unused, uint8_t exRightsMode) {
    // A failing fetch returns before the array or the count is written.
    if (!enter(9, {mkt, period, date, static_cast<long long>(capacity), static_cast<long long>(unused), exRightsMode},
               code))
        return 0;
    int n;
    // A producer takes precedence over the stored bars and reports how many it wrote.
    if (producer) {
        n = producer(arr, static_cast<int>(capacity));
    } else {
        // A short buffer gets the oldest bars: with 15,000 bars and a capacity of 8, the first
        // eight.
        n = static_cast<int>(std::min<size_t>(bars.size(), static_cast<size_t>(capacity)));
        if (n) std::memcpy(arr, bars.data(), static_cast<size_t>(n) * sizeof(CALC_HISDATA));
    }
    *count = n;
    // An empty series is still a success, with a count of 0; only the failure set makes this slot
    // answer 0.
    return 1;
}
int32_t FakeData::GetHisZLData(uint16_t mkt, const char* code, uint16_t period, uint32_t, void*, int32_t*, intptr_t,
                               intptr_t) {
    // The result of enter is dropped because the answer is 0 either way; the count is not written.
    enter(10, {mkt, period}, code);
    return 0;
}
// Reports success without writing to the record, so the caller keeps whatever it held before.
int32_t FakeData::GetReportData(uint8_t mkt, const char* code, CALC_REPORTDATA*) { return enter(11, {mkt}, code) ? 1 : 0; }
int32_t FakeData::GetStockInfo(uint8_t mkt, const char* code, CALC_STOCKINFO*) { return enter(12, {mkt}, code) ? 1 : 0; }
int32_t FakeData::GetWeight(uint8_t mkt, const char* code, CALC_WEIGHT*, int32_t* count) {
    // Set before enter, so the count is 0 even when the slot fails, and already while the hook
    // runs.
    if (count) *count = 0;
    return enter(13, {mkt}, code) ? 1 : 0;
}
int32_t FakeData::GetDataDate(uint8_t mkt, uint64_t* out) {
    if (out) *out = 0;
    return enter(14, {mkt}) ? 1 : 0;
}
int32_t FakeData::GetMarketStatus(uint16_t mkt) { return enter(15, {mkt}) ? 1 : 0; }
int32_t FakeData::GetStkGruopName(uint8_t mkt, const char* code, char out[21], int32_t* cat) {
    if (out) out[0] = 0;
    if (cat) *cat = 0;
    return enter(16, {mkt}, code) ? 1 : 0;
}
int32_t FakeData::GetStkInfo(uint8_t mkt, const char* code, int32_t*, char*) { return enter(17, {mkt}, code) ? 0 : 0; }
int32_t FakeData::GetTotalMinute(uint16_t mktCat) { return enter(18, {mktCat}) ? 225 : 0; }
int32_t FakeData::GetCulMinute(uint16_t mktCat) { return enter(19, {mktCat}) ? 100 : 0; }
int32_t FakeData::TimeToPoint(uint16_t mktCat, int32_t hhmm) { return enter(20, {mktCat, hhmm}) ? 1 : 0; }
void FakeData::AlignData(const void*, int32_t firstCount, uint16_t stride, int32_t firstPeriod, void*,
                         int32_t secondCount, int32_t recLen, int32_t secondPeriod, intptr_t) {
    // Logs the counts, strides and periods but not the two buffers, which stay as they were. With
    // no return value, a failure setting has no effect here.
    enter(21, {firstCount, stride, firstPeriod, secondCount, recLen, secondPeriod});
}
int32_t FakeData::MarketIDConversion(uint16_t mkt) { return enter(22, {mkt}) ? 1 : 0; }
int32_t FakeData::IndexMarketIDConversion(int32_t code) { return enter(23, {code}) ? 0 : 0; }
int32_t FakeData::GetCodeInfo(const char* code, int32_t* mkt, char* codeOut32, int32_t* type) {
    if (!enter(24, {}, code)) return 0;
    if (mkt) *mkt = 1;
    if (codeOut32) std::strncpy(codeOut32, code, 31);
    // The same field that GetMarketInfo reports, so a test changes both answers by setting one
    // value.
    if (type) *type = marketType;
    return 1;
}
int32_t FakeData::IsContract(uint8_t mkt, const char* code, const char*) { return enter(25, {mkt}, code) ? 1 : 0; }
int32_t FakeData::GetStockType(uint8_t mkt, const char* code) { return enter(26, {mkt}, code) ? 1 : 0; }
int32_t FakeData::GetBondInfo(uint8_t mkt, const char* code, CALC_BONDINFO*) { return enter(27, {mkt}, code) ? 0 : 0; }
int32_t FakeData::QueryExtended(uint32_t type, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                intptr_t a6, intptr_t a7) {
    // The query type and the first two arguments are logged as numbers. A nonzero third argument
    // is read as a pointer to text and logged as such.
    if (!enter(28, {type, static_cast<long long>(a1), static_cast<long long>(a2)},
               a3 ? reinterpret_cast<const char*>(a3) : nullptr))
        return 0;
    (void)a5;
    (void)a6;
    (void)a7;
    // The one query with an answer: type 5 with a first argument of 1 writes the price decimals as
    // four bytes to the address in the fourth argument. Other queries are logged and get 0, the
    // same answer as a failure.
    if (type == 5 && a1 == 1 && a4) {
        const int32_t d = priceDecimals;
        std::memcpy(reinterpret_cast<void*>(a4), &d, 4);
        return 1;
    }
    return 0;
}

}  // namespace formula_fixtures
