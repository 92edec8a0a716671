// Special folders: one tree per user under $XDG_DATA_HOME/zorq/ (default
// ~/.local/share/zorq/), shown in DOS form.
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kernel/dospath.h"
#include "win/shell.h"

namespace plat {
namespace {

std::string DataHome() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = getenv("HOME");
    std::string h = home && *home == '/' ? home : "";
    if (h.empty()) {
        passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir) h = pw->pw_dir;
    }
    return h.empty() ? "" : h + "/.local/share";
}

bool MakeFolders(const std::string& path) {
    for (size_t k = 1; k <= path.size(); ++k) {
        if (k == path.size() || path[k] == '/') {
            std::string part = path.substr(0, k);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Host folder of a CSIDL, "" for one we do not know.
std::string FolderOf(int csidl) {
    const char* leaf = nullptr;
    switch (csidl & 0xFF) {
        case win::CSIDL_APPDATA: leaf = "AppData"; break;
        case win::CSIDL_LOCAL_APPDATA: leaf = "LocalAppData"; break;
        case win::CSIDL_PERSONAL: leaf = "Documents"; break;
        case win::CSIDL_WINDOWS: leaf = "Windows"; break;
        default: return "";
    }
    std::string base = DataHome();
    if (base.empty()) return "";
    return base + "/zorq/" + leaf;
}

}  // namespace
}  // namespace plat

namespace win {

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    path[0] = 0;
    std::string host = plat::FolderOf(csidl);
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The folders always exist on Windows, and callers write into them without asking for
    // creation, so they are made whenever they are asked for.
    if (!plat::MakeFolders(host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string dos = plat::HostToDos(host);
    if (dos.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(path, dos.c_str(), dos.size() + 1);
    return TRUE;
}

HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE, DWORD, LPSTR path) {
    return SHGetSpecialFolderPathA(owner, path, csidl, TRUE) ? S_OK : E_FAIL;
}

}  // namespace win
