// The web view's fetcher against a small loopback HTTP server run by the test: GET with the
// charset rules, a POST arriving byte-exact, the proxy's absolute-form request line,
// redirects and their cap, bounded bodies and header lines, the net policy refusing a host
// before anything connects, credentials never posted over plain http to a remote host,
// file pages and URL resolution.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/dospath.h"
#include "plat/net_policy.h"
#include "plat/platform_ini.h"
#include "plat/web_fetch.h"
#include "support/loopback_http.h"

namespace {

namespace fs = std::filesystem;
using plat::web::Fetch;
using plat::web::FetchRequest;

using webtest::LoopbackHttp;
using webtest::PathOf;
using webtest::Response;

}  // namespace

// One handler plays every page, chosen by path, so each fetch below differs only in its URL. The
// 404 at its end makes a mistyped path fail its checks instead of passing on some default page.
TEST(WebFetch, GetWithCharsetRulesAndRedirects) {
    LoopbackHttp srv([](const std::string& req) {
        std::string path = PathOf(req);
        if (path == "/gbk") return Response("<table><tr><td>合约</td></tr></table>");
        if (path == "/meta") return Response("<html><head><meta charset=\"utf-8\"></head>x</html>");
        if (path == "/hdr") return Response("<meta charset=gbk>", "text/html; charset=UTF-8");
        // A path /rN redirects to /r(N-1), and /r0 to /gbk, so /rN costs N+1 redirects: /r4 goes
        // through r3, r2, r1 and r0 to /gbk, which is five. The digits must follow directly, as
        // std::stoi throws on anything else.
        if (path.rfind("/r", 0) == 0) {
            int n = std::stoi(path.substr(2));
            std::string next = n == 0 ? "/gbk" : "/r" + std::to_string(n - 1);
            // Location holds only a path, so following it also needs the reference resolved
            // against the URL just fetched.
            return std::string("HTTP/1.1 302 Found\r\nLocation: " + next + "\r\nContent-Length: 0\r\n\r\n");
        }
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    auto r = Fetch({srv.base() + "/gbk"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.charset, "GBK");
    // The body equals the literal the handler sent: the charset is reported beside the bytes,
    // which are not converted to it.
    EXPECT_EQ(r.body, "<table><tr><td>合约</td></tr></table>");
    // The meta line spells it in lower case, while the result gives the name in capitals.
    EXPECT_EQ(Fetch({srv.base() + "/meta"}).charset, "UTF-8");
    EXPECT_EQ(Fetch({srv.base() + "/hdr"}).charset, "UTF-8") << "the header wins over the meta line";
    // Five redirects are followed; a sixth ends the fetch.
    auto five = Fetch({srv.base() + "/r4"});
    ASSERT_TRUE(five.ok) << five.error;
    EXPECT_EQ(five.redirects, 5);
    // After redirects the result's url is the address of the last page, not the one asked for.
    EXPECT_EQ(five.url, srv.base() + "/gbk");
    // /r5 needs six redirects. The last would lead to a page that exists, so only the cap can fail
    // this fetch.
    auto six = Fetch({srv.base() + "/r5"});
    EXPECT_FALSE(six.ok);
    EXPECT_FALSE(six.error.empty());
}

TEST(WebFetch, PostArrivesByteExactAndProxyGetsAbsoluteForm) {
    LoopbackHttp srv([](const std::string&) { return Response("ok"); });
    FetchRequest post;
    post.url = srv.base() + "/login?x=1";
    post.method = "POST";
    // The explicit count fixes the body at 19 bytes, the number the Content-Length check below
    // expects. \xB2\xE2 is not valid UTF-8, so a conversion on the way would change the bytes and
    // show in the comparison.
    post.body = std::string("user=a%26b&pass=\xB2\xE2&z", 19);
    post.headers = {"Content-Type: application/x-www-form-urlencoded\r\n"};
    auto r = Fetch(post);
    ASSERT_TRUE(r.ok) << r.error;
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& q = reqs[0];
    // rfind with position 0 matches only at the start of the string, which makes it a prefix test.
    EXPECT_EQ(q.rfind("POST /login?x=1 HTTP/1.1\r\n", 0), 0u) << q;
    EXPECT_NE(q.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(q.find("\r\nContent-Length: 19\r\n"), std::string::npos);
    EXPECT_EQ(q.substr(q.find("\r\n\r\n") + 4), post.body);

    // Through the configured proxy (here the same server) the request line names the URL.
    auto dir = fs::temp_directory_path() / ("zq_web_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed over.
    std::ofstream(dir / "platform.ini") << "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" << srv.port() << "\r\n";
    plat::SetPlatformIniFiles((dir / "platform.ini").string(), (dir / "none.ini").string());
    // The URL names port 9, not the test server's port. An answer recorded by srv therefore shows
    // that the request went through the proxy.
    auto viaProxy = Fetch({"http://127.0.0.1:9/page.html"});
    // The paths are set back before the assertion, because ASSERT_TRUE leaves the test on failure
    // and later tests would run with this proxy setting.
    plat::SetPlatformIniFiles("", "");
    ASSERT_TRUE(viaProxy.ok) << viaProxy.error;
    EXPECT_EQ(srv.requests().back().rfind("GET http://127.0.0.1:9/page.html HTTP/1.1\r\n", 0), 0u) << srv.requests().back();
    fs::remove_all(dir);
}

TEST(WebFetch, PeersAreBoundedAndRefusedHostsNeverConnected) {
    LoopbackHttp srv([](const std::string& req) {
        std::string path = PathOf(req);
        if (path == "/big") return Response(std::string(plat::web::kMaxBody + 10, 'x'), "text/plain");
        if (path == "/bigchunks") {
            std::string chunk(1 << 20, 'y'), out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            char len[16];
            std::snprintf(len, sizeof len, "%zx\r\n", chunk.size());
            for (int i = 0; i < 17; ++i) out += len + chunk + "\r\n";
            return out + "0\r\n\r\n";
        }
        // The body is a single byte, leaving the header line of 9,008 characters as the only
        // reason to fail.
        if (path == "/longheader") return Response("x", "text/plain", "X-Long: " + std::string(9000, 'h') + "\r\n");
        return Response("fine");
    });
    for (const char* p : {"/big", "/bigchunks", "/longheader"}) {
        auto r = Fetch({srv.base() + p});
        EXPECT_FALSE(r.ok) << p;
        EXPECT_FALSE(r.error.empty()) << p;
        EXPECT_LE(r.body.size(), plat::web::kMaxBody) << p;
    }
    // The loopback-only policy: 10.0.0.1 is refused in the socket callback, nothing is sent.
    plat::net::ResetRefusedCount();
    auto refused = Fetch({"http://10.0.0.1:8080/x"});
    EXPECT_FALSE(refused.ok);
    // The count was reset just before, so exactly one means a single refused attempt, with no
    // retry.
    EXPECT_EQ(plat::net::RefusedCount(), 1u);
    // A name the policy does not let resolve is not looked up at all.
    EXPECT_FALSE(Fetch({"http://news.example.com/"}).ok);
    // A host override to loopback is fetched.
    plat::net::AddHostOverride("quotes.test", "127.0.0.1");
    auto named = Fetch({"http://quotes.test:" + std::to_string(srv.port()) + "/"});
    plat::net::RemoveHostOverride("quotes.test");
    EXPECT_TRUE(named.ok) << named.error;
    // The override changes only where the connection goes; the Host header keeps the name from the
    // URL.
    EXPECT_NE(srv.requests().back().find("Host: quotes.test:"), std::string::npos);
    // Credentials over plain http to a remote host: not sent.
    plat::net::AddHostOverride("broker.test", "10.1.2.3");
    // Earlier fetches have already connected, so the count is compared with this value and not
    // with zero.
    int before = srv.connections();
    plat::net::ResetRefusedCount();
    FetchRequest post{"http://broker.test/login", "POST", "pass=1", {}};
    auto r = Fetch(post);
    plat::net::RemoveHostOverride("broker.test");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("https"), std::string::npos);
    EXPECT_EQ(plat::net::RefusedCount(), 0u) << "refused before any socket";
    EXPECT_EQ(srv.connections(), before);
}

TEST(WebFetch, FilePagesAndUrlResolution) {
    auto dir = fs::temp_directory_path() / ("zq_webfile_" + std::to_string(::getpid()));
    fs::create_directories(dir / "images");
    std::ofstream(dir / "Report.htm", std::ios::binary) << "<html>报告</html>";
    std::string dos = plat::HostToDos((dir / "Report.htm").string());
    auto r = Fetch({dos});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "<html>报告</html>");
    EXPECT_EQ(r.charset, "GBK");
    EXPECT_FALSE(Fetch({dos + ".missing"}).ok);
    struct Case {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://h/a/b.html", "c.css", "http://h/a/c.css"},
        {"http://h/a/b.html", "/x.png", "http://h/x.png"},
        {"http://h/a/b.html", "../up.html", "http://h/up.html"},
        {"http://h/a/b.html?q=1", "?q=2", "http://h/a/b.html?q=2"},
        {"http://h:81/a/", "https://o/p", "https://o/p"},
        {"C:\\tmp\\rep\\Report.htm", ".\\images\\Report_05.bmp", "file:///C:/tmp/rep/images/Report_05.bmp"},
        {"file:///C:/tmp/rep/Report.htm", "style.css", "file:///C:/tmp/rep/style.css"},
        // A "://" further on does not make a reference absolute; a scheme does.
        {"http://h/a/b.html", "go?to=http://x/y", "http://h/a/go?to=http://x/y"},
        {"http://h/a/b.html", "zq-open-outside:C://usr/bin/x", "zq-open-outside:C://usr/bin/x"},
        {"http://h/a/b.html", "mailto:desk@h", "mailto:desk@h"},
        {"http://h/a/b.html", "C://usr/bin/x", "file:///C://usr/bin/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::web::ResolveUrl(c.base, c.ref), c.out) << c.base << " + " << c.ref;
    const std::string page = "file:///C:/tmp/rep/Report.htm";
    EXPECT_TRUE(plat::web::ResourceAllowed(page, "file:///C:/tmp/rep/images/a.bmp"));
    EXPECT_FALSE(plat::web::ResourceAllowed(page, "file:///C:/etc/passwd"));
    // A page from http gets no local file, even one that a file page in that folder could load.
    EXPECT_FALSE(plat::web::ResourceAllowed("http://h/a.html", "file:///C:/tmp/rep/a.bmp"));
    // The rule holds for the path the file reader opens: %XX decoded, backslashes as
    // separators, dot segments resolved.
    struct Ref {
        // Dot segments are allowed while the result stays in the page's folder:
        // images/%2e%2e/a.bmp ends as rep/a.bmp. In images%2f..%2f..%2fsecret.txt the first ..
        // returns to rep and the second leaves it for C:/tmp, so it is refused.
        const char* ref;
        bool allowed;
    } refs[] = {
        {"images/a%20b.bmp", true},         {"images/%2e%2e/a.bmp", true},   {"../secret.txt", false},
        {"%2e%2e/secret.txt", false},       {"%2E%2e%5csecret.txt", false},  {"images%2f..%2f..%2fsecret.txt", false},
        {"..%5c..%5cetc%5cpasswd", false},  {"a%00/../../secret.txt", false},
    };
    // Each reference is resolved first and then judged, so an escape that is still encoded after
    // resolution must be caught by ResourceAllowed.
    for (const Ref& r : refs)
        EXPECT_EQ(plat::web::ResourceAllowed(page, plat::web::ResolveUrl(page, r.ref)), r.allowed) << r.ref;
    fs::remove_all(dir);
}
