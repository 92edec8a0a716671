// A menu item built in code: its caption, its click and its place at the end of a parent.
#pragma once

#include <utility>

#include "vcl/menus.h"

inline vcl::TMenuItem* AddMenuItem(vcl::TComponent* owner, vcl::TMenuItem* parent, const char* caption,
                                   vcl::TNotifyEvent click = nullptr) {
    auto* item = new vcl::TMenuItem(owner);
    item->SetCaption(caption);
    if (click) item->OnClick = std::move(click);
    parent->Add(item);
    return item;
}
