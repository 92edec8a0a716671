// Scroll bars: the SCROLLBAR class and the scroll bars of WS_HSCROLL/WS_VSCROLL windows share
// one model (range, page, position, track position), one geometry (arrows, track, thumb),
// one painter and one mouse logic: arrows and the track repeat on the clock (400 ms, then
// every 50 ms), the thumb drags under mouse capture and the drag ends with the capture.
#include <algorithm>
#include <map>
#include <mutex>

#include "controls/controls_internal.h"
#include "plat/gdi_surface.h"

using namespace win;

namespace plat::ctl {

namespace {

constexpr UINT_PTR kRepeatTimer = 0xFEED;
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 50;

// The position stored here changes only through the set calls and SBM_ messages. Mouse and key
// input merely notify the owner, who has to set the new position itself.
struct Model {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;
    UINT disabled = ESB_ENABLE_BOTH;
};

enum Part { kNone, kArrow1, kPage1, kThumb, kPage2, kArrow2 };

// Highest reachable position: the last page still has to fit in the range. For 0..99 with page 10
// that is 99 - 10 + 1 = 90. Page 0 counts as 1, so the position can then reach max. The result is
// never below min, which std::clamp in clampPos relies on.
int maxPos(const Model& m) { return std::max(m.min, m.max - std::max<int>(static_cast<int>(m.page), 1) + 1); }

int clampPos(const Model& m, int p) { return std::clamp(p, m.min, maxPos(m)); }

// False as soon as one page covers the whole range: 0..99 with page 99 still scrolls by one step,
// with page 100 it does not.
bool scrollable(const Model& m) { return m.max > m.min && static_cast<int>(m.page) <= m.max - m.min; }

// Offsets run along the bar from its own top or left edge, so one set of numbers serves both
// orientations and the callers add the rectangle's origin.
struct Geometry {
    int len = 0, thick = 0, arrow = 0;
    int thumbStart = 0, thumbLen = 0;  // 0 length: no thumb
};

// Example: a vertical bar 16 wide and 200 tall, range 0..99, page 10, pos 45. The arrows take 16
// each, so the track is 168. The thumb is 168 * 10 / 100 = 16 long and starts at 16 + (168 - 16) *
// 45 / 90 = 92.
Geometry geometryOf(const RECT& r, bool vert, const Model& m, int pos) {
    Geometry g;
    g.len = vert ? r.bottom - r.top : r.right - r.left;
    g.thick = vert ? r.right - r.left : r.bottom - r.top;
    // On a bar shorter than two square arrows each arrow gets half the length, so they never
    // overlap: length 20 and thickness 16 give arrows of 10 and no track.
    g.arrow = std::min(g.thick, g.len / 2);
    const int track = g.len - 2 * g.arrow;
    if (track < 8 || !scrollable(m) || m.disabled == ESB_DISABLE_BOTH) return g;
    const int range = m.max - m.min + 1;
    // A proportional thumb needs a page; without one it is as long as the bar is thick. The 64-bit
    // product keeps a large page times the track length from overflowing, and the minimum of 8
    // keeps the thumb big enough to grab.
    g.thumbLen = m.page ? std::max(8, static_cast<int>(static_cast<int64_t>(track) * m.page / range)) : std::min(track, g.thick);
    g.thumbLen = std::min(g.thumbLen, track);
    const int span = maxPos(m) - m.min;
    g.thumbStart = g.arrow + (span > 0 ? static_cast<int>(static_cast<int64_t>(track - g.thumbLen) * (pos - m.min) / span) : 0);
    return g;
}

// Tests run from the ends inwards with half-open bounds, so a pixel belongs to exactly one part.
// During a drag the thumb is looked up where it is drawn, at trackPos. Without a thumb the space
// between the arrows is kNone and a press there does nothing.
Part partAt(const RECT& r, bool vert, const Model& m, POINT p) {
    if (!PtInRect(&r, p)) return kNone;
    const Geometry g = geometryOf(r, vert, m, m.tracking ? m.trackPos : m.pos);
    const int at = vert ? p.y - r.top : p.x - r.left;
    if (at < g.arrow) return kArrow1;
    if (at >= g.len - g.arrow) return kArrow2;
    if (!g.thumbLen) return kNone;
    if (at < g.thumbStart) return kPage1;
    if (at >= g.thumbStart + g.thumbLen) return kPage2;
    return kThumb;
}

// The position for a thumb whose start is at `start` (bar coordinates).
int posForThumb(const RECT& r, bool vert, const Model& m, int start) {
    // Only the arrow and thumb lengths are used from this geometry, and they do not depend on the
    // position passed in.
    const Geometry g = geometryOf(r, vert, m, m.pos);
    const int track = g.len - 2 * g.arrow - g.thumbLen;
    if (track <= 0) return m.pos;
    const int span = maxPos(m) - m.min;
    const int rel = std::clamp(start - g.arrow, 0, track);
    // Inverse of the thumbStart formula, rounded to the nearest position by adding half the
    // divisor. With the bar of 200 by 16, range 0..99 and page 10, a start of 93 gives rel 77 and
    // (77 * 90 + 76) / 152 = 46.
    return m.min + static_cast<int>((static_cast<int64_t>(rel) * span + track / 2) / track);
}

void scrollbarDrawArrow(HDC dc, RECT b, bool vert, bool second, bool pressed, bool enabled) {
    fillRect(dc, b, GetSysColor(COLOR_BTNFACE));
    RECT e = b;
    DrawEdge(dc, &e, pressed ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
    const int cx = (b.left + b.right) / 2 + (pressed ? 1 : 0), cy = (b.top + b.bottom) / 2 + (pressed ? 1 : 0);
    const COLORREF c = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // The triangle is four one-pixel strips of 7, 5, 3 and 1 pixels. The first arrow stacks them
    // towards the top or left, the second towards the bottom or right, so the single pixel is the
    // tip.
    for (int k = 0; k < 4; ++k) {
        RECT row;
        if (vert) {
            const int y = second ? cy - 2 + k : cy + 1 - k;
            row = RECT{cx - 3 + k, y, cx + 4 - k, y + 1};
        } else {
            const int x = second ? cx - 2 + k : cx + 1 - k;
            row = RECT{x, cy - 3 + k, x + 1, cy + 4 - k};
        }
        fillRect(dc, row, c);
    }
}

// Draws the whole strip from the model alone, background first, so it needs no earlier erase.
// While a drag is on, the thumb follows trackPos and not the stored position.
void paintBar(HDC dc, const RECT& r, bool vert, const Model& m, Part pressed) {
    fillRect(dc, r, GetSysColor(COLOR_SCROLLBAR));
    const Geometry g = geometryOf(r, vert, m, m.tracking ? m.trackPos : m.pos);
    if (g.len <= 0 || g.thick <= 0) return;
    // A bar with nothing to scroll shows both arrows grey; otherwise each arrow turns grey by its
    // own disable bit.
    const bool on = scrollable(m) && m.disabled != ESB_DISABLE_BOTH;
    RECT a1 = vert ? RECT{r.left, r.top, r.right, r.top + g.arrow} : RECT{r.left, r.top, r.left + g.arrow, r.bottom};
    RECT a2 = vert ? RECT{r.left, r.bottom - g.arrow, r.right, r.bottom} : RECT{r.right - g.arrow, r.top, r.right, r.bottom};
    scrollbarDrawArrow(dc, a1, vert, false, pressed == kArrow1, on && !(m.disabled & ESB_DISABLE_UP));
    scrollbarDrawArrow(dc, a2, vert, true, pressed == kArrow2, on && !(m.disabled & ESB_DISABLE_DOWN));
    if (g.thumbLen) {
        RECT t = vert ? RECT{r.left, r.top + g.thumbStart, r.right, r.top + g.thumbStart + g.thumbLen}
                      : RECT{r.left + g.thumbStart, r.top, r.left + g.thumbStart + g.thumbLen, r.bottom};
        fillRect(dc, t, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
}

// The UP and DOWN codes have the same values as the LEFT and RIGHT ones, so horizontal bars need
// no table of their own.
WORD codeOf(Part p) {
    switch (p) {
        case kArrow1: return SB_LINEUP;
        case kArrow2: return SB_LINEDOWN;
        case kPage1: return SB_PAGEUP;
        case kPage2: return SB_PAGEDOWN;
        default: return SB_ENDSCROLL;
    }
}

// The order matters: the page is limited by the new range, and the position is clamped last,
// against both. The clamp runs even without SIF_POS, so shrinking the range or growing the page
// can move the position: at 0..99 with page 10, pos 95 becomes 90.
void scrollbarApplyInfo(Model& m, const SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        m.min = si.nMin;
        // A reversed range collapses to the single value nMin, which keeps max >= min for the
        // other calculations.
        m.max = std::max(si.nMin, si.nMax);
    }
    if (si.fMask & SIF_PAGE) m.page = std::min<UINT>(si.nPage, static_cast<UINT>(m.max - m.min + 1));
    if (si.fMask & SIF_POS) m.pos = si.nPos;
    m.pos = clampPos(m, m.pos);
}

void fillInfo(const Model& m, SCROLLINFO* si) {
    if (si->fMask & SIF_RANGE) {
        si->nMin = m.min;
        si->nMax = m.max;
    }
    if (si->fMask & SIF_PAGE) si->nPage = m.page;
    if (si->fMask & SIF_POS) si->nPos = m.pos;
    // Here the drag position has its full 32 bits, while the scroll messages carry only 16.
    // Outside a drag the stored position stands in.
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = m.tracking ? m.trackPos : m.pos;
}

// ---- the SCROLLBAR class -----------------------------------------------------------------------

struct Bar {
    Model m;
    Part pressed = kNone;
    // The arrow or track part that the timer repeats; it stays kNone during a thumb drag.
    Part repeating = kNone;
    int grab = 0;  // offset of the press inside the thumb
    // Last pointer position in client coordinates. The timer needs it because WM_TIMER brings no
    // mouse position of its own.
    POINT last{};
};

bool vertical(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & SBS_VERT) != 0; }

void scrollbarNotifyOwner(HWND bar, WORD code, int pos) {
    HWND p = GetParent(bar);
    if (!p) return;
    // Only the low 16 bits of the position fit: 70000 arrives as 4464. An owner with a larger
    // range has to ask for SIF_TRACKPOS while handling SB_THUMBTRACK. The bar's handle in lParam
    // tells the owner that a control sent the message.
    SendMessageA(p, vertical(bar) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<unsigned>(pos) & 0xFFFF),
                 reinterpret_cast<LPARAM>(bar));
}

// The state is copied out and reset before the owner is told, because its handler may send
// messages back to this bar or destroy it. After the first notification only the window handle is
// used, never b. SB_ENDSCROLL comes last, after the final thumb position.
void endTracking(HWND h, Bar* b) {
    KillTimer(h, kRepeatTimer);
    const bool thumb = b->pressed == kThumb;
    const int at = b->m.trackPos;
    b->pressed = kNone;
    b->repeating = kNone;
    b->m.tracking = false;
    InvalidateRect(h, nullptr, FALSE);
    if (thumb) scrollbarNotifyOwner(h, SB_THUMBPOSITION, at);
    scrollbarNotifyOwner(h, SB_ENDSCROLL, 0);
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Bar* b = stateOf<Bar>(h);
    // State exists only between WM_NCCREATE and WM_NCDESTROY; messages outside that span get
    // default handling, and the cases below can use b freely.
    if (!b && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    RECT rc{};
    if (b) GetClientRect(h, &rc);
    switch (msg) {
        case WM_NCCREATE:
            b = new Bar;
            setState(h, b);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            // The window lets go of the pointer before the delete, so a later message finds no
            // state instead of freed memory.
            setState<Bar>(h, nullptr);
            delete b;
            return DefWindowProcA(h, msg, wp, lp);
        // paintBar fills the whole client area, so a separate erase would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintBar(dc, rc, vertical(h), b->m, b->pressed);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: paintBar(reinterpret_cast<HDC>(wp), rc, vertical(h), b->m, b->pressed); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            const Part part = partAt(rc, vertical(h), b->m, p);
            if (part == kNone || !IsWindowEnabled(h)) return 0;
            SetCapture(h);
            b->pressed = part;
            b->last = p;
            if (part == kThumb) {
                const Geometry g = geometryOf(rc, vertical(h), b->m, b->m.pos);
                // Remembering where inside the thumb the press landed keeps the thumb from jumping
                // its start to the pointer on the first move.
                b->grab = (vertical(h) ? p.y - rc.top : p.x - rc.left) - g.thumbStart;
                b->m.tracking = true;
                b->m.trackPos = b->m.pos;
                InvalidateRect(h, nullptr, FALSE);
                return 0;
            }
            b->repeating = part;
            InvalidateRect(h, nullptr, FALSE);
            // The first step goes out at once, and the timer only adds the repeats.
            scrollbarNotifyOwner(h, codeOf(part), 0);
            SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (GetCapture() != h || b->pressed == kNone) return 0;
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            b->last = p;
            if (b->pressed == kThumb) {
                const int start = (vertical(h) ? p.y - rc.top : p.x - rc.left) - b->grab;
                b->m.trackPos = posForThumb(rc, vertical(h), b->m, start);
                InvalidateRect(h, nullptr, FALSE);
                scrollbarNotifyOwner(h, SB_THUMBTRACK, b->m.trackPos);
            }
            return 0;
        }
        case WM_TIMER:
            if (wp == kRepeatTimer) {
                // Setting the same timer id again replaces its period, which turns the long first
                // delay into the short repeat rate.
                SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
                // Repeating pauses while the pointer is off the pressed part and resumes when it
                // returns. A held press on the track also stops once the thumb has moved under the
                // pointer, because partAt then answers kThumb.
                if (b->repeating != kNone && partAt(rc, vertical(h), b->m, b->last) == b->repeating)
                    scrollbarNotifyOwner(h, codeOf(b->repeating), 0);
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_LBUTTONUP:
            // ReleaseCapture sends WM_CAPTURECHANGED before it returns, so calling endTracking
            // here as well is left to the case where this window no longer holds the capture.
            if (GetCapture() == h) ReleaseCapture();  // WM_CAPTURECHANGED ends the tracking
            else if (b->pressed != kNone) endTracking(h, b);
            return 0;
        case WM_CAPTURECHANGED:
            // The test on pressed lets a press end only once, however the capture was lost.
            if (b->pressed != kNone) endTracking(h, b);
            return 0;
        case WM_KEYDOWN: {
            WORD code;
            switch (wp) {
                case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
                case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
                case VK_PRIOR: code = SB_PAGEUP; break;
                case VK_NEXT: code = SB_PAGEDOWN; break;
                case VK_HOME: code = SB_TOP; break;
                case VK_END: code = SB_BOTTOM; break;
                default: return 0;
            }
            // A key press is a complete scroll action, so the end code follows directly without
            // waiting for the key to be released.
            scrollbarNotifyOwner(h, code, 0);
            scrollbarNotifyOwner(h, SB_ENDSCROLL, 0);
            return 0;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case SBM_SETPOS: {
            const int old = b->m.pos;
            // The reply is the previous position, while the new one is clamped and may differ from
            // the one asked for.
            b->m.pos = clampPos(b->m, static_cast<int>(static_cast<int32_t>(wp)));
            if (lp) InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case SBM_GETPOS: return b->m.pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            const int old = b->m.pos;
            b->m.min = static_cast<int>(static_cast<int32_t>(wp));
            b->m.max = std::max(b->m.min, static_cast<int>(static_cast<int32_t>(lp)));
            b->m.pos = clampPos(b->m, b->m.pos);
            if (msg == SBM_SETRANGEREDRAW) InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case SBM_GETRANGE:
            if (wp) *reinterpret_cast<int*>(wp) = b->m.min;
            if (lp) *reinterpret_cast<int*>(lp) = b->m.max;
            return 0;
        case SBM_ENABLE_ARROWS:
            // The mask keeps only the two arrow bits, so comparing with ESB_DISABLE_BOTH elsewhere
            // stays exact.
            b->m.disabled = static_cast<UINT>(wp) & ESB_DISABLE_BOTH;
            InvalidateRect(h, nullptr, FALSE);
            return TRUE;
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<const SCROLLINFO*>(lp);
            if (!si) return b->m.pos;
            scrollbarApplyInfo(b->m, *si);
            if (wp) InvalidateRect(h, nullptr, FALSE);
            return b->m.pos;
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lp);
            if (!si) return FALSE;
            fillInfo(b->m, si);
            return TRUE;
        }
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- the scroll bars of a window ---------------------------------------------------------------

struct WindowBars {
    Model vert, horz;
    Part pressedV = kNone, pressedH = kNone;
};

std::mutex& barsMutex() {
    static std::mutex m;
    return m;
}
std::map<HWND, WindowBars>& windowBars() {
    // Allocated once and never freed, so it stays usable while other static objects are destroyed
    // at exit.
    static auto* m = new std::map<HWND, WindowBars>;
    return *m;
}

// Returns a copy, so the caller can work and send messages without the lock. A window without an
// entry gets the default model, range 0..100 at position 0.
Model modelOf(HWND h, bool vert) {
    std::lock_guard<std::mutex> lk(barsMutex());
    auto& map = windowBars();
    auto it = map.find(h);
    if (it == map.end()) return Model{};
    return vert ? it->second.vert : it->second.horz;
}

// Creates the entry on first use and runs fn under the lock. The mutex is not recursive, so fn
// must only touch the fields: calling modelOf or sending a message whose handler sets scroll info
// would deadlock.
template <class F>
void editModel(HWND h, F&& fn) {
    std::lock_guard<std::mutex> lk(barsMutex());
    WindowBars& b = windowBars()[h];
    fn(b);
}

// The strip of a window's bar in screen coordinates (empty when it has none).
RECT stripOf(HWND h, bool vert) {
    const DWORD s = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    if (!(s & (vert ? WS_VSCROLL : WS_HSCROLL))) return RECT{0, 0, 0, 0};
    RECT c;
    GetClientRect(h, &c);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    OffsetRect(&c, o.x, o.y);
    // The bar lies just outside the client area, to its right or below it. With a client edge at
    // 300 and a bar width of 17, the vertical strip covers 300 to 317.
    if (vert) return RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
    return RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
}

// RDW_FRAME has an effect only together with RDW_INVALIDATE; the frame is where these bars are
// drawn.
void redrawFrame(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); }

// A zero lParam marks the message as coming from the window's own bar and not from a control. The
// position is cut to 16 bits here too.
void sendScroll(HWND h, bool vert, WORD code, int pos) {
    SendMessageA(h, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<unsigned>(pos) & 0xFFFF), 0);
}

// The tracking loop of a press on a window's own scroll bar.
void trackWindowBar(HWND h, bool vert, POINT screenPt) {
    RECT strip = stripOf(h, vert);
    Model m = modelOf(h, vert);
    const Part part = partAt(strip, vert, m, screenPt);
    if (part == kNone) return;
    auto setPressed = [&](Part p) {
        editModel(h, [&](WindowBars& b) { (vert ? b.pressedV : b.pressedH) = p; });
        redrawFrame(h);
    };
    int grab = 0;
    if (part == kThumb) {
        const Geometry g = geometryOf(strip, vert, m, m.pos);
        grab = (vert ? screenPt.y - strip.top : screenPt.x - strip.left) - g.thumbStart;
        editModel(h, [&](WindowBars& b) {
            Model& mm = vert ? b.vert : b.horz;
            mm.tracking = true;
            mm.trackPos = mm.pos;
        });
    }
    setPressed(part);
    SetCapture(h);
    POINT last = screenPt;
    if (part != kThumb) {
        sendScroll(h, vert, codeOf(part), 0);
        SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
    }
    bool done = false;
    // Starts at the current position, so releasing the thumb without moving it reports an
    // unchanged position.
    int trackPos = m.pos;
    // Three things end the loop: the button going up, the window being destroyed by a scroll
    // handler, or the capture moving elsewhere.
    plat::RunModalLoop([&] { return done || !IsWindow(h) || GetCapture() != h; },
                       [&](MSG& msg) {
                           switch (msg.message) {
                               case WM_MOUSEMOVE: {
                                   POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
                                   // Mouse messages carry client coordinates of their target
                                   // window, while the strip is in screen coordinates.
                                   if (msg.hwnd) ClientToScreen(msg.hwnd, &p);
                                   last = p;
                                   if (part == kThumb) {
                                       // Strip and model are read again for each move, because the
                                       // handler of the previous SB_THUMBTRACK may have resized
                                       // the window or changed the range.
                                       strip = stripOf(h, vert);
                                       m = modelOf(h, vert);
                                       const int start = (vert ? p.y - strip.top : p.x - strip.left) - grab;
                                       trackPos = posForThumb(strip, vert, m, start);
                                       editModel(h, [&](WindowBars& b) { (vert ? b.vert : b.horz).trackPos = trackPos; });
                                       redrawFrame(h);
                                       sendScroll(h, vert, SB_THUMBTRACK, trackPos);
                                   }
                                   return true;
                               }
                               case WM_LBUTTONUP:
                               case WM_NCLBUTTONUP: done = true; return true;
                               case WM_TIMER:
                                   if (msg.hwnd == h && msg.wParam == kRepeatTimer) {
                                       SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
                                       strip = stripOf(h, vert);
                                       // The fresh model shows how far the handler has scrolled,
                                       // so paging stops once the thumb lies under the pointer.
                                       if (partAt(strip, vert, modelOf(h, vert), last) == part)
                                           sendScroll(h, vert, codeOf(part), 0);
                                       return true;
                                   }
                                   return false;
                               case WM_KEYDOWN:
                               case WM_KEYUP:
                               case WM_CHAR:
                               case WM_LBUTTONDOWN:
                               case WM_RBUTTONDOWN:
                               case WM_RBUTTONUP: return true;
                               default: return false;
                           }
                       });
    // A destroyed window must not reach editModel below, which would create a new map entry for a
    // dead handle.
    if (!IsWindow(h)) return;
    KillTimer(h, kRepeatTimer);
    if (GetCapture() == h) ReleaseCapture();
    // Tracking is cleared before the repaint and the final messages, so the thumb is drawn at the
    // stored position again until the owner sets a new one.
    editModel(h, [&](WindowBars& b) { (vert ? b.vert : b.horz).tracking = false; });
    setPressed(kNone);
    if (part == kThumb) sendScroll(h, vert, SB_THUMBPOSITION, trackPos);
    sendScroll(h, vert, SB_ENDSCROLL, 0);
}

// Changes the model under the lock and copies it to after; showing, hiding and redrawing send
// messages and therefore come later, without the lock. The result is the position after clamping,
// not the one requested.
int setInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
    if (!si || !IsWindow(hwnd)) return 0;
    if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)));
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    const bool vert = bar == SB_VERT;
    Model after;
    editModel(hwnd, [&](WindowBars& b) {
        Model& m = vert ? b.vert : b.horz;
        scrollbarApplyInfo(m, *si);
        after = m;
    });
    // A bar with nothing to scroll goes away unless the caller wants it kept (disabled).
    const DWORD flag = vert ? WS_VSCROLL : WS_HSCROLL;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    // A change of position alone never shows or hides the bar.
    if ((si->fMask & SIF_RANGE) || (si->fMask & SIF_PAGE)) {
        const bool want = scrollable(after) || (si->fMask & SIF_DISABLENOSCROLL);
        // ShowScrollBar recalculates the frame, so it is called only when the visibility really
        // changes.
        if (want != ((style & flag) != 0)) ShowScrollBar(hwnd, bar, want);
    }
    if (redraw) redrawFrame(hwnd);
    return after.pos;
}

}  // namespace

