// The column kernels. Each instruction loops over n contiguous doubles; NaN is the invalid
// value. Window functions with a scalar length are O(n); a series length is read per bar.
#include "vm.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "elementwise.h"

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

// ------------------------------------------------------------------ windows

// MA and SUM (N > 0) with a scalar length: a running sum and a running invalid count; the
// sum is taken again from the window every 256 bars so that rounding does not build up.
void RunningSum(const In& x, long N, int n, double* out, bool mean) {
    double sum = 0;
    long bad = 0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i];
        if (Bad(v)) ++bad; else sum += v;
        if (i >= N) {
            const double w = x[static_cast<int>(i - N)];
            if (Bad(w)) --bad; else sum -= w;
        }
        if (i + 1 >= N && bad == 0) {
            if ((i & 255) == 0) {
                sum = 0;
                for (long k = i - N + 1; k <= i; ++k) sum += x[static_cast<int>(k)];
            }
            out[i] = mean ? sum / static_cast<double>(N) : sum;
        } else {
            out[i] = kNaN;
        }
    }
}

// Full window [i - N + 1, i] of valid values; false when it does not fit or holds an invalid.
bool FullWindow(const In& x, int i, long N) {
    if (N < 1 || N > i + 1) return false;
    for (long k = i - N + 1; k <= i; ++k)
        if (Bad(x[static_cast<int>(k)])) return false;
    return true;
}

