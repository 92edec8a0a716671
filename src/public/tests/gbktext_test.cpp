#include "public/gbktext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

namespace {

// Two-byte characters whose trail byte is an ASCII character that scans look for.
const std::string kGbktextBackslashTrail = "\x81\x5C";  // 乗: trail byte '\'
const std::string kGbktextBarTrail = "\x81\x7C";        // 亅: trail byte '|'
const std::string kGbktextUpperATrail = "\x81\x41";     // 丄: trail byte 'A'
const std::string kLowerATrail = "\x81\x61";     // 乤: trail byte 'a'

TEST(GbkText, CutsFallOnCharacterBoundaries) {
    const std::string text = "ab" + kGbktextBackslashTrail + "c";  // 5 bytes: a b [81 5C] c
    struct Case {
        size_t max, want;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {9, 5}};
    for (const auto& c : cases) EXPECT_EQ(GbkCutLength(text, c.max), c.want) << c.max;

    char buf[4];
    EXPECT_EQ(GbkCopyTruncated(buf, sizeof buf, text.c_str()), 2u);  // 3 bytes would split the pair
    EXPECT_STREQ(buf, "ab");
    char one[1] = {'x'};
    EXPECT_EQ(GbkCopyTruncated(one, 1, "abc"), 0u);
    EXPECT_EQ(one[0], '\0');
    // "期货" as GBK is 4 bytes; a 4-byte buffer keeps only the first character.
    EXPECT_EQ(GbkCopyTruncated(buf, sizeof buf, "期货"), 2u);
    EXPECT_EQ(std::string(buf), std::string("期货").substr(0, 2));
}

TEST(GbkText, TerminateFieldForcesNulAndDropsHalfCharacter) {
    struct Case {
        std::string raw;  // exactly the field's bytes, no NUL needed
        std::string want;
    } cases[] = {
        {"IF1506\0\0\0\0"s, "IF1506"},
        {"ABCDEFGHIJ", "ABCDEFGHI"},               // byte 9 forced to 0
        {"ABCDEFGH\x81\x41", "ABCDEFGH"},          // the forced NUL cuts a character in half
        {"ABCDEFG\x81\x41Z", "ABCDEFG\x81\x41"},   // a whole character stays
        {"\xD6\xD0\xD6\xD0\0\0\0\0\0\0"s, "\xD6\xD0\xD6\xD0"},
    };
    for (auto c : cases) {
        std::string field = c.raw;
        ASSERT_EQ(field.size(), 10u);
        EXPECT_EQ(GbkTerminateField(field.data(), field.size()), c.want.size());
        EXPECT_EQ(std::string(field.c_str()), c.want);
    }
}

TEST(GbkText, CaseFoldingSkipsTrailBytes) {
    EXPECT_EQ(GbkCompareNoCase("if1506", "IF1506"), 0);
    EXPECT_LT(GbkCompareNoCase("a", "B"), 0);
    EXPECT_GT(GbkCompareNoCase("abc", "AB"), 0);
    // Two characters that differ only in an ASCII-letter trail byte are different characters.
    EXPECT_NE(GbkCompareNoCase(kGbktextUpperATrail.c_str(), kLowerATrail.c_str()), 0);
    EXPECT_FALSE(GbkEqualsNoCase(kGbktextUpperATrail, kLowerATrail));
    EXPECT_TRUE(GbkEqualsNoCase("cu" + kGbktextUpperATrail, "CU" + kGbktextUpperATrail));
    EXPECT_EQ(GbkCompareNoCaseN("ABx", "abY", 2), 0);
    EXPECT_TRUE(StartsWithNoCase("SHFE" + kGbktextBarTrail, "shfe"));
    EXPECT_FALSE(StartsWithNoCase("x" + kGbktextBarTrail, "x\x81"));  // would end inside a character
    EXPECT_FALSE(StartsWithNoCase("ab", "abc"));

    std::string s = "ab" + kLowerATrail + "cd" + kGbktextUpperATrail;
    GbkUpperAscii(s.data());
    EXPECT_EQ(s, "AB" + kLowerATrail + "CD" + kGbktextUpperATrail);
    GbkLowerAscii(s.data());
    EXPECT_EQ(s, "ab" + kLowerATrail + "cd" + kGbktextUpperATrail);
}

TEST(GbkText, FindsOnlyAtBoundaries) {
    const std::string path = "C:\\data\\" + kGbktextBackslashTrail + "x\\" + kGbktextBackslashTrail;
    const char* p = path.c_str();
    const char* last = GbkFindLastChar(p, '\\');
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last - p, 11);  // the separator after "x", not the trail byte at the end
    EXPECT_EQ(GbkFindChar(p, '\\') - p, 2);
    const std::string trailOnly = "ab" + kGbktextBarTrail;
    EXPECT_EQ(GbkFindChar(trailOnly.c_str(), '|'), nullptr);
    const std::string cells = kGbktextBarTrail + "|x";
    EXPECT_EQ(GbkFindChar(cells.c_str(), '|') - cells.c_str(), 2);
    // "A" inside a character is not found; a real "A" behind it is.
    const std::string hay = kGbktextUpperATrail + "BAB";
    EXPECT_EQ(GbkFindText(hay.c_str(), "AB") - hay.c_str(), 3);
    EXPECT_EQ(GbkFindText("abc", "d"), nullptr);
}

TEST(GbkText, SafePathComponent) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"IF1506", true},
        {"cu1709.da2", true},
        {"期货", true},
        {kGbktextBackslashTrail + kGbktextBarTrail, true},  // whole characters, whatever their trail bytes
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {"..\\..\\x", false},
        {"../x", false},
        {"a/b", false},
        {"c:x", false},
        {"a*", false},
        {"a?", false},
        {"a\"b", false},
        {"<a>", false},
        {"a|b", false},
        {"tab\there", false},
        {"nl\n", false},
        {"half\x81", false},   // lead byte without its trail byte
        {"bad\x80x", false},   // not a GBK character
        {std::string(31, 'a'), true},
        {std::string(32, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(SafePathComponent(c.text, 31), c.ok) << '"' << c.text << '"';
}

}  // namespace
