/*
 * Measures a point's vertical distance from a horizontal line: width 5 makes h 2, so y1 + 5 gives
 * 3.
 */
#include "trend/simpleline.h"

#include <algorithm>

int32_t TSimpleLine::HitTest(int32_t x, int32_t y) const {
    if (x < std::min(x1, x2) || x > std::max(x1, x2)) return 100;
    if (y == y1) return 0;
    const int32_t w = width > 1 ? width : 1;
    const int32_t h = (w - 1) / 2;
    const int32_t d = y > y1 ? y - (y1 + h) : y1 - y - h;
    return d < 0 ? 0 : d;
}
