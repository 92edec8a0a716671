// Pixel surfaces: 32 bpp device surfaces, 24 bpp DIB sections (bottom-up or top-down) and
// 1 bpp monochrome bitmaps.
#include <cstring>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

Surface::Surface(int w, int h, int bpp, bool bottomUp)
    : w_(std::max(w, 0)), h_(std::max(h, 0)), bpp_(bpp), stride_(StrideFor(std::max(w, 0), bpp)),
      bottomUp_(bottomUp) {
    // The product is widened to size_t before multiplying, and the four extra bytes keep the
    // buffer non-empty, so bits_ is non-null even for a 0 x 0 surface.
    store_.assign(static_cast<size_t>(stride_) * h_ + 4, 0);
    bits_ = store_.data();
}

// Draws straight into the caller's pixels, which must outlive the surface; sizes are taken as
// given, not clamped.
Surface::Surface(int w, int h, int bpp, bool bottomUp, uint8_t* bits, int stride)
    : w_(w), h_(h), bpp_(bpp), stride_(stride), bottomUp_(bottomUp), bits_(bits) {}

uint8_t Surface::monoIndex(uint32_t px) const {
    px &= 0xFFFFFF;
    // Entry 1 is tested first, so it wins when both entries are equal.
    if (px == palette[1]) return 1;
    if (px == palette[0]) return 0;
    auto lum = [](uint32_t c) { return ((c >> 16) & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + (c & 0xFF) * 11; };
    // Nearest of the two palette entries by luminance.
    int l = static_cast<int>(lum(px)), l0 = static_cast<int>(lum(palette[0])),
        l1 = static_cast<int>(lum(palette[1]));
    // A tie gives 0. With a black entry 0 and white entry 1, grey 0x808080 weighs 12800 of 25500,
    // so 12700 < 12800 picks 1, while 0x7F7F7F picks 0.
    return std::abs(l - l1) < std::abs(l - l0) ? 1 : 0;
}

uint32_t Surface::get(int x, int y) const {
    const uint8_t* r = row(y);
    switch (bpp_) {
        case 32: {
            uint32_t v;
            std::memcpy(&v, r + x * 4, 4);
            return v & 0xFFFFFF;
        }
        case 24: {
            const uint8_t* p = r + x * 3;
            return p[0] | (p[1] << 8) | (p[2] << 16);
        }
        default:
            // The leftmost pixel is the high bit: x = 10 reads byte 1 shifted right by 5.
            return palette[(r[x >> 3] >> (7 - (x & 7))) & 1];
    }
}

void Surface::put(int x, int y, uint32_t px) {
    uint8_t* r = row(y);
    switch (bpp_) {
        case 32: {
            uint32_t v = px & 0xFFFFFF;
            std::memcpy(r + x * 4, &v, 4);
            break;
        }
        case 24: {
            uint8_t* p = r + x * 3;
            p[0] = px & 0xFF;
            p[1] = (px >> 8) & 0xFF;
            p[2] = (px >> 16) & 0xFF;
            break;
        }
        default: {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (monoIndex(px))
                r[x >> 3] |= bit;
            else
                r[x >> 3] &= static_cast<uint8_t>(~bit);
        }
    }
}

std::shared_ptr<Surface> CreateSurface(int w, int h, int bpp, bool bottomUp) {
    if (w < 0 || h < 0 || (bpp != 1 && bpp != 24 && bpp != 32)) return nullptr;
    // The 64-bit product cannot wrap; the cap equals 1 GiB of pixels at 32 bpp.
    if (static_cast<int64_t>(w) * h > (int64_t{1} << 28)) return nullptr;
    return std::make_shared<Surface>(w, h, bpp, bottomUp);
}

}  // namespace plat::gdi
