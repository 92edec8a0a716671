// Drawing of an indicator's pane: candlesticks and bars, volume bars, sticks, point markers
// and curves, the extreme-value labels, the selection markers and the level line.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "charts/draw/chartstate.h"
#include "charts/draw/drawroutines.h"
#include "charts/draw/panefont.h"
#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "marketdata/barsearch.h"
#include "public/utildata.h"

using namespace win;

namespace {

constexpr int kMarkerSpacing = 70;

// The mask keeps the three colour bytes. A set top byte would make GDI read the COLORREF as a
// palette reference instead of a plain colour.
COLORREF Entry(int i) { return SystemColorTable[i] & 0xFFFFFF; }

// The colour a line draws in: its own, else the background with its colour bytes inverted.
COLORREF LineColor(const CZqIndexLine* line) {
    return line->HasColor() ? static_cast<COLORREF>(line->GetColor()) & 0xFFFFFF : Entry(0) ^ 0xFFFFFF;
}

// Half of the sum rounded down, also for negative sums: -3 and 0 give -2, where plain division
// would give -1. The 64-bit sum cannot overflow.
int FloorHalf(int a, int b) {
    int64_t s = int64_t{a} + b;
    return static_cast<int>(s >= 0 ? s / 2 : -((-s + 1) / 2));
}

// LineTo leaves out the end pixel, so callers pass an end one past the last pixel they want: x - 2
// to x + 3 paints five pixels.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// Thin lines of the selected pen gathered and drawn by one call, in the order they were asked
// for. Whatever else is drawn in between (another pen's lines, a rectangle, a pixel, a label, a
// marker) flushes the gathered lines first, so that the picture is the one of line after line;
// afterwards the current position is where the last line's LineTo would have left it.
class SegmentRun {
public:
    explicit SegmentRun(HDC dc) : dc_(dc) {}
    // Lines still gathered are drawn with whatever pen is selected at this moment, so the run must
    // end, or be flushed, before its pen is deselected or deleted.
    ~SegmentRun() { Flush(); }
    SegmentRun(const SegmentRun&) = delete;
    SegmentRun& operator=(const SegmentRun&) = delete;

    // Only stores the two points. The pen counts when Flush runs, not here, so a caller that
    // changes the pen by other means than Select must flush first.
    void Add(int x0, int y0, int x1, int y1) {
        points_.push_back(POINT{x0, y0});
        points_.push_back(POINT{x1, y1});
    }
    // The pen of the next lines: the gathered ones go out first when it is another.
    void Select(HGDIOBJ pen) {
        // The comparison is with the pen this object last selected, not with the DC's pen, so the
        // first call selects even a pen that is already in the DC.
        if (pen == pen_) return;
        Flush();
        SelectObject(dc_, pen);
        pen_ = pen;
    }
    void Flush() {
        if (points_.empty()) return;
        // Two points per polyline keep the segments unconnected: three lines give six points and
        // the counts 2, 2, 2.
        counts_.assign(points_.size() / 2, 2);
        PolyPolyline(dc_, points_.data(), counts_.data(), static_cast<DWORD>(counts_.size()));
        MoveToEx(dc_, points_.back().x, points_.back().y, nullptr);
        points_.clear();
    }

private:
    HDC dc_;
    HGDIOBJ pen_ = nullptr;
    std::vector<POINT> points_;
    std::vector<DWORD> counts_;
};

// A pen selected for the lifetime of the object.
class ScopedPen {
public:
    ScopedPen(HDC dc, int width, COLORREF color) : dc_(dc), pen_(CreatePen(PS_SOLID, width, color)) {
        old_ = SelectObject(dc_, pen_);
    }
    // The old pen is selected again before the delete, since a pen must not be deleted while a DC
    // holds it.
    ~ScopedPen() {
        SelectObject(dc_, old_);
        DeleteObject(pen_);
    }
    ScopedPen(const ScopedPen&) = delete;
    ScopedPen& operator=(const ScopedPen&) = delete;

private:
    HDC dc_;
    HPEN pen_;
    HGDIOBJ old_;
};

// Maps chart bars and values to pixels of one pane. scale is pixels per unit of value, so minValue
// has offset 0 and maxValue the full plot height. Widths stay doubles and are cut to whole pixels
// only after the multiplication, which keeps rounding from adding up from bar to bar.
struct PaneGeometry {
    RECT pane;
    int firstBar;
    double barWidth, gap, minValue, maxValue, scale;
    bool inverted;

