// Shapes: Rectangle, RoundRect, Ellipse, Polygon (outline with the pen, inside with the
// brush, both through ROP2, each pixel once), FillRect, FrameRect, InvertRect,
// DrawFocusRect, DrawEdge, DrawFrameControl, SetPixel and GetPixel.
#include <atomic>
#include <cmath>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

namespace {

// Optional replacement for the table below; while it is null, SysColor answers from the table.
COLORREF (*g_sysColor)(int) = nullptr;

// Indexed by the COLOR_ constants. The count 31 is repeated in the range test of SysColor and in
// the brush test of FillRect, so all three change together.
const COLORREF kSysColors[31] = {
    0xC8D0D4, 0x984E00, 0xE35400, 0xDF967A, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0xC56A31, 0xFFFFFF, 0xD8E9EC,
    0x99A8AC, 0x99A8AC, 0x000000, 0xF8E4D8, 0xFFFFFF, 0x646F71, 0xE2EFF1, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xFF953D, 0xEBB99D, 0xC56A31, 0xD8E9EC};

// Works in place. Callers rely on the ordered result afterwards: RoundRect, for one, limits its
// corner sizes to r - l and b - t.
void Normalize(int& l, int& t, int& r, int& b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
}

// Marks the outline of a set of pixels: members with a 4-neighbour outside the set.
void OutlineOfSet(Mask& m, const std::vector<uint8_t>& in, int w, int h, int ox, int oy, int thick) {
    // Anything beyond the evaluated window counts as outside, so the cut edges of a clipped window
    // look like outline too. DrawSetShape pads its window to push those false edges out of the
    // clip.
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && in[static_cast<size_t>(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!inside(x, y)) continue;
            bool edge = false;
            // Looks up to thick pixels away along both axes and stops at the first miss, so a
            // wider pen grows inwards from the edge of the set.
            for (int d = 1; d <= thick && !edge; ++d)
                edge = !inside(x - d, y) || !inside(x + d, y) || !inside(x, y - d) || !inside(x, y + d);
            // In the mask 1 stands for the brush and 2 for the pen.
            m.set(ox + x, oy + y, edge ? 2 : 1);
        }
}

// Draws a closed shape given as a membership function over the box [l, r) x [t, b).
template <class F>
void DrawSetShape(DCObj& dc, int l, int t, int r, int b, F member) {
    auto pen = CurrentPen(dc);
    auto br = CurrentBrush(dc);
    bool nullPen = pen->style == PS_NULL;
    if (nullPen) {  // without an outline the inside is one pixel smaller on the right and bottom
        --r;
        --b;
    }
    if (r <= l || b <= t) return;
    Painter p(dc);
    if (!p.ok()) return;
    int w = r - l, h = b - t;
    // Only the part near the clip is evaluated; the margin keeps outlines right at its edges.
    const auto& e = p.extents();
    // The padding is one more than the outline thickness. With a pen width of 3 it is 4, so false
    // outline at a cut left edge covers e.x1 - 4 to e.x1 - 2, none of which is painted.
    int pad = std::max(1, pen->width) + 1;
    int wl = std::max(l, e.x1 - pad), wt = std::max(t, e.y1 - pad);
    int wr = std::min(r, e.x2 + pad), wb = std::min(b, e.y2 + pad);
    if (wr <= wl || wb <= wt) return;
    int ww = wr - wl, wh = wb - wt;
    std::vector<uint8_t> in(static_cast<size_t>(ww) * wh);
    // Membership is sampled at pixel centres and measured from the corner of the full shape, with
    // its full size. With l = 0 and wl = 40 the first sample is at 40.5, so the curve is the same
    // whatever part is clipped.
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x)
            in[static_cast<size_t>(y) * ww + x] = member(wl - l + x + 0.5, wt - t + y + 0.5, w, h) ? 1 : 0;
    Mask m;
    m.init(wl, wt, wr, wb);
    if (nullPen) {
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x)
                if (in[static_cast<size_t>(y) * ww + x]) m.at(wl + x, wt + y) = 1;
    } else {
        OutlineOfSet(m, in, ww, wh, wl, wt, std::max(1, pen->width));
    }
    PaintMask(p, m, br.get(), PixelOf(pen->color), PixelOf(dc.st.bk));
}

