// The column kernels. Each instruction loops over n contiguous doubles; NaN is the invalid
// value. Window functions with a scalar length are O(n); a series length is read per bar.
#include "vm.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

#include "elementwise.h"
#include "pool.h"

namespace formula {
namespace {

// An operand: a series, or a scalar read at every bar.
struct In {
    const double* p = nullptr;
    double s = kNaN;
    double operator[](int i) const { return p ? p[i] : s; }
    bool scalar() const { return p == nullptr; }
};

// A window length: truncated toward zero; -1 for an invalid one.
inline long Len(double v) {
    if (std::isnan(v)) return -1;
    const double t = std::trunc(v);
    if (t < 0) return -1;
    if (t > 1e9) return 1000000000L;
    return static_cast<long>(t);
}

inline bool Bad(double v) { return std::isnan(v); }
inline bool True(double v) { return !Bad(v) && v != 0; }

void Fill(double* out, int n, double v) {
    for (int i = 0; i < n; ++i) out[i] = v;
}

int FirstValid(const In& x, int n) {
    for (int i = 0; i < n; ++i)
        if (!Bad(x[i])) return i;
    return n;
}

// ------------------------------------------------------------------ elementwise

// The elementwise kernels are built twice on x86-64, for AVX2 and for the baseline, and the
// one the processor runs is chosen when the program loads: four values to an instruction
// instead of two, each the same IEEE operation (no fused multiply-add), so the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define ZQ_FORMULA_WIDE_BUILDS 1
#define ZQ_FORMULA_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZQ_FORMULA_WIDE_CLONES
#endif

// One loop per operand shape, so that the compiler can vectorise the common operations (built
// into each kernel's clone).
template <class F>
[[gnu::always_inline]] inline void Loop2(const In& a, const In& b, double* out, int n, F f) {
    if (a.p && b.p) {
        const double* x = a.p;
        const double* y = b.p;
        for (int i = 0; i < n; ++i) out[i] = f(x[i], y[i]);
    } else if (a.p) {
        const double* x = a.p;
        const double y = b.s;
        for (int i = 0; i < n; ++i) out[i] = f(x[i], y);
    } else {
        const double x = a.s;
        const double* y = b.p;
        for (int i = 0; i < n; ++i) out[i] = f(x, y[i]);
    }
}

inline double Fin(double r) { return std::isfinite(r) ? r : kNaN; }
inline double Cmp(double x, double y, bool r) { return (std::isnan(x) || std::isnan(y)) ? kNaN : (r ? 1.0 : 0.0); }

typedef double ColumnV4 __attribute__((vector_size(32)));

// x / y, invalid where y is 0 or the quotient is not finite: four bars at a time, every
// quotient taken and then chosen (the compiler does not divide ahead of the test itself).
// Built for AVX2 as well (one division instruction for the four). Vectors pass by reference
// only: the baseline clone has no 32-byte registers to pass them in.
ZQ_FORMULA_WIDE_CLONES void DivideColumns(const In& a, const In& b, double* out, int n) {
    const double big = std::numeric_limits<double>::max();
    const ColumnV4 zero = {0, 0, 0, 0}, nan = {kNaN, kNaN, kNaN, kNaN}, maxFinite = {big, big, big, big};
    auto quotients = [&](auto xAt, auto yAt) {
        int i = 0;
        ColumnV4 x, y;
        for (; i + 4 <= n; i += 4) {
            xAt(i, x);
            yAt(i, y);
            const ColumnV4 q = x / y;
            const ColumnV4 mag = q < zero ? -q : q;  // NaN stays NaN and fails the test below
            const ColumnV4 r = ((y != zero) & (mag <= maxFinite)) ? q : nan;
            std::memcpy(out + i, &r, sizeof r);
        }
        for (; i < n; ++i) {
            const double xi = a[i], yi = b[i];
            const double q = xi / yi;
            out[i] = yi == 0 ? kNaN : Fin(q);
        }
    };
    auto series = [](const double* p) {
        return [p](int i, ColumnV4& v) { std::memcpy(&v, p + i, sizeof v); };  // bars i .. i + 3
    };
    auto scalar = [](double s) { return [s](int, ColumnV4& v) { v = ColumnV4{s, s, s, s}; }; };
    if (a.p && b.p) return quotients(series(a.p), series(b.p));
    if (a.p) return quotients(series(a.p), scalar(b.s));
    return quotients(scalar(a.s), series(b.p));
}

ZQ_FORMULA_WIDE_CLONES void BinaryKernel(uint8_t fn, const In& a, const In& b, double* out, int n) {
    switch (fn) {
    case F_ADD: return Loop2(a, b, out, n, [](double x, double y) { return Fin(x + y); });
    case F_SUB: return Loop2(a, b, out, n, [](double x, double y) { return Fin(x - y); });
    case F_MUL: return Loop2(a, b, out, n, [](double x, double y) { return Fin(x * y); });
    case F_DIV: return DivideColumns(a, b, out, n);
    case F_GT: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x > y); });
    case F_LT: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x < y); });
    case F_GE: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x >= y); });
    case F_LE: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x <= y); });
    case F_EQ: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x == y); });
    case F_NE: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x != y); });
    case F_AND: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x != 0 && y != 0); });
    case F_OR: return Loop2(a, b, out, n, [](double x, double y) { return Cmp(x, y, x != 0 || y != 0); });
    case F_MAX:
        return Loop2(a, b, out, n, [](double x, double y) { return (std::isnan(x) || std::isnan(y)) ? kNaN : x > y ? x : y; });
    case F_MIN:
        return Loop2(a, b, out, n, [](double x, double y) { return (std::isnan(x) || std::isnan(y)) ? kNaN : x < y ? x : y; });
    default: return Loop2(a, b, out, n, [fn](double x, double y) { return ApplyBinary(fn, x, y); });
    }
}

ZQ_FORMULA_WIDE_CLONES void UnaryKernel(uint8_t fn, const In& a, double* out, int n) {
    const double* x = a.p;
    switch (fn) {
    case F_NEG:
        for (int i = 0; i < n; ++i) out[i] = -x[i];
        return;
    case F_ABS:
        for (int i = 0; i < n; ++i) out[i] = std::fabs(x[i]);
        return;
    default:
        for (int i = 0; i < n; ++i) out[i] = ApplyUnary(fn, x[i]);
        return;
    }
}

