/*
 * Runs small socket servers on background threads, one worker per object. Each constructor binds
 * to loopback with port 0, reads the chosen port back with getsockname and starts the thread last,
 * so the fields are set before Run begins. Each destructor shuts its socket down to wake a blocked
 * wait, joins the worker and only then closes the descriptor the worker was using. Only the
 * relay's recorded bytes are read by other threads while a worker runs, so only they need a mutex.
 */
#include "peer.h"

#include <poll.h>

#include <algorithm>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zqfuzz {

ScriptedPeer::ScriptedPeer(std::vector<uint8_t> bytes, int connections)
    : bytes_(std::move(bytes)), connections_(connections) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
}

void ScriptedPeer::Run() {
    for (int k = 0; k < connections_; ++k) {
        const int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        timeval tv{2, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (!bytes_.empty()) ::send(c, bytes_.data(), bytes_.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_WR);
        char sink[4096];
        // Ends when the client closes (0) or after two silent seconds (-1). Closing with unread
        // input could send a reset and cost the client bytes it has not read yet.
        while (::recv(c, sink, sizeof sink, 0) > 0) {
        }
        ::close(c);
    }
}

namespace {

int ListenLoopback(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

DatagramPeer::DatagramPeer(std::vector<uint8_t> reply, bool echo) : reply_(std::move(reply)), echo_(echo) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] { Run(); });
}

DatagramPeer::~DatagramPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    // Run waits at most two seconds for its datagram, so this join ends even if shutdown does not
    // wake an unconnected socket.
    thread_.join();
    ::close(fd_);
}

void DatagramPeer::Run() {
    uint8_t request[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A timeout gives -1 and ends here too. The 48 bytes also cover the copy from 40-47 below; a
    // reply under 32 bytes is sent unchanged.
    if (n < 48) return;
    if (echo_ && reply_.size() >= 32) std::copy(request + 40, request + 48, reply_.begin() + 24);
    ::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
}

struct TapRelay::Shared {
    std::mutex mutex;
    std::vector<uint8_t> fromTarget;
};

TapRelay::TapRelay(uint16_t target) : target_(target), shared_(new Shared) {
    listen_ = ListenLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
}

TapRelay::~TapRelay() {
    ::shutdown(listen_, SHUT_RDWR);
    // An accepted connection is relayed until the client or the target ends it, so one of them
    // must close before this join can return. Run appends to shared_, which is why it is deleted
    // last.
    thread_.join();
    ::close(listen_);
    delete shared_;
}

std::vector<uint8_t> TapRelay::fromTarget() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->fromTarget;
}

void TapRelay::Run() {
    const int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    const int t = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    if (::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        pollfd fds[2] = {{c, POLLIN, 0}, {t, POLLIN, 0}};
        char buf[16384];
        for (bool open = true; open;) {
            if (::poll(fds, 2, 1000) < 0) break;
            for (int i = 0; i < 2 && open; ++i) {
                // POLLHUP and POLLERR go to recv as well, whose 0 or -1 ends the relay; skipping
                // them would make poll return at once forever.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                // Target bytes are stored before they are forwarded, so whatever the client has
                // received is already in the copy.
                if (i == 1) {
                    std::lock_guard<std::mutex> lock(shared_->mutex);
                    shared_->fromTarget.insert(shared_->fromTarget.end(), buf, buf + n);
                }
                ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
    }
    ::close(t);
    ::close(c);
}

}  // namespace zqfuzz