// Rectangle, Ellipse, RoundRect and PolyPolygon call this before they create a Painter, so a shape
// is recorded even if none of it can be painted.
void RecordShape(DCObj& dc, const char* what, RECT rc, COLORREF c) {
    if (!Recording(dc)) return;
    GdiRecord r{};
    r.op = GdiRecord::Shape;
    r.rect = rc;
    r.color = c;
    r.what = what;
    Record(dc, std::move(r));
}

// Expects surface coordinates. A solid brush takes a single fill; other styles go row by row
// through brushSpan, which is why FillRect clips the rectangle first.
void FillRectSurface(Painter& p, RECT rc, const BrushObj& br) {
    if (br.style == BS_SOLID) {
        p.fill(rc.left, rc.top, rc.right, rc.bottom, PixelOf(br.color), R2_COPYPEN);
        return;
    }
    for (int y = rc.top; y < rc.bottom; ++y) p.brushSpan(y, rc.left, rc.right, br, R2_COPYPEN);
}

}  // namespace

// An installed source gets the index unchecked and has to deal with odd values itself; the table
// gives 0 for an index outside 0 to 30.
COLORREF SysColor(int index) {
    if (g_sysColor) return g_sysColor(index);
    return index >= 0 && index < 31 ? kSysColors[index] : 0;
}

// Passing null goes back to the built-in table.
void SetSysColorSource(COLORREF (*fn)(int)) { g_sysColor = fn; }

namespace {
// Chooses between the two ways Rectangle paints a solid frame. Rectangle reads it with relaxed
// order, as no other data is published through it.
std::atomic<bool> g_shapeFastPath{true};
}  // namespace

