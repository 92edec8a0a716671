// The socket table and the socket calls over non-blocking host sockets. A blocking call is a
// poll loop over the fd and the socket's cancel eventfd: closesocket on another thread
// signals the eventfd, waits until no call is inside the socket and only then closes the fd,
// so an fd number is never reused under a blocked caller.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>

#include "net/core.h"
#include "net/sock.h"
#include "plat/net_policy.h"
#include "win/errors.h"

namespace plat::net {

namespace {

// Counts Startup calls not yet matched by Cleanup. After two Startups and one Cleanup it is 1, so
// Started still holds and Socket and Close still work.
std::atomic<int> g_startCount{0};

// Waits until the fd shows one of events. Returns 0 (revents in *out), WSAEINTR when the
// socket is being closed, WSAETIMEDOUT once the monotonic clock reaches deadlineUs (0 waits
// for ever).
int WaitFd(SockObj& o, short events, uint64_t deadlineUs, short* out = nullptr) {
    // Each pass works out the remaining time again, so a signal that interrupts poll cannot
    // stretch the wait past the deadline.
    for (;;) {
        int t = -1;
        if (deadlineUs != 0) {
            const uint64_t now = MonoUs();
            if (now >= deadlineUs) return win::WSAETIMEDOUT;
            // Rounds up to whole milliseconds: 1500 us left gives (1500 + 999) / 1000 = 2 ms.
            // Rounding down would turn the last fraction into a zero time-out and spin. The cap
            // keeps the value inside an int; a longer wait simply goes round the loop again.
            t = static_cast<int>(std::min<uint64_t>((deadlineUs - now + 999) / 1000, 0x7FFFFFFF));
        }
        pollfd p[2] = {{o.fd, events, 0}, {o.cancelFd, POLLIN, 0}};
        int r = ::poll(p, 2, t);
        if (r < 0) {
            if (errno == EINTR) continue;
            return MapErrno(errno);
        }
        // The cancel fd is looked at first, so a close wins even when the socket is ready too. The
        // eventfd is not read here, so it stays readable and wakes every other waiter on the same
        // socket.
        if (p[1].revents) return win::WSAEINTR;
        // poll also reports POLLERR and POLLHUP, which nobody has to ask for. They count as ready:
        // the caller repeats its socket call and gets the real error from that.
        if (r > 0 && p[0].revents) {
            if (out) *out = p[0].revents;
            return 0;
        }
    }
}

// The deadline of a call that may wait timeoutMs (0: none).
uint64_t DeadlineAfter(uint32_t timeoutMs) { return timeoutMs ? MonoUs() + uint64_t{timeoutMs} * 1000 : 0; }

// Port and address are copied without a byte swap, so Addr4 holds both in network order, here and
// in FromHost.
sockaddr_in ToHost(const Addr4& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = a.port;
    sa.sin_addr.s_addr = a.addr;
    return sa;
}

Addr4 FromHost(const sockaddr_in& sa) {
    Addr4 a;
    a.addr = sa.sin_addr.s_addr;
    a.port = sa.sin_port;
    return a;
}

// Translates the flags that have a host counterpart here; any other bit is dropped silently and is
// not an error.
int HostFlags(int flags) {
    int hf = 0;
    if (flags & kMsgOob) hf |= MSG_OOB;
    if (flags & kMsgPeek) hf |= MSG_PEEK;
    if (flags & kMsgDontRoute) hf |= MSG_DONTROUTE;
    return hf;
}

// Takes over fd: if the eventfd cannot be made, fd is closed here and the error is set, so a
// caller that gets null has nothing left to clean up.
std::shared_ptr<SockObj> NewSock(int fd, int type) {
    // Non-blocking, so that the write in Close can never hang.
    int cfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cfd < 0) {
        SetError(MapErrno(errno));
        ::close(fd);
        return nullptr;
    }
    auto o = std::make_shared<SockObj>();
    o->fd = fd;
    o->cancelFd = cfd;
    o->type = type;
    return o;
}

// Puts a finished socket into the table and returns its handle. Handle 0 means failure, which is
// why Socket and Accept return 0 for an error.
uint32_t Enter(const std::shared_ptr<SockObj>& o) {
    uint32_t h = Sockets().insert(o);
    if (h == 0) {
        ::close(o->fd);
        ::close(o->cancelFd);
        // Both numbers may be reused by the host from now on, so the object must not keep them.
        o->fd = o->cancelFd = -1;
        SetError(win::WSAENOBUFS);
        return 0;
    }
    o->handle = h;
    return h;
}

// Copies a little-endian integer option of 1 to 4 bytes.
bool ReadIntOpt(const char* val, int len, int minLen, uint32_t* out) {
    if (!val || len < minLen || len < 1) return false;
    uint32_t v = 0;
    // v starts at zero and only the low bytes are filled, so a one-byte option 01 reads as 1. Of
    // an option longer than four bytes only the first four count.
    std::memcpy(&v, val, static_cast<size_t>(std::min(len, 4)));
    // For len 1 the mask is 0xFF, for len 2 it is 0xFFFF. Length 4 is left out because shifting a
    // 32-bit value by 32 is undefined.
    if (len < 4) v &= (1u << (8 * len)) - 1u;
    *out = v;
    return true;
}

// Writes a BOOL or DWORD option: four bytes when there is room, else (BOOL only) one byte.
int WriteIntOpt(char* val, int* len, uint32_t v, bool oneByteOk) {
    if (!val || !len) return win::WSAEFAULT;
    if (*len >= 4) {
        std::memcpy(val, &v, 4);
        *len = 4;
        return 0;
    }
    if (oneByteOk && *len >= 1) {
        // Stores 0 or 1, not the low byte of v, since a value such as 256 would otherwise read
        // back as false.
        val[0] = static_cast<char>(v != 0);
        *len = 1;
        return 0;
    }
    return win::WSAEFAULT;
}

// Sets the error and yields -1 in one expression. The calls that return a handle set the error
// themselves and return 0.
int WinsockFail(int err) {
    SetError(err);
    return -1;
}

// The sending loop shared by send and sendto. to is null for a connected socket.
int SendLoop(SockObj& o, const char* buf, int len, int flags, const sockaddr_in* to) {
    bool nb;
    uint32_t timeout;
    const bool stream = o.type == kSockStream;
    // A registered stream socket takes the whole buffer (see SockObj::backlog).
    const bool whole = stream && !to && !(flags & kMsgOob) && PollerMask(o) != 0;
    {
        // Mode and time-out are read once, so a change made by another thread during this call
        // takes effect from the next call on.
        std::lock_guard<std::mutex> lk(o.mu);
        nb = o.nonBlocking;
        timeout = o.sndTimeoutMs;
    }
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; without it the host would
    // raise SIGPIPE, which ends the process by default. Peek means nothing for a send and is taken
    // out.
    const int hf = HostFlags(flags & ~kMsgPeek) | MSG_NOSIGNAL;
    const uint64_t deadline = DeadlineAfter(timeout);  // the time-out covers the whole call
    // Bytes still waiting from an earlier send go first.
    if (stream) {
        // New data must not overtake the backlog, or the peer would get the stream out of order.
        // So nothing from buf is sent until FlushBacklog reports that the backlog is gone.
        while (!FlushBacklog(o)) {
            if (nb) {
                PollerRearm(o, kFdWrite);
                return WinsockFail(win::WSAEWOULDBLOCK);
            }
            int w = WaitFd(o, POLLOUT, deadline);
            if (w) return WinsockFail(w);
        }
        std::lock_guard<std::mutex> lk(o.mu);
        // FlushBacklog also returns true when it dropped the bytes because the connection broke,
        // so the reset has to be looked for again, although Send checked it at entry.
        if (o.resetSeen) return WinsockFail(win::WSAECONNRESET);
    }
    int total = 0;
    for (;;) {
        ssize_t n = to ? ::sendto(o.fd, buf + total, static_cast<size_t>(len - total), hf,
                                  reinterpret_cast<const sockaddr*>(to), sizeof(*to))
                       : ::send(o.fd, buf + total, static_cast<size_t>(len - total), hf);
        // errno counts only when n is negative, hence the order of the test. Example: len is 10000
        // and the host takes 6000; the other 4000 go to the backlog and the caller is told 10000.
        // With EAGAIN the whole buffer goes to the backlog. Other errors fall through to the
        // handling below.
        if (whole && nb && (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (n > 0) total += static_cast<int>(n);
            if (total < len) {
                // The rest waits for the host, and the call has sent everything.
                {
                    std::lock_guard<std::mutex> lk(o.mu);
                    // assign replaces the old content, which relies on the flush above having
                    // emptied the backlog. The bytes are copied because buf belongs to the caller
                    // again after the return.
                    o.backlog.assign(buf + total, static_cast<size_t>(len - total));
                }
                // Runs with o.mu released, as do all the Poller calls in this file; keep it so
                // when moving code into a locked block.
                PollerUpdate(o);
            }
            SetError(0);
            return len;
        }
        if (n >= 0) {
            total += static_cast<int>(n);
            // A non-blocking stream returns what the host took, and a datagram goes out in one
            // piece or not at all. Only a blocking stream goes round again for the rest.
            if (total >= len || nb || o.type == kSockDgram) {
                if (to) {
                    std::lock_guard<std::mutex> lk(o.mu);
                    // The host picks a local port for an unbound socket when it first sends.
                    // Recording that lets RecvFrom and SockName work afterwards and makes a later
                    // Bind fail.
                    o.bound = true;
                }
                // Part of the data did not fit: FD_WRITE follows once there is room again, as
                // a sender that loops on FD_WRITE needs.
                if (total < len && nb && o.type == kSockStream) PollerRearm(o, kFdWrite);
                SetError(0);  // a send that succeeded leaves no stale error
                return total;
            }
            continue;
        }
        // Saved at once, because the calls below may overwrite errno.
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            if (nb) {
                PollerRearm(o, kFdWrite);
                if (total > 0) return total;
                return WinsockFail(win::WSAEWOULDBLOCK);
            }
            // The deadline was fixed at entry, so a peer that drains slowly cannot renew the
            // time-out with each part it takes.
            int w = WaitFd(o, POLLOUT, deadline);
            if (w) return WinsockFail(w);
            continue;
        }
        int err = MapErrno(e);
        {
            std::lock_guard<std::mutex> lk(o.mu);
            // EPIPE has two causes: this side has shut its sending half, or the connection is
            // gone. Only shutSend can tell them apart.
            if (e == EPIPE) err = o.shutSend ? win::WSAESHUTDOWN : win::WSAECONNRESET;
            // resetSeen is sticky: once it is set, later Send and RecvFrom calls on this stream
            // fail without asking the host, which reports a reset only once. An EPIPE after a
            // local shutdown is no reset and leaves it alone.
            if (o.type == kSockStream && (e == ECONNRESET || e == EPIPE) && !o.shutSend) o.resetSeen = true;
            // On a datagram socket ECONNREFUSED means that an earlier datagram met a closed port;
            // Winsock reports this as WSAECONNRESET.
            if (o.type == kSockDgram && e == ECONNREFUSED) err = win::WSAECONNRESET;
            if (o.type == kSockDgram && e == EDESTADDRREQ) err = win::WSAENOTCONN;
        }
        if (o.type == kSockStream && (e == ECONNRESET || e == EPIPE)) PollerUpdate(o);
        return WinsockFail(err);
    }
}

// The receiving loop shared by recv and recvfrom.
int RecvLoop(SockObj& o, char* buf, int len, int flags, Addr4* from) {
    bool nb;
    uint32_t timeout;
    {
        std::lock_guard<std::mutex> lk(o.mu);
        nb = o.nonBlocking;
        timeout = o.rcvTimeoutMs;
    }
    const bool dgram = o.type == kSockDgram;
    // With MSG_TRUNC the host returns the full length of a datagram even when buf is smaller.
    // Without it a cut datagram would look like one that just fits.
    const int hf = HostFlags(flags) | (dgram ? MSG_TRUNC : 0);
    // A receive re-enables the notification for the kind of data it read, so an out-of-band read
    // does not re-enable FD_READ.
    const int32_t rearm = (flags & kMsgOob) ? kFdOob : kFdRead;
    const uint64_t deadline = DeadlineAfter(timeout);
    for (;;) {
        sockaddr_in sa{};
        socklen_t sl = sizeof(sa);
        ssize_t n = ::recvfrom(o.fd, buf, static_cast<size_t>(len), hf,
                               reinterpret_cast<sockaddr*>(&sa), &sl);
        // Zero is a success too: the peer's FIN on a stream, or an empty datagram.
        if (n >= 0) {
            // Comes after the host read, so whatever is still queued can raise the next
            // notification.
            PollerRearm(o, rearm);
            if (from) {
                if (dgram) {
                    *from = FromHost(sa);
                } else {
                    // recvfrom does not fill in an address for a connected stream, so the peer is
                    // asked for separately. If that fails, *from stays as it was and the receive
                    // still succeeds.
                    sockaddr_in pa{};
                    socklen_t pl = sizeof(pa);
                    if (::getpeername(o.fd, reinterpret_cast<sockaddr*>(&pa), &pl) == 0) *from = FromHost(pa);
                }
            }
            // A 700-byte datagram read into 512 bytes gives n = 700: the caller gets WSAEMSGSIZE,
            // while buf holds the first 512 bytes and *from the sender. Unless the call was a
            // peek, the rest of the datagram is lost.
            if (dgram && n > len) return WinsockFail(win::WSAEMSGSIZE);
            SetError(0);
            return static_cast<int>(n);
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            if (nb) {
                PollerRearm(o, rearm);
                return WinsockFail(win::WSAEWOULDBLOCK);
            }
            int w = WaitFd(o, POLLIN, deadline);
            if (w) return WinsockFail(w);
            continue;
        }
        int err = MapErrno(e);
        if (!dgram && e == ECONNRESET) {
            std::lock_guard<std::mutex> lk(o.mu);
            // The host hands out the reset once; the flag makes the following calls report it as
            // well.
            o.resetSeen = true;
        }
        if (dgram && e == ECONNREFUSED) err = win::WSAECONNRESET;
        // A failed receive re-enables the notification too, so the window is not left waiting for
        // an event that stays switched off.
        PollerRearm(o, rearm);
        return WinsockFail(err);
    }
}

}  // namespace

// Microseconds on a clock that does not jump when the wall time is set. All deadlines here are
// compared on this scale.
uint64_t MonoUs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The table is built on first use; if several threads arrive together, the language makes them
// wait for a single construction.
HandleTable<SockObj>& Sockets() {
    static auto* table = new HandleTable<SockObj>();  // outlives every static user
    return *table;
}

size_t OpenSocketCount() { return Sockets().live(); }

void SetError(int wsaError) { win::SetLastError(static_cast<win::DWORD>(wsaError)); }

void Startup() { g_startCount.fetch_add(1); }

// Returns false when there is no Startup left to undo.
bool Cleanup() {
    int n = g_startCount.load();
    // A plain decrement after the test could take the count below zero when two threads clean up
    // together. When the exchange fails it reloads n, so the test against zero is repeated with
    // the fresh value.
    while (n > 0)
        if (g_startCount.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

bool Started() { return g_startCount.load() > 0; }

// Several host errors share one result, and an unlisted one becomes WSAEINVAL. The mapping knows
// nothing of the socket, so SendLoop and RecvLoop correct cases such as EPIPE that depend on its
// type or state.
int MapErrno(int e) {
    switch (e) {
        case EAGAIN: return win::WSAEWOULDBLOCK;
        case EINPROGRESS: return win::WSAEWOULDBLOCK;
        case EALREADY: return win::WSAEALREADY;
        case EINTR: return win::WSAEINTR;
        case EBADF: return win::WSAENOTSOCK;
        case ENOTSOCK: return win::WSAENOTSOCK;
        case EACCES: return win::WSAEACCES;
        case EPERM: return win::WSAEACCES;
        case EFAULT: return win::WSAEFAULT;
        case EINVAL: return win::WSAEINVAL;
        case EMFILE: return win::WSAEMFILE;
        case ENFILE: return win::WSAEMFILE;
        case EDESTADDRREQ: return win::WSAEDESTADDRREQ;
        case EMSGSIZE: return win::WSAEMSGSIZE;
        case EPROTOTYPE: return win::WSAEPROTOTYPE;
        case ENOPROTOOPT: return win::WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return win::WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return win::WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return win::WSAEAFNOSUPPORT;
        case EADDRINUSE: return win::WSAEADDRINUSE;
        case EADDRNOTAVAIL: return win::WSAEADDRNOTAVAIL;
        case ENETDOWN: return win::WSAENETDOWN;
        case ENETUNREACH: return win::WSAENETUNREACH;
        case ENETRESET: return win::WSAENETRESET;
        case ECONNABORTED: return win::WSAECONNABORTED;
        case ECONNRESET: return win::WSAECONNRESET;
        case EPIPE: return win::WSAECONNRESET;
        case ENOBUFS: return win::WSAENOBUFS;
        case ENOMEM: return win::WSAENOBUFS;
        case EISCONN: return win::WSAEISCONN;
        case ENOTCONN: return win::WSAENOTCONN;
        case ESHUTDOWN: return win::WSAESHUTDOWN;
        case ETIMEDOUT: return win::WSAETIMEDOUT;
        case ECONNREFUSED: return win::WSAECONNREFUSED;
        case EHOSTDOWN: return win::WSAEHOSTDOWN;
        case EHOSTUNREACH: return win::WSAEHOSTUNREACH;
        default: return win::WSAEINVAL;
    }
}

// Moves a socket out of Connecting once the host has a result. Nothing else in this file notices
// that a non-blocking connect has finished, so methods that depend on the state call this first,
// and without holding o.mu, which it takes itself.
void ResolveConnect(SockObj& o) {
    std::lock_guard<std::mutex> lk(o.mu);
    if (o.state != SockState::Connecting) return;
    pollfd p{o.fd, POLLOUT, 0};
    // A zero time-out only looks, so holding the lock here does not block others. No event yet, or
    // a failed poll, leaves the socket Connecting.
    if (::poll(&p, 1, 0) <= 0) return;
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int err = 0;
    socklen_t l = sizeof(err);
    // Reading SO_ERROR also clears it in the host. The lock lets one thread take the result, and
    // pendingError keeps it for whoever asks later.
    if (::getsockopt(o.fd, SOL_SOCKET, SO_ERROR, &err, &l) < 0) err = errno;
    // Writable alone does not prove success, because a refused connection is writable too. A
    // hang-up without an error code also counts as failed and is stored as WSAECONNREFUSED.
    if (err == 0 && !(p.revents & POLLHUP)) {
        o.state = SockState::Connected;
        return;
    }
    o.state = SockState::Failed;
    o.pendingError = err ? MapErrno(err) : win::WSAECONNREFUSED;
}

uint32_t Socket(int af, int type, int protocol) {
    if (!Started()) {
        SetError(win::WSANOTINITIALISED);
        return 0;
    }
    if (af != kAfInet) {
        SetError(win::WSAEAFNOSUPPORT);
        return 0;
    }
    if (type != kSockStream && type != kSockDgram) {
        SetError(kWsaESocktNoSupport);
        return 0;
    }
    // Protocol 0 follows the type. Otherwise the two must agree: a datagram socket with
    // kIpprotoTcp is refused.
    if (protocol != 0 && !(type == kSockStream && protocol == kIpprotoTcp) &&
        !(type == kSockDgram && protocol == kIpprotoUdp)) {
        SetError(win::WSAEPROTONOSUPPORT);
        return 0;
    }
    // The host socket is non-blocking whatever mode the caller sees. Blocking is imitated with
    // WaitFd, which is what allows a close to wake a waiting call.
    int fd = ::socket(AF_INET, (type == kSockStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(MapErrno(errno));
        return 0;
    }
    auto o = NewSock(fd, type);
    if (!o) return 0;
    return Enter(o);
}

namespace {

// After closesocket: bytes a whole send left waiting still reach the peer, as Winsock's
// graceful close sends them (in the background, for at most a minute), then the fd closes.
void FinishSendingAndClose(int fd, std::string bytes, bool fin) {
    // The thread owns fd and the bytes from here on. It is detached and touches no SockObj, so it
    // may outlive the socket and its handle.
    std::thread([fd, bytes = std::move(bytes), fin] {
        size_t at = 0;
        const uint64_t until = MonoUs() + 60ull * 1000 * 1000;
        while (at < bytes.size() && MonoUs() < until) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // Waits in slices of at most 100 ms, so the time limit is checked again even if
                // the peer never makes room.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                // The connection is broken, and the bytes left over are given up.
                break;
            }
        }
        // A FIN that Shutdown held back goes out here, behind the last byte.
        if (fin) ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }).detach();
}

}  // namespace

// Returns false only when the host has no room; true means that nothing is waiting any more,
// whether it was sent or dropped. The lock is held across the sends so that two threads, such as a
// sender and the poller, cannot send the same bytes twice. This stays short because the fd never
// blocks.
bool FlushBacklog(SockObj& o) {
    std::lock_guard<std::mutex> lk(o.mu);
    while (!o.backlog.empty()) {
        const ssize_t n = ::send(o.fd, o.backlog.data(), o.backlog.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // Only the part the host took is removed; the loop offers it the rest.
            o.backlog.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        // The connection broke: the bytes cannot arrive any more.
        if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) o.resetSeen = true;
        // Ends the loop for any other error as well. The caller learns of a reset from resetSeen,
        // not from the return value.
        o.backlog.clear();
    }
    // Shutdown left its FIN for this moment. Clearing the flag first means it is sent once,
    // however often the flush is called afterwards.
    if (o.finPending) {
        o.finPending = false;
        ::shutdown(o.fd, SHUT_WR);
    }
    return true;
}

int Close(uint32_t s) {
    if (!Started()) return WinsockFail(win::WSANOTINITIALISED);
    // The handle leaves the table before anything else, so new calls no longer find it and a
    // second Close of the same handle gets WSAENOTSOCK.
    auto o = Sockets().remove(s);
    if (!o) return WinsockFail(win::WSAENOTSOCK);
    {
        std::lock_guard<std::mutex> lk(o->mu);
        o->closing = true;  // refuses new calls and registrations
        uint64_t one = 1;
        ssize_t w = ::write(o->cancelFd, &one, sizeof(one));  // wakes blocked calls
        (void)w;
    }
    PollerUnregister(*o);  // after this nothing is posted for s
    std::string waiting;
    bool fin = false;
    {
        std::unique_lock<std::mutex> lk(o->mu);
        // The wait releases the lock, so calls still inside can finish. The backlog is read only
        // afterwards, because such a call may still change it.
        o->idle.wait(lk, [&] { return o->users == 0; });
        // An abortive close (SO_LINGER on with no time) drops them, as the host's reset does.
        if (!o->resetSeen && !(o->lingerOn && o->lingerSecs == 0)) {
            // The backlog is moved out of the object, since the background thread must not depend
            // on it. After a reset nothing could arrive, so nothing is taken.
            waiting.swap(o->backlog);
            fin = o->finPending;
        }
        o->backlog.clear();
    }
    if (!waiting.empty()) {
        // Hands the fd over as well; it must not be closed here too.
        FinishSendingAndClose(o->fd, std::move(waiting), fin);
    } else {
        ::close(o->fd);
    }
    ::close(o->cancelFd);
    // Another holder of the shared pointer must not act on numbers that the host may already have
    // given to someone else.
    o->fd = o->cancelFd = -1;
    return 0;
}

int Shutdown(uint32_t s, int how) {
    Use u(s);
    if (!u) return -1;
    if (how != kSdReceive && how != kSdSend && how != kSdBoth) return WinsockFail(win::WSAEINVAL);
    // A connect may have finished unnoticed; without this the state test below would refuse a
    // connected stream.
    ResolveConnect(*u);
    bool oldRecv, oldSend;
    {
        // The flags go first, so that the poller, which may look at the socket at any time,
        // never takes the local shutdown for the peer's.
        std::lock_guard<std::mutex> lk(u->mu);
        if (u->type == kSockStream && u->state != SockState::Connected) return WinsockFail(win::WSAENOTCONN);
        // Kept so that the flags can be put back if the host refuses the shutdown.
        oldRecv = u->shutRecv;
        oldSend = u->shutSend;
        // Each test names the one direction that leaves its flag alone, so kSdBoth sets both
        // flags.
        if (how != kSdSend) u->shutRecv = true;
        if (how != kSdReceive) u->shutSend = true;
    }
    // The receiving side is shut in the layer only: the host's read shutdown would look
    // like the peer's FIN, and a datagram socket need not be connected to be shut. A stream
    // socket that stops sending sends its FIN (after the bytes a whole send left waiting).
    bool afterBacklog = false;
    if (u->type == kSockStream && how != kSdReceive) {
        std::lock_guard<std::mutex> lk(u->mu);
        // With bytes waiting, a FIN now would cut them off. finPending passes it on to
        // FlushBacklog, or to FinishSendingAndClose if the socket is closed first.
        if (!u->backlog.empty()) afterBacklog = u->finPending = true;
    }
    if (u->type == kSockStream && how != kSdReceive && !afterBacklog && ::shutdown(u->fd, SHUT_WR) < 0) {
        int e = errno;
        {
            std::lock_guard<std::mutex> lk(u->mu);
            u->shutRecv = oldRecv;
            u->shutSend = oldSend;
        }
        return WinsockFail(MapErrno(e));
    }
    PollerUpdate(*u);
    return 0;
}

int Bind(uint32_t s, const Addr4& a) {
    Use u(s);
    if (!u) return -1;
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // bound is also set by a connect or by the first sendto, so a Bind after either of them
        // fails as a second Bind does.
        if (u->bound) return WinsockFail(win::WSAEINVAL);
    }
    if (u->type == kSockStream) {
        // Windows rebinds a port whose old connections linger in TIME_WAIT; Linux needs
        // SO_REUSEADDR for that (it still refuses a port another socket listens on).
        int one = 1;
        ::setsockopt(u->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    sockaddr_in sa = ToHost(a);
    if (::bind(u->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) < 0) return WinsockFail(MapErrno(errno));
    std::lock_guard<std::mutex> lk(u->mu);
    // Set only after the host agreed, so a failed Bind can be tried again with another address.
    u->bound = true;
    return 0;
}

int Listen(uint32_t s, int backlog) {
    Use u(s);
    if (!u) return -1;
    if (u->type != kSockStream) return WinsockFail(win::WSAEOPNOTSUPP);
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // Linux would choose a port by itself for an unbound socket; Winsock wants a Bind first.
        if (!u->bound) return WinsockFail(win::WSAEINVAL);
        if (u->state == SockState::Connected || u->state == SockState::Connecting) return WinsockFail(win::WSAEISCONN);
    }
    // A negative backlog becomes 0, and a huge one, such as Winsock's own SOMAXCONN of 0x7FFFFFFF,
    // becomes the host's limit.
    backlog = std::clamp(backlog, 0, SOMAXCONN);
    if (::listen(u->fd, backlog) < 0) return WinsockFail(MapErrno(errno));
    {
        std::lock_guard<std::mutex> lk(u->mu);
        u->state = SockState::Listening;
    }
    PollerUpdate(*u);
    return 0;
}

uint32_t Accept(uint32_t s, Addr4* peer) {
    Use u(s);
    if (!u) return 0;
    bool nb;
    {
        std::lock_guard<std::mutex> lk(u->mu);
        if (u->state != SockState::Listening) {
            SetError(win::WSAEINVAL);
            return 0;
        }
        nb = u->nonBlocking;
    }
    for (;;) {
        sockaddr_in sa{};
        socklen_t sl = sizeof(sa);
        // On Linux an accepted socket does not take O_NONBLOCK from the listening one, so both
        // flags have to be given again.
        int fd = ::accept4(u->fd, reinterpret_cast<sockaddr*>(&sa), &sl, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            auto o = NewSock(fd, kSockStream);
            // NewSock has already closed fd and set the error. Further connections may be queued,
            // so the accept notification is re-enabled even so.
            if (!o) {
                PollerRearm(*u, kFdAccept);
                return 0;
            }
            // No lock on o is needed here: it is not in the table yet, so no other thread can
            // reach it.
            o->state = SockState::Connected;
            o->bound = true;
            o->havePeer = true;
            o->peer = FromHost(sa);
            {
                // An accepted socket takes the listening socket's properties.
                std::lock_guard<std::mutex> lk(u->mu);
                o->nonBlocking = u->nonBlocking;
                o->rcvTimeoutMs = u->rcvTimeoutMs;
                o->sndTimeoutMs = u->sndTimeoutMs;
                o->lingerOn = u->lingerOn;
                o->lingerSecs = u->lingerSecs;
            }
            // Comes after all the fields are filled in, because from here on another thread can
            // find the socket by its handle.
            uint32_t h = Enter(o);
            PollerRearm(*u, kFdAccept);
            if (!h) return 0;
            if (peer) *peer = FromHost(sa);
            PollerInherit(*u, o);
            return h;
        }
        const int e = errno;
        // ECONNABORTED means that a client gave up while it was queued. That concerns only that
        // client, so the next one is tried.
        if (e == EINTR || e == ECONNABORTED) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            if (nb) {
                PollerRearm(*u, kFdAccept);
                SetError(win::WSAEWOULDBLOCK);
                return 0;
            }
            // Deadline 0 waits without limit: the receive time-out is not applied to accepting.
            // Only a connection, an error or a close ends the wait.
            int w = WaitFd(*u, POLLIN, 0);
            if (w) {
                SetError(w);
                return 0;
            }
            continue;
        }
        SetError(MapErrno(e));
        return 0;
    }
}

