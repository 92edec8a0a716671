// The platform's test environment for the whole views program: fake clock, TZ, scripted
// message boxes and the recording audio device.
#include "plat/test_env.h"

static auto* const kEnvTestEnv = plat::test::installEnv();
