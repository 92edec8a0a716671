/*
 * Skins pop-up menus by watching the thread's messages and replacing the window procedure of each
 * menu window. hookProc attaches a CSkinMenu when a menu window is created or shown and detaches
 * it when the window is hidden or destroyed; the map from window to skin owns these objects.
 * subclassProc finds the object, and WindowProc then paints, widens and places the window, passing
 * the rest to the previous procedure. InstallSkinMenuHook must run on the thread whose menus are
 * to be skinned.
 */
#include "controls/skinmenu.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace win;


namespace {

using GradientFillFn = BOOL (*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

std::map<HWND, CSkinMenu*>& skins() {
    static std::map<HWND, CSkinMenu*> map;
    return map;
}
HHOOK g_hook = nullptr;
// WM_INITMENUPOPUP names a menu but not its window, so the two are paired by order: g_last is the
// latest skin, which may still wait for a menu, and g_pending is a menu still waiting for a
// window.
CSkinMenu* g_last = nullptr;
HMENU g_pending = nullptr;
// Keeps attach and detach from being re-entered by messages their own window calls send.
bool g_inHook = false;

GradientFillFn gradientFill() {
    static bool looked = false;
    static GradientFillFn fn = nullptr;
    if (!looked) {
        looked = true;
        HMODULE lib = LoadLibraryA("msimg32.dll");
        if (lib) fn = reinterpret_cast<GradientFillFn>(GetProcAddress(lib, "GradientFill"));
    }
    return fn;
}

bool isMenuWindow(HWND h) {
    char cls[16] = {0};
    return GetClassNameA(h, cls, sizeof cls) && std::strcmp(cls, "#32768") == 0;
}

// Finds the skin whose menu holds m as a direct submenu; null for a top-level menu or one whose
// parent is not skinned.
CSkinMenu* parentOf(HMENU m) {
    for (auto& [w, s] : skins()) {
        if (!s->menu || s->menu == m) continue;
        for (int i = GetMenuItemCount(s->menu) - 1; i >= 0; --i)
            if (GetSubMenu(s->menu, i) == m) return s;
    }
    return nullptr;
}

LRESULT CALLBACK subclassProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto it = skins().find(h);
    if (it == skins().end()) return DefWindowProcA(h, m, wp, lp);
    return it->second->WindowProc(m, wp, lp);
}

void attach(HWND h) {
    // Create, show, position and size messages can all report the same window; a second
    // subclassing would store subclassProc as its own previous procedure and recurse.
    if (skins().count(h)) return;
    auto* s = new CSkinMenu;
    s->window = h;
    s->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc)));
    if (!s->previous) {
        delete s;
        return;
    }
    g_last = s;
    s->SetMenu(g_pending);
    skins()[h] = s;
}

// Unlinks the skin before deleting it: children lose their parent pointer, which
// WM_WINDOWPOSCHANGING would otherwise follow, and the window gets its old procedure back. The
// pairing state is cleared even for a window not in the map.
void detach(HWND h) {
    g_last = nullptr;
    g_pending = nullptr;
    auto it = skins().find(h);
    if (it == skins().end()) return;
    CSkinMenu* s = it->second;
    skins().erase(it);
    for (auto& [w, other] : skins())
        if (other->parent == s) other->parent = nullptr;
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    delete s;
}

LRESULT CALLBACK hookProc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && !g_inHook) {
        g_inHook = true;
        const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
        switch (c->message) {
            case WM_CREATE:
                if (isMenuWindow(c->hwnd)) attach(c->hwnd);
                break;
            case WM_DESTROY:
            case WM_NCDESTROY:
                if (isMenuWindow(c->hwnd)) detach(c->hwnd);
                break;
            case WM_SHOWWINDOW:
                if (isMenuWindow(c->hwnd)) {
                    if (c->wParam) attach(c->hwnd);
                    else detach(c->hwnd);
                }
                break;
            case WM_WINDOWPOSCHANGING:
                if (isMenuWindow(c->hwnd)) {
                    const auto* pos = reinterpret_cast<const WINDOWPOS*>(c->lParam);
                    if (pos->flags & SWP_SHOWWINDOW) attach(c->hwnd);
                    else if (pos->flags & SWP_HIDEWINDOW) detach(c->hwnd);
                }
                break;
            case MN_SIZEWINDOW:
                if (c->wParam && isMenuWindow(c->hwnd)) attach(c->hwnd);
                break;
            case WM_INITMENUPOPUP:
                if (g_last && !g_last->menu) {
                    g_last->SetMenu(reinterpret_cast<HMENU>(c->wParam));
                    g_last = nullptr;
                    g_pending = nullptr;
                } else {
                    g_pending = reinterpret_cast<HMENU>(c->wParam);
                }
                break;
            case WM_CONTEXTMENU: g_last = nullptr; break;
            default: break;
        }
        g_inHook = false;
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

}  // namespace

