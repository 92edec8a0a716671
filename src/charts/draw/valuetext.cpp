/*
 * Picks the unit by the trailing zeros that DecimalPlaces counts as a negative number: 150000
 * gives -4 and, with no decimals, prints as 15万.
 */
#include "charts/draw/valuetext.h"

#include <algorithm>
#include <cstdio>

#include "charts/draw/drawroutines.h"

std::string ValueAxisText(double v, int decimals) {
    const int d = std::clamp(decimals, 0, 10);
    const int n = DecimalPlaces(v);
    char buf[400];
    if (n <= -8)
        std::snprintf(buf, sizeof buf, "%.*f亿", d, v / 100000000);
    else if (n <= -4)
        std::snprintf(buf, sizeof buf, "%.*f万", d, v / 10000);
    else
        std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}
