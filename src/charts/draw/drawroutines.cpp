#include "charts/draw/drawroutines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "charts/draw/gpwrappr.h"
#include "controls/dibbitmap.h"

using namespace win;

namespace {

gpwrappr::LineFn g_drawLine = nullptr;
gpwrappr::TextOutFn g_textOut = nullptr;
gpwrappr::ConvertFn g_convert = nullptr;

int Luminance(COLORREF c) {
    return static_cast<int>(c & 0xFF) * 299 + static_cast<int>((c >> 8) & 0xFF) * 587 +
           static_cast<int>((c >> 16) & 0xFF) * 114;
}

// New colour of a pixel of colour back blended towards line with weight byte w.
COLORREF Blend(COLORREF back, COLORREF line, int weight) {
    double w = weight / 255.0;
    COLORREF out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int b = static_cast<int>((back >> shift) & 0xFF);
        int l = static_cast<int>((line >> shift) & 0xFF);
        int c = b > l ? static_cast<int>(w * (b - l) + l) : static_cast<int>(w * (l - b) + b);
        out |= static_cast<COLORREF>(c & 0xFF) << shift;
    }
    return out;
}

struct DcTarget {
    HDC dc;
    COLORREF Get(int x, int y) const { return ::win::GetPixel(dc, x, y); }
    void Set(int x, int y, COLORREF c) const { ::win::SetPixel(dc, x, y, c); }
};

// The bitmap's pixels read and written in place, as EDibBitmap::GetPixel and SetPixel do
// (nothing outside the bitmap; black read there), without a call per pixel.
struct DibTarget {
    uint8_t* bits;
    int w, h;
    int64_t stride;
    explicit DibTarget(EDibBitmap& bmp)
        : bits(bmp.GetBits()), w(bmp.GetWidth()), h(bmp.GetHeight()), stride(bmp.GetStride()) {}
    bool Inside(int x, int y) const { return bits && x >= 0 && x < w && y >= 0 && y < h; }
    uint8_t* At(int x, int y) const { return bits + int64_t{x} * 3 + int64_t{h - 1 - y} * stride; }
    COLORREF Get(int x, int y) const {
        if (!Inside(x, y)) return RGB(0, 0, 0);
        const uint8_t* p = At(x, y);
        return RGB(p[2], p[1], p[0]);
    }
    void Set(int x, int y, COLORREF c) const {
        if (!Inside(x, y)) return;
        uint8_t* p = At(x, y);
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
    }
};

template <typename Target>
void BlendPixel(const Target& t, int x, int y, COLORREF line, int f, bool first) {
    COLORREF back = t.Get(x, y) & 0xFFFFFF;
    bool brighter = Luminance(back) > Luminance(line);
    int weight = (brighter == first) ? f : 255 - f;
    t.Set(x, y, Blend(back, line, weight));
}

// Blend's weights, weight / 255.0 for every byte.
struct BlendWeightTable {
    double w[256];
    constexpr BlendWeightTable() : w() {
        for (int i = 0; i < 256; ++i) w[i] = i / 255.0;
    }
};
constexpr BlendWeightTable kBlendWeights;

// One channel of Blend.
inline uint8_t BlendChannel(int b, int l, double w) {
    const int c = b > l ? static_cast<int>(w * (b - l) + l) : static_cast<int>(w * (l - b) + b);
    return static_cast<uint8_t>(c & 0xFF);
}

// BlendPixel on the bitmap's bytes, the line's channels and luminance taken once per line.
struct DibInk {
    int red, green, blue, luminance;
#ifdef __SSE2__
    __m128i bytes;  // blue, green, red, 0 as in the bitmap, twice
#endif
    explicit DibInk(COLORREF line)
        : red(static_cast<int>(line & 0xFF)), green(static_cast<int>((line >> 8) & 0xFF)),
          blue(static_cast<int>((line >> 16) & 0xFF)), luminance(Luminance(line)) {
#ifdef __SSE2__
        const int v = blue | (green << 8) | (red << 16);
        bytes = _mm_set_epi32(0, 0, v, v);
#endif
    }
};

