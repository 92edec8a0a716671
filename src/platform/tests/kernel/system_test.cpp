/*
 * Checks the Win32 system calls the program depends on: registry reads, file version data, special
 * folders, system identity, global memory and debug output. The tests are independent of one
 * another, but several change process-wide state such as the ini paths, environment variables or
 * the version override, and put it back before they end. Many follow the Win32 buffer protocol,
 * where a size variable is both input and output and has to be set again before each call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/dospath.h"
#include "plat/platform_ini.h"
#include "plat/test_shell.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/version.h"

using namespace win;

namespace {

// Builds a template such as /tmp/zqreg-XXXXXX and lets mkdtemp fill it in through the string's own
// buffer. The check is EXPECT because gtest's ASSERT macros work only in functions returning void.
std::string TempDir(const char* tag) {
    std::string t = std::string("/tmp/zq") + tag + "-XXXXXX";
    EXPECT_NE(mkdtemp(t.data()), nullptr);
    return t;
}

void RemoveTree(const std::string& path) {
    // rfind with position 0 matches only at the start, so it acts as a prefix test. On a mismatch
    // ASSERT returns before the recursive delete below can run.
    ASSERT_EQ(path.rfind("/tmp/zq", 0), 0u);  // only our own mkdtemp folders
    std::filesystem::remove_all(path);
}

// The clock check's reading of the China Standard Time record.
TEST(Registry, TimeZoneRecordAndReadOnlyKeys) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\China Standard Time", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks for the type and size alone. The 44 bytes are three 4-byte biases
    // plus two 16-byte SYSTEMTIME values.
    EXPECT_EQ(RegQueryValueExA(key, "TZI", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 44u);
    BYTE small[10];
    size = sizeof small;
    // With room for only 10 bytes the call fails, but still reports the full 44 so that a caller
    // can retry with a large enough buffer.
    EXPECT_EQ(RegQueryValueExA(key, "TZI", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 44u);
    REG_TZI_FORMAT tzi{};
    size = sizeof tzi;
    // The lower-case name must find the same value, since registry names ignore case.
    ASSERT_EQ(RegQueryValueExA(key, "tzi", nullptr, &type, reinterpret_cast<BYTE*>(&tzi), &size), ERROR_SUCCESS);
    // Biases are minutes to add to local time to get UTC, so -480 means UTC+8. A month of 0 in
    // both dates means there is no daylight switch, so the -60 is never applied.
    EXPECT_EQ(tzi.Bias, -480);
    EXPECT_EQ(tzi.StandardBias, 0);
    EXPECT_EQ(tzi.DaylightBias, -60);
    EXPECT_EQ(tzi.StandardDate.wMonth, 0);
    EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
    EXPECT_EQ(RegQueryValueExA(key, "Nope", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "TZI", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The first close ends the handle's life, so a second close has to be told apart from a valid
    // one.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // A prefix opens, a sibling does not; a sub key opens relative to an open key.
    HKEY nt = nullptr, sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT", 0, KEY_READ, &nt), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(nt, "CurrentVersion\\Time Zones\\China Standard Time", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(RegOpenKeyExA(nt, "CurrentVersion\\Time Zones\\Tokyo Standard Time", 0, KEY_READ, &sub),
              ERROR_FILE_NOT_FOUND);
    // The earlier successful open left a value in sub, so this proves that a failed open resets
    // the output to null.
    EXPECT_EQ(sub, nullptr);
    RegCloseKey(nt);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Zorq", 0, nullptr, 0, KEY_WRITE, nullptr, &created,
                              nullptr),
              ERROR_ACCESS_DENIED);
}

// One ini text and the registry values it must produce.
struct ProxyCase {
    const char* ini;  // platform.ini text
    DWORD enable;
    const char* server;  // nullptr = absent
};

TEST(Registry, ProxySettingsComeFromPlatformIniOnly) {
    std::string dir = TempDir("reg");
    // The address differs from those in the table, so a leak from the environment would show up as
    // a wrong server or as a value where none is expected.
    setenv("http_proxy", "http://10.0.0.1:3128", 1);  // never read
    const ProxyCase cases[] = {
        {"", 0, nullptr},
        {"[Proxy]\nEnable=1\nServer=127.0.0.1:8888\n", 1, "127.0.0.1:8888"},
        {"[Proxy]\nEnable=0\nServer=\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so each row replaces the text of the one before.
        // No user.ini exists yet during this loop.
        std::ofstream(dir + "/platform.ini") << c.ini;
        plat::SetPlatformIniFiles(dir + "/platform.ini", dir + "/user.ini");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                0, KEY_READ, &key),
                  ERROR_SUCCESS);
        // Starts at 7, which no row expects, so a call that succeeds without writing the value is
        // noticed.
        DWORD v = 7, size = sizeof v, type = 0;
        ASSERT_EQ(RegQueryValueExA(key, "ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(v, c.enable) << c.ini;
        char buf[64] = {0};
        size = sizeof buf;
        LSTATUS st = RegQueryValueExA(key, "ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        if (c.server) {
            EXPECT_EQ(st, ERROR_SUCCESS);
            EXPECT_STREQ(buf, c.server);
            EXPECT_EQ(size, std::strlen(c.server) + 1);  // REG_SZ sizes count the NUL
        } else {
            // An empty Server= line counts as absent, the same as having no line at all, and not
            // as an empty string.
            EXPECT_EQ(st, ERROR_FILE_NOT_FOUND) << c.ini;
        }
        RegCloseKey(key);
    }
    // The user copy overrides the program copy key by key.
    std::ofstream(dir + "/platform.ini") << "[Proxy]\nEnable=1\nServer=127.0.0.1:1\n";
    std::ofstream(dir + "/user.ini") << "[Proxy]\nServer=127.0.0.1:2\n";
    // Both files define Server and the user copy wins, while Enable exists only in the program
    // copy and still comes through. Both were written after the paths were last set, so the lookup
    // has to see their current text.
    EXPECT_EQ(plat::PlatformIniString("Proxy", "Server"), "127.0.0.1:2");
    EXPECT_EQ(plat::PlatformIniInt("proxy", "enable", 0), 1);
    unsetenv("http_proxy");
    plat::SetPlatformIniFiles("", "");
    RemoveTree(dir);
}

struct VersionCase {
    const char* version;
    DWORD ms, ls;
    int programVersion;  // HIWORD(MS) * 10,000,000 + LOWORD(MS) * 10,000 + HIWORD(LS)
};

TEST(Version, OwnModuleOnly) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_GT(n, 0u);
    const VersionCase cases[] = {
        {nullptr, 0x00050003u, 0x00020000u, 50030002},  // the build's default, 5.3.2.0
        {"10.0.0.0", 0x000A0000u, 0, 100000000},
        {"1.2.3.4", 0x00010002u, 0x00030004u, 10020003},
    };
    for (const auto& c : cases) {
        plat::test::setVersion(c.version);
        // A nonzero start value shows that the call itself sets the handle to 0.
        DWORD handle = 99;
        DWORD size = GetFileVersionInfoSizeA(self, &handle);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(handle, 0u);
        std::string block(size, '\0');
        ASSERT_TRUE(GetFileVersionInfoA(self, handle, size, block.data()));
        VS_FIXEDFILEINFO* ffi = nullptr;
        UINT len = 0;
        // The root query returns a pointer into block, not a copy, so block must outlive each use
        // of ffi.
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&ffi), &len));
        EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(ffi->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(ffi->dwFileVersionMS, c.ms);
        EXPECT_EQ(ffi->dwFileVersionLS, c.ls);
        int pv = HIWORD(ffi->dwFileVersionMS) * 10000000 + LOWORD(ffi->dwFileVersionMS) * 10000 +
                 HIWORD(ffi->dwFileVersionLS);
        EXPECT_EQ(pv, c.programVersion);
        // The block offers the fixed data only; a query for a string table entry fails.
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion",
                                    reinterpret_cast<void**>(&ffi), &len));
    }
    // A null version brings back the build's default, so the override does not reach later tests.
    plat::test::setVersion(nullptr);
    // Cleared first so that the error read below must come from the next call.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\bin\\true", nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    char buf[64];
    EXPECT_FALSE(GetFileVersionInfoA("C:\\bin\\true", 0, sizeof buf, buf));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(SpecialFolders, LiveUnderTheDataHomeAndAreCreated) {
    std::string dir = TempDir("fold");
    const char* old = getenv("XDG_DATA_HOME");
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const struct {
        int csidl;
        const char* leaf;
    } cases[] = {{CSIDL_APPDATA, "AppData"}, {CSIDL_LOCAL_APPDATA, "LocalAppData"}, {CSIDL_PERSONAL, "Documents"}};
    for (const auto& c : cases) {
        char path[MAX_PATH];
        // The create flag is FALSE, yet the stat below expects the folder to exist, so creation
        // does not depend on the flag.
        ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, c.csidl, FALSE));
        EXPECT_EQ(std::string(path), plat::HostToDos(dir + "/zorq/" + c.leaf));
        EXPECT_EQ(path[std::strlen(path) - 1] == '\\', false);
        struct stat st;
        EXPECT_EQ(stat((dir + "/zorq/" + c.leaf).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask 077 covers all group and other bits; a mode of 0700 passes, 0755 does not.
        EXPECT_EQ(st.st_mode & 077, 0u);  // private to the user
    }
    char path[MAX_PATH];
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0027, TRUE));  // not a folder we have
    // An unset variable differs from an empty one, so the original pointer decides between
    // restoring and removing.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    RemoveTree(dir);
}

TEST(SystemInfo, WindowsXpIdentityAndBuffers) {
    // The low byte is major version 5, the next is minor version 1, and the high word 0x0A28 is
    // build 2600.
    EXPECT_EQ(GetVersion(), 0x0A280105u);
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    ASSERT_TRUE(GetVersionExA(&vi));
    EXPECT_EQ(vi.dwMajorVersion, 5u);
    EXPECT_EQ(vi.dwMinorVersion, 1u);
    EXPECT_EQ(vi.dwBuildNumber, 2600u);
    EXPECT_EQ(vi.dwPlatformId, VER_PLATFORM_WIN32_NT);
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // The extended structure begins with the same fields, so the cast is valid, and the size field
    // tells the call which layout it was given.
    EXPECT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.wServicePackMajor, 3);
    // 100 matches neither the plain nor the extended structure, so the call has to refuse it.
    vi.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&vi));

    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = 1;
    // On failure size receives the room needed including the NUL; on success it receives the
    // length without it. A name of 5 characters gives 6 here and 5 below.
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_GT(size, 1u);
    DWORD need = size;
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(size + 1, need);
    EXPECT_EQ(std::strlen(name), size);
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
    EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)));
}

// Follows a moveable block through its lock count, growth and release, then contrasts it with a
// fixed block.
TEST(GlobalMemory, MoveableAndFixedBlocks) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0x7FFFFFFFu);  // a handle value, not a pointer
    EXPECT_EQ(GlobalSize(h), 16u);
    char* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
    std::strcpy(p, "IF2409,1");
    // A second lock returns the same address and raises the count to two, so two unlocks are
    // needed.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h));    // still locked once
    // FALSE has two meanings here: with ERROR_SUCCESS the count has just reached zero, and with
    // another error the block was not locked at all. Callers must read the last error to tell them
    // apart.
    EXPECT_FALSE(GlobalUnlock(h));   // now unlocked
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    // The block is unlocked at this point, so its memory may move while the handle stays the same.
    // The pointer is therefore fetched again by a new lock before use.
    HGLOBAL bigger = GlobalReAlloc(h, 64, GMEM_ZEROINIT);
    EXPECT_EQ(bigger, h);
    p = static_cast<char*>(GlobalLock(h));
    EXPECT_STREQ(p, "IF2409,1");
    // The last of the added bytes, which the zero-init flag must have cleared.
    EXPECT_EQ(p[63], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);  // a freed handle fails cleanly
    // GlobalFree returns null on success and the handle itself on failure, so getting h back means
    // the second free was refused.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalSize(h), 0u);

    // GPTR combines fixed and zero-initialised memory, so the result can be used directly without
    // a lock.
    HGLOBAL f = GlobalAlloc(GPTR, 8);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GlobalLock(f), f);  // fixed memory is its own pointer
    EXPECT_EQ(GlobalSize(f), 8u);
    EXPECT_EQ(static_cast<char*>(f)[7], 0);
    EXPECT_EQ(GlobalFree(f), nullptr);
}

TEST(DebugOutput, CapturedAsGiven) {
    // The capture is shared by the whole process, so older lines are dropped before counting.
    plat::test::clearDebugOutput();
    OutputDebugStringA("dump written: C:\\zorq\\dump\\x.dmp");
    OutputDebugStringA("提示");
    // A null string is still recorded, as an empty line, which is why three entries are expected.
    OutputDebugStringA(nullptr);
    auto lines = plat::test::debugOutput();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "dump written: C:\\zorq\\dump\\x.dmp");
    EXPECT_EQ(lines[1], "\xCC\xE1\xCA\xBE");  // GBK inside the program
    EXPECT_EQ(lines[2], "");
}

}  // namespace
