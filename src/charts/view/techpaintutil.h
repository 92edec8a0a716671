// Small drawing helpers of the K-line chart: pens and user fonts selected for a scope, lines,
// texts, fills and the alpha blend of the zone band.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "controls/dibbitmap.h"
#include "formula/records.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "public/utildata.h"
#include "win/gdi.h"

namespace techpaint {

inline void Fill(win::HDC dc, const win::RECT& r, uint32_t colour) {
    win::HBRUSH b = win::CreateSolidBrush(colour & 0xFFFFFF);
    win::FillRect(dc, &r, b);
    win::DeleteObject(b);
}

// The same fill straight into the pixel bytes of a 24-bit picture (the rectangle clipped to it).
inline void FillBits(EDibBitmap& bmp, const win::RECT& r, uint32_t colour) {
    const int l = std::max<int>(0, r.left), t = std::max<int>(0, r.top);
    const int rr = std::min<int>(bmp.GetWidth(), r.right), b = std::min<int>(bmp.GetHeight(), r.bottom);
    if (!bmp.GetBits() || l >= rr || t >= b) return;
    const uint8_t px[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
    uint8_t* first = bmp.GetBits() + static_cast<int64_t>(bmp.GetHeight() - 1 - t) * bmp.GetStride() + l * 3;
    for (int x = 0; x < rr - l; ++x) std::memcpy(first + x * 3, px, 3);
    for (int y = t + 1; y < b; ++y)
        std::memcpy(bmp.GetBits() + static_cast<int64_t>(bmp.GetHeight() - 1 - y) * bmp.GetStride() + l * 3, first,
                    static_cast<size_t>(rr - l) * 3);
}

inline void Line(win::HDC dc, int x1, int y1, int x2, int y2) {
    win::MoveToEx(dc, x1, y1, nullptr);
    win::LineTo(dc, x2, y2);
}

// A 1-pixel pen of a colour for the life of the object.
class Pen {
public:
    Pen(win::HDC dc, uint32_t colour, int style = win::PS_SOLID) : dc_(dc) {
        pen_ = win::CreatePen(style, 1, colour & 0xFFFFFF);
        old_ = win::SelectObject(dc_, pen_);
    }
    ~Pen() {
        win::SelectObject(dc_, old_);
        win::DeleteObject(pen_);
    }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

private:
    win::HDC dc_;
    win::HPEN pen_;
    win::HGDIOBJ old_;
};

// The user font FONTnn (1-based key number), optionally underlined, for the life of the object.
class Font {
public:
    Font(win::HDC dc, int key, bool underline = false) : dc_(dc) {
        const UserFont& uf = UserFontTable[std::clamp(key - 1, 0, kUserFontCount - 1)];
        char face[sizeof uf.face + 1];
        std::memcpy(face, uf.face, sizeof uf.face);
        face[sizeof uf.face] = 0;
        font_ = win::CreateFontA(-uf.size, 0, 0, 0, (uf.style & 1) ? win::FW_BOLD : win::FW_NORMAL, (uf.style & 2) ? 1 : 0,
                                 (underline || (uf.style & 4)) ? 1 : 0, (uf.style & 8) ? 1 : 0, win::DEFAULT_CHARSET,
                                 win::OUT_DEFAULT_PRECIS, win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY,
                                 win::DEFAULT_PITCH, face);
        old_ = win::SelectObject(dc_, font_);
    }
    ~Font() {
        win::SelectObject(dc_, old_);
        win::DeleteObject(font_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

private:
    win::HDC dc_;
    win::HFONT font_;
    win::HGDIOBJ old_;
};

inline win::SIZE TextSize(win::HDC dc, const std::string& s) {
    win::SIZE z{0, 0};
    win::GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &z);
    return z;
}
inline int TextWidth(win::HDC dc, const std::string& s) { return TextSize(dc, s).cx; }
inline void Text(win::HDC dc, int x, int y, const std::string& s) {
    win::TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

// R x 299 + G x 587 + B x 114 below 127001.
inline bool IsDark(uint32_t colour) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return r * 299 + g * 587 + b * 114 < 127001;
}

// Blends the colour over a rectangle of the bitmap with constant alpha (0 to 255).
inline void BlendRect(EDibBitmap& dib, int x, int y, int w, int h, uint32_t colour, int alpha) {
    const int sr = colour & 0xFF, sg = (colour >> 8) & 0xFF, sb = (colour >> 16) & 0xFF;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(dib.GetWidth(), x + w), y1 = std::min(dib.GetHeight(), y + h);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            uint8_t r, g, b;
            dib.GetPixel(xx, yy, &r, &g, &b);
            const int nr = (sr * alpha + r * (255 - alpha)) / 255;
            const int ng = (sg * alpha + g * (255 - alpha)) / 255;
            const int nb = (sb * alpha + b * (255 - alpha)) / 255;
            dib.SetPixel(xx, yy, static_cast<uint32_t>(nr | (ng << 8) | (nb << 16)));
        }
}

inline double NumberOf(const _qfvariant* v) { return v ? v->number() : 0.0; }

// The records of a series buffer (none for -1).
inline void AgentBars(int agent, const KLINE_REC*& bars, int& count) {
    bars = nullptr;
    count = 0;
    if (agent < 0) return;
    void* records = nullptr;
    CDataAgent::GetData(agent, records, count);
    bars = static_cast<const KLINE_REC*>(records);
    if (!bars) count = 0;
}

}  // namespace techpaint
