/*
 * Draws, hit-tests and edits the figures a user places on a chart, with m_type choosing the
 * figure. Anchors hold the placed points; ComputePoints turns their pixel positions into the end
 * points that DrawShape paints and HitBody measures against, while some kinds are worked out
 * straight from the anchors. Lines are drawn in XOR mode, so a change runs as erase with the old
 * coordinates, alter, recompute, draw again. m_state steers the mouse protocol: 0 while anchors
 * are being placed, 1 once settled, 2 while being edited. After the view changes, Relayout must
 * refresh the anchors' pixels before anything derived from them is used.
 */
#include "trend/tline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/draw/drawroutines.h"
#include "marketdata/barsearch.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "trend/trendhooks.h"
#include "win/gdi.h"

using namespace win;

namespace {

// Limits a coordinate to 2^30 either way, so small offsets such as a marker's 3 pixels still fit
// in 32 bits. The difference of two limited values can reach 2^31 and does not fit, which is why
// differences are formed in 64 bits elsewhere.
int32_t ClampCoord(int64_t v) {
    if (v > (1 << 30)) return 1 << 30;
    if (v < -(1 << 30)) return -(1 << 30);
    return static_cast<int32_t>(v);
}

int32_t Clip(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clears the whole buffer and copies at most size - 1 characters, so the last byte stays 0 and
// longer text is cut. A null source leaves an empty string.
void CopyTerminated(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    if (src) std::strncpy(dst, src, size - 1);
}

}  // namespace

TLine::TLine() {
    // The XOR of the two entries: applied in XOR mode to a pixel of entry 0's colour, this value
    // gives entry 34's colour, and applied again it gives entry 0 back.
    m_color = SystemColorTable[34] ^ SystemColorTable[0];
    CopyTerminated(m_fontName, sizeof m_fontName, "Tahoma");
}

TLine::~TLine() {
    if (m_anchors) GuardedFree(m_anchors);
    if (m_points) GuardedFree(m_points);
}

// Gives the figure its kind and fresh, zeroed arrays. The old arrays are dropped and the counts
// set to 0 before anything can fail, so after a false return m_type is already the new kind but
// there are no anchors or points. The limit of 22 points is two ends for each of kind 29's eleven
// levels.
bool TLine::SetKind(uint16_t type, uint16_t anchorCount, uint16_t pointCount) {
    m_type = type;
    if (m_anchors) GuardedFree(m_anchors);
    if (m_points) GuardedFree(m_points);
    m_anchors = m_points = nullptr;
    m_anchorCount = m_pointCount = 0;
    if (anchorCount > 2 || pointCount > 22) return false;
    if (anchorCount) {
        const int bytes = anchorCount * static_cast<int>(sizeof(LINE_POINT));
        m_anchors = static_cast<LINE_POINT*>(GuardedAlloc(bytes));
        if (!m_anchors) return false;
        std::memset(m_anchors, 0, static_cast<size_t>(bytes));
    }
    if (pointCount) {
        const int bytes = pointCount * static_cast<int>(sizeof(LINE_POINT));
        m_points = static_cast<LINE_POINT*>(GuardedAlloc(bytes));
        if (!m_points) {
            // The anchors are given back too, so a failed call leaves neither array behind.
            GuardedFree(m_anchors);
            m_anchors = nullptr;
            return false;
        }
        std::memset(m_points, 0, static_cast<size_t>(bytes));
    }
    // The counts are stored last, when both arrays exist; loops over m_anchorCount therefore do
    // not meet a null array.
    m_anchorCount = anchorCount;
    m_pointCount = pointCount;
    return true;
}

void TLine::SetText(const char* text) { CopyTerminated(m_text, sizeof m_text, text); }
void TLine::SetFontName(const char* name) { CopyTerminated(m_fontName, sizeof m_fontName, name); }

COLORREF TLine::GetDrawColor(bool forXor) const { return LineDrawColor(m_color, SystemColorTable[0], forXor); }

bool TLine::ClampToRect(LINE_POINT& point, bool clamp) const { return ClampPointToRect(point, m_ctx, clamp); }

// ---- drawing primitives ---------------------------------------------------------------------

void TLine::DrawMarker(const LINE_POINT& p, HDC dc, const RECT& rect) {
    // The marker is a hollow square 7 pixels wide: around (100, 50) its sides lie at x 97 and 103
    // and at y 47 and 53.
    const int32_t l = p.x - 3, t = p.y - 3, r = p.x + 3, b = p.y + 3;
    if (r < rect.left || l >= rect.right || b < rect.top || t >= rect.bottom) return;
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // The right and bottom edges of the rectangle are exclusive, hence the - 1. The test for an
    // empty rectangle above keeps the lower limit from passing the upper one. A side whose own row
    // or column is outside is left out, while the sides crossing the edge are cut to it.
    auto cx = [&](int32_t v) { return Clip(v, rect.left, rect.right - 1); };
    auto cy = [&](int32_t v) { return Clip(v, rect.top, rect.bottom - 1); };
    HPEN pen = CreatePen(PS_SOLID, 1, GetDrawColor(true));
    HGDIOBJ old = SelectObject(dc, pen);
    // The drawing mode stays at XOR on return; Draw puts the caller's mode back at its end.
    SetROP2(dc, R2_XORPEN);
    // Each side ends one pixel short, so every corner is drawn once and XOR erases cleanly.
    if (t >= rect.top) {
        MoveToEx(dc, cx(l), t, nullptr);
        LineTo(dc, cx(r), t);
    }
    if (r < rect.right) {
        MoveToEx(dc, r, cy(t), nullptr);
        LineTo(dc, r, cy(b));
    }
    if (b < rect.bottom) {
        MoveToEx(dc, cx(r), b, nullptr);
        LineTo(dc, cx(l), b);
    }
    if (l >= rect.left) {
        MoveToEx(dc, l, cy(b), nullptr);
        LineTo(dc, l, cy(t));
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void TLine::DrawMarkerAt(LINE_POINT p, HDC dc, RECT rect) { DrawMarker(p, dc, rect); }

// Draws in whatever raster mode the DC has. LineTo leaves out its last pixel, so in a chain of
// segments each joint is drawn once and does not cancel itself under XOR. The old pen is selected
// back first because a pen still selected into a DC must not be deleted.
void TLine::Segment(const LINE_POINT& p, const LINE_POINT& q, HDC dc, int style) {
    HPEN pen = CreatePen(style, 1, GetDrawColor(true));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, p.x, p.y, nullptr);
    LineTo(dc, q.x, q.y);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void TLine::DrawSolid(const LINE_POINT& p, const LINE_POINT& q, HDC dc, bool marks) {
    Segment(p, q, dc, PS_SOLID);
    if (!marks) return;
    DrawMarker(p, dc, m_ctx.m_plotRect);
    DrawMarker(q, dc, m_ctx.m_plotRect);
}

void TLine::DrawSolidAt(LINE_POINT p, LINE_POINT q, HDC dc, bool marks) {
    Segment(p, q, dc, PS_SOLID);
    if (!marks) return;
    DrawMarkerAt(p, dc, m_ctx.m_plotRect);
    DrawMarkerAt(q, dc, m_ctx.m_plotRect);
}

void TLine::DrawDotted(const LINE_POINT& p, const LINE_POINT& q, HDC dc, bool marks) {
    Segment(p, q, dc, PS_DOT);
    if (!marks) return;
    DrawMarker(p, dc, m_ctx.m_plotRect);
    DrawMarker(q, dc, m_ctx.m_plotRect);
}

void TLine::DrawDottedAt(LINE_POINT p, LINE_POINT q, HDC dc, bool marks) {
    Segment(p, q, dc, PS_DOT);
    if (!marks) return;
    DrawMarkerAt(p, dc, m_ctx.m_plotRect);
    DrawMarkerAt(q, dc, m_ctx.m_plotRect);
}

// Paints the figure in XOR mode and restores the caller's mode. States 1 and 2 go to DrawShape,
// which takes marks by reference and can switch the anchors' markers off.
void TLine::Draw(HDC dc, bool marks) {
    if (!dc) return;
    const int oldMode = SetROP2(dc, R2_XORPEN);
    if (m_state == 0) {
        // While placed, a two-anchor figure shows as its plain segment once the second anchor
        // follows the mouse; the segment's own markers stand for the anchors' markers.
        if (m_anchorCount >= 2 && m_anchors[1].state != 0) DrawSolid(m_anchors[0], m_anchors[1], dc, marks);
        else if (marks && m_anchorCount >= 1) DrawMarker(m_anchors[0], dc, m_ctx.m_plotRect);
        // Keeps the loop below from drawing the markers a second time, which under XOR would erase
        // them.
        marks = false;
    } else {
        DrawShape(dc, marks);
    }
    if (marks)
        for (unsigned i = 0; i < m_anchorCount; ++i) DrawMarker(m_anchors[i], dc, m_ctx.m_plotRect);
    SetROP2(dc, oldMode);
}

// Erasing is the same drawing repeated: the second XOR pass cancels the first. This works just
// when anchors, points and marks are the same as when the figure was drawn, so it has to run
// before any of them change. What is painted in copy mode, such as arrows and text, is not undone
// by it.
void TLine::Redraw(HDC dc, bool marks) { Draw(dc, marks); }

// Brings the figure back after the view has moved or been rescaled. The order matters: anchors go
// from chart position to pixels, the points are derived from those pixels, and the clip for kind 2
// then works on the points just made. Nothing is drawn without bar times.
void TLine::Relayout(HDC dc, bool marks) {
    if (m_ctx.m_barTimeCount == 0) return;
    for (unsigned i = 0; i < m_anchorCount; ++i) AnchorToPixel(m_anchors[i], m_ctx);
    ComputePoints();
    ClipSegmentToRect();
    Draw(dc, marks);
}

// ---- hit test -------------------------------------------------------------------------------

int TLine::HitTest(POINT p) {
    if (m_state == 0) return -1;
    if (IsBoxKind(m_type)) return HitBox(p) ? 0 : -1;
    for (unsigned i = 0; i < m_anchorCount; ++i)
        if (std::llabs(static_cast<int64_t>(p.x) - m_anchors[i].x) <= 3 &&
            std::llabs(static_cast<int64_t>(p.y) - m_anchors[i].y) <= 3)
            return static_cast<int>(i);
    return HitBody(p) ? 256 : -1;
}

// ---- the kinds ------------------------------------------------------------------------------

namespace {

POINT Pt(const LINE_POINT& p) { return POINT{p.x, p.y}; }
POINT Pt(int64_t x, int64_t y) { return POINT{ClampCoord(x), ClampCoord(y)}; }

LINE_POINT Point(int32_t x, int32_t y) {
    LINE_POINT p{};
    p.x = x;
    p.y = y;
    return p;
}

// Where the line through a and b meets the vertical edge at x, or, when that lies above or
// below the plot, the top or bottom edge. False when a coordinate is not finite.
bool EdgePoint(const LINE_POINT& a, const LINE_POINT& b, double x, const RECT& r, LINE_POINT& out) {
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    // With a = (100, 100), b = (200, 150) and x = 0, py is 150 - 50 * 200 / 100 = 50. If the top
    // is 60, py becomes 60 and px = 200 - 100 * 90 / 50 = 20, so the result is (20, 60). Both
    // differences are divisors, so callers must treat level and vertical lines themselves.
    double py = y1 - (y1 - y0) * (x1 - x) / (x1 - x0);
    double px = x;
    if (py < r.top || py > r.bottom) {
        py = py > r.bottom ? r.bottom : r.top;
        px = x1 - (x1 - x0) * (y1 - py) / (y1 - y0);
    }
    int32_t ix = 0, iy = 0;
    if (!ToPixel(px, ix) || !ToPixel(py, iy)) return false;
    out.x = ix;
    out.y = iy;
    return true;
}

// An end of a segment moved onto the plot rectangle along the segment; false when it cannot be.
bool ClipEnd(LINE_POINT& p, const LINE_POINT& other, const RECT& r) {
    // dx and dy are taken once, from the end as given; moving it along the segment does not alter
    // the slope they stand for. With p = (0, 0), other = (100, 50) and left = 20, p becomes (20,
    // 10). The second loop then starts from this moved point.
    const double dx = static_cast<double>(other.x) - p.x, dy = static_cast<double>(other.y) - p.y;
    for (int32_t edge : {r.left, r.right}) {
        const bool outside = edge == r.left ? p.x < r.left : p.x > r.right;
        if (!outside) continue;
        if (dx == 0) return false;  // vertical, outside horizontally
        if (dy != 0) {
            int32_t y = p.y;
            if (!ToPixel(p.y + dy * (edge - p.x) / dx, y)) return false;
            p.y = y;
        }
        p.x = edge;
    }
    for (int32_t edge : {r.top, r.bottom}) {
        const bool outside = edge == r.top ? p.y < r.top : p.y > r.bottom;
        if (!outside) continue;
        if (dy == 0) return false;  // horizontal, outside vertically
        if (dx != 0) {
            int32_t x = p.x;
            if (!ToPixel(p.x + dx * (edge - p.y) / dy, x)) return false;
            p.x = x;
        }
        p.y = edge;
    }
    return true;
}

// Offsets from the anchor for one arrow outline. The eighth vertex repeats the first, so seven
// strokes close the shape. colorSlot is an index into SystemColorTable, and the box offsets serve
// both the visibility test and HitBox.
struct ArrowShape {
    uint16_t type;
    int colorSlot;
    int vx[8], vy[8];
    int left, right, top, bottom;  // box offsets: [x + left, x + right), [y + top, y + bottom)
};

// With y growing downwards, 16 points up and 17 down; 20 and 21 point down to the right and left,
// 22 and 23 up to the right and left. The upward ones use colour slot 2, the downward ones slot 1.
const ArrowShape kArrows[] = {
    {16, 2, {0, -4, -2, -2, 2, 2, 4, 0}, {-9, -5, -5, 3, 3, -5, -5, -9}, -4, 4, -9, 3},
    {17, 1, {0, -4, -2, -2, 2, 2, 4, 0}, {9, 5, 5, -3, -3, 5, 5, 9}, -4, 4, -3, 9},
    {20, 1, {4, 4, 2, -5, -8, -1, -3, 4}, {4, -3, -1, -8, -5, 2, 4, 4}, -6, 4, -6, 4},
    {21, 1, {-4, -4, -2, 5, 8, 1, 3, -4}, {4, -3, -1, -8, -5, 2, 4, 4}, -4, 6, -6, 4},
    {22, 2, {4, 4, 2, -5, -8, -1, -3, 4}, {-4, 3, 1, 8, 5, -2, -4, -4}, -6, 4, -4, 6},
    {23, 2, {-4, -4, -2, 5, 8, 1, 3, -4}, {-4, 3, 1, 8, 5, -2, -4, -4}, -4, 6, -4, 6},
};

// y of the sine figure at x: crossing a0, its crest at a1 (q = x1 - x0, not 0).
int32_t SineY(const LINE_POINT& a0, const LINE_POINT& a1, int64_t x) {
    // A quarter wave spans the anchors' distance Q, so the curve is back on a0's row after 2Q and
    // repeats after 4Q. With a0 = (100, 200) and a1 = (140, 150), A = -50 and Q = 40; at x = 120
    // the sine is 0.707, the offset truncates to -35 and y is 165. If the conversion fails, y
    // stays on a0's row.
    const double A = static_cast<double>(a1.y) - a0.y, Q = static_cast<double>(a1.x) - a0.x;
    int32_t y = a0.y;
    ToPixel(a0.y + std::trunc(A * std::sin((x - a0.x) * 3.14159 / (2 * Q))), y);
    return y;
}

// Kind 7: one of four half ellipses with axes parallel to the chart's, chosen by where the
// second anchor lies from the first; the vertex is the second anchor.
struct ArcShape {
    int kind;        // 1 lower half, 2 right half, 3 left half, 4 upper half
    int64_t cx, cy;  // centre
    int64_t a, b;    // horizontal and vertical semi-axes
};

ArcShape ArcOf(const LINE_POINT& p0, const LINE_POINT& p1) {
    // With p0 = (10, 10) and p1 = (40, 30) the first case applies: centre (40, 10), semi-axes 30
    // and 20, lowest point (40, 30). The comparisons keep both semi-axes from being negative, but
    // equal coordinates can make one 0, which the callers must check before stepping along it.
    const int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    if (x0 < x1 && y0 < y1) return {1, x1, y0, x1 - x0, y1 - y0};
    if (x0 < x1) return {2, x0, y1, x1 - x0, y0 - y1};
    if (y0 < y1) return {3, x0, y1, x0 - x1, y1 - y0};
    return {4, x1, y0, x0 - x1, y0 - y1};
}

// The offset across the stepping axis k pixels from the start of a diameter of semi-axis s,
// the other semi-axis t: t * sqrt(1 - ((s - k) / s)^2), formed as (s^2 - (s - k)^2) * t^2 / s^2
// in floating point (a negative product counts as 0) and truncated.
int64_t ArcOffset(int64_t k, int64_t s, int64_t t) {
    if (s == 0) return 0;
    // k runs from 0 to 2s. For s = 10, t = 20 and k = 4 this is (100 - 36) * 400 / 100 = 256,
    // giving 16; the offset is 0 at both ends of the diameter and t in its middle.
    const double ss = static_cast<double>(s) * s, d = static_cast<double>(s - k);
    double v = (ss - d * d) * (static_cast<double>(t) * t) / ss;
    if (!(v > 0)) v = 0;
    return static_cast<int64_t>(std::sqrt(v));
}

// The level figures: factors (golden section), label texts and the solid levels.
const float kGoldenFactors[7] = {0.0f, 1.0f, 0.382f, 0.5f, 0.618f, 1.618f, 2.618f};
// The entries pair by index with the levels. A null label means a solid line without texts in
// DrawLevels; the others are dotted and labelled.
const char* const kGoldenLabels[7] = {nullptr, nullptr, "38.2% ", "50%   ", "61.8% ", "161.8%", "261.8%"};
const char* const kQuarterLabels[5] = {nullptr, "25%", "50%", "75%", nullptr};
const char* const kComplexLabels[11] = {nullptr, "12.5%", "25%  ", "37.5%", "50%  ", "62.5%",
                                        "75%  ", "87.5%", nullptr, "33.3%", "66.7%"};

// Each level takes two points, so these counts times two are what m_pointCount is checked against;
// kind 29 uses all 22.
int LevelCount(uint16_t type) { return type == 5 ? 7 : type == 6 ? 5 : type == 29 ? 11 : 0; }
// The index of the level that falls on the second anchor's row: factor 1 for kind 5, 4/4 for kind
// 6, 8/8 for kind 29.
int FullLevel(uint16_t type) { return type == 5 ? 1 : type == 6 ? 4 : 8; }
const char* LevelLabel(uint16_t type, int i) {
    return type == 5 ? kGoldenLabels[i] : type == 6 ? kQuarterLabels[i] : kComplexLabels[i];
}

const ArrowShape* ArrowOf(uint16_t type) {
    for (const ArrowShape& a : kArrows)
        if (a.type == type) return &a;
    return nullptr;
}

}  // namespace

// Derives m_points from the anchors' current pixels. Kinds not listed here are computed from their
// anchors at drawing and hit-test time. For kinds 1 to 3, m_clipped says whether the points may be
// used; DrawShape and HitBody both look at it.
void TLine::ComputePoints() {
    if (m_anchorCount < 2 || !m_points) return;
    const LINE_POINT &a0 = m_anchors[0], &a1 = m_anchors[1];
    const RECT& r = m_ctx.m_plotRect;
    switch (m_type) {
        case 1:  // the line through both anchors across the plot
            m_clipped = true;
            // Level and vertical lines are set directly because EdgePoint divides by both
            // coordinate differences.
            if (a0.y == a1.y) {
                m_points[0] = Point(r.left, a0.y);
                m_points[1] = Point(r.right, a0.y);
            } else if (a0.x == a1.x) {
                m_points[0] = Point(a0.x, r.top);
                m_points[1] = Point(a0.x, r.bottom);
            } else {
                m_clipped = EdgePoint(a0, a1, r.left, r, m_points[0]) && EdgePoint(a0, a1, r.right, r, m_points[1]);
            }
            break;
        case 2:
            m_points[0] = Point(a0.x, a0.y);
            m_points[1] = Point(a1.x, a1.y);
            m_clipped = true;
            break;
        case 3: {  // three parallel lines, dy apart, the middle one through both anchors
            if (m_pointCount < 6) return;
            const int64_t dy = static_cast<int64_t>(a1.y) - a0.y;
            m_clipped = true;
            // A shift by dy moves a level line by nothing and a vertical one along itself, so the
            // three lines coincide. They are still drawn three times, and an odd number of XOR
            // passes leaves the line visible.
            if (a0.y == a1.y || a0.x == a1.x) {
                const bool flat = a0.y == a1.y;
                for (int k = 0; k < 3; ++k) {
                    m_points[2 * k] = flat ? Point(r.left, a0.y) : Point(a0.x, r.top);
                    m_points[2 * k + 1] = flat ? Point(r.right, a0.y) : Point(a0.x, r.bottom);
                }
                break;
            }
            // The middle line goes last, into points 4 and 5, where DrawShape expects it. Anchors
            // at y 100 and 130 give dy = 30 and lines running through 70 and 100, 130 and 160, and
            // 100 and 130 at the anchors' columns.
            const int64_t shifts[3] = {-dy, dy, 0};
            for (int k = 0; k < 3; ++k) {
                const LINE_POINT b0 = Point(a0.x, ClampCoord(a0.y + shifts[k])), b1 = Point(a1.x, ClampCoord(a1.y + shifts[k]));
                if (!EdgePoint(b0, b1, r.left, r, m_points[2 * k]) || !EdgePoint(b0, b1, r.right, r, m_points[2 * k + 1]))
                    m_clipped = false;
            }
            break;
        }
        case 5:
        case 6:
        case 29: {  // horizontal levels between the anchors' y
            const int n = LevelCount(m_type);
            if (m_pointCount < 2 * n) return;
            // y0 and dy are copied because a0 and a1 refer to the anchors themselves, whose y is
            // rewritten after the loop.
            const int64_t y0 = a0.y, dy = static_cast<int64_t>(a1.y) - a0.y;
            const double span = r.bottom - r.top;
            for (int i = 0; i < n; ++i) {
                // For anchors at y 100 and 200, kind 5 puts its level 2 at 138.2, kind 6 its level
                // 1 at 125, and kind 29 its levels 9 and 10, the thirds, at 133 and 166, since
                // kinds 6 and 29 divide in whole numbers.
                double Y;
                if (m_type == 5)
                    Y = static_cast<float>(y0 + static_cast<float>(dy) * kGoldenFactors[i]);
                else if (m_type == 6)
                    Y = static_cast<double>(y0 + dy * i / 4);
                else
                    Y = static_cast<double>(i <= 8 ? y0 + dy * i / 8 : y0 + (i - 8) * dy / 3);
                int32_t y = 0;
                if (!ToPixel(Y, y)) y = a0.y;
                // The price comes from the unrounded Y by linear mapping between the plot's top
                // and bottom. With prices 10 to 50 over rows 0 to 400, Y = 200 gives 50 - 200 * 40
                // / 400 = 30. A plot without height takes the top price rather than dividing by 0.
                const double price = span == 0 ? m_ctx.m_maxPrice
                                               : m_ctx.m_maxPrice - (Y - r.top) * (m_ctx.m_maxPrice - m_ctx.m_minPrice) / span;
                m_points[2 * i] = Point(r.left, y);
                m_points[2 * i + 1] = Point(r.right, y);
                m_points[2 * i].price = m_points[2 * i + 1].price = static_cast<float>(price);
            }
            // The anchors are put on the rows actually drawn, so their markers sit on the two end
            // levels.
            m_anchors[0].y = m_points[0].y;
            m_anchors[1].y = m_points[2 * FullLevel(m_type)].y;
            break;
        }
        case 13:
        case 14:
            CalcRegression();
            break;
        case 9:
        case 12:
            CalcFan();
            break;
        case 8:
            if (m_pointCount < 4) return;
            // The corners go round the rectangle in order, which lets HitBody walk the sides as i
            // to (i + 1) % 4.
            m_points[0] = Point(a0.x, a0.y);
            m_points[1] = Point(a1.x, a0.y);
            m_points[2] = Point(a1.x, a1.y);
            m_points[3] = Point(a0.x, a1.y);
            break;
        default:
            break;
    }
}

// Cuts kind 2 to the plot. Both ends are clipped as copies against the other end's original
// position, and they are stored together or not at all; on failure m_clipped is false and the
// segment is neither drawn nor hit.
void TLine::ClipSegmentToRect() {
    if (m_type != 2 || !m_points) return;
    LINE_POINT p = m_points[0], q = m_points[1];
    m_clipped = ClipEnd(p, m_points[1], m_ctx.m_plotRect) && ClipEnd(q, m_points[0], m_ctx.m_plotRect);
    if (m_clipped) {
        m_points[0] = p;
        m_points[1] = q;
    }
}

// Paints a settled or edited figure from its points or anchors. Box kinds clear marks, so Draw
// adds no anchor markers to them.
void TLine::DrawShape(HDC dc, bool& marks) {
    const RECT& r = m_ctx.m_plotRect;
    if (IsBoxKind(m_type)) marks = false;
    if (const ArrowShape* a = ArrowOf(m_type)) {
        const LINE_POINT& p = m_anchors[0];
        if (!(p.x + a->left >= r.left && p.x + a->right < r.right && p.y + a->top >= r.top && p.y + a->bottom < r.bottom))
            return;
        // Arrows are painted over the chart in their own colour, and just when the whole box fits
        // on the plot. The previous mode is put back for the XOR drawing that may follow.
        const int oldMode = SetROP2(dc, R2_COPYPEN);
        HPEN pen = CreatePen(PS_SOLID, 1, SystemColorTable[a->colorSlot]);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, p.x + a->vx[0], p.y + a->vy[0], nullptr);
        for (int i = 1; i < 8; ++i) LineTo(dc, p.x + a->vx[i], p.y + a->vy[i]);
        SelectObject(dc, old);
        DeleteObject(pen);
        SetROP2(dc, oldMode);
        return;
    }
    const LINE_POINT& a0 = m_anchors[0];
    const bool inside = a0.x >= r.left && a0.x < r.right && a0.y >= r.top && a0.y < r.bottom;
    switch (m_type) {
        case 1:
        case 2:
            if (m_clipped && m_points) DrawSolid(m_points[0], m_points[1], dc, false);
            break;
        case 3:
            if (!m_clipped || !m_points || m_pointCount < 6) break;
            DrawSolid(m_points[4], m_points[5], dc, false);
            DrawSolid(m_points[0], m_points[1], dc, false);
            DrawSolid(m_points[2], m_points[3], dc, false);
            break;
        case 4: {
            if (m_anchorCount < 2) break;
            const LINE_POINT& a1 = m_anchors[1];
            // With both anchors in one column the wave would have length 0 and SineY would divide
            // by it, so the figure becomes a vertical line from the amplitude above a0 to the same
            // distance below.
            if (a0.x == a1.x) {
                const int64_t A = std::llabs(static_cast<int64_t>(a1.y) - a0.y);
                DrawSolidAt(Point(a0.x, ClampCoord(a0.y + A)), Point(a0.x, ClampCoord(a0.y - A)), dc, false);
                break;
            }
            // Pixel by pixel away from a0 on both sides, only the part over the plot.
            auto inY = [&](int32_t y) { return y >= r.top && y <= r.bottom; };
            // The walk starts no further right than the plot's edge: with a0.x = 5000 and right =
            // 800 it begins at 800 instead of stepping through 4200 unseen columns. The rightward
            // walk is limited in the same way at the left edge.
            const int64_t leftStart = std::min<int64_t>(static_cast<int64_t>(a0.x) - 1, r.right);
            LINE_POINT prev = Point(ClampCoord(leftStart + 1), SineY(a0, a1, leftStart + 1));
            for (int64_t x = leftStart; x >= r.left; --x) {
                const LINE_POINT cur = Point(static_cast<int32_t>(x), SineY(a0, a1, x));
                if (inY(prev.y) && inY(cur.y)) DrawSolidAt(prev, cur, dc, false);
                prev = cur;
            }
            const int64_t rightStart = std::max<int64_t>(static_cast<int64_t>(a0.x) + 1, static_cast<int64_t>(r.left) - 1);
            prev = Point(ClampCoord(rightStart - 1), SineY(a0, a1, rightStart - 1));
            for (int64_t x = rightStart; x < r.right; ++x) {
                const LINE_POINT cur = Point(static_cast<int32_t>(x), SineY(a0, a1, x));
                if (inY(prev.y) && inY(cur.y)) DrawSolidAt(prev, cur, dc, false);
                prev = cur;
            }
            break;
        }
        case 5:
        case 6:
        case 29:
            DrawLevels(dc);
            break;
        case 7:
            DrawArc(dc);
            break;
        case 15:
            DrawText(dc);
            break;
        case 10:
        case 11:
            DrawCycles(dc);
            break;
        case 9:
        case 12: {
            if (!m_fanShown || !m_points) break;
            // The index of the ray that CalcFan sends through the second anchor; it is drawn
            // solid, the rest dotted. A ray with either end off the plot is left out whole.
            const int rays = m_type == 9 ? 9 : 3, solid = m_type == 9 ? 4 : 2;
            auto in = [&](const LINE_POINT& q) {
                return q.x >= r.left && q.x <= r.right && q.y >= r.top && q.y <= r.bottom;
            };
            for (int j = 0; j < rays; ++j) {
                const LINE_POINT &p0 = m_points[2 * j], &p1 = m_points[2 * j + 1];
                if (!in(p0) || !in(p1)) continue;
                if (j == solid)
                    DrawSolid(p0, p1, dc, false);
                else
                    DrawDotted(p0, p1, dc, false);
            }
            break;
        }
        case 13:
        case 14:
            if (!m_fitted || m_ctx.m_barTimeCount == 0 || m_anchors[0].x >= m_anchors[1].x || !m_points) break;
            if (m_type == 13) {
                DrawSolid(m_points[4], m_points[5], dc, false);
                DrawDotted(m_points[0], m_points[1], dc, false);
                DrawDotted(m_points[2], m_points[3], dc, false);
            } else {
                // Points 0 and 1 hold the line through the high, 2 and 3 the one through the low,
                // 4 and 5 the fit. The dotted parts carry each line on from its right end to the
                // points 6, 8 and 7.
                DrawSolid(m_points[0], m_points[1], dc, false);
                DrawSolid(m_points[2], m_points[3], dc, false);
                DrawSolid(m_points[4], m_points[5], dc, false);
                DrawDotted(m_points[1], m_points[6], dc, false);
                DrawDotted(m_points[5], m_points[7], dc, false);
                DrawDotted(m_points[3], m_points[8], dc, false);
            }
            break;
        case 8: {
            const LINE_POINT* p = m_points;
            if (!p || m_pointCount < 4) break;
            if (p[0].x >= r.left && p[1].x < r.right && p[0].y >= r.top && p[1].y < r.bottom) {
                DrawSolid(p[0], p[1], dc, false);
                DrawSolid(p[1], p[2], dc, false);
                DrawSolid(p[2], p[3], dc, false);
                DrawSolid(p[0], p[3], dc, false);
            }
            break;
        }
        case 24:
            if (a0.y >= r.top && a0.y < r.bottom) DrawSolidAt(Point(r.left, a0.y), Point(r.right, a0.y), dc, false);
            break;
        case 25:
            if (a0.x >= r.left && a0.x < r.right) DrawSolidAt(Point(a0.x, r.top), Point(a0.x, r.bottom), dc, false);
            break;
        case 26:
        case 27:
            if (inside) {
                // A 45-degree ray ends at whichever edge comes first. For kind 26 from (700, 100)
                // with top 0 and right 760, m = min(100, 60) = 60 and the end is (760, 40).
                const int32_t m = std::min(m_type == 26 ? a0.y - r.top : r.bottom - a0.y, r.right - a0.x);
                DrawSolidAt(a0, Point(a0.x + m, m_type == 26 ? a0.y - m : a0.y + m), dc, false);
            }
            break;
        default:
            break;
    }
}

namespace {

// The y of the line p-q at x (p's y when both share their x), and where it leaves the plot
// above or below, the point on the edge instead.
bool ExtensionPoint(const LINE_POINT& p, const LINE_POINT& q, const RECT& r, LINE_POINT& out) {
    double x = r.right, y = p.y;
    // For p = (0, 100), q = (100, 150), right = 400 and bottom = 250, y is first 300. That is
    // below the plot, so y becomes 250 and x = 100 * 150 / 50 = 300, giving (300, 250).
    if (p.x != q.x) y = p.y + (static_cast<double>(q.y) - p.y) * (r.right - p.x) / (static_cast<double>(q.x) - p.x);
    const double edge = y < r.top ? r.top : (y > r.bottom ? r.bottom : y);
    if (edge != y) {
        if (q.y != p.y) x = p.x + (static_cast<double>(q.x) - p.x) * (edge - p.y) / (static_cast<double>(q.y) - p.y);
        y = edge;
    }
    int32_t ix = 0, iy = 0;
    if (!ToPixel(x, ix) || !ToPixel(y, iy)) return false;
    out = Point(ix, iy);
    return true;
}

// Moves one end of p-q along the line onto the row y.
void MoveAlong(LINE_POINT& end, const LINE_POINT& other, int32_t y) {
    // A level line has no point on another row; then just y is replaced and x stays.
    if (other.y != end.y) {
        int32_t x = end.x;
        if (ToPixel(end.x + (static_cast<double>(other.x) - end.x) * (y - end.y) / (static_cast<double>(other.y) - end.y), x))
            end.x = x;
    }
    end.y = y;
}

// The vertical clip of a regression line: above the top, then at or below the bottom.
void ClipVertically(LINE_POINT& p, LINE_POINT& q, const RECT& r) {
    if (p.y < r.top)
        MoveAlong(p, q, r.top);
    else if (q.y < r.top)
        MoveAlong(q, p, r.top);
    // The bottom edge is exclusive, so an end on it or below it moves to the row bottom - 1. This
    // test already sees the result of the clip at the top.
    if (p.y >= r.bottom)
        MoveAlong(p, q, r.bottom - 1);
    else if (q.y >= r.bottom)
        MoveAlong(q, p, r.bottom - 1);
}

}  // namespace

// Fits a straight line to the closes between the anchors' bars, then lays two parallels through
// the highest high and the lowest low. All work is in pixel heights above the plot's bottom,
// turned into rows at the end. An early return changes neither the points nor m_fitted, so a
// figure that has not been fitted yet stays hidden.
void TLine::CalcRegression() {
    const CLineContext& c = m_ctx;
    if (c.m_barTimeCount == 0 || !c.m_barTimes || !m_points || m_pointCount < 6 || m_anchorCount < 2) return;
    const RECT& r = c.m_plotRect;
    const double pitch = c.m_barWidth + c.m_barGap;
    if (!(pitch > 0)) return;
    // Pixel to bar index: with left 0, a pitch of 8 and first visible bar 100, x = 83 gives 10.375
    // + 100, truncated to 110.
    const double bb = std::trunc((m_anchors[0].x - r.left) / pitch + c.m_firstVisible);
    double ee = std::trunc((m_anchors[1].x - r.left) / pitch + c.m_firstVisible);
    // Written as negated comparisons so that a NaN is rejected as well; the bound keeps the
    // conversion to whole numbers below well defined.
    if (!(std::fabs(bb) < 2e9) || !(std::fabs(ee) < 2e9) || ee <= bb) return;
    const int64_t lastVisible = static_cast<int64_t>(c.m_firstVisible) + c.m_visibleCount - 1;
    // A right anchor past the last visible bar counts as on it: with first bar 100 and 50 visible
    // bars that is bar 149. The span is checked again after this, as it may have shrunk to
    // nothing.
    if (ee >= lastVisible + 1) ee = static_cast<double>(lastVisible);
    const int64_t b = static_cast<int64_t>(bb), e = static_cast<int64_t>(ee);
    if (e <= b) return;
    // Pixels per price unit; 0 when the price range is empty, which avoids dividing by it.
    const double s = c.m_maxPrice == c.m_minPrice ? 0 : (r.bottom - r.top) / (c.m_maxPrice - c.m_minPrice);
    const IDS* ids = GetNameRecord(c.m_contract);
    // Divides the integer prices of the bars into display units; without a usable scale the prices
    // are taken as they are.
    const double scale = ids && ids->priceScale ? ids->priceScale : 1.0;

    // Least squares over the closes' heights of the bars with a record, from b + 1 to e.
    double st = 0, st2 = 0, sh = 0, sth = 0;
    int64_t n = 0, highBar = -1, lowBar = -1;
    uint32_t high = 0, low = 0;
    // The left anchor's bar b is the origin t = 0 and is itself left out of the fit. The limits
    // also keep the index inside m_barTimes.
    const int64_t from = std::max<int64_t>(b + 1, 0), to = std::min<int64_t>(e, static_cast<int64_t>(c.m_barTimeCount) - 1);
    for (int64_t i = from; i <= to; ++i) {
        const int j = FindBarByTime(c.m_bars, static_cast<int>(c.m_barCount), c.m_barTimes[i]);
        // A time without a record is skipped, but t still counts it, so the remaining bars keep
        // their horizontal distance.
        if (j < 0) continue;
        const KLINE_REC& bar = c.m_bars[j];
        const double t = static_cast<double>(i - b);
        const double h = s * (bar.close / scale - c.m_minPrice);
        // The first bar found sets both extremes. The comparisons are strict, so among equal highs
        // or lows the leftmost bar is kept.
        if (highBar < 0 || static_cast<uint32_t>(bar.high) > high) high = static_cast<uint32_t>(bar.high), highBar = i;
        if (lowBar < 0 || static_cast<uint32_t>(bar.low) < low) low = static_cast<uint32_t>(bar.low), lowBar = i;
        st += t;
        st2 += t * t;
        // Heights are summed as whole pixels, and sth is truncated as a running total after each
        // bar. Taking the truncation out would change the slope slightly and can move the lines.
        sh += std::trunc(h);
        sth = std::trunc(sth + t * h);
        ++n;
    }
    if (n == 0 || st * st == n * st2) return;  // a single bar: no line
    // Heights 10, 12 and 14 at t = 1, 2, 3 give n = 3, st = 6, st2 = 14, sh = 36, sth = 76, so k =
    // (228 - 216) / (42 - 36) = 2 and c0 = (36 - 12) / 3 = 8.
    const double k = (n * sth - st * sh) / (n * st2 - st * st);
    const double c0 = (sh - st * k) / n;
    const double span = static_cast<double>(e - b);
    const int32_t xb = BarCentreX(c, b), xe = BarCentreX(c, e);
    // Builds the line with height c1 at bar b and the common slope k, from the centre of bar b to
    // that of bar e. Heights grow upwards and rows downwards, hence the subtraction from bottom.
    auto line = [&](double c1, LINE_POINT& p, LINE_POINT& q) {
        int32_t y0 = r.bottom, y1 = r.bottom;
        ToPixel(r.bottom - std::trunc(c1), y0);
        ToPixel(r.bottom - std::trunc(c1 + span * k), y1);
        p = Point(xb, y0);
        q = Point(xe, y1);
    };
    auto through = [&](int64_t bar, uint32_t price) {
        // The start height of the parallel through this price: c0 plus the price's distance from
        // the fit at that bar. With c0 = 8 and k = 2, a height of 20 at t = 2 lies 8 above the
        // fitted 12, so the parallel starts at 16.
        const double hh = s * (static_cast<int32_t>(price) / scale - c.m_minPrice);
        return c0 + (hh - (c0 + k * static_cast<double>(bar - b)));
    };
    const bool channel = m_type == 14 && m_pointCount >= 9;
    line(c0, m_points[4], m_points[5]);
    // The extension is taken before the clip, from the full-length line; clipped ends are whole
    // pixels again and can lie close together, which would make the slope coarser.
    if (channel) ExtensionPoint(m_points[4], m_points[5], r, m_points[7]);
    ClipVertically(m_points[4], m_points[5], r);
    // The anchors move onto the fitted line, so the markers show its ends and not the rows where
    // the mouse was pressed.
    m_anchors[0].y = m_points[4].y;
    m_anchors[1].y = m_points[5].y;
    line(through(highBar, high), m_points[0], m_points[1]);
    line(through(lowBar, low), m_points[2], m_points[3]);
    if (channel) {
        ExtensionPoint(m_points[0], m_points[1], r, m_points[6]);
        ExtensionPoint(m_points[2], m_points[3], r, m_points[8]);
    }
    ClipVertically(m_points[0], m_points[1], r);
    ClipVertically(m_points[2], m_points[3], r);
    m_fitted = true;
}

// Computes the fan's rays from a0 to the plot's edges, two points for each ray with a0 first.
// m_fanShown is cleared at the start and set at the end, so any early return, such as a second
// anchor left of the first, hides the fan.
void TLine::CalcFan() {
    const int rays = m_type == 9 ? 9 : 3;
    m_fanShown = false;
    if (!m_points || m_pointCount < 2 * rays || m_anchorCount < 2) return;
    const LINE_POINT &a0 = m_anchors[0], &a1 = m_anchors[1];
    if (a1.x < a0.x) return;
    const RECT& r = m_ctx.m_plotRect;
    const double x0 = a0.x, y0 = a0.y, x1 = a1.x, y1 = a1.y, dx = x1 - x0;
    const bool up = y1 < y0;
    const double edgeY = up ? r.top : r.bottom;  // the edge the steep rays head for
    // run is a0's distance to the edge the fan opens towards, rise the anchors' vertical distance;
    // sign turns an upward distance into a decreasing row.
    const double run = up ? y0 - r.top : r.bottom - y0, rise = up ? y0 - y1 : y1 - y0;
    const double sign = up ? -1 : 1;
    auto set = [&](int ray, double x, double y) {
        int32_t ix = 0, iy = 0;
        // An end that cannot be converted falls back to a0, leaving a ray without length.
        if (!ToPixel(x, ix) || !ToPixel(y, iy)) ix = a0.x, iy = a0.y;
        m_points[2 * ray] = Point(a0.x, a0.y);
        m_points[2 * ray + 1] = Point(ix, iy);
    };
    // A ray through (x0 + o, y1): to the top or bottom edge, else the right edge.
    auto steep = [&](int ray, double o) {
        if (y0 == y1) return set(ray, r.right, y0);
        // With a0 = (100, 300), a1 = (200, 200), top 0 and o = 20, the ray climbs 100 rows in 20
        // columns and meets the top at x = 100 + 20 / 100 * 300 = 160. When x would pass the right
        // edge, the ray is cut there and y is computed instead.
        const double x = x0 + o / rise * run;
        if (x > r.right && o != 0)
            set(ray, r.right, y0 + sign * rise / o * (r.right - x0));
        else
            set(ray, x, edgeY);
    };
    // A ray through (x1, y0 + sign o): to the right edge, else the top or bottom edge.
    auto flat = [&](int ray, double o) {
        // Anchors in one column leave no horizontal distance to divide by, so the ray goes
        // straight to the edge.
        if (dx == 0) return set(ray, x0, edgeY);
        const double y = y0 + sign * o / dx * (r.right - x0);
        if ((up ? y < r.top : y > r.bottom) && o != 0)
            set(ray, x0 + dx / o * run, edgeY);
        else
            set(ray, r.right, y);
    };
    if (m_type == 9) {
        // Kind 9 marks off fifths, in whole pixels, of the box between the anchors: a width of 103
        // gives steps of 20. Rays 0 to 3 pass through points on a1's row, ray 4 through a1 itself,
        // rays 5 to 8 through points in a1's column.
        const float ex = static_cast<float>((a1.x - a0.x) / 5);
        const float ey = static_cast<float>(std::llabs((static_cast<int64_t>(a1.y) - a0.y) / 5));
        for (int j = 0; j < 4; ++j) steep(j, (j + 1) * static_cast<double>(ex));
        steep(4, dx);
        for (int j = 0; j < 4; ++j) flat(5 + j, (j + 1) * static_cast<double>(ey));
    } else {
        const double h = std::fabs(y1 - y0);
        for (int j = 0; j < 3; ++j) {
            // Offsets at thirds of the height, for example 33.3, 66.7 and 100. The last one uses h
            // itself so that ray 2 runs exactly through the second anchor.
            const double o = j == 2 ? h : static_cast<float>((j + 1) * h / 3);
            if (y0 == y1) {
                set(j, r.right, y0);
                continue;
            }
            // Through (x1, y0 -+ o): to the top or bottom edge, else the right edge.
            const double x = x0 + dx / o * run;
            if (x > r.right && dx != 0)
                set(j, r.right, y0 + sign * o / dx * (r.right - x0));
            else
                set(j, x, edgeY);
        }
    }
    m_fanShown = true;
}

void TLine::DrawArc(HDC dc) {
    if (m_anchorCount < 2) return;
    const RECT& r = m_ctx.m_plotRect;
    const LINE_POINT &a0 = m_anchors[0], &a1 = m_anchors[1];
    const ArcShape s = ArcOf(a0, a1);
    const int64_t x0 = a0.x, y0 = a0.y;
    auto inY = [&](int64_t y) { return y >= r.top && y <= r.bottom; };
    // One-pixel steps, each drawn only when both its ends lie within the plot's rows. The
    // stepping range is cut to the plot, so anchors far off the screen cost nothing.
    auto steps = [&](int64_t k0, int64_t kEnd, auto at) {
        // An empty range draws nothing. The first position is computed but just remembered,
        // because a step needs two ends.
        if (kEnd <= k0) return;
        int64_t px = 0, py = 0;
        at(k0, px, py);
        for (int64_t k = k0 + 1; k <= kEnd; ++k) {
            int64_t qx = 0, qy = 0;
            at(k, qx, qy);
            if (inY(py) && inY(qy)) DrawSolidAt(Point(ClampCoord(px), ClampCoord(py)), Point(ClampCoord(qx), ClampCoord(qy)), dc, false);
            px = qx, py = qy;
        }
    };
    switch (s.kind) {
        case 1:  // from a0 rightwards, below the centre; stops past the right edge
            steps(std::max<int64_t>(0, r.left - x0), std::min<int64_t>(2 * s.a, r.right - x0), [&](int64_t k, int64_t& x, int64_t& y) {
                x = x0 + k;
                y = y0 + ArcOffset(k, s.a, s.b);
            });
            break;
        case 2:  // from a0 upwards, right of the centre; stops above the top
            if (s.b == 0) break;
            // k counts rows up from a0. If a0 is below the plot the walk starts one row under it:
            // y0 = 500 and bottom = 400 give k = 99, which is row 401. The next step enters the
            // plot.
            steps(std::max<int64_t>(0, y0 - (r.bottom + 1)), std::min<int64_t>(2 * s.b, y0 - r.top), [&](int64_t k, int64_t& x, int64_t& y) {
                x = x0 + ArcOffset(k, s.b, s.a);
                y = y0 - k;
            });
            break;
        case 3:  // from a0 downwards, left of the centre; stops below the bottom
            if (s.b == 0) break;
            steps(std::max<int64_t>(0, (r.top - 1) - y0), std::min<int64_t>(2 * s.b, r.bottom - y0), [&](int64_t k, int64_t& x, int64_t& y) {
                x = x0 - ArcOffset(k, s.b, s.a);
                y = y0 + k;
            });
            break;
        default: {  // from the far end (or the left edge) rightwards to a0, above the centre
            if (s.a == 0) break;
            // The half ellipse is symmetric, so it can be walked from its left end, two semi-axes
            // away from a0, with k growing to the right as in the first case.
            const int64_t far = s.cx - s.a;
            steps(std::max<int64_t>(0, r.left - far), std::min<int64_t>(2 * s.a, r.right - far), [&](int64_t k, int64_t& x, int64_t& y) {
                x = far + k;
                y = y0 - ArcOffset(k, s.a, s.b);
            });
            break;
        }
    }
}

bool TLine::HitArc(POINT p) const {
    if (m_anchorCount < 2) return false;
    const ArcShape s = ArcOf(m_anchors[0], m_anchors[1]);
    const bool alongX = s.kind == 1 || s.kind == 4;
    // The semi-axis along the stepping direction must not be 0, as the curve would have no extent
    // to follow.
    if (alongX ? s.a == 0 : s.b == 0) return false;
    const int64_t px = p.x, py = p.y, x0 = m_anchors[0].x, y0 = m_anchors[0].y;
    const int64_t dx = px - s.cx, dy = py - s.cy;
    // Outside the ellipse's bounding box there is no hit; this also keeps k within 0 to 2s in the
    // calls below.
    if (std::llabs(dx) > s.a || std::llabs(dy) > s.b) return false;
    // The drawn half at the mouse's coordinate along the stepping axis.
    switch (s.kind) {
        case 1:
            if (std::llabs(py - (y0 + ArcOffset(px - x0, s.a, s.b))) <= 3) return true;
            break;
        case 2:
            if (std::llabs(px - (x0 + ArcOffset(y0 - py, s.b, s.a))) <= 3) return true;
            break;
        case 3:
            if (std::llabs(px - (x0 - ArcOffset(py - y0, s.b, s.a))) <= 3) return true;
            break;
        default:
            if (std::llabs(py - (y0 - ArcOffset(px - (s.cx - s.a), s.a, s.b))) <= 3) return true;
            break;
    }
    // Either branch of the whole ellipse at the mouse's coordinate across that axis.
    if (alongX) {
        // Near the ends of the diameter the curve moves many pixels in one step, so a distance
        // measured along one axis alone would miss it. Passing s.b - |dy| makes the squared term
        // in ArcOffset |dy|: semi-axes 20 and 10 with dy = 6 give a half width of 16.
        const int64_t w = ArcOffset(s.b - std::llabs(dy), s.b, s.a);
        return std::llabs(px - (s.cx + w)) <= 3 || std::llabs(px - (s.cx - w)) <= 3;
    }
    const int64_t h = ArcOffset(s.a - std::llabs(dx), s.a, s.b);
    return std::llabs(py - (s.cy + h)) <= 3 || std::llabs(py - (s.cy - h)) <= 3;
}

// Draws the text on a copy of the background and copies the result back. The bitmap is as large as
// the visible part of the text box, so whatever lies outside the plot is cut off.
void TLine::DrawText(HDC dc) {
    if (m_anchorCount == 0 || m_text[0] == 0) return;
    // Both buffers are ended by force before they are used as C strings.
    m_text[sizeof m_text - 1] = 0;
    m_fontName[sizeof m_fontName - 1] = 0;
    const RECT& r = m_ctx.m_plotRect;
    const LINE_POINT& a = m_anchors[0];
    HFONT font = CreateFontA(m_fontHeight, 0, 0, 0, (m_fontStyle & 1) ? FW_BOLD : FW_NORMAL, (m_fontStyle & 2) ? 1 : 0,
                             (m_fontStyle & 4) ? 1 : 0, (m_fontStyle & 8) ? 1 : 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                             m_fontName);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int length = static_cast<int>(std::strlen(m_text));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, m_text, length, &size);
    // Slanted letters can reach past the measured width, so half the font height is added for
    // italic text.
    if (m_fontStyle & 2) size.cx += std::abs(m_fontHeight) / 2;
    // The box from the anchor, cut to the plot.
    const int64_t left = std::max<int64_t>(a.x, r.left), top = std::max<int64_t>(a.y, r.top);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + size.cx, r.right);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.y) + size.cy, r.bottom);
    // The font must be out of the DC before either path below deletes it.
    SelectObject(dc, oldFont);
    if (right <= left || bottom <= top) {
        DeleteObject(font);
        return;
    }
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    // The chart under the box is fetched first, because the text is drawn without a background and
    // the whole box is copied back.
    BitBlt(mem, 0, 0, w, h, dc, static_cast<int>(left), static_cast<int>(top), SRCCOPY);
    HGDIOBJ memFont = SelectObject(mem, font);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, GetDrawColor(false));
    // The offset is negative when the anchor lies left of or above the plot: an anchor at x = -20
    // with left = 0 starts the text at -20 in the bitmap.
    TextOutA(mem, static_cast<int>(a.x - left), static_cast<int>(a.y - top), m_text, length);
    BitBlt(dc, static_cast<int>(left), static_cast<int>(top), w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, memFont);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    DeleteObject(font);
}

