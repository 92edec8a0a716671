// Push subscription: the new set compared with the one held, sent as clear/add/remove lists
// of at most 128 contracts (protocol 2, code 105) or as the whole set of at most 256 slots
// (protocol 1, code 100).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "network/protocol.h"
#include "network/pushclient.h"
#include "win/kernel.h"

namespace {

constexpr uint8_t kOpClear = 16;
constexpr uint8_t kOpAdd = 32;
constexpr uint8_t kOpRemove = 17;
constexpr size_t kBatch = 128;
constexpr size_t kSetSlots = 256;

// Builds the head of a message sent as a single part. The length field has 16 bits, so a body must
// stay below 65536 bytes.
InfoHead SubscriptionHead(uint8_t code, size_t bodyLength) {
    InfoHead head{};
    head.tag = '&';
    head.code = code;
    head.partCount = 1;
    head.bodyLength = static_cast<uint16_t>(bodyLength);
    return head;
}

// The contract as the server names it; false when its market or record is gone.
bool MakeStkInfo(const STKMS& stk, STK_INFO& out) {
    // The market index is checked before the lookup. On failure the output is left untouched, so
    // the caller must not use it.
    TMarketData* market = stk.marketIndex < GetMarketCount() ? FindMarket(stk.marketIndex) : nullptr;
    const IDS* ids = market ? market->GetIds(stk.contractIndex) : nullptr;
    if (!ids) return false;
    std::memset(&out, 0, sizeof(out));
    out.marketId = market->marketId;
    std::memcpy(out.code, ids->code, sizeof(out.code));
    out.code[sizeof(out.code) - 1] = 0;
    return true;
}

// Up to 128 contracts off the front of the list.
std::vector<STK_INFO> TakeStkInfoBatch(std::list<STKMS>& list) {
    // A contract that cannot be resolved is removed from the list without taking a place, so the
    // batch may be short or even empty. A call on a non-empty list removes at least one entry,
    // which is what ends the callers' loops.
    std::vector<STK_INFO> batch;
    while (!list.empty() && batch.size() < kBatch) {
        STK_INFO info;
        if (MakeStkInfo(list.front(), info)) batch.push_back(info);
        list.pop_front();
    }
    return batch;
}

}  // namespace

int TRealDataClnt::SendClear() {
    // Without room for the message in the send buffer the link is closed and -1 returned, before
    // anything is queued.
    if (sendCount_ + 21 > static_cast<int32_t>(kPushSendSize)) {
        OnClose(0);
        return -1;
    }
    SUBSCRIBE_HEAD body{};
    body.operation = kOpClear;
    const InfoHead head = SubscriptionHead('i', sizeof(body));
    return QueueAndSend(&head, sizeof(head), &body, sizeof(body));
}

namespace {

// Sends one batch and shortens the caller's list by what it took. The queueing step is passed in
// as a function, because the lambda written inside a member function has that class's access and
// this free function does not.
int SendBatch(TRealDataClnt& client, std::list<STKMS>& list, uint8_t operation,
                     int (*queue)(TRealDataClnt&, const InfoHead&, const std::vector<uint8_t>&)) {
    const std::vector<STK_INFO> batch = TakeStkInfoBatch(list);
    // An empty batch still produces a message: the head alone, with a count of 0.
    std::vector<uint8_t> body(sizeof(SUBSCRIBE_HEAD) + batch.size() * sizeof(STK_INFO), 0);
    SUBSCRIBE_HEAD head{};
    head.operation = operation;
    head.count = static_cast<uint16_t>(batch.size());
    std::memcpy(body.data(), &head, sizeof(head));
    if (!batch.empty()) std::memcpy(body.data() + sizeof(head), batch.data(), batch.size() * sizeof(STK_INFO));
    return queue(client, SubscriptionHead('i', body.size()), body);
}

}  // namespace

int TRealDataClnt::SendAddBatch(std::list<STKMS>& list) {
    if (sendCount_ + 21 > static_cast<int32_t>(kPushSendSize)) {
        OnClose(0);
        return -1;
    }
    return SendBatch(*this, list, kOpAdd, [](TRealDataClnt& c, const InfoHead& h, const std::vector<uint8_t>& b) {
        return c.QueueAndSend(&h, sizeof(h), b.data(), b.size());
    });
}