// IF over a series condition four bars at a time, one loop per operand shape (built for AVX2
// as well); other ternary operations bar by bar.
ZQ_FORMULA_WIDE_CLONES void TernaryKernel(uint8_t fn, const In& a, const In& b, const In& c, int n, double* out) {
    if (fn == F_IF && a.p) {
        const double* cond = a.p;
        const ColumnV4 zero = {0, 0, 0, 0}, nan = {kNaN, kNaN, kNaN, kNaN};
        auto pick = [&](auto thenAt, auto otherAt) {
            int i = 0;
            ColumnV4 k, t, e;
            for (; i + 4 <= n; i += 4) {
                std::memcpy(&k, cond + i, sizeof k);
                thenAt(i, t);
                otherAt(i, e);
                const ColumnV4 r = k != zero ? t : e;
                const ColumnV4 v = k == k ? r : nan;
                std::memcpy(out + i, &v, sizeof v);
            }
            for (; i < n; ++i) {
                const double ki = cond[i];
                out[i] = std::isnan(ki) ? kNaN : (ki != 0 ? b[i] : c[i]);
            }
        };
        auto series = [](const double* p) {
            return [p](int i, ColumnV4& v) { std::memcpy(&v, p + i, sizeof v); };
        };
        auto scalar = [](double s) { return [s](int, ColumnV4& v) { v = ColumnV4{s, s, s, s}; }; };
        if (b.p && c.p) pick(series(b.p), series(c.p));
        else if (b.p) pick(series(b.p), scalar(c.s));
        else if (c.p) pick(scalar(b.s), series(c.p));
        else pick(scalar(b.s), scalar(c.s));
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = ApplyTernary(fn, a[i], b[i], c[i]);
}

// ------------------------------------------------------------------ windows

// A compensated running sum: what rounding drops from the sum is kept apart, so
// that adding and later removing a value far larger than the others leaves the others exact.
struct CompensatedSum {
    double sum = 0, comp = 0;
    void add(double v) {  // Knuth's TwoSum: the exact rounding error, without a branch
        const double t = sum + v;
        const double bv = t - sum;
        comp += (sum - (t - bv)) + (v - bv);
        sum = t;
    }
    double value() const { return sum + comp; }
};

// The running sum's state between bars: the sum and the invalid values in the window.
struct RunSumState {
    CompensatedSum sum;
    long bad = 0;
};

// MA and SUM over bars [from, to) one bar after the other, from the state after bar from - 1.
void RunningSumBars(const double* x, long N, int from, int to, double* out, bool mean, RunSumState& st) {
    const double divisor = static_cast<double>(N);
    CompensatedSum sum = st.sum;
    long bad = st.bad;
    for (int i = from; i < to; ++i) {
        const double v = x[i];
        if (Bad(v)) ++bad; else sum.add(v);
        if (i >= N) {
            const double w = x[i - N];
            if (Bad(w)) --bad; else sum.add(-w);
        }
        if (i + 1 >= N && bad == 0) {
            if ((i & 255) == 0 || !std::isfinite(sum.sum) || !std::isfinite(sum.comp)) {
                sum = CompensatedSum();
                for (long k = i - N + 1; k <= i; ++k) sum.add(x[k]);
            }
            const double total = sum.value();
            out[i] = Fin(mean ? total / divisor : total);
        } else {
            out[i] = kNaN;
        }
    }
    st.sum = sum;
    st.bad = bad;
}

// The sum is taken again from its window at every bar whose index is a multiple of 256 (when
// the window is full and valid), so the 256-bar blocks after such a bar do not depend on each
// other. kRunSumLanes of them run side by side in one vector (two instructions of two lanes
// without AVX2), which turns the chain of dependent additions of one block into independent
// ones; each lane does exactly the operations of the one-pass loop, so the values are the
// same to the last bit.
constexpr int kRunSumBlock = 256;
constexpr int kRunSumLanes = 4;
typedef double RunSumV4 __attribute__((vector_size(32)));
typedef double RunSumV2 __attribute__((vector_size(16)));

// Blocks [g + b * 256, g + (b + 1) * 256) for b < kRunSumLanes, g a multiple of 256 at or
// after N - 1. False, with out partly written, when a value read is invalid or a sum or a
// result is not finite somewhere: the one-pass loop then does the bars again. Invalid and
// infinite values stay in a sum once they are in it, so one test after the last bar finds
// them. On success st is the state after the last bar. (Vectors pass by reference only: the
// baseline build has no 32-byte registers to pass them in.)
//
// Built twice, like the elementwise kernels, but by hand: the four values of a bar are put
// into a vector differently for each. Loaded into one register a lane after the other, each
// load keeps the register's other lanes and so waits on whatever was last in it (the previous
// bar's vector): the loads chain from bar to bar and take most of the time. With AVX2 the
// vector is joined from two pairs, each made of two fresh loads; without it, the vector is
// two 16-byte halves in any case, written a pair each.
template <bool Wide>
[[gnu::always_inline]] inline bool RunningSumLanesOf(const double* x, long N, int g, double* out, bool mean,
                                                     RunSumState& st) {
    const double nn = static_cast<double>(N);
    const RunSumV4 divisor = {nn, nn, nn, nn};
    RunSumV4 sum = {0, 0, 0, 0}, comp = {0, 0, 0, 0}, check = {0, 0, 0, 0};
    const double* lane[kRunSumLanes];
    double* put[kRunSumLanes];
    for (int b = 0; b < kRunSumLanes; ++b) {
        lane[b] = x + g + b * kRunSumBlock;
        put[b] = out + g + b * kRunSumBlock;
    }
    auto load = [&](long at, RunSumV4& v) {
        const RunSumV2 low = {lane[0][at], lane[1][at]}, high = {lane[2][at], lane[3][at]};
        if constexpr (Wide) {
            v = __builtin_shufflevector(low, high, 0, 1, 2, 3);
        } else {
            std::memcpy(&v, &low, sizeof low);
            std::memcpy(reinterpret_cast<char*>(&v) + sizeof low, &high, sizeof high);
        }
    };
    auto add = [&](const RunSumV4& w) {  // CompensatedSum::add
        const RunSumV4 t = sum + w;
        const RunSumV4 bv = t - sum;
        comp += (sum - (t - bv)) + (w - bv);
        sum = t;
    };
    auto write = [&](int at) {
        RunSumV4 total = sum + comp;
        if (mean) total = total / divisor;
        check += total * 0;  // stays 0 while every result is finite
        put[0][at] = total[0];  // (as a loop, the lanes go through the stack one at a time)
        put[1][at] = total[1];
        put[2][at] = total[2];
        put[3][at] = total[3];
    };
    // Bar 0 of each block: the sum of its window.
    RunSumV4 v;
    for (long k = 1 - N; k <= 0; ++k) {
        load(k, v);
        add(v);
    }
    write(0);
    for (int at = 1; at < kRunSumBlock; ++at) {
        load(at, v);
        add(v);
        load(at - N, v);
        v = -v;
        add(v);
        write(at);
    }
    const RunSumV4 all = sum * 0 + comp * 0 + check;
    for (int b = 0; b < kRunSumLanes; ++b)
        if (!(all[b] == 0)) return false;
    st.sum.sum = sum[kRunSumLanes - 1];
    st.sum.comp = comp[kRunSumLanes - 1];
    st.bad = 0;
    return true;
}

#ifdef ZQ_FORMULA_WIDE_BUILDS
[[gnu::target("avx2")]] bool RunningSumLanesAvx2(const double* x, long N, int g, double* out, bool mean,
                                                 RunSumState& st) {
    return RunningSumLanesOf<true>(x, N, g, out, mean, st);
}

bool RunningSumLanes(const double* x, long N, int g, double* out, bool mean, RunSumState& st) {
    return HasAvx2() ? RunningSumLanesAvx2(x, N, g, out, mean, st) : RunningSumLanesOf<false>(x, N, g, out, mean, st);
}
#else
bool RunningSumLanes(const double* x, long N, int g, double* out, bool mean, RunSumState& st) {
    return RunningSumLanesOf<false>(x, N, g, out, mean, st);
}
#endif

// MA and SUM (N > 0) with a scalar length: a running sum and a running invalid count. The sum
// is taken again from the window every 256 bars, and whenever it overflowed.
void RunningSum(const In& xin, long N, int n, double* out, bool mean) {
    if (xin.scalar()) {
        const double v = mean ? xin.s : xin.s * static_cast<double>(N);
        for (int i = 0; i < n; ++i) out[i] = i + 1 >= N ? Finite(v) : kNaN;
        return;
    }
    const double* x = xin.p;
    RunSumState st;
    constexpr long kGroup = static_cast<long>(kRunSumBlock) * kRunSumLanes;
    // The first multiple of 256 whose window can be full.
    long g = (N - 1 + kRunSumBlock - 1) / kRunSumBlock * kRunSumBlock;
    if (g + kGroup > n) return RunningSumBars(x, N, 0, n, out, mean, st);
    RunningSumBars(x, N, 0, static_cast<int>(g), out, mean, st);
    for (; g + kGroup <= n; g += kGroup)
        if (!RunningSumLanes(x, N, static_cast<int>(g), out, mean, st))
            RunningSumBars(x, N, static_cast<int>(g), static_cast<int>(g + kGroup), out, mean, st);
    RunningSumBars(x, N, static_cast<int>(g), n, out, mean, st);
}

// Full window [i - N + 1, i] of valid values; false when it does not fit or holds an invalid.
bool FullWindow(const In& x, int i, long N) {
    if (N < 1 || N > i + 1) return false;
    for (long k = i - N + 1; k <= i; ++k)
        if (Bad(x[static_cast<int>(k)])) return false;
    return true;
}

// The statistic over the window [i - N + 1, i], known to be full of valid values.
// Sums over [s, e] with four accumulators, so that the additions do not wait on each other.
template <class X, class F>
double Sum4(const X& x, int s, int e, F f) {
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    int k = s;
    for (; k + 3 <= e; k += 4) {
        a0 += f(x[k]);
        a1 += f(x[k + 1]);
        a2 += f(x[k + 2]);
        a3 += f(x[k + 3]);
    }
    for (; k <= e; ++k) a0 += f(x[k]);
    return (a0 + a1) + (a2 + a3);
}

template <class X>  // a raw series pointer, or an In
double WindowStatFull(uint8_t fn, const X& x, int i, long N) {
    const int s = static_cast<int>(i - N + 1);
    switch (fn) {
    case F_MA:
    case F_SUM: {
        double sum = 0;
        for (int k = s; k <= i; ++k) sum += x[k];
        return fn == F_MA ? sum / static_cast<double>(N) : sum;
    }
    case F_WMA: {
        double sum = 0;
        for (long k = 1; k <= N; ++k) sum += static_cast<double>(k) * x[static_cast<int>(s + k - 1)];
        return sum / (static_cast<double>(N) * (static_cast<double>(N) + 1) / 2);
    }
    case F_STD:
    case F_STDP:
    case F_VAR:
    case F_VARP:
    case F_DEVSQ:
    case F_AVEDEV: {
        if ((fn == F_STD || fn == F_VAR) && N < 2) return kNaN;
        const double nn = static_cast<double>(N);
        const double mean = Sum4(x, s, i, [](double v) { return v; }) / nn;
        if (fn == F_AVEDEV) return Sum4(x, s, i, [mean](double v) { return std::fabs(v - mean); }) / nn;
        const double ss = Sum4(x, s, i, [mean](double v) { return (v - mean) * (v - mean); });
        switch (fn) {
        case F_STD: return std::sqrt(ss / (nn - 1));
        case F_STDP: return std::sqrt(ss / nn);
        case F_VAR: return ss / (nn - 1);
        case F_VARP: return ss / nn;
        default: return ss;  // DEVSQ
        }
    }
    case F_SLOPE:
    case F_FORCAST: {
        if (N < 2) return kNaN;
        const double nn = static_cast<double>(N);
        const double kbar = (nn - 1) / 2;
        double ybar = 0;
        for (int k = s; k <= i; ++k) ybar += x[k];
        ybar /= nn;
        double sxy = 0, sxx = 0;
        for (long k = 0; k < N; ++k) {
            const double dk = static_cast<double>(k) - kbar;
            sxy += dk * (x[static_cast<int>(s + k)] - ybar);
            sxx += dk * dk;
        }
        const double slope = sxy / sxx;
        return fn == F_SLOPE ? slope : ybar + slope * (nn - 1 - kbar);
    }
    default: return kNaN;
    }
}

// The deviation statistics of the windows ending at bars i and i + 1 at once, each lane doing
// exactly what WindowStatFull does for its window (the windows start one bar apart, so one
// load gives both their k-th values).
bool DeviationPairs(uint8_t fn) {
    return fn == F_STD || fn == F_STDP || fn == F_VAR || fn == F_VARP || fn == F_DEVSQ || fn == F_AVEDEV;
}

typedef double DeviationV2 __attribute__((vector_size(16)));
typedef long long DeviationM2 __attribute__((vector_size(16)));

template <class F>
DeviationV2 Sum4Pair(const double* x, int s, long N, F f) {  // Sum4 over [s, s + N - 1] and one bar later
    auto at = [x](long k) {
        DeviationV2 v;
        std::memcpy(&v, x + k, sizeof v);
        return v;
    };
    DeviationV2 a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
    long k = s;
    const long e = s + N - 1;
    for (; k + 3 <= e; k += 4) {
        a0 += f(at(k));
        a1 += f(at(k + 1));
        a2 += f(at(k + 2));
        a3 += f(at(k + 3));
    }
    for (; k <= e; ++k) a0 += f(at(k));
    return (a0 + a1) + (a2 + a3);
}

void DeviationPair(uint8_t fn, const double* x, int i, long N, double* out) {
    if ((fn == F_STD || fn == F_VAR) && N < 2) {
        out[i] = out[i + 1] = kNaN;
        return;
    }
    const int s = static_cast<int>(i - N + 1);
    const double nn = static_cast<double>(N);
    const DeviationV2 nv = {nn, nn};
    const DeviationV2 mean = Sum4Pair(x, s, N, [](DeviationV2 v) { return v; }) / nv;
    DeviationV2 r;
    if (fn == F_AVEDEV) {
        const DeviationM2 absMask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
        r = Sum4Pair(x, s, N, [mean, absMask](DeviationV2 v) {
                return reinterpret_cast<DeviationV2>(reinterpret_cast<DeviationM2>(v - mean) & absMask);
            }) / nv;
    } else {
        const DeviationV2 ss = Sum4Pair(x, s, N, [mean](DeviationV2 v) {
            const DeviationV2 d = v - mean;
            return d * d;
        });
        const DeviationV2 less = {nn - 1, nn - 1};
        switch (fn) {
        case F_STD: r = ss / less; r = DeviationV2{std::sqrt(r[0]), std::sqrt(r[1])}; break;
        case F_STDP: r = ss / nv; r = DeviationV2{std::sqrt(r[0]), std::sqrt(r[1])}; break;
        case F_VAR: r = ss / less; break;
        case F_VARP: r = ss / nv; break;
        default: r = ss; break;  // DEVSQ
        }
    }
    out[i] = Fin(r[0]);
    out[i + 1] = Fin(r[1]);
}

double WindowStat(uint8_t fn, const In& x, int i, long N) {
    return FullWindow(x, i, N) ? Fin(WindowStatFull(fn, x, i, N)) : kNaN;
}

// COUNT, EVERY, EXIST: valid from f + N - 1 (N = 0: cumulative from f); an invalid value
// after f counts as false.
void Counting(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
    const int f = FirstValid(x, n);
    if (nIn.scalar()) {
        const long N = Len(nIn.s);
        if (N < 0) return Fill(out, n, kNaN);
        long count = 0;
        for (int i = 0; i < n; ++i) {
            const double v = x[i];
            if (i >= f && !Bad(v) && v != 0) ++count;
            if (N > 0 && i - N >= f) {
                const double w = x[static_cast<int>(i - N)];
                if (!Bad(w) && w != 0) --count;
            }
            const long span = N == 0 ? i - f + 1 : N;
            if (i < f || (N > 0 && i < f + N - 1)) {
                out[i] = kNaN;
            } else if (fn == F_COUNT) {
                out[i] = static_cast<double>(count);
            } else if (fn == F_EVERY) {
                out[i] = count == span ? 1.0 : 0.0;
            } else {
                out[i] = count > 0 ? 1.0 : 0.0;
            }
        }
        return;
    }
    long cumulative = 0;  // true values of bars f ... i
    for (int i = 0; i < n; ++i) {
        if (i >= f && True(x[i])) ++cumulative;
        const long N = Len(nIn[i]);
        if (N < 0 || i < f || (N > 0 && i < f + N - 1)) {
            out[i] = kNaN;
            continue;
        }
        if (N == 0) {
            const long span = i - f + 1;
            out[i] = fn == F_COUNT ? static_cast<double>(cumulative)
                     : fn == F_EVERY ? (cumulative == span ? 1.0 : 0.0)
                                     : (cumulative > 0 ? 1.0 : 0.0);
            continue;
        }
        const long start = i - N + 1;
        long count = 0;
        for (long k = start; k <= i; ++k) {
            const double v = x[static_cast<int>(k)];
            if (!Bad(v) && v != 0) ++count;
        }
        const long span = i - start + 1;
        out[i] = fn == F_COUNT ? static_cast<double>(count)
                 : fn == F_EVERY ? (count == span ? 1.0 : 0.0)
                                 : (count > 0 ? 1.0 : 0.0);
    }
}

// HHV and LLV of a series over a fixed N > 0 (van Herk / Gil-Werman): maxima from each block
// start forward and from each block end backward, N bars a block, give every window from two
// values without a branch. Invalid values take the part of -inf (+inf for LLV), which no
// kernel produces, and a window with nothing else is invalid.
template <bool High>
void BlockExtremes(const double* x, long N, int n, double* out) {
    constexpr double kNone = High ? -HUGE_VAL : HUGE_VAL;
    auto pick = [](double a, double b) { return High ? (a > b ? a : b) : (a < b ? a : b); };
    Lease lease(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1), false);
    double* back = reinterpret_cast<double*>(lease.data());
    for (int start = 0; start < n; start += static_cast<int>(N)) {
        const int end = static_cast<int>(std::min<long>(n, start + N));
        // Both runs in one loop: they do not wait on each other.
        double forward = kNone, backward = kNone;
        for (int j = 0; j < end - start; ++j) {
            const int i = start + j, b = end - 1 - j;
            forward = pick(forward, std::isfinite(x[i]) ? x[i] : kNone);
            out[i] = forward;  // from the block start to i
            backward = pick(backward, std::isfinite(x[b]) ? x[b] : kNone);
            back[b] = backward;  // from b to the block end
        }
    }
    // The window [i - N + 1, i] spans the end of one block and the start of the next.
    for (int i = 0; i < n; ++i) {
        const double r = i >= N ? pick(back[i - N + 1], out[i]) : out[i];
        out[i] = r == kNone ? kNaN : r;
    }
}

