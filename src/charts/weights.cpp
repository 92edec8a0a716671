#include "charts/weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "marketdata/datafiles.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "win/fileapi.h"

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

// The parts of both formulas that do not depend on the price, worked out once per record:
// the same doubles the formulas compute, so every result is the same to the last bit.
struct WeightTerms {
    double rp;  // R x P
    double d;   // D
    double n;   // N
    uint32_t day;  // the record's date without hour and minute
};

WeightTerms TermsOf(const WEIGHT_REC& w) {
    const Factors f = FactorsOf(w);
    return {f.r * f.p, f.d, f.n, w.date >> 11};
}

int32_t ExRightsWith(int32_t price, const WeightTerms& t) { return Truncate((t.rp + 10.0 * price - t.d) / t.n, price); }
int32_t RestoreWith(int32_t price, const WeightTerms& t) { return Truncate((t.n * price - t.rp + t.d) * 0.1, price); }

void ApplyTerms(KLINE_REC& bar, int32_t (*f)(int32_t, const WeightTerms&), const WeightTerms& t) {
    bar.open = f(bar.open, t);
    bar.high = f(bar.high, t);
    bar.low = f(bar.low, t);
    bar.close = f(bar.close, t);
}

// The records' terms when their days never go down (the file's order), else empty.
std::vector<WeightTerms> SortedTerms(const WEIGHT_REC* weights, int count) {
    std::vector<WeightTerms> terms;
    terms.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        terms.push_back(TermsOf(weights[k]));
        if (k > 0 && terms[size_t(k)].day < terms[size_t(k) - 1].day) return {};
    }
    return terms;
}

// The first record of a later day than the bar's (the records in ascending days).
size_t FirstLaterRecord(const std::vector<WeightTerms>& terms, uint32_t barTime) {
    const uint32_t day = barTime >> 11;
    return static_cast<size_t>(std::upper_bound(terms.begin(), terms.end(), day,
                                                [](uint32_t d, const WeightTerms& t) { return d < t.day; }) -
                               terms.begin());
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
    const uint64_t whole = FileSize(fd) / sizeof(WEIGHT_REC);
    // Beyond the bound only the latest records are read: the ones the recent bars need.
    const uint64_t n = std::min<uint64_t>(whole, kMaxWeightRecords);
    const uint64_t skip = (whole - n) * sizeof(WEIGHT_REC);
    const bool atStart = skip == 0 || (skip <= 0x7FFFFFFF && FileSeek(fd, static_cast<int32_t>(skip), win::FILE_BEGIN) ==
                                                                 static_cast<uint32_t>(skip));
    if (n > 0 && atStart) {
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
    const std::vector<WeightTerms> terms = SortedTerms(weights, weightCount);
    if (terms.empty()) {
        // Records out of order: each bar looks at all of them, in file order.
        for (int i = 0; i < barCount; ++i) ApplyLaterWeightsTo(bars[i], weights, weightCount);
        return;
    }
    // In ascending days the records later than a bar's day are the ones from the first of
    // them on: each bar applies only those, and never compares the others.
    for (int i = 0; i < barCount; ++i)
        for (size_t k = FirstLaterRecord(terms, bars[i].time); k < terms.size(); ++k)
            ApplyTerms(bars[i], ExRightsWith, terms[k]);
}

void AdjustBarsBackward(KLINE_REC* bars, int barCount, const WEIGHT_REC* weights, int weightCount) {
    if (!bars || !weights || barCount <= 0 || weightCount <= 0) return;
    const std::vector<WeightTerms> terms = SortedTerms(weights, weightCount);
    int n = 0;
    for (int i = 0; i < barCount; ++i) {
        while (n < weightCount && CompareBarToWeight(bars[i].time, weights[n].date) >= 0) ++n;
        if (terms.empty()) {
            ApplyWeightsUpToOn(bars[i], weights, n);
            continue;
        }
        // From the latest of the first n records down while they are not later than the bar.
        const uint32_t day = bars[i].time >> 11;
        for (int k = n - 1; k >= 0 && terms[size_t(k)].day <= day; --k) ApplyTerms(bars[i], RestoreWith, terms[size_t(k)]);
    }
}