// The statistic over the window [i - N + 1, i], known to be full of valid values.
double WindowStatFull(uint8_t fn, const In& x, int i, long N) {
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
        double mean = 0;
        for (int k = s; k <= i; ++k) mean += x[k];
        mean /= static_cast<double>(N);
        double ss = 0, ad = 0;
        for (int k = s; k <= i; ++k) {
            const double d = x[k] - mean;
            ss += d * d;
            ad += std::fabs(d);
        }
        const double nn = static_cast<double>(N);
        switch (fn) {
        case F_STD: return std::sqrt(ss / (nn - 1));
        case F_STDP: return std::sqrt(ss / nn);
        case F_VAR: return ss / (nn - 1);
        case F_VARP: return ss / nn;
        case F_DEVSQ: return ss;
        default: return ad / nn;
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

double WindowStat(uint8_t fn, const In& x, int i, long N) {
    return FullWindow(x, i, N) ? WindowStatFull(fn, x, i, N) : kNaN;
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

// HHV, LLV, HHVBARS, LLVBARS: the valid values among the last N bars (N = 0: from the first
// bar), partial windows included; ties go to the latest bar.
void Extremes(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
    const bool high = fn == F_HHV || fn == F_HHVBARS;
    const bool bars = fn == F_HHVBARS || fn == F_LLVBARS;
    auto better = [high](double a, double b) { return high ? a >= b : a <= b; };
    if (nIn.scalar()) {
        const long N = Len(nIn.s);
        if (N < 0) return Fill(out, n, kNaN);
        std::vector<int> dq(static_cast<size_t>(n > 0 ? n : 1));
        size_t head = 0, tail = 0;  // dq[head, tail)
        for (int i = 0; i < n; ++i) {
            const double v = x[i];
            if (!Bad(v)) {
                while (tail > head && better(v, x[dq[tail - 1]])) --tail;
                dq[tail++] = i;
            }
            if (N > 0)
                while (tail > head && dq[head] <= i - N) ++head;
            if (tail == head) {
                out[i] = kNaN;
            } else {
                out[i] = bars ? static_cast<double>(i - dq[head]) : x[dq[head]];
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
        for (int i = 0; i < n; ++i) {
            if (Bad(x[i])) ++bad;
            if (i >= N && Bad(x[static_cast<int>(i - N)])) --bad;
            out[i] = (i + 1 >= N && bad == 0) ? WindowStatFull(fn, x, i, N) : kNaN;
        }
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
// a bar) leaves the state as it is and outputs it.
void Recursive(uint8_t fn, const In& x, const In& a, const In& b, int n, double* out) {
    auto coefficients = [&](int i, double* w, double* keep) -> bool {
        if (fn == F_EMA) {
            const long N = Len(a[i]);
            if (N < 1) return false;
            *w = 2.0 / (static_cast<double>(N) + 1);
            *keep = (static_cast<double>(N) - 1) / (static_cast<double>(N) + 1);
            return true;
        }
        if (fn == F_SMA) {
            const long N = Len(a[i]);
            const double M = b[i];
            if (N < 1 || Bad(M) || !(M > 0) || M > static_cast<double>(N)) return false;
            *w = M / static_cast<double>(N);
            *keep = (static_cast<double>(N) - M) / static_cast<double>(N);
            return true;
        }
        const double A = a[i];  // DMA
        if (Bad(A) || !(A > 0) || A > 1) return false;
        *w = A;
        *keep = 1 - A;
        return true;
    };
    // Scalar coefficients that are unusable make the whole line invalid.
    const bool scalarCoef = a.scalar() && (fn != F_SMA || b.scalar());
    double w0 = 0, k0 = 0;
    if (scalarCoef && fn != F_DMA && !coefficients(0, &w0, &k0)) return Fill(out, n, kNaN);
    bool started = false;
    double y = kNaN;
    for (int i = 0; i < n; ++i) {
        const double v = x[i];
        if (!started) {
            if (!Bad(v)) {
                started = true;
                y = v;
            }
            out[i] = y;
            continue;
        }
        double w, keep;
        if (scalarCoef && fn != F_DMA) {
            w = w0;
            keep = k0;
        } else if (!coefficients(i, &w, &keep)) {
            out[i] = y;
            continue;
        }
        if (!Bad(v)) {
            if (fn == F_EMA) {
                const double N = static_cast<double>(Len(a[i]));
                y = (2 * v + (N - 1) * y) / (N + 1);
            } else if (fn == F_SMA) {
                const double N = static_cast<double>(Len(a[i]));
                const double M = b[i];
                y = (M * v + (N - M) * y) / N;
            } else {
                y = w * v + keep * y;
            }
        }
        out[i] = y;
    }
}

// ------------------------------------------------------------------ shifts and signals

void Shift(uint8_t fn, const In& x, const In& nIn, int n, double* out) {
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

void BuildColumn(uint8_t col, const RunInput& in, double* out) {
    const int n = in.n;
    const CALC_HISDATA* b = in.bars;
    for (int i = 0; i < n; ++i) {
        const CALC_HISDATA& r = b[i];
        const bool valid = r.year != 0 || r.month != 0 || r.day != 0;
        double v = kNaN;
        switch (col) {
        case C_OPEN: v = r.open; break;
        case C_HIGH: v = r.high; break;
        case C_LOW: v = r.low; break;
        case C_CLOSE: v = r.close; break;
        case C_VOL: v = r.volume; break;
        case C_OPI: v = r.openInterest; break;
        case C_AMOUNT: v = r.amount; break;
        case C_SETTLE:
            if (in.marketType != 0 && in.marketType != 3 && in.marketType != 6) {
                double s;
                std::memcpy(&s, r.settle, 8);
                v = s == 0 ? kNaN : s;
            }
            break;
        case C_ADVANCE:
        case C_DECLINE:
            if (in.marketType == 3) {
                uint16_t w;
                std::memcpy(&w, r.settle + (col == C_ADVANCE ? 0 : 2), 2);
                v = w;
            }
            break;
        case C_DATE: v = (r.year - 1900) * 10000.0 + r.month * 100.0 + r.day; break;
        case C_TIME: v = r.hour * 10000.0 + r.minute * 100.0; break;
        case C_YEAR: v = r.year; break;
        case C_MONTH: v = r.month; break;
        case C_DAY: v = r.day; break;
        case C_HOUR: v = r.hour; break;
        case C_MINUTE: v = r.minute; break;
        case C_WEEKDAY: v = WeekDay(r.year, r.month, r.day); break;
        case C_BARPOS: v = i + 1; break;
        case C_ISLASTBAR: v = i == n - 1 ? 1 : 0; break;
        case C_CURRBARSCOUNT: v = n - i; break;
        case C_ISUP: v = r.close > r.open ? 1 : 0; break;
        case C_ISDOWN: v = r.close < r.open ? 1 : 0; break;
        case C_ISEQUAL: v = r.close == r.open ? 1 : 0; break;
        default: break;
        }
        const bool priceWord = col <= C_AMOUNT || col == C_ISUP || col == C_ISDOWN || col == C_ISEQUAL;
        out[i] = (priceWord && !valid) ? kNaN : Finite(v);
    }
}

}  // namespace

void Run(const Program& p, const RunInput& in, RunFrame& frame) {
    const int n = in.n;
    auto operand = [&](uint16_t reg) {
        In o;
        if (reg == kNoReg) return o;
        if (p.regIsSeries[reg]) o.p = frame.series(p, reg);
        else o.s = frame.scalars[reg];
        return o;
    };
    for (const Instr& ins : p.code) {
        const bool series = p.regIsSeries[ins.dst] != 0;
        double* out = series ? frame.slots + static_cast<size_t>(p.regSlot[ins.dst]) * static_cast<size_t>(n) : nullptr;
        double& scalar = frame.scalars[ins.dst];
        switch (ins.op) {
        case Op::Const: scalar = p.consts[ins.imm]; break;
        case Op::Param: scalar = in.params ? in.params[ins.imm] : kNaN; break;
        case Op::Word: scalar = ins.fn == W_TOTALBARSCOUNT ? n : in.period; break;
        case Op::Column: BuildColumn(ins.fn, in, out); break;
        case Op::Broadcast: Fill(out, n, frame.scalars[ins.a]); break;
        case Op::Unary: {
            const In a = operand(ins.a);
            if (!series) {
                scalar = ApplyUnary(ins.fn, a.s);
                break;
            }
            for (int i = 0; i < n; ++i) out[i] = ApplyUnary(ins.fn, a.p[i]);
            break;
        }
        case Op::Binary: {
            const In a = operand(ins.a), b = operand(ins.b);
            if (!series) {
                scalar = ApplyBinary(ins.fn, a.s, b.s);
                break;
            }
            const uint8_t fn = ins.fn;
            if (fn == F_ADD && a.p && b.p) {
                for (int i = 0; i < n; ++i) out[i] = a.p[i] + b.p[i];
            } else if (fn == F_SUB && a.p && b.p) {
                for (int i = 0; i < n; ++i) out[i] = a.p[i] - b.p[i];
            } else if (fn == F_MUL && a.p && b.p) {
                for (int i = 0; i < n; ++i) out[i] = a.p[i] * b.p[i];
            } else {
                for (int i = 0; i < n; ++i) out[i] = ApplyBinary(fn, a[i], b[i]);
            }
            break;
        }
        case Op::Ternary: {
            const In a = operand(ins.a), b = operand(ins.b), c = operand(ins.c);
            if (!series) {
                scalar = ApplyTernary(ins.fn, a.s, b.s, c.s);
                break;
            }
            for (int i = 0; i < n; ++i) out[i] = ApplyTernary(ins.fn, a[i], b[i], c[i]);
            break;
        }
        case Op::Window: Window(ins.fn, operand(ins.a), operand(ins.b), n, out); break;
        case Op::Recursive: {
            In third;
            third.s = 1;
            if (ins.c != kNoReg) third = operand(ins.c);
            Recursive(ins.fn, operand(ins.a), operand(ins.b), third, n, out);
            break;
        }
        case Op::Shift: Shift(ins.fn, operand(ins.a), operand(ins.b), n, out); break;
        case Op::Signal: Signal(ins.fn, operand(ins.a), operand(ins.b), operand(ins.c), n, out); break;
        case Op::Native: {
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

}  // namespace formula
