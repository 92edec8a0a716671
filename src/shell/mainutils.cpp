/*
 * Receives one text line over a loopback socket and supplies small text helpers and comparison
 * functions for the trade lists. The listener accepts the line only from a socket of its own
 * process and reports solely through the record it is given: port, line, then done or error. The
 * comparison functions have the signature qsort expects and return a negative, zero or positive
 * number. CompareTrades relies on ParseHourMinute and ShiftFirstDigit to put the night session
 * before the day.
 */
#include "shell/mainutils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

#include "public/utildata.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"
#include "win/text.h"
#include "win/winsock.h"

namespace {

// True when the connection from 127.0.0.1:peerPort to our listenPort is one of this process's
// own sockets: the account library that sends the line runs inside the terminal.
bool LocalLineFromOwnProcess(uint16_t peerPort, uint16_t listenPort) {
    std::vector<uint8_t> buffer(64 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        win::DWORD size = static_cast<win::DWORD>(buffer.size());
        const win::DWORD r = win::GetExtendedTcpTable(buffer.data(), &size, win::FALSE, win::AF_INET,
                                                      win::TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        // The call has put the needed size into size. The extra 4096 bytes allow for connections
        // added before the next attempt; after four attempts the answer is no.
        if (r == win::ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + 4096);
            continue;
        }
        if (r != win::NO_ERROR) return false;
        const auto* table = reinterpret_cast<const win::MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        const win::DWORD self = win::GetCurrentProcessId();
        for (win::DWORD i = 0; i < table->dwNumEntries; ++i) {
            const win::MIB_TCPROW_OWNER_PID& row = table->table[i];
            // Looks for the sender's end of the connection. With sender port 51000 and listener
            // port 800, its row has local 51000 and remote 800; the accepted end has them the
            // other way round and does not match. The table holds ports in network byte order,
            // hence ntohs.
            if (win::ntohs(static_cast<win::u_short>(row.dwLocalPort)) == peerPort &&
                win::ntohs(static_cast<win::u_short>(row.dwRemotePort)) == listenPort &&
                row.dwLocalAddr == win::inet_addr("127.0.0.1"))
                return row.dwOwningPid == self;
        }
        return false;
    }
    return false;
}

}  // namespace

// The return value is always 0; the outcome is in the record. Error 1 is Winsock startup, 2 the
// socket, 3 no port to bind, 4 listen, 5 accept, 6 a line that ended without a newline. The call
// blocks until the line arrives or a step fails.
unsigned LocalLineListenerProc(LocalLineRecord* r) {
    win::WSADATA wsa{};
    if (win::WSAStartup(0x0202, &wsa) != 0) {
        r->error = 1;
        return 0;
    }
    win::SOCKET listener = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
    if (listener == win::INVALID_SOCKET) {
        r->error = 2;
        win::WSACleanup();
        return 0;
    }
    // Closes the listener only, so an accepted peer has to be closed before fail is called.
    auto fail = [&](int code) {
        win::closesocket(listener);
        r->error = code;
        win::WSACleanup();
        return 0u;
    };
    win::sockaddr_in at{};
    at.sin_family = win::AF_INET;
    at.sin_addr.s_addr = win::inet_addr("127.0.0.1");
    // Takes the first port from 800 upwards that can be bound. An int can reach 65536 and end the
    // loop, where a 16-bit counter would wrap to 0.
    int port = 800;
    for (; port <= 65535; ++port) {
        at.sin_port = win::htons(static_cast<win::u_short>(port));
        if (win::bind(listener, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) == 0) break;
    }
    if (port > 65535) return fail(3);
    if (win::listen(listener, 5) != 0) return fail(4);
    // Stored only after listen has succeeded, so the port named in the record already takes
    // connections.
    r->port = port;
    // Only a connection of this process's own may give the line (the account library runs
    // inside the terminal); any other is closed unread, and the listener waits on.
    win::SOCKET peer = win::INVALID_SOCKET;
    for (;;) {
        win::sockaddr_in from{};
        int fromLength = sizeof from;
        peer = win::accept(listener, reinterpret_cast<win::sockaddr*>(&from), &fromLength);
        if (peer == win::INVALID_SOCKET) return fail(5);
        if (LocalLineFromOwnProcess(win::ntohs(from.sin_port), static_cast<uint16_t>(port))) break;
        win::closesocket(peer);
    }
    // At most 126 bytes: the terminating NUL always stays inside the line field.
    constexpr int kRoom = static_cast<int>(sizeof r->line) - 1;
    int got = 0;
    // TCP may deliver the line in pieces, so the bytes are gathered until the last one received is
    // a newline, which stays in the text.
    while (got < kRoom) {
        const int n = win::recv(peer, r->line + got, kRoom - got, 0);
        if (n <= 0) break;
        got += n;
        if (r->line[got - 1] == '\n') {
            r->line[got] = 0;
            win::closesocket(peer);
            win::closesocket(listener);
            // Set after the text is terminated and both sockets are closed, so done stands for a
            // complete line.
            r->done = 1;
            win::WSACleanup();
            return 0;
        }
    }
    // Reached when the peer closed, an error occurred or the field filled up before a newline; the
    // partial text is kept, terminated, beside error 6.
    r->line[got] = 0;
    win::closesocket(peer);
    return fail(6);
}

