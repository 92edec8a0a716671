// tooltips_class32: a pop-up on the info colours that shows the text of the tool under the
// mouse. Tools are rectangles of a window or whole windows; the mouse reaches the control by
// TTM_RELAYEVENT or by the window being subclassed (TTF_SUBCLASS). Three delays run on the
// thread's timers: the initial one before a tip shows, the shorter reshow one when the mouse
// goes straight from a shown tip to another tool, and the pop one after which the tip hides
// (and stays hidden until the mouse leaves the tool). A check timer hides the tip once the
// cursor has left the tool without a relayed message. Tracking tools (TTF_TRACK) never show
// by the mouse: TTM_TRACKACTIVATE shows them at the TTM_TRACKPOSITION point.
//
// The VCL shows its hints in its own hint window (THintWindow), as VCL 5 does; this class
// serves the program's raw tool tips.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "win/kernel.h"

using namespace win;

namespace plat::ctl {

namespace {

constexpr UINT_PTR kTipTimerShow = 1;
constexpr UINT_PTR kTipTimerPop = 2;
constexpr UINT_PTR kTipTimerCheck = 3;
constexpr UINT kTipCheckMs = 100;
constexpr int kTipPadX = 3, kTipPadY = 1;  // inside the one-pixel frame
constexpr int kTipCursorDrop = 20;         // a tip at the cursor shows this far below it
constexpr size_t kTipTextMax = 80;         // what a caller's TOOLINFO buffer is taken to hold

struct TipTool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    LPARAM lParam = 0;
    bool callback = false;
    std::string text;
};

struct TipState {
    std::vector<TipTool> tools;
    bool active = true;
    // The tool under the mouse (or tracked), by its key.
    bool hasCur = false;
    HWND curHwnd = nullptr;
    UINT_PTR curId = 0;
    bool showing = false;
    bool popped = false;  // the current tool's tip was popped: no tip until another tool
    bool tracking = false;
    POINT trackPos{0, 0};
    int delay[4] = {-1, -1, -1, -1};  // by TTDT_*; -1: from the double-click time
    bool customBk = false, customText = false;
    COLORREF bk = 0, fg = 0;
    int maxWidth = -1;
    RECT margin{0, 0, 0, 0};
};

// ---- subclassed tool windows --------------------------------------------------------------

struct TipSubclass {
    WNDPROC old = nullptr;
    std::vector<HWND> tips;
};

std::map<HWND, TipSubclass>& tipSubclasses() {
    static auto* m = new std::map<HWND, TipSubclass>();  // GUI thread only; never destroyed
    return *m;
}

bool tipIsMouseMessage(UINT m) {
    return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_RBUTTONDOWN ||
           m == WM_RBUTTONUP || m == WM_MBUTTONDOWN || m == WM_MBUTTONUP || m == WM_LBUTTONDBLCLK ||
           m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
}

LRESULT CALLBACK TipSubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto& map = tipSubclasses();
    auto it = map.find(h);
    if (it == map.end()) return DefWindowProcA(h, msg, wp, lp);
    WNDPROC old = it->second.old;
    if (tipIsMouseMessage(msg)) {
        MSG m{};
        m.hwnd = h;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        m.time = GetTickCount();
        GetCursorPos(&m.pt);
        std::vector<HWND> tips = it->second.tips;  // a relay may change the list
        for (HWND t : tips)
            if (IsWindow(t)) SendMessageA(t, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    if (msg == WM_NCDESTROY) {
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)) == TipSubclassProc)
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        map.erase(h);
    }
    return CallWindowProcA(old, h, msg, wp, lp);
}

void tipSubclass(HWND tool, HWND tip) {
    if (!IsWindow(tool)) return;
    auto& map = tipSubclasses();
    auto it = map.find(tool);
    if (it == map.end()) {
        TipSubclass s;
        s.old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(tool, GWLP_WNDPROC));
        s.tips.push_back(tip);
        map[tool] = s;
        SetWindowLongPtrA(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TipSubclassProc));
        return;
    }
    if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
        it->second.tips.push_back(tip);
}

// Drops the tip from the tool window's list; the original procedure comes back when no tip
// is left and nobody subclassed the window after us.
void tipUnsubclass(HWND tool, HWND tip) {
    auto& map = tipSubclasses();
    auto it = map.find(tool);
    if (it == map.end()) return;
    auto& v = it->second.tips;
    v.erase(std::remove(v.begin(), v.end(), tip), v.end());
    if (!v.empty()) return;
    if (IsWindow(tool) && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(tool, GWLP_WNDPROC)) == TipSubclassProc) {
        SetWindowLongPtrA(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.old));
        map.erase(it);
    }
}

