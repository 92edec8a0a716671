/*
 * Looks up an exact time in an ascending series by binary search and returns its index or -1. The
 * bar search and the plain-array search hand FindExact a small accessor, and the hinted search
 * tests one position before falling back to the bar search. Nothing is kept between calls, and
 * unsorted input gives unreliable answers.
 */
#include "marketdata/barsearch.h"

#include <cstring>

namespace {

// One binary search for both layouts: `at(i)` gives element i.
template <class At>
int FindExact(int count, uint32_t key, At at) {
    if (count <= 0) return -1;
    if (key < at(0) || key > at(count - 1)) return -1;
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint32_t v = at(mid);
        if (v == key) return mid;
        if (key < v) {
            hi = mid - 1;
            if (hi < 0 || key > at(hi)) return -1;  // between two neighbours
        } else {
            lo = mid + 1;
            if (lo >= count || key < at(lo)) return -1;
        }
    }
    return -1;
}

}  // namespace

int FindBarByTime(const KLINE_REC* bars, int count, uint32_t key) {
    if (!bars) return -1;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(bars);
    return FindExact(count, key, [base](int i) {
        uint32_t v;
        // KLINE_REC is only declared here, so bars are stepped by bytes: bar 2 starts at byte 96.
        memcpy(&v, base + static_cast<size_t>(i) * kKlineRecordSize, sizeof v);
        return v;
    });
}

int FindBarByTimeNear(const KLINE_REC* bars, int count, uint32_t key, int hint) {
    if (bars && hint >= 0 && hint < count) {
        const unsigned char* base = reinterpret_cast<const unsigned char*>(bars);
        auto at = [base](int i) {
            uint32_t v;
            memcpy(&v, base + static_cast<size_t>(i) * kKlineRecordSize, sizeof v);
            return v;
        };
        // If a neighbour has the same time, the hint is refused and the full search picks the
        // index.
        if (at(hint) == key && (hint == 0 || at(hint - 1) < key) && (hint == count - 1 || at(hint + 1) > key))
            return hint;
    }
    return FindBarByTime(bars, count, key);
}

int FindPackedTime(const uint32_t* times, int count, uint32_t key) {
    if (!times) return -1;
    return FindExact(count, key, [times](int i) { return times[i]; });
}
