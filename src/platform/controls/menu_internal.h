// Menu objects shared by the menu functions, the "#32768" pop-up windows, the menu loop and
// the menu bar.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/user.h"

namespace plat::ctl {

struct MenuItem {
    win::UINT type = win::MFT_STRING;  // MFT_*
    win::UINT state = 0;               // MFS_*
    win::UINT id = 0;
    win::HMENU sub = nullptr;
    std::string text;
    win::ULONG_PTR data = 0;
    win::HBITMAP checked = nullptr, unchecked = nullptr, bitmap = nullptr;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// One lock for every menu (menus are used on the GUI thread; the lock keeps them sound).
std::recursive_mutex& menuMutex();
// The menu of a handle, or null; hold menuMutex while using it.
Menu* menuOf(win::HMENU h);
// A copy of the items (empty for a bad handle).
std::vector<MenuItem> menuItems(win::HMENU h);

// The '&' letter of a text (lower-cased), 0 when none.
char mnemonicOf(const std::string& text);

// The screen rectangle of an item of a menu shown in a pop-up window now.
bool popupItemRect(win::HMENU menu, int index, win::RECT* out);
// The screen rectangle of a menu bar item of hwnd.
bool barItemRect(win::HWND hwnd, int index, win::RECT* out);

// Runs the menu loop of TrackPopupMenu; returns the chosen id (0 for none).
win::UINT trackPopup(win::HMENU menu, win::UINT flags, int x, int y, win::HWND owner, const win::RECT* exclude);
void endMenuLoop();

}  // namespace plat::ctl
