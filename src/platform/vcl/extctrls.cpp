// The timer, panels, bevels, splitters, paint boxes and images.
#include "vcl/extctrls.h"

#include <algorithm>

#include "vcl/forms.h"

namespace vcl {

using namespace win;

// ---- TTimer --------------------------------------------------------------------------------
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    // SetTimer needs a window to deliver WM_TIMER to, and a component has none, so a hidden one is
    // allocated. The handler captures this, so the window must not outlive the object; the
    // destructor sees to that.
    window_ = AllocateHWnd([this](TMessage& m) {
        if (m.Msg == WM_TIMER) {
            // An exception must not unwind through the system's window dispatch, so one thrown by
            // OnTimer is shown here and the timer keeps running.
            try {
                Timer();
            } catch (Exception& e) {
                Application->ShowException(&e);
            }
            return;
        }
        m.Result = DefWindowProcA(window_, m.Msg, m.WParam, m.LParam);
    });
    updateTimer();
}

TTimer::~TTimer() {
    if (window_) {
        KillTimer(window_, 1);
        DeallocateHWnd(window_);
    }
}

// Brings the system timer in line with interval_ and enabled_. It stops the old timer first, so a
// change of interval starts a fresh period, and an interval of 0 leaves the timer stopped even
// when enabled.
void TTimer::updateTimer() {
    if (!window_) return;
    KillTimer(window_, 1);
    if (interval_ != 0 && enabled_) {
        if (SetTimer(window_, 1, interval_, nullptr) == 0) throw EOutOfResources("Not enough timers available");
    }
}

void TTimer::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    updateTimer();
}

void TTimer::SetInterval(unsigned v) {
    if (v == interval_) return;
    interval_ = v;
    updateTimer();
}

void TTimer::Timer() {
    if (OnTimer) OnTimer(this);
}

// ---- Frame3D -------------------------------------------------------------------------------
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width) {
    canvas->Pen()->SetWidth(1);
    // Right and bottom edges are exclusive, so they are pulled in to the last pixel for drawing
    // and pushed back out after the loop.
    --r.Bottom;
    --r.Right;
    for (int i = 0; i < width; ++i) {
        canvas->Pen()->SetColor(topColor);
        TPoint tl[] = {TPoint(r.Left, r.Bottom), TPoint(r.Left, r.Top), TPoint(r.Right, r.Top)};
        canvas->Polyline(tl, 3);
        canvas->Pen()->SetColor(bottomColor);
        // A polyline does not paint its final point. Ending at Left - 1 makes the bottom-left
        // corner pixel come out in the bottom colour.
        TPoint br[] = {TPoint(r.Right, r.Top), TPoint(r.Right, r.Bottom), TPoint(r.Left - 1, r.Bottom)};
        canvas->Polyline(br, 3);
        ++r.Left;
        ++r.Top;
        --r.Right;
        --r.Bottom;
    }
    ++r.Bottom;
    ++r.Right;
}

// ---- TCustomPanel ----------------------------------------------------------------------------
TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks,
                    csReplicatable};
    width_ = 185;
    height_ = 41;
    SetColor(clBtnFace);
}

void TCustomPanel::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    if (borderStyle_ == bsSingle) p.Style |= WS_BORDER;
    // With these class bits a change of size would invalidate the whole client area.
    p.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// Reserves the same margin that Paint draws, so aligned children stay clear of the frames. With a
// border width of 2, a bevel width of 1 and only the outer bevel on, each side loses 3 pixels.
void TCustomPanel::AdjustClientRect(TRect& r) {
    int d = borderWidth_;
    if (bevelOuter_ != bvNone) d += bevelWidth_;
    if (bevelInner_ != bvNone) d += bevelWidth_;
    r.Left += d;
    r.Top += d;
    r.Right -= d;
    r.Bottom -= d;
}

