// Cosmetic lines: our Bresenham (the end point is never drawn), the dash styles with
// OPAQUE gap fill, ROP2; LineTo, Polyline, PolylineTo, PolyPolyline.
#include <algorithm>
#include <cstring>
#include <optional>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

namespace {
const std::vector<uint32_t> kDash = {18, 6};
const std::vector<uint32_t> kDot = {3, 3};
const std::vector<uint32_t> kDashDot = {9, 6, 3, 6};
const std::vector<uint32_t> kDashDotDot = {9, 3, 3, 3, 3, 3};

// Whether pattern position pos is "on".
inline bool PatternOn(const std::vector<uint32_t>& pat, uint32_t period, uint64_t pos) {
    uint64_t p = pos % period;
    for (size_t i = 0; i < pat.size(); ++i) {
        if (p < pat[i]) return (i % 2) == 0;
        p -= pat[i];
    }
    return false;
}

uint32_t Period(const std::vector<uint32_t>& pat) {
    uint64_t s = 0;
    for (uint32_t v : pat) s += v;
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(s, 0xFFFFFFFFu)));
}

// The line's pixels: k = 0 .. n-1 (the end point, step n, is left out). The minor
// coordinate at step k is k * minor / major rounded to nearest, halves towards the start.
struct Raster {
    int x0, y0, n;
    int64_t adx, ady;
    int sx, sy;
    bool xMajor;
    Raster(int ax, int ay, int bx, int by) : x0(ax), y0(ay) {
        int64_t dx = int64_t{bx} - ax, dy = int64_t{by} - ay;
        adx = dx < 0 ? -dx : dx;
        ady = dy < 0 ? -dy : dy;
        sx = dx < 0 ? -1 : 1;
        sy = dy < 0 ? -1 : 1;
        xMajor = adx >= ady;
        int64_t nn = xMajor ? adx : ady;
        n = static_cast<int>(std::min<int64_t>(nn, 0x7FFFFFFF));
    }
    void at(int64_t k, int* x, int* y) const {
        if (xMajor) {
            *x = static_cast<int>(x0 + sx * k);
            int64_t m = adx ? (2 * k * ady + adx - 1) / (2 * adx) : 0;
            *y = static_cast<int>(y0 + sy * m);
        } else {
            *y = static_cast<int>(y0 + sy * k);
            int64_t m = ady ? (2 * k * adx + ady - 1) / (2 * ady) : 0;
            *x = static_cast<int>(x0 + sx * m);
        }
    }
    // Range of k whose major coordinate lies in [lo, hi).
    void range(int lo, int hi, int64_t* k0, int64_t* k1) const {
        int64_t start = xMajor ? x0 : y0;
        int s = xMajor ? sx : sy;
        int64_t a, b;
        if (s > 0) {
            a = lo - start;
            b = hi - start;
        } else {
            a = start - (hi - 1);
            b = start - lo + 1;
        }
        *k0 = std::max<int64_t>(0, a);
        *k1 = std::min<int64_t>(n, b);
    }
};
}  // namespace

const std::vector<uint32_t>* CosmeticPattern(const PenObj& pen) {
    if (pen.style == PS_USERSTYLE) return pen.user.empty() ? nullptr : &pen.user;
    if (IsWide(pen)) return nullptr;
    switch (pen.style) {
        case PS_DASH: return &kDash;
        case PS_DOT: return &kDot;
        case PS_DASHDOT: return &kDashDot;
        case PS_DASHDOTDOT: return &kDashDotDot;
        default: return nullptr;
    }
}

bool IsWide(const PenObj& pen) { return pen.width > 1; }

