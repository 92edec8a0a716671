// The message-box seam. MessageBoxA hands every box to the presenter in force, always on the
// GUI thread. The windowing module installs a presenter that draws the box window; the
// default one has no display and answers with the default button; tests script the answers.
#pragma once

#include <string>

#include "win/base.h"

namespace plat {

struct MessageBoxRequest {
    win::HWND owner = nullptr;
    std::string text;     // GBK, shown unchanged (trailing blanks included)
    std::string caption;  // GBK
    win::UINT type = 0;   // MB_* flags
    bool fromWorker = false;  // raised on another thread and marshalled here
};

class IMessageBoxPresenter {
public:
    virtual ~IMessageBoxPresenter() = default;
    // Shows the box and runs its modal loop (plat::RunModalLoop) until it is answered.
    // Returns the button id (IDOK ...), or 0 when WM_QUIT ended the loop.
    virtual int show(const MessageBoxRequest& box) = 0;
};

IMessageBoxPresenter& messageBoxPresenter();
// nullptr restores the default presenter. The caller keeps ownership.
void setMessageBoxPresenter(IMessageBoxPresenter* p);
// The presenter that setMessageBoxPresenter(nullptr) restores: the controls module installs
// its message-box window here when it is linked; nullptr goes back to the display-less one.
void setDefaultMessageBoxPresenter(IMessageBoxPresenter* p);

// The button that Enter presses for these MB_* flags (MB_DEFBUTTONn within the button set).
int DefaultButtonOf(win::UINT type);
// The answer of Esc and the close box: IDCANCEL where a Cancel button exists, IDOK for MB_OK,
// 0 (no answer) for sets without either.
int EscapeAnswerOf(win::UINT type);

}  // namespace plat
