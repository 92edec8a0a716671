// System metrics, SystemParametersInfoA, the one monitor (the virtual screen), the desktop
// window handle, and the system colour table with its brushes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/platform_ini.h"
#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

// The XP default theme's colours (COLORREF 0x00BBGGRR), index COLOR_*.
constexpr COLORREF kDefaultColors[31] = {
    0xC8D0D4, 0x984E00, 0xE35400, 0xDF967A, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0xC56A31, 0xFFFFFF, 0xD8E9EC,
    0x99A8AC, 0x99A8AC, 0x000000, 0xF8E4D8, 0xFFFFFF, 0x646F71, 0xE2EFF1, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xFF953D, 0xEBB99D, 0xC56A31, 0xD8E9EC,
};

// Runs parallel to kDefaultColors, so the order must not change. Entry 25 has no name and can be
// set from the settings only by its number.
const char* const kColorNames[31] = {
    "SCROLLBAR", "BACKGROUND", "ACTIVECAPTION", "INACTIVECAPTION", "MENU", "WINDOW", "WINDOWFRAME",
    "MENUTEXT", "WINDOWTEXT", "CAPTIONTEXT", "ACTIVEBORDER", "INACTIVEBORDER", "APPWORKSPACE",
    "HIGHLIGHT", "HIGHLIGHTTEXT", "BTNFACE", "BTNSHADOW", "GRAYTEXT", "BTNTEXT", "INACTIVECAPTIONTEXT",
    "BTNHIGHLIGHT", "3DDKSHADOW", "3DLIGHT", "INFOTEXT", "INFOBK", "", "HOTLIGHT",
    "GRADIENTACTIVECAPTION", "GRADIENTINACTIVECAPTION", "MENUHILIGHT", "MENUBAR",
};

// Current colours and their brushes, both indexed by COLOR_*. mu guards them once colors() has
// returned the object; value has no initializer because colors() fills it first.
struct Colors {
    std::mutex mu;
    COLORREF value[31];
    HBRUSH brush[31] = {};
};

// "R G B", "#RRGGBB" or a decimal/0x COLORREF; false when the text is none of these.
bool parseColor(const std::string& s, COLORREF* out) {
    int r, g, b;
    char extra;
    // The trailing %c catches leftover text: "1 2 3 x" converts four items and is refused. "212
    // 208 200" becomes 0xD4 | 0xD000 | 0xC80000 = 0xC8D0D4. On failure *out is left alone.
    if (std::sscanf(s.c_str(), " %d %d %d %c", &r, &g, &b, &extra) == 3 && r >= 0 && r < 256 && g >= 0 &&
        g < 256 && b >= 0 && b < 256) {
        *out = static_cast<COLORREF>(r | (g << 8) | (b << 16));
        return true;
    }
    if (!s.empty() && s[0] == '#' && s.size() == 7) {
        char* end = nullptr;
        // The text has red in the high byte but a COLORREF has it in the low one, so the outer
        // bytes swap: "#D4D0C8" becomes 0xC8D0D4. The end check refuses text with a non-hex digit.
        unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
        if (end && *end == 0) {
            *out = static_cast<COLORREF>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
            return true;
        }
    }
    return false;
}

// Builds the table once, on first use: defaults first, then the SysColors section on top. No lock
// is needed while building, as nobody else has the pointer yet. An unknown key or unreadable value
// leaves the default in place.
Colors& colors() {
    static Colors* c = [] {
        auto* p = new Colors;
        std::memcpy(p->value, kDefaultColors, sizeof kDefaultColors);
        for (auto& [key, val] : PlatformIniSection("SysColors")) {
            int index = -1;
            std::string k = key;
            // The prefix is optional, so "COLOR_BtnFace" and "btnface" both reach index 15.
            if (k.rfind("COLOR_", 0) == 0 || k.rfind("color_", 0) == 0) k = k.substr(6);
            for (int i = 0; i < 31; ++i)
                if (kColorNames[i][0] && uc::equalsNoCase(k, kColorNames[i])) index = i;
            // A key made only of digits is taken as the index itself. Names are tried first, and
            // one like 3DLIGHT is never read as a number because it contains letters.
            if (index < 0 && !k.empty() && k.find_first_not_of("0123456789") == std::string::npos) {
                int v = std::atoi(k.c_str());
                if (v >= 0 && v < 31) index = v;
            }
            COLORREF c;
            if (index >= 0 && parseColor(val, &c)) p->value[index] = c;
        }
        return p;
    }();
    return *c;
}

// GetSysColor locks Colors::mu, so this must not be called on a thread that already holds it.
COLORREF sysColorSource(int index) { return GetSysColor(index); }

// Fixed handle values for the single monitor and the desktop window. GetMonitorInfoA accepts only
// the first.
constexpr uint32_t kMonitorValue = 0x00010006u;  // not a table value (bit 1 set)
constexpr uint32_t kDesktopValue = 0x00010012u;

}  // namespace

