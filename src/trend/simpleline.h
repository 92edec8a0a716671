// The screen segment of one order or position line on a chart: where it was drawn and how wide,
// so that the chart can find the line under the mouse. The line counts as horizontal at y1.
#pragma once

#include <cstdint>

class TSimpleLine {
public:
    TSimpleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width)
        : x1(x1), y1(y1), x2(x2), y2(y2), width(width) {}
    virtual ~TSimpleLine() = default;

    int32_t GetWidth() const { return width; }
    // Distance of the point from the line: 100 outside the segment's x range, else the vertical
    // distance less half the pen (a width below 2 counts as 1), never below 0.
    int32_t HitTest(int32_t x, int32_t y) const;

    int32_t x1, y1, x2, y2;
    int32_t width;
};
