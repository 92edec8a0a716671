/*
 * Stands in for the chart library's smooth text routine, storing each call's position, text and
 * colour before drawing with plain TextOutA.
 */
#include "support/fake_drawroutines.h"

#include "charts/draw/drawroutines.h"

namespace ctltest {

std::vector<SmoothText>& SmoothTexts() {
    static std::vector<SmoothText> texts;
    return texts;
}

}  // namespace ctltest

win::BOOL TextOutSmooth(win::HDC dc, int x, int y, const char* text, int length) {
    // The length must be a real byte count; a negative one would turn into a huge size.
    ctltest::SmoothTexts().push_back({x, y, std::string(text, static_cast<size_t>(length)), win::GetTextColor(dc)});
    return win::TextOutA(dc, x, y, text, length);
}
