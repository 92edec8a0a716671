// Menus: menu items, the main menu (a form's menu bar) and popup menus over the standard
// menus, shortcuts and their texts.
#pragma once

#include <vector>

#include "vcl/classes.h"

namespace vcl {

class TMenu;
class TCustomForm;

// Key | scShift | scCtrl | scAlt.
using TShortCut = win::WORD;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

TShortCut ShortCut(win::WORD Key, TShiftState Shift);
TShortCut ShortCutFromKey(win::WORD Key, TShiftState Shift);
void ShortCutToKey(TShortCut sc, win::WORD& Key, TShiftState& Shift);
// "Ctrl+S", "Shift+F5", "Alt+Enter", "Del" ...; "" for none.
String ShortCutToText(TShortCut sc);
TShortCut TextToShortCut(const String& text);

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
enum TPopupAlignment { paLeft, paRight, paCenter };
enum TMenuAutoFlag { maAutomatic, maManual, maParent };

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;
    const char* ClassName() const override { return "TMenuItem"; }

    String Caption() const { return caption_; }
    void SetCaption(const String& v);
    bool Checked() const { return checked_; }
    // Sets the check mark only (no event); a radio item unchecks the others of its group.
    void SetChecked(bool v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool v);
    win::BYTE GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(win::BYTE v);
    bool Default() const { return default_; }
    void SetDefault(bool v);
    TMenuBreak Break() const { return break_; }
    void SetBreak(TMenuBreak v);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v);
    String Hint;
    // The menu command number (WM_COMMAND) of this item.
    win::WORD Command() const { return command_; }
    // The pop-up menu of an item with sub-items (made on demand).
    win::HMENU Handle();
    bool IsLine() const { return caption_ == "-"; }

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const;
    TMenuItem* operator[](int i) const { return Items(i); }
    TMenuItem* Parent() const { return parent_; }
    int MenuIndex() const;
    void SetMenuIndex(int v);
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Removes and frees the item.
    void Delete(int index);
    // Removes without freeing.
    void Remove(TMenuItem* item);
    // Frees every sub-item.
    void Clear();
    int IndexOf(TMenuItem* item) const;
    // The sub-item whose caption (without '&' and shortcut) matches, ASCII case ignored.
    TMenuItem* Find(const String& caption) const;
    // Runs OnClick (only).
    virtual void Click();
    TNotifyEvent OnClick;

    // The menu this item is in (through its parents), or null.
    TMenu* GetParentMenu() const;
    // Whether the sub-items' captions get '&' letters (maParent: as the parent or the menu).
    TMenuAutoFlag AutoHotkeys = maParent;
    // Gives every sub-item (and theirs, as their flags say) without a '&' letter the first
    // letter or digit of its caption that no sibling uses yet; automatic says what maParent
    // means here. Returns whether a caption changed.
    bool RethinkHotkeys(bool automatic);

private:
    friend class TMenu;
    friend class TMainMenu;
    void changed(bool rebuild);
    void buildInto(win::HMENU menu);
    void freeHandle();
    void clearHandles();
    String caption_;
    bool checked_ = false, enabled_ = true, visible_ = true, radioItem_ = false, default_ = false;
    win::BYTE groupIndex_ = 0;
    TMenuBreak break_ = mbNone;
    TShortCut shortCut_ = 0;
    win::WORD command_ = 0;
    win::HMENU handle_ = nullptr;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;
    const char* ClassName() const override { return "TMenu"; }
    TMenuItem* Items() const { return items_; }
    win::HMENU Handle();
    // Runs the item with that command; false when there is none.
    bool DispatchCommand(win::WORD command);
    // The enabled item with that shortcut, run; false when there is none.
    bool IsShortCut(TShortCut sc);
    TMenuItem* FindItem(win::WORD command) const;
    // maAutomatic: captions without a '&' letter get one when the menu is built (the
    // captions themselves change, as VCL 5 does). The default stays maManual here.
    TMenuAutoFlag AutoHotkeys = maManual;

protected:
    friend class TMenuItem;
    virtual bool isPopup() const { return false; }
    virtual void menuChanged();
    TMenuItem* items_;
    win::HMENU handle_ = nullptr;
    bool dirty_ = true;
};

// A form's menu bar (TCustomForm::SetMenu).
class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
    ~TMainMenu() override;
    const char* ClassName() const override { return "TMainMenu"; }

protected:
    void menuChanged() override;

private:
    friend class TCustomForm;
    TCustomForm* form_ = nullptr;
};

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }
    // Shows the menu at the screen point (OnPopup first); the chosen item's OnClick runs when
    // the menu's command is dispatched, after Popup has returned.
    virtual void Popup(int X, int Y);
    TComponent* PopupComponent = nullptr;
    bool AutoPopup = true;
    TPopupAlignment Alignment = paLeft;
    TNotifyEvent OnPopup;

protected:
    bool isPopup() const override { return true; }
};

}  // namespace vcl
