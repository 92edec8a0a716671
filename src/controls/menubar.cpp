/*
 * Paints a combined title and menu bar and turns mouse input on it into menu commands, window
 * commands and window moves. CalcItemRects measures the visible top-level items, and painting and
 * hit testing both rely on those rectangles, which are indexed by visible position and not by menu
 * index. A click on an item goes through openItem, which fills a pop-up, waits for a choice and
 * runs it by id. The free functions share a table that remembers which item each id stood for, so
 * filling and clicking must use the same parent and starting id.
 */
#include "controls/menubar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "charts/draw/drawroutines.h"
#include "public/configure.h"

// The caption is drawn with the chart drawing routines' smooth text when the program links them
// (the charts always do); the control set does not depend on them, so the reference is weak and
// plain TextOutA stands in without them.
extern win::BOOL TextOutSmooth(win::HDC dc, int x, int y, const char* text, int length) __attribute__((weak));
#include "public/gbktext.h"

using namespace win;

namespace {

constexpr int kFileDefUi = 6;
constexpr int kFileUserSetting = 7;

// What the last FillPopupMenu of each parent numbered: id -> item.
std::map<vcl::TMenuItem*, std::map<int, vcl::TMenuItem*>>& shownIds() {
    // One record per parent, keyed by its address. The next fill replaces it and a click takes it
    // out; a pop-up dismissed without a choice leaves it until then.
    static std::map<vcl::TMenuItem*, std::map<int, vcl::TMenuItem*>> table;
    return table;
}

void copyCut(char* out, size_t size, const vcl::String& text) { GbkCopyTruncated(out, size, text.c_str()); }

// Numbers children before the item that holds them. Starting at 1, the items A, B (with B1 and B2)
// and C get A = 1, B1 = 2, B2 = 3, B = 4, C = 5, and 6 is returned. walk and countIds must keep
// this same order and skip the same hidden items, or ids would point at other items.
int fill(HMENU popup, vcl::TMenuItem* parent, int id, std::map<int, vcl::TMenuItem*>& ids) {
    for (int i = 0; i < parent->Count(); ++i) {
        vcl::TMenuItem* child = parent->Items(i);
        if (!child || !child->Visible()) continue;
        HMENU sub = nullptr;
        if (child->Count() > 0) {
            // The handler runs before the children are read, so items it adds, hides or renames
            // show up correctly in the sub-menu.
            if (child->OnClick) child->OnClick(child);
            sub = CreatePopupMenu();
            id = fill(sub, child, id, ids);
        }
        char text[128];
        copyCut(text, sizeof text, child->Caption());
        MENUITEMINFOA mi{};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING | MIIM_FTYPE;
        mi.fType = (child->IsLine() ? MFT_SEPARATOR : 0) | (child->Break() == vcl::mbBarBreak ? MFT_MENUBARBREAK : 0) |
                   (child->RadioItem() ? MFT_RADIOCHECK : 0);
        mi.fState = (child->Checked() ? MFS_CHECKED : 0) | (child->Default() ? MFS_DEFAULT : 0) |
                    (child->Enabled() ? 0 : (MFS_DISABLED | MFS_GRAYED));
        mi.wID = static_cast<UINT>(id);
        // Attaching the sub-menu makes it part of popup, so destroying the top menu destroys it
        // too.
        mi.hSubMenu = sub;
        mi.dwItemData = static_cast<ULONG_PTR>(child->Tag);
        mi.dwTypeData = text;
        mi.cch = static_cast<UINT>(std::strlen(text));
        InsertMenuItemA(popup, static_cast<UINT>(id), FALSE, &mi);
        ids[id] = child;
        ++id;
    }
    return id;
}

// True when item is reached from parent through visible children only.
bool visibleBelow(vcl::TMenuItem* parent, vcl::TMenuItem* item) {
    for (int i = 0; i < parent->Count(); ++i) {
        vcl::TMenuItem* child = parent->Items(i);
        if (!child || !child->Visible()) continue;
        if (child == item || visibleBelow(child, item)) return true;
    }
    return false;
}

// Repeats the numbering of fill without a record and runs the item whose number equals id. A
// result of 0 means the item was found, so numbering has to start above 0 for a real count not to
// be taken for it.
int walk(vcl::TMenuItem* parent, int id, int next) {
    for (int i = 0; i < parent->Count(); ++i) {
        vcl::TMenuItem* child = parent->Items(i);
        if (!child || !child->Visible()) continue;
        if (child->Count() > 0) {
            next = walk(child, id, next);
            // Unwinds every level at once after a hit, so that no later item is numbered or run.
            if (next == 0) return 0;
        }
        if (next == id) {
            if (child->OnClick) child->OnClick(child);
            return 0;
        }
        ++next;
    }
    return next;
}

// The next id after the visible tree, numbered as fill numbers it.
int countIds(vcl::TMenuItem* parent, int next) {
    for (int i = 0; i < parent->Count(); ++i) {
        vcl::TMenuItem* child = parent->Items(i);
        if (!child || !child->Visible()) continue;
        if (child->Count() > 0) next = countIds(child, next);
        ++next;
    }
    return next;
}

// Per channel: l - trunc((l - r) * t).
COLORREF blend(COLORREF l, COLORREF r, double t) {
    // Truncation keeps the result on the left colour's side: from 200 to 100 at t = 0.255 the step
    // 25.5 becomes 25, giving 175. At t = 1 the right colour comes out exactly.
    auto ch = [t](int a, int b) { return static_cast<BYTE>(a - static_cast<int>((a - b) * t)); };
    return RGB(ch(GetRValue(l), GetRValue(r)), ch(GetGValue(l), GetGValue(r)), ch(GetBValue(l), GetBValue(r)));
}

SIZE bitmapSize(HBITMAP b) {
    // A missing picture counts as 0 by 0, so it takes no room in the layout and drawBitmap skips
    // it.
    BITMAP bm{};
    if (!b || !GetObjectA(b, sizeof bm, &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void drawBitmap(HDC dc, HBITMAP b, int x, int y, SIZE size) {
    if (!b || size.cx <= 0 || size.cy <= 0) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, b);
    BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCCOPY);
    // The picture belongs to the skin loader and is used again, so it is taken out of the
    // temporary DC before that DC is deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
}

}  // namespace

int FillPopupMenu(HMENU popup, vcl::TMenuItem* parent, int id) {
    if (!parent) return id;
    std::map<int, vcl::TMenuItem*> ids;
    const int next = fill(popup, parent, id, ids);
    shownIds()[parent] = std::move(ids);
    return next;
}

int ClickMenuItemById(vcl::TMenuItem* parent, int id, int next) {
    if (!parent) return next;
    auto& table = shownIds();
    auto shown = table.find(parent);
    // With no recorded fill for this parent, the id is resolved against the tree as it stands now.
    if (shown == table.end()) return walk(parent, id, next);
    // The record is moved out and erased before a handler runs, because that handler may itself
    // fill or click a menu and change the table.
    std::map<int, vcl::TMenuItem*> ids = std::move(shown->second);
    table.erase(shown);
    auto it = ids.find(id);
    // Handlers run inside the menu loop may have hidden, moved or freed items: the recorded
    // item is used only once it is found again among the visible children (compared by
    // address, never read before).
    if (it != ids.end() && visibleBelow(parent, it->second)) {
        vcl::TMenuItem* item = it->second;
        if (item->OnClick) item->OnClick(item);
        return 0;
    }
    // Nothing ran, so the next free id is returned; a caller can pass it on as next when it tries
    // another parent.
    return countIds(parent, next);
}

EMenuBar::EMenuBar(vcl::TMainMenu* m) : menu(m), rects(32) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    CurrentSkinLayout = cfg->GetInt(kFileDefUi, "UI", "Layout", 1);
    CurrentSkin = cfg->GetInt(kFileDefUi, "UI", "Skin", 1);
    char path[MAX_PATH];
    SkinFilePath(path, sizeof path, "skin.ini");
    // Without a skin.ini to read, the configured layout and skin are both replaced by 0.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) CurrentSkinLayout = CurrentSkin = 0;
    rects.SetSize(0);
}

