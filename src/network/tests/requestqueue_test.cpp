// The request queue: the window of 15, merging, time-outs, completion by reply code and the
// refused historical trend, on the fake clock (ticks start just before the 32-bit wrap).
#include "network/requestqueue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "plat/test_clock.h"
#include "win/user.h"

namespace {

// Runs the request queue with the wire replaced by a recorder: RecordSend notes each request the
// queue sends in g_requestqueueSent, and no server is involved. Tests put requests in with
// EnqueueRequest, feed hand-made reply heads to CompleteRequestHead, then compare the recorded
// requests with the counts from QueuedRequestState. The queue, the record list and g_missing are
// globals, so the fixture resets them around each test. Time-outs and repeat limits depend on the
// fake clock, which the tests move by hand with advanceClock.
struct SentRecord {
    uint8_t kind;
    std::string code;
    const void* target;
};
std::vector<SentRecord> g_requestqueueSent;

// The length of the code is bounded by the array size, so a code that fills the array without a
// terminator is still read within bounds. The target is kept as a bare pointer, for identity only.
int RecordSend(InfoRequest& r) {
    g_requestqueueSent.push_back({r.kind, std::string(r.code, strnlen(r.code, sizeof r.code)), r.target});
    return 1;
}

struct Missing {
    int calls = 0;
    win::WPARAM wParam = 0;
    InfoDataMissingDay day{};
};
Missing g_missing;

// Copies the structure behind lParam while the message is being handled, so the test can look at
// it afterwards without relying on the sender's memory. The call counter lets a test prove that a
// later refusal sent no further message.
win::LRESULT CALLBACK MissingProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == UM_INFO_DATA) {
        ++g_missing.calls;
        g_missing.wParam = w;
        g_missing.day = *reinterpret_cast<const InfoDataMissingDay*>(l);
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

// The request starts zeroed, so a field not passed here, such as the sort list, is null or 0.
// Kind, code, target, market, param1 and subKind are the fields these tests vary to decide whether
// two requests count as the same.
InfoRequest RequestqueueReq(uint8_t kind, const char* code, const void* target, uint16_t market = 0, uint32_t param1 = 0,
                int32_t subKind = 0) {
    InfoRequest r{};
    r.kind = kind;
    std::snprintf(r.code, sizeof r.code, "%s", code);
    r.target = target;
    r.market = market;
    r.param1 = param1;
    r.subKind = subKind;
    return r;
}

InfoHead Reply(uint8_t code) {
    InfoHead h{};
    h.tag = kInfoTag;
    h.code = code;
    h.partCount = 1;
    return h;
}

int kTargetA, kTargetB;  // two requesters
int kTargets[32];        // one requester each (requests of one target would merge)

class RequestQueueTest : public ::testing::Test {
protected:
    // The ring outlives a test, so it is emptied here: a leftover request would take a place in
    // the window of 15 and shift every count.
    void SetUp() override {
        plat::test::useFakeClock();
        ResetQueuedRequests();
        g_requestqueueSent.clear();
        g_missing = Missing{};
        SetQueueSendFunction(RecordSend);
    }
    // The ring is emptied while the recorder is still installed, so no request of this test is
    // left over when the send function is taken away.
    void TearDown() override {
        ResetQueuedRequests();
        SetQueueSendFunction(nullptr);
        plat::test::restoreHostClock();
    }
    // Fills the window with 15 unanswered requests that merge with nothing.
    void FillWindow() {
        for (int i = 0; i < kQueueWindow; ++i) EnqueueRequest(RequestqueueReq(kReqMarketInfo, "", &kTargetB));
    }
};

TEST_F(RequestQueueTest, FifteenOnTheWireAndEachReplyReleasesOne) {
    for (int i = 0; i < 20; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "c%02d", i);
        // Each request has its own code and target, so none merge: c00 to c14 go out at once and
        // c15 to c19 wait.
        EnqueueRequest(RequestqueueReq(kReqHistory, code, &kTargets[i], 0, 0, 5));
    }
    ASSERT_EQ(g_requestqueueSent.size(), 15u);
    QueueState s = QueuedRequestState();
    EXPECT_EQ(s.count, 20);
    EXPECT_EQ(s.unanswered, 15);
    EXPECT_EQ(s.waiting, 5);
    // A request that is still waiting already counts as pending, and the subKind is part of the
    // match: 5 is found, 6 is not.
    EXPECT_TRUE(IsHistoryRequestPending("c19", 0, 5));
    EXPECT_FALSE(IsHistoryRequestPending("c19", 0, 6));

    // A reply of another code (keep-alive, a pushed notice) completes nothing.
    CompleteRequestHead(Reply(1));
    EXPECT_EQ(QueuedRequestState().unanswered, 15);
    EXPECT_EQ(g_requestqueueSent.size(), 15u);

    // Each reply 12 retires the oldest history request and lets one waiting request out. With i =
    // 0 the 16th record is c15, with i = 4 the 20th is c19.
    for (int i = 0; i < 5; ++i) {
        CompleteRequestHead(Reply(12));
        ASSERT_EQ(g_requestqueueSent.size(), size_t(16 + i));
        EXPECT_EQ(g_requestqueueSent.back().code, "c" + std::to_string(15 + i));
    }
    // Of 20 requests 5 are answered, which leaves 15 in the count; the answered ones move to the
    // history.
    s = QueuedRequestState();
    EXPECT_EQ(s.count, 15);
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.history, 5);
    // History requests are not looked up once answered.
    EXPECT_FALSE(IsHistoryRequestPending("c00", 0, 5));
}

