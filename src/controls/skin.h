// The current skin: the folder .\skin\<CurrentSkinLayout>\<CurrentSkin>\ (skin.ini and the
// pictures), settled by the menu bar, and the process-wide colours the skin loader sets for the
// skinned pop-up menus and the quote board's block tabs.
#pragma once

#include <cstddef>

#include "win/winapi.h"

extern int CurrentSkinLayout;
extern int CurrentSkin;

// ".\skin\<layout>\<skin>\<name>" of the current skin, cut to size.
void SkinFilePath(char* out, size_t size, const char* name);

// The skinned pop-up menus (skin.ini [Color] MenuDark, MenuLight).
extern win::COLORREF MenuDarkColor;
extern win::COLORREF MenuLightColor;

// The block tabs of the quote board (skin.ini [Color] TabSet ...).
extern win::COLORREF TabSetColor;
extern win::COLORREF TabSetLightColor;
extern win::COLORREF TabSetCaptionColor;
extern win::COLORREF TabSetColColor;
extern win::COLORREF TabSetHotColor;
extern win::COLORREF TabSetHotLightColor;
extern win::COLORREF TabSetHotCaptionColor;
