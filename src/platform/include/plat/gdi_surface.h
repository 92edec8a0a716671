// Pixel surfaces of the GDI and the hooks the windowing layer and the tests use: window DCs
// on a surface with an origin and a visible region, surface access for bitmaps, the live
// object counter, image files and the drawing recorder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace plat::gdi {

// A rectangle of pixels. 32 bpp rows hold B, G, R, X; 24 bpp rows hold B, G, R padded to
// 4 bytes; 1 bpp rows hold bits, most significant first, indexing palette[0..1]. Bottom-up
// surfaces keep the row of y = 0 last in memory.
class Surface {
public:
    Surface(int w, int h, int bpp, bool bottomUp);
    // A surface over memory owned by someone else (kept alive by the caller).
    Surface(int w, int h, int bpp, bool bottomUp, uint8_t* bits, int stride);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    int bpp() const { return bpp_; }
    int stride() const { return stride_; }
    bool bottomUp() const { return bottomUp_; }
    uint8_t* bits() { return bits_; }
    const uint8_t* bits() const { return bits_; }
    size_t imageSize() const { return static_cast<size_t>(stride_) * static_cast<size_t>(h_); }
    uint8_t* row(int y) { return bits_ + static_cast<size_t>(bottomUp_ ? h_ - 1 - y : y) * stride_; }
    const uint8_t* row(int y) const {
        return bits_ + static_cast<size_t>(bottomUp_ ? h_ - 1 - y : y) * stride_;
    }

    // Pixels as 0x00RRGGBB (the byte order of a 32 bpp pixel), no bounds check.
    uint32_t get(int x, int y) const;
    void put(int x, int y, uint32_t px);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

    // Palette of a 1 bpp surface as 0x00RRGGBB; index 0 black and 1 white unless set.
    uint32_t palette[2] = {0x000000, 0xFFFFFF};
    uint8_t monoIndex(uint32_t px) const;

    static int StrideFor(int w, int bpp) { return ((w * bpp + 31) / 32) * 4; }

private:
    int w_, h_, bpp_, stride_;
    bool bottomUp_;
    uint8_t* bits_;
    std::vector<uint8_t> store_;
};

