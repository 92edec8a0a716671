// A 24-bit device-independent bitmap section whose pixel bytes the program reads and writes
// directly. Rows are stored bottom-up (y = 0 is the last row in memory), each pixel blue,
// green, red, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>

#include "win/winapi.h"

class EDibBitmap {
public:
    EDibBitmap() = default;
    ~EDibBitmap();
    EDibBitmap(const EDibBitmap&) = delete;
    EDibBitmap& operator=(const EDibBitmap&) = delete;

    // Makes a section of width x height (each at least 1) on dc; a section of exactly that
    // size is kept with its contents. On failure the object has no bitmap.
    void Create(win::HDC dc, int width, int height);
    // Deletes the section (deselecting it first when it is still selected into a DC).
    void Free();
    // Selects the section into dc and returns the previously selected object.
    win::HGDIOBJ SelectInto(win::HDC dc);
    // Selects previous back into the remembered DC and forgets that DC.
    void Deselect(win::HGDIOBJ previous);

    // Pixel access, y counted from the top. Positions outside [0, width) x [0, height), or a
    // bitmap not created, are ignored (GetPixel gives black).
    void SetPixel(int x, int y, win::COLORREF color);
    void GetPixel(int x, int y, uint8_t* red, uint8_t* green, uint8_t* blue) const;
    // Sets every odd x in [x0, x1) on row y.
    void DottedHLine(int x0, int x1, int y, win::COLORREF color);

    win::HBITMAP GetBitmap() const { return bitmap; }
    // The DC the bitmap is selected into through SelectInto, else null.
    win::HDC GetSelectedDC() const { return selectedDC; }
    uint8_t* GetBits() const { return bits; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetStride() const { return stride; }
    int GetImageSize() const { return imageSize; }
    bool IsCreated() const { return bitmap != nullptr; }

private:
    bool Inside(int x, int y) const { return bits && x >= 0 && x < width && y >= 0 && y < height; }
    uint8_t* At(int x, int y) const {
        return bits + static_cast<int64_t>(x) * 3 + static_cast<int64_t>(height - 1 - y) * stride;
    }

    win::HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    win::HDC selectedDC = nullptr;
    win::HGDIOBJ selectedPrevious = nullptr;  // what SelectInto replaced, for Free
    int width = 0;
    int height = 0;
    int stride = 0;
    int imageSize = 0;
};
