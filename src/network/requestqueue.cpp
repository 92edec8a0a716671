/*
 * Holds requests in a ring, hands them to the client a few at a time and matches replies to them
 * in the order sent. EnqueueRequest retires timed-out entries, merges the new request with those
 * in the ring or appends it, and calls SendQueuedRequests, which fills the window of unanswered
 * requests. CompleteRequestHead finishes the oldest unanswered entry when a matching reply comes
 * and then sends more. They share one static ring, where finished entries stay as history until
 * overwritten, so that some repeated requests can be dropped.
 */
#include "network/requestqueue.h"

#include <cstring>

#include "marketdata/blocks.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "network/replydata.h"
#include "public/filehelpers.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// Positions wrap at 256 (uint8_t arithmetic).
struct Ring {
    // In ring order, oldest..sentStart is history, sentStart..nextSend is sent but unanswered, and
    // nextSend..write is waiting. Each part excludes its end position, so equal positions mean an
    // empty part.
    InfoRequest slots[kQueueSlots];
    uint8_t oldest = 0;
    uint8_t sentStart = 0;
    uint8_t nextSend = 0;
    uint8_t write = 0;
    // Unanswered plus waiting entries, without history; it changes together with write and
    // sentStart.
    int count = 0;
};

Ring& TheRing() {
    static Ring ring{};
    return ring;
}

QueueSendFunction g_send = nullptr;

// Default sender. Without a client it returns 0 and the request still counts as sent, so its entry
// stays unanswered until it times out or the ring is reset.
int SendThroughClient(InfoRequest& request) {
    TNormalClnt* client = InfoClient.load();
    if (!client) return 0;
    const int result = client->SendRequest(request);
    if (result < 0) client->OnClose(0);
    return result;
}

// The bounded compare stops at the field's end, so a code that fills all 24 bytes needs no
// terminator.
bool SameCode(const InfoRequest& a, const InfoRequest& b) {
    return std::strncmp(a.code, b.code, sizeof a.code) == 0;
}

bool SameCode(const InfoRequest& a, const char* code) {
    return code && std::strncmp(a.code, code, sizeof a.code) == 0;
}

// Whether two requests of one kind ask for the same data.
bool SameRequest(const InfoRequest& a, const InfoRequest& b) {
    if (a.kind != b.kind) return false;
    // Only the fields named for a kind decide: two history requests for one contract that differ
    // in param1 are still the same, while two tick requests are not. Kinds under default never
    // match, not even with an identical record.
    switch (a.kind) {
    case kReqHistory:
        return a.subKind == b.subKind && a.market == b.market && SameCode(a, b);
    case kReqTicks:
    case kReqHistTrend:
        return a.market == b.market && a.param1 == b.param1 && SameCode(a, b);
    case kReqTrend:
    case kReqNt2Ticks:
    case kReqWeight:
        return a.market == b.market && SameCode(a, b);
    default:
        return false;
    }
}

enum class Merge { kAppend, kDropped, kReplaced };

// The waiting, unanswered and history rules of the kinds that merge.
Merge MergeQueuedRequest(const InfoRequest& r) {
    Ring& q = TheRing();
    const uint32_t now = win::GetTickCount();
    switch (r.kind) {
    case kReqHistory:
    case kReqHistTrend:
    case kReqTicks:
    case kReqTrend:
    case kReqNt2Ticks:
    case kReqWeight: {
        // For these two kinds a waiting entry matters only if it has the same target, so two
        // windows can each queue the same history. For the others an equal request is dropped
        // whoever asked for it.
        const bool firstTargetDecides = r.kind == kReqHistory || r.kind == kReqHistTrend;
        // Waiting: newest first.
        for (uint8_t i = q.write; i != q.nextSend;) {
            --i;
            InfoRequest& e = q.slots[i];
            if (e.kind != r.kind) continue;
            if (firstTargetDecides) {
                if (e.target != r.target) continue;
                if (SameRequest(e, r)) return Merge::kDropped;
                // Overwriting in place keeps the older entry's turn in the queue and leaves the
                // positions and count unchanged.
                e = r;
                return Merge::kReplaced;
            }
            if (SameRequest(e, r)) return Merge::kDropped;
            if (e.target == r.target) {
                e = r;
                return Merge::kReplaced;
            }
        }
        // Unanswered.
        for (uint8_t i = q.nextSend; i != q.sentStart;) {
            --i;
            if (SameRequest(q.slots[i], r)) return Merge::kDropped;
        }
        // History.
        if (r.kind == kReqTicks || r.kind == kReqTrend || r.kind == kReqWeight) {
            // Ticks and trends are dropped only if the earlier entry's stamp is recent; a matching
            // weight request is dropped for as long as its entry stays in the history.
            for (uint8_t i = q.sentStart; i != q.oldest;) {
                --i;
                const InfoRequest& e = q.slots[i];
                if (!SameRequest(e, r)) continue;
                if (r.kind == kReqWeight) return Merge::kDropped;
                if (!IsTickElapsed(e.stamp, now, kQueueRecentMs)) return Merge::kDropped;
            }
        }
        return Merge::kAppend;
    }
    case kReqSortData:
        for (uint8_t i = q.write; i != q.nextSend;) {
            --i;
            InfoRequest& e = q.slots[i];
            if (e.kind != kReqSortData || e.target != r.target) continue;
            // The old list must be freed before the record is overwritten, since the slot holds
            // the pointer to it.
            FreeSortItems(e);
            e = r;
            return Merge::kReplaced;
        }
        return Merge::kAppend;
    default:
        return Merge::kAppend;
    }
}