int Connect(uint32_t s, const Addr4& a) {
    Use u(s);
    if (!u) return -1;
    // Linux would take address 0 as the local host, whereas Winsock refuses it.
    if (a.port == 0 || a.addr == 0) return WinsockFail(win::WSAEADDRNOTAVAIL);
    if (!CheckOutbound(a.addr)) return WinsockFail(win::WSAENETUNREACH);  // nothing is sent
    // Lets a second call on a finished attempt answer WSAEISCONN and not WSAEALREADY, and lets a
    // failed attempt be started again.
    ResolveConnect(*u);
    bool nb;
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // Only streams are held to one connection; a datagram socket may be connected again to
        // change its peer.
        if (u->type == kSockStream) {
            switch (u->state) {
                case SockState::Connecting: return WinsockFail(win::WSAEALREADY);
                case SockState::Connected: return WinsockFail(win::WSAEISCONN);
                case SockState::Listening: return WinsockFail(win::WSAEINVAL);
                default: break;
            }
        }
        nb = u->nonBlocking;
    }
    sockaddr_in sa = ToHost(a);
    int r = ::connect(u->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    const int e = r < 0 ? errno : 0;
    // Connecting a datagram socket only records the peer, so it is complete at once, even in
    // non-blocking mode.
    if (u->type == kSockDgram) {
        if (r < 0) return WinsockFail(MapErrno(e));
        {
            std::lock_guard<std::mutex> lk(u->mu);
            u->state = SockState::Connected;
            u->bound = true;
            u->havePeer = true;
            u->peer = a;
        }
        PollerRearm(*u, kFdWrite);  // a connected datagram socket can send: a fresh FD_WRITE
        return 0;
    }
    if (r < 0 && e != EINPROGRESS) return WinsockFail(MapErrno(e));
    {
        std::lock_guard<std::mutex> lk(u->mu);
        u->bound = true;
        u->havePeer = true;
        u->peer = a;
        u->pendingError = 0;
        // A non-blocking connect that succeeds at once is still marked Connecting, since the
        // caller is told WSAEWOULDBLOCK. The next ResolveConnect finds it writable and makes it
        // Connected.
        u->state = (r == 0 && !nb) ? SockState::Connected : SockState::Connecting;
    }
    if (nb) {
        // Completion (even an immediate one) is reported by FD_CONNECT, as in Winsock.
        PollerRearm(*u, kFdConnect);
        return WinsockFail(win::WSAEWOULDBLOCK);
    }
    if (r == 0) return 0;
    int w = WaitFd(*u, POLLOUT, DeadlineAfter(kConnectTimeoutMs));
    // Either the time ran out or the socket is being closed; w says which.
    if (w) {
        std::lock_guard<std::mutex> lk(u->mu);
        u->state = SockState::Failed;
        u->pendingError = w;
        return WinsockFail(w);
    }
    // POLLOUT comes for a refused connection too, so the wait alone does not give the result.
    // ResolveConnect reads it and sets the state.
    ResolveConnect(*u);
    std::lock_guard<std::mutex> lk(u->mu);
    if (u->state == SockState::Connected) return 0;
    if (u->state == SockState::Connecting) {  // woken without a result: treat as time-out
        u->state = SockState::Failed;
        u->pendingError = win::WSAETIMEDOUT;
    }
    int err = u->pendingError;
    // The error is handed to the caller here, so a later SO_ERROR query must not report it a
    // second time.
    u->pendingError = 0;
    return WinsockFail(err);
}

