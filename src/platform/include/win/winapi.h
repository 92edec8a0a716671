// Umbrella header: every Windows-named header of the platform layer that exists.
#pragma once

#include "win/base.h"
#include "win/errors.h"
#if __has_include("win/kernel.h")
#include "win/kernel.h"
#endif
#if __has_include("win/profile.h")
#include "win/profile.h"
#endif
#if __has_include("win/text.h")
#include "win/text.h"
#endif
#if __has_include("win/crt.h")
#include "win/crt.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/version.h")
#include "win/version.h"
#endif
#if __has_include("win/exception.h")
#include "win/exception.h"
#endif
#if __has_include("win/shell.h")
#include "win/shell.h"
#endif
#if __has_include("win/messages.h")
#include "win/messages.h"
#endif
#if __has_include("win/user.h")
#include "win/user.h"
#endif
#if __has_include("win/gdi.h")
#include "win/gdi.h"
#endif
#if __has_include("win/winsock.h")
#include "win/winsock.h"
#endif
#if __has_include("win/mmsystem.h")
#include "win/mmsystem.h"
#endif