int InstallSkinMenuHook() {
    if (!g_hook) g_hook = SetWindowsHookExA(WH_CALLWNDPROC, hookProc, nullptr, GetCurrentThreadId());
    return 1;
}

void RemoveSkinMenuHook() {
    // Unhooked first so nothing attaches again while the map empties; each detach erases its
    // entry, which ends the loop.
    if (g_hook) UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    while (!skins().empty()) detach(skins().begin()->first);
    g_last = nullptr;
    g_pending = nullptr;
}

CSkinMenu* SkinMenuOf(HWND w) {
    auto it = skins().find(w);
    return it == skins().end() ? nullptr : it->second;
}

size_t SkinMenuCount() { return skins().size(); }

CSkinMenu::CSkinMenu() {
    BOOL on = FALSE;
    animated = SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &on, 0) ? on : 0;
}

void CSkinMenu::SetMenu(HMENU m) {
    // A menu once set is kept against later handles; only null or an invalid handle leaves it
    // empty.
    if (menu && m) return;
    menu = m && IsMenu(m) ? m : nullptr;
    parent = menu ? parentOf(menu) : nullptr;
}

LRESULT CSkinMenu::passOn(UINT m, WPARAM wp, LPARAM lp) { return CallWindowProcA(previous, window, m, wp, lp); }