// HHV, LLV, HHVBARS, LLVBARS: the valid values among the last N bars (N = 0: from the first
// bar), partial windows included; ties go to the latest bar.
void Extremes(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
    const bool high = fn == F_HHV || fn == F_HHVBARS;
    const bool bars = fn == F_HHVBARS || fn == F_LLVBARS;
    auto better = [high](double a, double b) { return high ? a >= b : a <= b; };
    if (nIn.scalar()) {
        const long N = Len(nIn.s);
        if (N < 0) return Fill(out, n, kNaN);
        if (!bars && x.p && N > 0) return high ? BlockExtremes<true>(x.p, N, n, out) : BlockExtremes<false>(x.p, N, n, out);
        Lease lease(sizeof(int) * static_cast<size_t>(n > 0 ? n : 1), false);
        int* dq = reinterpret_cast<int*>(lease.data());
        size_t head = 0, tail = 0;  // dq[head, tail)
        if (x.scalar()) {
            for (int i = 0; i < n; ++i) out[i] = Bad(x.s) ? kNaN : bars ? 0.0 : x.s;
            return;
        }
        const double* xp = x.p;
        for (int i = 0; i < n; ++i) {
            const double v = xp[i];
            if (!Bad(v)) {
                if (high) {
                    while (tail > head && v >= xp[dq[tail - 1]]) --tail;
                } else {
                    while (tail > head && v <= xp[dq[tail - 1]]) --tail;
                }
                dq[tail++] = i;
            }
            if (N > 0)
                while (tail > head && dq[head] <= i - N) ++head;
            if (tail == head) {
                out[i] = kNaN;
            } else {
                out[i] = bars ? static_cast<double>(i - dq[head]) : xp[dq[head]];
            }
        }
        return;
    }
    int cumulative = -1;  // the extreme of bars 0 ... i, for windows that reach back to bar 0
    for (int i = 0; i < n; ++i) {
        if (!Bad(x[i]) && (cumulative < 0 || better(x[i], x[cumulative]))) cumulative = i;
        const long N = Len(nIn[i]);
        if (N < 0) {
            out[i] = kNaN;
            continue;
        }
        if (N == 0 || N > i) {
            out[i] = cumulative < 0 ? kNaN : bars ? static_cast<double>(i - cumulative) : x[cumulative];
            continue;
        }
        const long start = i - N + 1;
        int best = -1;
        for (long k = start; k <= i; ++k) {
            const double v = x[static_cast<int>(k)];
            if (!Bad(v) && (best < 0 || better(v, x[best]))) best = static_cast<int>(k);
        }
        out[i] = best < 0 ? kNaN : bars ? static_cast<double>(i - best) : x[best];
    }
}

