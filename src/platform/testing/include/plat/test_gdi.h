// GDI side of the test API: images of bitmaps and DCs, pixels, PNG output, golden images,
// the font source switch and a recording log of GDI calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/font_source.h"
#include "plat/gdi_surface.h"
#include "win/gdi.h"

namespace plat::test {

// Pixels as 0x00RRGGBB, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

using plat::gdi::SurfaceOf;
Image ImageOf(const plat::gdi::Surface& s);
Image ImageOf(win::HBITMAP bmp);
// The image of the bitmap selected in a memory DC, or of a surface DC's surface.
Image ImageOfDC(win::HDC dc);

// Colour of a pixel as COLORREF (CLR_INVALID outside the image).
win::COLORREF pixel(const Image& img, int x, int y);

bool savePng(const Image& img, const std::string& path);
// Compares with src/platform/tests/golden/<name>.png ("gdi/lines"): each channel may differ
// by tolerancePerChannel. PLAT_UPDATE_GOLDEN=1 rewrites the golden instead. On a mismatch
// <name>.actual.png and <name>.diff.png are written to the current folder.
void expectGolden(const Image& img, const char* name, int tolerancePerChannel = 0);
// The same with the goldens in folder (an absolute host path) instead of the platform's.
void expectGolden(const Image& img, const std::string& folder, const char* name, int tolerancePerChannel = 0);

enum class FontSource { Real, FixedMetrics, Boxes };
void setFontSource(FontSource s);

// Records the text, fills, lines, shapes and blits made through one DC (or all DCs when
// dc is NULL) from construction until destruction or stop().
class GdiLog {
public:
    explicit GdiLog(win::HDC dc = nullptr);
    ~GdiLog();
    GdiLog(const GdiLog&) = delete;
    GdiLog& operator=(const GdiLog&) = delete;
    void stop();
    const std::vector<plat::gdi::GdiRecord>& records() const { return *log_; }
    // The GBK texts drawn, in order.
    std::vector<std::string> texts() const;

private:
    win::HDC dc_;
    bool active_ = true;
    std::unique_ptr<std::vector<plat::gdi::GdiRecord>> log_;
};

}  // namespace plat::test
