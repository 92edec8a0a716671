/*
 * Checks how Windows process calls are carried out on a Linux host: splitting a command line,
 * finding the program behind a DOS path or a name in platform.ini, then starting, listing and
 * ending it. The fixture builds a small install tree and puts in a launcher that records each
 * start, so program, arguments and folder can be compared exactly. The last test brings back the
 * real launcher and runs small system programs to check exit codes, descriptors and the
 * environment. Launcher and ini paths are shared by the whole process, so the fixture resets both
 * after each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "plat/platform_ini.h"
#include "plat/shell_launcher.h"
#include "plat/test_shell.h"
#include "win/kernel.h"
#include "win/shell.h"

using namespace win;

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> argv;
};

TEST(CommandLine, WindowsArgvRules) {
    // In the GBK row the bytes are D5 5C, a quote, then x y and a quote. Taken as one character,
    // D5 5C leaves the quote free to open a quoted part, so the blank stays inside one argument.
    // If 5C counted as a backslash, the quote would be literal and the blank would split the text
    // in two.
    const SplitCase cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog \t a\t\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"a b\" c", {"C:\\Program Files\\x.exe", "a b", "c"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // no escapes in the program name
        {"p a\\\\b", {"p", "a\\\\b"}},            // backslashes before no quote stay
        {"p \"a\\\"b\"", {"p", "a\"b"}},           // \" is a literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},         // 3 backslashes + quote: \ and "
        {"p \"a\\\\\" c", {"p", "a\\", "c"}},      // 2 backslashes + quote: \ and close
        {"p \"a\"\"b\"", {"p", "a\"b"}},           // "" inside quotes
        {"p \"\" x", {"p", "", "x"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        // 0xD5 0x5C is one GBK character: its trail byte does not escape the quote.
        {"p \xD5\\\"x y\"", {"p", "\xD5\\x y"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::SplitCommandLine(c.line), c.argv) << c.line;
}

// A temporary install tree with an executable, a plain file and a folder, in mixed case.
class ProcessTest : public ::testing::Test {
protected:
    // On disk the names are Bin and Tool, while the tests ask for BIN, tool.exe or TOOL, so
    // lookups depend on case folding and an optional .exe. Skellit.exe is mapped to Tool and
    // Quirvel.exe to nothing. The second ini path names a file that is not created.
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zqproc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir((root_ + "/Bin").c_str(), 0755), 0);
        Write(root_ + "/Bin/Tool", "#!/bin/true\n", 0755);
        Write(root_ + "/Bin/readme.txt", "text\n", 0644);
        Write(root_ + "/platform.ini", "[Companions]\r\nSkellit.exe=" + root_ + "/Bin/Tool\r\nQuirvel.exe=\r\n", 0644);
        plat::SetPlatformIniFiles(root_ + "/platform.ini", root_ + "/no-user-copy.ini");
        dos_ = plat::HostToDos(root_);
        plat::test::useShellRecorder();
    }
    // Files go before their folders because rmdir refuses a folder that is not empty. The list is
    // fixed: a test that leaves another file in the tree must delete it itself, or the folders
    // stay behind.
    void TearDown() override {
        plat::test::restoreShellLauncher();
        plat::SetPlatformIniFiles("", "");
        std::string cmd[] = {root_ + "/Bin/Tool", root_ + "/Bin/readme.txt", root_ + "/platform.ini"};
        for (auto& f : cmd) unlink(f.c_str());
        rmdir((root_ + "/Bin").c_str());
        rmdir(root_.c_str());
    }
    // The stream is a temporary that closes at the end of its statement, so the text is on file
    // before chmod runs. chmod is not subject to the umask and sets the exact mode; the execute
    // bits are what separate Tool from readme.txt.
    static void Write(const std::string& path, const std::string& text, mode_t mode) {
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    }
    // cmd is taken by value because CreateProcessA wants a command line it may write to. An empty
    // string is passed as null, so the table's last row starts a process with neither application
    // nor command line.
    BOOL Start(const char* app, std::string cmd, const char* dir, PROCESS_INFORMATION* pi) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        return CreateProcessA(app, cmd.empty() ? nullptr : cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si,
                              pi);
    }

    std::string root_, dos_;
};

// error counts only when ok is FALSE; the expected arguments and host folder count only when it is
// TRUE.
struct StartCase {
    std::string cmd;
    std::string dir;  // DOS working folder, "" for none
    BOOL ok;
    DWORD error;
    std::vector<std::string> argvAfterProgram;
    std::string workdirHost;
};

TEST_F(ProcessTest, CreateProcessResolvesTheProgramAndPassesAnArgumentVector) {
    const std::string tool = root_ + "/Bin/Tool";
    // The second row holds a semicolon and a $(z) that a shell would act on. They must arrive as
    // plain arguments, split at blanks only. Its folder is asked for as \bin and must reach the
    // launcher as the host's /Bin.
    const StartCase cases[] = {
        {"\"" + dos_ + "\\BIN\\tool.exe\" -start:zorq.exe \"a b\"", "", TRUE, 0, {"-start:zorq.exe", "a b"}, ""},
        {dos_ + "\\bin\\TOOL x;rm -rf y $(z)", dos_ + "\\bin", TRUE, 0, {"x;rm", "-rf", "y", "$(z)"}, root_ + "/Bin"},
        {"Skellit.exe -HIDE-abc 1", "", TRUE, 0, {"-HIDE-abc", "1"}, ""},
        {"skellit -HIDE-abc 2", "", TRUE, 0, {"-HIDE-abc", "2"}, ""},
        {"Quirvel.exe", "", FALSE, ERROR_FILE_NOT_FOUND, {}, ""},  // empty map entry, no file
        {"IEXPLORE.EXE http://127.0.0.1/", "", FALSE, ERROR_FILE_NOT_FOUND, {}, ""},
        {dos_ + "\\Nowhere\\tool.exe", "", FALSE, ERROR_PATH_NOT_FOUND, {}, ""},
        {dos_ + "\\Bin\\readme.txt", "", FALSE, ERROR_BAD_EXE_FORMAT, {}, ""},
        {dos_ + "\\Bin", "", FALSE, ERROR_ACCESS_DENIED, {}, ""},
        {dos_ + "\\Bin\\Tool.exe", dos_ + "\\Missing", FALSE, ERROR_DIRECTORY, {}, ""},
        {"", "", FALSE, ERROR_FILE_NOT_FOUND, {}, ""},
    };
    for (const auto& c : cases) {
        // Recorded calls pile up across rows, so they are cleared first; otherwise the check for
        // exactly one call would fail from the second start on.
        plat::test::clearShellCalls();
        PROCESS_INFORMATION pi{};
        SetLastError(0);
        BOOL ok = Start(nullptr, c.cmd, c.dir.empty() ? nullptr : c.dir.c_str(), &pi);
        ASSERT_EQ(ok, c.ok) << c.cmd;
        auto calls = plat::test::shellCalls();
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.cmd;
            EXPECT_TRUE(calls.empty()) << c.cmd;  // refused before anything starts
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.cmd;
        EXPECT_EQ(calls[0].program, tool);
        std::vector<std::string> want{tool};
        want.insert(want.end(), c.argvAfterProgram.begin(), c.argvAfterProgram.end());
        EXPECT_EQ(calls[0].argv, want) << c.cmd;
        EXPECT_EQ(calls[0].workdir, c.workdirHost) << c.cmd;
        EXPECT_EQ(pi.dwProcessId, static_cast<DWORD>(calls[0].pid));
        // A zero timeout only asks for the state: WAIT_TIMEOUT means still running. After
        // TerminateProcess both the process and the thread handle must be signalled.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(TerminateProcess(pi.hProcess, 5));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

TEST_F(ProcessTest, ToolhelpAndOpenProcessSeeOwnChildrenOnly) {
    PROCESS_INFORMATION a{}, b{};
    ASSERT_TRUE(Start(nullptr, "Skellit.exe", nullptr, &a));
    ASSERT_TRUE(Start(nullptr, "\"" + dos_ + "\\Bin\\Tool\"", nullptr, &b));
    // Walks one snapshot and returns name and process id of each entry in order. dwSize has to be
    // set before the first call, and a walk that reaches its end must leave ERROR_NO_MORE_FILES.
    auto names = [] {
        std::vector<std::pair<std::string, DWORD>> out;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        EXPECT_NE(snap, INVALID_HANDLE_VALUE);
        PROCESSENTRY32 pe{};
        pe.dwSize = sizeof pe;
        for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe))
            out.emplace_back(pe.szExeFile, pe.th32ProcessID);
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        CloseHandle(snap);
        return out;
    };
    auto listed = names();
    ASSERT_GE(listed.size(), 2u);
    // Only the last two entries are compared because other entries may come before them. The first
    // child is listed under the name it was started with, not as the Tool it maps to; the second
    // was started without an extension and still appears as Tool.exe.
    EXPECT_EQ(listed[listed.size() - 2], std::make_pair(std::string("Skellit.exe"), a.dwProcessId));
    EXPECT_EQ(listed.back(), std::make_pair(std::string("Tool.exe"), b.dwProcessId));

    HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, a.dwProcessId);
    ASSERT_NE(h, nullptr);
    char path[MAX_PATH];
    // Unlike the snapshot name, the module path leads to the file that really runs, so Skellit.exe
    // is reported as Bin\Tool.exe.
    DWORD n = GetModuleFileNameExA(h, nullptr, path, sizeof path);
    EXPECT_EQ(std::string(path, n), dos_ + "\\Bin\\Tool.exe");
    EXPECT_TRUE(TerminateProcess(h, 3));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(a.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(TerminateProcess(h, 4));  // already ended
    CloseHandle(h);
    // The ended child must leave the list although a.hProcess is still open.
    listed = names();
    for (const auto& e : listed) EXPECT_NE(e.second, a.dwProcessId);

    // Processes that are not our children cannot be opened.
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A dwSize of 8 is smaller than the structure, so the call must fail and not fill in fields
    // the caller has not declared room for.
    PROCESSENTRY32 small{};
    small.dwSize = 8;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_FALSE(Process32First(snap, &small));
    CloseHandle(snap);

    // Ends the second child from the launcher's side, without TerminateProcess; the waiting handle
    // must notice that too.
    plat::test::finishShellProcess(static_cast<int>(b.dwProcessId), 0);
    EXPECT_EQ(WaitForSingleObject(b.hProcess, 0), WAIT_OBJECT_0);
    for (auto* pi : {&a, &b}) {
        CloseHandle(pi->hProcess);
        CloseHandle(pi->hThread);
    }
}

TEST_F(ProcessTest, SpawnProcessPassesTheVectorUnparsed) {
    DWORD pid = 0;
    // The first argument holds blanks and quotes and the last is empty. Joining them into a
    // command line and splitting it again without quoting would break up the one and lose the
    // other.
    HANDLE h = plat::SpawnProcess("Skellit.exe", {"-HIDE-a \"b\" c", "1", ""}, (dos_ + "\\BIN").c_str(), &pid);
    ASSERT_NE(h, nullptr);
    auto calls = plat::test::shellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{root_ + "/Bin/Tool", "-HIDE-a \"b\" c", "1", ""}));
    EXPECT_EQ(calls[0].workdir, root_ + "/Bin");
    EXPECT_EQ(pid, static_cast<DWORD>(calls[0].pid));
    EXPECT_TRUE(TerminateProcess(h, 0));
    CloseHandle(h);
    EXPECT_EQ(plat::SpawnProcess("Quirvel.exe", {}, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Still one call: a program that cannot be found is turned down before the launcher is asked.
    EXPECT_EQ(plat::test::shellCalls().size(), 1u);
}

TEST_F(ProcessTest, ScriptedFailureReachesTheCaller) {
    // The program is found here and the launcher itself reports the failure, so one call is
    // recorded, unlike the starts refused during lookup.
    plat::test::scriptShellResult(ERROR_ACCESS_DENIED);
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(Start(nullptr, "Skellit.exe", nullptr, &pi));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(plat::test::shellCalls().size(), 1u);
}

// Real children: exit codes, termination, and no descriptor of ours leaks into them.
TEST(RealProcess, ExitCodesTerminationAndClosedDescriptors) {
    plat::test::restoreShellLauncher();
    struct Case {
        std::string cmd;
        DWORD code;
    };
    int fd = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(fd, 0);
    // F_DUPFD gives the lowest free descriptor from 57 up, with close-on-exec cleared, so only the
    // launcher's own closing can keep it from the child. A number this high is well above those a
    // small program opens for itself.
    int high = fcntl(fd, F_DUPFD, 57);
    ASSERT_GE(high, 57);
    const std::string fdPath = "/proc/self/fd/" + std::to_string(high);
    // test exits with 0 when the path exists and 1 when it does not. The row for descriptor 2 is
    // the counter-check: it shows that such a path can be seen from the child and that standard
    // error stays open.
    const Case cases[] = {
        {"C:\\bin\\true", 0},
        {"C:\\BIN\\False.exe", 1},
        {"C:\\usr\\bin\\test -e " + fdPath, 1},  // the child does not have our descriptor
        {"C:\\usr\\bin\\test -e /proc/self/fd/2", 0},
    };
    // Shows that the path is right and the descriptor open on this side, so an exit code of 1 from
    // the child can only mean that it lacks the descriptor.
    ASSERT_EQ(access(fdPath.c_str(), F_OK), 0);
    // The row is copied because CreateProcessA takes a writable command line.
    for (auto c : cases) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, c.cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &si, &pi))
            << c.cmd << " error " << GetLastError();
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << c.cmd;
        DWORD code = 99;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        EXPECT_EQ(code, c.code) << c.cmd;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    close(high);
    close(fd);

    // An environment block replaces ours entirely.
    const struct {
        const char* block;
        DWORD code;
    } envCases[] = {{"ZQ_PROBE=1\0\0", 0}, {"OTHER=1\0\0", 1}, {"\0\0", 1}};
    setenv("ZQ_PROBE", "inherited", 1);
    for (const auto& e : envCases) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::string cmd = "C:\\usr\\bin\\printenv ZQ_PROBE";
        ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, const_cast<char*>(e.block),
                                   nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, e.code) << e.block;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    unsetenv("ZQ_PROBE");

    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The child would sleep for 30 seconds while the later wait allows 10, so a signalled handle
    // must come from the termination and not from a normal end.
    std::string cmd = "C:\\bin\\sleep 30";
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace
