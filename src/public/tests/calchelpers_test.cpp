#include "public/calchelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Items = std::vector<std::string>;

// Two-byte characters whose trail byte is a character the scans look for.
const std::string kBackslashTrail = "\x81\x5C";  // trail byte '\'
const std::string kBarTrail = "\x81\x7C";        // trail byte '|'
const std::string kUpperATrail = "\x81\x41";     // trail byte 'A'
const std::string kCommaLike = "\xA3\xAC";       // the full-width comma, no ASCII byte in it

TEST(SplitString, Table) {
    struct Case {
        std::string text, seps;
        Items want;
        bool ok;
    } cases[] = {
        {"a, 'b,c' ,,d", ", ", {"a", "b,c", "d"}, true},
        {"x 'y", ", ", {"x", "y"}, false},
        {"it\\'s", ",", {"it's"}, true},
        {"", ",", {}, true},
        {",,,", ",", {}, true},
        {"1,2,3", "", {"1,2,3"}, true},
        {"a b ", ",", {"a b "}, true},  // blanks kept
        {"\"a'b\",c", ",", {"a'b", "c"}, true},
        {"'a\\'b',c", ",", {"a'b", "c"}, true},
        {"'a\\\"b'", ",", {"a\\\"b"}, true},  // inside ' only \' is an escape
        {"\"x\"\"y\",z", ",", {"xy", "z"}, true},
        // Two-byte characters whose trail byte is a separator, a backslash or a letter.
        {"A" + kBarTrail + "|B", "|", {"A" + kBarTrail, "B"}, true},
        {kBackslashTrail + "'x'", ",", {kBackslashTrail + "x"}, true},
        {"IF" + kUpperATrail + "A,cu", ",A", {"IF" + kUpperATrail, "cu"}, true},
        {"期货,期权", ",", {"期货", "期权"}, true},
        {"a" + kCommaLike + "b", ",", {"a" + kCommaLike + "b"}, true},
    };
    for (const auto& c : cases) {
        Items out{"stale"};
        EXPECT_EQ(calc::SplitString(c.text.c_str(), c.seps.c_str(), out), c.ok) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(ReplaceAll, Table) {
    struct Case {
        std::string src, find, repl, want;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "bc", "", "aa"},
        {"abc", "x", "y", "abc"},
        {"登陆成功，请登陆", "登陆", "登录", "登录成功，请登录"},
        {kUpperATrail + "A", "A", "B", kUpperATrail + "B"},  // the trail byte 'A' stays
        {"x" + kBackslashTrail + "\\", "\\", "/", "x" + kBackslashTrail + "/"},
        {"a|" + kBarTrail + "|", "|", ";", "a;" + kBarTrail + ";"},
        {"\x7F" "A", "A", "B", "\x7F" "A"},  // 0x7F also starts a pair
        {"abc", "", "z", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(calc::ReplaceAll(c.src, c.find, c.repl), c.want) << c.src;
}

TEST(ReplaceAll, InBuffer) {
    char buf[12] = "a-b-c";
    int len = -1;
    EXPECT_FALSE(calc::ReplaceAllInBuffer(buf, 4, sizeof buf, &len, "-", "+"));  // wrong length
    EXPECT_EQ(len, -1);
    EXPECT_TRUE(calc::ReplaceAllInBuffer(buf, 5, sizeof buf, &len, "-", "+"));
    EXPECT_STREQ(buf, "a+b+c");
    EXPECT_EQ(len, 5);
    EXPECT_FALSE(calc::ReplaceAllInBuffer(buf, 5, sizeof buf, &len, "x", "y"));  // unchanged
    EXPECT_STREQ(buf, "a+b+c");
    EXPECT_TRUE(calc::ReplaceAllInBuffer(buf, 5, sizeof buf, &len, "+", "+++"));  // 9 and the NUL fit 12
    EXPECT_EQ(len, 9);
    EXPECT_FALSE(calc::ReplaceAllInBuffer(buf, 9, sizeof buf, &len, "+", "++"));  // 15 does not fit
    EXPECT_EQ(len, 15);
    EXPECT_STREQ(buf, "a+++b+++c");
    char full[4] = {'a', 'b', 'c', 'd'};  // no NUL inside the capacity
    EXPECT_FALSE(calc::ReplaceAllInBuffer(full, 4, sizeof full, nullptr, "a", "b"));
}

TEST(ReplaceAll, InBufferSameResultStaysFalse) {
    // A replacement equal to the search text leaves the text as it was.
    char buf[8] = "ab";
    EXPECT_FALSE(calc::ReplaceAllInBuffer(buf, 2, sizeof buf, nullptr, "a", "a"));
}

TEST(WildcardMatch, Table) {
    struct Case {
        std::string text, pattern;
        bool want;
    } cases[] = {
        {"TF1503", "TF??03", true},
        {"TF1503", "TF??04", false},
        {"abc", "a*", true},
        {"", "*", true},
        {"", "?", false},
        {"", "", true},
        {"a", "", false},
        {"b", "[^a]", true},
        {"a", "[^a]", false},
        {"A", "[a-c]", false},
        {"b", "[c-a]", true},  // ranges in either order
        {"-", "[a-]", false},  // "a-]" is a range from a to ], the set never closes
        {"x*", "x\\*", true},
        {"xy", "x\\*", false},
        {"a\\", "a\\", true},  // a last backslash is an ordinary byte
        {"abcd", "a**d", true},
        {"abcd", "a*c", false},
        {"abc", "*c*", true},
        {"ab", "a*?", true},
        {"a", "a*?", false},
        {"]", "[\\]]", true},
        {"cu1709", "cu[0-9][0-9]0?", true},
        {"IF1506", "IF*", true},
        // Two-byte characters: ? takes a whole character, and a pattern letter never matches a
        // trail byte.
        {"期货", "??", true},
        {"期货", "???", false},
        {"期货A", "期*A", true},
        {kUpperATrail, "?A", false},
        {kUpperATrail, "*A", false},
        {kUpperATrail + "A", "*A", true},
        {kUpperATrail, "[" + kUpperATrail + "]", true},
        {kUpperATrail, "[A]", false},
        {"x" + kBackslashTrail, "x?", true},
    };
    for (const auto& c : cases) EXPECT_EQ(calc::WildcardMatch(c.text.c_str(), c.pattern.c_str()), c.want)
                                    << c.text << " ~ " << c.pattern;
}

TEST(WildcardMatch, IgnoreCaseFoldsAsciiOnly) {
    struct Case {
        std::string text, pattern;
        bool want;
    } cases[] = {
        {"IF1506", "if*", true},
        {"B", "[a-c]", true},
        {"b", "[A-C]", true},
        {"A", "[\\a]", false},  // an escaped set member compares exactly
        {"A", "\\a", true},
        {"\x81\x61", "\x81\x41", false},  // trail bytes are never folded
    };
    for (const auto& c : cases)
        EXPECT_EQ(calc::WildcardMatchN(c.pattern.data(), c.pattern.size(), c.text.data(), c.text.size(), true), c.want)
            << c.text << " ~ " << c.pattern;
    // Lengths are honoured: only the given bytes take part.
    EXPECT_TRUE(calc::WildcardMatchN("ab*", 2, "abc", 2, false));
}

TEST(CalcHelpers, SmallOperations) {
    EXPECT_EQ(calc::ValueOrZero(static_cast<int32_t>(0x80000000u)), 0);
    for (int32_t v : {-1, 0, 0x7FFFFFFF, 12345}) EXPECT_EQ(calc::ValueOrZero(v), v);

    std::string out = "stale";
    EXPECT_TRUE(calc::GetLeadingLetters("IF1506", out));
    EXPECT_EQ(out, "IF");
    EXPECT_TRUE(calc::GetLeadingLetters("1506", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(calc::GetLeadingLetters("", out));

    struct Z {
        const char* in;
        const char* want;
    } zeros[] = {{"12.500", "12.5"}, {"3.000", "3"}, {"-0.000", "0"}, {"100", "100"}, {"5.00", "5"},
                 {"0.10", "0.1"},    {".00", "."},  {"-0.00", "0"},  {"1.230", "1.23"}, {"10", "10"}};
    for (const auto& z : zeros) EXPECT_EQ(calc::TrimZeros(z.in), z.want) << z.in;

    EXPECT_EQ(calc::MD5Hex("abc", 3), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(calc::MD5Hex("", 0), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(CalcHelpers, ClipString) {
    struct Case {
        std::string text;
        int limit, count;
        bool right;
        std::string want;
    } cases[] = {
        {"abcdefghijklmnop", 15, 12, true, "efghijklmnop"},
        {"abcdefghijklmno", 15, 12, true, "abcdefghijklmno"},
        {"abcdefghijklmnop", 15, 4, false, "abcd"},
        // Cuts move to character boundaries: "aaa" + 7 two-byte characters (17 bytes).
        {"aaa" + "中国中国中国中"s, 15, 12, true, "国中国中国中"},
        {"a" + "中国中国中国中国"s, 15, 12, true, "中国中国中国"},
        {"a" + "中国中国中国中国"s, 15, 4, false, "a中"},
    };
    for (const auto& c : cases) EXPECT_EQ(calc::ClipString(c.text, c.limit, c.count, c.right), c.want) << c.text;
}

}  // namespace