// Works from the outside in: outer bevel, border, inner bevel, then the fill. Each Frame3D call
// shrinks r, so the fill and the caption get just the remaining interior.
void TCustomPanel::Paint() {
    TCanvas* c = Canvas();
    TRect r = ClientRect();
    auto colors = [](TBevelCut cut, TColor& top, TColor& bottom) {
        // Light falls from the top left: a lowered edge is dark there and light at the bottom
        // right, and other cuts are the reverse.
        top = cut == bvLowered ? clBtnShadow : clBtnHighlight;
        bottom = cut == bvLowered ? clBtnHighlight : clBtnShadow;
    };
    TColor top, bottom;
    if (bevelOuter_ != bvNone) {
        colors(bevelOuter_, top, bottom);
        Frame3D(c, r, top, bottom, bevelWidth_);
    }
    // The border is a frame in the panel's own colour, drawn because the later fill covers only
    // what is inside it.
    Frame3D(c, r, Color(), Color(), borderWidth_);
    if (bevelInner_ != bvNone) {
        colors(bevelInner_, top, bottom);
        Frame3D(c, r, top, bottom, bevelWidth_);
    }
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(r);
    String text = Caption();
    if (!text.empty()) {
        c->Font()->Assign(Font());
        c->Brush()->SetStyle(bsClear);
        RECT rc = r;
        // Indexed directly by alignment_, so the order must match the values of TAlignment.
        static const UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
        HDC dc = c->Handle();
        c->TextWidth("");
        SetBkMode(dc, TRANSPARENT);
        // Vertical centring works only together with DT_SINGLELINE. An ampersand in the caption
        // underlines the next character, as DT_NOPREFIX is not given.
        DrawTextA(dc, text.c_str(), -1, &rc, DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE | kAlign[alignment_]);
    }
}

void TCustomPanel::SetAlignment(TAlignment v) {
    alignment_ = v;
    Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut v) {
    bevelInner_ = v;
    // Bevels and border take room from the children through AdjustClientRect, so changing them
    // needs a new layout as well as a repaint.
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut v) {
    bevelOuter_ = v;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelWidth(int v) {
    bevelWidth_ = v;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBorderWidth(int v) {
    borderWidth_ = v;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    // The border is a window style set in CreateParams, so it takes a new window to change it.
    RecreateWnd();
}

// ---- TBevel ------------------------------------------------------------------------------------
TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
    ControlStyle << csReplicatable;
    width_ = 50;
    height_ = 50;
}

void TBevel::SetShape(TBevelShape v) {
    shape_ = v;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
    style_ = v;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas* c = Canvas();
    TColor c1 = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    TColor c2 = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    // LineTo leaves out the end pixel, so a line to x = w covers 0 to w - 1 and fills the full
    // width.
    auto line = [&](TColor col, int x1, int y1, int x2, int y2) {
        c->Pen()->SetColor(col);
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    TRect r = ClientRect();
    int w = r.Width(), h = r.Height();
    switch (shape_) {
        case bsBox: Frame3D(c, r, c1, c2, 1); break;
        // Two one-colour boxes offset by one pixel make an etched frame. For a 50 by 50 bevel they
        // span 0..49 and 1..50, and the second is drawn over the first where they cross.
        case bsFrame: {
            TRect a = r;
            --a.Right;
            --a.Bottom;
            Frame3D(c, a, c1, c1, 1);
            TRect b = r;
            ++b.Left;
            ++b.Top;
            Frame3D(c, b, c2, c2, 1);
            break;
        }
        case bsTopLine: line(c1, 0, 0, w, 0); line(c2, 0, 1, w, 1); break;
        // The pair occupies the last two rows, h - 2 and h - 1, to stay inside the control.
        case bsBottomLine: line(c1, 0, h - 2, w, h - 2); line(c2, 0, h - 1, w, h - 1); break;
        case bsLeftLine: line(c1, 0, 0, 0, h); line(c2, 1, 0, 1, h); break;
        case bsRightLine: line(c1, w - 2, 0, w - 2, h); line(c2, w - 1, 0, w - 1, h); break;
        case bsSpacer: break;
    }
}

// ---- TSplitter ---------------------------------------------------------------------------------
TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
    align_ = alLeft;
    width_ = 3;
    height_ = 100;
    cursor_ = crHSplit;
}

void TSplitter::SetAlignSplit(TAlign a) {
    SetAlign(a);
    // Top and bottom splitters are dragged vertically, the others horizontally, and the cursor
    // follows suit.
    SetCursor(a == alTop || a == alBottom ? crVSplit : crHSplit);
}

void TSplitter::Paint() {
    TCanvas* c = Canvas();
    TRect r = ClientRect();
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    if (Beveled) {
        if (align_ == alLeft || align_ == alRight) r = TRect(r.Left + 1, r.Top, r.Right - 1, r.Bottom);
        else r = TRect(r.Left, r.Top + 1, r.Right, r.Bottom - 1);
        Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
    }
}

// Finds the neighbour to resize by probing the pixel just outside the splitter on its aligned
// side. An alLeft splitter at left 100 looks at x = 99. Hidden and disabled controls are passed
// over, and an alignment other than the four sides yields null.
TControl* TSplitter::findControl() {
    if (!parent_) return nullptr;
    TPoint p(left_, top_);
    switch (align_) {
        case alLeft: --p.x; break;
        case alRight: p.x += width_; break;
        case alTop: --p.y; break;
        case alBottom: p.y += height_; break;
        default: return nullptr;
    }
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        TControl* c = parent_->Controls(i);
        if (c == this || !c->Visible() || !c->Enabled()) continue;
        TRect r = c->BoundsRect();
        // A neighbour collapsed to nothing contains no point, so its rectangle is widened by one
        // pixel towards the probe; otherwise it could never be dragged open again.
        if (r.Width() == 0) {
            if (align_ == alTop || align_ == alLeft) --r.Left;
            else ++r.Right;
        }
        if (r.Height() == 0) {
            if (align_ == alTop || align_ == alLeft) --r.Top;
            else ++r.Bottom;
        }
        if (r.Contains(p)) return c;
    }
    return nullptr;
}

