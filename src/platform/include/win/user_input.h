// Input: capture, mouse tracking, the keyboard state, cursors, the caret, the clipboard and
// injected input.
#pragma once

#include "win/base.h"
#include "win/messages.h"

namespace win {

}  // namespace win
