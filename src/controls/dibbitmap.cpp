/*
 * Keeps one GDI bitmap section together with a direct pointer to its pixels. Create makes the
 * section and the object owns it until Free or the destructor; the pixel methods then write to its
 * memory with no GDI call per pixel. SelectInto records the DC and what it held, so that Free can
 * undo the selection before deleting.
 */
#include "controls/dibbitmap.h"

#include <climits>

using namespace win;

EDibBitmap::~EDibBitmap() { Free(); }

void EDibBitmap::Create(HDC dc, int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (bitmap && w == width && h == height) return;
    // The old section goes before the new size is checked, so a refused size or a failed call
    // leaves the object empty.
    Free();
    // The image size must fit the int it is kept in: compute it in 64 bits first.
    int64_t rowBytes = ((static_cast<int64_t>(w) * 24 + 31) / 32) * 4;
    // For w = 5 a row needs 120 bits, rounded up to 128, so rowBytes is 16; with h = 10 the size
    // is 160.
    int64_t size = rowBytes * h;
    if (rowBytes > INT_MAX || size > INT_MAX) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A positive height asks for bottom-up rows, the order At computes addresses for.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP made = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!made || !pixels) {
        if (made) DeleteObject(made);
        return;
    }
    bitmap = made;
    bits = static_cast<uint8_t*>(pixels);
    width = w;
    height = h;
    stride = static_cast<int>(rowBytes);
    imageSize = static_cast<int>(size);
}

void EDibBitmap::Free() {
    if (!bitmap) return;
    // A bitmap still selected into a DC cannot be deleted: put the DC back on what it held.
    if (selectedDC) Deselect(selectedPrevious);
    DeleteObject(bitmap);
    bitmap = nullptr;
    bits = nullptr;
    width = height = stride = imageSize = 0;
}

HGDIOBJ EDibBitmap::SelectInto(HDC dc) {
    selectedDC = dc;
    HGDIOBJ previous = SelectObject(dc, bitmap);
    selectedPrevious = previous;
    return previous;
}

void EDibBitmap::Deselect(HGDIOBJ previous) {
    if (selectedDC && previous) SelectObject(selectedDC, previous);
    selectedDC = nullptr;
    selectedPrevious = nullptr;
}

void EDibBitmap::SetPixel(int x, int y, COLORREF color) {
    if (!Inside(x, y)) return;
    uint8_t* p = At(x, y);
    // A COLORREF has red in its low byte but the pixel starts with blue, hence the reversed
    // shifts.
    p[0] = static_cast<uint8_t>(color >> 16);
    p[1] = static_cast<uint8_t>(color >> 8);
    p[2] = static_cast<uint8_t>(color);
}

void EDibBitmap::GetPixel(int x, int y, uint8_t* red, uint8_t* green, uint8_t* blue) const {
    uint8_t r = 0, g = 0, b = 0;
    if (Inside(x, y)) {
        const uint8_t* p = At(x, y);
        b = p[0];
        g = p[1];
        r = p[2];
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

void EDibBitmap::DottedHLine(int x0, int x1, int y, COLORREF color) {
    if (!bits || y < 0 || y >= height) return;
    if (x0 < 0) x0 = 0;
    if (x1 > width) x1 = width;
    // x0 | 1 moves an even start to the next odd column: 4 becomes 5, and 5 stays 5.
    for (int x = x0 | 1; x < x1; x += 2) SetPixel(x, y, color);
}
