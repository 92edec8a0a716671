// Input: mouse tracking, the keyboard state, cursors, the caret, the clipboard and injected
// input. Capture (SetCapture/GetCapture/ReleaseCapture) and focus live with the window
// manager in win/user_win.h. Input from the host display and injected input go through one
// router on the GUI thread: mouse messages reach the window under the cursor (or the capture
// window), keys the focus window (or the active window when nothing has the focus).
#pragma once

#include <cstdint>

#include "win/base.h"
#include "win/messages.h"

namespace win {

constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// ---- mouse ---------------------------------------------------------------------------------
constexpr UINT WM_NCMOUSEHOVER = 0x02A0;
constexpr UINT WM_NCMOUSELEAVE = 0x02A2;

constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;  // 400 ms

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// One window is tracked at a time: a call for another window replaces the tracking. Leave
// and hover are each posted once and must be asked for again.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme);
inline BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT tme) { return TrackMouseEvent(tme); }
UINT GetDoubleClickTime();  // 500
BOOL SetDoubleClickTime(UINT ms);
// Captures the mouse and watches it until it leaves the drag rectangle around pt (TRUE) or
// the button comes up or Esc is pressed (FALSE).
BOOL DragDetect(HWND hwnd, POINT pt);
// Swaps the meaning of the left and right buttons; returns the previous setting.
BOOL SwapMouseButton(BOOL swap);

// ---- keyboard ------------------------------------------------------------------------------
// Bit 15 down, bit 0 toggled; follows the input messages as the GUI thread takes them.
SHORT GetKeyState(int vk);
// Bit 15 down now, bit 0 pressed since the previous call for that key.
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(PBYTE keyState);  // 256 bytes: 0x80 down, 0x01 toggled
BOOL SetKeyboardState(PBYTE keyState);

constexpr UINT MAPVK_VK_TO_VSC = 0;
constexpr UINT MAPVK_VSC_TO_VK = 1;
constexpr UINT MAPVK_VK_TO_CHAR = 2;
constexpr UINT MAPVK_VSC_TO_VK_EX = 3;
UINT MapVirtualKeyA(UINT code, UINT mapType);
inline UINT MapVirtualKey(UINT code, UINT mapType) { return MapVirtualKeyA(code, mapType); }
// Name of the key of a key message's lParam (scan code in bits 16-23, extended bit 24,
// bit 25 "do not care about left or right").
int GetKeyNameTextA(LONG lParam, LPSTR buf, int size);
inline int GetKeyNameText(LONG lParam, LPSTR buf, int size) { return GetKeyNameTextA(lParam, buf, size); }
// The US layout: low byte the virtual key, high byte 1 Shift, 2 Ctrl, 4 Alt; -1 when none.
SHORT VkKeyScanA(CHAR ch);
inline SHORT VkKeyScan(CHAR ch) { return VkKeyScanA(ch); }

// ---- injected input (the layer's own router, never the host) ---------------------------------
constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;  // dx, dy in 0..65535 across the screen

constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD INPUT_HARDWARE = 2;

struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct HARDWAREINPUT {
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
};
struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
};
using LPINPUT = INPUT*;

struct LASTINPUTINFO {
    UINT cbSize;
    DWORD dwTime;
};
using PLASTINPUTINFO = LASTINPUTINFO*;

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
// Returns the events taken (all of them, or 0 with ERROR_INVALID_PARAMETER for a bad size).
UINT SendInput(UINT count, LPINPUT inputs, int size);
// Tick (GetTickCount) of the last input, host or injected.
BOOL GetLastInputInfo(PLASTINPUTINFO info);

// ---- cursors -------------------------------------------------------------------------------
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDC_UPARROW = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDC_SIZE = MAKEINTRESOURCEA(32640);
inline LPCSTR const IDC_ICON = MAKEINTRESOURCEA(32641);
inline LPCSTR const IDC_SIZENWSE = MAKEINTRESOURCEA(32642);
inline LPCSTR const IDC_SIZENESW = MAKEINTRESOURCEA(32643);
inline LPCSTR const IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline LPCSTR const IDC_SIZENS = MAKEINTRESOURCEA(32645);
inline LPCSTR const IDC_SIZEALL = MAKEINTRESOURCEA(32646);
inline LPCSTR const IDC_NO = MAKEINTRESOURCEA(32648);
inline LPCSTR const IDC_HAND = MAKEINTRESOURCEA(32649);
inline LPCSTR const IDC_APPSTARTING = MAKEINTRESOURCEA(32650);
inline LPCSTR const IDC_HELP = MAKEINTRESOURCEA(32651);

// A system cursor (IDC_*, any instance) or a named cursor of the program, read from
// res\cursors\<name>.cur beside the program (a drawn stand-in when the file is missing).
// The same name gives the same handle; these shared cursors survive DestroyCursor.
HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name);
inline HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) { return LoadCursorA(inst, name); }
HCURSOR LoadCursorFromFileA(LPCSTR path);
// Returns the previous cursor; NULL hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Display counter: the cursor shows while it is 0 or more. Returns the new count.
int ShowCursor(BOOL show);
// The virtual cursor in screen coordinates. SetCursorPos moves it (within ClipCursor) and
// makes a mouse move as real input would.
BOOL GetCursorPos(LPPOINT pt);
BOOL SetCursorPos(int x, int y);
BOOL GetPhysicalCursorPos(LPPOINT pt);
// NULL frees the cursor.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(LPRECT rect);
// Planes: AND mask then XOR mask, 1 bpp, rows word-aligned.
HCURSOR CreateCursor(HINSTANCE inst, int xHotSpot, int yHotSpot, int width, int height,
                     const void* andPlane, const void* xorPlane);
BOOL DestroyCursor(HCURSOR cursor);
HCURSOR CopyCursor(HCURSOR cursor);

// ---- caret ---------------------------------------------------------------------------------
// bitmap NULL: a solid caret; (HBITMAP)1: a grey one. The caret starts hidden.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT pt);
UINT GetCaretBlinkTime();  // 530; INFINITE when blinking is off
BOOL SetCaretBlinkTime(UINT ms);

// ---- clipboard -----------------------------------------------------------------------------
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_LOCALE = 16;

// One opener at a time. CF_TEXT is GBK, CF_UNICODETEXT UTF-16; either one is given in the
// other form too. Text also goes to and comes from the host clipboard (UTF-8) when the
// display has one. SetClipboardData takes over a GMEM_MOVEABLE block.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE mem);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
UINT RegisterClipboardFormatA(LPCSTR name);
inline UINT RegisterClipboardFormat(LPCSTR name) { return RegisterClipboardFormatA(name); }
DWORD GetClipboardSequenceNumber();

}  // namespace win