void Window(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
    switch (fn) {
    case F_COUNT:
    case F_EVERY:
    case F_EXIST: return Counting(fn, x, nIn, n, out);
    case F_HHV:
    case F_LLV:
    case F_HHVBARS:
    case F_LLVBARS: return Extremes(fn, x, nIn, n, out);
    default: break;
    }
    if (fn == F_SUM) {
        // N = 0: cumulative from the first valid bar, skipping invalid bars.
        if (nIn.scalar() && Len(nIn.s) == 0) {
            const int f = FirstValid(x, n);
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                if (i < f) {
                    out[i] = kNaN;
                    continue;
                }
                if (!Bad(x[i])) sum += x[i];
                out[i] = sum;
            }
            return;
        }
    }
    if ((fn == F_MA || fn == F_SUM) && nIn.scalar()) {
        const long N = Len(nIn.s);
        if (N < 1) return Fill(out, n, kNaN);
        return RunningSum(x, N, n, out, fn == F_MA);
    }
    if (nIn.scalar()) {
        const long N = Len(nIn.s);
        if (N < 1) return Fill(out, n, kNaN);
        long bad = 0;  // invalid values in the window
        const bool pairs = x.p && DeviationPairs(fn);
        int pending = -1;  // a full bar whose statistic waits for the next bar's
        for (int i = 0; i < n; ++i) {
            if (Bad(x[i])) ++bad;
            if (i >= N && Bad(x[static_cast<int>(i - N)])) --bad;
            const bool full = i + 1 >= N && bad == 0;
            if (pairs && full) {
                if (pending < 0) {
                    pending = i;
                } else {
                    DeviationPair(fn, x.p, pending, N, out);
                    pending = -1;
                }
                continue;
            }
            if (pending >= 0) out[pending] = Fin(WindowStatFull(fn, x.p, pending, N));
            pending = -1;
            out[i] = full ? Fin(x.p ? WindowStatFull(fn, x.p, i, N) : WindowStatFull(fn, x, i, N)) : kNaN;
        }
        if (pending >= 0) out[pending] = Fin(WindowStatFull(fn, x.p, pending, N));
        return;
    }
    const int f = FirstValid(x, n);
    double cumulative = 0;  // SUM with a per-bar length of 0: valid values of bars f ... i
    for (int i = 0; i < n; ++i) {
        if (i >= f && !Bad(x[i])) cumulative += x[i];
        const long N = Len(nIn[i]);
        if (fn == F_SUM && N == 0) {
            out[i] = i < f ? kNaN : cumulative;
            continue;
        }
        out[i] = WindowStat(fn, x, i, N);
    }
}

// ------------------------------------------------------------------ recursive filters

// EMA, SMA, DMA: start at the first valid input; an invalid input (or invalid coefficients at
// a bar) leaves the state as it is and outputs it. Each step is Y = w*X + keep*Y'.
bool Coefficients(uint8_t fn, double a, double b, double* w, double* keep) {
    if (fn == F_EMA) {
        const long N = Len(a);
        if (N < 1) return false;
        *w = 2.0 / (static_cast<double>(N) + 1);
        *keep = (static_cast<double>(N) - 1) / (static_cast<double>(N) + 1);
        return true;
    }
    if (fn == F_SMA) {
        const long N = Len(a);
        if (N < 1 || Bad(b) || !(b > 0) || b > static_cast<double>(N)) return false;
        *w = b / static_cast<double>(N);
        *keep = (static_cast<double>(N) - b) / static_cast<double>(N);
        return true;
    }
    if (Bad(a) || !(a > 0) || a > 1) return false;  // DMA
    *w = a;
    *keep = 1 - a;
    return true;
}

void Recursive(uint8_t fn, const In& x, const In& a, const In& b, int n, double* out) {
    int f = 0;
    while (f < n && Bad(x[f])) out[f++] = kNaN;
    if (f >= n) return;
    double y = x[f];
    out[f] = y;
    const bool scalarCoef = a.scalar() && b.scalar();
    if (scalarCoef) {
        double w, keep;
        if (!Coefficients(fn, a.s, b.s, &w, &keep)) {
            // EMA and SMA with unusable lengths give nothing; DMA holds its first value.
            if (fn == F_DMA) Fill(out + f, n - f, y);
            else Fill(out, n, kNaN);
            return;
        }
        if (x.p) {
            const double* xp = x.p;
            for (int i = f + 1; i < n; ++i) {
                const double v = xp[i];
                if (!Bad(v)) y = w * v + keep * y;
                out[i] = y;
            }
        } else {
            for (int i = f + 1; i < n; ++i) {
                y = w * x.s + keep * y;
                out[i] = y;
            }
        }
        return;
    }
    for (int i = f + 1; i < n; ++i) {
        const double v = x[i];
        double w, keep;
        if (!Bad(v) && Coefficients(fn, a[i], b[i], &w, &keep)) y = w * v + keep * y;
        out[i] = y;
    }
}

// ------------------------------------------------------------------ shifts and signals

