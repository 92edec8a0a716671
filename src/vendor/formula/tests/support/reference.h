// An independent reference for the indicator functions and the built-in formulas: direct
// window loops and textbook recursions in long double. It shares no code with the engine.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/calc_records.h"

namespace formula_reference {

using LD = long double;
using S = std::vector<LD>;

inline const LD kNa = std::numeric_limits<LD>::quiet_NaN();
// Infinity counts as missing too, so a result that overflows is handled like an empty value.
inline bool na(LD v) { return std::isnan(v) || std::isinf(v); }

enum Field { kOpen, kHigh, kLow, kClose, kVol, kAmount };

inline S Col(const std::vector<CALC_HISDATA>& bars, Field f) {
    S s;
    for (const CALC_HISDATA& b : bars) {
        switch (f) {
        case kOpen: s.push_back(b.open); break;
        case kHigh: s.push_back(b.high); break;
        case kLow: s.push_back(b.low); break;
        case kClose: s.push_back(b.close); break;
        case kVol: s.push_back(b.volume); break;
        case kAmount: s.push_back(b.amount); break;
        }
    }
    return s;
}

// Applies f bar by bar; a missing value on either side makes the result missing without calling f.
// The length comes from a, so b must have at least as many bars.
template <class F>
S Map2(const S& a, const S& b, F f) {
    S r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = (na(a[i]) || na(b[i])) ? kNa : f(a[i], b[i]);
    return r;
}
inline S Const(size_t n, LD v) { return S(n, v); }
inline S Add(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) { return x + y; }); }
inline S Sub(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) { return x - y; }); }
inline S Mul(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) { return x * y; }); }
// A zero divisor gives a missing value. KDJ relies on this: a flat window leaves its ratio
// missing, and Sma then holds.
inline S Div(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) { return y == 0 ? kNa : x / y; }); }
inline S Scale(const S& a, LD k) { return Mul(a, Const(a.size(), k)); }
inline S Max(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) { return x > y ? x : y; }); }
// The comparisons give 1 or 0, but a missing operand stays missing instead of turning false. Count
// and If depend on the difference.
inline S Gt(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) -> LD { return x > y; }); }
inline S Lt(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) -> LD { return x < y; }); }
inline S Eq(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) -> LD { return x == y; }); }
inline S And(const S& a, const S& b) { return Map2(a, b, [](LD x, LD y) -> LD { return x != 0 && y != 0; }); }
inline S Abs(const S& a) {
    S r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = na(a[i]) ? kNa : std::fabs(a[i]);
    return r;
}
// Only the condition is tested for missing. The chosen branch is copied as it is, so a missing
// value in the branch not taken has no effect on the result.
inline S If(const S& c, const S& a, const S& b) {
    S r(c.size());
    for (size_t i = 0; i < c.size(); ++i) r[i] = na(c[i]) ? kNa : (c[i] != 0 ? a[i] : b[i]);
    return r;
}

// Window lengths drop their fraction toward zero: 2.9 gives 2, and -0.5 gives 0, which several
// functions read as "all bars so far".
inline long Win(LD n) { return static_cast<long>(std::trunc(n)); }

// The first N bars have nothing to look back to and stay missing, and a negative N leaves the
// whole series missing. N = 0 returns x itself.
inline S Ref(const S& x, LD nv) {
    const long N = Win(nv);
    S r(x.size(), kNa);
    for (long i = 0; i < static_cast<long>(x.size()); ++i)
        if (N >= 0 && i - N >= 0) r[i] = x[i - N];
    return r;
}

// Mean of the last N values, all valid.
inline S Ma(const S& x, LD nv) {
    // Each window is added up afresh rather than by a running total, so no rounding error passes
    // from bar to bar and a missing value affects only the windows that hold it.
    const long N = Win(nv);
    S r(x.size(), kNa);
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        // N = 3 gives its first value at bar 2, once bars 0, 1 and 2 are there.
        if (N < 1 || i + 1 < N) continue;
        LD s = 0;
        bool ok = true;
        for (long k = i - N + 1; k <= i; ++k) {
            if (na(x[k])) ok = false;
            s += x[k];
        }
        if (ok) r[i] = s / N;
    }
    return r;
}