// The window a tool subclasses: the tool window itself with TTF_IDISHWND, else its holder.
HWND tipSubclassTarget(const TipTool& t) {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
}

bool tipWindowStillNeeded(const TipState& s, HWND target) {
    for (const TipTool& t : s.tools)
        if ((t.flags & TTF_SUBCLASS) && tipSubclassTarget(t) == target) return true;
    return false;
}

// ---- tools ----------------------------------------------------------------------------------

TipState* tipState(HWND h) { return stateOf<TipState>(h); }

bool tipInfoUsable(const TOOLINFOA* ti) { return ti && ti->cbSize >= TTTOOLINFOA_V1_SIZE; }

int tipFind(const TipState& s, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].hwnd == hwnd && s.tools[i].id == id) return static_cast<int>(i);
    return -1;
}

int tipFind(const TipState& s, const TOOLINFOA* ti) { return tipInfoUsable(ti) ? tipFind(s, ti->hwnd, ti->uId) : -1; }

TipTool* tipCurrent(TipState& s) {
    if (!s.hasCur) return nullptr;
    int i = tipFind(s, s.curHwnd, s.curId);
    return i < 0 ? nullptr : &s.tools[i];
}

void tipSetText(TipTool& t, LPCSTR text, HINSTANCE hinst) {
    t.callback = text == LPSTR_TEXTCALLBACKA;
    t.text.clear();
    if (!text || t.callback) return;
    if (IS_INTRESOURCE(text)) {
        (void)hinst;  // string resources are not kept by this platform: an empty tip
        return;
    }
    t.text = text;
}

void tipFromInfo(TipTool& t, const TOOLINFOA& ti) {
    t.flags = ti.uFlags;
    t.hwnd = ti.hwnd;
    t.id = ti.uId;
    t.rect = ti.rect;
    t.hinst = ti.hinst;
    t.lParam = ti.cbSize >= TTTOOLINFOA_V2_SIZE ? ti.lParam : 0;
    tipSetText(t, ti.lpszText, ti.hinst);
}

// Fills the caller's structure; the text goes into its buffer (at most 80 bytes) when it
// gives one, LPSTR_TEXTCALLBACKA for a callback tool.
void tipToInfo(const TipTool& t, TOOLINFOA* ti) {
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    ti->hinst = t.hinst;
    if (ti->cbSize >= TTTOOLINFOA_V2_SIZE) ti->lParam = t.lParam;
    if (t.callback) {
        ti->lpszText = LPSTR_TEXTCALLBACKA;
    } else if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKA && !IS_INTRESOURCE(ti->lpszText)) {
        copyOut(t.text, ti->lpszText, kTipTextMax);
    }
}

// The tool's rectangle on the screen.
bool tipToolScreenRect(const TipTool& t, RECT* out) {
    if (t.flags & TTF_IDISHWND) {
        HWND w = reinterpret_cast<HWND>(t.id);
        return IsWindow(w) && GetWindowRect(w, out);
    }
    if (!IsWindow(t.hwnd)) return false;
    POINT a{t.rect.left, t.rect.top}, b{t.rect.right, t.rect.bottom};
    ClientToScreen(t.hwnd, &a);
    ClientToScreen(t.hwnd, &b);
    *out = RECT{a.x, a.y, b.x, b.y};
    return true;
}

