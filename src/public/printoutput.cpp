/*
 * Builds the path for a new PDF in the "print" subfolder of the user folder, named by local time
 * to the second.
 */
#include "public/printoutput.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "public/utildata.h"
#include "win/fileapi.h"

std::string DefaultPrintOutput() {
    std::string folder = UserFolder;
    if (folder.empty()) return "";
    if (folder.back() != '\\') folder += '\\';
    folder += "print";
    // CreateDirectoryA makes one level only, so the user folder itself must already exist.
    if (win::GetFileAttributesA(folder.c_str()) == win::INVALID_FILE_ATTRIBUTES &&
        !win::CreateDirectoryA(folder.c_str(), nullptr))
        return "";
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "\\%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // A second job within the same second gets a number rather than replacing the first.
    std::string path = folder + stamp + ".pdf";
    // Tries the plain name first, then "-2", "-3" and so on up to "-99".
    for (int n = 2; n < 100 && win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES; ++n)
        path = folder + stamp + "-" + std::to_string(n) + ".pdf";
    return path;
}
