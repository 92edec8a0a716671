// Wide and geometric pens: segments as quads through the pixel centres, caps (round, square,
// flat), joins (round, bevel, miter) and user dash arrays in pixels, all gathered into one
// mask so that every pixel is painted once. Also the polygon scan converter.
#include <cmath>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

// Scanline fill sampled at pixel centres. The polygons go into one edge list, so the fill mode
// applies across them together: one inside another can cut a hole. Each polygon closes itself from
// last vertex to first, and one with fewer than three vertices is ignored.
void FillPolygonsFToMask(Mask& m, const std::vector<std::vector<PtF>>& polys, int mode, uint8_t v) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const auto& poly : polys) {
        size_t n = poly.size();
        if (n < 3) continue;
        for (size_t i = 0; i < n; ++i) {
            PtF a = poly[i], b = poly[(i + 1) % n];
            // Horizontal edges never cross a sample row, and dropping them keeps the division by
            // e.y1 - e.y0 below away from zero.
            if (a.y == b.y) continue;
            // The original direction is kept for WINDING before the swap makes y0 the upper end.
            int dir = a.y < b.y ? 1 : -1;
            if (a.y > b.y) std::swap(a, b);
            edges.push_back({a.x, a.y, b.x, b.y, dir});
            minY = std::min(minY, a.y);
            maxY = std::max(maxY, b.y);
        }
    }
    if (edges.empty()) return;
    int yStart = std::max(m.y0, static_cast<int>(std::floor(minY - 0.5)));
    int yEnd = std::min(m.y0 + m.h, static_cast<int>(std::ceil(maxY + 0.5)));
    std::vector<std::pair<double, int>> xs;
    for (int y = yStart; y < yEnd; ++y) {
        double yc = y + 0.5;
        xs.clear();
        for (const auto& e : edges) {
            // Half-open in y: a vertex exactly on a sample row, where one edge ends and the next
            // begins, counts once, which keeps crossings paired.
            if (yc < e.y0 || yc >= e.y1) continue;
            double x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            xs.push_back({x, e.dir});
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // WINDING sums edge directions, the other mode counts crossings. Two overlapping
            // squares drawn the same way give 1, 2, 1 and fill throughout; counted by parity, the
            // overlap is 2 and stays empty.
            wind += mode == WINDING ? xs[i].second : 1;
            bool inside = mode == WINDING ? wind != 0 : (wind % 2) != 0;
            if (!inside) continue;
            // Pixels whose centre x + 0.5 lies in [xa, xb).
            double xa = xs[i].first, xb = xs[i + 1].first;
            // Example: xa = 2.5 and xb = 8.5 give 2 and 8, so pixels 2 to 7. Shapes sharing an
            // edge therefore neither overlap nor leave a gap.
            double fa = std::ceil(xa - 0.5), fb = std::ceil(xb - 0.5);
            if (fb <= fa) continue;
            // Limits the span to one pixel beyond the mask. A span wholly to one side reaches
            // setSpan with b < a.
            int a = static_cast<int>(std::max<double>(fa, m.x0 - 1));
            int b = static_cast<int>(std::min<double>(fb, m.x0 + m.w + 1));
            m.setSpan(y, a, b, v, v == 1);
        }
    }
}

// Vertices are taken as pixel corners, without the half-pixel shift WidePolylineToMask adds: a
// square from 0,0 to 3,3 fills pixels 0 to 2 both ways.
void FillPolygonsToMask(Mask& m, const std::vector<std::vector<POINT>>& polys, int mode, uint8_t v) {
    std::vector<std::vector<PtF>> f;
    for (const auto& p : polys) {
        std::vector<PtF> q;
        for (const auto& pt : p) q.push_back({static_cast<double>(pt.x), static_cast<double>(pt.y)});
        f.push_back(std::move(q));
    }
    FillPolygonsFToMask(m, f, mode, v);
}

