// GIF reading through giflib's record API: the first image of the file on its logical
// screen, interlaced or not, with the transparent index of its graphic control block made
// alpha 0. Every size, offset and colour index comes from the file and is checked; the
// screen is refused before allocation when the bytes could not fill it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

namespace {

struct MemReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadMem(GifFileType* f, GifByteType* buf, int len) {
    auto* r = static_cast<MemReader*>(f->UserData);
    if (len <= 0) return 0;
    size_t n = std::min<size_t>(static_cast<size_t>(len), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// An LZW code is at least 3 bits and stands for at most 4096 pixels.
constexpr int64_t kGifPixelsPerByte = 4096 * 8 / 3;

}  // namespace

std::shared_ptr<Surface> DecodeGif(const uint8_t* data, size_t size, std::string* err) {
    auto fail = [err](const char* why) {
        if (err) *err = why;
        return std::shared_ptr<Surface>();
    };
    MemReader reader{data, size, 0};
    int code = 0;
    GifFileType* f = DGifOpen(&reader, ReadMem, &code);
    if (!f) return fail("bad gif header");
    struct Closer {
        GifFileType* f;
        ~Closer() {
            int e = 0;
            DGifCloseFile(f, &e);
        }
    } closer{f};
    const int64_t sw = f->SWidth, sh = f->SHeight;
    if (sw <= 0 || sh <= 0 || sw > 32768 || sh > 32768) return fail("bad size");
    if (sw * sh > kMaxImagePixels) return fail("too large");
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(f, &type) == GIF_ERROR) return fail("truncated gif");
        if (type == TERMINATE_RECORD_TYPE) return fail("no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int ext = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(f, &ext, &block) == GIF_ERROR) return fail("truncated gif");
            // A graphic control block is 4 bytes: flags, delay (2), transparent index.
            if (ext == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            while (block) {
                if (DGifGetExtensionNext(f, &block) == GIF_ERROR) return fail("truncated gif");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return fail("bad gif record");
        if (DGifGetImageDesc(f) == GIF_ERROR) return fail("truncated gif");
        const GifImageDesc& d = f->Image;
        const int64_t left = d.Left, top = d.Top, iw = d.Width, ih = d.Height;
        if (iw <= 0 || ih <= 0 || left < 0 || top < 0 || left + iw > sw || top + ih > sh)
            return fail("image outside its screen");
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : f->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0 || map->ColorCount > 256) return fail("no colour table");
        if (iw * ih > static_cast<int64_t>(size - std::min(size, reader.pos)) * kGifPixelsPerByte)
            return fail("truncated image data");
        auto s = CreateSurface(static_cast<int>(sw), static_cast<int>(sh), 32, false);
        if (!s) return fail("out of memory");
        // The screen outside the image is transparent, as browsers show it.
        std::memset(s->bits(), 0, s->imageSize());
        std::vector<GifByteType> line(static_cast<size_t>(iw));
        auto put = [&](int64_t y) {
            uint8_t* row = s->row(static_cast<int>(top + y)) + left * 4;
            for (int64_t x = 0; x < iw; ++x) {
                int idx = line[static_cast<size_t>(x)];
                uint8_t* q = row + x * 4;
                if (idx == transparent) {
                    q[0] = q[1] = q[2] = q[3] = 0;
                    continue;
                }
                // An index past the table is a damaged file; giflib does not check it.
                if (idx >= map->ColorCount) return false;
                const GifColorType& col = map->Colors[idx];
                q[0] = col.Blue;
                q[1] = col.Green;
                q[2] = col.Red;
                q[3] = 0xFF;
            }
            return true;
        };
        if (d.Interlace) {
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int64_t y = kStart[pass]; y < ih; y += kStep[pass]) {
                    if (DGifGetLine(f, line.data(), static_cast<int>(iw)) == GIF_ERROR) return fail("truncated image data");
                    if (!put(y)) return fail("bad colour index");
                }
        } else {
            for (int64_t y = 0; y < ih; ++y) {
                if (DGifGetLine(f, line.data(), static_cast<int>(iw)) == GIF_ERROR) return fail("truncated image data");
                if (!put(y)) return fail("bad colour index");
            }
        }
        return s;
    }
}

}  // namespace plat::gdi
