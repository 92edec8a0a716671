/*
 * Exercises the file, folder, string, axis-step and date helpers through their visible results.
 * The file and folder tests share a fixture that owns a temporary install tree: content is
 * prepared and checked through the tree with forward-slash relative paths, while the helpers get
 * the backslash paths from Dos or paths relative to the current folder. The string and date tests
 * need no tree and mostly walk tables of inputs and expected results.
 */
#include "public/filehelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plat/test_files.h"

namespace {

using plat::test::makeInstallTree;

// GoogleTest builds a new fixture object for each test, so each one starts with its own tree and
// sees no files left by another.
class FileHelpers : public ::testing::Test {
protected:
    plat::test::TempInstallTree tree = makeInstallTree();
    std::string Dos(const std::string& rel) const { return tree.dos(rel); }
};

TEST_F(FileHelpers, WritingNeverTruncatesUntilAsked) {
    tree.writeFile("data/f.bin", std::string(100, 'x'));
    const std::string path = Dos("data\\f.bin");
    // Unlike fopen, "wb" keeps the existing content: 10 bytes written over the start of the
    // 100-byte file leave its size at 100, and only FileTruncate(f, 10) shortens it.
    int f = FileOpen(path.c_str(), "wb", 64);
    ASSERT_GT(f, 0);
    EXPECT_EQ(FileWrite(f, "0123456789", 1, 10), 10u);
    EXPECT_EQ(FileSize(f), 100u);
    EXPECT_EQ(FileTruncate(f, 10), 10);
    EXPECT_EQ(FileSize(f), 10u);
    FileClose(f);
    EXPECT_EQ(tree.readFile("data/f.bin"), "0123456789");
}

TEST_F(FileHelpers, ModeLetters) {
    tree.writeFile("data/a.txt", "abc");
    const std::string a = Dos("data\\a.txt");
    // Append writes at the end.
    int f = FileOpen(a.c_str(), "ab", 32);
    ASSERT_GT(f, 0);
    EXPECT_EQ(FileWrite(f, "de", 1, 2), 2u);
    FileClose(f);
    EXPECT_EQ(tree.readFile("data/a.txt"), "abcde");

    // w+ reads and writes through one handle.
    f = FileOpen(a.c_str(), "w+");
    ASSERT_GT(f, 0);
    // The result counts bytes, not items: size 2 and count 1 give 2, where fwrite would give 1.
    // Since "w+" keeps "abcde" as well, the file now reads "XYcde".
    EXPECT_EQ(FileWrite(f, "XY", 2, 1), 2u);
    EXPECT_EQ(FileSeek(f, 0, 0 /* FILE_BEGIN */), 0u);
    char buf[8] = {};
    EXPECT_EQ(FileRead(f, buf, 1, 5), 5u);
    EXPECT_STREQ(buf, "XYcde");
    EXPECT_EQ(FileSeek(f, -1, 2 /* FILE_END */), 4u);
    FileClose(f);

    // rb needs the file; w creates a missing one; a read handle cannot write.
    EXPECT_EQ(FileOpen(Dos("data\\missing.bin").c_str(), "rb"), -1);
    f = FileOpen(Dos("data\\new.bin").c_str(), "w");
    ASSERT_GT(f, 0);
    FileClose(f);
    EXPECT_TRUE(tree.exists("data/new.bin"));
    f = FileOpen(a.c_str(), "rb");
    ASSERT_GT(f, 0);
    EXPECT_EQ(FileWrite(f, "z", 1, 1), 0u);
    EXPECT_EQ(FileRead(f, buf, 2, 2), 4u);
    FileClose(f);

    EXPECT_EQ(FileOpen(nullptr, "rb"), -1);
    EXPECT_EQ(FileOpen("", "rb"), -1);
    EXPECT_EQ(FileOpen(a.c_str(), nullptr), -1);
    FileClose(-1);  // ignored
    FileClose(0);
    // On an invalid handle both calls answer 0, so the result alone does not tell a failed call
    // from an empty file.
    EXPECT_EQ(FileSize(-1), 0u);
    EXPECT_EQ(FileRead(-1, buf, 1, 1), 0u);
}

TEST_F(FileHelpers, FoldersAreMadeAndRemoved) {
    // A relative path of three levels without a trailing backslash (the current folder is bin\).
    ASSERT_TRUE(MakeDirs("one\\two\\three"));
    EXPECT_TRUE(tree.exists("bin/one/two/three"));
    EXPECT_TRUE(IsFolder("one\\two"));
    EXPECT_TRUE(MakeDirs("one\\two\\three\\"));  // exists already
    tree.writeFile("bin/one/two/f.txt", "x");
    EXPECT_FALSE(IsFolder("one\\two\\f.txt"));
    EXPECT_FALSE(IsFolder("one\\nothing"));
    EXPECT_EQ(AccessPath("one\\two\\f.txt", 0), 0);
    EXPECT_EQ(AccessPath("one\\two\\none.txt", 0), -1);
    EXPECT_FALSE(MakeDirs(std::string(1020, 'a').c_str()));

    // GBK folder names (a trail byte 0x5C inside a character is no separator).
    const std::string gbk = std::string("数据\\") + "\x81\x5C" + "\\x";
    // Three levels: the first name, the single character 81 5C, and x. A byte-wise split at 5C
    // would leave a folder name ending in a lone lead byte.
    ASSERT_TRUE(MakeDirs(gbk.c_str()));
    EXPECT_TRUE(IsFolder(gbk.c_str()));

    // The folder still holds f.txt and the nested folders, so removal has to be recursive. The
    // second call fails because nothing is left to remove.
    EXPECT_TRUE(RemoveDirTree("one"));
    EXPECT_FALSE(tree.exists("bin/one"));
    EXPECT_FALSE(RemoveDirTree("one"));
    // An empty path, a bare backslash and a drive root are refused, because a recursive delete
    // starting there would take in far more than one folder.
    EXPECT_FALSE(RemoveDirTree(""));
    EXPECT_FALSE(RemoveDirTree("\\"));
    EXPECT_FALSE(RemoveDirTree("C:\\"));
}

TEST(StringHelpers, BuffersAndTrims) {
    char buf[4];
    // The size includes the terminator, so a 4-byte buffer takes 3 characters and the result is
    // the length copied.
    EXPECT_EQ(AnsiStringToBuf("abcdef", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(AnsiStringToBuf("abcdef", buf, 0), 0);
    EXPECT_EQ(AnsiStringToBuf("期货", buf, sizeof buf), 2);  // never half a character
    EXPECT_STREQ(AnsiStringToStaticBuf(std::string(600, 'q')), std::string(511, 'q').c_str());

    // Byte 7F is trimmed like a blank, while B0 A1 must stay: as signed chars both bytes are
    // negative, so a signed comparison with the space would strip them.
    struct Trim {
        const char* in;
        const char* left;
        const char* right;
        const char* both;
    } trims[] = {
        {"  a b\t", "a b\t", "  a b", "a b"},
        {" \t \r\n", "", "", ""},
        {"", "", "", ""},
        {"\x7F" "x" "\x7F", "x\x7F", "\x7Fx", "x"},
        {" \xB0\xA1 ", "\xB0\xA1 ", " \xB0\xA1", "\xB0\xA1"},
    };
    for (const auto& t : trims) {
        std::string l = t.in, r = t.in, b = t.in;
        // The trims edit the characters in place and cannot change the std::string's own size, so
        // the results are compared as C strings.
        TrimLeft(l.data());
        TrimRight(r.data());
        TrimBlanks(b.data());
        EXPECT_STREQ(l.c_str(), t.left);
        EXPECT_STREQ(r.c_str(), t.right);
        EXPECT_STREQ(b.c_str(), t.both);
    }

    // Each ampersand is doubled without regard to its neighbours, so an existing pair becomes
    // four. Escaping the same text twice would therefore double it again.
    std::string caption = "A&B&&C";
    EscapeAmpersands(caption);
    EXPECT_EQ(caption, "A&&B&&&&C");
}

TEST(StringHelpers, CalcAxisStep) {
    // The step starts as range / count and moves by powers of ten towards the unit: 1000 / 5 = 200
    // goes down to 20 and then 2, while 1 / 4 = 0.25 is below one unit and goes up to 2.5.
    struct Case {
        double count, range, unit, want;
    } cases[] = {
        {5, 1000, 1, 2},        // 200 and 20 are above 5 units
        {10, 0.5, 0.01, 0.05},  // exactly 5 units is accepted
        {4, 1, 1, 2.5},
        {0.05, 100, 1, 1},  // refused inputs give the unit
        {5, 0.05, 1, 1},
        {5, 100, 0.00001, 0.00001},
        {5, 2e15, 1, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(CalcAxisStep(c.count, c.range, c.unit), c.want, 1e-9) << c.range;
    // NaN makes ordinary range comparisons false, so it needs its own case; it is refused like the
    // other bad inputs and gives the unit.
    EXPECT_EQ(CalcAxisStep(5, NAN, 1), 1);
}

PACKED_DATETIME D(int y, int m, int d, int h = 0, int mi = 0) { return PACKED_DATETIME::Make(y, m, d, h, mi); }

TEST(DateHelpers, WeeksMonthsQuarters) {
    EXPECT_EQ(PackedDayOfWeek(D(2024, 1, 1)), 1);
    // The time of day is carried over and a Saturday maps to itself. 26 February 2024 is a Monday,
    // so five days on, past the 29th, comes 2 March.
    struct Sat {
        PACKED_DATETIME in, want;
    } sats[] = {
        {D(2024, 1, 1, 9, 30), D(2024, 1, 6, 9, 30)},
        {D(2024, 1, 6), D(2024, 1, 6)},
        {D(2024, 2, 26), D(2024, 3, 2)},    // across a leap February
        {D(2023, 12, 31), D(2024, 1, 6)},   // a Sunday starts the week
        {D(2023, 12, 29), D(2023, 12, 30)},
    };
    for (const auto& s : sats) EXPECT_EQ(SaturdayOfWeek(s.in).Value(), s.want.Value()) << s.in.Value();

    EXPECT_TRUE(IsSameWeek(D(2024, 1, 7), D(2024, 1, 13)));   // Sunday and the following Saturday
    EXPECT_FALSE(IsSameWeek(D(2024, 1, 13), D(2024, 1, 14)));  // Saturday and the following Sunday
    EXPECT_TRUE(IsSameWeek(D(2023, 12, 31), D(2024, 1, 5)));
    EXPECT_TRUE(IsSameMonth(D(2024, 2, 1), D(2024, 2, 29, 23, 59)));
    // The year counts as well as the month or quarter number, so February 2024 and February 2023
    // differ.
    EXPECT_FALSE(IsSameMonth(D(2024, 2, 1), D(2023, 2, 1)));
    EXPECT_FALSE(IsSameQuarter(D(2024, 3, 31), D(2024, 4, 1)));
    EXPECT_TRUE(IsSameQuarter(D(2024, 1, 1), D(2024, 3, 31)));
    EXPECT_FALSE(IsSameQuarter(D(2023, 12, 1), D(2024, 12, 1)));

    EXPECT_EQ(ComparePackedDate(D(2024, 5, 5, 23, 59), D(2024, 5, 5, 0, 0)), 0);
    EXPECT_EQ(ComparePackedDate(D(2024, 5, 6), D(2024, 5, 5, 23, 59)), 1);
    EXPECT_EQ(ComparePackedDate(D(2023, 12, 31), D(2024, 1, 1)), -1);
    EXPECT_EQ(CompareUnsigned(1, 2), -1);
    // Taking the sign of a 32-bit difference would fail here: 0xFFFFFFFF - 2 read as signed is -3,
    // although the first value is larger.
    EXPECT_EQ(CompareUnsigned(0xFFFFFFFFu, 2), 1);
    EXPECT_EQ(CompareUnsigned(7, 7), 0);
}

TEST(DateHelpers, IsTickElapsedAcrossTheWrap) {
    // The elapsed time is now - start modulo 2^32: 0x10 - 0xFFFFFF00 = 0x110 = 272, which reaches
    // 256 but not 273. Reaching the interval exactly is enough, as 356 - 100 = 256 shows.
    struct Case {
        uint32_t start, now, interval;
        bool want;
    } cases[] = {
        {0xFFFFFF00u, 0x10u, 256, true},  // 272 ticks across the wrap
        {0xFFFFFF00u, 0x10u, 273, false},
        {0xFFFFFFFFu, 0u, 1, true},
        {100, 355, 256, false},
        {100, 356, 256, true},
        {5, 5, 0, true},
        {0x10u, 0xFFFFFF00u, 256, true},  // a start in the future reads as a long time ago
    };
    for (const auto& c : cases) EXPECT_EQ(IsTickElapsed(c.start, c.now, c.interval), c.want) << c.start << " " << c.now;
}

}  // namespace
