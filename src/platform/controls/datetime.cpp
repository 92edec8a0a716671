// SysMonthCal32 and SysDateTimePick32.
//
// The month calendar shows one month (a title with the arrows, the weekday names, six weeks);
// a click on a day selects it (MCN_SELCHANGE, then MCN_SELECT), the arrows and PgUp/PgDn
// change the month, the arrow keys move by a day or a week. MCM_SETCURSEL from code tells
// nobody.
//
// The date and time picker shows its value as fields ("yyyy-MM-dd", "yyyy年M月d日" or
// "H:mm:ss") of which one has the focus: Left and Right move between the fields, Up and Down
// step the field, digits type it. A drop button opens a month calendar below (F4 or
// Alt+Down too); DTS_UPDOWN gives up and down arrows instead. Every change by the user is
// DTN_DATETIMECHANGE to the parent; DTM_SETSYSTEMTIME from code tells nobody.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/controls_internal.h"
#include "win/commctrl.h"
#include "win/kernel.h"

using namespace win;

namespace plat::ctl {

namespace {

// Implements a month calendar and a date and time picker on top of a small set of calendar
// calculations. Dates are turned into day numbers so that moving by a day or a week is plain
// addition, and are turned back when the selection is stored. Each window owns a heap state, made
// in WM_NCCREATE and freed in WM_NCDESTROY. The picker drops a subclassed calendar that holds the
// mouse capture, forwards keys to it and takes the chosen day from its MCN_SELECT. Notifications
// are sent synchronously, so a parent's handler may destroy the window before the call returns.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m has to be 1 or more, because it indexes the table as m - 1.
int daysIn(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[(m - 1) % 12];
}
// Days since 1970-01-01 (proleptic Gregorian).
long dayNumber(int y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The y - 399 makes the
    // division round down for negative years.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Months from March average 30.6 days, hence 153 / 5: April has index 1 and gives (153 + 2) /
    // 5 = 31, the days of March.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin to 1970-01-01. That date has y = 1969, era 4, yoe 369 and doy 306,
    // so doe is 135080 and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
int weekday(int y, int m, int d) {  // 0 = Sunday
    long n = dayNumber(y, m, d);
    // Day 0 was a Thursday, which is 4. Adding 11 supplies that offset and also keeps the sum
    // positive for days before 1970: n = -1 gives 10 % 7 = 3, Wednesday.
    return static_cast<int>(((n % 7) + 11) % 7);
}
// Inverse of dayNumber. Just the year, month and day are written; the time and the day of the week
// stay as they were, so callers follow up with fixDayOfWeek.
void fromDayNumber(long z, SYSTEMTIME& st) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // doe = 146096 gives 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term it
    // would be 400.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so 0 to 9 become March to December and 10 and 11 become January and
    // February, which then belong to the next year.
    long m = mp + (mp < 10 ? 3 : -9);
    st.wYear = static_cast<WORD>(y + (m <= 2));
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
}
void fixDayOfWeek(SYSTEMTIME& st) { st.wDayOfWeek = static_cast<WORD>(weekday(st.wYear, st.wMonth, st.wDay)); }

bool validDate(const SYSTEMTIME& st) {
    // The month is checked before daysIn uses it as a table index, so this order matters. The day
    // of the week and the milliseconds are not looked at.
    return st.wYear >= 1601 && st.wYear <= 9999 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysIn(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

SYSTEMTIME today() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    // The fields here go down to seconds, so milliseconds are kept at zero.
    st.wMilliseconds = 0;
    return st;
}

// Measures with whatever font is selected into dc, so the caller selects the control's font first.
int textWidth(HDC dc, const std::string& t) {
    SIZE sz{};
    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    return sz.cx;
}

// The parent; a dropped calendar tells its picker (kept in its user data, since a pop-up's
// owner is the picker's top-level window).
HWND parentOf(HWND h) {
    // A calendar created as a pop-up by someone other than the picker has no valid window in its
    // user data and falls through to the normal parent lookup.
    if (GetWindowLongA(h, GWL_STYLE) & WS_POPUP) {
        auto picker = reinterpret_cast<HWND>(GetWindowLongPtrA(h, GWLP_USERDATA));
        if (picker && IsWindow(picker)) return picker;
    }
    HWND p = GetParent(h);
    return p ? p : GetWindow(h, GW_OWNER);
}

LRESULT datetimeNotify(HWND h, NMHDR* nm) {
    HWND parent = parentOf(h);
    // nm usually lives on the caller's stack, which is enough because the send returns after the
    // handler is done. The caller must check IsWindow before touching the window or its state
    // again.
    return parent ? SendMessageA(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

// ---- month calendar ---------------------------------------------------------------------------

struct MonthCal {
    SYSTEMTIME sel{};
    SYSTEMTIME todayAt{};
    bool todaySet = false;
    // Set together with sel in creation and in calSelect, so the shown month is the month of the
    // selection.
    int year = 0, month = 0;  // shown month
    // Belongs to whoever sent WM_SETFONT and is not deleted here; null means guiFont.
    HFONT font = nullptr;
};

// Pixel layout in client coordinates, shared by painting, hit testing and the size request so that
// the three agree.
struct CalGeom {
    int cw, ch;  // a day cell
    int titleH;
    RECT prev, next;
    int daysTop;  // first week row
};

// Worked out afresh on each call, so a font change needs no bookkeeping. With a text height of 12
// and cells 20 wide, titleH is 20, ch 15, daysTop 37, and the next arrow spans x from 126 to 142.
CalGeom calGeom(HWND h, MonthCal* s) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    CalGeom g{};
    g.cw = std::max<int>(textWidth(dc, "00") + 8, textWidth(dc, "\xC8\xD5") + 6);  // 日
    g.ch = tm.tmHeight + 3;
    g.titleH = tm.tmHeight + 8;
    // The old font goes back before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    g.prev = RECT{2, 2, 2 + g.titleH - 4, g.titleH - 2};
    g.next = RECT{2 + 7 * g.cw - (g.titleH - 4), 2, 2 + 7 * g.cw, g.titleH - 2};
    g.daysTop = g.titleH + g.ch + 2;
    return g;
}

void calNotify(HWND h, MonthCal* s, UINT code) {
    NMSELCHANGE nm{};
    nm.nmhdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), code};
    // One day is selected at a time, so the range starts and ends on it.
    nm.stSelStart = nm.stSelEnd = s->sel;
    datetimeNotify(h, &nm.nmhdr);
}

// Moves the selection to a day (shown month follows); user changes are reported.
void calSelect(HWND h, MonthCal* s, long dayNo, bool user, bool picked) {
    // Starting from the present selection keeps its time of day, as fromDayNumber writes just the
    // date.
    SYSTEMTIME st = s->sel;
    fromDayNumber(dayNo, st);
    // A day outside the years 1601 to 9999 is refused with the selection untouched, so Left on
    // 1601-01-01 does nothing.
    if (st.wYear < 1601 || st.wYear > 9999) return;
    fixDayOfWeek(st);
    // Clicking the day that is already selected sends MCN_SELECT without MCN_SELCHANGE.
    bool moved = st.wYear != s->sel.wYear || st.wMonth != s->sel.wMonth || st.wDay != s->sel.wDay;
    s->sel = st;
    s->year = st.wYear;
    s->month = st.wMonth;
    InvalidateRect(h, nullptr, TRUE);
    if (user && moved) calNotify(h, s, MCN_SELCHANGE);
    // The MCN_SELCHANGE handler may have destroyed the window and with it s, hence the IsWindow
    // test. Nothing may use s after this call: a picker destroys its calendar on MCN_SELECT.
    if (user && picked && IsWindow(h)) calNotify(h, s, MCN_SELECT);
}

void calMonthStep(HWND h, MonthCal* s, int step) {
    int y = s->sel.wYear, m = s->sel.wMonth + step;
    while (m < 1) m += 12, --y;
    while (m > 12) m -= 12, ++y;
    // The day is cut to the new month: January 31 steps to February 28 or 29, and a further step
    // gives March 28 or 29, not 31.
    int d = std::min<int>(s->sel.wDay, daysIn(y, m));
    calSelect(h, s, dayNumber(y, m, d), true, false);
}

void calPaint(HWND h, MonthCal* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    // WM_ERASEBKGND reports the background as done, so the whole client area has to be filled
    // here.
    fillRect(dc, rc, GetSysColor(COLOR_WINDOW));
    CalGeom g = calGeom(h, s);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    SetBkMode(dc, TRANSPARENT);
    RECT title{0, 0, rc.right, g.titleH};
    fillRect(dc, title, GetSysColor(COLOR_ACTIVECAPTION));
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d\xC4\xEA%d\xD4\xC2", s->year, s->month);  // 年 月
    DrawTextA(dc, buf, -1, &title, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawTextA(dc, "<", 1, &g.prev, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawTextA(dc, ">", 1, &g.next, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // 日 一 二 三 四 五 六
    static const char* names[] = {"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFD", "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"};
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (int c = 0; c < 7; ++c) {
        RECT r{2 + c * g.cw, g.titleH, 2 + (c + 1) * g.cw, g.titleH + g.ch};
        DrawTextA(dc, names[c], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ op = SelectObject(dc, pen);
    MoveToEx(dc, 2, g.daysTop - 1, nullptr);
    LineTo(dc, 2 + 7 * g.cw, g.daysTop - 1);
    // The pen must be out of the DC before it can be deleted.
    SelectObject(dc, op);
    DeleteObject(pen);
    // Number of empty cells before the first: 0 when the month starts on a Sunday.
    int first = weekday(s->year, s->month, 1);
    int n = daysIn(s->year, s->month);
    // A date from MCM_SETTODAY replaces the clock.
    SYSTEMTIME now = s->todaySet ? s->todayAt : today();
    for (int d = 1; d <= n; ++d) {
        // If the month starts on a Wednesday, first is 3: day 1 lands in cell 3, and day 5 in cell
        // 7, the start of the second row. The latest case, first 6 and day 31, is cell 36 in the
        // sixth row.
        int cell = first + d - 1;
        RECT r{2 + (cell % 7) * g.cw, g.daysTop + (cell / 7) * g.ch, 2 + (cell % 7 + 1) * g.cw,
               g.daysTop + (cell / 7 + 1) * g.ch};
        bool sel = s->sel.wYear == s->year && s->sel.wMonth == s->month && s->sel.wDay == d;
        if (sel) fillRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        std::snprintf(buf, sizeof buf, "%d", d);
        DrawTextA(dc, buf, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Drawn after the highlight and the number, so the red frame stays visible when today is
        // also selected.
        if (now.wYear == s->year && now.wMonth == s->month && now.wDay == d) {
            HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
            FrameRect(dc, &r, b);
            DeleteObject(b);
        }
    }
    SelectObject(dc, oldFont);
}

// Returns 0 for a point that is on no day of the shown month, which lets the caller use the result
// as a condition.
int calDayAt(HWND h, MonthCal* s, POINT p) {
    CalGeom g = calGeom(h, s);
    // Points above or left of the grid are dropped before the divisions, which round toward zero
    // and would put them into the first row or column.
    if (p.y < g.daysTop || p.x < 2 || p.x >= 2 + 7 * g.cw) return 0;
    int cell = ((p.y - g.daysTop) / g.ch) * 7 + (p.x - 2) / g.cw;
    // Undoes the cell formula of calPaint: with first 3, cell 7 gives day 5.
    int d = cell - weekday(s->year, s->month, 1) + 1;
    return d >= 1 && d <= daysIn(s->year, s->month) ? d : 0;
}

LRESULT CALLBACK MonthCalProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MonthCal* s = stateOf<MonthCal>(h);
    switch (msg) {
        case WM_NCCREATE: {
            // Stored in the extra slot before other messages need it; WM_NCDESTROY deletes it and
            // clears the slot.
            auto* mc = new MonthCal;
            mc->sel = today();
            fixDayOfWeek(mc->sel);
            mc->year = mc->sel.wYear;
            mc->month = mc->sel.wMonth;
            setState(h, mc);
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_NCDESTROY:
            delete s;
            setState<MonthCal>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT: return setFontMessage(h, &s->font, wp, lp);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        // Claims the erase, since calPaint covers the client area; this avoids flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { calPaint(h, s, dc); });
        // Keeps a dialog from using the arrow keys to move between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN: {
            // The casts keep the sign: with the mouse captured, a press left of or above the
            // window has negative coordinates.
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            // A dropped calendar leaves the focus with its picker, which forwards the keys.
            if (!(GetWindowLongA(h, GWL_STYLE) & WS_POPUP) && GetFocus() != h) SetFocus(h);
            CalGeom g = calGeom(h, s);
            if (PtInRect(&g.prev, p)) calMonthStep(h, s, -1);
            else if (PtInRect(&g.next, p)) calMonthStep(h, s, 1);
            else if (int d = calDayAt(h, s, p)) calSelect(h, s, dayNumber(s->year, s->month, d), true, true);
            // s may already be freed here, because a picked day closes a dropped calendar.
            return 0;
        }
        case WM_KEYDOWN: {
            long n = dayNumber(s->sel.wYear, s->sel.wMonth, s->sel.wDay);
            switch (wp) {
                case VK_LEFT: calSelect(h, s, n - 1, true, false); break;
                case VK_RIGHT: calSelect(h, s, n + 1, true, false); break;
                case VK_UP: calSelect(h, s, n - 7, true, false); break;
                case VK_DOWN: calSelect(h, s, n + 7, true, false); break;
                case VK_PRIOR: calMonthStep(h, s, -1); break;
                case VK_NEXT: calMonthStep(h, s, 1); break;
                // Enter confirms the selected day without moving it, so no MCN_SELCHANGE goes out.
                case VK_RETURN: calNotify(h, s, MCN_SELECT); break;
                default: break;
            }
            return 0;
        }
        case MCM_GETCURSEL:
            if (!lp) return FALSE;
            *reinterpret_cast<SYSTEMTIME*>(lp) = s->sel;
            return TRUE;
        case MCM_SETCURSEL: {
            auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
            if (!st) return FALSE;
            SYSTEMTIME t = *st;
            // The time is cleared before the check, so a caller may pass a date with unset time
            // fields.
            t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
            if (!validDate(t)) return FALSE;
            // With user false, calSelect moves the selection silently.
            calSelect(h, s, dayNumber(t.wYear, t.wMonth, t.wDay), false, false);
            return TRUE;
        }
        case MCM_SETTODAY:
            if (lp) {
                s->todayAt = *reinterpret_cast<const SYSTEMTIME*>(lp);
                s->todaySet = true;
            } else {
                s->todaySet = false;
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case MCM_GETTODAY:
            if (!lp) return FALSE;
            *reinterpret_cast<SYSTEMTIME*>(lp) = s->todaySet ? s->todayAt : today();
            return TRUE;
        case MCM_GETMINREQRECT: {
            if (!lp) return FALSE;
            // Size of the client area: seven columns with a margin of 2 on both sides, and six
            // week rows. Cells of 20 by 15 with daysTop 37 give 144 by 129. A window border comes
            // on top of that.
            CalGeom g = calGeom(h, s);
            *reinterpret_cast<RECT*>(lp) = RECT{0, 0, 7 * g.cw + 4, g.daysTop + 6 * g.ch + 2};
            return TRUE;
        }
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

// ---- date and time picker ---------------------------------------------------------------------

enum Field { fYear, fMonth, fDay, fHour, fMinute, fSecond };

// State of one picker. st holds a valid date and time throughout, even while none is set, so the
// fields have values to step from.
struct Picker {
    SYSTEMTIME st{};
    bool none = false;  // DTS_SHOWNONE with no date
    // Stays within 0 to 2, as both field sets have three entries; stepField and typeDigit index
    // with it unchecked.
    int field = 0;      // index into fields()
    // Emptied when the field, the focus or the value changes by other means, so that digits of two
    // entries don't run together.
    std::string typed;  // digits typed into the focused field
    HFONT font = nullptr;
    // Null while no calendar is open. closeUp and WM_DESTROY clear it before destroying the
    // window, and DropCalProc relies on that.
    HWND cal = nullptr;  // the dropped calendar
    bool pressedUp = false, pressedDown = false;
};

// DTS_TIMEFORMAT is more than one bit and includes that of DTS_UPDOWN, so the whole mask is
// compared; a nonzero test would take a date picker with arrows for a time picker.
bool isTime(HWND h) { return (styleOf(h) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }
bool isLong(HWND h) { return !isTime(h) && (styleOf(h) & DTS_LONGDATEFORMAT); }
bool hasUpDown(HWND h) { return (styleOf(h) & DTS_UPDOWN) != 0; }

// The order must match the field numbers that parts gives out, since Picker::field indexes both.
std::vector<Field> fields(HWND h) {
    if (isTime(h)) return {fHour, fMinute, fSecond};
    return {fYear, fMonth, fDay};
}

struct DatetimePart {
    std::string text;
    int field;  // -1 for a literal
};

// Splits the value into the pieces to draw from left to right. March 5 of 2024 gives "2024-03-05"
// in the short format, while the long one has no leading zeros.
std::vector<DatetimePart> parts(HWND h, Picker* s) {
    char b[8];
    auto num = [&](int v, const char* f) {
        std::snprintf(b, sizeof b, f, v);
        return std::string(b);
    };
    if (isTime(h))
        return {{num(s->st.wHour, "%d"), 0}, {":", -1}, {num(s->st.wMinute, "%02d"), 1}, {":", -1},
                {num(s->st.wSecond, "%02d"), 2}};
    if (isLong(h))
        return {{num(s->st.wYear, "%d"), 0}, {"\xC4\xEA", -1}, {num(s->st.wMonth, "%d"), 1}, {"\xD4\xC2", -1},
                {num(s->st.wDay, "%d"), 2}, {"\xC8\xD5", -1}};  // 年 月 日
    return {{num(s->st.wYear, "%04d"), 0}, {"-", -1}, {num(s->st.wMonth, "%02d"), 1}, {"-", -1},
            {num(s->st.wDay, "%02d"), 2}};
}

int buttonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void pickerNotify(HWND h, Picker* s) {
    NMDATETIMECHANGE nm{};
    nm.nmhdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), DTN_DATETIMECHANGE};
    nm.dwFlags = s->none ? GDT_NONE : GDT_VALID;
    nm.st = s->st;
    datetimeNotify(h, &nm.nmhdr);
}

// A field's value set by the user: the date stays valid (the day is cut to the month).
void setField(HWND h, Picker* s, Field f, int v) {
    // The change is built in a copy, so s->st goes from one valid value to the next.
    SYSTEMTIME t = s->st;
    switch (f) {
        case fYear: t.wYear = static_cast<WORD>(std::clamp(v, 1601, 9999)); break;
        case fMonth: t.wMonth = static_cast<WORD>(std::clamp(v, 1, 12)); break;
        // A rough limit; the cut to the length of the month follows once the switch is done.
        case fDay: t.wDay = static_cast<WORD>(std::clamp(v, 1, 31)); break;
        case fHour: t.wHour = static_cast<WORD>(std::clamp(v, 0, 23)); break;
        case fMinute: t.wMinute = static_cast<WORD>(std::clamp(v, 0, 59)); break;
        case fSecond: t.wSecond = static_cast<WORD>(std::clamp(v, 0, 59)); break;
    }
    // Runs for each field, since a new year or month can shorten the month: March 31 with the
    // month set to 4 becomes April 30, and February 29 becomes 28 in a common year.
    t.wDay = static_cast<WORD>(std::min<int>(t.wDay, daysIn(t.wYear, t.wMonth)));
    fixDayOfWeek(t);
    // Leaving the "no date" state counts as a change even if the date is the same.
    bool changed = t.wYear != s->st.wYear || t.wMonth != s->st.wMonth || t.wDay != s->st.wDay ||
                   t.wHour != s->st.wHour || t.wMinute != s->st.wMinute || t.wSecond != s->st.wSecond || s->none;
    s->st = t;
    s->none = false;
    InvalidateRect(h, nullptr, TRUE);
    // Comes last, because the parent's handler may destroy the picker and free s.
    if (changed) pickerNotify(h, s);
}

int fieldValue(Picker* s, Field f) {
    switch (f) {
        case fYear: return s->st.wYear;
        case fMonth: return s->st.wMonth;
        case fDay: return s->st.wDay;
        case fHour: return s->st.wHour;
        case fMinute: return s->st.wMinute;
        case fSecond: return s->st.wSecond;
    }
    return 0;
}

void stepField(HWND h, Picker* s, int delta) {
    auto fs = fields(h);
    Field f = fs[static_cast<size_t>(s->field)];
    int v = fieldValue(s, f) + delta;
    int lo = 0, hi = 0;
    switch (f) {
        case fYear: lo = 1601, hi = 9999; break;
        case fMonth: lo = 1, hi = 12; break;
        // The upper end follows the shown month, so Up on April 30 gives 1 and not a clamped 30.
        case fDay: lo = 1, hi = daysIn(s->st.wYear, s->st.wMonth); break;
        case fHour: lo = 0, hi = 23; break;
        case fMinute:
        case fSecond: lo = 0, hi = 59; break;
    }
    // A wrap does not carry: minute 59 plus 1 is 60, becomes 0, and the hour stays.
    if (v > hi) v = lo;  // the field wraps as the system's does
    if (v < lo) v = hi;
    s->typed.clear();
    setField(h, s, f, v);
}

void typeDigit(HWND h, Picker* s, char c) {
    auto fs = fields(h);
    Field f = fs[static_cast<size_t>(s->field)];
    // Digits add up to a number across calls: "1" and then "2" in the month field are read as 12.
    s->typed += c;
    size_t width = f == fYear ? 4 : 2;
    int v = std::atoi(s->typed.c_str());
    if (f == fYear && s->typed.size() < 4) {
        InvalidateRect(h, nullptr, TRUE);  // a year waits for its four digits
        return;
    }
    // Other fields take effect with each digit, so "1" sets January at once and a following "2"
    // makes it December. Out-of-range entries are clamped by setField, so "15" as a month gives
    // 12.
    setField(h, s, f, v);
    // An entry is also complete when no second digit could fit: 4 as a day moves on at once, while
    // 3 waits for a possible 30 or 31.
    bool full = s->typed.size() >= width || (f == fMonth && v > 1) || (f == fDay && v > 3) || (f == fHour && v > 2) ||
                ((f == fMinute || f == fSecond) && v > 5);
    if (full) {
        s->typed.clear();
        // The last field keeps the focus, and the next digit starts a new entry there.
        if (s->field + 1 < static_cast<int>(fs.size())) ++s->field;
        InvalidateRect(h, nullptr, TRUE);
    }
}

void closeUp(HWND h, Picker* s) {
    if (!s->cal) return;
    HWND cal = s->cal;
    // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED to
    // DropCalProc, which would otherwise call closeUp again.
    s->cal = nullptr;
    if (GetCapture() == cal) ReleaseCapture();
    DestroyWindow(cal);
    NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), DTN_CLOSEUP};
    datetimeNotify(h, &nm);
    // The DTN_CLOSEUP handler may have destroyed the picker.
    if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK DropCalProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// The class procedure that DropCalProc passes messages on to. One variable serves all pickers, as
// their calendars share a class.
WNDPROC g_calProc = nullptr;

void dropDown(HWND h, Picker* s) {
    // Does nothing if a calendar is already open, or if the picker shows a time or has up and down
    // arrows.
    if (s->cal || isTime(h) || hasUpDown(h)) return;
    NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), DTN_DROPDOWN};
    datetimeNotify(h, &nm);
    // The DTN_DROPDOWN handler runs before anything is created and may destroy the picker; s must
    // not be used then.
    if (!IsWindow(h)) return;
    RECT wr;
    GetWindowRect(h, &wr);
    // The 10 by 10 size is provisional, as the calendar has to exist before it can be asked what
    // it needs.
    HWND cal = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, MONTHCAL_CLASSA, "", WS_POPUP | WS_BORDER, wr.left,
                               wr.bottom, 10, 10, h, nullptr, nullptr, nullptr);
    if (!cal) return;
    // Lets parentOf and DropCalProc find the picker, which the owner link alone would not give for
    // a picker inside another window.
    SetWindowLongPtrA(cal, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
    // The font goes in before the size is asked for, because the cells are measured with it.
    SendMessageA(cal, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
    SendMessageA(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&s->st));
    RECT need{};
    SendMessageA(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    // Adds one pixel on each side for the WS_BORDER frame around the client area.
    SetWindowPos(cal, nullptr, wr.left, wr.bottom, need.right + 2, need.bottom + 2, SWP_NOZORDER | SWP_NOACTIVATE);
    // the calendar closes itself on a press outside, so it takes the mouse while open
    g_calProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(cal, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DropCalProc)));
    // Set before the capture is taken, so that DropCalProc recognises its calendar from the first
    // captured message.
    s->cal = cal;
    // Shown without activation, so the focus and the keys stay with the picker.
    ShowWindow(cal, SW_SHOWNOACTIVATE);
    SetCapture(cal);
}

LRESULT CALLBACK DropCalProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // only ever installed on a calendar that dropDown made, whose user data is its picker
    auto picker = reinterpret_cast<HWND>(GetWindowLongPtrA(h, GWLP_USERDATA));
    // If the picker is gone, the calendar just behaves like a plain one.
    Picker* s = picker && IsWindow(picker) ? stateOf<Picker>(picker) : nullptr;
    // False while closeUp is at work, which sends the messages of the teardown straight to the
    // class procedure.
    if (s && s->cal == h) {
        if (msg == WM_LBUTTONDOWN) {
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            RECT rc;
            GetClientRect(h, &rc);
            // The capture delivers presses from outside the calendar too, and such a press closes
            // it without taking a day.
            if (!PtInRect(&rc, p)) {
                closeUp(picker, s);
                // h is destroyed by now, so the message must not go on to the class procedure.
                return 0;
            }
        } else if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lp) != h) {
            // Losing the capture to another window would leave the calendar unable to notice
            // outside presses, so it closes.
            closeUp(picker, s);
            return 0;
        }
    }
    return CallWindowProcA(g_calProc, h, msg, wp, lp);
}

struct PickerGeom {
    std::vector<RECT> fieldRects;
    RECT button;
};

// dc must already hold the control's font. The widths have to be added up exactly as in
// pickerPaint, starting at x = 2, or clicks would miss the drawn fields.
PickerGeom pickerGeom(HWND h, Picker* s, HDC dc) {
    PickerGeom g;
    RECT rc;
    GetClientRect(h, &rc);
    int x = 2;
    for (const DatetimePart& p : parts(h, s)) {
        int w = textWidth(dc, p.text);
        // Literals take up width but get no rectangle, so the index into fieldRects is the field
        // number.
        if (p.field >= 0) g.fieldRects.push_back(RECT{x, 1, x + w, rc.bottom - 1});
        x += w;
    }
    g.button = RECT{rc.right - buttonWidth(), 0, rc.right, rc.bottom};
    return g;
}

void pickerPaint(HWND h, Picker* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    fillRect(dc, rc, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    SetBkMode(dc, TRANSPARENT);
    PickerGeom g = pickerGeom(h, s, dc);
    const bool focus = GetFocus() == h;
    int x = 2;
    for (const DatetimePart& p : parts(h, s)) {
        int w = textWidth(dc, p.text);
        RECT r{x, 1, x + w, rc.bottom - 1};
        // Literals carry -1 and s->field is 0 or more, so separators are not highlighted.
        bool cur = focus && p.field == s->field;
        if (cur) fillRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : cur ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        DrawTextA(dc, p.text.c_str(), static_cast<int>(p.text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        x += w;
    }
    RECT b = g.button;
    // a button face with a triangle pointing up (-1) or down (1)
    auto button = [&](RECT r, int dir, bool down) {
        fillRect(dc, r, GetSysColor(COLOR_BTNFACE));
        RECT e = r;
        DrawEdge(dc, &e, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // A pressed button shifts its triangle by one pixel right and down.
        const int cx = (r.left + r.right) / 2 + (down ? 1 : 0), cy = (r.top + r.bottom) / 2 + (down ? 1 : 0);
        const int rows = (r.bottom - r.top) >= 12 ? 4 : 3;
        for (int k = 0; k < rows; ++k) {
            int y = dir > 0 ? cy - 2 + k : cy + 1 - k;
            // Each row is two pixels narrower than the one before: with 4 rows the widths are 7,
            // 5, 3 and 1. The rows run downward for dir 1 and upward for -1, which turns the tip.
            RECT row{cx - (rows - 1) + k, y, cx + rows - k, y + 1};
            fillRect(dc, row, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        }
    };
    if (hasUpDown(h)) {
        // The lower half starts where the upper one ends, so an odd height leaves no gap.
        RECT up{b.left, b.top, b.right, (b.top + b.bottom) / 2}, down{b.left, up.bottom, b.right, b.bottom};
        button(up, -1, s->pressedUp);
        button(down, 1, s->pressedDown);
    } else if (!isTime(h)) {
        // Drawn sunken for as long as the calendar is open.
        button(b, 1, s->cal != nullptr);
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK PickerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Picker* s = stateOf<Picker>(h);
    switch (msg) {
        case WM_NCCREATE: {
            auto* p = new Picker;
            p->st = today();
            fixDayOfWeek(p->st);
            setState(h, p);
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_DESTROY:
            // The calendar is not a child of the picker, so it has to be destroyed here, while the
            // state still exists. No DTN_CLOSEUP is sent on this way.
            if (s && s->cal) {
                HWND cal = s->cal;
                s->cal = nullptr;
                DestroyWindow(cal);
            }
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            delete s;
            setState<Picker>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT: return setFontMessage(h, &s->font, wp, lp);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { pickerPaint(h, s, dc); });
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // A half-typed entry is dropped when the focus changes; the repaint shows or removes
            // the highlight.
            s->typed.clear();
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        // Asks for the arrow keys to move between fields and for characters to type digits.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN: {
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            if (GetFocus() != h) SetFocus(h);
            HDC dc = GetDC(h);
            // The fields are measured in the font they were painted with, or the hit test would be
            // off.
            HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
            PickerGeom g = pickerGeom(h, s, dc);
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            if (PtInRect(&g.button, p)) {
                if (hasUpDown(h)) {
                    // The split is the same midpoint that pickerPaint uses for the two arrows.
                    bool up = p.y < (g.button.top + g.button.bottom) / 2;
                    stepField(h, s, up ? 1 : -1);
                } else if (s->cal) {
                    closeUp(h, s);
                } else {
                    dropDown(h, s);
                }
                return 0;
            }
            // Just x is compared, and a click on a separator or behind the text leaves the field
            // as it is.
            for (size_t i = 0; i < g.fieldRects.size(); ++i)
                if (p.x >= g.fieldRects[i].left && p.x < g.fieldRects[i].right) {
                    s->field = static_cast<int>(i);
                    s->typed.clear();
                    InvalidateRect(h, nullptr, TRUE);
                }
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if (s->cal && (wp == VK_ESCAPE)) {
                closeUp(h, s);
                return 0;
            }
            if (s->cal) {
                // the open calendar hears the keys; Enter takes its day
                if (wp == VK_RETURN) {
                    SYSTEMTIME t{};
                    // The day is read before closeUp destroys the calendar.
                    SendMessageA(s->cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&t));
                    closeUp(h, s);
                    SYSTEMTIME keep = s->st;
                    // Just the date is taken over, so the picker keeps its time of day.
                    s->st.wYear = t.wYear, s->st.wMonth = t.wMonth, s->st.wDay = t.wDay;
                    fixDayOfWeek(s->st);
                    InvalidateRect(h, nullptr, TRUE);
                    if (keep.wYear != t.wYear || keep.wMonth != t.wMonth || keep.wDay != t.wDay) pickerNotify(h, s);
                } else {
                    // The calendar answers moves with MCN_SELCHANGE, which WM_NOTIFY below
                    // ignores, so the picker's value stays put until a day is confirmed.
                    SendMessageA(s->cal, WM_KEYDOWN, wp, lp);
                }
                return 0;
            }
            const bool alt = msg == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0;
            int n = static_cast<int>(fields(h).size());
            switch (wp) {
                // Adding n - 1 steps back without going negative: from field 0 of 3 it gives 2, so
                // Left wraps to the last field.
                case VK_LEFT: s->field = (s->field + n - 1) % n, s->typed.clear(); break;
                case VK_RIGHT: s->field = (s->field + 1) % n, s->typed.clear(); break;
                case VK_UP: stepField(h, s, 1); break;
                case VK_DOWN:
                    if (alt) dropDown(h, s);
                    else stepField(h, s, -1);
                    break;
                case VK_F4: dropDown(h, s); break;
                case VK_HOME: s->field = 0, s->typed.clear(); break;
                case VK_END: s->field = n - 1, s->typed.clear(); break;
                default:
                    // Other Alt combinations go to the default handling, which the system needs
                    // for menus.
                    if (msg == WM_SYSKEYDOWN) return DefWindowProcA(h, msg, wp, lp);
                    return 0;
            }
            // Stepping a field or dropping the calendar notifies the parent, which may have
            // destroyed the picker.
            if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_CHAR:
            if (wp >= '0' && wp <= '9' && !s->cal) typeDigit(h, s, static_cast<char>(wp));
            return 0;
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<NMHDR*>(lp);
            if (nm && nm->hwndFrom == s->cal && nm->code == MCN_SELECT) {
                auto* sc = reinterpret_cast<NMSELCHANGE*>(lp);
                // Copied out before closeUp, which destroys the calendar whose notification is
                // still being handled.
                SYSTEMTIME t = sc->stSelStart;
                SYSTEMTIME keep = s->st;
                closeUp(h, s);
                if (!IsWindow(h)) return 0;
                s->st.wYear = t.wYear, s->st.wMonth = t.wMonth, s->st.wDay = t.wDay;
                fixDayOfWeek(s->st);
                bool changed = keep.wYear != t.wYear || keep.wMonth != t.wMonth || keep.wDay != t.wDay || s->none;
                s->none = false;
                InvalidateRect(h, nullptr, TRUE);
                if (changed) pickerNotify(h, s);
            }
            return 0;
        }
        case DTM_GETSYSTEMTIME:
            // On GDT_NONE the caller's structure is still filled, with the last date held.
            if (!lp) return GDT_ERROR;
            *reinterpret_cast<SYSTEMTIME*>(lp) = s->st;
            return s->none ? GDT_NONE : GDT_VALID;
        case DTM_SETSYSTEMTIME: {
            if (wp == GDT_NONE) {
                // A picker without DTS_SHOWNONE must always hold a date, so clearing it is
                // refused.
                if (!(styleOf(h) & DTS_SHOWNONE)) return FALSE;
                s->none = true;
                InvalidateRect(h, nullptr, TRUE);
                return TRUE;
            }
            auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
            // The time fields are checked too, even for a date picker, and a bad value leaves the
            // old one in place.
            if (!st || !validDate(*st)) return FALSE;
            s->st = *st;
            s->st.wMilliseconds = 0;
            fixDayOfWeek(s->st);
            s->none = false;
            s->typed.clear();
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case DTM_GETMONTHCAL: return reinterpret_cast<LRESULT>(s->cal);
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

void registerDateTime() {
    // No background brush is given, because both procedures claim the erase and paint their whole
    // client area.
    registerControlClass(MONTHCAL_CLASSA, MonthCalProc, CS_DBLCLKS, IDC_ARROW, nullptr);
    registerControlClass(DATETIMEPICK_CLASSA, PickerProc, CS_DBLCLKS, IDC_ARROW, nullptr);
}

}  // namespace plat::ctl
