// The network allow-list: the configured servers' addresses pass the socket layer's outbound
// check, any other address is refused and counted; switched off, the loopback-only policy
// stays; a login admits the servers configured at that moment.
#include "network/serverallow.h"

#include <gtest/gtest.h>

#include <string>

#include "network/connect_login.h"
#include "network/normalclnt.h"
#include "plat/test_files.h"
#include "plat/test_net.h"
#include "public/configure.h"
#include "support/config_store.h"
#include "win/winsock.h"

namespace {

uint32_t Addr(const char* dotted) { return win::inet_addr(dotted); }

class ServerAllowListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerAllowList();
        plat::test::netLoopbackOnly();
        // Every name of these tests is answered by the override table: nothing asks DNS.
        plat::test::hostOverride("push.example", "198.51.100.7");
        plat::test::hostOverride("proxy.example", "198.51.100.8");
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        cfg->WriteString(13, "Server", "Address", "192.0.2.10");
        cfg->WriteString(13, "Server", "DirectIP", "192.0.2.11");
        cfg->WriteString(13, "Server", "dsAddr", "push.example");
        cfg->WriteString(13, "Server", "GC", "203.0.113.5");
        cfg->WriteString(13, "ProxyServer", "Address", "proxy.example");
        tree.writeFile("cfg/webnews.ini",
                       "[Group1]\r\ns1=http://198.51.100.20/news\r\ns2=198.51.100.10:8080\r\n"
                       "[Group2]\r\ns1=198.51.100.21\r\n");
    }
    void TearDown() override {
        EnableServerAllowList(false);
        ResetServerAllowList();
        plat::test::netLoopbackOnly();
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope config;
    plat::test::WinsockScope winsock;  // names resolve only after WSAStartup
};

TEST_F(ServerAllowListTest, ConfiguredServersPassAndOthersAreRefusedAndCounted) {
    EXPECT_EQ(ConfiguredServerHosts(),
              (std::vector<std::string>{"192.0.2.10", "192.0.2.11", "push.example", "203.0.113.5", "proxy.example",
                                        "198.51.100.20", "198.51.100.10", "198.51.100.21"}));
    EnableServerAllowList(true);
    EXPECT_EQ(PrepareServerAllowList(), 8);
    EXPECT_EQ(PrepareServerAllowList(), 0);  // nothing new the second time
    for (const char* listed : {"192.0.2.10", "192.0.2.11", "198.51.100.7", "203.0.113.5", "198.51.100.8",
                               "198.51.100.20", "198.51.100.10", "198.51.100.21", "127.0.0.1"}) {
        SCOPED_TRACE(listed);
        EXPECT_TRUE(plat::net::CheckOutbound(Addr(listed)));
    }
    EXPECT_EQ(plat::net::RefusedCount(), 0u);
    for (const char* unlisted : {"192.0.2.99", "198.51.100.9", "8.8.8.8"}) {
        SCOPED_TRACE(unlisted);
        const uint64_t before = plat::net::RefusedCount();
        EXPECT_FALSE(plat::net::CheckOutbound(Addr(unlisted)));
        EXPECT_EQ(plat::net::RefusedCount(), before + 1);
        EXPECT_EQ(plat::net::LastRefusedAddress(), Addr(unlisted));
    }
    // A redirect target named by the server is admitted one by one.
    EXPECT_TRUE(AdmitServerAddress(Addr("192.0.2.99")));
    EXPECT_TRUE(plat::net::CheckOutbound(Addr("192.0.2.99")));
}

// The F10 view's servers (F10Info.ini [Server] Address0, Address1, ...) join the list.
TEST_F(ServerAllowListTest, TheF10ServersJoinTheList) {
    tree.writeFile("cfg/F10Info.ini",
                   "[Server]\r\nAddress0=198.51.100.30\r\nNetwork0=1\r\nAddress1=198.51.100.31\r\nNetwork1=2\r\n");
    const std::vector<std::string> hosts = ConfiguredServerHosts();
    ASSERT_GE(hosts.size(), 2u);
    EXPECT_EQ(hosts[hosts.size() - 2], "198.51.100.30");
    EXPECT_EQ(hosts.back(), "198.51.100.31");
    EnableServerAllowList(true);
    PrepareServerAllowList();
    EXPECT_TRUE(plat::net::CheckOutbound(Addr("198.51.100.31")));
}

TEST_F(ServerAllowListTest, SwitchedOffTheLoopbackPolicyStays) {
    EXPECT_EQ(PrepareServerAllowList(), 0);
    EXPECT_FALSE(AdmitServerAddress(Addr("192.0.2.10")));
    EXPECT_FALSE(plat::net::CheckOutbound(Addr("192.0.2.10")));
    EXPECT_EQ(plat::net::RefusedCount(), 1u);
    EXPECT_TRUE(plat::net::CheckOutbound(Addr("127.0.0.1")));
}

// The login admits the servers of the configuration as it stands when the login starts
// (here the cached address of a server that refuses the connection on loopback).
TEST_F(ServerAllowListTest, ALoginAdmitsTheConfiguredServersFirst) {
    const plat::test::RefusingPort refusing;
    const uint16_t closedPort = refusing.port();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteString(13, "Server", "Address", "127.0.0.1");
    cfg->WriteInt(13, "Server", "Port", closedPort);
    cfg->WriteString(13, "Server", "DirectIP", "192.0.2.50");
    EnableServerAllowList(true);
    EXPECT_FALSE(plat::net::Policy().allowAddress(Addr("192.0.2.50")));
    TNormalClnt client;
    EXPECT_NE(LoginToServer(client, nullptr), 0);
    EXPECT_TRUE(plat::net::Policy().allowAddress(Addr("192.0.2.50")));
    EXPECT_TRUE(plat::net::Policy().allowAddress(Addr("198.51.100.7")));
    EXPECT_FALSE(plat::net::Policy().allowAddress(Addr("192.0.2.51")));
}

}  // namespace
