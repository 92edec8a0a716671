/*
 * Copies the records whole, then rewrites volume and amount in the copy as differences between
 * neighbours.
 */
#include "charts/trendcopy.h"

#include <cstring>

int CopyTrendRecordsAsIncrements(const STKPTR& /*contract*/, const TrendRecord* records, int n,
                                 TrendRecord* destination) {
    if (n <= 0 || !records || !destination) return 0;
    std::memmove(destination, records, static_cast<size_t>(n) * sizeof(TrendRecord));
    // Going backwards also works in place: totals 5, 8, 15 become 5, 3, 7, each predecessor being
    // read before it is rewritten.
    for (int i = n - 1; i >= 1; --i) {
        double dv = records[i].volume - records[i - 1].volume;
        double da = records[i].amount - records[i - 1].amount;
        destination[i].volume = dv > 0 ? dv : 0;
        destination[i].amount = da > 0 ? da : 0;
    }
    return n;
}
