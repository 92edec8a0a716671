// Bitmaps and device-independent bitmaps: CreateCompatibleBitmap (a fresh memory DC makes
// 1 bpp), CreateBitmap, CreateDIBSection (1, 24 and 32 bpp; bottom-up or top-down),
// CreateDIBitmap, Get/SetDIBits, StretchDIBits, SetDIBitsToDevice, Get/SetBitmapBits.
#include <cstring>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

// StretchDIBits and SetDIBitsToDevice hand it a 32 bpp copy stored top row first, so sx and sy
// must already count from the top row; both callers flip bottom-up coordinates beforehand.
bool BlitFromSurface(DCObj& dst, int x, int y, int w, int h, Surface& s, int sx, int sy, int sw, int sh, DWORD rop);

namespace {

// Holds a BITMAPINFO in decoded form, filled by ParseInfo and read by ReadDibPixel. The default
// masks fit 32 bpp pixels. After a successful parse, table has exactly 2^bpp entries for depths up
// to 8 and is empty for deeper ones; stride is the byte distance between rows in the caller's
// buffer.
struct DibFormat {
    int w = 0, h = 0, bpp = 0;
    bool topDown = false;
    DWORD compression = BI_RGB;
    uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    int shifts[3] = {16, 8, 0}, bits[3] = {8, 8, 8};
    std::vector<uint32_t> table;  // 0x00RRGGBB
    int stride = 0;
};

int Ctz(uint32_t m) { return m ? __builtin_ctz(m) : 0; }
int Popcount(uint32_t m) { return __builtin_popcount(m); }

// Turns the caller's header into a DibFormat. On false, f may be partly filled and must not be
// used; no last error is set here, so each caller sets its own.
bool ParseInfo(const BITMAPINFO* bmi, UINT usage, DibFormat* f) {
    if (!bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
    // The lower bound on the height is tested before the sign is dropped below, so the negation
    // cannot overflow.
    if (h.biWidth > 65535 || h.biHeight > 65535 || h.biHeight < -65535) return false;
    f->w = h.biWidth;
    f->h = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    f->topDown = h.biHeight < 0;
    f->bpp = h.biBitCount;
    f->compression = h.biCompression;
    if (f->bpp != 1 && f->bpp != 4 && f->bpp != 8 && f->bpp != 16 && f->bpp != 24 && f->bpp != 32) return false;
    if (f->compression != BI_RGB && f->compression != BI_BITFIELDS) return false;
    f->stride = Surface::StrideFor(f->w, f->bpp);
    // Masks or colour table follow the header at its declared size, so a header larger than
    // BITMAPINFOHEADER is stepped over in full.
    const uint8_t* after = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
    // Without explicit masks a 16 bpp pixel is read as 5-5-5, with the top bit unused; a
    // BI_BITFIELDS header overrides this next.
    if (f->bpp == 16) {
        f->masks[0] = 0x7C00;
        f->masks[1] = 0x03E0;
        f->masks[2] = 0x001F;
    }
    if (f->compression == BI_BITFIELDS) {
        if (f->bpp != 16 && f->bpp != 32) return false;
        std::memcpy(f->masks, after, 12);
        after += 12;
    }
    // Each mask is reduced to a shift and a width: 0x7C00 gives shift 10 and 5 bits. An empty mask
    // gives 0 and 0, which Expand turns into a zero channel.
    for (int i = 0; i < 3; ++i) {
        f->shifts[i] = Ctz(f->masks[i]);
        f->bits[i] = Popcount(f->masks[i]);
    }
    if (f->bpp <= 8) {
        // A biClrUsed of 0 means a full table, and a larger count than the depth can index is
        // capped: 300 at 8 bpp becomes 256.
        uint32_t n = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 1u << f->bpp) : (1u << f->bpp);
        if (usage == DIB_PAL_COLORS) {
            // With DIB_PAL_COLORS the entries in the header are not read as colours; even indices
            // become black and odd ones white.
            for (uint32_t i = 0; i < n; ++i) f->table.push_back(i & 1 ? 0xFFFFFF : 0);
        } else {
            const RGBQUAD* q = reinterpret_cast<const RGBQUAD*>(after);
            for (uint32_t i = 0; i < n; ++i) f->table.push_back((q[i].rgbRed << 16) | (q[i].rgbGreen << 8) | q[i].rgbBlue);
        }
        // Pads a short table with black, because ReadDibPixel uses pixel values as indices without
        // a check. A 4 bpp DIB declaring 3 colours gets entries 3 to 15 as black.
        f->table.resize(1u << f->bpp, 0);
    }
    return true;
}

// Scales a channel of the given width to 8 bits. Wider channels keep their top 8 bits; narrower
// ones move up and refill the low bits from their own high bits, so a 5-bit 31 becomes 248 | 7 =
// 255 rather than 248.
uint32_t Expand(uint32_t v, int bits) {
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    if (bits == 0) return 0;
    uint32_t r = v << (8 - bits);
    return (r | (r >> bits)) & 0xFF;
}

// Returns pixel x of a row as 0x00RRGGBB. The caller must keep x below f.w, as nothing is checked
// here. At 1 bpp the leftmost pixel is the high bit: x = 10 is bit 5 of byte 1.
uint32_t ReadDibPixel(const DibFormat& f, const uint8_t* row, int x) {
    switch (f.bpp) {
        case 1: return f.table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4: return f.table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        case 8: return f.table[row[x]];
        case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
        // Reached for 16 and 32 bpp. Bytes are joined low first, so the result does not depend on
        // the host's byte order.
        default: {
            uint32_t v = f.bpp == 16 ? static_cast<uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8))
                                     : static_cast<uint32_t>(row[x * 4] | (row[x * 4 + 1] << 8) |
                                                             (row[x * 4 + 2] << 16) | (uint32_t(row[x * 4 + 3]) << 24));
            if (f.bpp == 32 && f.compression == BI_RGB) return v & 0xFFFFFF;
            uint32_t r = Expand((v & f.masks[0]) >> f.shifts[0], f.bits[0]);
            uint32_t g = Expand((v & f.masks[1]) >> f.shifts[1], f.bits[1]);
            uint32_t b = Expand((v & f.masks[2]) >> f.shifts[2], f.bits[2]);
            return (r << 16) | (g << 8) | b;
        }
    }
}

