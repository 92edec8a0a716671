/*
 * Measures, shows and paints a small text window. CalcSize copies the text into a member buffer
 * and records whether it has line breaks and how high a line is. Paint works from these same
 * fields, so the text must be measured before the window is shown; ShowAt keeps that order itself.
 */
#include "controls/tooltip.h"

#include <cstring>
#include <string_view>

#include "public/gbktext.h"

using namespace win;

namespace {

constexpr COLORREF kTipFill = 0xE7FFFF;
constexpr char kBreak[] = "\r\n";

}  // namespace

EToolTip::EToolTip(HWND parent) {
    font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "宋体");
    Create(0, WS_CHILD, 0, 0, 0, 0, parent);
}

EToolTip::~EToolTip() {
    if (font) DeleteObject(font);
    font = nullptr;
    Destroy();
}

SIZE EToolTip::CalcSize(const char* newText) {
    SIZE size{0, 0};
    if (!newText || !*newText) return size;
    // Looks at the full text, before the cut. If the only break lies beyond the cut, the loop
    // below finds none and the rest is measured as one line.
    multiLine = std::strstr(newText, kBreak) ? 1 : 0;
    GbkCopyTruncated(text, sizeof(text), newText);
    if (!multiLine) {
        size = GetTextExtent(text, nullptr, font);
        lineHeight = size.cy;
    } else {
        std::string_view rest(text);
        for (;;) {
            size_t at = rest.find(kBreak);
            if (at == std::string_view::npos) break;
            std::string piece(rest.substr(0, at));
            SIZE s = GetTextExtent(piece.empty() ? " " : piece.c_str(), nullptr, font);
            lineHeight = s.cy;
            if (s.cx > size.cx) size.cx = s.cx;
            size.cy += s.cy;
            rest.remove_prefix(at + 2);
        }
        if (!rest.empty()) {
            std::string piece(rest);
            SIZE s = GetTextExtent(piece.c_str(), nullptr, font);
            lineHeight = s.cy;
            if (s.cx > size.cx) size.cx = s.cx;
            size.cy += s.cy;
        }
    }
    // Paint starts the text at (3, 3), which leaves 2 pixels at the right and bottom.
    size.cx += 5;
    size.cy += 5;
    return size;
}

int EToolTip::ShowAt(POINT point, const char* newText, HWND newParent) {
    if (!newText || !*newText) {
        Hide();
        return 1;
    }
    if (newParent && newParent != GetParent(window)) SetParent(window, newParent);
    SIZE size = CalcSize(newText);
    InvalidateRect(window, nullptr, TRUE);
    // A null insert-after handle means HWND_TOP, so the tip rises above its siblings.
    SetWindowPos(window, nullptr, point.x, point.y, size.cx, size.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return 1;
}

void EToolTip::Hide() {
    if (window) ShowWindow(window, SW_HIDE);
}

void EToolTip::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    SetBkMode(dc, TRANSPARENT);
    RECT rc{0, 0, width, height};
    HBRUSH fill = CreateSolidBrush(kTipFill);
    FillRect(dc, &rc, fill);
    DeleteObject(fill);
    HBRUSH frame = CreateSolidBrush(0);
    FrameRect(dc, &rc, frame);
    DeleteObject(frame);
    HGDIOBJ oldFont = SelectObject(dc, font);
    if (!multiLine) {
        TextOutA(dc, 3, 3, text, static_cast<int>(std::strlen(text)));
    } else {
        std::string_view rest(text);
        int y = 3;
        for (;;) {
            size_t at = rest.find(kBreak);
            if (at == std::string_view::npos) break;
            // The view is not terminated at the break, so the length is passed. A blank line draws
            // nothing but still moves y down.
            if (at > 0) TextOutA(dc, 3, y, rest.data(), static_cast<int>(at));
            y += lineHeight;
            rest.remove_prefix(at + 2);
        }
        if (!rest.empty()) TextOutA(dc, 3, y, rest.data(), static_cast<int>(rest.size()));
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

LRESULT EToolTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SETFOCUS:
        // wParam is the window that lost the focus, so the tip hands it straight back.
        SetFocus(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        Hide();
        break;
    default:
        break;
    }
    return EWnd::WindowProc(message, wParam, lParam);
}
