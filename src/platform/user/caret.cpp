// The caret: one per GUI thread, drawn by inverting its rectangle on the owner window and
// blinking on IClock time (GetCaretBlinkTime, 530 ms; INFINITE keeps it steady).
#include <mutex>

#include "plat/clock.h"
#include "user/input_internal.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

// Draws the caret by inverting pixels, so a second inversion at the same place restores them, and
// `drawn` records which of the two states is on screen. The fields are read and written under
// `mu`, while the drawing itself runs on copies after the lock is released. Hiding, showing and
// painting share hideCount, and the caret blinks only while that is 0. caretDue reports the time
// of the next blink and caretTick carries it out.
struct Caret {
    std::mutex mu;
    HWND owner = nullptr;
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    POINT pos{0, 0};
    // Hides add up: after two HideCaret calls it takes two ShowCaret calls to see the caret again.
    int hideCount = 0;
    bool drawn = false;
    uint64_t due = 0;
    UINT blinkMs = 530;
    int paintDepth = 0;  // BeginPaint calls on the owner not yet ended
};

Caret& caret() {
    static auto* c = new Caret;
    return *c;
}

// Inverts the caret's rectangle on its window (drawing it or taking it away again).
void invert(HWND owner, HBITMAP bitmap, int x, int y, int w, int h) {
    if (!IsWindow(owner)) return;
    HDC dc = GetDC(owner);
    if (!dc) return;
    // The handle value 1 is Win32's mark for a grey caret and not a real bitmap, so it must not be
    // selected into a DC. It is drawn by plain inversion, as a null bitmap is.
    if (bitmap && bitmap != reinterpret_cast<HBITMAP>(1)) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(dc, x, y, w, h, mem, 0, 0, SRCINVERT);
        // The bitmap is deselected before its DC is deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        PatBlt(dc, x, y, w, h, DSTINVERT);
    }
    ReleaseDC(owner, dc);
}

// Flips the drawn state; the caller holds no lock (drawing sends nothing, but GetDC may).
void flip(Caret& c) {
    HWND owner;
    HBITMAP bmp;
    int x, y, w, h;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        // The state and the geometry are taken under one lock, so the inversion matches the state
        // just recorded.
        c.drawn = !c.drawn;
        owner = c.owner;
        bmp = c.bitmap;
        x = c.pos.x;
        y = c.pos.y;
        w = c.width;
        h = c.height;
    }
    invert(owner, bmp, x, y, w, h);
}

void eraseIfDrawn(Caret& c) {
    bool drawn;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        drawn = c.drawn && c.owner;
    }
    if (drawn) flip(c);
}

// A null hwnd accepts whichever window owns the caret; without a caret the answer is false.
bool ownedByCaller(Caret& c, HWND hwnd) {
    std::lock_guard<std::mutex> lk(c.mu);
    if (!c.owner) return false;
    return !hwnd || hwnd == c.owner;
}

}  // namespace

// False means there is no blink to wait for: no caret, a hidden one or a steady one. *due is then
// left untouched.
bool caretDue(uint64_t* due) {
    Caret& c = caret();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!c.owner || c.hideCount > 0 || c.blinkMs == INFINITE) return false;
    *due = c.due;
    return true;
}

void caretTick(uint64_t now) {
    Caret& c = caret();
    {
        std::lock_guard<std::mutex> lk(c.mu);
        if (!c.owner) return;
        // The owner is gone, so there is nothing to erase and the caret is just dropped.
        if (!IsWindow(c.owner)) {
            c.owner = nullptr;
            c.drawn = false;
            return;
        }
        if (c.hideCount > 0 || c.blinkMs == INFINITE || now < c.due) return;
        // Counted from now and not from the old due time, so a late tick flips once instead of
        // catching up. With due 1000, now 2600 and 530 ms, the next flip is at 3130.
        c.due = now + c.blinkMs;
    }
    flip(c);
}

// Painting hides the caret as HideCaret does and shows it again as ShowCaret does.
void caretPaintBegin(HWND hwnd) {
    Caret& c = caret();
    bool erase = false;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        if (!c.owner || c.owner != hwnd) return;
        ++c.paintDepth;
        ++c.hideCount;
        erase = c.drawn;
    }
    if (erase) flip(c);
}

