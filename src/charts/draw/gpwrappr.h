// Stand-in of the GDI+ wrapper library "gpwrappr": a built-in module exporting
// TextOutAntialiasing (TextOutA with anti-aliased glyphs), ConvertBitmap (BMP to PNG, JPEG
// or GIF by the destination's extension) and DrawLineAntialiasing.
#pragma once

#include "win/winapi.h"

namespace gpwrappr {

// Whether the library counts as installed beside the program (default true). While it is,
// the built-in module is registered and can be loaded by name.
bool Present();
void SetPresent(bool present);

using TextOutFn = win::BOOL (*)(win::HDC, int, int, const char*, int);
using ConvertFn = int (*)(const char*, const char*);
using LineFn = win::BOOL (*)(win::HDC, int, int, int, int, win::COLORREF, int);

// Number of TextOutAntialiasing calls so far (for tests).
int TextOutCalls();

}  // namespace gpwrappr
