// The web-news list download against the simulator's HTTP fake, reached as the browser proxy
// of the Internet Settings (platform.ini [Proxy]): one table of the fake's modes with the
// result, the recorded server and the list file; the list rules of a downloaded file.
#include "network/webnews.h"

#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <thread>

#include "plat/platform_ini.h"
#include "public/configure.h"
#include "plat/test_net.h"
#include "support/sim_install.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace {

class WebNewsTest : public SimInstallation, public ::testing::Test {
protected:
    void SetUp() override {
        zqsim::Config cfg;
        cfg.log_level = 0;
        Start(cfg);
        tree_.writeFile("bin/platform.ini", "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" +
                                                std::to_string(sim().ports().http) + "\r\n");
        plat::SetPlatformIniFiles(tree_.host("bin/platform.ini"), tree_.host("user/platform.ini"));
    }
    void TearDown() override { plat::SetPlatformIniFiles("", ""); }

    std::string NewsUrl() {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(4, "News", "URL", "");
    }
};

constexpr const char kOldList[] = "[Group1]\r\ns1=127.0.0.1\r\n[Group2]\r\ns1=127.0.0.1\r\n";

TEST_F(WebNewsTest, EveryModeOfTheFakeGivesItsResultServerAndList) {
    const std::string served = "[Group1]\r\ns1=127.0.0.1\r\n[Group2]\r\ns1=127.0.0.1\r\n";
    struct Case {
        const char* mode;
        int result;          // of HttpGetFile
        const char* url;     // [News] URL after the thread
        bool replaced;       // the list file is the served one
    } cases[] = {
        {"normal", 1, "127.0.0.1", true},
        {"no-length", 0, "", false},
        {"early-close", 0, "", false},   // a short body is no download
        {"status=404", 0, "", false},
        // The server answered, so it is recorded; its list is refused and the old one stays.
        {"three-part", 1, "127.0.0.1", false},  // "127.0.1" is not a complete address
        {"hostname", 1, "127.0.0.1", false},
        {"not-listed", 1, "127.0.0.1", false},  // the answering server is not in its own list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(sim().command(std::string("http set webnews=") + c.mode), "OK");
        const std::string before = std::string(kOldList) + "; " + c.mode + "\r\n";
        tree_.writeFile("cfg/webnews.ini", before);
        EXPECT_EQ(HttpGetFile("127.0.0.1", "webnews.html", "..\\cfg\\webnews.ini", 3000, 1), c.result);
        EXPECT_EQ(tree_.readFile("cfg/webnews.ini"), c.replaced ? served : before);
        tree_.writeFile("cfg/webnews.ini", before);
        EXPECT_EQ(WebNewsThread(nullptr), 0u);
        EXPECT_EQ(NewsUrl(), c.url);
        EXPECT_EQ(tree_.readFile("cfg/webnews.ini"), c.replaced ? served : before);
    }
    // Every request went through the proxy in absolute form, for the list's own path.
    const auto requests = sim().requests("http");
    size_t asked = 0;
    for (const Case& c : cases) asked += c.result ? 2 : 3;  // a failing server is tried in both groups
    EXPECT_EQ(requests.size(), asked);
    for (const zqsim::RequestRecord& r : requests) EXPECT_EQ(r.fields.at("path"), "http://127.0.0.1/webnews.html");
    // Nothing of the downloads is left in the private temporary folder or beside the list.
    for (const char* folder : {"tmp", "cfg"})
        for (const auto& e : std::filesystem::directory_iterator(tree_.host(folder)))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(WebNewsTest, ServersAreTakenFromTheListWithTheirPrefixAndPathDropped) {
    ASSERT_EQ(sim().command("http set webnews=normal"), "OK");
    // The user's group names one server (s2 missing: s3 does not count), with an upper-case
    // scheme and a path; it answers (the fake is the proxy of every host) and is recorded,
    // though its list (which does not name it) leaves the file as it was.
    const std::string list = "[Group1]\r\ns1=HTTP://127.0.0.9/News/Index.html\r\ns3=127.0.0.1\r\n[Group2]\r\n"
                             "s1=127.0.0.1\r\n";
    tree_.writeFile("cfg/webnews.ini", list);
    EXPECT_EQ(WebNewsThread(nullptr), 0u);
    EXPECT_EQ(NewsUrl(), "127.0.0.9");
    EXPECT_EQ(tree_.readFile("cfg/webnews.ini"), list);
    const auto requests = sim().requests("http");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.at("path"), "http://127.0.0.9/webnews.html");
    // An empty list of the user's group ends the thread without trying the other.
    tree_.writeFile("cfg/webnews.ini", "[Group2]\r\ns1=127.0.0.1\r\n");
    WebNewsThread(nullptr);
    EXPECT_EQ(NewsUrl(), "");
}

