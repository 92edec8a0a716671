// Minimal wrapper of a plain Win32 window for the few windows that are not VCL forms or
// controls. A derived class overrides WindowProc; one window class "EWnd" serves all of them
// and a map from window handle to object finds the object of every message.
#pragma once

#include <cstdint>

#include "win/winapi.h"

class EWnd {
public:
    EWnd();
    virtual ~EWnd();
    EWnd(const EWnd&) = delete;
    EWnd& operator=(const EWnd&) = delete;

    // Creates the window of class "EWnd"; 1 when it was bound to this object, else 0.
    int Create(win::DWORD exStyle, win::DWORD style, int x, int y, int width, int height,
               win::HWND parent);
    virtual win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    win::HDC GetDC();
    void ReleaseDC(win::HDC dc);
    // Width and height of the text in the given dc (the window's own when null), measured
    // with the given font selected when one is given.
    win::SIZE GetTextExtent(const char* text, win::HDC dc = nullptr, win::HFONT font = nullptr);
    void Redraw();
    void Invalidate();
    void Destroy();

    win::HWND GetHandle() const { return window; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    void SetAutoDelete(bool on) { autoDelete = on ? 1 : 0; }
    bool IsAutoDelete() const { return autoDelete != 0; }

    // The object bound to a window, or null.
    static EWnd* FromHandle(win::HWND hwnd);
    // The atom of the shared window class (0 before the first construction).
    static win::ATOM ClassAtom();

protected:
    win::HWND window = nullptr;
    int32_t autoDelete = 0;
    int32_t width = 0;
    int32_t height = 0;

private:
    static win::LRESULT CALLBACK SharedWindowProc(win::HWND hwnd, win::UINT message,
                                                  win::WPARAM wParam, win::LPARAM lParam);
};
