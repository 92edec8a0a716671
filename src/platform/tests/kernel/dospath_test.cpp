#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/dospath.h"
#include "win/kernel.h"
#include "plat/file_counters.h"
#include "plat/test_files.h"
#include "win/fileapi.h"

using namespace win;

namespace {

// Closes a handle and fails the test if CloseHandle does. Files are closed before the tree is
// checked or removed.
void Close(HANDLE h) { EXPECT_TRUE(CloseHandle(h)); }

// Returns the host path, or an empty string when the path does not resolve; the reason then goes
// to err if the caller passed one.
std::string Resolve(const std::string& dos, plat::Resolve mode = plat::Resolve::Existing, DWORD* err = nullptr) {
    return plat::ResolveDosPath(dos.c_str(), mode, err);
}

TEST(DosPath, RelativeMixedCasePathsFindExistingFiles) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/userpath.ini", "x");
    tree.writeFile("cfg/backup/Setting.ini", "y");
    struct Case {
        const char* dos;
        const char* host;  // relative to the tree, "" when it must not resolve
        DWORD err;
    };
    // The error tells which part failed: a missing last name gives ERROR_FILE_NOT_FOUND, while a
    // missing folder, or a file used as a folder, gives ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {"..\\CFG\\UserPath.INI", "cfg/userpath.ini", 0},
        {"../cfg/userpath.ini", "cfg/userpath.ini", 0},
        {"..\\\\cfg\\\\\\userpath.ini", "cfg/userpath.ini", 0},
        {".\\..\\Cfg\\.\\BACKUP\\..\\userpath.ini", "cfg/userpath.ini", 0},
        {"..\\cfg\\backup\\setting.INI", "cfg/backup/Setting.ini", 0},
        {"..\\cfg\\missing.ini", "", ERROR_FILE_NOT_FOUND},
        {"..\\nofolder\\userpath.ini", "", ERROR_PATH_NOT_FOUND},
        {"..\\cfg\\userpath.ini\\x", "", ERROR_PATH_NOT_FOUND},
        {"..\\cfg\\bad|name", "", ERROR_INVALID_NAME},
        {"D:\\cfg\\userpath.ini", "", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        // A start value that no case expects, so a failure that leaves err unset is noticed. On
        // success err is not checked.
        DWORD err = 12345;
        std::string host = Resolve(c.dos, plat::Resolve::Existing, &err);
        if (*c.host) {
            EXPECT_EQ(host, tree.host(c.host));
        } else {
            EXPECT_EQ(host, "");
            EXPECT_EQ(err, c.err);
        }
    }
    // The absolute DOS form and doubled separators in it.
    std::string abs = tree.dos("cfg\\\\USERPATH.ini");
    EXPECT_EQ(Resolve(abs), tree.host("cfg/userpath.ini"));
    // Drive C: stands for the host's root folder, which is why an absolute DOS path can name any
    // host file.
    EXPECT_EQ(Resolve("C:\\"), "/");
}

