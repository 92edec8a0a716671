// select over Winsock socket lists, with poll. Sockets whose host state would mislead poll
// (an unconnected stream socket reports a hang-up) are judged from the socket's own state.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "net/core.h"
#include "net/sock.h"
#include "win/errors.h"

namespace plat::net {

int Select(std::vector<SelectEntry>& entries, int64_t timeoutMs) {
    if (!Started()) {
        SetError(win::WSANOTINITIALISED);
        return -1;
    }
    if (entries.empty()) {
        SetError(win::WSAEINVAL);
        return -1;
    }
    const size_t n = entries.size();
    std::vector<std::unique_ptr<Use>> uses;
    uses.reserve(n);
    for (auto& e : entries) {
        uses.push_back(std::make_unique<Use>(e.s));
        if (!*uses.back()) return -1;  // WSAENOTSOCK or WSANOTINITIALISED already set
        e.read = e.write = e.except = false;
    }
    const uint64_t deadline = MonoUs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs) * 1000;
    std::vector<bool> muted(n, false);
    std::vector<pollfd> pfds(2 * n);
    bool first = true;
    for (;;) {
        for (size_t i = 0; i < n; ++i) {
            SockObj& o = **uses[i];
            const SelectEntry& e = entries[i];
            ResolveConnect(o);
            SockState st;
            {
                std::lock_guard<std::mutex> lk(o.mu);
                st = o.state;
            }
            short ev = 0;
            const bool dgram = o.type == kSockDgram;
            if (e.wantRead) {
                if (st == SockState::Listening) ev |= POLLIN;
                if (dgram) ev |= POLLIN;
                if (!dgram && st == SockState::Connected) ev |= POLLIN | POLLRDHUP;
            }
            if (e.wantWrite && (dgram || st == SockState::Connected || st == SockState::Connecting)) ev |= POLLOUT;
            if (e.wantExcept) {
                if (st == SockState::Connecting) ev |= POLLOUT;
                if (!dgram && st == SockState::Connected) ev |= POLLPRI;
            }
            pfds[i] = {(ev && !muted[i]) ? o.fd : -1, ev, 0};
            pfds[n + i] = {o.cancelFd, POLLIN, 0};
        }
        int t = 0;
        if (!first) {
            if (timeoutMs < 0) {
                t = -1;
            } else {
                const uint64_t now = MonoUs();
                if (now >= deadline) return 0;
                t = static_cast<int>(std::min<uint64_t>((deadline - now + 999) / 1000, 0x7FFFFFFF));
            }
        }
        first = false;
        int r = ::poll(pfds.data(), pfds.size(), t);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetError(MapErrno(errno));
            return -1;
        }
        int count = 0;
        for (size_t i = 0; i < n; ++i) {
            SockObj& o = **uses[i];
            SelectEntry& e = entries[i];
            if (pfds[n + i].revents) {
                // Another thread is closing this socket. As in Winsock: in the read list it
                // reads as ready (the next call on it fails) and leaves the other lists; in
                // the write or except lists alone it is no socket any more, and the call fails
                // with the socket taken out of them.
                if (!e.wantRead) {
                    e.gone = true;
                    SetError(win::WSAENOTSOCK);
                    return -1;
                }
                e.read = true;
                e.write = e.except = false;
                ++count;
                continue;
            }
            const short re = pfds[i].fd >= 0 ? pfds[i].revents : 0;
            ResolveConnect(o);
            SockState st;
            {
                std::lock_guard<std::mutex> lk(o.mu);
                st = o.state;
            }
            const bool dgram = o.type == kSockDgram;
            if (e.wantRead) {
                if (st == SockState::Listening) e.read = (re & POLLIN) != 0;
                else if (dgram) e.read = (re & (POLLIN | POLLERR)) != 0;
                else if (st == SockState::Connected) e.read = (re & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
            }
            if (e.wantWrite && (dgram || st == SockState::Connected)) e.write = (re & (POLLOUT | POLLHUP | POLLERR)) != 0;
            // Not writable while bytes of a whole send still wait for the host.
            if (e.write && !dgram) e.write = FlushBacklog(o);
            if (e.wantExcept) {
                if (st == SockState::Failed) e.except = true;  // a connect that failed
                else if (!dgram && st == SockState::Connected) e.except = (re & POLLPRI) != 0;
            }
            const int here = e.read + e.write + e.except;
            if (re && here == 0) muted[i] = true;  // nothing the caller asked for
            count += here;
        }
        if (count > 0) return count;
        if (timeoutMs >= 0 && MonoUs() >= deadline) return 0;
    }
}

}  // namespace plat::net
