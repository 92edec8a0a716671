// BMP files: reading (1/4/8/16/24/32 bpp, BI_RGB, BI_BITFIELDS, BI_RLE8, BI_RLE4, top-down and
// bottom-up; every count checked against the bytes present) and writing (24 bpp, or 1/4/8
// with a colour table, the 14 + 40 byte headers).
#include <cstring>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

namespace {

// Built byte by byte, so it works at any alignment and on any host byte order. The top byte is
// made unsigned before the shift, because as an int a byte of 0x80 or more would be shifted into
// the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Scales a channel of the given width to 8 bits. Wider channels lose their low bits. Narrower ones
// are moved to the top and their high bits repeated below, so 5-bit 31 becomes 248 | 7 = 255 and
// 16 becomes 128 | 4 = 132. A width of 0, from an absent mask, gives 0.
uint32_t ImageBmpExpand(uint32_t v, int bits) {
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    if (bits <= 0) return 0;
    uint32_t r = v << (8 - bits);
    return (r | (r >> bits)) & 0xFF;
}

// The false result lets a caller write "return Fail(...), nullptr": the comma operator drops it
// and the null pointer is returned. err may be null when the caller wants no message.
bool Fail(std::string* err, const char* msg) {
    if (err) *err = msg;
    return false;
}

}  // namespace

