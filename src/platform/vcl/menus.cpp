// Menu items, main menus and popup menus: the item tree, command numbers, shortcuts, and the
// standard menus built from the tree.
#include "vcl/menus.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "vcl/forms.h"
#include "vcl_internal.h"
#include "win/user.h"

// VCL_HAVE_MENUS comes from the build: 1 once the standard controls have their menus.
#ifndef VCL_HAVE_MENUS
#define VCL_HAVE_MENUS 0
#endif

namespace vcl {

using namespace win;

// ---- shortcuts ---------------------------------------------------------------------------
TShortCut ShortCut(WORD Key, TShiftState Shift) {
    // Only the low byte holds the key, since the modifier bits sit above it; a larger code gives
    // 0, which the rest of this code takes as no shortcut.
    if (Key & 0xFF00) return 0;
    TShortCut sc = Key;
    if (Shift.Contains(ssShift)) sc |= scShift;
    if (Shift.Contains(ssCtrl)) sc |= scCtrl;
    if (Shift.Contains(ssAlt)) sc |= scAlt;
    return sc;
}

TShortCut ShortCutFromKey(WORD Key, TShiftState Shift) { return ShortCut(Key, Shift); }

// Inverse of ShortCut: the low byte goes back to Key, and Shift is emptied first so that nothing
// the caller had in it survives.
void ShortCutToKey(TShortCut sc, WORD& Key, TShiftState& Shift) {
    Key = sc & 0xFF;
    Shift.Clear();
    if (sc & scShift) Shift << ssShift;
    if (sc & scCtrl) Shift << ssCtrl;
    if (sc & scAlt) Shift << ssAlt;
}

namespace {
struct KeyName {
    WORD key;
    const char* name;
};
const KeyName kKeyNames[] = {{VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
                             {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},    {VK_END, "End"},
                             {VK_HOME, "Home"},   {VK_LEFT, "Left"},   {VK_UP, "Up"},        {VK_RIGHT, "Right"},
                             {VK_DOWN, "Down"},   {VK_INSERT, "Ins"},  {VK_DELETE, "Del"}};

String keyText(WORD key) {
    // The virtual key codes of letters and digits equal their upper-case ASCII codes, so the code
    // itself is the text.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return String(1, static_cast<char>(key));
    // The function keys are consecutive, so VK_F5 gives 4 + 1 and the text "F5".
    if (key >= VK_F1 && key <= VK_F12) return "F" + IntToStr(key - VK_F1 + 1);
    for (const KeyName& k : kKeyNames)
        if (k.key == key) return k.name;
    return "";
}
}  // namespace

// Modifiers come out in the fixed order Shift, Ctrl, Alt, as in "Shift+Ctrl+S". A key that keyText
// cannot name gives an empty string even when modifiers are set, and buildInto then adds no
// shortcut text.
String ShortCutToText(TShortCut sc) {
    String name = keyText(sc & 0xFF);
    if (name.empty()) return "";
    String r;
    if (sc & scShift) r += "Shift+";
    if (sc & scCtrl) r += "Ctrl+";
    if (sc & scAlt) r += "Alt+";
    return r + name;
}

// Strips modifier prefixes in whatever order they come, ignoring case, then looks up the rest as a
// key name. "ctrl+shift+s" leaves "s" with both bits set, which matches 'S'. Text that names no
// key gives 0, even after valid modifiers.
TShortCut TextToShortCut(const String& text) {
    String t = text;
    TShortCut mods = 0;
    for (;;) {
        if (CompareText(t.substr(0, 6), "Shift+") == 0) {
            mods |= scShift;
            t.erase(0, 6);
        } else if (CompareText(t.substr(0, 5), "Ctrl+") == 0) {
            mods |= scCtrl;
            t.erase(0, 5);
        } else if (CompareText(t.substr(0, 4), "Alt+") == 0) {
            mods |= scAlt;
            t.erase(0, 4);
        } else {
            break;
        }
    }
    // Runs keyText backwards by trying the codes in turn, so a name added to kKeyNames is
    // understood here too if its code lies in this range. It starts at 8, VK_BACK, the lowest code
    // with a name.
    for (WORD k = 8; k < 255; ++k) {
        String n = keyText(k);
        if (!n.empty() && CompareText(n, t) == 0) return static_cast<TShortCut>(k | mods);
    }
    return 0;
}

// ---- command numbers -------------------------------------------------------------------------
namespace {
// Maps each live item's command number to the item, for all menus together. The map is never
// deleted, so items destroyed while the program exits can still erase their entries.
std::map<WORD, TMenuItem*>& commands() {
    static auto* m = new std::map<WORD, TMenuItem*>;
    return *m;
}

// Hands out numbers from 1 to 0xEFFF and then starts again at 1. After the wrap, numbers still
// held by live items are skipped. There are more tries than numbers, so the exception means that
// each one is taken.
WORD allocCommand(TMenuItem* item) {
    static WORD next = 1;
    auto& m = commands();
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        WORD id = next++;
        if (next == 0xF000) next = 1;  // stay below the system commands
        if (id == 0 || m.count(id)) continue;
        m[id] = item;
        return id;
    }
    throw EMenuError("Out of menu command numbers");
}

// Gives the caption as the user reads it, without hotkey marks or shortcut text: "&Save &&
// Quit\tCtrl+Q" becomes "Save & Quit".
String stripCaption(const String& s) {
    String r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') r += s[++i];
            continue;
        }
        if (s[i] == '\t') break;
        r += s[i];
    }
    return r;
}

