// Value range of an indicator over the visible bars, and the labels of its value axis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/draw/drawroutines.h"
#include "charts/draw/panefont.h"
#include "charts/draw/valuetext.h"
#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "marketdata/barsearch.h"
#include "public/utildata.h"

using namespace win;

namespace {

// Finds the lowest and highest value that an indicator and those chained after it show over the
// visible bars, and writes labels and dotted lines on a value axis. The range search goes down the
// chain first and then merges each indicator's own range on the way back, with 0 to 1 standing in
// when nothing was found. Label drawing does not call that search: it works from the limits it is
// given, scales them and holds the mapping from value to row in one painter object. It then walks
// outwards or across in even steps, in plain values or in percent of a base.
constexpr int kLabelGap = 40;        // least distance between two automatic labels
constexpr int kEdgeGap = 20;         // a label keeps this far from the edge it approaches
constexpr double kMinSpan = 0.0001;  // least span given to the step chooser
constexpr double kFlatSpan = 0.00001;

// A double closer to zero than 1e-8 is false, so a tiny remainder of a calculation does not switch
// a marker on. NaN fails both comparisons and is false as well, as is any type other than Int and
// Double.
bool IndexscaleIsTrue(const _qfvariant* v) {
    if (v->type == _qfvariant::Int) return v->asInt() != 0;
    if (v->type == _qfvariant::Double) {
        double d = v->asDouble();
        return d <= -1e-8 || d >= 1e-8;
    }
    return false;
}

// Running range of the values found.
struct Range {
    double lo = 0, hi = 0;
    bool found = false;
    // The first value sets both ends; starting from the initial 0 would pull zero into the range.
    // Taking 120 and then 125 gives 120 to 125, not 0 to 125.
    void Take(double v) {
        if (!found) {
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        found = true;
    }
    // For sticks drawn from zero: as the first value, 30 gives 0 to 30. Once a range exists zero
    // is no longer added, so 130 after a range of 120 to 125 gives 120 to 130.
    void TakeWithZero(double v) {
        lo = std::min(v, found ? lo : 0.0);
        hi = std::max(v, found ? hi : 0.0);
        found = true;
    }
};

// Divisor that turns the integer prices of a bar into real ones. A missing contract or a zero
// scale gives 1, so callers can divide without a check.
double PriceScale(const IDS* contract) {
    return contract && contract->priceScale ? static_cast<double>(contract->priceScale) : 1.0;
}

// Drawing state of one DrawAxisLabels call.
struct AxisPainter {
    EDibBitmap& dib;
    HDC dc;
    RECT pane;
    RECT axis;
    // Both are in units after DrawAxisLabels has applied its factor, so values handed to Row must
    // carry the factor too.
    double minValue, scale;
    bool inverted, alignRight;

    // Row of a value; false when the value gives no pixel.
    bool Row(double v, int* y) const {
        int offset;
        if (!ToPixel((v - minValue) * scale, &offset)) return false;
        *y = PaneEdgeY(inverted, pane, offset);
        return true;
    }
    // Whether a label at row y keeps its distance from the edge it approaches (upward labels
    // approach the top of a normal axis, the bottom of an inverted one).
    bool FarFromEdge(int y, bool upward) const {
        bool towardsTop = upward != inverted;
        // The distance must be more than kEdgeGap: with pane.top at 100, row 120 is refused and
        // 121 accepted.
        return towardsTop ? y - kEdgeGap > pane.top : y + kEdgeGap < pane.bottom;
    }
    void Dots(int y, int colorIndex, int right) const {
        dib.DottedHLine(pane.left + 1, right, y, SystemColorTable[colorIndex]);
    }
    void Text(int y, const std::string& s) const {
        SIZE size{};
        GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &size);
        int top = y - size.cy / 2;
        // Only the bottom is guarded: a label that would reach the lower edge of the axis is moved
        // up. With the edge at 300, height 12 and row 298, the top goes from 292 to 287.
        if (top + size.cy >= axis.bottom) top = axis.bottom - size.cy - 1;
        int left = alignRight ? axis.right - 4 - size.cx : axis.left + 4;
        TextOutA(dc, left, top, s.c_str(), static_cast<int>(s.size()));
    }
    void Label(double v, int colorIndex, const std::string& text) const {
        int y;
        // A value without a pixel gets neither the dotted line nor the text.
        if (!Row(v, &y)) return;
        Dots(y, colorIndex, pane.right);
        Text(y, text);
    }
};

// Steps from start by delta while inRange holds; the loop also ends when v no longer
// changes (a step below the precision of v) or after limit labels.
template <typename InRange, typename Draw>
void WalkLabels(double start, double delta, int limit, InRange inRange, Draw draw) {
    double v = start;
    // The count goes up for each step, even when draw decides to skip the label, so a callback can
    // work out its position from it. A NaN start ends the loop at once, because inRange is a
    // comparison.
    for (int count = 0; inRange(v) && count <= limit; ++count) {
        draw(v, count);
        double next = v + delta;
        if (next == v) break;
        v = next;
    }
}

}  // namespace

