// msctls_trackbar32: a thumb on a channel. The user moves it by dragging, by a press on the
// channel (a page towards the press) or by the arrow, page, Home and End keys; each move is
// reported to the parent as WM_HSCROLL/WM_VSCROLL with its TB_ code. TBM_SETPOS reports
// nothing.
#include <algorithm>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

// The thumb is centred on its position's pixel, so half of it, 5 pixels, reaches past either end
// of the channel. The margin of 8 below leaves room for that: at the minimum a horizontal thumb
// covers pixels 3 to 13.
constexpr int kThumbLen = 10;
constexpr int kTrackbarMargin = 8;

// Both the mouse and the key paths change pos through moveTo, which clamps it to min..max. The
// range setters clamp it again, because they move the bounds under it.
struct Track {
    int min = 0, max = 100, pos = 0, page = 20, line = 1;
    // True from a press on the thumb until the button goes up or the capture is lost.
    bool dragging = false;
};

bool trackbarVertical(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & TBS_VERT) != 0; }

// The channel's usable span along the bar, in client coordinates.
void span(HWND h, int& from, int& to) {
    RECT rc;
    GetClientRect(h, &rc);
    int len = trackbarVertical(h) ? rc.bottom : rc.right;
    from = kTrackbarMargin;
    // A bar shorter than both margins gives from == to instead of a reversed span. A length of 116
    // gives 8..108, a length of 12 gives 8..8.
    to = std::max(from, len - kTrackbarMargin);
}

int posToPixel(HWND h, Track* s, int pos) {
    int a, b;
    span(h, a, b);
    // An empty range would divide by zero below, so the thumb rests at the start of the channel.
    if (s->max <= s->min) return a;
    // The product is taken in 64 bits because a wide range times the span can overflow an int.
    // With span 8..108 and range 0..200, position 50 lands on 8 + 100 * 50 / 200 = 33.
    return a + static_cast<int>(static_cast<int64_t>(b - a) * (pos - s->min) / (s->max - s->min));
}

// The inverse of posToPixel: pixel 33 in the same example gives 25 * 200 / 100 = 50.
int pixelToPos(HWND h, Track* s, int px) {
    int a, b;
    span(h, a, b);
    if (b <= a) return s->min;
    int64_t p = s->min + static_cast<int64_t>(px - a) * (s->max - s->min) / (b - a);
    // During a drag the pointer may be beyond either end of the channel. The clamp turns that into
    // min or max.
    return std::clamp(static_cast<int>(p), s->min, s->max);
}

// The position travels in the high word of wParam and so keeps 16 bits. TBM_GETPOS returns the
// whole int.
void report(HWND h, Track* s, WORD code) {
    if (HWND parent = GetParent(h))
        SendMessageA(parent, trackbarVertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(s->pos)),
                     reinterpret_cast<LPARAM>(h));
}

// The code is reported even when the clamp leaves pos where it was: a page down at the maximum
// still sends TB_PAGEDOWN. Only the repaint depends on a change.
void moveTo(HWND h, Track* s, int pos, WORD code) {
    pos = std::clamp(pos, s->min, s->max);
    if (pos != s->pos) {
        s->pos = pos;
        InvalidateRect(h, nullptr, FALSE);
    }
    report(h, s, code);
}

// Painting and the press test share this rectangle, so the area that starts a drag is the area
// drawn.
RECT thumbRect(HWND h, Track* s) {
    RECT rc;
    GetClientRect(h, &rc);
    int c = posToPixel(h, s, s->pos);
    if (trackbarVertical(h)) return RECT{rc.left + 2, c - kThumbLen / 2, rc.right - 2, c + kThumbLen / 2};
    return RECT{c - kThumbLen / 2, rc.top + 2, c + kThumbLen / 2, rc.bottom - 2};
}

