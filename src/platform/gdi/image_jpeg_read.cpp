// JPEG reading through libjpeg: baseline and progressive, grey, YCbCr and RGB. Sizes are
// checked before anything is allocated for the image, and a stream that ends early or that
// libjpeg has to patch up is refused rather than shown half grey.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gdi/gdi_internal.h"
// After our headers: jpeglib defines TRUE and FALSE as macros when they are not yet defined.
#include <jpeglib.h>

namespace plat::gdi {

namespace {

struct ReadError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr c) {
    auto* e = reinterpret_cast<ReadError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings (a premature end, corrupt entropy data, a bad marker) mean the picture libjpeg
// would hand back is not the one in the file.
void OnMessage(j_common_ptr c, int level) {
    if (level < 0) OnError(c);
}

// The fewest pixels a byte of baseline entropy data can describe: a block needs at least a
// DC and an end-of-block code (two bits) for its 64 pixels.
constexpr int64_t kBaselinePixelsPerByte = 256;
// Progressive files can code runs of empty blocks, so they get a smaller cap instead.
constexpr int64_t kMaxProgressivePixels = int64_t{16} * 1024 * 1024;

}  // namespace

std::shared_ptr<Surface> DecodeJpeg(const uint8_t* data, size_t size, std::string* err) {
    jpeg_decompress_struct c;
    ReadError e;
    std::memset(&c, 0, sizeof(c));
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = OnError;
    e.mgr.emit_message = OnMessage;
    e.message[0] = 0;
    // Declared before the jump point: the surface made after it is released on a failure.
    std::shared_ptr<Surface> s;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        if (err) *err = e.message[0] ? e.message : "bad jpeg";
        return nullptr;
    }
    jpeg_create_decompress(&c);
    c.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c);
        if (err) *err = "no image";
        return nullptr;
    }
    auto refuse = [&](const char* why) {
        jpeg_destroy_decompress(&c);
        if (err) *err = why;
        return nullptr;
    };
    const int64_t w = c.image_width, h = c.image_height;
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return refuse("bad size");
    const int64_t pixels = w * h;
    if (pixels > kMaxImagePixels) return refuse("too large");
    if (c.progressive_mode ? pixels > kMaxProgressivePixels
                           : pixels > static_cast<int64_t>(size) * kBaselinePixelsPerByte)
        return refuse("truncated image data");
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB: break;
        default: return refuse("unsupported colour space");
    }
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    if (c.output_components != 4 || c.output_width != c.image_width || c.output_height != c.image_height)
        return refuse("unsupported layout");
    s = CreateSurface(static_cast<int>(w), static_cast<int>(h), 32, false);
    if (!s) return refuse("out of memory");
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = s->row(static_cast<int>(c.output_scanline));
        if (jpeg_read_scanlines(&c, &row, 1) != 1) return refuse("truncated image data");
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return s;
}

}  // namespace plat::gdi
