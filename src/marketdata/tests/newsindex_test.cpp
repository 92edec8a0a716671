/*
 * Checks an index of news items, kept in the order they were added, by querying it and by a round
 * trip through its file. The fixture adds three items of type 7, two of type 8 and a last "Dup" of
 * type 8. The tests then look items up by type and key, with type 0 matching any type and keys
 * compared without regard to case.
 */
#include "marketdata/newsindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/test_files.h"
#include "public/filehelpers.h"

namespace {

NEWSINDEXITEM Item(int type, const char* key, bool flag = false) {
    NEWSINDEXITEM e;
    std::memset(&e, 0, sizeof e);
    // The type sits above bit 0 and the flag in it: type 7 with the flag is 15, and still has to
    // match queries for type 7.
    e.typeFlag = type * 2 + (flag ? 1 : 0);
    std::snprintf(e.key, sizeof e.key, "%s", key);
    return e;
}

class NewsIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) {
            std::string key = "k" + std::to_string(i);
            ASSERT_TRUE(index.Add(Item(i <= 3 ? 7 : 8, key.c_str(), i == 2)));
        }
        index.Add(Item(8, "Dup"));
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TNewsIndex index;
};

TEST_F(NewsIndexTest, Queries) {
    NEWSINDEXITEM buf[8];
    // five entries plus "Dup": the two newest of any type, oldest first
    ASSERT_EQ(index.GetLatest(0, buf, 2), 2);
    EXPECT_STREQ(buf[0].key, "k5");
    EXPECT_STREQ(buf[1].key, "Dup");
    ASSERT_EQ(index.GetLatest(7, buf, 8), 3);
    EXPECT_STREQ(buf[0].key, "k1");
    EXPECT_STREQ(buf[2].key, "k3");
    EXPECT_EQ(index.GetLatest(9, buf, 8), 0);

    index.Add(Item(7, "DUP"));
    NEWSINDEXITEM out;
    ASSERT_TRUE(index.Find(0, "dup", &out));
    EXPECT_EQ(out.Type(), 7);  // the newest first
    ASSERT_TRUE(index.Find(8, "dup", &out));
    EXPECT_EQ(out.Type(), 8);
    ASSERT_TRUE(index.Find(7, "K2", &out));  // the flag bit does not change the type
    EXPECT_FALSE(index.Find(8, "k2", &out));
    EXPECT_FALSE(TNewsIndex().Find(0, "k1", &out));
}

TEST_F(NewsIndexTest, SaveKeepsTheNewest5000AndLoadsBack) {
    // With the fixture's 6 items the index is offered 5106, so the oldest 106 go: the fixture's
    // own and n0 to n99.
    for (int i = 0; i < 5100; ++i) index.Add(Item(3, ("n" + std::to_string(i)).c_str()));
    ASSERT_TRUE(index.Save());
    EXPECT_EQ(index.changed, 0);
    EXPECT_FALSE(index.Save());  // unchanged: nothing written
    int fd = FileOpen("..\\data\\info\\news.ntl", "rb");
    ASSERT_NE(fd, kNoFile);
    // A 6-byte header and 92 bytes an item, 460006 in all.
    EXPECT_EQ(FileSize(fd), 6u + 5000u * 92u);
    FileClose(fd);

    TNewsIndex back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.loaded, 1);
    EXPECT_EQ(back.count, 5000);
    NEWSINDEXITEM buf[1];
    ASSERT_EQ(back.GetLatest(0, buf, 1), 1);
    EXPECT_STREQ(buf[0].key, "n5099");
    EXPECT_FALSE(back.Find(0, "n99", nullptr));
    EXPECT_TRUE(back.Find(3, "N100", nullptr));
}

}  // namespace
