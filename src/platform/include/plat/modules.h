// Built-in modules: names that LoadLibraryA, GetModuleHandleA and GetProcAddress answer
// without any file (msimg32, kernel32, psapi, dbghelp, gdiplus, and the stand-ins that
// register themselves). A module with no symbols is a presence module.
#pragma once

#include <map>
#include <string>

#include "win/base.h"

namespace plat {

using ModuleSymbols = std::map<std::string, void*>;

// Registers a module by its base name ("msimg32", "gpwrappr"; ".dll" and case do not matter).
// Registering a name again adds its symbols to the module. Thread-safe; may be called from
// static initialisers.
void RegisterBuiltinModule(const std::string& name, const ModuleSymbols& symbols);

// Host path of a module loaded from a file ("" for built-in modules and unknown handles).
std::string ModuleHostPath(win::HMODULE module);

}  // namespace plat
