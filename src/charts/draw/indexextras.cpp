// Hit test of an indicator's drawn lines, its pane texts, pane messages and backgrounds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "charts/draw/drawroutines.h"
#include "charts/draw/panefont.h"
#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "marketdata/barsearch.h"
#include "public/gbktext.h"
#include "public/utildata.h"

using namespace win;

namespace {

// Tests whether a point touches an indicator's drawn lines, and paints its pane texts, messages
// and backgrounds. The visible bars come as times while values are stored by record, so the hit
// test and the per-bar colours look each time up in bars before reading a value. Both measure
// horizontally from firstBar in steps of barWidth + gap. Texts and messages share one placement
// routine and take their device context from the bitmap object, whereas backgrounds get theirs
// from the caller. With chain set, the texts and backgrounds go on to the next indicator; the hit
// test looks at this one alone.
bool IsTrue(const _qfvariant* v) {
    if (v->type == _qfvariant::Int) return v->asInt() != 0;
    if (v->type == _qfvariant::Double) return v->asDouble() <= -1e-8 || v->asDouble() >= 1e-8;
    return false;
}

// A double counts only if ToPixel accepts it. Anything else, text included, gives 0, which
// PlaceText draws centred.
int AsInt(const _qfvariant* v) {
    if (v->type == _qfvariant::Int) return v->asInt();
    int t;
    if (v->type == _qfvariant::Double && ToPixel(v->asDouble(), &t)) return t;
    return 0;
}

// A number taken as a COLORREF (red in the low byte); a non-finite number gives black.
COLORREF AsColor(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamping first keeps the cast to int64_t defined, and going through a signed type lets
    // negative numbers wrap: -1 becomes 0xFFFFFFFF and, once masked, white (0xFFFFFF).
    double t = std::trunc(v);
    t = std::clamp(t, -2147483648.0, 4294967295.0);
    return static_cast<COLORREF>(static_cast<int64_t>(t)) & 0xFFFFFF;
}

std::string AsText(const _qfvariant* v) {
    // A value that is not text, or holds a null pointer, reads as an empty string. Longer text is
    // cut to the buffer.
    if (v->type != _qfvariant::Text || !v->text()) return std::string();
    char buf[260];
    GbkCopyTruncated(buf, sizeof buf, v->text());
    return buf;
}

void PlaceText(HDC dc, const RECT& paneRect, const std::string& text, int placement) {
    RECT area{paneRect.left, paneRect.top + kPaneTitleHeight, paneRect.right, paneRect.bottom};
    // Vertical centring and bottom alignment work in DrawText only together with DT_SINGLELINE;
    // DT_NOPREFIX keeps an ampersand in the text visible.
    UINT flags = DT_SINGLELINE | DT_NOPREFIX;
    switch (placement) {
    case 1: flags |= DT_LEFT | DT_VCENTER; break;
    case 2: flags |= DT_RIGHT | DT_VCENTER; break;
    case 3: flags |= DT_TOP | DT_CENTER; break;
    case 4: flags |= DT_BOTTOM | DT_CENTER; break;
    default: flags |= DT_CENTER | DT_VCENTER; break;
    }
    int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, flags);
    SetBkMode(dc, oldMode);
}

// Whether the indicator's series and the visible chart bars overlap at all.
bool Overlaps(int firstBar, int barCount, const uint32_t* times, int timeCount, const KLINE_REC* bars, int barTotal,
              uint32_t valueCount, int* lastBar) {
    if (valueCount == 0 || barTotal <= 0 || timeCount <= 0 || !times || !bars) return false;
    // The sum below is done in 64 bits so that a huge barCount cannot overflow. With firstBar 90,
    // barCount 50 and timeCount 100 the last visible bar is 99. Callers may read lastBar only
    // after a true result, since these early returns leave it unset.
    if (firstBar < 0 || firstBar >= timeCount || barCount < 1) return false;
    *lastBar = static_cast<int>(std::min<int64_t>(timeCount, int64_t{firstBar} + barCount)) - 1;
    const int lastValue = static_cast<int>(std::min<int64_t>(valueCount, barTotal)) - 1;
    // Relies on both time arrays ascending. Ranges that merely share one time count as
    // overlapping.
    return !(times[firstBar] > bars[lastValue].time) && !(bars[0].time > times[*lastBar]);
}