HWND popupWindow();
}  // namespace

// ---- TMenuItem -----------------------------------------------------------------------------
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) { command_ = allocCommand(this); }

// Leaves the parent first, then frees the children. Each child's destructor removes it from items_
// through Remove, which is what ends the loop.
TMenuItem::~TMenuItem() {
    if (parent_) parent_->Remove(this);
    while (!items_.empty()) items_.back()->Free();
    freeHandle();
    // Commands are looked up by number, so a WM_COMMAND that arrives after this finds no entry
    // instead of a dead pointer.
    commands().erase(command_);
}

TMenuItem* TMenuItem::Items(int i) const {
    if (i < 0 || i >= Count()) throw EMenuError(Format("Menu index out of range (%d)", i));
    return items_[static_cast<size_t>(i)];
}

int TMenuItem::MenuIndex() const { return parent_ ? parent_->IndexOf(const_cast<TMenuItem*>(this)) : -1; }

// The position counts after the item has been taken out: moving A to 2 in A, B, C leaves B, C and
// inserts at the end, giving B, C, A. Out-of-range values are clamped, so Insert does not throw
// for them.
void TMenuItem::SetMenuIndex(int v) {
    if (!parent_) return;
    TMenuItem* p = parent_;
    p->Remove(this);
    if (v < 0) v = 0;
    if (v > p->Count()) v = p->Count();
    p->Insert(v, this);
}

// Only the root item of a TMenu has menu_ set, so the walk goes to the top. The result is null for
// a tree that belongs to no menu.
TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* i = this;
    while (i->parent_) i = i->parent_;
    return i->menu_;
}

// Passes a change to whoever holds the built menu: the TMenu if there is one, otherwise the root
// item, whose own popup is dropped and built again by the next Handle call.
void TMenuItem::changed(bool rebuild) {
    (void)rebuild;
    if (TMenu* m = GetParentMenu()) {
        m->menuChanged();
        return;
    }
    TMenuItem* root = this;
    while (root->parent_) root = root->parent_;
    root->freeHandle();
}

// The whole tree of menus goes with its top menu (DestroyMenu takes the sub-menus along);
// the items below only forget theirs.
void TMenuItem::freeHandle() {
#if VCL_HAVE_MENUS
    // Only a root without a TMenu destroys its handle here. With a TMenu, the root shares the
    // handle that the TMenu itself destroys, and a child's handle goes with the menu above it.
    if (handle_ && !parent_ && !menu_) DestroyMenu(handle_);
#endif
    clearHandles();
}

void TMenuItem::clearHandles() {
    handle_ = nullptr;
    for (TMenuItem* c : items_) c->clearHandles();
}

