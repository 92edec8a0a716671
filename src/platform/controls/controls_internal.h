// Shared helpers of the standard controls: per-window state, notifications to the parent,
// colours and fonts, GBK character steps, and the registration of the classes.
#pragma once

#include <cstdint>
#include <string>

#include "win/user.h"

namespace plat::ctl {

// Every class keeps a pointer to its state in the first extra slot of the window.
constexpr int kStateSlot = 0;
constexpr int kExtraBytes = static_cast<int>(sizeof(void*));

template <class T>
T* stateOf(win::HWND h) {
    return reinterpret_cast<T*>(win::GetWindowLongPtrA(h, kStateSlot));
}
template <class T>
void setState(win::HWND h, T* s) {
    win::SetWindowLongPtrA(h, kStateSlot, reinterpret_cast<win::LONG_PTR>(s));
}

// Registers one class of the module (global, CS_DBLCLKS unless style says otherwise).
void registerControlClass(const char* name, win::WNDPROC proc, win::UINT style, win::LPCSTR cursor,
                          win::HBRUSH background);

int ctlId(win::HWND h);
// The window's style bits (GWL_STYLE).
inline win::DWORD styleOf(win::HWND h) { return static_cast<win::DWORD>(win::GetWindowLongA(h, win::GWL_STYLE)); }
// WM_COMMAND(MAKEWPARAM(id, code), h) sent to the parent (or the owner for pop-ups).
void notifyParent(win::HWND h, win::WORD code);
// Asks the parent for the colours of msg (WM_CTLCOLOREDIT ...); the system's when it gives
// no brush. dc gets the text and background colours.
win::HBRUSH ctlColor(win::HWND h, win::UINT msg, win::HDC dc);
// The font of a control (its WM_SETFONT one, else the GUI font).
win::HFONT guiFont();

// GBK steps: the start of the character before pos / the end of the character at pos.
bool isLead(unsigned char c);
size_t prevChar(const std::string& s, size_t pos);
size_t nextChar(const std::string& s, size_t pos);
// The largest character boundary not above n.
size_t charBoundary(const std::string& s, size_t n);
// Copies at most size-1 bytes of text (never half a character) and a NUL; returns the count.
int copyOut(const std::string& text, char* buf, size_t size);

// WM_PAINT of a drawn control: paint(dc) on the DC in wParam when one is given (a caller
// printing the control), else between BeginPaint and EndPaint.
template <class Paint>
win::LRESULT paintMessage(win::HWND h, win::WPARAM wp, Paint paint) {
    win::PAINTSTRUCT ps;
    win::HDC dc = wp ? reinterpret_cast<win::HDC>(wp) : win::BeginPaint(h, &ps);
    paint(dc);
    if (!wp) win::EndPaint(h, &ps);
    return 0;
}
// WM_SETFONT into a control's font field, repainting when lParam asks for it.
win::LRESULT setFontMessage(win::HWND h, win::HFONT* font, win::WPARAM wp, win::LPARAM lp);
// A colour message (xxM_SETBKCOLOR ...): the new colour from lParam, the old one returned,
// the control invalidated (erased first when erase is set).
win::LRESULT replaceColor(win::HWND h, win::COLORREF* field, win::LPARAM lp, bool erase);
// The position a WM_VSCROLL/WM_HSCROLL request asks for, from the current one: line and page
// steps, the ends 0 and end, the thumb's position times thumbUnit. False for other codes.
bool scrollRequest(win::WPARAM wp, int pos, int line, int page, int end, int thumbUnit, int* out);

void fillRect(win::HDC dc, const win::RECT& r, win::COLORREF c);
bool isClass(win::HWND h, const char* name);

// Class procedures that other parts of the module reuse.
win::LRESULT CALLBACK EditProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::LRESULT CALLBACK ListBoxProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
// Makes an EDIT's limit count characters (a GBK double-byte character is one), as the rich
// edit's does; EM_GETLIMITTEXT then answers characters.
void setEditCharLimit(win::HWND h, size_t chars);

// The registration of each part (called once by the module's installer).
void registerButton();
void registerStatic();
void registerEdit();
void registerRichEdit();
void registerListBox();
void registerComboBox();
void registerScrollBar();
void registerToolTip();
void registerUpDown();
void registerTabControl();
void registerProgress();
void registerTrackBar();
void registerHeader();
void registerListView();
void registerTreeView();
void registerDateTime();
void registerMenus();
void installMessageBox();
void installCommonDialogs();
void installNonClient();

// ---- scroll bars shared by SCROLLBAR controls and window scroll bars ----------------------------
// The scroll-bar default handling of a window (non-client bars), from the non-client hooks.
bool scrollBarNcDefProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* r);
void paintWindowScrollBars(win::HWND h, win::HDC dc, const win::RECT* vert, const win::RECT* horz);
void forgetWindowScrollBars(win::HWND h);

// ---- menus shared by the pop-up loop and the menu bar -----------------------------------------
bool menuBarDefProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* r);
void paintMenuBar(win::HWND h, win::HDC dc, const win::RECT& bar);
void forgetMenuBar(win::HWND h);

}  // namespace plat::ctl
