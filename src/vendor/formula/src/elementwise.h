// The elementwise operations on one value, shared by constant folding and the column kernels.
// NaN is the invalid value; every operation with an invalid operand is invalid, and results
// that would be infinite are invalid too.
#pragma once

#include <cmath>
#include <limits>

#include "program.h"

namespace formula {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns an infinity into the invalid value: exp(1000) overflows a double and so comes out as NaN.
inline double Finite(double v) { return std::isfinite(v) ? v : kNaN; }

// Half away from zero.
inline double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

inline double ApplyUnary(uint8_t fn, double x) {
    // These two codes must be handled before the NaN test below: they answer 0 for an invalid
    // value instead of passing it on.
    if (fn == F_TRUTH) return (std::isfinite(x) && x != 0) ? 1.0 : 0.0;
    if (fn == F_VALID) return std::isfinite(x) ? 1.0 : 0.0;
    if (std::isnan(x)) return kNaN;
    switch (fn) {
    case F_NEG: return -x;
    case F_NOT: return x == 0 ? 1.0 : 0.0;
    case F_ABS: return std::fabs(x);
    case F_SQRT: return x < 0 ? kNaN : std::sqrt(x);
    case F_LN: return x <= 0 ? kNaN : Finite(std::log(x));
    case F_LOG: return x <= 0 ? kNaN : Finite(std::log10(x));
    case F_EXP: return Finite(std::exp(x));
    case F_SIGN: return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
    case F_INTPART: return std::trunc(x);
    case F_FLOOR: return std::floor(x);
    case F_CEILING: return std::ceil(x);
    case F_ROUND: return RoundHalfAway(x);
    default: return kNaN;
    }
}

inline double ApplyBinary(uint8_t fn, double a, double b) {
    // Comes before the switch because C++ answers comparisons with NaN as plain true or false,
    // which would make an invalid operand look like a valid 0 or 1. It also makes 0 AND invalid
    // come out invalid, not 0.
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    switch (fn) {
    case F_ADD: return a + b;
    case F_SUB: return a - b;
    case F_MUL: return a * b;
    case F_DIV: return b == 0 ? kNaN : Finite(a / b);
    case F_GT: return a > b ? 1.0 : 0.0;
    case F_LT: return a < b ? 1.0 : 0.0;
    case F_GE: return a >= b ? 1.0 : 0.0;
    case F_LE: return a <= b ? 1.0 : 0.0;
    case F_EQ: return a == b ? 1.0 : 0.0;
    case F_NE: return a != b ? 1.0 : 0.0;
    case F_AND: return (a != 0 && b != 0) ? 1.0 : 0.0;
    case F_OR: return (a != 0 || b != 0) ? 1.0 : 0.0;
    case F_MAX: return a > b ? a : b;
    case F_MIN: return a < b ? a : b;
    case F_POW: return Finite(std::pow(a, b));
    case F_MOD: return b == 0 ? kNaN : std::fmod(a, b);
    case F_ROUND2: {
        // b is cut to whole digits and may be negative. With a = -1.25 and b = 1.9, digits is 1
        // and scale 10, so -12.5 rounds to -13 and the result is -1.3.
        const double digits = std::trunc(b);
        if (digits < -15 || digits > 15) return kNaN;
        const double scale = std::pow(10.0, digits);
        return Finite(RoundHalfAway(a * scale) / scale);
    }
    default: return kNaN;
    }
}

inline double ApplyTernary(uint8_t fn, double a, double b, double c) {
    switch (fn) {
    case F_IF:
        // Only an invalid condition is tested here; an invalid value in the branch not chosen does
        // no harm.
        if (std::isnan(a)) return kNaN;
        return a != 0 ? b : c;
    case F_BETWEEN:
        if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return kNaN;
        // The bounds may come in either order and count as inside: a = 5, b = 10, c = 1 gives 1.
        return ((b <= a && a <= c) || (c <= a && a <= b)) ? 1.0 : 0.0;
    case F_RANGE:
        if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return kNaN;
        // Unlike BETWEEN, the bounds are ordered and excluded: 5 with 10 and 1 gives 0, and so
        // does a equal to b.
        return (b < a && a < c) ? 1.0 : 0.0;
    default: return kNaN;
    }
}

}  // namespace formula