// True means the press was handled and *r is set; otherwise *r is left alone. Non-client mouse
// messages already carry screen coordinates, as trackWindowBar expects.
bool scrollBarNcDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg != WM_NCLBUTTONDOWN && msg != WM_NCLBUTTONDBLCLK) return false;
    if (wp != static_cast<WPARAM>(HTVSCROLL) && wp != static_cast<WPARAM>(HTHSCROLL)) return false;
    *r = 0;
    trackWindowBar(h, wp == static_cast<WPARAM>(HTVSCROLL), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    return true;
}

void paintWindowScrollBars(HWND h, HDC dc, const RECT* vert, const RECT* horz) {
    WindowBars b;
    {
        // The state is copied under the lock and painted after it is released.
        std::lock_guard<std::mutex> lk(barsMutex());
        auto it = windowBars().find(h);
        if (it != windowBars().end()) b = it->second;
    }
    if (vert) paintBar(dc, *vert, true, b.vert, b.pressedV);
    if (horz) paintBar(dc, *horz, false, b.horz, b.pressedH);
    // When both bars are shown, the square where they would meet belongs to neither and is filled
    // separately.
    if (vert && horz) fillRect(dc, RECT{vert->left, horz->top, vert->right, horz->bottom}, GetSysColor(COLOR_BTNFACE));
}

