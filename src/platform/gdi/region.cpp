// Regions over pixman and the clipping functions of a DC.
#include <cmath>
#include <utility>

#include "gdi/gdi_internal.h"

using namespace win;
using namespace plat::gdi;

namespace {

// Shares ownership of the object, so it stays alive for the whole of the call using it. An empty
// pointer means the handle gave no region, and each caller here tests for that before touching
// rgn.
std::shared_ptr<RegionObj> R(HRGN h) { return Get<RegionObj>(h, Kind::Region); }

HRGN NewRegion(Rgn r) {
    auto o = std::make_shared<RegionObj>();
    o->rgn = std::move(r);
    return static_cast<HRGN>(AddObject(o));
}

// Region of the pixels of a mask value set.
Rgn RegionOfMask(const Mask& m) {
    // Each horizontal run of non-zero mask values becomes one box, one row high. A row holding 1 0
    // 1 1 gives two boxes, [x0, x0+1) and [x0+2, x0+4).
    std::vector<pixman_box32_t> boxes;
    for (int y = 0; y < m.h; ++y) {
        int x = 0;
        while (x < m.w) {
            if (!m.m[static_cast<size_t>(y) * m.w + x]) {
                ++x;
                continue;
            }
            int e = x;
            while (e < m.w && m.m[static_cast<size_t>(y) * m.w + e]) ++e;
            // x and y count from the corner of the mask, so x0 and y0 move the box back into the
            // coordinates of the shape. Right and bottom are exclusive, as in pixman.
            boxes.push_back({m.x0 + x, m.y0 + y, m.x0 + e, m.y0 + y + 1});
            x = e;
        }
    }
    Rgn r;
    if (!boxes.empty()) {
        // The constructed Rgn already holds an initialised pixman region, which has to be finished
        // before init_rects writes over it. Without boxes the region stays as constructed.
        pixman_region32_fini(r.get());
        pixman_region32_init_rects(r.get(), boxes.data(), static_cast<int>(boxes.size()));
    }
    return r;
}

}  // namespace

namespace win {

HRGN CreateRectRgn(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return NewRegion(Rgn(RECT{l, t, r, b}));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
    if (!rc) return nullptr;
    return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

// Corners as large as the box make the four quarter arcs meet, which gives an ellipse. The sizes
// may be negative for swapped corners, since the callee takes their absolute values.
HRGN CreateEllipticRgn(int l, int t, int r, int b) { return CreateRoundRectRgn(l, t, r, b, r - l, b - t); }

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int cw, int ch) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    int w = r - l, h = b - t;
    // The mask holds one value per pixel, so the area is capped at 2^26. A box of 8192 x 8192 just
    // passes; a larger one gives a null handle. The product is taken in 64 bits to keep it from
    // overflowing.
    if (static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return nullptr;
    cw = std::min(std::abs(cw), w);
    ch = std::min(std::abs(ch), h);
    Mask m;
    m.init(l, t, r, b);
    double rx = cw / 2.0, ry = ch / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5;
            bool in = true;
            // Corners narrower or lower than two pixels leave a plain rectangle, and this test
            // also keeps rx and ry from being zero in the divisions.
            if (cw >= 2 && ch >= 2) {
                // (cx, cy) is the point of the inner corner-centre box nearest to the pixel
                // centre, so only corner pixels can fail. In a 10 x 10 box with 4 x 4 corners,
                // pixel (0, 0) gives 0.75² + 0.75² = 1.125 and is out, while (1, 0) gives 0.625
                // and is in.
                double cx = px < rx ? rx : (px > w - rx ? w - rx : px);
                double cy = py < ry ? ry : (py > h - ry ? h - ry : py);
                double dx = (px - cx) / rx, dy = (py - cy) / ry;
                in = dx * dx + dy * dy <= 1.0;
            }
            if (in) m.at(l + x, t + y) = 1;
        }
    return NewRegion(RegionOfMask(m));
}

