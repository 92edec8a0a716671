// The automatic re-login after a lost link: a complete new pair of clients (quote/info and
// push) is built and logged in off to the side. The thread publishes nothing: when both are
// ready it hands them to the main window with UM_RELOGIN_DONE, lParam a ClientPairRecord, and
// the main thread's InstallClientPair publishes the login and makes the pair current. On
// failure WM_USER+1701 (0, 0); whatever was built and not handed over is deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "network/login.h"
#include "network/markettables.h"
#include "public/locks.h"
#include "public/mythread.h"
#include "public/postedrecord.h"
#include "win/base.h"

class ESock;
class TNormalClnt;

// What a successful attempt hands over: both clients logged in (the quote/info client on
// socket events, the push client logged in with the record's session number), the login
// record, the name-table heads received (markets' states and clocks, applied by the main
// thread) and the attempt it belongs to.
struct ClientPair {
    TNormalClnt* info = nullptr;
    ESock* push = nullptr;
    LoginSession session{};
    std::vector<NameHeadRecord> nameHeads;
    uint32_t attempt = 0;
};

// Closes and deletes both clients quietly and frees the record.
void DeleteClientPair(ClientPair* pair);

// The main window's message of a finished re-login (WM_USER+1709), and the pair it carries.
constexpr win::UINT UM_RELOGIN_DONE = win::WM_USER + 1709;
struct ClientPairStore {
    static ClientPair* Make() { return new (std::nothrow) ClientPair; }
    static void Free(ClientPair* pair) { DeleteClientPair(pair); }
};
using ClientPairRecord = PostedRecord<UM_RELOGIN_DONE, ClientPair, ClientPairStore>;

// Main thread, handler of UM_RELOGIN_DONE. A pair of the running attempt (`currentAttempt`,
// the attempt number of the main window's ReLoginThread; 0 when none runs) whose sockets are
// still open is installed: the login record published, the name-table heads applied to the
// market table, both clients made current through
// LoginShell::InstallClients under CurrentClientsMutex, the quote/info client made the
// request side. Any other pair (a late one, one whose attempt Timer3 ended, one whose link
// already closed) is deleted without a lost-link notice. The record is freed either way.
// True when installed; no pair does nothing (false).
bool InstallClientPair(ClientPairRecord::Ptr pair, uint32_t currentAttempt);

class ReLoginThread : public MyThread {
public:
    ReLoginThread();
    // Deletes a client still held. Owners call Stop first.
    ~ReLoginThread() override;

    void Run() override;
    // Non-zero when the new pair was handed to the main window.
    int Rebuild();
    // Under the mutex: closes the sockets of the clients being built (a blocking connect or
    // login on them fails at once and the attempt hands nothing over); then stops the thread
    // and waits for it. A pair already handed over is left alone.
    void Stop() override;

    // Clients being built (tests).
    bool holdsClients();
    // The number of this attempt, unique in the process (never 0).
    uint32_t attempt() const { return attempt_; }

private:
    // Takes a client being built out of its member under the mutex, then closes and deletes it.
    template <class Client>
    void Drop(Client*& held);
    bool Stopping() const { return !IsRunning() || stopping_.load(); }

    MyMutex mutex_;
    TNormalClnt* newInfo_ = nullptr;
    ESock* newPush_ = nullptr;
    std::atomic<bool> stopping_{false};
    const uint32_t attempt_;
};
