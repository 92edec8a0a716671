/*
 * Checks the MD5, AES and saved-text code against published vectors, digests from the openssl tool
 * and round trips. FromHex and ToHexLower turn the vector tables into bytes and results back into
 * text, so a mismatch prints readably. The block cipher is checked first by single blocks, then by
 * buffers, and the saved-text cases build on both it and the swapped-digit hex. Those cases share
 * one key setting that outlives a test, so a case that changes it must put the default back with
 * SetSavedTextKey(nullptr).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "public/aes.h"
#include "public/md5.h"
#include "public/savedtext.h"

namespace {

// Reads two digits at a time, high nibble first, so "69" gives 0x69. The bound i + 1 < size drops
// an odd last digit and also handles the empty string without size_t wrapping. std::stoi throws
// when it finds no digit to read, as in "zz".
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// High nibble first, the opposite of the saved form's digit order. The case matters because
// results are compared with the tables as strings.
std::string ToHexLower(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// ---- MD5 --------------------------------------------------------------------------------------

struct Md5Vector {
    // Measured with strlen, so a message with a zero byte inside would be cut short.
    const char* message;
    const char* digest;
};
// The test suite of RFC 1321, appendix A.5.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, Rfc1321SuiteWholeAndInPieces) {
    for (const auto& v : kRfc1321) {
        const size_t len = std::strlen(v.message);
        // Piece 0 means one update with the whole message. The sizes around the 64-byte block
        // split just the 80-byte message: 63+17, 64+16 and 65+15. The others are shorter than 63
        // bytes and are split by piece 1 alone.
        for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65)}) {
            MD5_CTX ctx;
            MD5Init(&ctx);
            if (piece == 0) {
                MD5Update(&ctx, v.message, len);
            } else {
                // The empty message makes no pass here, so its digest comes from the zero-length
                // update and the final step.
                for (size_t off = 0; off < len; off += piece)
                    MD5Update(&ctx, v.message + off, std::min(piece, len - off));
            }
            // An update of zero bytes must leave the running state as it was, even with a partly
            // filled block.
            MD5Update(&ctx, "", 0);
            MD5Final(&ctx);
            EXPECT_EQ(ToHexLower(ctx.digest, 16), v.digest) << '"' << v.message << "\" pieces " << piece;
        }
    }
}

// Padding adds one marker byte and an 8-byte length: 55+9 is exactly 64, while 56+9 is 65 and
// spills over. A 64-byte message gets a second block of padding alone, and 120+9 is 129, which
// takes three blocks.
TEST(MD5, PaddingAtBlockBoundaries) {
    // 55 bytes fit the length into the first block; 56 and 64 need a second one. The digests
    // come from the openssl command line tool over runs of 'a'.
    struct Case {
        size_t n;
        const char* digest;
    } cases[] = {{55, "ef1772b6dff9a122358552954ad0df65"},
                 {56, "3b0c8ac703f828b04c6c197006d17218"},
                 {64, "014842d480b571495a4a0363793f7367"},
                 {120, "5f61c0ccad4cac44c75ff505e1f1e537"}};
    for (const auto& c : cases) {
        const std::string msg(c.n, 'a');
        uint8_t d[16];
        MD5Digest(msg.data(), msg.size(), d);
        EXPECT_EQ(ToHexLower(d, 16), c.digest) << c.n;
    }
}

TEST(MD5, HexIsUpperCase) {
    EXPECT_EQ(MD5HexUpper("abc", 3), "900150983CD24FB0D6963F7D28E17F72");
    const std::string h = MD5HexUpper("message digest", 14);
    EXPECT_EQ(h, "F96B697D7CB7938D525A2F31AAF161D0");
    EXPECT_EQ(h.find_first_of("abcdef"), std::string::npos);
    // A GBK text (as the program holds it), digest from the openssl tool over the same bytes.
    const char* gbk = "期货2024";
    // The digest covers the literal's bytes as compiled, so converting this source to another
    // encoding changes the result.
    EXPECT_EQ(MD5HexUpper(gbk, std::strlen(gbk)), "5D247E7F39C9E2918E5879B4ED10F1B7");
}

// ---- AES --------------------------------------------------------------------------------------

struct AesVector {
    // Selects the key size: 0 takes 16 key bytes, 1 takes 24 and 2 takes 32.
    int type;
    const char* key;
    const char* cipher;
};
// FIPS-197 appendix C: plaintext 00112233445566778899aabbccddeeff under keys 000102...
const AesVector kFips197[] = {
    {0, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {1, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {2, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};
const char* kFipsPlain = "00112233445566778899aabbccddeeff";

TEST(AES, Fips197AppendixC) {
    for (const auto& v : kFips197) {
        const auto key = FromHex(v.key);
        // The constructor gets no key length, so the buffer must hold as many bytes as the type
        // calls for.
        AES aes(v.type, reinterpret_cast<const char*>(key.data()));
        // The key length in 32-bit words: 4, 6 and 8 for the three types.
        EXPECT_EQ(aes.KeyWords() * 4, static_cast<int>(key.size()));
        const auto plain = FromHex(kFipsPlain);
        uint8_t out[16], back[16];
        aes.EncryptBlock(plain.data(), out);
        EXPECT_EQ(ToHexLower(out, 16), v.cipher) << "type " << v.type;
        aes.DecryptBlock(out, back);
        EXPECT_EQ(ToHexLower(back, 16), kFipsPlain) << "type " << v.type;
    }
}

TEST(AES, TypesAboveTwoAreAes256) {
    const auto key = FromHex(kFips197[2].key);
    // A negative type ends up as AES-256 too, so 32 key bytes must be supplied for these values as
    // well.
    for (int type : {2, 3, 7, -1}) {
        AES aes(type, reinterpret_cast<const char*>(key.data()));
        EXPECT_EQ(aes.Rounds(), 14) << type;
        uint8_t out[16];
        // The temporary vector lives until the end of the full expression, so its data pointer
        // stays valid during the call.
        aes.EncryptBlock(FromHex(kFipsPlain).data(), out);
        EXPECT_EQ(ToHexLower(out, 16), kFips197[2].cipher) << type;
    }
}

TEST(AES, BuffersRoundUpToWholeBlocksAndMayOverlap) {
    const auto key = FromHex(kFips197[2].key);
    AES aes(2, reinterpret_cast<const char*>(key.data()));
    struct Case {
        int length;
        // Bytes written: the length rounded up to a multiple of 16, so 20 gives 32, and zero or
        // less gives none. Both buffers need room for the rounded size, not just for the length.
        int touched;
    } cases[] = {{0, 0}, {-5, 0}, {1, 16}, {16, 16}, {20, 32}, {32, 32}};
    for (const auto& c : cases) {
        // 48 bytes leave at least one block beyond the largest case, and the 0xEE filler shows a
        // write past the expected end.
        std::vector<uint8_t> in(48), out(48, 0xEE);
        // The cast wraps values above 255, but 7 is odd, so the 48 bytes still differ and swapped
        // or repeated blocks would show.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
        aes.EncryptBuffer(in.data(), out.data(), c.length);
        for (int i = c.touched; i < 48; ++i) ASSERT_EQ(out[i], 0xEE) << c.length;
        for (int b = 0; b < c.touched; b += 16) {
            uint8_t one[16];
            // Comparing with separately encrypted blocks pins down that blocks are independent,
            // with no chaining between them.
            aes.EncryptBlock(in.data() + b, one);
            EXPECT_EQ(0, std::memcmp(one, out.data() + b, 16)) << c.length;
        }
        // In place gives the same bytes, and decryption in place restores the input.
        std::vector<uint8_t> same = in;
        aes.EncryptBuffer(same.data(), same.data(), c.length);
        EXPECT_EQ(0, std::memcmp(same.data(), out.data(), c.touched)) << c.length;
        aes.DecryptBuffer(same.data(), same.data(), c.length);
        // Compares the whole 48 bytes, so the untouched tail is checked too. With length 20 both
        // calls process 32 bytes, which is why the same length undoes the encryption.
        EXPECT_EQ(same, in) << c.length;
    }
}

// ---- saved form -------------------------------------------------------------------------------

TEST(SavedText, SwappedHexPutsLowNibbleFirst) {
    char out[16];
    // 'a' is 0x61 and comes out as "16".
    ToSwappedHex("abc", 3, out);
    EXPECT_STREQ(out, "162636");
    const unsigned char bytes[] = {0x3A, 0x00, 0xF0};
    // Three bytes give six digits and a NUL, so the output needs 2n + 1 characters.
    ToSwappedHex(bytes, 3, out);
    EXPECT_STREQ(out, "A3000F");
    std::strcpy(out, "keep");
    // Zero bytes write nothing, not even a terminator, so the old text stays.
    ToSwappedHex(bytes, 0, out);
    EXPECT_STREQ(out, "keep");

    unsigned char back[8];
    EXPECT_EQ(FromSwappedHex("A3000F", back, sizeof back), 3u);
    // Comparing four bytes also checks the NUL that is stored after the three decoded bytes but
    // not counted in the result.
    EXPECT_EQ(0, std::memcmp(back, "\x3A\x00\xF0", 4));
    // Only whole pairs, and never more than the output holds.
    EXPECT_EQ(FromSwappedHex("162636A", back, sizeof back), 3u);
    // Seven pairs are offered, but one of the four output bytes is kept for the NUL, so three are
    // decoded.
    EXPECT_EQ(FromSwappedHex("16263646566676", back, 4), 3u);
    EXPECT_STREQ(reinterpret_cast<char*>(back), "abc");
    back[0] = 'x';
    EXPECT_EQ(FromSwappedHex("", back, sizeof back), 0u);
    EXPECT_EQ(back[0], 'x');
}

TEST(SavedText, RoundTrips) {
    // The last entry has bytes above 0x7F, where a plain char may be negative; they must come back
    // unchanged.
    const char* passwords[] = {"", "a", "secret", "abcdefghijk" /* 11, the dialog's limit */, "\xC6\xDA\xBB\xF5"};
    for (const char* pw : passwords) {
        const std::string saved = EncryptSavedText(pw);
        // The length does not reveal the password's: 32 bytes, or two AES blocks, are encrypted
        // and written as 64 digits, even for the empty password.
        ASSERT_EQ(saved.size(), 64u) << pw;
        EXPECT_EQ(saved.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        char out[16];
        // The filler makes a missing terminator or leftover text from an earlier read show up in
        // the comparison.
        std::memset(out, 'x', sizeof out);
        DecryptSavedText(saved.c_str(), out);
        EXPECT_STREQ(out, pw);
        // The first block alone holds a password of up to 15 bytes and its NUL.
        std::memset(out, 'x', sizeof out);
        DecryptSavedText(saved.substr(0, 32).c_str(), out);
        EXPECT_STREQ(out, pw);
        // Digits past the 64th are ignored.
        std::memset(out, 'x', sizeof out);
        DecryptSavedText((saved + "FFFF").c_str(), out);
        EXPECT_STREQ(out, pw);
    }
}