namespace {

// Minor offset (in steps of the minor direction) of the pixel at step k.
inline int64_t MinorAt(const Raster& r, int64_t k) {
    int64_t maj = r.xMajor ? r.adx : r.ady, mnr = r.xMajor ? r.ady : r.adx;
    return mnr ? (2 * k * mnr + maj - 1) / (2 * maj) : 0;
}

// First k in [lo, hi) whose minor offset reaches m (hi when none); offsets never decrease.
int64_t FirstMinorAtLeast(const Raster& r, int64_t lo, int64_t hi, int64_t m) {
    if (lo >= hi || MinorAt(r, lo) >= m) return lo;
    if (MinorAt(r, hi - 1) < m) return hi;
    // Offsets rise somewhere inside, so the minor extent is not 0: solve
    // (2k * mnr + maj - 1) / (2 maj) >= m for k, then settle the rounding by looking.
    const int64_t maj = r.xMajor ? r.adx : r.ady, mnr = r.xMajor ? r.ady : r.adx;
    const __int128 num = static_cast<__int128>(2) * maj * m - maj + 1, den = 2 * static_cast<__int128>(mnr);
    __int128 q = num / den;
    if (q * den < num) ++q;  // ceiling (num is positive here: m exceeds the offset at lo >= 0)
    int64_t k = static_cast<int64_t>(std::clamp<__int128>(q, lo + 1, hi - 1));
    while (k > lo + 1 && MinorAt(r, k - 1) >= m) --k;
    while (k < hi - 1 && MinorAt(r, k) < m) ++k;
    return k;
}

// Steps [*k0, *k1) of the line whose pixel lies inside box b.
void StepsInBox(const Raster& r, const pixman_box32_t& b, int64_t* k0, int64_t* k1) {
    if (r.xMajor) r.range(b.x1, b.x2, k0, k1);
    else r.range(b.y1, b.y2, k0, k1);
    if (*k0 >= *k1) return;
    // The minor coordinate is base + s * offset; keep offsets inside [lo, hi) of the box.
    int64_t base = r.xMajor ? r.y0 : r.x0;
    int s = r.xMajor ? r.sy : r.sx;
    int64_t lo = r.xMajor ? b.y1 : b.x1, hi = r.xMajor ? b.y2 : b.x2;
    const int64_t far = base + s * (r.xMajor ? r.ady : r.adx);  // offsets never pass the end point's
    if (std::min(base, far) >= lo && std::max(base, far) < hi) return;
    int64_t mlo, mhi;  // offsets [mlo, mhi)
    if (s > 0) {
        mlo = lo - base;
        mhi = hi - base;
    } else {
        mlo = base - hi + 1;
        mhi = base - lo + 1;
    }
    int64_t a = FirstMinorAtLeast(r, *k0, *k1, mlo);
    int64_t e = FirstMinorAtLeast(r, a, *k1, mhi);
    *k0 = a;
    *k1 = e;
}

// Solid rows and columns of plain writes (32 or 24 bpp) cut to a painter's clip boxes, the
// surface and the boxes looked up once for many lines. Each pixel of a line is written once in one
// colour, so the order does not matter.
class AxisWriter {
public:
    // Whether the painter's surface takes these writes.
    static bool Fits(Painter& p) { return p.ok() && (p.surf().bpp() == 32 || p.surf().bpp() == 24); }
    explicit AxisWriter(Painter& p)
        : s_(p.surf()), wide_(s_.bpp() == 32),
          stride_(static_cast<ptrdiff_t>(s_.stride()) * (s_.bottomUp() ? -1 : 1)) {
        boxes_ = p.boxes(&nb_);
    }
    // A row (y0 == y1) or column (x0 == x1): the pixels of the stepping in ThinLine, from the start
    // point up to the end point, which is left out. Returns their number.
    int64_t Line(int x0, int y0, int x1, int y1, uint32_t px) const {
        const bool horizontal = y0 == y1;
        const int64_t from = horizontal ? x0 : y0, to = horizontal ? x1 : y1;
        const int64_t n = std::min<int64_t>(from < to ? to - from : from - to, 0x7FFFFFFF);
        if (n == 0) return 0;
        if (from < to) Run(horizontal, horizontal ? y0 : x0, from, from + n, px);
        else Run(horizontal, horizontal ? y0 : x0, from - n + 1, from + 1, px);
        return n;
    }

private:
    // The pixels [lo, hi) along the row or column at the fixed coordinate.
    void Run(bool horizontal, int fixed, int64_t lo, int64_t hi, uint32_t px) const {
        for (int bi = 0; bi < nb_; ++bi) {
            const pixman_box32_t& b = boxes_[bi];
            if (horizontal ? (fixed < b.y1 || fixed >= b.y2) : (fixed < b.x1 || fixed >= b.x2)) continue;
            const int a = static_cast<int>(std::max<int64_t>(lo, horizontal ? b.x1 : b.y1));
            const int e = static_cast<int>(std::min<int64_t>(hi, horizontal ? b.x2 : b.y2));
            if (a >= e) continue;
            const size_t cnt = static_cast<size_t>(e - a);
            if (horizontal) {
                if (wide_) Fill32(reinterpret_cast<uint32_t*>(s_.row(fixed)) + a, cnt, px);
                else Fill24(s_.row(fixed) + static_cast<ptrdiff_t>(a) * 3, cnt, px);
                continue;
            }
            if (wide_) {
                uint8_t* d = s_.row(a) + static_cast<ptrdiff_t>(fixed) * 4;
                for (size_t k = 0; k < cnt; ++k, d += stride_) std::memcpy(d, &px, 4);
                continue;
            }
            // Two stores a pixel (its first two bytes, then the third), four rows a turn.
            const uint16_t low = static_cast<uint16_t>(px);
            const uint8_t high = static_cast<uint8_t>(px >> 16);
            auto put = [&](uint8_t* q) {
                std::memcpy(q, &low, 2);
                q[2] = high;
            };
            const ptrdiff_t stride = stride_;
            uint8_t* d = s_.row(a) + static_cast<ptrdiff_t>(fixed) * 3;
            size_t k = cnt;
            for (; k >= 4; k -= 4, d += 4 * stride) {
                put(d);
                put(d + stride);
                put(d + 2 * stride);
                put(d + 3 * stride);
            }
            for (; k > 0; --k, d += stride) put(d);
        }
    }

