/*
 * Checks the scheme of an address and only then hands it to the Windows shell, falling back from
 * Internet Explorer to the default browser when the forced start fails.
 */
#include "shell/openurl.h"

#include <cstdint>
#include <cstring>

#include "public/configure.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

// The prefix must be in lower case, as only the text is folded. A shorter text fails at its
// terminating zero, so nothing beyond it is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != *prefix) return false;
    }
    return true;
}

// ShellExecute reports success by a value above 32.
bool Started(win::HINSTANCE result) { return reinterpret_cast<intptr_t>(result) > 32; }

}  // namespace

bool IsWebAddress(const char* address) {
    if (!address) return false;
    const bool http = StartsWithNoCase(address, "http://") && address[7];
    const bool https = StartsWithNoCase(address, "https://") && address[8];
    return http || https;
}

bool OpenURL(win::HWND owner, const char* address) {
    bool opened = false;
    // A file path, a program or another scheme would start whatever the shell maps it to.
    if (IsWebAddress(address)) {
        const int forceIE = ConfigureMgr::GetInstance()->GetInt(7, "Parameter", "ForceIE", 0);
        if (forceIE != 0)
            opened = Started(win::ShellExecuteA(nullptr, "open", "IEXPLORE.EXE", address, nullptr, win::SW_SHOWDEFAULT));
        if (!opened) opened = Started(win::ShellExecuteA(nullptr, "open", address, nullptr, nullptr, win::SW_SHOWDEFAULT));
    }
    if (!opened) win::MessageBoxA(owner, "无法启动浏览器。  ", "错误", win::MB_ICONERROR | win::MB_TOPMOST);
    return opened;
}