void trackbarPaint(HWND h, Track* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    // WM_ERASEBKGND paints nothing, so the whole client area is filled here before the channel,
    // and the thumb goes over the channel.
    fillRect(dc, rc, GetSysColor(COLOR_BTNFACE));
    int a, b;
    span(h, a, b);
    // The channel is 4 pixels thick and centred across the bar: a height of 30 puts it at 13..17.
    RECT ch = trackbarVertical(h) ? RECT{(rc.right - 4) / 2, a, (rc.right + 4) / 2, b}
                          : RECT{a, (rc.bottom - 4) / 2, b, (rc.bottom + 4) / 2};
    DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT);
    RECT t = thumbRect(h, s);
    fillRect(dc, t, GetSysColor(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    if (GetFocus() == h) {
        RECT fr = rc;
        DrawFocusRect(dc, &fr);
    }
}

LRESULT CALLBACK TrackProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Track* s = stateOf<Track>(h);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Track);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<Track>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { trackbarPaint(h, s, dc); });
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(h, nullptr, FALSE); return 0;
        // In a dialog this makes the arrow keys arrive here instead of moving the focus to another
        // control.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN: {
            SetFocus(h);
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            RECT t = thumbRect(h, s);
            if (PtInRect(&t, p)) {
                s->dragging = true;
                // With the capture, moves outside the window still arrive here. The press itself
                // reports nothing; the first report comes with the first move or the release.
                SetCapture(h);
                return 0;
            }
            int at = pixelToPos(h, s, trackbarVertical(h) ? p.y : p.x);
            // One page towards the press, but not past it. From 50 with page 20, a press at 90
            // gives 70 and a press at 60 gives 60.
            if (at < s->pos) moveTo(h, s, std::max(at, s->pos - s->page), TB_PAGEUP);
            else if (at > s->pos) moveTo(h, s, std::min(at, s->pos + s->page), TB_PAGEDOWN);
            report(h, s, TB_ENDTRACK);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s->dragging) {
                // The coordinates are signed 16-bit values. Without the cast, a drag left of or
                // above the window would read as a large positive number.
                POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
                moveTo(h, s, pixelToPos(h, s, trackbarVertical(h) ? p.y : p.x), TB_THUMBTRACK);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (s->dragging) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this
                // procedure. With the flag still set, the end of the drag would be reported twice.
                s->dragging = false;
                if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
                report(h, s, TB_THUMBPOSITION);
                report(h, s, TB_ENDTRACK);
            }
            return 0;
        case WM_KEYDOWN: {
            switch (wp) {
                case VK_LEFT:
                case VK_UP: moveTo(h, s, s->pos - s->line, TB_LINEUP); break;
                case VK_RIGHT:
                case VK_DOWN: moveTo(h, s, s->pos + s->line, TB_LINEDOWN); break;
                case VK_PRIOR: moveTo(h, s, s->pos - s->page, TB_PAGEUP); break;
                case VK_NEXT: moveTo(h, s, s->pos + s->page, TB_PAGEDOWN); break;
                case VK_HOME: moveTo(h, s, s->min, TB_TOP); break;
                case VK_END: moveTo(h, s, s->max, TB_BOTTOM); break;
                // Other keys return here and so skip the TB_ENDTRACK that follows a move.
                default: return DefWindowProcA(h, msg, wp, lp);
            }
            report(h, s, TB_ENDTRACK);
            return 0;
        }
        case TBM_GETPOS: return s->pos;
        case TBM_GETRANGEMIN: return s->min;
        case TBM_GETRANGEMAX: return s->max;
        case TBM_SETPOS:
            if (wp) {
                s->pos = std::clamp(static_cast<int>(lp), s->min, s->max);
                InvalidateRect(h, nullptr, FALSE);
            } else s->pos = std::clamp(static_cast<int>(lp), s->min, s->max);
            return 0;
        case TBM_SETRANGE:
            // Both ends are signed words, so a range such as -50..50 comes through intact.
            s->min = static_cast<int16_t>(LOWORD(lp));
            s->max = static_cast<int16_t>(HIWORD(lp));
            // std::clamp needs ordered bounds. When max is below min, the upper bound becomes min
            // and pos ends there.
            s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
            if (wp) InvalidateRect(h, nullptr, FALSE);
            return 0;
        case TBM_SETRANGEMIN:
            s->min = static_cast<int>(lp);
            s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
            if (wp) InvalidateRect(h, nullptr, FALSE);
            return 0;
        case TBM_SETRANGEMAX:
            s->max = static_cast<int>(lp);
            // With max below min, both bounds equal max, so pos follows the value just set.
            s->pos = std::clamp(s->pos, std::min(s->min, s->max), s->max);
            if (wp) InvalidateRect(h, nullptr, FALSE);
            return 0;
        case TBM_SETPAGESIZE: {
            int old = s->page;
            s->page = static_cast<int>(lp);
            return old;
        }
        case TBM_GETPAGESIZE: return s->page;
        case TBM_SETLINESIZE: {
            int old = s->line;
            s->line = static_cast<int>(lp);
            return old;
        }
        case TBM_GETLINESIZE: return s->line;
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

void registerTrackBar() { registerControlClass(TRACKBAR_CLASSA, TrackProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