// Blend's channels without doubles: the double formula gives the lower byte plus
// floor(weight * |b - l| / 255) wherever that quotient is not whole, as its rounding errors stay
// far below the 1/255 that parts the quotient from a whole number. Where weight * |b - l| is a
// multiple of 255 the double product can fall a hair short of it, and for a few such pairs
// (weight 147 and a difference of 85 over a lower byte below 16, say) the result is one less.
// The weights with such a pair are found from the double formula itself at the first use, and
// their pixels are blended by it.
struct BlendQuotients {
    uint8_t q[256 * 256];  // [weight * 256 + difference]
    bool byDoubles[256];   // [weight]
    BlendQuotients() : byDoubles() {
        for (int w = 0; w < 256; ++w)
            for (int d = 0; d < 256; ++d) {
                const int x = w * d, v = x / 255;
                q[w * 256 + d] = static_cast<uint8_t>(v);
                if (x % 255 != 0 || w == 0 || w == 255 || d == 0) continue;
                const double weight = kBlendWeights.w[w];
                for (int low = 0; low + d < 256 && !byDoubles[w]; ++low)
                    if (BlendChannel(low + d, low, weight) != low + v || BlendChannel(low, low + d, weight) != low + v)
                        byDoubles[w] = true;
            }
    }
};

const BlendQuotients& Quotients() {
    static const BlendQuotients table;
    return table;
}

inline uint8_t BlendChannelBy(int b, int l, const uint8_t* row) {
    return static_cast<uint8_t>((b < l ? b : l) + row[b < l ? l - b : b - l]);
}

// The pixel's channels by the double formula, for the few weights that need it.
[[gnu::noinline]] void BlendByDoubles(uint8_t* p, const DibInk& ink, int weight) {
    const double w = kBlendWeights.w[weight];
    p[2] = BlendChannel(p[2], ink.red, w);
    p[1] = BlendChannel(p[1], ink.green, w);
    p[0] = BlendChannel(p[0], ink.blue, w);
}

// BlendPixel on a pixel known to be inside the bitmap (inlined into the line's loop).
[[gnu::always_inline]] inline void BlendBytes(uint8_t* p, const DibInk& ink, const BlendQuotients& quotients,
                                              int f, bool first) {
    const int red = p[2], green = p[1], blue = p[0];
    const bool brighter = red * 299 + green * 587 + blue * 114 > ink.luminance;
    const int weight = (brighter == first) ? f : 255 - f;
    if (quotients.byDoubles[weight]) [[unlikely]] {
        BlendByDoubles(p, ink, weight);
        return;
    }
    const uint8_t* row = quotients.q + weight * 256;
    p[2] = BlendChannelBy(red, ink.red, row);
    p[1] = BlendChannelBy(green, ink.green, row);
    p[0] = BlendChannelBy(blue, ink.blue, row);
}

// One step of a smooth line: pixel a blended with BlendBytes(first), then pixel b with
// BlendBytes(not first). The two never share a byte, so both are read before either is written.
// Each pixel is read as four bytes: inside the line's box the fourth is still in its row.
inline void BlendPair(uint8_t* a, uint8_t* b, const DibInk& ink, const BlendQuotients& quotients, int f) {
#ifdef __SSE2__
    uint32_t va, vb;
    std::memcpy(&va, a, 4);
    std::memcpy(&vb, b, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i px = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(va)), _mm_cvtsi32_si128(static_cast<int>(vb)));
    // Luminances: blue * 114 + green * 587 and red * 299 (+ the fourth byte * 0) of each pixel, summed.
    const __m128i sums = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), _mm_setr_epi16(114, 587, 299, 0, 114, 587, 299, 0));
    const __m128i lum = _mm_add_epi32(sums, _mm_srli_epi64(sums, 32));
    const bool brighterA = _mm_cvtsi128_si32(lum) > ink.luminance;
    const bool brighterB = _mm_cvtsi128_si32(_mm_srli_si128(lum, 8)) > ink.luminance;
    const int wa = brighterA ? f : 255 - f, wb = brighterB ? 255 - f : f;
    if (quotients.byDoubles[wa] || quotients.byDoubles[wb]) [[unlikely]] {
        BlendBytes(a, ink, quotients, f, true);
        BlendBytes(b, ink, quotients, f, false);
        return;
    }
    // Per channel: the lower byte + (x + (x >> 8) + 1) >> 8, which is x / 255 for x = weight * |b - l|.
    const __m128i low = _mm_min_epu8(px, ink.bytes), diff = _mm_sub_epi8(_mm_max_epu8(px, ink.bytes), low);
    const __m128i w2 = _mm_cvtsi32_si128(wa | (wb << 16));
    const __m128i weights = _mm_shuffle_epi32(_mm_unpacklo_epi16(w2, w2), _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i x = _mm_mullo_epi16(_mm_unpacklo_epi8(diff, zero), weights);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(1)), 8);
    const __m128i out = _mm_add_epi8(_mm_packus_epi16(q, zero), low);
    const uint32_t oa = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
    const uint32_t ob = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 4)));
    std::memcpy(a, &oa, 2);
    a[2] = static_cast<uint8_t>(oa >> 16);
    std::memcpy(b, &ob, 2);
    b[2] = static_cast<uint8_t>(ob >> 16);