int Send(uint32_t s, const char* buf, int len, int flags) {
    Use u(s);
    if (!u) return -1;
    if (len < 0) return WinsockFail(win::WSAEINVAL);
    // A null buffer is accepted with length 0; for a datagram socket that sends an empty datagram.
    if (len > 0 && !buf) return WinsockFail(win::WSAEFAULT);
    // This lets a non-blocking client send right after the connect is done, without having to ask
    // for its state first.
    ResolveConnect(*u);
    {
        std::lock_guard<std::mutex> lk(u->mu);
        if (u->state != SockState::Connected) return WinsockFail(win::WSAENOTCONN);
        if (u->shutSend) return WinsockFail(win::WSAESHUTDOWN);
        if (u->resetSeen) return WinsockFail(win::WSAECONNRESET);
    }
    return SendLoop(*u, buf, len, flags, nullptr);
}

int SendTo(uint32_t s, const char* buf, int len, int flags, const Addr4* to) {
    if (!to) return Send(s, buf, len, flags);
    Use u(s);
    if (!u) return -1;
    if (u->type == kSockStream) {
        // A stream socket ignores the address, as in Winsock.
        return Send(s, buf, len, flags);
    }
    if (len < 0) return WinsockFail(win::WSAEINVAL);
    if (len > 0 && !buf) return WinsockFail(win::WSAEFAULT);
    if (to->port == 0 || to->addr == 0) return WinsockFail(win::WSAEADDRNOTAVAIL);
    if (!CheckOutbound(to->addr)) return WinsockFail(win::WSAENETUNREACH);  // nothing is sent
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // There is no test for bound: an unbound socket gets its port from this send, and SendLoop
        // records it.
        if (u->shutSend) return WinsockFail(win::WSAESHUTDOWN);
    }
    sockaddr_in sa = ToHost(*to);
    return SendLoop(*u, buf, len, flags, &sa);
}