// Window handles can be reused; an entry left behind would give a later window the old range and
// position.
void forgetWindowScrollBars(HWND h) {
    std::lock_guard<std::mutex> lk(barsMutex());
    windowBars().erase(h);
}

// With CS_DBLCLKS the second of two quick clicks arrives as WM_LBUTTONDBLCLK, which ScrollBarProc
// treats as another press.
void registerScrollBar() { registerControlClass("ScrollBar", ScrollBarProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl

namespace win {

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    return plat::ctl::setInfo(hwnd, bar, info, redraw);
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !IsWindow(hwnd)) return FALSE;
    if (bar == SB_CTL) return SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
    if (bar != SB_HORZ && bar != SB_VERT) return FALSE;
    plat::ctl::fillInfo(plat::ctl::modelOf(hwnd, bar == SB_VERT), info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    // The zero position set here is what the caller gets when the query below fails.
    SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, bar, &old);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    if (!IsWindow(hwnd)) return FALSE;
    SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // This goes through setInfo, so a new range can also clamp the position and show or hide a
    // window's bar.
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    // On failure neither output is written; on success either pointer may be null.
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) return FALSE;
    if (bar == SB_CTL) {
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    DWORD flags = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : 0;
    if (!flags) return FALSE;
    DWORD s = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    const DWORD n = show ? (s | flags) : (s & ~flags);
    if (n != s) {
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(n));
        // A style change alone does not resize the client area; SWP_FRAMECHANGED makes the window
        // recalculate its frame, and the other flags leave size, place, order and activation as
        // they are.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    if (!IsWindow(hwnd)) return FALSE;
    if (bar == static_cast<UINT>(SB_CTL)) return SendMessageA(hwnd, SBM_ENABLE_ARROWS, arrows, 0) ? TRUE : FALSE;
    // The disable bits are stored apart from range and position, so enabling the bar again brings
    // it back as it was.
    plat::ctl::editModel(hwnd, [&](plat::ctl::WindowBars& b) {
        if (bar == SB_VERT || bar == SB_BOTH) b.vert.disabled = arrows & ESB_DISABLE_BOTH;
        if (bar == SB_HORZ || bar == SB_BOTH) b.horz.disabled = arrows & ESB_DISABLE_BOTH;
    });
    plat::ctl::redrawFrame(hwnd);
    return TRUE;
}

}  // namespace win