void caretPaintEnd(HWND hwnd) {
    Caret& c = caret();
    bool draw = false;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        // A caret created during painting starts with paintDepth 0, so the end of that paint does
        // not use up its initial hide.
        if (!c.owner || c.owner != hwnd || c.paintDepth == 0) return;
        --c.paintDepth;
        if (c.hideCount > 0 && --c.hideCount == 0 && !c.drawn) {
            draw = true;
            // A caret that has just appeared stays on for a full interval before its first blink.
            c.due = plat::clock().tickMs() + (c.blinkMs == INFINITE ? 0 : c.blinkMs);
        }
    }
    if (draw) flip(c);
}

void caretWindowGone(HWND hwnd) {
    Caret& c = caret();
    HWND owner;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        owner = c.owner;
    }
    // The window and everything below it go (the window manager is asked without our lock).
    if (!owner || (owner != hwnd && !IsChild(hwnd, owner))) return;
    std::lock_guard<std::mutex> lk(c.mu);
    // The lock was free during IsChild, so another window may own the caret by now; that one is
    // kept.
    if (c.owner == owner) {
        c.owner = nullptr;
        c.drawn = false;
    }
}

}  // namespace plat::input

using namespace plat::input;

namespace win {

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ensureInputInstalled();
    // DestroyCaret takes `mu` itself, so it must run before the lock below. It also erases the old
    // caret while its owner and position are still known.
    DestroyCaret();
    Caret& c = caret();
    std::lock_guard<std::mutex> lk(c.mu);
    c.owner = hwnd;
    c.bitmap = bitmap;
    if (bitmap && bitmap != reinterpret_cast<HBITMAP>(1)) {
        BITMAP bm{};
        // A real bitmap's own size overrides the width and height passed in.
        if (GetObjectA(bitmap, sizeof bm, &bm)) {
            width = bm.bmWidth;
            height = bm.bmHeight;
        }
    }
    // Zero or negative sizes become 1, so the caret has at least one pixel.
    c.width = width > 0 ? width : 1;
    c.height = height > 0 ? height : 1;
    c.pos = POINT{0, 0};
    c.paintDepth = 0;
    c.hideCount = 1;  // a new caret is hidden until ShowCaret
    c.drawn = false;
    return TRUE;
}

BOOL DestroyCaret() {
    Caret& c = caret();
    // Erasing needs the owner, so it comes before the fields are cleared.
    eraseIfDrawn(c);
    std::lock_guard<std::mutex> lk(c.mu);
    if (!c.owner) return FALSE;
    c.owner = nullptr;
    c.bitmap = nullptr;
    c.drawn = false;
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    Caret& c = caret();
    if (!ownedByCaller(c, hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool drawNow = false;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        // With the count already 0 nothing happens and the call still succeeds; hideCount never
        // goes below 0.
        if (c.hideCount > 0 && --c.hideCount == 0 && !c.drawn) {
            drawNow = true;
            c.due = plat::clock().tickMs() + (c.blinkMs == INFINITE ? 0 : c.blinkMs);
        }
    }
    if (drawNow) flip(c);
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    Caret& c = caret();
    if (!ownedByCaller(c, hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    eraseIfDrawn(c);
    std::lock_guard<std::mutex> lk(c.mu);
    ++c.hideCount;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    Caret& c = caret();
    bool redraw;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        if (!c.owner) return FALSE;
        if (c.pos.x == x && c.pos.y == y) return TRUE;
        redraw = c.drawn;
    }
    // The first flip erases at the old position and the second draws at the new one, so `drawn`
    // ends as it began. Changing pos first would leave the old image on the window.
    if (redraw) flip(c);
    {
        std::lock_guard<std::mutex> lk(c.mu);
        c.pos = POINT{x, y};
    }
    if (redraw) flip(c);
    return TRUE;
}

BOOL GetCaretPos(LPPOINT pt) {
    if (!pt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Caret& c = caret();
    std::lock_guard<std::mutex> lk(c.mu);
    *pt = c.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    Caret& c = caret();
    std::lock_guard<std::mutex> lk(c.mu);
    return c.blinkMs;
}

BOOL SetCaretBlinkTime(UINT ms) {
    Caret& c = caret();
    bool show;
    {
        std::lock_guard<std::mutex> lk(c.mu);
        // Zero selects the default of 530 ms.
        c.blinkMs = ms ? ms : 530;
        c.due = plat::clock().tickMs() + (c.blinkMs == INFINITE ? 0 : c.blinkMs);
        // A steady caret is on whenever it is shown.
        show = c.blinkMs == INFINITE && c.owner && c.hideCount == 0 && !c.drawn;
    }
    if (show) flip(c);
    return TRUE;
}

}  // namespace win