TEST(SavedText, KnownAnswerFromOpenssl) {
    // `openssl enc -aes-256-ecb -nopad -K <hex of the default key>` over "Zq8#pass" and 24 zero
    // bytes gives this cipher text (ordinary hex, high nibble first).
    const auto cipher = FromHex("7005096a9d25d783917a339428199e3508baaaa97488eb925fb0cf4ceb202701");
    std::string swapped;
    for (uint8_t b : cipher) {
        // The tool prints the high nibble first, so the digits trade places: 0x70 becomes "07".
        swapped += "0123456789ABCDEF"[b & 15];
        swapped += "0123456789ABCDEF"[b >> 4];
    }
    // A null key selects the default, so the answer does not depend on which tests ran before.
    ASSERT_TRUE(SetSavedTextKey(nullptr));
    EXPECT_EQ(EncryptSavedText("Zq8#pass"), swapped);
    EXPECT_EQ(EncryptSavedText("Zq8#pass", DefaultSavedTextKey()), swapped);
    char out[16];
    DecryptSavedText(swapped.c_str(), out);
    EXPECT_STREQ(out, "Zq8#pass");
}

TEST(SavedText, KeyIsASetting) {
    // Exactly 32 printable characters, the length a key must have.
    const std::string other = "0123456789abcdefghijklmnopqrstuv";
    const std::string underDefault = EncryptSavedText("pw");
    EXPECT_FALSE(SetSavedTextKey("too short"));
    EXPECT_FALSE(SetSavedTextKey("0123456789abcdefghijklmnopqrstuvw"));    // 33
    // 31 valid characters plus the control character make 32, so it is refused for its content and
    // not its length.
    EXPECT_FALSE(SetSavedTextKey("0123456789abcdefghijklmnopqrstu\x01"));  // not printable
    // A refused key leaves the one in force untouched.
    EXPECT_EQ(GetSavedTextKey(), DefaultSavedTextKey());
    ASSERT_TRUE(SetSavedTextKey(other.c_str()));
    const std::string underOther = EncryptSavedText("pw");
    EXPECT_NE(underOther, underDefault);
    char out[16];
    DecryptSavedText(underOther.c_str(), out);
    EXPECT_STREQ(out, "pw");
    // Texts saved under the default still read with the default passed explicitly.
    char out2[16];
    ASSERT_TRUE(DecryptSavedTextN(underDefault.c_str(), out2, sizeof out2, DefaultSavedTextKey()));
    EXPECT_STREQ(out2, "pw");
    ASSERT_TRUE(SetSavedTextKey(nullptr));
    EXPECT_EQ(GetSavedTextKey(), DefaultSavedTextKey());
    // An unusable explicit key yields an empty string instead of falling back to the current key.
    EXPECT_EQ(EncryptSavedText("pw", "bad key"), "");
}

TEST(SavedText, BoundsAndEmptyInput) {
    char out[16] = "unchanged";
    DecryptSavedText("", out);
    EXPECT_STREQ(out, "unchanged");
    DecryptSavedText(nullptr, out);
    EXPECT_STREQ(out, "unchanged");
    // A 32-byte secret fills the buffer without a NUL and still reads back whole.
    const std::string full(32, 'p');
    // With no zero padding left in the plaintext, the reader itself has to supply the terminator.
    const std::string saved = EncryptSavedText(full.c_str());
    ASSERT_EQ(saved.size(), 64u);
    char big[64];
    ASSERT_TRUE(DecryptSavedTextN(saved.c_str(), big, sizeof big));
    EXPECT_EQ(std::string(big), full);
    // The fixed-size reader stops at 15 characters; a small buffer is never overrun.
    char fixed[17];
    std::memset(fixed, 'z', sizeof fixed);
    DecryptSavedText(saved.c_str(), fixed);
    EXPECT_EQ(std::string(fixed), std::string(15, 'p'));
    // The terminator lands at index 15, so index 16 lies just past the 16 bytes the reader may
    // write.
    EXPECT_EQ(fixed[16], 'z');
    char tiny[4];
    ASSERT_TRUE(DecryptSavedTextN(saved.c_str(), tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "ppp");
    // One byte over the 32 is refused with an empty result, not cut to fit.
    EXPECT_EQ(EncryptSavedText(std::string(33, 'p').c_str()), "");
    // Garbage reads back as some text, never more than the buffer.
    char g[16];
    DecryptSavedText("zz!!", g);
    EXPECT_LT(std::strlen(g), 16u);
}

}  // namespace
