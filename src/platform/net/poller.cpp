// WSAAsyncSelect: one epoll thread watches the registered sockets and posts their
// notifications with the Winsock re-enabling rules. The calls that re-enable an event
// (recv, accept, a send that would block, a connect) re-evaluate the socket at once on
// their own thread. Every post happens under the poller mutex, and closesocket removes the
// registration under that mutex first, so nothing is posted for a socket once closesocket
// has returned.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "net/core.h"
#include "plat/net_policy.h"
#include "net/sock.h"
#include "win/errors.h"
#include "win/user.h"

namespace plat::net {

namespace {

struct Poller {
    std::mutex mu;
    int epfd = ::epoll_create1(EPOLL_CLOEXEC);
    std::unordered_map<uint32_t, std::shared_ptr<SockObj>> regs;
    std::once_flag started;
    // A full message queue refused a notification: the thread looks again every
    // kRetryMs for as long as one is refused, the event still armed.
    int refused = 0;
    // Wakes the thread out of an unbounded wait when another thread's evaluation was refused.
    int wakeFd = -1;
};

constexpr uint32_t kWakeTag = 0xFFFFFFFFu;

constexpr int kRetryMs = 10;

Poller& P() {
    static auto* p = [] {
        auto* made = new Poller();  // the thread runs until the process ends
        made->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (made->wakeFd >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = kWakeTag;
            ::epoll_ctl(made->epfd, EPOLL_CTL_ADD, made->wakeFd, &ev);
        }
        return made;
    }();
    return *p;
}

void EvaluateLocked(Poller& p, SockObj& o);

void Run(Poller* p) {
    epoll_event evs[64];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lk(p->mu);
            if (p->refused > 0) timeout = kRetryMs;
        }
        int n = ::epoll_wait(p->epfd, evs, 64, timeout);
        if (n < 0) {
            if (errno != EINTR) ::usleep(1000);
            continue;
        }
        std::lock_guard<std::mutex> lk(p->mu);
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.u32 == kWakeTag) {
                uint64_t count = 0;
                (void)!::read(p->wakeFd, &count, sizeof count);
                continue;
            }
            auto it = p->regs.find(evs[i].data.u32);
            if (it != p->regs.end()) EvaluateLocked(*p, *it->second);
        }
        if (p->refused > 0) {
            for (auto& r : p->regs)
                if (r.second->postRefused) EvaluateLocked(*p, *r.second);
        }
    }
}

void StartThread(Poller& p) {
    std::call_once(p.started, [&p] { std::thread(Run, &p).detach(); });
}

intptr_t Reply(int32_t event, int error) {
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(event) & 0xFFFFu) |
                                                       ((static_cast<uint32_t>(error) & 0xFFFFu) << 16)));
}

// False only when the window's queue refused the notification (it is full): the caller keeps
// the event armed and the thread tries again. A window that is gone takes nothing, for good.
std::atomic<uint64_t> g_refusedNotices{0};

bool Post(SockObj& o, int32_t event, int error) {
    if (PostNotify(o.hwnd, o.msg, static_cast<uintptr_t>(o.handle), Reply(event, error))) return true;
    ++g_refusedNotices;
    return o.hwnd != 0 && !win::IsWindow(reinterpret_cast<win::HWND>(o.hwnd));
}

void SetInterest(Poller& p, SockObj& o, uint32_t want) {
    if (want == 0) {
        if (o.inEpoll) ::epoll_ctl(p.epfd, EPOLL_CTL_DEL, o.fd, nullptr);
        o.inEpoll = false;
        o.interest = 0;
        return;
    }
    epoll_event ev{};
    ev.events = want;
    ev.data.u32 = o.handle;
    if (!o.inEpoll) {
        if (::epoll_ctl(p.epfd, EPOLL_CTL_ADD, o.fd, &ev) == 0) o.inEpoll = true;
    } else if (want != o.interest) {
        ::epoll_ctl(p.epfd, EPOLL_CTL_MOD, o.fd, &ev);
    }
    o.interest = want;
}