// May be called repeatedly: existing brushes are skipped, and one that could not be created is
// tried again next time. GetSysColorBrush and SetSysColors call it first so that the brushes
// exist.
void installSysColors() {
    gdi::SetSysColorSource(&sysColorSource);
    Colors& c = colors();
    std::lock_guard<std::mutex> lk(c.mu);
    for (int i = 0; i < 31; ++i) {
        if (c.brush[i]) continue;
        c.brush[i] = CreateSolidBrush(c.value[i]);
        if (auto b = gdi::Get<gdi::BrushObj>(c.brush[i], gdi::Kind::Brush)) b->stock = true;
    }
}

}  // namespace plat::wm

using namespace plat;
using namespace plat::wm;

namespace win {

COLORREF GetSysColor(int index) {
    // An index outside 0 to 30 gives 0, which a caller cannot tell from black.
    if (index < 0 || index >= 31) return 0;
    Colors& c = colors();
    std::lock_guard<std::mutex> lk(c.mu);
    return c.value[index];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= 31) return nullptr;
    // Must come before the lock below, since it takes the same non-recursive mutex.
    installSysColors();
    Colors& c = colors();
    std::lock_guard<std::mutex> lk(c.mu);
    return c.brush[index];
}

BOOL SetSysColors(int count, const INT* indexes, const COLORREF* values) {
    // A count of 0 is valid even with null arrays; it changes no colour but still sends the
    // notifications below.
    if (count < 0 || (count && (!indexes || !values))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    installSysColors();
    {
        Colors& c = colors();
        std::lock_guard<std::mutex> lk(c.mu);
        for (int i = 0; i < count; ++i) {
            // An index out of range is skipped and the rest are still applied.
            if (indexes[i] < 0 || indexes[i] >= 31) continue;
            c.value[indexes[i]] = values[i] & 0xFFFFFF;
            // The brush is recoloured in place, not replaced, so handles that programs got earlier
            // from GetSysColorBrush stay valid and take the new colour.
            if (auto b = gdi::Get<gdi::BrushObj>(c.brush[indexes[i]], gdi::Kind::Brush)) b->color = values[i] & 0xFFFFFF;
        }
    }
    markScreenDirty();
    std::vector<HWND> tops;
    {
        // The window list is copied under the lock and the messages are posted after it is
        // released. A window may be destroyed in between, hence the IsWindow check.
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        tops = uc::topLevels();
    }
    for (HWND t : tops)
        if (IsWindow(t)) PostMessageA(t, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

int GetSystemMetrics(int index) {
    // Read on each call, so the screen-based metrics follow a change of screen size. An index not
    // listed gives 0.
    const SIZE s = screenSize();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN: return s.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN: return s.cy;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN: return 0;
        case SM_CXFULLSCREEN: return s.cx;
        // The screen height less one caption (SM_CYCAPTION, 19): 600 gives 581.
        case SM_CYFULLSCREEN: return s.cy - 19;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB: return 16;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CYMENU: return 19;
        case SM_CXMIN:
        case SM_CXMINTRACK: return 112;
        case SM_CYMIN:
        case SM_CYMINTRACK: return 27;
        case SM_CXSIZE:
        case SM_CYSIZE: return 18;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CYSMCAPTION: return 15;
        case SM_CXMINIMIZED: return 160;
        case SM_CYMINIMIZED: return 24;
        case SM_CXMAXTRACK: return s.cx + 12;
        case SM_CYMAXTRACK: return s.cy + 12;
        // A maximized window extends past the screen by its 4-pixel frame on both sides, so 800
        // gives 808.
        case SM_CXMAXIMIZED: return s.cx + 8;
        case SM_CYMAXIMIZED: return s.cy + 8;
        case SM_MOUSEWHEELPRESENT:
        case SM_CMONITORS:
        case SM_SAMEDISPLAYFORMAT: return 1;
        default: return 0;
    }
}

namespace {

// data is untyped, so T must be exactly the type the action's caller expects; a wider one would
// write past the caller's variable. That is why the calls below often name T explicitly.
template <class T>
bool putValue(PVOID data, T v) {
    if (!data) return false;
    *static_cast<T*>(data) = v;
    return true;
}

LOGFONTA uiFont(bool bold) {
    LOGFONTA lf{};
    // Fields not set below stay zero. The negative height asks for 12-pixel characters, not a
    // 12-pixel cell.
    lf.lfHeight = -12;
    lf.lfWeight = bold ? 700 : 400;
    lf.lfCharSet = 134;  // GB2312_CHARSET
    std::strcpy(lf.lfFaceName, "宋体");
    return lf;
}

}  // namespace

BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT) {
    // Stays false for an unknown action, a null buffer or a wrong structure size, and all three
    // end in ERROR_INVALID_PARAMETER.
    bool ok = false;
    switch (action) {
        case SPI_GETWORKAREA: {
            const SIZE s = plat::wm::screenSize();
            ok = putValue(data, RECT{0, 0, s.cx, s.cy});
            break;
        }
        // Accepted but not stored: SPI_GETWORKAREA keeps returning the whole screen.
        case SPI_SETWORKAREA: ok = true; break;
        case SPI_GETNONCLIENTMETRICS: {
            auto* m = static_cast<NONCLIENTMETRICSA*>(data);
            // The structure size may come in cbSize or in param; one correct value is enough, and
            // cbSize is then filled in.
            if (!m || (m->cbSize != sizeof(NONCLIENTMETRICSA) && param != sizeof(NONCLIENTMETRICSA))) break;
            m->cbSize = sizeof(NONCLIENTMETRICSA);
            m->iBorderWidth = 1;
            m->iScrollWidth = 16;
            m->iScrollHeight = 16;
            m->iCaptionWidth = 18;
            m->iCaptionHeight = 18;
            m->lfCaptionFont = uiFont(true);
            m->iSmCaptionWidth = 12;
            m->iSmCaptionHeight = 14;
            m->lfSmCaptionFont = uiFont(false);
            m->iMenuWidth = 18;
            m->iMenuHeight = 18;
            m->lfMenuFont = uiFont(false);
            m->lfStatusFont = uiFont(false);
            m->lfMessageFont = uiFont(false);
            ok = true;
            break;
        }
        case SPI_GETICONTITLELOGFONT: ok = putValue(data, uiFont(false)); break;
        case SPI_GETMOUSEHOVERTIME: ok = putValue<UINT>(data, 400); break;
        case SPI_GETMOUSEHOVERWIDTH:
        case SPI_GETMOUSEHOVERHEIGHT: ok = putValue<UINT>(data, 4); break;
        case SPI_GETWHEELSCROLLLINES: ok = putValue<UINT>(data, 3); break;
        case SPI_GETBORDER: ok = putValue<int>(data, 1); break;
        case SPI_GETKEYBOARDDELAY: ok = putValue<int>(data, 1); break;
        case SPI_GETKEYBOARDSPEED: ok = putValue<DWORD>(data, 31); break;
        case SPI_GETDRAGFULLWINDOWS:
        case SPI_GETGRADIENTCAPTIONS: ok = putValue<BOOL>(data, TRUE); break;
        case SPI_GETMENUANIMATION:
        case SPI_GETCOMBOBOXANIMATION:
        case SPI_GETLISTBOXSMOOTHSCROLLING:
        case SPI_GETKEYBOARDCUES:
        case SPI_GETMENUFADE:
        case SPI_GETTOOLTIPANIMATION:
        case SPI_GETFLATMENU:
        case SPI_GETSCREENSAVEACTIVE: ok = putValue<BOOL>(data, FALSE); break;
        default: break;
    }
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return ok ? TRUE : FALSE;
}

HWND GetDesktopWindow() { return HandleFromValue<HWND>(kDesktopValue); }

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const SIZE s = plat::wm::screenSize();
    // With a single monitor, "nearest" and "primary" mean the same one, so only
    // MONITOR_DEFAULTTONULL can make a point off the screen return null.
    if (ptIn(RECT{0, 0, s.cx, s.cy}, pt) || flags != MONITOR_DEFAULTTONULL) return HandleFromValue<HMONITOR>(kMonitorValue);
    return nullptr;
}

