/*
 * Computes MD5 digests, either piece by piece through a context or in one call. MD5Init comes
 * first; MD5Update gathers input into 64-byte blocks and lets MD5Transform fold each full one into
 * the state; MD5Final pads by way of MD5Update and writes the digest. The context has then
 * absorbed the padding, so it needs MD5Init before it can serve another message.
 */
#include "public/md5.h"

#include <cstring>

namespace {

// Needs n from 1 to 31, since a shift by 32 is undefined; the table below stays within 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Sine-derived constants and shift amounts of the four rounds.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// The row is the round, the column the step modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembles little-endian words whatever the host's byte order or the block's alignment:
        // bytes 01 02 03 04 become 0x04030201.
        x[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(block[4 * i + 2]) << 16) | (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // The factors 5, 3 and 7 share no divisor with 16, so a round uses each word once;
                // this one starts 1, 6, 11, 0.
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        // Taken before the variables rotate, as it needs the old a; the additions wrap modulo 2^32
        // by design.
        const uint32_t sum = a + f + x[k] + kT[i];
        a = d;
        d = c;
        c = b;
        b = b + Rotl(sum, kShift[round][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(MD5_CTX* ctx) {
    ctx->bitCount[0] = ctx->bitCount[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->block, 0, sizeof ctx->block);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5Update(MD5_CTX* ctx, const void* data, size_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Bytes already waiting in the block; read before the count below moves on.
    size_t offset = (ctx->bitCount[0] >> 3) & 0x3F;
    uint64_t bits = (static_cast<uint64_t>(ctx->bitCount[1]) << 32) | ctx->bitCount[0];
    bits += static_cast<uint64_t>(length) << 3;
    ctx->bitCount[0] = static_cast<uint32_t>(bits);
    ctx->bitCount[1] = static_cast<uint32_t>(bits >> 32);
    while (length > 0) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 start the next.
        size_t take = 64 - offset;
        if (take > length) take = length;
        std::memcpy(ctx->block + offset, in, take);
        offset += take;
        in += take;
        length -= take;
        if (offset == 64) {
            MD5Transform(ctx->state, ctx->block);
            offset = 0;
        }
    }
}

void MD5Final(MD5_CTX* ctx) {
    // The length is saved before padding, because MD5Update counts the padding bytes too.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(ctx->bitCount[0] >> (8 * i));
        bits[4 + i] = static_cast<uint8_t>(ctx->bitCount[1] >> (8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    const size_t r = (ctx->bitCount[0] >> 3) & 0x3F;
    // Fills up to 56 modulo 64, leaving 8 bytes for the length. At least one byte is added: r = 3
    // gives 53, r = 56 gives 64, which is all of kPadding.
    const size_t padLen = r < 56 ? 56 - r : 120 - r;
    MD5Update(ctx, kPadding, padLen);
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) ctx->digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
    }
}

void MD5Digest(const void* data, size_t length, uint8_t digest[16]) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, data, length);
    MD5Final(&ctx);
    std::memcpy(digest, ctx.digest, 16);
}

std::string MD5HexUpper(const void* data, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint8_t digest[16];
    MD5Digest(data, length, digest);
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return out;
}
