// Free drawing routines shared by the chart code and other windows: axis label steps and
// decimals, the hit test of a drawn segment, pixel-by-pixel blended lines on a DC and on an
// EDibBitmap, optional anti-aliased text through the gpwrappr library, and small GDI
// wrappers that normalise rectangles. Only the gpwrappr binding keeps state.
#pragma once

#include <cmath>
#include <cstdint>

#include "win/winapi.h"

class EDibBitmap;

// Height of a pane's title line in pixels.
constexpr int kPaneTitleHeight = 17;

// Label step and its number of decimals for a positive value span. A span that is zero,
// negative or not finite gives step 1 with 0 decimals.
void ChooseAxisStep(double span, double* step, int* decimals);
// Decimals a value needs, 0 to 5; for a whole value minus its trailing zeros, down to -8.
int DecimalPlaces(double value);

// True when p lies within 3 pixels of the segment a-b.
bool HitTestSegment(win::POINT p, win::POINT a, win::POINT b);

// The one conversion of a computed coordinate to a pixel: false for NaN or infinity (draw
// nothing), else the value truncated towards zero and clamped to +-2^30. Inline: a repaint
// converts every value it draws.
constexpr int kPixelLimit = 1 << 30;
inline bool ToPixel(double value, int* pixel) {
    if (!std::isfinite(value)) return false;
    double v = std::trunc(value);
    if (v > kPixelLimit) v = kPixelLimit;
    if (v < -kPixelLimit) v = -kPixelLimit;
    if (pixel) *pixel = static_cast<int>(v);
    return true;
}

// Binding of the anti-aliasing library.
bool IsAntiAliasingBound();
void BindAntiAliasing();
// Forgets the binding so that tests can bind again with the library present or absent.
void UnbindAntiAliasingForTests();

// Lines drawn pixel by pixel, blending the two pixels beside the ideal line.
void DrawLinePixels(win::HDC dc, int x1, int y1, int x2, int y2, win::COLORREF color);
void DrawLinePixelsDib(EDibBitmap& bitmap, int x1, int y1, int x2, int y2, win::COLORREF color);

// TextOutA through the anti-aliasing library when it is bound.
win::BOOL TextOutSmooth(win::HDC dc, int x, int y, const char* text, int length);
// Converts a BMP file to the format named by the destination's extension; false when the
// library is not bound or the conversion failed.
bool ConvertBitmapAntiAliased(const char* source, const char* destination);
void DrawEllipseSmooth(win::HDC dc, int left, int top, int width, int height, win::COLORREF color,
                       int penWidth);
win::BOOL GetTextExtentSmooth(win::HDC dc, const char* text, int length, win::SIZE* size);

// y of a pane edge: top + title line + offset with the flag, else bottom - offset.
int PaneEdgeY(bool top, const win::RECT& pane, int offset);
// FillRect / FrameRect of the rectangle spanned by two corner points.
int FillRectSpan(win::HDC dc, int x1, int y1, int x2, int y2, win::HBRUSH brush);
int FrameRectSpan(win::HDC dc, int x1, int y1, int x2, int y2, win::HBRUSH brush);
