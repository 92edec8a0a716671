// MessageBoxA over the presenter seam; boxes raised on other threads run on the GUI thread.
#include <atomic>
#include <cstdio>

#include "kernel/text_gbk.h"
#include "plat/msgbox_presenter.h"
#include "usercore/usercore_internal.h"

using namespace win;

namespace plat {

namespace {

// Without a display nobody can answer: the box is logged and gets its default button.
class NoDisplayPresenter final : public IMessageBoxPresenter {
public:
    int show(const MessageBoxRequest& box) override {
        std::fprintf(stderr, "MessageBox [%s] %s -> default button\n", GbkToUtf8(box.caption).c_str(),
                     GbkToUtf8(box.text).c_str());
        return DefaultButtonOf(box.type);
    }
};

NoDisplayPresenter& noDisplay() {
    static auto* p = new NoDisplayPresenter;
    return *p;
}

std::atomic<IMessageBoxPresenter*> g_presenter{nullptr};
std::atomic<IMessageBoxPresenter*> g_defaultPresenter{nullptr};

// The buttons of each MB_ type, left to right.
int buttonsOf(UINT type, int* out) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: out[0] = IDOK; out[1] = IDCANCEL; return 2;
        case MB_ABORTRETRYIGNORE: out[0] = IDABORT; out[1] = IDRETRY; out[2] = IDIGNORE; return 3;
        case MB_YESNOCANCEL: out[0] = IDYES; out[1] = IDNO; out[2] = IDCANCEL; return 3;
        case MB_YESNO: out[0] = IDYES; out[1] = IDNO; return 2;
        case MB_RETRYCANCEL: out[0] = IDRETRY; out[1] = IDCANCEL; return 2;
        case MB_CANCELTRYCONTINUE: out[0] = IDCANCEL; out[1] = IDTRYAGAIN; out[2] = IDCONTINUE; return 3;
        default: out[0] = IDOK; return 1;
    }
}

}  // namespace

IMessageBoxPresenter& messageBoxPresenter() {
    IMessageBoxPresenter* p = g_presenter.load(std::memory_order_acquire);
    if (!p) p = g_defaultPresenter.load(std::memory_order_acquire);
    return p ? *p : noDisplay();
}

void setMessageBoxPresenter(IMessageBoxPresenter* p) { g_presenter.store(p, std::memory_order_release); }

void setDefaultMessageBoxPresenter(IMessageBoxPresenter* p) {
    g_defaultPresenter.store(p, std::memory_order_release);
}

int DefaultButtonOf(UINT type) {
    int b[4];
    int n = buttonsOf(type, b);
    int idx = static_cast<int>((type & MB_DEFMASK) >> 8);
    return idx < n ? b[idx] : b[0];
}

int EscapeAnswerOf(UINT type) {
    int b[4];
    int n = buttonsOf(type, b);
    if (n == 1) return IDOK;
    for (int i = 0; i < n; ++i)
        if (b[i] == IDCANCEL) return IDCANCEL;
    return 0;
}

}  // namespace plat

namespace win {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    plat::MessageBoxRequest box;
    box.owner = owner;
    box.text = text ? text : "";
    box.caption = caption ? caption : "错误";
    box.type = type;
    if (plat::IsGuiThread()) return plat::messageBoxPresenter().show(box);
    // A worker's box is shown by the GUI thread; the worker waits for the answer.
    box.fromWorker = true;
    return static_cast<int>(plat::CallOnGuiThread([box] {
        return static_cast<LRESULT>(plat::messageBoxPresenter().show(box));
    }));
}

int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
    return MessageBoxA(owner, text, caption, type);
}

}  // namespace win
