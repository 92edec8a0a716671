// The program's tool tip: a borderless child window showing one or more lines of text on a
// light yellow ground with a black frame. Callers measure the text first (CalcSize), then
// show it at a point of the parent's client area.
#pragma once

#include <cstdint>

#include "public/ewnd.h"
#include "win/winapi.h"

class EToolTip : public EWnd {
public:
    explicit EToolTip(win::HWND parent);
    ~EToolTip() override;

    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

    // Stores the text (at most 1023 bytes, cut after a whole character) and returns the size
    // of the window that shows it; (0, 0) and no change for an empty text.
    win::SIZE CalcSize(const char* text);
    // Shows the text at the point (parent client coordinates), re-parenting the window first
    // when newParent differs from the current parent. An empty text hides the tip. Returns 1.
    int ShowAt(win::POINT point, const char* text, win::HWND newParent = nullptr);
    void Hide();

    const char* GetText() const { return text; }
    int GetLineHeight() const { return lineHeight; }
    bool IsMultiLine() const { return multiLine != 0; }
    win::HFONT GetFont() const { return font; }

private:
    void Paint();

    win::HFONT font = nullptr;
    int32_t multiLine = 0;
    int32_t lineHeight = 0;
    char text[1024] = {};
};