    Surface& s_;
    const bool wide_;
    const ptrdiff_t stride_;
    const pixman_box32_t* boxes_ = nullptr;
    int nb_ = 0;
};

}  // namespace

void ThinLine(Painter& p, int x0, int y0, int x1, int y1, uint32_t px, int rop, StyleState& st,
              bool opaqueGaps, uint32_t gapPx) {
    if (!st.pattern && rop == R2_COPYPEN && (x0 == x1 || y0 == y1) && AxisWriter::Fits(p)) {
        // A solid row or column (wicks, sticks, grid lines): cut to the clip directly.
        st.pos += static_cast<uint64_t>(AxisWriter(p).Line(x0, y0, x1, y1, px));
        return;
    }
    Raster r(x0, y0, x1, y1);
    uint64_t basePos = st.pos;
    st.pos += static_cast<uint64_t>(r.n);
    if (!p.ok() || r.n == 0 || rop == R2_NOP) return;
    Surface& s = p.surf();
    const bool fast = rop == R2_COPYPEN && s.bpp() == 32;
    const bool fast24 = rop == R2_COPYPEN && s.bpp() == 24;
    auto put = [&](int x, int y, uint32_t c) {
        if (fast) reinterpret_cast<uint32_t*>(s.row(y))[x] = c;
        else if (rop == R2_COPYPEN) s.put(x, y, c);
        else s.put(x, y, Rop2(rop, s.get(x, y), c));
    };
    // The line is cut to each clip box once; the boxes do not overlap and the line visits
    // a pixel once, so every visible pixel is written once with no test per pixel.
    int nb;
    const pixman_box32_t* boxes = p.boxes(&nb);
    const int64_t maj = r.xMajor ? r.adx : r.ady, mnr = r.xMajor ? r.ady : r.adx;
    const int dMa = r.xMajor ? r.sx : r.sy, dMi = r.xMajor ? r.sy : r.sx;
    const std::vector<uint32_t>* pat = st.pattern;
    const uint32_t period = pat ? Period(*pat) : 1;
    for (int bi = 0; bi < nb; ++bi) {
        int64_t k0, k1;
        StepsInBox(r, boxes[bi], &k0, &k1);
        if (k0 >= k1) continue;
        if (pat) {
            for (int64_t k = k0; k < k1; ++k) {
                int x, y;
                r.at(k, &x, &y);
                if (PatternOn(*pat, period, basePos + static_cast<uint64_t>(k))) put(x, y, px);
                else if (opaqueGaps) put(x, y, gapPx);
            }
            continue;
        }
        // Step incrementally from k0 with the same rounding as Raster::at.
        const int64_t den = 2 * maj;
        const int64_t num = 2 * k0 * mnr + maj - 1;
        const int64_t q0 = k0 ? num / den : 0;  // maj - 1 < den
        int64_t rem = num - q0 * den;
        int ma = static_cast<int>((r.xMajor ? r.x0 : r.y0) + dMa * k0);
        int mi = static_cast<int>((r.xMajor ? r.y0 : r.x0) + dMi * q0);
        const int64_t cnt = k1 - k0;
        if (fast) {
            // A pixel index stepped by one pixel or one row (rows run backwards bottom-up).
            const ptrdiff_t stride = static_cast<ptrdiff_t>(s.stride() / 4) * (s.bottomUp() ? -1 : 1);
            int x = r.xMajor ? ma : mi, y = r.xMajor ? mi : ma;
            uint32_t* const base = reinterpret_cast<uint32_t*>(s.row(y)) + x;
            ptrdiff_t q = 0;
            const ptrdiff_t stepMa = r.xMajor ? dMa : dMa * stride, stepMi = r.xMajor ? dMi * stride : dMi;
            if (mnr == 0) {
                // Horizontal: one span (leftwards lines end at its left end); vertical: one
                // pixel a row.
                if (r.xMajor) Fill32(dMa > 0 ? base : base - (cnt - 1), static_cast<size_t>(cnt), px);
                else
                    for (int64_t k = 0; k < cnt; ++k, q += stepMa) base[q] = px;
                continue;
            }
            const int64_t inc = 2 * mnr;
            for (int64_t k = 0; k < cnt; ++k) {
                base[q] = px;
                q += stepMa;
                rem += inc;
                if (rem >= den) {
                    rem -= den;
                    q += stepMi;
                }
            }
            continue;
        }
        if (fast24) {
            // The same stepping over 3-byte pixels.
            const ptrdiff_t stride = static_cast<ptrdiff_t>(s.stride()) * (s.bottomUp() ? -1 : 1);
            int x = r.xMajor ? ma : mi, y = r.xMajor ? mi : ma;
            uint8_t* const base = s.row(y) + static_cast<ptrdiff_t>(x) * 3;
            const ptrdiff_t stepMa = r.xMajor ? 3 * dMa : dMa * stride, stepMi = r.xMajor ? dMi * stride : 3 * dMi;
            if (mnr == 0 && r.xMajor) {
                Fill24(dMa > 0 ? base : base - 3 * (cnt - 1), static_cast<size_t>(cnt), px);
                continue;
            }
            const uint8_t b0 = static_cast<uint8_t>(px), b1 = static_cast<uint8_t>(px >> 8), b2 = static_cast<uint8_t>(px >> 16);
            if (mnr == 0) {
                for (int64_t k = 0; k < cnt; ++k) {
                    uint8_t* d = base + k * stepMa;
                    d[0] = b0;
                    d[1] = b1;
                    d[2] = b2;
                }
                continue;
            }
            ptrdiff_t q = 0;
            const int64_t inc = 2 * mnr;
            for (int64_t k = 0; k < cnt; ++k) {
                base[q] = b0;
                base[q + 1] = b1;
                base[q + 2] = b2;
                q += stepMa;
                rem += inc;
                if (rem >= den) {
                    rem -= den;
                    q += stepMi;
                }
            }
            continue;
        }
        for (int64_t k = 0; k < cnt; ++k) {
            put(r.xMajor ? ma : mi, r.xMajor ? mi : ma, px);
            ma += dMa;
            rem += 2 * mnr;
            if (rem >= den) {
                rem -= den;
                mi += dMi;
            }
        }
    }
}