bool CZqIndex2::CalcValueRange(const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                               int timeCount, const KLINE_REC* bars, int barTotal, double* minValue,
                               double* maxValue, bool inverted, bool chain, const IDS* contract) {
    *minValue = 0;
    *maxValue = 0;
    bool chainFound = false;
    // Must run before this indicator's own part: the deeper call resets the same two outputs to 0
    // and then fills them, which would wipe a range stored earlier.
    if (chain && next)
        chainFound = next->CalcValueRange(paneRect, firstBar, barCount, times, timeCount, bars, barTotal,
                                          minValue, maxValue, inverted, true, contract);
    // From here on, an indicator with nothing to read returns the chain's result and leaves its
    // range untouched.
    if (indexNo <= 0 || !output || valueCount == 0 || barTotal <= 0 || timeCount <= 0 || !times || !bars)
        return chainFound;
    // A pane narrower than one bar, or no visible bar: nothing to read.
    if (firstBar < 0 || firstBar >= timeCount || barCount < 1) return chainFound;
    const int lastBar = static_cast<int>(std::min<int64_t>(timeCount, int64_t{firstBar} + barCount)) - 1;
    const int lastValue = static_cast<int>(std::min<int64_t>(valueCount, barTotal)) - 1;
    if (times[firstBar] > bars[lastValue].time) return chainFound;
    if (bars[0].time > times[lastBar]) return chainFound;

    Range r;
    // The record of each visible bar, found once for all the lines.
    std::vector<int> records(static_cast<size_t>(lastBar - firstBar + 1));
    for (int j = firstBar, hint = -1; j <= lastBar; ++j) {
        // Visible bars mostly follow one another in the records too, so the search is given the
        // record after the last match as a hint. After a miss the hint goes back to -1.
        const int i = FindBarByTimeNear(bars, barTotal, times[j], hint);
        hint = i >= 0 ? i + 1 : -1;
        records[static_cast<size_t>(j - firstBar)] = i;
    }
    for (CZqIndexLine* line = lines; line; line = line->next) {
        const int style = line->GetStyle();
        if (style == 1) continue;
        for (int j = firstBar; j <= lastBar; ++j) {
            const int i = records[static_cast<size_t>(j - firstBar)];
            // The records were found without regard to this indicator's value count, so the upper
            // limit has to be checked before GetValue.
            if (i < 0 || static_cast<uint32_t>(i) >= valueCount) continue;
            const _qfvariant* v0 = line->GetValue(0, i);
            switch (style) {
            case 12:
            case 17: {
                const _qfvariant* v1 = line->GetValue(1, i);
                const _qfvariant* v2 = line->GetValue(2, i);
                const _qfvariant* v3 = line->GetValue(3, i);
                // All four slots must be filled, but only slots 2 and 0, the low and high ends,
                // set the range. HitTest uses the same two.
                if (v0->empty() || v1->empty() || v2->empty() || v3->empty()) break;
                r.Take(v2->number());
                r.Take(v0->number());
                break;
            }
            case 3:
            case 6:
            case 7:
                if (!v0->empty()) r.TakeWithZero(v0->number());
                break;
            case 0:
            case 2:
            case 4:
            case 5:
                // A line of width 0 must not stretch the axis. The styles listed below it count
                // whatever their width.
                if (line->GetWidth() == 0) break;
                [[fallthrough]];
            case 14:
            case 16:
            case 18:
            case 19:
            case 20:
            case 21:
            case 23:
            case 24:
                if (!v0->empty()) r.Take(v0->number());
                break;
            case 8:
            case 9:
            case 10:
            case 11:
                // The value is only a condition here; the range takes the price of the bar that
                // carries the marker, its low for styles 8 and 10, its high for 9 and 11. A stored
                // 12345 with price scale 100 counts as 123.45.
                if (!v0->empty() && IndexscaleIsTrue(v0)) {
                    int32_t price = (style == 8 || style == 10) ? bars[i].low : bars[i].high;
                    r.Take(price / PriceScale(contract));
                }
                break;
            case 22:
                // Slot 0 only tells whether there is something to show; the two values come from
                // slots 1 and 2.
                if (!v0->empty()) {
                    r.Take(line->GetValue(1, i)->number());
                    r.Take(line->GetValue(2, i)->number());
                }
                break;
            case 25:
                if (!v0->empty()) {
                    r.Take(v0->number());
                    r.Take(line->GetValue(1, i)->number());
                }
                break;
            default:
                break;
            }
        }
    }
    if (!r.found && !chainFound) return false;
    double lo = r.lo, hi = r.hi;
    // Reference lines widen the range so that they stay visible. The count is capped at
    // kMaxRefLines, the bound used for reading refLines here and in DrawAxisLabels.
    for (uint32_t k = 0; k < refLineCount && k < static_cast<uint32_t>(kMaxRefLines); ++k) {
        double ref = refLines[k].value;
        if (ref > hi)
            hi = ref;
        else if (ref < lo)
            lo = ref;
    }
    if (lo + kFlatSpan > hi) {
        // Widens a flat range upwards by a power of ten that suits its size. A constant 250 has
        // floor(log10) = 2, so the step is 100 and the range 250 to 350. For 0.5 the exponent is
        // -1, the loop does not run and the step stays 1.
        double step = 1;
        if (std::isfinite(lo) && std::fabs(lo) > 0) {
            double k = std::trunc(std::floor(std::log10(std::fabs(lo))));
            for (int t = 0; t < k && t < 400; ++t) step *= 10;
        }
        hi = lo + step;
    }
    if (!chainFound) {
        *minValue = lo;
        *maxValue = hi;
    } else {
        // The outputs hold the range of the chain by now, so they may only grow.
        if (lo < *minValue) *minValue = lo;
        if (hi > *maxValue) *maxValue = hi;
    }
    return true;
}

