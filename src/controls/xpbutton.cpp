/*
 * Makes a TButton draw itself and derives its look from the mouse, focus and enabled state.
 * WndProc offers each message to DrawnButtonMessage first, which paints and stops the background
 * erase. Other messages go through TButton, and the mouse ones then update the tracking and
 * pressed flags in TrackMouseLook. OnPaint composes background, face or picture, and caption in a
 * memory bitmap before copying it to the window. It also shares the entered flag with the focus
 * messages, so OnEnter and OnExit fire only when that flag changes.
 */
#include "controls/xpbutton.h"

#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void FillButtonBackground(vcl::TWinControl* control, HDC dc, const RECT& r) {
    HWND parent = control->HandleAllocated() ? GetParent(control->Handle()) : nullptr;
    HBRUSH b = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(control->Handle())))
                      : nullptr;
    // This brush stays the parent's, so it is not deleted here; only the brush created below is.
    if (b) {
        FillRect(dc, &r, b);
        return;
    }
    vcl::TColor c = control->Parent() ? control->Parent()->Color() : vcl::clBtnFace;
    HBRUSH own = CreateSolidBrush(vcl::ColorToRGB(c));
    FillRect(dc, &r, own);
    DeleteObject(own);
}

void TrackLeave(HWND w) {
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof t;
    // A leave request is used up once WM_MOUSELEAVE arrives, so TrackMouseLook asks again at the
    // first move after each leave.
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = w;
    t.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&t);
}

// Returning false lets the message go on to the control's normal handling, so the two style cases
// only adjust what that handling sees.
bool DrawnButtonMessage(vcl::TWinControl* control, vcl::TMessage& m, const std::function<void(HDC)>& paint) {
    switch (m.Msg) {
        case WM_CREATE:
            if (control->HandleAllocated())
                SetWindowLongA(control->Handle(), GWL_STYLE,
                               static_cast<LONG>(OwnerDrawButtonStyle(GetWindowLongA(control->Handle(), GWL_STYLE))));
            return false;
        case BM_SETSTYLE:
            // Windows sends this message to move the default button, which would replace the
            // owner-draw type. A requested type of 1 (BS_DEFPUSHBUTTON) becomes 0xB here.
            m.WParam = static_cast<WPARAM>(OwnerDrawButtonStyle(static_cast<LONG_PTR>(m.WParam)));
            return false;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(control->Handle(), &ps);
            paint(dc);
            EndPaint(control->Handle(), &ps);
            m.Result = 0;
            return true;
        }
        // A nonzero result reports the background as erased. The paint callback must therefore
        // fill the whole client area itself.
        case WM_ERASEBKGND: m.Result = 1; return true;
        default: return false;
    }
}

bool TrackMouseLook(const vcl::TMessage& m, int width, int height, HWND w, bool& tracking, bool& pressed) {
    switch (m.Msg) {
        case WM_MOUSEMOVE: {
            // The coordinates are signed: while the mouse is captured, a point left of or above
            // the button is negative. 0xFFFE must read as -2, not 65534, for the inside test to
            // work.
            int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
            bool inside = x >= 0 && x < width && y >= 0 && y < height;
            // The first move starts tracking and takes the pressed state from the mouse button
            // held at that moment. Later moves report a change only when a held press crosses the
            // edge, so plain movement causes no repaint.
            if (!tracking) {
                tracking = true;
                pressed = (m.WParam & MK_LBUTTON) != 0;
                TrackLeave(w);
                return true;
            }
            if (pressed && !inside) {
                pressed = false;
                return true;
            }
            if (!pressed && (m.WParam & MK_LBUTTON) && inside) {
                pressed = true;
                return true;
            }
            return false;
        }
        case WM_LBUTTONDOWN: pressed = true; return true;
        case WM_LBUTTONUP: pressed = false; return true;
        case WM_MOUSELEAVE:
            if (!tracking) return false;
            tracking = pressed = false;
            return true;
        default: return false;
    }
}

TXPButton::TXPButton(vcl::TComponent* AOwner) : vcl::TButton(AOwner), faceColor_(vcl::clBtnFace) {
    link_ = std::make_unique<vcl::TChangeLink>();
    link_->OnChange = [this](vcl::TObject* s) { ImageListChange(s); };
}

TXPButton::~TXPButton() {
    // The list holds a pointer to the link, so it must let go before the link is freed.
    if (images_) images_->UnRegisterChanges(link_.get());
    link_.reset();
}

void TXPButton::ImageListChange(vcl::TObject*) {}

void TXPButton::Notification(vcl::TComponent* c, vcl::TOperation op) {
    vcl::TButton::Notification(c, op);
    // The list belongs to someone else and may be destroyed first; clearing the pointer keeps
    // later paints and the destructor away from it.
    if (op == vcl::opRemove && c == images_) images_ = nullptr;
}