HRGN CreatePolygonRgn(const POINT* pts, int n, int mode) {
    // Too few points still give a valid handle, to an empty region; null is kept for a polygon
    // whose box is too large.
    if (!pts || n < 3) return NewRegion(Rgn());
    int l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (int i = 0; i < n; ++i) {
        l = std::min(l, pts[i].x);
        t = std::min(t, pts[i].y);
        r = std::max(r, pts[i].x);
        b = std::max(b, pts[i].y);
    }
    if (static_cast<int64_t>(r - l + 1) * (b - t + 1) > (int64_t{1} << 26)) return nullptr;
    Mask m;
    // r and b are the largest vertex coordinates, while the mask box excludes its right and bottom
    // edges, hence the + 1.
    m.init(l, t, r + 1, b + 1);
    FillPolygonsToMask(m, {std::vector<POINT>(pts, pts + n)}, mode, 1);
    return NewRegion(RegionOfMask(m));
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
    auto o = R(h);
    if (!o) return FALSE;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Only the contents are replaced, so the handle stays valid for whoever holds it.
    o->rgn = Rgn(RECT{l, t, r, b});
    return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    auto d = R(dst), ra = R(a);
    if (!d || !ra) return ERROR;
    // A copy returns before b is looked up, so b may be null in this mode alone.
    if (mode == RGN_COPY) {
        d->rgn = ra->rgn;
        return d->rgn.complexity();
    }
    auto rb = R(b);
    if (!rb) return ERROR;
    // The result is built apart and stored at the end. That lets dst be the same region as a or b,
    // and an unknown mode leaves dst untouched.
    Rgn out;
    switch (mode) {
        case RGN_AND: pixman_region32_intersect(out.get(), ra->rgn.mut(), rb->rgn.mut()); break;
        case RGN_OR: pixman_region32_union(out.get(), ra->rgn.mut(), rb->rgn.mut()); break;
        case RGN_DIFF: pixman_region32_subtract(out.get(), ra->rgn.mut(), rb->rgn.mut()); break;
        // Union minus intersection: for the x ranges [0, 10) and [5, 15), [0, 15) without [5, 10)
        // leaves [0, 5) and [10, 15).
        case RGN_XOR: {
            Rgn u, i;
            pixman_region32_union(u.get(), ra->rgn.mut(), rb->rgn.mut());
            pixman_region32_intersect(i.get(), ra->rgn.mut(), rb->rgn.mut());
            pixman_region32_subtract(out.get(), u.get(), i.get());
            break;
        }
        default: return ERROR;
    }
    d->rgn = out;
    return d->rgn.complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = R(a), rb = R(b);
    if (!ra || !rb) return FALSE;
    return pixman_region32_equal(ra->rgn.mut(), rb->rgn.mut()) ? TRUE : FALSE;
}

int OffsetRgn(HRGN h, int dx, int dy) {
    auto o = R(h);
    if (!o) return ERROR;
    o->rgn.translate(dx, dy);
    return o->rgn.complexity();
}

BOOL PtInRegion(HRGN h, int x, int y) {
    auto o = R(h);
    return o && o->rgn.contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
    auto o = R(h);
    if (!o || !rc) return FALSE;
    Rgn t(*rc);
    t.intersect(o->rgn);
    return t.empty() ? FALSE : TRUE;
}

int GetRgnBox(HRGN h, LPRECT rc) {
    auto o = R(h);
    if (!o || !rc) return ERROR;
    if (o->rgn.empty()) {
        *rc = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    auto e = o->rgn.extents();
    *rc = RECT{e.x1, e.y1, e.x2, e.y2};
    return o->rgn.complexity();
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH hb) {
    auto dc = GetDC(h);
    auto o = R(rgn);
    auto br = Get<BrushObj>(hb, Kind::Brush);
    if (!dc || !o || !br) return FALSE;
    Painter p(*dc);
    // A DC with nothing to paint on counts as success, as in the other painting functions; only
    // bad handles fail.
    if (!p.ok()) return TRUE;
    int n;
    const pixman_box32_t* b = o->rgn.boxes(&n);
    for (int i = 0; i < n; ++i)
        for (int y = b[i].y1; y < b[i].y2; ++y) p.brushSpan(dc->sy(y), dc->sx(b[i].x1), dc->sx(b[i].x2), *br, R2_COPYPEN);
    return TRUE;
}

BOOL PaintRgn(HDC h, HRGN rgn) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    // Delegates with the brush selected in the DC, so FillRgn does the checks of the region and
    // the brush.
    return FillRgn(h, rgn, static_cast<HBRUSH>(dc->st.brush));
}

