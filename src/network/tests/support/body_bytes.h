// An expected message body for the network tests: zeros with little-endian fields and texts
// laid over them, written independently of the encoders under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Body {
    explicit Body(size_t n) : b(n, 0) {}
    Body& u8(size_t o, uint8_t v) { b.at(o) = v; return *this; }
    Body& u16(size_t o, uint32_t v) { u8(o, uint8_t(v)); return u8(o + 1, uint8_t(v >> 8)); }
    Body& u32(size_t o, uint32_t v) { u16(o, v & 0xFFFF); return u16(o + 2, v >> 16); }
    Body& text(size_t o, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) u8(o + i, uint8_t(s[i]));
        return *this;
    }
    Bytes b;
};