    // On false *y is untouched and the value must not be drawn. With top 83, bottom 300 and a
    // range of 10 to 20 the scale is 20, so 12.5 has offset 50 and y 250, or 150 when inverted.
    bool Y(double v, int* y) const {
        int t;
        if (!ToPixel((v - minValue) * scale, &t)) return false;
        *y = PaneEdgeY(inverted, pane, t);
        return true;
    }
    // With barWidth 6 and gap 2 the third visible bar has its centre at 8 * 2 + 2 + 3 = 21 pixels
    // from pane.left. The sum is taken in 64 bits and clamped, so a far-off bar cannot overflow; a
    // coordinate that is not finite leaves the offset at 0.
    int CenterX(int i) const {
        int t = 0;
        ToPixel((barWidth + gap) * (i - firstBar) + gap + barWidth / 2, &t);
        return static_cast<int>(std::clamp<int64_t>(int64_t{pane.left} + t, -kPixelLimit, kPixelLimit));
    }
    int LeftX(int i) const {
        int t = 0;
        ToPixel((barWidth + gap) * (i - firstBar) + gap, &t);
        return static_cast<int>(std::clamp<int64_t>(int64_t{pane.left} + t, -kPixelLimit, kPixelLimit));
    }
    // Adds the truncated bar width to LeftX. A width below one pixel, such as 0.8, becomes 0 and
    // gives RightX equal to LeftX, which the drawing methods take as a bar without width.
    int RightX(int i) const {
        int w = 0;
        ToPixel(barWidth, &w);
        return static_cast<int>(std::clamp<int64_t>(int64_t{LeftX(i)} + w, -kPixelLimit, kPixelLimit));
    }
};

// Selection markers of one line: XOR squares at least 70 pixels apart.
// Pens of a few colours made once for a loop over the bars and selected as the colour
// changes: a pen made and deleted per bar costs more than the line it draws. The DC's pen of
// before comes back at the end.
class PenSet {
public:
    explicit PenSet(HDC dc) : dc_(dc) {}
    ~PenSet() { Clear(); }
    PenSet(const PenSet&) = delete;
    PenSet& operator=(const PenSet&) = delete;

    // Looks the colour up among the pens already made and creates one only when it is new.
    // SelectObject is called only when the pen really changes.
    void Use(COLORREF color) {
        HPEN pen = nullptr;
        for (int k = 0; k < count_ && !pen; ++k)
            if (colors_[k] == color) pen = pens_[k];
        if (!pen) {
            // A fifth colour empties the whole set. Clear puts the DC's own pen back before
            // deleting, so the new pen starts the set again at slot 0.
            if (count_ == kPens) Clear();
            pen = pens_[count_] = CreatePen(PS_SOLID, 1, color);
            colors_[count_++] = color;
        }
        if (pen == current_) return;
        HGDIOBJ prev = SelectObject(dc_, pen);
        // Only the first selection after a Clear sees the DC's own pen. Later ones return a pen of
        // this set, which must not overwrite old_.
        if (!current_) old_ = prev;
        current_ = pen;
    }

private:
    void Clear() {
        if (current_) SelectObject(dc_, old_);
        for (int k = 0; k < count_; ++k) DeleteObject(pens_[k]);
        count_ = 0;
        current_ = nullptr;
    }
    static constexpr int kPens = 4;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    HPEN current_ = nullptr;
    HPEN pens_[kPens] = {};
    COLORREF colors_[kPens] = {};
    int count_ = 0;
};

// State of the selection markers along one line. One object serves one pass from left to right,
// because last holds the x of the newest marker.
struct Markers {
    HDC dc;
    bool on;
    int last = -65535;
    void At(int x, int y) {
        // After a marker at x 100 the next one comes at 170 or later. The addition is done in 64
        // bits, and the starting value of last lets the first marker of an ordinary pane through.
        if (!on || int64_t{x} < int64_t{last} + kMarkerSpacing) return;
        last = x;
        POINT saved{};
        // Line() moves the DC's current position, while Curve goes on with LineTo from it. The
        // position is therefore saved here and put back at the end.
        MoveToEx(dc, x, y, &saved);
        int oldRop = SetROP2(dc, R2_XORPEN);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, pen);
        // Five rows of five pixels centred on (x, y). XOR with white inverts what is already
        // there, so the line below must be on the bitmap before its marker.
        for (int row = y - 2; row <= y + 2; ++row) Line(dc, x - 2, row, x + 3, row);
        SelectObject(dc, old);
        DeleteObject(pen);
        SetROP2(dc, oldRop);
        MoveToEx(dc, saved.x, saved.y, nullptr);
    }
};

// Everything one Draw call needs to paint its lines. Throughout, j is a chart bar, an index into
// times, and i is a record, an index into bars and into a line's values; the two are matched by
// time and -1 means no match. Draw fills the leading members by position, so their order must stay
// in step with its initialiser.
struct PaneDrawer {
    EDibBitmap& dib;
    HDC dc;
    PaneGeometry g;
    const uint32_t* times;
    int lastBar;
    const KLINE_REC* bars;
    int barTotal;
    uint32_t valueCount;
    bool selected;
    bool allowSmooth;

    // Value indexes of the visible chart bars, searched once per call and shared by the lines.
    std::vector<int> visibleIndex;

