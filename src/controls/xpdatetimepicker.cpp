/*
 * Hosts a plain EDIT window inside a framed control and filters what is typed into it. WM_CREATE
 * builds the inner edit and its font and WM_DESTROY releases both; in between, the outer window
 * passes key messages and the focus on to the edit. DateCharFilter replaces the edit's window
 * procedure and hands on what it lets through to the one saved in editProc.
 */
#include "controls/xpdatetimepicker.h"

#include "controls/flatframe.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

namespace {

// The edit class's own procedure, kept once for every date entry.
WNDPROC editProc = nullptr;

LRESULT CALLBACK DateCharFilter(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CHAR) {
        const unsigned ch = static_cast<unsigned>(wp);
        // Typing 2024/5.1 therefore enters 2024-5-1; characters other than digits, separators and
        // backspace are swallowed.
        if (ch == ',' || ch == '-' || ch == '.' || ch == '/' || ch == '\\') wp = '-';
        else if (ch != VK_BACK && (ch < '0' || ch > '9')) return 0;
    }
    return editProc ? CallWindowProcA(editProc, h, msg, wp, lp) : DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

void TXPDateTimePicker::CreateParams(vcl::TCreateParams& p) {
    vcl::TCustomControl::CreateParams(p);
    FlatFrameParams(p);
    p.Style |= WS_TABSTOP;
}

void TXPDateTimePicker::createEdit() {
    edit_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 2, 2, Width() - 12, Height() - 4, Handle(),
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
    if (!edit_) return;
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DateCharFilter)));
    // Later edits come from the same window class, so the first saved procedure serves them too.
    if (!editProc) editProc = old;
    const vcl::TFontStyles st = Font()->Style();
    font_ = CreateFontA(Font()->Height(), 0, 0, 0, st.Contains(vcl::fsBold) ? FW_BOLD : FW_NORMAL,
                        st.Contains(vcl::fsItalic), st.Contains(vcl::fsUnderline), st.Contains(vcl::fsStrikeOut),
                        DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, Font()->Name().c_str());
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
}

void TXPDateTimePicker::WndProc(vcl::TMessage& m) {
    if (m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) {
        m.Result = edit_ ? SendMessageA(edit_, m.Msg, m.WParam, m.LParam) : 0;
        return;
    }
    vcl::TCustomControl::WndProc(m);
    switch (m.Msg) {
        case WM_CREATE: createEdit(); break;
        case WM_DESTROY:
            // The edit goes before the font it draws with, and the cleared handles let a later
            // WM_CREATE start afresh.
            if (edit_) DestroyWindow(edit_);
            edit_ = nullptr;
            if (font_) DeleteObject(font_);
            font_ = nullptr;
            break;
        case WM_SETFOCUS:
            if (edit_) {
                // Selects the whole text, so that typing replaces it.
                SendMessageA(edit_, EM_SETSEL, 0, -1);
                win::SetFocus(edit_);
            }
            break;
        case WM_NCPAINT:
            if (HandleAllocated()) PaintFlatFrame(Handle());
            break;
        default: break;
    }
}

}  // namespace zqctl
