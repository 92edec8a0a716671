// BUTTON: push, default push, check boxes (two- and three-state, automatic or not), radio
// buttons, group boxes and owner-drawn buttons; and STATIC text. The style is read at every
// paint and click, so a style set after creation counts.
#include <algorithm>
#include <vector>

#include "controls/controls_internal.h"

using namespace win;

namespace plat::ctl {

namespace {

// Implements two control classes whose window procedures are driven by messages. Each window owns
// one heap state object, created in WM_NCCREATE and freed in WM_NCDESTROY. For buttons, mouse and
// keyboard input meet in setPushed for the pressed look and in click for the result; click changes
// marks by sending BM_SETCHECK, then notifies the parent. Painting works from the stored state and
// the current style, and WM_PAINT and WM_PRINTCLIENT share one routine per class. Static text
// follows the same lifetime but keeps only a font and an icon.
struct Button {
    // Borrowed from whoever sent WM_SETFONT and not deleted with the control. Null makes painting
    // fall back to guiFont().
    HFONT font = nullptr;
    // Written only by BM_SETCHECK, which keeps it within the three BST_ check values 0 to 2.
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;    // drawn pressed
    bool tracking = false;  // the mouse went down on it
    // Filters out key repeat, and makes a space release count only if the press arrived here too.
    bool spaceDown = false;
    bool focus = false;
};

// The type is a number in the low style bits, not a set of flags, so it has to be compared whole
// after masking.
DWORD typeOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK; }

bool isCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool isRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Repaints only on a real change, so a drag that stays inside the button does not redraw it at
// every mouse move.
void setPushed(HWND h, Button* b, bool on) {
    if (b->pushed == on) return;
    b->pushed = on;
    InvalidateRect(h, nullptr, FALSE);
}

// The automatic radio buttons of h's group, in sibling order.
std::vector<HWND> radioGroup(HWND h) {
    std::vector<HWND> all;
    HWND p = GetParent(h);
    if (!p) return {h};
    // Creation order: the newest child is on top of the z-order.
    for (HWND c = GetWindow(GetWindow(p, GW_CHILD), GW_HWNDLAST); c; c = GetWindow(c, GW_HWNDPREV)) all.push_back(c);
    auto it = std::find(all.begin(), all.end(), h);
    // If h is not among its parent's children, it counts as a group of its own.
    if (it == all.end()) return {h};
    // Back to the group's first control (WS_GROUP), then forward to the next group.
    size_t start = static_cast<size_t>(it - all.begin());
    while (start > 0 && !(GetWindowLongA(all[start], GWL_STYLE) & WS_GROUP)) --start;
    std::vector<HWND> out;
    // With siblings A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks start back from 2 to
    // 0, and this loop stops at D, giving A to C.
    for (size_t i = start; i < all.size(); ++i) {
        // The first control normally carries WS_GROUP itself, so it must not be taken for the
        // start of the next group.
        if (i > start && (GetWindowLongA(all[i], GWL_STYLE) & WS_GROUP)) break;
        // Other controls between the radio buttons, such as labels, are skipped without ending the
        // group.
        if (isClass(all[i], "Button") && typeOf(all[i]) == BS_AUTORADIOBUTTON) out.push_back(all[i]);
    }
    return out;
}

void click(HWND h, Button* b) {
    // Only the automatic types change their own mark; for the others the parent has to do it on
    // BN_CLICKED. Three-state boxes cycle 0, 1, 2 and back, since (2 + 1) % 3 is 0.
    const DWORD t = typeOf(h);
    if (t == BS_AUTOCHECKBOX) SendMessageA(h, BM_SETCHECK, b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (t == BS_AUTO3STATE) SendMessageA(h, BM_SETCHECK, (b->check + 1) % 3, 0);
    else if (t == BS_AUTORADIOBUTTON) {
        for (HWND o : radioGroup(h))
            if (o != h) SendMessageA(o, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    // Sent last, so a parent that asks for the check state in its handler sees the new value. The
    // handler may also destroy the window and free b, so b must not be used after this, here or in
    // the callers.
    notifyParent(h, BN_CLICKED);
}

void drawText(HWND h, HDC dc, RECT r, UINT fmt, bool enabled) {
    char text[512] = {0};
    // Longer captions are cut to 511 characters plus the terminator.
    GetWindowTextA(h, text, sizeof text);
    if (!text[0]) return;
    SetBkMode(dc, TRANSPARENT);
    // Only a disabled control sets a colour here; otherwise the one already in the DC applies, so
    // callers must choose theirs first.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text, -1, &r, fmt);
}

void paint(HWND h, Button* b, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    const DWORD t = style & BS_TYPEMASK;
    RECT rc;
    GetClientRect(h, &rc);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    if (t == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(ctlId(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (b->pushed ? ODS_SELECTED : 0) | (b->focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        // SendMessageA returns only after the parent has drawn, which is why a structure on the
        // stack can be passed. This branch leaves before any background or font is set up.
        if (HWND p = GetParent(h)) SendMessageA(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HBRUSH br = ctlColor(h, WM_CTLCOLORBTN, dc);
    FillRect(dc, &rc, br);
    HGDIOBJ oldFont = SelectObject(dc, b->font ? b->font : guiFont());
    if (t == BS_GROUPBOX) {
        RECT frame = rc;
        // Lowers the top line so that it runs through the caption's 14-pixel row instead of above
        // it.
        frame.top += 6;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        RECT tr{rc.left + 8, rc.top, rc.right - 8, rc.top + 14};
        char text[256] = {0};
        GetWindowTextA(h, text, sizeof text);
        if (text[0]) {
            // DT_CALCRECT only measures, shrinking this copy to the text. Filling it cuts a gap in
            // the frame line: a caption 50 pixels wide starting at 8 clears 8 to 60, including the
            // 2 extra pixels.
            RECT calc = tr;
            DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
            calc.right += 2;
            FillRect(dc, &calc, br);
            drawText(h, dc, tr, DT_SINGLELINE | DT_LEFT | DT_TOP, enabled);
        }
    } else if (isCheck(t) || isRadio(t)) {
        const int box = 13;
        // Centres the box vertically. In a control 21 pixels high the top is (21 - 13) / 2 = 4 and
        // the bottom 17.
        RECT br2{rc.left, (rc.top + rc.bottom - box) / 2, rc.left + box, (rc.top + rc.bottom - box) / 2 + box};
        UINT state = isRadio(t) ? DFCS_BUTTONRADIO : (t == BS_3STATE || t == BS_AUTO3STATE) ? DFCS_BUTTON3STATE
                                                                                          : DFCS_BUTTONCHECK;
        if (b->check == BST_CHECKED) state |= DFCS_CHECKED;
        // The three-state flag is added again because BM_SETSTYLE can change the type while the
        // stored mark stays indeterminate.
        if (b->check == BST_INDETERMINATE) state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
        if (b->pushed) state |= DFCS_PUSHED;
        if (!enabled) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &br2, DFC_BUTTON, state);
        RECT tr{rc.left + box + 4, rc.top, rc.right, rc.bottom};
        drawText(h, dc, tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT, enabled);
        if (b->focus) {
            RECT fr = tr;
            InflateRect(&fr, 1, -1);
            DrawFocusRect(dc, &fr);
        }
    } else {
        RECT e = rc;
        const bool def = t == BS_DEFPUSHBUTTON;
        // The default button gets a one-pixel outer frame, and the rest is drawn inside it. The
        // brush is created here, so it has to be deleted here.
        if (def) {
            HBRUSH black = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
            FrameRect(dc, &e, black);
            DeleteObject(black);
            InflateRect(&e, -1, -1);
        }
        fillRect(dc, e, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &e, b->pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        RECT tr = rc;
        // Shifts the caption by one pixel down and right, so it appears to move with the sunken
        // edge.
        if (b->pushed) OffsetRect(&tr, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        drawText(h, dc, tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER, enabled);
        if (b->focus) {
            RECT fr = rc;
            InflateRect(&fr, -4, -4);
            DrawFocusRect(dc, &fr);
        }
    }
    // Puts the DC's earlier font back, so the control's font is not left selected when the DC is
    // released or returned to its owner.
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Button* b = stateOf<Button>(h);
    // Some messages arrive before WM_NCCREATE or after WM_NCDESTROY, when there is no state; every
    // case below may therefore rely on b, except WM_NCCREATE itself.
    if (!b && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Button);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            // The window's pointer is cleared before the delete, so a later message finds null
            // rather than freed memory.
            setState<Button>(h, nullptr);
            delete b;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            b->font = reinterpret_cast<HFONT>(wp);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(b->font);
        // Reports the background as erased, because paint fills it itself; erasing first would
        // cause flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paint(h, b, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // The DC belongs to the sender, so there is no BeginPaint or EndPaint.
        case WM_PRINTCLIENT: paint(h, b, reinterpret_cast<HDC>(wp)); return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text, so it has to run before the repaint is
            // requested.
            LRESULT r = DefWindowProcA(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
        case WM_GETDLGCODE: {
            const DWORD t = typeOf(h);
            // The dialog code uses these answers to decide which button Enter presses and how the
            // arrow keys move among radio buttons.
            if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (isRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (t == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        }
        case WM_SETFOCUS:
            b->focus = true;
            InvalidateRect(h, nullptr, FALSE);
            if (GetWindowLongA(h, GWL_STYLE) & BS_NOTIFY) notifyParent(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            b->focus = false;
            // Losing the focus abandons a half-finished press, by mouse or space, without a click.
            b->spaceDown = false;
            if (b->tracking && GetCapture() == h) ReleaseCapture();
            b->tracking = false;
            setPushed(h, b, false);
            InvalidateRect(h, nullptr, FALSE);
            if (GetWindowLongA(h, GWL_STYLE) & BS_NOTIFY) notifyParent(h, BN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        // The second press of a double click arrives as this message. Treating it as an ordinary
        // press makes two quick clicks count as two.
        case WM_LBUTTONDBLCLK:
            if (typeOf(h) == BS_GROUPBOX) return 0;
            SetFocus(h);
            SetCapture(h);
            b->tracking = true;
            setPushed(h, b, true);
            return 0;
        case WM_MOUSEMOVE:
            if (b->tracking) {
                RECT rc;
                GetClientRect(h, &rc);
                // The coordinates are signed: with capture, a drag beyond the left or top edge
                // gives negative values, which must count as outside. Moving back in presses the
                // button again.
                setPushed(h, b, PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != FALSE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (b->tracking) {
                RECT rc;
                GetClientRect(h, &rc);
                const bool inside = PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != FALSE;
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this
                // window; that case then finds nothing to cancel.
                b->tracking = false;
                setPushed(h, b, false);
                if (GetCapture() == h) ReleaseCapture();
                if (inside) click(h, b);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken by another window ends the press without a click.
            if (b->tracking) {
                b->tracking = false;
                setPushed(h, b, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE && !b->spaceDown && typeOf(h) != BS_GROUPBOX) {
                b->spaceDown = true;
                setPushed(h, b, true);
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_KEYUP:
            if (wp == VK_SPACE && b->spaceDown) {
                b->spaceDown = false;
                setPushed(h, b, false);
                click(h, b);
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_CHAR: return 0;
        case BM_GETCHECK: return static_cast<LRESULT>(b->check);
        case BM_SETCHECK: {
            const DWORD t = typeOf(h);
            WPARAM v = wp;
            // Only three-state types accept the indeterminate mark; elsewhere it turns into
            // checked. Values above it become checked as well, which protects the modulo in click.
            if (v == BST_INDETERMINATE && !(t == BS_3STATE || t == BS_AUTO3STATE)) v = BST_CHECKED;
            if (v > BST_INDETERMINATE) v = BST_CHECKED;
            if (b->check != v) {
                b->check = v;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        }
        case BM_GETSTATE:
            // The check value fills the low two bits and the flags lie above it: checked, pushed
            // and focused gives 1 | 4 | 8 = 13.
            return static_cast<LRESULT>(b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0));
        case BM_SETSTATE: setPushed(h, b, wp != 0); return 0;
        case BM_SETSTYLE: {
            DWORD s = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
            // Replaces only the low 16 bits, which hold the button styles. The WS_ bits above
            // survive, including the WS_GROUP that radioGroup depends on.
            s = (s & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu);
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(s));
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(h)) click(h, b);
            return 0;
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- STATIC ------------------------------------------------------------------------------------

struct Static {
    HFONT font = nullptr;
    // Not owned: WM_NCDESTROY leaves it alone, and STM_SETICON hands the previous one back to the
    // sender.
    HICON icon = nullptr;
};

void paintStatic(HWND h, Static* s, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    const DWORD t = style & SS_TYPEMASK;
    RECT rc;
    GetClientRect(h, &rc);
    // Solid rectangles ignore the text, the font and the parent's colours.
    if (t == SS_BLACKRECT || t == SS_GRAYRECT || t == SS_WHITERECT) {
        fillRect(dc, rc, GetSysColor(t == SS_BLACKRECT ? COLOR_3DDKSHADOW : t == SS_GRAYRECT ? COLOR_BTNSHADOW : COLOR_3DHIGHLIGHT));
        return;
    }
    if (t == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(ctlId(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        if (HWND p = GetParent(h)) SendMessageA(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HBRUSH br = ctlColor(h, WM_CTLCOLORSTATIC, dc);
    FillRect(dc, &rc, br);
    if (t == SS_ICON) {
        // Zero width and height ask for the icon's own size.
        if (s->icon) DrawIconEx(dc, 0, 0, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    char text[1024] = {0};
    GetWindowTextA(h, text, sizeof text);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    UINT fmt = (t == SS_CENTER) ? DT_CENTER : (t == SS_RIGHT) ? DT_RIGHT : DT_LEFT;
    if (t == SS_SIMPLE || t == SS_LEFTNOWORDWRAP) fmt |= DT_SINGLELINE;
    else fmt |= DT_WORDBREAK;
    // Vertical centring works only on a single line, so word wrap is dropped. Horizontal alignment
    // stays: centred text ends up with DT_CENTER, DT_SINGLELINE and DT_VCENTER.
    if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
    if (style & SS_ENDELLIPSIS) fmt |= DT_END_ELLIPSIS;
    DrawTextA(dc, text, -1, &rc, fmt);
    SelectObject(dc, old);
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Static* s = stateOf<Static>(h);
    // The same guard as in ButtonProc: without state, only WM_NCCREATE is handled here.
    if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Static);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            setState<Static>(h, nullptr);
            delete s;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wp);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintStatic(h, s, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: paintStatic(h, s, reinterpret_cast<HDC>(wp)); return 0;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
        case STM_SETICON: {
            HICON old = s->icon;
            s->icon = reinterpret_cast<HICON>(wp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON: return reinterpret_cast<LRESULT>(s->icon);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_NCHITTEST:
            // Without SS_NOTIFY the control lets the mouse through to the window beneath, so a
            // label does not block clicks meant for its parent.
            return (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
            if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) notifyParent(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) notifyParent(h, STN_DBLCLK);
            return 0;
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all. The class name must match the one
// radioGroup looks for.
void registerButton() { registerControlClass("Button", ButtonProc, CS_DBLCLKS, IDC_ARROW, nullptr); }
void registerStatic() { registerControlClass("Static", StaticProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
