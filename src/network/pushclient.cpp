#include "network/pushclient.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <time.h>

#include "network/connectpath.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

std::atomic<TRealDataClnt*> PushClient{nullptr};
PushNoticeRingState PushNoticeRing{};

namespace {

constexpr win::LONG kPushclientEventMask = win::FD_READ | win::FD_WRITE | win::FD_CLOSE;

int64_t PushclientHostMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CopyField(char* out, size_t size, const std::string& text, size_t max) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min({text.size(), max, size - 1}));
}

}  // namespace

void InstallPushClient(TRealDataClnt* client) {
    if (client) client->installed_ = true;
    PushClient.store(client);
}

win::HWND TRealDataClnt::NoticeWindow() { return TNormalClnt::MainWindow(); }

void PushLoginUserName(char out[16]) {
    const std::string name = ConfigureMgr::GetInstance()->GetString(kServerIni, "Server", "UserName", "");
    std::memset(out, 0, 16);
    AnsiStringToBuf(name, out, 16);
}

TRealDataClnt::TRealDataClnt() : decoder_(new (std::nothrow) LCompressLite) {
    activityTime_ = win::GetTickCount();
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    CopyField(logCode_, sizeof(logCode_), config->GetString(kSettingIni, "Log", "Code", ""), 20);
    testMarket_ = static_cast<int16_t>(config->GetInt(kSettingIni, "Log", "TestMarket", 7000));
    CopyField(testCode_, sizeof(testCode_), config->GetString(kSettingIni, "Log", "TestCode", "GOTZ"), 20);
    // The trace code names the trace file: a code that is no plain file name traces nothing.
    traceOn_ = logCode_[0] != 0 && SafePathComponent(logCode_, 20);
}

TRealDataClnt::~TRealDataClnt() {
    // Deleted from inside its own read (a notice handler's modal loop): the running calls
    // unwind without touching the object.
    for (ReadGuard* g = readGuard_; g; g = g->outer) g->deleted = true;
    // Only the current client tells the main window; one being built or thrown away closes
    // quietly.
    if (installed_) {
        OnClose(0);
    } else {
        Close();
    }
    TRealDataClnt* self = this;
    PushClient.compare_exchange_strong(self, nullptr);
    EnableSocketLock();
}

uint32_t TRealDataClnt::sessionNumber() const {
    return hasSession_ ? session_ : g_LoginSessionNumber.load();
}

bool TRealDataClnt::ConnectAndLogin(const char userName[16]) {
    return ConnectAndLogin(userName, g_LoginSessionNumber.load());
}

bool TRealDataClnt::ConnectAndLogin(const char userName[16], uint32_t sessionNumber) {
    if (!Create(win::SOCK_STREAM, 0, win::AF_INET)) {
        Close();
        return false;
    }
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    std::string host = config->GetString(kServerIni, "Server", "dsAddr", "");
    if (host.size() > kMaxHostName) host.resize(kMaxHostName);
    int32_t port = config->GetInt(kServerIni, "Server", "PushPort", kDefaultPushPort);
    if (port <= 0 || port > 65535) port = kDefaultPushPort;
    if (ConnectServer(host.c_str(), static_cast<uint16_t>(port)) != 0) {
        Close();
        return false;
    }
    PUSH_LOGIN login;
    std::memset(&login, 0, sizeof(login));
    login.head.tag = '&';
    login.head.code = 'g';
    login.head.partCount = 1;
    login.head.bodyLength = sizeof(PUSH_LOGIN) - sizeof(InfoHead);
    login.fixedValue = 1;
    login.sessionNumber = sessionNumber;
    if (userName) std::memcpy(login.userName, userName, sizeof(login.userName));
    session_ = sessionNumber;
    hasSession_ = true;
    if (Send(reinterpret_cast<const char*>(&login), sizeof(login), 0) != static_cast<int>(sizeof(login))) {
        Close();
        return false;
    }
    if (!SelectEvents(kPushclientEventMask)) {
        Close();
        return false;
    }
    activityTime_ = win::GetTickCount();
    frameTime_ = activityTime_;
    keepAliveAnswered_ = false;
    heartbeatPending_ = false;
    return true;
}

int TRealDataClnt::ConnectServer(const char* host, uint16_t port) {
    const ConnectSettings settings = ReadConnectSettings();
    std::string error = lastError_;
    int held = 0;
    recvCount_ = 0;
    const int result = ConnectByPaths(*this, host ? host : "", port, settings, kPushClientFlavor,
                                      reinterpret_cast<char*>(recv_), kPushRecvSize, &held, error);
    recvCount_ = 0;
    bodyPending_ = 0;
    CopyField(lastError_, sizeof(lastError_), error, sizeof(lastError_) - 1);
    return result;
}

