// The HTTP fake, reached as a forward proxy (absolute-form requests) or directly: the web-news
// server list, the F10 index and texts, news pages and server-message pages. HTTP/1.0, one
// request per connection. Runs on the simulator's loop thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "zqfix/world.h"
#include "zqsim/loop.h"

namespace zqsim {

struct HttpHooks {
  std::function<void(const std::string& text)> violation;
  // One request: method, host, path (with the query), body.
  std::function<void(uint64_t conn, const std::map<std::string, std::string>& fields, const zqfix::Bytes& raw)> record;
  // Title (GBK) of a server message, by kind ("sys" or "rt") and number; empty when unknown.
  std::function<std::string(const std::string& kind, uint32_t number)> message_title;
  std::vector<std::string> identities;  // the info identities, for the web-news list
};

class HttpFake {
 public:
  HttpFake(Loop& loop, const zqfix::World& w, HttpHooks hooks);
  ~HttpFake();
  void accept(int listen_fd);
  // "http set key=value ...": webnews=normal|no-length|early-close|status=404|three-part|
  // hostname|not-listed; f10=normal|truncate|bad-utf8|many-index|no-title|no-length;
  // license=<5 digits>. Returns "OK" or "ERR ...".
  std::string set(const std::string& args);
  void close_all();
  // The response to one request (exposed for tests): the bytes to send, and whether to close
  // before the stated length.
  std::string respond(const std::string& method, const std::string& target, const std::string& host);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zqsim
