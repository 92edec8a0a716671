/*
 * Runs ShellExecuteA against a launcher that records calls instead of starting programs, and
 * checks which requests get through and with what argv, program and working folder. The fixture
 * builds a small temporary tree plus an ini file, points the platform settings at it and installs
 * the recorder; tear-down undoes all of this. A test scripts the launcher's outcome before the
 * call, then reads the recorded calls after it. Results above 32 mean success, as in Win32, and
 * lower values are error codes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "plat/platform_ini.h"
#include "plat/test_shell.h"
#include "win/kernel.h"
#include "win/shell.h"

using namespace win;

namespace {

class ShellExecuteTest : public ::testing::Test {
protected:
    // Runs before each test, so each one gets its own folder tree. The tree must exist before
    // HostToDos turns its root into the DOS path that the cases build on.
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a string literal pointer.
        char tmpl[] = "/tmp/zqshell-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        mkdir((root_ + "/Docs").c_str(), 0755);
        Write(root_ + "/Docs/note.txt", 0644);
        Write(root_ + "/Docs/Order", 0755);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next line hands over the path. The entry maps a bare program name to the Order file,
        // which the companion case relies on.
        std::ofstream(root_ + "/platform.ini") << "[Companions]\nQuirvel.exe=" << root_ << "/Docs/Order\n";
        plat::SetPlatformIniFiles(root_ + "/platform.ini", root_ + "/none.ini");
        dos_ = plat::HostToDos(root_);
        plat::test::useShellRecorder();
    }
    void TearDown() override {
        plat::test::restoreShellLauncher();
        plat::SetPlatformIniFiles("", "");
        // rmdir removes only empty folders, so the files go first, then Docs, then the root. A
        // test that adds a file must also remove it, or the folder stays behind.
        for (const char* f : {"/Docs/note.txt", "/Docs/Order", "/platform.ini"}) unlink((root_ + f).c_str());
        rmdir((root_ + "/Docs").c_str());
        rmdir(root_.c_str());
    }
    // The explicit chmod makes the mode exact whatever the umask is. The execute bits are what set
    // Order (0755) apart from note.txt (0644) in the cases below.
    static void Write(const std::string& path, mode_t mode) {
        std::ofstream(path) << "x\n";
        chmod(path.c_str(), mode);
    }
    std::string root_, dos_;
};

// One request and its expected outcome. For a result of 32 or less only the code and the absence
// of a launch are checked, so argv and workdir stay empty there.
struct ShellCase {
    const char* op;
    std::string file;
    const char* params;
    std::string dir;
    int result;                       // > 32 means allowed
    std::vector<std::string> argv;    // what the launcher must get ("" program = argv[0])
    std::string workdir;
};

TEST_F(ShellExecuteTest, AllowListThroughTheRecorder) {
    const std::string order = root_ + "/Docs/Order";
    // The prefix is 17 characters long, so the whole URL is exactly 2048, the longest accepted.
    // The refused case adds one more character to reach 2049.
    const std::string longUrl = "http://127.0.0.1/" + std::string(2048 - 17, 'a');
    const ShellCase cases[] = {
        // Allowed: web and mail links, as one argument of the desktop opener.
        {"open", "http://127.0.0.1:8080/news?id=1&x=2", nullptr, "", 42,
         {"xdg-open", "http://127.0.0.1:8080/news?id=1&x=2"}, ""},
        {nullptr, "HTTPS://127.0.0.1/a b;$(c)", nullptr, "", 42, {"xdg-open", "HTTPS://127.0.0.1/a b;$(c)"}, ""},
        {"open", "mailto:help@example.invalid", nullptr, "", 42, {"xdg-open", "mailto:help@example.invalid"}, ""},
        {"open", longUrl, nullptr, "", 42, {"xdg-open", longUrl}, ""},
        // Allowed: an existing folder, an executable (with its parameters as an argv), a companion.
        {"open", dos_ + "\\DOCS", nullptr, "", 42, {"xdg-open", root_ + "/Docs"}, ""},
        {"explore", dos_ + "\\docs\\", nullptr, "", 42, {"xdg-open", root_ + "/Docs"}, ""},
        {"open", dos_ + "\\Docs\\ORDER.EXE", "-u \"a b\" 3", dos_ + "\\docs", 42, {order, "-u", "a b", "3"},
         root_ + "/Docs"},
        {"open", "Quirvel.exe", nullptr, "", 42, {order}, ""},
        // Refused without starting anything.
        {"open", longUrl + "a", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "http://127.0.0.1/\x01x", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "http://127.0.0.1/\nx", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "http:127.0.0.1", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "file:///etc/passwd", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "javascript:alert(1)", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "ftp://127.0.0.1/x", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "mailto:", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"explore", "http://127.0.0.1/", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"print", dos_ + "\\Docs\\note.txt", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", dos_ + "\\Docs\\note.txt", nullptr, "", SE_ERR_NOASSOC, {}, ""},
        {"open", "IEXPLORE.EXE", "http://127.0.0.1/", "", SE_ERR_FNF, {}, ""},
        {"open", dos_ + "\\Docs\\missing.exe", nullptr, "", SE_ERR_FNF, {}, ""},
        {"open", dos_ + "\\Nowhere\\x.exe", nullptr, "", SE_ERR_PNF, {}, ""},
        {"open", "", nullptr, "", SE_ERR_FNF, {}, ""},
    };
    for (const auto& c : cases) {
        // Without this, calls from earlier rows would still be in the list and the count of one
        // below would fail.
        plat::test::clearShellCalls();
        plat::test::scriptShellExit(0);  // a folder's opener gives its verdict at once
        // An empty dir in the table stands for a null directory argument.
        HINSTANCE r = ShellExecuteA(nullptr, c.op, c.file.c_str(), c.params, c.dir.empty() ? nullptr : c.dir.c_str(),
                                    1);
        // HINSTANCE is pointer sized, so it goes through uintptr_t before being narrowed to int.
        int v = static_cast<int>(reinterpret_cast<uintptr_t>(r));
        auto calls = plat::test::shellCalls();
        // A std::string cannot be built from a null op, hence the substitute text. The cut at 60
        // characters keeps the 2048 character URL out of failure messages.
        std::string label = std::string(c.op ? c.op : "(null)") + " " + c.file.substr(0, 60);
        if (c.result <= 32) {
            EXPECT_EQ(v, c.result) << label;
            EXPECT_TRUE(calls.empty()) << label;
            // Refused rows have neither a recorded call nor an expected argv, so the indexing
            // further down must not be reached for them.
            continue;
        }
        EXPECT_GT(v, 32) << label;
        // A fatal assertion, because calls[0] is read next and must exist.
        ASSERT_EQ(calls.size(), 1u) << label;
        EXPECT_EQ(calls[0].argv, c.argv) << label;
        // Rows not handled by the desktop opener all expect the Order file, whether it was named
        // by DOS path with an .EXE ending or through the ini entry.
        EXPECT_EQ(calls[0].program, c.argv[0] == "xdg-open" ? "xdg-open" : order) << label;
        EXPECT_EQ(calls[0].workdir, c.workdir) << label;
        plat::test::finishShellProcess(calls[0].pid, 0);
    }
    // A null file needs its own call, since the table keeps the file as a std::string. It gives
    // the same code as the empty name.
    EXPECT_EQ(ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, 1),
              reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(SE_ERR_FNF)));
}

TEST_F(ShellExecuteTest, LauncherFailureIsReported) {
    plat::test::scriptShellResult(ERROR_FILE_NOT_FOUND);  // no desktop opener installed
    HINSTANCE r = ShellExecuteA(nullptr, "open", "http://127.0.0.1/", nullptr, nullptr, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r), static_cast<uintptr_t>(SE_ERR_FNF));
    // The failed attempt is still recorded, which shows that the error came from the launcher and
    // not from an earlier refusal.
    EXPECT_EQ(plat::test::shellCalls().size(), 1u);
}

// A folder's opener that fails at once (no file manager) is reported; a link's opener is not
// waited for.
TEST_F(ShellExecuteTest, AFolderWhoseOpenerFailsIsReported) {
    const auto value = [](HINSTANCE r) { return static_cast<int>(reinterpret_cast<uintptr_t>(r)); };
    plat::test::scriptShellExit(3);  // xdg-open: no method available
    // The opener's exit status 3 comes back as SE_ERR_NOASSOC, so the caller sees a failure
    // although the process did start.
    EXPECT_EQ(value(ShellExecuteA(nullptr, "open", (dos_ + "\\Docs").c_str(), nullptr, nullptr, 1)), SE_ERR_NOASSOC);
    plat::test::scriptShellExit(0);
    EXPECT_GT(value(ShellExecuteA(nullptr, "open", (dos_ + "\\Docs").c_str(), nullptr, nullptr, 1)), 32);
    plat::test::scriptShellExit(3);
    // The same exit status 3 as in the first folder call, yet the link counts as opened because
    // its result is returned without that status.
    EXPECT_GT(value(ShellExecuteA(nullptr, "open", "http://127.0.0.1/", nullptr, nullptr, 1)), 32);
    // The log is not cleared between the calls, so it holds the failed folder, the opened folder
    // and the link.
    EXPECT_EQ(plat::test::shellCalls().size(), 3u);
}

// GBK text in a URL reaches the opener as UTF-8.
TEST_F(ShellExecuteTest, GbkUrlBecomesUtf8) {
    ShellExecuteA(nullptr, "open", "http://127.0.0.1/新闻", nullptr, nullptr, 1);
    auto calls = plat::test::shellCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Two characters become three bytes each. Hex escapes keep the expected bytes independent of
    // the encoding used for the literal in the call.
    EXPECT_EQ(calls[0].argv[1], "http://127.0.0.1/\xE6\x96\xB0\xE9\x97\xBB");
    plat::test::finishShellProcess(calls[0].pid, 0);
}

}  // namespace
