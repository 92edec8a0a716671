// MD5 message digest (RFC 1321) over a caller-owned context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MD5_CTX {
    uint32_t bitCount[2];  // message bits so far, low word first
    uint32_t state[4];     // chaining values A, B, C, D
    uint8_t block[64];     // partially filled input block
    uint8_t digest[16];    // written by MD5Final
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const void* data, size_t length);
void MD5Final(MD5_CTX* ctx);

// The 16-byte digest of `length` bytes.
void MD5Digest(const void* data, size_t length, uint8_t digest[16]);
// The digest as 32 upper-case hexadecimal digits, high nibble first, in digest order.
std::string MD5HexUpper(const void* data, size_t length);
