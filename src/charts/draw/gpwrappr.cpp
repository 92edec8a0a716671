/*
 * Built-in text and image library that callers reach by module and function name. Present()
 * registers the exported functions the first time it finds the presence flag set, and answers
 * whether the library may be used. The text export swaps a temporary font into the caller's DC.
 * The conversion export reads a whole file, decodes it and writes it again in the format the
 * destination's extension names. Apart from that single registration, the calls share only two
 * atomics, the presence flag and the text call counter.
 */
#include "charts/draw/gpwrappr.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/gdi_surface.h"
#include "plat/modules.h"
#include "win/crt.h"

using namespace win;

namespace gpwrappr {
namespace {

std::atomic<bool> g_present{true};
std::atomic<int> g_textOutCalls{0};

BOOL TextOutAntialiasingImpl(HDC dc, int x, int y, const char* text, int length) {
    g_textOutCalls.fetch_add(1);
    // The selected font again with grey-scale glyphs.
    LOGFONTA lf{};
    HFONT current = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    HFONT smooth = nullptr;
    // Only a completely read LOGFONTA is copied; otherwise smooth stays null and the text is drawn
    // with the font already selected.
    if (current && GetObjectA(current, sizeof(lf), &lf) == static_cast<int>(sizeof(lf))) {
        lf.lfQuality = ANTIALIASED_QUALITY;
        smooth = CreateFontIndirectA(&lf);
    }
    HGDIOBJ old = smooth ? SelectObject(dc, smooth) : nullptr;
    BOOL ok = TextOutA(dc, x, y, text, length);
    if (smooth) {
        // The caller's font goes back first, because a font must not be deleted while it is
        // selected in a DC.
        SelectObject(dc, old);
        DeleteObject(smooth);
    }
    return ok;
}

bool ReadAll(const char* path, std::vector<uint8_t>* out) {
    FILE* f = dos_fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A dot counts only after the last backslash: "a.b\pic" has no extension and fails. On false *fmt
// is left unset.
bool FormatOf(const char* path, plat::gdi::ImageFormat* fmt) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    if (!dot || (slash && slash > dot)) return false;
    std::string ext;
    for (const char* p = dot + 1; *p; ++p) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (ext == "png") *fmt = plat::gdi::ImageFormat::Png;
    else if (ext == "jpg" || ext == "jpeg") *fmt = plat::gdi::ImageFormat::Jpeg;
    else if (ext == "gif") *fmt = plat::gdi::ImageFormat::Gif;
    else if (ext == "bmp") *fmt = plat::gdi::ImageFormat::Bmp;
    else return false;
    return true;
}

int ConvertBitmapImpl(const char* source, const char* destination) {
    if (!source || !destination) return 0;
    plat::gdi::ImageFormat fmt;
    if (!FormatOf(destination, &fmt)) return 0;
    std::vector<uint8_t> bytes;
    // The source is read and decoded before the destination is opened, so an unreadable source
    // leaves an existing destination as it was.
    if (!ReadAll(source, &bytes) || bytes.empty()) return 0;
    std::shared_ptr<plat::gdi::Surface> image = plat::gdi::DecodeImage(bytes.data(), bytes.size());
    if (!image) return 0;
    // The image writers take host paths: the destination is opened (and so resolved and
    // created) through the file layer, and the writer reopens that open file by its
    // descriptor.
    FILE* out = dos_fopen(destination, "wb");
    if (!out) return 0;
    const std::string opened = "/proc/self/fd/" + std::to_string(fileno(out));
    bool ok = plat::gdi::SaveSurface(*image, opened, fmt);
    // fclose stands first so that it runs after a failed save too; an error reported on closing
    // also fails the conversion, and the partial file is removed.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) dos_remove(destination);
    return ok ? 1 : 0;
}

// Exported for completeness; the charts draw their own blended lines.
BOOL DrawLineAntialiasingImpl(HDC dc, int x1, int y1, int x2, int y2, COLORREF color, int width) {
    HPEN pen = CreatePen(PS_SOLID, width, color);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    BOOL ok = LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
    return ok;
}

void Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterBuiltinModule(
            "gpwrappr", {
                            {"TextOutAntialiasing", reinterpret_cast<void*>(TextOutAntialiasingImpl)},
                            {"ConvertBitmap", reinterpret_cast<void*>(ConvertBitmapImpl)},
                            {"DrawLineAntialiasing", reinterpret_cast<void*>(DrawLineAntialiasingImpl)},
                        });
    });
}

}  // namespace

bool Present() {
    bool present = g_present.load();
    // Registration waits for the first call with the flag set. Clearing the flag later changes
    // only the answer; nothing here unregisters the module.
    if (present) Register();
    return present;
}

void SetPresent(bool present) { g_present.store(present); }

int TextOutCalls() { return g_textOutCalls.load(); }

}  // namespace gpwrappr
