/*
 * Filters the keys of two edits and turns some into events or requests to the parent. TXPEditEx
 * acts before the edit does: arrow keys stop here, while Enter, focus loss and the wheel also go
 * on to the edit. TXPPriceEdit derives from the plain edit, so it paints the double-ring frame
 * itself.
 */
#include "controls/xpeditex.h"

#include <cstring>

#include "controls/flatframe.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void TXPEditEx::SetAlignment(int v) {
    if (v == alignment_) return;
    alignment_ = v;
    // Alignment is a window style applied in CreateParams, so it takes a new window to change it.
    RecreateWnd();
}

void TXPEditEx::CreateParams(vcl::TCreateParams& p) {
    TXPEdit::CreateParams(p);
    if (alignment_ == 1) p.Style |= ES_RIGHT;
    if (alignment_ == 2) p.Style |= ES_CENTER;
}

void TXPEditEx::postStep(UINT msg) {
    HWND parent = HandleAllocated() ? GetParent(Handle()) : nullptr;
    // Posted, not sent, so the parent acts after the edit has finished with the current message.
    if (parent) PostMessageA(parent, msg, reinterpret_cast<WPARAM>(Handle()), 0);
}

void TXPEditEx::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_KILLFOCUS:
            if (OnAccept) OnAccept(this);
            break;
        case WM_KEYDOWN:
            switch (m.WParam) {
                case VK_UP: postStep(UM_EDIT_ARROW_UP), m.Result = 0; return;
                case VK_DOWN: postStep(UM_EDIT_ARROW_DOWN), m.Result = 0; return;
                case VK_RIGHT: postStep(UM_EDIT_STEP_UP), m.Result = 0; return;
                case VK_LEFT: postStep(UM_EDIT_STEP_DOWN), m.Result = 0; return;
                case VK_RETURN:
                    if (OnAccept) OnAccept(this);
                    break;
                default: break;
            }
            break;
        case WM_CHAR:
            // Runs before the digit filter, so Esc cancels even when numberOnly_ then drops the
            // character.
            if (m.WParam == 27 && OnCancel) OnCancel(this);
            if (numberOnly_ && !(m.WParam >= '0' && m.WParam <= '9') && m.WParam != 8) {
                m.Result = 0;
                return;
            }
            break;
        case WM_MOUSEWHEEL: {
            // The high word is signed: 0xFF88 is -120, a turn back.
            int delta = static_cast<int16_t>(m.WParamHi());
            if (delta < 0) postStep(UM_EDIT_STEP_DOWN);
            if (delta > 0) postStep(UM_EDIT_STEP_UP);
            break;
        }
        default: break;
    }
    TXPEdit::WndProc(m);
}

void TXPPriceEdit::WndProc(vcl::TMessage& m) {
    if (m.Msg == WM_CHAR) {
        WPARAM c = m.WParam;
        bool pass = (c >= '0' && c <= '9') || c == 8;
        if (c == '.') {
            char text[64] = {};
            if (HandleAllocated()) GetWindowTextA(Handle(), text, sizeof text);
            pass = std::strchr(text, '.') == nullptr;
        } else if (c == '-') {
            // EM_GETSEL packs both ends of the selection into one value, so 0 means the caret is
            // at the very start with nothing selected.
            pass = HandleAllocated() && SendMessageA(Handle(), EM_GETSEL, 0, 0) == 0;
        }
        if (!pass) {
            m.Result = 0;
            return;
        }
    }
    vcl::TEdit::WndProc(m);
    if (m.Msg == WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle(), true, vcl::ColorToRGB(Color()));
}

}  // namespace zqctl
