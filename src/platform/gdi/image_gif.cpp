// GIF writing through giflib: an image of at most 256 colours keeps them exactly (screen
// captures and charts), others go through giflib's colour quantiser.
#include <gif_lib.h>

#include <unordered_map>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

// Splits the surface into red, green and blue planes, the form giflib's quantiser takes, and ends
// up with one palette index per pixel in out. A first pass gives each new colour the next palette
// slot; only when a 257th colour turns up does the quantiser work out out and pal from the planes
// instead. The result is written as a single image with one global colour table. An empty surface
// or a failing giflib call gives false.
bool SaveGif(const Surface& s, const std::string& path) {
    int w = s.width(), h = s.height();
    if (w == 0 || h == 0) return false;
    size_t n = static_cast<size_t>(w) * h;
    std::vector<GifByteType> r(n), g(n), b(n), out(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px = s.get(x, y);
            size_t i = static_cast<size_t>(y) * w + x;
            r[i] = (px >> 16) & 0xFF;
            g[i] = (px >> 8) & 0xFF;
            b[i] = px & 0xFF;
        }
    int colours = 256;
    GifColorType pal[256] = {};
    // The exact table when the image has few enough colours.
    std::unordered_map<uint32_t, uint8_t> index;
    bool exact = true;
    for (size_t i = 0; i < n && exact; ++i) {
        uint32_t key = (uint32_t(r[i]) << 16) | (g[i] << 8) | b[i];
        auto it = index.find(key);
        if (it == index.end()) {
            // A 257th colour: the indices stored so far are dropped, as the quantiser fills out
            // again from the start.
            if (index.size() == 256) {
                exact = false;
                break;
            }
            uint8_t k = static_cast<uint8_t>(index.size());
            pal[k] = GifColorType{r[i], g[i], b[i]};
            it = index.emplace(key, k).first;
        }
        out[i] = it->second;
    }
    if (!exact && GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &colours, r.data(), g.data(), b.data(),
                          out.data(), pal) == GIF_ERROR)
        return false;
    int err = 0;
    GifFileType* f = EGifOpenFileName(path.c_str(), false, &err);
    if (!f) return false;
    ColorMapObject* map = GifMakeMapObject(256, pal);
    bool ok = map && EGifPutScreenDesc(f, w, h, 8, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(f, 0, 0, w, h, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(f, &out[static_cast<size_t>(y) * w], w) != GIF_ERROR;
    if (map) GifFreeMapObject(map);
    // Closing also releases f, so it runs even after a failed write, and its own failure makes the
    // result false.
    if (EGifCloseFile(f, &err) == GIF_ERROR) ok = false;
    return ok;
}

}  // namespace plat::gdi
