/*
 * Keeps a UDP link over the loopback address with one companion program at a time. StartLocalLink
 * opens the socket and starts a receiver thread, which binds the port, accepts a LOG| login, and
 * then takes lists, codes and keep-alive answers from that peer. Received lists are stored under
 * ListLock and announced by posted window messages, after which the main thread copies them out
 * through the getters. Codes and quotes go the other way through SendToPeer, which needs a linked
 * peer. StopLocalLink closes the socket and waits for the thread before it frees the lists.
 */
#include "network/locallink.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "network/normalclnt.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/locks.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

constexpr int kReceiveSize = 4096;
constexpr int kSocketBufferSize = 65536;
constexpr win::DWORD kReceiveTimeoutMs = 500;
constexpr int kListStep = 64;

// The link's state. The lists are guarded by `lock`; the link fields are written by the
// receiver and read by the sending operations on the main thread.
struct LocalLinkState {
    // Whoever swaps this to INVALID_SOCKET closes the handle, so the receiver and StopLocalLink
    // cannot both close it.
    std::atomic<win::SOCKET> socket{win::INVALID_SOCKET};
    std::atomic<win::HANDLE> thread{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> bound{false};
    std::atomic<uint32_t> ownId{0};
    std::atomic<uint32_t> peerId{0};
    // Non-zero means linked. The senders and the receiver all test this field, not peerId, which
    // may be 0 for a linked companion.
    std::atomic<uint16_t> peerPort{0};
    std::atomic<uint32_t> peerAddress{0};     // network order, of the LOG| exchange
    std::atomic<uint32_t> foreignDropped{0};  // list and code datagrams not from the companion
    std::atomic<uint32_t> handled{0};         // datagrams of four bytes or more, after their handling
    uint32_t lastReceive = 0;  // receiver thread only

    LocalPositionRecord* positions = nullptr;
    // Stays 0 from a list's first record until its last one arrives, so readers see a half-filled
    // list as empty.
    int positionCount = 0;
    int positionCapacity = 0;
    LocalOrderRecord* orders = nullptr;
    int orderCount = 0;
    int orderCapacity = 0;
    LocalSubscriptionRecord* subscriptions = nullptr;
    int subscriptionCount = 0;
};

LocalLinkState g_link;
// Lives for the whole run, independent of starting and stopping the link.
ECriticalSection& ListLock() {
    static ECriticalSection* section = new ECriticalSection;
    return *section;
}
std::atomic<win::HWND> g_window{nullptr};
// Serialises starting and stopping (main thread, but a test may race them).
ECriticalSection& StartStopLock() {
    static ECriticalSection* section = new ECriticalSection;
    return *section;
}

win::HWND NoticeWindow() {
    const win::HWND w = g_window.load();
    return w ? w : TNormalClnt::MainWindow();
}

void Notify(win::WPARAM what, win::LPARAM lParam = 0) {
    // Posting does not wait for the window's thread. A sent message could deadlock, as the main
    // thread may be inside StopLocalLink waiting for the receiver to end.
    win::PostMessageA(NoticeWindow(), UM_LOCAL_LINK, what, lParam);
}

// Reads four bytes unconditionally, so the receiver rejects shorter datagrams before it gets here.
bool HasTag(const char* data, const char* tag) { return std::memcmp(data, tag, 4) == 0; }

void SendTo(win::SOCKET s, const void* data, int length, const win::sockaddr_in& to) {
    if (s == win::INVALID_SOCKET) return;
    win::sendto(s, static_cast<const char*>(data), length, 0, reinterpret_cast<const win::sockaddr*>(&to),
                sizeof to);
}

win::sockaddr_in LoopbackAt(uint16_t port) {
    win::sockaddr_in a{};
    a.sin_family = win::AF_INET;
    a.sin_port = win::htons(port);
    a.sin_addr.s_addr = win::htonl(win::INADDR_LOOPBACK);
    return a;
}

// Sends to the linked companion; false without one.
bool SendToPeer(const void* data, int length) {
    const uint16_t port = g_link.peerPort.load();
    if (port == 0) return false;
    const win::SOCKET s = g_link.socket.load();
    if (s == win::INVALID_SOCKET) return false;
    const win::sockaddr_in to = LoopbackAt(port);
    // A partial or failed send counts as false. A true result means the datagram was handed to the
    // system, not that the companion received it.
    return win::sendto(s, static_cast<const char*>(data), length, 0, reinterpret_cast<const win::sockaddr*>(&to),
                       sizeof to) == length;
}

// Builds the 8-byte control packet: four tag characters without their terminator, then this
// process's id in native byte order.
void SendWithId(win::SOCKET s, const char* tag, const win::sockaddr_in& to) {
    char packet[8];
    std::memcpy(packet, tag, 4);
    const uint32_t id = g_link.ownId.load();
    std::memcpy(packet + 4, &id, 4);
    SendTo(s, packet, sizeof packet, to);
}

void DropPeer() {
    // Without a link there is nothing to drop, and returning here avoids a needless list notice.
    if (g_link.peerPort.load() == 0) return;
    g_link.peerId.store(0);
    g_link.peerPort.store(0);
    g_link.lastReceive = 0;
    {
        EAutoLock lock(ListLock());
        // The counts go to 0 but the buffers and capacities stay, ready for the next companion's
        // lists. Subscriptions are left as they are.
        g_link.positionCount = 0;
        g_link.orderCount = 0;
    }
    Notify(kLocalLinkListsChanged);
}

// Stores one record of a position or order list (lock held); true when the list completed.
template <typename Record>
bool StoreListRecord(const uint8_t* data, Record*& buffer, int& count, int& capacity, bool* emptied) {
    Record record;
    std::memcpy(&record, data, sizeof record);
    // The sender's text may fill the whole field, so the last byte is forced to NUL before any
    // string comparison reads it.
    record.code[sizeof record.code - 1] = '\0';
    *emptied = false;
    // A total of 0 is the way an empty list is sent: no records follow, so the caller must
    // announce the change at once.
    if (record.total == 0) {
        count = 0;
        *emptied = true;
        return false;
    }
    // Index 0 starts a new list and discards the previous one, even if that one never completed.
    if (record.index == 0) {
        count = 0;
        if (capacity < record.total) {
            delete[] buffer;
            // Rounds up to a multiple of 64 so that small growth does not reallocate: a total of
            // 65 gives (65 + 63) / 64 * 64 = 128.
            capacity = (record.total + kListStep - 1) / kListStep * kListStep;
            buffer = new (std::nothrow) Record[size_t(capacity)];
            // A capacity of 0 makes the next first record try the allocation again.
            if (!buffer) capacity = 0;
        }
        // Clears leftovers of the previous list, so a place that receives no record reads as
        // zeros.
        if (buffer) std::memset(static_cast<void*>(buffer), 0, sizeof(Record) * size_t(capacity));
    }
    if (!buffer || record.index >= capacity) return false;
    buffer[record.index] = record;
    // The record with the last index completes the list; for a total of 3 that is index 2. The
    // count is published only here.
    if (record.index + 1 == record.total) {
        count = record.total;
        return true;
    }
    return false;
}

void OnPositions(const uint8_t* data) {
    bool emptied = false, complete = false;
    {
        EAutoLock lock(ListLock());
        complete = StoreListRecord(data, g_link.positions, g_link.positionCount, g_link.positionCapacity, &emptied);
    }
    // The notice is posted after the lock is released, so a window that reacts at once does not
    // find the list locked by this thread.
    if (complete || emptied) Notify(kLocalLinkListsChanged);
}

void OnOrders(const uint8_t* data) {
    bool emptied = false, complete = false;
    {
        EAutoLock lock(ListLock());
        complete = StoreListRecord(data, g_link.orders, g_link.orderCount, g_link.orderCapacity, &emptied);
        // Sorting waits for the complete list, because until then records are placed by their
        // index. The stable sort keeps the sent order among equal references.
        if (complete)
            std::stable_sort(g_link.orders, g_link.orders + g_link.orderCount,
                             [](const LocalOrderRecord& a, const LocalOrderRecord& b) {
                                 return a.reference < b.reference;
                             });
    }
    if (complete || emptied) Notify(kLocalLinkListsChanged);
}

void OnSubscriptions(const uint8_t* data, int length) {
    // One datagram carries the whole list after its tag. The division drops an incomplete record
    // at the end, and a bare tag gives 0, which empties the list and is still announced.
    const int n = (length - 4) / int(sizeof(LocalSubscriptionRecord));
    bool notify = true;
    {
        EAutoLock lock(ListLock());
        g_link.subscriptionCount = 0;
        if (n > 0) {
            if (!g_link.subscriptions)
                g_link.subscriptions = new (std::nothrow) LocalSubscriptionRecord[kLocalLinkMaxSubscriptions];
            if (!g_link.subscriptions) {
                notify = false;
            } else {
                std::memset(static_cast<void*>(g_link.subscriptions), 0,
                            sizeof(LocalSubscriptionRecord) * kLocalLinkMaxSubscriptions);
                // Records beyond the maximum are ignored; the clamp keeps the copy inside the
                // fixed buffer.
                const int keep = std::min(n, kLocalLinkMaxSubscriptions);
                std::memcpy(static_cast<void*>(g_link.subscriptions), data + 4,
                            sizeof(LocalSubscriptionRecord) * size_t(keep));
                for (int i = 0; i < keep; ++i)
                    g_link.subscriptions[i].code[sizeof g_link.subscriptions[i].code - 1] = '\0';
                g_link.subscriptionCount = keep;
            }
        }
    }
    if (notify) Notify(kLocalLinkSubscriptions);
}

void OnCode(const uint8_t* data, int length) {
    LocalLinkCodeNotice::Ptr record = LocalLinkCodeNotice::Make();
    if (!record) return;
    // A short datagram fills just the front of the record, and a long one is cut at the record's
    // size. The caller has ensured a length of at least 4, so the subtraction cannot go below
    // zero.
    std::memcpy(record.get(), data + 4, std::min<size_t>(size_t(length - 4), sizeof *record));
    record->code[sizeof record->code - 1] = '\0';
    record->altCode[sizeof record->altCode - 1] = '\0';
    // The record is moved into Post, so it must not be touched here afterwards.
    LocalLinkCodeNotice::Post(NoticeWindow(), kLocalLinkCode, std::move(record));
}

void OnLogin(win::SOCKET s, const uint8_t* data, int length, const win::sockaddr_in& from) {
    const uint16_t port = win::ntohs(from.sin_port);
    uint32_t id = 0;
    // A login without an id is accepted and counts as id 0.
    if (length >= 8) std::memcpy(&id, data + 4, 4);
    const uint16_t linked = g_link.peerPort.load();
    if (linked == 0) {
        g_link.peerId.store(id);
        g_link.peerAddress.store(from.sin_addr.s_addr);
        // The port is stored after the id and address because a non-zero port is what marks the
        // link as present to other threads.
        g_link.peerPort.store(port);
        g_link.lastReceive = win::GetTickCount();
        SendWithId(s, "ACP|", from);
    } else if (linked == port && g_link.peerAddress.load() == from.sin_addr.s_addr && g_link.peerId.load() == id) {
        g_link.lastReceive = win::GetTickCount();
        SendWithId(s, "ACP|", from);
    } else {
        SendTo(s, "ERR|", 4, from);
    }
}

// True when the datagram comes from the address and port that completed the LOG| exchange.
bool FromLinkedPeer(const win::sockaddr_in& from) {
    const uint16_t port = g_link.peerPort.load();
    return port != 0 && win::ntohs(from.sin_port) == port && from.sin_addr.s_addr == g_link.peerAddress.load();
}

win::DWORD WINAPI LocalLinkReceiver(win::LPVOID) {
    // The link fields are reset on this thread before the port is bound, so no datagram can arrive
    // ahead of the reset.
    g_link.ownId.store(win::GetCurrentProcessId());
    g_link.peerId.store(0);
    g_link.peerPort.store(0);
    g_link.foreignDropped.store(0);
    g_link.lastReceive = 0;
    const win::SOCKET s = g_link.socket.load();
    if (s == win::INVALID_SOCKET) return 0;
    int size = kSocketBufferSize;
    win::setsockopt(s, win::SOL_SOCKET, win::SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    win::setsockopt(s, win::SOL_SOCKET, win::SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    // The timeout makes the receive return at least about twice a second, so the silence checks at
    // the end of the loop run even when nothing arrives.
    const win::DWORD timeout = kReceiveTimeoutMs;
    win::setsockopt(s, win::SOL_SOCKET, win::SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    int port = ConfigureMgr::GetInstance()->GetInt(kUserSettingIni, "Parameter", "Linkport", kDefaultLinkPort);
    // Checked before the cast to 16 bits: 70000 would otherwise become port 4464.
    if (port <= 0 || port > 65535) port = kDefaultLinkPort;
    const win::sockaddr_in local = LoopbackAt(uint16_t(port));
    if (win::bind(s, reinterpret_cast<const win::sockaddr*>(&local), sizeof local) != 0) {
        // Another program (or a second terminal) holds the port: the link stays off, and the
        // main window says so (what that program sends is never taken for a companion's).
        win::SOCKET held = s;
        // If StopLocalLink has already taken the socket, the exchange fails and closing is left to
        // it. Closing twice could hit a handle the system has since given to something else.
        if (g_link.socket.compare_exchange_strong(held, win::INVALID_SOCKET)) win::closesocket(s);
        if (!g_link.stop.load()) Notify(kLocalLinkBindFailed, static_cast<win::LPARAM>(port));
        return 0;
    }
    g_link.bound.store(true);
    uint8_t data[kReceiveSize];
    while (!g_link.stop.load()) {
        win::sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = win::recvfrom(s, reinterpret_cast<char*>(data), sizeof data, 0,
                                    reinterpret_cast<win::sockaddr*>(&from), &fromLength);
        // Checked again after the blocking call, so a datagram that arrives during a stop is not
        // handled.
        if (g_link.stop.load()) break;
        if (n < 4) {
            // Other errors, a timeout among them, leave the loop running.
            if (n < 0 && win::WSAGetLastError() == win::WSAENOTSOCK) break;
            win::Sleep(0);
        } else {
            const char* tag = reinterpret_cast<const char*>(data);
            // Everything but a login comes from the companion that logged in, or is not taken:
            // the lists and codes replace its state and reach the main window, a keep-alive
            // answer keeps it linked and "ERR|" ends its link (another program's would free the
            // link for itself).
            if (!HasTag(tag, "LOG|") && !FromLinkedPeer(from)) {
                g_link.foreignDropped.fetch_add(1);
            } else if (HasTag(tag, "LOG|")) {
                OnLogin(s, data, n, from);
            } else if (HasTag(tag, "ASR|")) {
                g_link.lastReceive = win::GetTickCount();
            } else if (HasTag(tag, "POS|")) {
                g_link.lastReceive = win::GetTickCount();
                // The handlers copy one whole record without knowing the length, so a shorter
                // datagram must be stopped here. It still counts as a sign of life.
                if (n >= 4 + int(sizeof(LocalPositionRecord))) OnPositions(data + 4);
            } else if (HasTag(tag, "ODR|")) {
                g_link.lastReceive = win::GetTickCount();
                if (n >= 4 + int(sizeof(LocalOrderRecord))) OnOrders(data + 4);
            } else if (HasTag(tag, "SSB|")) {
                g_link.lastReceive = win::GetTickCount();
                OnSubscriptions(data, n);
            } else if (HasTag(tag, "ERR|")) {
                DropPeer();
            } else if (HasTag(tag, "COD|")) {
                g_link.lastReceive = win::GetTickCount();
                OnCode(data, n);
            }
        }
        if (n >= 4) g_link.handled.fetch_add(1);
        if (g_link.peerPort.load() != 0) {
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x00000100 gives 0x200, or 512 ms.
            const uint32_t silent = win::GetTickCount() - g_link.lastReceive;
            if (silent >= kLocalLinkDropMs) DropPeer();
            // The port is read again because DropPeer may just have cleared it, and a dropped peer
            // must not be probed. A live one is probed on each pass until a datagram from it
            // restarts the timer.
            const uint16_t peer = g_link.peerPort.load();
            if (peer != 0 && silent >= kLocalLinkProbeMs) SendWithId(s, "CHK|", LoopbackAt(peer));
        }
    }
    return 0;
}

}  // namespace

double LocalLinkCodePrice(const LocalLinkCodeRecord& record) {
    double price;
    // The price is copied as bytes because its place in the record need not be aligned for a
    // double.
    std::memcpy(&price, record.price, sizeof price);
    return price;
}

// Passing null returns the notices to the main window. The choice survives StopLocalLink.
void SetLocalLinkWindow(win::HWND window) { g_window.store(window); }

bool StartLocalLink() {
    EAutoLock guard(StartStopLock());
    // Ends any earlier receiver first, since both would share g_link.
    StopLocalLink();
    const win::SOCKET s = win::socket(win::AF_INET, win::SOCK_DGRAM, win::IPPROTO_UDP);
    if (s == win::INVALID_SOCKET) return false;
    // The flag and the socket must be set before the thread is created: the receiver reads the
    // socket once at its start and leaves if it is invalid.
    g_link.stop.store(false);
    g_link.socket.store(s);
    win::DWORD id = 0;
    g_link.thread.store(win::CreateThread(nullptr, 0, LocalLinkReceiver, nullptr, 0, &id));
    if (!g_link.thread.load()) {
        g_link.socket.store(win::INVALID_SOCKET);
        win::closesocket(s);
        return false;
    }
    // True means the thread was started. Whether the port could be bound is known later, from the
    // kLocalLinkBindFailed notice or the listening field of the status.
    return true;
}

bool StopLocalLink() {
    EAutoLock guard(StartStopLock());
    // Set before the socket is closed, so the receiver finds the flag already raised when it
    // wakes.
    g_link.stop.store(true);
    const win::SOCKET s = g_link.socket.load();
    // The goodbye has to go out while the socket is open and the peer port still set, as
    // SendToPeer needs both.
    if (s != win::INVALID_SOCKET && g_link.peerPort.load() != 0) SendToPeer("ERR|", 4);
    // Closing the socket wakes the receiver's blocked receive; it sees the flag and ends.
    win::SOCKET held = s;
    if (s != win::INVALID_SOCKET && g_link.socket.compare_exchange_strong(held, win::INVALID_SOCKET)) {
        win::shutdown(s, win::SD_BOTH);
        win::closesocket(s);
    }
    if (const win::HANDLE thread = g_link.thread.exchange(nullptr)) {
        // Waits without limit, so this must not be called from the receiver thread. After it
        // nothing else writes the link fields or fills the lists.
        win::WaitForSingleObject(thread, win::INFINITE);
        win::CloseHandle(thread);
    }
    {
        EAutoLock lock(ListLock());
        delete[] g_link.positions;
        delete[] g_link.orders;
        delete[] g_link.subscriptions;
        g_link.positions = nullptr;
        g_link.orders = nullptr;
        g_link.subscriptions = nullptr;
        g_link.positionCount = g_link.positionCapacity = 0;
        g_link.orderCount = g_link.orderCapacity = 0;
        g_link.subscriptionCount = 0;
    }
    // Cleared after the wait, because the receiver could otherwise set these fields again on its
    // way out.
    g_link.bound.store(false);
    g_link.ownId.store(0);
    g_link.peerId.store(0);
    g_link.peerPort.store(0);
    g_link.lastReceive = 0;
    return true;
}

void LocalLinkSendCode(const char* code, const char* altCode, uint8_t flag1, uint8_t flag2, double price) {
    if (g_link.peerPort.load() == 0) return;
    // The tag fills bytes 0 to 3, the code 16 to 47, the second code 48 to 55, the flags 56 and
    // 57, and the price 58 to 65. Bytes not written stay zero.
    uint8_t packet[66] = {};
    std::memcpy(packet, "COD|", 4);
    if (code) GbkCopyTruncated(reinterpret_cast<char*>(packet + 16), 32, code);
    if (altCode) GbkCopyTruncated(reinterpret_cast<char*>(packet + 48), 8, altCode);
    packet[56] = flag1;
    packet[57] = flag2;
    std::memcpy(packet + 58, &price, sizeof price);
    SendToPeer(packet, sizeof packet);
}

std::string LocalLinkAltCode(uint16_t marketId, const char* name) {
    // For these two markets a six-character name loses its third character, so "AB1234" gives
    // "AB234". Anything else gives an empty string, which CodeMatches ignores.
    if ((marketId != 2200 && marketId != 2201) || !name || std::strlen(name) != 6) return std::string();
    return std::string(name, 2) + std::string(name + 3, 3);
}

// Returns the 188 bytes sent, or 0 when there is no peer, the market or its names are not loaded,
// the contract has no code, or the send fails.
int LocalLinkSendQuote(const STKPTR& stk, const REALDATA& real) {
    if (g_link.peerPort.load() == 0) return 0;
    if (stk.marketIndex >= GetMarketCount() || !g_Markets[stk.marketIndex]) return 0;
    const TMarketData& m = *g_Markets[stk.marketIndex];
    if (!m.extNames) return 0;
    const EXTNAME* ext = m.GetExtName(stk.contractIndex);
    if (!ext || ext->code[0] == '\0') return 0;
    uint8_t q[188] = {};
    std::memcpy(q, "QTE|", 4);
    q[4] = 1;
    q[5] = 3;
    // Copies at most one byte less than the source field, and the zeroed packet supplies the
    // terminator.
    std::memcpy(q + 8, ext->code, strnlen(ext->code, sizeof ext->code - 1));
    auto put = [&](size_t offset, uint32_t v) { std::memcpy(q + offset, &v, 4); };
    put(44, uint32_t(real.prevClose));
    put(48, uint32_t(real.prevSettlement));
    put(52, uint32_t(real.openPrice));
    put(56, uint32_t(real.highPrice));
    put(60, uint32_t(real.lowPrice));
    put(64, uint32_t(real.lastPrice));
    put(68, uint32_t(real.limitUp));
    put(72, uint32_t(real.limitDown));
    put(76, uint32_t(real.settlementPrice));
    put(80, uint32_t(real.settlementPrice));
    // Volume and amount as whole numbers, low 32 bits (a value out of range counts as 0).
    auto whole = [](double v) -> uint32_t {
        // The 0.1 lifts values just below a whole number before the fraction is cut: 99.95 becomes
        // 100.05 and then 100.
        const double x = v + 0.1;
        // Converting a double outside the 64-bit range is undefined, so it is tested first.
        // Written as a negation, the test also catches NaN, which fails both comparisons.
        if (!(x > -9.2e18 && x < 9.2e18)) return 0;
        return uint32_t(uint64_t(int64_t(x)));
    };
    put(84, whole(real.volume));
    put(88, real.openInterest);
    put(92, real.prevOpenInterest);
    const double amount = double(whole(real.amount));
    std::memcpy(q + 96, &amount, 8);
    // Each level takes 8 bytes, price then volume. Bids run from 104 to 143 and asks from 144 to
    // 183, so the fifth bid has its price at 136 and its volume at 140.
    for (int i = 0; i < 5; ++i) {
        put(104 + 8 * size_t(i), uint32_t(real.bid[i].price));
        put(108 + 8 * size_t(i), real.bid[i].volume);
        put(144 + 8 * size_t(i), uint32_t(real.ask[i].price));
        put(148 + 8 * size_t(i), real.ask[i].volume);
    }
    put(184, uint32_t(-4096));
    return SendToPeer(q, sizeof q) ? int(sizeof q) : 0;
}

// No capacity is passed, so the destination must have room for kLocalLinkMaxSubscriptions records.
// A null destination asks for the count alone, which may change before the next call.
void LocalLinkGetSsbList(LocalSubscriptionRecord* destination, int* count) {
    EAutoLock lock(ListLock());
    const int n = g_link.subscriptions ? g_link.subscriptionCount : 0;
    if (destination && n > 0)
        std::memcpy(static_cast<void*>(destination), g_link.subscriptions, sizeof(LocalSubscriptionRecord) * size_t(n));
    if (count) *count = n;
}

namespace {
bool CodeMatches(const char* held, const char* code, const char* altCode) {
    if (code && GbkCompareNoCase(held, code) == 0) return true;
    // An empty second code is skipped, or it would match records whose own code is empty.
    return altCode && altCode[0] && GbkCompareNoCase(held, altCode) == 0;
}
}  // namespace

int LocalLinkGetPosAndOrders(const char* code, const char* altCode, LocalPositionRecord* positions,
                             int positionCapacity, std::vector<LocalOrderRecord>* orders, size_t orderCapacity) {
    // One lock covers both loops, so positions and orders come from the same moment.
    EAutoLock lock(ListLock());
    int copied = 0;
    for (int i = 0; positions && i < g_link.positionCount && copied < positionCapacity; ++i)
        if (CodeMatches(g_link.positions[i].code, code, altCode)) positions[copied++] = g_link.positions[i];
    // Matches are appended, and orderCapacity limits the vector's total size, including what it
    // held on entry.
    for (int i = 0; orders && i < g_link.orderCount && orders->size() < orderCapacity; ++i)
        if (CodeMatches(g_link.orders[i].code, code, altCode)) orders->push_back(g_link.orders[i]);
    return copied;
}

LocalLinkStatus GetLocalLinkStatus() {
    LocalLinkStatus st{};
    // Stays true after a failed bind, since the thread handle is kept until StopLocalLink; the
    // open field is false then.
    st.running = g_link.thread.load() != nullptr;
    st.open = g_link.socket.load() != win::INVALID_SOCKET;
    st.listening = g_link.bound.load() && st.open;
    st.peerPort = g_link.peerPort.load();
    st.peerId = g_link.peerId.load();
    st.foreignDropped = g_link.foreignDropped.load();
    st.handled = g_link.handled.load();
    // The link fields above are read one by one and may belong to slightly different moments,
    // while the list counts below are consistent with each other.
    EAutoLock lock(ListLock());
    st.positionCount = g_link.positionCount;
    st.positionCapacity = g_link.positionCapacity;
    st.orderCount = g_link.orderCount;
    st.subscriptionCount = g_link.subscriptionCount;
    return st;
}
