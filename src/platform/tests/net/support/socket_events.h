// The socket notices of WSAAsyncSelect recorded on a hidden window: a fixture that watches
// sockets, pumps this thread's messages and reads the notices back per socket.
#pragma once

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/test_net.h"
#include "win/user.h"
#include "win/winsock.h"

namespace plat_net_test {

constexpr win::UINT kSockMsg = 883;  // the socket wrapper's message
constexpr win::UINT kMarker = 0x8000 + 77;

struct Note {
    win::UINT msg;
    win::SOCKET s;
    win::WORD event;
    win::WORD error;
};

// Every notice (kSockMsg, kSockMsg + 1) and marker the recorder window received.
inline std::vector<Note> g_notes;

inline win::LRESULT CALLBACK RecorderProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == kSockMsg || m == kSockMsg + 1 || m == kMarker) {
        g_notes.push_back({m, static_cast<win::SOCKET>(w), win::WSAGETSELECTEVENT(l), win::WSAGETSELECTERROR(l)});
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

inline win::sockaddr* SA(win::sockaddr_in* a) { return reinterpret_cast<win::sockaddr*>(a); }

inline int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Dispatches this thread's messages until cond() holds or timeoutMs of real time passed.
inline bool Pump(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
        win::MSG m;
        while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
        if (cond && cond()) return true;
        if (NowMs() >= end) return false;
        usleep(1000);
    }
}

inline const char* EventName(win::WORD e) {
    switch (e) {
        case win::FD_READ: return "READ";
        case win::FD_WRITE: return "WRITE";
        case win::FD_OOB: return "OOB";
        case win::FD_ACCEPT: return "ACCEPT";
        case win::FD_CONNECT: return "CONNECT";
        case win::FD_CLOSE: return "CLOSE";
        default: return "?";
    }
}

class SocketEvents : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::netLoopbackOnly();
        static bool registered = false;
        if (!registered) {
            win::WNDCLASSA wc{};
            wc.lpfnWndProc = RecorderProc;
            wc.lpszClassName = "NetRecorder";
            win::RegisterClassA(&wc);
            registered = true;
        }
        hwnd_ = win::CreateWindowExA(0, "NetRecorder", "", 0, 0, 0, 0, 0, win::HWND_MESSAGE, nullptr, nullptr,
                                     nullptr);
        ASSERT_NE(hwnd_, nullptr);
        g_notes.clear();
    }
    void TearDown() override {
        Pump(nullptr, 0);
        win::DestroyWindow(hwnd_);
        g_notes.clear();
    }

    void watch(win::SOCKET s, win::LONG mask, win::UINT msg = kSockMsg) {
        ASSERT_EQ(win::WSAAsyncSelect(s, hwnd_, msg, mask), 0);
    }

    // The events recorded for s since the last take, as "READ WRITE CLOSE/10054 ...".
    std::string take(win::SOCKET s) {
        std::string out;
        std::vector<Note> rest;
        for (const Note& n : g_notes) {
            if (n.msg != kMarker && n.s == s) {
                if (!out.empty()) out += ' ';
                out += EventName(n.event);
                if (n.error) out += "/" + std::to_string(n.error);
            } else {
                rest.push_back(n);
            }
        }
        g_notes = rest;
        return out;
    }
    // Pumps until s has `count` recorded events (or 2 s), then a little longer so that
    // anything extra shows, and returns what came.
    std::string expectEvents(win::SOCKET s, size_t count) {
        auto have = [&] {
            size_t n = 0;
            for (const Note& x : g_notes) n += x.msg != kMarker && x.s == s;
            return n;
        };
        Pump([&] { return have() >= count; }, 2000);
        Pump(nullptr, 30);
        return take(s);
    }

    plat::test::WinsockScope ws_;
    win::HWND hwnd_ = nullptr;
};

}  // namespace plat_net_test
