// Header-only helpers for tests that play the peer with the host's own sockets (not the
// emulated ones under test): a TCP socket bound to a free loopback port, and the host's
// monotonic clock in milliseconds.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// A host TCP socket bound to 127.0.0.1 on a port the system picks (written to `port`),
// listening for one connection when `listen` is set; -1 when the socket or bind fails.
inline int BindLoopbackTcp(uint16_t* port, bool listen = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    if (listen) ::listen(fd, 1);
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (port) *port = ntohs(a.sin_port);
    return fd;
}

inline int64_t HostMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