void ThinLineToMask(Mask& m, int x0, int y0, int x1, int y1, StyleState& st, bool opaqueGaps) {
    Raster r(x0, y0, x1, y1);
    uint64_t basePos = st.pos;
    st.pos += static_cast<uint64_t>(r.n);
    if (m.w == 0 || m.h == 0) return;
    int64_t k0, k1;
    if (r.xMajor)
        r.range(m.x0, m.x0 + m.w, &k0, &k1);
    else
        r.range(m.y0, m.y0 + m.h, &k0, &k1);
    uint32_t period = st.pattern ? Period(*st.pattern) : 1;
    for (int64_t k = k0; k < k1; ++k) {
        int x, y;
        r.at(k, &x, &y);
        if (!m.in(x, y)) continue;
        bool on = !st.pattern || PatternOn(*st.pattern, period, basePos + static_cast<uint64_t>(k));
        if (on)
            m.at(x, y) = 2;
        else if (opaqueGaps)
            m.at(x, y) = 3;
    }
}

namespace {

// Draws polylines in logical coordinates with the DC's pen (the style running on across the
// segments of each), one after the other. Each segment leaves out its end point, so joints are
// drawn once. The pen and the clip are looked up once for all of them.
void DrawPolylines(DCObj& dc, const POINT* pts, const DWORD* counts, size_t polys) {
    // The selected pen through the DC's cache, which keeps it alive for the call; the DC pen
    // (a copy of its colour) and a missing pen take the full lookup.
    const PenObj* pen = GetCachedPtr<PenObj>(dc.penC, dc.st.pen, Kind::Pen);
    std::shared_ptr<PenObj> held;
    if (!pen || pen->dcPen) {
        held = CurrentPen(dc);
        pen = held.get();
    }
    if (pen->style == PS_NULL) return;
    Painter p(dc);
    if (!p.ok()) return;
    uint32_t px = PixelOf(pen->color);
    uint32_t gap = PixelOf(dc.st.bk);
    bool opaque = dc.st.bkMode == OPAQUE;
    const bool wide = IsWide(*pen);
    const std::vector<uint32_t>* pattern = wide ? nullptr : CosmeticPattern(*pen);
    // Solid rows and columns (a chart's wicks and sticks) skip the general stepping.
    std::optional<AxisWriter> axis;
    if (!wide && !pattern && dc.st.rop2 == R2_COPYPEN && AxisWriter::Fits(p)) axis.emplace(p);
    size_t off = 0;
    for (size_t k = 0; k < polys; off += counts[k], ++k) {
        const POINT* line = pts + off;
        const size_t n = counts[k];
        if (n < 2) continue;
        if (wide) {
            std::vector<POINT> v;
            for (size_t i = 0; i < n; ++i) v.push_back({dc.sx(line[i].x), dc.sy(line[i].y)});
            Mask m;
            const auto& e = p.extents();
            // In 64 bits: points near the ends of the int range and a wide pen overflow an int.
            const int64_t pad = int64_t{pen->width} + 2;
            int64_t l = v[0].x, t = v[0].y, r = v[0].x, b = v[0].y;
            for (auto& q : v) {
                l = std::min<int64_t>(l, q.x);
                t = std::min<int64_t>(t, q.y);
                r = std::max<int64_t>(r, q.x);
                b = std::max<int64_t>(b, q.y);
            }
            m.init(int(std::max<int64_t>(l - pad, e.x1)), int(std::max<int64_t>(t - pad, e.y1)),
                   int(std::min<int64_t>(r + pad + 1, e.x2)), int(std::min<int64_t>(b + pad + 1, e.y2)));
            if (m.w <= 0 || m.h <= 0) continue;
            WidePolylineToMask(m, v, *pen, false, opaque);
            PaintMask(p, m, nullptr, px, gap);
            continue;
        }
        StyleState st;
        st.pattern = pattern;
        for (size_t i = 0; i + 1 < n; ++i) {
            const int x0 = dc.sx(line[i].x), y0 = dc.sy(line[i].y), x1 = dc.sx(line[i + 1].x), y1 = dc.sy(line[i + 1].y);
            if (axis && (x0 == x1 || y0 == y1)) st.pos += static_cast<uint64_t>(axis->Line(x0, y0, x1, y1, px));
            else ThinLine(p, x0, y0, x1, y1, px, dc.st.rop2, st, opaque, gap);
        }
    }
}

void DrawPolyline(DCObj& dc, const POINT* pts, size_t n) {
    if (n < 2) return;
    const DWORD count = static_cast<DWORD>(std::min<size_t>(n, 0xFFFFFFFFu));
    DrawPolylines(dc, pts, &count, 1);
}

void RecordLine(DCObj& dc, POINT a, POINT b, const char* what) {
    if (!Recording(dc)) return;
    GdiRecord r{};
    r.op = GdiRecord::Line;
    r.from = a;
    r.to = b;
    r.color = CurrentPen(dc)->color;
    r.what = what;
    Record(dc, std::move(r));
}

}  // namespace

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

