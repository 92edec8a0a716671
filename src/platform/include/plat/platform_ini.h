// platform.ini: the host-specific settings of the layer ([Display], [Fonts], [SysColors], [Net],
// [Proxy], [Companions], [Print], [Debug]). The copy beside the executable gives the
// defaults; a user copy ($XDG_CONFIG_HOME/zorq/platform.ini, else ~/.config/zorq/) overrides
// it key by key. Both are read with the layer's profile functions on every call.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

std::string PlatformIniString(const char* section, const char* key, const char* def = "");
int PlatformIniInt(const char* section, const char* key, int def);
// Every key=value of a section, program copy first; a key in the user copy replaces the
// program copy's value in place. Keys compare ASCII-case-insensitively.
std::vector<std::pair<std::string, std::string>> PlatformIniSection(const char* section);

// Host paths of the two copies (tests point them into their install tree); "" = default.
void SetPlatformIniFiles(const std::string& programCopyHost, const std::string& userCopyHost);

// A value that changes whenever a copy is written, replaced, made or removed, or the copies are
// pointed elsewhere (one stat of each copy): callers that keep what they read from the copies
// read again when it changes.
uint64_t PlatformIniStamp();

}  // namespace plat
