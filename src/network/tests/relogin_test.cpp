#include "network/relogin.h"

#include <gtest/gtest.h>

#include "network/loginthread.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "support/login_env.h"

namespace {

// Runs one re-login attempt to its end and returns what the main window got (1709 or 1701).
win::UINT RunRelogin(LoginEnv& env, ReLoginThread& thread) {
    env.Clear();
    env.frame().reloginAttempt = thread.attempt();
    EXPECT_EQ(thread.Start(), 1);
    EXPECT_TRUE(env.WaitFor(env.mainWindow(), {UM_LOGIN_CONNECTED, UM_LOGIN_FAILED}, 60000));
    thread.Stop();
    EXPECT_TRUE(plat::test::pumpPending());
    const auto got = env.Received(env.mainWindow());
    return got.empty() ? 0 : got.back().msg;
}

bool LinkLostPosted(const LoginEnv& env) {
    for (const RecordedMessage& m : env.Received(env.mainWindow()))
        if (m.msg == UM_LINK_LOST) return true;
    return false;
}

TEST(ReLoginThreadTest, InstallsANewPairWhenBothClientsLogIn) {
    LoginEnv env;
    ReLoginThread thread;
    EXPECT_EQ(RunRelogin(env, thread), UM_LOGIN_CONNECTED);
    EXPECT_EQ(env.frame().installs.load(), 1);
    EXPECT_FALSE(thread.holdsClients());
    TNormalClnt* info = InfoClient.load();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isAsync());
    EXPECT_NE(env.frame().CurrentPushClient(), nullptr);
    EXPECT_EQ(env.sim().requests("info", 61).size(), 1u);  // the name-table heads
    // The push client sends its login without waiting for an answer, so the server may not
    // have read it yet; it must take it, with the new login's session number, before the test
    // ends that session by dropping the quote/info client.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("push", 103).size() == 1; }, 60000));
    EXPECT_EQ(env.sim().requests("push", 103)[0].fields["session"], std::to_string(g_LoginSessionNumber.load()));
    // Stopping an attempt that has installed its pair closes nothing.
    thread.Stop();
    EXPECT_TRUE(info->IsOpen());
    // The installed client announces a lost link when it goes.
    DropCurrentInfoClient();
    EXPECT_TRUE(plat::test::pumpUntil([&] { return LinkLostPosted(env); }, 60000));
}

TEST(ReLoginThreadTest, FailuresInstallNothingAndDeleteQuietly) {
    struct Row {
        const char* name;
        const char* user;
        bool pushCreatable;
        bool pushLogin;
        bool holdsAfter;  // the quote client stays held until the thread goes
    };
    const Row rows[] = {
        {"quote login refused", "locked", true, true, false},
        {"push client not created", "demo", false, true, true},
        {"push login fails", "demo", true, false, true},
    };
    LoginEnv env;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.SetServer("UserName", row.user);
        env.frame().pushCreatable = row.pushCreatable;
        env.frame().pushLoginSucceeds = row.pushLogin;
        {
            ReLoginThread thread;
            EXPECT_EQ(RunRelogin(env, thread), UM_LOGIN_FAILED);
            EXPECT_EQ(thread.holdsClients(), row.holdsAfter);
        }
        EXPECT_TRUE(plat::test::pumpPending());
        EXPECT_EQ(env.frame().installs.load(), 0);
        EXPECT_EQ(InfoClient.load(), nullptr);
        // A half-built client that is thrown away never announces a lost link.
        EXPECT_FALSE(LinkLostPosted(env));
    }
}

TEST(ReLoginThreadTest, StopEndsAHungLoginAndLeavesTheCurrentClientsAlone) {
    LoginEnv env;
    ASSERT_EQ(env.sim().add_rule("info code=4 -> stall"), "");
    ReLoginThread thread;
    env.Clear();
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("info", 4).size() == 1; }, 60000));
    thread.Stop();  // returns once the thread has ended
    EXPECT_TRUE(env.WaitFor(env.mainWindow(), UM_LOGIN_FAILED, 60000));
    EXPECT_EQ(env.frame().installs.load(), 0);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_TRUE(env.sim().requests("info", 3).empty());
    EXPECT_FALSE(LinkLostPosted(env));
}

}  // namespace
