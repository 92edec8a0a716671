// A pop-up menu skin written the way the program writes its own: a thread WH_CALLWNDPROC hook
// subclasses every "#32768" window, pairs it with the HMENU that WM_INITMENUPOPUP announces,
// widens it by 5 pixels, draws a white frame with a dark border and a dark-to-light strip
// through the GradientFill that GetProcAddress finds in msimg32, repaints only the items whose
// highlight changed, and starts a sub-menu opening rightwards at its parent's client edge.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kMenuskinTestEnv = plat::test::installEnv();

using GradientFillFn = BOOL (*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// A COLORREF holds blue, green and red from high to low, so this is red 0x0D, green 0x60 and blue
// 0x88. Both colours are variables because a test makes them equal.
COLORREF g_dark = 0x88600D;
COLORREF g_light = 0xD0C09F;

// State of one subclassed menu window. attach allocates it, g_skins holds it, and either detach or
// the fixture's TearDown deletes it.
struct Skin {
    // Index last passed to MN_SELECTITEM. The start value -2 means that no selection has been seen
    // yet and makes the first change repaint the whole client area; -1 stands for no item.
    int lastSel = -2;
    HMENU menu = nullptr;
    // Borrowed from g_skins: the skin whose menu contains this one as a submenu, or null for a
    // top-level menu.
    Skin* parent = nullptr;
    // True until the first MN_SELECTITEM has been handled. Until then a selection only invalidates
    // and does not paint at once.
    bool firstShow = true;
    WNDPROC previous = nullptr;
    HWND wnd = nullptr;
    std::vector<RECT> paints;  // rcPaint of each WM_PAINT
};

std::map<HWND, Skin*>* g_skins = nullptr;
// The latest attached skin, which may still wait for its menu. Together with g_pending it covers
// both orders: a window that appears before WM_INITMENUPOPUP, and a menu announced before its
// window exists.
Skin* g_last = nullptr;
HMENU g_pending = nullptr;
// Set while SkinHook works, so that messages sent by its own calls pass through without attaching
// or detaching again.
bool g_inHook = false;
HHOOK g_skinHook = nullptr, g_watchHook = nullptr;

bool menuskinIsMenuWindow(HWND h) {
    char cls[16] = {0};
    return GetClassNameA(h, cls, sizeof cls) && std::string(cls) == "#32768";
}

// Looks through the attached windows for one whose menu has m as a submenu. Skins without a menu,
// and the one that already shows m, are skipped. Null means m was opened on its own.
Skin* parentOf(HMENU m) {
    for (auto& [w, s] : *g_skins) {
        if (!s->menu || s->menu == m) continue;
        for (int i = GetMenuItemCount(s->menu) - 1; i >= 0; --i)
            if (GetSubMenu(s->menu, i) == m) return s;
    }
    return nullptr;
}

// The first menu a skin gets stays: a second non-null handle is ignored, while null clears the
// pairing. A handle that is no longer a menu counts as null, and without a menu there is no parent
// either.
void giveMenu(Skin* s, HMENU m) {
    if (s->menu && m) return;
    s->menu = IsMenu(m) ? m : nullptr;
    s->parent = s->menu ? parentOf(s->menu) : nullptr;
}

// Composes the whole window frame in a memory bitmap and copies it to target in one step, leaving
// out the client area. The target's origin must be the window's top left corner, as with
// GetWindowDC.
void drawFrame(HWND h, HDC target) {
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    // Shifts the client rectangle into window coordinates. With the window at (120, 120) and the
    // client origin at (128, 123), a client area of 100 by 50 becomes (8, 3, 108, 53).
    OffsetRect(&cr, o.x - wr.left, o.y - wr.top);
    const int w = wr.right - wr.left, hgt = wr.bottom - wr.top;
    HDC mem = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, w, hgt);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    // Five pixels wide, from x 3 up to but not including 8, which matches the 5 pixels that
    // WM_NCCALCSIZE takes from the left of the client area.
    RECT strip{3, 3, 8, hgt - 3};
    bool filled = false;
    if (!IsRectEmpty(&strip) && g_dark != g_light) {
        // Looked up once, on the first frame that needs a gradient, and kept for later frames. If
        // the function is not found, the solid fill below takes over.
        static GradientFillFn fn = reinterpret_cast<GradientFillFn>(GetProcAddress(LoadLibraryA("msimg32.dll"), "GradientFill"));
        if (fn) {
            // TRIVERTEX channels are 16 bits wide with the colour in the high byte, so green 0x60
            // is passed as 0x6000.
            TRIVERTEX v[2] = {{strip.left, strip.top, static_cast<COLOR16>(GetRValue(g_dark) << 8),
                               static_cast<COLOR16>(GetGValue(g_dark) << 8), static_cast<COLOR16>(GetBValue(g_dark) << 8), 0},
                              {strip.right, strip.bottom, static_cast<COLOR16>(GetRValue(g_light) << 8),
                               static_cast<COLOR16>(GetGValue(g_light) << 8), static_cast<COLOR16>(GetBValue(g_light) << 8), 0}};
            GRADIENT_RECT gr{0, 1};
            filled = fn(mem, v, 2, &gr, 1, GRADIENT_FILL_RECT_V) != FALSE;
        }
    }
    if (!filled) {
        HBRUSH b = CreateSolidBrush(g_dark);
        FillRect(mem, &strip, b);
        DeleteObject(b);
    }
    // From here on the strip is clipped out, so the white fill can cover the whole bitmap without
    // wiping it.
    ExcludeClipRect(mem, strip.left, strip.top, strip.right, strip.bottom);
    RECT all{0, 0, w, hgt};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(mem, &all, white);
    DeleteObject(white);
    HBRUSH dark = CreateSolidBrush(g_dark);
    RECT top{0, 0, w, 1}, left{0, 0, 1, hgt}, right{w - 1, 0, w, hgt}, bottom{0, hgt - 1, w, hgt};
    for (RECT* r : {&top, &left, &right, &bottom}) FillRect(mem, r, dark);
    DeleteObject(dark);
    // The clip change must not outlast this call, since in WM_PRINT the device context belongs to
    // the sender.
    const int saved = SaveDC(target);
    ExcludeClipRect(target, cr.left, cr.top, cr.right, cr.bottom);
    BitBlt(target, 0, 0, w, hgt, mem, 0, 0, SRCCOPY);
    RestoreDC(target, saved);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// Window procedure of every skinned menu. It changes size, frame and painting and leaves the rest
// to the procedure that attach saved, so the standard menu still keeps the items and draws them.
LRESULT CALLBACK SkinProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto it = g_skins->find(h);
    // Without an entry there is no saved procedure to call, so the default one has to do.
    if (it == g_skins->end()) return DefWindowProcA(h, m, wp, lp);
    Skin* s = it->second;
    switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            s->paints.push_back(ps.rcPaint);
            // The window prints its client area into the paint DC, so painting and printing share
            // the buffered path below. The clip set by BeginPaint limits the result to the invalid
            // part.
            SendMessageA(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CHECKVISIBLE | PRF_CLIENT);
            EndPaint(h, &ps);
            return 0;
        }
        // Claims that the background is erased. The WM_PRINTCLIENT case fills white in its own
        // buffer, so erasing here would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            // Makes room for the strip. WM_NCCALCSIZE takes the same 5 pixels away on the left, so
            // the items keep their width. Under SWP_NOSIZE the size is ignored and must be left
            // alone.
            if (!(pos->flags & SWP_NOSIZE)) pos->cx += 5;
            if (s->parent && !(pos->flags & SWP_NOMOVE)) {
                RECT pr;
                GetWindowRect(s->parent->wnd, &pr);
                // Only a submenu placed to the right of its parent's left edge is moved. One that
                // opens leftwards keeps the position it was given.
                if (pos->x > pr.left) {
                    RECT pc;
                    GetClientRect(s->parent->wnd, &pc);
                    POINT edge{pc.right, 0};
                    ClientToScreen(s->parent->wnd, &edge);
                    pos->x = edge.x;
                }
            }
            return CallWindowProcA(s->previous, h, m, wp, lp);
        }
        case WM_NCCALCSIZE: {
            LRESULT r = CallWindowProcA(s->previous, h, m, wp, lp);
            // With wParam set, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the
            // one to adjust; otherwise it is a plain RECT. The previous procedure has run by now,
            // so the 5 pixels come off the finished client area.
            RECT* rc = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
            rc->left += 5;
            return r;
        }
        // The previous procedure is not called, so the standard frame is never drawn under this
        // one.
        case WM_NCPAINT: {
            HDC dc = GetWindowDC(h);
            drawFrame(h, dc);
            ReleaseDC(h, dc);
            return 0;
        }
        case WM_PRINT: {
            // The standard print comes first, because it draws its own frame, which drawFrame then
            // covers.
            LRESULT r = CallWindowProcA(s->previous, h, m, wp, lp);
            drawFrame(h, reinterpret_cast<HDC>(wp));
            return r;
        }
        case WM_PRINTCLIENT: {
            RECT cr;
            GetClientRect(h, &cr);
            HDC target = reinterpret_cast<HDC>(wp);
            // The bitmap is made from the screen DC, because one made from a fresh memory DC would
            // be monochrome.
            HDC screen = GetDC(nullptr);
            HDC mem = CreateCompatibleDC(screen);
            HBITMAP bmp = CreateCompatibleBitmap(screen, cr.right, cr.bottom);
            ReleaseDC(nullptr, screen);
            HGDIOBJ old = SelectObject(mem, bmp);
            SetBkMode(mem, TRANSPARENT);
            SetBkColor(mem, 0xFFFFFF);
            HBRUSH white = CreateSolidBrush(0xFFFFFF);
            FillRect(mem, &cr, white);
            DeleteObject(white);
            // The previous procedure draws the items over the white fill in the buffer; with a
            // transparent background mode the white stays visible behind the text.
            CallWindowProcA(s->previous, h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), lp);
            BitBlt(target, 0, 0, cr.right, cr.bottom, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteObject(bmp);
            DeleteDC(mem);
            return 0;
        }
        case MN_SELECTITEM: {
            // Only the low 32 bits carry the index, so 0xFFFFFFFF in a 64-bit wParam is read as
            // -1.
            const int i = static_cast<int>(static_cast<int32_t>(wp));
            LRESULT r = 0;
            // Selecting the same index again does nothing: the previous procedure is not called
            // and 0 is returned.
            if (i != s->lastSel) {
                RECT area{};
                if (!s->menu || i == -2 || s->lastSel == -2) {
                    GetClientRect(h, &area);
                } else {
                    // Joins the rectangles of the new and the old item. Going from 2 to 3 gives
                    // the area of both; going from -1 to 3 gives item 3 alone, since a negative
                    // index has no rectangle.
                    for (int k : {i, s->lastSel}) {
                        RECT ir;
                        if (k >= 0 && GetMenuItemRect(h, s->menu, static_cast<UINT>(k), &ir)) {
                            POINT a{ir.left, ir.top}, b{ir.right, ir.bottom};
                            ScreenToClient(h, &a);
                            ScreenToClient(h, &b);
                            RECT c{a.x, a.y, b.x, b.y};
                            UnionRect(&area, &area, &c);
                        }
                    }
                }
                // Redrawing is off while the previous procedure moves the highlight, so it cannot
                // paint by itself. Only the area worked out above is invalidated afterwards, and
                // that must follow the switch back on.
                SendMessageA(h, WM_SETREDRAW, FALSE, 0);
                r = CallWindowProcA(s->previous, h, m, wp, lp);
                SendMessageA(h, WM_SETREDRAW, TRUE, 0);
                s->lastSel = i;
                InvalidateRect(h, &area, FALSE);
                // Later moves paint at once, which is why a test can count one WM_PAINT per move.
                // The first selection waits for the normal paint.
                if (!s->firstShow) UpdateWindow(h);
            }
            s->firstShow = false;
            return r;
        }
        default: return CallWindowProcA(s->previous, h, m, wp, lp);
    }
}

