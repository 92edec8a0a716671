// What a printed page of the text views holds: the bands of rows with dark pixels (one per
// printed line) and whether any ink lies inside the top or left margin.
#pragma once

#include <vector>

#include "plat/test_dialogs.h"

namespace infotest {

struct InkBand {
    int top = 0, bottom = 0;  // rows [top, bottom)
};

struct PageInk {
    std::vector<InkBand> bands;
    bool inMargin = false;  // dark pixels above row m or left of column m
};

inline PageInk InkOf(const plat::test::PrintedPage& p, int margin, int scanWidth = 1600) {
    PageInk out;
    const int w = p.width < scanWidth ? p.width : scanWidth;
    bool inBand = false;
    for (int y = 0; y < p.height; ++y) {
        bool dark = false;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = p.at(x, y);
            if (((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) {
                dark = true;
                if (x < margin || y < margin) out.inMargin = true;
                break;
            }
        }
        if (dark && !inBand) out.bands.push_back({y, y + 1});
        if (dark) out.bands.back().bottom = y + 1;
        inBand = dark;
    }
    return out;
}

}  // namespace infotest