BOOL InvertRgn(HDC h, HRGN rgn) {
    auto dc = GetDC(h);
    auto o = R(rgn);
    if (!dc || !o) return FALSE;
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    int n;
    const pixman_box32_t* b = o->rgn.boxes(&n);
    // The boxes of a pixman region do not overlap, so each pixel is inverted once. A second
    // inversion would bring the old colour back.
    for (int i = 0; i < n; ++i)
        for (int y = b[i].y1; y < b[i].y2; ++y) p.span(dc->sy(y), dc->sx(b[i].x1), dc->sx(b[i].x2), 0, R2_NOT);
    return TRUE;
}

BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH hb, int w, int hh) {
    auto dc = GetDC(h);
    auto o = R(rgn);
    auto br = Get<BrushObj>(hb, Kind::Brush);
    if (!dc || !o || !br || w < 0 || hh < 0) return FALSE;
    // The frame is the region minus the region shrunk by (w, hh).
    Rgn inner = o->rgn;
    Rgn t;
    // Intersecting the copies shifted by -w, 0 and w, and likewise by hh, keeps the pixels that
    // are inside in all of them. With w = hh = 1 a 10 x 10 square shrinks to 8 x 8. The step is at
    // least 1, so a zero width runs once instead of looping forever.
    for (int dx = -w; dx <= w; dx += std::max(1, w)) {
        for (int dy = -hh; dy <= hh; dy += std::max(1, hh)) {
            Rgn s = o->rgn;
            s.translate(dx, dy);
            inner.intersect(s);
        }
    }
    Rgn frame = o->rgn;
    frame.subtract(inner);
    Painter p(*dc);
    if (!p.ok()) return TRUE;
    int n;
    const pixman_box32_t* b = frame.boxes(&n);
    for (int i = 0; i < n; ++i)
        for (int y = b[i].y1; y < b[i].y2; ++y) p.brushSpan(dc->sy(y), dc->sx(b[i].x1), dc->sx(b[i].x2), *br, R2_COPYPEN);
    return TRUE;
}

// ---- clipping -------------------------------------------------------------------------------

int SelectClipRgn(HDC h, HRGN rgn) { return ExtSelectClipRgn(h, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
    auto dc = GetDC(h);
    if (!dc) return ERROR;
    // A null region is accepted only with RGN_COPY, where it removes the clip; the other modes
    // need an operand.
    if (!rgn) {
        if (mode != RGN_COPY) return ERROR;
        dc->st.hasClip = false;
        dc->st.clip = Rgn();
        dc->invalidateClip();
        return dc->clip().complexity() == NULLREGION ? NULLREGION : dc->clip().complexity();
    }
    auto o = R(rgn);
    if (!o) return ERROR;
    Rgn cur;
    // With no clip set, the combination starts from the whole surface, expressed relative to the
    // DC origin: for org (10, 20) and a 100 x 80 surface that is (-10, -20, 90, 60). Without a
    // surface it starts empty.
    if (dc->st.hasClip) {
        cur = dc->st.clip;
    } else if (Surface* s = dc->surface()) {
        cur = Rgn(RECT{-dc->org.x, -dc->org.y, s->width() - dc->org.x, s->height() - dc->org.y});
    }
    Rgn out;
    switch (mode) {
        case RGN_COPY: out = o->rgn; break;
        case RGN_AND: pixman_region32_intersect(out.get(), cur.mut(), o->rgn.mut()); break;
        case RGN_OR: pixman_region32_union(out.get(), cur.mut(), o->rgn.mut()); break;
        case RGN_DIFF: pixman_region32_subtract(out.get(), cur.mut(), o->rgn.mut()); break;
        case RGN_XOR: {
            Rgn u, i;
            pixman_region32_union(u.get(), cur.mut(), o->rgn.mut());
            pixman_region32_intersect(i.get(), cur.mut(), o->rgn.mut());
            pixman_region32_subtract(out.get(), u.get(), i.get());
            break;
        }
        default: return ERROR;
    }
    // Reached only for a known mode, so a failed call keeps the old clip. The cached clip must be
    // invalidated after the state changes and before clip() is asked for the returned complexity.
    dc->st.clip = out;
    dc->st.hasClip = true;
    dc->invalidateClip();
    return dc->clip().complexity();
}

namespace {
// The starting region for the two rectangle functions below, by the same rule as in
// ExtSelectClipRgn, so that both can always subtract from or intersect with something definite.
Rgn CurrentClipDevice(DCObj& dc) {
    if (dc.st.hasClip) return dc.st.clip;
    Surface* s = dc.surface();
    if (!s) return Rgn();
    return Rgn(RECT{-dc.org.x, -dc.org.y, s->width() - dc.org.x, s->height() - dc.org.y});
}
// The corners are ordered in logical units first and mapped afterwards.
RECT DeviceRect(DCObj& dc, int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return RECT{dc.dx(l), dc.dy(t), dc.dx(r), dc.dy(b)};
}
}  // namespace

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
    auto dc = GetDC(h);
    if (!dc) return ERROR;
    Rgn c = CurrentClipDevice(*dc);
    c.subtract(Rgn(DeviceRect(*dc, l, t, r, b)));
    dc->st.clip = c;
    // The flag is set even if the DC had no clip before. From here on an empty st.clip means that
    // nothing is visible, not that clipping is off.
    dc->st.hasClip = true;
    dc->invalidateClip();
    return dc->clip().complexity();
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
    auto dc = GetDC(h);
    if (!dc) return ERROR;
    Rgn c = CurrentClipDevice(*dc);
    c.intersect(Rgn(DeviceRect(*dc, l, t, r, b)));
    dc->st.clip = c;
    dc->st.hasClip = true;
    dc->invalidateClip();
    return dc->clip().complexity();
}

int OffsetClipRgn(HDC h, int dx, int dy) {
    auto dc = GetDC(h);
    if (!dc) return ERROR;
    // The offset is applied as given, without mapping. With no clip set there is nothing to move,
    // and the call merely reports the complexity.
    if (dc->st.hasClip) {
        dc->st.clip.translate(dx, dy);
        dc->invalidateClip();
    }
    return dc->clip().complexity();
}

int GetClipBox(HDC h, LPRECT rc) {
    auto dc = GetDC(h);
    if (!dc || !rc) return ERROR;
    const Rgn& c = dc->clip();
    if (c.empty()) {
        *rc = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    // These extents are in surface coordinates. With org.x 10, vpOrg.x 5 and winOrg.x 2 the offset
    // is 13, so a left edge at 20 is reported as 7.
    auto e = c.extents();
    // Back to logical coordinates.
    int ox = dc->org.x + dc->st.vpOrg.x - dc->st.winOrg.x, oy = dc->org.y + dc->st.vpOrg.y - dc->st.winOrg.y;
    *rc = RECT{e.x1 - ox, e.y1 - oy, e.x2 - ox, e.y2 - oy};
    return c.complexity();
}

int GetClipRgn(HDC h, HRGN rgn) {
    auto dc = GetDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Without a clip region the answer is 0 whatever the region handle (NULL included), as
    // Windows answers; only a region to copy into needs a valid one.
    if (!dc->st.hasClip) return 0;
    auto o = R(rgn);
    if (!o) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Hands out the clip selected by the program, relative to the DC origin, and not the result of
    // dc->clip().
    o->rgn = dc->st.clip;
    return 1;
}

BOOL RectVisible(HDC h, const RECT* rc) {
    auto dc = GetDC(h);
    if (!dc || !rc) return FALSE;
    // An unordered rectangle is ordered first (also after a mirroring mapping).
    RECT s{dc->sx(rc->left), dc->sy(rc->top), dc->sx(rc->right), dc->sy(rc->bottom)};
    if (s.left > s.right) std::swap(s.left, s.right);
    if (s.top > s.bottom) std::swap(s.top, s.bottom);
    Rgn t(s);
    t.intersect(dc->clip());
    return t.empty() ? FALSE : TRUE;
}

BOOL PtVisible(HDC h, int x, int y) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    // clip() is in surface coordinates, so the point has to be mapped before the test.
    return dc->clip().contains(dc->sx(x), dc->sy(y)) ? TRUE : FALSE;
}

}  // namespace win
