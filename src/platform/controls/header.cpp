// SysHeader32: a row of column captions. Items lie side by side from x = 0 in index order
// (a width of 0 hides one); HDM_GETITEMRECT gives them in the header's own coordinates, so a
// list that has scrolled sideways moves the header window instead of the items. Dragging a
// divider resizes the item on its left (HDN_BEGINTRACK may refuse, HDN_TRACK while moving,
// HDN_ENDTRACK and HDN_ITEMCHANGED at the end); a press and release on one item of an
// HDS_BUTTONS header is HDN_ITEMCLICK. The header paints itself in its own WM_PAINT, which a
// subclass may replace.
#include <algorithm>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

namespace plat::ctl {

namespace {

// The band reaches this many pixels to both sides of the edge: a divider at x = 50 takes presses
// from 47 to 53.
constexpr int kDivider = 3;  // how close to a divider a press starts sizing
constexpr int kTextPad = 6;

// The defaults stand for whatever an HDM_INSERTITEM leaves out of its mask, so an item inserted
// with only HDI_TEXT is 50 wide and left-aligned.
struct HeaderItem {
    std::string text;
    int width = 50;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
    int image = -1;
};

// One per window, made in WM_NCCREATE and freed in WM_NCDESTROY. A mouse press sets either track
// or pressed, and both go back to -1 on release, on loss of capture and when an item is deleted,
// since they are plain indices into items.
struct Header {
    std::vector<HeaderItem> items;
    HFONT font = nullptr;
    int track = -1;      // the item being sized
    // Keeps the divider from jumping to the pointer: a press at 52 on an edge at 50 stores 2, and
    // a move to 72 then puts the edge at 70.
    int trackDx = 0;     // press point minus the item's right edge
    int pressed = -1;    // the item pressed as a button
    // Set while this header holds the mouse for a press, so WM_CAPTURECHANGED can tell a stolen
    // capture from one given up on release.
    bool captured = false;
};


int count(Header* s) { return static_cast<int>(s->items.size()); }

// Left edges are not stored but summed from the widths before i: with widths 50, 0 and 80, item 2
// spans x = 50 to 130. The caller must pass a valid i, as it is not checked here.
RECT headerItemRect(HWND h, Header* s, int i) {
    RECT rc;
    GetClientRect(h, &rc);
    int x = 0;
    for (int k = 0; k < i; ++k) x += s->items[static_cast<size_t>(k)].width;
    return RECT{x, 0, x + s->items[static_cast<size_t>(i)].width, rc.bottom};
}

// Measures the header's own font, which has to be selected first because a DC from GetDC does not
// carry it. The old font goes back before the DC is released.
int headerHeight(HWND h, Header* s) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight + 6;
}

// The item whose divider lies under x (the first one, so columns hidden behind it stay hidden).
int dividerAt(Header* s, int x) {
    // The running sum is each item's right edge. The last divider also reaches past the items:
    // with widths 50 and 80, x = 133 still finds item 1.
    int right = 0;
    for (int i = 0; i < count(s); ++i) {
        right += s->items[static_cast<size_t>(i)].width;
        if (x >= right - kDivider && x <= right + kDivider) return i;
    }
    return -1;
}

// Returns the item under p or -1, and the reason in flags, which may be null. Points outside the
// client area are sorted out first, then dividers, then item bodies.
int itemAt(HWND h, Header* s, POINT p, UINT* flags) {
    RECT rc;
    GetClientRect(h, &rc);
    UINT f = HHT_NOWHERE;
    int hit = -1;
    if (p.y < rc.top) f = HHT_ABOVE;
    else if (p.y >= rc.bottom) f = HHT_BELOW;
    else if (p.x < 0) f = HHT_TOLEFT;
    else {
        // Dividers win over bodies: with widths 50 and 80, x = 52 lies inside item 1 but gives
        // item 0 with HHT_ONDIVIDER, while x = 60 gives item 1 with HHT_ONHEADER.
        int d = dividerAt(s, p.x);
        if (d >= 0) {
            hit = d;
            f = HHT_ONDIVIDER;
        } else {
            int x = 0;
            for (int i = 0; i < count(s); ++i) {
                int w = s->items[static_cast<size_t>(i)].width;
                // The right edge is exclusive, so neighbours never share a pixel and an item of
                // width 0 cannot be hit here.
                if (p.x >= x && p.x < x + w) {
                    hit = i;
                    f = HHT_ONHEADER;
                    break;
                }
                x += w;
            }
            if (hit < 0) f = HHT_NOWHERE;
        }
    }
    if (flags) *flags = f;
    return hit;
}

// Sends synchronously and returns the parent's answer; callers read nonzero as a refusal where one
// is allowed. Without a parent the answer is 0, so nothing is refused. The parent's handler may
// delete items or destroy the header before this returns, so callers must check again before they
// touch the state.
LRESULT headerNotify(HWND h, UINT code, int item, HDITEMA* it) {
    NMHEADERA nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), code};
    nm.iItem = item;
    nm.iButton = 0;
    nm.pitem = it;
    HWND parent = GetParent(h);
    return parent ? SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
}

