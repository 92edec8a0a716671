// The gtest environment of the layer's and the program's tests: safe defaults for every seam.
#pragma once

#include <gtest/gtest.h>

namespace plat::test {

// SetUp installs: TZ=Asia/Shanghai, the fake clock with GetTickCount at 0xFFFF0000 (every
// suite crosses the 32-bit wrap within 65 s of fake time), strict scripted message boxes and
// the null audio device. Before each test the scripted boxes and recorded sounds are reset.
// TearDown puts the host clock and the default presenter and device back.
class Env : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Registers Env once for the test program and returns it; use at namespace scope, under a
// name of the file's own (the files of a test program are compiled together in batches):
//   [[maybe_unused]] auto* const kSntpTestEnv = plat::test::installEnv();
::testing::Environment* installEnv();

}  // namespace plat::test
