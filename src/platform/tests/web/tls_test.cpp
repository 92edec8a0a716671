// https against a loopback TLS server (openssl s_server) whose certificate a certificate
// authority made at test time signed: trusted through that authority it fetches; with
// another authority the handshake fails and the page is an error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/web_fetch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

bool MakeCa(const fs::path& d, const std::string& name) {
    return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -keyout " +
               (d / (name + ".key")).string() + " -out " + (d / (name + ".pem")).string());
}

// Up to 30 s: openssl's server starts slowly on a loaded machine.
bool WaitForPort(int port) {
    for (int i = 0; i < 3000; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

TEST(WebTls, TestAuthorityTrustedAndUntrusted) {
    if (!Shell("openssl version")) GTEST_SKIP() << "openssl is not installed";
    auto d = fs::temp_directory_path() / ("zq_tls_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    ASSERT_TRUE(MakeCa(d, "ZqTestCA"));
    ASSERT_TRUE(MakeCa(d, "OtherCA"));
    std::string key = (d / "srv.key").string(), csr = (d / "srv.csr").string(), crt = (d / "srv.pem").string();
    ASSERT_TRUE(Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + key + " -out " + csr));
    std::ofstream(d / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(Shell("openssl x509 -req -days 2 -in " + csr + " -CA " + (d / "ZqTestCA.pem").string() + " -CAkey " +
                    (d / "ZqTestCA.key").string() + " -CAcreateserial -extfile " + (d / "ext.cnf").string() +
                    " -out " + crt));
    std::ofstream(d / "page.html") << "HTTP/1.0 200 ok\r\nContent-Type: text/html\r\n\r\n<table><tr><td>安全</td></tr></table>";
    int port = FreePort();
    std::string portArg = std::to_string(port);
    std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-HTTP", "-accept", "127.0.0.1:" + portArg,
                                     "-cert", crt, "-key", key};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, d.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "openssl", &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(WaitForPort(port));
    const std::string url = "https://127.0.0.1:" + portArg + "/page.html";
    plat::web::SetCaFile((d / "ZqTestCA.pem").string());
    auto good = plat::web::Fetch({url});
    plat::web::SetCaFile((d / "OtherCA.pem").string());
    auto bad = plat::web::Fetch({url});
    plat::web::SetCaFile("");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(good.ok) << good.error;
    EXPECT_NE(good.body.find("安全"), std::string::npos);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.body.empty());
    EXPECT_NE(bad.error.find("无法打开网页"), std::string::npos) << bad.error;
    fs::remove_all(d);
}