// Appends the visible items to an empty menu and recurses for sub-menus, storing each sub-menu's
// handle in its item. Hidden items are left out altogether, so positions in the standard menu can
// differ from indexes in items_.
void TMenuItem::buildInto(HMENU menu) {
#if VCL_HAVE_MENUS
    bool first = true;
    for (TMenuItem* c : items_) {
        if (!c->visible_) continue;
        UINT flags = 0;
        if (c->checked_) flags |= MF_CHECKED;
        if (!c->enabled_) flags |= MF_GRAYED;
        // A break before the first visible item would have no column to its left, so it is ignored
        // there.
        if (c->break_ == mbBreak && !first) flags |= MF_MENUBREAK;
        if (c->break_ == mbBarBreak && !first) flags |= MF_MENUBARBREAK;
        first = false;
        String text = c->caption_;
        if (c->shortCut_) {
            String sc = ShortCutToText(c->shortCut_);
            if (!sc.empty()) text += "\t" + sc;
        }
        if (c->IsLine()) {
            // A separator gets id 0, which allocCommand never hands out.
            AppendMenuA(menu, MF_SEPARATOR | flags, 0, nullptr);
        } else if (!c->items_.empty()) {
            // An item with children is appended as a sub-menu and not under its command number, so
            // choosing it opens the sub-menu and sends no command.
            HMENU sub = CreatePopupMenu();
            c->handle_ = sub;
            c->buildInto(sub);
            AppendMenuA(menu, MF_POPUP | flags, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            AppendMenuA(menu, MF_STRING | flags, c->command_, text.c_str());
        }
        if (c->radioItem_ && !c->IsLine()) {
            MENUITEMINFOA mi{};
            mi.cbSize = sizeof mi;
            mi.fMask = MIIM_FTYPE;
            // The item just appended is the last one. It is addressed by position because
            // sub-menus are not appended under a command number.
            int pos = GetMenuItemCount(menu) - 1;
            // The type is read first so that setting the radio bit keeps the bits already there,
            // such as a column break.
            GetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &mi);
            mi.fMask = MIIM_FTYPE;
            mi.fType |= MFT_RADIOCHECK;
            SetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &mi);
        }
        if (c->default_) SetMenuDefaultItem(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), TRUE);
    }
#else
    (void)menu;
#endif
}

namespace {

constexpr const char kVclMenuHotkeys[] = "1234567890QWERTYUIOPASDFGHJKLZXCVBNM";

// The '&' letter of a caption in upper case, 0 for none ("&&" is a plain '&').
char vclMenuHotkeyOf(const String& c) {
    // Stops one short of the end because an '&' in last place has no letter after it.
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(c[i]);
        if (b >= 0x81 && b <= 0xFE) {
            ++i;  // a GBK character: its trail byte is no '&'
            continue;
        }
        if (c[i] != '&') continue;
        if (c[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c[i + 1])));
    }
    return 0;
}

}  // namespace

// Gives hotkeys to captions that have none, then does the same for the sub-menus. maParent takes
// the caller's setting, and the children receive the value that resulted here. With "Open" and
// "Options", the first becomes "&Open"; O is then taken, so the second becomes "O&ptions".
// Captions are written directly, without changed(), so a menu already built does not show the new
// letters; TMenu::Handle calls this before it builds.
bool TMenuItem::RethinkHotkeys(bool automatic) {
    const bool here = AutoHotkeys == maAutomatic || (AutoHotkeys == maParent && automatic);
    bool changedAny = false;
    if (here) {
        std::string used;
        // Letters already marked are collected before new ones are chosen, so an explicit '&'
        // further down the list keeps its letter.
        for (TMenuItem* c : items_)
            if (char k = vclMenuHotkeyOf(c->caption_)) used += k;
        for (TMenuItem* c : items_) {
            if (c->IsLine() || c->caption_.empty() || vclMenuHotkeyOf(c->caption_)) continue;
            const String& cap = c->caption_;
            for (size_t i = 0; i < cap.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(cap[i]);
                // A lead byte of a GBK character: its trail byte can look like an ASCII letter,
                // and an '&' put before it would split the character.
                if (b >= 0x81 && b <= 0xFE) {
                    ++i;
                    continue;
                }
                if (b == '\t') break;  // not into the shortcut text
                const char up = static_cast<char>(std::toupper(b));
                if (!std::strchr(kVclMenuHotkeys, up) || used.find(up) != std::string::npos) continue;
                c->caption_.insert(i, 1, '&');
                used += up;
                changedAny = true;
                break;
            }
        }
    }
    // The call stands to the left of || so that it runs for each child, even once changedAny is
    // true.
    for (TMenuItem* c : items_) changedAny = c->RethinkHotkeys(here) || changedAny;
    return changedAny;
}

// Inside a TMenu the whole menu is built, and handle_ is filled in on the way. It stays null for
// an item without children, because buildInto gives handles only to sub-menus.
HMENU TMenuItem::Handle() {
    if (TMenu* m = GetParentMenu()) {
        m->Handle();
        return handle_;
    }
#if VCL_HAVE_MENUS
    if (!handle_) {
        handle_ = CreatePopupMenu();
        buildInto(handle_);
    }
#endif
    return handle_;
}

