// The one symbol a program exports to the trader libraries it loads: PostMessageA with C
// linkage, forwarding to the platform's own (which may be called from any thread). Compiled into
// the executable by zq_export_trader_poster and exported through a linker dynamic list; no
// header declares it.
#include "win/user.h"

extern "C" __attribute__((visibility("default"))) win::BOOL PostMessageA(win::HWND hwnd, win::UINT msg,
                                                                        win::WPARAM wParam, win::LPARAM lParam) {
    return win::PostMessageA(hwnd, msg, wParam, lParam);
}
