// Text output and measurement: GBK decoded per call (an invalid byte draws the replacement
// glyph), TextOut/ExtTextOut with alignment, OPAQUE cells, ETO_OPAQUE/ETO_CLIPPED,
// underline and strike-out, escapement rotation about the reference point, grey or mono
// glyphs blended in the text colour; extents, metrics and the font family list.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gdi/gdi_internal.h"
#include "kernel/text_gbk.h"

using namespace win;

namespace plat::gdi {

std::vector<TextChar> DecodeGbk(const char* s, int n) {
    std::vector<TextChar> out;
    if (!s || n <= 0) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0, len = static_cast<size_t>(n);
    out.reserve(len);
    while (i < len) {
        if (p[i] - 1u < 0x7Fu) {  // ASCII stands for itself
            out.push_back({p[i], 1});
            ++i;
            continue;
        }
        char32_t cp = 0;
        int used = plat::GbkDecodeChar(p + i, len - i, &cp);
        if (used <= 0) {  // an embedded NUL
            used = 1;
            cp = 0;
        }
        if (cp == 0xFFFFFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        out.push_back({cp, used});
        i += static_cast<size_t>(used);
    }
    return out;
}

std::vector<TextChar> DecodeUtf16(const WCHAR* s, int n) {
    std::vector<TextChar> out;
    if (!s || n <= 0) return out;
    for (int i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            out.push_back({c, 2});
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        out.push_back({c, 1});
    }
    return out;
}

int TextWidth(DCObj& dc, const std::vector<TextChar>& chars, size_t from, size_t to) {
    IFontInstance& f = CurrentFont(dc)->instance();
    int w = 0;
    for (size_t i = from; i < to && i < chars.size(); ++i) w += f.advance(chars[i].cp) + dc.st.charExtra;
    return w;
}

namespace {

inline uint32_t Blend(uint32_t d, uint32_t c, uint32_t a) {
    if (a >= 255) return c;
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        uint32_t dv = (d >> s) & 0xFF, cv = (c >> s) & 0xFF;
        out |= ((cv * a + dv * (255 - a) + 127) / 255) << s;
    }
    return out;
}

// Blend() for any coverage with the red and blue channels side by side in one word:
// (v + 127) / 255 is exactly (x + 1 + (x >> 8)) >> 8 with x = v + 127 for every v here.
inline uint32_t BlendFast(uint32_t d, uint32_t c, uint32_t a) {
    uint32_t na = 255 - a;
    uint32_t rb = (c & 0xFF00FF) * a + (d & 0xFF00FF) * na + 0x7F007F;
    uint32_t g = (c & 0xFF00) * a + (d & 0xFF00) * na + 0x7F00;
    rb = ((rb + 0x10001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    g = ((g + 0x100 + ((g >> 8) & 0xFF00)) >> 8) & 0xFF00;
    return rb | g;
}

// A coverage image placed in the text cell (cell coordinates, already cut to the cell).
struct Placed {
    const uint8_t* src;  // coverage of the top-left pixel of the box
    int pitch;
    int x0, y0, x1, y1;
};

// Where the cell pixels land and what limits them, in surface coordinates.
struct TextTarget {
    Surface* s;
    const pixman_box32_t* boxes;
    int nboxes;
    RECT clipR;
    int cx, cy;  // surface position of cell pixel (0, 0)
};

// Calls fn(sx0, sy0, sx1, sy1) for each visible part of cell box [x0, x1) x [y0, y1).
template <class F>
void ForVisible(const TextTarget& t, int x0, int y0, int x1, int y1, F&& fn) {
    int l = std::max(x0 + t.cx, static_cast<int>(t.clipR.left)), r = std::min(x1 + t.cx, static_cast<int>(t.clipR.right));
    int u = std::max(y0 + t.cy, static_cast<int>(t.clipR.top)), b = std::min(y1 + t.cy, static_cast<int>(t.clipR.bottom));
    if (l >= r || u >= b) return;
    for (int i = 0; i < t.nboxes; ++i) {
        const pixman_box32_t& bx = t.boxes[i];
        int L = std::max(l, bx.x1), R = std::min(r, bx.x2), U = std::max(u, bx.y1), B = std::min(b, bx.y2);
        if (L < R && U < B) fn(L, U, R, B);
    }
}

#ifdef __SSE2__
// Four pixels dv under coverages cov (one byte each) blended towards the text colour c16:
// every channel in a 16-bit lane, the same arithmetic as BlendFast. Pixels without coverage
// keep all four bytes; the others get X = 0.
inline __m128i Blend4(__m128i dv, int cov, __m128i c16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127), k1 = _mm_set1_epi16(1);
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    __m128i a8 = _mm_cvtsi32_si128(cov);
    a8 = _mm_unpacklo_epi8(a8, a8);
    a8 = _mm_unpacklo_epi16(a8, a8);  // each pixel's coverage in its four bytes
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        __m128i A = h ? _mm_unpackhi_epi8(a8, zero) : _mm_unpacklo_epi8(a8, zero);
        __m128i D = h ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
        __m128i T = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, A), _mm_mullo_epi16(D, _mm_sub_epi16(k255, A))), k127);
        half[h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(T, k1), _mm_srli_epi16(T, 8)), 8);
    }
    __m128i o = _mm_and_si128(_mm_packus_epi16(half[0], half[1]), rgb);
    __m128i keep = _mm_cmpeq_epi32(a8, zero);
    return _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, o));
}
#endif

