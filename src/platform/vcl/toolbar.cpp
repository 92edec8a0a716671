// TToolBar and TToolButton: the tool bar lays its buttons out left to right (a button with
// Wrap ends its row) and paints them itself in its own Paint: the background through
// OnAdvancedCustomDraw/OnCustomDraw, then each visible button through
// OnAdvancedCustomDrawButton/OnCustomDrawButton, each pre-paint then post-paint; a handler
// that clears DefaultDraw replaces the default look of that stage.
#include <algorithm>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
// Separators and dividers take this width in ArrangeButtons instead of buttonWidth_; their height
// is still buttonHeight_.
constexpr int kSeparatorWidth = 8;
}

// ---- TToolButton ---------------------------------------------------------------------------------
TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
    ControlStyle = {csCaptureMouse, csSetCaption};
    width_ = 23;
    height_ = 22;
}

// Takes the button out of its bar so that buttons_ keeps no pointer to a destroyed button. If the
// bar was destroyed first, its destructor has already set toolBar_ to null and nothing is called.
TToolButton::~TToolButton() {
    if (toolBar_) toolBar_->removeButton(this);
}

// Keeps toolBar_ and the bar's buttons_ in step with the parent. The old bar lets go of the button
// before the parent changes, and the new bar takes it afterwards, so ArrangeButtons places a
// button that already has its new parent. Setting the same parent again touches neither list.
void TToolButton::SetParent(TWinControl* p) {
    TToolBar* old = toolBar_;
    if (old && old != p) {
        old->removeButton(this);
        toolBar_ = nullptr;
    }
    TGraphicControl::SetParent(p);
    auto* bar = dynamic_cast<TToolBar*>(p);
    if (bar && bar != old) {
        toolBar_ = bar;
        bar->addButton(this);
    }
}

// A hidden button takes no room in the row, so the buttons after it have to move.
void TToolButton::SetVisible(bool v) {
    TGraphicControl::SetVisible(v);
    if (toolBar_) toolBar_->ArrangeButtons();
}

void TToolButton::SetEnabled(bool v) {
    TGraphicControl::SetEnabled(v);
    if (toolBar_) toolBar_->Invalidate();
}

void TToolButton::SetTextValue(const String& s) {
    TGraphicControl::SetTextValue(s);
    if (toolBar_) toolBar_->Invalidate();
}

// Position in buttons_, counting hidden buttons and separators; -1 without a bar.
int TToolButton::Index() const {
    if (!toolBar_) return -1;
    auto& v = toolBar_->buttons_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// The buttons of this one's group: the grouped check buttons next to it.
void TToolButton::releaseGroup() {
    // Walks outward from this button in both directions and stops at the first neighbour that is
    // not a grouped check button. With grouped checks A and B, a separator, then grouped check C,
    // a release from B raises A and leaves C alone.
    if (!toolBar_ || !grouped_ || style_ != tbsCheck) return;
    auto& v = toolBar_->buttons_;
    int i = Index();
    // Returns false to end the walk. It clears down_ directly because SetDown(false) refuses to
    // raise a grouped button when AllowAllUp is off.
    auto release = [&](int k) {
        TToolButton* b = v[static_cast<size_t>(k)];
        if (!b->grouped_ || b->style_ != tbsCheck) return false;
        if (b->down_) {
            b->down_ = false;
            b->Invalidate();
        }
        return true;
    };
    // The loop condition does the work: the bound is tested before release indexes the list, and
    // the body stays empty.
    for (int k = i - 1; k >= 0 && release(k); --k) {
    }
    for (int k = i + 1; k < static_cast<int>(v.size()) && release(k); ++k) {
    }
}

void TToolButton::SetDown(bool v) {
    if (v == down_) return;
    if (!v && grouped_ && style_ == tbsCheck && !AllowAllUp && toolBar_) return;  // a group keeps one down
    // The neighbours go up before this button goes down. releaseGroup skips this button itself and
    // does nothing for one that is not a grouped check button.
    if (v) releaseGroup();
    down_ = v;
    Invalidate();
}

// The style decides between separator width and button width, so the row is laid out again.
void TToolButton::SetStyle(TToolButtonStyle v) {
    if (v == style_) return;
    style_ = v;
    if (toolBar_) toolBar_->ArrangeButtons();
}

// Only later presses and SetDown calls look at grouped_; buttons that are already down stay down.
void TToolButton::SetGrouped(bool v) { grouped_ = v; }

void TToolButton::SetWrap(bool v) {
    if (v == wrap_) return;
    wrap_ = v;
    if (toolBar_) toolBar_->ArrangeButtons();
}

void TToolButton::SetImageIndex(int v) {
    imageIndex_ = v;
    Invalidate();
}

void TToolButton::Click() {
    TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !enabled_ || style_ == tbsSeparator || style_ == tbsDivider) return;
    // tracking_ lasts from the press to the release of the left button, while pressed_ follows
    // whether the pointer is over the button. Separators, dividers and disabled buttons never
    // start tracking, so MouseUp does not click them.
    tracking_ = pressed_ = true;
    Invalidate();
}