namespace {

void Disk(Mask& m, double cx, double cy, double r) {
    int y0 = static_cast<int>(std::floor(cy - r)), y1 = static_cast<int>(std::ceil(cy + r));
    for (int y = std::max(y0, m.y0); y <= y1 && y < m.y0 + m.h; ++y) {
        double dy = y + 0.5 - cy;
        double d = r * r - dy * dy;
        if (d < 0) continue;
        double hw = std::sqrt(d);
        // Both ends of the chord are inclusive, unlike the polygon fill. With cx = 5.5 and hw =
        // 1.5, a is 4 and b is 7, so pixels 4 to 6.
        int a = static_cast<int>(std::ceil(cx - hw - 0.5));
        int b = static_cast<int>(std::floor(cx + hw - 0.5)) + 1;
        m.setSpan(y, a, b, 2, false);
    }
}

// One stroke piece from a to b (pixel centres) with the pen's half width and caps.
void Piece(Mask& m, PtF a, PtF b, double hw, int cap, bool capStart, bool capEnd) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = std::sqrt(dx * dx + dy * dy);
    // Without a length there is no direction, so the cap alone is drawn: a disk, an axis-aligned
    // square, or nothing for a flat cap. capStart and capEnd play no part here.
    if (len < 1e-9) {
        if (cap == PS_ENDCAP_ROUND) Disk(m, a.x, a.y, hw);
        else if (cap == PS_ENDCAP_SQUARE)
            FillPolygonsFToMask(m, {{{a.x - hw, a.y - hw}, {a.x + hw, a.y - hw}, {a.x + hw, a.y + hw}, {a.x - hw, a.y + hw}}},
                                WINDING, 2);
        return;
    }
    double ux = dx / len, uy = dy / len;
    // Square caps lengthen the segment itself, so this must come before the quad is built from a
    // and b.
    if (cap == PS_ENDCAP_SQUARE) {
        if (capStart) {
            a.x -= ux * hw;
            a.y -= uy * hw;
        }
        if (capEnd) {
            b.x += ux * hw;
            b.y += uy * hw;
        }
    }
    // The normal scaled to half the width. From 2.5,5.5 to 8.5,5.5 with hw = 1.5 it is 0,1.5, and
    // the quad covers rows 4 to 6.
    double nx = -uy * hw, ny = ux * hw;
    FillPolygonsFToMask(m, {{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}},
                        WINDING, 2);
    if (cap == PS_ENDCAP_ROUND) {
        if (capStart) Disk(m, a.x, a.y, hw);
        if (capEnd) Disk(m, b.x, b.y, hw);
    }
}

}  // namespace