int Recv(uint32_t s, char* buf, int len, int flags) { return RecvFrom(s, buf, len, flags, nullptr); }

int RecvFrom(uint32_t s, char* buf, int len, int flags, Addr4* from) {
    Use u(s);
    if (!u) return -1;
    if (len < 0 || (len > 0 && !buf)) {
        // A call that fails on its buffer still re-enables the read notification.
        PollerRearm(*u, (flags & kMsgOob) ? kFdOob : kFdRead);
        return WinsockFail(win::WSAEFAULT);
    }
    ResolveConnect(*u);
    {
        std::lock_guard<std::mutex> lk(u->mu);
        if (u->type == kSockStream) {
            if (u->state != SockState::Connected) return WinsockFail(win::WSAENOTCONN);
            if (u->resetSeen) return WinsockFail(win::WSAECONNRESET);
        } else if (!u->bound) {
            // Without a local port no datagram can arrive, so a blocking call would wait for
            // nothing.
            return WinsockFail(win::WSAEINVAL);
        }
        // This flag is the whole of a receive shutdown, because Shutdown does not pass it to the
        // host.
        if (u->shutRecv) return WinsockFail(win::WSAESHUTDOWN);
    }
    return RecvLoop(*u, buf, len, flags, from);
}

int SetOpt(uint32_t s, int level, int name, const char* val, int len) {
    Use u(s);
    if (!u) return -1;
    if (len < 0 || (!val && len > 0)) return WinsockFail(win::WSAEFAULT);
    uint32_t v = 0;
    // Takes an option of one byte or more and gives the host exactly 0 or 1, so that any non-zero
    // value means on.
    auto boolOpt = [&](int hostLevel, int hostName) {
        if (!ReadIntOpt(val, len, 1, &v)) return WinsockFail(win::WSAEFAULT);
        int hv = v != 0;
        if (::setsockopt(u->fd, hostLevel, hostName, &hv, sizeof(hv)) < 0) return WinsockFail(MapErrno(errno));
        return 0;
    };
    if (level == kSolSocket) {
        switch (name) {
            case kSoReuseAddr: return boolOpt(SOL_SOCKET, SO_REUSEADDR);
            case kSoKeepAlive: return boolOpt(SOL_SOCKET, SO_KEEPALIVE);
            case kSoBroadcast: return boolOpt(SOL_SOCKET, SO_BROADCAST);
            case kSoOobInline: return boolOpt(SOL_SOCKET, SO_OOBINLINE);
            case kSoLinger:
            case kSoDontLinger: {
                bool on;
                uint16_t secs;
                {
                    std::lock_guard<std::mutex> lk(u->mu);
                    // kSoDontLinger carries no time, so the stored seconds are kept and only the
                    // switch changes.
                    secs = u->lingerSecs;
                }
                if (name == kSoLinger) {
                    if (!val || len < 4) return WinsockFail(win::WSAEFAULT);
                    // Two 16-bit fields, the switch and then the seconds: the bytes 01 00 05 00
                    // mean on, with 5 seconds.
                    uint16_t parts[2];
                    std::memcpy(parts, val, 4);
                    on = parts[0] != 0;
                    secs = parts[1];
                } else {
                    if (!ReadIntOpt(val, len, 1, &v)) return WinsockFail(win::WSAEFAULT);
                    // The sense is reversed: a true kSoDontLinger switches lingering off.
                    on = v == 0;
                }
                ::linger hl{on ? 1 : 0, secs};
                if (::setsockopt(u->fd, SOL_SOCKET, SO_LINGER, &hl, sizeof(hl)) < 0) return WinsockFail(MapErrno(errno));
                // Stored after the host accepted it. Close needs its own copy to tell an abortive
                // close from a graceful one.
                std::lock_guard<std::mutex> lk(u->mu);
                u->lingerOn = on;
                u->lingerSecs = secs;
                return 0;
            }
            case kSoSndBuf:
            case kSoRcvBuf: {
                if (!ReadIntOpt(val, len, 4, &v)) return WinsockFail(win::WSAEFAULT);
                // The host takes a signed int, so a value above 0x7FFFFFFF would turn negative
                // without the cap.
                int hv = static_cast<int>(std::min<uint32_t>(v, 0x7FFFFFFF));
                if (::setsockopt(u->fd, SOL_SOCKET, name == kSoSndBuf ? SO_SNDBUF : SO_RCVBUF, &hv, sizeof(hv)) < 0)
                    return WinsockFail(MapErrno(errno));
                // Keeps the size the caller asked for, because the host doubles it and may limit
                // it; GetOpt answers with this value.
                std::lock_guard<std::mutex> lk(u->mu);
                (name == kSoSndBuf ? u->sndBufSet : u->rcvBufSet) = hv;
                return 0;
            }
            case kSoSndTimeo:
            case kSoRcvTimeo: {
                if (!ReadIntOpt(val, len, 4, &v)) return WinsockFail(win::WSAEFAULT);
                // Not passed to the host, where a time-out has no effect on a non-blocking fd.
                // SendLoop and RecvLoop make a deadline of it, and 0 means none.
                std::lock_guard<std::mutex> lk(u->mu);
                (name == kSoSndTimeo ? u->sndTimeoutMs : u->rcvTimeoutMs) = v;
                return 0;
            }
            default: return WinsockFail(win::WSAENOPROTOOPT);
        }
    }
    if (level == kIpprotoTcp) {
        if (u->type != kSockStream) return WinsockFail(win::WSAENOPROTOOPT);
        if (name == kTcpNoDelay) return boolOpt(IPPROTO_TCP, TCP_NODELAY);
        return WinsockFail(win::WSAENOPROTOOPT);
    }
    return WinsockFail(win::WSAEINVAL);
}

