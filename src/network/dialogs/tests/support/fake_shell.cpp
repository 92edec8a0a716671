/*
 * Stands in for the main window's URL opener and F10 reload by recording their arguments, and for
 * the web-news thread body by counting its runs, with ResetShellFakes returning all records to
 * empty between tests.
 */
#include "support/fake_shell.h"

#include "network/dialogs/shellhooks.h"
#include "plat/test_env.h"

static auto* const kFakeShellTestEnv = plat::test::installEnv();

namespace dlgtest {

std::vector<OpenedUrl>& OpenedUrls() {
    static std::vector<OpenedUrl> urls;
    return urls;
}
std::atomic<int>& WebNewsDownloads() {
    static std::atomic<int> n{0};
    return n;
}
std::vector<int>& F10Reloads() {
    static std::vector<int> calls;
    return calls;
}
void ResetShellFakes() {
    OpenedUrls().clear();
    WebNewsDownloads() = 0;
    F10Reloads().clear();
    ModalDialogOpen = 0;
    SetWebNewsThreadProc([](void*) -> unsigned {
        ++WebNewsDownloads();
        return 0;
    });
}

}  // namespace dlgtest

bool OpenURL(win::HWND owner, const char* address) {
    // A null address is recorded as an empty string.
    dlgtest::OpenedUrls().push_back({owner, address ? address : ""});
    return true;
}


void ReloadF10Option(int networkType) { dlgtest::F10Reloads().push_back(networkType); }
