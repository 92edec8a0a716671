#include "charts/weights.h"

#include <cmath>
#include <cstring>

#include "marketdata/datafiles.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"

namespace {

struct Factors {
    double b, r, t, p, d, n;
};

Factors FactorsOf(const WEIGHT_REC& w) {
    Factors f;
    f.b = w.bonus * 0.0001;
    f.r = w.rights * 0.0001;
    f.t = w.transfer * 0.0001;
    f.p = static_cast<double>(w.rightsPrice);
    f.d = static_cast<double>(w.dividend);
    f.n = 10.0 + f.b + f.r + f.t;
    return f;
}

// Truncation toward zero into a 32-bit price; a value that does not fit keeps the price.
int32_t Truncate(double v, int32_t fallback) {
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return fallback;
    return static_cast<int32_t>(v);
}

void Apply(KLINE_REC& bar, int32_t (*f)(int32_t, const WEIGHT_REC&), const WEIGHT_REC& w) {
    bar.open = f(bar.open, w);
    bar.high = f(bar.high, w);
    bar.low = f(bar.low, w);
    bar.close = f(bar.close, w);
}

}  // namespace

std::string WeightFilePath(const IDS* ids) {
    if (!ids) return std::string();
    TMarketData* m = FindMarket(ids->marketIndex);
    if (!m) return std::string();
    char code[sizeof ids->code + 1];
    std::memcpy(code, ids->code, sizeof ids->code);
    code[sizeof ids->code] = 0;
    return ContractFilePath(*m, code, "weight", "wgt");
}

bool ReadWeightFile(const std::string& path, WEIGHT_REC** records, int& count, int spare) {
    count = 0;
    if (path.empty() || !records) return false;
    const int fd = FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) return false;
    const uint64_t n = FileSize(fd) / sizeof(WEIGHT_REC);
    if (n > 0 && n < 0x1000000) {
        const size_t need = static_cast<size_t>(n) * sizeof(WEIGHT_REC);
        if (!*records || static_cast<size_t>(GuardedSize(*records)) < need) {
            if (*records) GuardedFree(*records);
            *records = static_cast<WEIGHT_REC*>(GuardedAllocBytes(need + static_cast<size_t>(spare) * sizeof(WEIGHT_REC)));
        }
        if (*records)
            count = static_cast<int>(FileRead(fd, *records, sizeof(WEIGHT_REC), static_cast<size_t>(n)) /
                                     sizeof(WEIGHT_REC));
    }
    FileClose(fd);
    return true;
}

int32_t WeightExRightsPrice(int32_t price, const WEIGHT_REC& w) {
    const Factors f = FactorsOf(w);
    return Truncate((f.r * f.p + 10.0 * price - f.d) / f.n, price);
}

int32_t WeightRestorePrice(int32_t price, const WEIGHT_REC& w) {
    const Factors f = FactorsOf(w);
    return Truncate((f.n * price - f.r * f.p + f.d) * 0.1, price);
}

int CompareBarToWeight(uint32_t barTime, uint32_t weightDate) {
    // The bar's time with the event's hour and minute: the two then differ by date only.
    const uint32_t bar = (barTime & ~0x7FFu) | (weightDate & 0x7FFu);
    return bar > weightDate ? 1 : bar < weightDate ? -1 : 0;
}

void ApplyLaterWeightsTo(KLINE_REC& bar, const WEIGHT_REC* weights, int count) {
    for (int k = 0; k < count; ++k)
        if (CompareBarToWeight(bar.time, weights[k].date) < 0) Apply(bar, WeightExRightsPrice, weights[k]);
}

void ApplyWeightsUpToOn(KLINE_REC& bar, const WEIGHT_REC* weights, int n) {
    for (int k = n - 1; k >= 0; --k) {
        if (CompareBarToWeight(bar.time, weights[k].date) < 0) break;
        Apply(bar, WeightRestorePrice, weights[k]);
    }
}

void AdjustBarsForward(KLINE_REC* bars, int barCount, const WEIGHT_REC* weights, int weightCount) {
    if (!bars || !weights || barCount <= 0 || weightCount <= 0) return;
    for (int i = 0; i < barCount; ++i) ApplyLaterWeightsTo(bars[i], weights, weightCount);
}

void AdjustBarsBackward(KLINE_REC* bars, int barCount, const WEIGHT_REC* weights, int weightCount) {
    if (!bars || !weights || barCount <= 0 || weightCount <= 0) return;
    int n = 0;
    for (int i = 0; i < barCount; ++i) {
        while (n < weightCount && CompareBarToWeight(bars[i].time, weights[n].date) >= 0) ++n;
        ApplyWeightsUpToOn(bars[i], weights, n);
    }
}