// t starts at 0 and the result of ToPixel is ignored, so callers that only need a position have no
// failure to handle.
int Trunc(double v) {
    int t = 0;
    ToPixel(v, &t);
    return t;
}

}  // namespace

bool CZqIndex2::HitTest(POINT point, const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                        int timeCount, const KLINE_REC* bars, int barTotal, double barWidth, double gap,
                        double minValue, double maxValue, bool inverted) const {
    int lastBar;
    if (indexNo <= 0 || !output || !Overlaps(firstBar, barCount, times, timeCount, bars, barTotal, valueCount, &lastBar))
        return false;
    const int plotHeight = paneRect.bottom - paneRect.top - kPaneTitleHeight;
    // Written as a negated comparison so that NaN limits are refused too, along with an empty or
    // reversed range that would spoil the division below.
    if (plotHeight <= 0 || !(maxValue > minValue)) return false;
    const double scale = plotHeight / (maxValue - minValue);
    // Turns a value into a pixel offset from minValue, then into a row by the axis direction. With
    // 200 plot pixels for 10 to 20 the scale is 20, so 15 lies 100 pixels from the minimum's edge.
    auto yOf = [&](double v, int* y) {
        int t;
        if (!ToPixel((v - minValue) * scale, &t)) return false;
        *y = PaneEdgeY(inverted, paneRect, t);
        return true;
    };
    // With barWidth 5 and gap 2, the fourth visible bar starts at 7 * 3 + 2 = 23, ends at 28 and
    // has its centre at 25.5 before conversion to whole pixels.
    auto left = [&](int j) { return paneRect.left + Trunc((barWidth + gap) * (j - firstBar) + gap); };
    auto right = [&](int j) { return left(j) + Trunc(barWidth); };
    auto centre = [&](int j) { return paneRect.left + Trunc((barWidth + gap) * (j - firstBar) + gap + barWidth / 2); };
    // Gives -1 both for a time without a record and for a record beyond the computed values, so a
    // result of 0 or more is a valid index for GetValue.
    auto index = [&](int j) {
        int i = FindBarByTime(bars, barTotal, times[j]);
        return i >= 0 && static_cast<uint32_t>(i) < valueCount ? i : -1;
    };
    const int64_t px = point.x, py = point.y;
    for (const CZqIndexLine* line = lines; line; line = line->next) {
        const int style = line->GetStyle();
        if (style == 1) continue;
        // Width 0 takes only style 0 out of the test; the other styles are tested whatever their
        // width.
        if (style == 0 && line->GetWidth() == 0) continue;
        bool started = false;
        POINT prev{};
        for (int j = firstBar; j <= lastBar; ++j) {
            const int i = index(j);
            if (i < 0) {
                // A bar without a record breaks the polyline, so the next point starts afresh. An
                // empty value further down leaves started and prev alone, and the next segment
                // spans it.
                started = false;
                continue;
            }
            const _qfvariant* v0 = line->GetValue(0, i);
            switch (style) {
            case 12:
            case 17: {
                if (v0->empty() || line->GetValue(1, i)->empty() || line->GetValue(2, i)->empty() ||
                    line->GetValue(3, i)->empty())
                    break;
                int yh, yl;
                if (!yOf(v0->number(), &yh) || !yOf(line->GetValue(2, i)->number(), &yl)) break;
                // Rows grow downwards, so on a normal axis slot 0, the upper value, has the
                // smaller row; inversion swaps the two. Slots 1 and 3 must be filled but do not
                // shape the tested box.
                const int64_t lo = inverted ? yl : yh, hi = inverted ? yh : yl;
                if (left(j) - 1 <= px && px <= right(j) + 1 && lo - 1 <= py && py <= hi + 1) return true;
                break;
            }
            case 3:
            case 6:
            case 7: {
                if (v0->empty()) break;
                // Style 7 is as wide as the bar. Styles 3 and 6 collapse to the centre column,
                // which the one-pixel margin below makes three pixels wide to hit.
                const int x0 = style == 7 ? left(j) : centre(j), x1 = style == 7 ? right(j) : centre(j);
                // The stick starts at zero, or at the range end nearest to zero when zero is off
                // the axis: 5 to 9 gives 5, -9 to -2 gives -2, -3 to 4 gives 0.
                const double base = minValue > 0 ? minValue : (maxValue < 0 ? maxValue : 0.0);
                int y0, y1;
                if (!yOf(base, &y0) || !yOf(v0->number(), &y1)) break;
                if (int64_t{x0} - 1 <= px && px <= int64_t{x1} + 1 && int64_t{std::min(y0, y1)} - 1 <= py &&
                    py <= int64_t{std::max(y0, y1)} + 1)
                    return true;
                break;
            }
            case 2:
            case 4:
            case 5: {
                int y;
                if (v0->empty() || !yOf(v0->number(), &y)) break;
                if (std::llabs(px - centre(j)) <= 3 && std::llabs(py - y) <= 3) return true;
                break;
            }
            case 0: {
                int y;
                if (v0->empty() || !yOf(v0->number(), &y)) break;
                const POINT p{centre(j), y};
                // The first point has no segment yet, so it is tested as a dot; otherwise a single
                // isolated value could not be hit.
                if (!started) {
                    if (std::llabs(px - p.x) <= 3 && std::llabs(py - p.y) <= 3) return true;
                    started = true;
                } else if (p.x != prev.x || p.y != prev.y) {
                    if (HitTestSegment(point, prev, p)) return true;
                } else {
                    break;
                }
                prev = p;
                break;
            }
            default:
                break;
            }
        }
    }
    return false;
}

