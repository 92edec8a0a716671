/*
 * Registers window classes for tests once per name, and destroys the windows a test made, pumping
 * afterwards so that messages left by the destruction are handled.
 */
#include "plat/test_windows.h"

#include <map>
#include <string>

#include "plat/test_pump.h"

namespace plat::test {

using namespace win;

bool registerTestClass(const char* name, WNDPROC proc, UINT style,
                       HCURSOR cursor, HBRUSH background) {
    static std::map<std::string, bool> registered;
    // A known name returns its first result, even a failure, and the other arguments are then
    // ignored.
    auto [it, first] = registered.try_emplace(name, false);
    if (first) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.style = style;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        it->second = RegisterClassA(&wc) != 0;
    }
    return it->second;
}

void destroyWindows(std::vector<HWND>& made) {
    // Destroying a parent destroys its children too, so a later handle may already be gone.
    for (HWND h : made)
        if (IsWindow(h)) DestroyWindow(h);
    made.clear();
    pumpUntilIdle();
}

}  // namespace plat::test
