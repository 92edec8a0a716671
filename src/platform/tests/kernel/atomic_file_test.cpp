#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plat/atomic_file.h"
#include "plat/file_counters.h"
#include "plat/test_files.h"
#include "win/errors.h"

namespace {


TEST(AtomicFile, ReplacesWholeFilesAndKeepsTheOldOneOnFailure) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("user/zqpage.idx", "old");
    chmod(tree.host("user/zqpage.idx").c_str(), 0640);
    ASSERT_TRUE(plat::AtomicWriteFile("..\\USER\\ZqPage.IDX", std::string("new\0bytes", 9)));
    EXPECT_EQ(tree.readFile("user/zqpage.idx"), std::string("new\0bytes", 9));
    struct stat st;
    ASSERT_EQ(stat(tree.host("user/zqpage.idx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file's mode survives the rewrite
    EXPECT_FALSE(tree.exists("user/ZqPage.IDX"));
    EXPECT_FALSE(plat::AtomicWriteFile("..\\user\\missing\\f.dat", "x"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);

    {
        plat::AtomicWriter w("..\\user\\zqpage.idx");
        ASSERT_TRUE(w.ok());
        EXPECT_TRUE(w.write("half"));
        EXPECT_EQ(tree.readFile("user/zqpage.idx"), std::string("new\0bytes", 9));  // nothing yet
    }  // dropped without commit
    EXPECT_EQ(tree.readFile("user/zqpage.idx"), std::string("new\0bytes", 9));
    plat::AtomicWriter w("..\\user\\zqpage.idx");
    EXPECT_TRUE(w.write("part1,"));
    EXPECT_TRUE(w.write("part2"));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(tree.readFile("user/zqpage.idx"), "part1,part2");
    EXPECT_FALSE(tree.exists("user/zqpage.idx.tmp." + std::to_string(getpid())));
}

TEST(AtomicFile, UnwritableFolderLeavesTheFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/Setting.ini", "keep");
    chmod(tree.host("cfg").c_str(), 0500);
    EXPECT_FALSE(plat::AtomicWriteFile("..\\cfg\\setting.ini", "lost"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    chmod(tree.host("cfg").c_str(), 0700);
    EXPECT_EQ(tree.readFile("cfg/Setting.ini"), "keep");
    EXPECT_FALSE(tree.exists("cfg/Setting.ini.tmp." + std::to_string(getpid())));
}

TEST(AtomicFile, BatchSyncsEachFolderOnceWhenItCloses) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("user/a.dat", "old a");
    tree.makeDir("user/sub");
    const plat::FileCounters start = plat::GetFileCounters();
    {
        plat::AtomicWriteBatch batch;
        ASSERT_TRUE(plat::AtomicWriteFile("..\\user\\a.dat", "new a"));
        EXPECT_EQ(tree.readFile("user/a.dat"), "new a");  // in place at once
        {
            plat::AtomicWriteBatch inner;
            ASSERT_TRUE(plat::AtomicWriteFile("..\\user\\b.dat", "b"));
            ASSERT_TRUE(plat::AtomicWriteFile("..\\user\\sub\\c.dat", "c"));
        }
        // Each file was synced before its rename; the folders wait for the outer batch.
        EXPECT_EQ(plat::GetFileCounters().syncs - start.syncs, 3u);
        EXPECT_FALSE(plat::AtomicWriteFile("..\\user\\missing\\d.dat", "d"));
    }
    EXPECT_EQ(plat::GetFileCounters().syncs - start.syncs, 5u);  // and user, user/sub once each
    EXPECT_EQ(tree.readFile("user/b.dat"), "b");
    EXPECT_EQ(tree.readFile("user/sub/c.dat"), "c");
    // Outside a batch each write syncs its file and its folder.
    ASSERT_TRUE(plat::AtomicWriteFile("..\\user\\a.dat", "a again"));
    EXPECT_EQ(plat::GetFileCounters().syncs - start.syncs, 7u);
}

}  // namespace
