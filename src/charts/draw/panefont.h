// The pane font of the charts (user font entry 5) with the pane text colour (colour entry 12),
// selected into a DC for the lifetime of the object; both are restored and the font deleted.
#pragma once

#include <cstring>

#include "public/utildata.h"
#include "win/winapi.h"

class PaneFont {
public:
    explicit PaneFont(win::HDC dc) : dc_(dc) {
        const UserFont& uf = UserFontTable[5];
        char face[sizeof uf.face + 1];
        std::memcpy(face, uf.face, sizeof uf.face);
        face[sizeof uf.face] = 0;
        font_ = win::CreateFontA(-uf.size, 0, 0, 0, (uf.style & 1) ? win::FW_BOLD : win::FW_NORMAL, (uf.style & 2) ? 1 : 0,
                                 (uf.style & 4) ? 1 : 0, (uf.style & 8) ? 1 : 0, win::DEFAULT_CHARSET,
                                 win::OUT_DEFAULT_PRECIS, win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY,
                                 win::DEFAULT_PITCH, face);
        oldFont_ = win::SelectObject(dc_, font_);
        oldColor_ = win::SetTextColor(dc_, SystemColorTable[12] & 0xFFFFFF);
    }
    ~PaneFont() {
        win::SetTextColor(dc_, oldColor_);
        win::SelectObject(dc_, oldFont_);
        win::DeleteObject(font_);
    }
    PaneFont(const PaneFont&) = delete;
    PaneFont& operator=(const PaneFont&) = delete;

private:
    win::HDC dc_;
    win::HFONT font_;
    win::HGDIOBJ oldFont_;
    win::COLORREF oldColor_;
};
