// Texts of values on the charts' value axes.
#pragma once

#include <string>

// v with d decimals (clamped to 0..10); a value of 10^8 and more with no digits below 10^8 as
// hundred-millions ("3亿"), of 10^4 and more with no digits below 10^4 as ten-thousands ("15万").
std::string ValueAxisText(double v, int decimals);
