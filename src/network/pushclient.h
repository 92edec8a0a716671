// The push client: the one TCP connection to the push server, which streams the records of
// the subscribed contracts (quotes, option values, market clocks and states, notices).
//
// It is connected and logged in synchronously (on the main thread at start-up, on the
// re-login thread when the links are rebuilt), then runs on socket events on the main
// thread. Frames are cut in its fixed receive buffer, packed bodies unpacked into its unpack
// buffer, and each item of an item list goes to its handler (pushitems.cpp), which updates the
// contract's real-time record and tells the main window with WM_USER+1002.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "marketdata/lcompress.h"
#include "marketdata/market.h"
#include "network/infoframe.h"
#include "network/itemcontractcache.h"
#include "public/esock.h"
#include "win/winapi.h"

// Notices of the push client to the main window: wParam low word the kind, high word the
// class. Class 0: kind 2 market time (lParam minutes of the day at zone offset 0), kind 3 a
// market's state (bits 0-7 new state, 8-15 market index, 16-31 old state sign-extended);
// class 1 (sent, lParam a PUSH_NOTICE valid during the call): kind 5 quote, kind 6 reference
// data; class 2 kind 12230: restart.
constexpr win::UINT UM_PUSH_PACKET = win::WM_USER + 1002;
constexpr unsigned kPushKindMarketTime = 2;
constexpr unsigned kPushKindMarketState = 3;
constexpr unsigned kPushKindQuote = 5;
constexpr unsigned kPushKindReference = 6;
constexpr unsigned kPushKindRestart = 12230;
inline win::WPARAM PushNoticeParam(unsigned cls, unsigned kind) {
    return static_cast<win::WPARAM>((kind & 0xFFFF) | (cls & 0xFFFF) << 16);
}

#pragma pack(push, 1)
// The entry a class-1 notice points to.
struct PUSH_NOTICE {
    STKPTR stock;
    uint32_t flags;
};
static_assert(sizeof(PUSH_NOTICE) == 8);

// The login packet (head + 86-byte body).
struct PUSH_LOGIN {
    InfoHead head;
    uint16_t fixedValue;      // 1
    uint32_t sessionNumber;
    char userName[16];
    uint8_t reserved[64];
};
static_assert(sizeof(PUSH_LOGIN) == 96);

// A contract as the push server names it (subscriptions of protocol 2).
struct STK_INFO {
    uint16_t marketId;
    char code[21];
};
static_assert(sizeof(STK_INFO) == 23);

struct SUBSCRIBE_HEAD {
    uint8_t operation;        // 16 clear, 32 add, 17 remove
    uint16_t count;           // at most 128
    uint8_t reserved[8];
};
static_assert(sizeof(SUBSCRIBE_HEAD) == 11);

// A slot of the whole set: an STKMS whose market is sent as the market id.
struct SUBSCRIBE_SLOT {
    uint16_t marketId;
    uint16_t contractIndex;
};
static_assert(sizeof(SUBSCRIBE_SLOT) == 4);

// The whole set of protocol 1.
struct SUBSCRIBE_SET {
    SUBSCRIBE_SLOT slots[256];
    uint16_t count;
    uint16_t addedCount;
    uint8_t reserved[2];
};
static_assert(sizeof(SUBSCRIBE_SET) == 1030);
#pragma pack(pop)

// Change flags of a PUSH_NOTICE.
enum PushChange : uint32_t {
    kChangeLast = 0x1,
    kChangeTradeVolume = 0x2,
    kChangeBid1 = 0x8,
    kChangeAsk1 = 0x10,
    kChangeBid1Volume = 0x20,
    kChangeAsk1Volume = 0x40,
    kChangeVolume = 0x80,
    kChangeNewTrade = 0x100,
    kChangeBuyerInitiated = 0x200,
    kChangeSellerInitiated = 0x400,
    kChangeSettlement = 0x800,
    kChangeBidPrices = 0x1000,
    kChangeAskPrices = 0x2000,
    kChangeBidVolumes = 0x4000,
    kChangeAskVolumes = 0x8000,
    kChangeOption = 0x10000,
};