void Shift(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
    if (nIn.scalar() && x.p) {
        const long k = Len(nIn.s);
        if (k < 0 || k >= n) return Fill(out, n, kNaN);
        const int kk = static_cast<int>(k);
        if (fn == F_REF) {
            Fill(out, kk, kNaN);
            std::memcpy(out + kk, x.p, sizeof(double) * static_cast<size_t>(n - kk));
        } else {
            std::memcpy(out, x.p + kk, sizeof(double) * static_cast<size_t>(n - kk));
            Fill(out + (n - kk), kk, kNaN);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const long k = Len(nIn[i]);
        if (k < 0) {
            out[i] = kNaN;
            continue;
        }
        const long j = fn == F_REF ? i - k : i + k;
        out[i] = (j >= 0 && j < n) ? x[static_cast<int>(j)] : kNaN;
    }
}

void Signal(uint8_t fn, const In& a, const In& b, const In& c, int n, double* out) {
    switch (fn) {
    case F_CROSS:
        for (int i = 0; i < n; ++i) {
            out[i] = 0;
            if (i == 0) continue;
            const double a0 = a[i - 1], b0 = b[i - 1], a1 = a[i], b1 = b[i];
            if (Bad(a0) || Bad(b0) || Bad(a1) || Bad(b1)) continue;
            out[i] = (a0 <= b0 && a1 > b1) ? 1.0 : 0.0;
        }
        return;
    case F_LONGCROSS:
        for (int i = 0; i < n; ++i) {
            out[i] = 0;
            long N = Len(c[i]);
            if (i == 0) continue;
            const double a1 = a[i], b1 = b[i];
            if (Bad(a1) || Bad(b1) || !(a1 > b1)) continue;
            if (N < 1) {
                const double a0 = a[i - 1], b0 = b[i - 1];
                out[i] = (!Bad(a0) && !Bad(b0) && a0 <= b0) ? 1.0 : 0.0;
                continue;
            }
            if (N > i) continue;
            bool below = true;
            for (long k = i - N; k < i && below; ++k) {
                const double ak = a[static_cast<int>(k)], bk = b[static_cast<int>(k)];
                below = !Bad(ak) && !Bad(bk) && ak < bk;
            }
            out[i] = below ? 1.0 : 0.0;
        }
        return;
    case F_FILTER: {
        long blocked = 0;
        for (int i = 0; i < n; ++i) {
            if (blocked > 0) {
                --blocked;
                out[i] = 0;
            } else if (True(a[i])) {
                out[i] = 1;
                const long N = Len(b[i]);
                blocked = N < 0 ? 0 : N;
            } else {
                out[i] = 0;
            }
        }
        return;
    }
    case F_BARSLAST: {
        long last = -1;
        for (int i = 0; i < n; ++i) {
            if (True(a[i])) last = i;
            out[i] = last < 0 ? kNaN : static_cast<double>(i - last);
        }
        return;
    }
    case F_BARSSINCE: {
        long first = -1;
        for (int i = 0; i < n; ++i) {
            if (first < 0 && True(a[i])) first = i;
            out[i] = first < 0 ? kNaN : static_cast<double>(i - first);
        }
        return;
    }
    case F_BARSCOUNT: {
        const int f = FirstValid(a, n);
        for (int i = 0; i < n; ++i) out[i] = i < f ? kNaN : static_cast<double>(i - f + 1);
        return;
    }
    default: Fill(out, n, kNaN);
    }
}

// ------------------------------------------------------------------ SAR

// Wilder's parabolic SAR, starting at bar f + N - 1 (f the first bar with H, L and C valid).
void Sar(const In& h, const In& l, const In& c, double nv, double sv, double mv, int n, double* out) {
    Fill(out, n, kNaN);
    const long N = Len(nv);
    if (N < 1 || Bad(sv) || Bad(mv) || !(sv > 0) || !(mv > 0)) return;
    int f = 0;
    while (f < n && (Bad(h[f]) || Bad(l[f]) || Bad(c[f]))) ++f;
    const long start = f + N - 1;
    if (start >= n) return;
    const double step = sv / 100, maxAf = mv / 100;
    bool up = c[static_cast<int>(start)] >= c[f];
    double hi = -HUGE_VAL, lo = HUGE_VAL;
    for (long k = f; k <= start; ++k) {
        const int kk = static_cast<int>(k);
        if (!Bad(h[kk]) && h[kk] > hi) hi = h[kk];
        if (!Bad(l[kk]) && l[kk] < lo) lo = l[kk];
    }
    double sar = up ? lo : hi;
    double ep = up ? hi : lo;
    double af = step;
    out[start] = sar;
    int prev1 = static_cast<int>(start), prev2 = static_cast<int>(start) - 1;  // the two previous bars
    for (int i = static_cast<int>(start) + 1; i < n; ++i) {
        const double hv = h[i], lv = l[i];
        if (Bad(hv) || Bad(lv)) {
            out[i] = sar;
            continue;
        }
        double next = sar + af * (ep - sar);
        if (up) {
            if (prev1 >= 0 && !Bad(l[prev1]) && l[prev1] < next) next = l[prev1];
            if (prev2 >= f && !Bad(l[prev2]) && l[prev2] < next) next = l[prev2];
            if (lv < next) {
                up = false;
                next = ep;
                ep = lv;
                af = step;
            } else if (hv > ep) {
                ep = hv;
                af = std::min(af + step, maxAf);
            }
        } else {
            if (prev1 >= 0 && !Bad(h[prev1]) && h[prev1] > next) next = h[prev1];
            if (prev2 >= f && !Bad(h[prev2]) && h[prev2] > next) next = h[prev2];
            if (hv > next) {
                up = true;
                next = ep;
                ep = hv;
                af = step;
            } else if (lv < ep) {
                ep = lv;
                af = std::min(af + step, maxAf);
            }
        }
        sar = next;
        out[i] = sar;
        prev2 = prev1;
        prev1 = i;
    }
}

// ------------------------------------------------------------------ columns

double WeekDay(int y, int m, int d) {
    if (m < 1 || m > 12 || d < 1) return kNaN;
    // days from civil (proleptic Gregorian), 1970-01-01 was a Thursday
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097 + doe - 719468;
    long w = (days + 4) % 7;
    if (w < 0) w += 7;
    return static_cast<double>(w);
}

inline bool Filled(const CALC_HISDATA& r) { return r.year != 0 || r.month != 0 || r.day != 0; }

template <class F>
void Each(const RunInput& in, double* out, F f) {
    const CALC_HISDATA* b = in.bars;
    for (int i = 0; i < in.n; ++i) out[i] = f(b[i], i);
}

// count columns of the records in one pass, the count known to the compiler so that the
// offsets and destinations stay in registers.
template <size_t count>
void PriceColumnsOf(const CALC_HISDATA* b, int n, const size_t* offsets, double* const* outs) {
    size_t at[count];
    double* to[count];
    for (size_t c = 0; c < count; ++c) {
        at[c] = offsets[c];
        to[c] = outs[c];
    }
    for (int i = 0; i < n; ++i) {
        const char* rec = reinterpret_cast<const char*>(b + i);
        const bool filled = Filled(b[i]);
        for (size_t c = 0; c < count; ++c) {
            double v;
            std::memcpy(&v, rec + at[c], 8);
            to[c][i] = filled ? Finite(v) : kNaN;
        }
    }
}

// Where each price column (C_OPEN ... C_AMOUNT) is read from the record.
const size_t kPriceOffsets[] = {offsetof(CALC_HISDATA, open),   offsetof(CALC_HISDATA, high),
                                offsetof(CALC_HISDATA, low),    offsetof(CALC_HISDATA, close),
                                offsetof(CALC_HISDATA, volume), offsetof(CALC_HISDATA, openInterest),
                                offsetof(CALC_HISDATA, amount)};

// Price column col of the shared columns, all of them built at the first use.
const double* SharedPriceColumn(const RunInput& in, uint8_t col) {
    PriceColumns& pc = *in.columns;
    if (!pc.built) {
        double* outs[7];
        for (int c = 0; c < 7; ++c) {
            pc.column[c] = Lease(static_cast<size_t>(in.n > 0 ? in.n : 1) * sizeof(double), false);
            outs[c] = reinterpret_cast<double*>(pc.column[c].data());
        }
        PriceColumnsOf<7>(in.bars, in.n, kPriceOffsets, outs);
        pc.built = true;
    }
    return reinterpret_cast<const double*>(pc.column[col].data());
}

void BuildColumn(uint8_t col, const RunInput& in, double* out) {
    const int n = in.n;
    // Prices and volumes are invalid on unfilled records.
    auto price = [&](size_t offset) {
        Each(in, out, [offset](const CALC_HISDATA& r, int) {
            double v;
            std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, 8);
            return Filled(r) ? Finite(v) : kNaN;
        });
    };
    switch (col) {
    case C_OPEN: return price(offsetof(CALC_HISDATA, open));
    case C_HIGH: return price(offsetof(CALC_HISDATA, high));
    case C_LOW: return price(offsetof(CALC_HISDATA, low));
    case C_CLOSE: return price(offsetof(CALC_HISDATA, close));
    case C_VOL: return price(offsetof(CALC_HISDATA, volume));
    case C_OPI: return price(offsetof(CALC_HISDATA, openInterest));
    case C_AMOUNT: return price(offsetof(CALC_HISDATA, amount));
    case C_SETTLE:
        if (in.marketType == 0 || in.marketType == 3 || in.marketType == 6) return Fill(out, n, kNaN);
        return Each(in, out, [](const CALC_HISDATA& r, int) {
            double s;
            std::memcpy(&s, r.settle, 8);
            return (s == 0 || !Filled(r)) ? kNaN : Finite(s);
        });
    case C_ADVANCE:
    case C_DECLINE: {
        if (in.marketType != 3) return Fill(out, n, kNaN);
        const int at = col == C_ADVANCE ? 0 : 2;
        return Each(in, out, [at](const CALC_HISDATA& r, int) {
            uint16_t w;
            std::memcpy(&w, r.settle + at, 2);
            return static_cast<double>(w);
        });
    }
    case C_DATE:
        return Each(in, out, [](const CALC_HISDATA& r, int) { return (r.year - 1900) * 10000.0 + r.month * 100.0 + r.day; });
    case C_TIME: return Each(in, out, [](const CALC_HISDATA& r, int) { return r.hour * 10000.0 + r.minute * 100.0; });
    case C_YEAR: return Each(in, out, [](const CALC_HISDATA& r, int) { return static_cast<double>(r.year); });
    case C_MONTH: return Each(in, out, [](const CALC_HISDATA& r, int) { return static_cast<double>(r.month); });
    case C_DAY: return Each(in, out, [](const CALC_HISDATA& r, int) { return static_cast<double>(r.day); });
    case C_HOUR: return Each(in, out, [](const CALC_HISDATA& r, int) { return static_cast<double>(r.hour); });
    case C_MINUTE: return Each(in, out, [](const CALC_HISDATA& r, int) { return static_cast<double>(r.minute); });
    case C_WEEKDAY: return Each(in, out, [](const CALC_HISDATA& r, int) { return WeekDay(r.year, r.month, r.day); });
    case C_BARPOS: return Each(in, out, [](const CALC_HISDATA&, int i) { return i + 1.0; });
    case C_ISLASTBAR: return Each(in, out, [n](const CALC_HISDATA&, int i) { return i == n - 1 ? 1.0 : 0.0; });
    case C_CURRBARSCOUNT: return Each(in, out, [n](const CALC_HISDATA&, int i) { return static_cast<double>(n - i); });
    case C_ISUP:
        return Each(in, out, [](const CALC_HISDATA& r, int) { return Filled(r) ? Cmp(r.close, r.open, r.close > r.open) : kNaN; });
    case C_ISDOWN:
        return Each(in, out, [](const CALC_HISDATA& r, int) { return Filled(r) ? Cmp(r.close, r.open, r.close < r.open) : kNaN; });
    case C_ISEQUAL:
        return Each(in, out, [](const CALC_HISDATA& r, int) { return Filled(r) ? Cmp(r.close, r.open, r.close == r.open) : kNaN; });
    default: return Fill(out, n, kNaN);
    }
}

}  // namespace