// Skips to the first digit, reads the hours, then takes any one character as separator: "21:05:30"
// gives 21 * 60 + 5 = 1265. "9" gives 540, and a text without digits gives 0.
int ParseHourMinute(const char* text) {
    const char* p = text;
    while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    const long hours = std::atol(p);
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    const long minutes = *p ? std::atol(p + 1) : 0;
    return static_cast<int>(hours * 60 + minutes);
}

// The addition wraps at 256, so 253 subtracts 3: '2' becomes '/', the character just before '0'. A
// text without a digit stays unchanged.
void ShiftFirstDigit(char* text, uint8_t amount) {
    for (char* p = text; *p; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            *p = static_cast<char>(static_cast<uint8_t>(*p) + amount);
            return;
        }
}

// The result lies in one static buffer that the next call overwrites, so copy it to keep it. It
// holds at most 31 characters; only spaces are dropped, not tabs.
const char* RemoveBlanks(const char* text) {
    static char buffer[32];
    int n = 0;
    for (const char* p = text; *p && n < 31; ++p)
        if (*p != ' ') buffer[n++] = *p;
    buffer[n] = 0;
    return buffer;
}

namespace {

template <class T>
int Sign(T a, T b) {
    // Compares instead of subtracting, since a difference could overflow or, for unsigned values,
    // wrap to a large positive number.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareBytes(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned characters
}

}  // namespace

// Orders by market, then category, then contract, so contracts of one category within a market end
// up side by side.
int CompareContractInfos(const void* a, const void* b) {
    const TradeHandle& x = static_cast<const CContractInfo*>(a)->Handle;
    const TradeHandle& y = static_cast<const CContractInfo*>(b)->Handle;
    if (x.market != y.market) return Sign(x.market, y.market);
    if (x.category != y.category) return Sign(x.category, y.category);
    return Sign(x.contract, y.contract);
}

int CompareExecOrders(const void* a, const void* b) {
    return Sign(static_cast<const CZorqExecOrderField*>(a)->OrderNumber,
                static_cast<const CZorqExecOrderField*>(b)->OrderNumber);
}

int CompareTrades(const void* a, const void* b) {
    const auto* x = static_cast<const Trade_Lite*>(a);
    const auto* y = static_cast<const Trade_Lite*>(b);
    // One byte longer than the field and zeroed, so a field filled to its last character still
    // ends in a NUL.
    char tx[sizeof x->TradeTime + 1] = {};
    char ty[sizeof y->TradeTime + 1] = {};
    std::memcpy(tx, x->TradeTime, sizeof x->TradeTime);
    std::memcpy(ty, y->TradeTime, sizeof y->TradeTime);
    if (NightResortTrade) {
        // Makes evening trades sort first: 21:05 becomes "/1:05", before 00:30 and 09:00, which
        // stay as they are. The minute is parsed before the shift, which would spoil the hour.
        if (ParseHourMinute(tx) >= NightBeginMinute) ShiftFirstDigit(tx, 253);
        if (ParseHourMinute(ty) >= NightBeginMinute) ShiftFirstDigit(ty, 253);
    }
    const int c = CompareBytes(tx, ty);
    if (c != 0) return c;
    char ix[sizeof x->TradeID + 1] = {};
    char iy[sizeof y->TradeID + 1] = {};
    std::memcpy(ix, x->TradeID, sizeof x->TradeID);
    std::memcpy(iy, y->TradeID, sizeof y->TradeID);
    // Equal times are decided by the number in the ID, so 9 comes before 10, which a text
    // comparison would reverse.
    return Sign(std::atol(ix), std::atol(iy));
}

int ComparePositions(const void* a, const void* b) {
    const auto* x = static_cast<const InvestorPosition_Lite*>(a);
    const auto* y = static_cast<const InvestorPosition_Lite*>(b);
    char cx[sizeof x->InstrumentID + 1] = {};
    char cy[sizeof y->InstrumentID + 1] = {};
    std::memcpy(cx, x->InstrumentID, sizeof x->InstrumentID);
    std::memcpy(cy, y->InstrumentID, sizeof y->InstrumentID);
    // Letter case is ignored in the instrument; within one instrument the direction's character
    // code decides, then the hedge flag's.
    if (const int c = strcasecmp(cx, cy)) return c;
    if (x->PosiDirection != y->PosiDirection) return x->PosiDirection - y->PosiDirection;
    return x->HedgeFlag - y->HedgeFlag;
}

int CompareOrders(const void* a, const void* b) {
    const auto* x = static_cast<const CZorqOrderField*>(a);
    const auto* y = static_cast<const CZorqOrderField*>(b);
    char rx[sizeof x->OrderRef + 1] = {};
    char ry[sizeof y->OrderRef + 1] = {};
    std::memcpy(rx, x->OrderRef, sizeof x->OrderRef);
    std::memcpy(ry, y->OrderRef, sizeof y->OrderRef);
    // References are compared as numbers, so their padding or length does not affect the order.
    return Sign(std::atol(rx), std::atol(ry));
}
