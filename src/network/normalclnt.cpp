/*
 * Carries the quote/info connection from connecting to closing. After ConnectServer the link is
 * synchronous; AsyncSelect switches it to socket events. From then on OnRead feeds received bytes
 * to the framer, which passes replies to DispatchReply, while Queue fills a send buffer that
 * OnWrite drains. Failures in these event paths end in OnClose. The queue hooks and the loaders'
 * request side are attached once a client is both installed and asynchronous, by whichever of
 * InstallInfoClient and AsyncSelect comes second.
 */
#include "network/normalclnt.h"

#include <cstring>

#include "network/login.h"
#include "network/reply.h"
#include "network/requestqueue.h"
#include "public/filehelpers.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

std::atomic<TNormalClnt*> InfoClient{nullptr};

namespace {
std::atomic<win::HWND> g_mainWindow{nullptr};
constexpr win::LONG kEventMask = win::FD_READ | win::FD_WRITE | win::FD_CLOSE;
}  // namespace

void TNormalClnt::SetMainWindow(win::HWND hwnd) { g_mainWindow.store(hwnd); }
win::HWND TNormalClnt::MainWindow() { return g_mainWindow.load(); }

void TNormalClnt::SetErrorText(const char* text) {
    std::memset(errorText_, 0, sizeof(errorText_));
    if (text) AnsiStringToBuf(text, errorText_, static_cast<int>(sizeof(errorText_)));
}

void InstallInfoClient(TNormalClnt* client) {
    if (client) client->installed_ = true;
    InfoClient.store(client);
    if (client && client->async_) {
        InstallQueueHooks();
        SetQuoteDataRequests(client);
    }
}

TNormalClnt::TNormalClnt() : TNormalClnt(KeepLoginRights{}) { ClearLoginRights(); }

namespace {
std::atomic<uint64_t> g_linkSerials{0};
}  // namespace

TNormalClnt::TNormalClnt(KeepLoginRights) : linkSerial_(++g_linkSerials) {
    framer_.SetDispatcher([this](const InfoHead& h, const uint8_t* b, int n) { return DispatchReply(h, b, n); });
    framer_.SetTracer([this](const char* text) { Trace(text); });
}

TNormalClnt::~TNormalClnt() {
    if (GetQuoteDataRequests() == this) SetQuoteDataRequests(nullptr);
    if (installed_) {
        // Called from a destructor, PostLinkLost resolves to this class's version, not to an
        // override in a derived class.
        OnClose(0);
    } else {
        Close();
    }
    TNormalClnt* self = this;
    // Clears InfoClient only if it still points to this object, so a newer client stays installed.
    // The exchange overwrites its first argument on a mismatch, hence the local copy of `this`.
    InfoClient.compare_exchange_strong(self, nullptr);
    EnableSocketLock();
}

int TNormalClnt::ConnectServer(const char* host, uint16_t port, win::u_long* outAddress) {
    const ConnectSettings settings = ReadConnectSettings();
    // A new serial for each attempt keeps parts of a reply from the previous connection apart from
    // those of this one.
    linkSerial_ = ++g_linkSerials;
    std::string error = errorText_;
    int held = 0;
    const int result = ConnectByPaths(*this, host, port, settings, kQuoteClientFlavor,
                                      reinterpret_cast<char*>(framer_.receiveBuffer()), kInfoRecvSize,
                                      &held, error, outAddress);
    // The connect step borrowed the framer's receive buffer, so the framer must start afresh
    // before it sees replies.
    framer_.Reset();
    std::strncpy(errorText_, error.c_str(), sizeof(errorText_) - 1);
    errorText_[sizeof(errorText_) - 1] = 0;
    return result;
}

int TNormalClnt::AsyncSelect() {
    DisableSocketLock();
    if (!SelectEvents(kEventMask)) {
        OnClose(0);
        return 0;
    }
    // OnRead and OnWrite call this method again to renew the event selection. Setting the tick
    // only on the first switch keeps those calls from hiding a silent server from QuietFor.
    if (!async_) receiveTick_ = win::GetTickCount();
    async_ = 1;
    // From now on every handled reply retires its request in the queue, and sort requests
    // over a block find it in the block table. A client built off the main thread is made
    // the request side only when the main thread installs it.
    if (installed_ && InfoClient.load() == this) {
        InstallQueueHooks();
        SetQuoteDataRequests(this);
    }
    return 1;
}

void TNormalClnt::OnRead(int) {
    // Reads until the socket would block. The check is repeated each round because handling a
    // reply may have closed the link.
    while (IsOpen()) {
        if (framer_.Full()) {
            OnClose(0);
            return;
        }
        const int n = Recv(framer_.FreeSpace(), static_cast<int>(framer_.Room()), 0);
        if (n == 0) {
            OnClose(0);
            return;
        }
        if (n < 0) {
            if (win::WSAGetLastError() == win::WSAEWOULDBLOCK) {
                AsyncSelect();
            } else {
                OnClose(0);
            }
            return;
        }
        receiveTick_ = win::GetTickCount();
        heartbeatPending_ = false;
        if (!framer_.Received(static_cast<size_t>(n))) {
            OnClose(0);
            return;
        }
    }
}

void TNormalClnt::OnWrite(int) {
    if (sendLength_ == 0 || !IsOpen()) return;
    const int n = Send(sendBuffer_, sendLength_, 0);
    if (n < 0) {
        if (win::WSAGetLastError() != win::WSAEWOULDBLOCK) {
            OnClose(0);
            return;
        }
    } else {
        // Moves the unsent rest to the front: with 100 bytes waiting and 60 accepted, 40 remain.
        // If the socket would block, the buffer is kept for the next write event.
        std::memmove(sendBuffer_, sendBuffer_ + n, static_cast<size_t>(sendLength_ - n));
        sendLength_ -= n;
    }
    if (async_) AsyncSelect();
}

bool TNormalClnt::Queue(const void* data, size_t length) {
    if (!IsOpen()) return false;
    // sendLength_ stays within 0 to 4096, so the subtraction cannot wrap. With 4000 bytes waiting,
    // 96 more fit and 97 close the link.
    if (length > kInfoSendSize - static_cast<size_t>(sendLength_)) {
        OnClose(0);
        return false;
    }
    std::memcpy(sendBuffer_ + sendLength_, data, length);
    sendLength_ += static_cast<int32_t>(length);
    OnWrite(0);
    // The send attempt may close the link, so the result is read from the socket's state
    // afterwards.
    return IsOpen();
}

void TNormalClnt::OnClose(int) {
    // This check makes repeated calls harmless: one lost link posts one notice.
    if (!IsOpen()) return;
    Close();
    framer_.Reset();
    sendLength_ = 0;
    PostLinkLost();
}

void TNormalClnt::PostLinkLost() {
    win::PostMessageA(g_mainWindow.load(), UM_LINK_LOST, 0, 0);
}

bool TNormalClnt::ReadReply(InfoHead& head, const uint8_t** body, int* length) {
    return ReadReplySync(*this, framer_, head, body, length);
}
