// The program entry's installation checks: version number, free-space warning, the trader
// library's log clean-up and the update hand-off.
#include "shell/entry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/crash.h"
#include "plat/plat_test.h"
#include "plat/test_shell.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "public/time2.h"
#include "win/exception.h"
#include "win/kernel.h"

namespace {

TEST(EntryVersionTest, MajorMinorAndBuildMakeTheNumber) {
    struct Row {
        uint32_t ms, ls;
        int number;
    };
    const Row rows[] = {
        {0x00050003u, 0x00020000u, 50030002},   // 5.3.2.0
        {0x000A0000u, 0x00000000u, 100000000},  // 10.0.0.0
        {0x00050003u, 0x00020009u, 50030002},   // the fourth part is not used
        {0x00000000u, 0x00010000u, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(VersionNumber(r.ms, r.ls), r.number) << std::hex << r.ms << " " << r.ls;
}

TEST(EntryFreeSpaceTest, WarnsBelowFiftyMegabytesNamingTheDrive) {
    EXPECT_EQ(FreeSpaceWarning("C:\\zorq\\bin\\", 52428800), "");
    EXPECT_EQ(FreeSpaceWarning("C:\\zorq\\bin\\", 52428799), "C:盘剩余空间小于50M，可能无法正常运行。  ");
    EXPECT_EQ(FreeSpaceWarning("D:\\u\\", 0), "D:盘剩余空间小于50M，可能无法正常运行。  ");
    EXPECT_EQ(FreeSpaceWarning("C:\\", 1ull << 33), "");
}

TEST(EntryLogCleanupTest, DeletesLogsOlderThanThirtyDaysOnly) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    struct Row {
        const char* name;
        bool kept;
    };
    const Row rows[] = {
        {"VUZererU2V20150101.klg", false},  // 31 days before 2015-02-01
        {"vuzereru2v20150102.KLG", true},   // exactly 30 days: kept
        {"VUZererU2V20150103.klg", true},
        {"VUZererU2V20141231.klg.bak", true},  // not a .klg file
        {"other20140101.klg", true},
    };
    for (const Row& r : rows) tree.writeFile(std::string("bin/") + r.name, "log");
    tree.makeDir("bin/VUZererU2V20140101.klg");  // a folder is never deleted
    EXPECT_EQ(CleanTraderLogs(2015, 2, 1), 1);
    for (const Row& r : rows) EXPECT_EQ(tree.exists(std::string("bin/") + r.name), r.kept) << r.name;
    EXPECT_TRUE(tree.exists("bin/VUZererU2V20140101.klg"));
}

TEST(EntryStaleTempTest, TemporaryFilesOfDeadWritersGoThoseOfLiveOnesStay) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    // A child that has ended: its pid is free.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    struct Row {
        std::string path;
        bool kept;
    };
    const Row rows[] = {
        {"cfg/BondValue.dat.tmp." + dead, false},
        {"cfg/Setting.ini.tmp." + dead + ".77", false},
        {"cfg/Block/BlockType.idx.tmp." + dead, false},
        {"bin/Server.ini.tmp." + dead, false},
        {"data/SQ/nametbl.zq.tmp." + dead, false},
        {"cfg/clrfont.ini.tmp." + live, true},  // its writer runs
        {"cfg/notes.tmp.txt", true},
        {"cfg/x.tmp." + dead + "a", true},
        {"cfg/.tmp." + dead, true},
        {"cfg/BondValue.dat", true},
    };
    for (const Row& r : rows) tree.writeFile(r.path, "x");
    tree.makeDir("cfg/folder.tmp." + dead);  // a folder is never removed
    EXPECT_EQ(CleanStaleTempFiles(), 5);
    for (const Row& r : rows) EXPECT_EQ(tree.exists(r.path), r.kept) << r.path;
    EXPECT_TRUE(tree.exists("cfg/folder.tmp." + dead));
}

TEST(EntryUpdateTest, AWaitingUpdateWithoutTheHandOffProgramStartsNormally) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    EXPECT_FALSE(StartPendingUpdate("zorq.exe"));  // no update.ini
    const std::string ini = "[Update]\r\nResult=1\r\n";
    tree.writeFile("bin/update/update.ini", ini);
    EXPECT_FALSE(StartPendingUpdate("zorq.exe"));
    EXPECT_EQ(tree.readFile("bin/update/update.ini"), ini);
}

