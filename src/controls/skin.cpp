/*
 * Keeps the current skin choice and colours as globals with starting values, and builds skin file
 * paths from that choice.
 */
#include "controls/skin.h"

#include <cstdio>

using namespace win;

int CurrentSkinLayout = 1;
int CurrentSkin = 1;

void SkinFilePath(char* out, size_t size, const char* name) {
    if (!out || size == 0) return;
    // With both numbers at 1, "skin.ini" gives .\skin\1\1\skin.ini; a longer result is truncated
    // but still terminated.
    std::snprintf(out, size, ".\\skin\\%i\\%i\\%s", CurrentSkinLayout, CurrentSkin, name ? name : "");
}

COLORREF MenuDarkColor = 8937485;
COLORREF MenuLightColor = 13680799;

COLORREF TabSetColor = 0;
COLORREF TabSetLightColor = 16777215;
COLORREF TabSetCaptionColor = 16777215;
COLORREF TabSetColColor = 16777215;
COLORREF TabSetHotColor = 16777215;
COLORREF TabSetHotLightColor = 0;
COLORREF TabSetHotCaptionColor = 0;