// One row of coverage onto n pixels: opaque text takes lut[a] (the background already
// painted), transparent text blends with what is there.
inline void BlendRow(uint32_t* d, const uint8_t* a, int n, bool opaque, const uint32_t* lut, uint32_t txPx) {
    if (opaque) {
        for (int i = 0; i < n; ++i)
            if (a[i]) d[i] = lut[a[i]];
        return;
    }
#ifdef __SSE2__
    const __m128i c16 = _mm_set_epi16(0, static_cast<short>((txPx >> 16) & 0xFF), static_cast<short>((txPx >> 8) & 0xFF),
                                      static_cast<short>(txPx & 0xFF), 0, static_cast<short>((txPx >> 16) & 0xFF),
                                      static_cast<short>((txPx >> 8) & 0xFF), static_cast<short>(txPx & 0xFF));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int cov;
        std::memcpy(&cov, a + i, 4);
        if (cov == 0) continue;
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Blend4(dv, cov, c16));
    }
    // The last one to three pixels through the same lanes, loaded and stored in place.
    switch (n - i) {
        case 1:
            if (a[i]) d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(Blend4(_mm_cvtsi32_si128(static_cast<int>(d[i])), a[i], c16)));
            break;
        case 2: {
            const int cov = a[i] | a[i + 1] << 8;
            if (!cov) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i),
                             Blend4(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)), cov, c16));
            break;
        }
        case 3: {
            const int cov = a[i] | a[i + 1] << 8 | a[i + 2] << 16;
            if (!cov) break;
            const __m128i dv = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)),
                                                  _mm_cvtsi32_si128(static_cast<int>(d[i + 2])));
            const __m128i r = Blend4(dv, cov, c16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), r);
            d[i + 2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 8)));
            break;
        }
        default: break;
    }
#else
    for (int i = 0; i < n; ++i) {
        uint32_t v = a[i], dv = d[i];
        uint32_t b = BlendFast(dv & 0xFFFFFF, txPx, v);
        d[i] = v ? b : dv;
    }
#endif
}

// Draws one placed coverage image into a 32 bpp surface.
void BlitCoverage(const TextTarget& t, const Placed& pl, bool opaque, const uint32_t* lut, uint32_t txPx) {
    ForVisible(t, pl.x0, pl.y0, pl.x1, pl.y1, [&](int L, int U, int R, int B) {
        const int gx = L - t.cx - pl.x0;
        for (int y = U; y < B; ++y) {
            const uint8_t* a = pl.src + static_cast<ptrdiff_t>(y - t.cy - pl.y0) * pl.pitch + gx;
            BlendRow(reinterpret_cast<uint32_t*>(t.s->row(y)) + L, a, R - L, opaque, lut, txPx);
        }
    });
}

