// The shell's OpenURL for the info views' test program: it records what it was asked to open.
#include "support/fake_openurl.h"

#include "network/dialogs/shellhooks.h"

namespace infotest {

std::vector<std::string>& OpenedUrls() {
    static std::vector<std::string> urls;
    return urls;
}

}  // namespace infotest

bool OpenURL(win::HWND, const char* address) {
    infotest::OpenedUrls().push_back(address ? address : "");
    return true;
}
