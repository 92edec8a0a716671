// The crash handler, one child process per row: exit status, the dump file's name and what
// it says; no dump without a filter; the default reporter starting crashmsg with the path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int status = -1;  // exit status, or -signal
    std::vector<fs::path> dumps;
};

fs::path CrashDir(const char* name) {
    auto d = fs::temp_directory_path() / ("zq_crash_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

ChildRun RunChild(const fs::path& dir, const std::string& mode, bool defaultReporter = false,
                  bool fullMemory = false) {
    std::string exe = ZQ_CRASH_CHILD;
    std::string fake = (dir / "Zorq.exe").string();
    std::vector<std::string> args = {exe, mode, fake};
    if (defaultReporter) args.push_back("default");
    if (fullMemory) args.push_back("full");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ChildRun r;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    if (fs::exists(dir / "dump"))
        for (auto& e : fs::directory_iterator(dir / "dump")) r.dumps.push_back(e.path());
    return r;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(CrashHandler, EachFaultLeavesADumpAndItsExitStatus) {
    struct Case {
        const char* mode;
        int status;
        const char* code;
        const char* function;  // expected in the faulting-function line, or null
    } cases[] = {
        {"null", 5, "0xC0000005 (access violation)", "CrashNullDeref"},
        {"div0", 0x94, "0xC0000094 (integer divide by zero)", "CrashDivide"},
        {"abort", 9, "0xC0000409 (abort)", nullptr},
        {"throw", 9, "0xC0000409 (abort)", nullptr},
        {"thread", 5, "0xC0000005 (access violation)", "CrashNullDeref"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto dir = CrashDir(c.mode);
        auto r = RunChild(dir, c.mode);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_TRUE(std::regex_match(r.dumps[0].filename().string(), std::regex(R"(Zorq_20\d{12}\.dmp)")))
            << r.dumps[0];
        std::string text = Slurp(r.dumps[0]);
        EXPECT_NE(text.find(std::string("Exception code: ") + c.code), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find("Memory map:"), std::string::npos);
        if (c.function) {
            if (c.status == 5) EXPECT_NE(text.find("Fault address: 0x0\n"), std::string::npos);
            auto line = text.find("Faulting function: ");
            ASSERT_NE(line, std::string::npos);
            EXPECT_NE(text.substr(line, text.find('\n', line) - line).find(c.function), std::string::npos)
                << text.substr(line, 200);
        }
        if (std::string(c.mode) == "throw") {
            EXPECT_NE(text.find("uncaught C++ exception"), std::string::npos);
        }
        fs::remove_all(dir);
    }
}

// Setting.ini [Debug] DumpFullMemory as the entry passes it: the report says full memory was
// asked for; without it the report does not.
TEST(CrashHandler, DumpFullMemoryIsNotedInTheReport) {
    const char* note = "Full memory was asked for";
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        auto dir = CrashDir(full ? "full" : "notfull");
        auto r = RunChild(dir, "null", false, full);
        EXPECT_EQ(r.status, 5);
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(Slurp(r.dumps[0]).find(note) != std::string::npos, full);
        fs::remove_all(dir);
    }
}

TEST(CrashHandler, WithoutAFilterNoDump) {
    auto dir = CrashDir("nofilter");
    auto r = RunChild(dir, "nofilter");
    EXPECT_EQ(r.status, -SIGSEGV);
    EXPECT_TRUE(r.dumps.empty());
    fs::remove_all(dir);
}

TEST(CrashHandler, DefaultReporterStartsCrashmsgWithThePath) {
    auto dir = CrashDir("reporter");
    // A stand-in crashmsg beside the (reported) executable that records its argument.
    {
        std::ofstream s(dir / "crashmsg");
        s << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/shown.txt\"\n";
    }
    fs::permissions(dir / "crashmsg", fs::perms::owner_all);
    auto r = RunChild(dir, "null", true);
    EXPECT_EQ(r.status, 5);
    ASSERT_EQ(r.dumps.size(), 1u);
    // The reporter does not wait for the box: wait for the stand-in's words (the shell makes
    // the file before it writes into it).
    for (int i = 0; i < 1000 && Slurp(dir / "shown.txt").empty(); ++i) ::usleep(10000);
    EXPECT_EQ(Slurp(dir / "shown.txt"), r.dumps[0].string());
    fs::remove_all(dir);
}