bool CZqIndex2::DrawTexts(EDibBitmap& dib, const RECT& paneRect, bool chain) {
    bool drawn = false;
    HDC dc = dib.GetSelectedDC();
    if (dc) {
        PaneFont font(dc);
        for (const CZqIndexLine* line = lines; line; line = line->next) {
            if (line->GetStyle() != 27) continue;
            // Colour -1 keeps the text colour already in the device context, which may come from
            // an earlier line. The colour is set before the condition is read, so even a line that
            // draws nothing passes it on.
            if (line->GetColor() != -1) SetTextColor(dc, static_cast<COLORREF>(line->GetColor()) & 0xFFFFFF);
            // For style 27, slot 1 holds parameters and not values per bar: entry 0 is the
            // condition, 1 the text and 2 the placement.
            if (!IsTrue(line->GetValue(1, 0))) continue;
            PlaceText(dc, paneRect, AsText(line->GetValue(1, 1)), AsInt(line->GetValue(1, 2)));
            drawn = true;
        }
    }
    // The call stands before the || so that the rest of the chain is drawn even when this
    // indicator already drew something.
    if (chain && next) drawn = next->DrawTexts(dib, paneRect, true) || drawn;
    return drawn;
}

void CZqIndex2::DrawMessage(EDibBitmap& dib, const RECT& paneRect, const char* text, int placement) {
    HDC dc = dib.GetSelectedDC();
    // Placements outside 0 to 4 are dropped here, whereas PlaceText would centre them.
    if (!dc || !text || placement < 0 || placement > 4) return;
    PaneFont font(dc);
    PlaceText(dc, paneRect, text, placement);
}

void CZqIndex2::DrawBackgrounds(HDC dc, const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                                int timeCount, const KLINE_REC* bars, int barTotal, double barWidth, double gap,
                                bool chain) {
    int lastBar;
    // Returning here also ends the walk along the chain, as the call for the next indicator comes
    // last.
    if (!dc || !Overlaps(firstBar, barCount, times, timeCount, bars, barTotal, valueCount, &lastBar)) return;
    for (CZqIndexLine* line = lines; line; line = line->next)
        line->DrawBackground(dc, paneRect, firstBar, barCount, times, timeCount, bars, barTotal, valueCount, barWidth,
                             gap);
    if (chain && next)
        next->DrawBackgrounds(dc, paneRect, firstBar, barCount, times, timeCount, bars, barTotal, barWidth, gap, true);
}

