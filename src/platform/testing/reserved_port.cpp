// Port numbers held for programs under test, and ports that refuse connections (host sockets).
#include <gtest/gtest.h>

#include "plat/test_net.h"

// The host's headers after the platform's: their macros (AF_INET ...) would break its names.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace plat::test {

namespace {

// Whether a socket of the type can be bound to 127.0.0.1:port now (closed again at once: the
// caller holds the number's reservation, which is what keeps it).
bool ReservedPortBindable(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    // A TCP port's connection of a test before, still in TIME_WAIT, does not stop a server.
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The numbers to choose from: the larger of the gaps below and above the system's range of
// automatic ports (1024 and up; the ten thousand numbers next to the range at most).
void ReservedPortSpan(unsigned* from, unsigned* to) {
    unsigned low = 32768, high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low >> high) || low > high || high > 65535) low = 32768, high = 60999;
    const unsigned below = low > 1024 ? low - 1024 : 0, above = 65535 - high;
    if (below >= above) {
        *to = low - 1;
        *from = below > 10000 ? low - 10000 : 1024;
    } else {
        *from = high + 1;
        *to = above > 10000 ? high + 10000 : 65535;
    }
}

}  // namespace

ReservedPort::ReservedPort() {
    unsigned from = 0, to = 0;
    ReservedPortSpan(&from, &to);
    std::random_device seed;
    std::mt19937 pick(seed() ^ static_cast<unsigned>(::getpid()));
    const unsigned span = to - from + 1;
    for (int attempt = 0; attempt < 4000; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(from + pick() % span);
        // The reservation first, then the check: between two tests only one can hold the name.
        const int hold = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (hold < 0) break;
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const int n = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "zq-test-port-%u", port);
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        if (::bind(hold, reinterpret_cast<sockaddr*>(&name), length) != 0) {
            ::close(hold);
            continue;  // another test holds it
        }
        if (ReservedPortBindable(SOCK_STREAM, port) && ReservedPortBindable(SOCK_DGRAM, port)) {
            hold_ = hold;
            port_ = port;
            return;
        }
        ::close(hold);  // a program holds it by number
    }
    ADD_FAILURE() << "no port could be reserved between " << from << " and " << to;
}

ReservedPort::~ReservedPort() {
    if (hold_ >= 0) ::close(hold_);
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ADD_FAILURE() << "no refusing port: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace plat::test