// Only the fields named in out->mask are written. Text goes into the caller's buffer, and is
// skipped when that is null or has no room.
void fillItem(const HeaderItem& it, HDITEMA* out) {
    if (out->mask & HDI_WIDTH) out->cxy = it.width;
    if (out->mask & HDI_TEXT) {
        if (out->pszText && out->cchTextMax > 0) copyOut(it.text, out->pszText, static_cast<size_t>(out->cchTextMax));
    }
    if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
    if (out->mask & HDI_LPARAM) out->lParam = it.param;
    if (out->mask & HDI_IMAGE) out->iImage = it.image;
}

// Shared by insert and set: fields outside the mask keep their value. A negative width becomes 0,
// which hides the item and keeps the summed edges from running backwards.
void applyItem(HeaderItem& it, const HDITEMA* in) {
    if (in->mask & HDI_WIDTH) it.width = std::max(0, in->cxy);
    if ((in->mask & HDI_TEXT) && in->pszText) it.text = in->pszText;
    if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
    if (in->mask & HDI_LPARAM) it.param = in->lParam;
    if (in->mask & HDI_IMAGE) it.image = in->iImage;
}

// A width change from the user: asked, made and reported like a change by HDM_SETITEM.
void setWidthByUser(HWND h, Header* s, int i, int w, bool ending) {
    w = std::max(0, w);
    HDITEMA it{};
    it.mask = HDI_WIDTH;
    it.cxy = w;
    headerNotify(h, HDN_TRACK, i, &it);
    // The parent may have destroyed the window or removed items while it handled the notification.
    // IsWindow must come first, because s is freed together with the window.
    if (!IsWindow(h) || i >= count(s)) return;
    // A release at the point of the last move finds the width already set, so it sends no change
    // notifications, only HDN_TRACK and HDN_ENDTRACK.
    if (s->items[static_cast<size_t>(i)].width != w) {
        // A nonzero answer keeps the old width.
        if (headerNotify(h, HDN_ITEMCHANGING, i, &it) != 0) return;
        if (!IsWindow(h) || i >= count(s)) return;
        s->items[static_cast<size_t>(i)].width = w;
        InvalidateRect(h, nullptr, TRUE);
        headerNotify(h, HDN_ITEMCHANGED, i, &it);
    }
    if (ending && IsWindow(h)) headerNotify(h, HDN_ENDTRACK, i, &it);
}

