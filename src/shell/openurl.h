// The program's one web-address opener.
#pragma once

#include "win/base.h"

// Opens a web address in the browser (usersetting.ini [Parameter] ForceIE non-zero: through
// Internet Explorer first). Only http:// and https:// addresses are opened; anything else, and
// a browser that cannot be started, shows "无法启动浏览器。  " over the owner and gives false.
bool OpenURL(win::HWND owner, const char* address);
// Whether the address is one OpenURL opens: it begins with http:// or https:// (any case).
bool IsWebAddress(const char* address);