void WidePolylineToMask(Mask& m, const std::vector<POINT>& ptsIn, const PenObj& pen, bool closed,
                        bool /*opaqueGaps*/) {
    std::vector<PtF> pts;
    for (const auto& p : ptsIn) {
        PtF q{p.x + 0.5, p.y + 0.5};
        // Repeated points would make zero-length segments, and the join code divides by segment
        // length. The closing duplicate is removed below for the same reason.
        if (!pts.empty() && pts.back().x == q.x && pts.back().y == q.y) continue;
        pts.push_back(q);
    }
    if (closed && pts.size() > 2 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
    double hw = std::max(1, pen.width) / 2.0;
    // Pens without ext get round caps and joins, whatever their other fields hold.
    int cap = pen.ext ? pen.endcap : PS_ENDCAP_ROUND;
    int join = pen.ext ? pen.join : PS_JOIN_ROUND;
    if (pts.size() == 1) {
        Piece(m, pts[0], pts[0], hw, cap, true, true);
        return;
    }
    std::vector<std::pair<PtF, PtF>> segs;
    for (size_t i = 0; i + 1 < pts.size(); ++i) segs.push_back({pts[i], pts[i + 1]});
    // With only two points the closing segment would merely retrace the first.
    if (closed && pts.size() > 2) segs.push_back({pts.back(), pts.front()});
    const std::vector<uint32_t>* pat = pen.style == PS_USERSTYLE && !pen.user.empty() ? &pen.user : nullptr;
    // Lengths alternate on and off, starting with on, and are not scaled by the pen width. They
    // are static because pat points at them.
    static const std::vector<uint32_t> kDash = {18, 6}, kDot = {3, 3}, kDashDot = {9, 6, 3, 6},
                                       kDashDotDot = {9, 3, 3, 3, 3, 3};
    if (!pat && pen.geometric) {
        switch (pen.style) {
            case PS_DASH: pat = &kDash; break;
            case PS_DOT: pat = &kDot; break;
            case PS_DASHDOT: pat = &kDashDot; break;
            case PS_DASHDOTDOT: pat = &kDashDotDot; break;
            default: break;
        }
    }
    if (!pat) {
        for (size_t i = 0; i < segs.size(); ++i) {
            // Caps belong only to the two ends of an open path; the joins below cover the corners.
            bool first = i == 0 && !closed, last = i + 1 == segs.size() && !closed;
            Piece(m, segs[i].first, segs[i].second, hw, cap, first, last);
        }
        // Joins at the interior points.
        size_t nj = closed ? segs.size() : segs.size() - 1;
        for (size_t j = 0; j < nj; ++j) {
            const auto& s0 = segs[j];
            // The modulo pairs the last segment of a closed path with the first.
            const auto& s1 = segs[(j + 1) % segs.size()];
            PtF c = s0.second;
            if (join == PS_JOIN_ROUND) {
                Disk(m, c.x, c.y, hw);
                continue;
            }
            auto nrm = [&](PtF a, PtF b) {
                double dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
                return PtF{-dy / l * hw, dx / l * hw};
            };
            PtF n0 = nrm(s0.first, s0.second), n1 = nrm(s1.first, s1.second);
            // One wedge on each side of the corner, so the turn direction need not be worked out:
            // the outer one fills the notch, the inner one falls on the stroke.
            std::vector<PtF> tri1 = {c, {c.x + n0.x, c.y + n0.y}, {c.x + n1.x, c.y + n1.y}};
            std::vector<PtF> tri2 = {c, {c.x - n0.x, c.y - n0.y}, {c.x - n1.x, c.y - n1.y}};
            FillPolygonsFToMask(m, {tri1}, WINDING, 2);
            FillPolygonsFToMask(m, {tri2}, WINDING, 2);
            if (join == PS_JOIN_MITER) {
                // Extend the outer corner to the intersection of the offset edges (limit 10).
                for (int sgn : {1, -1}) {
                    PtF a0{s0.first.x + sgn * n0.x, s0.first.y + sgn * n0.y}, a1{c.x + sgn * n0.x, c.y + sgn * n0.y};
                    PtF b0{c.x + sgn * n1.x, c.y + sgn * n1.y}, b1{s1.second.x + sgn * n1.x, s1.second.y + sgn * n1.y};
                    double d1x = a1.x - a0.x, d1y = a1.y - a0.y, d2x = b1.x - b0.x, d2y = b1.y - b0.y;
                    double den = d1x * d2y - d1y * d2x;
                    // Parallel offset edges have no single intersection; the bevel already drawn
                    // stands.
                    if (std::fabs(den) < 1e-9) continue;
                    // Example: 0,0 to 10,0 to 10,10 with hw = 2. On the outer side den = 100 and t
                    // = 1.2, so the tip is 12,-2.
                    double t = ((b0.x - a0.x) * d2y - (b0.y - a0.y) * d2x) / den;
                    PtF ip{a0.x + t * d1x, a0.y + t * d1y};
                    double ddx = ip.x - c.x, ddy = ip.y - c.y;
                    // A tip farther than 10 half widths from the corner is dropped, leaving the
                    // bevel.
                    if (ddx * ddx + ddy * ddy > 100 * hw * hw) continue;
                    FillPolygonsFToMask(m, {{c, a1, ip, b0}}, WINDING, 2);
                }
            }
        }
        return;
    }
    // Dashed: walk the path, emitting the "on" pieces, each with its own caps.
    uint64_t period = 0;
    for (uint32_t v : *pat) period += v;
    double pos = 0;
    // pos carries the pattern across corners. With {18, 6} and a first segment of 40, dashes cover
    // 0 to 18 and 24 to 40; the next segment starts at phase 16 with 2 still on. No joins are
    // drawn: a dash crossing a corner becomes two pieces, each with caps.
    for (const auto& sg : segs) {
        double dx = sg.second.x - sg.first.x, dy = sg.second.y - sg.first.y;
        double len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-9) continue;
        double ux = dx / len, uy = dy / len;
        double t = 0;
        while (t < len) {
            double p = std::fmod(pos + t, static_cast<double>(period));
            size_t idx = 0;
            double acc = 0;
            while (idx < pat->size() && p >= acc + (*pat)[idx]) acc += (*pat)[idx++];
            if (idx >= pat->size()) idx = pat->size() - 1;
            double remain = acc + (*pat)[idx] - p;
            // The minimum step keeps the loop moving when rounding leaves nothing of the current
            // entry.
            double e = std::min(len, t + std::max(remain, 1e-6));
            if (idx % 2 == 0) {
                PtF a{sg.first.x + ux * t, sg.first.y + uy * t}, b{sg.first.x + ux * e, sg.first.y + uy * e};
                // Round and square caps reach hw into the gaps, so with hw = 3 square caps close a
                // gap of 6.
                Piece(m, a, b, hw, cap, true, true);
            }
            t = e;
        }
        pos += len;
    }
}

}  // namespace plat::gdi
