// The speed button.
#include "vcl/buttons.h"

namespace vcl {

using namespace win;

// Draws a push button on its parent's surface and tracks its look in state_, which Paint turns
// into edge, fill, glyph image and a one-pixel shift. A left press sets dragging_, moves update
// state_ while it is set, and the release ends it and raises Click if the pointer is inside. A
// nonzero groupIndex_ makes the button latch through down_, and updateExclusive raises the other
// down buttons with that index under the same parent. Setters store a value and ask for a repaint,
// and the glyph's OnChange does so too.
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(new TBitmap) {
    ControlStyle = {csCaptureMouse, csDoubleClicks};
    width_ = 23;
    height_ = 22;
    parentFont_ = true;
    glyph_->OnChange = [this](TObject*) { Invalidate(); };
}

// The handler captured this, so it is dropped before glyph_ goes and cannot call into a button
// being destroyed.
TSpeedButton::~TSpeedButton() { glyph_->OnChange = nullptr; }

void TSpeedButton::SetGroupIndex(int v) {
    groupIndex_ = v;
    updateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool v) {
    allowAllUp_ = v;
    updateExclusive();
}

void TSpeedButton::SetDown(bool v) {
    // Only a grouped button can latch, so with group 0 a request to go down becomes false.
    if (groupIndex_ == 0) v = false;
    if (v == down_) return;
    if (down_ && !allowAllUp_) return;  // the down button of a group stays down
    down_ = v;
    if (v) {
        if (state_ == bsUp) Invalidate();
        state_ = bsExclusive;
    } else {
        state_ = bsUp;
        Repaint();
    }
    if (v) updateExclusive();
}

void TSpeedButton::updateExclusive() {
    if (groupIndex_ == 0 || !parent_) return;
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        auto* b = dynamic_cast<TSpeedButton*>(parent_->Controls(i));
        // Siblings are changed through their fields, because SetDown refuses to raise a down
        // button while allowAllUp_ is false.
        if (!b || b == this || b->groupIndex_ != groupIndex_) continue;
        if (down_ && b->down_) {
            b->down_ = false;
            b->state_ = bsUp;
            b->Invalidate();
        }
        b->allowAllUp_ = allowAllUp_;
    }
}

void TSpeedButton::SetFlat(bool v) {
    flat_ = v;
    Invalidate();
}

void TSpeedButton::SetGlyph(TBitmap* b) {
    if (b) glyph_->Assign(b);
    else glyph_->SetSize(0, 0);
    Invalidate();
}

void TSpeedButton::SetNumGlyphs(int v) {
    // Paint divides by this count, so it stays in 1 to 4: 0 becomes 1 and 9 becomes 4.
    if (v < 1) v = 1;
    if (v > 4) v = 4;
    numGlyphs_ = v;
    Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !enabled_) return;
    if (!down_) {
        state_ = bsDown;
        Invalidate();
    }
    // Set for a latched button too, so that its release still reaches the toggle in MouseUp.
    dragging_ = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!dragging_) return;
    TButtonState s = down_ ? bsExclusive : bsUp;
    if (X >= 0 && X < width_ && Y >= 0 && Y < height_) s = down_ ? bsExclusive : bsDown;
    if (s != state_) {
        state_ = s;
        Invalidate();
    }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!dragging_) return;
    dragging_ = false;
    bool inside = X >= 0 && X < width_ && Y >= 0 && Y < height_;
    if (groupIndex_ == 0) {
        state_ = bsUp;
        Invalidate();
        if (inside) Click();
        return;
    }
    // SetDown may refuse to raise the button, so state_ is then set from down_ as it really is.
    // Click comes last and its handlers see the settled value.
    if (inside) {
        SetDown(!down_);
        if (down_) state_ = bsExclusive;
        Invalidate();
        Click();
    } else {
        state_ = down_ ? bsExclusive : bsUp;
        Invalidate();
    }
}

void TSpeedButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CM_MOUSEENTER:
            mouseIn_ = true;
            // Paint reads mouseIn_ only for a flat button, so others need no repaint here.
            if (flat_) Invalidate();
            break;
        case CM_MOUSELEAVE:
            mouseIn_ = false;
            if (flat_) Invalidate();
            break;
        case CM_ENABLEDCHANGED:
            // down_ survives disabling, so a latched button returns to bsExclusive when enabled
            // again.
            state_ = enabled_ ? (down_ ? bsExclusive : bsUp) : bsDisabled;
            break;
        default: break;
    }
    TGraphicControl::WndProc(m);
}

void TSpeedButton::Paint() {
    TCanvas* c = Canvas();
    TRect r = ClientRect();
    c->Brush()->SetColor(state_ == bsExclusive ? clBtnHighlight : clBtnFace);
    c->FillRect(r);
    bool pressed = state_ == bsDown || state_ == bsExclusive;
    if (!flat_ || mouseIn_ || pressed) {
        RECT rc = r;
        DrawEdge(c->Handle(), &rc, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    int off = pressed ? 1 : 0;
    int gw = 0, gh = 0;
    if (!glyph_->Empty()) {
        int idx = static_cast<int>(state_);
        // The state number picks one of the equal images side by side in the glyph. With a
        // 32-pixel bitmap and two images, image 1 starts at x 16; a number of 2 or more falls back
        // to image 0.
        if (idx >= numGlyphs_) idx = 0;
        gw = glyph_->Width() / numGlyphs_;
        gh = glyph_->Height();
        TBitmap part;
        part.SetSize(gw, gh);
        part.Canvas()->CopyRect(TRect(0, 0, gw, gh), glyph_->Canvas(), Bounds(idx * gw, 0, gw, gh));
        part.SetTransparent(true);
        String text = Caption();
        int x = (width_ - gw) / 2 + off, y = (height_ - gh) / 2 + off;
        if (!text.empty()) x = 4 + off;
        c->Draw(x, y, &part);
    }
    String text = Caption();
    if (!text.empty()) {
        c->Font()->Assign(Font());
        c->Brush()->SetStyle(bsClear);
        RECT tr{r.Left + (gw ? gw + 6 : 0) + off, r.Top + off, r.Right + off, r.Bottom + off};
        HDC dc = c->Handle();
        c->TextWidth("");
        SetBkMode(dc, TRANSPARENT);
        if (!enabled_) SetTextColor(dc, ColorToRGB(clGrayText));
        DrawTextA(dc, text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

}  // namespace vcl