// The leading price columns of a program in one pass over the records.
size_t BuildPriceColumns(const Program& p, const RunInput& in, RunFrame& frame) {
    size_t offsets[8];
    double* outs[8];
    size_t k = 0, count = 0;
    if (in.columns && frame.shared) return 0;  // the registers read the shared columns
    for (; k < p.code.size() && p.code[k].op == Op::Column; ++k) {
        const uint8_t col = p.code[k].fn;
        if (col > C_AMOUNT || count == 8) break;
        offsets[count] = kPriceOffsets[col];
        outs[count] = frame.slots + static_cast<size_t>(p.regSlot[p.code[k].dst]) * static_cast<size_t>(in.n);
        ++count;
    }
    if (count < 2) return 0;  // a single column takes the ordinary way
    switch (count) {
    case 2: PriceColumnsOf<2>(in.bars, in.n, offsets, outs); break;
    case 3: PriceColumnsOf<3>(in.bars, in.n, offsets, outs); break;
    case 4: PriceColumnsOf<4>(in.bars, in.n, offsets, outs); break;
    case 5: PriceColumnsOf<5>(in.bars, in.n, offsets, outs); break;
    case 6: PriceColumnsOf<6>(in.bars, in.n, offsets, outs); break;
    case 7: PriceColumnsOf<7>(in.bars, in.n, offsets, outs); break;
    default: PriceColumnsOf<8>(in.bars, in.n, offsets, outs); break;
    }
    return k;
}

// Segment end points: a start where cond1 holds (a later start before the end replaces it),
// its end at the next later bar where cond2 holds. Only whole pairs are written, each bar
// belongs to at most one pair, and a bar that ends a pair never starts the next one.
void DrawLinePairs(const In& c1, const In& p1, const In& c2, const In& p2, int n, double* out) {
    Fill(out, n, kNaN);
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (start >= 0 && c2[i] != 0 && !Bad(p2[i])) {
            out[start] = p1[start];
            out[i] = p2[i];
            start = -1;
            continue;
        }
        if (c1[i] != 0 && !Bad(p1[i])) start = i;
    }
}

// The tower over the closes x. The first trend is up when x[1] >= x[0]. Going up, a close at
// or above the previous one adds a rising box over the two closes, as does a lower close that
// keeps at or above the lowest bottom r of the last three boxes; a close below r turns the
// trend, the box splitting into a rising part [r, previous close] and a falling part
// [close, r]. Going down mirrors this. One call writes one edge of one part.
// ------------------------------------------------------------------ zigzag and later bars

// The turning points of the zigzag over x with a reversal of pct percent: the first valid bar,
// each confirmed extreme, then the running extreme and the last valid bar.
// `confirmed` receives how many of the points are settled (the first bar and the turns).
std::vector<int> ZigPoints(const In& x, double pct, int n, size_t* confirmed) {
    std::vector<int> pts;
    *confirmed = 0;
    int f = 0;
    while (f < n && Bad(x[f])) ++f;
    if (f >= n || Bad(pct) || !(pct > 0)) return pts;
    const double up = 1 + pct / 100, down = 1 - pct / 100;
    pts.push_back(f);
    int dir = 0, ext = f, lo = f, hi = f, last = f;
    for (int i = f + 1; i < n; ++i) {
        if (Bad(x[i])) continue;
        last = i;
        const double v = x[i];
        if (dir == 0) {
            if (v > x[hi]) hi = i;
            if (v < x[lo]) lo = i;
            if (x[hi] >= x[lo] * up && hi > lo) {  // rose from the low: the low was a turn
                if (lo != f) pts.push_back(lo);
                dir = 1;
                ext = hi;
            } else if (x[lo] <= x[hi] * down && lo > hi) {
                if (hi != f) pts.push_back(hi);
                dir = -1;
                ext = lo;
            }
            continue;
        }
        if (dir > 0) {
            if (v >= x[ext]) ext = i;
            else if (v <= x[ext] * down) {
                pts.push_back(ext);
                dir = -1;
                ext = i;
            }
        } else {
            if (v <= x[ext]) ext = i;
            else if (v >= x[ext] * up) {
                pts.push_back(ext);
                dir = 1;
                ext = i;
            }
        }
    }
    *confirmed = pts.size();
    if (dir != 0 && ext != pts.back()) pts.push_back(ext);
    if (last != pts.back()) pts.push_back(last);
    return pts;
}

// ZIG: straight lines between the turning points; invalid before the first valid bar.
void Zig(const In& x, double pct, int n, double* out) {
    Fill(out, n, kNaN);
    size_t confirmed;
    const std::vector<int> pts = ZigPoints(x, pct, n, &confirmed);
    if (pts.empty()) return;
    out[pts[0]] = x[pts[0]];
    for (size_t k = 1; k < pts.size(); ++k) {
        const int a = pts[k - 1], b = pts[k];
        const double va = x[a], vb = x[b];
        for (int i = a; i <= b; ++i) {
            const double t = static_cast<double>(i - a) / (b - a);
            out[i] = Finite(va * (1 - t) + vb * t);
        }
    }
}