// Palettes GetDIBits offers for 4 and 8 bpp.
const uint32_t kVga16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                             0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Finds the table index with the smallest squared RGB distance. On a tie the lower index wins,
// since only a strictly smaller distance replaces the best; an empty table yields 0. The largest
// distance, 3 * 255 * 255, fits easily in an int.
uint32_t Nearest(const std::vector<uint32_t>& table, uint32_t px) {
    uint32_t best = 0;
    int bestD = INT32_MAX;
    for (size_t i = 0; i < table.size(); ++i) {
        int dr = int((px >> 16) & 0xFF) - int((table[i] >> 16) & 0xFF);
        int dg = int((px >> 8) & 0xFF) - int((table[i] >> 8) & 0xFF);
        int db = int(px & 0xFF) - int(table[i] & 0xFF);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = static_cast<uint32_t>(i);
        }
        if (d == 0) break;
    }
    return best;
}

// Builds the colour table that GetDIBits both writes to the caller and matches pixels against. A
// monochrome surface passes on its own two colours; other surfaces get black and white at 1 bpp.
// Depths above 8 return an empty table.
std::vector<uint32_t> TableFor(int bpp, const Surface& s) {
    std::vector<uint32_t> t;
    if (bpp == 1) {
        t = {s.bpp() == 1 ? s.palette[0] : 0u, s.bpp() == 1 ? s.palette[1] : 0xFFFFFFu};
    } else if (bpp == 4) {
        t.assign(kVga16, kVga16 + 16);
    } else if (bpp == 8) {
        for (int i = 0; i < 256; ++i) {
            // The 8 bpp index is itself a 3-3-2 colour: 0x49 splits into r = 2, g = 2, b = 1,
            // giving channels 72, 72 and 85. WriteDibPixel computes indices by the same layout, so
            // the two must change together.
            uint32_t r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            t.push_back(((r * 255 / 7) << 16) | ((g * 255 / 7) << 8) | (b * 255 / 3));
        }
    }
    return t;
}