// Draws the level lines of kinds 5, 6 and 29 from the points and prices set by ComputePoints, with
// the share at the left edge and the price at the right.
void TLine::DrawLevels(HDC dc) {
    const int n = LevelCount(m_type);
    if (!m_points || m_pointCount < 2 * n) return;
    const RECT& r = m_ctx.m_plotRect;
    const IDS* ids = GetNameRecord(m_ctx.m_contract);
    const int decimals = ids ? std::min<int>(ids->decimals, 10) : 0;  // a server byte
    char format[16];
    // Two decimals give the format %-7.2f, which prints 12.5 as 12.50 padded to seven characters
    // on the right.
    std::snprintf(format, sizeof format, "%%-7.%df", decimals);
    HFONT font = CreateFontA(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, font);
    // Transparent mode keeps the texts from covering the chart with boxes and leaves the gaps of
    // the dotted lines unpainted.
    const int oldBk = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, GetDrawColor(false));
    for (int i = 0; i < n; ++i) {
        const LINE_POINT &p = m_points[2 * i], &q = m_points[2 * i + 1];
        // Kind 5 also shows levels lying exactly on the plot's top or bottom edge; the other kinds
        // leave those out.
        const bool shown = m_type == 5 ? (p.y >= r.top && p.y <= r.bottom) : (p.y > r.top && p.y < r.bottom);
        if (!shown) continue;
        const char* label = LevelLabel(m_type, i);
        if (!label) {
            DrawSolid(p, q, dc, false);
            continue;
        }
        DrawDotted(p, q, dc, false);
        // The labels are plain text: XOR does not erase them.
        const int oldMode = SetROP2(dc, R2_COPYPEN);
        TextOutA(dc, r.left + 4, p.y, label, static_cast<int>(std::strlen(label)));
        char price[48];
        std::snprintf(price, sizeof price, format, static_cast<double>(p.price));
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc, price, static_cast<int>(std::strlen(price)), &size);
        // The measured width, padding included, places the price so that it ends at the right
        // edge.
        TextOutA(dc, r.right - size.cx, p.y, price, static_cast<int>(std::strlen(price)));
        SetROP2(dc, oldMode);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldBk);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// Kinds 10 and 11: the bars of the vertical lines, left to right from the anchor's bar, until