// The ring the class-1 notices are written into (1,024 entries).
constexpr int kPushNoticeRingSize = 1024;
struct PushNoticeRingState {
    PUSH_NOTICE entries[kPushNoticeRingSize];
    uint32_t next;
};
extern PushNoticeRingState PushNoticeRing;

constexpr size_t kPushRecvSize = 8202;
// One read notice takes at most this many bytes off the socket and frames them for at most
// kPushReadBudgetMs; what is left waits for the next notice (its own continuation when the
// bytes are already read), so painting and input are served between budgets.
constexpr size_t kPushReadBudgetBytes = 256 * 1024;
constexpr unsigned kPushReadBudgetMs = 2;
// Under a steady stream the reading leaves the main thread to what waits behind its notices
// (input, which Windows serves after every posted message, at once; painting and due timers,
// a board's frame and the screen's among them, at most every kPushYieldMs), and comes back
// kPushYieldPauseMs later by the host's clock.
constexpr unsigned kPushYieldMs = 16;
constexpr unsigned kPushYieldPauseMs = 2;
constexpr size_t kPushSendSize = 4096;
constexpr size_t kPushUnpackSize = 16384;
constexpr uint16_t kDefaultPushPort = 13793;
// '#' heads ask for the network notice at most this often.
constexpr uint32_t kSlowNoticeIntervalMs = 2700000;

// Texts of the framing failures (for the trace).
extern const char kTraceBadHeadFrame[];      // "收到错误的包头 (MakeFrame)"

class TNormalClnt;

class TRealDataClnt : public ESock {
public:
    TRealDataClnt();
    ~TRealDataClnt() override;

    // Creates the socket, connects to Server.ini [Server] dsAddr:PushPort by the configured
    // path, sends the login and switches to socket events. The session number sent is the
    // published one of the current login, or with the second form the given one (a re-login
    // whose record is not yet published). False, with the socket closed, on any failure.
    bool ConnectAndLogin(const char userName[16]);
    bool ConnectAndLogin(const char userName[16], uint32_t sessionNumber);
    // 0 connected; 1 the direct connection failed; 2, 3 or 4 with the last-error text.
    int ConnectServer(const char* host, uint16_t port);
    int ConnectViaProxy(const char* host, uint16_t port, int proxyKind);

    // The keep-alive packet; false after closing the link (no room, send error).
    bool SendHeartbeat();

    void OnRead(int error) override;
    void OnWrite(int error) override;
    void OnOOB(int) override {}      // OnOutOfBand
    void OnAccept(int) override {}
    void OnConnect(int) override {}
    void OnClose(int error) override;
    // Bytes read off the socket and not yet framed (a read that ran out of its budget).
    bool HoldsUnreadInput() const override { return stageAt_ < stageEnd_; }
    // The read put off behind input and painting comes back.
    void OnResumeRead() override;

    // Framing (pushframe.cpp). A negative result (false) ends the read; it is also the
    // result when a notice handler deleted the client, and the caller then returns at once.
    bool MakeFrame();
    int MakeData(const uint8_t* data, int available);
    int DispatchBody(const uint8_t* body, int length);
    // Adds received bytes behind the held ones and frames them, as a read event does; false
    // when the link had to be closed or the client was deleted by a notice handler (the
    // object is then gone). Bytes that do not fit close the link.
    bool Received(const uint8_t* data, size_t length);

    // Item handlers (pushitems.cpp): the length read, or -2 when the market or the contract
    // is not found (nothing changed, no notice).
    int OnQuoteItem(const uint8_t* item, int depth, int type);
    int OnSettledQuoteItem(const uint8_t* item, int depth, int type);
    int OnLiteQuoteItem(const uint8_t* item);
    int OnReferenceItem(const uint8_t* item);
    int OnOptionItem(const uint8_t* item, int length);
    int OnMessageNotice(const uint8_t* item);
    int OnMarketTime(const uint8_t* item);
    int OnMarketState(const uint8_t* item);
    int OnRestartItem(const uint8_t* item);

