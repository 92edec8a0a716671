/*
 * Answers HTTP/1.0 requests with generated content: a server list, F10 index and text XML, news
 * pages and message pages. accept() wraps each new socket in a Stream stored under a connection
 * id; on_data() waits until a whole request is buffered, records it, hands it to respond(), sends
 * the result and closes. respond() picks the reply by path and fills it from the world's reference
 * day and the hooks. set() changes the mode strings and the license that later replies read, so
 * deliberate faults such as a cut body can be switched on between requests.
 */
#include "zqsim/http_fake.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "zqfix/f10.h"
#include "zqfix/files.h"

namespace zqsim {

using namespace zqfix;

namespace {

// UTF-8 text of the F10 replies (u8 literals keep their bytes under the program's GBK charset).
std::string u8s(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Changes ASCII letters only and does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Keys are lower-cased but values keep their case, and nothing is percent-decoded. Pieces without
// '=' are dropped and the last duplicate wins: "/a?X=1&b&x=2" gives only x = "2".
std::map<std::string, std::string> query_of(const std::string& path) {
  std::map<std::string, std::string> q;
  const size_t qm = path.find('?');
  if (qm == std::string::npos) return q;
  std::stringstream ss(path.substr(qm + 1));
  std::string kv;
  while (std::getline(ss, kv, '&')) {
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) q[lower(kv.substr(0, eq))] = kv.substr(eq + 1);
  }
  return q;
}

// A negative declared length means the real body size is stated. Passing a larger one makes the
// client expect more bytes than it gets; with length false the header is left out and only the
// close marks the end of the body.
std::string response(int status, const std::string& type, const std::string& body, bool length = true,
                     long declared = -1) {
  const char* text = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 403 ? "Forbidden" : "Error";
  std::string h = "HTTP/1.0 " + std::to_string(status) + " " + text + "\r\nContent-Type: " + type + "\r\n";
  if (length) h += "Content-Length: " + std::to_string(declared >= 0 ? declared : long(body.size())) + "\r\n";
  return h + "Connection: close\r\n\r\n" + body;
}

// The market of an F10 market number of F10Info.ini [MktMap]; 0 for none.
uint16_t market_of_f10(int n) {
  for (const auto& [market, number] : f10_markets())
    if (number == n) return market;
  return 0;
}

// XML text content: the markup characters escaped.
std::string xml_text(const std::string& s) {
  // A single pass over the input, so the ampersands it inserts are not escaped again. Quotes stay
  // as they are, because the result is used between tags and not inside attributes.
  std::string out;
  for (char ch : s) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else out += ch;
  }
  return out;
}

}  // namespace

struct HttpFake::Impl {
  Loop& loop;
  const World& w;
  // record is called for every complete request and violation for a bad request line, neither
  // tested first, so both must be set: calling an empty std::function throws. Only message_title
  // may be left empty.
  HttpHooks hooks;
  std::string webnews = "normal";
  std::string f10 = "normal";
  std::string license = "12345";
  uint64_t next_id = 1;
  std::map<uint64_t, std::unique_ptr<Stream>> conns;

  Impl(Loop& l, const World& wo, HttpHooks h) : loop(l), w(wo), hooks(std::move(h)) {}

  const Contract* contract(uint16_t market, const std::string& code) {
    // An unknown market gives a null result, which f10_reply() turns into a 404.
    if (!w.market(market)) return nullptr;
    const MarketClock mc = market_clock(w, *w.market(market), 0);
    (void)mc;
    for (const Contract& c : w.listing(market, w.ref_day))
      if (c.code == code) return &c;
    return nullptr;
  }

