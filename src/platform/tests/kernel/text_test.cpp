/*
 * Checks the Win32 text calls and the plat helpers against a GBK code page (936), with the
 * expected bytes and UTF-16 units written out in tables. The conversion tests follow the two-call
 * pattern: a call with a null buffer gives the size, then a second call fills a buffer of that
 * size. Later tests cover the functions that walk or change GBK strings, where a trail byte may
 * equal an ASCII letter or a backslash and must not be taken for one. Failures are read through
 * GetLastError straight after the call that set it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/text_gbk.h"
#include "win/text.h"

using namespace win;

namespace {

// "字节" in GBK is D7 D6 BD DA; the euro sign is the single byte 0x80.
const char kZiJie[] = "\xD7\xD6\xBD\xDA";

// Both strings hold the same text. The sizes are passed explicitly, so no terminating NUL is
// counted in either direction.
struct RoundTrip {
    const char* name;
    std::string gbk;
    std::u16string wide;
};

TEST(Text, GbkRoundTripsThroughUtf16) {
    const RoundTrip cases[] = {
        {"ascii", "Ab1;", u"Ab1;"},
        {"chinese", kZiJie, u"\u5B57\u8282"},
        {"mixed", std::string("cu") + kZiJie + "2501", u"cu\u5B57\u82822501"},
        {"euro", "\x80", u"\u20AC"},
        {"trail byte is a backslash", "\x95\x5C", u"\u661E"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size comes back in UTF-16 units, not bytes: the "mixed" row has 10 GBK bytes (2 + 4
        // + 4) and needs 8 units.
        int need = MultiByteToWideChar(CP_ACP, 0, c.gbk.data(), static_cast<int>(c.gbk.size()), nullptr, 0);
        if (c.gbk.empty()) {
            EXPECT_EQ(need, 0);  // a zero-length input is a parameter error on Windows
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            continue;
        }
        ASSERT_EQ(need, static_cast<int>(c.wide.size()));
        std::u16string w(static_cast<size_t>(need), u'\0');
        // The query used CP_ACP and this call names 936 with strict checking. Equal results show
        // that both select the same table and that the row holds no invalid bytes.
        ASSERT_EQ(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, c.gbk.data(), static_cast<int>(c.gbk.size()),
                                      w.data(), need),
                  need);
        EXPECT_EQ(w, c.wide);
        int back = WideCharToMultiByte(CP_ACP, 0, w.data(), need, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(back, static_cast<int>(c.gbk.size()));
        std::string g(static_cast<size_t>(back), '\0');
        // Starts as TRUE so that the check below passes only if the call itself writes FALSE.
        BOOL usedDef = TRUE;
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w.data(), need, g.data(), back, nullptr, &usedDef), back);
        EXPECT_EQ(g, c.gbk);
        EXPECT_FALSE(usedDef);
    }
}

// With a length of -1 the NUL is converted and counted: two characters give 3 units, and back
// again 4 bytes plus the NUL give 5. A buffer that holds the text but not the NUL is too small, so
// the call returns 0.
TEST(Text, SizeQueryCountsTheNulWithMinusOne) {
    int need = MultiByteToWideChar(CP_ACP, 0, kZiJie, -1, nullptr, 0);
    EXPECT_EQ(need, 3);
    char16_t small[2];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kZiJie, -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char16_t w[3];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kZiJie, -1, w, 3), 3);
    EXPECT_EQ(w[2], u'\0');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr), 5);
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Text, InvalidSequences) {
    struct Case {
        const char* name;
        UINT cp;
        std::string bytes;
        // Expected result with flags 0. GBK errors become '?' and UTF-8 errors U+FFFD, one for
        // each bad byte in these rows. In D7 30 only the lead byte is replaced; the '0' survives
        // as its own character.
        std::u16string lenient;
    };
    const Case cases[] = {
        {"lone lead byte at the end", CP_ACP, "a\xD7", u"a?"},
        {"lead byte before an invalid trail", CP_ACP, "\xD7\x30", u"?0"},
        {"0xFF", CP_ACP, "\xFF", u"?"},
        {"utf8 truncated", CP_UTF8, "a\xE5\xAD", u"a\uFFFD\uFFFD"},
        {"utf8 overlong", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"utf8 surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t w[16];
        // Cleared so that an error left by the previous row can't satisfy the check.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 16), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        // The length was explicit, so no NUL is written and n alone marks the end of the text.
        int n = MultiByteToWideChar(c.cp, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 16);
        EXPECT_EQ(std::u16string(w, static_cast<size_t>(n)), c.lenient);
    }
}

TEST(Text, UnmappableCharactersUseTheDefaultChar) {
    const char16_t w[] = u"a\u0E01\U0001F600b";  // Thai ko kai is outside GBK; so is the emoji
    BOOL used = FALSE;
    char out[16];
    // The emoji is a surrogate pair but yields a single '?', so the count is 4 characters plus the
    // NUL.
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, out, sizeof out, nullptr, &used);
    EXPECT_STREQ(out, "a??b");
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(used);
    n = WideCharToMultiByte(CP_ACP, 0, w, -1, out, sizeof out, "#", &used);
    EXPECT_STREQ(out, "a##b");
    // UTF-8 refuses a default char, as on Windows.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, "#", nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, nullptr, nullptr);
    // The literal is split before "b" because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(std::string(out), "a\xE0\xB8\x81\xF0\x9F\x98\x80" "b");
}

TEST(Text, Utf8GbkHelpers) {
    EXPECT_EQ(plat::GbkToUtf8(kZiJie), "\xE5\xAD\x97\xE8\x8A\x82");
    // Starts as true, so the first check proves that a clean conversion resets the flag. In the
    // second, the three UTF-8 bytes of one Thai letter become one '?'.
    bool lossy = true;
    EXPECT_EQ(plat::Utf8ToGbk("\xE5\xAD\x97\xE8\x8A\x82", &lossy), kZiJie);
    EXPECT_FALSE(lossy);
    EXPECT_EQ(plat::Utf8ToGbk("x\xE0\xB8\x81", &lossy), "x?");
    EXPECT_TRUE(lossy);
}

TEST(Text, CaseFoldingNeverTouchesTrailBytes) {
    // 0x8A41 / 0x8A61 are two different characters whose trail bytes are 'A' and 'a'.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The "Z" and "a" row tells folding from a plain byte comparison: 0x5A is below 0x61, yet the
    // folded letters order the other way.
    const Case cases[] = {
        {"ABC", "abc", 0},
        {"\x8A\x41", "\x8A\x61", -1},
        {"x\x8A\x41y", "X\x8A\x41Y", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"Z", "a", 1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int r = gbk_stricmp(c.a, c.b);
        // Only the sign matters, so any negative result becomes -1 and any positive one 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(gbk_strnicmp("ABCx", "abcy", 3), 0);
    EXPECT_NE(gbk_strnicmp("ABCx", "abcy", 4), 0);

    // A writable array, since the case functions change the string in place. The 0x61 after 0x8A
    // must stay as it is while the letters around it change.
    char s[] = "ab\x8A\x61z\xD7\xD6q";
    CharUpperA(s);
    EXPECT_STREQ(s, "AB\x8A\x61Z\xD7\xD6Q");
    CharLowerA(s);
    EXPECT_STREQ(s, "ab\x8A\x61z\xD7\xD6q");
    // A single character may be passed in place of a pointer, and the converted one comes back the
    // same way.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
              static_cast<uintptr_t>('Q'));
}

TEST(Text, CharacterStepping) {
    // Offsets: 'a' at 0, the two-byte character at 1 and 2, 'b' at 3, the NUL at 4. Stepping from
    // 1 must therefore land on 3, and stepping back from 3 on 1.
    const char* s = "a\xD7\xD6" "b";
    EXPECT_EQ(CharNextA(s), s + 1);
    EXPECT_EQ(CharNextA(s + 1), s + 3);
    EXPECT_EQ(CharNextA(s + 4), s + 4);  // stays on the NUL
    EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
    EXPECT_EQ(CharPrevA(s, s), s);
    EXPECT_TRUE(IsDBCSLeadByte(0xD7));
    EXPECT_FALSE(IsDBCSLeadByte('a'));
    EXPECT_FALSE(IsDBCSLeadByte(0x80));
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    char buf[4];
    // The count includes the NUL, so 4 leaves room for three characters.
    lstrcpynA(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
}

}  // namespace