int GetOpt(uint32_t s, int level, int name, char* val, int* len) {
    Use u(s);
    if (!u) return -1;
    if (!val || !len) return WinsockFail(win::WSAEFAULT);
    auto hostBool = [&](int hostLevel, int hostName) {
        int hv = 0;
        socklen_t hl = sizeof(hv);
        if (::getsockopt(u->fd, hostLevel, hostName, &hv, &hl) < 0) return WinsockFail(MapErrno(errno));
        // The host may report any non-zero number for on; the caller sees 1.
        int r = WriteIntOpt(val, len, hv != 0, true);
        return r ? WinsockFail(r) : 0;
    };
    // oneByteOk is true for BOOL options only. A DWORD cut down to one byte would lose its value,
    // so a short buffer fails with WSAEFAULT.
    auto put = [&](uint32_t v, bool oneByteOk) {
        int r = WriteIntOpt(val, len, v, oneByteOk);
        return r ? WinsockFail(r) : 0;
    };
    if (level == kSolSocket) {
        switch (name) {
            case kSoReuseAddr: return hostBool(SOL_SOCKET, SO_REUSEADDR);
            case kSoKeepAlive: return hostBool(SOL_SOCKET, SO_KEEPALIVE);
            case kSoBroadcast: return hostBool(SOL_SOCKET, SO_BROADCAST);
            case kSoOobInline: return hostBool(SOL_SOCKET, SO_OOBINLINE);
            case kSoAcceptConn: {
                std::lock_guard<std::mutex> lk(u->mu);
                return put(u->state == SockState::Listening, true);
            }
            case kSoLinger: {
                if (*len < 4) return WinsockFail(win::WSAEFAULT);
                uint16_t parts[2];
                {
                    std::lock_guard<std::mutex> lk(u->mu);
                    parts[0] = u->lingerOn;
                    parts[1] = u->lingerSecs;
                }
                std::memcpy(val, parts, 4);
                *len = 4;
                return 0;
            }
            case kSoDontLinger: {
                std::lock_guard<std::mutex> lk(u->mu);
                return put(!u->lingerOn, true);
            }
            case kSoSndBuf:
            case kSoRcvBuf: {
                int set;
                {
                    std::lock_guard<std::mutex> lk(u->mu);
                    set = name == kSoSndBuf ? u->sndBufSet : u->rcvBufSet;
                }
                // Zero means that no size has been stored, so the host's default is read: if it
                // reports 16384, the caller gets 8192.
                if (set == 0) {
                    socklen_t hl = sizeof(set);
                    ::getsockopt(u->fd, SOL_SOCKET, name == kSoSndBuf ? SO_SNDBUF : SO_RCVBUF, &set, &hl);
                    set /= 2;  // Linux reports twice the size asked for
                }
                return put(static_cast<uint32_t>(set), false);
            }
            case kSoSndTimeo:
            case kSoRcvTimeo: {
                std::lock_guard<std::mutex> lk(u->mu);
                return put(name == kSoSndTimeo ? u->sndTimeoutMs : u->rcvTimeoutMs, false);
            }
            case kSoError: {
                // Must come before pendingError is read: for a connect that has just finished,
                // this is what puts the result there.
                ResolveConnect(*u);
                int err;
                {
                    std::lock_guard<std::mutex> lk(u->mu);
                    err = u->pendingError;
                    // Reading the error clears it, as SO_ERROR does in the host, so the next query
                    // gives 0 unless something new has failed.
                    u->pendingError = 0;
                }
                // Errors that did not come from a connect are still in the host; this query takes
                // and clears them.
                if (err == 0) {
                    int he = 0;
                    socklen_t hl = sizeof(he);
                    if (::getsockopt(u->fd, SOL_SOCKET, SO_ERROR, &he, &hl) == 0 && he != 0) err = MapErrno(he);
                }
                return put(static_cast<uint32_t>(err), false);
            }
            case kSoType: return put(static_cast<uint32_t>(u->type), false);
            default: return WinsockFail(win::WSAENOPROTOOPT);
        }
    }
    if (level == kIpprotoTcp) {
        if (u->type != kSockStream) return WinsockFail(win::WSAENOPROTOOPT);
        if (name == kTcpNoDelay) return hostBool(IPPROTO_TCP, TCP_NODELAY);
        return WinsockFail(win::WSAENOPROTOOPT);
    }
    return WinsockFail(win::WSAEINVAL);
}

