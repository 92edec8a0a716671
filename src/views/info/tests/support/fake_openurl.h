// The recording OpenURL of the info views' test program.
#pragma once

#include <string>
#include <vector>

namespace infotest {

// The addresses OpenURL was called with, in order.
std::vector<std::string>& OpenedUrls();

}  // namespace infotest
