// msctls_updown32: two arrow buttons stepping a position in a range. A press asks the parent
// (UDN_DELTAPOS, which may refuse), moves the position (clamped or wrapped), writes it into
// the buddy with UDS_SETBUDDYINT and reports it with WM_VSCROLL/WM_HSCROLL SB_THUMBPOSITION;
// held down it repeats after 500 ms and then every 100 ms on the clock.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

constexpr UINT_PTR kUpdownRepeatTimer = 0xD0D0;
constexpr UINT kUpdownFirstRepeatMs = 500;
constexpr UINT kUpdownRepeatMs = 100;

// One instance belongs to each control window: WM_NCCREATE allocates it and WM_NCDESTROY deletes
// it. The range may run backwards, with lower greater than upper, so code that clamps sorts the
// two ends first.
struct UpDown {
    int lower = 0, upper = 100, pos = 0;
    int inc = 1;
    HWND buddy = nullptr;
    int pressed = 0;  // +1 the "up" (or right) button, -1 the other, 0 none
    // True while the pointer is over the button held in pressed. Sliding off clears it, which
    // draws the button raised and pauses repeating without ending the press.
    bool overPressed = false;
    int base = 10;
};

bool horizontal(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & UDS_HORZ) != 0; }

// Which button a client point is on: +1 the top (right) one, -1 the bottom (left) one.
int buttonAt(HWND h, POINT p) {
    RECT rc;
    GetClientRect(h, &rc);
    if (!PtInRect(&rc, p)) return 0;
    if (horizontal(h)) return p.x >= (rc.right - rc.left) / 2 ? 1 : -1;
    return p.y < (rc.bottom - rc.top) / 2 ? 1 : -1;
}

std::string formatPos(HWND h, int v) {
    std::string digits = std::to_string(std::abs(v));
    if (!(GetWindowLongA(h, GWL_STYLE) & UDS_NOTHOUSANDS)) {
        // Works from the right so that earlier insertions don't shift later ones: 1234567 gets a
        // comma at index 4, then at 1, giving 1,234,567. Stopping at i > 0 avoids a leading comma
        // on 123456. The sign is added afterwards, so it never counts as a digit.
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    }
    return v < 0 ? "-" + digits : digits;
}

void writeBuddy(HWND h, UpDown* s) {
    if (!s->buddy || !(GetWindowLongA(h, GWL_STYLE) & UDS_SETBUDDYINT)) return;
    SetWindowTextA(s->buddy, formatPos(h, s->pos).c_str());
}

// The buddy's text as a number (separators skipped); false when it holds none.
bool readBuddy(UpDown* s, int& v) {
    char buf[64] = {0};
    GetWindowTextA(s->buddy, buf, sizeof buf);
    std::string t;
    for (const char* p = buf; *p; ++p)
        if (*p != ',' && *p != ' ') t += *p;
    if (t.empty()) return false;
    char* end = nullptr;
    long n = std::strtol(t.c_str(), &end, 10);
    // Anything left over after the digits rejects the whole text, so "12px" is not taken as 12.
    if (*end) return false;
    v = static_cast<int>(n);
    return true;
}

// Adopts a number typed into the buddy before the position is used or reported. Text that isn't a
// number leaves pos as it was, and an out-of-range number is clamped in pos only; the buddy's text
// isn't rewritten here.
void syncFromBuddy(HWND h, UpDown* s) {
    int v;
    if (s->buddy && (GetWindowLongA(h, GWL_STYLE) & UDS_SETBUDDYINT) && readBuddy(s, v)) {
        int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
        s->pos = std::clamp(v, lo, hi);
    }
}

// One step in direction dir (+1 towards upper).
void step(HWND h, UpDown* s, int dir) {
    syncFromBuddy(h, s);
    // With a reversed range the sign flips so that "up" still heads for upper: lower 100, upper 0,
    // inc 5 and dir +1 give -5.
    int delta = dir * s->inc * (s->upper >= s->lower ? 1 : -1);
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(ctlId(h));
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = s->pos;
    nm.iDelta = delta;
    HWND parent = GetParent(h);
    // The parent gets the structure by address, so besides refusing with a nonzero result it can
    // change iDelta, which is read back below.
    if (parent && SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0) return;
    // The parent's handler may have destroyed this window, and s with it, so s must not be touched
    // before this check.
    if (!IsWindow(h)) return;
    int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
    int np = s->pos + nm.iDelta;
    // Wrapping lands on the opposite end and drops the excess: in 0..100, 98 plus 5 gives 0 with
    // UDS_WRAP and 100 without it.
    if (np > hi) np = (GetWindowLongA(h, GWL_STYLE) & UDS_WRAP) ? lo : hi;
    else if (np < lo) np = (GetWindowLongA(h, GWL_STYLE) & UDS_WRAP) ? hi : lo;
    // A step that changes nothing, such as one at the limit without wrapping, sends no scroll
    // message.
    if (np == s->pos) return;
    s->pos = np;
    writeBuddy(h, s);
    if (parent)
        SendMessageA(parent, horizontal(h) ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(np)), reinterpret_cast<LPARAM>(h));
}