void RetireTimedOut() {
    Ring& q = TheRing();
    const uint32_t now = win::GetTickCount();
    while (q.sentStart != q.nextSend) {
        InfoRequest& e = q.slots[q.sentStart];
        // Unanswered entries are stamped in sending order, so the first one still in time ends the
        // search.
        if (!IsTickElapsed(e.stamp, now, kQueueTimeoutMs)) break;
        if (e.kind == kReqSortData) FreeSortItems(e);
        ++q.sentStart;
        --q.count;
    }
}

// Pending: waiting or unanswered; with `recentMs`, also answered less than that ago.
bool IsPending(uint8_t kind, const char* code, unsigned market, bool (*match)(const InfoRequest&, const void*),
               const void* extra, bool lookAtHistory) {
    Ring& q = TheRing();
    const uint32_t now = win::GetTickCount();
    for (uint8_t i = q.sentStart; i != q.write; ++i) {
        const InfoRequest& e = q.slots[i];
        // A null code matches no entry, so the answer is then false.
        if (e.kind == kind && e.market == market && SameCode(e, code) && (!match || match(e, extra))) return true;
    }
    if (!lookAtHistory) return false;
    for (uint8_t i = q.oldest; i != q.sentStart; ++i) {
        const InfoRequest& e = q.slots[i];
        if (e.kind == kind && e.market == market && SameCode(e, code) && (!match || match(e, extra)) &&
            !IsTickElapsed(e.stamp, now, kQueueRecentMs))
            return true;
    }
    return false;
}

bool BlockTableLookup(uint16_t blockId, SortBlockSource* out) {
    return out && GetBlockSortSource(blockId, &out->type, &out->marketIndex, &out->categoryIndex);
}

}  // namespace

// Connects the queue to the reply side and gives the sort encoder its block lookup, without which
// sort requests over a block are not sent.
void InstallQueueHooks() {
    SetReplyCompletion(CompleteRequest);
    SetSortBlockLookup(BlockTableLookup);
    RegisterDataReplyHandlers();
}

// Also decides what may be queued: a kind that gives 0, such as the login and file kinds, is
// refused by EnqueueRequest.
uint8_t QueuedReplyCode(uint8_t kind) {
    switch (kind) {
    case kReqMarketInfo: return 60;
    case kReqCodeTable: return 51;
    case kReqHistory: return 12;
    case kReqTrend: return 10;
    case kReqNt2Ticks: return 11;
    case kReqWeight: return 18;
    case kReqTicks: return 20;
    case kReqServerMessages: return 120;
    case kReqSortData: return 101;
    case kReqChangePassword1: return 30;
    case kReqChangePassword2: return 29;
    case kReqHistTrend: return 31;
    case kReqNameTableEx: return 34;
    case kReqBondsInfo: return 121;
    case kReqBondValues: return 123;
    default: return 0;
    }
}

// Takes over the item list of a sort request, even when the ring is full. False means the kind
// cannot be queued, the ring is full or an equal request made this one needless; true covers both
// appending and replacing.
bool EnqueueRequest(const InfoRequest& request) {
    if (QueuedReplyCode(request.kind) == 0) return false;
    InfoRequest r = request;
    RetireTimedOut();
    Ring& q = TheRing();
    // One slot stays free: with 8-bit positions a ring of 256 entries could not be told
    // from an empty one, and the oldest position would run into the unanswered requests.
    if (q.count >= kQueueSlots - 1) {
        if (r.kind == kReqSortData) FreeSortItems(r);
        return false;
    }
    const Merge merge = MergeQueuedRequest(r);
    if (merge == Merge::kDropped) {
        if (r.kind == kReqSortData) FreeSortItems(r);
    } else if (merge == Merge::kAppend) {
        // The slot about to be overwritten is finished history (its item list was freed
        // when it was sent or retired).
        q.slots[q.write] = r;
        ++q.write;
        ++q.count;
        // With write at 4 and oldest at 5, the append moves both on and gives up the oldest
        // history entry. The count limit above ensures that this entry is history.
        if (q.write == q.oldest) ++q.oldest;
    }
    SendQueuedRequests();
    return merge != Merge::kDropped;
}

