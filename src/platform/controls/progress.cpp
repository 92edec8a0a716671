// msctls_progress32: a bar filled in proportion to its position within its range (blocks, or
// one smooth fill with PBS_SMOOTH; upwards with PBS_VERTICAL). Positions outside the range
// are clamped; the messages that move it return the previous position.
#include <algorithm>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

struct Progress {
    int low = 0, high = 100, pos = 0, step = 10;
    COLORREF bar = CLR_DEFAULT, bk = CLR_DEFAULT;
};

// The limits are ordered with min and max because a range may be set with low above high, and
// std::clamp needs them in order. It repaints only when the position really changed.
int setPos(HWND h, Progress* s, int v) {
    int old = s->pos;
    s->pos = std::clamp(v, std::min(s->low, s->high), std::max(s->low, s->high));
    if (s->pos != old) InvalidateRect(h, nullptr, FALSE);
    return old;
}

void progressPaint(HWND h, Progress* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    COLORREF bk = s->bk == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : s->bk;
    COLORREF bar = s->bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s->bar;
    fillRect(dc, rc, bk);
    // BF_ADJUST shrinks rc to the inside of the edge, so the lengths below are measured without
    // the border.
    DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    const bool vert = (GetWindowLongA(h, GWL_STYLE) & PBS_VERTICAL) != 0;
    const bool smooth = (GetWindowLongA(h, GWL_STYLE) & PBS_SMOOTH) != 0;
    const int range = s->high - s->low;
    // An empty range would divide by zero below; the background and the edge are already drawn.
    if (range == 0) return;
    const int len = vert ? rc.bottom - rc.top : rc.right - rc.left;
    // The product is taken in 64 bits so that a wide range cannot overflow it. With 200 pixels,
    // range 0 to 100 and position 25, 50 pixels are filled. A reversed range works too, as both
    // differences change sign.
    const int filled = static_cast<int>(static_cast<int64_t>(len) * (s->pos - s->low) / range);
    if (filled <= 0) return;
    RECT f = rc;
    if (vert) f.top = f.bottom - filled;
    else f.right = f.left + filled;
    if (smooth) {
        fillRect(dc, f, bar);
        return;
    }
    const int thick = vert ? rc.right - rc.left : rc.bottom - rc.top;
    // Blocks are two thirds of the bar's thickness with a gap of 2: a thickness of 15 gives blocks
    // of 10 starting at 0, 12, 24. The last block is cut at the end of the fill.
    const int block = std::max(2, thick * 2 / 3);
    for (int at = 0; at < filled; at += block + 2) {
        RECT b = f;
        if (vert) {
            b.bottom = rc.bottom - at;
            b.top = std::max(f.top, b.bottom - block);
        } else {
            b.left = rc.left + at;
            b.right = std::min(f.right, b.left + block);
        }
        fillRect(dc, b, bar);
    }
}

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Progress* s = stateOf<Progress>(h);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Progress);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<Progress>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        // Reports the background as erased, since painting fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { progressPaint(h, s, dc); });
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
            s->low = LOWORD(lp);
            s->high = HIWORD(lp);
            // Clamps the position into the new range. The repaint after it is unconditional,
            // because an unchanged position still fills a different share of the bar.
            setPos(h, s, s->pos);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETRANGE32: {
            // The result holds only the low 16 bits of each limit; PBM_GETRANGE gives them in
            // full.
            LRESULT old = MAKELONG(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
            s->low = static_cast<int>(wp);
            s->high = static_cast<int>(lp);
            setPos(h, s, s->pos);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_GETRANGE: {
            if (auto* r = reinterpret_cast<PBRANGE*>(lp)) *r = PBRANGE{s->low, s->high};
            return wp ? s->low : s->high;
        }
        case PBM_SETPOS: return setPos(h, s, static_cast<int>(wp));
        // The cast to int lets a negative delta move the bar back.
        case PBM_DELTAPOS: return setPos(h, s, s->pos + static_cast<int>(wp));
        case PBM_GETPOS: return s->pos;
        case PBM_SETSTEP: {
            int old = s->step;
            s->step = static_cast<int>(wp);
            return old;
        }
        case PBM_STEPIT: {
            // stepping past the end starts again from the low end
            int old = s->pos;
            int np = s->pos + s->step;
            // Range 0 to 100, position 95 and step 10 give 105, which restarts at 0 without
            // carrying the excess. A negative step is instead held at the low end by the clamp.
            if (np > std::max(s->low, s->high)) np = std::min(s->low, s->high);
            s->pos = std::clamp(np, std::min(s->low, s->high), std::max(s->low, s->high));
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETBARCOLOR: return replaceColor(h, &s->bar, lp, false);
        case PBM_SETBKCOLOR: return replaceColor(h, &s->bk, lp, false);
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

void registerProgress() { registerControlClass(PROGRESS_CLASSA, ProgressProc, 0, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
