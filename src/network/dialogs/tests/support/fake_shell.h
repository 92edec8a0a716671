// The main window's services the dialogs call, faked for the tests under their real names:
// every call is recorded.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "win/base.h"

namespace dlgtest {

struct OpenedUrl {
    win::HWND owner;
    std::string address;
};
// OpenURL calls so far (the fake opens nothing and answers true).
std::vector<OpenedUrl>& OpenedUrls();
// Web-news list threads run so far (counted on their threads).
std::atomic<int>& WebNewsDownloads();
// ReloadF10Option calls so far, with their network types.
std::vector<int>& F10Reloads();
// Forgets all of the above.
void ResetShellFakes();

}  // namespace dlgtest
