// Internal interface of the input parts of the windowing module: the router that turns host
// and injected events into queued input messages, the key state, the virtual cursor and the
// caret. Nothing here is part of the program's API.
#pragma once

#include <cstdint>
#include <string>

#include "plat/backend.h"
#include "win/user.h"

namespace plat::input {

// Installs the input hooks into the message core (idempotent; every input entry calls it).
void ensureInputInstalled();

// The router entry: one host event or one injected event, from any thread. Mouse positions
// are in screen coordinates. It updates the asynchronous state (cursor, keys) at once; the
// messages are made on the GUI thread when it next looks at its queue.
void submit(const HostEvent& ev);
// Same, for an event whose key or button state was already given by the caller.
// extended: the key sits in the extended block (right Ctrl/Alt, arrows, Insert ...).
void submitKey(int vk, int scanCode, bool down, bool extended);
// Same, for a mouse event at a screen point (button 1 left, 2 right, 3 middle; wheelDelta in
// WHEEL_DELTA units for a Wheel event).
void submitMouse(HostEvent::Type type, win::POINT pt, int button = 0, int wheelDelta = 0);

// TrackMouseEvent for the GUI thread's input state.
bool trackMouse(win::TRACKMOUSEEVENT* tme);
uint32_t doubleClickTime();
void setDoubleClickTime(uint32_t ms);
bool swapButtons(bool swap);
uint64_t lastInputTick();
// The default handling of the input messages (DefWindowProcA asks it first).
bool inputDefWindowProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result);

// Drops pending raw input and all mouse, key, tracking and double-click state (tests).
void resetState();

// ---- key state (keyboard.cpp) -------------------------------------------------------------
// Asynchronous state, changed when the event comes in.
bool asyncDown(int vk);
void setAsyncDown(int vk, bool down);
void setToggled(int vk, bool on);  // both states
// The queue-following state, changed as the GUI thread takes input messages.
void applyTakenMessage(const win::MSG& m);
void resetKeys();
// MK_* flags of the asynchronous state.
win::WPARAM mouseKeyFlags();
// Scan code and extended flag of a virtual key (the US layout, set 1).
int scanOfVk(int vk, bool* extended);
int vkOfScan(int scan, bool extended);
// The character TranslateMessage makes for a key-down, or 0 (control characters only:
// printable text comes from the host's text input).
int controlCharOf(int vk, bool ctrl, bool shift);
// Installs TranslateMessage.
void installTranslate();

// ---- cursor (cursor.cpp) ------------------------------------------------------------------
win::POINT cursorPos();
// Moves the virtual cursor within the clip rectangle and the screen; returns where it went.
win::POINT moveCursorTo(win::POINT pt);
// The shape number (IDC_*) of a cursor handle for the display, 0 when hidden or unknown.
int shapeOfCursor(win::HCURSOR c);
// Called when capture ends: the cursor clip goes with it.
void releaseCursorClip();
// Resets cursor position, clip, display count and current cursor (tests).
void resetCursor();

// ---- caret (caret.cpp) --------------------------------------------------------------------
// Blink work due at IClock time *due.
bool caretDue(uint64_t* due);
void caretTick(uint64_t now);
// The caret of a window being destroyed, or of a window below it, goes with it.
void caretWindowGone(win::HWND hwnd);
// BeginPaint of a window takes its caret off the screen before anything is painted and
// EndPaint puts it back, so that painting never leaves half a caret behind.
void caretPaintBegin(win::HWND hwnd);
void caretPaintEnd(win::HWND hwnd);

// ---- clipboard (clipboard.cpp) -------------------------------------------------------------
void resetClipboard();

}  // namespace plat::input