// Replies are matched against the oldest unanswered request only. Code 18 belongs to the weight
// request, which is second in line, so it completes nothing until the refusal, code 2, has retired
// the tick request ahead of it.
TEST_F(RequestQueueTest, ARefusalCompletesWhateverIsOldest) {
    EnqueueRequest(RequestqueueReq(kReqTicks, "a", &kTargetA));
    EnqueueRequest(RequestqueueReq(kReqWeight, "b", &kTargetA));
    CompleteRequestHead(Reply(18));  // not the oldest's code
    EXPECT_EQ(QueuedRequestState().unanswered, 2);
    CompleteRequestHead(Reply(2));
    EXPECT_EQ(QueuedRequestState().unanswered, 1);
    CompleteRequestHead(Reply(18));
    EXPECT_EQ(QueuedRequestState().count, 0);
}

TEST_F(RequestQueueTest, OnlyQueuedKindsAreTaken) {
    EnqueueRequest(RequestqueueReq(kReqLogin1, "", &kTargetA));
    EnqueueRequest(RequestqueueReq(kReqBlockData, "", &kTargetA));
    EXPECT_TRUE(g_requestqueueSent.empty());
    EXPECT_EQ(QueuedRequestState().count, 0);
    // A reply code of 0 would mark a kind the queue does not take, so each kind listed here must
    // map to something else.
    for (uint8_t kind : {3, 5, 8, 9, 10, 12, 13, 21, 23, 26, 27, 33, 34, 37, 38}) EXPECT_NE(QueuedReplyCode(kind), 0);
}

TEST_F(RequestQueueTest, TickAndTrendRequestsAreNotRepeatedWithinASecond) {
    // The repeat is recognised by code, market and param1, not by the requester: kTargetB's
    // request is dropped although kTargetA made the first one.
    EnqueueRequest(RequestqueueReq(kReqTicks, "rb", &kTargetA, 0, 7));
    EnqueueRequest(RequestqueueReq(kReqTicks, "rb", &kTargetB, 0, 7));  // unanswered: dropped
    EXPECT_EQ(g_requestqueueSent.size(), 1u);
    CompleteRequestHead(Reply(20));
    EXPECT_TRUE(IsTickRequestPending("rb", 0, 7));
    EXPECT_FALSE(IsTickRequestPending("rb", 0, 8));
    plat::test::advanceClock(999);
    EnqueueRequest(RequestqueueReq(kReqTicks, "rb", &kTargetA, 0, 7));  // answered 999 ms ago: dropped
    EXPECT_EQ(g_requestqueueSent.size(), 1u);
    // The limit is exact. The answer came at 0 ms on the fake clock, so a repeat at 999 ms is
    // dropped and one at 1000 ms is sent.
    plat::test::advanceClock(1);
    EXPECT_FALSE(IsTickRequestPending("rb", 0, 7));
    EnqueueRequest(RequestqueueReq(kReqTicks, "rb", &kTargetA, 0, 7));
    EXPECT_EQ(g_requestqueueSent.size(), 2u);

    EnqueueRequest(RequestqueueReq(kReqTrend, "cu", &kTargetA, 1));
    EXPECT_TRUE(IsTrendRequestPending("cu", 1));
    EXPECT_FALSE(IsTrendRequestPending("cu", 0));
}