// Looks at the socket's present state, posts what is due and asks epoll for what could
// become due. Called with the poller mutex held for a registered socket.
void EvaluateLocked(Poller& p, SockObj& o) {
    if (o.postRefused) {
        o.postRefused = false;
        --p.refused;
    }
    if (o.mask == 0) {
        SetInterest(p, o, 0);
        return;
    }
    bool refused = false;
    ResolveConnect(o);
    SockState state;
    int pendingError;
    bool resetSeen, shutSend, shutRecv;
    {
        std::lock_guard<std::mutex> lk(o.mu);
        state = o.state;
        pendingError = o.pendingError;
        resetSeen = o.resetSeen;
        shutSend = o.shutSend;
        shutRecv = o.shutRecv;
    }
    const int32_t mask = o.mask;
    pollfd pf{o.fd, POLLIN | POLLOUT | POLLPRI | POLLRDHUP, 0};
    if (::poll(&pf, 1, 0) < 0) pf.revents = 0;
    const short re = pf.revents;
    bool posted = false;
    uint32_t want = 0;

    if (o.connectArmed && (state == SockState::Connected || state == SockState::Failed)) {
        o.connectArmed = false;
        if (mask & kFdConnect) {
            Post(o, kFdConnect, state == SockState::Failed ? pendingError : 0);
            posted = true;
        }
    }

    // A datagram socket can receive and send in any state.
    if (o.type == kSockDgram) state = SockState::Connected;

    switch (state) {
        case SockState::Fresh:
        case SockState::Failed:
            break;
        case SockState::Connecting:
            want = EPOLLOUT;
            break;
        case SockState::Listening:
            if ((re & POLLIN) && o.acceptArmed && (mask & kFdAccept)) {
                if (Post(o, kFdAccept, 0)) {
                    o.acceptArmed = false;
                    posted = true;
                } else {
                    refused = true;
                }
            }
            if (o.acceptArmed && (mask & kFdAccept)) want = EPOLLIN;
            break;
        case SockState::Connected:
            if (o.type == kSockDgram) {
                // A shut direction posts nothing and waits for nothing.
                const bool reads = !shutRecv && o.readArmed && (mask & kFdRead);
                const bool writes = !shutSend && o.writeArmed && (mask & kFdWrite);
                if ((re & (POLLIN | POLLERR)) && reads) {
                    if (Post(o, kFdRead, 0)) {
                        o.readArmed = false;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                if ((re & POLLOUT) && writes) {
                    if (Post(o, kFdWrite, 0)) {
                        o.writeArmed = false;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                if (!shutRecv && o.readArmed && (mask & kFdRead)) want |= EPOLLIN;
                if (!shutSend && o.writeArmed && (mask & kFdWrite)) want |= EPOLLOUT;
                break;
            }
            {
                int bytes = 0;
                if (::ioctl(o.fd, FIONREAD, &bytes) < 0) bytes = 0;
                if ((re & POLLERR) && o.deadError == 0) {
                    int he = 0;
                    socklen_t hl = sizeof(he);
                    if (::getsockopt(o.fd, SOL_SOCKET, SO_ERROR, &he, &hl) == 0 && he != 0) {
                        o.deadError = (he == EPIPE || he == ECONNRESET) ? win::WSAECONNRESET : MapErrno(he);
                        if (o.deadError == win::WSAECONNRESET) {
                            std::lock_guard<std::mutex> lk(o.mu);
                            o.resetSeen = true;
                        }
                    }
                }
                if (resetSeen && o.deadError == 0) o.deadError = win::WSAECONNRESET;
                // The bytes a whole send left waiting go out first; FD_WRITE waits for them.
                bool waiting;
                {
                    std::lock_guard<std::mutex> lk(o.mu);
                    waiting = !o.backlog.empty();
                }
                if (waiting && (re & (POLLOUT | POLLERR | POLLHUP))) waiting = !FlushBacklog(o);
                const bool dead = o.deadError != 0;
                const bool eof = dead || (re & (POLLRDHUP | POLLHUP)) != 0;
                if (!dead && !shutRecv && bytes > 0 && o.readArmed && (mask & kFdRead)) {
                    if (Post(o, kFdRead, 0)) {
                        o.readArmed = false;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                if (!dead && (re & POLLPRI) && o.oobArmed && (mask & kFdOob)) {
                    if (Post(o, kFdOob, 0)) {
                        o.oobArmed = false;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                // FD_CLOSE only once no unread data remains (all of it after a reset is lost,
                // and none can be read after a local SD_RECEIVE). The local shutdown of the
                // receiving side never reaches the host, so eof is always the peer's.
                if (eof && (bytes == 0 || dead || shutRecv) && !o.closePosted && (mask & kFdClose)) {
                    if (Post(o, kFdClose, o.deadError)) {
                        o.closePosted = true;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                if (!dead && !shutSend && !waiting && (re & POLLOUT) && o.writeArmed && (mask & kFdWrite)) {
                    if (Post(o, kFdWrite, 0)) {
                        o.writeArmed = false;
                        posted = true;
                    } else {
                        refused = true;
                    }
                }
                if (!dead) {
                    if (shutRecv) {
                        // Unread data stays unread: wait for the peer's FIN only.
                        if (!eof && !o.closePosted && (mask & kFdClose)) want |= EPOLLRDHUP;
                    } else if (bytes == 0 && !eof &&
                               ((o.readArmed && (mask & kFdRead)) || (!o.closePosted && (mask & kFdClose)))) {
                        want |= EPOLLIN | EPOLLRDHUP;
                    }
                    if (o.writeArmed && (mask & kFdWrite) && !shutSend) want |= EPOLLOUT;
                    if (waiting) want |= EPOLLOUT;
                    if (o.oobArmed && (mask & kFdOob)) want |= EPOLLPRI;
                }
            }
            break;
    }
    // Hang-up and error conditions persist; when they led to nothing new, wait for a call
    // that re-enables an event instead of being woken for them again and again.
    if ((re & (POLLHUP | POLLERR)) && !posted && state != SockState::Connecting) want = 0;
    if (refused) {
        // Level-triggered interest would wake the thread at once for the same state: the
        // retry timer looks again instead.
        o.postRefused = true;
        if (p.refused++ == 0 && p.wakeFd >= 0) {
            const uint64_t one = 1;
            (void)!::write(p.wakeFd, &one, sizeof one);
        }
        want = 0;
    }
    SetInterest(p, o, want);
}

}  // namespace

void PollerRegister(const std::shared_ptr<SockObj>& o, uintptr_t hwnd, uint32_t msg, int32_t mask) {
    Poller& p = P();
    StartThread(p);
    std::lock_guard<std::mutex> lk(p.mu);
    {
        std::lock_guard<std::mutex> ol(o->mu);
        if (o->closing) return;
    }
    if (mask == 0) {
        if (o->postRefused) {
            o->postRefused = false;
            --p.refused;
        }
        o->mask = 0;
        o->hwnd = 0;
        o->msg = 0;
        SetInterest(p, *o, 0);
        p.regs.erase(o->handle);
        return;
    }
    o->hwnd = hwnd;
    o->msg = msg;
    o->mask = mask;
    o->readArmed = o->writeArmed = o->acceptArmed = o->oobArmed = true;
    p.regs[o->handle] = o;
    EvaluateLocked(p, *o);
}

void PollerUnregister(SockObj& o) {
    Poller& p = P();
    std::lock_guard<std::mutex> lk(p.mu);
    if (o.postRefused) {
        o.postRefused = false;
        --p.refused;
    }
    o.mask = 0;
    o.hwnd = 0;
    SetInterest(p, o, 0);
    p.regs.erase(o.handle);
}

void PollerRearm(SockObj& o, int32_t events) {
    Poller& p = P();
    std::lock_guard<std::mutex> lk(p.mu);
    if (events & kFdRead) o.readArmed = true;
    if (events & kFdWrite) o.writeArmed = true;
    if (events & kFdOob) o.oobArmed = true;
    if (events & kFdAccept) o.acceptArmed = true;
    if (events & kFdConnect) o.connectArmed = true;
    if (o.mask != 0) EvaluateLocked(p, o);
}

void PollerUpdate(SockObj& o) {
    Poller& p = P();
    std::lock_guard<std::mutex> lk(p.mu);
    if (o.mask != 0) EvaluateLocked(p, o);
}

void PollerInherit(SockObj& listener, const std::shared_ptr<SockObj>& accepted) {
    uintptr_t hwnd;
    uint32_t msg;
    int32_t mask;
    {
        Poller& p = P();
        std::lock_guard<std::mutex> lk(p.mu);
        hwnd = listener.hwnd;
        msg = listener.msg;
        mask = listener.mask;
    }
    if (mask != 0) PollerRegister(accepted, hwnd, msg, mask);
}

uint64_t RefusedNotices() { return g_refusedNotices.load(); }

int32_t PollerMask(SockObj& o) {
    Poller& p = P();
    std::lock_guard<std::mutex> lk(p.mu);
    return o.mask;
}

}  // namespace plat::net