int Ioctl(uint32_t s, int32_t cmd, uint32_t* arg) {
    Use u(s);
    if (!u) return -1;
    if (!arg) return WinsockFail(win::WSAEFAULT);
    if (cmd == kFionbio) {
        // A socket registered with WSAAsyncSelect cannot go back to blocking.
        if (*arg == 0 && PollerMask(*u) != 0) return WinsockFail(win::WSAEINVAL);
        std::lock_guard<std::mutex> lk(u->mu);
        // Only the flag changes, the fd being non-blocking already. A call that is waiting now
        // keeps the mode it read at its start.
        u->nonBlocking = *arg != 0;
        return 0;
    }
    if (cmd == kFionread) {
        {
            std::lock_guard<std::mutex> lk(u->mu);
            // Linux fails FIONREAD on a listening socket with EINVAL, so the answer of no bytes is
            // given without asking it.
            if (u->state == SockState::Listening) {
                *arg = 0;
                return 0;
            }
        }
        int n = 0;
        if (::ioctl(u->fd, FIONREAD, &n) < 0) return WinsockFail(MapErrno(errno));
        *arg = static_cast<uint32_t>(std::max(n, 0));
        return 0;
    }
    return WinsockFail(win::WSAEINVAL);
}

int SockName(uint32_t s, Addr4* a) {
    Use u(s);
    if (!u) return -1;
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // An unbound socket has no name yet; the host would answer with address and port 0 and no
        // error.
        if (!u->bound) return WinsockFail(win::WSAEINVAL);
    }
    sockaddr_in sa{};
    socklen_t sl = sizeof(sa);
    // The host is asked, not a stored copy, because after a Bind to port 0 only it knows the port
    // it chose.
    if (::getsockname(u->fd, reinterpret_cast<sockaddr*>(&sa), &sl) < 0) return WinsockFail(MapErrno(errno));
    *a = FromHost(sa);
    return 0;
}