TEST(DosPath, OneFolderWhicheverSpellingComesFirst) {
    for (bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "Data then data" : "data then Data");
        auto tree = plat::test::makeInstallTree();
        const char* first = upperFirst ? "..\\Data" : "..\\data";
        const char* second = upperFirst ? "..\\data" : "..\\Data";
        tree.makeDir("tmp/x");  // unrelated entries around
        // A data folder left in the tree would make the first CreateDirectoryA fail, or decide the
        // spelling in place of the call under test. rmdir removes it only if it is empty.
        rmdir(tree.host("data").c_str());
        ASSERT_TRUE(CreateDirectoryA(first, nullptr));
        EXPECT_FALSE(CreateDirectoryA(second, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        HANDLE h = CreateFileA((std::string(second) + "\\SHFE.day").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        Close(h);
        std::string folder = upperFirst ? "Data" : "data";
        EXPECT_TRUE(tree.exists(folder + "/SHFE.day"));
        // The host may tell the two spellings apart, so a second folder beside the first would
        // split the program's files between them.
        EXPECT_FALSE(tree.exists(std::string(upperFirst ? "data" : "Data")));
        // A file created later with another spelling of its name reuses the first one.
        h = CreateFileA((std::string(first) + "\\shfe.DAY").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // OPEN_ALWAYS succeeds on an existing file and reports that through the last error, which
        // must be read before another call can change it.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        Close(h);
        EXPECT_FALSE(tree.exists(folder + "/shfe.DAY"));
    }
}

TEST(DosPath, ExactSpellingWinsThenByteOrder) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/a.txt", "lower");
    tree.writeFile("data/A.txt", "upper");
    EXPECT_EQ(Resolve("..\\data\\a.txt"), tree.host("data/a.txt"));
    EXPECT_EQ(Resolve("..\\data\\A.txt"), tree.host("data/A.txt"));
    // Neither name matches a.TXT exactly and both match without case, so the lower byte value
    // decides: 0x41 comes before 0x61. A fixed rule keeps the result independent of the order in
    // which the host lists the folder.
    EXPECT_EQ(Resolve("..\\data\\a.TXT"), tree.host("data/A.txt"));  // 'A' < 'a'
}

TEST(DosPath, SeesEntriesMadeBehindItsBack) {
    auto tree = plat::test::makeInstallTree();
    // This failed lookup has to come before the file is made; otherwise there would be no
    // remembered listing that could be out of date.
    EXPECT_EQ(Resolve("..\\user\\nothing"), "");  // builds the folder's index
    tree.writeFile("user/Later.ini", "x");        // made outside the layer
    EXPECT_EQ(Resolve("..\\USER\\later.INI"), tree.host("user/Later.ini"));
}

TEST(DosPath, GbkNamesAreUtf8OnDisk) {
    auto tree = plat::test::makeInstallTree();
    // The literal is GBK in the program; the host name must be UTF-8.
    HANDLE h = CreateFileA("..\\user\\成交.wav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    EXPECT_TRUE(tree.exists("user/\xE6\x88\x90\xE4\xBA\xA4.wav"));
    ASSERT_TRUE(CreateDirectoryA("..\\user\\我的板块", nullptr));
    EXPECT_TRUE(tree.exists("user/\xE6\x88\x91\xE7\x9A\x84\xE6\x9D\xBF\xE5\x9D\x97"));
    EXPECT_NE(GetFileAttributesA("..\\USER\\我的板块"), INVALID_FILE_ATTRIBUTES);
    // The way back must give the GBK bytes again, since the program compares and shows names in
    // that encoding.
    EXPECT_EQ(plat::HostToDos(tree.host("user/\xE6\x88\x90\xE4\xBA\xA4.wav")), tree.dos("user\\成交.wav"));
    // A trail byte 0x5C is part of its character, never a separator.
    h = CreateFileA("..\\user\\\x95\x5C.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    // The two GBK bytes 95 5C become the three UTF-8 bytes E6 98 9E, in one file name directly
    // under user.
    EXPECT_TRUE(tree.exists("user/\xE6\x98\x9E.txt"));
}

// The host binary has no extension, so a name ending in .exe that finds no file of that name is
// tried without it, again ignoring case.
TEST(DosPath, ExeNamesMapToTheBinary) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("bin/Quirvel", "#!");
    EXPECT_EQ(Resolve("quirvel.EXE"), tree.host("bin/Quirvel"));
    EXPECT_EQ(Resolve("other.exe"), "");
}

TEST(DosPath, ModuleFileNameAndCurrentFolder) {
    auto tree = plat::test::makeInstallTree();
    char buf[1024];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    std::string mod(buf, n);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(mod.rfind(tree.binDos(), 0), 0u) << mod;
    EXPECT_EQ(mod.substr(mod.size() - 4), ".exe");
    EXPECT_EQ(plat::ProgramFolderHost(), tree.host("bin/"));
    // Too small a buffer: cut, NUL-terminated, returns the size.
    char small[8];
    // With room for 8 bytes, 7 characters and the NUL are stored; the return value 8 equals the
    // buffer size, which is how a caller sees the cut.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), mod.substr(0, 7));

    n = GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_EQ(std::string(buf, n) + "\\", tree.binDos());
    // On success the call returns the length without the NUL, but for a short buffer it returns
    // the size to allocate, one more.
    EXPECT_EQ(GetCurrentDirectoryA(2, buf), n + 1);  // size needed, with the NUL
    tree.writeFile("cfg/a.ini", "x");
    // From here on relative names start in cfg, so A.INI and a.ini below mean cfg/a.ini. The
    // second call fails because that is a file, not a folder.
    ASSERT_TRUE(SetCurrentDirectoryA("..\\CFG"));
    EXPECT_NE(GetFileAttributesA("A.INI"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(SetCurrentDirectoryA("a.ini"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryA("..\\nowhere"));
}

// A tree saves the folders in force when it is made and restores them when destroyed, so trees
// must end in reverse order, as scopes do.
TEST(DosPath, InstallTreesNest) {
    auto outer = plat::test::makeInstallTree();
    {
        auto inner = plat::test::makeInstallTree();
        EXPECT_EQ(plat::ProgramFolderHost(), inner.host("bin/"));
    }
    EXPECT_EQ(plat::ProgramFolderHost(), outer.host("bin/"));
    EXPECT_EQ(plat::CurrentFolderHost(), outer.host("bin/"));
    char tmp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    EXPECT_EQ(std::string(tmp, n), outer.dos("tmp\\"));
}

TEST(DosPath, FullPathNames) {
    auto tree = plat::test::makeInstallTree();
    std::string bin = tree.binDos();
    std::string root = tree.dos("");
    struct Case {
        std::string in;
        std::string out;
        const char* part;
    };
    // Paths are worked out from the text: dots are folded, repeated separators merged, slashes
    // turned and the drive letter raised. A trailing backslash is kept and leaves no file part,
    // while a single dot gives the current folder without one.
    const Case cases[] = {
        {"a\\..\\b.txt", bin + "b.txt", "b.txt"},
        {"..\\cfg\\\\x.ini", root + "cfg\\x.ini", "x.ini"},
        {"C:\\x\\\\y\\", "C:\\x\\y\\", nullptr},
        {"\\z", "C:\\z", "z"},
        {"c:/p/q", "C:\\p\\q", "q"},
        {".", bin.substr(0, bin.size() - 1), "bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[MAX_PATH];
        LPSTR part = nullptr;
        DWORD n = GetFullPathNameA(c.in.c_str(), sizeof buf, buf, &part);
        EXPECT_EQ(std::string(buf, n), c.out);
        if (c.part)
            EXPECT_STREQ(part, c.part);
        else
            EXPECT_EQ(part, nullptr);
    }
    char tiny[4];
    // C:\abcdef has 9 characters, so the size needed with the NUL is 10.
    EXPECT_EQ(GetFullPathNameA("\\abcdef", sizeof tiny, tiny, nullptr), 10u);
}

TEST(DosPath, TempFolderAndTempFiles) {
    auto tree = plat::test::makeInstallTree();
    char tmp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(tmp, n), tree.dos("tmp\\"));
    char name1[MAX_PATH], name2[MAX_PATH];
    // With number 0 the call picks a free number and creates the file, so the second call cannot
    // get the same name.
    UINT u1 = GetTempFileNameA(tmp, "zqx", 0, name1);
    UINT u2 = GetTempFileNameA(tmp, "zqx", 0, name2);
    ASSERT_NE(u1, 0u);
    ASSERT_NE(u2, 0u);
    EXPECT_NE(u1, u2);
    EXPECT_NE(std::string(name1), std::string(name2));
    EXPECT_NE(GetFileAttributesA(name1), INVALID_FILE_ATTRIBUTES);  // the file was made
    // A given number is used as it is, in hex, and only three characters of the prefix count:
    // abcdef and 0x1A2B make abc1A2B.TMP.
    EXPECT_EQ(GetTempFileNameA(tmp, "abcdef", 0x1A2B, name1), 0x1A2Bu);
    EXPECT_EQ(std::string(name1), std::string(tmp) + "abc1A2B.TMP");
}

TEST(DosPath, TempFolderIsPrivate) {
    plat::SetTempFolderHost("");
    std::string t = plat::TempFolderHost();
    ASSERT_FALSE(t.empty());
    struct stat st;
    // lstat does not follow links, so a link to a folder would fail the folder check here.
    ASSERT_EQ(lstat(t.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST(DosPath, CommandLineQuoting) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // An argument is quoted when it is empty or holds a space, tab or quote. Backslashes are
    // doubled only before a quote, including the closing one: a folder ending in one backslash
    // ends in two, while a\\b stays unchanged.
    const Case cases[] = {
        {{"a", "b c"}, "a \"b c\""},
        {{"x", ""}, "x \"\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"C:\\dir with space\\"}, "\"C:\\dir with space\\\\\""},
        {{"a\\\\b"}, "a\\\\b"},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::QuoteWindowsArgs(c.args), c.line);
    std::string line = GetCommandLineA();
    EXPECT_NE(line.find(".exe"), std::string::npos) << line;
}

// The first lookup fills what the layer remembers about data/sq, and the later steps change that
// folder in ways that would make the memory wrong. Each step relies on the names left by the one
// before.
TEST(DosPath, RepeatLookupsInAFolderSkipTheWalkAndSeeItsChanges) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/sq/nametbl.zq", "one");
    tree.writeFile("data/sq/ntblhead.zq", "head");
    EXPECT_EQ(Resolve("..\\DATA\\SQ\\nametbl.zq"), tree.host("data/sq/nametbl.zq"));
    // A second file of the folder: the folder is checked once, not walked from the root.
    const plat::FileCounters before = plat::GetFileCounters();
    EXPECT_EQ(Resolve("..\\DATA\\SQ\\ntblhead.zq"), tree.host("data/sq/ntblhead.zq"));
    // The bound leaves room to check the folder and the file, but not to look at each folder on
    // the way down.
    EXPECT_LE(plat::GetFileCounters().hostStats - before.hostStats, 2u);

    // The folder replaced behind the layer's back under another spelling: found again.
    ASSERT_EQ(rename(tree.host("data/sq").c_str(), tree.host("data/old").c_str()), 0);
    tree.writeFile("data/SQ/nametbl.zq", "two");
    // The request is spelled as before, yet the answer must now have SQ in it; the remembered
    // data/sq no longer exists.
    EXPECT_EQ(Resolve("..\\DATA\\SQ\\nametbl.zq"), tree.host("data/SQ/nametbl.zq"));
    // And gone: the path's folder is missing, not the file.
    ASSERT_EQ(rename(tree.host("data/SQ").c_str(), tree.host("data/gone").c_str()), 0);
    DWORD err = 0;
    EXPECT_EQ(Resolve("..\\DATA\\SQ\\nametbl.zq", plat::Resolve::Existing, &err), "");
    EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);
    // Create mode allows the last name to be missing, but not the folder that would hold it.
    EXPECT_EQ(Resolve("..\\DATA\\SQ\\new.zq", plat::Resolve::Create, &err), "");
    EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);

    // Through the layer: a folder moved away and another made with the exact spelling.
    EXPECT_EQ(Resolve("..\\data\\old\\nametbl.zq"), tree.host("data/old/nametbl.zq"));
    ASSERT_TRUE(MoveFileA("..\\data\\old", "..\\data\\Older"));
    ASSERT_TRUE(CreateDirectoryA("..\\data\\old", nullptr));
    // The new folder has the old name but is empty, so a path remembered from before the move must
    // not be returned. The file is found only under Older.
    EXPECT_EQ(Resolve("..\\data\\old\\nametbl.zq"), "");
    EXPECT_EQ(Resolve("..\\data\\OLDER\\nametbl.zq"), tree.host("data/Older/nametbl.zq"));
}

}  // namespace