BOOL LineTo(HDC h, int x, int y) {
    DCObj* dc = GetDCPtr(h);
    if (!dc) return FALSE;
    POINT pts[2] = {dc->st.cur, {x, y}};
    RecordLine(*dc, pts[0], pts[1], "LineTo");
    DrawPolyline(*dc, pts, 2);
    dc->st.cur = {x, y};
    return TRUE;
}

BOOL Polyline(HDC h, const POINT* pts, int n) {
    auto dc = GetDC(h);
    if (!dc || !pts || n < 2) return FALSE;
    for (int i = 0; i + 1 < n; ++i) RecordLine(*dc, pts[i], pts[i + 1], "Polyline");
    DrawPolyline(*dc, pts, static_cast<size_t>(n));
    return TRUE;
}

BOOL PolylineTo(HDC h, const POINT* pts, DWORD n) {
    auto dc = GetDC(h);
    if (!dc || !pts || n == 0) return FALSE;
    std::vector<POINT> v;
    v.push_back(dc->st.cur);
    v.insert(v.end(), pts, pts + n);
    for (size_t i = 0; i + 1 < v.size(); ++i) RecordLine(*dc, v[i], v[i + 1], "PolylineTo");
    DrawPolyline(*dc, v.data(), v.size());
    dc->st.cur = pts[n - 1];
    return TRUE;
}

BOOL PolyPolyline(HDC h, const POINT* pts, const DWORD* counts, DWORD polys) {
    auto dc = GetDC(h);
    if (!dc || !pts || !counts) return FALSE;
    // The polylines before the first one of fewer than two points are drawn, as before.
    DWORD whole = 0;
    size_t off = 0;
    const bool recording = Recording(*dc);
    while (whole < polys && counts[whole] >= 2) {
        if (recording)
            for (DWORD i = 0; i + 1 < counts[whole]; ++i)
                RecordLine(*dc, pts[off + i], pts[off + i + 1], "PolyPolyline");
        off += counts[whole++];
    }
    DrawPolylines(*dc, pts, counts, whole);
    return whole == polys ? TRUE : FALSE;
}

}  // namespace win