// Draws columns [l, r) that boxes p and q share, each pixel with the larger coverage.
void BlitStrip(const TextTarget& t, const Placed& p, const Placed& q, int l, int r, bool opaque, const uint32_t* lut,
               uint32_t txPx) {
    ForVisible(t, l, std::min(p.y0, q.y0), r, std::max(p.y1, q.y1), [&](int L, int U, int R, int B) {
        uint8_t cov[64];
        for (int y = U; y < B; ++y) {
            const int cy = y - t.cy;
            const uint8_t* a = cy >= p.y0 && cy < p.y1 ? p.src + static_cast<ptrdiff_t>(cy - p.y0) * p.pitch + (L - t.cx - p.x0) : nullptr;
            const uint8_t* b = cy >= q.y0 && cy < q.y1 ? q.src + static_cast<ptrdiff_t>(cy - q.y0) * q.pitch + (L - t.cx - q.x0) : nullptr;
            uint32_t* d = reinterpret_cast<uint32_t*>(t.s->row(y)) + L;
            for (int x0 = 0; x0 < R - L; x0 += 64) {
                const int n = std::min(64, R - L - x0);
                for (int i = 0; i < n; ++i) cov[i] = std::max(a ? a[x0 + i] : uint8_t{0}, b ? b[x0 + i] : uint8_t{0});
                BlendRow(d + x0, cov, n, opaque, lut, txPx);
            }
        }
    });
}

// True when boxes placed[from, to) only overlap their neighbours, left to right: each box
// starts and ends after the one before it, and no box reaches the one after next.
bool Chained(const std::vector<Placed>& placed, size_t from, size_t to) {
    for (size_t k = from + 1; k < to; ++k) {
        if (placed[k].x0 < placed[k - 1].x0 || placed[k].x1 < placed[k - 1].x1) return false;
        if (k >= from + 2 && placed[k].x0 < placed[k - 2].x1) return false;
    }
    return true;
}

