// HMENU objects: menus and pop-up menus with their items, and the functions that build,
// change and read them.
#include <algorithm>
#include <cstring>

#include "controls/controls_internal.h"
#include "controls/menu_internal.h"
#include "kernel/handles.h"

using namespace win;

namespace plat::ctl {

namespace {

// Keeps menus in one handle table and implements the Win32 menu calls on top of it. A handle
// becomes a Menu pointer through menuOf, and locate turns a position or command id into an owning
// menu and an index. That owner can be a nested sub-menu, so callers edit what locate reports and
// not the menu they were given. Code that reads or changes items holds the recursive menuMutex
// while it uses such pointers. Sub-menus are linked by handle alone, so a link is looked up again
// at each use. The window code works on copies from menuItems.
HandleTable<Menu>& table() {
    static auto* t = new HandleTable<Menu>;
    return *t;
}

HMENU newMenu(bool popup) {
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    const uint32_t v = table().insert(m);
    if (!v) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return HandleFromValue<HMENU>(v);
}

// The menu and index of an item: by position in menu, or by command in menu or any of its
// sub-menus (the first found, depth first).
bool locate(HMENU menu, UINT item, bool byPosition, Menu** outMenu, size_t* outIndex, int depth = 0) {
    Menu* m = menuOf(menu);
    // Callers choose the sub-menu handles freely, so a menu can end up inside itself. The depth
    // limit ends each path after level 32, where the recursion would otherwise not stop.
    if (!m || depth > 32) return false;
    if (byPosition) {
        if (item >= m->items.size()) return false;
        *outMenu = m;
        *outIndex = item;
        return true;
    }
    // The menu's own commands are tried before any sub-menu, so an id used on both levels resolves
    // to the outer item. Items with a sub-menu are passed over because they open a menu and send
    // no command. Separators are passed over because they are often added with id 0, and a search
    // for command 0 must not hit one.
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (!m->items[i].sub && m->items[i].id == item && !(m->items[i].type & MFT_SEPARATOR)) {
            *outMenu = m;
            *outIndex = i;
            return true;
        }
    }
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub && locate(m->items[i].sub, item, false, outMenu, outIndex, depth + 1)) return true;
    // A sub-menu item is also found by its sub-menu handle given as the command.
    for (size_t i = 0; i < m->items.size(); ++i) {
        // Tried last, so a real command id wins over a sub-menu handle that happens to have the
        // same value.
        if (m->items[i].sub && HandleValue(m->items[i].sub) == item) {
            *outMenu = m;
            *outIndex = i;
            return true;
        }
    }
    return false;
}

// The text argument has three meanings: item data with MF_OWNERDRAW, a bitmap handle with
// MF_BITMAP, and a string otherwise. Owner-draw is tested first, so with both flags the pointer is
// taken as data. Only the string form is copied into the item.
MenuItem itemFromFlags(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    MenuItem it;
    if (flags & MF_SEPARATOR) it.type |= MFT_SEPARATOR;
    if (flags & MF_MENUBREAK) it.type |= MFT_MENUBREAK;
    if (flags & MF_MENUBARBREAK) it.type |= MFT_MENUBARBREAK;
    if (flags & MF_RIGHTJUSTIFY) it.type |= MFT_RIGHTJUSTIFY;
    if (flags & MF_OWNERDRAW) {
        it.type |= MFT_OWNERDRAW;
        it.data = reinterpret_cast<ULONG_PTR>(text);
    } else if (flags & MF_BITMAP) {
        it.type |= MFT_BITMAP;
        it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(text));
    } else if (!(flags & MF_SEPARATOR) && text) {
        it.text = text;
    }
    // In Win32 MFS_GRAYED and MFS_DISABLED are the same two-bit value, 3, so either flag here
    // makes the item both gray and disabled. EnableMenuItem can set the two bits apart.
    if (flags & MF_GRAYED) it.state |= MFS_GRAYED;
    if (flags & MF_DISABLED) it.state |= MFS_DISABLED;
    if (flags & MF_CHECKED) it.state |= MFS_CHECKED;
    if (flags & MF_HILITE) it.state |= MFS_HILITE;
    if (flags & MF_DEFAULT) it.state |= MFS_DEFAULT;
    // With MF_POPUP the id argument carries the sub-menu handle, and the item's id stays 0.
    if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(idOrPopup);
    else it.id = static_cast<UINT>(idOrPopup);
    return it;
}