int TRealDataClnt::ConnectViaProxy(const char* host, uint16_t port, int proxyKind) {
    ConnectSettings settings = ReadConnectSettings();
    settings.relay = false;
    // Kind 0 has no proxy of its own; like every kind but 1 and 2 it is the HTTP proxy here.
    settings.proxyKind = proxyKind == 0 ? 3 : proxyKind;
    std::string error = lastError_;
    int held = 0;
    const int result = ConnectByPaths(*this, host ? host : "", port, settings, kPushClientFlavor,
                                      reinterpret_cast<char*>(recv_), kPushRecvSize, &held, error);
    recvCount_ = 0;
    CopyField(lastError_, sizeof(lastError_), error, sizeof(lastError_) - 1);
    return result;
}

void TRealDataClnt::ReRegister() {
    if (IsOpen()) SelectEvents(kPushclientEventMask);
}

int TRealDataClnt::Flush() {
    const int n = Send(reinterpret_cast<const char*>(send_), sendCount_, 0);
    activityTime_ = win::GetTickCount();
    if (n >= 0) {
        const int sent = std::min(n, static_cast<int>(sendCount_));
        std::memmove(send_, send_ + sent, static_cast<size_t>(sendCount_ - sent));
        sendCount_ -= sent;
    } else if (win::WSAGetLastError() != win::WSAEWOULDBLOCK) {
        OnClose(0);
        return -1;
    }
    ReRegister();
    return 0;
}

int TRealDataClnt::QueueAndSend(const void* head, size_t headLength, const void* body, size_t bodyLength) {
    if (static_cast<size_t>(sendCount_) + headLength + bodyLength > kPushSendSize) {
        OnClose(0);
        return -1;
    }
    std::memcpy(send_ + sendCount_, head, headLength);
    sendCount_ += static_cast<int32_t>(headLength);
    if (bodyLength) {
        std::memcpy(send_ + sendCount_, body, bodyLength);
        sendCount_ += static_cast<int32_t>(bodyLength);
    }
    return Flush();
}

bool TRealDataClnt::SendHeartbeat() {
    InfoHead head{};
    head.tag = '&';
    head.code = 1;
    head.partCount = 1;
    if (QueueAndSend(&head, sizeof(head), nullptr, 0) != 0) return false;
    // The dead-link watch waits for a whole frame after the first keep-alive still unanswered.
    if (!heartbeatPending_) {
        heartbeatPending_ = true;
        heartbeatTick_ = win::GetTickCount();
    }
    return true;
}

bool TRealDataClnt::ShouldYield(bool inputOnly) const {
    const win::DWORD waiting = win::GetQueueStatus(win::QS_INPUT | win::QS_PAINT | win::QS_TIMER) >> 16;
    if (waiting & win::QS_INPUT) return true;
    if (inputOnly) return false;
    return (waiting & (win::QS_PAINT | win::QS_TIMER)) && PushclientHostMs() - lastYieldMs_ >= kPushYieldMs;
}

bool TRealDataClnt::YieldRead() {
    if (yieldPending_) return true;
    if (!PostSocketResumeAfter(GetSocket(), kPushYieldPauseMs)) return false;
    yieldPending_ = true;
    lastYieldMs_ = PushclientHostMs();
    ++yields_;
    return true;
}

void TRealDataClnt::OnResumeRead() {
    if (!yieldPending_) return;
    yieldPending_ = false;
    Read(true);
}

void TRealDataClnt::OnRead(int) { Read(false); }

void TRealDataClnt::Read(bool resuming) {
    // A read event that comes while the reading runs (a modal loop inside a notice handler)
    // only asks the running one to read once more.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    // Input, painting or timers wait behind a steady stream of read notices: the read goes
    // after them. A notice meanwhile takes nothing off the socket (which then posts no more):
    // the resumed read owes it its recv. The resumed read itself steps aside again only for
    // input still waiting.
    if (yieldPending_ && PushclientHostMs() - lastYieldMs_ < 1000) {
        noticeHeld_ = true;
        return;
    }
    yieldPending_ = false;  // (a resume that never came is not waited for longer)
    if (IsOpen() && ShouldYield(resuming) && YieldRead()) {
        if (!resuming) noticeHeld_ = true;
        return;
    }
    bool owed = noticeHeld_;
    noticeHeld_ = false;
    ReadGuard guard;
    guard.outer = readGuard_;
    readGuard_ = &guard;
    reading_ = true;
    continuePosted_ = false;
    win::LARGE_INTEGER now{};
    win::QueryPerformanceCounter(&now);
    const int64_t start = now.QuadPart;
    // One recv per pass: a recv that leaves bytes on the socket has the next read notice
    // posted, so a second one here would only queue notices faster than they are handled.
    do {
        readAgain_ = false;
        const bool held = HoldsUnreadInput();
        if (!ReadPass(guard, start)) {
            if (guard.deleted) return;  // the object is gone
            break;
        }
        // A pass that only framed bytes held from before took nothing off the socket: a notice
        // put off meanwhile still wants its recv.
        if (!held) {
            owed = false;
        } else if (owed && !HoldsUnreadInput()) {
            readAgain_ = true;
            owed = false;
        }
    } while (readAgain_ && IsOpen() && !BudgetSpent(start));
    if (owed) noticeHeld_ = true;
    // Out of budget with bytes held, or asked for more: this notice's continuation (put off
    // behind input and painting when they wait). When the queue refuses it, the bytes held
    // are framed now, and the socket read, rather than left without a notice.
    if (IsOpen() && (HoldsUnreadInput() || readAgain_ || noticeHeld_) && !(ShouldYield(false) && YieldRead()) &&
        !PostReadContinuation()) {
        while (IsOpen() && (HoldsUnreadInput() || noticeHeld_)) {
            noticeHeld_ = false;  // once the held bytes are framed, a pass reads the socket
            if (!ReadPass(guard, start, false)) {
                if (guard.deleted) return;
                break;
            }
        }
    }
    reading_ = false;
    readGuard_ = guard.outer;
}