// N = 0 is a running total from the first valid value on. Any other N adds the last N values and
// needs all of them valid.
inline S Sum(const S& x, LD nv) {
    const long N = Win(nv);
    S r(x.size(), kNa);
    if (N == 0) {
        LD s = 0;
        bool started = false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!na(x[i])) {
                started = true;
                s += x[i];
            }
            // Once started, a missing bar adds nothing but still shows the total so far.
            if (started) r[i] = s;
        }
        return r;
    }
    // The mean serves only to tell which windows are complete. The sum is then added directly, as
    // m * N would bring in the rounding of the division.
    const S m = Ma(x, nv);
    for (size_t i = 0; i < x.size(); ++i)
        if (!na(m[i])) {
            LD s = 0;
            for (long k = static_cast<long>(i) - N + 1; k <= static_cast<long>(i); ++k) s += x[k];
            r[i] = s;
        }
    return r;
}

// Y = (M*X + (N-M)*Y')/N seeded with the first valid X; invalid inputs hold Y.
inline S Sma(const S& x, LD nv, LD m) {
    // N is kept in floating point so that the recursion below does not divide in integers.
    const LD N = Win(nv);
    S r(x.size(), kNa);
    if (N < 1 || !(m > 0) || m > N) return r;
    bool started = false;
    LD y = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!started) {
            if (na(x[i])) continue;
            started = true;
            y = x[i];
        } else if (!na(x[i])) {
            // With N = 3 and m = 1, values 10 and 11 give 10 and then (1 * 11 + 2 * 10) / 3 =
            // 10.333333.
            y = (m * x[i] + (N - m) * y) / N;
        }
        r[i] = y;
    }
    return r;
}
// The same recursion as Sma with the weight 2 / (N + 1): the first valid value seeds it and
// missing inputs hold the last result. With N = 3, values 10 and 11 give (2 * 11 + 2 * 10) / 4 =
// 10.5. N = 1 returns the input.
inline S Ema(const S& x, LD nv) {
    const LD N = Win(nv);
    S r(x.size(), kNa);
    if (N < 1) return r;
    bool started = false;
    LD y = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!started) {
            if (na(x[i])) continue;
            started = true;
            y = x[i];
        } else if (!na(x[i])) {
            y = (2 * x[i] + (N - 1) * y) / (N + 1);
        }
        r[i] = y;
    }
    return r;
}

// Extremes among the valid values of the last N bars (N = 0: all so far).
inline S Extreme(const S& x, LD nv, bool high) {
    const long N = Win(nv);
    S r(x.size(), kNa);
    bool any = false;
    LD best = 0;
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        // A window longer than the history is cut at bar 0, so the first bars get a value too. N =
        // 3 starts at 0, 0, 0, 1 for bars 0 to 3. A negative N starts after bar i, so nothing is
        // scanned and the result is missing.
        const long from = (N == 0 || N > i + 1) ? 0 : i - N + 1;
        // A window that still starts at bar 0 only grew by bar i.
        const bool grown = from == 0 && i > 0;
        // Once the start moves on, the best value may have left the window, so it is dropped and
        // the window scanned again. Keeping it while the window only grows makes N = 0 or a very
        // long N one step per bar.
        if (!grown) {
            any = false;
            best = 0;
        }
        for (long k = grown ? i : from; k <= i; ++k) {
            if (na(x[k])) continue;
            if (!any || (high ? x[k] > best : x[k] < best)) best = x[k];
            any = true;
        }
        if (any) r[i] = best;
    }
    return r;
}
inline S Hhv(const S& x, LD n) { return Extreme(x, n, true); }
inline S Llv(const S& x, LD n) { return Extreme(x, n, false); }

