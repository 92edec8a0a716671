#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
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

// A rewrite with the bytes the file holds leaves the file (its inode) in place and makes no
// fsync, but sets its last-write time as a rewrite does; other bytes, or a link at the name,
// are written as always.
TEST(AtomicFile, RewritingTheSameBytesKeepsTheFileAndSetsItsTime) {
    auto tree = plat::test::makeInstallTree();
    const std::string bytes("table\0of the day", 16);
    tree.writeFile("cfg/option.xml", bytes);
    const std::string host = tree.host("cfg/option.xml");
    auto age = [&] {  // the file's last-write time set back a day
        const timespec old[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), old, 0), 0);
    };
    auto inode = [&] {
        struct stat st {};
        lstat(host.c_str(), &st);
        return st.st_ino;
    };
    auto writtenToday = [&] {
        struct stat st {};
        stat(host.c_str(), &st);
        return st.st_mtim.tv_sec > time(nullptr) - 3600;
    };
    const ino_t first = inode();
    age();
    plat::FileCounters start = plat::GetFileCounters();
    ASSERT_TRUE(plat::AtomicWriteFile("..\\cfg\\OPTION.xml", bytes));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(writtenToday());
    EXPECT_EQ(plat::GetFileCounters().syncs, start.syncs);
    age();
    {
        plat::AtomicWriter w("..\\cfg\\option.xml");
        ASSERT_TRUE(w.write(bytes.substr(0, 5)));
        ASSERT_TRUE(w.write(bytes.substr(5)));
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(writtenToday());
    EXPECT_EQ(plat::GetFileCounters().syncs, start.syncs);
    EXPECT_EQ(tree.readFile("cfg/option.xml"), bytes);
    for (const auto& e : std::filesystem::directory_iterator(tree.host("cfg")))
        EXPECT_EQ(e.path().filename().string().find("option.xml.tmp"), std::string::npos) << e.path();

    // Other bytes of the same length, and a longer text through the writer: replaced.
    std::string other = bytes;
    other[3] = 'L';
    ASSERT_TRUE(plat::AtomicWriteFile("..\\cfg\\option.xml", other));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(tree.readFile("cfg/option.xml"), other);
    EXPECT_EQ(plat::GetFileCounters().syncs - start.syncs, 2u);  // the file and its folder
    const ino_t second = inode();
    {
        plat::AtomicWriter w("..\\cfg\\option.xml");
        ASSERT_TRUE(w.write(other + "!"));
        ASSERT_TRUE(w.commit());
    }
    EXPECT_NE(inode(), second);
    EXPECT_EQ(tree.readFile("cfg/option.xml"), other + "!");

    // A link to a file holding the bytes is replaced by a file of its own.
    tree.writeFile("cfg/real.xml", bytes);
    ASSERT_EQ(unlink(host.c_str()), 0);
    ASSERT_EQ(symlink(tree.host("cfg/real.xml").c_str(), host.c_str()), 0);
    ASSERT_TRUE(plat::AtomicWriteFile("..\\cfg\\option.xml", bytes));
    struct stat st {};
    ASSERT_EQ(lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(tree.readFile("cfg/option.xml"), bytes);
}

}  // namespace
