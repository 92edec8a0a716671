// JPEG writing through libjpeg.
#include <cstdio>

#include "gdi/gdi_internal.h"
// After our headers: jpeglib defines TRUE and FALSE as macros when they are not yet defined.
#include <jpeglib.h>

namespace plat::gdi {

// Writes the surface as an RGB JPEG one row at a time: each row is unpacked from 0xRRGGBB pixels
// into a single reused buffer and handed to libjpeg. An empty surface or a file that cannot be
// opened gives false before the compressor is set up.
bool SaveJpeg(const Surface& s, const std::string& path, int quality) {
    if (s.width() == 0 || s.height() == 0) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr jerr;
    c.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(s.width());
    c.image_height = static_cast<JDIMENSION>(s.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it has to be set before this call; the quality
    // then replaces the default tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(s.width()) * 3);
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            uint32_t px = s.get(x, y);
            row[x * 3] = (px >> 16) & 0xFF;
            row[x * 3 + 1] = (px >> 8) & 0xFF;
            row[x * 3 + 2] = px & 0xFF;
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

}  // namespace plat::gdi
