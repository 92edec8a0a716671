/*
 * Runs an epoll loop on one thread and builds loopback-only socket helpers and buffered streams on
 * it. A pass of run() serves ready descriptors, then posted jobs, then due timers. post() takes a
 * mutex; the handler and timer tables have none, so they belong to the loop thread once run() has
 * started. A Stream registers its descriptor here, gathers input for its data callback and queues
 * output that the socket does not take at once.
 */
#include "zqsim/loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace zqsim {

Loop::Loop() {
  ep_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (ep_ < 0 || wake_ < 0) throw std::runtime_error("epoll or eventfd failed");
  // The counter must be read down to zero: epoll reports levels here, so an undrained eventfd
  // would end every later wait at once.
  add(wake_, EPOLLIN, [this](uint32_t) {
    uint64_t v;
    while (::read(wake_, &v, sizeof v) > 0) {
    }
  });
}

Loop::~Loop() {
  if (wake_ >= 0) ::close(wake_);
  if (ep_ >= 0) ::close(ep_);
}

void Loop::add(int fd, uint32_t events, std::function<void(uint32_t)> h) {
  handlers_[fd] = std::move(h);
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
}

void Loop::modify(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
}

// Call this before closing fd: once closed, the number can be given to a new socket, and the
// removal would hit that one.
void Loop::remove(int fd) {
  epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
  handlers_.erase(fd);
}

uint64_t Loop::after(int64_t ms, std::function<void()> f) {
  uint64_t id = next_timer_++;
  timers_.emplace(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), std::make_pair(id, std::move(f)));
  return id;
}

// A linear search by id; an id that has already fired or was never given out does nothing.
void Loop::cancel(uint64_t id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
}

void Loop::post(std::function<void()> f) {
  {
    std::lock_guard<std::mutex> g(mu_);
    posted_.push_back(std::move(f));
  }
  // Written after the job is in the list, so the woken loop finds it. Several posts before a wake
  // add up in the counter and cost one pass.
  uint64_t one = 1;
  ssize_t r = ::write(wake_, &one, sizeof one);
  (void)r;
}

bool Loop::on_loop_thread() const { return std::this_thread::get_id() == thread_; }

// The flag is set by a posted job, which also ends a wait in progress; the other jobs and due
// timers of that pass still run.
void Loop::stop() {
  post([this] { stop_ = true; });
}

void Loop::run() {
  thread_ = std::this_thread::get_id();
  epoll_event evs[64];
  while (!stop_) {
    int timeout = 200;
    if (!timers_.empty()) {
      auto d = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
      // The cast cuts fractions, so one millisecond is added: with 4.7 ms left, d is 4 and the
      // wait 5, instead of waking early and spinning.
      timeout = int(d < 0 ? 0 : (d < 200 ? d + 1 : 200));
    }
    int n = epoll_wait(ep_, evs, 64, timeout);
    for (int i = 0; i < n; ++i) {
      // Looked up anew for each event, because an earlier handler of this batch may have removed
      // the descriptor.
      auto it = handlers_.find(evs[i].data.fd);
      if (it != handlers_.end()) {
        auto h = it->second;  // the handler may remove itself
        h(evs[i].events);
      }
    }
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> g(mu_);
      // Swapped out so that the jobs run without the lock and may call post() themselves; what
      // they post waits for the next pass.
      jobs.swap(posted_);
    }
    for (auto& j : jobs) j();
    auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      // Moved out and erased before the call, since the callback may add or cancel timers.
      auto f = std::move(timers_.begin()->second.second);
      timers_.erase(timers_.begin());
      f();
    }
  }
}

// ---- sockets -----------------------------------------------------------------------------

