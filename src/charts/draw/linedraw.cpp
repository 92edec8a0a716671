// Per-bar drawing of an indicator's output line: arrows, bitmaps, icons, numbers, texts,
// segment pairs, rays, bands, coloured segments, polylines, boxes and vertical rules.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/draw/drawroutines.h"
#include "charts/indexline.h"
#include "controls/dibbitmap.h"
#include "marketdata/market.h"
#include "public/gbktext.h"
#include "public/utildata.h"

using namespace win;

namespace {

// Draws one bar's share of an indicator line on each call, into the device context selected in the
// given bitmap. Draw turns away the styles it does not handle, maps bar numbers and values to
// pixels through LineGeometry, and then branches on the style. Text and picture styles build a box
// with Place and cut it to the pane with Visible, while the line styles go through short-lived GDI
// pens. Styles 18 and 24 keep the previous point in lastX and lastY between calls, with INT_MAX
// meaning none, so their result depends on the order of the bars. Styles 22 and 23 take the
// previous bar from the caller instead.
constexpr size_t kMaxText = 260;          // 259 bytes and the NUL
constexpr size_t kMaxPictureName = 64;    // a picture name joins a path only when it passes
// Bounds the two per-column arrays of the band style; columns past this count are left undrawn.
constexpr int kMaxBandColumns = 4096;

// Empty values, texts and doubles that ToPixel rejects all come out as 0, so callers need no type
// check of their own.
int LinedrawAsInt(const _qfvariant* v) {
    if (v->type == _qfvariant::Int) return v->asInt();
    if (v->type == _qfvariant::Double) {
        int t;
        return ToPixel(v->asDouble(), &t) ? t : 0;
    }
    return 0;
}

std::string LinedrawAsText(const _qfvariant* v) {
    if (v->type != _qfvariant::Text || !v->text()) return std::string();
    char buf[kMaxText];
    GbkCopyTruncated(buf, sizeof buf, v->text());
    return buf;
}

// Inverts the low 24 bits of table entry 0, so 0x102030 becomes 0xEFDFCF. The mask also drops the
// top byte, which is not part of an RGB colour.
COLORREF DefaultLineColor() { return (SystemColorTable[0] & 0xFFFFFF) ^ 0xFFFFFF; }

// Maps chart bars and values to pixels for one pane. X and Y leave their output untouched when
// they return false, so callers must test the result before using it.
struct LineGeometry {
    RECT pane;
    int firstBar;
    double gap, barWidth, scale, minValue, maxValue;
    bool inverted;