void TMenuItem::SetCaption(const String& v) {
    if (v == caption_) return;
    caption_ = v;
    changed(true);
}

void TMenuItem::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    // Checking a radio item clears the other radio items of the same group under the same parent.
    // Their fields are set directly, so there is one change notice instead of one per sibling.
    if (v && radioItem_ && parent_) {
        for (TMenuItem* s : parent_->items_)
            if (s != this && s->radioItem_ && s->groupIndex_ == groupIndex_) s->checked_ = false;
    }
    changed(false);
}

void TMenuItem::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    changed(false);
}

void TMenuItem::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    changed(true);
}

void TMenuItem::SetRadioItem(bool v) {
    if (v == radioItem_) return;
    radioItem_ = v;
    changed(false);
}

void TMenuItem::SetGroupIndex(BYTE v) {
    groupIndex_ = v;
    changed(false);
}

void TMenuItem::SetDefault(bool v) {
    if (v == default_) return;
    // A menu has at most one default item, so the mark is taken from the siblings first.
    if (v && parent_)
        for (TMenuItem* s : parent_->items_) s->default_ = false;
    default_ = v;
    changed(false);
}

void TMenuItem::SetBreak(TMenuBreak v) {
    if (v == break_) return;
    break_ = v;
    changed(true);
}

void TMenuItem::SetShortCut(TShortCut v) {
    if (v == shortCut_) return;
    shortCut_ = v;
    changed(true);
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// A null item is ignored, but an item that still has a parent is refused: it has to be removed
// there first. An index equal to Count() appends, which is how Add works.
void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item) return;
    if (item->parent_) throw EMenuError("Menu inserted twice");
    if (index < 0 || index > Count()) throw EMenuError(Format("Menu index out of range (%d)", index));
    items_.insert(items_.begin() + index, item);
    // The item is linked both ways before changed(), because a main menu on a live window rebuilds
    // its bar inside that call.
    item->parent_ = this;
    changed(true);
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) throw EMenuError("Sub-menu is not in menu");
    changed(true);
    // parent_ is still set here, so freeHandle only forgets the handles and does not call
    // DestroyMenu.
    item->freeHandle();
    items_.erase(it);
    item->parent_ = nullptr;
}

// Once Remove has cleared parent_, the destructor run by Free does not try to remove the item a
// second time.
void TMenuItem::Delete(int index) {
    TMenuItem* item = Items(index);
    Remove(item);
    item->Free();
}

void TMenuItem::Clear() {
    while (!items_.empty()) items_.back()->Free();
}

int TMenuItem::IndexOf(TMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Looks only at direct children and returns the first match, ignoring case, hotkey marks and
// shortcut text.
TMenuItem* TMenuItem::Find(const String& caption) const {
    String want = stripCaption(caption);
    for (TMenuItem* c : items_)
        if (CompareText(stripCaption(c->caption_), want) == 0) return c;
    return nullptr;
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

// ---- TMenu ---------------------------------------------------------------------------------
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(this)) { items_->menu_ = this; }

TMenu::~TMenu() {
#if VCL_HAVE_MENUS
    if (handle_) DestroyMenu(handle_);
#endif
    handle_ = nullptr;
    if (items_) {
        items_->clearHandles();
        // The root item can outlive this destructor body. With menu_ cleared, changes made while
        // its children are freed no longer reach back into the menu.
        items_->menu_ = nullptr;
    }
}

void TMenu::menuChanged() {
#if VCL_HAVE_MENUS
    if (handle_) DestroyMenu(handle_);
#endif
    handle_ = nullptr;
    // DestroyMenu took the sub-menus along, so the items must forget their handles too. The next
    // Handle call builds everything anew.
    items_->clearHandles();
    dirty_ = true;
}

// Builds the menu on first use and keeps it until the next change, so a handle kept by a caller
// goes stale once an item is altered.
HMENU TMenu::Handle() {
#if VCL_HAVE_MENUS
    if (!handle_) {
        items_->RethinkHotkeys(AutoHotkeys == maAutomatic);
        handle_ = isPopup() ? CreatePopupMenu() : CreateMenu();
        // The root item stands for the menu itself and shares its handle; TMenuItem::Handle on the
        // root returns the same value.
        items_->handle_ = handle_;
        items_->buildInto(handle_);
        dirty_ = false;
    }
#endif
    return handle_;
}

TMenuItem* TMenu::FindItem(WORD command) const {
    auto it = commands().find(command);
    if (it == commands().end()) return nullptr;
    TMenuItem* item = it->second;
    // Command numbers are shared by all menus, so an item found under this number may belong to
    // another one.
    return item->GetParentMenu() == this ? item : nullptr;
}

bool TMenu::DispatchCommand(WORD command) {
    TMenuItem* item = FindItem(command);
    if (!item) return false;
    item->Click();
    return true;
}

namespace {
TMenuItem* findShortCut(TMenuItem* parent, TShortCut sc) {
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* c = parent->Items(i);
        // A disabled or hidden item is skipped with its whole branch, so shortcuts below it do not
        // fire.
        if (!c->Enabled() || !c->Visible()) continue;
        // Only items without children can match. The search goes depth first, so of two items with
        // the same shortcut the earlier one wins.
        if (c->ShortCut() == sc && c->Count() == 0) return c;
        if (TMenuItem* r = findShortCut(c, sc)) return r;
    }
    return nullptr;
}
}  // namespace

