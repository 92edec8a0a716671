// The page list: the index's order then the system and the user pages, broken candidates moved
// aside only in the page folders, unknown versions untouched, the 260-byte paths of zqpage.idx
// and LP3.DAT, and an index write that fails keeping the old file.
#include "views/pagelist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_msgbox.h"
#include "public/guardedheap.h"
#include "support/viewfix.h"
#include "win/user.h"

namespace {

// A page file as the list sees it: the header's magic, title and body length, then the body.
std::string PageBytes(const char* title, const char* magic = "zqpage17", size_t body = 40) {
    std::string b(76 + body, '\0');
    std::memcpy(&b[0], magic, 8);
    std::memcpy(&b[8], title, std::strlen(title));
    const int32_t n = static_cast<int32_t>(body);
    std::memcpy(&b[72], &n, 4);
    return b;
}

std::string IndexBytes(const std::vector<std::string>& paths, int32_t version = 1) {
    std::string b(4, '\0');
    std::memcpy(&b[0], &version, 4);
    for (const std::string& p : paths) {
        std::string slot(260, '\0');
        std::memcpy(&slot[0], p.data(), std::min<size_t>(p.size(), 260));
        b += slot;
    }
    return b;
}

std::vector<std::string> IndexPaths(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t off = 4; off + 260 <= bytes.size(); off += 260) out.emplace_back(bytes.c_str() + off);
    return out;
}

class PageListTest : public ::testing::Test {
protected:
    void SetUp() override { ReleasePageList(); }
    void TearDown() override { ReleasePageList(); }
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int i = 0; i < PageCount; ++i) out.emplace_back(PageList[i].title);
        return out;
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (int i = 0; i < PageCount; ++i) out.emplace_back(PageList[i].path);
        return out;
    }
    viewfix::World world;
};

using Strings = std::vector<std::string>;

TEST_F(PageListTest, IndexOrderThenSystemThenUserPages) {
    world.tree.writeFile("cfg/zqpage0.ppg", PageBytes("系统0"));
    world.tree.writeFile("cfg/zqpage2.ppg", PageBytes("系统2"));
    world.tree.writeFile("user/zqpage1.ppg", PageBytes("用户1"));
    world.tree.writeFile("user/zqpage5.ppg", PageBytes("用户5"));
    // The index names a user page twice and a system page in its own spelling, and a page gone.
    world.tree.writeFile("user/zqpage.idx", IndexBytes({"..\\user\\zqpage5.ppg", "..\\CFG\\ZQPAGE2.ppg",
                                                        "..\\user\\gone.ppg", "..\\user\\zqpage5.ppg"}));
    LoadPageList();
    EXPECT_EQ(Titles(), (Strings{"用户5", "系统2", "用户5", "系统0", "用户1"}));
    EXPECT_EQ(Paths(), (Strings{"..\\user\\zqpage5.ppg", "..\\CFG\\ZQPAGE2.ppg", "..\\user\\zqpage5.ppg",
                                "..\\cfg\\zqpage0.ppg", "..\\user\\zqpage1.ppg"}));
    // The scans added pages: the index is written anew, without the page that is gone.
    EXPECT_EQ(IndexPaths(world.tree.readFile("user/zqpage.idx")), Paths());

    // A later load refills from position 0 and, finding nothing new, leaves the index alone.
    const std::string index = world.tree.readFile("user/zqpage.idx");
    LoadPageList();
    EXPECT_EQ(PageCount, 5);
    EXPECT_TRUE(world.tree.readFile("user/zqpage.idx") == index);
}

TEST_F(PageListTest, IndexOfAnotherVersionIsIgnoredAndRewritten) {
    world.tree.writeFile("user/zqpage3.ppg", PageBytes("甲"));
    world.tree.writeFile("cfg/zqpage1.ppg", PageBytes("乙"));
    world.tree.writeFile("user/zqpage.idx", IndexBytes({"..\\user\\zqpage3.ppg"}, 2));
    LoadPageList();
    EXPECT_EQ(Titles(), (Strings{"乙", "甲"}));
    const std::string index = world.tree.readFile("user/zqpage.idx");
    EXPECT_TRUE(index == IndexBytes({"..\\cfg\\zqpage1.ppg", "..\\user\\zqpage3.ppg"}));

    // No page anywhere: an index of another version stays as it is.
    std::remove(world.tree.host("user/zqpage3.ppg").c_str());
    std::remove(world.tree.host("cfg/zqpage1.ppg").c_str());
    const std::string v3 = IndexBytes({"..\\user\\zqpage3.ppg"}, 3);
    world.tree.writeFile("user/zqpage.idx", v3);
    LoadPageList();
    EXPECT_EQ(PageCount, 0);
    EXPECT_TRUE(world.tree.readFile("user/zqpage.idx") == v3);
}

