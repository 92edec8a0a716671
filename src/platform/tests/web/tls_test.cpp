// https against a loopback TLS server (openssl s_server) whose certificate a certificate
// authority made at test time signed: trusted through that authority it fetches; with
// another authority the handshake fails and the page is an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

bool MakeCa(const fs::path& d, const std::string& name) {
    return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -keyout " +
               (d / (name + ".key")).string() + " -out " + (d / (name + ".pem")).string());
}

// The port the server reports once it listens (its line "ACCEPT 127.0.0.1:<port>" on the
// stream), 0 when it ended or did not say so within two minutes (a loaded machine starts it
// slowly).
int AcceptedPort(int out) {
    std::string text;
    char buffer[256];
    for (int waited = 0; waited < 120000;) {
        pollfd p{out, POLLIN, 0};
        const int r = ::poll(&p, 1, 1000);
        if (r < 0) return 0;
        if (r == 0) {
            waited += 1000;
            continue;
        }
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n <= 0) return 0;
        text.append(buffer, static_cast<size_t>(n));
        const size_t at = text.find("ACCEPT 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) return std::atoi(text.c_str() + at + 17);
    }
    return 0;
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
    // The server binds a port of the system's choosing and says which.
    std::vector<std::string> args = {"openssl", "s_server", "-HTTP", "-accept", "127.0.0.1:0", "-cert", crt, "-key", key};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, d.c_str());
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "openssl", &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The stream stays open until the server ends: what it writes later finds its reader.
    const int port = AcceptedPort(out[0]);
    if (port == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
        FAIL() << "the TLS server did not say its port";
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page.html";
    plat::web::SetCaFile((d / "ZqTestCA.pem").string());
    auto good = plat::web::Fetch({url});
    plat::web::SetCaFile((d / "OtherCA.pem").string());
    auto bad = plat::web::Fetch({url});
    plat::web::SetCaFile("");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    EXPECT_TRUE(good.ok) << good.error;
    EXPECT_NE(good.body.find("安全"), std::string::npos);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.body.empty());
    EXPECT_NE(bad.error.find("无法打开网页"), std::string::npos) << bad.error;
    fs::remove_all(d);
}
