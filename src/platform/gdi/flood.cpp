// ExtFloodFill and FloodFill: 4-connected fill with the current brush, within the clip.
#include "gdi/gdi_internal.h"

using namespace win;
using namespace plat::gdi;

namespace win {

// Fills by horizontal runs: each popped seed is stretched left and right as far as it can go, then
// the rows above and below supply new seeds. Fails when the start lies outside the clip or is not
// fillable itself.
BOOL ExtFloodFill(HDC h, int x, int y, COLORREF c, UINT type) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    Painter p(*dc);
    int X = dc->sx(x), Y = dc->sy(y);
    if (!p.ok() || !p.visible(X, Y)) return FALSE;
    Surface& s = p.surf();
    // Compare in the surface's own terms (a monochrome surface holds palette colours).
    uint32_t key = PixelOf(c);
    if (s.bpp() == 1) key = s.palette[s.monoIndex(key)];
    // FLOODFILLSURFACE spreads over pixels equal to the key; any other type spreads until it meets
    // the key as a border.
    auto fillable = [&](int px, int py) {
        uint32_t v = s.get(px, py);
        return type == FLOODFILLSURFACE ? v == key : v != key;
    };
    if (!fillable(X, Y)) return FALSE;
    auto br = CurrentBrush(*dc);
    const auto& e = p.extents();
    int w = e.x2 - e.x1, hh = e.y2 - e.y1;
    // One mark per pixel of the extents, indexed relative to their top left corner.
    std::vector<uint8_t> seen(static_cast<size_t>(w) * hh, 0);
    auto idx = [&](int px, int py) { return static_cast<size_t>(py - e.y1) * w + (px - e.x1); };
    std::vector<std::pair<int, int>> stack{{X, Y}};
    std::vector<std::pair<int, int>> spans;  // painted after the search, so the brush cannot confuse it
    std::vector<int> spanY;
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        // A pixel can be pushed several times before its run is handled, so the mark is tested
        // again here.
        if (seen[idx(sx, sy)] || !fillable(sx, sy)) continue;
        int a = sx, b = sx;
        while (a - 1 >= e.x1 && p.visible(a - 1, sy) && !seen[idx(a - 1, sy)] && fillable(a - 1, sy)) --a;
        while (b + 1 < e.x2 && p.visible(b + 1, sy) && !seen[idx(b + 1, sy)] && fillable(b + 1, sy)) ++b;
        for (int i = a; i <= b; ++i) seen[idx(i, sy)] = 1;
        // The end is exclusive: pixels 3 to 7 are stored as 3 and 8.
        spans.push_back({a, b + 1});
        spanY.push_back(sy);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < e.y1 || ny >= e.y2) continue;
            for (int i = a; i <= b; ++i)
                if (p.visible(i, ny) && !seen[idx(i, ny)] && fillable(i, ny)) stack.push_back({i, ny});
        }
    }
    for (size_t i = 0; i < spans.size(); ++i) p.brushSpan(spanY[i], spans[i].first, spans[i].second, *br, R2_COPYPEN);
    return TRUE;
}

BOOL FloodFill(HDC h, int x, int y, COLORREF border) { return ExtFloodFill(h, x, y, border, FLOODFILLBORDER); }

}  // namespace win
