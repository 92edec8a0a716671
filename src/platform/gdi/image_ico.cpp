// ICO and CUR files, icon handles (CreateIconIndirect, DrawIconEx, DestroyIcon) and
// LoadImageA for files.
#include <cstring>
#include <fstream>
#include <iterator>

#include "gdi/gdi_internal.h"
#include "kernel/dospath.h"

using namespace win;

namespace plat::gdi {

// Turns icon and cursor files into a colour surface with alpha plus a 1-bit mask of the same size,
// and builds, copies, queries and draws icons from that pair. LoadImageA reads the file,
// DecodeIcon picks one directory entry and decodes it, and IconFromParts makes the handle; the
// later calls get the pair back through GetIconParts. A set mask pixel means transparent, and
// normal drawing looks at the mask only where alpha is 0.
std::shared_ptr<Surface> DecodeDib(const uint8_t* info, size_t avail, const uint8_t* pixels, size_t pixAvail,
                                   std::string* err, int forceHeight);

namespace {
// The top byte is made unsigned first: as an int, a value of 0x80 or more shifted by 24 would run
// into the sign bit.
uint32_t ImageIcoLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ImageIcoLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
}  // namespace

// Checks the 6-byte header and the 16-byte directory entries, chooses one entry, then takes the
// PNG or the DIB path. out is written only on success, so a failed call leaves the caller's parts
// as they were.
bool DecodeIcon(const uint8_t* data, size_t size, int cx, int cy, IconParts* out, std::string* err) {
    auto fail = [&](const char* m) {
        if (err) *err = m;
        return false;
    };
    if (!data || !out || size < 6) return fail("too short");
    uint16_t type = ImageIcoLe16(data + 2), count = ImageIcoLe16(data + 4);
    if (ImageIcoLe16(data) != 0 || (type != 1 && type != 2) || count == 0) return fail("not an icon file");
    if (6 + static_cast<size_t>(count) * 16 > size) return fail("truncated directory");
    // The entry closest in size to the request (the largest when none is asked for).
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        // A side is stored in one byte, so 0 stands for 256.
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        int bpp = ImageIcoLe16(e + 6);
        // With a requested size each pixel of difference costs 1000, and an icon's bit depth only
        // breaks ties. Asked for 32x32, a 32x32 entry scores 32 at 32 bits and 8 at 8 bits, while
        // a 48x48 entry at 32 bits scores -31968. A side that is not requested adds no difference.
        long score = (cx > 0 || cy > 0) ? -(std::labs(w - (cx > 0 ? cx : w)) + std::labs(h - (cy > 0 ? cy : h))) * 1000L + bpp
                                        : static_cast<long>(w) * h * 100 + bpp;
        if (best < 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const uint8_t* e = data + 6 + best * 16;
    uint32_t bytes = ImageIcoLe32(e + 8), off = ImageIcoLe32(e + 12);
    // off is tested first, so size - off cannot wrap; the sum off + bytes could overflow 32 bits.
    if (off >= size || bytes > size - off || bytes < 12) return fail("bad entry");
    const uint8_t* img = data + off;
    IconParts parts;
    parts.icon = type == 1;
    if (type == 2) {
        parts.hotX = ImageIcoLe16(e + 4);
        parts.hotY = ImageIcoLe16(e + 6);
    }
    static const uint8_t kPng[4] = {0x89, 'P', 'N', 'G'};
    if (bytes >= 8 && std::memcmp(img, kPng, 4) == 0) {
        // A PNG entry has the size limit of the DIB entries, read from its header first.
        if (bytes < 24) return fail("bad entry");
        // Width and height sit at offsets 16 and 20, after the 8-byte signature and the 8-byte
        // head of the IHDR chunk, hence the 24-byte minimum.
        const uint32_t pw = Be32(img + 16), ph = Be32(img + 20);
        if (pw == 0 || ph == 0 || pw > uint32_t{kMaxIconSide} || ph > uint32_t{kMaxIconSide}) return fail("bad icon size");
        parts.color = DecodeImage(img, bytes, err);
        if (!parts.color) return false;
        // A PNG entry carries no AND mask, so one is derived: alpha 0 sets the mask pixel, any
        // other alpha clears it.
        parts.mask = CreateSurface(parts.color->width(), parts.color->height(), 1, false);
        for (int y = 0; y < parts.color->height(); ++y)
            for (int x = 0; x < parts.color->width(); ++x)
                parts.mask->put(x, y, parts.color->row(y)[x * 4 + 3] ? 0 : 0xFFFFFF);
        *out = parts;
        return true;
    }
    uint32_t hs = ImageIcoLe32(img);
    if (hs < 40 || hs > bytes) return fail("bad image header");
    int w = static_cast<int32_t>(ImageIcoLe32(img + 4)), h2 = static_cast<int32_t>(ImageIcoLe32(img + 8));
    int bpp = ImageIcoLe16(img + 14);
    // The header's height counts colour rows and mask rows together, so 64 means a 32-row icon. A
    // negative height, or a height of 1, is refused by the next test.
    int h = h2 / 2;
    if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide) return fail("bad icon size");
    parts.color = DecodeDib(img, bytes, nullptr, 0, err, h);
    if (!parts.color) return false;
    // The AND mask follows the colour rows.
    size_t colours = bpp <= 8 ? (ImageIcoLe32(img + 32) ? ImageIcoLe32(img + 32) : (1u << bpp)) : 0;
    size_t xorBytes = static_cast<size_t>(Surface::StrideFor(w, bpp)) * h;
    // For a 32x32 icon at 4 bits with a 40-byte header and no colour count given, the mask starts
    // at 40 + 16 * 4 + 16 * 32 = 616.
    size_t maskOff = hs + colours * 4 + xorBytes;
    size_t maskStride = static_cast<size_t>(Surface::StrideFor(w, 1));
    parts.mask = CreateSurface(w, h, 1, false);
    bool anyAlpha = false;
    // A 32-bit entry whose alpha bytes are all 0 is taken to have no alpha; like the lower depths
    // it then gets its alpha from the mask. Without this test it would count as wholly
    // transparent.
    if (bpp == 32)
        for (int y = 0; y < h && !anyAlpha; ++y)
            for (int x = 0; x < w; ++x)
                if (parts.color->row(y)[x * 4 + 3]) {
                    anyAlpha = true;
                    break;
                }
    for (int y = 0; y < h; ++y) {
        // Mask rows are stored bottom up, so the top row, y = 0, is the last one in the data.
        size_t rowOff = maskOff + maskStride * static_cast<size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            bool transparent = false;
            // The leftmost pixel is the high bit of its byte. A mask row that would run past the
            // entry is not read, and its pixels stay clear in the mask.
            if (rowOff + maskStride <= bytes) transparent = (img[rowOff + (x >> 3)] >> (7 - (x & 7))) & 1;
            parts.mask->put(x, y, transparent ? 0xFFFFFF : 0);
            if (!anyAlpha) parts.color->row(y)[x * 4 + 3] = transparent ? 0 : 255;
        }
    }
    *out = parts;
    return true;
}