EMenuBar::~EMenuBar() {
    if (cache) DeleteObject(cache);
    cache = nullptr;
    if (window) Destroy();
}

HWND EMenuBar::mainWindow() const {
    HWND parent = window ? GetParent(window) : nullptr;
    return parent ? GetParent(parent) : nullptr;
}

void EMenuBar::post(UINT message, WPARAM wParam) {
    HWND main = mainWindow();
    // Posting lets the mouse handler return before the main window closes, resizes or reacts in
    // some other way.
    if (main) PostMessageA(main, message, wParam, 0);
}

// Counts the items that end left of the right end picture. Rectangles run from left to right, so
// the counted ones are the first shownCount. With width 800 and a picture 200 wide the limit is
// 600, and items ending at 300, 500 and 650 give 2.
void EMenuBar::recountShown() {
    const int limit = width - bitmapSize(skin.rightEnd).cx;
    shownCount = 0;
    for (int i = 0; i < rects.GetSize(); ++i)
        if (rects[i].right < limit) ++shownCount;
}

// Lays out the visible items side by side using the current skin font and height, so both must be
// set first. It has to run again when items are shown, hidden or renamed, since the rectangles
// hold only positions.
void EMenuBar::CalcItemRects() {
    hotItem = -1;
    char ini[MAX_PATH];
    SkinFilePath(ini, sizeof ini, "skin.ini");
    const int margin = static_cast<int>(GetPrivateProfileIntA("UI", "MenuBarMargin", 0, ini));
    vcl::TMenuItem* items = menu ? menu->Items() : nullptr;
    const int total = items ? items->Count() : 0;
    // The array is sized for all items first, and the size SetSize returns bounds the loop; it is
    // cut to the visible count afterwards.
    const int room = rects.SetSize(total);
    HDC screen = win::GetDC(nullptr);
    // Same font settings as in OnPaint, so the measured widths fit the text drawn there.
    HFONT font = CreateFontA(skin.fontSize, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, skin.fontName);
    HGDIOBJ old = SelectObject(screen, font);
    int x = margin, n = 0;
    for (int i = 0; i < total && n < room; ++i) {
        vcl::TMenuItem* item = items->Items(i);
        if (!item || !item->Visible()) continue;
        char text[256];
        copyCut(text, sizeof text, item->Caption());
        RECT m{0, 0, 0, 0};
        DrawTextA(screen, text, -1, &m, DT_CALCRECT | DT_SINGLELINE);
        // Each item is its text plus 24 pixels: with margin 10 and a text 36 wide the first spans
        // 10 to 70, and the next starts at 70.
        rects[n] = RECT{x, 2, x + (m.right - m.left) + 24, height - 2};
        x = rects[n].right;
        ++n;
    }
    SelectObject(screen, old);
    DeleteObject(font);
    win::ReleaseDC(nullptr, screen);
    rects.SetSize(n);
    recountShown();
}