// The first tool (in the order they were added) under a point of hwnd's client area;
// tracking tools never answer.
int tipHit(const TipState& s, HWND hwnd, POINT pt) {
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const TipTool& t = s.tools[i];
        if (t.flags & TTF_TRACK) continue;
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == hwnd) return static_cast<int>(i);
        } else if (t.hwnd == hwnd && PtInRect(&t.rect, pt)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

LRESULT tipNotify(HWND tip, const TipTool& t, UINT code, NMHDR* hdr) {
    hdr->hwndFrom = tip;
    hdr->idFrom = t.id;
    hdr->code = code;
    if (!IsWindow(t.hwnd)) return 0;
    return SendMessageA(t.hwnd, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(hdr));
}

// The text the tip shows for a tool; a callback tool is asked by TTN_GETDISPINFO (and keeps
// the answer with TTF_DI_SETITEM).
std::string tipTextOf(HWND tip, TipState& s, const TipTool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFOA di{};
    di.lpszText = di.szText;
    di.uFlags = tool.flags;
    di.lParam = tool.lParam;
    HWND holder = tool.hwnd;
    UINT_PTR id = tool.id;
    tipNotify(tip, tool, TTN_GETDISPINFOA, &di.hdr);
    std::string text;
    if (di.lpszText == di.szText || !di.lpszText) {
        di.szText[sizeof di.szText - 1] = 0;
        text = di.szText;
    } else if (di.lpszText != LPSTR_TEXTCALLBACKA && !IS_INTRESOURCE(di.lpszText)) {
        text = di.lpszText;
    }
    if (di.uFlags & TTF_DI_SETITEM) {
        int i = tipFind(s, holder, id);  // the handler may have changed the tools
        if (i >= 0) {
            s.tools[i].callback = false;
            s.tools[i].text = text;
        }
    }
    return text;
}

// ---- delays, size, placement -----------------------------------------------------------------

int tipDelay(const TipState& s, WPARAM which) {
    int base = static_cast<int>(GetDoubleClickTime());
    int def = which == TTDT_AUTOPOP ? base * 10 : which == TTDT_RESHOW ? base / 5 : base;
    int v = which < 4 ? s.delay[which] : -1;
    return v >= 0 ? v : def;
}

UINT tipDrawFlags(HWND tip, const TipState& s) {
    UINT f = DT_LEFT;
    if (GetWindowLongA(tip, GWL_STYLE) & TTS_NOPREFIX) f |= DT_NOPREFIX;
    f |= s.maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE;
    return f;
}

SIZE tipSizeFor(HWND tip, const TipState& s, const std::string& text) {
    HDC dc = GetDC(tip);
    HGDIOBJ old = SelectObject(dc, guiFont());
    RECT rc{0, 0, s.maxWidth >= 0 ? std::max(s.maxWidth - 2 - 2 * kTipPadX, 1) : 0, 0};
    DrawTextA(dc, text.c_str(), -1, &rc, tipDrawFlags(tip, s) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    SIZE sz;
    sz.cx = (rc.right - rc.left) + 2 + 2 * kTipPadX + s.margin.left + s.margin.right;
    sz.cy = (rc.bottom - rc.top) + 2 + 2 * kTipPadY + s.margin.top + s.margin.bottom;
    return sz;
}

// Moves a rectangle of size sz at (x, y) back onto the screen.
POINT tipOnScreen(int x, int y, SIZE sz) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    x = std::max(0, std::min(x, sw - sz.cx));
    y = std::max(0, std::min(y, sh - sz.cy));
    return POINT{x, y};
}

// Where the tip of a tool shows: tracking tips at the tracking point (exactly with
// TTF_ABSOLUTE, else kept on the screen); other tips below the cursor, or centred below
// the tool with TTF_CENTERTIP, above the cursor when there is no room below.
POINT tipPlace(const TipState& s, const TipTool& t, SIZE sz) {
    if (s.tracking) {
        if (t.flags & TTF_ABSOLUTE) return s.trackPos;
        return tipOnScreen(s.trackPos.x, s.trackPos.y, sz);
    }
    POINT cur{0, 0};
    GetCursorPos(&cur);
    RECT tr{};
    if ((t.flags & TTF_CENTERTIP) && tipToolScreenRect(t, &tr))
        return tipOnScreen((tr.left + tr.right - sz.cx) / 2, tr.bottom + 2, sz);
    int y = cur.y + kTipCursorDrop;
    if (y + sz.cy > GetSystemMetrics(SM_CYSCREEN)) y = cur.y - sz.cy - 2;
    return tipOnScreen(cur.x, y, sz);
}

// ---- showing and hiding ---------------------------------------------------------------------

void tipHide(HWND tip, TipState& s) {
    KillTimer(tip, kTipTimerPop);
    if (!s.showing) return;
    s.showing = false;
    ShowWindow(tip, SW_HIDE);
    if (TipTool* t = tipCurrent(s)) {
        NMHDR hdr{};
        tipNotify(tip, *t, TTN_POP, &hdr);
    }
}

// Forgets the current tool (the mouse left it, or it was deleted).
void tipLeave(HWND tip, TipState& s) {
    KillTimer(tip, kTipTimerShow);
    tipHide(tip, s);
    s.hasCur = false;
    s.popped = false;
    if (!s.tracking) KillTimer(tip, kTipTimerCheck);
}

// Shows the current tool's tip now (or resizes a shown one to new text). An empty text
// shows nothing.
void tipShow(HWND tip, TipState& s) {
    KillTimer(tip, kTipTimerShow);
    TipTool* tool = tipCurrent(s);
    if (!tool || !s.active) return;
    if (!s.tracking && !(GetWindowLongA(tip, GWL_STYLE) & TTS_ALWAYSTIP) && !GetActiveWindow()) return;
    HWND holder = tool->hwnd;
    UINT_PTR id = tool->id;
    std::string text = tipTextOf(tip, s, *tool);
    tool = tipCurrent(s);
    if (!tool || tool->hwnd != holder || tool->id != id) return;
    if (text.empty()) {
        tipHide(tip, s);
        return;
    }
    SetWindowTextA(tip, text.c_str());
    SIZE sz = tipSizeFor(tip, s, text);
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOACTIVATE);
    bool wasShowing = s.showing;
    NMHDR hdr{};
    // TTN_SHOW answered non-zero: the handler placed the tip itself.
    LRESULT placed = wasShowing ? 0 : tipNotify(tip, *tool, TTN_SHOW, &hdr);
    tool = tipCurrent(s);
    if (!tool) return;
    UINT flags = SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOSIZE;
    POINT at{0, 0};
    if (placed) flags |= SWP_NOMOVE;
    else at = tipPlace(s, *tool, sz);
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, 0, 0, flags);
    InvalidateRect(tip, nullptr, TRUE);
    s.showing = true;
    if (!s.tracking) SetTimer(tip, kTipTimerPop, static_cast<UINT>(std::max(tipDelay(s, TTDT_AUTOPOP), 10)), nullptr);
}

