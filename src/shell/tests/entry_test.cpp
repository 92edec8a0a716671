// The program entry's installation checks: version number, free-space warning, the trader
// library's log clean-up and the update hand-off.
#include "shell/entry.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/plat_test.h"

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

TEST(EntryUpdateTest, AWaitingUpdateWithoutTheHandOffProgramStartsNormally) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    EXPECT_FALSE(StartPendingUpdate("zorq.exe"));  // no update.ini
    const std::string ini = "[Update]\r\nResult=1\r\n";
    tree.writeFile("bin/update/update.ini", ini);
    EXPECT_FALSE(StartPendingUpdate("zorq.exe"));
    EXPECT_EQ(tree.readFile("bin/update/update.ini"), ini);
}

TEST(EntryFolderTest, TheProgramFolderBecomesCurrentAndIsProvedWritable) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    const char* text = nullptr;
    EXPECT_EQ(CheckInstallFolder(&text), 0);
    EXPECT_FALSE(tree.exists("bin/___wt___.dat"));
}

}  // namespace
