/*
 * Gives control tests a live parent window and turns what its children send into records the tests
 * can read. The constructor passes the object to CreateWindowExA, Proc stores the pointer in
 * GWLP_USERDATA at WM_NCCREATE, and later messages find the object there. Command and scroll
 * messages are appended to notes, which commands() filters by code; owner-draw messages update the
 * counters and fill the item.
 */
#include "ctl_fixture.h"

#include "plat/test_pump.h"
#include "plat/test_windows.h"

using namespace win;

namespace ctltest {

namespace {
constexpr const char* kClass = "CtlTestParent";
}

ParentWindow::ParentWindow(int x, int y, int w, int h, DWORD style) {
    plat::test::registerTestClass(kClass, Proc, CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_BTNFACE));
    // WS_CLIPCHILDREN keeps the parent's own painting off the controls. A style of 0 selects
    // WS_OVERLAPPEDWINDOW.
    hwnd_ = CreateWindowExA(0, kClass, "parent", (style ? style : WS_OVERLAPPEDWINDOW) | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w,
                            h, nullptr, nullptr, nullptr, this);
    plat::test::pumpUntilIdle();
}

ParentWindow::~ParentWindow() {
    // A test may already have destroyed the window itself.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    plat::test::pumpUntilIdle();
}

HWND ParentWindow::child(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id, DWORD ex) {
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of WM_COMMAND's wParam.
    HWND c = CreateWindowExA(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_TRUE(c) << cls;
    return c;
}

std::vector<Note> ParentWindow::commands(int code) const {
    std::vector<Note> out;
    for (const Note& n : notes)
        if (n.msg == WM_COMMAND && n.code == code) out.push_back(n);
    return out;
}

LRESULT CALLBACK ParentWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Null for messages that arrive before WM_NCCREATE; those go straight to DefWindowProcA.
    auto* self = reinterpret_cast<ParentWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (self) {
        switch (m) {
            case WM_COMMAND:
                self->notes.push_back({m, LOWORD(w), HIWORD(w), 0, reinterpret_cast<HWND>(l)});
                return 0;
            case WM_VSCROLL:
            case WM_HSCROLL:
                // The position is the signed high word of wParam, so 0xFFFF is recorded as -1. The
                // low word is the scroll code.
                self->notes.push_back({m, 0, LOWORD(w), static_cast<short>(HIWORD(w)), reinterpret_cast<HWND>(l)});
                return 0;
            case WM_MEASUREITEM:
                reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = static_cast<UINT>(self->measureHeight);
                return TRUE;
            case WM_DRAWITEM: {
                auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
                ++self->drawItems;
                self->lastItemState = dis->itemState;
                HBRUSH b = CreateSolidBrush(self->ownerFill);
                FillRect(dis->hDC, &dis->rcItem, b);
                DeleteObject(b);
                return TRUE;
            }
            default: break;
        }
    }
    return DefWindowProcA(h, m, w, l);
}

}  // namespace ctltest
