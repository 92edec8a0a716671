// Hooks of the kernel that only the test support (plat_testing) uses.
#pragma once

#include <functional>
#include <string>

namespace plat {

// Replaces the file version the version functions report ("a.b.c.d"); "" restores the build's.
void SetFileVersionText(const std::string& version);

// Receives every OutputDebugStringA text (GBK, as given) besides stderr; nullptr removes it.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

}  // namespace plat
