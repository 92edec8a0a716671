// The common-control wrappers over the standard classes: the up-down.
#include "vcl/comctrls.h"

#include <algorithm>

namespace vcl {

using namespace win;

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
    ControlStyle = {csCaptureMouse, csDoubleClicks, csFixedWidth, csFixedHeight};
    width_ = GetSystemMetrics(SM_CXVSCROLL);
    height_ = GetSystemMetrics(SM_CYVSCROLL) * 2;
}

void TUpDown::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, UPDOWN_CLASS);
    p.Style |= UDS_SETBUDDYINT;
    if (alignButton_ == udRight) p.Style |= UDS_ALIGNRIGHT;
    else p.Style |= UDS_ALIGNLEFT;
    if (orientation_ == udHorizontal) p.Style |= UDS_HORZ;
    if (arrowKeys_) p.Style |= UDS_ARROWKEYS;
    if (!thousands_) p.Style |= UDS_NOTHOUSANDS;
    if (wrap_) p.Style |= UDS_WRAP;
}

void TUpDown::CreateWindowDone() {
    HWND h = Handle();
    SendMessageA(h, UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
    UDACCEL acc{0, static_cast<UINT>(increment_)};
    SendMessageA(h, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acc));
    SendMessageA(h, UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(position_), 0));
    if (associate_) SendMessageA(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate_->Handle()), 0);
}

void TUpDown::SetMin(short v) {
    if (v == min_) return;
    min_ = v;
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
}

void TUpDown::SetMax(short v) {
    if (v == max_) return;
    max_ = v;
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
}

short TUpDown::Position() {
    if (HandleAllocated()) position_ = static_cast<short>(LOWORD(SendMessageA(Handle(), UDM_GETPOS, 0, 0)));
    return position_;
}

void TUpDown::SetPosition(short v) {
    short lo = std::min(min_, max_), hi = std::max(min_, max_);
    position_ = std::clamp(v, lo, hi);
    if (HandleAllocated()) SendMessageA(Handle(), UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(position_), 0));
}

void TUpDown::SetIncrement(int v) {
    if (v == increment_) return;
    increment_ = v;
    if (HandleAllocated()) {
        UDACCEL acc{0, static_cast<UINT>(v)};
        SendMessageA(Handle(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acc));
    }
}

void TUpDown::SetAssociate(TWinControl* c) {
    if (c == associate_) return;
    if (associate_) associate_->RemoveFreeNotification(this);
    associate_ = c;
    if (c) c->FreeNotification(this);
    if (HandleAllocated()) {
        SendMessageA(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(c ? c->Handle() : nullptr), 0);
        UpdateBounds();
    }
}

void TUpDown::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    if (op == opRemove && c == associate_) {
        associate_ = nullptr;
        if (HandleAllocated()) SendMessageA(Handle(), UDM_SETBUDDY, 0, 0);
    }
}

void TUpDown::SetAlignButton(TUDAlignButton v) {
    if (v == alignButton_) return;
    alignButton_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetOrientation(TUDOrientation v) {
    if (v == orientation_) return;
    orientation_ = v;
    SetBounds(left_, top_, height_, width_);
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetWrap(bool v) {
    if (v == wrap_) return;
    wrap_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetThousands(bool v) {
    if (v == thousands_) return;
    thousands_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetArrowKeys(bool v) {
    if (v == arrowKeys_) return;
    arrowKeys_ = v;
    if (HandleAllocated()) RecreateWnd();
}

bool TUpDown::CanChange() {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

bool TUpDown::DoCanChange(short NewVal, int Delta) {
    bool allow = CanChange();
    if (OnChangingEx) {
        TUpDownDirection dir = Delta == 0 ? updNone : (Delta > 0 ? updUp : updDown);
        OnChangingEx(this, allow, NewVal, dir);
    }
    return allow;
}

void TUpDown::Click(TUDBtnType b) {
    if (OnClick) OnClick(this, b);
}

void TUpDown::WndProc(TMessage& m) {
    if (m.Msg == CN_NOTIFY) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(m.LParam);
        if (nm && nm->hdr.code == UDN_DELTAPOS) {
            int nv = nm->iPos + nm->iDelta;
            int lo = std::min(min_, max_), hi = std::max(min_, max_);
            if (nv > hi) nv = wrap_ ? lo : hi;
            else if (nv < lo) nv = wrap_ ? hi : lo;
            m.Result = DoCanChange(static_cast<short>(nv), nm->iDelta) ? 0 : 1;
            return;
        }
    }
    if (m.Msg == CN_VSCROLL || m.Msg == CN_HSCROLL) {
        if (LOWORD(m.WParam) == SB_THUMBPOSITION) {
            short np = static_cast<short>(HIWORD(m.WParam));
            // the step's direction decides the button, also when it wrapped
            TUDBtnType b = np > position_ ? btNext : btPrev;
            if (wrap_ && ((position_ == std::max(min_, max_) && np == std::min(min_, max_)))) b = btNext;
            if (wrap_ && ((position_ == std::min(min_, max_) && np == std::max(min_, max_)))) b = btPrev;
            position_ = np;
            Click(b);
        }
        m.Result = 0;
        return;
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl
