// Push framing: frames cut in the receive buffer, packed bodies unpacked (LZW or zlib, the
// method that worked last tried first), the slow-network notice, the account notice, the walk
// over item lists and the market clock, market state, message and restart items.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "network/login.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/reply.h"
#include "network/wirebytes.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/refermgr.h"
#include "win/kernel.h"
#include "win/user.h"

// Turns the bytes held in recv_ into frames, a head followed by a body, and carries each body to
// the code that acts on it. MakeFrame looks at the front of the buffer and MakeData then takes as
// many whole frames as are held, unpacking and dispatching each one. Between calls, head_ and
// bodyPending_ remember a head whose body has not fully arrived. List bodies are walked item by
// item, and the handlers report to the notice window by posted or sent messages. A negative result
// travels back up and makes MakeFrame return false.
const char kTraceBadHeadFrame[] = "收到错误的包头 (MakeFrame)";

namespace {

using wirebytes::Get16;
using wirebytes::Get32;

constexpr uint8_t kPackedFlag = 0x80;

// 0 while no method has worked yet, 1 for LZW, 2 for zlib. One value serves every client in the
// process, hence atomic.
std::atomic<int> g_unpackMethod{0};

// Trace texts have no output.
void DebugTrace(const char*) {}

// The bytes each item handler reads; a shorter item is passed over.
int ItemMinimum(int type) {
    // For quotes this is the fixed part plus 16 bytes per depth level: 67 + 16 * 5 = 147 for type
    // 2, and 71 + 16 * 5 = 151 for the settled type 6, whose layout is 4 bytes longer.
    switch (type) {
    case 1: return 83;
    case 2: return 147;
    case 3: return 227;
    case 4: return 115;
    case 5: return 87;
    case 6: return 151;
    case 10: return 71;
    case 11: return 71;
    case 12: return 23;
    case 30: return 0;
    case 31: return 10;
    case 32: return 11;
    case 40: return 2;
    default: return -1;  // no handler
    }
}

// Packs the new state in the low byte, the market index in the next and the sign-extended old
// state in the upper 16 bits. Old 1, market 3, new 2 gives 0x00010302; an old state of 0xFF fills
// the upper half with 0xFFFF, so the parameter is negative.
win::LPARAM StateParam(uint8_t oldState, unsigned marketIndex, uint8_t newState) {
    const uint32_t old16 = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(oldState)));
    const uint32_t v = newState | (marketIndex & 0xFF) << 8 | old16 << 16;
    return static_cast<win::LPARAM>(static_cast<int32_t>(v));
}

}  // namespace

int PushUnpackMethod() { return g_unpackMethod.load(); }
void ResetPushUnpackMethod() { g_unpackMethod.store(0); }

// Source and destination overlap when less than half is dropped, so this needs memmove. The clamp
// keeps recvCount_ from going below zero.
void TRealDataClnt::DropFront(size_t n) {
    const size_t held = static_cast<size_t>(recvCount_);
    n = std::min(n, held);
    std::memmove(recv_, recv_ + n, held - n);
    recvCount_ = static_cast<int32_t>(held - n);
}

// Overwrites head_ even when the head is refused, so after false its fields must not be used. The
// strict part comparison also refuses a head with index 0 of 0 parts. A '#' head still has a body
// that is handled like that of '&'.
bool TRealDataClnt::CheckHead(const uint8_t* bytes, const char* trace) {
    std::memcpy(&head_, bytes, sizeof(head_));
    const bool valid = head_.bodyLength <= kMaxInfoBody && (head_.tag == '&' || head_.tag == '#') &&
                       head_.partIndex < head_.partCount;
    if (!valid) {
        DebugTrace(trace);
        return false;
    }
    if (head_.tag == '#') {
        SlowNetworkStep();
    } else {
        slowNetwork_ = 0;
    }
    return true;
}

void TRealDataClnt::SlowNetworkStep() {
    DebugTrace("收到网速慢通知");
    slowNetwork_ = 1;
    uint32_t now = win::GetTickCount();
    // Zero in slowNoticeTime_ means that no notice time was kept yet, so a tick count of exactly 0
    // is stored as 1.
    if (now == 0) now = 1;
    if (slowNoticeTime_ != 0 && !IsTickElapsed(slowNoticeTime_, now, kSlowNoticeIntervalMs)) return;
    // Kept before the setting is read, so a silenced notice also waits out the interval before the
    // setting is looked up again.
    slowNoticeTime_ = now;
    const int32_t silenced = ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "Networkblocked", 0);
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    // Year, month and day as one ordered number: month 3 and day 7 add 307 to the year times
    // 10000. The setting silences the notice up to and including the day it holds; the default 0
    // silences nothing.
    const int32_t today = st.wYear * 10000 + st.wMonth * 100 + st.wDay;
    if (silenced >= today) return;
    DebugTrace("申请网速慢通知");
    if (TNormalClnt* info = InfoClient.load()) info->RequestNetworkNotice();
}

// True means the stream is still good, not that a frame was completed: it is also returned when
// more bytes are needed. False means that reading cannot go on.
bool TRealDataClnt::MakeFrame() {
    if (bodyPending_) {
        // The head was already dropped from the buffer, so recv_ starts with the body and head_
        // describes it.
        if (recvCount_ < head_.bodyLength) return true;
        const int consumed = MakeData(recv_, recvCount_);
        // Return without touching a member: a notice handler may have deleted this object during
        // MakeData.
        if (consumed < 0) return false;
        DropFront(static_cast<size_t>(consumed));
        return true;
    }
    if (recvCount_ < static_cast<int32_t>(kInfoHeadSize)) return true;
    if (!CheckHead(recv_, kTraceBadHeadFrame)) return false;
    // The head leaves the buffer now and lives on in head_; bodyPending_ stops the next call from
    // reading body bytes as a head.
    if (recvCount_ - static_cast<int32_t>(kInfoHeadSize) < head_.bodyLength) {
        DropFront(kInfoHeadSize);
        bodyPending_ = 1;
        return true;
    }
    const int consumed = MakeData(recv_ + kInfoHeadSize, recvCount_ - static_cast<int32_t>(kInfoHeadSize));
    if (consumed < 0) return false;
    // MakeData was given the bytes after the first head and does not count that head, so it is
    // added here.
    DropFront(kInfoHeadSize + static_cast<size_t>(consumed));
    return true;
}

// Returns the unpacked length, with the bytes in unpack_, or -1 when both methods fail. The result
// lasts until the next packed body, and a length of 0 counts as success. When the second method
// succeeds it becomes the first one tried; a double failure leaves the choice as it was.
int TRealDataClnt::Unpack(const uint8_t* body, int length) {
    auto lzw = [&]() -> int {
        if (!decoder_) return -1;
        int out = 0;
        if (decoder_->Decompress(body, length, unpack_, static_cast<int>(kPushUnpackSize), &out) != 0) return -1;
        return out;
    };
    auto zlib = [&]() -> int {
        // In and out value: the room in unpack_ on entry, the bytes produced on return. A body
        // that would unpack to more than the room makes uncompress fail.
        uLongf size = kPushUnpackSize;
        if (uncompress(unpack_, &size, body, static_cast<uLong>(length)) != Z_OK) return -1;
        return static_cast<int>(size);
    };
    int n;
    switch (g_unpackMethod.load()) {
    case 1:
        if ((n = lzw()) >= 0) return n;
        if ((n = zlib()) >= 0) {
            g_unpackMethod.store(2);
            return n;
        }
        DebugTrace("解压失败2 (MakeData)");
        return -1;
    case 2:
        if ((n = zlib()) >= 0) return n;
        if ((n = lzw()) >= 0) {
            g_unpackMethod.store(1);
            return n;
        }
        DebugTrace("解压失败3 (MakeData)");
        return -1;
    default:
        if ((n = lzw()) >= 0) {
            g_unpackMethod.store(1);
            return n;
        }
        if ((n = zlib()) >= 0) {
            g_unpackMethod.store(2);
            return n;
        }
        DebugTrace("解压失败1 (MakeData)");
        return -1;
    }
}

// Needs a checked head_ and its whole body at data. Returns the bytes used, including later heads
// but not the first. With a first body of 100 bytes, then a head and only 20 bytes of a 50-byte
// body, it returns 100 plus one head size and sets bodyPending_; the 20 bytes stay for the next
// call.
int TRealDataClnt::MakeData(const uint8_t* data, int available) {
    const uint32_t closes = closes_;
    int consumed = 0;
    for (;;) {
        const int length = head_.bodyLength;
        const uint8_t* body = data + consumed;
        int useLength = length;
        if (head_.flags & kPackedFlag) {
            useLength = Unpack(body, length);
            if (useLength < 0) return -1;
            body = unpack_;
        }
        // A whole frame delivered (the dead-link watch); a keep-alive's answer shows that the
        // server answers them.
        frameTime_ = win::GetTickCount();
        // Any whole frame clears the pending heartbeat, not only the answer to a keep-alive.
        heartbeatPending_ = false;
        if (head_.code == 1) {
            keepAliveAnswered_ = true;
            ++keepAliveAnswers_;
        }
        // Must come before any further use of members, since a negative result can mean that the
        // object is gone.
        if (DispatchBody(body, useLength) < 0) return -1;
        // A notice handler closed the link: the held bytes are gone.
        if (closes_ != closes) return -1;
        NoteWholeFrame();
        // Advances by the length on the wire, not by useLength, which is the unpacked size for a
        // packed body.
        consumed += length;
        if (available - consumed < static_cast<int>(kInfoHeadSize)) {
            bodyPending_ = 0;
            return consumed;
        }
        if (!CheckHead(data + consumed, "收到错误的包头 (MakeData)")) return -1;
        consumed += static_cast<int>(kInfoHeadSize);
        if (available - consumed >= head_.bodyLength) continue;
        bodyPending_ = 1;
        return consumed;
    }
}

int TRealDataClnt::DispatchBody(const uint8_t* body, int length) {
    switch (head_.code) {
    case '4': {
        // A notice too short to hold the session number, or meant for another session, is ignored;
        // the frame still counts as taken, because MakeData looks only at the sign of the result.
        if (length < 4 || Get32(body) != sessionNumber()) return 0;
        AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Make();
        if (notice) {
            std::memcpy(notice.get(), body, std::min(static_cast<size_t>(length), sizeof(ACCOUNT_NOTICE)));
            notice->text[sizeof(notice->text) - 1] = 0;
        }
        AccountNoticeRecord::Post(NoticeWindow(), kLinkLostKicked, std::move(notice));
        // Stops the frame loop after the notice is posted, so frames behind it in the buffer are
        // not handled.
        return -1;
    }
    case 8:
    case 'd':
    case 'i':
        // A client deleted by a notice handler stops here.
        if (WalkItems(body, length) < 0) return -1;
        return length;
    default:
        return length;
    }
}

int TRealDataClnt::WalkItems(const uint8_t* body, int length) {
    const uint32_t closes = closes_;
    // Lives on the stack so that it can still be read after the object is deleted. The outer link
    // lets a walk started from inside a handler put back the guard of the walk around it.
    ReadGuard guard;
    guard.outer = readGuard_;
    readGuard_ = &guard;
    int pos = 0;
    // The memory the items will touch is asked for first, for all of them: a contract's
    // records are far apart, and looked up one item after another each first touch would
    // wait for memory in turn; asked for together the waits overlap. First the look-ups'
    // slots, then (the slots at hand) the contracts' records.
    PrefetchItems(body, length, false);
    PrefetchItems(body, length, true);
    while (length - pos >= 2) {
        const uint16_t itemHead = Get16(body + pos);
        // The low 6 bits are the type and the upper 10 the length without these two bytes: 0x14C1
        // is type 1 with 83 bytes.
        const int type = itemHead & 0x3F;
        const int itemLength = itemHead >> 6;
        pos += 2;
        // An item that runs past the body ends the list.
        if (itemLength > length - pos) break;
        const uint8_t* item = body + pos;
        const int minimum = ItemMinimum(type);
        // Longer items are accepted and their extra bytes skipped. The handlers' return values are
        // not used; the walk moves on by itemLength.
        if (minimum >= 0 && itemLength >= minimum) {
            switch (type) {
            case 1: OnQuoteItem(item, 1, type); break;
            case 2: OnQuoteItem(item, 5, type); break;
            case 3: OnQuoteItem(item, 10, type); break;
            case 4: OnQuoteItem(item, 3, type); break;
            case 5: OnSettledQuoteItem(item, 1, type); break;
            case 6: OnSettledQuoteItem(item, 5, type); break;
            case 10: OnLiteQuoteItem(item); break;
            case 11: OnReferenceItem(item); break;
            case 12: OnOptionItem(item, itemLength); break;
            case 30: OnMessageNotice(item); break;
            case 31: OnMarketTime(item); break;
            case 32: OnMarketState(item); break;
            case 40: OnRestartItem(item); break;
            default: break;
            }
            // Deleted inside a handler: nothing of the object may be touched any more.
            if (guard.deleted) return -1;
            // Leaves the whole walk, not just this item. It has to follow the deleted check
            // because closes_ is a member; MakeData then sees the changed count and returns -1.
            if (closes_ != closes) break;
        }
        pos += itemLength;
    }
    readGuard_ = guard.outer;
    return length;
}