// Takes the menu out of the table before visiting its children. A menu reached again, through a
// cycle or a second parent, then comes back null and ends that branch. The shared_ptr keeps the
// items alive during the walk. Callers hold menuMutex.
void destroyTree(HMENU h, int depth) {
    std::shared_ptr<Menu> m = table().remove(HandleValue(h));
    if (!m || depth > 32) return;
    for (auto& it : m->items)
        if (it.sub) destroyTree(it.sub, depth + 1);
}

// Copies just the fields that fMask names, so SetMenuItemInfoA leaves the rest of the item alone,
// while InsertMenuItemA starts from a default MenuItem. The tests run in order and a later one
// wins: with MIIM_TYPE and MIIM_STRING together, the string step decides the text.
void applyInfo(MenuItem& it, const MENUITEMINFOA& mii) {
    if (mii.fMask & MIIM_TYPE) {
        it.type = mii.fType;
        if (!(mii.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW))) it.text = mii.dwTypeData ? mii.dwTypeData : "";
        if (mii.fType & MFT_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(mii.dwTypeData);
    }
    // MFT_BITMAP keeps its old value here and the other type bits come from the caller. A bitmap
    // item given MFT_SEPARATOR this way ends up with both bits.
    if (mii.fMask & MIIM_FTYPE) it.type = (it.type & MFT_BITMAP) | (mii.fType & ~MFT_BITMAP);
    if (mii.fMask & MIIM_STRING) it.text = mii.dwTypeData ? mii.dwTypeData : "";
    if (mii.fMask & MIIM_STATE) it.state = mii.fState;
    if (mii.fMask & MIIM_ID) it.id = mii.wID;
    if (mii.fMask & MIIM_SUBMENU) it.sub = mii.hSubMenu;
    if (mii.fMask & MIIM_DATA) it.data = mii.dwItemData;
    if (mii.fMask & MIIM_CHECKMARKS) {
        it.checked = mii.hbmpChecked;
        it.unchecked = mii.hbmpUnchecked;
    }
    if (mii.fMask & MIIM_BITMAP) it.bitmap = mii.hbmpItem;
}

// Accepts the full structure and the shorter form that stops before hbmpItem. GetMenuItemInfoA
// checks the size again before it writes hbmpItem, as the short form has no room for it.
bool validInfoSize(UINT cb) { return cb == sizeof(MENUITEMINFOA) || cb == offsetof(MENUITEMINFOA, hbmpItem); }

// The item a MENUITEMINFOA call names (cbSize 0: no structure), else null with the error set.
MenuItem* itemForInfo(HMENU menu, UINT item, BOOL byPosition, UINT cbSize) {
    // A null info reaches this as size 0 and is refused, so the two callers may dereference info
    // once they have an item back.
    if (!validInfoSize(cbSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, item, byPosition != FALSE, &owner, &index)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return nullptr;
    }
    // Points into the owner's vector, so it holds until an item is inserted or removed there, and
    // only under menuMutex.
    return &owner->items[index];
}

}  // namespace

std::recursive_mutex& menuMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

Menu* menuOf(HMENU h) {
    if (!h) return nullptr;
    // The pointer carries no ownership: the table's shared_ptr keeps the Menu alive, and
    // DestroyMenu can drop it as soon as the lock is free.
    return table().get(HandleValue(h)).get();
}

std::vector<MenuItem> menuItems(HMENU h) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(h);
    return m ? m->items : std::vector<MenuItem>{};
}

// Steps character by character with nextChar, so a byte inside a multi-byte character is not taken
// for '&'. A doubled "&&" is a literal ampersand and both are skipped: "A&&B&C" gives 'c'. A '&'
// at the very end has no letter after it and gives 0, as does a '&' before a non-ASCII character.
char mnemonicOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); i = nextChar(text, i)) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(text[i + 1]);
            if (c < 0x80) return static_cast<char>(std::tolower(c));
            return 0;
        }
    }
    return 0;
}