    // x of (a possibly fractional) chart bar k; false when it gives no pixel.
    bool X(double k, int* x) const {
        int t;
        // Each bar takes a slot of gap + barWidth and the result is the middle of the bar. With
        // gap 2, barWidth 6 and firstBar 10, bar 12 lies 2 + 8 * 2 + 3 = 21 pixels from the pane's
        // left edge.
        if (!ToPixel(gap + (gap + barWidth) * (k - firstBar) + barWidth / 2, &t)) return false;
        *x = static_cast<int>(std::clamp<int64_t>(int64_t{pane.left} + t, -kPixelLimit, kPixelLimit));
        return true;
    }
    bool Y(double v, int* y) const {
        int t;
        // The distance is measured from the pane edge for minValue, downwards when inverted and
        // upwards otherwise. The sum is taken in 64 bits and clamped, so an extreme value cannot
        // overflow int.
        if (!ToPixel(scale * (v - minValue), &t)) return false;
        *y = static_cast<int>(std::clamp<int64_t>(PaneEdgeY(inverted, pane, 0) + (inverted ? int64_t{t} : -int64_t{t}),
                                                   -kPixelLimit, kPixelLimit));
        return true;
    }
    // All four edges count as inside, unlike the half-open rectangles that Visible works with.
    bool Inside(int x, int y) const { return pane.left <= x && x <= pane.right && pane.top <= y && y <= pane.bottom; }
    // Topmost row for extended lines, which keeps them out of the title strip.
    int PlotTop() const { return pane.top + kPaneTitleHeight; }
};

// LineTo leaves out the end pixel, so a caller that needs it must pass one step further.
void LinedrawLine(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void LineWithPen(HDC dc, int style, int width, COLORREF color, int x0, int y0, int x1, int y1) {
    HPEN pen = CreatePen(style, width, color);
    HGDIOBJ old = SelectObject(dc, pen);
    LinedrawLine(dc, x0, y0, x1, y1);
    // The pen has to be deselected first, because GDI does not delete an object that is still
    // selected into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A 3 x 3 square filled through an opaque empty text output; the background colour stays set.
void Dot(HDC dc, int x, int y, COLORREF color) {
    SetBkColor(dc, color);
    // Right and bottom are exclusive: for x = 10 the filled columns are 9, 10 and 11.
    RECT rc{x - 1, y - 1, x + 2, y + 2};
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rc, "", 0, nullptr);
}

// Box of a per-bar item placed at its anchor; text boxes keep margins from the anchor.
RECT Place(int w, int h, int ax, int ay, int hAlign, int vAlign, bool text, int offset) {
    RECT box{};
    // 1 centres on the anchor, 2 puts the box to its left, and other values put it to its right. A
    // text 20 wide at ax = 100 spans 78 to 98 with alignment 2 and starts at 103 with alignment 0.
    if (hAlign == 1)
        box.left = ax - w / 2;
    else if (hAlign == 2)
        box.left = text ? ax - w - 2 : ax - w;
    else
        box.left = text ? ax + 3 : ax;
    box.right = box.left + w;
    // 0 hangs the box below the anchor, 2 stands it above, and other values centre it on the
    // anchor row.
    if (vAlign == 0)
        box.top = text ? ay + 3 : ay;
    else if (vAlign == 2)
        box.top = text ? ay - h - 2 : ay - h;
    else
        box.top = ay - h / 2;
    box.bottom = box.top + h;
    // Rows grow downwards, so a positive offset lifts the box and a negative one lowers it.
    box.top -= offset;
    box.bottom -= offset;
    return box;
}

// Intersects box and pane. The part is written even when the result is false, and may then be
// inverted, so it is usable only on true. Boxes that merely touch the pane do not count as
// visible.
bool Visible(const RECT& box, const RECT& pane, RECT* part) {
    part->left = std::max(box.left, pane.left);
    part->top = std::max(box.top, pane.top);
    part->right = std::min(box.right, pane.right);
    part->bottom = std::min(box.bottom, pane.bottom);
    return part->left < part->right && part->top < part->bottom;
}

// y of the line through p with slope k at column x; a zero slope keeps p's row.
double RowAt(POINT p, double k, double x) { return p.y - k * (p.x - x); }
// Column where the line through p with slope k reaches row y; a zero slope leaves x at the
// edge it was given.
double ColumnAt(POINT p, double k, double y, double edgeX) { return k == 0 ? edgeX : p.x - (p.y - y) / k; }

// An end point on column edgeX, limited to rows [lo, hi] along the line; false when it gives
// no pixel.
bool EdgePoint(POINT p, double k, double edgeX, int lo, int hi, POINT* out) {
    double y = RowAt(p, k, edgeX), x = edgeX;
    // NaN would fail both comparisons below and slip past the row limits.
    if (!std::isfinite(y)) return false;
    if (y < lo || y > hi) {
        // Pins the row to the limit and solves for its column, so the point stays on the line.
        // With p = (100, 50), k = 2, edgeX = 200 and hi = 150, the row 250 is cut to 150 and the
        // column becomes 100 + 100 / 2 = 150.
        y = y < lo ? lo : hi;
        x = ColumnAt(p, k, y, edgeX);
    }
    int ix, iy;
    if (!ToPixel(x, &ix) || !ToPixel(y, &iy)) return false;
    *out = POINT{ix, iy};
    return true;
}

// Looks TransparentBlt up at run time and remembers it after the first success. A failed lookup is
// tried again on the next call and gives null, which the caller has to test.
BOOL(*BoundTransparentBlt())(HDC, int, int, int, int, HDC, int, int, int, int, UINT) {
    using Fn = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);
    static Fn fn = nullptr;
    if (!fn) {
        HMODULE lib = GetModuleHandleA("Msimg32.dll");
        if (!lib) lib = LoadLibraryA("Msimg32.dll");
        if (lib) fn = reinterpret_cast<Fn>(GetProcAddress(lib, "TransparentBlt"));
    }
    return fn;
}

// Copies the visible part of a picture file placed like the other boxes.
void DrawPicture(HDC dc, const std::string& path, bool transparent, int ax, int ay, int hAlign, int vAlign,
                 int offset, const RECT& pane) {
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    // A picture that cannot be loaded is skipped without a message.
    if (!bmp) return;
    BITMAP info{};
    GetObjectA(bmp, sizeof info, &info);
    RECT box = Place(info.bmWidth, info.bmHeight, ax, ay, hAlign, vAlign, false, offset), part;
    if (Visible(box, pane, &part)) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        const int w = part.right - part.left, h = part.bottom - part.top;
        // Offset of the visible part inside the bitmap: a box starting 5 pixels left of the pane
        // is copied from source column 5.
        const int sx = part.left - box.left, sy = part.top - box.top;
        if (!transparent) {
            BitBlt(dc, part.left, part.top, w, h, mem, sx, sy, SRCCOPY);
        } else if (auto blt = BoundTransparentBlt()) {
            // Magenta pixels are left out of the copy. Source and target sizes are equal, so
            // nothing is scaled.
            blt(dc, part.left, part.top, w, h, mem, sx, sy, w, h, RGB(255, 0, 255));
        }
        // The bitmap must leave the memory context before either of them is deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    DeleteObject(bmp);
}

bool EndsWithBmp(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of a GBK name can be.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".bmp";
}

}  // namespace