TEST_F(PageListTest, BrokenCandidatesAreMovedAsideOnlyInThePageFolders) {
    struct Case {
        const char* rel;       // where the file lies
        const char* listedAs;  // the index's path for it, or null for the folder scans
        std::string bytes;
        bool moved;
    };
    std::string mismatch = PageBytes("长度") + "x";
    const Case cases[] = {
        {"user/zqpage0.ppg", nullptr, "abcd", true},                         // 4 bytes
        {"user/zqpage1.ppg", nullptr, "zqpage1", true},                      // no whole magic
        {"user/zqpage2.ppg", nullptr, PageBytes("旧", "zqpage06"), false},   // a version never made
        {"user/zqpage3.ppg", nullptr, PageBytes("新", "zqpage18"), false},   // a newer version
        {"user/zqpage4.ppg", nullptr, mismatch, true},
        {"user/zqpage5.ppg", nullptr, PageBytes("短", "zqpage17", 0).substr(0, 60), true},
        {"cfg/zqpage9.ppg", nullptr, "abcd", true},
        {"user/mine.ppg", "..\\USER\\mine.ppg", mismatch, true},
        {"elsewhere/p.ppg", "..\\elsewhere\\p.ppg", "abcd", false},
        {"user/sub/p.ppg", "..\\user\\sub\\p.ppg", "abcd", false},
        {"user/sub/q.ppg", "..\\user\\..\\user\\sub\\q.ppg", "abcd", false},
    };
    std::vector<std::string> listed;
    for (const Case& c : cases) {
        world.tree.writeFile(c.rel, c.bytes);
        if (c.listedAs) listed.push_back(c.listedAs);
    }
    world.tree.writeFile("user/zqpage7.ppg", PageBytes("好"));
    world.tree.writeFile("user/zqpage.idx", IndexBytes(listed));
    LoadPageList();
    EXPECT_EQ(Titles(), (Strings{"好"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string bad = std::string(c.rel) + ".bad";
        if (c.moved) {
            EXPECT_FALSE(world.tree.exists(c.rel));
            EXPECT_TRUE(world.tree.readFile(bad) == c.bytes);
        } else {
            EXPECT_TRUE(world.tree.readFile(c.rel) == c.bytes);
            EXPECT_FALSE(world.tree.exists(bad));
        }
    }
}

TEST_F(PageListTest, IndexPathOf260BytesWithoutNulEndsAtByte259) {
    // A page whose path is exactly 259 bytes, listed by a slot whose 260th byte is not NUL.
    const std::string folder = "..\\user\\" + std::string(200, 'd') + "\\";
    const std::string name = std::string(259 - folder.size() - 4, 'p') + ".ppg";
    const std::string path = folder + name;
    ASSERT_EQ(path.size(), 259u);
    world.tree.writeFile("user/" + std::string(200, 'd') + "/" + name, PageBytes("长路径"));
    std::string index = IndexBytes({path});
    index[4 + 259] = 'Z';
    world.tree.writeFile("user/zqpage.idx", index);
    LoadPageList();
    ASSERT_EQ(PageCount, 1);
    EXPECT_EQ(std::string(PageList[0].path), path);
    EXPECT_EQ(std::string(PageList[0].title), "长路径");
}

TEST_F(PageListTest, TitleOf64BytesIsTerminated) {
    std::string bytes = PageBytes("");
    std::memset(&bytes[8], 'T', 64);
    world.tree.writeFile("user/zqpage0.ppg", bytes);
    LoadPageList();
    ASSERT_EQ(PageCount, 1);
    EXPECT_EQ(std::string(PageList[0].title), std::string(63, 'T'));
}

TEST_F(PageListTest, AFullListExaminesNothingMore) {
    for (int n = 0; n < 64; ++n) {
        world.tree.writeFile("cfg/zqpage" + std::to_string(n) + ".ppg", PageBytes("s"));
        world.tree.writeFile("user/zqpage" + std::to_string(n) + ".ppg", PageBytes("u"));
    }
    world.tree.writeFile("user/zqpage63.ppg", "abcd");  // would be moved if it were examined
    world.tree.writeFile("user/zqpage.idx", IndexBytes({"..\\user\\zqpage62.ppg", "..\\user\\zqpage62.ppg"}));
    LoadPageList();
    EXPECT_EQ(PageCount, 128);
    EXPECT_EQ(std::string(PageList[127].path), "..\\user\\zqpage61.ppg");
    EXPECT_EQ(world.tree.readFile("user/zqpage63.ppg"), "abcd");
    EXPECT_EQ(IndexPaths(world.tree.readFile("user/zqpage.idx")).size(), 128u);
}

TEST_F(PageListTest, AFailingIndexWriteKeepsTheOldFile) {
    const std::string old = IndexBytes({"..\\user\\zqpage0.ppg"}, 7);
    world.tree.writeFile("user/zqpage.idx", old);
    world.tree.writeFile("user/zqpage0.ppg", PageBytes("一"));
    // The temporary file of the atomic write cannot be made.
    world.tree.makeDir("user/zqpage.idx.tmp." + std::to_string(getpid()));
    LoadPageList();
    EXPECT_EQ(PageCount, 1);
    EXPECT_FALSE(SavePageIndex());
    EXPECT_TRUE(world.tree.readFile("user/zqpage.idx") == old);
}

TEST_F(PageListTest, NoMemoryForTheListShowsTheBoxAndLeavesItEmpty) {
    world.tree.writeFile("user/zqpage0.ppg", PageBytes("一"));
    const std::string index = IndexBytes({"..\\user\\zqpage0.ppg"});
    world.tree.writeFile("user/zqpage.idx", index);
    plat::test::expectMessageBox(plat::test::Match("内存不足，无法打开页面。", "错误", win::MB_TOPMOST | win::MB_ICONERROR,
                                                   win::MB_TOPMOST | win::MB_ICONMASK),
                                 win::IDOK);
    SetGuardedAllocLimit(1000);
    LoadPageList();
    SetGuardedAllocLimit(0);
    EXPECT_EQ(PageList, nullptr);
    EXPECT_EQ(PageCount, 0);
    EXPECT_EQ(FindPageByTitle("一"), -1);
    EXPECT_FALSE(AppendPage("x", "..\\user\\x.ppg"));
    EXPECT_FALSE(SavePageIndex());  // the index is not emptied for want of a list
    EXPECT_TRUE(world.tree.readFile("user/zqpage.idx") == index);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    LoadPageList();  // the next load allocates it
    EXPECT_EQ(PageCount, 1);
}

TEST_F(PageListTest, LastPageFile) {
    EXPECT_EQ(ReadLastPagePath(), "");
    EXPECT_TRUE(WriteLastPagePath("..\\user\\zqpage3.ppg"));
    const std::string bytes = world.tree.readFile("user/LP3.DAT");
    ASSERT_EQ(bytes.size(), 260u);
    EXPECT_EQ(bytes.find_first_not_of('\0', 19), std::string::npos);  // zero-padded
    EXPECT_EQ(ReadLastPagePath(), "..\\user\\zqpage3.ppg");
    EXPECT_TRUE(WriteLastPagePath("Default"));
    EXPECT_EQ(ReadLastPagePath(), "Default");
    world.tree.writeFile("user/LP3.DAT", "..\\user\\zqpage3.ppg");  // shorter than 260: empty
    EXPECT_EQ(ReadLastPagePath(), "");
    world.tree.writeFile("user/LP3.DAT", std::string(260, 'a'));
    EXPECT_EQ(ReadLastPagePath(), std::string(259, 'a'));
    EXPECT_FALSE(WriteLastPagePath(std::string(260, 'b')));  // a cut path would name another file
    EXPECT_EQ(ReadLastPagePath(), std::string(259, 'a'));
}

TEST_F(PageListTest, SystemPagesInAnyCase) {
    struct Case {
        const char* path;
        bool system;
    };
    const Case cases[] = {{"..\\cfg\\zqpage0.ppg", true},  {"..\\CFG\\zqpage3.ppg", true},
                          {"..\\Cfg\\ZQPAGE12.PPG", true}, {"x\\..\\cfg\\zqpage1.ppg", true},
                          {"..\\user\\zqpage3.ppg", false}, {"..\\cfg\\Default.ppg", false},
                          {"cfg\\zqpage3.ppg", false},     {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsSystemPagePath(c.path), c.system) << c.path;
}

TEST_F(PageListTest, AppendFindAndRemove) {
    LoadPageList();
    ASSERT_NE(PageList, nullptr);
    EXPECT_TRUE(AppendPage("甲", "..\\user\\a.ppg"));
    EXPECT_TRUE(AppendPage("乙", "..\\user\\b.ppg"));
    EXPECT_TRUE(AppendPage("甲", "..\\user\\c.ppg"));
    EXPECT_FALSE(AppendPage("长", std::string(260, 'p')));
    // A title cut on a character boundary: 31 two-byte characters and one byte left over.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "页";
    EXPECT_TRUE(AppendPage(wide.c_str(), "..\\user\\d.ppg"));
    EXPECT_EQ(std::strlen(PageList[3].title), 62u);
    EXPECT_EQ(FindPageByTitle("甲"), 0);
    EXPECT_EQ(FindPageByTitle("乙"), 1);
    EXPECT_EQ(FindPageByTitle("丙"), -1);
    RemovePageAt(0);
    EXPECT_EQ(PageCount, 3);
    EXPECT_EQ(FindPageByTitle("甲"), 1);
    EXPECT_EQ(std::string(PageList[1].path), "..\\user\\c.ppg");
    RemovePageAt(5);  // out of range: nothing
    EXPECT_EQ(PageCount, 3);
}

}  // namespace
