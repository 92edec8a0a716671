// The chart drawing routine the menu bar draws its caption with, recorded instead of drawn:
// the controls do not link the chart drawing library.
#pragma once

#include <string>
#include <vector>

namespace ctltest {

struct SmoothText {
    int x, y;
    std::string text;
    unsigned long color;
};
std::vector<SmoothText>& SmoothTexts();

}  // namespace ctltest