// Several messages can announce the same window, so a second call for it does nothing.
void attach(HWND h) {
    if (g_skins->count(h)) return;
    auto* s = new Skin;
    s->wnd = h;
    s->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinProc)));
    // If the procedure could not be replaced, the window stays as it was and nothing is recorded.
    if (!s->previous) {
        delete s;
        return;
    }
    g_last = s;
    // Runs before the skin enters the map, so parentOf searches only the windows attached earlier.
    // If no menu is pending, the skin stays without one until WM_INITMENUPOPUP arrives.
    giveMenu(s, g_pending);
    (*g_skins)[h] = s;
}

// Copies of the skins already removed, so a test can see after the menu loop that detaching took
// place.
std::vector<Skin> g_detached;

void detach(HWND h) {
    // Both are dropped before the lookup, even for a window with no skin, so g_last cannot keep
    // pointing to the skin deleted below.
    g_last = nullptr;
    g_pending = nullptr;
    auto it = g_skins->find(h);
    if (it == g_skins->end()) return;
    Skin* s = it->second;
    g_skins->erase(it);
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    g_detached.push_back(*s);
    delete s;
}

// Sees each sent message before its window does. Creating, showing and sizing a menu window attach
// a skin, hiding and destroying it detach one, and WM_INITMENUPOPUP supplies the menu.
LRESULT CALLBACK SkinHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && !g_inHook) {
        g_inHook = true;
        const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
        switch (c->message) {
            case WM_CREATE:
                if (menuskinIsMenuWindow(c->hwnd)) attach(c->hwnd);
                break;
            case WM_DESTROY:
            case WM_NCDESTROY:
                if (menuskinIsMenuWindow(c->hwnd)) detach(c->hwnd);
                break;
            case WM_SHOWWINDOW:
                if (menuskinIsMenuWindow(c->hwnd)) c->wParam ? attach(c->hwnd) : detach(c->hwnd);
                break;
            case WM_WINDOWPOSCHANGING:
                if (menuskinIsMenuWindow(c->hwnd)) {
                    const auto* pos = reinterpret_cast<const WINDOWPOS*>(c->lParam);
                    // Showing or hiding through SetWindowPos is caught here as well. Attaching
                    // before the window handles this message means that SkinProc already gets it
                    // and can widen the window.
                    if (pos->flags & SWP_SHOWWINDOW) attach(c->hwnd);
                    else if (pos->flags & SWP_HIDEWINDOW) detach(c->hwnd);
                }
                break;
            case MN_SIZEWINDOW:
                if (menuskinIsMenuWindow(c->hwnd) && c->wParam) attach(c->hwnd);
                break;
            case WM_INITMENUPOPUP:
                // A window is already waiting, so it gets the menu and the pairing is finished.
                // Otherwise the handle is kept for the window that attach sees next.
                if (g_last && !g_last->menu) {
                    giveMenu(g_last, reinterpret_cast<HMENU>(c->wParam));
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
    return CallNextHookEx(g_skinHook, code, wp, lp);
}

constexpr UINT kMenuskinStep = WM_APP + 9;
std::function<void()> g_step;

// Runs the stored step inside whatever message loop dispatches the posted message, here the one of
// TrackPopupMenu. The step is cleared before it is called, so it runs once and may store another.
LRESULT CALLBACK MenuskinOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kMenuskinStep && g_step) {
        auto f = g_step;
        g_step = nullptr;
        f();
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

// Records, from its own hook, the first menu window of each TrackPopupMenu.
std::vector<HWND> g_menus;
std::function<void()> g_onSubPaint;  // the first paint of a sub-menu
LRESULT CALLBACK WatchHook(int code, WPARAM wp, LPARAM lp) {
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && c->message == WM_NCCREATE && menuskinIsMenuWindow(c->hwnd)) g_menus.push_back(c->hwnd);
    // The second recorded window is the submenu. Its callback is taken out before the call, so
    // later paints do not repeat it.
    if (code == HC_ACTION && c->message == WM_PAINT && g_menus.size() == 2 && c->hwnd == g_menus[1] && g_onSubPaint) {
        auto f = g_onSubPaint;
        g_onSubPaint = nullptr;
        f();
    }
    return CallNextHookEx(g_watchHook, code, wp, lp);
}

class MenuSkin : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::registerTestClass("SkinOwner", MenuskinOwnerProc, CS_DBLCLKS);
        owner = CreateWindowExA(0, "SkinOwner", "o", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        plat::test::pumpUntilIdle();
        g_skins = new std::map<HWND, Skin*>;
        g_detached.clear();
        g_menus.clear();
        // Installed before the skin hook. The newest hook runs first, so by the time WatchHook
        // sees a message SkinHook has already dealt with it.
        watch = g_watchHook = SetWindowsHookExA(WH_CALLWNDPROC, WatchHook, nullptr, GetCurrentThreadId());
        menu = CreatePopupMenu();
        sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 31, "sub one");
        for (int i = 0; i < 5; ++i) {
            const std::string t = "item " + std::to_string(i);
            AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(10 + i), t.c_str());
        }
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "more");
        // One test makes the two colours equal, so each test starts by setting them again.
        g_dark = 0x88600D;
        g_light = 0xD0C09F;
    }
    void TearDown() override {
        // The hooks go before the map is deleted, because SkinHook uses g_skins without checking
        // it.
        if (skin) UnhookWindowsHookEx(skin);
        UnhookWindowsHookEx(watch);
        // Deletes the skins of windows that were never detached.
        for (auto& [w, s] : *g_skins) delete s;
        delete g_skins;
        g_skins = nullptr;
        g_step = nullptr;
        g_onSubPaint = nullptr;
        DestroyMenu(menu);
        DestroyWindow(owner);
        plat::test::pumpUntilIdle();
    }
    // Kept out of SetUp so that a test can measure an unskinned menu first.
    void installSkin() { skin = g_skinHook = SetWindowsHookExA(WH_CALLWNDPROC, SkinHook, nullptr, GetCurrentThreadId()); }
    // Opens the menu; `inside` runs in the loop once the menu is on screen.
    void open(std::function<void(HWND)> inside) {
        g_menus.clear();
        g_step = [inside] {
            inside(g_menus.front());
            plat::test::key(VK_ESCAPE);
            plat::test::key(VK_ESCAPE);
        };
        // Posted before the menu opens because TrackPopupMenu does not return until the menu
        // closes. Its own loop delivers the message, and the step then works on the open menu and
        // sends the Escapes that end it.
        PostMessageA(owner, kMenuskinStep, 0, 0);
        TrackPopupMenu(menu, TPM_RETURNCMD, 120, 120, 0, owner, nullptr);
    }
    HWND owner = nullptr;
    HHOOK skin = nullptr, watch = nullptr;
    HMENU menu = nullptr, sub = nullptr;
};