// Unrotated text into a 32 bpp surface straight from the glyph cache: each glyph is cut to
// the cell's height and the clip once and blended a row at a time; glyphs whose boxes overlap
// are merged into one coverage image first (the larger coverage wins, as in one mask).
// Returns false, having drawn nothing, when the layout does not suit (glyphs out of order, or
// ink outside an opaque cell).
bool DrawUnrotated32(IFontInstance& f, const FontMetrics& m, const std::vector<TextChar>& chars,
                     const std::vector<int>& adv, int mw, int mh, const TextTarget& t, bool opaque, uint32_t bkPx,
                     uint32_t txPx) {
    thread_local std::vector<Placed> placed;
    thread_local std::vector<uint8_t> merged;
    placed.clear();
    int pen = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp >= 0x20 || chars[i].cp == 0xFFFD) {
            const GlyphImage& g = f.glyph(chars[i].cp);
            int x0 = pen + g.left, y0 = m.ascent - g.top;
            // Ink reaching past the cell's left or right edge is drawn, as ExtTextOut draws it
            // (a letter wider than its advance at the end of the text keeps its last stroke);
            // only the cell's top and bottom cut it.
            int cx0 = x0, cy0 = std::max(y0, 0);
            int cx1 = x0 + g.width, cy1 = std::min(y0 + g.height, mh);
            // An opaque cell fills only itself: ink outside it is left to the general path.
            if (opaque && g.width > 0 && (cx0 < 0 || cx1 > mw)) return false;
            if (cx0 < cx1 && cy0 < cy1 && g.width > 0) {
                const uint8_t* src = g.alpha.data() + static_cast<size_t>(cy0 - y0) * g.width + (cx0 - x0);
                placed.push_back({src, g.width, cx0, cy0, cx1, cy1});
            }
        }
        pen += adv[i];
    }
    // Clusters of boxes overlapping along x, in order; any box left of an earlier cluster
    // sends the call back to the general path.
    struct Cluster {
        size_t from, to;
        int x0, y0, x1, y1;
    };
    thread_local std::vector<Cluster> clusters;
    clusters.clear();
    int doneRight = INT_MIN;
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& pl = placed[i];
        if (!clusters.empty() && pl.x0 < clusters.back().x1) {
            Cluster& c = clusters.back();
            c.to = i + 1;
            c.x0 = std::min(c.x0, pl.x0);
            c.y0 = std::min(c.y0, pl.y0);
            c.x1 = std::max(c.x1, pl.x1);
            c.y1 = std::max(c.y1, pl.y1);
            if (c.x0 < doneRight) return false;
            continue;
        }
        if (!clusters.empty()) doneRight = std::max(doneRight, clusters.back().x1);
        if (pl.x0 < doneRight) return false;
        clusters.push_back({i, i + 1, pl.x0, pl.y0, pl.x1, pl.y1});
    }
    uint32_t lut[256];
    if (opaque) {
        for (uint32_t a = 0; a < 256; ++a) lut[a] = Blend(bkPx, txPx, a) & 0xFFFFFF;
        // The whole cell in the background colour, then the ink over it.
        const uint32_t bk = bkPx & 0xFFFFFF;
        ForVisible(t, 0, 0, mw, mh, [&](int L, int U, int R, int B) {
            for (int y = U; y < B; ++y) {
                uint32_t* d = reinterpret_cast<uint32_t*>(t.s->row(y));
                Fill32(d + L, static_cast<size_t>(R - L), bk);
            }
        });
    }
    txPx &= 0xFFFFFF;
    for (const Cluster& c : clusters) {
        if (c.to - c.from == 1) {
            BlitCoverage(t, placed[c.from], opaque, lut, txPx);
            continue;
        }
        if (Chained(placed, c.from, c.to)) {
            // Each glyph without the columns it shares with a neighbour, then each shared strip
            // with the larger coverage of the two.
            for (size_t k = c.from; k < c.to; ++k) {
                const Placed& pl = placed[k];
                int l = k > c.from ? std::max(pl.x0, placed[k - 1].x1) : pl.x0;
                int r = k + 1 < c.to ? std::min(pl.x1, placed[k + 1].x0) : pl.x1;
                if (l < r) BlitCoverage(t, Placed{pl.src + (l - pl.x0), pl.pitch, l, pl.y0, r, pl.y1}, opaque, lut, txPx);
                if (k + 1 == c.to) break;
                const Placed& nx = placed[k + 1];
                int sl = nx.x0, sr = pl.x1;
                if (sl >= sr) continue;
                BlitStrip(t, pl, nx, sl, sr, opaque, lut, txPx);
            }
            continue;
        }
        const int w = c.x1 - c.x0, h = c.y1 - c.y0;
        merged.assign(static_cast<size_t>(w) * h, 0);
        for (size_t k = c.from; k < c.to; ++k) {
            const Placed& pl = placed[k];
            for (int y = pl.y0; y < pl.y1; ++y) {
                const uint8_t* a = pl.src + static_cast<ptrdiff_t>(y - pl.y0) * pl.pitch;
                uint8_t* d = merged.data() + static_cast<size_t>(y - c.y0) * w + (pl.x0 - c.x0);
                for (int x = 0; x < pl.x1 - pl.x0; ++x) d[x] = std::max(d[x], a[x]);
            }
        }
        BlitCoverage(t, Placed{merged.data(), w, c.x0, c.y0, c.x1, c.y1}, opaque, lut, txPx);
    }
    return true;
}

}  // namespace

namespace {
std::atomic<bool> g_textFastPath{true};
}  // namespace

void SetTextFastPath(bool on) { g_textFastPath.store(on); }