TEST(WebNewsList, RulesOfADownloadedFile) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    struct Case {
        const char* text;
        const char* host;
        bool ok;
    } cases[] = {
        {"[Group1]\r\ns1=127.0.0.1\r\ns2=127.0.0.2\r\n", "127.0.0.2", true},
        {"[Group1]\r\ns1=127.0.0.1\r\n[Group2]\r\ns1=127.0.1\r\n", "127.0.0.1", false},
        {"[Group1]\r\ns2=127.0.0.1\r\n", "127.0.0.1", false},           // a group without s1
        {"[Group1]\r\ns1=127.0.0.1\r\n", "localhost", false},           // a name is never listed
        {"[Group1]\r\ns1=127.0.0.1\r\n", "127.0.0.3", false},
        {"[Group1]\r\ns1=www.example.com\r\n", "127.0.0.1", false},
        {"[Group1]", "127.0.0.1", false},                               // 9 bytes or fewer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree.writeFile("bin/list.ini", c.text);
        EXPECT_EQ(CheckWebNewsList("list.ini", c.host), c.ok);
    }
    EXPECT_FALSE(CheckWebNewsList("missing.ini", "127.0.0.1"));
}

int64_t WebNewsTestNowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

TEST(WebNewsList, KeysAsTheProfileFunctionsReadThemAndLargeLists) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    struct Case {
        const char* text;
        const char* host;
        bool ok;
    } cases[] = {
        {"[Group1]\r\n S1 = \"127.0.0.1\" \r\ns2='127.0.0.2'\r\n", "127.0.0.2", true},  // case, blanks, quotes
        {"[Group1]\r\ns1=127.0.0.1\r\ns1=www.example.com\r\n", "127.0.0.1", true},    // the first key counts
        {"[Group1]\r\ns01=127.0.0.1\r\n", "127.0.0.1", false},                            // not the key s1
        {"[Group1]\r\ns1=127.0.0.1\r\ns2=\r\ns3=bad\r\n", "127.0.0.1", true},          // an empty key ends it
        {"[Group1]\r\ns1=127.0.0.1\r\n[group1]\r\ns2=bad\r\n", "127.0.0.1", true},     // the first section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree.writeFile("bin/list.ini", c.text);
        EXPECT_EQ(CheckWebNewsList("list.ini", c.host), c.ok);
    }
    // 20,000 hosts: one read of the section, and only the first 1,024 count.
    std::string list = "[Group1]\r\n";
    for (int i = 1; i <= 20000; ++i)
        list += "s" + std::to_string(i) + "=10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + "\r\n";
    tree.writeFile("bin/list.ini", list);
    const int64_t start = WebNewsTestNowMs();
    EXPECT_TRUE(CheckWebNewsList("list.ini", "10.0.4.0"));  // s1024
    // 216 s with a read per key on a quiet machine, about 1 s with one read of the section: the
    // bound leaves room for a loaded one.
    EXPECT_LT(WebNewsTestNowMs() - start, 60000);
    EXPECT_FALSE(CheckWebNewsList("list.ini", "10.0.4.1"));  // s1025 is beyond the bound
}


// The request through a proxy byte for byte, a body over several receives written unvalidated
// (the F10 view's use), and a server that never answers ending at the time-out.
TEST(WebNewsHttp, ProxyRequestLongBodyAndTimeOut) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::LoopbackListener proxy;
    tree.writeFile("bin/platform.ini", "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" + std::to_string(proxy.port()) + "\r\n");
    plat::SetPlatformIniFiles(tree.host("bin/platform.ini"), tree.host("user/platform.ini"));
    std::string body;
    for (int i = 0; i < 1500; ++i) body += "line " + std::to_string(i) + "\r\n";
    std::string request;
    std::thread server([&] {
        const win::SOCKET s = proxy.acceptOne();
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = win::recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (size_t off = 0; off < reply.size(); off += 1000)
            win::send(s, reply.data() + off, static_cast<int>(std::min<size_t>(1000, reply.size() - off)), 0);
        win::closesocket(s);
    });
    EXPECT_EQ(HttpGetFile("f10.example", "MsgClient/x?type=txt", "..\\user\\f10.txt", 3000, 0), 1);
    server.join();
    EXPECT_EQ(request,
              "GET http://f10.example/MsgClient/x?type=txt HTTP/1.0\r\nHost: f10.example\r\nUser-Agent: Mozilla/4.0 "
              "(compatible; MSIE 6.0; Windows NT 5.0)\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
              "Proxy-Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(tree.readFile("user/f10.txt"), body);
    // Silence: the receive ends at the time-out, and the old file stays.
    std::thread silent([&] {
        const win::SOCKET s = proxy.acceptOne();
        char buf[4096];
        while (win::recv(s, buf, sizeof buf, 0) > 0) {
        }
        win::closesocket(s);
    });
    const win::DWORD t0 = win::GetTickCount();
    EXPECT_EQ(HttpGetFile("f10.example", "y", "..\\user\\f10.txt", 300, 0), 0);
    EXPECT_LT(win::GetTickCount() - t0, 10000u);  // ended by the 300 ms time-out, not by the silent peer
    silent.join();
    EXPECT_EQ(tree.readFile("user/f10.txt"), body);
    plat::SetPlatformIniFiles("", "");
}

}  // namespace