TEST_F(MenuSkin, FrameIsWiderWhiteWithADarkBorderAndAGradientStrip) {
    int plainWidth = 0;
    // The unskinned width, measured before the hook is installed, is the base for the 5 extra
    // pixels.
    open([&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        plainWidth = r.right - r.left;
    });
    installSkin();
    plat::test::Image img;
    int skinnedWidth = 0;
    open([&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        skinnedWidth = r.right - r.left;
        img = plat::test::screenshot(w, true);
    });
    EXPECT_EQ(skinnedWidth, plainWidth + 5);
    ASSERT_EQ(img.width, skinnedWidth);
    const int h = img.height;
    EXPECT_EQ(plat::test::pixel(img, 0, h / 2), g_dark);
    EXPECT_EQ(plat::test::pixel(img, img.width - 1, h / 2), g_dark);
    EXPECT_EQ(plat::test::pixel(img, img.width / 2, 0), g_dark);
    EXPECT_EQ(plat::test::pixel(img, img.width / 2, h - 1), g_dark);
    // The border is one pixel and the strip starts at 3, so (1, 1) is in the white between them,
    // while (8, 1) lies above the strip's right end.
    EXPECT_EQ(plat::test::pixel(img, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(plat::test::pixel(img, img.width - 2, h / 2), 0xFFFFFFu);
    EXPECT_EQ(plat::test::pixel(img, 8, 1), 0xFFFFFFu);
    // The strip (3, 3, 8, h - 3) runs from dark at the top to light at the bottom.
    const COLORREF top = plat::test::pixel(img, 5, 3), bottom = plat::test::pixel(img, 5, h - 4);
    EXPECT_EQ(top, g_dark);
    // Row h - 4 is the last one of the strip, a step short of the full light colour, hence the
    // tolerance of 4.
    EXPECT_NEAR(GetRValue(bottom), GetRValue(g_light), 4);
    EXPECT_NEAR(GetBValue(bottom), GetBValue(g_light), 4);
    // Red goes from 0x0D to 0x9F, so no row may have less red than the row above it.
    for (int y = 4; y < h - 3; ++y)
        ASSERT_GE(GetRValue(plat::test::pixel(img, 5, y)), GetRValue(plat::test::pixel(img, 5, y - 1))) << y;
    EXPECT_EQ(plat::test::pixel(img, 5, h / 2), plat::test::pixel(img, 7, h / 2)) << "rows are one colour";

    // Equal colours: a solid strip.
    g_light = g_dark;
    open([&](HWND w) { img = plat::test::screenshot(w, true); });
    for (int y = 3; y < img.height - 3; ++y) ASSERT_EQ(plat::test::pixel(img, 4, y), g_dark) << y;
}

TEST_F(MenuSkin, HighlightMovesRepaintOnlyTheItemsThatChanged) {
    installSkin();
    std::vector<RECT> afterMove, afterSame;
    RECT union23{};
    open([&](HWND w) {
        Skin* s = (*g_skins)[w];
        ASSERT_TRUE(s);
        ASSERT_EQ(s->menu, menu) << "the hook paired the window with its menu";
        // Selects item 2 and paints it, so that no invalid area is left over and the skin is past
        // its first selection. The move to 3 must then cause one paint covering just items 2 and
        // 3.
        SendMessageA(w, MN_SELECTITEM, 2, 0);
        UpdateWindow(w);
        for (int k : {2, 3}) {
            RECT ir;
            GetMenuItemRect(w, menu, static_cast<UINT>(k), &ir);
            POINT a{ir.left, ir.top}, b{ir.right, ir.bottom};
            ScreenToClient(w, &a);
            ScreenToClient(w, &b);
            RECT c{a.x, a.y, b.x, b.y};
            UnionRect(&union23, &union23, &c);
        }
        s->paints.clear();
        SendMessageA(w, MN_SELECTITEM, 3, 0);
        afterMove = s->paints;
        s->paints.clear();
        SendMessageA(w, MN_SELECTITEM, 3, 0);
        // Forces out any pending paint, so an empty list really means that nothing was
        // invalidated.
        UpdateWindow(w);
        afterSame = s->paints;
    });
    ASSERT_EQ(afterMove.size(), 1u);
    EXPECT_TRUE(EqualRect(&afterMove[0], &union23))
        << afterMove[0].left << "," << afterMove[0].top << "," << afterMove[0].right << "," << afterMove[0].bottom;
    EXPECT_TRUE(afterSame.empty()) << "the same index again repaints nothing";
}

TEST_F(MenuSkin, SubMenuOpeningRightwardsStartsAtTheParentClientEdge) {
    installSkin();
    RECT subRect{};
    int parentClientRight = 0;
    g_menus.clear();
    // The captures by reference stay valid because TrackPopupMenu below returns only after both
    // steps have run.
    g_step = [&] {
        HWND parent = g_menus.front();
        RECT pc;
        GetClientRect(parent, &pc);
        POINT edge{pc.right, 0};
        ClientToScreen(parent, &edge);
        parentClientRight = edge.x;
        // Down to "more" and Right opens the sub-menu; the next step looks at it.
        for (int i = 0; i < 6; ++i) plat::test::key(VK_DOWN);
        plat::test::key(VK_RIGHT);
        g_onSubPaint = [&] {
            GetWindowRect(g_menus[1], &subRect);
            for (int i = 0; i < 3; ++i) plat::test::key(VK_ESCAPE);
        };
    };
    PostMessageA(owner, kMenuskinStep, 0, 0);
    TrackPopupMenu(menu, TPM_RETURNCMD, 120, 120, 0, owner, nullptr);
    ASSERT_EQ(g_menus.size(), 2u);
    EXPECT_EQ(subRect.left, parentClientRight);
    ASSERT_FALSE(g_detached.empty());
}

}  // namespace

namespace {

// The skin hook is one of several WH_CALLWNDPROC hooks of the thread; a hook that passes no
// handle to CallNextHookEx (Windows ignores it) still hands each message on.
int g_olderSaw = 0, g_newerSaw = 0;
LRESULT CALLBACK OlderHook(int code, WPARAM wp, LPARAM lp) {
    // A private message that only this test sends, so other traffic on the thread does not change
    // the counts.
    if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lp)->message == WM_USER + 77) ++g_olderSaw;
    return CallNextHookEx(nullptr, code, wp, lp);
}
LRESULT CALLBACK NewerHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lp)->message == WM_USER + 77) ++g_newerSaw;
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(HookChain, NextHookRunsWhenTheHandleIsNotGiven) {
    plat::test::registerTestClass("SkinOwner", MenuskinOwnerProc, CS_DBLCLKS);
    HWND w = CreateWindowExA(0, "SkinOwner", "o", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HHOOK older = SetWindowsHookExA(WH_CALLWNDPROC, OlderHook, nullptr, GetCurrentThreadId());
    HHOOK newer = SetWindowsHookExA(WH_CALLWNDPROC, NewerHook, nullptr, GetCurrentThreadId());
    g_olderSaw = g_newerSaw = 0;
    SendMessageA(w, WM_USER + 77, 0, 0);
    // The newer hook is called first and the older one only if it is passed on, so a count of 1 in
    // both shows that the chain works with a null handle.
    EXPECT_EQ(g_newerSaw, 1);
    EXPECT_EQ(g_olderSaw, 1);
    UnhookWindowsHookEx(newer);
    UnhookWindowsHookEx(older);
    DestroyWindow(w);
}

}  // namespace