#else
    BlendBytes(a, ink, quotients, f, true);
    BlendBytes(b, ink, quotients, f, false);
#endif
}

inline void BlendPixel(const DibTarget& t, int x, int y, const DibInk& ink, int f, bool first) {
    if (!t.Inside(x, y)) return;  // black read and nothing written: nothing changes
    uint8_t* p = t.At(x, y);
    const int red = p[2], green = p[1], blue = p[0];
    const bool brighter = red * 299 + green * 587 + blue * 114 > ink.luminance;
    const double w = kBlendWeights.w[(brighter == first) ? f : 255 - f];
    p[2] = BlendChannel(red, ink.red, w);
    p[1] = BlendChannel(green, ink.green, w);
    p[0] = BlendChannel(blue, ink.blue, w);
}

template <typename Target>
struct InkOf {
    using Type = COLORREF;
};
template <>
struct InkOf<DibTarget> {
    using Type = DibInk;
};

template <typename Target>
void DrawLine(const Target& t, int x1, int y1, int x2, int y2, COLORREF color) {
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    t.Set(x1, y1, color);
    int64_t dx = static_cast<int64_t>(x2) - x1;
    int64_t n = dx < 0 ? -dx : dx;
    int s = dx < 0 ? -1 : 1;
    int64_t dy = static_cast<int64_t>(y2) - y1;
    // Lines far off the bitmap would take billions of steps for nothing: the callers pass
    // clamped pixels, and a line longer than this is not drawn pixel by pixel.
    if (n > (int64_t{1} << 24) || dy > (int64_t{1} << 24)) return;
    if (dy == 0) {
        for (int64_t k = 1; k <= n; ++k) t.Set(static_cast<int>(x1 + s * k), y1, color);
        return;
    }
    if (n == 0) {
        for (int64_t k = 1; k <= dy; ++k) t.Set(x1, static_cast<int>(y1 + k), color);
        return;
    }
    if (n == dy) {
        for (int64_t k = 1; k <= dy; ++k) t.Set(static_cast<int>(x1 + s * k), static_cast<int>(y1 + k), color);
        return;
    }
    const typename InkOf<Target>::Type ink(color);
    uint32_t acc = 0;
    int x = x1, y = y1;
    if (dy > n) {
        uint32_t inc = static_cast<uint32_t>((n * 65536) / dy) & 0xFFFF;
        for (int64_t k = 0; k < dy - 1; ++k) {
            uint32_t next = (acc + inc) & 0xFFFF;
            if (next <= acc) x += s;
            y += 1;
            int f = static_cast<int>(next >> 8);
            BlendPixel(t, x, y, ink, f, true);
            BlendPixel(t, x + s, y, ink, f, false);
            acc = next;
        }
    } else {
        uint32_t inc = static_cast<uint32_t>((dy * 65536) / n) & 0xFFFF;
        for (int64_t k = 0; k < n - 1; ++k) {
            uint32_t next = (acc + inc) & 0xFFFF;
            if (next <= acc) y += 1;
            x += s;
            int f = static_cast<int>(next >> 8);
            BlendPixel(t, x, y, ink, f, true);
            BlendPixel(t, x, y + 1, ink, f, false);
            acc = next;
        }
    }
    t.Set(x2, y2, color);
}

}  // namespace

