// The live tests answer popup menus through the platform's test support.
#pragma once

#include "plat/test_menu.h"

namespace shelltest {
using plat::test::PopupMenuAnswer;
}  // namespace shelltest