void SetShapeFastPath(bool on) { g_shapeFastPath.store(on); }

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    Normalize(l, t, r, b);
    RecordShape(*dc, "Rectangle", {l, t, r, b}, CurrentBrush(*dc)->color);
    int L = dc->sx(l), T = dc->sy(t), R = dc->sx(r), B = dc->sy(b);
    auto pen = CurrentPen(*dc);
    auto br = CurrentBrush(*dc);
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    uint32_t penPx = PixelOf(pen->color), gap = PixelOf(dc->st.bk);
    const auto& e = p.extents();
    if (pen->style == PS_NULL) {
        // Without an outline the inside is one pixel smaller on the right and bottom.
        RECT rc{L, T, R - 1, B - 1};
        if (!ClipRect(rc, RECT{e.x1, e.y1, e.x2, e.y2})) return TRUE;
        for (int y = rc.top; y < rc.bottom; ++y) p.brushSpan(y, rc.left, rc.right, *br, dc->st.rop2);
        return TRUE;
    }
    // Tested after mapping, so this also catches a rectangle that is not empty in logical units
    // but is ordered backwards on the surface.
    if (R <= L || B <= T) return TRUE;
    int w = std::max(1, pen->width);
    int pad = w;
    // The pen width is split around the edge line, with the odd pixel going right and down: width
    // 3 gives a = 1, c = 1 and width 4 gives a = 1, c = 2.
    int a = (w - 1) / 2, c = w - 1 - a;
    bool inside = pen->style == PS_INSIDEFRAME;
    // An inside frame keeps its outer edge on the rectangle itself. Otherwise, for L = 10, R = 20
    // and width 3, the left side covers 9 to 11, the inside 12 to 17 and the right side 18 to 20.
    int ol = inside ? L : L - a, ot = inside ? T : T - a, orr = inside ? R - 1 : R - 1 + c, ob = inside ? B - 1 : B - 1 + c;
    int il = ol + w, it = ot + w, ir = orr - w, ib = ob - w;  // inclusive inner box
    if (!(w == 1 && CosmeticPattern(*pen)) && g_shapeFastPath.load(std::memory_order_relaxed)) {
        // A solid frame: the same pixels as the mask below, painted straight through the clip
        // as disjoint rectangles (each pixel once, so any ROP2 comes out the same). Full rows
        // of the frame above and below the inside, then its left and right sides, then the
        // inside with the brush.
        const int rop = dc->st.rop2;
        // The limits handle a frame thicker than its box. For T = 0, B = 2 and width 3, ot = -1,
        // ob = 2, it = 2 and ib = -1, so top and bottom are both 2: the first fill takes rows -1
        // to 1, the second row 2, and none is painted twice.
        const int top = std::min(it, ob + 1), bottom = std::max(ib + 1, top);
        p.fill(ol, ot, orr + 1, top, penPx, rop);
        p.fill(ol, bottom, orr + 1, ob + 1, penPx, rop);
        const int leftEnd = std::min(il, orr + 1);
        p.fill(ol, top, leftEnd, bottom, penPx, rop);
        // Starting no earlier than leftEnd keeps the two sides apart when they would overlap,
        // which matters for a ROP2 that depends on the old pixel.
        p.fill(std::max({ir + 1, ol, leftEnd}), top, orr + 1, bottom, penPx, rop);
        // A frame that uses up the whole box leaves no inside to brush.
        if (il <= ir && it <= ib) {
            if (br->style == BS_SOLID) p.fill(il, it, ir + 1, ib + 1, PixelOf(br->color), rop);
            else
                for (int y = std::max(it, e.y1); y <= std::min(ib, e.y2 - 1); ++y) p.brushSpan(y, il, ir + 1, *br, rop);
        }
        return TRUE;
    }
    Mask m;
    // Only the part inside the clip extents gets a mask, so its size is bounded by the visible
    // area and not by the rectangle.
    m.init(std::max(L - pad, e.x1), std::max(T - pad, e.y1), std::min(R + pad, e.x2), std::min(B + pad, e.y2));
    if (m.w <= 0 || m.h <= 0) return TRUE;
    // The inside, then the outline over it.
    for (int y = std::max(it, m.y0); y <= ib; ++y) m.setSpan(y, il, ir + 1, 1, false);
    if (w == 1 && CosmeticPattern(*pen)) {
        // The perimeter clockwise from the top-left corner, each pixel once.
        StyleState st;
        st.pattern = CosmeticPattern(*pen);
        bool opaque = dc->st.bkMode == OPAQUE;
        int x0 = L, y0 = T, x1 = R - 1, y1 = B - 1;
        // The end point of a line is left out, so each call aims one past its last pixel. For a 4
        // x 3 box the four calls mark 4, 2, 3 and 1 pixels, the 10 of its perimeter. Sharing st
        // carries the pattern round the corners.
        ThinLineToMask(m, x0, y0, x1 + 1, y0, st, opaque);
        if (y1 > y0) {
            ThinLineToMask(m, x1, y0 + 1, x1, y1 + 1, st, opaque);
            ThinLineToMask(m, x1 - 1, y1, x0 - 1, y1, st, opaque);
            // In a box one pixel wide the right side has already covered this column.
            if (x1 > x0) ThinLineToMask(m, x0, y1 - 1, x0, y0, st, opaque);
        }
    } else {
        // Spans may overlap here for a thick frame: they only write the value 2 again, and the
        // mask is painted once at the end.
        for (int y = ot; y <= ob; ++y) {
            if (y < it || y > ib) {
                m.setSpan(y, ol, orr + 1, 2, false);
            } else {
                m.setSpan(y, ol, std::min(il, orr + 1), 2, false);
                m.setSpan(y, std::max(ir + 1, ol), orr + 1, 2, false);
            }
        }
    }
    PaintMask(p, m, br.get(), penPx, gap);
    return TRUE;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    Normalize(l, t, r, b);
    RecordShape(*dc, "Ellipse", {l, t, r, b}, CurrentBrush(*dc)->color);
    DrawSetShape(*dc, dc->sx(l), dc->sy(t), dc->sx(r), dc->sy(b), [](double x, double y, int w, int hh) {
        // The radii cannot be zero, because DrawSetShape returns on an empty box before it calls
        // the test. They come from the size it passes, which is a pixel smaller with a null pen.
        double rx = w / 2.0, ry = hh / 2.0;
        double dx = (x - rx) / rx, dy = (y - ry) / ry;
        return dx * dx + dy * dy <= 1.0;
    });
    return TRUE;
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int cw, int ch) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    Normalize(l, t, r, b);
    RecordShape(*dc, "RoundRect", {l, t, r, b}, CurrentBrush(*dc)->color);
    // The sign of the corner size is ignored, and a corner cannot exceed the box. With both sizes
    // at the limit the shape becomes an ellipse.
    cw = std::min(std::abs(cw), r - l);
    ch = std::min(std::abs(ch), b - t);
    DrawSetShape(*dc, dc->sx(l), dc->sy(t), dc->sx(r), dc->sy(b), [cw, ch](double x, double y, int w, int hh) {
        // The same test as in CreateRoundRectRgn; if only one of them changes, a painted shape no
        // longer matches the region made from equal arguments.
        if (cw < 2 || ch < 2) return true;
        double rx = cw / 2.0, ry = ch / 2.0;
        double cx = x < rx ? rx : (x > w - rx ? w - rx : x);
        double cy = y < ry ? ry : (y > hh - ry ? hh - ry : y);
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    });
    return TRUE;
}

