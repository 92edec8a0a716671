// The message-box library the trade and chart code ask their confirmations through: a box
// name (which confirmation it is), a title, a text and the icon flags; 1 means confirmed.
// Bound by name at run time ("ZEZadAriRo.dll"); the built-in stand-in registers itself first.
#pragma once

#include <string>

#include "win/base.h"

namespace msgboxlib {

using InitializeFn = int (*)(const char* settingsPath, const char* userFolder);
using MessageBoxFn = int (*)(win::HWND owner, const char* boxName, const char* title, const char* text,
                             win::UINT style, int flag);

// What the last Initialize of the stand-in was given (it reads no file).
struct InitArguments {
    bool called = false;
    std::string settingsPath, userFolder;
};
InitArguments LastInitArguments();

// Registers the built-in stand-in (idempotent).
void RegisterStandIn();

}  // namespace msgboxlib

// The library's two entries, through the loaded module. Without it: Initialize 0, and
// MessageBox asks with a plain OK/Cancel box.
int ZEZadAriRo_Initialize(const char* settingsPath, const char* userFolder);
int ZEZadAriRo_MessageBox(win::HWND owner, const char* boxName, const char* title, const char* text, win::UINT style,
                          int flag);