void TToolButton::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!tracking_) return;
    // X and Y are relative to the button, with the far edges excluded: at width 23, X 22 is inside
    // and X 23 is outside.
    bool in = X >= 0 && X < width_ && Y >= 0 && Y < height_;
    if (in != pressed_) {
        pressed_ = in;
        Invalidate();
    }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!tracking_ || Button != mbLeft) return;
    tracking_ = false;
    bool in = X >= 0 && X < width_ && Y >= 0 && Y < height_;
    pressed_ = false;
    Invalidate();
    // Letting go outside the button cancels the press: no toggle and no Click.
    if (!in) return;
    // A check button that is up goes down through SetDown, which raises its group. One that is
    // down goes up only if it is ungrouped or AllowAllUp is set; otherwise it stays down, but
    // Click still runs. The toggle comes before Click, so code run by Click sees the new state.
    if (style_ == tbsCheck) {
        if (!down_) SetDown(true);
        else if (!grouped_ || AllowAllUp) {
            down_ = false;
            Invalidate();
        }
    }
    Click();
}

// hot_ becomes cdsHot in Paint, which gives a button on a flat bar its raised edge under the
// mouse. Both messages still go on to the base class.
void TToolButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CM_MOUSEENTER:
            hot_ = true;
            Invalidate();
            break;
        case CM_MOUSELEAVE:
            hot_ = false;
            Invalidate();
            break;
        default: break;
    }
    TGraphicControl::WndProc(m);
}

// ---- TToolBar ------------------------------------------------------------------------------------
TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner) {
    ControlStyle = {csAcceptsControls, csDoubleClicks};
    width_ = 150;
    height_ = 29;
    SetColor(clBtnFace);
    SetAlign(alTop);
}

TToolBar::~TToolBar() {
    // Buttons can outlive the bar; with toolBar_ null, their destructors and setters no longer
    // call into it.
    for (TToolButton* b : buttons_) b->toolBar_ = nullptr;
    buttons_.clear();
}

TToolButton* TToolBar::Buttons(int i) const {
    if (i < 0 || i >= ButtonCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return buttons_[static_cast<size_t>(i)];
}

void TToolBar::addButton(TToolButton* b) {
    // Adding a button that is already listed does not duplicate it, but the row is still laid out.
    if (std::find(buttons_.begin(), buttons_.end(), b) == buttons_.end()) buttons_.push_back(b);
    ArrangeButtons();
}

void TToolBar::removeButton(TToolButton* b) {
    buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), b), buttons_.end());
    ArrangeButtons();
}

void TToolBar::ArrangeButtons() {
    // SetBounds below may lead back here; the flag makes such a nested call return at once.
    if (arranging_) return;
    arranging_ = true;
    // With indent_ 0, buttonWidth_ 23 and buttonHeight_ 22, two buttons and a separator land at x
    // 0, 23 and 46, and the next button at 54. If that one has Wrap, the row after it starts at x
    // 0, y 22. The bar's own width plays no part.
    int x = indent_, y = 0;
    for (TToolButton* b : buttons_) {
        // A hidden button is skipped together with its Wrap, so it does not end the row either.
        if (!b->Visible()) continue;
        bool sep = b->style_ == tbsSeparator || b->style_ == tbsDivider;
        int w = sep ? kSeparatorWidth : buttonWidth_;
        b->SetBounds(x, y, w, buttonHeight_);
        x += w;
        if (b->wrap_) {
            x = indent_;
            y += buttonHeight_;
        }
    }
    arranging_ = false;
    Invalidate();
}