void EMenuBar::SetCaption(const char* text) {
    GbkCopyTruncated(caption, sizeof caption, text ? text : "");
    if (window) Redraw();
}

// Item widths depend on the text alone, so a resize changes just their top and bottom, and then
// how many fit.
void EMenuBar::OnSize(int w, int h) {
    width = w;
    height = h;
    for (int i = 0; i < rects.GetSize(); ++i) {
        rects[i].top = 2;
        rects[i].bottom = h - 2;
    }
    recountShown();
}

// Returns a position among the visible items, or -1. Right and bottom edges are excluded, so a
// point on a shared border belongs to the item on its right.
int EMenuBar::HitTest(int x, int y) const {
    for (int i = 0; i < shownCount && i < rects.GetSize(); ++i) {
        const RECT& r = rects[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

int EMenuBar::ItemIndexAt(int x, int y) const {
    const int shown = HitTest(x, y);
    if (shown < 0 || !menu) return -1;
    vcl::TMenuItem* items = menu->Items();
    for (int i = 0, v = 0; i < items->Count(); ++i) {
        vcl::TMenuItem* item = items->Items(i);
        if (!item || !item->Visible()) continue;
        // Turns the visible position into a menu index: if the second of three items is hidden,
        // position 1 gives index 2.
        if (v++ == shown) return i;
    }
    return -1;
}

// Renders the end pictures and the gradient into a cached bitmap, and does nothing while the size
// is unchanged. The bitmap's capacity only grows between resets: after 800 by 30, a width of 600
// is redrawn in the same bitmap, while 900 needs a new one.
void EMenuBar::renderBackground(HDC target) {
    const int W = width, H = height;
    if (W == cachedWidth && H == cachedHeight && cache) return;
    if (!cache || W > cacheCapWidth || H > cacheCapHeight) {
        if (cache) DeleteObject(cache);
        cacheCapWidth = std::max(cacheCapWidth, W);
        cacheCapHeight = std::max(cacheCapHeight, H);
        cache = CreateCompatibleBitmap(target, std::max(cacheCapWidth, 1), std::max(cacheCapHeight, 1));
    }
    cachedWidth = W;
    cachedHeight = H;
    if (!cache) return;
    HDC mem = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(mem, cache);
    const SIZE left = bitmapSize(skin.leftEnd), right = bitmapSize(skin.rightEnd);
    drawBitmap(mem, skin.leftEnd, 0, 0, left);
    drawBitmap(mem, skin.rightEnd, W - right.cx, 0, right);
    // xl is the last column of the left picture and xr the first of the right one. Both pictures
    // must already be drawn, as each row's end colours are read back from them. With a left
    // picture 100 wide, a right one 200 wide and W = 800, xl = 99, xr = 600 and the denominator is
    // 499, so t runs from 0 at x = 100 to 1 at x = 599.
    const int xl = left.cx - 1, xr = W - right.cx;
    const int denominator = xr - xl - 2;
    for (int y = 0; y < left.cy; ++y) {
        const COLORREF l = GetPixel(mem, xl, y), r = GetPixel(mem, xr, y);
        for (int x = xl + 1; x <= xr - 1; ++x) {
            // A gap of one pixel or less has no span to interpolate over: the left colour.
            const double t = denominator > 0 ? static_cast<double>(x - xl - 1) / denominator : 0.0;
            SetPixelV(mem, x, y, blend(l, r, t));
        }
    }
    SelectObject(mem, old);
    DeleteDC(mem);
}

void EMenuBar::OnPaint(HDC dc) {
    const int W = width, H = height;
    renderBackground(dc);
    if (cache) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, cache);
        BitBlt(dc, 0, 0, W, H, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    const SIZE sn = bitmapSize(skin.minimise), sx = bitmapSize(skin.maximise), sc = bitmapSize(skin.close);
    const SIZE right = bitmapSize(skin.rightEnd);
    // The buttons are packed from the right with a margin of 2. At W = 800 and 20 pixels each they
    // start at 738, 758 and 778. OnLButtonDown repeats this arithmetic, so the two must change
    // together.
    drawBitmap(dc, skin.minimise, W - 2 - sn.cx - sx.cx - sc.cx, (H - sn.cy) >> 1, sn);
    HWND main = mainWindow();
    drawBitmap(dc, main && IsZoomed(main) ? skin.restore : skin.maximise, W - 2 - sx.cx - sc.cx, (H - sx.cy) >> 1, sx);
    drawBitmap(dc, skin.close, W - 2 - sc.cx, (H - sc.cy) >> 1, sc);

    HFONT font = CreateFontA(skin.fontSize, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, skin.fontName);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    vcl::TMenuItem* items = menu ? menu->Items() : nullptr;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    int lastRight = rects.GetSize() > 0 ? rects[0].right : 0;
    for (int i = 0, v = 0, shown = 0; items && i < items->Count() && shown < shownCount; ++i) {
        vcl::TMenuItem* item = items->Items(i);
        if (!item || !item->Visible()) continue;
        const int index = v++;
        // The menu may have gained visible items since the last CalcItemRects; those have no
        // rectangle yet and are not drawn.
        if (index >= rects.GetSize()) break;
        ++shown;
        const RECT& r = rects[index];
        if (index == hotItem) {
            HBRUSH b = CreateSolidBrush(skin.hotBackground);
            HPEN p = CreatePen(PS_SOLID, 1, skin.ctrlBorder);
            HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
            RoundRect(dc, r.left, r.top, r.right, r.bottom, 5, 5);
            // The old brush and pen go back first, because a GDI object should not be deleted
            // while selected.
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(b);
            DeleteObject(p);
        }
        char text[128];
        copyCut(text, sizeof text, item->Caption());
        const bool highlighted = cfg->IsInStringList(kFileUserSetting, "Parameter", "HighlightMenu", "特色功能", text, ",", true);
        SetTextColor(dc, highlighted ? skin.highlightText : index == hotItem ? skin.ctrlBorder : skin.menuText);
        RECT t = r;
        t.top += 1;
        // In a tall bar the text is centred in the upper part: a height of 35 becomes 27, which
        // lifts the caption.
        if (t.bottom - t.top >= 32) t.bottom = t.top + (t.bottom - t.top) * 7 / 9;
        DrawTextA(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        lastRight = r.right;
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    DeleteObject(font);

    if (caption[0]) {
        HFONT cf = CreateFontA(skin.captionFontSize, 0, 0, 0, (skin.captionFontStyle & 1) ? 700 : 400,
                               (skin.captionFontStyle & 2) ? 1 : 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, skin.captionFontName);
        HGDIOBJ oc = SelectObject(dc, cf);
        SIZE cs{};
        const int len = static_cast<int>(std::strlen(caption));
        GetTextExtentPoint32A(dc, caption, len, &cs);
        const int space = W - right.cx - lastRight;
        // The caption is drawn only when it fits whole between the last item and the right end
        // picture. With 300 free pixels from x = 300 and a text 100 wide it starts at 400.
        if (space >= cs.cx) {
            const int mode = SetBkMode(dc, TRANSPARENT);
            const COLORREF oldColor = SetTextColor(dc, skin.captionText);
            const int cx = lastRight + ((space - cs.cx) >> 1), cy = (H - cs.cy) >> 1;
            // A weak function that was not linked has a null address, so it is tested before the
            // call.
            if (&TextOutSmooth != nullptr) TextOutSmooth(dc, cx, cy, caption, len);
            else TextOutA(dc, cx, cy, caption, len);
            SetTextColor(dc, oldColor);
            SetBkMode(dc, mode);
        }
        SelectObject(dc, oc);
        DeleteObject(cf);
    }
}

// Keeps the item highlighted while its pop-up is open, then runs the chosen command. hit must be a
// valid index from HitTest.
void EMenuBar::openItem(int hit) {
    hotItem = hit;
    Redraw();
    // A copy, so the pop-up still opens under the clicked item if the handler below recalculates
    // the rectangles.
    const RECT r = rects[hit];
    vcl::TMenuItem* item = menu ? menu->Items()->Items(ItemIndexAt(r.left, r.top)) : nullptr;
    if (!item) {
        hotItem = -1;
        Redraw();
        return;
    }
    // Gives the handler a chance to update the sub-items before they are copied into the pop-up.
    if (item->OnClick) item->OnClick(item);
    HMENU popup = CreatePopupMenu();
    FillPopupMenu(popup, item, 1);
    POINT p{r.left, r.bottom};
    ClientToScreen(window, &p);
    // TPM_RETURNCMD makes the call wait and return the chosen id, or 0 when the menu is dismissed.
    const int id = TrackPopupMenu(popup, TPM_RETURNCMD, p.x, p.y, 0, window, nullptr);
    DestroyMenu(popup);
    hotItem = -1;
    Redraw();
    // The menu loop may have changed the menu tree: the item is looked up again.
    if (id > 0 && menu && visibleBelow(menu->Items(), item)) ClickMenuItemById(item, id, 1);
}

// Checks the zones from the item area to the buttons and then the picture's own areas, so each
// test relies on the earlier ones having returned. Everything left of the right end picture, plus
// its first 6 pixels, opens an item or starts a drag.
void EMenuBar::OnLButtonDown(int x, int y) {
    const int W = width;
    const int wR = bitmapSize(skin.rightEnd).cx, wN = bitmapSize(skin.minimise).cx,
              wX = bitmapSize(skin.maximise).cx, wC = bitmapSize(skin.close).cx;
    if (x < W - wR + 6) {
        const int hit = HitTest(x, y);
        if (hit >= 0) {
            openItem(hit);
        } else {
            // Capture keeps mouse moves coming when the pointer leaves the bar during a drag. The
            // grab point is stored in client coordinates for OnMouseMove.
            SetCapture(window);
            dragX = x;
            dragY = y;
        }
        return;
    }
    HWND main = mainWindow();
    if (x >= W - 2 - wC) {
        if (y < 16) post(WM_SYSCOMMAND, SC_CLOSE);
        return;
    }
    if (x >= W - 2 - wX - wC) {
        if (y < 16) post(WM_SYSCOMMAND, main && IsZoomed(main) ? SC_RESTORE : SC_MAXIMIZE);
        return;
    }
    if (x >= W - 2 - wN - wX - wC) {
        if (y < 16) post(WM_SYSCOMMAND, SC_MINIMIZE);
        return;
    }
    // d is the offset into the right end picture. With W = 800 and a picture 300 wide, x from 506
    // to 578 posts 1 and x from 583 to 655 posts 0; the gap between them does nothing.
    const int d = x - (W - wR);
    if (d >= 83 && d < 156) post(WM_USER + 1507, 0);
    else if (d < 79) post(WM_USER + 1507, 1);
}

void EMenuBar::OnLButtonUp() {
    if (GetCapture() == window) ReleaseCapture();
}

void EMenuBar::OnLButtonDblClk(int x, int y) {
    const int wR = bitmapSize(skin.rightEnd).cx;
    // The left corner closes the window, as a system menu icon does, and is tested before the
    // maximise area that also covers it.
    if (x >= 1 && x < 20 && y >= 1 && y < height) {
        post(WM_SYSCOMMAND, SC_CLOSE);
        return;
    }
    if (x < width - wR + 7 && HitTest(x, y) < 0) {
        HWND main = mainWindow();
        post(WM_SYSCOMMAND, main && IsZoomed(main) ? SC_RESTORE : SC_MAXIMIZE);
    }
}

void EMenuBar::OnMouseMove(int x, int y, WPARAM keys) {
    // A leave request works once, so it is armed on the first move and again after OnMouseLeave
    // clears the flag.
    if (!leaveArmed) {
        leaveArmed = 1;
        TRACKMOUSEEVENT t{};
        t.cbSize = sizeof t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = window;
        t.dwHoverTime = HOVER_DEFAULT;
        TrackMouseEvent(&t);
    }
    const int h = HitTest(x, y);
    if (h != hotItem) {
        // Only the item losing the highlight and the one gaining it are repainted.
        if (hotItem >= 0 && hotItem < rects.GetSize()) InvalidateRect(window, &rects[hotItem], FALSE);
        hotItem = h;
        if (h >= 0) InvalidateRect(window, &rects[h], FALSE);
        UpdateWindow(window);
    }
    HWND main = mainWindow();
    if ((keys & MK_LBUTTON) && GetCapture() == window && main && !IsZoomed(main)) {
        RECT wr{};
        GetWindowRect(main, &wr);
        // The bar moves along with the main window, so x - dragX is the step still to make:
        // grabbed at 50 and now at 57, the window moves by 7 and the pointer is over 50 again.
        SetWindowPos(main, nullptr, wr.left + x - dragX, wr.top + y - dragY, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    }
}

void EMenuBar::OnMouseLeave() {
    if (leaveArmed) leaveArmed = 0;
    if (hotItem >= 0) {
        if (hotItem < rects.GetSize()) InvalidateRect(window, &rects[hotItem], FALSE);
        hotItem = -1;
        UpdateWindow(window);
    }
}

LRESULT EMenuBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Coordinates are signed: under capture the pointer can be left of or above the bar, and
    // 0xFFFB must read as -5.
    const int x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
    switch (message) {
        case WM_SIZE:
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            OnPaint(dc);
            EndPaint(window, &ps);
            return 0;
        }
        // Reports the background as erased, since OnPaint draws it from the cache; erasing first
        // would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: OnMouseMove(x, y, wParam); return 0;
        case WM_LBUTTONDOWN: OnLButtonDown(x, y); return 0;
        case WM_LBUTTONUP: OnLButtonUp(); return 0;
        case WM_LBUTTONDBLCLK: OnLButtonDblClk(x, y); return 0;
        case WM_RBUTTONDOWN:
        // Right clicks end here, so the default handling raises no context menu message for them.
        case WM_RBUTTONUP: return 0;
        case WM_MOUSELEAVE: OnMouseLeave(); return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
