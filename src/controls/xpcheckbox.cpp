/*
 * Paints a check box itself, with drawn lines or with pictures from an image list, and keeps the
 * flags that pick its look. WndProc offers a message first to DrawnButtonMessage, which is given
 * OnPaint as the painter; what that leaves goes to the base class, and then focus and mouse
 * messages update the flags. OnPaint reads them through CurrentLook, and DrawCaption ends by
 * bringing entered_ in line with the button's state.
 */
#include "controls/xpcheckbox.h"

#include "controls/xpbutton.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

TXPCheckBox::TXPCheckBox(vcl::TComponent* AOwner) : vcl::TCheckBox(AOwner) {
    link_ = std::make_unique<vcl::TChangeLink>();
    link_->OnChange = [this](vcl::TObject* s) { ImageListChange(s); };
}

TXPCheckBox::~TXPCheckBox() {
    // The link belongs to this object, so the list must let go of it before it is destroyed.
    if (images_) images_->UnRegisterChanges(link_.get());
    link_.reset();
}

void TXPCheckBox::Notification(vcl::TComponent* c, vcl::TOperation op) {
    vcl::TCheckBox::Notification(c, op);
    // The list is being destroyed, so the pointer is just dropped; otherwise the destructor would
    // call into a dead list.
    if (op == vcl::opRemove && c == images_) images_ = nullptr;
}

void TXPCheckBox::SetImages(vcl::TCustomImageList* v) {
    if (images_) images_->UnRegisterChanges(link_.get());
    images_ = v;
    if (images_) {
        images_->RegisterChanges(link_.get());
        // Asks for the opRemove call that Notification uses to clear images_.
        images_->FreeNotification(this);
    }
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPCheckBox::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void TXPCheckBox::setIndex(int i, int v) {
    idx_[i] = v;
    repaintNow();
}

// The first match wins, so a disabled box shows no press, and a box that merely has the focus
// looks hot.
XPLook TXPCheckBox::CurrentLook() const {
    if (!Enabled()) return XPLook::Disabled;
    if (pressed_) return XPLook::Pressed;
    if (tracking_ || entered_) return XPLook::Hot;
    return XPLook::Normal;
}

void TXPCheckBox::setEntered(bool on, bool invalidate) {
    if (entered_ == on) return;
    // Set before the events run, so a handler that leads back here with the same value returns at
    // once.
    entered_ = on;
    if (on && OnEnter) OnEnter(this);
    if (!on && OnExit) OnExit(this);
    if (invalidate && HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPCheckBox::DrawCaption(HDC dc) {
    if (Width() > 17 && Height() > 0) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColor = SetTextColor(dc, Enabled() ? vcl::ColorToRGB(Font()->Color()) : 0x92A1A1);
        RECT r{19, 0, Width(), Height()};
        vcl::String text = Caption();
        DrawTextA(dc, text.c_str(), -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
        if (oldFont) SelectObject(dc, oldFont);
    }
    if (images_) {
        // The look of this paint is already chosen, so a change found here asks for another paint.
        setEntered(GetFocus() == Handle(), true);
    } else {
        LRESULT state = SendMessageA(Handle(), BM_GETSTATE, 0, 0);
        setEntered(pressed_ || (state & BST_FOCUS), false);
    }
}

void TXPCheckBox::OnPaint(HDC dc) {
    RECT all{0, 0, Width(), Height()};
    FillButtonBackground(this, dc, all);
    XPLook look = CurrentLook();
    bool checked = Checked();
    if (images_) {
        // Entries 0 to 3 are the unchecked pictures and 4 to 7 the checked ones: hot and checked
        // gives 1 + 4 = 5.
        int i = look == XPLook::Hot ? 1 : look == XPLook::Pressed ? 2 : look == XPLook::Disabled ? 3 : 0;
        vcl::TCanvas canvas;
        canvas.SetHandle(dc);
        images_->Draw(&canvas, 0, 0, idx_[i + (checked ? 4 : 0)], true);
        canvas.SetHandle(nullptr);
    } else {
        DrawXPCheckBoxBox(dc, (Height() - 13) >> 1, look, checked);
    }
    DrawCaption(dc);
}

void TXPCheckBox::WndProc(vcl::TMessage& m) {
    if (DrawnButtonMessage(this, m, [this](HDC dc) { OnPaint(dc); })) return;
    switch (m.Msg) {
        case CM_ENABLEDCHANGED:
        case CM_CHANGED:
        case CN_DRAWITEM:
            // This only marks the window; the paint comes later, when the base class has taken in
            // the change.
            if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
            break;
        default: break;
    }
    vcl::TCheckBox::WndProc(m);
    switch (m.Msg) {
        case WM_SETFOCUS: setEntered(true, true); break;
        case WM_KILLFOCUS: setEntered(false, true); break;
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
