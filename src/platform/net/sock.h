// Socket objects shared by the host-side files of the net module (winsock.cpp, poller.cpp,
// select.cpp). Host fds are always O_NONBLOCK; blocking calls are poll loops over the fd and
// the socket's cancel eventfd, which closesocket signals.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/handles.h"
#include "net/core.h"
#include "win/errors.h"

namespace plat::net {

enum class SockState { Fresh, Connecting, Connected, Listening, Failed };

struct SockObj {
    int fd = -1;
    int cancelFd = -1;
    int type = 0;  // kSockStream or kSockDgram
    uint32_t handle = 0;

    // Guarded by mu.
    std::mutex mu;
    std::condition_variable idle;
    int users = 0;         // calls inside the socket
    bool closing = false;  // closesocket has begun: new calls fail, blocked ones wake
    bool nonBlocking = false;
    bool bound = false;
    bool shutSend = false;
    bool shutRecv = false;
    bool resetSeen = false;  // the peer reset the connection (sticky)
    SockState state = SockState::Fresh;
    int pendingError = 0;  // Winsock code of a failed connect, reported once by SO_ERROR
    uint32_t rcvTimeoutMs = 0;
    uint32_t sndTimeoutMs = 0;
    int sndBufSet = 0;
    int rcvBufSet = 0;
    bool lingerOn = false;
    uint16_t lingerSecs = 0;
    bool havePeer = false;  // peer: the address connected to or accepted from, kept for
    Addr4 peer;             // getpeername once the host has forgotten it (both sides shut)
    // A send on a socket registered with WSAAsyncSelect takes the whole buffer, as Winsock's
    // does: what the host did not take waits here and goes out before anything sent later
    // (the poller sends it as the host takes it). While bytes wait, a further send would
    // block, and FD_WRITE follows once they are gone. A shutdown(SD_SEND) meanwhile sends
    // its FIN after them (finPending).
    std::string backlog;
    bool finPending = false;

    // Guarded by the poller mutex (poller.cpp).
    uintptr_t hwnd = 0;
    uint32_t msg = 0;
    int32_t mask = 0;
    bool readArmed = false;
    bool writeArmed = false;
    bool acceptArmed = false;
    bool oobArmed = false;
    bool connectArmed = false;  // a non-blocking connect waits for its FD_CONNECT
    bool closePosted = false;   // FD_CLOSE goes out once in a socket's life
    int deadError = 0;          // Winsock code of a connection the host reported broken
    uint32_t interest = 0;      // epoll events currently asked for
    bool inEpoll = false;
    bool postRefused = false;   // a notification the window's full queue refused: tried again
};

HandleTable<SockObj>& Sockets();

// A call inside a socket: keeps the object alive and counts as a user, so closesocket waits
// for it before the fd is closed.
class Use {
public:
    explicit Use(uint32_t s) {
        if (!Started()) {
            SetError(win::WSANOTINITIALISED);
            return;
        }
        auto o = Sockets().get(s);
        if (!o) {
            SetError(win::WSAENOTSOCK);
            return;
        }
        std::lock_guard<std::mutex> lk(o->mu);
        if (o->closing) {
            SetError(win::WSAENOTSOCK);
            return;
        }
        ++o->users;
        obj_ = std::move(o);
    }
    ~Use() {
        if (!obj_) return;
        std::lock_guard<std::mutex> lk(obj_->mu);
        if (--obj_->users == 0) obj_->idle.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return obj_ != nullptr; }
    SockObj& operator*() const { return *obj_; }
    SockObj* operator->() const { return obj_.get(); }
    const std::shared_ptr<SockObj>& ptr() const { return obj_; }

private:
    std::shared_ptr<SockObj> obj_;
};

// Settles a non-blocking connect whose result has arrived: Connected, or Failed with
// pendingError. Takes o.mu; the caller must be inside the socket or hold the poller mutex
// for a registered socket (so the fd is open).
void ResolveConnect(SockObj& o);

// Microseconds on the host's monotonic clock (socket time-outs are real time).
uint64_t MonoUs();

// Maps an errno value to a Winsock code.
int MapErrno(int e);

// Sends what waits in o.backlog as far as the host takes it (and a FIN that waits behind it);
// true when nothing waits any more. A broken connection drops the bytes (the reset is kept).
// Takes o.mu.
bool FlushBacklog(SockObj& o);

// Poller entry points (poller.cpp). None may be called with o.mu held.
void PollerRegister(const std::shared_ptr<SockObj>& o, uintptr_t hwnd, uint32_t msg, int32_t mask);
void PollerUnregister(SockObj& o);
// Re-enables events after the call that re-arms them (recv: FD_READ|FD_OOB, accept:
// FD_ACCEPT, a send that would block: FD_WRITE, a connect started: FD_CONNECT) and
// re-evaluates the socket.
void PollerRearm(SockObj& o, int32_t events);
// Re-evaluates a registered socket after a state change (listen, connect settled).
void PollerUpdate(SockObj& o);
// Gives an accepted socket the listening socket's registration.
void PollerInherit(SockObj& listener, const std::shared_ptr<SockObj>& accepted);
// The current event mask of a socket (0 when not registered).
int32_t PollerMask(SockObj& o);

}  // namespace plat::net