    // Subscription (pushsub.cpp): brings the server in line with the new set; 0 done, -1
    // when a packet did not fit or failed (the link is then closed).
    int UpdateSubscription(std::set<STKMS> newSet, bool incremental);
    int SendClear();
    int SendAddBatch(std::list<STKMS>& list);
    int SendRemoveBatch(std::list<STKMS>& list);
    int SendWholeSet(const std::list<STKMS>& added, const std::list<STKMS>& kept);

    const std::set<STKMS>& subscription() const { return subscription_; }
    uint32_t activityTime() const { return activityTime_; }
    // The dead-link watch: no whole frame delivered for at least ms since the last one (or
    // the login), and whether the server ever answered a keep-alive on this link.
    bool FrameQuietFor(uint32_t now, uint32_t ms) const {
        return static_cast<int32_t>(now - frameTime_) >= static_cast<int32_t>(ms);
    }
    bool keepAliveAnswered() const { return keepAliveAnswered_; }
    // A keep-alive sent and no whole frame delivered since (the oldest such keep-alive), and
    // whether that has lasted for at least bound ms. A keep-alive sent after `now` was read
    // (the watch's caller reads the clock first) has lasted no time, not a wrapped 49 days.
    bool heartbeatPending() const { return heartbeatPending_; }
    bool HeartbeatUnanswered(uint32_t now, uint32_t bound) const {
        return heartbeatPending_ && static_cast<int32_t>(now - heartbeatTick_) >= static_cast<int32_t>(bound);
    }
    // Keep-alive answers read on this client in all: an answer read means the server had
    // read everything sent before its keep-alive.
    uint64_t keepAliveAnswers() const { return keepAliveAnswers_; }
    int slowNetwork() const { return slowNetwork_; }
    uint32_t slowNoticeTime() const { return slowNoticeTime_; }
    bool bodyPending() const { return bodyPending_ != 0; }
    int receiveCount() const { return recvCount_; }
    int sendCount() const { return sendCount_; }
    const char* lastError() const { return lastError_; }
    // Whole frames handed to the dispatch since the client was made, and the tick of the
    // last one: every frame read is noted in NoteWholeFrame, and only there.
    uint64_t framesRead() const { return framesRead_; }
    uint32_t lastFrameTime() const { return lastFrameTime_; }
    // Continuations of a read that ran out of its budget, posted so far.
    uint32_t readContinuations() const { return continuations_; }
    // Reads put off behind input, painting or due timers, so far.
    uint32_t readYields() const { return yields_; }
    // The budget of one read notice (kPushReadBudgetBytes and kPushReadBudgetMs unless set;
    // at least one byte).
    void SetReadBudget(size_t bytes, unsigned ms) {
        readBudgetBytes_ = bytes ? bytes : 1;
        readBudgetMs_ = ms;
    }
    const char* logCode() const { return logCode_; }
    int16_t testMarket() const { return testMarket_; }
    const char* testCode() const { return testCode_; }
    // The session number account notices are compared with: the one the login sent, or the
    // published one before any login of this client.
    uint32_t sessionNumber() const;

    // The window the notices and the lost-link message go to: the quote client's main window.
    static win::HWND NoticeWindow();

protected:
    // Appends a packet to the send buffer and sends what is queued; 0, or -1 after closing
    // the link (no room for it, or a send error other than would-block).
    int QueueAndSend(const void* head, size_t headLength, const void* body, size_t bodyLength);

private:
    friend void InstallPushClient(TRealDataClnt* client);