TEST_F(RequestQueueTest, WeightsInTheHistoryOfAnyAgeAreNotAskedAgain) {
    EnqueueRequest(RequestqueueReq(kReqWeight, "ag", &kTargetA));
    CompleteRequestHead(Reply(18));
    // Ten minutes is far past the one second that holds back ticks, yet the answered weight
    // request still blocks a new one, even from another target.
    plat::test::advanceClock(600000);
    EnqueueRequest(RequestqueueReq(kReqWeight, "ag", &kTargetB));
    EXPECT_EQ(g_requestqueueSent.size(), 1u);
    EXPECT_EQ(QueuedRequestState().count, 0);
}

TEST_F(RequestQueueTest, WaitingRequestsMergeByKindAndTarget) {
    struct Row {
        const char* name;
        InfoRequest first, second;
        int countAfter;  // queued requests after both (first waits)
        const char* lastSent;  // what goes out once the window opens
    };
    // The rows differ in one field at a time. A count of 16 means the 15 fillers plus one waiting
    // request, so the second was merged or dropped; 17 means both were kept.
    const Row rows[] = {
        {"history same", RequestqueueReq(kReqHistory, "x", &kTargetA, 0, 0, 5), RequestqueueReq(kReqHistory, "x", &kTargetA, 0, 0, 5), 16, "x"},
        {"history same target other code replaces", RequestqueueReq(kReqHistory, "x", &kTargetA, 0, 0, 5),
         RequestqueueReq(kReqHistory, "y", &kTargetA, 0, 0, 5), 16, "y"},
        {"history other target appends", RequestqueueReq(kReqHistory, "x", &kTargetA, 0, 0, 5),
         RequestqueueReq(kReqHistory, "y", &kTargetB, 0, 0, 5), 17, "x"},
        {"history of another target drops nothing", RequestqueueReq(kReqHistory, "x", &kTargetB, 0, 0, 5),
         RequestqueueReq(kReqHistory, "x", &kTargetA, 0, 0, 5), 17, "x"},
        {"ticks same from another target dropped", RequestqueueReq(kReqTicks, "x", &kTargetB, 0, 3),
         RequestqueueReq(kReqTicks, "x", &kTargetA, 0, 3), 16, "x"},
        {"ticks same target replaces", RequestqueueReq(kReqTicks, "x", &kTargetA, 0, 3), RequestqueueReq(kReqTicks, "x", &kTargetA, 0, 4),
         16, "x"},
        {"trend other market appends", RequestqueueReq(kReqTrend, "x", &kTargetB, 0), RequestqueueReq(kReqTrend, "x", &kTargetA, 1), 17, "x"},
        {"historical trend other day replaces", RequestqueueReq(kReqHistTrend, "x", &kTargetA, 0, 20240105),
         RequestqueueReq(kReqHistTrend, "x", &kTargetA, 0, 20240104), 16, "x"},
        {"server messages append", RequestqueueReq(kReqServerMessages, "", &kTargetA), RequestqueueReq(kReqServerMessages, "", &kTargetA), 17,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetQueuedRequests();
        g_requestqueueSent.clear();
        // The window must be full first: a request that has already been sent is no longer open to
        // replacement, so the merging rules for waiting requests would not be reached.
        FillWindow();
        EnqueueRequest(row.first);
        EnqueueRequest(row.second);
        EXPECT_EQ(QueuedRequestState().count, row.countAfter);
        EXPECT_EQ(QueuedRequestState().waiting, row.countAfter - kQueueWindow);
        // One reply 60 retires one filler and frees one place, so the 16th record is the first
        // waiting request. It shows whether the older or the newer code survived.
        CompleteRequestHead(Reply(60));
        ASSERT_EQ(g_requestqueueSent.size(), 16u);
        EXPECT_EQ(g_requestqueueSent.back().code, row.lastSent);
    }
}

TEST_F(RequestQueueTest, SortRequestsReplaceTheirWaitingPredecessor) {
    FillWindow();
    InfoRequest a = RequestqueueReq(kReqSortData, "", &kTargetA);
    a.items = AllocSortItems(3);
    a.count3 = 3;
    a.tag = 1;
    EnqueueRequest(a);
    // The list in a belongs to the queue once a is queued, so the copy must get a list of its own
    // before it is queued too.
    InfoRequest b = a;
    b.items = AllocSortItems(2);  // the first list is freed by the queue (ASan tells)
    b.tag = 2;
    EnqueueRequest(b);
    EXPECT_EQ(QueuedRequestState().waiting, 1);
    CompleteRequestHead(Reply(60));  // b goes out
    InfoRequest c = a;
    c.items = AllocSortItems(1);
    c.tag = 3;
    c.market = 2;
    EnqueueRequest(c);  // b is unanswered: appended
    EXPECT_EQ(QueuedRequestState().waiting, 1);

    // The remaining 14 fillers retire, and the first of these replies also sends c. Now b is the
    // oldest, followed by c.
    for (int i = 0; i < kQueueWindow - 1; ++i) CompleteRequestHead(Reply(60));
    const void* target = nullptr;
    uint32_t tag = 0;
    // The result is the market of the oldest pending sort request: 0 for b, 2 for c once reply 101
    // has completed b, and -1 when none is left.
    EXPECT_EQ(FindPendingSortRequest(&target, &tag), 0);
    EXPECT_EQ(target, &kTargetA);
    EXPECT_EQ(tag, 2u);
    CompleteRequestHead(Reply(101));
    EXPECT_EQ(FindPendingSortRequest(&target, &tag), 2);
    EXPECT_EQ(tag, 3u);
    CompleteRequestHead(Reply(101));
    EXPECT_EQ(FindPendingSortRequest(&target, &tag), -1);
}

TEST_F(RequestQueueTest, UnansweredRequestsAreForgottenAfterTwentySeconds) {
    for (int i = 0; i < 20; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "t%02d", i);
        EnqueueRequest(RequestqueueReq(kReqTrend, code, &kTargets[i]));
    }
    ASSERT_EQ(g_requestqueueSent.size(), 15u);
    // At 19999 ms nothing has expired, so "late" joins t15 to t19 and six requests wait.
    plat::test::advanceClock(19999);
    EnqueueRequest(RequestqueueReq(kReqTrend, "late", &kTargets[20]));
    EXPECT_EQ(g_requestqueueSent.size(), 15u);
    plat::test::advanceClock(1001);  // 21 s after the first 15 were sent (across the tick wrap)
    // Queuing this request is what retires the old window. Then t15 to t19, "late" and "later" go
    // out: 15 + 7 = 22 records, with 7 unanswered.
    EnqueueRequest(RequestqueueReq(kReqTrend, "later", &kTargets[21]));
    // The 15 retire unsent; the 5 waiting and both new ones go out.
    EXPECT_EQ(g_requestqueueSent.size(), 22u);
    EXPECT_EQ(QueuedRequestState().count, 7);
    EXPECT_EQ(QueuedRequestState().unanswered, 7);
    EXPECT_FALSE(IsTrendRequestPending("t00", 0));
}