void CZqIndexLine::DrawBackground(HDC dc, const RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                                  int timeCount, const KLINE_REC* bars, int barTotal, uint32_t valueCount,
                                  double barWidth, double gap) {
    const int style = GetStyle();
    if (style != 13 && style != 15 && style != 28) return;
    if (!dc || !times || !bars || barTotal <= 0 || timeCount <= 0 || firstBar < 0 || firstBar >= timeCount ||
        barCount < 1)
        return;
    const int u = static_cast<int>(std::min<int64_t>(int64_t{firstBar} + barCount, timeCount)) - 1;
    if (style == 13 || style == 15) {
        // Styles 13 and 15 fill the pane as a whole, so they need the records to reach into the
        // visible times; entry 0 of slot 1 then switches them on.
        if (!(bars[0].time < times[u]) || bars[barTotal - 1].time < times[firstBar]) return;
        if (!IsTrue(GetValue(1, 0))) return;
    }
    if (style == 13) {
        const std::string name = AsText(GetValue(1, 1));
        // The text becomes part of a file path, so it goes no further unless SafePathComponent
        // accepts it.
        if (!SafePathComponent(name, 64)) return;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The lower-case copy serves this comparison only; the path keeps the name as given.
        // "Sky.BMP" is used as it is, "Sky" becomes "Sky.bmp".
        const bool hasExt = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bmp") == 0;
        const std::string path = "..\\cfg\\Bmp\\" + name + (hasExt ? "" : ".bmp");
        HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        if (!bmp) return;
        BITMAP info{};
        GetObjectA(bmp, sizeof info, &info);
        const int x0 = paneRect.left + 1, y0 = paneRect.top + kPaneTitleHeight;
        // The picture keeps its own size and is cropped to the pane, never stretched. With pane
        // edges 100 and 300, a 500-pixel-wide bitmap starts at 101 and shows 198 columns.
        const int x1 = static_cast<int>(std::min<int64_t>(paneRect.right, int64_t{x0} + info.bmWidth));
        const int y1 = static_cast<int>(std::min<int64_t>(paneRect.bottom, int64_t{y0} + info.bmHeight));
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        if (x1 - x0 - 1 > 0 && y1 - y0 > 0) BitBlt(dc, x0, y0, x1 - x0 - 1, y1 - y0, mem, 0, 0, SRCCOPY);
        // The bitmap must leave the memory context before it is deleted, because GDI does not
        // delete a bitmap that is still selected.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
        return;
    }
    if (style == 15) {
        const int L = paneRect.left + 1, T = paneRect.top + kPaneTitleHeight, R = paneRect.right, B = paneRect.bottom;
        const COLORREF c1 = AsColor(GetValue(1, 1)->number() + 0.5), c2 = AsColor(GetValue(1, 2)->number() + 0.5);
        // Adding 0.5 before truncation rounds non-negative numbers to the nearest whole, so 0.6
        // means 1. Direction 0 blends from left to right, 1 from top to bottom, and any other
        // draws nothing.
        const double dir = std::trunc(GetValue(1, 3)->number() + 0.5);
        // Blends each colour byte on its own: from 0 to 200 at t = 0.25 gives 50.
        auto mix = [&](double t) {
            COLORREF out = 0;
            for (int s = 0; s <= 16; s += 8) {
                double a = (c1 >> s) & 0xFF, b = (c2 >> s) & 0xFF;
                out |= (static_cast<COLORREF>(static_cast<int>(a + (b - a) * t)) & 0xFF) << s;
            }
            return out;
        };
        auto line = [&](COLORREF c, int xa, int ya, int xb, int yb) {
            HPEN pen = CreatePen(PS_SOLID, 1, c);
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, xa, ya, nullptr);
            LineTo(dc, xb, yb);
            SelectObject(dc, old);
            DeleteObject(pen);
        };
        if (dir == 0 && R > L) {
            // LineTo leaves out its end point, so each column covers T to B - 1. The check R > L
            // keeps the divisor positive.
            for (int x = L; x <= R - 2; ++x) line(mix(double(x - L) / (R - L)), x, T, x, B);
        } else if (dir == 1 && B > T) {
            for (int y = T; y <= B - 1; ++y) line(mix(double(y - T) / (B - T)), L, y, R - 1, y);
        }
        return;
    }
    // Style 28: a colour behind every visible bar, chosen by its condition.
    const double w = barWidth + gap;
    for (int j = firstBar; j <= u; ++j) {
        int i = FindBarByTime(bars, barTotal, times[j]);
        if (i < 0 || static_cast<uint32_t>(i) >= valueCount) continue;
        const _qfvariant* v = GetValue(0, i);
        if (v->empty()) continue;
        // Entries 0 and 1 of slot 1 are the colours for a true and a false condition, shared by
        // all bars. A bar with an empty condition was skipped above and keeps what is behind it.
        const COLORREF c = AsColor(IsTrue(v) ? GetValue(1, 0)->number() : GetValue(1, 1)->number());
        const int left = paneRect.left + Trunc(w * (j - firstBar));
        // The extra column covers the fraction lost when w becomes whole pixels, which would
        // otherwise leave seams between neighbouring bars.
        RECT rc{left, paneRect.top + 18, left + Trunc(w) + 1, paneRect.bottom - 1};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
}