void TToolBar::SetFlat(bool v) {
    flat_ = v;
    Invalidate();
}

void TToolBar::SetShowCaptions(bool v) {
    showCaptions_ = v;
    Invalidate();
}

void TToolBar::SetImages(TCustomImageList* v) {
    if (v == images_) return;
    // The free notification follows the current list, so that Notification can clear images_ when
    // that list is destroyed.
    if (images_) images_->RemoveFreeNotification(this);
    images_ = v;
    if (v) v->FreeNotification(this);
    Invalidate();
}

void TToolBar::Notification(TComponent* c, TOperation op) {
    TCustomControl::Notification(c, op);
    if (op == opRemove && c == images_) images_ = nullptr;
    if (op == opRemove) {
        auto* b = dynamic_cast<TToolButton*>(c);
        if (b) removeButton(b);
    }
}

void TToolBar::SetButtonWidth(int v) {
    // Zero and negative sizes become 1.
    buttonWidth_ = std::max(1, v);
    ArrangeButtons();
}

void TToolBar::SetButtonHeight(int v) {
    buttonHeight_ = std::max(1, v);
    ArrangeButtons();
}

void TToolBar::SetIndent(int v) {
    indent_ = std::max(0, v);
    ArrangeButtons();
}

void TToolBar::WndProc(TMessage& m) {
    // Paint covers the whole bar (or the custom-draw handler does)
    if (m.Msg == WM_ERASEBKGND) {
        // A nonzero result tells Windows the background is done, which avoids a flash of plain
        // background before Paint.
        m.Result = 1;
        return;
    }
    TCustomControl::WndProc(m);
}

void TToolBar::Resize() {
    TCustomControl::Resize();
    Invalidate();
}

// The simple events exist only for the pre-paint stage, so at post-paint only the advanced ones
// count.
bool TToolBar::IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) {
    if (target == dtControl)
        return static_cast<bool>(OnAdvancedCustomDraw) || (stage == cdPrePaint && static_cast<bool>(OnCustomDraw));
    if (target == dtItem)
        return static_cast<bool>(OnAdvancedCustomDrawButton) ||
               (stage == cdPrePaint && static_cast<bool>(OnCustomDrawButton));
    return false;
}

// The simple handler runs first; if it clears the flag, the advanced one is not called for that
// stage. True means the default drawing goes ahead.
bool TToolBar::CustomDraw(const TRect& r, TCustomDrawStage stage) {
    bool dd = true;
    if (stage == cdPrePaint && OnCustomDraw) OnCustomDraw(this, r, dd);
    if (dd && OnAdvancedCustomDraw) OnAdvancedCustomDraw(this, r, stage, dd);
    return dd;
}

// flags comes in by reference and Paint hands the same variable to DrawButton, so tbNoEdges or
// tbNoOffset set here changes the default look.
bool TToolBar::CustomDrawButton(TToolButton* b, TCustomDrawState st, TCustomDrawStage stage, TTBCustomDrawFlags& flags) {
    bool dd = true;
    if (stage == cdPrePaint && OnCustomDrawButton) OnCustomDrawButton(this, b, st, dd);
    if (dd && OnAdvancedCustomDrawButton) OnAdvancedCustomDrawButton(this, b, st, stage, flags, dd);
    return dd;
}

