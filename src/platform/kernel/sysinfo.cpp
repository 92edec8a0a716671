// What the program learns about the system: Windows XP SP3 as NT, the host name, memory.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "win/kernel.h"

namespace win {

// Answers the program's questions about its system, partly with fixed values and partly from the
// host. The version calls report constants that have to agree with each other: 0x0A28 is build
// 2600, and the low bytes 05 and 01 are major and minor. The computer name and memory figures are
// read from the host on each call and reshaped to the limits of the Windows structures.
DWORD GetVersion() { return 0x0A280105u; }  // 5.1, build 2600, NT

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    // The size field is the caller's and stays; clearing is bounded by it, so a caller with the
    // short structure has nothing written past its end.
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::strcpy(info->szCSDVersion, "Service Pack 3");
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = 3;
        ex->wProductType = 1;  // VER_NT_WORKSTATION
    }
    return TRUE;
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256] = {0};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "LOCALHOST");
    std::string name;
    // The domain part is dropped and the length capped: "build-7.lan" becomes "BUILD-7".
    for (const char* p = host; *p && *p != '.' && name.size() < MAX_COMPUTERNAME_LENGTH; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '_';
        name.push_back(c);
    }
    // The size includes the terminator when the buffer is too small but not on success: "BUILD-7"
    // asks for 8 and then reports 7.
    DWORD need = static_cast<DWORD>(name.size()) + 1;
    if (!buffer || *size < need) {
        *size = need;
        SetLastError(111);  // ERROR_BUFFER_OVERFLOW
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), need);
    *size = need - 1;
    return TRUE;
}

BOOL SetProcessWorkingSetSize(HANDLE, SIZE_T, SIZE_T) { return TRUE; }

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    struct sysinfo si {};
    sysinfo(&si);
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    auto clamp = [](uint64_t v) { return static_cast<SIZE_T>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    uint64_t total = si.totalram * unit, avail = (si.freeram + si.bufferram) * unit;
    status->dwLength = sizeof(MEMORYSTATUS);
    // Computed from the unclamped figures: 2 GiB available of 8 GiB gives 100 - 25 = 75.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
    // Clamped to 32-bit sizes, as the 32-bit program would see them.
    status->dwTotalPhys = clamp(total);
    status->dwAvailPhys = clamp(avail);
    status->dwTotalPageFile = clamp((si.totalram + si.totalswap) * unit);
    status->dwAvailPageFile = clamp((si.freeram + si.freeswap) * unit);
    status->dwTotalVirtual = 0x7FFE0000u;
    status->dwAvailVirtual = 0x7FFE0000u;
}

}  // namespace win
