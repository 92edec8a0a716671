// Writers of the block files of ..\cfg\Block\ for tests and benchmarks: BlockType.idx
// (4 bytes, then 37-byte types), Block<t>.idx (9-byte head, 25-byte entries) and <n>.dat
// (7-byte head, 23-byte members), little-endian; and damaged variants of any file.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace blockfiles {

inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string U32(uint32_t v) { return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16)); }
// The text cut or padded with NULs to the width.
inline std::string Fixed(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, '\0');
    return out;
}

inline std::string TypeFile(const std::vector<std::pair<uint8_t, std::string>>& types) {
    std::string out = U32(0x12345678);
    for (const auto& [id, name] : types) out += char(id) + Fixed(name, 36);
    return out;
}

// count < 0: the number of entries given.
inline std::string IndexFile(uint8_t type, const std::vector<std::pair<uint32_t, std::string>>& entries,
                             int64_t count = -1) {
    std::string out = char(type) + U32(0) + U32(count < 0 ? uint32_t(entries.size()) : uint32_t(count));
    for (const auto& [number, name] : entries) out += U32(number) + Fixed(name, 17) + U32(0);
    return out;
}

inline std::string MemberFile(uint32_t number, const std::vector<std::pair<uint16_t, std::string>>& members,
                              int count = -1) {
    std::string out = char(1) + U32(number) + U16(uint16_t(count < 0 ? members.size() : size_t(count)));
    for (const auto& [market, code] : members) out += U16(market) + Fixed(code, 21);
    return out;
}

// A damaged copy of a file, by the round: truncated, a few bytes overwritten, random bytes of
// a random size, or (for binary files) the count fields at bytes 5 to 8 at their maximum.
inline std::string Damaged(const std::string& good, std::mt19937& rng, int round, int kinds = 3) {
    std::string bytes = good;
    switch (round % kinds) {
    case 0: bytes.resize(good.empty() ? 0 : rng() % good.size()); break;
    case 1:
        for (int k = 0; k < 8 && !bytes.empty(); ++k) bytes[rng() % bytes.size()] = char(rng());
        break;
    case 2:
        bytes.resize(rng() % 400);
        for (char& c : bytes) c = char(rng());
        break;
    default:
        if (bytes.size() > 8) bytes[5] = bytes[6] = bytes[7] = bytes[8] = char(0xFF);
        break;
    }
    return bytes;
}

}  // namespace blockfiles
