// The controls of the shell's settings dialogs, each placed on its parent and owned by the
// dialog: labels sized from their text, check boxes, drop-down lists, edits, buttons and
// up-down buttons bound to an edit.
#pragma once

#include <cstring>
#include <initializer_list>

#include "vcl/comctrls.h"
#include "vcl/stdctrls.h"

namespace shelldlg {

// Sized from the text (6 pixels a byte in the dialogs' 12-pixel font) rather than by AutoSize,
// whose measuring takes a screen device context per label.
inline vcl::TLabel* Label(vcl::TWinControl* parent, vcl::TComponent* owner, const char* caption, int x, int y) {
    auto* l = new vcl::TLabel(owner);
    l->SetParent(parent);
    l->SetAutoSize(false);
    l->SetBounds(x, y + 3, static_cast<int>(std::strlen(caption)) * 6 + 2, 16);
    l->SetCaption(caption);
    return l;
}

inline vcl::TCheckBox* Check(vcl::TWinControl* parent, vcl::TComponent* owner, const char* caption, int x, int y,
                             int w) {
    auto* c = new vcl::TCheckBox(owner);
    c->SetParent(parent);
    c->SetBounds(x, y, w, 20);
    c->SetCaption(caption);
    return c;
}

inline vcl::TComboBox* Combo(vcl::TWinControl* parent, vcl::TComponent* owner, int x, int y, int w,
                             std::initializer_list<const char*> items) {
    auto* c = new vcl::TComboBox(owner);
    c->SetParent(parent);
    c->SetStyle(vcl::csDropDownList);
    c->SetBounds(x, y, w, 22);
    for (const char* i : items) c->Items()->Add(i);
    return c;
}

inline vcl::TEdit* Edit(vcl::TWinControl* parent, vcl::TComponent* owner, int x, int y, int w) {
    auto* e = new vcl::TEdit(owner);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 22);
    return e;
}

inline vcl::TButton* Button(vcl::TWinControl* parent, vcl::TComponent* owner, const char* caption, int x, int y,
                            int w = 75, int h = 24) {
    auto* b = new vcl::TButton(owner);
    b->SetParent(parent);
    b->SetBounds(x, y, w, h);
    b->SetCaption(caption);
    return b;
}

inline vcl::TUpDown* UpDown(vcl::TWinControl* parent, vcl::TComponent* owner, vcl::TEdit* edit, short lo, short hi) {
    auto* u = new vcl::TUpDown(owner);
    u->SetParent(parent);
    u->SetMin(lo);
    u->SetMax(hi);
    u->SetAssociate(edit);
    return u;
}

}  // namespace shelldlg