BOOL PolyPolygon(HDC h, const POINT* pts, const INT* counts, int polys) {
    auto dc = GetDC(h);
    if (!dc || !pts || !counts || polys <= 0) return FALSE;
    std::vector<std::vector<POINT>> v;
    size_t off = 0;
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (int i = 0; i < polys; ++i) {
        // One bad count refuses the whole call before anything is recorded or painted.
        if (counts[i] < 2) return FALSE;
        std::vector<POINT> poly;
        for (int k = 0; k < counts[i]; ++k) {
            POINT q{dc->sx(pts[off + k].x), dc->sy(pts[off + k].y)};
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            r = std::max(r, q.x);
            b = std::max(b, q.y);
            poly.push_back(q);
        }
        // The points of all polygons lie one after another in pts, so the next polygon starts
        // where this one ended.
        off += static_cast<size_t>(counts[i]);
        v.push_back(std::move(poly));
    }
    RecordShape(*dc, "Polygon", {l, t, r, b}, CurrentBrush(*dc)->color);
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    auto pen = CurrentPen(*dc);
    auto br = CurrentBrush(*dc);
    const auto& e = p.extents();
    int pad = std::max(1, pen->width) + 1;
    Mask m;
    // r and b are the largest vertex coordinates and so inclusive, unlike in DrawSetShape, which
    // explains the extra 1 on the exclusive sides.
    m.init(std::max(l - pad, e.x1), std::max(t - pad, e.y1), std::min(r + pad + 1, e.x2), std::min(b + pad + 1, e.y2));
    if (m.w <= 0 || m.h <= 0) return TRUE;
    // The inside goes into the mask first so that the outline can replace it where they meet.
    if (br->style != BS_NULL) FillPolygonsToMask(m, v, dc->st.polyFill, 1);
    if (pen->style != PS_NULL) {
        bool opaque = dc->st.bkMode == OPAQUE;
        for (auto& poly : v) {
            if (IsWide(*pen)) {
                WidePolylineToMask(m, poly, *pen, true, opaque);
                continue;
            }
            // Each polygon starts its pattern afresh, and its edges then share the state so that
            // dashes run on across vertices.
            StyleState st;
            st.pattern = CosmeticPattern(*pen);
            for (size_t i = 0; i < poly.size(); ++i) {
                const POINT& a = poly[i];
                // The modulo joins the last vertex to the first, so the caller need not repeat the
                // starting point.
                const POINT& c = poly[(i + 1) % poly.size()];
                ThinLineToMask(m, a.x, a.y, c.x, c.y, st, opaque);
            }
        }
    }
    PaintMask(p, m, br.get(), PixelOf(pen->color), PixelOf(dc->st.bk));
    return TRUE;
}