// Stores one 0x00RRGGBB pixel in a DIB row, the reverse of ReadDibPixel. At 1 and 4 bpp only the
// bits of pixel x change, so neighbours in the same byte survive.
void WriteDibPixel(int bpp, uint8_t* row, int x, uint32_t px, const std::vector<uint32_t>& table, bool exactMono) {
    switch (bpp) {
        case 1: {
            // With exactMono, only a pixel equal to the second palette colour becomes 1, so a mono
            // source keeps its bits however close its two colours are. Otherwise the nearer table
            // colour decides.
            uint32_t idx = exactMono ? (px == table[1] ? 1u : 0u) : Nearest(table, px);
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (idx) row[x >> 3] |= bit;
            else row[x >> 3] &= static_cast<uint8_t>(~bit);
            break;
        }
        case 4: {
            uint32_t idx = Nearest(table, px);
            // Even pixels sit in the high nibble, odd ones in the low nibble.
            if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | idx);
            else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (idx << 4));
            break;
        }
        case 8: {
            uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            // Rounds each channel to the nearest 3-3-2 level instead of searching 256 entries: red
            // 72 gives (504 + 127) / 255 = 2, the level TableFor expanded to 72.
            row[x] = static_cast<uint8_t>(((r * 7 + 127) / 255) << 5 | ((g * 7 + 127) / 255) << 2 | ((b * 3 + 127) / 255));
            break;
        }
        case 16: {
            // Keeps the top five bits of each channel in 5-5-5 layout, which is what a BI_RGB
            // header means at 16 bpp.
            uint16_t v = static_cast<uint16_t>((((px >> 19) & 0x1F) << 10) | (((px >> 11) & 0x1F) << 5) | ((px >> 3) & 0x1F));
            row[x * 2] = v & 0xFF;
            row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            break;
        }
        case 24:
            row[x * 3] = px & 0xFF;
            row[x * 3 + 1] = (px >> 8) & 0xFF;
            row[x * 3 + 2] = (px >> 16) & 0xFF;
            break;
        default:
            row[x * 4] = px & 0xFF;
            row[x * 4 + 1] = (px >> 8) & 0xFF;
            row[x * 4 + 2] = (px >> 16) & 0xFF;
            row[x * 4 + 3] = 0;
            break;
    }
}

// A 32 bpp top-down copy of DIB rows [start, start + lines) (DIB row order: the first row
// in memory is the bottom one unless top-down).
std::shared_ptr<Surface> DibToSurface(const DibFormat& f, const void* bits, UINT start, UINT lines) {
    auto s = CreateSurface(f.w, f.h, 32, false);
    if (!s) return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        UINT dibRow = start + i;  // counted from the first row in memory
        // Stops at the DIB's last row, so an excessive line count reads no further source rows.
        if (dibRow >= static_cast<UINT>(f.h)) break;
        // Flips bottom-up rows: with a height of 10, DIB row 0 lands on y = 9.
        int y = f.topDown ? static_cast<int>(dibRow) : f.h - 1 - static_cast<int>(dibRow);
        // Indexed by i, not dibRow, because the buffer begins at row start rather than at row 0.
        const uint8_t* row = b + static_cast<size_t>(i) * f.stride;
        for (int x = 0; x < f.w; ++x) s->put(x, y, ReadDibPixel(f, row, x));
    }
    return s;
}

// The bitmap object shares ownership of the surface. The dib flag is true only for bitmaps made by
// CreateDIBSection.
std::shared_ptr<BitmapObj> NewBitmap(std::shared_ptr<Surface> s, bool dib) {
    auto b = std::make_shared<BitmapObj>();
    b->surf = std::move(s);
    b->dib = dib;
    return b;
}

}  // namespace

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

HBITMAP CreateCompatibleBitmap(HDC h, int w, int hh) {
    auto dc = GetDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (w < 0 || hh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int bpp = 32;
    if (dc->memDC) {
        Surface* s = dc->surface();
        bpp = s ? (s->bpp() == 1 ? 1 : 32) : 32;  // a fresh memory DC holds the 1x1 mono bitmap
    }
    // An empty size is not an error: it yields a 1x1 monochrome bitmap, whatever the DC's depth.
    if (w == 0 || hh == 0) {
        w = hh = 1;
        bpp = 1;
    }
    auto s = CreateSurface(w, hh, bpp, false);
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(AddObject(NewBitmap(s, false)));
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    // Depths 4, 8 and 16 pass only without initial bits, because the copy below moves raw bytes
    // and these depths are stored at 32 bpp.
    if (w < 0 || h < 0 || planes != 1 || (bpp != 1 && bpp != 24 && bpp != 32 && (bits || (bpp != 4 && bpp != 8 && bpp != 16)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bpp == 4 || bpp == 8 || bpp == 16) bpp = 32;  // colour bitmaps without initial bits are held at 32 bpp
    if (w == 0 || h == 0) {
        w = h = 1;
        bpp = 1;
        // The caller's buffer describes an empty image, so nothing may be read from it for the 1x1
        // replacement.
        bits = nullptr;
    }
    auto s = CreateSurface(w, h, static_cast<int>(bpp), false);
    if (!s) return nullptr;
    if (bits) {
        // Device-dependent rows are padded to 16 bits.
        int srcStride = static_cast<int>(((w * static_cast<int>(bpp) + 15) / 16) * 2);
        const uint8_t* b = static_cast<const uint8_t*>(bits);
        // Source and surface rows may be padded differently, so each row is copied on its own and
        // only up to the shorter stride. A 3 pixel row at 24 bpp takes 10 source bytes: 9 of
        // colour and 1 of padding.
        int n = std::min(srcStride, s->stride());
        for (int y = 0; y < h; ++y) std::memcpy(s->row(y), b + static_cast<size_t>(y) * srcStride, static_cast<size_t>(n));
    }
    return static_cast<HBITMAP>(AddObject(NewBitmap(s, false)));
}

// Creates a bitmap whose pixel memory the caller can write directly. The output pointer is cleared
// first, so it is null after any failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset) {
    (void)dc;
    (void)offset;
    if (bits) *bits = nullptr;
    // An unknown compression fails without a last error, as on Windows.
    if (bmi && bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) && bmi->bmiHeader.biCompression != BI_RGB &&
        bmi->bmiHeader.biCompression != BI_BITFIELDS)
        return nullptr;
    DibFormat f;
    // ParseInfo also accepts 4, 8 and 16 bpp, but these are refused here, as is a caller-supplied
    // section handle.
    if (section || !ParseInfo(bmi, usage, &f) || (f.bpp != 1 && f.bpp != 24 && f.bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The surface keeps the row order named by the header, since the caller addresses the memory
    // itself and expects its first row to be the top or bottom one accordingly.
    auto s = CreateSurface(f.w, f.h, f.bpp, !f.topDown);
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (f.bpp == 1) {
        s->palette[0] = f.table[0];
        s->palette[1] = f.table[1];
    }
    HBITMAP h = static_cast<HBITMAP>(AddObject(NewBitmap(s, true)));
    // This is the surface's own memory, not a copy, so the pointer is usable only while the
    // surface lives.
    if (h && bits) *bits = s->bits();
    return h;
}

// Converts DIB rows [start, start + lines) into the bitmap, clipped to its size. Returns the
// number of DIB rows processed, or 0 on bad arguments.
int SetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
    (void)dc;
    auto b = Get<BitmapObj>(bmp, Kind::Bitmap);
    DibFormat f;
    if (!b || !bits || !ParseInfo(bmi, usage, &f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface& s = *b->surf;
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        UINT dibRow = start + i;
        if (dibRow >= static_cast<UINT>(f.h)) break;
        int y = f.topDown ? static_cast<int>(dibRow) : f.h - 1 - static_cast<int>(dibRow);
        ++done;
        // A row outside the bitmap is skipped but already counted. For a bottom-up DIB of 10 rows
        // and a bitmap of 8, the first two rows map to y = 9 and 8 and are passed over, so the
        // loop must go on rather than stop.
        if (y >= s.height()) continue;
        const uint8_t* row = src + static_cast<size_t>(i) * f.stride;
        for (int x = 0; x < std::min(f.w, s.width()); ++x) s.put(x, y, ReadDibPixel(f, row, x));
    }
    return done;
}

// Works in three ways: a zero biBitCount only describes the bitmap, null bits fill in the header
// and colour table, and otherwise rows are converted too. The header is updated in place in all
// three.
int GetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage) {
    (void)dc;
    (void)usage;
    auto b = Get<BitmapObj>(bmp, Kind::Bitmap);
    if (!b || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface& s = *b->surf;
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biBitCount == 0) {
        // Only the header is asked for: describe the bitmap itself.
        h.biWidth = s.width();
        h.biHeight = s.height();
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bpp());
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(Surface::StrideFor(s.width(), s.bpp()) * s.height());
        h.biClrUsed = 0;
        return 1;
    }
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // If either dimension is unusable, both are replaced by the bitmap's own, which also makes the
    // output bottom-up. A negative height on its own is kept and means top-down.
    if (h.biWidth <= 0 || h.biHeight == 0) {
        h.biWidth = s.width();
        h.biHeight = s.height();
    }
    bool topDown = h.biHeight < 0;
    int W = h.biWidth, H = topDown ? -h.biHeight : h.biHeight;
    int stride = Surface::StrideFor(W, bpp);
    h.biSizeImage = static_cast<DWORD>(stride * H);
    h.biCompression = BI_RGB;
    std::vector<uint32_t> table = TableFor(bpp, s);
    // Writes 2, 16 or 256 entries, so the caller's BITMAPINFO must have room for the full table
    // even when bits is null.
    if (bpp <= 8) {
        for (size_t i = 0; i < table.size(); ++i) {
            bmi->bmiColors[i].rgbRed = (table[i] >> 16) & 0xFF;
            bmi->bmiColors[i].rgbGreen = (table[i] >> 8) & 0xFF;
            bmi->bmiColors[i].rgbBlue = table[i] & 0xFF;
            bmi->bmiColors[i].rgbReserved = 0;
        }
    }
    if (!bits) return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(H)));
    uint8_t* out = static_cast<uint8_t*>(bits);
    bool exactMono = bpp == 1 && s.bpp() == 1;
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        UINT dibRow = start + i;
        if (dibRow >= static_cast<UINT>(H)) break;
        int y = topDown ? static_cast<int>(dibRow) : H - 1 - static_cast<int>(dibRow);
        uint8_t* row = out + static_cast<size_t>(i) * stride;
        // Clearing the row first gives zero padding and zero pixels wherever the requested image
        // is wider or taller than the bitmap; such rows still count as done.
        std::memset(row, 0, static_cast<size_t>(stride));
        if (y < s.height())
            for (int x = 0; x < std::min(W, s.width()); ++x) WriteDibPixel(bpp, row, x, s.get(x, y), table, exactMono);
        ++done;
    }
    return done;
}

// Creates a bitmap of the size in bih and optionally fills it through SetDIBits, which takes the
// layout of the bits from bmi instead.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* bih, DWORD init, const void* bits, const BITMAPINFO* bmi,
                       UINT usage) {
    if (!bih) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the magnitude of the height matters here; the row order comes from bmi when the bits
    // are converted.
    int w = bih->biWidth, h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    if (w < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A bitmap compatible with the DC (a fresh memory DC holds a monochrome bitmap); without
    // a DC a monochrome one.
    HBITMAP bmp = nullptr;
    if (dc) {
        if (!GetDC(dc)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        bmp = CreateCompatibleBitmap(dc, w, h);
    } else {
        bmp = CreateBitmap(w, h, 1, 1, nullptr);
    }
    if (bmp && (init & CBM_INIT) && bits && bmi) SetDIBits(dc, bmp, 0, static_cast<UINT>(h), bits, bmi, usage);
    return bmp;
}

// Converts the whole DIB to a temporary surface, then blits the requested part with rop. Returns
// the source height as given.
int StretchDIBits(HDC h, int x, int y, int w, int hh, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    auto dc = GetDC(h);
    DibFormat f;
    if (!dc || !bits || !ParseInfo(bmi, usage, &f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto s = DibToSurface(f, bits, 0, static_cast<UINT>(f.h));
    if (!s) return 0;
    // Source coordinates of a bottom-up DIB count from its bottom row.
    int srcY = f.topDown ? sy : f.h - sy - sh;
    BlitFromSurface(*dc, x, y, w, hh, *s, sx, srcY, sw, sh, rop);
    return sh;
}

int SetDIBitsToDevice(HDC h, int x, int y, DWORD w, DWORD hh, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage) {
    auto dc = GetDC(h);
    DibFormat f;
    if (!dc || !bits || !ParseInfo(bmi, usage, &f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The bits hold DIB rows [start, start + lines); place them in a full-size image.
    auto s = CreateSurface(f.w, f.h, 32, false);
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        UINT dibRow = start + i;
        if (dibRow >= static_cast<UINT>(f.h)) break;
        int yy = f.topDown ? static_cast<int>(dibRow) : f.h - 1 - static_cast<int>(dibRow);
        // The band's first row is at offset 0 of the buffer, so the source uses i while the target
        // row comes from dibRow.
        for (int xx = 0; xx < f.w; ++xx) s->put(xx, yy, ReadDibPixel(f, b + static_cast<size_t>(i) * f.stride, xx));
    }
    // Same flip as in StretchDIBits; the blit is unscaled, so hh serves as the source height as
    // well.
    int srcY = f.topDown ? sy : f.h - sy - static_cast<int>(hh);
    BlitFromSurface(*dc, x, y, static_cast<int>(w), static_cast<int>(hh), *s, sx, srcY, static_cast<int>(w),
                    static_cast<int>(hh), SRCCOPY);
    return static_cast<int>(lines);
}

// With null bits it returns the buffer size needed for the whole bitmap; an invalid handle or
// negative size gives 0.
LONG GetBitmapBits(HBITMAP bmp, LONG size, LPVOID bits) {
    auto b = Get<BitmapObj>(bmp, Kind::Bitmap);
    if (!b || size < 0) return 0;
    Surface& s = *b->surf;
    int stride = ((s.width() * s.bpp() + 15) / 16) * 2;  // rows padded to 16 bits at every depth
    LONG total = stride * s.height();
    if (!bits) return total;
    LONG n = std::min(size, total);
    uint8_t* out = static_cast<uint8_t*>(bits);
    // Copies whole rows only: with a stride of 4 and n = 10, rows 0 and 1 are written and the last
    // 2 bytes are left alone.
    for (int y = 0; y < s.height() && (y + 1) * stride <= n; ++y)
        std::memcpy(out + static_cast<size_t>(y) * stride, s.row(y), static_cast<size_t>(std::min(stride, s.stride())));
    return n;
}

// The counterpart of GetBitmapBits, using the same 16-bit row padding. A trailing partial row is
// ignored, and the result counts only the whole rows taken: size 10 with a stride of 4 returns 8.
LONG SetBitmapBits(HBITMAP bmp, DWORD size, const void* bits) {
    auto b = Get<BitmapObj>(bmp, Kind::Bitmap);
    if (!b || !bits) return 0;
    Surface& s = *b->surf;
    int stride = ((s.width() * s.bpp() + 15) / 16) * 2;
    const uint8_t* in = static_cast<const uint8_t*>(bits);
    LONG done = 0;
    for (int y = 0; y < s.height() && static_cast<DWORD>((y + 1) * stride) <= size; ++y) {
        std::memcpy(s.row(y), in + static_cast<size_t>(y) * stride, static_cast<size_t>(std::min(stride, s.stride())));
        done += stride;
    }
    return done;
}

// Reports 0 by 0 for every valid bitmap, not its pixel size; on failure the output is left
// untouched.
BOOL GetBitmapDimensionEx(HBITMAP bmp, LPSIZE size) {
    if (!Get<BitmapObj>(bmp, Kind::Bitmap) || !size) return FALSE;
    *size = SIZE{0, 0};
    return TRUE;
}

}  // namespace win