void headerPaint(HWND h, Header* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    fillRect(dc, rc, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Follows the right edge of the last item, hidden ones included, so the strip after it can be
    // drawn below.
    int right = 0;
    for (int i = 0; i < count(s); ++i) {
        const HeaderItem& it = s->items[static_cast<size_t>(i)];
        RECT r = headerItemRect(h, s, i);
        right = r.right;
        if (it.width <= 0) continue;
        DrawEdge(dc, &r, i == s->pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
        RECT tr{r.left + kTextPad, r.top, r.right - kTextPad, r.bottom};
        // Moves the caption with the sunken edge, so that the item looks pushed in.
        if (i == s->pressed) OffsetRect(&tr, 1, 1);
        UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        int j = it.fmt & HDF_JUSTIFYMASK;
        // The alignment is compared as a whole value after masking; whatever is neither centre nor
        // right is drawn at the left.
        fmt |= j == HDF_CENTER ? DT_CENTER : j == HDF_RIGHT ? DT_RIGHT : DT_LEFT;
        if (tr.right > tr.left) DrawTextA(dc, it.text.c_str(), static_cast<int>(it.text.size()), &tr, fmt);
    }
    // The space after the last item is drawn as one blank raised button; with no items that is the
    // whole header.
    if (right < rc.right) {
        RECT rest{right, rc.top, rc.right, rc.bottom};
        DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT | BF_SOFT);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// Input messages turn into notifications to the parent, HDM_ messages read or edit the items, and
// WM_PAINT draws from the same state. A drag runs from WM_LBUTTONDOWN, which picks track or
// pressed and captures the mouse, through WM_MOUSEMOVE, which resizes live, to WM_LBUTTONUP, which
// finishes.
LRESULT CALLBACK HeaderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Header* s = stateOf<Header>(h);
    // Taken once on entry, with 0 when there is no state yet. Code that runs after a notification
    // must call count(s) again instead.
    const int n = s ? count(s) : 0;
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Header);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<Header>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT: return setFontMessage(h, &s->font, wp, lp);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        // headerPaint fills the whole client area, so erasing first would only flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { headerPaint(h, s, dc); });
        case WM_SETCURSOR: {
            // WM_SETCURSOR carries no position, so the pointer is asked for. Away from a divider
            // the message goes on to DefWindowProc, which sets the class cursor.
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            if (s->track >= 0 || dividerAt(s, p.x) >= 0) {
                SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // The signed casts matter under capture, where the pointer can be left of or above the
            // header and the coordinates are negative.
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            UINT flags = 0;
            int i = itemAt(h, s, p, &flags);
            if (flags == HHT_ONDIVIDER) {
                HDITEMA it{};
                it.mask = HDI_WIDTH;
                it.cxy = s->items[static_cast<size_t>(i)].width;
                // The parent may refuse the drag here, before any state is set or the mouse
                // captured.
                if (headerNotify(h, HDN_BEGINTRACK, i, &it) != 0 || !IsWindow(h)) return 0;
                s->track = i;
                s->trackDx = p.x - headerItemRect(h, s, i).right;
            } else if (flags == HHT_ONHEADER && (styleOf(h) & HDS_BUTTONS)) {
                s->pressed = i;
                InvalidateRect(h, nullptr, FALSE);
            } else {
                return 0;
            }
            s->captured = true;
            SetCapture(h);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (s->track < 0 || s->track >= n) return 0;
            int x = static_cast<int16_t>(LOWORD(lp));
            RECT r = headerItemRect(h, s, s->track);
            setWidthByUser(h, s, s->track, x - s->trackDx - r.left, false);
            return 0;
        }
        case WM_LBUTTONUP: {
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            // The press is copied and cleared before the capture is released and the parent is
            // told. With captured already false, the WM_CAPTURECHANGED that ReleaseCapture causes
            // does nothing. trackDx stays, as the final width still needs it.
            int track = s->track, pressed = s->pressed;
            s->track = s->pressed = -1;
            s->captured = false;
            if (GetCapture() == h) ReleaseCapture();
            if (track >= 0 && track < count(s)) {
                RECT r = headerItemRect(h, s, track);
                setWidthByUser(h, s, track, p.x - s->trackDx - r.left, true);
            } else if (pressed >= 0) {
                InvalidateRect(h, nullptr, FALSE);
                UINT flags = 0;
                // A click counts only if the release is on the body of the same item; sliding off
                // it or onto a divider cancels.
                if (itemAt(h, s, p, &flags) == pressed && flags == HHT_ONHEADER)
                    headerNotify(h, HDN_ITEMCLICK, pressed, nullptr);
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the mouse, so no button-up will come: the drag or press is
            // dropped without a click. Widths set by earlier moves stay.
            if (s->captured && reinterpret_cast<HWND>(lp) != h) {
                s->captured = false;
                s->track = s->pressed = -1;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case HDM_GETITEMCOUNT: return n;
        case HDM_INSERTITEMA: {
            auto* in = reinterpret_cast<const HDITEMA*>(lp);
            if (!in) return -1;
            // An index past the end appends: with 3 items, 10 becomes 3. The index really used is
            // returned.
            int i = std::clamp(static_cast<int>(wp), 0, n);
            HeaderItem it;
            applyItem(it, in);
            s->items.insert(s->items.begin() + i, it);
            InvalidateRect(h, nullptr, TRUE);
            return i;
        }
        case HDM_DELETEITEM: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            s->items.erase(s->items.begin() + i);
            // Indices after i have shifted, so a drag or press in progress is given up rather than
            // carried on with another item.
            s->track = s->pressed = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMA: {
            auto* out = reinterpret_cast<HDITEMA*>(lp);
            if (!out || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
            fillItem(s->items[wp], out);
            return TRUE;
        }
        case HDM_SETITEMA: {
            auto* in = reinterpret_cast<const HDITEMA*>(lp);
            if (!in || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return FALSE;
            applyItem(s->items[wp], in);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMRECT: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n || !lp) return FALSE;
            *reinterpret_cast<RECT*>(lp) = headerItemRect(h, s, i);
            return TRUE;
        }
        case HDM_HITTEST: {
            auto* ht = reinterpret_cast<HDHITTESTINFO*>(lp);
            if (!ht) return -1;
            ht->iItem = itemAt(h, s, ht->pt, &ht->flags);
            return ht->iItem;
        }
        // Moves nothing itself: it tells the caller where the header should go and what remains
        // for the rest. For a rectangle of 0, 0, 200, 100 and a height of 19, the WINDOWPOS says
        // 200 by 19 at 0, 0 and the rectangle's top becomes 19.
        case HDM_LAYOUT: {
            auto* lo = reinterpret_cast<HDLAYOUT*>(lp);
            if (!lo || !lo->prc) return FALSE;
            int hh = (styleOf(h) & HDS_HIDDEN) ? 0 : headerHeight(h, s);
            RECT& r = *lo->prc;
            if (lo->pwpos) {
                *lo->pwpos = WINDOWPOS{};
                lo->pwpos->hwnd = h;
                lo->pwpos->x = r.left;
                lo->pwpos->y = r.top;
                lo->pwpos->cx = r.right - r.left;
                lo->pwpos->cy = hh;
                lo->pwpos->flags = SWP_NOZORDER | SWP_NOACTIVATE;
            }
            // Must follow the WINDOWPOS, which takes its y from the old top.
            r.top += hh;
            return TRUE;
        }
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, which HeaderProc handles
// as a plain press, so fast clicking loses none.
void registerHeader() { registerControlClass(WC_HEADERA, HeaderProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