BOOL Polygon(HDC h, const POINT* pts, int n) {
    if (n < 2) return FALSE;
    // A single polygon is a list of one count; null points are refused by PolyPolygon.
    INT c = n;
    return PolyPolygon(h, pts, &c, 1);
}

int FillRect(HDC h, const RECT* rc, HBRUSH hb) {
    DCObj* dc = GetDCPtr(h);
    if (!dc || !rc) return 0;
    // A brush argument of a system colour index + 1 is accepted, as the system does.
    std::shared_ptr<BrushObj> held;
    const BrushObj* br = nullptr;
    uintptr_t v = reinterpret_cast<uintptr_t>(hb);
    // Values 1 to 31 are never looked up as handles. COLOR_WINDOW + 1, for instance, is 6 and
    // gives system colour 5.
    if (v > 0 && v <= 31) {
        // held owns the temporary brush until the function returns, so the plain pointer br stays
        // valid through recording and painting. Only the colour is set, and the style stays at its
        // default.
        held = std::make_shared<BrushObj>();
        held->color = SysColor(static_cast<int>(v - 1));
        br = held.get();
    } else {
        // Through the DC's cache of the last brush filled with (it keeps the brush alive).
        br = GetCachedPtr<BrushObj>(dc->fillBrushC, hb, Kind::Brush);
        if (!br) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    // The record takes the rectangle in logical units, before mapping and clipping.
    if (Recording(*dc)) {
        GdiRecord r{};
        r.op = GdiRecord::Fill;
        r.rect = *rc;
        r.color = br->color;
        r.what = "FillRect";
        Record(*dc, std::move(r));
    }
    Painter p(*dc);
    if (!p.ok()) return 1;
    RECT s{dc->sx(rc->left), dc->sy(rc->top), dc->sx(rc->right), dc->sy(rc->bottom)};
    const auto& e = p.extents();
    if (!ClipRect(s, RECT{e.x1, e.y1, e.x2, e.y2})) return 1;
    FillRectSurface(p, s, *br);
    return 1;
}

int FrameRect(HDC h, const RECT* rc, HBRUSH hb) {
    auto dc = GetDC(h);
    auto br = Get<BrushObj>(hb, Kind::Brush);
    if (!dc || !rc || !br) return 0;
    if (rc->right <= rc->left || rc->bottom <= rc->top) return 0;
    Painter p(*dc);
    if (!p.ok()) return 1;
    int l = dc->sx(rc->left), t = dc->sy(rc->top), r = dc->sx(rc->right), b = dc->sy(rc->bottom);
    // The top and bottom rows take the corners, and the sides run only between them. The tests on
    // b - 1 and r - 1 keep a frame one pixel high or wide from being painted twice.
    p.brushSpan(t, l, r, *br, R2_COPYPEN);
    if (b - 1 > t) p.brushSpan(b - 1, l, r, *br, R2_COPYPEN);
    for (int y = t + 1; y < b - 1; ++y) {
        p.brushSpan(y, l, l + 1, *br, R2_COPYPEN);
        if (r - 1 > l) p.brushSpan(y, r - 1, r, *br, R2_COPYPEN);
    }
    return 1;
}

BOOL InvertRect(HDC h, const RECT* rc) {
    auto dc = GetDC(h);
    if (!dc || !rc) return FALSE;
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    RECT s{dc->sx(rc->left), dc->sy(rc->top), dc->sx(rc->right), dc->sy(rc->bottom)};
    // R2_NOT depends on the destination alone, so the pixel value 0 has no effect, and a second
    // call with the same rectangle restores the picture.
    p.fill(s.left, s.top, s.right, s.bottom, 0, R2_NOT);
    return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* rc) {
    auto dc = GetDC(h);
    if (!dc || !rc) return FALSE;
    if (rc->right <= rc->left || rc->bottom <= rc->top) return TRUE;
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    // Here r and b are the last column and row, not one past them.
    int l = dc->sx(rc->left), t = dc->sy(rc->top), r = dc->sx(rc->right) - 1, b = dc->sy(rc->bottom) - 1;
    // A 1-on/1-off dotted frame, inverted by XOR whatever the ROP2, each pixel once.
    auto dot = [&](int x, int y) {
        // Plots where x + y is even on the surface. XOR with white is undone by drawing the same
        // frame again, and for the same reason a pixel visited twice in one call would vanish.
        if (((x + y) & 1) == 0) p.plot(x, y, 0xFFFFFF, R2_XORPEN);
    };
    for (int x = l; x <= r; ++x) dot(x, t);
    if (b > t)
        for (int x = l; x <= r; ++x) dot(x, b);
    for (int y = t + 1; y < b; ++y) {
        dot(l, y);
        if (r > l) dot(r, y);
    }
    return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
    auto dc = GetDC(h);
    if (!dc) return static_cast<COLORREF>(-1);
    Painter p(*dc);
    int X = dc->sx(x), Y = dc->sy(y);
    if (!p.ok() || !p.visible(X, Y)) return static_cast<COLORREF>(-1);
    p.surf().put(X, Y, PixelOf(c));
    // Reads the pixel back, so the caller gets the colour the surface really holds. A pixel
    // outside the clip gives -1, which SetPixelV turns into FALSE.
    return ColorOf(p.surf().get(X, Y));
}

BOOL SetPixelV(HDC h, int x, int y, COLORREF c) { return SetPixel(h, x, y, c) != static_cast<COLORREF>(-1); }

COLORREF GetPixel(HDC h, int x, int y) {
    auto dc = GetDC(h);
    if (!dc) return CLR_INVALID;
    Painter p(*dc);
    int X = dc->sx(x), Y = dc->sy(y);
    if (!p.ok() || !p.visible(X, Y)) return CLR_INVALID;
    return ColorOf(p.surf().get(X, Y));
}

BOOL DrawEdge(HDC h, LPRECT rc, UINT edge, UINT flags) {
    auto dc = GetDC(h);
    if (!dc || !rc) return FALSE;
    // The rings shrink this copy; the caller's rectangle changes only with BF_ADJUST, at the end.
    RECT r = *rc;
    Painter p(*dc);
    auto line = [&](int x0, int y0, int x1, int y1, COLORREF c) {  // inclusive, axis-aligned
        if (!p.ok()) return;
        uint32_t px = PixelOf(c);
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            p.span(dc->sy(y), dc->sx(std::min(x0, x1)), dc->sx(std::max(x0, x1)) + 1, px, R2_COPYPEN);
    };
    // Draws one ring, then moves in only the sides it drew, so the next call lands just inside.
    // Right and bottom come last and therefore own the top-right and bottom-left corners.
    auto border = [&](COLORREF tl, COLORREF brc) {
        if (r.right <= r.left || r.bottom <= r.top) return;
        if (flags & BF_LEFT) line(r.left, r.top, r.left, r.bottom - 1, tl);
        if (flags & BF_TOP) line(r.left, r.top, r.right - 1, r.top, tl);
        if (flags & BF_RIGHT) line(r.right - 1, r.top, r.right - 1, r.bottom - 1, brc);
        if (flags & BF_BOTTOM) line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, brc);
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    COLORREF hi = SysColor(COLOR_BTNHIGHLIGHT), lt = SysColor(COLOR_3DLIGHT), sh = SysColor(COLOR_BTNSHADOW),
             dk = SysColor(COLOR_3DDKSHADOW), face = SysColor(COLOR_BTNFACE);
    if (flags & BF_MONO) {
        if (edge & BDR_OUTER) border(SysColor(COLOR_WINDOWFRAME), SysColor(COLOR_WINDOWFRAME));
        if (edge & BDR_INNER) border(SysColor(COLOR_WINDOW), SysColor(COLOR_WINDOW));
    } else if (flags & BF_FLAT) {
        if (edge & BDR_OUTER) border(sh, sh);
        if (edge & BDR_INNER) border(face, face);
    } else {
        // The outer ring must come first, because border shrinks r for the inner one. If both the
        // raised and the sunken bit are set, raised wins.
        if (edge & BDR_RAISEDOUTER) border(lt, dk);
        else if (edge & BDR_SUNKENOUTER) border(sh, hi);
        if (edge & BDR_RAISEDINNER) border(hi, sh);
        else if (edge & BDR_SUNKENINNER) border(dk, lt);
    }
    // Fills what the rings left over: after two full rings a 10 x 10 rectangle has a 6 x 6 middle.
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top && p.ok()) {
        BrushObj b;
        b.color = face;
        for (int y = r.top; y < r.bottom; ++y) p.brushSpan(dc->sy(y), dc->sx(r.left), dc->sx(r.right), b, R2_COPYPEN);
    }
    // border shrinks r even when nothing can be painted, so the adjusted rectangle does not depend
    // on the clip.
    if (flags & BF_ADJUST) *rc = r;
    return TRUE;
}