bool CZqIndex2::GetValueRange(const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                              int timeCount, const KLINE_REC* bars, int barTotal, double* minValue,
                              double* maxValue, bool inverted, const IDS* contract) {
    // When nothing was found, the outputs become 0 to 1 and the result is still true, so callers
    // always get limits that can be divided by.
    if (!CalcValueRange(paneRect, firstBar, barCount, times, timeCount, bars, barTotal, minValue, maxValue,
                        inverted, true, contract)) {
        *minValue = 0;
        *maxValue = 1;
    }
    return true;
}

void CZqIndex2::DrawAxisLabels(EDibBitmap& dib, const RECT& paneRect, const RECT& axisRect, double minValue,
                               double maxValue, double percentBase, int axisMode, bool alignRight,
                               bool inverted, double factor) {
    const int plotHeight = paneRect.bottom - paneRect.top - kPaneTitleHeight;
    if (plotHeight <= 0) return;
    HDC dc = dib.GetSelectedDC();
    if (!dc) return;
    minValue *= factor;
    maxValue *= factor;
    // Comes after the scaling so that the factor is checked with it: a zero or negative factor
    // makes the limits equal or reversed and ends here.
    if (!std::isfinite(minValue) || !std::isfinite(maxValue) || !(maxValue > minValue)) return;
    const double scale = plotHeight / (maxValue - minValue);
    // A span close to the smallest double can make the quotient infinite, which would give no
    // usable rows.
    if (!std::isfinite(scale)) return;

    PaneFont font(dc);

    AxisPainter p{dib, dc, paneRect, axisRect, minValue, scale, inverted, alignRight};
    const QFCALC_INDEXINFO* info = GetIndexDesc();
    const int labelCount = qfi_label_count(info);
    const uint32_t refCount = std::min<uint32_t>(refLineCount, kMaxRefLines);

    if (axisMode == 0) {
        // Even steps are chosen only if the indicator brings neither reference lines nor labels of
        // its own.
        if (refCount == 0 && labelCount == 0) {
            double step;
            int d;
            // Captures by reference, so it prints with the decimals that the branches below have
            // put into d before the walk starts.
            auto label = [&](double v) { p.Label(v, 11, ValueAxisText(v, d)); };
            if (maxValue <= 0 || minValue >= 0) {
                ChooseAxisStep(maxValue - minValue, &step, &d);
                // The step grows by whole units until labels are kLabelGap pixels apart, or until
                // one more unit would fill the plot. With unit 10 and scale 1.5 the distances are
                // 15, 30 and 45 pixels, so the step ends at 30.
                const double unit = step;
                for (int guard = 0; guard < plotHeight; ++guard) {
                    int a, b;
                    if (!ToPixel(scale * step, &a) || !ToPixel(scale * (step + unit), &b)) break;
                    if (!(a < kLabelGap && b < plotHeight)) break;
                    step += unit;
                }
                if (maxValue <= 0) {
                    // Truncation goes towards zero, which here is into the range: from -37 with
                    // step 10 the walk starts at -30 and goes up.
                    WalkLabels(std::trunc(minValue / step) * step, step, plotHeight,
                               [&](double v) { return v <= maxValue; }, [&](double v, int) {
                                   int y;
                                   if (p.Row(v, &y) && p.FarFromEdge(y, true)) label(v);
                               });
                } else {
                    // The mirror case: truncation lands below the maximum, so 37 with step 10
                    // starts at 30 and goes down to minValue.
                    WalkLabels(std::trunc(maxValue / step) * step, -step, plotHeight,
                               [&](double v) { return v >= minValue; }, [&](double v, int) {
                                   int y;
                                   if (p.Row(v, &y) && p.FarFromEdge(y, false)) label(v);
                               });
                }
            } else {
                p.Label(0, 28, "0");
                double stepDown, stepUp;
                int dDown, dUp;
                // Each side of zero proposes a step and the larger serves both, along with its
                // decimals, so labels are evenly spaced over the whole axis. kMinSpan keeps a
                // sliver on one side from giving the chooser a span near zero.
                ChooseAxisStep(std::max(-minValue, kMinSpan), &stepDown, &dDown);
                ChooseAxisStep(std::max(maxValue, kMinSpan), &stepUp, &dUp);
                step = stepDown > stepUp ? stepDown : stepUp;
                d = stepDown > stepUp ? dDown : dUp;
                // Ten or more steps over both sides are too many: -50 to 60 with step 10 makes 11,
                // so the step becomes 20.
                if (maxValue / step + (-minValue) / step >= 10 &&
                    maxValue / (2 * step) + (-minValue) / (2 * step) >= 5)
                    step *= 2;
                for (int guard = 0; guard < 64; ++guard) {
                    int a;
                    // Doubles until neighbours are at least kLabelGap pixels apart. At scale 0.8 a
                    // step of 20 spans 16 pixels, 40 spans 32 and 80 spans 64, so 80 is used.
                    if (!ToPixel(scale * step, &a) || a >= kLabelGap) break;
                    step *= 2;
                }
                // Starts one step away from zero, which already has its label.
                WalkLabels(step, step, plotHeight, [&](double v) { return v <= maxValue; }, [&](double v, int) {
                    int y;
                    if (p.Row(v, &y) && p.FarFromEdge(y, true)) label(v);
                });
                WalkLabels(-step, -step, plotHeight, [&](double v) { return v >= minValue; }, [&](double v, int) {
                    int y;
                    if (p.Row(v, &y) && p.FarFromEdge(y, false)) label(v);
                });
            }
        } else {
            for (uint32_t k = 0; k < refCount; ++k) {
                double v = refLines[k].value * factor;
                // Reference lines skip the edge test, so they are labelled even close to the
                // border. Their decimals are capped at 10.
                p.Label(v, 28, ValueAxisText(v, static_cast<int>(std::min<uint32_t>(refLines[k].decimals, 10))));
            }
            for (int k = 0; k < labelCount; ++k) {
                double v = qfi_label(info, k) * factor;
                int y;
                if (!p.Row(v, &y) || !p.FarFromEdge(y, true)) continue;
                // A label borrows the decimals of the reference line with the same index; labels
                // beyond the last reference line are printed as whole numbers.
                int d = static_cast<uint32_t>(k) < refCount
                            ? static_cast<int>(std::min<uint32_t>(refLines[k].decimals, 10))
                            : 0;
                p.Label(v, 28, ValueAxisText(v, d));
            }
        }
        const int dividers = qfi_divider_count(info);
        for (int k = 0; k < dividers; ++k) {
            double w = qfi_divider(info, k) * factor;
            int y;
            // Dividers get a dotted line without text, and only strictly inside the range, so none
            // falls on its limits.
            if (w > minValue && w < maxValue && p.Row(w, &y)) p.Dots(y, 3, paneRect.right - 1);
        }
    } else if (axisMode == 1 && std::isfinite(percentBase) && percentBase > 0) {
        // The base is not multiplied by factor, so the caller must pass it in the same units as
        // the scaled limits.
        const double b = percentBase;
        p.Label(b, 28, "0%");
        // Spans as fractions of the base: 50 with a maximum of 55 gives 0.1. If the base lies on
        // or beyond a limit, the span would be zero or negative, and kMinSpan replaces it.
        const double up = std::max((maxValue - b) / b, kMinSpan);
        const double down = std::max((b - minValue) / b, kMinSpan);
        double stepUp, stepDown;
        int dUp, dDown;
        ChooseAxisStep(up, &stepUp, &dUp);
        ChooseAxisStep(down, &stepDown, &dDown);
        double step = stepUp < stepDown ? stepDown : stepUp;
        int d = stepUp < stepDown ? dDown : dUp;
        if ((up + down) / step >= 10 && (up + down) / (2 * step) >= 5) step *= 2;
        for (int guard = 0; guard < 64; ++guard) {
            int a;
            // The step is a fraction here and scale expects values, hence the factor b: 0.02 of a
            // base of 50 is 1.
            if (!ToPixel(scale * step * b, &a) || a >= kLabelGap) break;
            step *= 2;
        }
        const double stepValue = step * b;
        // Multiplying by 100 moves the point two places, so two decimals fewer are needed: a step
        // of 0.005 with 3 decimals prints as 0.5%.
        const int pd = d > 2 ? d - 2 : 0;
        auto text = [&](double percent) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f%%", pd, percent * 100);
            return std::string(buf);
        };
        // The walk starts one step above the base, so count 0 is the first step. The text comes
        // from the count and not from v, which keeps rounding from repeated addition out of it: at
        // step 0.02 the third label is 6%.
        WalkLabels(b + stepValue, stepValue, plotHeight, [&](double v) { return v <= maxValue; },
                   [&](double v, int count) {
                       int y;
                       if (p.Row(v, &y) && p.FarFromEdge(y, true)) p.Label(v, 11, text(step * (count + 1)));
                   });
        // The same walk below the base, with negative percentages and the distance kept from the
        // opposite edge.
        WalkLabels(b - stepValue, -stepValue, plotHeight, [&](double v) { return v >= minValue; },
                   [&](double v, int count) {
                       int y;
                       if (p.Row(v, &y) && p.FarFromEdge(y, false)) p.Label(v, 11, text(-step * (count + 1)));
                   });
    }
}
