// Blits: BitBlt and StretchBlt with every ternary raster operation (a minterm evaluator with
// fast paths for the common codes), PatBlt, and the msimg32 functions TransparentBlt,
// AlphaBlend and GradientFill.
#include <cmath>
#include <cstring>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

// Ternary raster operation: result bit = rop3 bit number (P<<2 | S<<1 | D).
uint32_t Rop3(uint8_t rop3, uint32_t p, uint32_t s, uint32_t d) {
    // Each case here gives the same answer as the minterm loop below, only sooner. For example
    // 0xCC has bits 2, 3, 6 and 7 set, which are the indexes whose S bit is 1, so the result is
    // the source itself.
    switch (rop3) {
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x00: return 0;
        case 0xFF: return 0xFFFFFF;
        case 0x66: return (s ^ d) & 0xFFFFFF;
        case 0x88: return s & d;
        case 0xEE: return (s | d) & 0xFFFFFF;
        case 0x55: return ~d & 0xFFFFFF;
        case 0x5A: return (p ^ d) & 0xFFFFFF;
        default: break;
    }
    uint32_t r = 0;
    // Bit i of the code is the result wanted where P, S and D equal the three bits of i. Each set
    // bit adds the term that is 1 exactly there. For 0x88, i is 3 and 7, giving (~p & s & d) | (p
    // & s & d), which reduces to s & d.
    for (int i = 0; i < 8; ++i) {
        if (!((rop3 >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    // The inverted operands set the top byte too, so it is cut off to keep a plain 24-bit pixel
    // value.
    return r & 0xFFFFFF;
}

namespace {

// n pixels from 3-byte (blue, green, red) to 4-byte layout (the fourth byte 0) and back, a
// byte shuffle of four pixels at a time where the processor has one, else four pixels as
// three 32-bit words.
void Copy24To32Words(const uint8_t* s, uint8_t* d, size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4, s += 12, d += 16) {
        uint32_t w[3], p[4];
        // The shifts below count on little-endian words: w[0] then holds blue, green and red of
        // pixel 0 and, in its top byte, the blue of pixel 1. Going through memcpy also lets both
        // pointers be unaligned.
        std::memcpy(w, s, 12);
        p[0] = w[0] & 0xFFFFFF;
        p[1] = (w[0] >> 24) | (w[1] & 0xFFFF) << 8;
        p[2] = (w[1] >> 16) | (w[2] & 0xFF) << 16;
        // The shift alone brings a zero into the fourth byte here, so this pixel needs no mask.
        p[3] = w[2] >> 8;
        std::memcpy(d, p, 16);
    }
    // The pointers have already moved on with k, so the last one to three pixels continue from
    // where the block loop stopped.
    for (; k < n; ++k, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
    }
}

void Copy32To24Words(const uint8_t* s, uint8_t* d, size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4, s += 16, d += 12) {
        uint32_t p[4], w[3];
        std::memcpy(p, s, 16);
        // Shifting left by 24 keeps only the blue byte of pixel 1. The fourth byte of each source
        // pixel is masked or shifted out in these three words, so whatever it holds does not reach
        // the 24-bit row.
        w[0] = (p[0] & 0xFFFFFF) | p[1] << 24;
        w[1] = (p[1] >> 8 & 0xFFFF) | p[2] << 16;
        w[2] = (p[2] >> 16 & 0xFF) | p[3] << 8;
        std::memcpy(d, w, 12);
    }
    for (; k < n; ++k, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZQ_BLIT_SHUFFLES 1
typedef char BlitBytes16 __attribute__((vector_size(16)));

// Sixteen bytes read for every twelve used: the loop stops while six pixels (18 bytes) remain.
__attribute__((target("ssse3"))) void Copy24To32Shuffle(const uint8_t* s, uint8_t* d, size_t n) {
    // An index with its high bit set, such as -128, makes the shuffle write a zero byte. That
    // clears the fourth byte of each output pixel.
    const BlitBytes16 pick = {0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128};
    size_t k = 0;
    // With five pixels left there are only 15 source bytes, one fewer than the load reads. So up
    // to five pixels are left to the word version, which reads no more than it uses.
    for (; k + 6 <= n; k += 4, s += 12, d += 16) {
        BlitBytes16 v;
        std::memcpy(&v, s, 16);
        v = __builtin_ia32_pshufb128(v, pick);
        std::memcpy(d, &v, 16);
    }
    Copy24To32Words(s, d, n - k);
}

__attribute__((target("ssse3"))) void Copy32To24Shuffle(const uint8_t* s, uint8_t* d, size_t n) {
    const BlitBytes16 pick = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128};
    size_t k = 0;
    // Four pixels are exactly the 16 bytes loaded, so unlike the widening loop this one can run
    // down to the last full block.
    for (; k + 4 <= n; k += 4, s += 16, d += 12) {
        BlitBytes16 v;
        std::memcpy(&v, s, 16);
        v = __builtin_ia32_pshufb128(v, pick);
        // Only the 12 packed bytes are stored. Storing all 16 would write four bytes past the end
        // of the row on the last block.
        std::memcpy(d, &v, 12);
    }
    Copy32To24Words(s, d, n - k);
}

bool BlitShuffles() {
    // The processor is asked once and the answer kept. The two shuffle functions are built for
    // SSSE3 and may be called only when this is true, since the instruction faults on a processor
    // that does not have it.
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}
#endif

void Copy24To32(const uint8_t* s, uint8_t* d, size_t n) {
#ifdef ZQ_BLIT_SHUFFLES
    if (BlitShuffles()) return Copy24To32Shuffle(s, d, n);
#endif
    Copy24To32Words(s, d, n);
}

void Copy32To24(const uint8_t* s, uint8_t* d, size_t n) {
#ifdef ZQ_BLIT_SHUFFLES
    if (BlitShuffles()) return Copy32To24Shuffle(s, d, n);
#endif
    Copy32To24Words(s, d, n);
}
#undef ZQ_BLIT_SHUFFLES

// Compares the result bits for S = 1 (2, 3, 6, 7) with those for S = 0 (0, 1, 4, 5). Any
// difference means the source matters. For 0xF0, (0x3C ^ 0xF0) & 0x33 is 0, so no source is
// needed; for 0xCC it is 0x33.
bool UsesSource(uint8_t r) { return ((r >> 2) ^ r) & 0x33; }
// The same test between the high half (P = 1) and the low half (P = 0): 0x5A gives 5 ^ A = F, so
// it needs the brush, while 0x66 gives 0.
bool UsesPattern(uint8_t r) { return ((r >> 4) ^ r) & 0x0F; }

// Reads source pixels of a DC converted for the destination (monochrome rules).
struct SourceReader {
    // Not owned. The surface must outlive the reader, which is why Blit keeps its snapshot in a
    // variable of its own.
    Surface* s = nullptr;
    bool monoToColor = false, colorToMono = false;
    uint32_t fg = 0, bg = 0xFFFFFF, srcBk = 0xFFFFFF;
    uint32_t mono0 = 0, mono1 = 0xFFFFFF;
    // The colours come from both sides: text and background of the destination DC for a monochrome
    // source, the background of the source DC for a monochrome destination. At most one of the two
    // flags can be set, and with neither set pixels pass unchanged.
    void init(Surface* src, DCObj& srcDc, Surface* dst, DCObj& dstDc) {
        s = src;
        monoToColor = src->bpp() == 1 && dst->bpp() != 1;
        colorToMono = src->bpp() != 1 && dst->bpp() == 1;
        fg = PixelOf(dstDc.st.text);
        bg = PixelOf(dstDc.st.bk);
        srcBk = PixelOf(srcDc.st.bk);
        mono0 = dst->palette[0];
        mono1 = dst->palette[1];
    }
    // Does no range check; callers test the column and row, or the whole source rectangle,
    // beforehand.
    uint32_t get(int x, int y) const {
        uint32_t v = s->get(x, y);
        if (monoToColor) return v == s->palette[1] ? bg : fg;  // 0 -> text colour, 1 -> background
        if (colorToMono) return v == srcBk ? mono1 : mono0;    // the background colour -> 1
        return v;
    }
};

// Maps destination offset k in [0, n) to a source offset for a stretch of sn over n.
inline int MapNearest(int k, int n, int sn) {
    // Samples at the centre of the destination pixel: floor((2k + 1) * sn / 2n). Stretching 2 over
    // 4 gives offsets 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3. n must not be zero.
    int64_t v = (int64_t{2} * k + 1) * sn;
    int64_t d = int64_t{2} * n;
    int64_t q = v / d;
    // Division truncates towards zero, which would be wrong for a mirrored, negative sn. With n =
    // 2 and sn = -2 the offsets must be -1 and -2, counted back from the far edge; truncation
    // would give 0 and -1.
    if (v % d != 0 && ((v < 0) != (d < 0))) --q;  // floor
    return static_cast<int>(q);
}

// The common path of BitBlt, StretchBlt, PatBlt and BlitFromSurface. It returns false only when
// the operation needs a source and there is none; an empty or fully clipped rectangle counts as
// success.
bool Blit(DCObj& dst, int x, int y, int w, int h, DCObj* src, int sx, int sy, int sw, int sh, DWORD rop) {
    uint8_t r3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
    bool useSrc = UsesSource(r3), usePat = UsesPattern(r3);
    if (useSrc && !src) return false;
    // Destination rectangle in surface coordinates; a negative size mirrors.
    int X = dst.sx(x), Y = dst.sy(y);
    // The source is turned round together with the destination. With w = -2 and sw = 2 the source
    // starts at its right edge and runs back, which mirrors the picture. BitBlt passes the same
    // size for both, so the two signs cancel and nothing is mirrored.
    if (w < 0) {
        X += w;
        w = -w;
        sx += sw;
        sw = -sw;
    }
    if (h < 0) {
        Y += h;
        h = -h;
        sy += sh;
        sh = -sh;
    }
    if (w == 0 || h == 0) return true;
    Painter p(dst);
    if (!p.ok()) return true;
    Surface& ds = p.surf();
    SourceReader rd;
    int SX = 0, SY = 0;
    // Holds the snapshot until the function returns, because the reader keeps only a raw pointer
    // to it.
    std::shared_ptr<Surface> snapshot;
    if (useSrc) {
        Surface* ss = src->surface();
        if (!ss) return false;
        SX = src->sx(sx);
        SY = src->sy(sy);
        // The whole surface is copied rather than the rectangle, so the source coordinates stay
        // valid for the snapshot without any shift.
        if (ss == &ds) {
            // Overlapping copy within one surface: read from a snapshot.
            snapshot = CreateSurface(ss->width(), ss->height(), ss->bpp(), false);
            // The reader compares monochrome pixels with palette entry 1, so the snapshot needs
            // the same two colours.
            snapshot->palette[0] = ss->palette[0];
            snapshot->palette[1] = ss->palette[1];
            for (int yy = 0; yy < ss->height(); ++yy)
                std::memcpy(snapshot->row(yy), ss->row(yy), static_cast<size_t>(ss->stride()));
            ss = snapshot.get();
        }
        rd.init(ss, *src, &ds, dst);
    }
    auto brush = CurrentBrush(dst);
    bool stretch = useSrc && (sw != w || sh != h);
    bool solidPat = brush->style == BS_SOLID;
    uint32_t patPx = PixelOf(brush->color);
    const auto& e = p.extents();
    // The clip's extents only shorten the row loop; the exact shape of the clip is applied by
    // clipSpan in each row.
    int y0 = std::max(Y, e.y1), y1 = std::min(Y + h, e.y2);
    // Rows in the order the source lies in memory (a bottom-up bitmap's last row first): the
    // reads then run forward through memory, several times faster than row by row backwards.
    // Each row writes its own destination row, so the order changes no pixel.
    const bool backwards = useSrc && rd.s->bottomUp() && sh > 0;
    for (int i = y0; i < y1; ++i) {
        // Counts down while i counts up: for rows 2 to 4, i = 2, 3, 4 gives yy = 4, 3, 2.
        const int yy = backwards ? y0 + y1 - 1 - i : i;
        int srow = 0;
        if (useSrc) {
            srow = SY + (stretch ? MapNearest(yy - Y, h, sh) : yy - Y);
            // Rows that fall outside the source leave the destination as it is; columns are
            // treated the same way further down.
            if (srow < 0 || srow >= rd.s->height()) continue;
        }
        p.clipSpan(yy, X, X + w, [&](int row, int a, int b) {
            if (!useSrc) {
                // A code that depends on neither source nor pattern is a function of the
                // destination bit alone, and there are just four of those. The four tests below
                // therefore cover every such code; 0xAA keeps the destination.
                if (!usePat) {
                    if (r3 == 0x00) return p.span(row, a, b, 0, R2_COPYPEN);
                    if (r3 == 0xFF) return p.span(row, a, b, 0xFFFFFF, R2_COPYPEN);
                    if (r3 == 0x55) return p.span(row, a, b, 0, R2_NOT);
                    if (r3 == 0xAA) return;
                }
                if (r3 == 0xF0 && solidPat) return p.span(row, a, b, patPx, R2_COPYPEN);
                for (int xx = a; xx < b; ++xx) {
                    uint32_t pp = 0;
                    if (usePat && !p.brushPixel(*brush, xx, row, &pp)) pp = 0;
                    ds.put(xx, row, Rop3(r3, pp, 0, ds.get(xx, row)));
                }
                return;
            }
            // Source columns covering [a, b).
            if (!stretch && r3 == 0xCC && !rd.monoToColor && !rd.colorToMono && rd.s->bpp() == ds.bpp() &&
                ds.bpp() != 1) {
                int sa = SX + (a - X), sb = SX + (b - X);
                // Cuts the columns to the source and moves the destination start by the same
                // amount. With SX = -3, X = 10 and a span of 10 to 20, the source range -3 to 7
                // becomes 0 to 7, written from column 13.
                int ca = std::max(sa, 0), cb = std::min(sb, rd.s->width());
                if (ca >= cb) return;
                int bpp = ds.bpp() / 8;
                // Whole pixels are moved, including the fourth byte of a 32-bit one. AlphaBlend
                // reads that byte as per-pixel alpha, so a plain copy between 32-bit surfaces
                // carries the alpha along.
                std::memmove(ds.row(row) + static_cast<size_t>(a + (ca - sa)) * bpp,
                             rd.s->row(srow) + static_cast<size_t>(ca) * bpp, static_cast<size_t>(cb - ca) * bpp);
                return;
            }
            // A copy between the 24- and 32-bit layouts (a bitmap shown on the window): whole
            // rows of bytes, without the pixel accessors.
            if (!stretch && r3 == 0xCC && !rd.monoToColor && !rd.colorToMono && rd.s->bpp() != ds.bpp() &&
                rd.s->bpp() != 1 && ds.bpp() != 1) {
                int sa = SX + (a - X), sb = SX + (b - X);
                int ca = std::max(sa, 0), cb = std::min(sb, rd.s->width());
                if (ca >= cb) return;
                const uint8_t* from = rd.s->row(srow);
                uint8_t* to = ds.row(row);
                const int n = cb - ca, dx = a + (ca - sa);
                if (rd.s->bpp() == 24)
                    Copy24To32(from + static_cast<size_t>(ca) * 3, to + static_cast<size_t>(dx) * 4, static_cast<size_t>(n));
                else
                    Copy32To24(from + static_cast<size_t>(ca) * 4, to + static_cast<size_t>(dx) * 3, static_cast<size_t>(n));
                return;
            }
            // What remains is a stretch, a monochrome conversion or another raster code, each
            // worked out pixel by pixel.
            for (int xx = a; xx < b; ++xx) {
                int scol = SX + (stretch ? MapNearest(xx - X, w, sw) : xx - X);
                if (scol < 0 || scol >= rd.s->width()) continue;
                uint32_t s = rd.get(scol, srow);
                // A plain copy needs neither the brush nor the old destination pixel, so both
                // reads are skipped.
                if (r3 == 0xCC) {
                    ds.put(xx, row, s);
                    continue;
                }
                uint32_t pp = 0;
                if (usePat && !p.brushPixel(*brush, xx, row, &pp)) pp = 0;
                ds.put(xx, row, Rop3(r3, pp, s, ds.get(xx, row)));
            }
        });
    }
    return true;
}

void RecordBlit(DCObj& dc, const char* what, int x, int y, int w, int h) {
    if (!Recording(dc)) return;
    GdiRecord r{};
    r.op = GdiRecord::Blit;
    // The rectangle is noted as the caller gave it, before clipping or mirroring: x = 10 with w =
    // -4 is recorded as left 10, right 6.
    r.rect = RECT{x, y, x + w, y + h};
    r.what = what;
    Record(dc, std::move(r));
}

}  // namespace

// Used by StretchDIBits and SetDIBitsToDevice: blit from a temporary surface.
bool BlitFromSurface(DCObj& dst, int x, int y, int w, int h, Surface& s, int sx, int sy, int sw, int sh, DWORD rop) {
    DCObj tmp;
    tmp.memDC = false;
    // The deleter does nothing because the surface belongs to the caller. With memDC false,
    // DCObj::surface() returns this pointer directly instead of looking for a selected bitmap.
    tmp.surf = std::shared_ptr<Surface>(&s, [](Surface*) {});
    return Blit(dst, x, y, w, h, &tmp, sx, sy, sw, sh, rop);
}

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

BOOL BitBlt(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, DWORD rop) {
    auto d = GetDC(hd);
    auto s = hs ? GetDC(hs) : nullptr;
    // A null source handle is allowed, as codes such as 0xF0 need no source; a handle that is
    // given but does not resolve is an error.
    if (!d || (hs && !s)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RecordBlit(*d, "BitBlt", x, y, w, h);
    return Blit(*d, x, y, w, h, s.get(), sx, sy, w, h, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, int sw, int sh, DWORD rop) {
    auto d = GetDC(hd);
    auto s = hs ? GetDC(hs) : nullptr;
    if (!d || (hs && !s)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RecordBlit(*d, "StretchBlt", x, y, w, h);
    // The two sizes differ only here and in BlitFromSurface. Blit picks the nearest source pixel
    // and does not consult the DC's stretch mode.
    return Blit(*d, x, y, w, h, s.get(), sx, sy, sw, sh, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC hd, int x, int y, int w, int h, DWORD rop) {
    auto d = GetDC(hd);
    if (!d) return FALSE;
    uint8_t r3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
    // Refused before recording. Every code that passes ignores the source, so the null DC and zero
    // source size handed to Blit are not used.
    if (UsesSource(r3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RecordBlit(*d, "PatBlt", x, y, w, h);
    return Blit(*d, x, y, w, h, nullptr, 0, 0, 0, 0, rop) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, int sw, int sh, UINT key) {
    auto d = GetDC(hd);
    auto s = GetDC(hs);
    if (!d || !s || w < 0 || h < 0 || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RecordBlit(*d, "TransparentBlt", x, y, w, h);
    Surface* ss = s->surface();
    Painter p(*d);
    // Must come before the loops, since MapNearest divides by the destination size.
    if (!ss || w == 0 || h == 0 || sw == 0 || sh == 0) return ss ? TRUE : FALSE;
    if (!p.ok()) return TRUE;
    Surface& ds = p.surf();
    SourceReader rd;
    rd.init(ss, *s, &ds, *d);
    uint32_t keyPx = PixelOf(key);
    int X = d->sx(x), Y = d->sy(y), SX = s->sx(sx), SY = s->sy(sy);
    for (int yy = Y; yy < Y + h; ++yy) {
        int srow = SY + MapNearest(yy - Y, h, sh);
        if (srow < 0 || srow >= ss->height()) continue;
        p.clipSpan(yy, X, X + w, [&](int row, int a, int b) {
            for (int xx = a; xx < b; ++xx) {
                int scol = SX + MapNearest(xx - X, w, sw);
                if (scol < 0 || scol >= ss->width()) continue;
                uint32_t raw = ss->get(scol, srow);
                // The key is compared with the pixel as stored in the source, before any
                // monochrome conversion. Only pixels that differ from it are converted and
                // written.
                if (raw == keyPx) continue;
                ds.put(xx, row, rd.get(scol, srow));
            }
        });
    }
    return TRUE;
}

BOOL AlphaBlend(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, int sw, int sh, BLENDFUNCTION bf) {
    auto d = GetDC(hd);
    auto s = GetDC(hs);
    if (!d || !s || w < 0 || h < 0 || sw < 0 || sh < 0 || bf.BlendOp != AC_SRC_OVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Surface* ss = s->surface();
    if (!ss) return FALSE;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    // Per-pixel alpha lives in the fourth byte, which only a 32-bit source has.
    if (perPixel && ss->bpp() != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int SX = s->sx(sx), SY = s->sy(sy);
    // Stricter than Blit, which skips what lies outside the source. The loops below do no column
    // or row tests of their own and depend on this one.
    if (SX < 0 || SY < 0 || SX + sw > ss->width() || SY + sh > ss->height()) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the source must lie inside its bitmap
        return FALSE;
    }
    RecordBlit(*d, "AlphaBlend", x, y, w, h);
    Painter p(*d);
    if (w == 0 || h == 0 || !p.ok()) return TRUE;
    Surface& ds = p.surf();
    SourceReader rd;
    rd.init(ss, *s, &ds, *d);
    uint32_t ca = bf.SourceConstantAlpha;
    int X = d->sx(x), Y = d->sy(y);
    // Divides by 255 rounding to nearest: 127 gives 0 and 128 gives 1.
    auto div255 = [](uint32_t v) { return (v + 127) / 255; };
    for (int yy = Y; yy < Y + h; ++yy) {
        int srow = SY + MapNearest(yy - Y, h, sh);
        p.clipSpan(yy, X, X + w, [&](int row, int a, int b) {
            for (int xx = a; xx < b; ++xx) {
                int scol = SX + MapNearest(xx - X, w, sw);
                uint32_t sp = rd.get(scol, srow), dp = ds.get(xx, row);
                uint32_t out = 0;
                if (perPixel) {
                    uint32_t sa = ss->row(srow)[scol * 4 + 3];
                    // The two alphas are multiplied to weigh the destination, while the source
                    // colour is scaled by the constant alpha only, as it is expected to be
                    // premultiplied. With source 100, alpha 128, constant 255 and destination 200,
                    // the sum is 100 + 100 = 200.
                    uint32_t ea = div255(sa * ca);
                    for (int sh8 = 0; sh8 < 24; sh8 += 8) {
                        uint32_t sc = (sp >> sh8) & 0xFF, dcv = (dp >> sh8) & 0xFF;
                        uint32_t v = div255(sc * ca) + div255(dcv * (255 - ea));
                        // A colour larger than its own alpha can push the sum past 255, which
                        // would otherwise carry into the next channel.
                        out |= std::min<uint32_t>(v, 255) << sh8;
                    }
                } else {
                    for (int sh8 = 0; sh8 < 24; sh8 += 8) {
                        uint32_t sc = (sp >> sh8) & 0xFF, dcv = (dp >> sh8) & 0xFF;
                        // The weights add up to 255, so no clamp is needed. Source 200 over
                        // destination 100 at alpha 64 gives (12800 + 19100 + 127) / 255 = 125.
                        out |= div255(sc * ca + dcv * (255 - ca)) << sh8;
                    }
                }
                ds.put(xx, row, out);
            }
        });
    }
    return TRUE;
}

BOOL GradientFill(HDC hd, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
    auto d = GetDC(hd);
    if (!d || !v || !mesh) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Painter p(*d);
    if (!p.ok()) return TRUE;
    // Vertex channels have 16 bits and the high byte of each is used, so 0xFF00 becomes 0xFF. Red
    // ends up in bits 16 to 23 and blue in the lowest byte.
    auto px16 = [](uint32_t r, uint32_t g, uint32_t b) { return ((r >> 8) << 16) | ((g >> 8) << 8) | (b >> 8); };
    if (mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V) {
        auto* rects = static_cast<GRADIENT_RECT*>(mesh);
        for (ULONG i = 0; i < nm; ++i) {
            // Indexes are checked as each rectangle is reached, so those before a bad one have
            // already been painted when this returns FALSE.
            if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
            TRIVERTEX a = v[rects[i].UpperLeft], b = v[rects[i].LowerRight];
            int l = std::min(a.x, b.x), t = std::min(a.y, b.y), r = std::max(a.x, b.x), bt = std::max(a.y, b.y);
            // Colours run from the vertex with the smaller coordinate.
            bool horz = mode == GRADIENT_FILL_RECT_H;
            // a and b are copies, so the swap leaves the caller's vertices alone.
            if ((horz && a.x > b.x) || (!horz && a.y > b.y)) std::swap(a, b);
            int n = horz ? r - l : bt - t;
            if (n <= 0 || bt <= t || r <= l) continue;
            auto color = [&](int k) {
                // Dividing by n - 1 gives the first pixel the colour of a and the last that of b;
                // the lower limit of 1 covers a single pixel. For n = 5 from 0 to 65280, k = 2
                // gives 65280 * 2 / 4 = 32640.
                int64_t den = std::max(1, n - 1);
                auto ch = [&](int c0, int c1) { return static_cast<uint32_t>(c0 + (int64_t{c1} - c0) * k / den); };
                return px16(ch(a.Red, b.Red), ch(a.Green, b.Green), ch(a.Blue, b.Blue));
            };
            if (horz) {
                // Every row shows the same colours, so they are worked out once per column and
                // then looked up by distance from the left edge.
                std::vector<uint32_t> cols(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) cols[static_cast<size_t>(k)] = color(k);
                int X = d->sx(l);
                Surface& ds = p.surf();
                for (int yy = t; yy < bt; ++yy)
                    p.clipSpan(d->sy(yy), X, X + n, [&](int row, int a, int b) {
                        for (int x = a; x < b; ++x) ds.put(x, row, cols[static_cast<size_t>(x - X)]);
                    });
            } else {
                for (int k = 0; k < n; ++k) p.span(d->sy(t + k), d->sx(l), d->sx(r), color(k), R2_COPYPEN);
            }
        }
        return TRUE;
    }
    if (mode == GRADIENT_FILL_TRIANGLE) {
        auto* tris = static_cast<GRADIENT_TRIANGLE*>(mesh);
        for (ULONG i = 0; i < nm; ++i) {
            if (tris[i].Vertex1 >= nv || tris[i].Vertex2 >= nv || tris[i].Vertex3 >= nv) return FALSE;
            const TRIVERTEX& A = v[tris[i].Vertex1];
            const TRIVERTEX& B = v[tris[i].Vertex2];
            const TRIVERTEX& C = v[tris[i].Vertex3];
            double area = double(B.x - A.x) * (C.y - A.y) - double(C.x - A.x) * (B.y - A.y);
            // This is twice the signed area. Zero means the points lie on one line, and skipping
            // it also avoids the division below. A negative area is fine: the sign cancels in the
            // weights, so either vertex order works.
            if (area == 0) continue;
            Mask m;
            int l = std::min({A.x, B.x, C.x}), t = std::min({A.y, B.y, C.y});
            int r = std::max({A.x, B.x, C.x}), b = std::max({A.y, B.y, C.y});
            // Bounds the mask's size by the triangle's bounding box: at most 2^26 pixels, for
            // example 8192 by 8192.
            if (static_cast<int64_t>(r - l + 1) * (b - t + 1) > (int64_t{1} << 26)) return FALSE;
            m.init(l, t, r + 1, b + 1);
            FillPolygonsToMask(m, {{{A.x, A.y}, {B.x, B.y}, {C.x, C.y}}}, ALTERNATE, 1);
            for (int yy = 0; yy < m.h; ++yy)
                for (int xx = 0; xx < m.w; ++xx) {
                    if (!m.m[static_cast<size_t>(yy) * m.w + xx]) continue;
                    // The mask is built in the caller's coordinates and moved to the surface only
                    // when plotting. Colours are taken at the pixel's centre.
                    double px = m.x0 + xx + 0.5, py = m.y0 + yy + 0.5;
                    // Each weight is the area opposite a vertex divided by the whole. For (0,0),
                    // (4,0), (0,4) the area is 16, and the first pixel, centred on (0.5, 0.5),
                    // gets 12 / 16 = 0.75 for A and 0.125 each for B and C.
                    double wa = (double(B.x - px) * (C.y - py) - double(C.x - px) * (B.y - py)) / area;
                    double wb = (double(C.x - px) * (A.y - py) - double(A.x - px) * (C.y - py)) / area;
                    double wc = 1.0 - wa - wb;
                    auto ch = [&](int a, int bb, int c) {
                        double val = wa * a + wb * bb + wc * c;
                        // A pixel on the edge can have its centre just outside the triangle,
                        // making a weight negative. Clamping keeps the channel in range, and
                        // converting a negative double to an unsigned integer would be undefined.
                        return static_cast<uint32_t>(std::clamp(val, 0.0, 65535.0));
                    };
                    uint32_t col = px16(ch(A.Red, B.Red, C.Red), ch(A.Green, B.Green, C.Green), ch(A.Blue, B.Blue, C.Blue));
                    p.plot(d->sx(m.x0 + xx), d->sy(m.y0 + yy), col, R2_COPYPEN);
                }
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace win