void ChooseAxisStep(double span, double* step, int* decimals) {
    double s = 1.0;
    int d = 0;
    if (std::isfinite(span) && span > 0) {
        double x = span;
        int k = 0;
        while (x < 1) {
            x *= 10;
            s *= 0.1;
        }
        while (x >= 10) {
            x *= 0.1;
            s *= 10;
            ++k;
        }
        if (x <= 1.4)
            s *= 0.2;
        else if (x <= 2.1)
            s *= 0.3;
        else if (x <= 4.9)
            s *= 0.5;
        if (s < 0.0001)
            d = 5;
        else if (s < 0.001)
            d = 4;
        else if (s < 0.01)
            d = 3;
        else if (s < 0.1)
            d = 2;
        else if (s < 1)
            d = 1;
        d -= std::min(d, k);
    }
    if (step) *step = s;
    if (decimals) *decimals = d;
}

int DecimalPlaces(double value) {
    double a = std::fabs(value);
    if (!(a >= 1e-7)) return 0;
    int n = 0;
    double b = a;
    while (n < 5) {
        // The tolerance goes into the whole part taken off: a product a hair below a whole
        // number (2.4999999 * 10) counts as whole, and the error is not carried into the
        // next digit.
        double c = b - std::floor(b + 3e-9);
        if (c < 1e-7) break;
        b = c * 10;
        ++n;
    }
    if (n > 0) return n;
    while (n > -8) {
        double t = std::floor(a * 0.1 + 3e-9);
        if (std::fabs(a - t * 10) >= 1e-7) break;
        a *= 0.1;
        --n;
    }
    return n;
}

bool HitTestSegment(POINT p, POINT a, POINT b) {
    if (a.x == b.x) {
        int64_t d = static_cast<int64_t>(p.x) - a.x;
        return d > -3 && d < 3 && std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
    }
    if (a.y == b.y) {
        int64_t d = static_cast<int64_t>(p.y) - a.y;
        return d > -3 && d < 3 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x);
    }
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x)) return false;
    auto sq = [](int64_t u, int64_t v) { return u * u + v * v; };
    int64_t pax = int64_t{p.x} - a.x, pay = int64_t{p.y} - a.y;
    int64_t pbx = int64_t{p.x} - b.x, pby = int64_t{p.y} - b.y;
    int64_t abx = int64_t{a.x} - b.x, aby = int64_t{a.y} - b.y;
    double g = static_cast<double>(sq(pax, pay));
    double h = static_cast<double>(sq(abx, aby));
    double l = g - static_cast<double>(sq(pbx, pby)) + h;
    return g - l * l / (4 * h) < 9;
}

bool IsAntiAliasingBound() { return g_drawLine || g_textOut || g_convert; }

void UnbindAntiAliasingForTests() {
    g_drawLine = nullptr;
    g_textOut = nullptr;
    g_convert = nullptr;
}

void BindAntiAliasing() {
    if (IsAntiAliasingBound()) return;
    if (GetVersion() & 0x80000000u) return;
    // The library lies beside the program; the stand-in answers whether it is installed.
    if (!gpwrappr::Present()) return;
    HMODULE gdiplus = GetModuleHandleA("gdiplus.dll");
    if (!gdiplus) gdiplus = LoadLibraryA("gdiplus.dll");
    if (!gdiplus) return;
    HMODULE lib = GetModuleHandleA("gpwrappr.dll");
    if (!lib) lib = LoadLibraryA("gpwrappr.dll");
    if (!lib) return;
    g_drawLine = reinterpret_cast<gpwrappr::LineFn>(GetProcAddress(lib, "DrawLineAntialiasing"));
    g_textOut = reinterpret_cast<gpwrappr::TextOutFn>(GetProcAddress(lib, "TextOutAntialiasing"));
    g_convert = reinterpret_cast<gpwrappr::ConvertFn>(GetProcAddress(lib, "ConvertBitmap"));
}

void DrawLinePixels(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
    DrawLine(DcTarget{dc}, x1, y1, x2, y2, color);
}