// A mouse message of a tool window, relayed.
void tipRelay(HWND tip, TipState& s, const MSG& m) {
    if (!s.active || s.tracking) return;
    if (!tipIsMouseMessage(m.message)) return;
    if (m.message != WM_MOUSEMOVE) {
        // A click pops the tip; it comes back only for another tool.
        if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
            m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK || m.message == WM_MBUTTONDBLCLK) {
            KillTimer(tip, kTipTimerShow);
            tipHide(tip, s);
            if (s.hasCur) s.popped = true;
        }
        return;
    }
    POINT pt{static_cast<SHORT>(LOWORD(m.lParam)), static_cast<SHORT>(HIWORD(m.lParam))};
    int hit = tipHit(s, m.hwnd, pt);
    if (hit >= 0 && s.hasCur && s.tools[hit].hwnd == s.curHwnd && s.tools[hit].id == s.curId) return;
    bool wasShowing = s.showing;
    tipLeave(tip, s);
    if (hit < 0) return;
    s.hasCur = true;
    s.curHwnd = s.tools[hit].hwnd;
    s.curId = s.tools[hit].id;
    int d = tipDelay(s, wasShowing ? TTDT_RESHOW : TTDT_INITIAL);
    SetTimer(tip, kTipTimerShow, static_cast<UINT>(std::max(d, 10)), nullptr);
    SetTimer(tip, kTipTimerCheck, kTipCheckMs, nullptr);
}

// The check timer: the cursor left the current tool without a message saying so.
void tipCheck(HWND tip, TipState& s) {
    if (s.tracking) return;
    TipTool* t = tipCurrent(s);
    RECT r{};
    POINT cur{0, 0};
    GetCursorPos(&cur);
    if (!t || !tipToolScreenRect(*t, &r) || !PtInRect(&r, cur)) tipLeave(tip, s);
}

void tipDelete(HWND tip, TipState& s, int i) {
    TipTool t = s.tools[i];
    if (s.hasCur && t.hwnd == s.curHwnd && t.id == s.curId) {
        s.tracking = false;
        tipLeave(tip, s);
    }
    s.tools.erase(s.tools.begin() + i);
    if ((t.flags & TTF_SUBCLASS) && !tipWindowStillNeeded(s, tipSubclassTarget(t))) tipUnsubclass(tipSubclassTarget(t), tip);
}