HMONITOR MonitorFromRect(const RECT* rc, DWORD flags) {
    if (!rc) return flags != MONITOR_DEFAULTTONULL ? HandleFromValue<HMONITOR>(kMonitorValue) : nullptr;
    const SIZE s = plat::wm::screenSize();
    RECT screenRect{0, 0, s.cx, s.cy}, i;
    // An empty rectangle counts by its corner.
    if (rectEmpty(*rc)) return MonitorFromPoint(POINT{rc->left, rc->top}, flags);
    if (IntersectRect(&i, rc, &screenRect) || flags != MONITOR_DEFAULTTONULL) return HandleFromValue<HMONITOR>(kMonitorValue);
    return nullptr;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return flags != MONITOR_DEFAULTTONULL ? HandleFromValue<HMONITOR>(kMonitorValue) : nullptr;
    // A minimized window counts as on the monitor whatever its rectangle and the flags say.
    if (IsIconic(hwnd)) return HandleFromValue<HMONITOR>(kMonitorValue);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoA(HMONITOR mon, LPMONITORINFO info) {
    if (!info || HandleValue(mon) != kMonitorValue ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SIZE s = plat::wm::screenSize();
    info->rcMonitor = RECT{0, 0, s.cx, s.cy};
    // The work area equals the full monitor, in line with SPI_GETWORKAREA.
    info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    // Only the larger structure has szDevice; writing it for a plain MONITORINFO would run past
    // the caller's memory.
    if (info->cbSize == sizeof(MONITORINFOEXA)) std::strcpy(reinterpret_cast<MONITORINFOEXA*>(info)->szDevice, "\\\\.\\DISPLAY1");
    return TRUE;
}

}  // namespace win