int PeerName(uint32_t s, Addr4* a) {
    Use u(s);
    if (!u) return -1;
    ResolveConnect(*u);
    {
        std::lock_guard<std::mutex> lk(u->mu);
        if (u->state != SockState::Connected) return WinsockFail(win::WSAENOTCONN);
    }
    sockaddr_in sa{};
    socklen_t sl = sizeof(sa);
    if (::getpeername(u->fd, reinterpret_cast<sockaddr*>(&sa), &sl) < 0) {
        // Once both sides have shut down the host no longer knows the peer; Winsock still
        // answers with the address of the connection.
        const int e = errno;
        // u->peer was stored by Connect or Accept, so it is there for each connection made through
        // them.
        std::lock_guard<std::mutex> lk(u->mu);
        if (!u->havePeer) return WinsockFail(MapErrno(e));
        *a = u->peer;
        return 0;
    }
    *a = FromHost(sa);
    return 0;
}

int AsyncSelect(uint32_t s, uintptr_t hwnd, uint32_t msg, int32_t mask) {
    Use u(s);
    if (!u) return -1;
    // Unknown bits go before the test, so a mask made up only of them counts as 0 and needs no
    // window.
    mask &= kFdAll;
    if (mask != 0 && hwnd == 0) return WinsockFail(win::WSAEINVAL);
    {
        std::lock_guard<std::mutex> lk(u->mu);
        // Also done for mask 0: cancelling the notifications does not bring blocking mode back.
        // The caller may then do that with kFionbio, which Ioctl refuses while a mask is set.
        u->nonBlocking = true;
    }
    // Comes after the mode change, so that a window reacting to the first message does not find
    // the socket still blocking.
    PollerRegister(u.ptr(), hwnd, msg, mask);
    return 0;
}

}  // namespace plat::net