// Turns a mouse position into a neighbour size. Right and bottom neighbours grow as the mouse
// moves back, hence the swapped subtraction. With alLeft, a start size of 120, a press at x = 1
// and the mouse at 31, the result is 150.
int TSplitter::calcSize(int x, int y) {
    int s = 0;
    switch (align_) {
        case alLeft: s = x - downPos_.x; break;
        case alRight: s = downPos_.x - x; break;
        case alTop: s = y - downPos_.y; break;
        case alBottom: s = downPos_.y - y; break;
        default: break;
    }
    int n = oldSize_ + s;
    if (n < MinSize) n = MinSize;
    // Tested last, so the upper limit wins when the parent is too small to honour both.
    if (n > maxSize_) n = maxSize_;
    return n;
}

// Inverts a splitter-sized bar on the parent's surface. Inverting the same place twice restores
// it, so each bar must be erased at an unchanged linePos_ before it moves; lineVisible_ records
// whether one is showing.
void TSplitter::drawLine() {
    if (!parent_ || !parent_->HandleAllocated()) return;
    HDC dc = GetDC(parent_->Handle());
    RECT r;
    if (align_ == alLeft || align_ == alRight) r = {linePos_.x, top_, linePos_.x + width_, top_ + height_};
    else r = {left_, linePos_.y, left_ + width_, linePos_.y + height_};
    InvertRect(dc, &r);
    ReleaseDC(parent_->Handle(), dc);
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    control_ = findControl();
    downPos_ = TPoint(X, Y);
    // With no neighbour control_ stays null, which makes the later move and release do nothing.
    if (!control_) return;
    bool horz = align_ == alLeft || align_ == alRight;
    TRect client = parent_->ClientRect();
    // The limit is the client extent less MinSize and less the visible controls aligned on this
    // axis, with the neighbour's own size added back. For a client width of 400, MinSize 30, a
    // neighbour of 120 and a splitter of 3, it is 400 - 30 - 123 + 120 = 367, which leaves 30
    // free.
    maxSize_ = (horz ? client.Width() : client.Height()) - MinSize;
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        TControl* c = parent_->Controls(i);
        if (!c->Visible()) continue;
        if (horz && (c->Align() == alLeft || c->Align() == alRight)) maxSize_ -= c->Width();
        if (!horz && (c->Align() == alTop || c->Align() == alBottom)) maxSize_ -= c->Height();
    }
    oldSize_ = horz ? control_->Width() : control_->Height();
    maxSize_ += oldSize_;
    newSize_ = oldSize_;
    split_ = 0;
    if (ResizeStyle == rsLine || ResizeStyle == rsPattern) {
        // The first bar lies exactly over the splitter and then moves by the changes in size.
        linePos_ = TPoint(left_, top_);
        drawLine();
        lineVisible_ = true;
    }
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!control_ || !Shift.Contains(ssLeft)) return;
    int n = calcSize(X, Y);
    bool accept = true;
    if (OnCanResize) OnCanResize(this, n, accept);
    // A refused or unchanged size leaves newSize_ and the bar as they were, so the last accepted
    // size is what the release applies.
    if (!accept || n == newSize_) return;
    int delta = n - newSize_;
    newSize_ = n;
    if (ResizeStyle == rsUpdate) {
        applySize();
        return;
    }
    // Erase first: once linePos_ has moved, the old bar could no longer be inverted back.
    if (lineVisible_) drawLine();
    switch (align_) {
        case alLeft: linePos_.x += delta; break;
        case alRight: linePos_.x -= delta; break;
        case alTop: linePos_.y += delta; break;
        case alBottom: linePos_.y -= delta; break;
        default: break;
    }
    if (ResizeStyle != rsNone) {
        drawLine();
        lineVisible_ = true;
    }
}

