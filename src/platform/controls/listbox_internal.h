// The list box's state, shared with the combo box whose pop-up list is a list box.
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

namespace plat::ctl {

struct Item {
    std::string text;
    win::ULONG_PTR data = 0;
    bool sel = false;
};

struct ListBox {
    win::HFONT font = nullptr;
    std::vector<Item> items;
    int cur = -1;       // the selected item (single selection)
    bool hasSel = false;
    int caret = -1;     // the focus item
    int top = 0;
    int itemHeight = 13;
    int columnWidth = 120;
    bool focus = false;
    bool tracking = false;
    bool hasVScroll = false, hasHScroll = false;  // created with the scroll bar
    win::HWND combo = nullptr;  // the combo box this list belongs to (ComboLBox)
};

// A ComboLBox tells its combo box what the user did: wParam LBN_SELCHANGE, LBN_DBLCLK or
// kListClicked (an item was clicked: the list closes).
constexpr win::UINT kComboListNotify = win::WM_USER + 0x7F0;
constexpr win::WPARAM kListClicked = 0x100;

ListBox* ListBoxState(win::HWND h);
bool ListBoxItemRect(win::HWND h, const ListBox* lb, int i, win::RECT* out);
int ListBoxItemFromPoint(win::HWND h, const ListBox* lb, win::POINT p, bool* outside);

}  // namespace plat::ctl
