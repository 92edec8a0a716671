// One event-loop thread: epoll over sockets, timers, and closures posted from other threads.
#pragma once
#include <mutex>  // also brings the clocks (the full <chrono> has a literal GBK cannot hold)
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zqfix/bytes.h"

namespace zqsim {

using Clock = std::chrono::steady_clock;

class Loop {
 public:
  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Handler of an fd: called on the loop thread with the epoll events.
  void add(int fd, uint32_t events, std::function<void(uint32_t)> h);
  void modify(int fd, uint32_t events);
  void remove(int fd);
  // A closure run once on the loop thread after ms wall milliseconds; returns its id.
  uint64_t after(int64_t ms, std::function<void()> f);
  void cancel(uint64_t id);
  // From any thread.
  void post(std::function<void()> f);
  // Runs until stop(); on the calling thread.
  void run();
  void stop();
  bool on_loop_thread() const;

 private:
  int ep_ = -1, wake_ = -1;
  bool stop_ = false;
  std::mutex mu_;
  std::vector<std::function<void()>> posted_;
  std::map<int, std::function<void(uint32_t)>> handlers_;
  std::multimap<Clock::time_point, std::pair<uint64_t, std::function<void()>>> timers_;
  uint64_t next_timer_ = 1;
  std::thread::id thread_{};
};

// Sockets on loopback only. Each returns -1 (errno set) on failure.
int listen_tcp(const std::string& ip, uint16_t port);
int bind_udp(const std::string& ip, uint16_t port);
uint16_t local_port(int fd);
std::string peer_ip(int fd);
std::string local_ip(int fd);
int connect_tcp_nonblocking(const std::string& ip, uint16_t port);
bool is_loopback(const std::string& ip);
void set_nonblocking(int fd);

// A buffered non-blocking stream: writes queue and flush on EPOLLOUT.
class Stream {
 public:
  Stream(Loop& loop, int fd, std::function<void(Stream&)> on_data, std::function<void(Stream&)> on_close);
  ~Stream();
  void send(const uint8_t* p, size_t n);
  void send(const zqfix::Bytes& b) { send(b.data(), b.size()); }
  void close();  // after the queued bytes are written when linger is true
  void close_after_flush();
  void pause_reading(bool paused);
  bool closed() const { return fd_ < 0; }
  zqfix::Bytes& in() { return in_; }
  size_t queued() const { return out_.size() - sent_; }
  int fd() const { return fd_; }
  uint64_t id = 0;

 private:
  void on_event(uint32_t ev);
  void update();
  Loop& loop_;
  int fd_;
  // out_ from sent_ on waits for the socket; the sent front goes when it is half the buffer
  // (not after every write, which made a long queue quadratic).
  zqfix::Bytes in_, out_;
  size_t sent_ = 0;
  bool close_when_flushed_ = false, paused_ = false;
  std::function<void(Stream&)> on_data_, on_close_;
};

}  // namespace zqsim
