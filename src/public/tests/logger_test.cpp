/*
 * Checks the run-time binding of the journal library and the journals written through it.
 * LoadLoggerDll fills a shared table of entry points that GetTradeLoggerApi returns, and the table
 * stays unbound until RegisterLoggerStandIn provides a module, so the first test needs to run
 * before anything registers one. A journal is then opened to a handle, written, closed and
 * compared byte for byte with the file on disk.
 */
#include "public/logger.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/test_env.h"
#include "plat/test_files.h"

namespace {

static auto* const kLoggerTestEnv = plat::test::installEnv();

TEST(LoggerBinding, JournalThroughTheStandIn) {
    ResetTradeLoggerApi();
    // Nothing named vuziravo exists yet: the table stays unbound.
    EXPECT_EQ(LoadLoggerDll(), 0);
    EXPECT_EQ(GetTradeLoggerApi().Open, nullptr);

    RegisterLoggerStandIn();
    ASSERT_EQ(LoadLoggerDll(), 1);
    TradeLoggerApi& api = GetTradeLoggerApi();
    ASSERT_NE(api.Open, nullptr);
    EXPECT_EQ(api.GetDllVersion(), 1);

    auto tree = plat::test::makeInstallTree();
    tree.makeDir("user/8001/tradelog");
    const std::string path = tree.dos("user\\8001\\tradelog\\20261216.qhl");

    int handle = 0;
    ASSERT_EQ(api.Open(path.c_str(), 1, &handle), 0);
    ASSERT_NE(handle, 0);
    // Each call adds one line: the code, then the text or texts, joined by bars and ended by CR
    // LF.
    api.Log(handle, 3001, "1|C:|2048M", 0, 0);
    const char* texts[] = {"登录", "成功"};
    api.Logs(handle, 3002, texts, 2, 0, 0);
    api.Close(handle);
    // Writes after the close go nowhere.
    api.Log(handle, 3003, "late", 0, 0);
    EXPECT_EQ(tree.readFile("user/8001/tradelog/20261216.qhl"),
              "3001|1|C:|2048M\r\n3002|登录|成功\r\n");

    // A journal opened again appends.
    ASSERT_EQ(api.Open(path.c_str(), 1, &handle), 0);
    api.Log(handle, 3004, "again", 0, 0);
    api.Close(handle);
    EXPECT_EQ(tree.readFile("user/8001/tradelog/20261216.qhl"),
              "3001|1|C:|2048M\r\n3002|登录|成功\r\n3004|again\r\n");
}

TEST(LoggerBinding, OpenFailuresCarryAText) {
    RegisterLoggerStandIn();
    ASSERT_EQ(LoadLoggerDll(), 1);
    TradeLoggerApi& api = GetTradeLoggerApi();
    auto tree = plat::test::makeInstallTree();
    // Starting from a non-zero value shows that a failed Open resets the handle to 0.
    int handle = 7;
    // The account folder does not exist.
    const std::string missing = tree.dos("user\\nobody\\tradelog\\1.qhl");
    int code = api.Open(missing.c_str(), 1, &handle);
    EXPECT_NE(code, 0);
    EXPECT_EQ(handle, 0);
    ASSERT_NE(api.GetErrorMsg(code), nullptr);
    EXPECT_STRNE(api.GetErrorMsg(code), "");
    EXPECT_NE(api.Open(nullptr, 1, &handle), 0);
}

}  // namespace
