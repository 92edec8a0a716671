// Window classes and windows that tests make: a class registered once per program, and the
// windows a test made destroyed when it ends.
#pragma once

#include <vector>

#include "win/user.h"

namespace plat::test {

// Registers the class `name` with the given procedure, style, cursor and background on its
// first call; later calls with the same name change nothing. True when the class is
// registered.
bool registerTestClass(const char* name, win::WNDPROC proc,
                       win::UINT style = 0, win::HCURSOR cursor = nullptr, win::HBRUSH background = nullptr);

// Destroys the windows of `made` that are still alive, forgets them all and pumps the
// calling thread's messages until idle.
void destroyWindows(std::vector<win::HWND>& made);

}  // namespace plat::test