// the first one off the plot; false from fn stops early. Nothing without a positive pitch or
// with an anchor's bar outside the visible bars.
template <typename Fn>
static void ForEachCycleLine(const TLine& l, Fn fn) {
    const CLineContext& c = l.m_ctx;
    const RECT& r = c.m_plotRect;
    const double pitch = c.m_barWidth + c.m_barGap;
    if (!(pitch > 0) || l.m_anchorCount == 0) return;
    // An anchor's bar counted from the first visible one, or -1 when it lies outside the visible
    // bars.
    auto offsetOf = [&](const LINE_POINT& a) -> int64_t {
        const double t = std::trunc((a.x - r.left) / pitch);
        return t >= 0 && t < c.m_visibleCount ? static_cast<int64_t>(t) : -1;
    };
    const int64_t v = offsetOf(l.m_anchors[0]);
    if (v < 0) return;
    auto visit = [&](int64_t bar, int64_t label, bool solid) {
        const int32_t x = BarCentreX(c, c.m_firstVisible + bar);
        // Returning false for a line off the plot is what ends the loops below; their own limits
        // are just upper bounds.
        if (x < r.left || x >= r.right) return false;
        return fn(x, label, solid);
    };
    if (l.m_type == 10) {
        // The distances grow as sums of the previous two: bars v, v + 1, v + 2, v + 3, v + 5, v +
        // 8 and so on, each labelled with its distance.
        int64_t a = 1, b = 2;
        if (!visit(v, 0, true) || !visit(v + 1, 1, false)) return;
        for (int n = 0; n < 90; ++n) {
            if (!visit(v + b, b, false)) return;
            const int64_t next = a + b;
            a = b;
            b = next;
        }
        return;
    }
    if (l.m_anchorCount < 2) return;
    const int64_t u = offsetOf(l.m_anchors[1]);
    if (u < 0) return;
    // Equal bars give a step of 0, and the loop below would visit the same line again and again.
    if (u == v) {
        visit(v, 0, true);
        return;
    }
    // Evenly spaced lines: v = 10 and u = 14 give bars 10, 14, 18 and onwards. With the second
    // anchor on the left the step is negative and the lines run leftwards. The line at the first
    // anchor is solid.
    for (int64_t k = 0; k < (int64_t{1} << 31); ++k)
        if (!visit(v + k * (u - v), k, k == 0)) return;
}

