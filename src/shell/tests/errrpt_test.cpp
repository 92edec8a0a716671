// The fatal-error path: the dialog's texts and buttons, and a crashing child whose handler
// writes its report and starts the error-report mode with the report's path.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/crash.h"
#include "plat/plat_test.h"
#include "plat/test_files.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/dialogs/errrptdlg.h"
#include "shell/entry.h"
#include "win/exception.h"

namespace {

TEST(ShellErrorReport, TheDialogShowsThePathAndOnlyCloses) {
    plat::test::resetVcl();
    TGlobalErrRptDlg dialog(nullptr);
    EXPECT_EQ(dialog.Prepare(), 1);
    dialog.SetReportPath("/tmp/zorq/dump/zorq_20261218010203.dmp");
    EXPECT_EQ(std::string(dialog.Caption()), "程序运行出现错误");
    EXPECT_EQ(std::string(dialog.Memo1->Text()), "/tmp/zorq/dump/zorq_20261218010203.dmp");
    EXPECT_TRUE(dialog.Memo1->ReadOnly());
    EXPECT_FALSE(dialog.Button1->Enabled());
    EXPECT_EQ(std::string(dialog.Button1->Caption()), "发送报告");
    EXPECT_EQ(std::string(dialog.Button2->Caption()), "关闭程序");
    EXPECT_EQ(dialog.Button2->ModalResult, 1);
    EXPECT_EQ(dialog.Width(), 511);
    EXPECT_EQ(dialog.Height(), 183);
}

// A child arms the handler as the entry does, with the launcher recording its command line
// (a shell that writes its arguments), then aborts.
TEST(ShellErrorReport, ACrashStartsTheErrorReportModeWithItsReport) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    tree.makeDir("user");
    tree.makeDir("cfg");
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::GetInstance()->WriteInt(4, "Debug", "SaveCrashDump", 1);
    ConfigureMgr::GetInstance()->ClearCache();
    const std::string exe = tree.host("bin/zorq");
    tree.writeFile("bin/zorq", "");
    const std::string record = tree.host("tmp/launched.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::setCrashProgramPath(exe);
        if (!ArmCrashHandler()) _exit(100);
        static ErrorReportLauncher launcher;
        launcher.Arm("/bin/sh", {"-c", "printf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"", record});
        plat::setCrashReporter(&launcher);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(0xC0000409u & 0xFFu));
    // The launched program runs on its own: wait for its record (bounded).
    for (int i = 0; i < 1000 && !tree.exists("tmp/launched.txt"); ++i) usleep(10000);
    ASSERT_TRUE(tree.exists("tmp/launched.txt"));
    const std::string launched = tree.readFile("tmp/launched.txt");
    const size_t mode = launched.find("--error-report\n");
    ASSERT_NE(mode, std::string::npos) << launched;
    std::string path = launched.substr(mode + 15);
    while (!path.empty() && path.back() == '\n') path.pop_back();
    EXPECT_NE(path.find("/bin/dump/zorq_"), std::string::npos) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    win::SetUnhandledExceptionFilter(nullptr);
    ConfigureMgr::ReleaseInstance();
}

}  // namespace