void TSplitter::applySize() {
    if (!control_) return;
    // Holds back layout while the neighbour changes, so the parent realigns once, in the Realign
    // call below.
    parent_->DisableAlign();
    switch (align_) {
        case alLeft: control_->SetWidth(newSize_); break;
        case alRight:
            // The outer edge must stay put, so the left side moves instead: left 300 and width 100
            // with a new size of 130 give left 270. The alBottom case does the same with the top.
            control_->SetBounds(control_->Left() + control_->Width() - newSize_, control_->Top(), newSize_,
                                control_->Height());
            break;
        case alTop: control_->SetHeight(newSize_); break;
        case alBottom:
            control_->SetBounds(control_->Left(), control_->Top() + control_->Height() - newSize_, control_->Width(),
                                newSize_);
            break;
        default: break;
    }
    parent_->EnableAlign();
    parent_->Realign();
    // Mouse positions are relative to the splitter, which has now moved too. After growing from
    // 120 to 150 the mouse is back at its press offset, so the next calcSize must start from 150.
    oldSize_ = newSize_;
    // The splitter moved with its neighbour: keep measuring from the same mouse offset.
    if (OnMoved) OnMoved(this);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!control_) return;
    // The bar is erased before the layout changes, while the pixels beneath it are still those it
    // inverted.
    if (lineVisible_) {
        drawLine();
        lineVisible_ = false;
    }
    if (ResizeStyle != rsUpdate) {
        int size = control_ ? ((align_ == alLeft || align_ == alRight) ? control_->Width() : control_->Height()) : 0;
        // Comparing with the actual size keeps a click without a drag from causing a layout and an
        // OnMoved event.
        if (newSize_ != size) applySize();
    }
    control_ = nullptr;
}

// ---- TPaintBox ----------------------------------------------------------------------------------
TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
    ControlStyle << csReplicatable;
    width_ = 105;
    height_ = 105;
}

void TPaintBox::Paint() {
    if (OnPaint) OnPaint(this);
}

// ---- TImage -------------------------------------------------------------------------------------
TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(new TPicture) {
    ControlStyle << csReplicatable;
    width_ = 105;
    height_ = 105;
    // Any change to the picture comes back through pictureChanged, which handles size,
    // transparency and repainting in one place.
    picture_->OnChange = [this](TObject*) { pictureChanged(); };
}

// The picture is destroyed after this body has run, so the callback is cut first and cannot reach
// a half-destroyed image.
TImage::~TImage() { picture_->OnChange = nullptr; }

// Gives drawing access to the picture, not to the screen. An empty picture gets a bitmap of the
// control's size on first use, while another kind of graphic raises an exception because it has no
// canvas to draw on.
TCanvas* TImage::Canvas() {
    TBitmap* b = dynamic_cast<TBitmap*>(picture_->Graphic());
    if (!b) {
        if (picture_->Graphic()) throw EInvalidOperation("Can only modify an image if it contains a bitmap");
        b = picture_->Bitmap();
        b->SetSize(width_, height_);
    }
    return b->Canvas();
}

void TImage::pictureChanged() {
    TGraphic* g = picture_->Graphic();
    // A graphic with a zero side is ignored, so the control does not collapse out of sight.
    if (autoSize_ && g && g->Width() > 0 && g->Height() > 0) SetBounds(left_, top_, g->Width(), g->Height());
    // Transparency is held by the graphic, so each new one has to be given the control's setting
    // again.
    if (g) g->SetTransparent(transparent_);
    Invalidate();
}

// Stretching takes precedence over centring. A 32-pixel image centred in 105 starts at 73 / 2 =
// 36; one wider than the control gets a negative start and is cropped on both sides.
TRect TImage::destRect() const {
    TGraphic* g = picture_->Graphic();
    int w = g ? g->Width() : 0, h = g ? g->Height() : 0;
    if (stretch_) return TRect(0, 0, width_, height_);
    if (center_) return Bounds((width_ - w) / 2, (height_ - h) / 2, w, h);
    return TRect(0, 0, w, h);
}

void TImage::Paint() {
    TGraphic* g = picture_->Graphic();
    if (!g || g->Empty()) return;
    // The qualifier is essential: this class's own Canvas() would return the bitmap's surface, or
    // throw for a graphic that is not a bitmap.
    TGraphicControl::Canvas()->StretchDraw(destRect(), g);
}

void TImage::SetStretch(bool v) {
    stretch_ = v;
    Invalidate();
}

void TImage::SetCenter(bool v) {
    center_ = v;
    Invalidate();
}

void TImage::SetTransparent(bool v) {
    transparent_ = v;
    // With no graphic loaded the field alone remembers the choice until pictureChanged applies it.
    if (picture_->Graphic()) picture_->Graphic()->SetTransparent(v);
    Invalidate();
}

void TImage::SetAutoSize(bool v) {
    autoSize_ = v;
    // Switching on fits the control to the present picture at once; switching off keeps the
    // current size.
    if (v) pictureChanged();
}

}  // namespace vcl
