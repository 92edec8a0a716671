/*
 * Lays out a row of tabs that can scroll, and passes their drawing and clicks to event handlers.
 * first_ is the leftmost tab shown, and hit testing, rectangles and painting all add up TabWidth
 * from there, so they agree on where a tab lies. OnPaint also decides whether the arrows are
 * needed and may move first_ back, which means that mouse handling works with the state of the
 * last paint.
 */
#include "controls/zorqtabset.h"

#include "controls/xpbutton.h"

using namespace win;

namespace zqctl {

int TZorqTabSet::TabWidth(int index) const {
    // Estimated from the text length without measuring: four characters give 6 * 4 + 24 = 48
    // pixels.
    return 6 * static_cast<int>(Tabs()->Strings(index).size()) + 24;
}

// Returns a tab index or one of the codes for an arrow or no tab. The offset is counted from the
// tab's right edge, so x = 40 in a tab ending at 48 gives 8; it is written only when a tab is hit.
int TZorqTabSet::ItemAtPosI(int x, int y, int* pOffset) const {
    if (x < StartMargin() || y < 0 || y > Height() - 1) return kNoTab;
    int right = StartMargin();
    const int n = Tabs()->Count();
    for (int i = first_; i < n; ++i) {
        right += TabWidth(i);
        if (right > usableWidth()) break;
        if (right > x) {
            if (pOffset) *pOffset = right - x;
            return i;
        }
    }
    // The right arrow is tested first, because its 14 pixels also satisfy the condition for the
    // left one.
    if (arrows_ && x >= Width() - 14) return kRightArrow;
    if (arrows_ && x >= Width() - 28) return kLeftArrow;
    return kNoTab;
}

// Fails for a tab scrolled off to the left, past the last one or not fitting entirely, so a tab is
// either shown whole or not at all. r may be null.
bool TZorqTabSet::GetItemRect(int index, RECT* r) const {
    if (index < first_ || index >= Tabs()->Count()) return false;
    int left = StartMargin();
    for (int i = first_; i <= index; ++i) {
        int right = left + TabWidth(i);
        if (right > usableWidth()) return false;
        if (i == index) {
            if (r) *r = RECT{left, 0, right, Height()};
            return true;
        }
        left = right;
    }
    return false;
}

bool TZorqTabSet::someTabCutOff() const {
    int right = StartMargin();
    for (int i = first_; i < Tabs()->Count(); ++i) {
        right += TabWidth(i);
        if (right > usableWidth()) return true;
    }
    return false;
}

void TZorqTabSet::refresh() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void TZorqTabSet::arrowPress(int code) {
    if (code == kLeftArrow && first_ > 0) {
        --first_;
        refresh();
    } else if (code == kRightArrow && someTabCutOff()) {
        ++first_;
        refresh();
    }
}

void TZorqTabSet::invalidateItem(int code) {
    RECT r{};
    if (code >= 0) {
        if (!GetItemRect(code, &r)) return;
        r.left -= 1;
    } else if (code == kLeftArrow) {
        r = RECT{Width() - 28, 0, Width() - 14, Height()};
    } else if (code == kRightArrow) {
        r = RECT{Width() - 14, 0, Width(), Height()};
    } else {
        return;
    }
    InvalidateRect(Handle(), &r, FALSE);
}

void TZorqTabSet::OnPaint(HDC dc) {
    const int n = Tabs()->Count();
    arrows_ = false;
    int right = StartMargin();
    for (int i = 0; i < n; ++i) {
        right += TabWidth(i);
        if (right > Width()) arrows_ = true;
    }
    if (!arrows_) {
        first_ = 0;
    } else if (first_ > 0) {
        int edge = StartMargin();
        bool fits = true;
        for (int i = first_; i < n; ++i) {
            edge += TabWidth(i);
            if (edge > Width() - 28) fits = false;
        }
        // Pulls the row back when there is room left after the last tab. With five tabs of 48, no
        // margin, a width of 200 and first_ = 3, edge is 96; tab 2 makes it 144 and is taken, tab
        // 1 would make it 192, beyond 172.
        if (fits) {
            for (int i = first_ - 1; i >= 0; --i) {
                edge += TabWidth(i);
                if (edge > Width() - 28) break;
                first_ = i;
            }
        }
    }
    RECT all{0, 0, Width(), Height()};
    OnDrawBackGround(this, dc, &all);
    if (!OnDrawItem) return;
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "宋体");
    HGDIOBJ oldFont = SelectObject(dc, font);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    for (int i = first_; i < n; ++i) {
        RECT r{};
        // The first tab that does not fit ends the loop, as those after it lie further right.
        if (!GetItemRect(i, &r)) break;
        OnDrawItem(this, dc, &r, Tabs()->Strings(i), i == TabIndex(), i == hot_);
    }
    if (arrows_) {
        RECT l{Width() - 28, 0, Width() - 14, Height()};
        OnDrawItem(this, dc, &l, "<", false, hot_ == kLeftArrow);
        RECT rr{Width() - 14, 0, Width(), Height()};
        OnDrawItem(this, dc, &rr, ">", false, hot_ == kRightArrow);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void TZorqTabSet::WndProc(vcl::TMessage& m) {
    const int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
    switch (m.Msg) {
        case WM_PAINT:
            if (OnDrawBackGround) {
                PAINTSTRUCT ps{};
                HDC dc = BeginPaint(Handle(), &ps);
                OnPaint(dc);
                EndPaint(Handle(), &ps);
                m.Result = 0;
                return;
            }
            break;
        case WM_ERASEBKGND: m.Result = 1; return;
        case WM_MOUSEMOVE: {
            if (!tracking_) {
                tracking_ = true;
                TrackLeave(Handle());
            }
            int code = ItemAtPosI(x, y);
            if (code != hot_) {
                // Marks the old and the new item, then stores the code before UpdateWindow,
                // because OnPaint reads hot_ to choose the highlighted item.
                invalidateItem(hot_);
                invalidateItem(code);
                hot_ = code;
                UpdateWindow(Handle());
            }
            break;
        }
        case WM_LBUTTONDOWN:
            // With a handler set, the press ends here: a tab goes to the handler, anything else to
            // arrowPress.
            if (OnLButtonDown) {
                int offset = 0;
                int code = ItemAtPosI(x, y, &offset);
                if (code >= 0)
                    OnLButtonDown(this, code, offset);
                else
                    arrowPress(code);
                m.Result = 0;
                return;
            }
            break;
        // The second of two quick presses arrives as a double click, so it has to scroll as well.
        case WM_LBUTTONDBLCLK: arrowPress(ItemAtPosI(x, y)); break;
        case WM_MOUSELEAVE:
            tracking_ = false;
            if (hot_ != -1) {
                hot_ = -1;
                refresh();
            }
            m.Result = 0;
            return;
        default: break;
    }
    vcl::TTabSet::WndProc(m);
}

}  // namespace zqctl
