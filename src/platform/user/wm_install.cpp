// Installs the window manager into the message core: the default window procedure, paint
// synthesis, showing at creation and hiding at destruction, the system colours.
#include <mutex>

#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

void installSysColors();

void ensureInstalled() {
    static std::once_flag once;
    std::call_once(once, [] {
        uc::Extension& e = uc::extension();
        e.defWindowProc = [](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) { return defWindowProc(h, m, w, l, r); };
        e.nextPaint = [](DWORD tid, HWND filter, MSG* out) { return nextPaint(tid, filter, out); };
        e.paintWaiting = [](DWORD tid) { return paintWaiting(tid); };
        e.showOnCreate = [](HWND h) { showOnCreate(h); };
        e.destroying = [](HWND h) { destroyingWindow(h); };
        e.reparented = [](HWND h, HWND oldParent, const RECT& oldRect) { reparented(h, oldParent, oldRect); };
        installSysColors();
    });
}

namespace {

// Static initialisation installs the window manager in every program that links the module
// (the link options keep this object in).
[[maybe_unused]] const bool g_wmInstallInstalled = [] {
    ensureInstalled();
    return true;
}();

}  // namespace

}  // namespace plat::wm

// Referenced by the module's link options so that the linker keeps this object.
extern "C" void zq_plat_user_anchor() {}