// PEAK and TROUGH: at each bar, the value of the m-th latest settled high (low) turn of the
// zigzag at or before it; invalid while there are fewer than m.
void ZigTurns(bool peaks, const In& x, double pct, const In& m, int n, double* out) {
    Fill(out, n, kNaN);
    size_t confirmed;
    const std::vector<int> pts = ZigPoints(x, pct, n, &confirmed);
    std::vector<int> turns;
    // The first bar only starts the line; every later settled point is a turn between two others.
    for (size_t k = 1; k < confirmed && k + 1 < pts.size(); ++k) {
        const int i = pts[k];
        const bool isHigh = x[i] >= x[pts[k - 1]] && x[i] >= x[pts[k + 1]];
        if (isHigh == peaks) turns.push_back(i);
    }
    size_t known = 0;  // turns at or before the bar
    for (int i = 0; i < n; ++i) {
        while (known < turns.size() && turns[known] <= i) ++known;
        const long back = Len(m[i]);
        if (back < 1 || static_cast<size_t>(back) > known) continue;
        out[i] = x[turns[known - static_cast<size_t>(back)]];
    }
}

// BACKSET: where x is true, that bar and the n - 1 bars before it become 1; others 0.
void BackSet(const In& x, const In& len, int n, double* out) {
    Fill(out, n, 0);
    int f = 0;
    while (f < n && Bad(x[f])) ++f;
    for (int i = 0; i < f; ++i) out[i] = kNaN;
    for (int i = f; i < n; ++i) {
        if (Bad(x[i]) || x[i] == 0) continue;
        const long N = Len(len[i]);
        if (N < 1) continue;
        const long from = std::max<long>(f, i - N + 1);
        for (long k = from; k <= i; ++k) out[k] = 1;
    }
}

// The tower's parts, one pass for all of them: parts[k] receives part F_TOWER_RISE_LO + k,
// or is null when no instruction wants it.
void TowerParts(const In& x, int n, double* const parts[4]) {
    for (int k = 0; k < 4; ++k)
        if (parts[k]) Fill(parts[k], n, kNaN);
    double* const riseLo = parts[F_TOWER_RISE_LO - F_TOWER_RISE_LO];
    double* const riseHi = parts[F_TOWER_RISE_HI - F_TOWER_RISE_LO];
    double* const fallLo = parts[F_TOWER_FALL_LO - F_TOWER_RISE_LO];
    double* const fallHi = parts[F_TOWER_FALL_HI - F_TOWER_RISE_LO];
    double lows[3], highs[3];
    int boxes = 0;
    bool up = true, started = false;
    int prev = -1;
    auto put = [&](int i, bool rise, double lo, double hi) {
        double* const l = rise ? riseLo : fallLo;
        double* const h = rise ? riseHi : fallHi;
        if (l) l[i] = lo;
        if (h) h[i] = hi;
    };
    for (int i = 0; i < n; ++i) {
        if (Bad(x[i])) continue;
        if (prev < 0) {
            prev = i;
            continue;
        }
        const double c = x[i], p = x[prev];
        if (!started) {
            up = c >= p;
            started = true;
        }
        double lo = std::min(c, p), hi = std::max(c, p);
        double edge = up ? HUGE_VAL : -HUGE_VAL;  // r going up, R going down
        for (int k = 0; k < boxes; ++k) edge = up ? std::min(edge, lows[k]) : std::max(edge, highs[k]);
        if (up) {
            if (c >= p || boxes == 0 || c >= edge) {
                put(i, true, lo, hi);
            } else {
                put(i, true, edge, p);
                put(i, false, c, edge);
                up = false;
            }
        } else {
            if (c <= p || boxes == 0 || c <= edge) {
                put(i, false, lo, hi);
            } else {
                put(i, false, p, edge);
                put(i, true, edge, c);
                up = true;
            }
        }
        if (boxes < 3) {
            ++boxes;
        } else {
            lows[0] = lows[1], lows[1] = lows[2];
            highs[0] = highs[1], highs[1] = highs[2];
        }
        lows[boxes - 1] = lo;
        highs[boxes - 1] = hi;
        prev = i;
    }
}

// One part of the point-and-figure chart of the closes x (part F_OX_RISE_LO + k of the four).
// Box boundaries lie at the powers of 1 + box/100, so every box is box percent of its price.
// A column of X grows by every whole box a close reaches above its top; a close that lies rev
// boxes below the box under that top starts a column of O one box below the top, and the
// mirror. The first column begins once a close leaves the box of the first close. Each bar
// belongs to the column current at it (the bars before the first column to that column) and
// carries the column's extent when it is finished, as far as it went for the last one: the
// rising parts for X, the falling ones for O.
void PointAndFigurePart(uint8_t fn, const In& x, const In& boxIn, const In& revIn, int n, double* out) {
    Fill(out, n, kNaN);
    if (n <= 0) return;
    const double box = boxIn[n - 1], rev = revIn[n - 1];
    if (Bad(box) || !(box > 0) || Bad(rev)) return;
    const double step = std::log1p(box / 100);
    if (!(step > 0) || !std::isfinite(step)) return;
    const long reversal = std::max(1L, static_cast<long>(std::floor(rev + 0.5)));
    struct Column {
        bool up;
        long lo, hi;
        int first;
    };
    std::vector<Column> columns;
    auto level = [step](double p, bool up) {
        const double f = std::log(p) / step;
        // A close on a boundary (to rounding) counts as reaching it.
        return static_cast<long>(up ? std::floor(f + 1e-9) : std::ceil(f - 1e-9));
    };
    int start = -1;
    long startLow = 0, startHigh = 0;
    for (int i = 0; i < n; ++i) {
        const double c = x[i];
        if (Bad(c) || !(c > 0)) continue;
        const long below = level(c, true), above = level(c, false);
        if (start < 0) {
            start = i;
            startLow = below;
            startHigh = above;
            continue;
        }
        if (columns.empty()) {
            if (below > startLow) columns.push_back({true, startLow, below, start});
            else if (above < startHigh) columns.push_back({false, above, startHigh, start});
            continue;
        }
        Column& col = columns.back();
        if (col.up) {
            if (below > col.hi) col.hi = below;
            else if (above <= col.hi - 1 - reversal) columns.push_back({false, above, col.hi - 1, i});
        } else {
            if (above < col.lo) col.lo = above;
            else if (below >= col.lo + 1 + reversal) columns.push_back({true, col.lo + 1, below, i});
        }
    }
    const bool rising = fn == F_OX_RISE_LO || fn == F_OX_RISE_HI;
    const bool high = fn == F_OX_RISE_HI || fn == F_OX_FALL_HI;
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& col = columns[k];
        if (col.up != rising) continue;
        const int to = k + 1 < columns.size() ? columns[k + 1].first : n;
        const double v = std::exp(static_cast<double>(high ? col.hi : col.lo) * step);
        for (int i = col.first; i < to; ++i) out[i] = v;
    }
}

// Filters that follow each other (the four EMAs of one formula, or EMA(EMA(EMA(C)))) run in
// one loop, bar by bar and at each bar in their order: each step waits on the one before it
// in its own filter only, so the filters overlap. A filter reads its input at the bar it
// writes, so running them bar by bar touches every bar of every column in the order that
// running them one after the other does, as long as no filter that starts later shares a
// column with an earlier one; every filter takes exactly its own steps.
struct RecursiveLane {
    const double* x;
    double* out;
    double w, keep, y;
    int f;  // the first valid input
};

template <int L>
void RecursiveLanes(RecursiveLane* lanes, int from, int n) {
    double y[L];
    for (int m = 0; m < L; ++m) y[m] = lanes[m].y;
    for (int i = from; i < n; ++i)
        for (int m = 0; m < L; ++m) {
            const double v = lanes[m].x[i];
            if (!Bad(v)) y[m] = lanes[m].w * v + lanes[m].keep * y[m];
            lanes[m].out[i] = y[m];
        }
}