void TXPButton::SetImages(vcl::TCustomImageList* v) {
    if (images_) images_->UnRegisterChanges(link_.get());
    images_ = v;
    if (images_) {
        images_->RegisterChanges(link_.get());
        // Brings the opRemove notification even when the list has a different owner.
        images_->FreeNotification(this);
    }
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPButton::SetFaceColor(vcl::TColor v) {
    faceColor_ = v;
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPButton::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    // UpdateWindow sends the pending WM_PAINT at once instead of waiting for the message queue to
    // run empty.
    UpdateWindow(Handle());
}

void TXPButton::SetImageNormal(int v) { imageNormal_ = v, repaintNow(); }
void TXPButton::SetImageHover(int v) { imageHover_ = v, repaintNow(); }
void TXPButton::SetImageDown(int v) { imageDown_ = v, repaintNow(); }
void TXPButton::SetImageDisable(int v) { imageDisable_ = v, repaintNow(); }

// The first match wins: a disabled button ignores the mouse, and pressed beats hot. The entered
// flag gives the hot look only with an image list, so a focused picture button shows its hover
// picture.
XPLook TXPButton::CurrentLook() const {
    if (!Enabled()) return XPLook::Disabled;
    if (pressed_) return XPLook::Pressed;
    if (tracking_ || (images_ && entered_)) return XPLook::Hot;
    if (Default()) return XPLook::Default;
    return XPLook::Normal;
}

void TXPButton::DrawImage(HDC dc, int index) {
    if (!images_) return;
    vcl::TCanvas canvas;
    canvas.SetHandle(dc);
    vcl::TBitmap bmp;
    images_->GetBitmap(index, &bmp);
    // White pixels of the picture let the background show through.
    bmp.SetTransparentColor(static_cast<vcl::TColor>(0xFFFFFF));
    bmp.SetTransparent(true);
    canvas.Draw(0, 0, &bmp);
    // Detaches the borrowed DC before the canvas is destroyed.
    canvas.SetHandle(nullptr);
}

void TXPButton::DrawCaption(HDC dc) {
    RECT r{4, 4, Width() - 4, Height() - 4};
    // The 4 pixel inset leaves no room in a button 8 pixels wide or high, or smaller.
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (OnDrawCaption) {
        OnDrawCaption(this, dc, &r);
        return;
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    // A null font means the control uses the system font, so the DC keeps what it has.
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, Enabled() ? vcl::ColorToRGB(Font()->Color()) : 0x92A1A1);
    vcl::String text = Caption();
    DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
}

void TXPButton::drawLook(HDC dc, bool memory) {
    const int w = Width(), h = Height();
    RECT all{0, 0, w, h};
    FillButtonBackground(this, dc, all);
    XPLook look = CurrentLook();
    // Without the memory bitmap only the tracking flag gives the hot look.
    if (!memory && look == XPLook::Hot && !tracking_) look = Default() ? XPLook::Default : XPLook::Normal;
    if (images_) {
        // The default look has no picture of its own and shares the normal one.
        int index = look == XPLook::Hot ? imageHover_
                    : look == XPLook::Pressed ? imageDown_
                    : look == XPLook::Disabled ? imageDisable_
                                               : imageNormal_;
        DrawImage(dc, index);
        DrawCaption(dc);
        return;
    }
    // clBtnFace, the constructor's value, stands for no face colour of its own and keeps the
    // gradients.
    bool hasFace = faceColor_ != vcl::clBtnFace;
    DrawXPButtonLook(dc, w, h, look, hasFace, vcl::ColorToRGB(faceColor_), [&] { DrawCaption(dc); });
}

void TXPButton::OnPaint(HDC paintDc) {
    const int w = Width(), h = Height();
    HDC mem = CreateCompatibleDC(paintDc);
    // Without a bitmap the drawing goes straight to the window DC, and drawLook is told so.
    HBITMAP bmp = mem && w > 0 && h > 0 ? CreateCompatibleBitmap(paintDc, w, h) : nullptr;
    HDC dc = paintDc;
    HGDIOBJ old = nullptr;
    if (bmp) {
        old = SelectObject(mem, bmp);
        dc = mem;
    }
    drawLook(dc, bmp != nullptr);
    LRESULT state = SendMessageA(Handle(), BM_GETSTATE, 0, 0);
    if (pressed_ || (state & BST_FOCUS)) {
        if (!entered_) {
            entered_ = true;
            if (OnEnter) OnEnter(this);
        }
        if (!images_) {
            RECT fr{3, 3, w - 3, h - 3};
            DrawFocusRect(dc, &fr);
        }
    } else if (entered_) {
        entered_ = false;
        if (OnExit) OnExit(this);
    }
    if (bmp) {
        BitBlt(paintDc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    if (mem) DeleteDC(mem);
}

void TXPButton::WndProc(vcl::TMessage& m) {
    if (DrawnButtonMessage(this, m, [this](HDC dc) { OnPaint(dc); })) return;
    switch (m.Msg) {
        // The second press of a fast pair arrives as a double click. Rewriting it before the base
        // call makes both the base class and the mouse switch below treat it as a normal press.
        case WM_LBUTTONDBLCLK: m.Msg = WM_LBUTTONDOWN; break;
        case CM_ENABLEDCHANGED:
        case CN_DRAWITEM:
            if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
            break;
        default: break;
    }
    vcl::TButton::WndProc(m);
    switch (m.Msg) {
        case WM_SETFOCUS:
            if (!entered_) {
                entered_ = true;
                if (OnEnter) OnEnter(this);
            }
            InvalidateRect(Handle(), nullptr, FALSE);
            break;
        case WM_KILLFOCUS:
            if (entered_) {
                entered_ = false;
                if (OnExit) OnExit(this);
            }
            InvalidateRect(Handle(), nullptr, FALSE);
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSELEAVE:
            if (TrackMouseLook(m, Width(), Height(), Handle(), tracking_, pressed_)) repaintNow();
            break;
        default: break;
    }
}

}  // namespace zqctl
