// A logger library that has the version entry point but lacks the others.
#include <gtest/gtest.h>

#include "plat/modules.h"
#include "plat/test_env.h"
#include "public/logger.h"

namespace {

static auto* const kLoggerBareTestEnv = plat::test::installEnv();

int VersionOne() { return 1; }
int g_logged = 0;
void CountingLog(int, int, const char*, int, int) { ++g_logged; }

TEST(LoggerBinding, MissingEntryPointsBecomeHarmless) {
    plat::RegisterBuiltinModule("VUZIRAVO.DLL", {{"GetDllVersion", reinterpret_cast<void*>(VersionOne)},
                                                 {"Log", reinterpret_cast<void*>(CountingLog)}});
    ResetTradeLoggerApi();
    ASSERT_EQ(LoadLoggerDll(), 1);
    TradeLoggerApi& api = GetTradeLoggerApi();
    // Open must not report success when the library cannot open anything.
    int handle = 5;
    EXPECT_NE(api.Open("C:\\x.qhl", 1, &handle), 0);
    EXPECT_NE(api.Open("C:\\x.qhl", 1, &handle), 0);
    EXPECT_EQ(handle, 0);
    EXPECT_STRNE(api.GetErrorMsg(-1), "");
    const char* texts[] = {"a", "b"};
    api.Logs(1, 3002, texts, 2, 0, 0);
    api.Close(1);
    // The bound entry point is the library's own.
    api.Log(1, 3001, "x", 0, 0);
    EXPECT_EQ(g_logged, 1);
}

int VersionTwo() { return 2; }

TEST(LoggerBinding, AnotherVersionIsRefused) {
    // Registering again adds to the same module: the version entry now answers 2.
    plat::RegisterBuiltinModule("vuziravo", {{"GetDllVersion", reinterpret_cast<void*>(VersionTwo)}});
    EXPECT_EQ(LoadLoggerDll(), 0);
    EXPECT_EQ(GetTradeLoggerApi().Log, nullptr);
    EXPECT_EQ(GetTradeLoggerApi().GetDllVersion, nullptr);
}

}  // namespace