// Steps through the list with the same bounds as WalkItems, so a change to the item head must be
// made in both.
void TRealDataClnt::PrefetchItems(const uint8_t* body, int length, bool records) const {
    for (int pos = 0; length - pos >= 2;) {
        const uint16_t itemHead = Get16(body + pos);
        const int itemLength = itemHead >> 6;
        pos += 2;
        if (itemLength > length - pos) break;
        PrefetchItem(body + pos, itemHead & 0x3F, itemLength, records);
        pos += itemLength;
    }
}

void TRealDataClnt::PostNotice(unsigned cls, unsigned kind, win::LPARAM lParam) {
    win::PostMessageA(NoticeWindow(), UM_PUSH_PACKET, PushNoticeParam(cls, kind), lParam);
}

// The message is sent, not posted, so the window's handler runs before this returns and may close
// the link or delete the client. The ring moves on before the send, so a notice raised inside the
// handler takes the next entry. Entries are reused in turn, so a pointer to one is good only for a
// while.
void TRealDataClnt::SendQuoteNotice(unsigned kind, const STKPTR& stock, uint32_t flags) {
    PUSH_NOTICE* entry = &PushNoticeRing.entries[PushNoticeRing.next % kPushNoticeRingSize];
    PushNoticeRing.next = (PushNoticeRing.next + 1) % kPushNoticeRingSize;
    entry->stock = stock;
    entry->flags = flags;
    win::SendMessageA(NoticeWindow(), UM_PUSH_PACKET, PushNoticeParam(1, kind), reinterpret_cast<win::LPARAM>(entry));
}

void TRealDataClnt::ApplyMarketTime(TMarketData& market, unsigned marketIndex, uint32_t date, uint32_t time) {
    CDateTime t;
    t.Clear();
    t.SetFromInts(static_cast<int>(date), static_cast<int>(time));
    // Only the day of the month is compared. The check must run before SetServerTime replaces the
    // old clock, and it posts a state notice even if the status was already 2.
    if (t.day != market.clock.day) {
        market.NewDay = 1;
        const uint8_t old = market.status;
        market.status = 2;
        PostNotice(0, kPushKindMarketState, StateParam(old, marketIndex, 2));
    }
    if (t.second == market.clock.second && t.minute == market.clock.minute && t.hour == market.clock.hour &&
        t.day == market.clock.day) {
        return;
    }
    market.SetServerTime(t);
    market.UpdateTradingDate();
    // The session time is turned into a calendar time first, then from the market's time to the
    // base time.
    const CDateTime calendar = CDateTime::FromSessionTime(t, market.GetFridayNightCutoff());
    const PACKED_DATETIME base = g_ReferMgr.MarketToBaseTime(static_cast<unsigned char>(marketIndex), calendar.ToPacked());
    CDateTime converted;
    converted.Clear();
    converted.FromPacked(base);
    ServerBaseTime = converted.ToPacked();
    // Minutes since midnight, so 9:30 is sent as 570. The notice goes out for each changed second,
    // even when the minute is the same.
    PostNotice(0, kPushKindMarketTime, static_cast<win::LPARAM>(ServerBaseTime.hour * 60 + ServerBaseTime.minute));
}

int TRealDataClnt::OnMarketTime(const uint8_t* item) {
    const unsigned index = FindMarketIndex(Get16(item));
    TMarketData* market = index < GetMarketCount() ? FindMarket(index) : nullptr;
    if (!market) return -2;
    ApplyMarketTime(*market, index, Get32(item + 2), Get32(item + 6));
    return 10;
}

int TRealDataClnt::OnMarketState(const uint8_t* item) {
    const unsigned index = FindMarketIndex(Get16(item));
    TMarketData* market = index < GetMarketCount() ? FindMarket(index) : nullptr;
    if (!market) return -2;
    const uint8_t state = item[2];
    if (state != market->status) {
        const uint8_t old = market->status;
        market->status = state;
        PostNotice(0, kPushKindMarketState, StateParam(old, index, state));
    }
    // The date and time are used only with state 2. The status is already stored by then, so a new
    // day posts a second state notice with 2 as both old and new state.
    if (state == 2) ApplyMarketTime(*market, index, Get32(item + 3), Get32(item + 7));
    return 11;
}

int TRealDataClnt::OnMessageNotice(const uint8_t*) {
    if (TNormalClnt* info = InfoClient.load()) info->RequestRealtimeMessages(false);
    return 86;
}

int TRealDataClnt::OnRestartItem(const uint8_t* item) {
    // The item's two bytes must themselves equal the restart kind; any other value is ignored.
    if (Get16(item) == kPushKindRestart) PostNotice(2, kPushKindRestart, 0);
    return 2;
}