void tipPaint(HWND tip, TipState* s, HDC dc) {
    RECT rc;
    GetClientRect(tip, &rc);
    COLORREF bk = s && s->customBk ? s->bk : GetSysColor(COLOR_INFOBK);
    COLORREF fg = s && s->customText ? s->fg : GetSysColor(COLOR_INFOTEXT);
    fillRect(dc, rc, bk);
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
    FrameRect(dc, &rc, frame);
    DeleteObject(frame);
    int n = GetWindowTextLengthA(tip);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(tip, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    HGDIOBJ old = SelectObject(dc, guiFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fg);
    RECT m = s ? s->margin : RECT{0, 0, 0, 0};
    RECT tr{rc.left + 1 + kTipPadX + m.left, rc.top + 1 + kTipPadY + m.top, rc.right - 1 - kTipPadX - m.right,
            rc.bottom - 1 - kTipPadY - m.bottom};
    UINT f = s ? tipDrawFlags(tip, *s) : (DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
    DrawTextA(dc, text.c_str(), -1, &tr, f);
    SelectObject(dc, old);
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    TipState* s = tipState(h);
    auto info = [&]() { return reinterpret_cast<TOOLINFOA*>(lp); };
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new TipState());
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY: {
            if (s) {
                for (const TipTool& t : s->tools)
                    if (t.flags & TTF_SUBCLASS) tipUnsubclass(tipSubclassTarget(t), h);
                delete s;
                setState<TipState>(h, nullptr);
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
        case WM_PRINTCLIENT: return paintMessage(h, msg == WM_PRINTCLIENT ? wp : 0, [&](HDC dc) { tipPaint(h, s, dc); });
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_TIMER:
            if (!s) return 0;
            if (wp == kTipTimerShow) tipShow(h, *s);
            else if (wp == kTipTimerPop) {
                tipHide(h, *s);
                s->popped = true;
            } else if (wp == kTipTimerCheck) {
                tipCheck(h, *s);
            }
            return 0;
        default: break;
    }
    if (!s || msg < WM_USER || msg > TTM_POPUP) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case TTM_ACTIVATE:
            s->active = wp != 0;
            if (!s->active) {
                s->tracking = false;
                tipLeave(h, *s);
                ShowWindow(h, SW_HIDE);  // also a tip shown by its window text alone
            }
            return 0;
        case TTM_SETDELAYTIME: {
            int v = static_cast<SHORT>(LOWORD(lp));
            if (wp == TTDT_AUTOMATIC) {
                s->delay[TTDT_INITIAL] = v;
                s->delay[TTDT_AUTOPOP] = v < 0 ? -1 : v * 10;
                s->delay[TTDT_RESHOW] = v < 0 ? -1 : v / 5;
            } else if (wp < 4) {
                s->delay[wp] = v;
            }
            return 0;
        }
        case TTM_GETDELAYTIME: return tipDelay(*s, wp == TTDT_AUTOMATIC ? TTDT_INITIAL : wp);
        case TTM_ADDTOOLA: {
            if (!tipInfoUsable(info())) return FALSE;
            TipTool t;
            tipFromInfo(t, *info());
            int i = tipFind(*s, t.hwnd, t.id);
            if (i >= 0) s->tools[i] = t;  // the same key replaces the old tool
            else s->tools.push_back(t);
            if (t.flags & TTF_SUBCLASS) tipSubclass(tipSubclassTarget(t), h);
            return TRUE;
        }
        case TTM_DELTOOLA: {
            int i = tipFind(*s, info());
            if (i >= 0) tipDelete(h, *s, i);
            return 0;
        }
        case TTM_NEWTOOLRECTA: {
            int i = tipFind(*s, info());
            if (i >= 0) s->tools[i].rect = info()->rect;
            return 0;
        }
        case TTM_RELAYEVENT:
            if (lp) tipRelay(h, *s, *reinterpret_cast<const MSG*>(lp));
            return 0;
        case TTM_GETTOOLINFOA: {
            int i = tipFind(*s, info());
            if (i < 0) return FALSE;
            tipToInfo(s->tools[i], info());
            return TRUE;
        }
        case TTM_SETTOOLINFOA: {
            int i = tipFind(*s, info());
            if (i < 0) return 0;
            bool wasSub = s->tools[i].flags & TTF_SUBCLASS;
            tipFromInfo(s->tools[i], *info());
            if (!wasSub && (s->tools[i].flags & TTF_SUBCLASS)) tipSubclass(tipSubclassTarget(s->tools[i]), h);
            if (s->showing && tipCurrent(*s) == &s->tools[i]) tipShow(h, *s);
            return 0;
        }
        case TTM_HITTESTA: {
            auto* hi = reinterpret_cast<TTHITTESTINFOA*>(lp);
            if (!hi) return FALSE;
            int i = tipHit(*s, hi->hwnd, hi->pt);
            if (i < 0) return FALSE;
            if (hi->ti.cbSize >= TTTOOLINFOA_V1_SIZE) tipToInfo(s->tools[i], &hi->ti);
            return TRUE;
        }
        case TTM_GETTEXTA: {
            int i = tipFind(*s, info());
            if (i < 0 || !info()->lpszText || info()->lpszText == LPSTR_TEXTCALLBACKA) return 0;
            size_t room = wp ? static_cast<size_t>(wp) : kTipTextMax;
            std::string text = s->tools[i].callback ? tipTextOf(h, *s, s->tools[i]) : s->tools[i].text;
            copyOut(text, info()->lpszText, room);
            return 0;
        }
        case TTM_UPDATETIPTEXTA: {
            int i = tipFind(*s, info());
            if (i < 0) return 0;
            tipSetText(s->tools[i], info()->lpszText, info()->hinst);
            if (s->showing && tipCurrent(*s) == &s->tools[i]) tipShow(h, *s);
            return 0;
        }
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
        case TTM_ENUMTOOLSA:
            if (wp >= s->tools.size() || !tipInfoUsable(info())) return FALSE;
            tipToInfo(s->tools[wp], info());
            return TRUE;
        case TTM_GETCURRENTTOOLA: {
            TipTool* t = s->showing ? tipCurrent(*s) : nullptr;
            if (!t) return FALSE;
            if (tipInfoUsable(info())) tipToInfo(*t, info());
            return TRUE;
        }
        case TTM_WINDOWFROMPOINT: {
            const POINT* p = reinterpret_cast<const POINT*>(lp);
            return p ? reinterpret_cast<LRESULT>(WindowFromPoint(*p)) : 0;
        }
        case TTM_TRACKACTIVATE: {
            int i = tipFind(*s, info());
            if (!wp) {
                if (s->tracking && (i < 0 || (s->hasCur && s->tools[i].hwnd == s->curHwnd && s->tools[i].id == s->curId))) {
                    s->tracking = false;
                    tipLeave(h, *s);
                }
                return 0;
            }
            if (i < 0 || !(s->tools[i].flags & TTF_TRACK)) return 0;
            tipLeave(h, *s);
            s->tracking = true;
            s->hasCur = true;
            s->curHwnd = s->tools[i].hwnd;
            s->curId = s->tools[i].id;
            tipShow(h, *s);
            return 0;
        }
        case TTM_TRACKPOSITION:
            s->trackPos = POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
            if (s->tracking && s->showing) {
                if (TipTool* t = tipCurrent(*s)) {
                    RECT wr;
                    GetWindowRect(h, &wr);
                    POINT at = tipPlace(*s, *t, SIZE{wr.right - wr.left, wr.bottom - wr.top});
                    SetWindowPos(h, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
                }
            }
            return 0;
        case TTM_SETTIPBKCOLOR:
            s->customBk = true;
            s->bk = static_cast<COLORREF>(wp);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case TTM_SETTIPTEXTCOLOR:
            s->customText = true;
            s->fg = static_cast<COLORREF>(wp);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case TTM_GETTIPBKCOLOR: return s->customBk ? s->bk : GetSysColor(COLOR_INFOBK);
        case TTM_GETTIPTEXTCOLOR: return s->customText ? s->fg : GetSysColor(COLOR_INFOTEXT);
        case TTM_SETMAXTIPWIDTH: {
            int old = s->maxWidth;
            s->maxWidth = static_cast<int>(lp);
            return old;
        }
        case TTM_GETMAXTIPWIDTH: return s->maxWidth;
        case TTM_SETMARGIN:
            if (lp) s->margin = *reinterpret_cast<const RECT*>(lp);
            return 0;
        case TTM_GETMARGIN:
            if (lp) *reinterpret_cast<RECT*>(lp) = s->margin;
            return 0;
        case TTM_POP:
            KillTimer(h, kTipTimerShow);
            tipHide(h, *s);
            if (s->hasCur) s->popped = true;
            ShowWindow(h, SW_HIDE);
            return 0;
        case TTM_POPUP:
            if (tipCurrent(*s)) {
                s->popped = false;
                tipShow(h, *s);
            }
            return 0;
        case TTM_UPDATE:
            if (s->showing) tipShow(h, *s);
            return 0;
        case TTM_GETBUBBLESIZE: {
            int i = tipFind(*s, info());
            if (i < 0) return 0;
            SIZE sz = tipSizeFor(h, *s, tipTextOf(h, *s, s->tools[i]));
            return MAKELONG(sz.cx, sz.cy);
        }
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

}  // namespace

void registerToolTip() { registerControlClass("tooltips_class32", ToolTipProc, CS_SAVEBITS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
