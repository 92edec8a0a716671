// Answers the popup menus a window opens with TrackPopupMenu as a trader would, through the
// keyboard: the real menu opens and its loop takes the keys.
#pragma once

#include <functional>

#include "win/user.h"
#include "win/user_menu.h"

namespace plat::test {

class PopupMenuAnswer {
public:
    // While it lives, each menu that opens on this thread (WM_INITMENUPOPUP of its top level)
    // gets the item at the position `choose` returns (-1: Esc, nothing chosen).
    explicit PopupMenuAnswer(std::function<int(win::HMENU)> choose);
    ~PopupMenuAnswer();
    PopupMenuAnswer(const PopupMenuAnswer&) = delete;
    PopupMenuAnswer& operator=(const PopupMenuAnswer&) = delete;

    // Menus answered so far.
    int answered() const { return answered_; }
    // The position of the first ticked item of a menu, else 0.
    static int TickedOrFirst(win::HMENU menu);

private:
    static win::LRESULT CALLBACK Hook(int code, win::WPARAM wParam, win::LPARAM lParam);
    std::function<int(win::HMENU)> choose_;
    win::HHOOK hook_ = nullptr;
    int answered_ = 0;
};

}  // namespace plat::test