void TLine::DrawCycles(HDC dc) {
    const RECT& r = m_ctx.m_plotRect;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    int oldBk = 0;
    COLORREF oldColor = 0;
    if (m_type == 10) {
        font = CreateFontA(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Tahoma");
        oldFont = SelectObject(dc, font);
        oldBk = SetBkMode(dc, TRANSPARENT);
        oldColor = SetTextColor(dc, GetDrawColor(false));
    }
    ForEachCycleLine(*this, [&](int32_t x, int64_t label, bool solid) {
        if (solid)
            DrawSolidAt(Point(x, r.top), Point(x, r.bottom), dc, false);
        else
            DrawDottedAt(Point(x, r.top), Point(x, r.bottom), dc, false);
        if (m_type == 10) {
            char text[24];
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(label));
            const int oldMode = SetROP2(dc, R2_COPYPEN);
            TextOutA(dc, x + 2, r.top, text, static_cast<int>(std::strlen(text)));
            SetROP2(dc, oldMode);
        }
        // Drawing asks for the next line each time; the walk ends at the plot's edge.
        return true;
    });
    if (font) {
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldBk);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

// Tests the mouse against the same points, and under the same flags, that DrawShape uses, so a
// figure hidden because its points could not be computed is not hit either.
bool TLine::HitBody(POINT p) const {
    const RECT& r = m_ctx.m_plotRect;
    if (m_anchorCount == 0) return false;
    const LINE_POINT& a0 = m_anchors[0];
    switch (m_type) {
        case 1:
        case 2:
            return m_points && m_clipped && HitTestSegment(p, Pt(m_points[0]), Pt(m_points[1]));
        case 3:
            if (!m_points || m_pointCount < 6 || !m_clipped) return false;
            for (int k = 0; k < 3; ++k)
                if (HitTestSegment(p, Pt(m_points[2 * k]), Pt(m_points[2 * k + 1]))) return true;
            return false;
        case 4: {
            if (m_anchorCount < 2) return false;
            const LINE_POINT& a1 = m_anchors[1];
            const int64_t A = std::llabs(static_cast<int64_t>(a1.y) - a0.y);
            // The wave does not leave the band of its amplitude around a0, so rows beyond it are
            // rejected at once.
            if (std::llabs(static_cast<int64_t>(p.y) - a0.y) > A) return false;
            if (a0.x == a1.x) return HitTestSegment(p, Pt(a0.x, a0.y + A), Pt(a0.x, a0.y - A));
            // The curve is tested as short segments through the columns just before, at and after
            // the mouse, which also covers steep parts where one column spans many rows.
            const POINT before = Pt(static_cast<int64_t>(p.x) - 1, SineY(a0, a1, static_cast<int64_t>(p.x) - 1));
            const POINT at = Pt(p.x, SineY(a0, a1, p.x));
            const POINT after = Pt(static_cast<int64_t>(p.x) + 1, SineY(a0, a1, static_cast<int64_t>(p.x) + 1));
            if (HitTestSegment(p, after, before)) return true;
            if (std::llabs(static_cast<int64_t>(p.x) - at.x) <= 3 && std::llabs(static_cast<int64_t>(p.y) - at.y) <= 3)
                return true;
            return HitTestSegment(p, at, after) || HitTestSegment(p, at, before);
        }
        case 5:
        case 6:
        case 29: {
            const int n = LevelCount(m_type);
            if (!m_points || m_pointCount < 2 * n) return false;
            for (int i = 0; i < n; ++i)
                if (HitTestSegment(p, Pt(m_points[2 * i]), Pt(m_points[2 * i + 1]))) return true;
            return false;
        }
        case 7:
            return HitArc(p);
        case 8:
            if (!m_points || m_pointCount < 4) return false;
            for (int i = 0; i < 4; ++i)
                if (HitTestSegment(p, Pt(m_points[i]), Pt(m_points[(i + 1) % 4]))) return true;
            return false;
        case 10:
        case 11: {
            bool hit = false;
            const RECT& rr = r;
            ForEachCycleLine(*this, [&](int32_t x, int64_t, bool) {
                hit = HitTestSegment(p, POINT{x, rr.top}, POINT{x, rr.bottom});
                // Stops the walk at the first line that is hit.
                return !hit;
            });
            return hit;
        }
        case 9:
        case 12: {
            if (!m_fanShown || !m_points) return false;
            const int n = m_type == 9 ? 18 : 6;
            // Each segment starts at a0. The odd entries are the far ends of the rays; the even
            // ones repeat a0.
            for (int i = 1; i < n; ++i)
                if (HitTestSegment(p, Pt(m_points[0]), Pt(m_points[i]))) return true;
            return false;
        }
        case 13:
        case 14: {
            if (!m_fitted || !m_points || m_anchorCount < 2 || m_anchors[1].x < a0.x) return false;
            // Kind 13 is tested along its drawn lines; kind 14 as far as the ends of its
            // extensions, so a press on a dotted part counts as well.
            const int ends[3] = {m_type == 13 ? 5 : 7, m_type == 13 ? 1 : 6, m_type == 13 ? 3 : 8};
            const int starts[3] = {4, 0, 2};
            for (int i = 0; i < 3; ++i)
                if (HitTestSegment(p, Pt(m_points[starts[i]]), Pt(m_points[ends[i]]))) return true;
            return false;
        }
        case 24:
            return std::llabs(static_cast<int64_t>(p.y) - a0.y) <= 2 && p.x >= r.left && p.x <= r.right;
        case 25:
            return std::llabs(static_cast<int64_t>(p.x) - a0.x) <= 2 && p.y >= r.top && p.y <= r.bottom;
        case 26:
            // A stretch of 10000 pixels along the diagonal stands for the ray; it is not cut at
            // the plot as in the drawing.
            return HitTestSegment(p, Pt(a0), Pt(static_cast<int64_t>(a0.x) + 10000, static_cast<int64_t>(a0.y) - 10000));
        case 27:
            return HitTestSegment(p, Pt(a0), Pt(static_cast<int64_t>(a0.x) + 10000, static_cast<int64_t>(a0.y) + 10000));
        default:
            return false;
    }
}

bool TLine::HitBox(POINT p) const {
    if (m_anchorCount == 0) return false;
    const int64_t x = m_anchors[0].x, y = m_anchors[0].y;
    if (m_type == 15)
        return p.x >= x && p.x < x + m_textSize[0] && p.y >= y && p.y < y + m_textSize[1];
    const ArrowShape* a = ArrowOf(m_type);
    return a && p.x >= x + a->left && p.x < x + a->right && p.y >= y + a->top && p.y < y + a->bottom;
}

// ---- the mouse protocol ---------------------------------------------------------------------

bool TLine::ConvertAnchor(unsigned i, bool snap) {
    if (i >= m_anchorCount) return false;
    LINE_POINT& a = m_anchors[i];
    bool ok;
    if (IsOnLineKind(m_type) && m_anchorCount >= 2 && i == m_anchorCount - 1u)
        ok = PixelToAnchorOnLine(a, m_ctx, m_anchors[i - 1], snap);
    else if (IsOnLineKind(m_type) && m_anchorCount >= 2 && m_state == 2)
        ok = PixelToAnchorOnLine(a, m_ctx, m_anchors[1 - i], snap);
    else
        ok = PixelToAnchor(a, m_ctx, snap);
    AnchorToPixel(a, m_ctx);
    a.state = 1;
    return ok;
}

// Handles a mouse press by state: 0 sets the next anchor, 1 starts an edit of the part named by
// m_current, 2 ends the edit. Returns 0 when the text dialog is not accepted and 1 in the other
// cases.
int TLine::OnPlaceMouse(int32_t x, int32_t y, HDC dc) {
    if (m_ctx.m_barTimeCount == 0 || m_anchorCount == 0) return 1;
    const bool snap = trendhooks::SnapEnabled();
    if (m_state == 0) {
        if (m_current >= m_anchorCount) m_current = m_anchorCount - 1u;
        // Erase the rubber band, when one is shown.
        if (m_current > 0 && m_anchors[m_current].state == 2) Redraw(dc, false);
        LINE_POINT& a = m_anchors[m_current];
        a.x = x;
        a.y = y;
        ConvertAnchor(m_current, snap);
        ++m_current;
        // More anchors are needed; the figure stays in state 0 and waits for the next press.
        if (m_current < m_anchorCount) return 1;
        // The swap makes the second press level 0 and the first press level 1. Presses at y 300
        // and then 100 put the 38.2% level at 100 + 200 * 0.382 = 176.4, counted back from the
        // second press.
        if (m_type == 5 && m_anchorCount >= 2) {
            const LINE_POINT first = m_anchors[0];
            m_anchors[0] = m_anchors[1];
            m_anchors[1] = first;
        }
        if (m_type == 15) {
            const bool accepted = trendhooks::RunTextDialog(this);
            m_text[sizeof m_text - 1] = 0;
            m_fontName[sizeof m_fontName - 1] = 0;
            // The figure is left unfinished in state 0, and nothing has been drawn for it.
            if (!accepted) return 0;
        }
        Finish(dc);
        m_current = 0;
        return 1;
    }
    if (m_state == 1) {
        if (m_current < m_anchorCount) {
            if (m_type >= 15 && m_type <= 23) {
                m_lastMouse[0] = x;
                m_lastMouse[1] = y;
            }
            m_anchors[m_current].state = 2;
            m_dragMode = 1;
        } else if (m_current == 256) {
            m_lastMouse[0] = x;
            m_lastMouse[1] = y;
            m_dragMode = 2;
        } else {
            m_current = 0;  // no part of this figure: nothing to edit
            return 1;
        }
        m_state = 2;
        // Erases the figure with the markers it was drawn with, then shows it without them for the
        // time of the edit. From here on, erasing has to pass false for the marks.
        Redraw(dc, m_showMarks != 0);
        Draw(dc, false);
        return 1;
    }
    // Being edited: the press settles the figure.
    Redraw(dc, false);
    if (m_dragMode == 2 || (m_type >= 15 && m_type <= 23)) {
        MoveBy(x, y);
        for (unsigned i = 0; i < m_anchorCount; ++i) {
            // After a move of the whole figure each anchor is converted on its own and put back on
            // the pixel of its chart position.
            PixelToAnchor(m_anchors[i], m_ctx, snap);
            AnchorToPixel(m_anchors[i], m_ctx);
            m_anchors[i].state = 1;
        }
    } else if (m_dragMode == 1 && m_current < m_anchorCount) {
        m_anchors[m_current].x = x;
        m_anchors[m_current].y = y;
        ConvertAnchor(m_current, snap);
    }
    Finish(dc);
    m_current = 0;
    m_dragMode = 0;
    return 1;
}

// Follows the mouse between presses: erase, change the anchors, recompute, draw. It moves either
// the whole figure or the anchor m_current, while placing as well as while editing.
void TLine::OnEditMouse(int32_t x, int32_t y, HDC dc) {
    if (m_anchorCount == 0) return;
    if (m_state == 2 && m_dragMode == 2) {
        Redraw(dc, false);
        MoveBy(x, y);
    } else if (m_state == 0 || (m_state == 2 && m_dragMode == 1)) {
        if (m_current >= m_anchorCount) return;
        LINE_POINT& a = m_anchors[m_current];
        // During placement the first move finds nothing drawn for this anchor yet, so there is
        // nothing to erase; state 2 records that from now on there is.
        if (a.state == 2) Redraw(dc, false);
        a.state = 2;
        a.x = x;
        a.y = y;
    } else {
        return;
    }
    // These kinds need fresh points for each move. Kinds 3, 13 and 14 need them just during an
    // edit, since while being placed they show as a plain segment between the anchors. The others
    // draw from their anchors or keep their points until Finish.
    const uint16_t t = m_type;
    if (t == 1 || t == 2 || t == 8 || t == 9 || t == 12 || ((t == 3 || t == 13 || t == 14) && m_dragMode != 0))
        ComputePoints();
    Draw(dc, false);
}

void TLine::MoveBy(int32_t x, int32_t y) {
    // The shift is counted from the previous mouse position, which is then updated, so successive
    // moves add up. From (100, 100) to (107, 96) each anchor moves by 7 and -4.
    const int64_t dx = static_cast<int64_t>(x) - m_lastMouse[0], dy = static_cast<int64_t>(y) - m_lastMouse[1];
    for (unsigned i = 0; i < m_anchorCount; ++i) {
        m_anchors[i].x = ClampCoord(m_anchors[i].x + dx);
        m_anchors[i].y = ClampCoord(m_anchors[i].y + dy);
    }
    m_lastMouse[0] = x;
    m_lastMouse[1] = y;
}

// The points must exist before the state becomes 1, because from then on Draw paints the figure
// from them.
void TLine::Finish(HDC dc) {
    ComputePoints();
    m_state = 1;
    Draw(dc, m_showMarks != 0);
}

// Drops an anchor that was following the mouse. While placing, its state goes back to 0, so Draw
// shows the first anchor's marker again instead of the segment. While editing, its pixel is
// restored from the stored chart position, which mouse moves do not touch. A move of the whole
// figure, with m_current at 256, is left as it is, and nothing is redrawn here.
bool TLine::ResetTracking() {
    if (m_current < m_anchorCount) {
        if (m_state == 0) m_anchors[m_current].state = 0;
        else if (m_state == 2) AnchorToPixel(m_anchors[m_current], m_ctx);
    }
    return true;
}
