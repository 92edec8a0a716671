// Shared helpers of the standard controls and the installer that registers the classes, the
// non-client additions (menu bar, window scroll bars) and the message-box window.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "controls/controls_internal.h"
#include "user/wm_internal.h"
#include "win/crt.h"

using namespace win;

namespace plat::ctl {

// Gives the window classes of the controls their common ground and ties them to the window
// manager. Static initialisation runs the installer, which registers the classes and then fills
// the non-client hooks and sets up the message box and common dialogs. A class registered here
// reserves one pointer-sized extra slot, where a control can keep its state. The other helpers
// serve the class procedures: they talk to the parent, step through double-byte text, repaint
// after a font or colour change and turn scroll codes into positions.
void registerControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor, HBRUSH background) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kExtraBytes;
    wc.hCursor = LoadCursorA(nullptr, cursor ? cursor : IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

int ctlId(HWND h) { return static_cast<int>(GetWindowLongPtrA(h, GWLP_ID)); }

void notifyParent(HWND h, WORD code) {
    HWND p = GetParent(h);
    if (!p) return;
    // The id shares wParam with the code, so it is cut to 16 bits: an id of -1 arrives as 0xFFFF.
    SendMessageA(p, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(ctlId(h)) & 0xFFFF, code),
                 reinterpret_cast<LPARAM>(h));
}

HBRUSH ctlColor(HWND h, UINT msg, HDC dc) {
    const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    // The defaults go into dc before the parent is asked, so colours the parent sets there win.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    if (HWND p = GetParent(h)) {
        LRESULT r = SendMessageA(p, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
        if (r) return reinterpret_cast<HBRUSH>(r);
    }
    // This brush belongs to the system, so callers must not delete what they get from here.
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

HFONT guiFont() { return reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// For "A" followed by the bytes C8 D5, pos 3 gives 1. The cost grows with pos, since the walk
// restarts at 0.
size_t prevChar(const std::string& s, size_t pos) {
    if (pos == 0) return 0;
    // Walk from the start: a trail byte may look like a lead byte.
    size_t i = 0, last = 0;
    while (i < pos) {
        last = i;
        i = nextChar(s, i);
    }
    return last;
}

size_t nextChar(const std::string& s, size_t pos) {
    if (pos >= s.size()) return s.size();
    // A lead byte at the very end counts as one byte, so the result stays within s.size().
    if (isLead(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size()) return pos + 2;
    return pos + 1;
}

size_t charBoundary(const std::string& s, size_t n) {
    if (n >= s.size()) return s.size();
    size_t i = 0;
    while (i < n) {
        size_t nx = nextChar(s, i);
        // A character that would end past n is left out: with "A" and C8 D5, n = 2 gives 1.
        if (nx > n) break;
        i = nx;
    }
    return i;
}

int copyOut(const std::string& text, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // One byte is held back for the NUL. With size 3, "A" plus a double-byte character copies just
    // "A" and returns 1.
    size_t n = charBoundary(text, std::min(text.size(), size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

void fillRect(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

LRESULT setFontMessage(HWND h, HFONT* font, WPARAM wp, LPARAM lp) {
    *font = reinterpret_cast<HFONT>(wp);
    if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
    return 0;
}

LRESULT replaceColor(HWND h, COLORREF* field, LPARAM lp, bool erase) {
    COLORREF old = *field;
    *field = static_cast<COLORREF>(lp);
    InvalidateRect(h, nullptr, erase ? TRUE : FALSE);
    return static_cast<LRESULT>(old);
}

// The result is not clamped, so a line up from 0 gives a negative position that the caller has to
// limit. On false, *out keeps its value.
bool scrollRequest(WPARAM wp, int pos, int line, int page, int end, int thumbUnit, int* out) {
    switch (LOWORD(wp)) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = end; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = static_cast<int>(HIWORD(wp)) * thumbUnit; break;
        default: return false;
    }
    *out = pos;
    return true;
}

bool isClass(HWND h, const char* name) {
    char buf[64] = {0};
    if (!GetClassNameA(h, buf, sizeof buf)) return false;
    return _stricmp(buf, name) == 0;
}

namespace {

void installAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The window manager comes first, as the registrations below and the hooks build on it.
        plat::wm::ensureInstalled();
        registerButton();
        registerStatic();
        registerEdit();
        registerRichEdit();
        registerListBox();
        registerComboBox();
        registerScrollBar();
        registerToolTip();
        registerUpDown();
        registerTabControl();
        registerProgress();
        registerTrackBar();
        registerHeader();
        registerListView();
        registerTreeView();
        registerDateTime();
        registerMenus();
        installNonClient();
        installMessageBox();
        installCommonDialogs();
    });
}

[[maybe_unused]] const bool g_installed = [] {
    installAll();
    return true;
}();

}  // namespace

void installNonClient() {
    auto& hooks = plat::wm::nonClientHooks();
    hooks.isMenu = [](HMENU m) { return IsMenu(m) != FALSE; };
    hooks.paintMenuBar = [](HWND h, HDC dc, const RECT& bar) { paintMenuBar(h, dc, bar); };
    hooks.paintScrollBars = [](HWND h, HDC dc, const RECT* v, const RECT* hz) { paintWindowScrollBars(h, dc, v, hz); };
    hooks.defProc = [](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
        // The menu bar is asked first; a true result ends the search and leaves the answer in *r.
        if (menuBarDefProc(h, m, w, l, r)) return true;
        return scrollBarNcDefProc(h, m, w, l, r);
    };
    hooks.windowGone = [](HWND h) {
        forgetWindowScrollBars(h);
        forgetMenuBar(h);
    };
}

}  // namespace plat::ctl

// Referenced by the module's link options so that the linker keeps this object.
extern "C" void zq_plat_controls_anchor() {}
