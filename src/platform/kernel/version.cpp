/*
 * Answers file version queries for a single file, the running program itself, with a block built
 * in memory from version text. A caller asks for the size, has its buffer filled, then queries
 * that buffer, which is recognised by the magic bytes at its front. The text is the override when
 * one is set, else the build's constant, and a mutex guards it.
 */
#include "win/version.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/dospath.h"
#include "kernel/kernel_testing.h"

#ifndef PLAT_FILE_VERSION
#define PLAT_FILE_VERSION "0.0.0.0"
#endif

namespace plat {
namespace {

// Copied byte for byte into the caller's buffer, so it must hold no pointers or owning members.
struct VersionBlock {
    char magic[8];
    win::VS_FIXEDFILEINFO ffi;
};
const char kMagic[8] = {'Z', 'Q', 'V', 'E', 'R', 'S', '1', 0};

std::mutex g_versionMu;
std::string g_override;

// Returns a copy, so the text stays valid after the lock is released.
std::string VersionText() {
    std::lock_guard<std::mutex> lk(g_versionMu);
    return g_override.empty() ? PLAT_FILE_VERSION : g_override;
}

std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : "";
}

// Compares canonical paths, so a symbolic link or another spelling of the program's path still
// matches. If the program's own path cannot be resolved, nothing matches.
bool IsOwnModule(const char* dosPath) {
    if (!dosPath || !*dosPath) return false;
    std::string host = ResolveDosPath(dosPath, Resolve::Existing);
    if (host.empty()) return false;
    std::string self = RealPath(ProgramPathHost());
    return !self.empty() && RealPath(host) == self;
}

VersionBlock MakeBlock() {
    unsigned v[4] = {0, 0, 0, 0};
    // Parts that are absent from the text keep their zero: "1.2" gives 1, 2, 0, 0.
    std::sscanf(VersionText().c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    VersionBlock b{};
    std::memcpy(b.magic, kMagic, sizeof kMagic);
    b.ffi.dwSignature = win::VS_FFI_SIGNATURE;
    b.ffi.dwStrucVersion = 0x00010000;
    b.ffi.dwFileVersionMS = ((v[0] & 0xFFFF) << 16) | (v[1] & 0xFFFF);
    b.ffi.dwFileVersionLS = ((v[2] & 0xFFFF) << 16) | (v[3] & 0xFFFF);
    b.ffi.dwProductVersionMS = b.ffi.dwFileVersionMS;
    b.ffi.dwProductVersionLS = b.ffi.dwFileVersionLS;
    b.ffi.dwFileFlagsMask = 0x3F;
    b.ffi.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
    b.ffi.dwFileType = 1;         // VFT_APP
    return b;
}

}  // namespace

// Affects blocks built from now on; buffers already filled keep their version.
void SetFileVersionText(const std::string& version) {
    std::lock_guard<std::mutex> lk(g_versionMu);
    g_override = version;
}

}  // namespace plat

namespace win {

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) {
    if (handle) *handle = 0;
    if (!plat::IsOwnModule(fileName)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof(plat::VersionBlock);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!plat::IsOwnModule(fileName)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Must ask for the same size that GetFileVersionInfoSizeA reports. A larger buffer is accepted
    // and its tail is left alone.
    if (length < sizeof(plat::VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    plat::VersionBlock b = plat::MakeBlock();
    std::memcpy(data, &b, sizeof b);
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* b = static_cast<const plat::VersionBlock*>(block);
    if (std::memcmp(b->magic, plat::kMagic, sizeof plat::kMagic) != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // The block holds just the fixed info, so queries for strings or translations end here.
    if (std::strcmp(subBlock, "\\") != 0 && std::strcmp(subBlock, "") != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        if (length) *length = 0;
        return FALSE;
    }
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&b->ffi);
    // The pointer handed out lies inside the caller's own block, so it lasts only as long as that
    // buffer.
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace win
