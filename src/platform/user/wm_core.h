// State and helpers shared by the window manager's sources (geometry, showing, z-order,
// activation, painting, non-client handling, the compositor). Everything named *Locked
// expects plat::uc::wmMutex() to be held; nothing here sends a message under that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gdi/gdi_internal.h"
#include "user/wm_internal.h"
#include "usercore/usercore_internal.h"
#include "win/user.h"

namespace plat::wm {

using WindowPtr = std::shared_ptr<uc::Window>;

// The window manager's part of one window record.
struct WinState {
    gdi::Rgn update;              // window coordinates
    bool erase = false;           // WM_ERASEBKGND still to send
    bool eraseFailed = false;     // WM_ERASEBKGND answered 0: BeginPaint reports fErase
    bool ncPaint = false;         // WM_NCPAINT still to send
    bool internalPaint = false;   // RDW_INTERNALPAINT
    bool redrawOff = false;       // WM_SETREDRAW FALSE
    bool hasNormal = false;
    win::RECT normal{};           // restored rectangle (parent coordinates)
    win::POINT minPos{-1, -1};
    win::POINT maxPos{-1, -1};
    bool restoreToMaximized = false;  // a minimised window that was maximised
    bool ncActive = false;        // caption drawn active
    std::shared_ptr<gdi::Surface> surface;  // top-levels while shown
    win::HWND lastFocus = nullptr;           // top-levels: focus to give back on activation
    win::HDC ownDC = nullptr;                // CS_OWNDC/CS_CLASSDC
    bool layeredSet = false;                 // SetLayeredWindowAttributes was called
    win::BYTE layeredAlpha = 255;
    win::COLORREF layeredKey = 0;
    win::DWORD layeredFlags = 0;             // LWA_*
};

// The window record when alive (or being created), else null.
WindowPtr alive(win::HWND h);
// The window manager's state of a record (made on first use); under wmMutex.
WinState& stateLocked(uc::Window& w);
// Record of a handle under wmMutex (any state but Dead), else null.
uc::Window* recLocked(win::HWND h);

// Screen position of a window's top-left corner and of its client origin; under wmMutex.
win::POINT windowOriginLocked(const uc::Window& w);
win::POINT clientOriginLocked(const uc::Window& w);
// The top-level window a record belongs to (itself for a top-level); under wmMutex.
uc::Window* topOfLocked(uc::Window& w);
// The unowned window at the root of a top-level's owner chain (itself when unowned): the
// program's main window for its dialogs and pop-ups; under wmMutex.
uc::Window* ownerRootLocked(uc::Window& w);
// WS_VISIBLE on the window and every parent; under wmMutex.
bool shownLocked(const uc::Window& w);
// The window rectangle in the coordinates of its top-level's window (surface) corner.
win::RECT rectInTopLocked(const uc::Window& w);
// The part of the top-level surface the window may draw on: its window (or client) area,
// inside every parent's client area, less clipped children and siblings; surface coordinates.
gdi::Rgn visibleRgnLocked(const uc::Window& w, bool client, bool clipChildren, bool clipSiblings);

// Rectangle helpers.
inline bool rectEmpty(const win::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline win::RECT offsetRect(win::RECT r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline bool ptIn(const win::RECT& r, win::POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
gdi::Rgn rgnOf(win::HRGN h);            // copy of a GDI region (empty for a bad handle)
void setRgn(win::HRGN h, const gdi::Rgn& r);  // writes into a GDI region

// Sends on the calling thread (the window procedure runs; no lock held).
win::LRESULT send(win::HWND h, win::UINT msg, win::WPARAM wp = 0, win::LPARAM lp = 0);

// ---- show, position, z-order (show.cpp / zorder.cpp) -----------------------------------------
bool setWindowPosImpl(win::HWND h, win::HWND after, int x, int y, int cx, int cy, win::UINT flags);
// Puts a window into its siblings' z-order (top-levels keep their bands); under wmMutex.
void placeInZOrderLocked(uc::Window& w, win::HWND after);
// Owned windows above their owner after the owner moved up; under wmMutex.
void raiseOwnedLocked(uc::Window& owner);
// Top-levels sorted by band, highest first, keeping the order within a band; under wmMutex.
void normaliseBandsLocked();
// Band of a top-level: 0 normal, 1 topmost, 2 menus and tool tips.
int bandLocked(const uc::Window& w);
// The window the system would activate after hwnd goes away (or null).
win::HWND nextToActivate(win::HWND gone);
// Size of a top-level's backing surface follows its window rectangle.
void syncSurfaceLocked(uc::Window& w);
// The default maximised geometry of a top-level (WM_GETMINMAXINFO before the window's answer).
win::MINMAXINFO defaultMinMax(win::HWND h);

// The default WM_WINDOWPOSCHANGED: WM_MOVE and WM_SIZE when the client area moved or sized.
void windowPosChanged(win::HWND h, const win::WINDOWPOS* pos);
void showOnCreate(win::HWND h);
// After a screen size change: a maximised window fills the new screen (its WM_GETMINMAXINFO).
void refitMaximized(win::HWND h);
void destroyingWindow(win::HWND h);
// After SetParent: the place the window left and the window in its new place are painted.
void reparented(win::HWND h, win::HWND oldParent, const win::RECT& oldRect);

// ---- activation, focus, capture (activation.cpp) --------------------------------------------
// Activates a top-level (how: WA_ACTIVE or WA_CLICKACTIVE); false when it cannot.
bool activate(win::HWND top, int how);
// Deactivates the active window when nothing takes its place.
void deactivateAll();
// Activation, focus and capture leave a window (and its children) that hides or goes away.
void leaveWindow(win::HWND h, bool destroying);
win::HWND activeWindow();
win::HWND focusWindow();
void forgetWindow(win::HWND h);  // drops references to a dead handle

// ---- painting (paint.cpp) ------------------------------------------------------------------
// Invalidates (rgn in window coordinates, null = whole window) following the RDW_* flags.
void invalidateWindow(win::HWND h, const gdi::Rgn* rgnWindowCoords, win::UINT flags);
// Sends the pending WM_NCPAINT and WM_ERASEBKGND (and with paint the WM_PAINT) now.
void updateNow(win::HWND h, bool paint, bool children);
// The parent's area under a child (its old rectangle) needs repainting.
void exposeParentArea(win::HWND parent, const win::RECT& rectInParentClient);
// WM_PAINT synthesis for the message core.
bool nextPaint(win::DWORD tid, win::HWND filter, win::MSG* out);
// A window of the thread waits for WM_PAINT, or (the GUI thread) the screen for its frame.
bool paintWaiting(win::DWORD tid);
// A DC on a window: client or whole window area, with an extra clip (surface coordinates).
win::HDC makeWindowDC(win::HWND h, bool client, const gdi::Rgn* extraClipSurface, bool clipChildren,
                      bool clipSiblings);
void releaseOwnDC(uc::Window& w);

// ---- compositor (compositor.cpp) -----------------------------------------------------------
// Something on screen changed: the next idle moment composes.
void markScreenDirty();
// The GUI thread found nothing but timers to do.
void composeIfIdle();
// Something changed on screen and its frame is due (the next idle moment composes it).
bool frameDue();
// Composes now when something changed since the last frame (screen DCs read the screen).
void composeIfDirty();

// ---- non-client (nonclient.cpp) ------------------------------------------------------------
bool defWindowProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT* result);
// Frame thickness and caption height a window's styles give it.
void frameMetrics(win::DWORD style, win::DWORD exStyle, int* fx, int* fy, int* caption);
// Default client rectangle inside a window rectangle.
win::RECT defaultClientRect(win::DWORD style, win::DWORD exStyle, const win::RECT& windowRect);

// The screen's size (virtual screen).
win::SIZE screenSize();

}  // namespace plat::wm

// The message core's names, for the window manager's sources outside plat::wm.
namespace uc = plat::uc;
