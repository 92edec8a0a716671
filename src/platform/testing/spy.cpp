/*
 * Logs the private messages sent or posted to a message-only window. The window procedure is
 * static and finds its MessageSpy through GWLP_USERDATA, which the constructor fills in once the
 * window exists.
 */
#include "plat/test_spy.h"

#include <cstring>

#include "win/messages.h"

namespace plat::test {

using namespace win;

namespace {
constexpr const char* kSpyClass = "PlatTestMessageSpy";
}

MessageSpy::MessageSpy(std::vector<SpyMessage>& log, std::function<void(const SpyMessage&)> onMessage)
    : log_(log), onMessage_(std::move(onMessage)) {
    // One class serves all spies; if registering it fails, the next spy tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        std::memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = &MessageSpy::Proc;
        wc.lpszClassName = kSpyClass;
        registered = RegisterClassA(&wc) != 0;
    }
    hwnd_ = CreateWindowExA(0, kSpyClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (hwnd_) SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageSpy::~MessageSpy() {
    if (hwnd_) {
        // Cleared first, so messages that arrive during DestroyWindow no longer reach the object.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK MessageSpy::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* spy = reinterpret_cast<MessageSpy*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (spy && msg >= WM_USER) {
        SpyMessage m{h, msg, w, l};
        if (spy->onMessage_) spy->onMessage_(m);
        spy->log_.push_back(m);
        // A sender gets 0 for a recorded message, which does not go on to DefWindowProcA.
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

}  // namespace plat::test