    // Needs lastBar >= firstBar, which Draw ensures. Each slot, counted from firstBar, gets the
    // record of that bar's time.
    void IndexVisibleBars() {
        visibleIndex.resize(static_cast<size_t>(lastBar - g.firstBar + 1));
        int next = -1;  // consecutive chart bars are mostly consecutive records
        for (int j = g.firstBar; j <= lastBar; ++j) {
            const int i = FindBarByTimeNear(bars, barTotal, times[j], next);
            // The record after a hit is the hint for the next search: record 41 makes 42 the next
            // guess. A miss drops the hint.
            next = i >= 0 ? i + 1 : -1;
            // A record at or beyond valueCount is treated like a missing one, so no line is asked
            // for a value it does not have.
            visibleIndex[j - g.firstBar] = i >= 0 && static_cast<uint32_t>(i) < valueCount ? i : -1;
        }
    }
    int SearchIndex(int j) const {
        int i = FindBarByTime(bars, barTotal, times[j]);
        return i >= 0 && static_cast<uint32_t>(i) < valueCount ? i : -1;
    }
    // Visible bars come from the table. Bars left of the view, which styles 18 and 24 also visit,
    // cost a search each time.
    int ValueIndex(int j) const {
        if (j >= g.firstBar && j <= lastBar && !visibleIndex.empty()) return visibleIndex[j - g.firstBar];
        return SearchIndex(j);
    }

    bool NonEmpty(const CZqIndexLine* line, int j, int i) const {
        (void)j;
        return i >= 0 && !line->GetValue(0, i)->empty();
    }
    void PerBar(CZqIndexLine* line, int bar, int prevBar, int i, int prevI, const IDS* chartContract) {
        line->Draw(dib, g.gap, g.barWidth, bar, prevBar, g.firstBar, lastBar - g.firstBar + 1, i, prevI, g.scale,
                   g.minValue, g.maxValue, g.pane, g.inverted, bars, chartContract);
    }
    // Doubles closer to zero than 1e-8 count as false, so 5e-9 is false while 0.5 and -0.5 are
    // true. NaN and types other than Int and Double are false too.
    static bool IsTrue(const _qfvariant* v) {
        if (v->type == _qfvariant::Int) return v->asInt() != 0;
        if (v->type == _qfvariant::Double) return v->asDouble() <= -1e-8 || v->asDouble() >= 1e-8;
        return false;
    }
    // Decides which bars are handed to the line's own Draw, depending on the style; the drawing
    // itself happens there. A prevBar and prevI of -1 tell it that no previous bar is passed.
    void PerBarStyles(CZqIndexLine* line, int style, const IDS* chartContract) {
        line->lastX = INT_MAX;
        line->lastY = INT_MAX;
        switch (style) {
        case 22:
        case 23:
            // These styles work on pairs of neighbouring bars, so the loop starts at the second
            // visible one. Both bars need a record, but only the previous bar's values are tested:
            // 0, 1 and 2 for style 22, 0 and 1 for style 23.
            for (int j = g.firstBar + 1; j <= lastBar; ++j) {
                int i = ValueIndex(j), pi = ValueIndex(j - 1);
                if (i < 0 || pi < 0) continue;
                bool ready = style == 22 ? !line->GetValue(0, pi)->empty() && !line->GetValue(1, pi)->empty() &&
                                               !line->GetValue(2, pi)->empty()
                                         : !line->GetValue(1, pi)->empty() && !line->GetValue(0, pi)->empty();
                if (ready) PerBar(line, j, j - 1, i, pi, chartContract);
            }
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            for (int j = g.firstBar; j <= lastBar; ++j) {
                int i = ValueIndex(j);
                if (i >= 0 && IsTrue(line->GetValue(0, i))) PerBar(line, j, -1, i, -1, chartContract);
            }
            break;
        case 24: {
            // Goes back to the nearest value at or before the first visible bar, so one that
            // begins left of the view is still passed on. With firstBar 100 and values at 97 and
            // 103 the loop starts at 97; without an earlier value it starts at firstBar.
            int start = g.firstBar;
            for (int j = g.firstBar; j >= 0; --j)
                if (NonEmpty(line, j, ValueIndex(j))) {
                    start = j;
                    break;
                }
            for (int j = start; j <= lastBar; ++j) {
                int i = ValueIndex(j);
                if (NonEmpty(line, j, i)) PerBar(line, j, -1, i, -1, chartContract);
            }
            break;
        }
        case 18:
            // Starts at bar 0, not at the view, so each non-empty value up to lastBar is passed
            // on. The cost grows with the number of bars left of the view.
            for (int j = 0; j <= lastBar; ++j) {
                int i = ValueIndex(j);
                if (NonEmpty(line, j, i)) PerBar(line, j, -1, i, -1, chartContract);
            }
            break;
        default:  // 14, 16, 19, 20, 21, 25, 26
            for (int j = g.firstBar; j <= lastBar; ++j) {
                int i = ValueIndex(j);
                if (NonEmpty(line, j, i)) PerBar(line, j, -1, i, -1, chartContract);
            }
            break;
        }
    }