// Sample deviation with divisor N - 1, which is why N below 2 has no value. For 10, 11, 12 the
// mean is 11, the squares add up to 2, and sqrt(2 / 2) = 1.
inline S Std(const S& x, LD nv) {
    const long N = Win(nv);
    S m = Ma(x, nv), r(x.size(), kNa);
    if (N < 2) return r;
    for (size_t i = 0; i < x.size(); ++i) {
        // As in Sum, the mean from Ma only marks complete windows.
        if (na(m[i])) continue;
        LD mean = 0;
        for (long k = static_cast<long>(i) - N + 1; k <= static_cast<long>(i); ++k) mean += x[k];
        mean /= N;
        LD ss = 0;
        for (long k = static_cast<long>(i) - N + 1; k <= static_cast<long>(i); ++k) ss += (x[k] - mean) * (x[k] - mean);
        r[i] = std::sqrt(ss / (N - 1));
    }
    return r;
}

// Mean distance from the window's mean, with divisor N. For 10, 11, 12 that is (1 + 0 + 1) / 3 =
// 0.666667.
inline S AveDev(const S& x, LD nv) {
    const long N = Win(nv);
    S m = Ma(x, nv), r(x.size(), kNa);
    for (size_t i = 0; i < x.size(); ++i) {
        if (na(m[i])) continue;
        LD mean = 0;
        for (long k = static_cast<long>(i) - N + 1; k <= static_cast<long>(i); ++k) mean += x[k];
        mean /= N;
        LD ad = 0;
        for (long k = static_cast<long>(i) - N + 1; k <= static_cast<long>(i); ++k) ad += std::fabs(x[k] - mean);
        r[i] = ad / N;
    }
    return r;
}

// Bars with x true among the last N from f + N - 1 on (f: first valid x).
inline S Count(const S& x, LD nv) {
    const long N = Win(nv);
    S r(x.size(), kNa);
    long f = 0;
    while (f < static_cast<long>(x.size()) && na(x[f])) ++f;
    LD cumulative = 0;  // N = 0: the trues of bars f ... i
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        if (i >= f && !na(x[i]) && x[i] != 0) cumulative += 1;
        // Leading missing values push the start back. With N = 3 and the first valid value at bar
        // 1, the first count comes at bar 3.
        if (N < 0 || i < f || (N > 0 && i < f + N - 1)) continue;
        if (N == 0) {
            r[i] = cumulative;
            continue;
        }
        const long from = i - N + 1;
        LD c = 0;
        // Missing values after the first valid one count as false; they do not empty the window.
        for (long k = from; k <= i; ++k)
            if (!na(x[k]) && x[k] != 0) c += 1;
        r[i] = c;
    }
    return r;
}

