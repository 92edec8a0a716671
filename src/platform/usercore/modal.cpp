// The one nested message loop of the layer.
#include "plat/termination.h"
#include "usercore/usercore_internal.h"

using namespace win;

namespace plat {

ModalEnd RunModalLoop(const std::function<bool()>& endWhen, const std::function<bool(MSG&)>& filter,
                      const std::function<void()>& idle) {
    MSG m{};
    bool busy = true;  // messages were handled since the loop last went idle
    while (!endWhen || !endWhen()) {
        // Once the program is asked to end, no loop waits for an answer.
        if (terminationSignal()) {
            PostQuitMessage(0);
            return ModalEnd::Quit;
        }
        if (idle && busy && !PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            busy = false;
            idle();
            continue;  // the idle handler may have ended the loop or queued work
        }
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        busy = true;
        if (r == 0) {
            // Hand the quit on to the loop outside.
            PostQuitMessage(static_cast<int>(m.wParam));
            return ModalEnd::Quit;
        }
        if (r < 0) continue;
        if (filter && filter(m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return ModalEnd::Ended;
}

}  // namespace plat