  std::string webnews_list() {
    std::vector<std::string> g1 = hooks.identities, g2;
    // Guarantees at least one entry, which front() below needs.
    if (g1.empty()) g1 = {"127.0.0.1"};
    // Taken before the modes alter the first group, so "three-part" and "hostname" leave the
    // second group with the plain first identity.
    g2 = {g1.front()};
    if (webnews == "three-part") g1.push_back("127.0.1");
    if (webnews == "hostname") g1.insert(g1.begin(), "localhost");
    if (webnews == "not-listed") {
      g1 = {"127.0.0.2", "127.0.0.3"};
      g2 = {"127.0.0.4"};
    }
    std::string t = "[Group1]\r\n";
    for (size_t i = 0; i < g1.size(); ++i) t += "s" + std::to_string(i + 1) + "=" + g1[i] + "\r\n";
    t += "[Group2]\r\n";
    for (size_t i = 0; i < g2.size(); ++i) t += "s" + std::to_string(i + 1) + "=" + g2[i] + "\r\n";
    return t;
  }

  std::string f10_reply(const std::map<std::string, std::string>& q) {
    auto it = q.find("license");
    // Checked before anything else, so a wrong license gets 403 even when the contract does not
    // exist. The comparison is on text, so leading zeros count.
    if (it == q.end() || it->second != license) return response(403, "text/plain", "license refused");
    const uint16_t mid = market_of_f10(std::atoi(q.count("market") ? q.at("market").c_str() : "0"));
    const std::string code = q.count("code") ? q.at("code") : "";
    const Contract* c = contract(mid, code);
    if (!c) return response(404, "text/plain", "no such contract");
    // The pages of the contract's kind, UTF-8 as the service sends them.
    std::vector<std::string> titles, texts;
    for (const F10Page& page : f10_pages(w, *c, w.ref_day)) {
      titles.push_back(gbk_to_utf8(page.title));
      texts.push_back(gbk_to_utf8(page.text));
    }
    // Only the titles are padded, not the texts. With 3 real pages the index lists 20 sections,
    // and asking for no=4 gives a 404.
    if (f10 == "many-index")
      while (titles.size() < 20) titles.push_back(u8s(u8"资料") + std::to_string(titles.size() + 1));
    // query_of() keeps the case of values, so the type is lowered here and "IDX" works like "idx".
    const std::string type = lower(q.count("type") ? q.at("type") : "");
    std::string body;
    if (type == "idx") {
      body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Indexes>";
      for (size_t i = 0; i < titles.size(); ++i) {
        body += "<Index ID=\"" + std::to_string(i + 1) + "\">";
        if (f10 != "no-title") body += "<Title>" + xml_text(titles[i]) + "</Title>";
        body += "</Index>";
      }
      body += "</Indexes>";
    } else if (type == "txt") {
      // Sections count from 1, matching the Index IDs above. A missing or non-numeric value
      // becomes 0 and is refused.
      const int no = std::atoi(q.count("no") ? q.at("no").c_str() : "0");
      if (no < 1 || size_t(no) > texts.size()) return response(404, "text/plain", "no such section");
      std::string text = texts[size_t(no - 1)];
      // 0xC3 opens a two-byte UTF-8 sequence and 0x28 is no continuation byte, so a strict decoder
      // must reject the text.
      if (f10 == "bad-utf8") text += "\xC3\x28";
      body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><News><Content>" + xml_text(text) + "</Content></News>";
    } else {
      return response(404, "text/plain", "unknown type");
    }
    // States the full size but sends half: a body of 300 bytes goes out as 150 under
    // Content-Length 300.
    if (f10 == "truncate") return response(200, "text/xml", body.substr(0, body.size() / 2), true, long(body.size()));
    return response(200, "text/xml; charset=utf-8", body, f10 != "no-length");
  }

  std::string news_page(const std::string& title) {
    // GBK pages of headlines for the browser stand-in.
    std::string t = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>" + title +
                    "</title></head><body><h1>" + title + "</h1><ul>";
    for (int i = 1; i <= 5; ++i) {
      // Must use the same day offset as news_article(), so that headline i and the page it links
      // to show the same date.
      const int day = add_days(w.ref_day, -i);
      char buf[200];
      std::snprintf(buf, sizeof buf, "<li><a href=\"/news/%d.html\">%s</a> %04d-%02d-%02d</li>", i, news_title(i).c_str(),
                    day / 10000, day / 100 % 100, day % 100);
      t += buf;
    }
    return t + "</ul></body></html>";
  }