// COLORREF (0x00BBGGRR) to a surface pixel (0x00RRGGBB) and back.
constexpr uint32_t PixelOf(win::COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr win::COLORREF ColorOf(uint32_t px) {
    return ((px & 0xFF) << 16) | (px & 0xFF00) | ((px >> 16) & 0xFF);
}

std::shared_ptr<Surface> CreateSurface(int w, int h, int bpp = 32, bool bottomUp = false);

// A DC drawing into surf. Logical (0, 0) lands on origin (surface coordinates); drawing is
// limited to vis (a region in surface coordinates, copied; NULL = the whole surface). The
// windowing layer makes its GetDC/BeginPaint DCs with this and releases them with DeleteDC.
win::HDC CreateSurfaceDC(std::shared_ptr<Surface> surf, win::POINT origin, win::HRGN vis,
                         void* window = nullptr);
// Moves or re-clips a surface DC (a window that moved, a new update region).
bool SetSurfaceDCOrigin(win::HDC dc, win::POINT origin);
bool SetSurfaceDCVisRgn(win::HDC dc, win::HRGN vis);
// The window a surface DC was made for (WindowFromDC), else null.
void* SurfaceDCWindow(win::HDC dc);
// Runs fn once, just before the surface DC's pixels are first used (drawing, reading, blits,
// the clip box, the device caps, SurfaceOfDC); a DC that only measures text never runs it.
// The windowing layer brings the screen up to date this way only for a screen DC that is used.
bool SetSurfaceDCFirstUse(win::HDC dc, void (*fn)());
// Whether the surface DC's first-use function is still waiting (its pixels never used).
bool SurfaceDCFirstUsePending(win::HDC dc);
// Registers the factory of CreateDCA for a driver name other than "DISPLAY" (the printer).
using DCFactory = win::HDC (*)(const char* driver, const char* device, const void* devmode);
void RegisterDCDriver(const char* driver, DCFactory factory);
// Makes a DC a device of its own (printer DCs): LOGPIXELSX/Y give dpi and HORZRES/VERTRES
// the size of its surface. Other DCs report the screen.
void SetDCResolution(win::HDC dc, int dpi);
// Gives a DC a bitmap of its own, deleted with the DC (a printer DC's page).
void SetDCOwnedBitmap(win::HDC dc, win::HBITMAP bmp);
// The screen size reported by GetDeviceCaps(HORZRES/VERTRES) of display and memory DCs
// (the windowing layer sets the virtual screen; 1440x900 until then).
void SetScreenSize(int width, int height);

// The surface of a bitmap, or null. The surface of a DIB section is its bits.
std::shared_ptr<Surface> SurfaceOf(win::HBITMAP bmp);
// The surface a DC draws on (its selected bitmap for memory DCs), or null.
std::shared_ptr<Surface> SurfaceOfDC(win::HDC dc);
// A new bitmap handle that owns (a reference to) surf.
win::HBITMAP BitmapFromSurface(std::shared_ptr<Surface> surf);

// System colours used by DrawEdge, DrawFrameControl and FillRect(COLOR_x + 1). The
// windowing layer installs its GetSysColor; until then the built-in table answers.
void SetSysColorSource(win::COLORREF (*fn)(int index));

// Number of live GDI objects made by the program (stock objects not counted; DCs counted).
size_t LiveObjectCount();

// Icon parts: colour surface (32 bpp, alpha in the X byte when the file had it) and AND mask.
struct IconParts {
    std::shared_ptr<Surface> color;
    std::shared_ptr<Surface> mask;
    bool icon = true;
    int hotX = 0, hotY = 0;
};
bool GetIconParts(win::HICON icon, IconParts* out);
win::HICON IconFromParts(const IconParts& parts);

// ---- image files (host paths, UTF-8) ------------------------------------------------------
enum class ImageFormat { Bmp, Png, Jpeg, Gif };
// BMP: 24 bpp unless bpp 1/4/8 is asked for (then a colour table of the nearest grey or
// the surface palette). JPEG quality 90. Returns false on any error.
bool SaveSurface(const Surface& s, const std::string& hostPath, ImageFormat fmt, int bpp = 24);
bool SaveBitmap(win::HBITMAP bmp, const std::string& hostPath, ImageFormat fmt, int bpp = 24);
// The format an image file name asks for by its extension (.bmp, .png, .jpg/.jpeg, .gif, any
// case); false for anything else.
bool ImageFormatForName(const std::string& name, ImageFormat* fmt);
// Limits of every decoded image. The terminal's images are icons, skins and chart bitmaps:
// an image of more than 64 megapixels, or a DIB header claiming a side beyond 2^28 either
// way, is refused before anything is allocated for it. Icon entries are at most 1024 pixels
// a side.
constexpr int64_t kMaxImagePixels = int64_t{64} * 1024 * 1024;
constexpr int kMaxDibSide = 1 << 28;
constexpr int kMaxIconSide = 1024;
// Decodes BMP, PNG, JPEG and GIF (the first image; by signature) from memory into a 32 bpp top-down surface (alpha in X).
// The bytes must be able to fill the image before its surface is made.
std::shared_ptr<Surface> DecodeImage(const uint8_t* data, size_t size, std::string* error = nullptr);
std::shared_ptr<Surface> LoadImageFile(const std::string& hostPath, std::string* error = nullptr);
// BMP bytes (file header + info header + colour table + rows) of a surface.
std::vector<uint8_t> EncodeBmp(const Surface& s, int bpp = 24);
// ICO/CUR file bytes to icon parts; index picks the entry closest to (cx, cy) when > 0.
bool DecodeIcon(const uint8_t* data, size_t size, int cx, int cy, IconParts* out, std::string* error = nullptr);

// ---- recording ------------------------------------------------------------------------------
struct GdiRecord {
    enum Op { Text, Fill, Line, Shape, Blit, Pixel } op;
    std::string text;          // GBK text of Text
    std::string face;          // face name of the selected font
    int fontHeight = 0;
    int fontWeight = 0;
    win::COLORREF color = 0;   // text colour, brush colour, pen colour
    win::COLORREF bkColor = 0;
    int bkMode = 0;
    win::RECT rect{};          // logical coordinates: fill or shape box, text position in left/top
    win::POINT from{}, to{};   // Line
    std::string what;          // function name
};
// Starts recording the calls made through dc (or every DC when dc is NULL) into log.
// The log must outlive the recording; StopRecording ends it.
void StartRecording(win::HDC dc, std::vector<GdiRecord>* log);
void StopRecording(win::HDC dc);

}  // namespace plat::gdi
