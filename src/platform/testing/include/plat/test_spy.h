// A hidden message-only window that records the program's own messages it receives, for
// tests that check what a component posts or sends to its windows.
#pragma once

#include <functional>
#include <vector>

#include "win/user.h"

namespace plat::test {

struct SpyMessage {
    win::HWND hwnd;
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
};

class MessageSpy {
public:
    // Records every message from WM_USER up into `log` (several spies may share one log, which
    // then keeps the order across windows). `onMessage`, when given, runs first for each
    // recorded message, e.g. to take over memory a message hands to its receiver.
    explicit MessageSpy(std::vector<SpyMessage>& log, std::function<void(const SpyMessage&)> onMessage = {});
    ~MessageSpy();
    MessageSpy(const MessageSpy&) = delete;
    MessageSpy& operator=(const MessageSpy&) = delete;

    win::HWND hwnd() const { return hwnd_; }
    operator win::HWND() const { return hwnd_; }

private:
    static win::LRESULT CALLBACK Proc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l);

    std::vector<SpyMessage>& log_;
    std::function<void(const SpyMessage&)> onMessage_;
    win::HWND hwnd_ = nullptr;
};

}  // namespace plat::test
