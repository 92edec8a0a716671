#include "network/connectpath.h"
#include "network/normalclnt.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/savedtext.h"
#include "support/config_store.h"
#include "support/socket_window.h"
#include "win/winapi.h"
#include "zqsim/simulator.h"

namespace {

std::string ReadAll(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    win::DWORD got = 0;
    while (win::ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    win::CloseHandle(h);
    return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << path;
    win::DWORD put = 0;
    win::WriteFile(h, bytes.data(), static_cast<win::DWORD>(bytes.size()), &put, nullptr);
    win::CloseHandle(h);
}

class ConnectSettingsTest : public ::testing::Test {
protected:
    void Ini(const std::string& text) {
        WriteAll(".\\Server.ini", text);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
};

TEST_F(ConnectSettingsTest, ReadsRelayAndProxyKeys) {
    const std::string longName(40, 'n');
    Ini("[ProxyServer]\r\nZevorUde=1\r\nUseProxy=2\r\nAddress=127.0.0.9\r\nPort=1080\r\nUserName=" + longName +
        "\r\nPassword=plainold\r\nCertUser=1\r\n[Server]\r\nGC=127.0.0.5\r\nGCPort=8443\r\n");
    const ConnectSettings s = ReadConnectSettings();
    EXPECT_TRUE(s.relay);
    EXPECT_EQ(s.relayHost, "127.0.0.5");
    EXPECT_EQ(s.relayPort, 8443);
    EXPECT_EQ(s.proxyKind, 2);
    EXPECT_EQ(s.proxyHost, "127.0.0.9");
    EXPECT_EQ(s.proxyPort, 1080);
    EXPECT_EQ(s.proxyUser, std::string(31, 'n'));
    EXPECT_EQ(s.proxyPassword, "plainold");  // an older plain value is still read
    EXPECT_TRUE(s.certUser);

    Ini("[Server]\r\nGC=127.0.0.5\r\n");
    const ConnectSettings d = ReadConnectSettings();
    EXPECT_FALSE(d.relay);
    EXPECT_EQ(d.proxyKind, 0);
    EXPECT_FALSE(d.certUser);
}

TEST_F(ConnectSettingsTest, ProxyPasswordIsStoredProtected) {
    Ini("[ProxyServer]\r\nUseProxy=1\r\n");
    const std::string rows[] = {"s3cret", std::string(31, 'p'), ""};
    for (const std::string& password : rows) {
        SCOPED_TRACE(password);
        WriteProxyPassword(password.c_str());
        ConfigureMgr::GetInstance()->ClearCache();
        EXPECT_EQ(ReadProxyPassword(), password);
        const std::string stored =
            ConfigureMgr::GetInstance()->GetString(13, "ProxyServer", "Password", "<none>");
        if (!password.empty()) {
            EXPECT_EQ(stored.size(), 64u);
            EXPECT_EQ(stored.find(password), std::string::npos);
            EXPECT_EQ(ReadAll(".\\Server.ini").find(password), std::string::npos);
            EXPECT_EQ(ReadAll(ConfigureMgr::GetInstance()->UserPath(13)).find(password), std::string::npos);
        }
    }
    // A password longer than the proxy protocols carry is cut to 31 characters.
    WriteProxyPassword(std::string(40, 'q').c_str());
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ReadProxyPassword(), std::string(31, 'q'));
}

TEST_F(ConnectSettingsTest, QuoteClientConnectsThroughTheConfiguredProxy) {
    SocketWindowScope sockets;
    ASSERT_TRUE(sockets.created());
    {
        zqsim::Simulator sim;
        sim.start();
        sim.proxy_set("method", "02");
        sim.proxy_set("user", "trader");
        sim.proxy_set("password", "s3cret");
        const zqfix::Ports ports = sim.ports();
        struct Row {
            const char* password;  // stored through the writer, or plainly when prefixed by '='
            int result;
            const char* error;
        };
        const Row rows[] = {
            {"=s3cret", 0, ""},  // first: no user copy holds a saved value yet
            {"s3cret", 0, ""},
            {"wrong", 4, "代理服务器认证失败。"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.password);
            const bool plain = row.password[0] == '=';
            Ini("[ProxyServer]\r\nUseProxy=1\r\nAddress=127.0.0.1\r\nPort=" + std::to_string(ports.proxy) +
                "\r\nUserName=trader\r\nCertUser=1\r\n" +
                (plain ? std::string("Password=") + (row.password + 1) + "\r\n" : std::string()));
            if (!plain) WriteProxyPassword(row.password);
            ConfigureMgr::GetInstance()->ClearCache();
            TNormalClnt client;
            ASSERT_EQ(client.Create(), 1);
            EXPECT_EQ(client.ConnectServer("127.0.0.1", ports.info), row.result);
            EXPECT_STREQ(client.errorText(), row.error);
            if (row.result == 0) {
                const uint8_t keepAlive[10] = {'&', 1, 1, 0, 0, 0, 0, 0, 0, 0};
                ASSERT_EQ(client.Send(reinterpret_cast<const char*>(keepAlive), 10, 0), 10);
                InfoHead head{};
                const uint8_t* body = nullptr;
                int length = -1;
                ASSERT_TRUE(client.ReadReply(head, &body, &length));
                const uint8_t code = head.code;
                EXPECT_EQ(code, 1);
            }
        }
        sim.stop();
    }
}

}  // namespace