    // Joins the values from bar to bar. A bar without a record breaks the curve and the next value
    // starts a new piece; an empty value is only skipped, so its neighbours are joined directly.
    void Curve(CZqIndexLine* line) {
        const COLORREF color = LineColor(line);
        const int width = line->GetWidth();
        // The blended pixel line has no width parameter, so wider curves go through the pen.
        // Smooth pieces run from px, py; pen pieces run from the DC's current position.
        const bool smooth = AntiAlias && allowSmooth && width <= 1;
        Markers markers{dc, selected};
        ScopedPen pen(dc, width, color);
        bool started = false;
        int px = 0, py = 0;
        for (int j = g.firstBar; j <= lastBar; ++j) {
            int i = ValueIndex(j);
            if (i < 0) {
                started = false;
                continue;
            }
            const _qfvariant* v = line->GetValue(0, i);
            if (v->empty()) continue;
            int x = g.CenterX(j), y;
            if (!g.Y(v->number(), &y)) continue;
            if (!started) {
                // The first point is set as a pixel, since a value with no neighbour to join would
                // otherwise leave nothing on the bitmap.
                dib.SetPixel(x, y, color);
                if (!smooth) MoveToEx(dc, x, y, nullptr);
                started = true;
            } else if (x != px || y != py) {
                if (smooth)
                    DrawLinePixelsDib(dib, px, py, x, y, color);
                else
                    LineTo(dc, x, y);
            } else {
                // A point on the same pixel as the one before adds nothing to the curve and gets
                // no marker either.
                continue;
            }
            px = x;
            py = y;
            markers.At(x, y);
        }
    }

    void PointMarks(CZqIndexLine* line, int style) {
        const COLORREF color = LineColor(line);
        Markers markers{dc, selected};
        ScopedPen pen(dc, 1, color);
        const int w = line->GetWidth(), h = w / 2;
        for (int j = g.firstBar; j <= lastBar; ++j) {
            int i = ValueIndex(j);
            if (i < 0) continue;
            const _qfvariant* v = line->GetValue(0, i);
            if (v->empty()) continue;
            int x = g.CenterX(j), y;
            if (!g.Y(v->number(), &y)) continue;
            if (style == 2) {
                // Four three-pixel edges make a ring five pixels across with its corners left
                // open.
                Line(dc, x - 1, y - 2, x + 2, y - 2);
                Line(dc, x - 1, y + 2, x + 2, y + 2);
                Line(dc, x - 2, y - 1, x - 2, y + 2);
                Line(dc, x + 2, y - 1, x + 2, y + 2);
            } else if (style == 4) {
                // Two diagonals of five pixels each cross at (x, y); the ends lie one step further
                // because LineTo leaves them out.
                Line(dc, x - 2, y - 2, x + 3, y + 3);
                Line(dc, x - 2, y + 2, x + 3, y - 3);
            } else {
                // A filled square of w by w pixels. Width 5 covers y - 2 to y + 2; an even width
                // such as 4 covers y - 2 to y + 1, one pixel more above than below.
                for (int row = y - h; row <= y - h + w - 1; ++row) Line(dc, x - h, row, x - h + w, row);
            }
            markers.At(x, y);
        }
    }

    // Value from which sticks and volume bars grow: zero when the range contains it, else the edge
    // nearest to zero. A range of 5 to 10 gives 5, -3 to 4 gives 0 and -8 to -2 gives -2.
    double Base() const { return g.minValue > 0 ? g.minValue : (g.maxValue >= 0 ? 0.0 : g.maxValue); }

    void Sticks(CZqIndexLine* line, int style) {
        const bool own = line->HasColor();
        const COLORREF lineColor = LineColor(line);
        Markers markers{dc, selected};
        int y0;
        if (!g.Y(Base(), &y0)) return;
        PenSet pens(dc);
        // Declared after pens so that it is destroyed first: lines still gathered are then drawn
        // before PenSet deselects and deletes its pens.
        SegmentRun run(dc);
        bool gathering = false;
        COLORREF gathered = 0;
        for (int j = g.firstBar; j <= lastBar; ++j) {
            int i = ValueIndex(j);
            if (i < 0) continue;
            const _qfvariant* v = line->GetValue(0, i);
            if (v->empty()) continue;
            const double value = v->number();
            int x = g.CenterX(j), y1;
            if (!g.Y(value, &y1)) continue;
            // Style 6 and lines with a colour of their own use one colour; otherwise the sign of
            // the value picks it, with zero counted as positive.
            COLORREF c = (style == 6 || own) ? lineColor : (value >= 0 ? Entry(2) : Entry(1));
            if (y1 != y0) {
                if (!gathering || c != gathered) {
                    // PenSet changes the DC's pen without the run knowing, so the gathered sticks
                    // must go out first or they would take the new colour.
                    run.Flush();
                    pens.Use(c);
                    gathering = true;
                    gathered = c;
                }
                run.Add(x, y0, x, y1);
            } else {
                run.Flush();
                // A stick without height would paint nothing as a line, so its one pixel is set
                // directly, after the earlier sticks to keep the order.
                dib.SetPixel(x, y0, c);
            }
            // A marker inverts the pixels it finds, so the stick has to be drawn before it.
            if (markers.on) run.Flush();
            markers.At(x, y1);
        }
        run.Flush();
    }