bool is_loopback(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The helpers that bind or connect get their address here, which keeps them on loopback; a refusal
// sets errno as a failed bind would.
static bool make_addr(const std::string& ip, uint16_t port, sockaddr_in& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (!is_loopback(ip) || inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) {
    errno = EADDRNOTAVAIL;
    return false;
  }
  return true;
}

int listen_tcp(const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!make_addr(ip, port, sa)) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(fd, 64) < 0) {
    // close() may change errno, so the cause is kept for the caller.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int bind_udp(const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!make_addr(ip, port, sa)) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// With port 0 the system chooses at bind time, and this reads the choice back; a failed query
// leaves the zeroed address and gives 0.
uint16_t local_port(int fd) {
  sockaddr_in sa{};
  socklen_t l = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
  return ntohs(sa.sin_port);
}

static std::string ip_of(const sockaddr_in& sa) {
  char buf[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  return buf;
}

std::string peer_ip(int fd) {
  sockaddr_in sa{};
  socklen_t l = sizeof sa;
  getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &l);
  return ip_of(sa);
}

std::string local_ip(int fd) {
  sockaddr_in sa{};
  socklen_t l = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
  return ip_of(sa);
}

int connect_tcp_nonblocking(const std::string& ip, uint16_t port) {
  sockaddr_in sa;
  if (!make_addr(ip, port, sa)) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // EINPROGRESS is the normal start of a non-blocking connect, so a returned descriptor may not be
  // connected yet.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 && errno != EINPROGRESS) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// ---- Stream ------------------------------------------------------------------------------

Stream::Stream(Loop& loop, int fd, std::function<void(Stream&)> on_data, std::function<void(Stream&)> on_close)
    : loop_(loop), fd_(fd), on_data_(std::move(on_data)), on_close_(std::move(on_close)) {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  loop_.add(fd_, EPOLLIN | EPOLLRDHUP, [this](uint32_t ev) { on_event(ev); });
}

// Unlike close(), destruction does not call the close callback.
Stream::~Stream() {
  if (fd_ >= 0) {
    loop_.remove(fd_);
    ::close(fd_);
  }
}

void Stream::update() {
  if (fd_ < 0) return;
  // EPOLLOUT is asked for only while bytes are queued, as a writable socket would otherwise wake
  // the loop constantly.
  uint32_t ev = (paused_ ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP)) | (queued() == 0 ? 0u : uint32_t(EPOLLOUT));
  loop_.modify(fd_, ev);
}

void Stream::send(const uint8_t* p, size_t n) {
  if (fd_ < 0 || n == 0) return;
  // A direct write is tried only with an empty queue, otherwise new bytes would overtake queued
  // ones. If 6,000 of 10,000 bytes are taken, the other 4,000 are queued. A hard error closes the
  // stream inside this call.
  if (queued() == 0) {
    ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close();
      return;
    }
    if (w < 0) w = 0;
    p += w;
    n -= size_t(w);
  }
  out_.insert(out_.end(), p, p + n);
  update();
}

void Stream::close_after_flush() {
  if (queued() == 0) {
    close();
  } else {
    close_when_flushed_ = true;
  }
}

void Stream::pause_reading(bool paused) {
  paused_ = paused;
  update();
}

void Stream::close() {
  if (fd_ < 0) return;
  loop_.remove(fd_);
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  sent_ = 0;
  if (on_close_) {
    // Moved out first, so the callback runs at most once even if it leads back into close().
    auto cb = std::move(on_close_);
    on_close_ = nullptr;
    cb(*this);
  }
}

void Stream::on_event(uint32_t ev) {
  if (ev & EPOLLOUT) {
    while (queued() > 0) {
      ssize_t w = ::send(fd_, out_.data() + sent_, queued(), MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        close();
        return;
      }
      sent_ += size_t(w);
    }
    // Sent bytes are cut off once they make up half the buffer: 60,000 of 100,000 are erased,
    // 40,000 stay until more is sent. This avoids moving the rest after every small write.
    if (sent_ == out_.size()) {
      out_.clear();
      sent_ = 0;
    } else if (sent_ >= out_.size() / 2) {
      out_.erase(out_.begin(), out_.begin() + long(sent_));
      sent_ = 0;
    }
    if (queued() == 0 && close_when_flushed_) {
      close();
      return;
    }
    update();
  }
  if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
    bool eof = false;
    for (;;) {
      uint8_t buf[16384];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r > 0) {
        in_.insert(in_.end(), buf, buf + r);
        continue;
      }
      if (r == 0) eof = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) eof = true;
      break;
    }
    // Data goes out before the end of the stream is acted on, so a peer's last bytes are not lost.
    // Bytes the callback leaves in the buffer precede the next input, and it may close the stream
    // itself, hence the descriptor test below.
    if (!in_.empty() && on_data_) on_data_(*this);
    if (eof && fd_ >= 0) close();
  }
}

}  // namespace zqsim