void TToolBar::DrawButton(TToolButton* b, TCustomDrawState st, TTBCustomDrawFlags flags) {
    TCanvas* c = Canvas();
    TRect r = b->BoundsRect();
    HDC dc = c->Handle();
    if (b->style_ == tbsSeparator || b->style_ == tbsDivider) {
        if (b->style_ == tbsDivider || !flat_) {
            RECT e{r.Left + r.Width() / 2 - 1, r.Top + 2, r.Left + r.Width() / 2 + 1, r.Bottom - 2};
            if (b->style_ == tbsDivider) DrawEdge(dc, &e, EDGE_ETCHED, BF_LEFT);
        }
        return;
    }
    const bool pressed = st.Contains(cdsSelected), checked = st.Contains(cdsChecked), hot = st.Contains(cdsHot);
    // The highlight marks a checked button at rest. It stays one pixel inside the bounds, leaving
    // room for the edge drawn next.
    if (checked && !pressed) {
        c->Brush()->SetColor(clBtnHighlight);
        c->FillRect(TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
    }
    if (!flags.Contains(tbNoEdges)) {
        RECT e = r;
        if (pressed || checked) DrawEdge(dc, &e, flat_ ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
        else if (!flat_) DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        else if (hot) DrawEdge(dc, &e, BDR_RAISEDINNER, BF_RECT);
    }
    int off = (pressed || checked) && !flags.Contains(tbNoOffset) ? 1 : 0;
    const String caption = b->Caption();
    // Zero stands for both captions switched off and an empty caption; it then centres the image
    // alone and skips the text below.
    int textH = showCaptions_ && !caption.empty() ? c->TextHeight(caption) : 0;
    if (images_ && b->imageIndex_ >= 0) {
        // Centres the image in the space the caption leaves. In a button 23 wide and 40 high, a 16
        // by 16 image over a 13 pixel caption starts 3 from the left and 5 from the top, plus the
        // pressed offset.
        int x = r.Left + (r.Width() - images_->Width()) / 2 + off;
        int y = r.Top + (r.Height() - images_->Height() - textH) / 2 + off;
        images_->Draw(c, x, y, b->imageIndex_, b->Enabled());
    }
    if (textH > 0) {
        // A clear brush keeps the text from painting a box over the highlight; it is set back to
        // solid for later fills.
        c->Brush()->SetStyle(bsClear);
        c->Font()->Assign(Font());
        if (!b->Enabled()) c->Font()->SetColor(clGrayText);
        int tw = c->TextWidth(caption);
        int ty = images_ && b->imageIndex_ >= 0 ? r.Bottom - textH - 3 : r.Top + (r.Height() - textH) / 2;
        c->TextOut(r.Left + (r.Width() - tw) / 2 + off, ty + off, caption);
        c->Brush()->SetStyle(bsSolid);
    }
}

void TToolBar::Paint() {
    TCanvas* c = Canvas();
    TRect all = ClientRect();
    c->Font()->Assign(Font());
    c->Brush()->SetColor(Color());
    bool dd = true;
    if (IsCustomDrawn(dtControl, cdPrePaint)) dd = CustomDraw(all, cdPrePaint);
    if (dd) {
        // The colour is set again because a pre-paint handler may have changed the brush.
        c->Brush()->SetColor(Color());
        c->FillRect(all);
    }
    // The loop runs over a copy, since a draw handler may add or remove buttons and that would
    // invalidate iterators into buttons_.
    for (TToolButton* b : std::vector<TToolButton*>(buttons_)) {
        if (!b->Visible()) continue;
        TCustomDrawState st;
        if (b->pressed_) st << cdsSelected;
        if (b->down_) st << cdsChecked;
        if (b->hot_) st << cdsHot;
        if (!b->Enabled()) st << cdsDisabled;
        TTBCustomDrawFlags flags;
        // Font and brush start afresh for each button, so the grey text of a disabled one or a
        // handler's changes do not carry over to the next.
        c->Font()->Assign(Font());
        c->Brush()->SetColor(Color());
        bool bd = true;
        if (IsCustomDrawn(dtItem, cdPrePaint)) bd = CustomDrawButton(b, st, cdPrePaint, flags);
        if (bd) DrawButton(b, st, flags);
        // Post-paint runs even when pre-paint suppressed the default drawing, and its result is
        // not used.
        if (IsCustomDrawn(dtItem, cdPostPaint)) CustomDrawButton(b, st, cdPostPaint, flags);
    }
    if (IsCustomDrawn(dtControl, cdPostPaint)) CustomDraw(all, cdPostPaint);
}

}  // namespace vcl