BOOL DrawFrameControl(HDC h, LPRECT rc, UINT type, UINT state) {
    auto dc = GetDC(h);
    if (!dc || !rc) return FALSE;
    if (type != DFC_BUTTON) return FALSE;
    RECT r = *rc;
    if ((state & 0x1F) == DFCS_BUTTONPUSH) {
        // r is a local copy, so BF_ADJUST does not reach the caller's rectangle.
        DrawEdge(h, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
        return TRUE;
    }
    // Check boxes and radio buttons: a 13x13 box centred vertically at the left.
    int size = std::min<int>(13, std::min(r.right - r.left, r.bottom - r.top));
    // A small rectangle shrinks the box below 13. For a height of 21 the top margin is (21 - 13) /
    // 2 = 4.
    RECT b{r.left, r.top + (r.bottom - r.top - size) / 2, 0, 0};
    b.right = b.left + size;
    b.bottom = b.top + size;
    bool radio = (state & DFCS_BUTTONRADIO) != 0;
    COLORREF back = (state & (DFCS_INACTIVE | DFCS_PUSHED)) ? SysColor(COLOR_BTNFACE) : SysColor(COLOR_WINDOW);
    COLORREF mark = (state & DFCS_INACTIVE) ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_WINDOWTEXT);
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    if (radio) {
        double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0, rad = size / 2.0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) {
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
                if (d > rad) continue;
                // The outer pixel of the radius is the rim, from 5.5 to 6.5 at full size: shadow
                // wherever the pixel lies above or left of the centre, highlight in the rest.
                COLORREF c = d > rad - 1 ? (dy < 0 || dx < 0 ? SysColor(COLOR_BTNSHADOW) : SysColor(COLOR_BTNHIGHLIGHT))
                                          : back;
                // Comes after the rim and background choice so that the dot replaces either of
                // them.
                if ((state & DFCS_CHECKED) && d <= 2.5) c = mark;
                p.plot(dc->sx(x), dc->sy(y), PixelOf(c), R2_COPYPEN);
            }
        return TRUE;
    }
    RECT e = b;
    // The adjusted e is the inside of the sunken edge, 9 x 9 at full size, and the background and
    // tick are placed in it.
    DrawEdge(h, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    BrushObj bb;
    bb.color = back;
    for (int y = e.top; y < e.bottom; ++y) p.brushSpan(dc->sy(y), dc->sx(e.left), dc->sx(e.right), bb, R2_COPYPEN);
    if (state & DFCS_CHECKED) {
        // The check mark: a 7-pixel wide tick, three pixels thick.
        static const int ys[7] = {2, 3, 4, 3, 2, 1, 0};
        // At full size the tick fills columns 1 to 7 and rows 2 to 8 of that inside; its lowest
        // pixel is 2 + 4 + 2 = 8, the last row.
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 3; ++k)
                p.plot(dc->sx(e.left + 1 + i), dc->sy(e.top + 2 + ys[i] + k), PixelOf(mark), R2_COPYPEN);
    }
    return TRUE;
}

}  // namespace win