void registerMenus();  // in menu_window.cpp

}  // namespace plat::ctl

using namespace plat::ctl;

namespace win {

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    if (!menuOf(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    destroyTree(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    return menuOf(menu) ? TRUE : FALSE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it = itemFromFlags(flags, idOrPopup, text);
    if (flags & MF_BYPOSITION) {
        // A position at or past the end appends. AppendMenuA relies on this by passing 0xFFFFFFFF.
        const size_t at = position >= m->items.size() ? m->items.size() : position;
        m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), it);
        return TRUE;
    }
    Menu* owner = nullptr;
    size_t index = 0;
    // By command, the new item goes in front of the one found, in whichever sub-menu that one
    // sits. An unknown id falls back to appending to the menu given.
    if (!locate(menu, position, false, &owner, &index)) {
        m->items.push_back(it);
        return TRUE;
    }
    owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), it);
    return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    return InsertMenuA(menu, 0xFFFFFFFFu, (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, idOrPopup, text);
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m || !info || !validInfoSize(info->cbSize)) {
        SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it;
    applyInfo(it, *info);
    Menu* owner = m;
    size_t index = m->items.size();
    if (byPosition) {
        index = std::min<size_t>(item, m->items.size());
    } else if (!locate(menu, item, false, &owner, &index)) {
        owner = m;
        index = m->items.size();
    }
    owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), it);
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Replaces the whole item, so state, data and check-mark bitmaps that the flags don't give go
    // back to their defaults.
    owner->items[index] = itemFromFlags(flags, idOrPopup, text);
    return TRUE;
}

namespace {
BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroySub) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Read before the erase, which destroys the item holding the handle. RemoveMenu leaves the
    // sub-menu alive for reuse, while DeleteMenu destroys it and the menus below it.
    HMENU sub = owner->items[index].sub;
    owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
    if (destroySub && sub) destroyTree(sub, 0);
    return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, false); }

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int pos) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return 0xFFFFFFFFu;
    const MenuItem& it = m->items[static_cast<size_t>(pos)];
    // An item with a sub-menu has no command id to report, so it gives the same value as a bad
    // position.
    return it.sub ? 0xFFFFFFFFu : it.id;
}