// The filters from instruction k on that can run together; how many instructions it ran (0:
// fewer than two qualify, nothing was done).
// Constants and parameters between them are set on the way (they read nothing).
size_t RunRecursiveGroup(const Program& p, size_t k, const RunInput& in, RunFrame& frame, int n) {
    constexpr size_t kMaxLanes = 4;
    RecursiveLane lanes[kMaxLanes];
    uint16_t inSlot[kMaxLanes], outSlot[kMaxLanes];
    size_t count = 0, last = k;
    for (size_t j = k; j < p.code.size() && count < kMaxLanes; ++j) {
        const Instr& ins = p.code[j];
        double& scalar = frame.scalars[ins.dst];
        if (ins.op == Op::Const) {
            scalar = p.consts[ins.imm];
            continue;
        }
        if (ins.op == Op::Param) {
            scalar = in.params ? in.params[ins.imm] : kNaN;
            continue;
        }
        if (ins.op == Op::RefParam) {
            scalar = in.refParams ? in.refParams[ins.imm] : kNaN;
            continue;
        }
        if (ins.op != Op::Recursive || !p.regIsSeries[ins.a] || p.regIsSeries[ins.b] ||
            (ins.c != kNoReg && p.regIsSeries[ins.c]))
            break;
        RecursiveLane& lane = lanes[count];
        if (!Coefficients(ins.fn, frame.scalars[ins.b], ins.c != kNoReg ? frame.scalars[ins.c] : 1, &lane.w, &lane.keep))
            break;
        const uint16_t xs = p.regSlot[ins.a], os = p.regSlot[ins.dst];
        bool shares = false;  // a column in common with an earlier filter (its result, or a reused slot)
        int earliest = n;     // the earliest start of the earlier filters
        for (size_t m = 0; m < count; ++m) {
            shares = shares || xs == inSlot[m] || xs == outSlot[m] || os == inSlot[m] || os == outSlot[m];
            earliest = std::min(earliest, lanes[m].f);
        }
        lane.x = frame.series(p, ins.a);
        lane.f = 0;
        while (lane.f < n && Bad(lane.x[lane.f])) ++lane.f;
        if (lane.f >= n || (shares && lane.f > earliest)) break;
        // Its bars up to its first valid input now, after the earlier filters did theirs.
        lane.out = frame.slots + static_cast<size_t>(os) * static_cast<size_t>(n);
        Fill(lane.out, lane.f, kNaN);
        lane.y = lane.x[lane.f];
        lane.out[lane.f] = lane.y;
        inSlot[count] = xs;
        outSlot[count] = os;
        ++count;
        last = j;
    }
    if (count < 2) return 0;  // the single filter is run again the ordinary way
    int start = 0;
    for (size_t m = 0; m < count; ++m) start = std::max(start, lanes[m].f + 1);
    // Each filter alone up to the bar where the last one starts, then all together.
    for (size_t m = 0; m < count; ++m) {
        RecursiveLane& lane = lanes[m];
        for (int i = lane.f + 1; i < start; ++i) {
            const double v = lane.x[i];
            if (!Bad(v)) lane.y = lane.w * v + lane.keep * lane.y;
            lane.out[i] = lane.y;
        }
    }
    switch (count) {
    case 2: RecursiveLanes<2>(lanes, start, n); break;
    case 3: RecursiveLanes<3>(lanes, start, n); break;
    default: RecursiveLanes<4>(lanes, start, n); break;
    }
    return last - k + 1;
}

void Run(const Program& p, const RunInput& in, RunFrame& frame) {
    const int n = in.n;
    const size_t first = BuildPriceColumns(p, in, frame);
    auto operand = [&](uint16_t reg) {
        In o;
        if (reg == kNoReg) return o;
        if (p.regIsSeries[reg]) o.p = frame.series(p, reg);
        else o.s = frame.scalars[reg];
        return o;
    };
    for (size_t k = first; k < p.code.size(); ++k) {
        const Instr& ins = p.code[k];
        const bool series = p.regIsSeries[ins.dst] != 0;
        double* out = series ? frame.slots + static_cast<size_t>(p.regSlot[ins.dst]) * static_cast<size_t>(n) : nullptr;
        double& scalar = frame.scalars[ins.dst];
        switch (ins.op) {
        case Op::Const: scalar = p.consts[ins.imm]; break;
        case Op::Param: scalar = in.params ? in.params[ins.imm] : kNaN; break;
        case Op::RefParam: scalar = in.refParams ? in.refParams[ins.imm] : kNaN; break;
        case Op::Word: scalar = ins.fn == W_TOTALBARSCOUNT ? n : in.period; break;
        case Op::Column:
            if (in.columns && frame.shared && ins.fn <= C_AMOUNT) frame.shared[ins.dst] = SharedPriceColumn(in, ins.fn);
            else BuildColumn(ins.fn, in, out);
            break;
        case Op::Broadcast: Fill(out, n, frame.scalars[ins.a]); break;
        case Op::Unary: {
            const In a = operand(ins.a);
            if (!series) scalar = ApplyUnary(ins.fn, a.s);
            else UnaryKernel(ins.fn, a, out, n);
            break;
        }
        case Op::Binary: {
            const In a = operand(ins.a), b = operand(ins.b);
            if (!series) scalar = ApplyBinary(ins.fn, a.s, b.s);
            else BinaryKernel(ins.fn, a, b, out, n);
            break;
        }
        case Op::Ternary: {
            const In a = operand(ins.a), b = operand(ins.b), c = operand(ins.c);
            if (!series) scalar = ApplyTernary(ins.fn, a.s, b.s, c.s);
            else TernaryKernel(ins.fn, a, b, c, n, out);
            break;
        }
        case Op::Window: Window(ins.fn, operand(ins.a), operand(ins.b), n, out); break;
        case Op::Recursive: {
            if (const size_t ran = RunRecursiveGroup(p, k, in, frame, n)) {
                k += ran - 1;
                break;
            }
            In third;
            third.s = 1;
            if (ins.c != kNoReg) third = operand(ins.c);
            Recursive(ins.fn, operand(ins.a), operand(ins.b), third, n, out);
            break;
        }
        case Op::Shift: Shift(ins.fn, operand(ins.a), operand(ins.b), n, out); break;
        case Op::Signal: Signal(ins.fn, operand(ins.a), operand(ins.b), operand(ins.c), n, out); break;
        case Op::Foreign: {
            const CALC_HISDATA* bars = ins.imm < in.foreignCount ? in.foreign[ins.imm] : nullptr;
            if (!bars) {
                Fill(out, n, kNaN);
                break;
            }
            RunInput other = in;
            other.bars = bars;
            BuildColumn(ins.fn, other, out);
            break;
        }
        case Op::Callback: {
            const In a = operand(ins.a);
            const double r = RunCallback(p, ins, in, a.p, a.s, out);
            if (!series) scalar = r;
            break;
        }
        case Op::Native: {
            if (ins.fn == F_DRAWLINE) {
                DrawLinePairs(operand(ins.a), operand(ins.b), operand(ins.c), operand(ins.d), n, out);
                break;
            }
            if (ins.fn >= F_TOWER_RISE_LO && ins.fn <= F_TOWER_FALL_HI) {
                // The parts of one tower follow each other: one pass fills them all.
                double* parts[4] = {nullptr, nullptr, nullptr, nullptr};
                size_t last = k;
                for (size_t j = k; j < p.code.size(); ++j) {
                    const Instr& other = p.code[j];
                    if (other.op != Op::Native || other.fn < F_TOWER_RISE_LO || other.fn > F_TOWER_FALL_HI ||
                        other.a != ins.a || parts[other.fn - F_TOWER_RISE_LO])
                        break;
                    parts[other.fn - F_TOWER_RISE_LO] =
                        frame.slots + static_cast<size_t>(p.regSlot[other.dst]) * static_cast<size_t>(n);
                    last = j;
                }
                TowerParts(operand(ins.a), n, parts);
                k = last;
                break;
            }
            if (ins.fn >= F_OX_RISE_LO && ins.fn <= F_OX_FALL_HI) {
                PointAndFigurePart(ins.fn, operand(ins.a), operand(ins.b), operand(ins.c), n, out);
                break;
            }
            const int lastBar = n > 0 ? n - 1 : 0;
            if (ins.fn == F_ZIG || ins.fn == F_PEAK || ins.fn == F_TROUGH) {
                // The percentage is read at the last bar when it is a series.
                const In pIn = operand(ins.b);
                const double pct = n ? pIn[lastBar] : kNaN;
                if (ins.fn == F_ZIG) Zig(operand(ins.a), pct, n, out);
                else ZigTurns(ins.fn == F_PEAK, operand(ins.a), pct, operand(ins.c), n, out);
                break;
            }
            if (ins.fn == F_BACKSET) {
                BackSet(operand(ins.a), operand(ins.b), n, out);
                break;
            }
            if (ins.fn == F_CONST) {
                const In xIn = operand(ins.a);
                Fill(out, n, n ? Finite(xIn[lastBar]) : kNaN);
                break;
            }
            const In nIn = operand(ins.d), sIn = operand(ins.e), mIn = operand(ins.f);
            // SAR's parameters are read at the last bar when they are series.
            const int last = n > 0 ? n - 1 : 0;
            Sar(operand(ins.a), operand(ins.b), operand(ins.c), n ? nIn[last] : kNaN, n ? sIn[last] : kNaN,
                n ? mIn[last] : kNaN, n, out);
            break;
        }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

}  // namespace formula

#undef ZQ_FORMULA_WIDE_CLONES
