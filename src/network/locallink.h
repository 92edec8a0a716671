// The local UDP link with one companion trading program on the same computer. The companion
// logs in with "LOG|", then sends its positions ("POS|"), working orders ("ODR|"), the
// contracts it wants quotes for ("SSB|") and contract codes to show ("COD|"); the terminal
// answers with quotes ("QTE|") and the contract loaded into the order entry ("COD|").
//
// One receiver thread serves the socket (127.0.0.1, usersetting.ini [Parameter] Linkport,
// default 13159). It keeps the companion's lists under one lock and tells the main window
// with UM_LOCAL_LINK. The sending operations run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "public/postedrecord.h"
#include "win/winapi.h"

// To the main window: wParam kLocalLinkListsChanged (positions or orders completed or emptied,
// or the companion dropped; lParam 0), kLocalLinkCode (lParam a LocalLinkCodeNotice record),
// kLocalLinkSubscriptions (lParam 0) or
// kLocalLinkBindFailed (lParam the port another program holds; the link stays off).
constexpr win::UINT UM_LOCAL_LINK = win::WM_USER + 1541;
constexpr win::WPARAM kLocalLinkListsChanged = 0;
constexpr win::WPARAM kLocalLinkCode = 1;
constexpr win::WPARAM kLocalLinkSubscriptions = 2;
constexpr win::WPARAM kLocalLinkBindFailed = 3;

constexpr uint16_t kDefaultLinkPort = 13159;
constexpr uint32_t kLocalLinkProbeMs = 3000;   // silence before "CHK|" probes
constexpr uint32_t kLocalLinkDropMs = 15000;   // silence before the companion is dropped
constexpr int kLocalLinkMaxSubscriptions = 64;

#pragma pack(push, 1)
// A position of the companion (64 bytes), kept as received (the code always terminated).
struct LocalPositionRecord {
    uint16_t total;        // records in the list
    uint16_t index;        // this record's place, from 0
    uint8_t unused4[12];
    char code[32];         // 16
    char side;             // 48: '0' long, '1' short
    uint8_t flag;          // 49
    uint8_t unused50[2];
    int32_t volume;        // 52
    int32_t averagePrice;  // 56: price x 1000
    int32_t multiplier;    // 60
};
// A working order of the companion (72 bytes).
struct LocalOrderRecord {
    uint16_t total;
    uint16_t index;
    uint8_t identity[8];   // 4
    uint8_t unused12[4];
    char code[32];         // 16
    int32_t reference;     // 48: the stored list is sorted by it
    char direction;        // 52
    char offset;           // 53
    uint8_t unused54[2];
    int32_t volume1;       // 56
    int32_t volume2;       // 60
    int32_t price;         // 64: price x 1000
    int32_t senderIndex;   // 68
};
// A quote subscription of the companion (44 bytes): the code from byte 12.
struct LocalSubscriptionRecord {
    uint8_t unused[12];
    char code[32];
};
// The body of a "COD|" message (the 62 bytes after the tag).
struct LocalLinkCodeRecord {
    uint8_t zero[12];
    char code[32];         // 12: the contract's extended name
    char altCode[8];       // 44
    uint8_t flag1;         // 52
    uint8_t flag2;         // 53
    uint8_t price[8];      // 54: a double, unaligned on the wire
};
#pragma pack(pop)
static_assert(sizeof(LocalPositionRecord) == 64);
static_assert(sizeof(LocalOrderRecord) == 72);
static_assert(sizeof(LocalSubscriptionRecord) == 44);
static_assert(sizeof(LocalLinkCodeRecord) == 62);

// The price of a received code record.
double LocalLinkCodePrice(const LocalLinkCodeRecord& record);
// The copy of a received code record that a kLocalLinkCode notice carries.
using LocalLinkCodeNotice = PostedRecord<UM_LOCAL_LINK, LocalLinkCodeRecord>;

// Where the notices go; null (the default) means the quote client's main window.
void SetLocalLinkWindow(win::HWND window);

// Stops a running link, then starts the receiver thread; true when the thread was created
// (a failed bind ends it, leaves the link off and tells the main window).
bool StartLocalLink();
// Tells a linked companion "ERR|", stops the receiver (flag, socket closed, thread joined)
// and frees the lists. Always true.
bool StopLocalLink();

// "COD|" to the linked companion: the code (extended name), the alternative code (or empty),
// the two flag bytes and a price (or 0). Nothing without a companion.
void LocalLinkSendCode(const char* code, const char* altCode, uint8_t flag1, uint8_t flag2, double price);
// The alternative code of LocalLinkSendCode for a contract: in markets 2200 and 2201 a
// six-character name gives its first two and last three characters; otherwise empty.
std::string LocalLinkAltCode(uint16_t marketId, const char* name);
// "QTE|" of a contract whose market keeps extended names and whose extended name is not
// empty; the bytes sent, 0 when nothing was sent.
int LocalLinkSendQuote(const STKPTR& stk, const REALDATA& real);
// Copies the subscription records (room for 64) and stores their count.
void LocalLinkGetSsbList(LocalSubscriptionRecord* destination, int* count);
// The positions whose code equals `code`, or `altCode` when that is not empty (ignoring
// case), in stored order, up to `positionCapacity` into `positions` (the number copied is
// returned); the orders matched the same way are appended to `orders` while it holds fewer
// than `orderCapacity`.
int LocalLinkGetPosAndOrders(const char* code, const char* altCode, LocalPositionRecord* positions,
                             int positionCapacity, std::vector<LocalOrderRecord>* orders, size_t orderCapacity);

// State for the status display and tests.
struct LocalLinkStatus {
    bool running;        // the receiver thread exists
    bool open;           // the socket exists (a failed bind closes it)
    bool listening;      // the socket is bound
    uint16_t peerPort;   // 0: no companion linked
    uint32_t peerId;
    int positionCount;
    int positionCapacity;
    int orderCount;
    int subscriptionCount;
    uint32_t foreignDropped;  // datagrams but LOG| dropped: not from the linked companion
    uint32_t handled;         // datagrams taken in so far (their notices are posted by then)
};
LocalLinkStatus GetLocalLinkStatus();