bool TRealDataClnt::BudgetSpent(int64_t start) const {
    win::LARGE_INTEGER now{}, frequency{};
    win::QueryPerformanceCounter(&now);
    win::QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - start) * 1000 >= static_cast<int64_t>(readBudgetMs_) * frequency.QuadPart;
}

bool TRealDataClnt::ReadPass(ReadGuard& guard, int64_t start, bool bounded) {
    if (!IsOpen()) return false;
    if (stageAt_ >= stageEnd_) {
        if (stage_.size() != readBudgetBytes_) stage_.assign(readBudgetBytes_, 0);
        stageAt_ = stageEnd_ = 0;
        const int n = Recv(reinterpret_cast<char*>(stage_.data()), static_cast<int>(stage_.size()), 0);
        activityTime_ = win::GetTickCount();
        if (n == 0) {
            OnClose(0);
            return false;
        }
        if (n < 0) {
            if (win::WSAGetLastError() == win::WSAEWOULDBLOCK) {
                ReRegister();
            } else {
                OnClose(0);
            }
            return false;
        }
        stageEnd_ = static_cast<size_t>(n);
    }
    // Whole frames only: the bytes go on into the receive buffer, where a frame is handled
    // once all of it is there; a frame begun stays there for the next budget.
    bool first = true;
    while (stageAt_ < stageEnd_ && IsOpen()) {
        if (!first && bounded && BudgetSpent(start)) return true;
        first = false;
        if (recvCount_ >= static_cast<int32_t>(kPushRecvSize)) {
            OnClose(0);
            return false;
        }
        const size_t n = std::min(stageEnd_ - stageAt_, kPushRecvSize - static_cast<size_t>(recvCount_));
        std::memcpy(recv_ + recvCount_, stage_.data() + stageAt_, n);
        recvCount_ += static_cast<int32_t>(n);
        stageAt_ += n;
        if (!MakeFrame()) {
            if (guard.deleted) return false;
            OnClose(0);
            return false;
        }
    }
    return IsOpen();
}

bool TRealDataClnt::PostReadContinuation() {
    if (continuePosted_) return true;
    ESockWnd* window = GetSocketWindow();
    if (!window) return false;
    // The notice the socket itself would post: it comes back to OnRead in its turn.
    if (!win::PostMessageA(window->GetHandle(), WM_SOCKET_NOTIFY, static_cast<win::WPARAM>(GetSocket()),
                           win::WSAMAKESELECTREPLY(win::FD_READ, 0)))
        return false;
    continuePosted_ = true;
    ++continuations_;
    return true;
}

bool TRealDataClnt::Received(const uint8_t* data, size_t length) {
    ReadGuard guard;
    guard.outer = readGuard_;
    readGuard_ = &guard;
    while (length > 0) {
        if (recvCount_ >= static_cast<int32_t>(kPushRecvSize)) {
            OnClose(0);
            readGuard_ = guard.outer;
            return false;
        }
        const size_t n = std::min(length, kPushRecvSize - static_cast<size_t>(recvCount_));
        std::memcpy(recv_ + recvCount_, data, n);
        recvCount_ += static_cast<int32_t>(n);
        data += n;
        length -= n;
        activityTime_ = win::GetTickCount();
        if (!MakeFrame()) {
            if (guard.deleted) return false;  // the object is gone
            OnClose(0);
            readGuard_ = guard.outer;
            return false;
        }
    }
    readGuard_ = guard.outer;
    return true;
}

void TRealDataClnt::OnWrite(int) {
    if (sendCount_ == 0) return;
    Flush();
}

void TRealDataClnt::OnClose(int) {
    if (!IsOpen()) return;
    yieldPending_ = noticeHeld_ = false;
    Close();
    ++closes_;
    bodyPending_ = 0;
    recvCount_ = 0;
    stageAt_ = stageEnd_ = 0;
    sendCount_ = 0;
    win::PostMessageA(NoticeWindow(), UM_LINK_LOST, 0, 1);
}