bool DrawChars(DCObj& dc, int x, int y, UINT options, const RECT* rc, const std::vector<TextChar>& chars,
               const INT* dx, std::string_view gbk) {
    auto font = CurrentFont(dc);
    IFontInstance& f = font->instance();
    const FontMetrics& m = f.metrics();
    int height = m.ascent + m.descent;
    thread_local std::vector<int> adv;
    adv.resize(chars.size());
    int W = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        adv[i] = dx ? dx[i] : f.advance(chars[i].cp) + dc.st.charExtra;
        W += adv[i];
    }
    UINT align = dc.st.align;
    bool updateCp = (align & TA_UPDATECP) != 0;
    if (updateCp) {
        x = dc.st.cur.x;
        y = dc.st.cur.y;
    }
    if (Recording(dc)) {
        GdiRecord r{};
        r.op = GdiRecord::Text;
        r.text = std::string(gbk);
        r.color = dc.st.text;
        r.rect = RECT{x, y, x + W, y + height};
        r.what = "TextOut";
        Record(dc, std::move(r));
    }
    Painter p(dc);
    if (!p.ok()) return true;
    Surface& s = p.surf();
    // Extra clip of ETO_CLIPPED, in surface coordinates.
    RECT clipR{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    if (rc && (options & ETO_CLIPPED))
        clipR = RECT{dc.sx(std::min(rc->left, rc->right)), dc.sy(std::min(rc->top, rc->bottom)),
                     dc.sx(std::max(rc->left, rc->right)), dc.sy(std::max(rc->top, rc->bottom))};
    auto inClip = [&](int X, int Y) {
        return X >= clipR.left && X < clipR.right && Y >= clipR.top && Y < clipR.bottom && p.visible(X, Y);
    };
    uint32_t bkPx = PixelOf(dc.st.bk), txPx = PixelOf(dc.st.text);
    if (rc && (options & ETO_OPAQUE)) {
        RECT o{dc.sx(std::min(rc->left, rc->right)), dc.sy(std::min(rc->top, rc->bottom)),
               dc.sx(std::max(rc->left, rc->right)), dc.sy(std::max(rc->top, rc->bottom))};
        p.fill(o.left, o.top, o.right, o.bottom, bkPx, R2_COPYPEN);
    }
    // Text-space cell: origin at the reference point, x along the text, y down.
    int ox = 0, oy = 0;
    UINT h = align & (TA_CENTER | TA_RIGHT);
    if (h == TA_CENTER) ox = -W / 2;
    else if (h == TA_RIGHT) ox = -W;
    UINT v = align & TA_BASELINE;
    if (v == TA_BASELINE) oy = -m.ascent;
    else if (v == TA_BOTTOM) oy = -height;
    if (updateCp) {
        if (h == TA_RIGHT) dc.st.cur.x = x - W;
        else if (h != TA_CENTER) dc.st.cur.x = x + W;
    }
    // The text as a coverage mask over the cell.
    int mw = std::max(W, 0), mh = height;
    if (mw <= 0 || mh <= 0) return true;
    if (static_cast<int64_t>(mw) * mh > (int64_t{1} << 26)) return false;
    const LOGFONTA& lf = font->lf;
    bool opaque = dc.st.bkMode == OPAQUE;
    int X = dc.sx(x), Y = dc.sy(y);
    int esc = lf.lfEscapement % 3600;
    if (esc == 0 && s.bpp() == 32 && !lf.lfUnderline && !lf.lfStrikeOut && g_textFastPath.load(std::memory_order_relaxed)) {
        TextTarget t{&s, nullptr, 0, clipR, X + ox, Y + oy};
        t.boxes = p.boxes(&t.nboxes);
        if (DrawUnrotated32(f, m, chars, adv, mw, mh, t, opaque, bkPx, txPx)) return true;
    }
    // Unrotated, the mask also holds the ink left and right of the cell (columns inkL to 0
    // and mw to inkR), which is drawn without background.
    int inkL = 0, inkR = mw;
    if (esc == 0) {
        int at = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp >= 0x20 || chars[i].cp == 0xFFFD) {
                const GlyphImage& g = f.glyph(chars[i].cp);
                if (g.width > 0) {
                    inkL = std::min(inkL, at + g.left);
                    inkR = std::max(inkR, at + g.left + g.width);
                }
            }
            at += adv[i];
        }
    }
    const int maskW = inkR - inkL;
    if (static_cast<int64_t>(maskW) * mh > (int64_t{1} << 26)) return false;
    std::vector<uint8_t> mask(static_cast<size_t>(maskW) * mh, 0);
    int pen = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp >= 0x20 || chars[i].cp == 0xFFFD) {
            const GlyphImage& g = f.glyph(chars[i].cp);
            for (int gy = 0; gy < g.height; ++gy) {
                int ty = m.ascent - g.top + gy;
                if (ty < 0 || ty >= mh) continue;
                for (int gx = 0; gx < g.width; ++gx) {
                    int tx = pen + g.left + gx - inkL;
                    if (tx < 0 || tx >= maskW) continue;
                    uint8_t a = g.alpha[static_cast<size_t>(gy) * g.width + gx];
                    uint8_t& d = mask[static_cast<size_t>(ty) * maskW + tx];
                    if (a > d) d = a;
                }
            }
        }
        pen += adv[i];
    }
    auto hline = [&](int ty, int thick) {
        for (int t = 0; t < thick; ++t)
            if (ty + t >= 0 && ty + t < mh)
                std::memset(&mask[static_cast<size_t>(ty + t) * maskW - inkL], 255, static_cast<size_t>(mw));
    };
    if (lf.lfUnderline) hline(m.ascent + m.underlinePos - m.underlineThickness / 2, m.underlineThickness);
    if (lf.lfStrikeOut) hline(m.ascent - m.strikePos, m.underlineThickness);
    if (esc == 0) {
        for (int ty = 0; ty < mh; ++ty)
            for (int tx = 0; tx < maskW; ++tx) {
                const int cellX = tx + inkL;
                int px = X + ox + cellX, py = Y + oy + ty;
                if (!inClip(px, py)) continue;
                uint8_t a = mask[static_cast<size_t>(ty) * maskW + tx];
                if (opaque && cellX >= 0 && cellX < mw) s.put(px, py, Blend(bkPx, txPx, a));
                else if (a) s.put(px, py, Blend(s.get(px, py), txPx, a));
            }
        return true;
    }
    // Rotated: map each device pixel of the turned cell back into text space.
    double th = esc * M_PI / 1800.0, c = std::cos(th), sn = std::sin(th);
    double cx[4] = {double(ox), double(ox + mw), double(ox), double(ox + mw)};
    double cy[4] = {double(oy), double(oy), double(oy + mh), double(oy + mh)};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        double dxp = cx[i] * c + cy[i] * sn, dyp = -cx[i] * sn + cy[i] * c;
        minX = std::min(minX, dxp);
        maxX = std::max(maxX, dxp);
        minY = std::min(minY, dyp);
        maxY = std::max(maxY, dyp);
    }
    for (int py = static_cast<int>(std::floor(minY)); py <= static_cast<int>(std::ceil(maxY)); ++py)
        for (int px = static_cast<int>(std::floor(minX)); px <= static_cast<int>(std::ceil(maxX)); ++px) {
            double fx = px + 0.5, fy = py + 0.5;
            double tx = fx * c - fy * sn, ty = fx * sn + fy * c;  // inverse rotation
            int ix = static_cast<int>(std::floor(tx)) - ox, iy = static_cast<int>(std::floor(ty)) - oy;
            if (ix < 0 || iy < 0 || ix >= mw || iy >= mh) continue;
            int DX = X + px, DY = Y + py;
            if (!inClip(DX, DY)) continue;
            uint8_t a = mask[static_cast<size_t>(iy) * mw + ix];
            if (opaque) s.put(DX, DY, Blend(bkPx, txPx, a));
            else if (a) s.put(DX, DY, Blend(s.get(DX, DY), txPx, a));
        }
    return true;
}

