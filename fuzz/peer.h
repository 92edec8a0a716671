// A loopback peer of one connection (or of `connections`, one after the other), on the host's
// own sockets (kept apart from the Winsock names of the code under test): it sends its bytes,
// ends its side and reads what the client sends until the client closes.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace zqfuzz {

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<uint8_t> bytes, int connections = 1);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return port_; }

private:
    void Run();

    std::vector<uint8_t> bytes_;
    int connections_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback UDP server of one request: it answers the first datagram with `reply`, whose
// bytes 24-31 become the request's transmit time (bytes 40-47) when echo is set.
class DatagramPeer {
public:
    DatagramPeer(std::vector<uint8_t> reply, bool echo);
    ~DatagramPeer();
    DatagramPeer(const DatagramPeer&) = delete;
    DatagramPeer& operator=(const DatagramPeer&) = delete;

    uint16_t port() const { return port_; }

private:
    void Run();

    std::vector<uint8_t> reply_;
    bool echo_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback relay of one connection to 127.0.0.1:target that keeps a copy of what the
// target sends (the seed writer records a server's login answer with it).
class TapRelay {
public:
    explicit TapRelay(uint16_t target);
    ~TapRelay();
    TapRelay(const TapRelay&) = delete;
    TapRelay& operator=(const TapRelay&) = delete;

    uint16_t port() const { return port_; }
    // What the target has sent so far.
    std::vector<uint8_t> fromTarget();

private:
    void Run();

    uint16_t target_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    struct Shared;
    Shared* shared_;
};

}  // namespace zqfuzz
