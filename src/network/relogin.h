// The automatic re-login after a lost link: a complete new pair of clients (quote/info and
// push) is built and logged in off to the side and made current, under the thread's mutex,
// only when both are ready. WM_USER+1709 (0, 0) to the main window on success, WM_USER+1701
// (0, 0) on failure; whatever was built and not installed is deleted.
#pragma once

#include <atomic>

#include "public/locks.h"
#include "public/mythread.h"

class ESock;
class TNormalClnt;

class ReLoginThread : public MyThread {
public:
    ReLoginThread();
    // Deletes a client still held. Owners call Stop first.
    ~ReLoginThread() override;

    void Run() override;
    // Non-zero when the new pair was installed.
    int Rebuild();
    // Under the mutex: closes the sockets of the clients being built (a blocking connect or
    // login on them fails at once and the attempt installs nothing); then stops the thread
    // and waits for it. A pair already installed is left alone.
    void Stop() override;

    // Clients being built (tests).
    bool holdsClients();

private:
    // Takes a client being built out of its member under the mutex, then closes and deletes it.
    template <class Client>
    void Drop(Client*& held);
    bool Stopping() const { return !IsRunning() || stopping_.load(); }

    MyMutex mutex_;
    TNormalClnt* newInfo_ = nullptr;
    ESock* newPush_ = nullptr;
    std::atomic<bool> stopping_{false};
};