// Wilder's parabolic SAR as the catalogue describes it.
inline S Sar(const S& h, const S& l, const S& c, LD nv, LD sv, LD mv) {
    const long N = Win(nv);
    const long n = static_cast<long>(h.size());
    S r(h.size(), kNa);
    // The first N bars only seed the state, so the first value falls on bar N - 1 and a series
    // shorter than N has none.
    if (N < 1 || N > n) return r;
    const long s = N - 1;
    // The trend starts upward when the last seed close is at or above the first one; equal closes
    // count as up.
    bool up = c[s] >= c[0];
    LD hi = h[0], lo = l[0];
    for (long k = 0; k <= s; ++k) {
        hi = std::max(hi, static_cast<LD>(h[k]));
        lo = std::min(lo, static_cast<LD>(l[k]));
    }
    // In an up trend the SAR starts at the lowest seed low and ep, the extreme reached, at the
    // highest seed high; a down trend swaps them. sv and mv are percentages: sv = 2 starts the
    // factor at 0.02.
    LD sar = up ? lo : hi, ep = up ? hi : lo, af = sv / 100;
    r[s] = sar;
    for (long i = s + 1; i < n; ++i) {
        // The SAR closes in on the extreme by the factor. From 99 toward 120 at 0.02 it moves to
        // 99 + 0.02 * 21 = 99.42.
        LD nx = sar + af * (ep - sar);
        if (up) {
            // In an up trend the SAR may not rise above the lows of the two bars before.
            nx = std::min(nx, static_cast<LD>(l[i - 1]));
            // Only N = 1 gets here with i = 1, where there is no second bar back.
            if (i - 2 >= 0) nx = std::min(nx, static_cast<LD>(l[i - 2]));
            // The test uses the limited value, and a low equal to it does not turn the trend.
            if (l[i] < nx) {
                up = false;
                // On a turn the SAR jumps to the old trend's extreme. This must be read before ep
                // is replaced by the new bar's low, and the factor goes back to its start.
                nx = ep;
                ep = l[i];
                af = sv / 100;
            } else if (h[i] > ep) {
                ep = h[i];
                // The factor grows only on a bar that sets a new extreme, and mv caps it.
                af = std::min(af + sv / 100, mv / 100);
            }
        } else {
            // The down trend mirrors the up trend, with the SAR kept at or above the two previous
            // highs.
            nx = std::max(nx, static_cast<LD>(h[i - 1]));
            if (i - 2 >= 0) nx = std::max(nx, static_cast<LD>(h[i - 2]));
            if (h[i] > nx) {
                up = true;
                nx = ep;
                ep = h[i];
                af = sv / 100;
            } else if (l[i] < ep) {
                ep = l[i];
                af = std::min(af + sv / 100, mv / 100);
            }
        }
        sar = nx;
        r[i] = sar;
    }
    return r;
}