void updownDrawArrow(HDC dc, const RECT& r, int dir, bool horz) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    POINT p[3];
    if (!horz) {
        // Client y grows downwards, so -1 puts the tip at cy - 2 and the base at cy + 1, which
        // points the arrow up.
        int d = dir > 0 ? -1 : 1;
        p[0] = {cx - 3, cy - d * 1};
        p[1] = {cx + 3, cy - d * 1};
        p[2] = {cx, cy + d * 2};
    } else {
        int d = dir > 0 ? 1 : -1;
        p[0] = {cx - d * 1, cy - 3};
        p[1] = {cx - d * 1, cy + 3};
        p[2] = {cx + d * 2, cy};
    }
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ ob = SelectObject(dc, b);
    // Without a pen the polygon is only filled, so no outline thickens the small arrow.
    HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, p, 3);
    // The brush has to be selected out of the DC before it can be deleted.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(b);
}

void updownPaint(HWND h, UpDown* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    bool horz = horizontal(h);
    RECT first = rc, second = rc;  // first: the "up" (or right) button
    if (horz) {
        first.left = second.right = (rc.left + rc.right) / 2;
    } else {
        first.bottom = second.top = (rc.top + rc.bottom) / 2;
    }
    for (int dir : {1, -1}) {
        RECT r = dir > 0 ? first : second;
        fillRect(dc, r, GetSysColor(COLOR_BTNFACE));
        bool down = s->pressed == dir && s->overPressed;
        DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // Shifted after the edge is drawn, so only the arrow moves by a pixel and the frame stays
        // put.
        if (down) OffsetRect(&r, 1, 1);
        updownDrawArrow(dc, r, dir, horz);
    }
}