void CZqIndexLine::Draw(EDibBitmap& dib, double gap, double barWidth, int bar, int prevBar, int firstBar,
                        int barCount, int valueIndex, int prevValueIndex, double scale, double minValue,
                        double maxValue, const RECT& paneRect, bool inverted, const KLINE_REC* bars,
                        const IDS* contract) {
    const int style = GetStyle();
    // Lets through 8 to 11, 14, 16 and 18 to 26, which are exactly the cases of the switch below.
    if (style <= 7 || style == 12 || style == 13 || style == 15 || style == 17 || style > 26) return;
    HDC dc = dib.GetSelectedDC();
    if (!dc || !record) return;
    const LineGeometry g{paneRect, firstBar, gap, barWidth, scale, minValue, maxValue, inverted};
    const COLORREF color = HasColor() ? static_cast<COLORREF>(GetColor()) & 0xFFFFFF : DefaultLineColor();
    const int width = GetWidth();
    int barX;
    // A bar without a usable column draws nothing and leaves lastX and lastY as they were.
    if (!g.X(bar, &barX)) return;

    switch (style) {
    case 8:
    case 9:
    case 10:
    case 11: {
        if (!bars || valueIndex < 0) return;
        // This changes the record itself, so the centring outlasts the call.
        record->hAlign = 1;
        const bool up = style == 8 || style == 10;
        // A missing contract or a zero scale falls back to 1, which keeps the division below
        // defined.
        const double priceScale = contract && contract->priceScale ? contract->priceScale : 1.0;
        int ay;
        // Up arrows hang from the bar's low and down arrows stand on its high.
        if (!g.Y((up ? bars[valueIndex].low : bars[valueIndex].high) / priceScale, &ay)) return;
        // The offset of 10 moves the arrow away from the bar, downwards for up arrows and upwards
        // for down arrows.
        RECT box = Place(9, 13, barX, ay, 1, qfo_v_align(record), false, up ? -10 : 10), part;
        if (!Visible(box, paneRect, &part)) return;
        // Both outlines fit the 9 x 13 box and repeat their first point at the end.
        const POINT upShape[] = {{4, 0}, {0, 4}, {2, 4}, {2, 12}, {6, 12}, {6, 4}, {8, 4}, {4, 0}};
        const POINT downShape[] = {{4, 12}, {0, 8}, {2, 8}, {2, 0}, {6, 0}, {6, 8}, {8, 8}, {4, 12}};
        POINT pts[8];
        for (int k = 0; k < 8; ++k) {
            const POINT& s = up ? upShape[k] : downShape[k];
            pts[k] = POINT{part.left + s.x, part.top + s.y};
        }
        const COLORREF c = SystemColorTable[up ? 2 : 1] & 0xFFFFFF;
        // RestoreDC below also undoes the clip region and the raster mode, so later drawing is not
        // confined to this arrow.
        int saved = SaveDC(dc);
        IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
        SetROP2(dc, R2_COPYPEN);
        HPEN pen = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        // 8 and 9 are filled, 10 and 11 only outlined. Polygon closes its figure itself and takes
        // 7 points, while Polyline needs the repeated eighth.
        if (style == 8 || style == 9) {
            HBRUSH brush = CreateSolidBrush(c);
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            SetPolyFillMode(dc, WINDING);
            Polygon(dc, pts, 7);
            SelectObject(dc, oldBrush);
            DeleteObject(brush);
        } else {
            Polyline(dc, pts, 8);
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        RestoreDC(dc, saved);
        return;
    }
    case 14: {
        const std::string name = LinedrawAsText(GetValue(1, 0));
        if (!SafePathComponent(name, kMaxPictureName)) return;
        // The suffix is added only when absent in either letter case: "up" becomes "up.bmp" and
        // "Up.BMP" stays. The path is relative to the working directory.
        const std::string path = "..\\cfg\\Bmp\\" + name + (EndsWithBmp(name) ? "" : ".bmp");
        int ay;
        if (!g.Y(GetValue(0, valueIndex)->number(), &ay)) return;
        DrawPicture(dc, path, false, barX, ay, qfo_h_align(record), qfo_v_align(record), LinedrawAsInt(GetValue(1, 1)),
                    paneRect);
        return;
    }
    case 16: {
        const _qfvariant* n = GetValue(1, 0);
        // As unsigned, a negative or non-integer value becomes huge and ends up as icon 14, while
        // 0 becomes icon 1.
        uint32_t number = static_cast<uint32_t>(n->type == _qfvariant::Int ? n->asInt() : -1);
        number = std::max<uint32_t>(std::min<uint32_t>(number, 14), 1);
        char path[64];
        std::snprintf(path, sizeof path, "..\\cfg\\Icon\\Icon%u.bmp", number);
        int ay;
        if (!g.Y(GetValue(0, valueIndex)->number(), &ay)) return;
        DrawPicture(dc, path, true, barX, ay, qfo_h_align(record), qfo_v_align(record), LinedrawAsInt(GetValue(1, 1)),
                    paneRect);
        return;
    }
    case 19:
    case 21: {
        std::string text;
        int offset = 0;
        if (style == 19) {
            int decimals = LinedrawAsInt(GetValue(2, 0));
            // 255 asks for the contract's own number of decimals, or 0 without a contract.
            if (decimals == 255) decimals = contract ? contract->decimals : 0;
            decimals = std::clamp(decimals, 0, 10);
            // The largest double has 309 integer digits, so with sign, point and 10 decimals it
            // still fits in 400 bytes.
            char format[16], buf[400];
            std::snprintf(format, sizeof format, "%%.%df", decimals);
            std::snprintf(buf, sizeof buf, format, GetValue(1, valueIndex)->number());
            text = buf;
        } else {
            text = LinedrawAsText(GetValue(1, valueIndex));
            offset = LinedrawAsInt(GetValue(2, 0));
        }
        HFONT font = nullptr;
        HGDIOBJ oldFont = nullptr;
        // Size 255 keeps the font already selected.
        if (GetFontSize() != 255) {
            LOGFONTA lf{};
            HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
            if (current && GetObjectA(current, sizeof lf, &lf) == static_cast<int>(sizeof lf)) {
                // Converts points to pixels, so 12 points at 96 dpi give -16. The negative sign
                // asks for character height instead of cell height, and the other attributes come
                // from the current font.
                lf.lfHeight = -(GetFontSize() * GetDeviceCaps(dc, LOGPIXELSY) / 72);
                font = CreateFontIndirectA(&lf);
                if (font) oldFont = SelectObject(dc, font);
            }
        }
        int ay;
        if (g.Y(GetValue(0, valueIndex)->number(), &ay)) {
            SIZE ext{};
            GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &ext);
            RECT box = Place(ext.cx, ext.cy, barX, ay, qfo_h_align(record), qfo_v_align(record), true, offset), part;
            if (Visible(box, paneRect, &part)) {
                // Without this the text would sit on a filled background, in whatever colour an
                // earlier Dot left behind.
                int oldMode = SetBkMode(dc, TRANSPARENT);
                COLORREF oldColor = HasColor() ? SetTextColor(dc, color) : 0;
                ExtTextOutA(dc, box.left, box.top, ETO_CLIPPED, &part, text.c_str(), static_cast<UINT>(text.size()),
                            nullptr);
                if (HasColor()) SetTextColor(dc, oldColor);
                SetBkMode(dc, oldMode);
            }
            // The dot moves with the offset and is drawn even if the text box falls outside the
            // pane.
            if (style == 21) Dot(dc, barX, ay - offset, color);
        }
        if (font) {
            SelectObject(dc, oldFont);
            DeleteObject(font);
        }
        return;
    }
    case 18: {
        int py;
        if (!g.Y(GetValue(0, valueIndex)->number(), &py)) return;
        const POINT p{barX, py};
        const _qfvariant* ev = GetValue(1, 0);
        const int e = ev->type == _qfvariant::Int ? ev->asInt() : -1;
        // The first point of a pair is only stored; the next call joins to it.
        if (lastX == INT_MAX || lastY == INT_MAX) {
            lastX = p.x;
            lastY = p.y;
            return;
        }
        POINT s{lastX, lastY};
        // Cleared before the pane test, so a pair whose second point lies outside is dropped whole
        // and the following bar starts a new one.
        lastX = lastY = INT_MAX;
        if (!g.Inside(p.x, p.y)) return;
        const double k = p.x != s.x ? static_cast<double>(p.y - s.y) / (static_cast<double>(p.x) - s.x) : 0.0;
        POINT r = p, l = s;
        bool ok = true;
        // The start is off the left side, so it is replaced by the point where the line enters the
        // pane, and gets no dot. With s = (-50, 100), p = (50, 200) and left edge 0, it becomes
        // (0, 150).
        if (s.x < paneRect.left) {
            if (e == 1 || e == 3) ok = EdgePoint(p, k, paneRect.right, g.PlotTop(), paneRect.bottom, &r) && ok;
            ok = EdgePoint(p, k, paneRect.left, paneRect.top, paneRect.bottom, &s) && ok;
            l = s;
        } else {
            if (e == 1 || e == 3) {
                // A vertical pair has k = 0 here, which EdgePoint would treat as horizontal, so
                // its end is picked directly.
                if (s.x == p.x)
                    r = s.y > p.y ? POINT{p.x, paneRect.bottom} : s.y < p.y ? POINT{p.x, g.PlotTop()} : p;
                else
                    ok = EdgePoint(p, k, paneRect.right, g.PlotTop(), paneRect.bottom, &r) && ok;
            }
            if (e == 2 || e == 3) {
                if (s.x == p.x)
                    l = s.y > p.y ? POINT{p.x, g.PlotTop()} : s.y < p.y ? POINT{p.x, paneRect.bottom} : p;
                else
                    ok = EdgePoint(p, k, paneRect.left, g.PlotTop(), paneRect.bottom, &l) && ok;
            }
            Dot(dc, s.x, s.y, color);
        }
        Dot(dc, p.x, p.y, color);
        // The dots stay even when an extended end gives no pixel.
        if (!ok) return;
        if (e == 1)
            LineWithPen(dc, PS_SOLID, width, color, s.x, s.y, r.x, r.y);
        else if (e == 2)
            LineWithPen(dc, PS_SOLID, width, color, l.x, l.y, p.x, p.y);
        else if (e == 3)
            LineWithPen(dc, PS_SOLID, width, color, l.x, l.y, r.x, r.y);
        else
            LineWithPen(dc, PS_SOLID, width, color, s.x, s.y, p.x, p.y);
        return;
    }
    case 20: {
        const double w = GetValue(0, valueIndex)->number(), m = GetValue(1, valueIndex)->number();
        const _qfvariant* nv = GetValue(2, 0);
        const _qfvariant* dv = GetValue(2, 1);
        // A negative length becomes a huge unsigned number, so it sets no limit, just like 0.
        const uint32_t n = nv->type == _qfvariant::Int ? static_cast<uint32_t>(nv->asInt()) : 0;
        const int d = dv->type == _qfvariant::Int ? dv->asInt() : -1;
        int ay;
        if (!g.Y(w, &ay) || !g.Inside(barX, ay)) return;
        Dot(dc, barX, ay, color);
        // len is a signed, possibly fractional number of bars from the anchor, and m is the change
        // in value per bar.
        auto segment = [&](double len) {
            int ex, ey;
            if (g.X(bar + len, &ex) && g.Y(w + m * len, &ey)) LineWithPen(dc, PS_SOLID, width, color, barX, ay, ex, ey);
        };
        if (d != 1) {
            // Bars left up to the last visible one: with 100 bars and the anchor 90 after the
            // first, that is 9. A smaller n shortens it.
            double len = static_cast<double>(barCount) - 1 - (bar - firstBar);
            if (n >= 1 && n < len) len = n;
            const double e = w + m * len;
            // Cuts the ray where it leaves the value range. With w = 10, m = 2, len = 9 and
            // maxValue = 20 it would reach 28, so len becomes 5. A flat ray is skipped, which
            // avoids dividing by zero.
            if (m != 0) {
                if (e > maxValue)
                    len = (maxValue - w) / m;
                else if (e < minValue)
                    len = (minValue - w) / m;
            }
            segment(len);
        }
        // Direction 1 draws only backwards and 2 draws both ways; other values draw only forwards.
        if (d == 1 || d == 2) {
            double len = bar - firstBar;
            // The lower bound of 0 keeps a negative length from turning into a large unsigned one.
            if (n != 0 && n < static_cast<uint32_t>(std::max(0.0, len))) len = n;
            const double e = w - m * len;
            if (m != 0) {
                if (e > maxValue)
                    len = (w - maxValue) / m;
                else if (e < minValue)
                    len = (w - minValue) / m;
            }
            segment(-len);
        }
        return;
    }
    case 22: {
        if (prevBar < 0 || prevValueIndex < 0) return;
        int x0, a0, a1, b0, b1;
        if (!g.X(prevBar, &x0) || !g.Y(GetValue(1, prevValueIndex)->number(), &a0) ||
            !g.Y(GetValue(1, valueIndex)->number(), &a1) || !g.Y(GetValue(2, prevValueIndex)->number(), &b0) ||
            !g.Y(GetValue(2, valueIndex)->number(), &b1))
            return;
        const int x1 = barX;
        if (x1 < x0) return;
        const int columns = static_cast<int>(std::min<int64_t>(int64_t{x1} - x0 + 1, kMaxBandColumns));
        // -1 marks a column that neither edge has reached.
        std::vector<int> lo(columns, -1), hi(columns, -1);
        // Walks an edge with Bresenham's integer steps and widens the row range of each column it
        // passes. From (0, 0) to (4, 2) it visits (1, 1), (2, 1), (3, 2) and (4, 2). Running it
        // for both edges leaves the band's extent in lo and hi.
        auto edge = [&](int ax, int ay, int bx, int by) {
            int64_t dx = std::llabs(int64_t{bx} - ax), dy = -std::llabs(int64_t{by} - ay);
            int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
            int64_t err = dx + dy;
            int64_t x = ax, y = ay;
            // Every step advances at least one axis, so the longer side bounds the walk.
            for (int64_t steps = 0; steps <= std::max(dx, -dy) + 1; ++steps) {
                int64_t col = x - x0;
                if (col >= 0 && col < columns) {
                    if (lo[col] < 0 || y < lo[col]) lo[col] = static_cast<int>(y);
                    if (hi[col] < 0 || y > hi[col]) hi[col] = static_cast<int>(y);
                }
                if (x == bx && y == by) break;
                int64_t e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y += sy;
                }
            }
        };
        edge(x0, a0, x1, a1);
        edge(x0, b0, x1, b1);
        // The stretch between two bars takes its colour from the earlier one; -1 or a non-integer
        // falls back to the line's colour.
        const _qfvariant* cv = GetValue(0, prevValueIndex);
        const COLORREF c =
            cv->type == _qfvariant::Int && cv->asInt() != -1 ? static_cast<COLORREF>(cv->asInt()) & 0xFFFFFF : color;
        HPEN pen = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ old = SelectObject(dc, pen);
        // The extra row makes up for the end pixel LineTo omits, and lets a one-row column show.
        for (int col = 0; col < columns; ++col)
            if (lo[col] >= 0) LinedrawLine(dc, x0 + col, lo[col], x0 + col, hi[col] + 1);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    case 23: {
        if (prevBar < 0 || prevValueIndex < 0) return;
        const _qfvariant* cv = GetValue(1, valueIndex);
        // An empty colour value leaves a gap in the line at this bar.
        if (cv->empty()) return;
        const COLORREF c = cv->type == _qfvariant::Int ? static_cast<COLORREF>(cv->asInt()) & 0xFFFFFF : DefaultLineColor();
        int x0, y0, y1;
        if (!g.X(prevBar, &x0) || !g.Y(GetValue(0, prevValueIndex)->number(), &y0) ||
            !g.Y(GetValue(0, valueIndex)->number(), &y1))
            return;
        LineWithPen(dc, PS_SOLID, width, c, x0, y0, barX, y1);
        return;
    }
    case 24: {
        int py;
        // A value without a pixel returns before the stored point changes, so the next segment
        // bridges the gap.
        if (!g.Y(GetValue(0, valueIndex)->number(), &py)) return;
        const POINT p{barX, py};
        if (lastX != INT_MAX && lastY != INT_MAX && g.Inside(p.x, p.y)) {
            POINT s{lastX, lastY};
            bool ok = true;
            if (s.x < paneRect.left) {
                // p is inside the pane and s lies left of it, so the divisor is positive.
                const double k = static_cast<double>(p.y - s.y) / (static_cast<double>(p.x) - s.x);
                ok = EdgePoint(p, k, paneRect.left, g.PlotTop(), paneRect.bottom, &s);
            }
            if (ok) LineWithPen(dc, PS_SOLID, width, color, s.x, s.y, p.x, p.y);
        }
        // Stored even when no segment was drawn, so a line coming from outside can enter the pane
        // on a later bar.
        lastX = p.x;
        lastY = p.y;
        return;
    }
    case 25: {
        const double f = GetValue(2, 0)->number();
        const int c = LinedrawAsInt(GetValue(2, 1));
        // The last digit selects fill (0) or frame, and the rest is a sideways shift in percent of
        // the box width. 500 means filled and shifted by half a width; -301 means framed and
        // shifted 30 percent left.
        const bool filled = c % 10 == 0;
        const int shift = std::clamp(c / 10, -100, 100);
        int l, w, y1, y2;
        // f is the width in tenths of a bar, centred on it: with barWidth 20 and f = 5 the box is
        // 10 wide with a margin of 5 on each side.
        if (!ToPixel(barWidth * (1 - f * 0.1) * 0.5 + gap + (gap + barWidth) * (bar - firstBar), &l) ||
            !ToPixel(barWidth * f * 0.1, &w) || !g.Y(GetValue(0, valueIndex)->number(), &y1) ||
            !g.Y(GetValue(1, valueIndex)->number(), &y2))
            return;
        int64_t left = int64_t{paneRect.left} + l, right = left + w;
        const int top = std::min(y1, y2), bottom = std::max(y1, y2) + 1;
        if (shift != 0) {
            const int64_t d = (right - left) * shift / 100;
            left += d;
            right += d;
        }
        const int L = static_cast<int>(std::clamp<int64_t>(left, -kPixelLimit, kPixelLimit));
        const int R = static_cast<int>(std::clamp<int64_t>(right, -kPixelLimit, kPixelLimit));
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HGDIOBJ old = SelectObject(dc, pen);
        if (y1 == y2) {
            // A line from a point to itself draws nothing, so a box without width or height is set
            // as a single pixel.
            if (L == R)
                dib.SetPixel(L, top, color);
            else
                LinedrawLine(dc, L, top, R, top);
        } else if (L == R) {
            LinedrawLine(dc, L, top, L, bottom);
        } else {
            HBRUSH brush = CreateSolidBrush(color);
            if (filled)
                FillRectSpan(dc, L, top, R, bottom, brush);
            else
                FrameRectSpan(dc, L, top, R, bottom, brush);
            DeleteObject(brush);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    case 26: {
        if (barX < paneRect.left || barX > paneRect.right) return;
        int yTop, yBottom;
        // The rule spans the value range of the scale, not the pane's full height.
        if (!g.Y(maxValue, &yTop) || !g.Y(minValue, &yBottom)) return;
        static const int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
        const _qfvariant* sv = GetValue(1, 0);
        const int code = sv->type == _qfvariant::Int ? sv->asInt() : 0;
        // Codes 1 to 4 pick a broken pen style, and anything else, including a non-integer, draws
        // solid.
        LineWithPen(dc, code >= 1 && code <= 4 ? kStyles[code] : PS_SOLID, width, color, barX, yTop, barX, yBottom);
        return;
    }
    default:
        return;
    }
}
