// PNG files through libpng's simplified API, plus the format-independent entry points
// (DecodeImage, LoadImageFile, SaveSurface, SaveBitmap).
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

// Picks a decoder from the first bytes of the data and an encoder from the requested format; PNG
// is handled here, and the other decoders and writers are called from here. LoadImageFile reads a
// whole file and passes it to DecodeImage, while SaveBitmap finds the handle's surface and passes
// it to SaveSurface. Loading returns null on failure, with a reason when err is given, and saving
// returns false.
std::shared_ptr<Surface> DecodeBmpFile(const uint8_t* data, size_t size, std::string* err);
bool SaveJpeg(const Surface& s, const std::string& path, int quality);
bool SaveGif(const Surface& s, const std::string& path);
std::shared_ptr<Surface> DecodeJpeg(const uint8_t* data, size_t size, std::string* err);
std::shared_ptr<Surface> DecodeGif(const uint8_t* data, size_t size, std::string* err);

namespace {

// Packs the pixels top row first as blue, green, red without padding, so a row is exactly width *
// 3 bytes, the stride SavePng gives libpng.
std::vector<uint8_t> Bgr(const Surface& s) {
    std::vector<uint8_t> out(static_cast<size_t>(s.width()) * s.height() * 3);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            uint32_t px = s.get(x, y);
            uint8_t* q = &out[(static_cast<size_t>(y) * s.width() + x) * 3];
            q[0] = px & 0xFF;
            q[1] = (px >> 8) & 0xFF;
            q[2] = (px >> 16) & 0xFF;
        }
    return out;
}

bool SavePng(const Surface& s, const std::string& path) {
    if (s.width() == 0 || s.height() == 0) return false;
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(s.width());
    img.height = static_cast<png_uint_32>(s.height());
    img.format = PNG_FORMAT_BGR;
    auto buf = Bgr(s);
    int ok = png_image_write_to_file(&img, path.c_str(), 0, buf.data(), s.width() * 3, nullptr);
    png_image_free(&img);
    return ok != 0;
}

uint32_t ImagePngBe32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Whether the compressed data present could inflate to the image's pixels: zlib expands
// by at most 1032 times, and the rows hold at least width x height x bits per pixel / 8
// bytes, interlaced or not. Counts the IDAT bytes actually present.
bool PngDataCanFill(const uint8_t* data, size_t size) {
    // The signature takes 8 bytes and the IHDR chunk 25; the fields read below lie within these.
    if (size < 33) return false;
    const uint64_t w = ImagePngBe32(data + 16), h = ImagePngBe32(data + 20);
    const unsigned depth = data[24], type = data[25];
    unsigned channels = 1;
    switch (type) {
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: channels = 1;
    }
    // For 100x100 at 8 bits with 4 channels this is 40000 bytes, which needs at least 39 bytes of
    // IDAT. DecodePng has already limited both sides to 32768, so the product cannot overflow.
    const uint64_t need = w * h * depth * channels / 8;
    uint64_t idat = 0;
    size_t off = 8;
    // off never passes size, which keeps these unsigned subtractions from wrapping: it moves on
    // only once the chunk's data and its 4-byte CRC are known to fit.
    while (size - off >= 8) {
        const uint32_t len = ImagePngBe32(data + off);
        const uint8_t* type4 = data + off + 4;
        // A length that reaches past the end is cut to what is there, so a false length cannot
        // raise the count.
        const size_t present = std::min<size_t>(len, size - off - 8);
        if (std::memcmp(type4, "IDAT", 4) == 0) idat += present;
        if (std::memcmp(type4, "IEND", 4) == 0) break;
        if (present < len || size - off - 8 - present < 4) break;
        off += 8 + present + 4;
    }
    return idat * 1032 >= need;
}

// The order matters: the header is read first, then the sides, the pixel count and the amount of
// data are checked, and only then is the surface allocated. The refusals after the header free
// libpng's state before returning.
std::shared_ptr<Surface> DecodePng(const uint8_t* data, size_t size, std::string* err) {
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        if (err) *err = img.message;
        return nullptr;
    }
    // libpng converts whatever the file holds to 8-bit BGRA, so the rows can be decoded straight
    // into the surface's bits.
    img.format = PNG_FORMAT_BGRA;
    if (img.width == 0 || img.height == 0 || img.width > 32768 || img.height > 32768) {
        png_image_free(&img);
        if (err) *err = "bad size";
        return nullptr;
    }
    if (static_cast<int64_t>(img.width) * img.height > kMaxImagePixels) {
        png_image_free(&img);
        if (err) *err = "too large";
        return nullptr;
    }
    if (!PngDataCanFill(data, size)) {
        png_image_free(&img);
        if (err) *err = "truncated image data";
        return nullptr;
    }
    auto s = CreateSurface(static_cast<int>(img.width), static_cast<int>(img.height), 32, false);
    if (!s || !png_image_finish_read(&img, nullptr, s->bits(), s->stride(), nullptr)) {
        if (err) *err = img.message;
        png_image_free(&img);
        return nullptr;
    }
    // png_image_finish_read releases libpng's state itself, so success needs no png_image_free.
    return s;
}

}  // namespace

std::shared_ptr<Surface> DecodeImage(const uint8_t* data, size_t size, std::string* err) {
    // Eight bytes cover the longest signature compared below.
    if (!data || size < 8) {
        if (err) *err = "too short";
        return nullptr;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(data, kPng, 8) == 0) return DecodePng(data, size, err);
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmpFile(data, size, err);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, err);
    if (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0) return DecodeGif(data, size, err);
    if (err) *err = "unknown image format";
    return nullptr;
}

std::shared_ptr<Surface> LoadImageFile(const std::string& path, std::string* err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err) *err = "cannot open";
        return nullptr;
    }
    // An empty file gives size 0, which DecodeImage reports as too short.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeImage(bytes.data(), bytes.size(), err);
}

// bpp matters only to the default branch, which writes a BMP; JPEG quality is fixed at 90.
bool SaveSurface(const Surface& s, const std::string& path, ImageFormat fmt, int bpp) {
    switch (fmt) {
        case ImageFormat::Png: return SavePng(s, path);
        case ImageFormat::Jpeg: return SaveJpeg(s, path, 90);
        case ImageFormat::Gif: return SaveGif(s, path);
        default: {
            auto bytes = EncodeBmp(s, bpp);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return false;
            bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            // fclose stands on the left so that it runs even after a short write.
            ok = std::fclose(f) == 0 && ok;
            return ok;
        }
    }
}

bool SaveBitmap(win::HBITMAP bmp, const std::string& path, ImageFormat fmt, int bpp) {
    auto s = SurfaceOf(bmp);
    return s && SaveSurface(*s, path, fmt, bpp);
}

}  // namespace plat::gdi