// Builds the whole window picture in a memory bitmap, then copies everything but the client area,
// so the items stay untouched.
void CSkinMenu::DrawFrame(HDC target) {
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    POINT o{0, 0};
    ClientToScreen(window, &o);
    // Moves the client rectangle into window coordinates, where the window DC has its origin: a
    // client starting at screen x 108 in a window at 100 gets left 8.
    OffsetRect(&cr, o.x - wr.left, o.y - wr.top);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    if (w <= 0 || h <= 0) return;
    HDC mem = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    const COLORREF dark = MenuDarkColor, light = MenuLightColor;
    // Five pixels wide, matching the 5 that WM_NCCALCSIZE takes from the client's left side.
    RECT strip{3, 3, 8, h - 3};
    if (!IsRectEmpty(&strip)) {
        bool filled = false;
        GradientFillFn fn = dark != light ? gradientFill() : nullptr;
        if (fn) {
            TRIVERTEX v[2] = {{strip.left, strip.top, static_cast<COLOR16>(GetRValue(dark) << 8),
                               static_cast<COLOR16>(GetGValue(dark) << 8), static_cast<COLOR16>(GetBValue(dark) << 8), 0},
                              {strip.right, strip.bottom, static_cast<COLOR16>(GetRValue(light) << 8),
                               static_cast<COLOR16>(GetGValue(light) << 8), static_cast<COLOR16>(GetBValue(light) << 8), 0}};
            GRADIENT_RECT gr{0, 1};
            filled = fn(mem, v, 2, &gr, 1, GRADIENT_FILL_RECT_V) != FALSE;
        }
        if (!filled) {
            HBRUSH b = CreateSolidBrush(dark);
            FillRect(mem, &strip, b);
            DeleteObject(b);
        }
    }
    // Shields the finished strip from the white fill that follows.
    ExcludeClipRect(mem, strip.left, strip.top, strip.right, strip.bottom);
    RECT all{0, 0, w, h};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(mem, &all, white);
    DeleteObject(white);
    HPEN pen = CreatePen(PS_SOLID, 1, dark);
    HGDIOBJ oldPen = SelectObject(mem, pen);
    MoveToEx(mem, 0, 0, nullptr);
    // LineTo leaves out its end point, so w is needed to reach pixel w - 1.
    LineTo(mem, w, 0);
    MoveToEx(mem, 0, 0, nullptr);
    LineTo(mem, 0, h);
    MoveToEx(mem, w - 1, 0, nullptr);
    LineTo(mem, w - 1, h);
    MoveToEx(mem, 0, h - 1, nullptr);
    LineTo(mem, w, h - 1);
    SelectObject(mem, oldPen);
    DeleteObject(pen);
    const int saved = SaveDC(target);
    ExcludeClipRect(target, cr.left, cr.top, cr.right, cr.bottom);
    BitBlt(target, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    RestoreDC(target, saved);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

void CSkinMenu::PrintClient(HDC target, LPARAM flags) {
    RECT cr{};
    GetClientRect(window, &cr);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen DC because a fresh memory DC holds a monochrome bitmap and would yield
    // another.
    HBITMAP bmp = CreateCompatibleBitmap(screen, std::max<LONG>(cr.right, 1), std::max<LONG>(cr.bottom, 1));
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    SetBkMode(mem, TRANSPARENT);
    SetBkColor(mem, 0xFFFFFF);
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(mem, &cr, white);
    DeleteObject(white);
    // Goes straight to the previous procedure; sending the message to the window would come back
    // here without end.
    passOn(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), flags);
    BitBlt(target, 0, 0, cr.right, cr.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// Lets the system change the selection with drawing switched off, then repaints the bounding area
// of the old and new items. Moving from item 1 to 4 in a vertical menu therefore covers 2 and 3
// too. A repeat of the current selection is not passed on and returns 0.
LRESULT CSkinMenu::selectItem(WPARAM wp, LPARAM lp) {
    const int i = static_cast<int>(static_cast<int32_t>(wp));
    LRESULT r = 0;
    if (i != lastSelection) {
        RECT area{};
        // -2 is the starting value, with no earlier item to compare, so the whole client is
        // repainted.
        if (!menu || i == -2 || lastSelection == -2) {
            GetClientRect(window, &area);
        } else {
            for (int k : {i, lastSelection}) {
                RECT ir{};
                if (k >= 0 && GetMenuItemRect(window, menu, static_cast<UINT>(k), &ir)) {
                    POINT a{ir.left, ir.top}, b{ir.right, ir.bottom};
                    ScreenToClient(window, &a);
                    ScreenToClient(window, &b);
                    RECT c{a.x, a.y, b.x, b.y};
                    UnionRect(&area, &area, &c);
                }
            }
        }
        SendMessageA(window, WM_SETREDRAW, FALSE, 0);
        r = passOn(MN_SELECTITEM, wp, lp);
        SendMessageA(window, WM_SETREDRAW, TRUE, 0);
        lastSelection = i;
        lastRefresh = area;
        InvalidateRect(window, &area, FALSE);
        if (!firstShow) UpdateWindow(window);
    }
    // WM_NCPAINT was left to the system during an animated first show, so the frame is drawn here.
    if (animated && firstShow) {
        HDC dc = GetWindowDC(window);
        DrawFrame(dc);
        ReleaseDC(window, dc);
    }
    firstShow = 0;
    return r;
}

LRESULT CSkinMenu::WindowProc(UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CHECKVISIBLE | PRF_CLIENT);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            // Room for the strip: 120 becomes 125, and WM_NCCALCSIZE takes the 5 back, leaving the
            // client width unchanged.
            if (!(pos->flags & SWP_NOSIZE)) pos->cx += 5;
            if (parent && parent->window && !(pos->flags & SWP_NOMOVE)) {
                RECT pr{};
                GetWindowRect(parent->window, &pr);
                // A submenu opening to the right is moved to the parent's client edge; one opening
                // to the left, at or before pr.left, stays where the system put it.
                if (pos->x > pr.left) {
                    RECT pc{};
                    GetClientRect(parent->window, &pc);
                    POINT edge{pc.right, 0};
                    ClientToScreen(parent->window, &edge);
                    pos->x = edge.x;
                }
            }
            return passOn(m, wp, lp);
        }
        case WM_NCCALCSIZE: {
            LRESULT r = passOn(m, wp, lp);
            // lParam points to NCCALCSIZE_PARAMS when wParam is nonzero and to a plain RECT
            // otherwise.
            RECT* rc = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            if (rc) rc->left += 5;
            return r;
        }
        case WM_NCPAINT:
            if (!animated || !firstShow) {
                HDC dc = GetWindowDC(window);
                DrawFrame(dc);
                ReleaseDC(window, dc);
                return 0;
            }
            return passOn(m, wp, lp);
        case MN_SELECTITEM: return selectItem(wp, lp);
        case WM_PRINT: {
            // The system prints first, so the frame drawn afterwards covers its border.
            LRESULT r = passOn(m, wp, lp);
            DrawFrame(reinterpret_cast<HDC>(wp));
            return r;
        }
        case WM_PRINTCLIENT: PrintClient(reinterpret_cast<HDC>(wp), lp); return 0;
        default: return passOn(m, wp, lp);
    }
}
