/*
 * Checks the C runtime calls that the platform layer supplies: stream text mode, file and folder
 * calls, string and number helpers, the random generator and the clock. The file tests build a
 * temporary install tree, act on it through DOS paths relative to its bin folder, and then look at
 * the host files directly, so both sides of the translation are seen. The string and generator
 * tests need no tree. The time test changes the process-wide zone and clock and puts them back at
 * its end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/test_clock.h"
#include "plat/test_files.h"
#include "win/crt.h"

using namespace win;

namespace {

TEST(Crt, TextModeTranslatesLineEndsBothWays) {
    auto tree = plat::test::makeInstallTree();
    FILE* f = dos_fopen("..\\USER\\notice.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("line1\nline2\n\nend", f);
    std::fclose(f);
    EXPECT_EQ(tree.readFile("user/notice.txt"), "line1\r\nline2\r\n\r\nend");

    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Long enough that CR and LF of one pair land in different reads of the stream.
    std::string longCrlf;
    // 3000 copies of four bytes make 12000 raw bytes, and reading them as text must give 9000.
    for (int i = 0; i < 3000; ++i) longCrlf += "ab\r\n";
    std::string longLf;
    for (int i = 0; i < 3000; ++i) longLf += "ab\n";
    // Only a CR directly before an LF is dropped, so in CR CR LF the first CR stays and a lone CR
    // is left as it is.
    const Case cases[] = {
        {"CRLF", "a\r\nb\r\n", "a\nb\n"},
        {"LF stays", "a\nb", "a\nb"},
        {"lone CR stays", "a\rb\r", "a\rb\r"},
        {"CR CR LF", "a\r\r\n", "a\r\n"},
        {"long", longCrlf, longLf},
        {"GBK untouched", "\xD7\xD6\r\n", "\xD7\xD6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.writeFile("user/rtmsg.txt", c.bytes);
        FILE* r = dos_fopen("..\\user\\RTMSG.TXT", "r");
        ASSERT_NE(r, nullptr);
        std::string got;
        // Smaller than the long case on purpose: its 9000 characters take twelve reads, so
        // translation state must carry over from one fread to the next.
        char buf[777];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, r)) > 0) got.append(buf, n);
        std::fclose(r);
        EXPECT_EQ(got, c.text);
        // Binary mode passes the bytes through.
        FILE* b = dos_fopen("..\\user\\rtmsg.txt", "rb");
        ASSERT_NE(b, nullptr);
        got.clear();
        while ((n = std::fread(buf, 1, sizeof buf, b)) > 0) got.append(buf, n);
        std::fclose(b);
        EXPECT_EQ(got, c.bytes);
    }
    // fgets on a CRLF file gives lines without the CR.
    tree.writeFile("user/s.csv", "x,1\r\ny,2\r\n");
    FILE* r = dos_fopen("..\\user\\s.csv", "rt");
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "x,1\n");
    std::fclose(r);
    // Append mode translates too: the new LF becomes CR LF and the bytes already there stay as
    // they were.
    f = dos_fopen("..\\user\\s.csv", "a");
    std::fputs("z,3\n", f);
    std::fclose(f);
    EXPECT_EQ(tree.readFile("user/s.csv"), "x,1\r\ny,2\r\nz,3\r\n");
    EXPECT_EQ(dos_fopen("..\\user\\missing.txt", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dos_fopen("..\\nofolder\\x.txt", "w"), nullptr);
}

// The steps build on each other: the folder made here receives the renamed file, and it can be
// removed only after both files in it are gone.
TEST(Crt, FilesAndFolders) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/Trading.ini", "x");
    EXPECT_EQ(_access("..\\cfg\\TRADING.INI", 0), 0);
    EXPECT_EQ(_access("..\\cfg\\TRADING.INI", 6), 0);
    EXPECT_EQ(_access("..\\cfg\\none.ini", 0), -1);
    EXPECT_EQ(_mkdir("..\\user\\Acct"), 0);
    EXPECT_EQ(_mkdir("..\\user\\acct"), -1);
    EXPECT_EQ(errno, EEXIST);
    // The target folder is spelled ACCT but exists as Acct, so the file must land in the existing
    // one.
    EXPECT_EQ(dos_rename("..\\cfg\\trading.ini", "..\\user\\ACCT\\t.ini"), 0);
    EXPECT_TRUE(tree.exists("user/Acct/t.ini"));
    tree.writeFile("user/Acct/u.ini", "y");
    EXPECT_EQ(dos_rename("..\\user\\acct\\t.ini", "..\\user\\acct\\U.INI"), -1);  // target exists
    EXPECT_EQ(_rmdir("..\\user\\acct"), -1);
    EXPECT_EQ(dos_remove("..\\user\\acct\\t.ini"), 0);
    EXPECT_EQ(_unlink("..\\user\\acct\\u.ini"), 0);
    EXPECT_EQ(_rmdir("..\\user\\acct"), 0);
    EXPECT_FALSE(tree.exists("user/Acct"));
}

TEST(Crt, StringsAndNumbers) {
    EXPECT_EQ(_stricmp("CU2501", "cu2501"), 0);
    EXPECT_NE(_stricmp("\x8A\x41", "\x8A\x61"), 0);  // different characters, trail bytes 'A'/'a'
    EXPECT_EQ(_strnicmp("SHFE.x", "shfe.y", 5), 0);
    // The literal is split before c because a hex escape takes in all hex digits that follow it,
    // and \x61c would be read as a single value.
    char s[] = "ab\x8A\x61" "c";
    EXPECT_STREQ(_strupr(s), "AB\x8A\x61" "C");
    EXPECT_STREQ(_strlwr(s), "ab\x8A\x61" "c");
    char buf[40];
    struct Case {
        int v;
        int radix;
        const char* out;
    };
    // Only radix 10 gives a minus sign; in radix 16 the value -1 is written as its unsigned 32-bit
    // pattern, ffffffff.
    const Case cases[] = {{0, 10, "0"}, {-123, 10, "-123"}, {255, 16, "ff"}, {-1, 16, "ffffffff"}, {5, 2, "101"}};
    for (const auto& c : cases) EXPECT_STREQ(_itoa(c.v, buf, c.radix), c.out);
    EXPECT_STREQ(_ltoa(-2147483647 - 1, buf, 10), "-2147483648");

    struct Split {
        const char* path;
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
    };
    // The extension starts at the last dot of the file name, so a.b.ini splits into a.b and .ini,
    // while the dot in dir.x belongs to the folder and gives no extension.
    const Split splits[] = {
        {"C:\\zq\\bin\\zq.exe", "C:", "\\zq\\bin\\", "zq", ".exe"},
        {"..\\cfg\\a.b.ini", "", "..\\cfg\\", "a.b", ".ini"},
        {"noext", "", "", "noext", ""},
        {"dir.x\\file", "", "dir.x\\", "file", ""},
        {"\x95\x5C" "a.txt", "", "", "\x95\x5C" "a", ".txt"},  // 0x5C is a trail byte here
    };
    for (const auto& c : splits) {
        SCOPED_TRACE(c.path);
        char d[3], di[256], f[256], e[256];
        _splitpath(c.path, d, di, f, e);
        EXPECT_STREQ(d, c.drive);
        EXPECT_STREQ(di, c.dir);
        EXPECT_STREQ(f, c.fname);
        EXPECT_STREQ(e, c.ext);
        char back[260];
        _makepath(back, d, di, f, e);
        EXPECT_STREQ(back, c.path);
    }
    char mp[260];
    // Given bare parts, _makepath adds the colon, the backslash after the folder and the dot
    // before the extension.
    _makepath(mp, "c", "\\dir", "f", "txt");
    EXPECT_STREQ(mp, "c:\\dir\\f.txt");
}

TEST(Crt, GeneratorSequence) {
    crt_srand(1);
    // s = s * 22695477 + 1, result (s >> 16) & 0x7FFF
    uint32_t s = 1;
    for (int i = 0; i < 5; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 as the generator needs. From seed 1 the first
        // state is 22695478, and shifted right by 16 it gives 346.
        s = s * 22695477u + 1u;
        EXPECT_EQ(crt_rand(), static_cast<int>((s >> 16) & 0x7FFF));
    }
    crt_srand(12345);
    int a = crt_rand();
    crt_srand(12345);
    EXPECT_EQ(crt_rand(), a);
    for (int i = 0; i < 1000; ++i) {
        int r = crt_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST(Crt, TimeFromTheClock) {
    plat::test::setTz("Asia/Shanghai");
    // 2025-01-02 03:04:05.678 UTC on the fake clock.
    plat::test::useFakeClock(1735787045678ull);
    _timeb tb;
    _ftime(&tb);
    EXPECT_EQ(tb.time, 1735787045);
    EXPECT_EQ(tb.millitm, 678);
    // The field counts minutes west of UTC, so a zone eight hours east gives -480.
    EXPECT_EQ(tb.timezone, -480);
    EXPECT_EQ(tb.dstflag, 0);
    plat::test::advanceClock(2500);
    time_t t = 0;
    // 45.678 s plus 2.5 s is 48.178 s, and the fraction is cut off, not rounded.
    EXPECT_EQ(crt_time(&t), 1735787048);
    EXPECT_EQ(t, 1735787048);
    plat::test::setTz("UTC");
    _ftime(&tb);
    EXPECT_EQ(tb.timezone, 0);
    plat::test::setTz("Asia/Shanghai");
    plat::test::restoreHostClock();
}

}  // namespace