  // The article of headline n of the news index (the n-th day before the reference day), or ""
  // for an item the index does not hold.
  std::string news_article(int n) {
    if (n < 1 || n > 5) return {};
    const int day = add_days(w.ref_day, -n);
    const std::string title = news_title(n);
    char when[64];
    // Days are numbers of the form yyyymmdd: 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3
    // and 20240315 % 100 is 15.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d 09:30", day / 10000, day / 100 % 100, day % 100);
    return std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>") + title +
           "</title></head><body><h1>" + title + "</h1><p>" + when + "</p><p>" + news_article_text(n) +
           "</p><p><a href=\"/Index/ZorqIndex.html\">全部新闻</a></p></body></html>";
  }

  std::string respond(const std::string& method, const std::string& target, const std::string& host) {
    (void)host;
    std::string path = target;
    if (lower(path).rfind("http://", 0) == 0) {
      const size_t slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    // Routes compare this lowered path without its query; the untouched path is kept for
    // query_of().
    const std::string lp = lower(path.substr(0, path.find('?')));
    if (method == "POST" && lp == "/loginbykey.do")
      return response(200, "text/html; charset=gbk",
                      "<html><head><title>CFMMC</title></head><body><h1>CFMMC</h1><p>investor service</p></body></html>");
    // From here on the method is not looked at, so any method other than POST is served like GET.
    if (method == "POST") return response(404, "text/plain", "not served here");
    if (lp == "/webnews.html") {
      if (webnews == "status=404") return response(404, "text/plain", "not found");
      const std::string body = webnews_list();
      if (webnews == "no-length") return response(200, "text/plain", body, false);
      if (webnews == "early-close") return response(200, "text/plain", body.substr(0, body.size() / 2), true, long(body.size()));
      return response(200, "text/plain", body);
    }
    if (lp.find("msgwebclient.aspx") != std::string::npos) return f10_reply(query_of(path));
    // The size test must come before substr(): for a short path such as "/index/a" size() - 10
    // would wrap around and substr() would throw.
    if (lp.rfind("/index/", 0) == 0 && lp.size() > 12 && lp.substr(lp.size() - 10) == "index.html")
      return response(200, "text/html", news_page("新闻资讯"));
    if (lp.rfind("/news/", 0) == 0) {
      // Skips the 6 characters of "/news/"; atoi() stops at the first non-digit, so "/news/3.html"
      // gives 3.
      const std::string article = news_article(std::atoi(lp.c_str() + 6));
      if (article.empty()) return response(404, "text/plain", "no such news");
      return response(200, "text/html", article);
    }
    if (lp.rfind("/msg/sys/", 0) == 0 || lp.rfind("/msg/rt/", 0) == 0) {
      const bool sys = lp.rfind("/msg/sys/", 0) == 0;
      // 9 and 8 are the lengths of the two prefixes: "/msg/sys/42.html" gives kind "sys" and
      // number 42.
      const uint32_t n = uint32_t(std::strtoul(lp.c_str() + (sys ? 9 : 8), nullptr, 10));
      const std::string title = hooks.message_title ? hooks.message_title(sys ? "sys" : "rt", n) : "";
      if (title.empty()) return response(404, "text/plain", "no such message");
      return response(200, "text/html", "<html><body><h1>" + title + "</h1><p>" + title + "</p></body></html>");
    }
    return response(404, "text/plain", "not found");
  }

  void on_data(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Stream& s = *it->second;
    Bytes& in = s.in();
    const std::string text(in.begin(), in.end());
    const size_t end = text.find("\r\n\r\n");
    // Unfinished headers stay in the buffer and are parsed from the start when more data arrives.
    // The size limit stops a peer that never sends the blank line from growing the buffer without
    // end.
    if (end == std::string::npos) {
      if (in.size() > 65536) s.close();
      return;
    }
    std::istringstream is(text.substr(0, end));
    std::string method, target, version, line, host;
    is >> method >> target >> version;
    // Consumes what is left of the request line, so the loop starts at the first header.
    std::getline(is, line);
    long length = 0;
    while (std::getline(is, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string k = lower(line.substr(0, colon)), v = line.substr(colon + 1);
      while (!v.empty() && v[0] == ' ') v.erase(0, 1);
      if (k == "host") host = v;
      if (k == "content-length") length = std::atol(v.c_str());
    }
    // With the blank line found at offset 100 and a Content-Length of 20, at least 124 bytes must
    // be buffered. A missing or negative length counts as 0.
    if (text.size() < end + 4 + size_t(std::max(0L, length))) return;  // the body is still coming
    // For a proxy request the host in the target replaces the Host header; a port stays attached,
    // as in "host:80".
    if (lower(target).rfind("http://", 0) == 0) {
      const size_t slash = target.find('/', 7);
      host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    }
    std::map<std::string, std::string> fields{{"method", method}, {"host", host}, {"path", target}};
    fields["body"] = text.substr(end + 4, size_t(std::max(0L, length)));
    // The request is reported but still answered.
    if (version.rfind("HTTP/1.", 0) != 0) hooks.violation("HTTP request line without a version: " + method + " " + target);
    // Must run before in.clear(), since the hook receives the raw bytes by reference.
    hooks.record(id, fields, in);
    const std::string out = respond(method, target, host);
    in.clear();
    s.send(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    s.close_after_flush();
  }
};

HttpFake::HttpFake(Loop& loop, const World& w, HttpHooks hooks) : impl_(std::make_unique<Impl>(loop, w, std::move(hooks))) {}
HttpFake::~HttpFake() { close_all(); }

void HttpFake::accept(int lfd) {
  // Takes every waiting connection until accept4() fails, so the listener has to be non-blocking
  // or the loop thread would hang here.
  for (int fd; (fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    // Ids are not reused, unlike fds, so a late erase cannot remove a newer connection.
    const uint64_t id = impl_->next_id++;
    Impl* im = impl_.get();
    // The close callback posts the erase instead of doing it at once, because erasing would
    // destroy the Stream inside its own callback. It also keeps the map unchanged while
    // close_all() walks it.
    impl_->conns[id] = std::make_unique<Stream>(
        impl_->loop, fd, [im, id](Stream&) { im->on_data(id); },
        [im, id](Stream&) { im->loop.post([im, id] { im->conns.erase(id); }); });
  }
}

std::string HttpFake::set(const std::string& args) {
  std::istringstream is(args);
  std::string kv;
  // Pairs take effect from left to right, so those before a bad one stay applied although the
  // result is "ERR". Empty arguments change nothing and return "OK".
  while (is >> kv) {
    // Splits at the first '=' only, so "webnews=status=404" gives the value "status=404".
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) return "ERR expected key=value";
    const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    static const std::vector<std::string> webnews = {"normal", "no-length", "early-close", "status=404", "three-part",
                                                     "hostname", "not-listed"};
    static const std::vector<std::string> f10 = {"normal", "truncate", "bad-utf8", "many-index", "no-title", "no-length"};
    if (k == "webnews" && std::find(webnews.begin(), webnews.end(), v) != webnews.end()) impl_->webnews = v;
    else if (k == "f10" && std::find(f10.begin(), f10.end(), v) != f10.end()) impl_->f10 = v;
    else if (k == "license" && !v.empty()) impl_->license = v;
    else return "ERR unknown key or value " + kv;
  }
  return "OK";
}

void HttpFake::close_all() {
  for (auto& [id, s] : impl_->conns)
    if (s && !s->closed()) s->close();
}

std::string HttpFake::respond(const std::string& method, const std::string& target, const std::string& host) {
  return impl_->respond(method, target, host);
}

}  // namespace zqsim