namespace {

// Per-character advances from a per-byte dx array (a double-byte character takes both).
std::vector<INT> CharDx(const std::vector<TextChar>& chars, const INT* dx) {
    std::vector<INT> out;
    size_t b = 0;
    for (const auto& c : chars) {
        INT v = 0;
        for (int k = 0; k < c.bytes; ++k) v += dx[b + static_cast<size_t>(k)];
        b += static_cast<size_t>(c.bytes);
        out.push_back(v);
    }
    return out;
}

}  // namespace

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* rc, LPCSTR s, UINT n, const INT* dx) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    if (!s) n = 0;
    auto chars = DecodeGbk(s, static_cast<int>(n));
    std::vector<INT> cdx;
    if (dx && n) cdx = CharDx(chars, dx);
    return DrawChars(*dc, x, y, options, rc, chars, dx && n ? cdx.data() : nullptr, std::string_view(s ? s : "", n)) ? TRUE
                                                                                                               : FALSE;
}

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rc, LPCWSTR s, UINT n, const INT* dx) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    if (!s) n = 0;
    auto chars = DecodeUtf16(s, static_cast<int>(n));
    std::vector<INT> cdx;
    if (dx && n) {
        size_t b = 0;
        for (const auto& c : chars) {
            INT v = dx[b];
            if (c.bytes == 2) v += dx[b + 1];
            b += static_cast<size_t>(c.bytes);
            cdx.push_back(v);
        }
    }
    std::string u8;
    for (const auto& c : chars) {
        char32_t cp = c.cp;
        if (cp < 0x80) u8 += static_cast<char>(cp);
        else if (cp < 0x800) {
            u8 += static_cast<char>(0xC0 | (cp >> 6));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            u8 += static_cast<char>(0xE0 | (cp >> 12));
            u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            u8 += static_cast<char>(0xF0 | (cp >> 18));
            u8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return DrawChars(*dc, x, y, options, rc, chars, dx && n ? cdx.data() : nullptr, plat::Utf8ToGbk(u8)) ? TRUE : FALSE;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR s, int n) {
    if (n < 0) return FALSE;
    return ExtTextOutA(h, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR s, int n) {
    if (n < 0) return FALSE;
    return ExtTextOutW(h, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR s, int n, LPSIZE size) {
    auto dc = GetDC(h);
    if (!dc || !size || n < 0 || (!s && n > 0)) return FALSE;
    if (n == 0) {
        *size = SIZE{0, 0};  // no text has no height either
        return TRUE;
    }
    auto chars = DecodeGbk(s, n);
    const FontMetrics& m = CurrentFont(*dc)->instance().metrics();
    size->cx = TextWidth(*dc, chars, 0, chars.size());
    size->cy = m.ascent + m.descent;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR s, int n, LPSIZE size) {
    auto dc = GetDC(h);
    if (!dc || !size || n < 0 || (!s && n > 0)) return FALSE;
    if (n == 0) {
        *size = SIZE{0, 0};
        return TRUE;
    }
    auto chars = DecodeUtf16(s, n);
    const FontMetrics& m = CurrentFont(*dc)->instance().metrics();
    size->cx = TextWidth(*dc, chars, 0, chars.size());
    size->cy = m.ascent + m.descent;
    return TRUE;
}

BOOL GetTextExtentExPointA(HDC h, LPCSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    auto dc = GetDC(h);
    // A maximum of -1 means no limit; below that the call fails.
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (n < 0 || (!s && n > 0) || maxExtent < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (maxExtent == -1) maxExtent = INT_MAX;
    auto chars = DecodeGbk(s, n);
    IFontInstance& f = CurrentFont(*dc)->instance();
    int total = 0, fitBytes = 0, b = 0;
    bool fitting = true;
    for (const auto& c : chars) {
        total += f.advance(c.cp) + dc->st.charExtra;
        for (int k = 0; k < c.bytes; ++k)
            if (dx) dx[b + k] = total;
        b += c.bytes;
        if (fitting && total <= maxExtent) fitBytes = b;
        else fitting = false;
    }
    if (fit) *fit = fitBytes;
    if (size) {
        size->cx = total;
        size->cy = f.metrics().ascent + f.metrics().descent;
    }
    return TRUE;
}

BOOL GetCharWidth32A(HDC h, UINT first, UINT last, LPINT widths) {
    auto dc = GetDC(h);
    if (!dc || !widths || last < first || last - first > 0xFFFF) return FALSE;
    IFontInstance& f = CurrentFont(*dc)->instance();
    for (UINT c = first; c <= last; ++c) {
        char buf[2];
        int len = 1;
        if (c > 0xFF) {
            buf[0] = static_cast<char>(c >> 8);
            buf[1] = static_cast<char>(c & 0xFF);
            len = 2;
        } else {
            buf[0] = static_cast<char>(c);
        }
        auto chars = DecodeGbk(buf, len);
        widths[c - first] = chars.empty() ? 0 : f.advance(chars[0].cp);
    }
    return TRUE;
}

BOOL GetTextMetricsA(HDC h, LPTEXTMETRICA tm) {
    auto dc = GetDC(h);
    if (!dc || !tm) return FALSE;
    auto font = CurrentFont(*dc);
    const FontMetrics& m = font->instance().metrics();
    *tm = TEXTMETRICA{};
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmHeight = m.ascent + m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = m.weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = font->lf.lfItalic;
    tm->tmUnderlined = font->lf.lfUnderline;
    tm->tmStruckOut = font->lf.lfStrikeOut;
    // TMPF_FIXED_PITCH (1) is set for variable-pitch fonts; TMPF_VECTOR | TMPF_TRUETYPE.
    tm->tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : 1) | 2 | 4 | (font->lf.lfPitchAndFamily & 0xF0));
    tm->tmCharSet = font->lf.lfCharSet == DEFAULT_CHARSET ? GB2312_CHARSET : font->lf.lfCharSet;
    return TRUE;
}

int GetTextFaceA(HDC h, int size, LPSTR face) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    const char* name = CurrentFont(*dc)->lf.lfFaceName;
    int len = static_cast<int>(std::strlen(name));
    if (!face) return len + 1;
    if (size <= 0) return 0;
    int n = std::min(len, size - 1);
    std::memcpy(face, name, static_cast<size_t>(n));
    face[n] = 0;
    return n;
}

int EnumFontFamiliesExA(HDC h, LPLOGFONTA lf, FONTENUMPROCA proc, LPARAM lp, DWORD flags) {
    (void)flags;
    if (!GetDC(h) || !proc) return 0;
    static const char* const kFaces[] = {"宋体", "新宋体", "黑体", "微软雅黑", "楷体_GB2312", "仿宋_GB2312", "隶书",
                                         "Arial", "Tahoma", "Verdana", "Courier New", "Times New Roman", "System",
                                         "Fixedsys"};
    int ret = 1;
    for (const char* f : kFaces) {
        if (lf && lf->lfFaceName[0] && std::strcmp(lf->lfFaceName, f) != 0) continue;
        LOGFONTA out{};
        out.lfHeight = -12;
        out.lfWeight = FW_NORMAL;
        out.lfCharSet = static_cast<unsigned char>(f[0]) >= 0x80 ? GB2312_CHARSET : ANSI_CHARSET;
        std::strncpy(out.lfFaceName, f, LF_FACESIZE - 1);
        TEXTMETRICA tm{};
        tm.tmHeight = 12;
        tm.tmCharSet = out.lfCharSet;
        ret = proc(&out, &tm, TRUETYPE_FONTTYPE, lp);
        if (!ret) break;
    }
    return ret;
}

}  // namespace win