TEST_F(RequestQueueTest, AFullRingDropsNewRequests) {
    FillWindow();
    for (int i = 0; i < 300; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "f%03d", i);
        // The targets are numbers turned into pointers, used for identity and not pointing at real
        // objects. Since all differ, no sort request replaces another and the ring fills up.
        InfoRequest r = RequestqueueReq(kReqSortData, code, reinterpret_cast<const void*>(uintptr_t(0x1000 + i)));
        r.items = AllocSortItems(1);  // dropped lists are freed
        EnqueueRequest(r);
    }
    const QueueState s = QueuedRequestState();
    // A full ring holds one entry fewer than it has slots.
    EXPECT_EQ(s.count, kQueueSlots - 1);
    EXPECT_EQ(s.unanswered, kQueueWindow);
    EXPECT_EQ(s.waiting, kQueueSlots - 1 - kQueueWindow);
    // Every reply still completes the oldest in order.
    for (int i = 0; i < kQueueWindow; ++i) CompleteRequestHead(Reply(60));
    // Each of the 15 replies retired a filler and sent a sort request, f000 to f014, so the window
    // is full again.
    EXPECT_EQ(QueuedRequestState().unanswered, kQueueWindow);
    EXPECT_EQ(g_requestqueueSent.size(), size_t(2 * kQueueWindow));
    EXPECT_EQ(g_requestqueueSent.back().code, "f014");
}

