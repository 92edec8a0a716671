/*
 * Checks how modules are found, shared and released, and how symbols are looked up in them. Real
 * shared objects are loaded from a temporary folder and from the program's own folder, under
 * Windows-style names that differ from the files on disk. Built-in modules come from a registry
 * that the tests also extend, and they stay available after FreeLibrary.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kernel/dospath.h"
#include "plat/modules.h"
#include "win/kernel.h"
#include "win/shell.h"

using namespace win;

namespace {

using AddFn = int (*)(int, int);
using NameFn = const char* (*)();

// Copies the built test library under a name of the caller's choice and returns its host path.
// Both streams are closed on return, so the copy is complete before anyone loads it.
std::string CopyLibrary(const std::string& folder, const std::string& name) {
    std::ifstream in(ZQ_TESTMOD_PATH, std::ios::binary);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << in.rdbuf();
    return folder + "/" + name;
}

TEST(Modules, SharedObjectFromABackslashPathInAnotherCase) {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zqmod-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(mkdir((root + "/Plugins").c_str(), 0755), 0);
    std::string so = CopyLibrary(root + "/Plugins", "TestLib.so");
    // Differs from the file on disk in the case of the folder and file and in the extension, .DLL
    // against .so. ModuleHostPath below must still give the real path.
    std::string dos = plat::HostToDos(root) + "\\PLUGINS\\testlib.DLL";

    HMODULE m = LoadLibraryA(dos.c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    EXPECT_EQ(plat::ModuleHostPath(m), so);
    auto add = reinterpret_cast<AddFn>(GetProcAddress(m, "zq_test_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto name = reinterpret_cast<NameFn>(GetProcAddress(m, "zq_test_name"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), "testlib");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "zq_test_hidden"), nullptr);  // not exported
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr);  // ordinals are not supported
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // Loaded once: a second load shares the module, and only the last free unloads it.
    EXPECT_EQ(GetModuleHandleA("TESTLIB.dll"), m);
    // The second load adds a reference, while GetModuleHandleA before it adds none. Two frees are
    // thus needed, and the third fails.
    EXPECT_EQ(LoadLibraryA(dos.c_str()), m);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_NE(GetProcAddress(m, "zq_test_add"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(GetModuleHandleA("TestLib.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "zq_test_add"), nullptr);
    EXPECT_FALSE(FreeLibrary(m));

    // Innermost first, since rmdir removes only empty folders.
    unlink(so.c_str());
    rmdir((root + "/Plugins").c_str());
    rmdir(root.c_str());
}

TEST(Modules, BareNamesSearchTheProgramFolderWithLibPrefix) {
    // The build puts libzqtestmod.so beside this test program.
    HMODULE m = LoadLibraryA("ZQTESTMOD.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "zq_test_add"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

struct LookupCase {
    const char* name;
    bool present;
};

TEST(Modules, BuiltinRegistryAndMissingModules) {
    const LookupCase cases[] = {
        {"msimg32.dll", true}, {"MSIMG32", true},     {"kernel32.dll", true}, {"psapi.dll", true},
        {".\\dbghelp.dll", true}, {"gdiplus.dll", true}, {"zaaccount.dll", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleA(c.name) != nullptr, c.present) << c.name;
        HMODULE m = LoadLibraryA(c.name);
        EXPECT_EQ(m != nullptr, c.present) << c.name;
        if (!c.present) {
            EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << c.name;
        } else {
            EXPECT_TRUE(FreeLibrary(m));
            EXPECT_NE(GetModuleHandleA(c.name), nullptr) << c.name;  // built-ins stay
        }
    }
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    // The lookup must return the very function the program links to, not a wrapper around it.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(k32, "GetTickCount")), reinterpret_cast<void*>(&GetTickCount));
    EXPECT_NE(GetProcAddress(k32, "GetDiskFreeSpaceExA"), nullptr);
    EXPECT_EQ(GetProcAddress(k32, "gettickcount"), nullptr);  // names are case-sensitive
    EXPECT_NE(GetProcAddress(GetModuleHandleA("psapi"), "GetModuleFileNameExA"), nullptr);

    // A stand-in registers itself; registering again adds symbols.
    static int marker1, marker2;
    plat::RegisterBuiltinModule("GpWrappr.dll", {{"TextOutSmooth", &marker1}});
    // Another spelling of the same module name. It must extend the first entry, so that both
    // symbols are found through one handle.
    plat::RegisterBuiltinModule("gpwrappr", {{"Other", &marker2}});
    HMODULE gp = LoadLibraryA("gpwrappr.dll");
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gp, "TextOutSmooth")), &marker1);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gp, "Other")), &marker2);
    EXPECT_EQ(GetProcAddress(gp, "Missing"), nullptr);

    // The program itself.
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    // A handle value made up here must give null.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FFC)), "x"), nullptr);
}

}  // namespace
