// The colours the info views' goldens are drawn in (the test world's table is mostly black):
// set for the life of the object, the table put back after.
#pragma once

#include <cstring>

#include "public/utildata.h"

namespace infotest {

class GoldenColours {
public:
    GoldenColours() {
        std::memcpy(saved_, SystemColorTable, sizeof saved_);
        const struct {
            int k;
            uint32_t c;
        } set[] = {{18, 0xC0C0C0}, {19, 0x00FF00}, {20, 0xFFFFFF}, {21, 0x0000FF}, {27, 0x000000}, {28, 0xC0C0C0},
                   {46, 0xFFFFFF}, {47, 0x00FFFF}, {57, 0x808080}, {58, 0xFFFFFF}, {59, 0xC0C0C0}, {60, 0x00FFFF}};
        for (const auto& s : set) SystemColorTable[s.k - 1] = s.c;
        // The text font (user font 2) 12 pixels high.
        savedFont_ = UserFontTable[1];
        UserFontTable[1].size = 12;
    }
    ~GoldenColours() {
        std::memcpy(SystemColorTable, saved_, sizeof saved_);
        UserFontTable[1] = savedFont_;
    }

private:
    uint32_t saved_[kUserColorCount];
    UserFont savedFont_;
};

}  // namespace infotest
