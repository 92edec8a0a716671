// The quote/info server client: one TCP connection, connected and logged in synchronously
// on a worker thread, then event-driven on the main thread, where its replies are framed
// and handed to DispatchReply.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "network/connectpath.h"
#include "marketdata/loaders.h"
#include "network/infoframe.h"
#include "public/esock.h"
#include "win/winapi.h"

// Posted to the main window when the quote/info link is lost (wParam 0, lParam 0).
constexpr win::UINT UM_LINK_LOST = win::WM_USER + 1503;

constexpr size_t kInfoSendSize = 4096;
// Posted to the main window when the client's text holds a new notice for the user.
constexpr win::UINT UM_INFO_NOTICE = win::WM_USER + 1509;

struct InfoRequest;
struct LoginSession;
struct NameTableHead;

// Constructor tag of a client built off the main thread (the re-login): the process-wide
// rights tables are left alone until the main thread installs it.
struct KeepLoginRights {};

class TNormalClnt : public ESock, public QuoteDataRequests {
public:
    TNormalClnt();
    explicit TNormalClnt(KeepLoginRights);
    ~TNormalClnt() override;

    // Connects the created socket to host:port by the configured path (Server.ini): 0
    // connected, 2 connection or relay failure or target refused, 3 proxy unreachable, 4
    // authentication failed. The address reached directly goes to outAddress.
    int ConnectServer(const char* host, uint16_t port, win::u_long* outAddress = nullptr);

    // Switches to event-driven mode (FD_READ | FD_WRITE | FD_CLOSE); 1, or 0 after closing.
    // The current client then becomes the request side of the loaders and the queue's.
    int AsyncSelect();

    void OnRead(int error) override;
    void OnWrite(int error) override;
    void OnOOB(int) override {}
    void OnAccept(int) override {}
    void OnConnect(int) override {}
    void OnClose(int error) override;

    // Appends a packet to the send buffer and tries to send; false when it does not fit (the
    // connection is then closed) or the send failed.
    bool Queue(const void* data, size_t length);

    // Receives each reply body of the event-driven mode (reply.cpp): a body of length 0 is
    // ignored; otherwise the handler of its code (network/reply.h) runs, and a code without
    // one, or a handler's refusal, gives -1, which closes the link.
    virtual int DispatchReply(const InfoHead& head, const uint8_t* body, int length);
    // Framing failure texts; discarded.
    virtual void Trace(const char*) {}

    // Reads one reply synchronously (login phase); see ReadReplySync.
    bool ReadReply(InfoHead& head, const uint8_t** body, int* length);

    // ---- requests (request.cpp) ----
    // Builds the request's packet (head sequence = the request counter, which every call
    // advances, sent or not) and sends the waiting buffer: the bytes the socket accepted, 0
    // when it would block (the packet stays queued), -1 when the kind has no encoding, the
    // packet is too large, the send buffer has no room or the send failed. Never closes.
    int SendRequest(InfoRequest& request);
    // The keep-alive packet (code 1, sequence 0). False after closing the connection (no room
    // in the send buffer, or a send error other than would-block).
    bool SendHeartbeat();
    // The dead-link watch of the event-driven link: a keep-alive sent while none was
    // outstanding waits for the next bytes from the server.
    bool heartbeatPending() const { return heartbeatPending_; }
    // A keep-alive sent (or bytes received) after `now` was read counts as no time at all.
    bool HeartbeatUnanswered(uint32_t now, uint32_t bound) const {
        return heartbeatPending_ && static_cast<int32_t>(now - heartbeatTick_) >= static_cast<int32_t>(bound);
    }
    // Nothing received for at least ms (since the switch to socket events at the earliest).
    bool QuietFor(uint32_t now, uint32_t ms) const {
        return static_cast<int32_t>(now - receiveTick_) >= static_cast<int32_t>(ms);
    }
    // Synchronous receive: exactly 10 head bytes into recvHead(), checked; then exactly the
    // body length, unpacked when packed (the body length or -1). RecvBody sets body() and
    // bodyLength(), which TakeBody advances.
    bool RecvHead();
    int RecvBody();
    const InfoHead& recvHead() const { return recvHead_; }
    const uint8_t* body() const { return body_; }
    int bodyLength() const { return bodyLength_; }
    // The next n body bytes, moving past them; null (nothing moved) when fewer remain.
    const uint8_t* TakeBody(size_t n);
    // A counted block of a reply: a uint32 count at source and that many elements. Copies at
    // most `maximum` elements to destination and returns the bytes the whole block occupies,
    // or -1 when the count or count x size does not fit `remaining`.
    static int64_t CopyCountedBlock(void* destination, const uint8_t* source, size_t remaining,
                                    size_t elementSize, size_t maximum);
    int16_t requestSequence() const { return requestSequence_; }

