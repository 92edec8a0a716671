/*
 * Forwards two library entries to functions found by name in a loaded module. The first call to
 * either entry runs Bind, which registers the built-in implementation, loads the module and keeps
 * both pointers for the rest of the process. The built-in Initialize only records its arguments,
 * which LastInitArguments hands back; one mutex covers both sides.
 */
#include "controls/msgboxlib.h"

#include <cstring>
#include <mutex>

#include "plat/modules.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

std::mutex g_msgLock;
msgboxlib::InitArguments g_msgInit;

int StandInInitialize(const char* settingsPath, const char* userFolder) {
    std::lock_guard<std::mutex> lock(g_msgLock);
    g_msgInit.called = true;
    // A null pointer is stored as an empty string, since std::string cannot be assigned from null.
    g_msgInit.settingsPath = settingsPath ? settingsPath : "";
    g_msgInit.userFolder = userFolder ? userFolder : "";
    return 1;
}

// The confirmations that offer three answers (the closable volume is short: close what is
// there, open the rest, or nothing).
bool ThreeAnswers(const char* boxName) {
    return boxName && (std::strcmp(boxName, "持仓不足确认") == 0 || std::strcmp(boxName, "持仓不足确认2") == 0);
}

// Every box asks each time: no answer is remembered under its name.
int StandInMessageBox(win::HWND owner, const char* boxName, const char* title, const char* text, win::UINT style,
                      int) {
    // The result is the raw button id: OK is 1 and Cancel 2, but the three-answer box gives Yes 6,
    // No 7 or Cancel 2, so 1 never comes from it.
    const win::UINT buttons = ThreeAnswers(boxName) ? win::MB_YESNOCANCEL : win::MB_OKCANCEL;
    // Only the icon bits of style survive; button or default-button bits passed by the caller are
    // dropped.
    const win::UINT flags = buttons | (style & win::MB_ICONMASK) | win::MB_TOPMOST;
    return win::MessageBoxA(owner ? owner : win::GetActiveWindow(), text ? text : "", title ? title : "", flags);
}

template <typename Fn>
void* MsgSym(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

struct MsgBinding {
    msgboxlib::InitializeFn init = nullptr;
    msgboxlib::MessageBoxFn box = nullptr;
};

MsgBinding Bind() {
    // The static runs its initialiser once even with concurrent first calls, and a failed load or
    // lookup stays null without a retry.
    static MsgBinding binding = [] {
        msgboxlib::RegisterStandIn();
        MsgBinding b;
        if (win::HMODULE m = win::LoadLibraryA("ZEZadAriRo.dll")) {
            b.init = reinterpret_cast<msgboxlib::InitializeFn>(win::GetProcAddress(m, "ZEZadAriRo_Initialize"));
            b.box = reinterpret_cast<msgboxlib::MessageBoxFn>(win::GetProcAddress(m, "ZEZadAriRo_MessageBox"));
        }
        return b;
    }();
    return binding;
}

}  // namespace

namespace msgboxlib {

InitArguments LastInitArguments() {
    std::lock_guard<std::mutex> lock(g_msgLock);
    return g_msgInit;
}

void RegisterStandIn() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterBuiltinModule("ZEZadAriRo", {
                                                      {"ZEZadAriRo_Initialize", MsgSym(StandInInitialize)},
                                                      {"ZEZadAriRo_MessageBox", MsgSym(StandInMessageBox)},
                                                  });
    });
}

}  // namespace msgboxlib

int ZEZadAriRo_Initialize(const char* settingsPath, const char* userFolder) {
    const MsgBinding b = Bind();
    return b.init ? b.init(settingsPath, userFolder) : 0;
}

int ZEZadAriRo_MessageBox(win::HWND owner, const char* boxName, const char* title, const char* text, win::UINT style,
                          int flag) {
    const MsgBinding b = Bind();
    if (b.box) return b.box(owner, boxName, title, text, style, flag);
    return StandInMessageBox(owner, boxName, title, text, style, flag);
}