void SendQueuedRequests() {
    Ring& q = TheRing();
    if (uint8_t(q.nextSend - q.sentStart) >= kQueueWindow) return;
    const uint32_t now = win::GetTickCount();
    // The cast makes the difference wrap: nextSend 1 and sentStart 254 give 3, where plain int
    // arithmetic would give -253 and let the window overfill.
    while (q.nextSend != q.write && uint8_t(q.nextSend - q.sentStart) < kQueueWindow) {
        InfoRequest& e = q.slots[q.nextSend];
        e.stamp = now;
        // Move on first: a send failure runs the close handler, which may reset the ring.
        ++q.nextSend;
        // The send gets a copy because a reset during the call may free or reuse the slot.
        InfoRequest sent = e;
        e.items = nullptr;  // the item list travels with the copy and is freed by the encoder
        // A new password stays in the ring no longer than it takes to send it.
        const bool secret = sent.kind == kReqChangePassword1 || sent.kind == kReqChangePassword2;
        if (secret) explicit_bzero(e.code, sizeof e.code);
        (g_send ? g_send : SendThroughClient)(sent);
        // Frees the list if the sender returned without running the encoder, as it does when there
        // is no client.
        if (sent.kind == kReqSortData) FreeSortItems(sent);
        if (secret) explicit_bzero(sent.code, sizeof sent.code);
    }
}

void CompleteRequestHead(const InfoHead& head) {
    Ring& q = TheRing();
    if (q.sentStart != q.nextSend) {
        InfoRequest& e = q.slots[q.sentStart];
        // Read before the message below is sent, as its handler may change the ring. A trend
        // request expects 10, so a reply with code 11 leaves it unanswered, while code 2 finishes
        // an entry of any kind.
        const uint8_t expected = QueuedReplyCode(e.kind);
        if (head.code == 2 && e.kind == kReqHistTrend) {
            if (IDS* ids = FindContractByCode(e.code, e.market)) {
                InfoDataMissingDay missing{STKPTR(ids), e.param1};
                win::SendMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, kInfoDataDayMissing,
                                  reinterpret_cast<win::LPARAM>(&missing));
            }
        }
        // The message handler may have reset the ring.
        if (q.sentStart != q.nextSend && (head.code == 2 || head.code == expected)) {
            // The stamp now holds the completion time, from which the recent-answer checks count.
            q.slots[q.sentStart].stamp = win::GetTickCount();
            ++q.sentStart;
            --q.count;
        }
    }
    SendQueuedRequests();
}

void CompleteRequest(TNormalClnt&, const InfoHead& head) { CompleteRequestHead(head); }

void TNormalClnt::ResetRequestQueue() { ResetQueuedRequests(); }

void ResetQueuedRequests() {
    Ring& q = TheRing();
    for (InfoRequest& e : q.slots) {
        if (e.kind == kReqSortData) FreeSortItems(e);
    }
    // This forgets the history too, so a repeated request is sent again after a reset.
    q.oldest = q.sentStart = q.nextSend = q.write = 0;
    q.count = 0;
}

bool IsTickRequestPending(const char* code, unsigned market, uint32_t tickCount) {
    return IsPending(
        kReqTicks, code, market,
        [](const InfoRequest& e, const void* x) { return e.param1 == *static_cast<const uint32_t*>(x); },
        &tickCount, true);
}

bool IsTrendRequestPending(const char* code, unsigned market) {
    return IsPending(kReqTrend, code, market, nullptr, nullptr, true);
}

bool IsNt2RequestPending(const char* code, unsigned market) {
    return IsPending(kReqNt2Ticks, code, market, nullptr, nullptr, false);
}

bool IsHistoryRequestPending(const char* code, unsigned market, int periodKind) {
    return IsPending(
        kReqHistory, code, market,
        [](const InfoRequest& e, const void* x) { return e.subKind == *static_cast<const int*>(x); },
        &periodKind, false);
}

// Looks only at sent requests, oldest first, as replies are matched in that order. With none it
// returns -1 and leaves the outputs untouched.
int FindPendingSortRequest(const void** target, uint32_t* tag) {
    Ring& q = TheRing();
    for (uint8_t i = q.sentStart; i != q.nextSend; ++i) {
        const InfoRequest& e = q.slots[i];
        if (e.kind != kReqSortData) continue;
        if (target) *target = e.target;
        if (tag) *tag = e.tag;
        return e.market;
    }
    return -1;
}

QueueState QueuedRequestState() {
    const Ring& q = TheRing();
    return QueueState{q.count, uint8_t(q.nextSend - q.sentStart), uint8_t(q.write - q.nextSend),
                      uint8_t(q.sentStart - q.oldest)};
}

// Null restores sending through the client.
void SetQueueSendFunction(QueueSendFunction send) { g_send = send; }
