// TDateTimePicker over SysDateTimePick32 and TMonthCalendar over SysMonthCal32. Values
// written by code go to the window silently; DTN_DATETIMECHANGE and MCN_ notices come back
// as CN_NOTIFY and fire the events.
#include <cmath>

#include "vcl/comctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
// The floor is the whole-day part and timeOf returns the rest, so 45000.75 splits into day 45000
// and fraction 0.75, which is 18:00.
TDateTime dayOf(TDateTime v) { return std::floor(v); }
TDateTime timeOf(TDateTime v) { return v - std::floor(v); }
}  // namespace

// ---- TDateTimePicker -----------------------------------------------------------------------------
TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner), value_(vcl::Now()) {
    ControlStyle = {csFixedHeight};
    width_ = 186;
    height_ = 21;
    tabStop_ = true;
    SetColor(clWindow);
}

void TDateTimePicker::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, DATETIMEPICK_CLASSA);
    // Kind, format and mode reach the window only as creation styles, so their setters recreate it
    // when one exists. A time picker takes neither date setting into account.
    if (kind_ == dtkTime) p.Style |= DTS_TIMEFORMAT;
    else {
        if (dateFormat_ == dfLong) p.Style |= DTS_LONGDATEFORMAT;
        if (dateMode_ == dmUpDown) p.Style |= DTS_UPDOWN;
    }
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

