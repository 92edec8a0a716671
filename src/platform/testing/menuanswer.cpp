/*
 * Picks items from popup menus for a test. A hook on the creating thread watches for
 * WM_INITMENUPOPUP, asks the chooser for a position and injects the keys that select it. The
 * static hook procedure finds its object through one global pointer, so the PopupMenuAnswer made
 * last is the one that answers.
 */
#include "plat/test_menu.h"

#include "plat/test_input.h"
#include "win/kernel.h"

namespace plat::test {

namespace {

PopupMenuAnswer* g_menuAnswer = nullptr;

bool MenuAnswerSelectable(win::HMENU menu, int pos) {
    const win::UINT state = win::GetMenuState(menu, win::UINT(pos), win::MF_BYPOSITION);
    // GetMenuState returns -1 for a position that does not exist, which has to be told apart from
    // real flags.
    return state != win::UINT(-1) && !(state & (win::MF_SEPARATOR | win::MF_GRAYED | win::MF_DISABLED));
}

}  // namespace

PopupMenuAnswer::PopupMenuAnswer(std::function<int(win::HMENU)> choose) : choose_(std::move(choose)) {
    g_menuAnswer = this;
    hook_ = win::SetWindowsHookExA(win::WH_CALLWNDPROC, &PopupMenuAnswer::Hook, nullptr, win::GetCurrentThreadId());
}

PopupMenuAnswer::~PopupMenuAnswer() {
    if (hook_) win::UnhookWindowsHookEx(hook_);
    // An older object that goes away must not unhook a newer one from the pointer.
    if (g_menuAnswer == this) g_menuAnswer = nullptr;
}

int PopupMenuAnswer::TickedOrFirst(win::HMENU menu) {
    const int n = win::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i)
        if (win::GetMenuState(menu, win::UINT(i), win::MF_BYPOSITION) & win::MF_CHECKED) return i;
    return 0;
}

win::LRESULT CALLBACK PopupMenuAnswer::Hook(int code, win::WPARAM wParam, win::LPARAM lParam) {
    PopupMenuAnswer* self = g_menuAnswer;
    if (code == win::HC_ACTION && self) {
        const auto* c = reinterpret_cast<const win::CWPSTRUCT*>(lParam);
        if (c->message == win::WM_INITMENUPOPUP && self->choose_) {
            const auto menu = reinterpret_cast<win::HMENU>(c->wParam);
            const int pos = self->choose_(menu);
            ++self->answered_;
            // A position outside the menu, such as -1, cancels it. In a menu of item, separator,
            // item, position 2 sends Down twice and then Return.
            if (pos < 0 || pos >= win::GetMenuItemCount(menu)) {
                injectKeyPress(win::VK_ESCAPE);
            } else {
                // Down from no selection takes the first selectable item, each further one the next.
                for (int i = 0; i <= pos; ++i)
                    if (MenuAnswerSelectable(menu, i)) injectKeyPress(win::VK_DOWN);
                injectKeyPress(win::VK_RETURN);
            }
        }
    }
    return win::CallNextHookEx(self ? self->hook_ : nullptr, code, wParam, lParam);
}

}  // namespace plat::test