bool TMenu::IsShortCut(TShortCut sc) {
    // Items without a shortcut hold 0, so searching for 0 would click the first of them.
    if (sc == 0) return false;
    TMenuItem* item = findShortCut(items_, sc);
    if (!item) return false;
    item->Click();
    return true;
}

// ---- TMainMenu -----------------------------------------------------------------------------
TMainMenu::~TMainMenu() {
    // Done before the base destructor destroys the handle, and only if the form still uses this
    // menu, so that another menu set since then stays.
    if (form_ && form_->Menu() == this) form_->SetMenu(nullptr);
}

void TMainMenu::menuChanged() {
#if VCL_HAVE_MENUS
    HMENU old = handle_;
    // With a bar already on a live window the rebuild happens at once, for each single change.
    // Otherwise the base class just drops the handle and the next Handle call builds it.
    if (form_ && form_->HandleAllocated() && old) {
        // The new bar is set before the old one goes.
        handle_ = nullptr;
        items_->clearHandles();
        SetMenu(form_->Handle(), Handle());
        DrawMenuBar(form_->Handle());
        // SetMenu does not destroy the bar it replaces, so without this each change would leak a
        // menu.
        DestroyMenu(old);
        form_->Perform(CM_MENUCHANGED);
        return;
    }
#endif
    TMenu::menuChanged();
}

namespace detail {
// A null menu takes the bar off the window. The previous bar is not destroyed here and stays with
// its holder.
void SetWindowMenu(HWND h, HMENU menu) {
#if VCL_HAVE_MENUS
    if (h) {
        SetMenu(h, menu);
        DrawMenuBar(h);
    }
#else
    (void)h;
    (void)menu;
#endif
}
}  // namespace detail

// ---- TPopupMenu ----------------------------------------------------------------------------
namespace {
// One hidden window, made on first use, receives the commands of all popup menus; it is made again
// if it has been destroyed.
HWND popupWindow() {
    static HWND h = nullptr;
    if (!h || !IsWindow(h)) {
        h = AllocateHWnd([](TMessage& m) {
            // A high word of 0 marks a WM_COMMAND that comes from a menu.
            if (m.Msg == WM_COMMAND && HIWORD(m.WParam) == 0) {
                auto it = commands().find(LOWORD(m.WParam));
                if (it != commands().end()) {
                    TMenuItem* item = it->second;
                    item->Click();
                }
                return;
            }
            m.Result = DefWindowProcA(h, m.Msg, m.WParam, m.LParam);
        });
    }
    return h;
}
}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int X, int Y) {
    // Runs before Handle(), so items that the handler adds or changes are already in the menu that
    // is shown.
    if (OnPopup) OnPopup(this);
#if VCL_HAVE_MENUS
    HMENU h = Handle();
    if (!h) return;
    UINT flags = TPM_RIGHTBUTTON;
    if (Alignment == paRight) flags |= TPM_RIGHTALIGN;
    else if (Alignment == paCenter) flags |= TPM_CENTERALIGN;
    // The flags do not ask for the choice as a return value, so it arrives as WM_COMMAND at
    // popupWindow(), which clicks the item. X and Y are screen coordinates.
    TrackPopupMenu(h, flags, X, Y, 0, popupWindow(), nullptr);
#else
    (void)X;
    (void)Y;
    (void)popupWindow;
#endif
}

}  // namespace vcl