TEST_F(RequestQueueTest, ARefusedHistoricalTrendTellsTheMainWindow) {
    MARKETINFO& info = g_MarketInfos[0];
    std::memset(&info, 0, sizeof info);
    info.marketId = 2300;
    info.capacity = 4;
    info.categoryCount = 1;
    g_Markets[0] = new TMarketData(0, info);
    g_MarketCount = 1;
    // The contract sits at index 1, not 0, because g_missing starts zeroed: an index of 1 in the
    // message proves that the code was looked up.
    IDS& ids = g_Markets[0]->contracts[1];
    std::memset(&ids, 0, sizeof ids);
    std::snprintf(ids.code, sizeof ids.code, "%s", "IF2406");
    ids.marketIndex = 0;
    ids.contractIndex = 1;
    g_Markets[0]->contractCount = 2;

    win::WNDCLASSA wc{};
    wc.lpfnWndProc = MissingProc;
    wc.lpszClassName = "RequestQueueMain";
    win::RegisterClassA(&wc);
    win::HWND main = win::CreateWindowExA(0, "RequestQueueMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    TNormalClnt::SetMainWindow(main);

    // All three go out at once into an empty window. The two historical trends share kind and
    // target, but the first is no longer waiting and so is not replaced.
    EnqueueRequest(RequestqueueReq(kReqHistTrend, "IF2406", &kTargetA, 0, 20240105));
    EnqueueRequest(RequestqueueReq(kReqHistTrend, "nosuch", &kTargetA, 0, 20240104));
    EnqueueRequest(RequestqueueReq(kReqTicks, "IF2406", &kTargetA, 0, 20240103));
    CompleteRequestHead(Reply(2));
    // No message loop runs between the reply and this check, so the window procedure must have
    // been called during CompleteRequestHead.
    EXPECT_EQ(g_missing.calls, 1);
    EXPECT_EQ(g_missing.wParam, kInfoDataDayMissing);
    EXPECT_EQ(g_missing.day.stock.contractIndex, 1);
    EXPECT_EQ(g_missing.day.day, 20240105u);
    CompleteRequestHead(Reply(2));  // contract not found: retired without a message
    CompleteRequestHead(Reply(2));  // a refused tick request: no message
    EXPECT_EQ(g_missing.calls, 1);
    EXPECT_EQ(QueuedRequestState().count, 0);

    // The queue's message target is cleared before the window goes, and the class comes last
    // because it cannot be unregistered while a window of it exists.
    TNormalClnt::SetMainWindow(nullptr);
    win::DestroyWindow(main);
    win::UnregisterClassA("RequestQueueMain", nullptr);
    DestroyAllMarkets();
}

}  // namespace