void DrawLinePixelsDib(EDibBitmap& bitmap, int x1, int y1, int x2, int y2, COLORREF color) {
    const DibTarget t(bitmap);
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // A line whose box, one pixel wider all round, lies inside the bitmap and is shorter than
    // the accumulator's 16 bits is drawn through a pointer with no test per pixel: every pixel
    // DrawLine visits then lies in that box. Any other goes through DrawLine's checks.
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    if (!t.bits || left < 1 || right + 1 >= t.w || y1 < 1 || y2 + 1 >= t.h || right - left >= 0xFFFF ||
        y2 - y1 >= 0xFFFF) {
        DrawLine(t, x1, y1, x2, y2, color);
        return;
    }
    const int n = right - left, dy = y2 - y1, s = x2 < x1 ? -1 : 1;
    const uint8_t b0 = static_cast<uint8_t>(color >> 16), b1 = static_cast<uint8_t>(color >> 8),
                  b2 = static_cast<uint8_t>(color);
    auto put = [&](uint8_t* p) {
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
    };
    // One step right (or left) and one row down in the bitmap's bottom-up rows.
    const ptrdiff_t across = 3 * s, down = -static_cast<ptrdiff_t>(t.stride);
    uint8_t* p = t.At(x1, y1);
    put(p);
    if (dy == 0 || n == 0 || n == dy) {
        const ptrdiff_t step = (dy == 0 ? 0 : down) + (n == 0 ? 0 : across);
        for (int k = std::max(n, dy); k > 0; --k) put(p += step);
        return;
    }
    const DibInk ink(color);
    const BlendQuotients& quotients = Quotients();
    // Steps along the longer axis; the pair's second pixel is the neighbour on the shorter one.
    const bool steep = dy > n;
    const int major = steep ? dy : n, minor = steep ? n : dy;
    const ptrdiff_t majorStep = steep ? down : across, minorStep = steep ? across : down;
    const uint32_t inc = static_cast<uint32_t>((int64_t{minor} * 65536) / major) & 0xFFFF;
    uint32_t acc = 0;
    for (int k = 0; k < major - 1; ++k) {
        const uint32_t next = (acc + inc) & 0xFFFF;
        if (next <= acc) p += minorStep;
        p += majorStep;
        BlendPair(p, p + minorStep, ink, quotients, static_cast<int>(next >> 8));
        acc = next;
    }
    put(t.At(x2, y2));
}

BOOL TextOutSmooth(HDC dc, int x, int y, const char* text, int length) {
    BindAntiAliasing();
    if (g_textOut) return g_textOut(dc, x, y, text, length);
    return TextOutA(dc, x, y, text, length);
}

bool ConvertBitmapAntiAliased(const char* source, const char* destination) {
    BindAntiAliasing();
    return g_convert && g_convert(source, destination) != 0;
}

void DrawEllipseSmooth(HDC dc, int left, int top, int width, int height, COLORREF color, int penWidth) {
    BindAntiAliasing();
    HPEN pen = CreatePen(PS_SOLID, penWidth, color);
    HGDIOBJ old = SelectObject(dc, pen);
    Ellipse(dc, left, top, left + width, top + height);
    SelectObject(dc, old);
    DeleteObject(pen);
}

BOOL GetTextExtentSmooth(HDC dc, const char* text, int length, SIZE* size) {
    BindAntiAliasing();
    return GetTextExtentPoint32A(dc, text, length, size);
}

int PaneEdgeY(bool top, const RECT& pane, int offset) {
    return top ? pane.top + kPaneTitleHeight + offset : pane.bottom - offset;
}

namespace {

RECT SpanRect(int x1, int y1, int x2, int y2) {
    RECT rc{};
    rc.left = std::min(x1, x2);
    rc.right = std::max(x1, x2);
    if (y2 < y1) {
        rc.top = y2 + 1;
        rc.bottom = y1 + 1;
    } else {
        rc.top = y1;
        rc.bottom = y2;
    }
    return rc;
}

}  // namespace

int FillRectSpan(HDC dc, int x1, int y1, int x2, int y2, HBRUSH brush) {
    RECT rc = SpanRect(x1, y1, x2, y2);
    return FillRect(dc, &rc, brush);
}

int FrameRectSpan(HDC dc, int x1, int y1, int x2, int y2, HBRUSH brush) {
    RECT rc = SpanRect(x1, y1, x2, y2);
    return FrameRect(dc, &rc, brush);
}
