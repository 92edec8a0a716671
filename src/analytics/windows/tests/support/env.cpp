// The platform's test environment for the options windows' program: fake clock, TZ, scripted
// message boxes.
#include "plat/test_env.h"

static auto* const kAnalyticsWindowsTestEnv = plat::test::installEnv();
