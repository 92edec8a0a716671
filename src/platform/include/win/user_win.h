// Windows on screen: geometry, showing, z-order, painting, non-client areas, activation and
// focus, system metrics and colours.
#pragma once

#include "win/base.h"
#include "win/messages.h"

namespace win {

}  // namespace win