HMENU GetSubMenu(HMENU menu, int pos) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(pos)].sub;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    MenuItem* found = itemForInfo(menu, item, byPosition, info ? info->cbSize : 0);
    if (!found) return FALSE;
    const MenuItem& it = *found;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.type;
    if (info->fMask & MIIM_STATE) info->fState = it.state;
    if (info->fMask & MIIM_ID) info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
    if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it.checked;
        info->hbmpUnchecked = it.unchecked;
    }
    if ((info->fMask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOA)) info->hbmpItem = it.bitmap;
    // MIIM_TYPE asks for the text as well, but just for plain string items; MIIM_STRING asks for
    // it whatever the type.
    const bool wantsText = (info->fMask & MIIM_STRING) ||
                           ((info->fMask & MIIM_TYPE) && !(it.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)));
    if (wantsText) {
        if (!info->dwTypeData || info->cch == 0) {
            // Without a buffer the length comes back without the terminator, so a caller can size
            // one: "Open" gives 4 and needs 5 bytes.
            info->cch = static_cast<UINT>(it.text.size());
        } else {
            info->cch = static_cast<UINT>(copyOut(it.text, info->dwTypeData, info->cch));
        }
    }
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    MenuItem* found = itemForInfo(menu, item, byPosition, info ? info->cbSize : 0);
    if (!found) return FALSE;
    applyInfo(*found, *info);
    return TRUE;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, id, (flags & MF_BYPOSITION) != 0, &owner, &index)) return 0xFFFFFFFFu;
    const MenuItem& it = owner->items[index];
    UINT r = (it.state & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT)) |
             (it.type & (MFT_SEPARATOR | MFT_MENUBREAK | MFT_MENUBARBREAK | MFT_OWNERDRAW | MFT_BITMAP | MFT_RIGHTJUSTIFY));
    if (it.sub) {
        Menu* s = menuOf(it.sub);
        // For a sub-menu the low byte keeps the flags and the next byte holds the item count. A
        // checked item (8) with a sub-menu of 3 items gives 0x08 | 0x10 | 0x300 = 0x318. A stale
        // sub-menu handle counts as 0 items.
        r = (r & 0xFF) | MF_POPUP | (static_cast<UINT>(s ? s->items.size() : 0) << 8);
    }
    return r;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buf, int size, UINT flags) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return 0;
    const std::string& t = owner->items[index].text;
    if (!buf || size <= 0) return static_cast<int>(t.size());
    return copyOut(t, buf, static_cast<size_t>(size));
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, id, (check & MF_BYPOSITION) != 0, &owner, &index)) return 0xFFFFFFFFu;
    MenuItem& it = owner->items[index];
    const DWORD old = (it.state & MFS_CHECKED) ? MF_CHECKED : MF_UNCHECKED;
    if (check & MF_CHECKED) it.state |= MFS_CHECKED;
    else it.state &= ~MFS_CHECKED;
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* owner = nullptr;
    size_t index = 0;
    if (!locate(menu, id, (enable & MF_BYPOSITION) != 0, &owner, &index)) return -1;
    MenuItem& it = owner->items[index];
    // Both bits are reported and then replaced by the request, so MF_ENABLED, which is 0, clears
    // them. The old value is thus 0 to 3, and -1 stands for an item that was not found.
    const BOOL old = static_cast<BOOL>(it.state & MFS_GRAYED);
    it.state = (it.state & ~MFS_GRAYED) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = nullptr;
    size_t a = 0, b = 0;
    const bool byPos = (flags & MF_BYPOSITION) != 0;
    if (!locate(menu, first, byPos, &m, &a)) return FALSE;
    Menu* m2 = nullptr;
    // Both ends must lie in the same menu, since the loop below walks one item vector from a to b.
    if (!locate(menu, last, byPos, &m2, &b) || m2 != m) return FALSE;
    // The ends may come in either order. With first 5, last 2 and check 3 by position, items 2 to
    // 5 are visited, 3 is checked and 2, 4 and 5 are cleared.
    if (a > b) std::swap(a, b);
    bool found = false;
    for (size_t i = a; i <= b; ++i) {
        MenuItem& it = m->items[i];
        const bool on = byPos ? i == check : it.id == check;
        if (on) {
            it.state |= MFS_CHECKED;
            it.type |= MFT_RADIOCHECK;
            found = true;
        } else {
            it.state &= ~MFS_CHECKED;
        }
    }
    return found ? TRUE : FALSE;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m) return FALSE;
    // Cleared before the search, so at most one item of this menu is the default. An item that is
    // not found still leaves the menu without one. Sub-menus are not searched.
    for (auto& it : m->items) it.state &= ~MFS_DEFAULT;
    if (item == 0xFFFFFFFFu) return TRUE;
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (byPosition ? i == item : m->items[i].id == item) {
            m->items[i].state |= MFS_DEFAULT;
            return TRUE;
        }
    }
    return FALSE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    std::lock_guard<std::recursive_mutex> lk(menuMutex());
    Menu* m = menuOf(menu);
    if (!m) return 0xFFFFFFFFu;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MFS_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return 0xFFFFFFFFu;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect) {
    if (!rect) return FALSE;
    // An open pop-up is tried first. The menu bar counts only when menu is the one attached to
    // hwnd.
    if (popupItemRect(menu, static_cast<int>(item), rect)) return TRUE;
    if (hwnd && GetMenu(hwnd) == menu && barItemRect(hwnd, static_cast<int>(item), rect)) return TRUE;
    return FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu) || !IsWindow(owner)) {
        SetLastError(IsMenu(menu) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    const UINT id = trackPopup(menu, flags, x, y, owner, nullptr);
    // With TPM_RETURNCMD the BOOL carries the command id itself, and 0 means that nothing was
    // chosen.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
    return id ? TRUE : FALSE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    if (!IsMenu(menu) || !IsWindow(owner)) {
        SetLastError(IsMenu(menu) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    const UINT id = trackPopup(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
    return id ? TRUE : FALSE;
}

BOOL EndMenu() {
    endMenuLoop();
    return TRUE;
}

}  // namespace win