// Hands value_ to a new window, which would otherwise show the current time. Together with the
// DateTime() call in the style setters, this carries the user's value across RecreateWnd.
void TDateTimePicker::CreateWindowDone() {
    SYSTEMTIME st{};
    DateTimeToSystemTime(value_, st);
    st.wMilliseconds = 0;
    SendMessageA(Handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

void TDateTimePicker::SetKind(TDateTimeKind v) {
    if (v == kind_) return;
    // Called for its side effect: it copies the window's current value into value_ before
    // RecreateWnd destroys that window.
    DateTime();
    kind_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat v) {
    if (v == dateFormat_) return;
    DateTime();
    dateFormat_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TDateTimePicker::SetDateMode(TDTDateMode v) {
    if (v == dateMode_) return;
    DateTime();
    dateMode_ = v;
    if (HandleAllocated()) RecreateWnd();
}

// While a window exists it is the authority and value_ is refreshed from it; without one, value_
// alone holds the value.
TDateTime TDateTimePicker::DateTime() {
    if (HandleAllocated()) {
        SYSTEMTIME st{};
        // Any answer other than GDT_VALID means there is no usable time in st, so the last known
        // value stays.
        if (SendMessageA(Handle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == static_cast<LRESULT>(GDT_VALID))
            value_ = SystemTimeToDateTime(st);
    }
    return value_;
}

// Before the window exists only value_ changes, and CreateWindowDone sends it later.
void TDateTimePicker::SetDateTime(TDateTime v) {
    value_ = v;
    if (HandleAllocated()) {
        SYSTEMTIME st{};
        DateTimeToSystemTime(v, st);
        st.wMilliseconds = 0;
        SendMessageA(Handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    }
}

TDateTime TDateTimePicker::Date() { return dayOf(DateTime()); }
// Replaces the day and keeps the time of day: with 45000.75 showing, setting 45010.25 gives
// 45010.75. SetTime is the mirror image and would give 45000.25.
void TDateTimePicker::SetDate(TDateTime v) { SetDateTime(dayOf(v) + timeOf(DateTime())); }
TDateTime TDateTimePicker::Time() { return timeOf(DateTime()); }
void TDateTimePicker::SetTime(TDateTime v) { SetDateTime(dayOf(DateTime()) + timeOf(v)); }

// The control has a month calendar child only while the drop-down is open, so a non-zero handle
// means open. A picker without a window counts as closed.
bool TDateTimePicker::DroppedDown() {
    return HandleAllocated() && SendMessageA(Handle(), DTM_GETMONTHCAL, 0, 0) != 0;
}

void TDateTimePicker::Change() {
    if (OnChange) OnChange(this);
}

void TDateTimePicker::WndProc(TMessage& m) {
    if (m.Msg == CN_NOTIFY && m.LParam) {
        auto* nm = reinterpret_cast<NMHDR*>(m.LParam);
        if (nm->code == DTN_DATETIMECHANGE) {
            auto* dc = reinterpret_cast<NMDATETIMECHANGE*>(m.LParam);
            // Stored before Change() so that the handler finds the new value. Without GDT_VALID
            // the old value stays, yet the event still fires.
            if (dc->dwFlags == GDT_VALID) value_ = SystemTimeToDateTime(dc->st);
            Change();
            m.Result = 0;
            return;
        }
        if (nm->code == DTN_DROPDOWN) {
            if (OnDropDown) OnDropDown(this);
            m.Result = 0;
            return;
        }
        if (nm->code == DTN_CLOSEUP) {
            if (OnCloseUp) OnCloseUp(this);
            m.Result = 0;
            return;
        }
    }
    TWinControl::WndProc(m);
}

// ---- TMonthCalendar ------------------------------------------------------------------------------
TMonthCalendar::TMonthCalendar(TComponent* AOwner) : TWinControl(AOwner), date_(vcl::Date()) {
    width_ = 191;
    height_ = 154;
    tabStop_ = true;
    SetColor(clWindow);
}

void TMonthCalendar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, MONTHCAL_CLASSA);
}

void TMonthCalendar::CreateWindowDone() {
    SYSTEMTIME st{};
    DateTimeToSystemTime(date_, st);
    SendMessageA(Handle(), MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
    // Must follow window creation, because the required size is asked of the control itself.
    fitSize();
}

// Sizes the control to one full month. It does nothing when auto-sizing is off, no window exists
// or the control gives no answer.
void TMonthCalendar::fitSize() {
    if (!autoSize_ || !HandleAllocated()) return;
    RECT r{};
    if (!SendMessageA(Handle(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r))) return;
    RECT w{0, 0, r.right, r.bottom};
    // The control reports a client size, so the frame is added using the window's real styles. A
    // 1-pixel border turns 0..160 into -1..161, hence the width of 162 is taken as right minus
    // left.
    AdjustWindowRectEx(&w, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)));
    SetBounds(left_, top_, w.right - w.left, w.bottom - w.top);
}

void TMonthCalendar::SetAutoSize(bool v) {
    // Turning this off leaves the present size alone, since fitSize returns at once.
    autoSize_ = v;
    fitSize();
}

TDateTime TMonthCalendar::Date() {
    if (HandleAllocated()) {
        SYSTEMTIME st{};
        if (SendMessageA(Handle(), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st))) {
            // Only the day matters here; clearing the time fields keeps date_ a whole number, as
            // SetDate does with dayOf.
            st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
            date_ = SystemTimeToDateTime(st);
        }
    }
    return date_;
}

void TMonthCalendar::SetDate(TDateTime v) {
    date_ = dayOf(v);
    if (HandleAllocated()) {
        SYSTEMTIME st{};
        DateTimeToSystemTime(date_, st);
        SendMessageA(Handle(), MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
    }
}

void TMonthCalendar::WndProc(TMessage& m) {
    if (m.Msg == CN_NOTIFY && m.LParam) {
        auto* nm = reinterpret_cast<NMHDR*>(m.LParam);
        if (nm->code == MCN_SELCHANGE) {
            // The result is dropped: the call refreshes date_ from the window before the handler
            // runs.
            Date();
            if (OnChange) OnChange(this);
            m.Result = 0;
            return;
        }
        // Sent when the user explicitly picks a date, whereas MCN_SELCHANGE also covers moves such
        // as paging to another month.
        if (nm->code == MCN_SELECT) {
            Date();
            if (OnClick) OnClick(this);
            m.Result = 0;
            return;
        }
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl
