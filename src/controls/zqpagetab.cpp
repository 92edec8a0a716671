/*
 * Lays out and paints a scrolling row of title tabs between two spin buttons and turns presses and
 * arrow keys into scrolling or a new active title. Text widths feed the tab rectangles, which both
 * painting and hit testing then read, so a change must go through spin rectangles, widths,
 * rectangles and painting in that order. The shared state is the first shown index, the end index
 * (one past the last shown tab, which may be cut off) and the active index. Rectangles are stored
 * one slot up, so that slot 0 can serve index -1. Setters draw at once, and drawing is skipped
 * while there is no window handle.
 */
#include "controls/zqpagetab.h"

#include <algorithm>
#include <cstdlib>

using namespace win;

namespace zqctl {

// Clamping the percentage keeps each channel within 0..255. The division truncates: channel 192 at
// 40 percent gives 192 + 40 * 63 / 100 = 217.
COLORREF LightenColor(COLORREF c, int percent) {
    const int p = std::clamp(percent, 0, 100);
    auto ch = [p](int v) { return v + p * (255 - v) / 100; };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

namespace {

// The spin buttons and the shading use their colours as plain RGB values.
COLORREF raw(vcl::TColor c) { return static_cast<COLORREF>(c) & 0xFFFFFF; }

// The old pen and brush go back into the DC before the new ones are deleted, because GDI objects
// must not be deleted while selected.
void shape(HDC dc, const POINT* pts, int n, COLORREF penColor, COLORREF brushColor) {
    HPEN pen = CreatePen(PS_SOLID, 1, penColor);
    HBRUSH brush = CreateSolidBrush(brushColor);
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    Polygon(dc, pts, n);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Rectangle leaves out the right and bottom edges, so the border falls just inside r.
void box(HDC dc, const RECT& r, COLORREF penColor, COLORREF brushColor) {
    HPEN pen = CreatePen(PS_SOLID, 1, penColor);
    HBRUSH brush = CreateSolidBrush(brushColor);
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

// The transparent mode keeps the tab's fill visible behind the letters, and clipping stops a long
// title from running into the next tab. The font handle belongs to the TFont, so it is only
// selected here and not deleted.
void text(HDC dc, vcl::TFont* font, COLORREF color, int x, int y, const RECT& clip, const vcl::String& s) {
    HGDIOBJ of = SelectObject(dc, font->Handle());
    int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF oc = SetTextColor(dc, color);
    ExtTextOutA(dc, x, y, ETO_CLIPPED, &clip, s.c_str(), static_cast<UINT>(s.size()), nullptr);
    SetTextColor(dc, oc);
    SetBkMode(dc, mode);
    SelectObject(dc, of);
}

}  // namespace

TZQPageTab::TZQPageTab(vcl::TComponent* AOwner)
    : vcl::TCustomControl(AOwner), color_(vcl::clBackground), font_(std::make_unique<vcl::TFont>()),
      titles_(std::make_unique<vcl::TStringList>()) {
    font_->SetName("Tahoma");
    font_->SetSize(9);
    font_->SetStyle(vcl::TFontStyles{vcl::fsBold});
    font_->SetColor(static_cast<vcl::TColor>(0xFFFFFF));
    font_->SetCharset(DEFAULT_CHARSET);
    // The size and the font must be set before spinRects, which derives the button widths from the
    // font height and the right button from the control's width.
    SetBounds(Left(), Top(), 188, 24);
    spinRects();
}

TZQPageTab::~TZQPageTab() {
    titles_.reset();
    font_.reset();
}

// Titles() hands out the list itself, so a caller can add more than the tables hold. Loops over
// the tables must use this capped count, not the list's own.
int TZQPageTab::titleCount() const { return std::min(titles_->Count(), kMaxTitles); }

// A font height can be negative in Windows (character height instead of cell height), hence the
// absolute value.
int TZQPageTab::fontPixels() const { return std::abs(font_->Height()); }

bool TZQPageTab::canvasReady() const { return HandleAllocated(); }

// Each button is as wide as the font is high, so this must run again after a font change or a
// resize and before the tab rectangles, which start and stop at the buttons.
void TZQPageTab::spinRects() {
    const int f = fontPixels();
    leftSpin_ = RECT{0, 0, f, Height()};
    rightSpin_ = RECT{Width() - f, 0, Width(), Height()};
}

// Measures on the screen DC, so it works before the control has a window. It ends by laying out
// the tabs, so callers need no separate call unless they change first_ afterwards.
void TZQPageTab::CalculateTitlesWidth() {
    const int n = titleCount();
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font_->Handle());
    for (int i = 0; i < n; ++i) {
        vcl::String s = titles_->Strings(i);
        SIZE sz{};
        GetTextExtentPoint32A(screen, s.c_str(), static_cast<int>(s.size()), &sz);
        widths_[i] = sz.cx;
    }
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    if (canvasReady()) Canvas()->SetFont(font_.get());
    CalculateTabRects();
}

// Places tabs from first_ rightwards; the hidden title before it gets a sliver one slope wide.
// With slope 4, left button edge 12 and a 50 pixel title, the first tab runs from 16 to 16 + 50 +
// 16 + 8 = 90. Slots outside first_ - 1 .. end_ - 1 keep old values, so readers must stay within
// that range.
void TZQPageTab::CalculateTabRects() {
    const int s = slope_, L = leftSpin_.right, R = rightSpin_.left, n = titleCount();
    end_ = n;
    int previous = L;
    for (int i = first_ - 1; i < n; ++i) {
        if (i < 0) continue;
        RECT r{0, 0, 0, Height()};
        if (i == first_ - 1) {
            r.left = L;
            r.right = L + s;
        } else {
            r.left = i == first_ ? L + s : previous;
            r.right = r.left + widths_[i] + 4 * s + 8;
        }
        // The first tab that does not fit is cut one slope before the right button and still
        // counts as shown, so end_ goes one past it.
        if (r.right > R - s) {
            r.right = R - s;
            rects_[i + 1] = r;
            end_ = i + 1;
            return;
        }
        rects_[i + 1] = r;
        previous = r.right;
    }
}

void TZQPageTab::Paint() {
    spinRects();
    const int f = fontPixels(), cy = Height() / 2;
    int cx = (leftSpin_.left + leftSpin_.right) / 2;
    leftArrow_[0] = {cx - 2, cy}, leftArrow_[1] = {cx + 2, cy - 4}, leftArrow_[2] = {cx + 2, cy + 4};
    cx = Width() - f / 2;
    rightArrow_[0] = {cx + 2, cy}, rightArrow_[1] = {cx - 2, cy - 4}, rightArrow_[2] = {cx - 2, cy + 4};
    // A pressed arrow is the same triangle moved one pixel outwards.
    for (int i = 0; i < 3; ++i) {
        leftArrowDown_[i] = {leftArrow_[i].x - 1, leftArrow_[i].y};
        rightArrowDown_[i] = {rightArrow_[i].x + 1, rightArrow_[i].y};
    }
    PaintSpinButtons();
    // Measured again at each paint because titles changed through Titles() pass no setter. It has
    // to come after spinRects and before PaintTitles.
    CalculateTitlesWidth();
    PaintTitles();
}

// Draws with the arrow points that Paint set last; a setter that calls this directly does not move
// them.
void TZQPageTab::PaintSpinButtons() {
    if (!canvasReady()) return;
    HDC dc = Canvas()->Handle();
    if (!dc) return;
    box(dc, leftSpin_, raw(borderColor_), raw(buttonColor_));
    box(dc, rightSpin_, raw(borderColor_), raw(buttonColor_));
    const COLORREF a = raw(arrowColor_);
    shape(dc, pressed_ == kSpinLeft ? leftArrowDown_ : leftArrow_, 3, a, a);
    shape(dc, pressed_ == kSpinRight ? rightArrowDown_ : rightArrow_, 3, a, a);
}

// Clears the strip between the buttons, draws the inactive tabs, then the active one last, so that
// its slanted sides lie over its neighbours.
void TZQPageTab::PaintTitles() {
    if (!canvasReady()) return;
    HDC dc = Canvas()->Handle();
    if (!dc) return;
    const int s = slope_, L = leftSpin_.right, R = rightSpin_.left, f = fontPixels();
    RECT strip{L, 0, R, Height()};
    HBRUSH back = CreateSolidBrush(vcl::ColorToRGB(color_));
    FillRect(dc, &strip, back);
    DeleteObject(back);
    const COLORREF pen = vcl::ColorToRGB(borderColor_), fill = vcl::ColorToRGB(buttonColor_);
    for (int i = first_ - 1; i < end_; ++i) {
        if (i < 0 || i == active_) continue;
        const RECT& r = rects_[i + 1];
        if (i == first_ - 1) {
            // Without a slope the triangle has no width, so there is nothing to draw.
            if (s == 0) continue;
            POINT tri[3] = {{L, r.top}, {L + 2 * s, r.top}, {L, r.bottom}};
            shape(dc, tri, 3, pen, fill);
            continue;
        }
        // The top edge reaches one slope beyond the rectangle on both sides and the bottom edge
        // stops one slope short. For 16..90 with slope 4 the top runs 12..94 and the bottom
        // 20..86, so neighbours overlap at the top.
        POINT trap[4] = {{r.left - s, r.top}, {r.right + s, r.top}, {r.right - s, r.bottom}, {r.left + s, r.bottom}};
        shape(dc, trap, 4, pen, fill);
        // The offset is half of the 4 * s + 8 padding, which centres the text in a tab that is not
        // cut off.
        text(dc, font_.get(), vcl::ColorToRGB(font_->Color()), r.left + 2 * s + 4,
             r.top + (r.bottom - r.top - f) / 2, r, titles_->Strings(i));
    }
    if (active_ >= first_ - 1 && active_ < end_) PaintActiveTitle();
}

void TZQPageTab::PaintActiveTitle() {
    if (!canvasReady() || active_ < 0 || active_ >= titleCount()) return;
    HDC dc = Canvas()->Handle();
    if (!dc) return;
    const int s = slope_, L = leftSpin_.right, f = fontPixels();
    const COLORREF c = vcl::ColorToRGB(activeButtonColor_);
    const RECT& r = rects_[active_ + 1];
    // When the active title is the hidden one before first_, only its sliver shows, without text.
    if (active_ == first_ - 1) {
        POINT tri[3] = {{L, r.top}, {L + 2 * s, r.top}, {L, r.bottom}};
        shape(dc, tri, 3, c, c);
        return;
    }
    POINT trap[4] = {{r.left - s, r.top}, {r.right + s, r.top}, {r.right - s, r.bottom}, {r.left + s, r.bottom}};
    shape(dc, trap, 4, c, c);
    const int h = r.bottom - r.top;
    // Upright tabs get a shading that starts from the button colour in the middle row and lightens
    // towards top and bottom. With height 24 the middle is row 12, and row 1 is lightened by 11 *
    // 80 / 24 = 36 percent.
    if (s == 0 && h > 0) {
        const int m = (r.top + r.bottom) / 2;
        auto row = [&](int y, int percent) {
            HPEN p = CreatePen(PS_SOLID, 1, LightenColor(raw(buttonColor_), percent));
            HGDIOBJ op = SelectObject(dc, p);
            MoveToEx(dc, r.left, y, nullptr);
            LineTo(dc, r.right, y);
            SelectObject(dc, op);
            DeleteObject(p);
        };
        for (int y = m; y >= r.top + 1; --y) row(y, (m - y) * 80 / h);
        for (int y = m; y <= r.bottom - 1; ++y) row(y, (y - m) * 80 / h);
    }
    const int w = widths_[active_];
    text(dc, font_.get(), vcl::ColorToRGB(activeFontColor_), r.left + (r.right - r.left - w) / 2,
         r.top + (h - f) / 2, r, titles_->Strings(active_));
}

void TZQPageTab::SetColor(vcl::TColor v) {
    if (v == color_) return;
    color_ = v;
    PaintTitles();
}

void TZQPageTab::SetFont(vcl::TFont* v) {
    if (!v) return;
    // The font's height sets the button widths, so these are renewed before the titles are
    // measured and laid out.
    font_->Assign(v);
    spinRects();
    CalculateTitlesWidth();
    PaintTitles();
}

void TZQPageTab::SetFontColor(vcl::TColor v) {
    font_->SetColor(v);
    PaintTitles();
}

void TZQPageTab::SetActiveFontColor(vcl::TColor v) {
    if (v == activeFontColor_) return;
    activeFontColor_ = v;
    if (active_ >= first_ - 1 && active_ < end_) PaintActiveTitle();
}

void TZQPageTab::SetBorderColor(vcl::TColor v) {
    if (v == borderColor_) return;
    borderColor_ = v;
    // The border colour is used by the spin buttons as well as the tabs, so the whole control is
    // painted, not just the titles.
    if (canvasReady()) Paint();
}

void TZQPageTab::SetButtonColor(vcl::TColor v) {
    if (v == buttonColor_) return;
    buttonColor_ = v;
    if (canvasReady()) Paint();
}

void TZQPageTab::SetArrowColor(vcl::TColor v) {
    if (v == arrowColor_) return;
    arrowColor_ = v;
    PaintSpinButtons();
}

void TZQPageTab::SetActiveButtonColor(vcl::TColor v) {
    if (v == activeButtonColor_) return;
    activeButtonColor_ = v;
    if (active_ >= first_ - 1 && active_ < end_) PaintActiveTitle();
}

void TZQPageTab::SetSlope(int v) {
    if (v == slope_) return;
    slope_ = v;
    // The slope changes the padding but not the text widths, so the titles need no new measuring.
    CalculateTabRects();
    PaintTitles();
}

void TZQPageTab::SetTitles(vcl::TStrings* v) {
    if (!v) return;
    // The width and rectangle tables hold 128 titles: the rest are not taken.
    titles_->Clear();
    const int n = std::min(v->Count(), kMaxTitles);
    for (int i = 0; i < n; ++i) titles_->Add(v->Strings(i));
    // The first title becomes the active one, and OnTitleChange is not raised for it.
    first_ = end_ = active_ = 0;
    CalculateTitlesWidth();
    PaintTitles();
}

void TZQPageTab::ClearTitle() {
    titles_->Clear();
    first_ = end_ = active_ = 0;
    CalculateTitlesWidth();
    PaintTitles();
}

void TZQPageTab::AddTitle(const char* t) {
    if (!t || titles_->Count() >= kMaxTitles) return;
    titles_->Add(t);
    CalculateTitlesWidth();
    PaintTitles();
}

// Works from the full text width, since the stored right edge may already be cut. With left 100,
// width 50, slope 4 and 5 slopes it compares 170 with the right button's edge.
bool TZQPageTab::passesRight(int i, int slopes) const {
    if (i < 0 || i >= titleCount()) return false;
    return rects_[i + 1].left + widths_[i] + slopes * slope_ > rightSpin_.left;
}

// Walks back from index while whole tabs still fit, then starts the row at the last one that did.
// With buttons at 12 and 176, slope 4 and 50 pixel titles, index 5 takes pos from 168 to 102,
// index 4 to 36, and index 3 to -30, so first_ becomes 4.
void TZQPageTab::moveFirstToShow(int index) {
    const int L = leftSpin_.right, s = slope_;
    int pos = rightSpin_.left - 2 * s;
    int j = index;
    while (j >= 0) {
        pos -= widths_[j] + 4 * s;
        if (pos < L) break;
        --j;
    }
    // If even the title itself does not fit, j + 1 would lie past it; the minimum keeps it as the
    // first tab.
    first_ = std::min(j + 1, index);
}

void TZQPageTab::SetActiveTabItem(int index) {
    if (index == active_ || index < 0 || index >= titleCount()) return;
    active_ = index;
    CalculateTitlesWidth();
    if (index < first_) first_ = index;
    else if (index >= end_) moveFirstToShow(index);
    // The handler runs before the new layout and painting, so it sees the new indexes but the
    // earlier rectangles. In leftPress it runs after both.
    if (OnTitleChange) OnTitleChange(this, index);
    CalculateTabRects();
    PaintTitles();
}

void TZQPageTab::leftPress(int x, int y) {
    POINT p{x, y};
    if (PtInRect(&leftSpin_, p)) {
        pressed_ = kSpinLeft;
        PaintSpinButtons();
        if (first_ > 0) {
            --first_;
            CalculateTabRects();
            PaintTitles();
        }
        return;
    }
    if (PtInRect(&rightSpin_, p)) {
        pressed_ = kSpinRight;
        PaintSpinButtons();
        // Nine slopes ask for more room than the five used for keys and tab presses, so the button
        // goes on scrolling until the last tab stands well clear of it.
        if (end_ > 0 && passesRight(end_ - 1, 9)) {
            ++first_;
            CalculateTabRects();
            PaintTitles();
        }
        return;
    }
    // Starts at the sliver, so pressing it selects the hidden title and scrolls it into view.
    for (int i = std::max(first_ - 1, 0); i < end_; ++i) {
        if (!PtInRect(&rects_[i + 1], p)) continue;
        if (i == active_) return;
        active_ = i;
        if (i == first_ - 1) --first_;
        else if (i == end_ - 1 && passesRight(i, 5)) moveFirstToShow(i);
        CalculateTabRects();
        PaintTitles();
        if (OnTitleChange) OnTitleChange(this, active_);
        return;
    }
}

void TZQPageTab::WndProc(vcl::TMessage& m) {
    // The cast to a signed 16-bit value keeps coordinates left of or above the control negative.
    const int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
    switch (m.Msg) {
        // Without this answer a dialog would use the arrow keys to move the focus.
        case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
        case WM_LBUTTONDOWN:
            vcl::TCustomControl::WndProc(m);
            leftPress(x, y);
            return;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            vcl::TCustomControl::WndProc(m);
            pressed_ = kNoSpin;
            PaintSpinButtons();
            return;
        case WM_KEYDOWN:
            // The arrow keys scroll the row; the active title stays the same.
            if (m.WParam == VK_LEFT || m.WParam == VK_RIGHT) {
                if (m.WParam == VK_LEFT && first_ > 0) --first_;
                else if (m.WParam == VK_RIGHT && end_ > 0 && passesRight(end_ - 1, 5)) ++first_;
                CalculateTabRects();
                PaintTitles();
                m.Result = 0;
                return;
            }
            break;
        case WM_SIZE:
            vcl::TCustomControl::WndProc(m);
            spinRects();
            CalculateTabRects();
            return;
        default: break;
    }
    vcl::TCustomControl::WndProc(m);
}

}  // namespace zqctl