namespace {

// Resolves the DOS path to a host file and reads it whole. An empty vector tells the caller to
// stop; after a failed lookup or open the last error is already set.
std::vector<uint8_t> ReadDosFile(const char* name) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(name, plat::Resolve::Existing, &err);
    if (host.empty()) {
        SetLastError(err ? err : ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Nearest-pixel scaling that samples at pixel centres: going from 4 columns to 2 picks source
// columns 1 and 3. A target side of 0 or less, or an unchanged size, returns the same surface,
// shared and not copied.
std::shared_ptr<Surface> Resize(const std::shared_ptr<Surface>& s, int w, int h) {
    if (w <= 0 || h <= 0 || (w == s->width() && h == s->height())) return s;
    auto out = CreateSurface(w, h, s->bpp(), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = static_cast<int>((int64_t{2} * x + 1) * s->width() / (2 * w));
            int sy = static_cast<int>((int64_t{2} * y + 1) * s->height() / (2 * h));
            // Copying all four bytes brings the alpha byte along.
            if (s->bpp() == 32)
                std::memcpy(out->row(y) + x * 4, s->row(sy) + sx * 4, 4);
            else
                out->put(x, y, s->get(sx, sy));
        }
    return out;
}

}  // namespace

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    (void)inst;
    // An integer name is a number held in a pointer, not an address, so it must be turned away
    // before ReadDosFile uses it as a string.
    if (!name || !(flags & LR_LOADFROMFILE) || IS_INTRESOURCE(name)) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND: there are no resources
        return nullptr;
    }
    auto bytes = ReadDosFile(name);
    if (bytes.empty()) return nullptr;
    if (type == IMAGE_BITMAP) {
        auto s = DecodeImage(bytes.data(), bytes.size(), nullptr);
        if (!s) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Unless cx and cy are both positive, the picture keeps its own size.
        s = Resize(s, cx, cy);
        std::shared_ptr<Surface> out;
        if (flags & LR_MONOCHROME) {
            out = CreateSurface(s->width(), s->height(), 1, false);
            for (int y = 0; y < s->height(); ++y)
                for (int x = 0; x < s->width(); ++x) out->put(x, y, s->get(x, y));
        } else if (flags & LR_CREATEDIBSECTION) {
            out = CreateSurface(s->width(), s->height(), 24, true);
            for (int y = 0; y < s->height(); ++y)
                for (int x = 0; x < s->width(); ++x) out->put(x, y, s->get(x, y));
        } else {
            out = s;
        }
        auto b = std::make_shared<BitmapObj>();
        b->surf = out;
        b->dib = (flags & LR_CREATEDIBSECTION) != 0;
        return AddObject(b);
    }
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
        // Only a side of 0 gets the default; an explicit size wins over LR_DEFAULTSIZE.
        if ((flags & LR_DEFAULTSIZE) && cx == 0) cx = 32;
        if ((flags & LR_DEFAULTSIZE) && cy == 0) cy = 32;
        IconParts parts;
        if (!DecodeIcon(bytes.data(), bytes.size(), cx, cy, &parts, nullptr)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Colour and mask are scaled together, because DrawIconEx uses the same source coordinates
        // for both.
        if (cx > 0 && cy > 0) {
            parts.color = Resize(parts.color, cx, cy);
            parts.mask = Resize(parts.mask, cx, cy);
        }
        return IconFromParts(parts);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Copies the caller's bitmaps into a new colour and mask pair. The mask is required. Without a
// colour bitmap the mask holds two pictures stacked: a 32x64 mask makes a 32x32 icon, with rows 0
// to 31 as the AND mask and rows 32 to 63 as the image.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info) return nullptr;
    auto colour = SurfaceOf(info->hbmColor);
    auto mask = SurfaceOf(info->hbmMask);
    if (!mask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    IconParts p;
    p.icon = info->fIcon != 0;
    p.hotX = static_cast<int>(info->xHotspot);
    p.hotY = static_cast<int>(info->yHotspot);
    int w = mask->width(), h = colour ? colour->height() : mask->height() / 2;
    p.mask = CreateSurface(w, h, 1, false);
    // Comparing with palette entry 1 tests for a set bit whatever colour the palette gives it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.mask->put(x, y, mask->get(x, y) == mask->palette[1] ? 0xFFFFFF : 0);
    p.color = CreateSurface(w, h, 32, false);
    // One non-zero alpha byte is enough to use the bitmap's alpha; if all are 0, each pixel's
    // alpha comes from the mask.
    bool alpha = false;
    if (colour && colour->bpp() == 32)
        for (int y = 0; y < std::min(h, colour->height()) && !alpha; ++y)
            for (int x = 0; x < std::min(w, colour->width()); ++x)
                if (colour->row(y)[x * 4 + 3]) alpha = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px = colour ? (x < colour->width() && y < colour->height() ? colour->get(x, y) : 0)
                                 : mask->get(x, y + h);
            uint8_t* q = p.color->row(y) + x * 4;
            q[0] = px & 0xFF;
            q[1] = (px >> 8) & 0xFF;
            q[2] = (px >> 16) & 0xFF;
            q[3] = alpha ? colour->row(y)[x * 4 + 3] : (p.mask->get(x, y) ? 0 : 255);
        }
    return IconFromParts(p);
}

// Hands out new bitmaps holding copies of the pixels, so drawing on them does not change the icon.
// By the Win32 rule the caller deletes both.
BOOL GetIconInfo(HICON icon, PICONINFO info) {
    IconParts p;
    if (!info || !GetIconParts(icon, &p)) return FALSE;
    info->fIcon = p.icon ? TRUE : FALSE;
    // An icon reports its centre, 16,16 for 32x32; only a cursor reports its stored hotspot.
    info->xHotspot = static_cast<DWORD>(p.icon ? p.color->width() / 2 : p.hotX);
    info->yHotspot = static_cast<DWORD>(p.icon ? p.color->height() / 2 : p.hotY);
    auto m = CreateSurface(p.mask->width(), p.mask->height(), 1, false);
    std::memcpy(m->bits(), p.mask->bits(), p.mask->imageSize());
    auto c = CreateSurface(p.color->width(), p.color->height(), 32, false);
    std::memcpy(c->bits(), p.color->bits(), p.color->imageSize());
    info->hbmMask = BitmapFromSurface(m);
    info->hbmColor = BitmapFromSurface(c);
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    // Looking the handle up by kind first keeps a handle of another kind from being removed from
    // the table.
    auto i = Get<IconObj>(icon, Kind::Icon);
    if (!i) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Table().remove(HandleValue(icon));
    NoteRemoval();
    return TRUE;
}

HICON CopyIcon(HICON icon) {
    IconParts p;
    if (!GetIconParts(icon, &p)) return nullptr;
    return IconFromParts(p);
}

// Walks the target pixels and samples the icon at pixel centres, as Resize does. Only the origin
// goes through the DC's mapping; cx and cy are used directly as device pixels.
BOOL DrawIconEx(HDC h, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags) {
    (void)step;
    (void)flicker;
    auto dc = GetDC(h);
    IconParts p;
    if (!dc || !GetIconParts(icon, &p)) return FALSE;
    int w = cx > 0 ? cx : ((flags & DI_DEFAULTSIZE) ? 32 : p.color->width());
    int hh = cy > 0 ? cy : ((flags & DI_DEFAULTSIZE) ? 32 : p.color->height());
    if (flags == 0) flags = DI_NORMAL;
    Painter pt(*dc);
    // Having no surface to paint on still counts as success.
    if (!pt.ok()) return TRUE;
    Surface& ds = pt.surf();
    int X = dc->sx(x), Y = dc->sy(y);
    for (int yy = 0; yy < hh; ++yy) {
        int sy = static_cast<int>((int64_t{2} * yy + 1) * p.color->height() / (2 * hh));
        for (int xx = 0; xx < w; ++xx) {
            int px = X + xx, py = Y + yy;
            if (!pt.visible(px, py)) continue;
            int sx = static_cast<int>((int64_t{2} * xx + 1) * p.color->width() / (2 * w));
            const uint8_t* q = p.color->row(sy) + sx * 4;
            uint32_t col = q[0] | (q[1] << 8) | (q[2] << 16);
            uint32_t a = q[3];
            // DI_IMAGE alone copies the colour and ignores both alpha and mask; DI_MASK alone,
            // below, paints the mask in black and white.
            if ((flags & DI_IMAGE) && !(flags & DI_MASK)) {
                ds.put(px, py, col);
                continue;
            }
            if ((flags & DI_MASK) && !(flags & DI_IMAGE)) {
                ds.put(px, py, p.mask->get(sx, sy) ? 0xFFFFFF : 0);
                continue;
            }
            if (a == 255) {
                ds.put(px, py, col);
            } else if (a > 0) {
                // Blends each channel with rounding: colour 200 at alpha 128 over 100 gives (25600
                // + 12700 + 127) / 255 = 150.
                uint32_t d = ds.get(px, py), out = 0;
                for (int s8 = 0; s8 < 24; s8 += 8)
                    out |= ((((col >> s8) & 0xFF) * a + ((d >> s8) & 0xFF) * (255 - a) + 127) / 255) << s8;
                ds.put(px, py, out);
            } else if (p.mask->get(sx, sy) && col) {
                ds.put(px, py, ds.get(px, py) ^ col);  // mask 1 and colour: inverts the screen
            }
        }
    }
    return TRUE;
}

// Sizes of 0 together with DI_DEFAULTSIZE draw at 32x32, whatever the icon's own size.
BOOL DrawIcon(HDC h, int x, int y, HICON icon) { return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

}  // namespace win