    int Flush();
    // One pass of a read notice: takes bytes off the socket when none are held and frames
    // them within the budget that began at `start` (all of them when not bounded). False
    // when the read must end at once
    // (the link closed, or the client deleted: guard.deleted).
    struct ReadGuard;
    bool ReadPass(ReadGuard& guard, int64_t start, bool bounded = true);
    bool BudgetSpent(int64_t start) const;
    // Posts the continuation once (true when one is on its way).
    bool PostReadContinuation();
    // Whether the main thread's queue holds input, or painting or a due timer (once
    // kPushYieldMs have passed since the last time); and the read put off behind them.
    bool ShouldYield(bool inputOnly) const;
    bool YieldRead();
    // OnRead's work; resuming: the put-off read coming back.
    void Read(bool resuming);
    void NoteWholeFrame() {
        ++framesRead_;
        lastFrameTime_ = win::GetTickCount();
    }
    int Unpack(const uint8_t* body, int length);
    void ReRegister();
    void SlowNetworkStep();
    bool CheckHead(const uint8_t* bytes, const char* trace);
    void DropFront(size_t n);
    int WalkItems(const uint8_t* body, int length);
    // Asks for the memory a body's items will touch, before they are handled: their look-up
    // slots (`records` false), or their contracts' records (true, once the slots are at hand).
    void PrefetchItem(const uint8_t* item, int type, int itemLength, bool records) const;
    void PrefetchItems(const uint8_t* body, int length, bool records) const;
    void PostNotice(unsigned cls, unsigned kind, win::LPARAM lParam);
    void SendQuoteNotice(unsigned kind, const STKPTR& stock, uint32_t flags);
    void ApplyMarketTime(TMarketData& market, unsigned marketIndex, uint32_t date, uint32_t time);
    int QuoteCommon(const uint8_t* item, int depth, int type, bool settled);
    void QuoteLogs(const uint8_t* item, int depth, bool settled, const IDS& ids, uint16_t marketId);

    InfoHead head_{};
    int32_t bodyPending_ = 0;
    char logCode_[22] = {};
    int16_t testMarket_ = 7000;
    char testCode_[21] = {};
    uint8_t recv_[kPushRecvSize] = {};
    int32_t recvCount_ = 0;
    uint8_t send_[kPushSendSize] = {};
    int32_t sendCount_ = 0;
    uint8_t unpack_[kPushUnpackSize] = {};
    std::unique_ptr<LCompressLite> decoder_;
    uint32_t slowNoticeTime_ = 0;
    uint32_t activityTime_ = 0;
    uint32_t frameTime_ = 0;
    bool keepAliveAnswered_ = false;
    uint64_t keepAliveAnswers_ = 0;
    bool heartbeatPending_ = false;
    uint32_t heartbeatTick_ = 0;
    int32_t slowNetwork_ = 0;
    std::set<STKMS> subscription_;
    char lastError_[256] = {};

    // A read or item walk that is running: a notice handler may run a modal loop in which
    // the main window deletes this client (a close, new data clients). The destructor marks
    // every guard of the running calls, and they return without touching the object again.
    struct ReadGuard {
        bool deleted = false;
        ReadGuard* outer = nullptr;
    };
    ReadGuard* readGuard_ = nullptr;

    bool installed_ = false;
    bool hasSession_ = false;
    uint32_t session_ = 0;
    bool reading_ = false;
    bool readAgain_ = false;
    bool continuePosted_ = false;
    uint32_t continuations_ = 0;
    bool yieldPending_ = false;   // a read is put off and its resume on its way
    bool noticeHeld_ = false;     // a read notice came meanwhile (the socket posts no more until a recv)
    int64_t lastYieldMs_ = 0;     // host clock
    uint32_t yields_ = 0;
    std::vector<uint8_t> stage_;  // the last recv: [stageAt_, stageEnd_) not yet framed
    size_t stageAt_ = 0;
    size_t stageEnd_ = 0;
    size_t readBudgetBytes_ = kPushReadBudgetBytes;
    unsigned readBudgetMs_ = kPushReadBudgetMs;
    uint64_t framesRead_ = 0;
    uint32_t lastFrameTime_ = 0;
    bool traceOn_ = false;
    uint32_t closes_ = 0;  // links closed by OnClose (a dispatch that closed the link stops the walk)
    int latencyOn_[2] = {-1, -1};  // per handler routine: -1 not yet tested, 0 off, 1 on
    ItemContractCache contractCache_;  // the contracts of the items read so far
};

// The current push client, null when there is none.
extern std::atomic<TRealDataClnt*> PushClient;
// Makes the client current (null clears). Only a client that was current announces a lost
// link when it is deleted.
void InstallPushClient(TRealDataClnt* client);

// The unpacking method remembered by every push client: 0 none yet, 1 LZW, 2 zlib.
int PushUnpackMethod();
void ResetPushUnpackMethod();

// Server.ini [Server] UserName as the 16-byte field of the push login (at most 15
// characters, zero-filled).
void PushLoginUserName(char out[16]);
