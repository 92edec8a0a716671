// Test API of the platform layer for the layer's own tests and the program's.
// Each area of the layer contributes one header; this umbrella includes those present.
#pragma once

#if __has_include("plat/test_clock.h")
#include "plat/test_clock.h"
#endif
#if __has_include("plat/test_files.h")
#include "plat/test_files.h"
#endif
#if __has_include("plat/test_shell.h")
#include "plat/test_shell.h"
#endif
#if __has_include("plat/test_pump.h")
#include "plat/test_pump.h"
#endif
#if __has_include("plat/test_msgbox.h")
#include "plat/test_msgbox.h"
#endif
#if __has_include("plat/test_dialogs.h")
#include "plat/test_dialogs.h"
#endif
#if __has_include("plat/test_gdi.h")
#include "plat/test_gdi.h"
#endif
#if __has_include("plat/test_net.h")
#include "plat/test_net.h"
#endif
#if __has_include("plat/test_env.h")
#include "plat/test_env.h"
#endif
#if __has_include("plat/test_sound.h")
#include "plat/test_sound.h"
#endif
#if __has_include("plat/test_spy.h")
#include "plat/test_spy.h"
#endif
#if __has_include("plat/test_input.h")
#include "plat/test_input.h"
#endif
#if __has_include("plat/test_screen.h")
#include "plat/test_screen.h"
#endif
#if __has_include("plat/test_windows.h")
#include "plat/test_windows.h"
#endif
#if __has_include("plat/test_vcl.h")
#include "plat/test_vcl.h"
#endif
