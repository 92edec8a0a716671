// A small loopback HTTP server for the web tests: one connection at a time, each answer
// made by the handler from the raw request bytes, every request kept.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

// One request at a time; each answer comes from the handler for the request's raw bytes.
class LoopbackHttp {
public:
    using Handler = std::function<std::string(const std::string& request)>;
    // Port 0 lets the system choose a free port, which getsockname reads back. The socket listens
    // before the thread starts, so a client may connect as soon as the constructor returns.
    explicit LoopbackHttp(Handler h) : handler_(std::move(h)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { run(); });
    }
    // Shutting the socket down makes a waiting accept fail, which ends run(). The join comes
    // before the members go, since the thread uses them, and it waits for a connection still being
    // served.
    ~LoopbackHttp() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, as the server thread may add requests meanwhile.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> l(mu_);
        return requests_;
    }
    int connections() const { return connections_; }

private:
    void run() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            ++connections_;
            std::string req;
            char buf[65536];
            // The full request length, unknown until the blank line after the headers arrives.
            // With that line at offset 100 and a Content-Length of 20, it is 100 + 4 + 20 = 124.
            size_t need = std::string::npos;
            while (true) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
                size_t end = req.find("\r\n\r\n");
                if (end != std::string::npos && need == std::string::npos) {
                    size_t cl = req.find("Content-Length: ");
                    // A match beyond the headers belongs to the body and is ignored; without the
                    // header the body length is 0.
                    size_t body = cl == std::string::npos || cl > end ? 0 : std::stoul(req.substr(cl + 16));
                    need = end + 4 + body;
                }
                if (need != std::string::npos && req.size() >= need) break;
            }
            {
                std::lock_guard<std::mutex> l(mu_);
                // Stored before the answer is sent, so a client that has its answer finds its
                // request here.
                requests_.push_back(req);
            }
            // The handler runs on the server thread with the lock released, so it may call
            // requests().
            std::string resp = handler_(req);
            size_t off = 0;
            while (off < resp.size()) {
                // One send may take only part of the answer. MSG_NOSIGNAL turns a vanished client
                // into an error instead of a SIGPIPE.
                ssize_t n = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }
    Handler handler_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> requests_;
};

// extra holds whole header lines, each with its own CRLF at the end.
inline std::string Response(const std::string& body, const std::string& type = "text/html", const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

// "GET /a HTTP/1.1" gives "/a", the text between the first two spaces; an empty request gives an
// empty path.
inline std::string PathOf(const std::string& req) {
    size_t a = req.find(' ') + 1;
    return req.substr(a, req.find(' ', a) - a);
}

}  // namespace webtest