// Carves the control's width out of the buddy, so both together cover the buddy's former
// rectangle. Without an alignment style neither window moves.
void placeNextToBuddy(HWND h, UpDown* s) {
    DWORD st = GetWindowLongA(h, GWL_STYLE);
    if (!s->buddy || !(st & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    HWND parent = GetParent(h);
    RECT br;
    GetWindowRect(s->buddy, &br);
    // MoveWindow expects parent coordinates for child windows, while GetWindowRect returns screen
    // ones; the rectangle is converted as two points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&br), 2);
    RECT me;
    GetWindowRect(h, &me);
    int w = me.right - me.left;
    if (w <= 0) w = 16;
    int bh = br.bottom - br.top;
    if (st & UDS_ALIGNRIGHT) {
        // A buddy spanning x 10 to 110 with w = 16 shrinks to a width of 84, and the control goes
        // to x = 94.
        MoveWindow(s->buddy, br.left, br.top, br.right - br.left - w, bh, TRUE);
        MoveWindow(h, br.right - w, br.top, w, bh, TRUE);
    } else {
        MoveWindow(s->buddy, br.left + w, br.top, br.right - br.left - w, bh, TRUE);
        MoveWindow(h, br.left, br.top, w, bh, TRUE);
    }
}

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    UpDown* s = stateOf<UpDown>(h);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new UpDown);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<UpDown>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_CREATE: {
            if (GetWindowLongA(h, GWL_STYLE) & UDS_AUTOBUDDY) {
                HWND prev = GetWindow(h, GW_HWNDPREV);
                // Goes through the message rather than setting the field, so that placement and
                // the initial text are handled too.
                if (prev) SendMessageA(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(prev), 0);
            }
            return 0;
        }
        // Reports the background as erased, because painting fills both button halves itself,
        // which avoids flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { updownPaint(h, s, dc); });
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!IsWindowEnabled(h)) return 0;
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            int b = buttonAt(h, p);
            if (!b) return 0;
            if (s->buddy && (GetWindowLongA(h, GWL_STYLE) & UDS_ARROWKEYS)) SetFocus(s->buddy);
            s->pressed = b;
            s->overPressed = true;
            SetCapture(h);
            InvalidateRect(h, nullptr, FALSE);
            // The first step comes at once, before any timer runs. It calls out to the parent,
            // which may destroy the window, hence the check before the timer is started.
            step(h, s, b);
            if (IsWindow(h)) SetTimer(h, kUpdownRepeatTimer, kUpdownFirstRepeatMs, nullptr);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!s->pressed) return 0;
            // The casts keep the sign: with the mouse captured, a pointer left of or above the
            // control has negative coordinates.
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            bool over = buttonAt(h, p) == s->pressed;
            if (over != s->overPressed) {
                s->overPressed = over;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        }
        case WM_TIMER:
            if (wp == kUpdownRepeatTimer) {
                // Catches a timer started after the press had already ended, for instance when
                // capture was lost during the first step.
                if (!s->pressed) {
                    KillTimer(h, kUpdownRepeatTimer);
                    return 0;
                }
                // Setting a timer with the same id replaces it, so the first long delay gives way
                // to the short interval.
                SetTimer(h, kUpdownRepeatTimer, kUpdownRepeatMs, nullptr);
                if (s->overPressed) step(h, s, s->pressed);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            if (!s->pressed) return 0;
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this
            // procedure; that nested call then returns early and SB_ENDSCROLL goes out once.
            s->pressed = 0;
            KillTimer(h, kUpdownRepeatTimer);
            if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
            InvalidateRect(h, nullptr, FALSE);
            if (HWND parent = GetParent(h))
                SendMessageA(parent, horizontal(h) ? WM_HSCROLL : WM_VSCROLL,
                             MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s->pos)), reinterpret_cast<LPARAM>(h));
            return 0;
        }
        case WM_KEYDOWN:
            if (GetWindowLongA(h, GWL_STYLE) & UDS_ARROWKEYS) {
                bool horz = horizontal(h);
                if ((!horz && wp == VK_UP) || (horz && wp == VK_RIGHT)) step(h, s, 1);
                else if ((!horz && wp == VK_DOWN) || (horz && wp == VK_LEFT)) step(h, s, -1);
                return 0;
            }
            break;
        case WM_GETDLGCODE:
            return (GetWindowLongA(h, GWL_STYLE) & UDS_ARROWKEYS) ? DLGC_WANTARROWS : 0;
        case UDM_SETRANGE:
            // The low word holds upper and the high word lower, both signed 16-bit, so negative
            // limits survive. UDM_GETRANGE packs them in the same order.
            s->upper = static_cast<int16_t>(LOWORD(lp));
            s->lower = static_cast<int16_t>(HIWORD(lp));
            return 0;
        case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
        case UDM_SETRANGE32:
            s->lower = static_cast<int>(wp);
            s->upper = static_cast<int>(lp);
            return 0;
        case UDM_GETRANGE32:
            if (wp) *reinterpret_cast<int*>(wp) = s->lower;
            if (lp) *reinterpret_cast<int*>(lp) = s->upper;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = s->pos;
            // The short form carries a signed 16-bit position in the low word; the 32-bit form
            // uses all of lp as an int. Both return the previous position.
            int v = msg == UDM_SETPOS ? static_cast<int16_t>(LOWORD(lp)) : static_cast<int>(lp);
            int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
            s->pos = std::clamp(v, lo, hi);
            writeBuddy(h, s);
            return msg == UDM_SETPOS ? static_cast<WORD>(old) : old;
        }
        case UDM_GETPOS: {
            syncFromBuddy(h, s);
            return MAKELONG(static_cast<WORD>(s->pos), 0);
        }
        case UDM_GETPOS32:
            syncFromBuddy(h, s);
            if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
            return s->pos;
        case UDM_SETBUDDY: {
            HWND old = s->buddy;
            s->buddy = reinterpret_cast<HWND>(wp);
            placeNextToBuddy(h, s);
            writeBuddy(h, s);
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
        case UDM_SETACCEL: {
            auto* acc = reinterpret_cast<const UDACCEL*>(lp);
            // Only the first entry's increment is used, raised to at least 1 so that a step can't
            // be zero; its time value is ignored.
            if (wp > 0 && acc) s->inc = std::max<int>(1, static_cast<int>(acc[0].nInc));
            return TRUE;
        }
        case UDM_GETACCEL: {
            auto* acc = reinterpret_cast<UDACCEL*>(lp);
            if (wp > 0 && acc) acc[0] = UDACCEL{0, static_cast<UINT>(s->inc)};
            return 1;
        }
        case UDM_SETBASE: {
            int old = s->base;
            // Other values leave the base unchanged, and the previous base is returned either way.
            if (wp == 10 || wp == 16) s->base = static_cast<int>(wp);
            return old;
        }
        case UDM_GETBASE: return s->base;
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

void registerUpDown() {
    // CS_DBLCLKS turns the second of two quick clicks into WM_LBUTTONDBLCLK, which the procedure
    // treats as another press so that fast clicking loses no steps.
    registerControlClass(UPDOWN_CLASS, UpDownProc, CS_DBLCLKS, IDC_ARROW, nullptr);
}

}  // namespace plat::ctl
