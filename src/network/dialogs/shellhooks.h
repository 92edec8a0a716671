// What the dialogs call of the main window and its neighbours. The program that links the
// dialogs defines these (the shell; the tests have small fakes of their own).
#pragma once

#include <cstdint>

#include "controls/shellstate.h"
#include "win/base.h"

// Opens a web address in the browser: http:// and https:// only; false (after its own
// message) for anything else or when no browser starts.
bool OpenURL(win::HWND owner, const char* address);


// The web-news server list's thread procedure (the parameter is not read; returns 0), as the
// web-news download declares it: the login starts it at every login and waits for nothing it
// does.
unsigned WebNewsThread(void* param);
// The thread procedure the login starts for it (WebNewsThread unless replaced; null restores it).
using WebNewsThreadProc = unsigned (*)(void*);
void SetWebNewsThreadProc(WebNewsThreadProc proc);

// Reloads the F10 view's service options for a network type (1 or 2).
void ReloadF10Option(int networkType);