    // Draws one bar per record from the base value to the line's value. The colour depends on
    // whether the record closed below its open, not on the value itself.
    void Volume(CZqIndexLine* line) {
        const bool own = line->HasColor();
        const COLORREF fall = own ? LineColor(line) : Entry(1), rise = own ? LineColor(line) : Entry(2);
        HBRUSH fallBrush = CreateSolidBrush(fall), riseBrush = CreateSolidBrush(rise);
        HPEN fallPen = CreatePen(PS_SOLID, 1, fall), risePen = CreatePen(PS_SOLID, 1, rise);
        HGDIOBJ oldPen = SelectObject(dc, risePen);
        Markers markers{dc, selected};
        SegmentRun run(dc);
        int y0;
        const int plotTop = g.pane.top + kPaneTitleHeight;
        // Without a pixel for the base nothing is drawn, but the pens and brushes below are still
        // released.
        if (g.Y(Base(), &y0)) {
            for (int j = g.firstBar; j <= lastBar; ++j) {
                int i = ValueIndex(j);
                if (i < 0) continue;
                const _qfvariant* v = line->GetValue(0, i);
                if (v->empty()) continue;
                int y1;
                if (!g.Y(v->number(), &y1)) continue;
                const bool falling = bars[i].close < bars[i].open;
                const int left = g.LeftX(j), right = g.RightX(j);
                // The bar is clipped to the plot so that it does not run into the title line.
                // bottom is exclusive: y0 300 and y1 250 fill the rows 250 to 299.
                int top = std::max(std::min(y0, y1), plotTop);
                int bottom = std::min(std::max(y0, y1), g.pane.bottom + 1);
                run.Select(falling ? fallPen : risePen);
                if (top + 1 < bottom) {
                    if (left != right) {
                        run.Flush();
                        if (falling)
                            FillRectSpan(dc, left, top, right, bottom, fallBrush);
                        else if (KLineMode > 0)
                            FrameRectSpan(dc, left, top, right, bottom, riseBrush);
                        else
                            FillRectSpan(dc, left, top, right, bottom, riseBrush);
                    } else {
                        run.Add(left, top, left, bottom);
                    }
                } else {
                    // A bar of less than two rows is drawn as one row, so even a value equal to
                    // the base stays visible: y0 and y1 both 300 give row 299. The limit keeps
                    // that row out of the title line.
                    int row = std::max(bottom - 1, plotTop);
                    if (left != right) {
                        run.Add(left, row, right, row);
                    } else {
                        run.Flush();
                        dib.SetPixel(left, row, falling ? fall : rise);
                    }
                }
                if (markers.on) run.Flush();
                // The marker sits at the value's end of the bar. When the whole range is zero or
                // below, bars on an upright axis hang down from the base, so that end is the
                // bottom.
                markers.At(FloorHalf(left, right), g.maxValue <= 0 ? bottom : top);
            }
            run.Flush();
        }
        // The run was flushed above while its pens were still valid; now the old pen comes back so
        // that both can be deleted.
        SelectObject(dc, oldPen);
        DeleteObject(fallPen);
        DeleteObject(risePen);
        DeleteObject(fallBrush);
        DeleteObject(riseBrush);
    }