    // ---- data request senders (senders.cpp): each checks the market right and the local
    // file, then queues its request (network/requestqueue.h); none waits for the reply ----
    // Ticks from the count held locally (a tick file of another day, or started before the
    // open of a running market, is deleted first and asked from 0).
    void RequestTicks(unsigned market, unsigned contract, uint32_t requester) override;
    // Second ticks with the caller's parameter.
    void RequestNt2Ticks(unsigned market, unsigned contract, int count, uint32_t requester) override;
    // Trend records from the last local one; the last local record may raise the contract's
    // real-time trend fields.
    void RequestTrend(unsigned market, unsigned contract, uint32_t requester) override;
    // The trend of one past day (hour and minute cleared).
    void RequestHistTrend(unsigned market, unsigned contract, PACKED_DATETIME day, uint32_t requester) override;
    // History bars of a chart period and multiplier into its base bar file: a file last
    // written before the market's date first loses its last (maybe partial) day; then the
    // bars after the file's last one (force, or a file older than the trading day), or with
    // `older` the bars before its first one, or everything without a file.
    void RequestHistory(unsigned market, unsigned contract, bool force, uint8_t chartPeriod, int n, bool older,
                        uint32_t requester) override;
    // Ex-rights weights, unless the weight file was written on the market's trading day; a
    // stale file is deleted once the queue has taken the request.
    void RequestWeight(unsigned market, unsigned contract, uint32_t requester) override;
    // Sort data of a quote field over an item list (owned by the queue from here on) or, with
    // a null list, over the block `countOrBlock`.
    void RequestSortData(uint32_t tag, int fieldId, uint16_t countOrBlock, STKPTR* items, const void* target,
                         uint16_t market);
    // ---- the other senders (senders_misc.cpp) ----
    // Server messages of a kind (1 system, 2 real-time, 3 network notice) when Setting.ini
    // [Parameter] EnableWebMsg is above 0; `range` 1 asks for all of them, 2 only for those
    // newer than the last local one.
    void RequestServerMessages(int kind, int range);
    void RequestSystemMessage();
    void RequestRealtimeMessages(bool all);
    void RequestNetworkNotice();
    // The new password (at most 11 characters of the 12 bytes); protocol 1 (Server.ini
    // [Server] Protocol) changes it the old way.
    void RequestChangePassword(const char* newPassword);
    // The market information newer than the local mkinfo.cfg; once per client.
    void RequestMarketInfoUpdate();
    // A market's contract table, continuing after `last` (the head of the previous part) or
    // from the start (null), which first deletes the market's codetemp file.
    void RequestCodeTable(unsigned market, const NameTableHead* last);
    // Extended names of a market.
    void RequestNameTableEx(unsigned market);
    // Bond values of a market (mode 2) when Setting.ini [Parameter] EnableBonds is above 0.
    void RequestBondValues(unsigned market);

    // ---- the bar merge of a history reply (barmerge.cpp) ----
    // Rewrites `path` with `count` wire bars (network/barmerge.h) merged in (period kinds 8 to
    // 12 are day bars), or leaves it untouched (empty reply, a bar of year 0, no memory, file
    // not opened or not read); a failed write deletes the file. `client` may be null.
    static void MergeKLineFile(TNormalClnt* client, const char* path, const uint8_t* wireBars, int periodKind,
                               int count, unsigned market);

    // ---- login (login.cpp) ----
    // Logs in on the connected socket; `protocol` 1 or 2 overrides Server.ini [Server]
    // Protocol for this attempt (0: the setting). Result codes in network/login.h.
    int Login(LoginSession& session, int protocol = 0);
    // The protocol (1 or 2) the last login attempt used; 0 before any.
    int loginProtocol() const { return loginProtocol_; }

    // The error or notice text (at most 255 bytes kept, cut after a whole character).
    void SetErrorText(const char* text);

    // ---- connect and log in (connect_login.cpp) ----
    // Closes the socket from another thread (no lost-link notice) and keeps a login that is
    // running on this client from opening another connection.
    void AbortLogin();
    bool loginAborted() const { return loginAborted_.load(); }
    // The server's date and time at the login (second 0), from the date stamp.
    win::SYSTEMTIME serverTime{};
    // Empties the process-wide request queue (network/requestqueue.h) before a login.
    void ResetRequestQueue();

    const char* errorText() const { return errorText_; }
    bool isAsync() const { return async_ != 0; }
    InfoFramer& framer() { return framer_; }
    int sendLength() const { return sendLength_; }
    // A number of this client's current link, new with every client and every connection:
    // the reply handlers that collect a reply of several parts start again on another link.
    uint64_t LinkSerial() const { return linkSerial_; }

    // The window told of a lost link.
    static void SetMainWindow(win::HWND hwnd);
    static win::HWND MainWindow();

protected:
    // Posts UM_LINK_LOST (0, 0) to the main window.
    virtual void PostLinkLost();

private:
    friend void InstallInfoClient(TNormalClnt* client);

    int SendPacket(const InfoHead& head, const uint8_t* body, size_t length);
    int Flush();
    bool RecvExact(uint8_t* buffer, size_t want);

    uint64_t linkSerial_;
    uint8_t async_ = 0;
    bool heartbeatPending_ = false;
    uint32_t heartbeatTick_ = 0;
    uint32_t receiveTick_ = 0;
    InfoFramer framer_;
    char sendBuffer_[kInfoSendSize] = {};
    int32_t sendLength_ = 0;
    char errorText_[256] = {};
    bool installed_ = false;
    std::atomic<bool> loginAborted_{false};
    int16_t requestSequence_ = 0;
    int loginProtocol_ = 0;
    bool marketInfoAsked_ = false;
    InfoHead recvHead_{};
    const uint8_t* body_ = nullptr;
    int32_t bodyLength_ = 0;
    uint8_t requestBody_[kMaxInfoBody] = {};
};

// The current quote/info client, null when there is none.
extern std::atomic<TNormalClnt*> InfoClient;

// Makes the client current. Only a client that was current announces a lost link when it
// is deleted; a half-built one that is thrown away closes quietly. A client already on
// socket events becomes the request side of the loaders and the queue's here.
void InstallInfoClient(TNormalClnt* client);