// Decodes a DIB (info header, colour table, pixels) into a 32 bpp top-down surface. The
// pixel bytes start at pixels (or right after the colour table when null). Alpha of 32 bpp
// images is kept in the X byte.
std::shared_ptr<Surface> DecodeDib(const uint8_t* info, size_t avail, const uint8_t* pixels, size_t pixAvail,
                                   std::string* err, int forceHeight) {
    if (avail < 12) return Fail(err, "truncated header"), nullptr;
    uint32_t hs = Le32(info);
    int w, h, bpp;
    uint32_t comp = BI_RGB, used = 0;
    size_t palEntry = 4;
    // The 12-byte header has 16-bit sizes and three-byte colour entries. The 12 bytes checked
    // above cover all of its fields.
    if (hs == 12) {
        w = Le16(info + 4);
        h = static_cast<int16_t>(Le16(info + 6));
        bpp = Le16(info + 10);
        palEntry = 3;
    } else if (hs >= 40 && hs <= avail) {
        w = static_cast<int32_t>(Le32(info + 4));
        h = static_cast<int32_t>(Le32(info + 8));
        bpp = Le16(info + 14);
        comp = Le32(info + 16);
        used = Le32(info + 32);
    } else {
        return Fail(err, "bad header size"), nullptr;
    }
    // Replaces the file's height before the sign is looked at, so a negative forced height also
    // selects top-down order.
    if (forceHeight) h = forceHeight;
    // Sizes come from the file: anything beyond 2^28 either way is refused before it is
    // negated or multiplied.
    if (w < -kMaxDibSide || w > kMaxDibSide || h < -kMaxDibSide || h > kMaxDibSide) return Fail(err, "bad size"), nullptr;
    // A negative height means the first stored row is the top one. The sign has to be noted before
    // the next line discards it.
    bool topDown = h < 0;
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return Fail(err, "bad size"), nullptr;
    if (static_cast<int64_t>(w) * h > kMaxImagePixels) return Fail(err, "too large"), nullptr;
    uint32_t masks[4] = {0, 0, 0, 0};
    const uint8_t* p = info + hs;
    // Default channel layouts, used when the file brings no masks of its own: 5-5-5 for 16 bpp,
    // and for 32 bpp one byte each with the fourth byte as alpha.
    if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
        masks[3] = 0xFF000000u;
    }
    if (comp == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return Fail(err, "bad bitfields"), nullptr;
        // Headers of 52 bytes or more hold the masks themselves, with an alpha mask from 56 bytes
        // on. With a shorter header the three masks follow it, and p must step over them to reach
        // the pixels.
        if (hs >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = Le32(info + 40 + 4 * i);
            masks[3] = hs >= 56 ? Le32(info + 52) : 0;
        } else {
            if (static_cast<size_t>(p - info) + 12 > avail) return Fail(err, "truncated masks"), nullptr;
            for (int i = 0; i < 3; ++i) masks[i] = Le32(p + 4 * i);
            masks[3] = 0;
            p += 12;
        }
    } else if (comp == BI_RLE8) {
        if (bpp != 8) return Fail(err, "bad RLE8"), nullptr;
    } else if (comp == BI_RLE4) {
        if (bpp != 4) return Fail(err, "bad RLE4"), nullptr;
    } else if (comp != BI_RGB) {
        return Fail(err, "unsupported compression"), nullptr;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(err, "bad depth"), nullptr;
    std::vector<uint32_t> table;
    if (bpp <= 8) {
        // A count of 0 means a full table. Larger counts are capped at what the depth can index,
        // so 20 entries at 4 bpp are read as 16.
        uint32_t n = used ? std::min<uint32_t>(used, 1u << bpp) : (1u << bpp);
        size_t off = static_cast<size_t>(p - info);
        if (off + n * palEntry > avail) return Fail(err, "truncated colour table"), nullptr;
        for (uint32_t i = 0; i < n; ++i) table.push_back((p[i * palEntry + 2] << 16) | (p[i * palEntry + 1] << 8) | p[i * palEntry]);
        // Padding with black makes every index the pixel bits can form valid. The decoding loops
        // below index the table without a check and rely on this.
        table.resize(1u << bpp, 0);
        p += n * palEntry;
    }
    if (!pixels) {
        pixels = p;
        pixAvail = avail - static_cast<size_t>(p - info);
    }
    // The bytes present must be able to fill the image before its surface is made: every
    // row of an uncompressed image (the last one may lack its padding), and for RLE at
    // least one two-byte code per 255 pixels.
    const size_t pixelCount = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t stride = static_cast<size_t>(Surface::StrideFor(w, bpp));
    if (comp == BI_RLE8 || comp == BI_RLE4) {
        if (pixAvail / 2 * 255 < pixelCount) return Fail(err, "truncated RLE"), nullptr;
    } else if (stride * h > pixAvail) {
        // Full rows for all but the last, then only the bytes its pixels use. With w = 3, 24 bpp,
        // a stride of 12 and h = 2, that is 12 + 9 = 21 bytes instead of 24. The pixel loop never
        // reads a row's padding, so its absence does no harm.
        size_t need = stride * (h - 1) + (static_cast<size_t>(w) * bpp + 7) / 8;
        if (need > pixAvail) return Fail(err, "truncated pixels"), nullptr;
    }
    auto s = CreateSurface(w, h, 32, false);
    if (!s) return Fail(err, "too large"), nullptr;
    auto rowY = [&](int dibRow) { return topDown ? dibRow : h - 1 - dibRow; };
    auto putA = [&](int x, int y, uint32_t px, uint8_t a) {
        uint8_t* q = s->row(y) + x * 4;
        q[0] = px & 0xFF;
        q[1] = (px >> 8) & 0xFF;
        q[2] = (px >> 16) & 0xFF;
        q[3] = a;
    };
    if (comp == BI_RLE8 || comp == BI_RLE4) {
        int x = 0, row = 0;
        size_t i = 0;
        // Each code takes two bytes. Running out of codes here is not an error: the surface is
        // returned with what was decoded so far.
        while (i + 1 < pixAvail && row < h) {
            uint8_t a = pixels[i], b = pixels[i + 1];
            i += 2;
            if (a > 0) {
                // A run is cut at the right edge, not wrapped to the next row. For RLE4 the two
                // nibbles of b alternate, high one first: a count of 3 with b = 0x12 paints 1, 2,
                // 1.
                for (int k = 0; k < a && x < w; ++k, ++x) {
                    uint8_t idx = comp == BI_RLE8 ? b : static_cast<uint8_t>((k & 1) ? (b & 0xF) : (b >> 4));
                    putA(x, rowY(row), table[idx], 0);
                }
            } else if (b == 0) {
                x = 0;
                ++row;
            } else if (b == 1) {
                break;
            } else if (b == 2) {
                if (i + 1 >= pixAvail) break;
                // A jump moves right and on in stored rows, which is up the picture for a
                // bottom-up image. It may leave the image: the x < w tests and the loop's row < h
                // test then stop any write.
                x += pixels[i];
                row += pixels[i + 1];
                i += 2;
            } else {
                // Literal pixels: one byte each for RLE8, two to a byte for RLE4, so 5 pixels take
                // 3 bytes. The whole block is checked here, before any of it is read.
                size_t bytes = comp == BI_RLE8 ? b : (b + 1u) / 2;
                if (i + bytes > pixAvail) return Fail(err, "truncated RLE"), nullptr;
                for (int k = 0; k < b && x < w; ++k, ++x) {
                    uint8_t idx = comp == BI_RLE8 ? pixels[i + k] : static_cast<uint8_t>((k & 1) ? (pixels[i + k / 2] & 0xF) : (pixels[i + k / 2] >> 4));
                    if (row < h) putA(x, rowY(row), table[idx], 0);
                }
                // Literal blocks are padded to an even length, so 3 bytes advance i by 4. The full
                // block is skipped even when the right edge cut the painting short.
                i += (bytes + 1) & ~size_t{1};
            }
        }
        return s;
    }
    int shifts[4], bits[4];
    for (int i = 0; i < 4; ++i) {
        // The count of trailing zeros is undefined for 0, hence the test. A mask of 0xF800 gives
        // shift 11 and 5 bits.
        shifts[i] = masks[i] ? __builtin_ctz(masks[i]) : 0;
        bits[i] = __builtin_popcount(masks[i]);
    }
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = pixels + stride * r;
        int y = rowY(r);
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            uint8_t a = 0;
            switch (bpp) {
                case 1: px = table[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: px = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: px = table[row[x]]; break;
                case 24: px = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16); break;
                default: {
                    uint32_t v = bpp == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                    px = (ImageBmpExpand((v & masks[0]) >> shifts[0], bits[0]) << 16) |
                         (ImageBmpExpand((v & masks[1]) >> shifts[1], bits[1]) << 8) | ImageBmpExpand((v & masks[2]) >> shifts[2], bits[2]);
                    // Without an alpha mask a stays 0.
                    if (masks[3]) a = static_cast<uint8_t>(ImageBmpExpand((v & masks[3]) >> shifts[3], bits[3]));
                }
            }
            putA(x, y, px, a);
        }
    }
    return s;
}