    // Extreme-value label: an arrow pointing at (mid, y) and the value's text beside it.
    void ExtremeLabel(int mid, int y, double value, bool high, int decimals) {
        char format[16], text[400];
        // Builds the format first, so 2 decimals give "%.2f". Candles limits decimals to 10, and
        // with that even the largest double, with 309 digits before the point, fits into text.
        std::snprintf(format, sizeof format, "%%.%df", decimals);
        std::snprintf(text, sizeof text, format, value);
        const int len = static_cast<int>(std::strlen(text));
        SIZE ext{};
        GetTextExtentPoint32A(dc, text, len, &ext);
        const COLORREF arrow = Entry(12);
        int textX;
        // The label stands left of the bar if the text and 15 more pixels fit there: a text 40
        // wide needs mid to be more than 55 right of the pane's edge. Otherwise arrow and text are
        // mirrored to the right.
        if (int64_t{g.pane.left} < int64_t{mid} - ext.cx - 15) {
            // The arrow starts one pixel beside mid with its tip, widens to three and five pixels,
            // and ends in a shaft of eight.
            dib.SetPixel(mid - 1, y, arrow);
            for (int k = -1; k <= 1; ++k) dib.SetPixel(mid - 2, y + k, arrow);
            for (int k = -2; k <= 2; ++k) dib.SetPixel(mid - 3, y + k, arrow);
            for (int x = mid - 11; x <= mid - 4; ++x) dib.SetPixel(x, y, arrow);
            textX = mid - 13 - ext.cx;
        } else {
            dib.SetPixel(mid + 1, y, arrow);
            for (int k = -1; k <= 1; ++k) dib.SetPixel(mid + 2, y + k, arrow);
            for (int k = -2; k <= 2; ++k) dib.SetPixel(mid + 3, y + k, arrow);
            for (int x = mid + 4; x <= mid + 11; ++x) dib.SetPixel(x, y, arrow);
            textX = mid + 13;
        }
        int top = y - ext.cy / 2;
        if (high) {
            top = std::max(top, g.pane.top + kPaneTitleHeight);
        } else if (g.pane.bottom < y + ext.cy - ext.cy / 2 - 4) {
            // The low label may reach four pixels below the pane and is moved up if it would go
            // further. With a text height of 14 and y equal to a bottom of 300, top changes from
            // 293 to 290.
            top = g.pane.bottom - ext.cy + 4;
        }
        COLORREF old = SetTextColor(dc, Entry(42));
        TextOutA(dc, textX, top, text, len);
        SetTextColor(dc, old);
    }

    // Draws style 17 as candles and style 12 as bars with ticks for open and close. The line's
    // values 0 to 3 are high, open, low and close, and a bar lacking one of them is skipped.
    // highest and lowest must come from the same values, as the labels are found by exact
    // comparison.
    void Candles(CZqIndexLine* line, int style, bool haveExtremes, double highest, double lowest,
                 const IDS* contract, double labelFactor) {
        const bool own = line->HasColor();
        const COLORREF c = LineColor(line);
        const COLORREF fall = own ? c : Entry(1), rise = own ? c : Entry(2), flat = own ? c : Entry(0) ^ 0xFFFFFF;
        HPEN fallPen = CreatePen(PS_SOLID, 1, fall), risePen = CreatePen(PS_SOLID, 1, rise),
             flatPen = CreatePen(PS_SOLID, 1, flat);
        HBRUSH fallBrush = style == 17 ? CreateSolidBrush(fall) : nullptr;
        HBRUSH riseBrush = style == 17 ? CreateSolidBrush(rise) : nullptr;
        // Selecting a pen here yields the DC's old pen for the end; the run then chooses the pen
        // bar by bar.
        HGDIOBJ oldPen = SelectObject(dc, flatPen);
        COLORREF oldText = SetTextColor(dc, Entry(42));
        Markers markers{dc, selected};
        SegmentRun run(dc);
        // Labels only for a line of the chart's own colours, and only with a calculated contract.
        bool highDone = own || !haveExtremes || !contract, lowDone = highDone;
        const int decimals = contract ? std::clamp<int>(contract->decimals, 0, 10) : 0;
        for (int j = g.firstBar; j <= lastBar; ++j) {
            int i = ValueIndex(j);
            if (i < 0) continue;
            const _qfvariant *vh = line->GetValue(0, i), *vo = line->GetValue(1, i), *vl = line->GetValue(2, i),
                             *vc = line->GetValue(3, i);
            if (vh->empty() || vo->empty() || vl->empty() || vc->empty()) continue;
            const double high = vh->number(), open = vo->number(), low = vl->number(), close = vc->number();
            int yH, yO, yL, yC;
            if (!g.Y(high, &yH) || !g.Y(open, &yO) || !g.Y(low, &yL) || !g.Y(close, &yC)) continue;
            const int left = g.LeftX(j), right = g.RightX(j), mid = FloorHalf(left, right);
            const bool falling = open > close, rising = open < close;
            run.Select(falling ? fallPen : rising ? risePen : flatPen);
            const COLORREF pixel = own ? c : (falling ? Entry(1) : Entry(2));
            HBRUSH brush = falling ? fallBrush : riseBrush;
            // Applies to rising bodies and to those that close where they opened; falling ones are
            // filled in either mode.
            const bool hollow = !falling && KLineMode > 0;
            // The body of a candle: a rectangle, a vertical line (no width), a row (no height).
            auto body = [&](int top, int bottom, bool tall, int lineFrom, int lineTo, int flatRow) {
                // Rectangles and pixels do not pass through the run, so it is flushed before them.
                // The line cases are only gathered, which keeps runs of narrow bars to few GDI
                // calls.
                if (tall && left != right) {
                    run.Flush();
                    if (hollow)
                        FrameRectSpan(dc, left, top, right, bottom, brush);
                    else
                        FillRectSpan(dc, left, top, right, bottom, brush);
                } else if (tall) {
                    run.Add(left, lineFrom, left, lineTo);
                } else if (left != right) {
                    run.Add(left, flatRow, right, flatRow);
                } else {
                    run.Flush();
                    dib.SetPixel(left, flatRow, pixel);
                }
            };
            if (style == 12) {
                if (yH != yL) {
                    // The end lies one pixel past the low in the drawing direction, because the
                    // end pixel is not painted. On an inverted axis the low is above the high, so
                    // the step goes up.
                    const int end = g.inverted ? yL - 1 : yL + 1;
                    if (left != right) {
                        run.Add(mid, yH, mid, end);
                        // The open tick reaches three fifths of the way from the middle to the
                        // left edge. With left 10 and right 18, mid is 14 and d is 12 / 5 = 2, so
                        // the tick starts at x 12.
                        const int d = (3 * (mid - left)) / 5;
                        run.Add(mid - d, yO, mid + 1, yO);
                        run.Add(mid, yC, (mid + 1 >= right && d != 0) ? right + 1 : right, yC);
                    } else {
                        run.Add(left, yH, left, end);
                    }
                } else if (left != right) {
                    run.Add(left, yH, right, yH);
                } else {
                    run.Flush();
                    dib.SetPixel(left, yH, pixel);
                }
            } else if (!g.inverted) {
                // bottom is one past the last body row, as the rectangle calls need. Open at y 120
                // and close at y 110 give top 110 and bottom 121.
                int top = std::min(yO, yC), bottom = std::max(yO, yC) + 1;
                body(top, bottom, yO != yC, top, bottom, top);
                // From here bottom is the last body row itself. The high wick runs down through
                // the body's first row and the low wick runs up to just below its last, so both
                // meet the body without a gap.
                bottom -= 1;
                if (yH != top) run.Add(mid, yH, mid, top + 1);
                if (yL != bottom) run.Add(mid, yL, mid, bottom);
            } else {
                // On an inverted axis the high lies below the low, so the wick from yH runs
                // upwards and the one from yL downwards. bottom equal to top + 1 means that open
                // and close share a row.
                int top = std::min(yO, yC) - 1, bottom = std::max(yO, yC);
                body(top, bottom, bottom != top + 1, bottom, top, bottom);
                top += 1;
                if (yH != bottom) run.Add(mid, yH, mid, bottom - 1);
                if (yL != top) run.Add(mid, yL, mid, top);
            }
            // Exact equality is enough because highest was picked from these very values. Only the
            // first bar that reaches it is labelled; the flag stops later ones with the same high.
            if (!highDone && high == highest) {
                highDone = true;
                run.Flush();
                ExtremeLabel(mid, yH, high * labelFactor, true, decimals);
            }
            if (!lowDone && low == lowest) {
                lowDone = true;
                run.Flush();
                ExtremeLabel(mid, yL, low * labelFactor, false, decimals);
            }
            if (markers.on) run.Flush();
            markers.At(mid, yC);
        }
        // The last lines must go out while the three pens still exist and one of them is selected.
        run.Flush();
        SetTextColor(dc, oldText);
        SelectObject(dc, oldPen);
        DeleteObject(fallPen);
        DeleteObject(risePen);
        DeleteObject(flatPen);
        if (fallBrush) DeleteObject(fallBrush);
        if (riseBrush) DeleteObject(riseBrush);
    }
};

}  // namespace