// The hand-offs start their programs through the launcher: the update program with this
// program's name, and after the forced-restart notice this program again, without arguments.
TEST(EntryUpdateTest, TheUpdateAndTheRestartStartTheirProgramsWithTheirArguments) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    const char* stop = nullptr;
    ASSERT_EQ(CheckInstallFolder(&stop), 0);  // the program folder current
    plat::test::useShellRecorder();
    char module[1024] = {};
    ASSERT_GT(win::GetModuleFileNameA(nullptr, module, sizeof module), 0u);
    const char* slash = std::strrchr(module, '\\');
    ASSERT_NE(slash, nullptr);
    const std::string self = std::string("bin/") + (slash + 1);
    tree.writeFile("bin/update/update.ini", "[Update]\r\nResult=1\r\n");
    auto program = [&](const std::string& path) {
        tree.writeFile(path, "");
        std::filesystem::permissions(tree.host(path), std::filesystem::perms::owner_all);
    };
    program("bin/vantrel.exe");
    EXPECT_TRUE(StartPendingUpdate("zorq.exe"));
    EXPECT_FALSE(RestartProgram());  // the program file is gone
    program(self);
    EXPECT_TRUE(RestartProgram());
    const std::vector<plat::test::ShellCall> calls = plat::test::shellCalls();
    plat::test::restoreShellLauncher();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, tree.host("bin/vantrel.exe"));
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{calls[0].program, "-start:zorq.exe"}));
    EXPECT_EQ(calls[1].program, tree.host(self));
    EXPECT_EQ(calls[1].argv, std::vector<std::string>{calls[1].program});
    EXPECT_EQ(calls[1].workdir, "");
}

TEST(EntryFolderTest, TheProgramFolderBecomesCurrentAndIsProvedWritable) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    const char* text = nullptr;
    EXPECT_EQ(CheckInstallFolder(&text), 0);
    EXPECT_FALSE(tree.exists("bin/___wt___.dat"));
}

// The application's title comes from usersetting.ini [AppTitle] Title, and the main window
// carries it (the host window shows it).
TEST(EntryTitleTest, TheTitleSettingNamesTheApplicationAndTheMainWindow) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    tree.makeDir("user");
    tree.makeDir("cfg");
    struct Row {
        const char* setting;  // null: not written
        const char* title;
    };
    for (const Row& r : {Row{nullptr, "澄岳终端"}, Row{"期货行情交易", "期货行情交易"}}) {
        if (r.setting) tree.writeFile("cfg/usersetting.ini", std::string("[AppTitle]\r\nTitle=") + r.setting + "\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
        ApplyApplicationTitleAndIcon();
        EXPECT_EQ(std::string(vcl::Application->Title()), r.title);
        auto* frame = new TMFrame(vcl::Application);
        EXPECT_EQ(std::string(frame->Caption()), r.title);
        delete frame;
    }
    vcl::Application->SetTitle("");
    ConfigureMgr::ReleaseInstance();
}

// The crash handler at the entry: armed by Setting.ini [Debug] SaveCrashDump only.
class EntryCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        ConfigureMgr::GetInstance()->MakeFolders();
    }
    void TearDown() override {
        win::SetUnhandledExceptionFilter(nullptr);
        plat::setCrashDumpFullMemory(false);
        ConfigureMgr::ReleaseInstance();
    }
    void Debug(const char* key, int value) {
        ConfigureMgr::GetInstance()->WriteInt(4, "Debug", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
};

TEST_F(EntryCrashTest, ArmedOnlyWhenTheSettingAsksForDumps) {
    EXPECT_FALSE(ArmCrashHandler());
    EXPECT_EQ(win::SetUnhandledExceptionFilter(nullptr), nullptr);
    Debug("SaveCrashDump", 0);
    EXPECT_FALSE(ArmCrashHandler());
    EXPECT_EQ(win::SetUnhandledExceptionFilter(nullptr), nullptr);
    Debug("SaveCrashDump", 1);
    EXPECT_TRUE(ArmCrashHandler());
    EXPECT_FALSE(plat::crashMessageProgram().empty());
    // The filter in force is the entry's (taking it away disarms the handler again).
    EXPECT_EQ(win::SetUnhandledExceptionFilter(nullptr), &TopLevelExceptionFilter);
}

// A program that arms the handler as the entry does and then aborts: its report is in the
// dump folder beside the program under the program's name, notes DumpFullMemory, and the
// process ends with the low byte of the abort's exception code.
TEST_F(EntryCrashTest, AnArmedProgramThatAbortsLeavesItsReport) {
    Debug("SaveCrashDump", 1);
    Debug("DumpFullMemory", 1);
    const std::string exe = tree_.host("bin/zorq");
    tree_.writeFile("bin/zorq", "");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::setCrashReporter(&plat::silentCrashReporter());
        plat::setCrashProgramPath(exe);
        if (!ArmCrashHandler()) _exit(100);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(0xC0000409u & 0xFFu));
    std::string report;
    if (std::filesystem::is_directory(tree_.host("bin/dump")))
        for (const auto& e : std::filesystem::directory_iterator(tree_.host("bin/dump"))) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind("zorq_", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string("zorq_yyyymmddHHMMSS.dmp").size()) << name;
            report = tree_.readFile("bin/dump/" + name);
        }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("Full memory was asked for"), std::string::npos);
}

// The entry measures the recorder's precise clock first thing, before any check can stop it:
// a program stopped by its unwritable folder has it too.
TEST(EntryClockTest, TheRecorderClockIsSetUpBeforeTheChecks) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    tree.makeDir("bin/___wt___.dat");  // the write probe cannot be created
    ASSERT_LT(Time2Frequency(), 0.0);  // this process never set it up
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char name[] = "zorq", headless[] = "--headless";
        char* argv[] = {name, headless, nullptr};
        const int code = ZorqMain(2, argv);
        _exit(code == 1 && Time2Frequency() > 0.0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
