// The quote password change through the account library against the simulator's account line
// service: directly, and through the relay or the proxy with the library's request line caught
// by the local listener.
#include <gtest/gtest.h>

#include <string>

#include "plat/test_msgbox.h"
#include "support/account_library.h"
#include "support/live_window.h"
#include "win/profile.h"

namespace {

// One case: the library, once registered, stays for the rest of the process, and a second
// login would then send the service account.
class PasswordChangeLive : public shelltest::LiveWindowTest {
protected:
    void SetUp() override {
        LiveWindowTest::SetUp();
        ASSERT_TRUE(StartOnline());
        // Registered after the login: with the library present the quote login would send the
        // build's service account.
        shelltest::RegisterAccountLibrary();
        Program("LoginServer", "127.0.0.1");
        Program("LoginPort", std::to_string(sim_->ports().account));
    }
    static void Program(const char* key, const std::string& value) {
        win::WritePrivateProfileStringA("Server", key, value.c_str(), ".\\SERVER.INI");
    }
    // The route's switches: the user's Server.ini decides, the program's Server.ini is what the
    // connection itself reads.
    static void Route(bool relay, bool proxy) {
        for (const std::string file : {std::string(UserFolder) + "Server.ini", std::string(".\\Server.ini")}) {
            win::WritePrivateProfileStringA("ProxyServer", "ZevorUde", relay ? "1" : "0", file.c_str());
            win::WritePrivateProfileStringA("ProxyServer", "UseProxy", proxy ? "1" : "0", file.c_str());
        }
        ConfigureMgr::GetInstance()->ClearCache();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& r : sim_->requests("account")) lines.push_back(r.fields.at("line"));
        return lines;
    }
    void Change(const char* box, const char* title) {
        plat::test::expectMessageBox(plat::test::Match(box, title), win::IDOK);
        frame_->RunPasswordChange(reinterpret_cast<void*>(&shelltest::AccountLibraryModify), "demo", "old1", "new2");
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty()) << box;
    }
};

TEST_F(PasswordChangeLive, DirectRelayAndProxyReachTheAccountService) {
    struct Row {
        const char* label;
        bool relay, proxy;
        const char* gc;       // .\SERVER.INI [Server] GC
        const char* command;  // the account service's answer
        const char* mode;
        const char* box;
        const char* title;
    };
    const Row rows[] = {
        {"direct, refused", false, false, "127.0.0.1", "account reply -1 原密码错误", "ok", "原密码错误", "修改密码失败"},
        {"relay, changed", true, false, "127.0.0.1", "account reply 0 ok", "ok", "修改密码成功，下次登录请使用新密码。",
         "提示"},
        {"proxy, changed with a message", false, true, "127.0.0.1", "account reply 1 密码已修改", "ok", "密码已修改",
         "修改密码成功"},
        // The relay switch without a relay host: the library goes directly (a relay would refuse).
        {"relay without a host goes direct", true, false, "", "account reply 0 ok", "ok",
         "修改密码成功，下次登录请使用新密码。", "提示"},
        // An answer without a line end through the relay: the receive gives up.
        {"relay, no line end", true, false, "127.0.0.1", "account reply 0 ok", "noeol", "网络初始化失败(9)，无法修改密码。",
         "错误"},
    };
    size_t seen = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Route(r.relay, r.proxy);
        Program("GC", r.gc);
        Program("GCPort", std::to_string(sim_->ports().relay));
        sim_->relay_mode(r.gc[0] ? "ok" : "deny");
        ASSERT_EQ(sim_->command(r.command), "OK");
        ASSERT_EQ(sim_->command(std::string("account mode ") + r.mode), "OK");
        Change(r.box, r.title);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), seen + 1);
        EXPECT_EQ(lines.back(), "KX|demo|old1|new2");
        seen = lines.size();
    }
}

}  // namespace