// Paints this index and, with drawChain, the ones linked behind it. The level line goes down
// first, then the style 14 pass, then the other lines in list order, so later lines cover earlier
// ones. Bars are matched to values by time, which needs times and bars in ascending order.
void CZqIndex2::Draw(EDibBitmap& dib, const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                     int timeCount, const KLINE_REC* bars, int barTotal, const IDS* chartContract, double barWidth,
                     double gap, double minValue, double maxValue, bool inverted, double labelFactor,
                     bool drawChain, bool allowSmooth, double levelValue) {
    HDC dc = dib.GetSelectedDC();
    const int plotHeight = paneRect.bottom - paneRect.top - kPaneTitleHeight;
    // The tests protect what follows: a positive maxValue - minValue keeps the scale finite in
    // sign and direction, and firstBar must be a valid index because times is read with it next.
    bool drawable = dc && valueCount > 0 && barTotal > 0 && timeCount > 0 && times && bars && firstBar >= 0 &&
                    firstBar < timeCount && barCount >= 1 && plotHeight > 0 && std::isfinite(barWidth) &&
                    std::isfinite(gap) && std::isfinite(minValue) && std::isfinite(maxValue) && maxValue > minValue;
    int lastBar = 0;
    if (drawable) {
        // Last visible bar, inclusive: firstBar 90 with barCount 50 and 100 times gives 99. The
        // 64-bit sum keeps a huge barCount from overflowing.
        lastBar = static_cast<int>(std::min<int64_t>(timeCount, int64_t{firstBar} + barCount)) - 1;
        const int lastValue = static_cast<int>(std::min<int64_t>(valueCount, barTotal)) - 1;
        // Nothing is drawn when the view begins after the last record that has a value or ends
        // before the first record.
        drawable = !(times[firstBar] > bars[lastValue].time) && !(bars[0].time > times[lastBar]);
    }
    if (!drawable) return;
    {
        PaneDrawer d{dib,  dc,   {paneRect, firstBar, barWidth, gap, minValue, maxValue, plotHeight / (maxValue - minValue), inverted},
                     times, lastBar, bars, barTotal, valueCount, selected, allowSmooth, {}};
        d.IndexVisibleBars();

        // Extremes of the first visible candlestick line.
        bool haveExtremes = false;
        double highest = 0, lowest = 0;
        // Only the first line of style 17 or 12 is measured, and only over its visible bars; the
        // loop breaks after it. Without such a line haveExtremes stays false and no label is
        // drawn.
        for (CZqIndexLine* line = lines; line; line = line->next) {
            const int style = line->GetStyle();
            if (style != 17 && style != 12) continue;
            for (int j = firstBar; j <= lastBar; ++j) {
                int i = d.ValueIndex(j);
                if (i < 0) continue;
                double h = line->GetValue(0, i)->number(), l = line->GetValue(2, i)->number();
                if (!haveExtremes) {
                    highest = h;
                    lowest = l;
                    haveExtremes = true;
                } else {
                    highest = std::max(highest, h);
                    lowest = std::min(lowest, l);
                }
            }
            break;
        }

        PaneFont font(dc);

        // NaN stands for no level line. A level outside the value range is left out instead of
        // being drawn at the edge.
        if (!std::isnan(levelValue) && minValue <= levelValue && levelValue <= maxValue) {
            int y;
            if (d.g.Y(levelValue, &y)) {
                ScopedPen pen(dc, 1, Entry(37));
                Line(dc, paneRect.left + 1, y, paneRect.right - 1, y);
            }
        }

        // Bitmaps first, under every other line, whatever their visibility.
        for (CZqIndexLine* line = lines; line; line = line->next)
            if (line->GetStyle() == 14) d.PerBarStyles(line, 14, chartContract);

        for (CZqIndexLine* line = lines; line; line = line->next) {
            // Each line starts its pass with both fields at INT_MAX, so positions left by an
            // earlier repaint or by the style 14 pass are not carried over.
            line->lastX = INT_MAX;
            line->lastY = INT_MAX;
            const int style = line->GetStyle();
            switch (style) {
            case 8:
            case 9:
            case 10:
            case 11:
            case 16:
            case 18:
            case 19:
            case 20:
            case 21:
            case 22:
            case 23:
            case 24:
            case 25:
            case 26:
                d.PerBarStyles(line, style, chartContract);
                break;
            case 17:
            case 12:
                d.Candles(line, style, haveExtremes, highest, lowest, contract, labelFactor);
                break;
            case 7:
                d.Volume(line);
                break;
            case 3:
            case 6:
                d.Sticks(line, style);
                break;
            case 2:
            case 4:
            case 5:
                d.PointMarks(line, style);
                break;
            case 0:
                // A width of 0 keeps the curve from being drawn at all, although GDI would accept
                // it as a one-pixel pen.
                if (line->GetWidth() != 0) d.Curve(line);
                break;
            default:  // hidden, the bitmap pass, backgrounds and pane texts: not here
                break;
            }
        }

    }
    // The linked index shares the pane, bars and value range, but gets a label factor of 1.0 and
    // no level line, so the level is drawn once. drawChain stays true and the calls walk on to the
    // end of the chain.
    if (drawChain && next)
        next->Draw(dib, paneRect, firstBar, barCount, times, timeCount, bars, barTotal, chartContract, barWidth, gap,
                   minValue, maxValue, inverted, 1.0, true, allowSmooth, std::nan(""));
}

// Finds the row of context->value with the same mapping that Draw uses. Returns 0 with both
// outputs untouched when there is no context, contract, plot height or value range; y and decimals
// may each be null.
int CZqIndex2::ValueToY(const DrawContext* context, int* y, int* decimals) const {
    if (!context || !contract) return 0;
    const RECT& pane = context->paneRect;
    const int plotHeight = pane.bottom - pane.top - kPaneTitleHeight;
    if (plotHeight <= 0) return 0;
    // Written as a negation so that a NaN limit is refused as well as an empty or reversed range.
    if (!(context->maxValue > context->minValue)) return 0;
    const double scale = plotHeight / (context->maxValue - context->minValue);
    // A value outside the range is moved to its edge: 25 in a range of 10 to 20 lands on the row
    // of 20, which on an upright axis is just below the title line. NaN is not caught here;
    // ToPixel refuses it.
    const double v = std::clamp(context->value, context->minValue, context->maxValue);
    int t;
    if (!ToPixel((v - context->minValue) * scale, &t)) return 0;
    if (y) *y = PaneEdgeY(context->inverted, pane, t);
    if (decimals) *decimals = contract->decimals;
    return 1;
}