// The lines of built-in formula name with parameters p over bars.
inline std::vector<S> Builtin(const std::string& name, const std::vector<double>& p,
                              const std::vector<CALC_HISDATA>& bars) {
    const S O = Col(bars, kOpen), H = Col(bars, kHigh), L = Col(bars, kLow), C = Col(bars, kClose);
    const S V = Col(bars, kVol), AM = Col(bars, kAmount);
    const size_t n = bars.size();
    auto K = [n](LD v) { return Const(n, v); };
    // The order is high, open, low, close. The comparison reads these as arrays 0 to 3 of one
    // engine line, so it must not change.
    if (name == "K" || name == "BAR") return {H, O, L, C};
    if (name == "MA") return {Ma(C, p[0]), Ma(C, p[1]), Ma(C, p[2]), Ma(C, p[3])};
    if (name == "EMA") return {Ema(C, p[0]), Ema(C, p[1]), Ema(C, p[2]), Ema(C, p[3])};
    if (name == "EXPMA") return {Ema(C, p[0]), Ema(C, p[1])};
    if (name == "BBI") return {Scale(Add(Add(Ma(C, p[0]), Ma(C, p[1])), Add(Ma(C, p[2]), Ma(C, p[3]))), 0.25L)};
    if (name == "BOLL") {
        const S mid = Ma(C, p[0]), sd = Std(C, p[0]);
        return {mid, Add(mid, Scale(sd, p[1])), Sub(mid, Scale(sd, p[1]))};
    }
    if (name == "ENE") {
        // The band offsets are percentages of the mean: p[1] = 11 multiplies it by 1.11.
        const S up = Scale(Ma(C, p[0]), 1 + static_cast<LD>(p[1]) / 100);
        const S lo = Scale(Ma(C, p[0]), 1 - static_cast<LD>(p[2]) / 100);
        return {up, lo, Scale(Add(up, lo), 0.5L)};
    }
    if (name == "SAR") return {Sar(H, L, C, p[0], p[1], p[2])};
    if (name == "VOL") return {V, Ma(V, p[0]), Ma(V, p[1])};
    if (name == "AMOUNT") return {AM, Ma(AM, p[0]), Ma(AM, p[1])};
    // Bar 0 has no previous close, so every comparison with LC is missing there, and sums and
    // counts built on one start at bar 1.
    const S LC = Ref(C, 1);
    if (name == "OBV") {
        // Volume counts as plus on a rise and minus otherwise. The outer If in the next step turns
        // an unchanged close into 0, so the minus stays only for falls.
        const S va = If(Gt(C, LC), V, Scale(V, -1));
        const S obv = Sum(If(Eq(C, LC), K(0), va), 0);
        return {obv, Ma(obv, p[0])};
    }
    if (name == "VR") {
        const S th = Sum(If(Gt(C, LC), V, K(0)), p[0]);
        const S tl = Sum(If(Lt(C, LC), V, K(0)), p[0]);
        const S tq = Sum(If(Eq(C, LC), V, K(0)), p[0]);
        // Volume of unchanged bars goes half to each side. With th = 300, tl = 100 and tq = 50 the
        // result is 650 * 100 / 250 = 260.
        const S vr = Div(Scale(Add(Scale(th, 2), tq), 100), Add(Scale(tl, 2), tq));
        return {vr, Ma(vr, p[1])};
    }
    if (name == "MACD") {
        // Both averages are seeded with the first close, so DIF starts at 0 on bar 0 and has no
        // empty lead.
        const S dif = Sub(Ema(C, p[0]), Ema(C, p[1]));
        const S dea = Ema(dif, p[2]);
        return {dif, dea, Scale(Sub(dif, dea), 2)};
    }
    if (name == "DMI") {
        // The true range is the largest of the bar's own range and its two distances to the
        // previous close.
        const S tr = Max(Max(Sub(H, L), Abs(Sub(H, LC))), Abs(Sub(LC, L)));
        const S mtr = Sum(tr, p[0]);
        const S hd = Sub(H, Ref(H, 1)), ld = Sub(Ref(L, 1), L);
        // Only the larger of the two moves counts, and only if positive. A high up by 3 and a low
        // down by 1 add 3 to dmp and 0 to dmm; equal moves add to neither.
        const S dmp = Sum(If(And(Gt(hd, K(0)), Gt(hd, ld)), hd, K(0)), p[0]);
        const S dmm = Sum(If(And(Gt(ld, K(0)), Gt(ld, hd)), ld, K(0)), p[0]);
        const S pdi = Div(Scale(dmp, 100), mtr), mdi = Div(Scale(dmm, 100), mtr);
        // When both indicators are 0 the ratio is missing, and so is the mean of every window
        // holding that bar.
        const S adx = Ma(Scale(Div(Abs(Sub(mdi, pdi)), Add(mdi, pdi)), 100), p[1]);
        const S adxr = Scale(Add(adx, Ref(adx, p[1])), 0.5L);
        return {pdi, mdi, adx, adxr};
    }
    if (name == "DMA") {
        const S dif = Sub(Ma(C, p[0]), Ma(C, p[1]));
        return {dif, Ma(dif, p[2])};
    }
    if (name == "TRIX") {
        const S mtr = Ema(Ema(Ema(C, p[0]), p[0]), p[0]);
        const S trix = Scale(Div(Sub(mtr, Ref(mtr, 1)), Ref(mtr, 1)), 100);
        return {trix, Ma(trix, p[1])};
    }
    if (name == "KDJ") {
        const S llv = Llv(L, p[0]), hhv = Hhv(H, p[0]);
        // Position of the close in the window's range, in percent. A flat window divides by zero
        // and is missing, which makes K and then D keep their values.
        const S rsv = Scale(Div(Sub(C, llv), Sub(hhv, llv)), 100);
        const S k = Sma(rsv, p[1], 1), d = Sma(k, p[2], 1);
        return {k, d, Sub(Scale(k, 3), Scale(d, 2))};
    }
    if (name == "RSI") {
        std::vector<S> out;
        // The ratio sets smoothed rises against smoothed moves of either direction, so a series
        // that only rises gives 100.
        const S up = Max(Sub(C, LC), K(0)), mv = Abs(Sub(C, LC));
        for (int k = 0; k < 3; ++k) out.push_back(Scale(Div(Sma(up, p[k], 1), Sma(mv, p[k], 1)), 100));
        return out;
    }
    if (name == "WR") {
        std::vector<S> out;
        for (int k = 0; k < 2; ++k) {
            const S hh = Hhv(H, p[k]), ll = Llv(L, p[k]);
            // Measured down from the top: a close at the highest high gives 0, at the lowest low
            // 100.
            out.push_back(Div(Scale(Sub(hh, C), 100), Sub(hh, ll)));
        }
        return out;
    }
    if (name == "BIAS") {
        std::vector<S> out;
        for (int k = 0; k < 3; ++k) out.push_back(Scale(Div(Sub(C, Ma(C, p[k])), Ma(C, p[k])), 100));
        return out;
    }
    if (name == "CCI") {
        S typ3(n);
        for (size_t i = 0; i < n; ++i) typ3[i] = (H[i] + L[i] + C[i]) / 3;
        return {Div(Sub(typ3, Ma(typ3, p[0])), Scale(AveDev(typ3, p[0]), 0.015L))};
    }
    if (name == "ROC") {
        const S roc = Div(Scale(Sub(C, Ref(C, p[0])), 100), Ref(C, p[0]));
        return {roc, Ma(roc, p[1])};
    }
    if (name == "MTM") {
        const S mtm = Sub(C, Ref(C, p[0]));
        return {mtm, Ma(mtm, p[1])};
    }
    if (name == "PSY") {
        // The comparison is missing at bar 0, so a count over N bars first appears at bar N.
        const S psy = Scale(Div(Count(Gt(C, LC), p[0]), K(p[0])), 100);
        return {psy, Ma(psy, p[1])};
    }
    if (name == "ASI") {
        const S aa = Abs(Sub(H, LC)), bb = Abs(Sub(L, LC)), cc = Abs(Sub(H, Ref(L, 1))), dd = Abs(Sub(LC, Ref(O, 1)));
        S r(n, kNa), x(n, kNa);
        for (size_t i = 0; i < n; ++i) {
            // Bar 0 lacks the previous bar's prices, so r and the later sum start at bar 1.
            if (na(aa[i]) || na(bb[i]) || na(cc[i]) || na(dd[i])) continue;
            if (aa[i] > bb[i] && aa[i] > cc[i]) r[i] = aa[i] + bb[i] / 2 + dd[i] / 4;
            else if (bb[i] > cc[i] && bb[i] > aa[i]) r[i] = bb[i] + aa[i] / 2 + dd[i] / 4;
            else r[i] = cc[i] + dd[i] / 4;
        }
        const S lo = Ref(O, 1);
        for (size_t i = 0; i < n; ++i)
            if (!na(LC[i]) && !na(lo[i])) x[i] = C[i] - LC[i] + (C[i] - O[i]) / 2 + LC[i] - lo[i];
        const S si = Mul(Div(Scale(x, 16), r), Max(aa, bb));
        const S asi = Sum(si, p[0]);
        return {asi, Ma(asi, p[1])};
    }
    if (name == "ARBR") {
        const S ar = Scale(Div(Sum(Sub(H, O), p[0]), Sum(Sub(O, L), p[0])), 100);
        // Rises above and falls below the previous close are cut at 0 before summing, so a gap to
        // the other side cannot subtract. Bar 0 is missing through LC.
        const S br = Scale(Div(Sum(Max(K(0), Sub(H, LC)), p[0]), Sum(Max(K(0), Sub(LC, L)), p[0])), 100);
        return {ar, br};
    }
    // An unknown name gives no lines, which the test on the built-ins treats as a failure.
    return {};
}

}  // namespace formula_reference