// Writes an uncompressed bottom-up file. A depth other than 1, 4, 8 or 32 becomes 24.
std::vector<uint8_t> EncodeBmp(const Surface& s, int bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 32) bpp = 24;
    int w = s.width(), h = s.height();
    int stride = Surface::StrideFor(w, bpp);
    int colours = bpp <= 8 ? (1 << bpp) : 0;
    uint32_t off = 14 + 40 + static_cast<uint32_t>(colours) * 4;
    uint32_t imageSize = static_cast<uint32_t>(stride) * static_cast<uint32_t>(h);
    // The zero fill matters: row padding and the fourth byte of colour entries are never written,
    // and the 1 and 4 bpp cases only OR bits in.
    std::vector<uint8_t> out(off + imageSize, 0);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = off + imageSize;
    fh.bfOffBits = off;
    std::memcpy(out.data(), &fh, 14);
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<WORD>(bpp);
    ih.biCompression = BI_RGB;
    ih.biSizeImage = imageSize;
    std::memcpy(out.data() + 14, &ih, 40);
    // Build the rows through GetDIBits' conversions on a temporary bitmap view.
    std::vector<uint32_t> table;
    if (bpp == 1) table = {s.bpp() == 1 ? s.palette[0] : 0u, s.bpp() == 1 ? s.palette[1] : 0xFFFFFFu};
    else if (bpp == 4) {
        static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                         0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        table.assign(vga, vga + 16);
    } else if (bpp == 8) {
        // The index is its own colour: three bits red, three green, two blue. This must match the
        // packing in the 8 bpp case below, which computes the index without searching the table.
        for (int i = 0; i < 256; ++i) {
            uint32_t r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            table.push_back(((r * 255 / 7) << 16) | ((g * 255 / 7) << 8) | (b * 255 / 3));
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        uint8_t* q = out.data() + 54 + i * 4;
        q[0] = table[i] & 0xFF;
        q[1] = (table[i] >> 8) & 0xFF;
        q[2] = (table[i] >> 16) & 0xFF;
    }
    // Index of the table colour with the smallest squared RGB distance. On a tie the lower index
    // wins, as only a strictly smaller distance replaces the best.
    auto nearest = [&](uint32_t px) {
        int best = 0, bd = INT32_MAX;
        for (size_t i = 0; i < table.size(); ++i) {
            int dr = int((px >> 16) & 0xFF) - int((table[i] >> 16) & 0xFF), dg = int((px >> 8) & 0xFF) - int((table[i] >> 8) & 0xFF),
                db = int(px & 0xFF) - int(table[i] & 0xFF);
            int d = dr * dr + dg * dg + db * db;
            if (d < bd) {
                bd = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.data() + off + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t px = s.get(x, y);
            switch (bpp) {
                case 1:
                    // A 1 bpp source is compared with its own second colour. Other sources go to
                    // the nearer of black and white: 0x808080 is 127 per channel from white and
                    // 128 from black, so its bit is set.
                    if (s.bpp() == 1 ? px == s.palette[1] : nearest(px) == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    break;
                case 4: row[x >> 1] |= static_cast<uint8_t>(nearest(px) << ((x & 1) ? 0 : 4)); break;
                case 8: {
                    uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
                    // Adding 127 rounds to the nearest level: red 128 gives (896 + 127) / 255 = 4,
                    // which the table above shows as 4 * 255 / 7 = 145.
                    row[x] = static_cast<uint8_t>(((r * 7 + 127) / 255) << 5 | ((g * 7 + 127) / 255) << 2 | ((b * 3 + 127) / 255));
                    break;
                }
                case 32:
                    row[x * 4] = px & 0xFF;
                    row[x * 4 + 1] = (px >> 8) & 0xFF;
                    row[x * 4 + 2] = (px >> 16) & 0xFF;
                    // Only a 32 bpp source has a fourth byte to copy.
                    row[x * 4 + 3] = s.bpp() == 32 ? s.row(y)[x * 4 + 3] : 0;
                    break;
                default:
                    row[x * 3] = px & 0xFF;
                    row[x * 3 + 1] = (px >> 8) & 0xFF;
                    row[x * 3 + 2] = (px >> 16) & 0xFF;
            }
        }
    }
    return out;
}

std::shared_ptr<Surface> DecodeBmpFile(const uint8_t* data, size_t size, std::string* err) {
    if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return Fail(err, "not a BMP file"), nullptr;
    uint32_t off = Le32(data + 10);
    const uint8_t* pixels = nullptr;
    size_t pixAvail = 0;
    // The offset counts from the start of the file and must lie past the smallest headers, 14 + 12
    // bytes. An offset of 0 is accepted and leaves pixels null, so DecodeDib takes the bytes after
    // the colour table.
    if (off >= 14 + 12 && off < size) {
        pixels = data + off;
        pixAvail = size - off;
    } else if (off != 0) {
        return Fail(err, "bad pixel offset"), nullptr;
    }
    return DecodeDib(data + 14, size - 14, pixels, pixAvail, err, 0);
}

}  // namespace plat::gdi