int TRealDataClnt::SendRemoveBatch(std::list<STKMS>& list) {
    if (sendCount_ + 21 > static_cast<int32_t>(kPushSendSize)) {
        OnClose(0);
        return -1;
    }
    return SendBatch(*this, list, kOpRemove, [](TRealDataClnt& c, const InfoHead& h, const std::vector<uint8_t>& b) {
        return c.QueueAndSend(&h, sizeof(h), b.data(), b.size());
    });
}

int TRealDataClnt::SendWholeSet(const std::list<STKMS>& added, const std::list<STKMS>& kept) {
    if (sendCount_ + 1040 > static_cast<int32_t>(kPushSendSize)) {
        OnClose(0);
        return -1;
    }
    SUBSCRIBE_SET set;
    // Slots that stay unused are sent as zeros.
    std::memset(&set, 0, sizeof(set));
    size_t count = 0;
    for (const std::list<STKMS>* part : {&added, &kept}) {
        for (const STKMS& stk : *part) {
            // The break leaves the inner loop only; the second list then stops at its first
            // contract. With 200 added and 100 kept, the slots hold the 200 and the first 44 kept
            // ones.
            if (count == kSetSlots) break;
            set.slots[count] = SUBSCRIBE_SLOT{GetMarketId(stk.marketIndex), stk.contractIndex};
            ++count;
        }
    }
    const size_t joined = added.size() + kept.size();
    // The size test comes first, so the flag is set by the first oversized set and the message
    // appears once per process.
    static std::atomic<bool> cutLogged{false};
    if (joined > kSetSlots && !cutLogged.exchange(true)) {
        win::OutputDebugStringA("行情订阅超过256个合约，只发送前256个。\n");
    }
    set.count = static_cast<uint16_t>(count);
    // The added contracts stand first, so no more of them can be in the slots than were sent.
    set.addedCount = static_cast<uint16_t>(std::min(added.size(), count));
    const InfoHead head = SubscriptionHead('d', sizeof(set));
    return QueueAndSend(&head, sizeof(head), &set, sizeof(set));
}

// Protocol 2 sends differences in batches, protocol 1 sends a whole set. When an incremental batch
// fails, this method leaves the held set as it was, so the next comparison starts from the same
// base.
int TRealDataClnt::UpdateSubscription(std::set<STKMS> newSet, bool incremental) {
    const bool protocol1 = ConfiguredLoginProtocol() == kLoginProtocolClear;
    // With nothing held there is nothing to compare with, so even an incremental call takes the
    // full route below.
    if (incremental && !subscription_.empty()) {
        std::list<STKMS> added, removed, kept;
        for (const STKMS& stk : newSet)
            if (!subscription_.count(stk)) added.push_back(stk);
        // Holding {A, B} and asked for {B, C}, this gives added C, kept B and removed A. Protocol
        // 1 needs no removal list, since A is simply absent from the set it sends.
        for (const STKMS& stk : subscription_) {
            if (newSet.count(stk)) {
                kept.push_back(stk);
            } else {
                removed.push_back(stk);
            }
        }
        // The held set stays: the next incremental update compares with it again.
        if (protocol1) return SendWholeSet(added, kept);
        while (!added.empty())
            if (SendAddBatch(added) < 0) return -1;
        while (!removed.empty())
            if (SendRemoveBatch(removed) < 0) return -1;
        subscription_ = std::move(newSet);
        return 0;
    }
    // On the full route the new set is recorded before anything is sent. It is copied, not moved,
    // because the list below is built from it.
    subscription_ = newSet;
    std::list<STKMS> all(newSet.begin(), newSet.end());
    if (protocol1) return SendWholeSet(all, std::list<STKMS>());
    // The clear must go ahead of the adds, or it would wipe the contracts they have just
    // subscribed.
    SendClear();
    while (!all.empty())
        if (SendAddBatch(all) < 0) return -1;
    return 0;
}
