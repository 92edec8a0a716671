// A top-level parent window for control tests that records the notifications its children
// send (WM_COMMAND, WM_HSCROLL/WM_VSCROLL, WM_DRAWITEM) and answers WM_MEASUREITEM.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "win/user.h"

namespace ctltest {

struct Note {
    win::UINT msg;
    int id;       // control id (WM_COMMAND) or 0
    int code;     // notification or scroll code
    int pos;      // scroll position (HIWORD of wParam) for scroll messages
    win::HWND from;
};

class ParentWindow {
public:
    ParentWindow(int x = 40, int y = 40, int w = 420, int h = 320, win::DWORD style = 0);
    ~ParentWindow();
    win::HWND hwnd() const { return hwnd_; }
    win::HWND child(const char* cls, const char* text, win::DWORD style, int x, int y, int w, int h, int id,
                    win::DWORD ex = 0);
    std::vector<Note> notes;
    std::vector<Note> commands(int code) const;
    int measureHeight = 18;  // answer to WM_MEASUREITEM
    win::COLORREF ownerFill = 0x0000FF;  // WM_DRAWITEM fills the item with this colour
    int drawItems = 0;
    win::UINT lastItemState = 0;

private:
    static win::LRESULT CALLBACK Proc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    win::HWND hwnd_ = nullptr;
};

}  // namespace ctltest
