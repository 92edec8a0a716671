// GetExtendedTcpTable: this process's connections and listeners with their owner, the size
// asked for first, the classes and the order.
#include <gtest/gtest.h>

#include <vector>

#include "plat/test_net.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace {

std::vector<win::MIB_TCPROW_OWNER_PID> TcpRows(win::ULONG tableClass, bool order = false) {
    win::DWORD size = 0;
    EXPECT_EQ(win::GetExtendedTcpTable(nullptr, &size, order, win::AF_INET, tableClass, 0), win::ERROR_INSUFFICIENT_BUFFER);
    // The host's table is everyone's: on a crowded machine it may grow past the room given for
    // new rows between the two calls, when the call asks again for the size it needs now.
    std::vector<uint8_t> buffer;
    win::DWORD r = win::ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 50 && r == win::ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.assign(size + 64 * sizeof(win::MIB_TCPROW_OWNER_PID), 0);  // room for new ones meanwhile
        const win::DWORD given = static_cast<win::DWORD>(buffer.size());
        size = given;
        r = win::GetExtendedTcpTable(buffer.data(), &size, order, win::AF_INET, tableClass, 0);
        if (r == win::ERROR_INSUFFICIENT_BUFFER) EXPECT_GT(size, given);  // the size it needs now
    }
    EXPECT_EQ(r, win::NO_ERROR);
    const auto* t = reinterpret_cast<const win::MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    return std::vector<win::MIB_TCPROW_OWNER_PID>(t->table, t->table + t->dwNumEntries);
}

uint16_t RowPort(win::DWORD p) { return win::ntohs(static_cast<win::u_short>(p)); }

TEST(TcpTable, OwnConnectionsAndListenersWithTheirOwner) {
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::LoopbackListener listener;
    plat::test::TcpPair pair = plat::test::makeTcpPair();
    const uint16_t clientPort = plat::test::localPort(pair.client);
    const uint16_t serverPort = plat::test::localPort(pair.server);
    const win::DWORD self = win::GetCurrentProcessId();
    const win::DWORD loopback = win::inet_addr("127.0.0.1");
    int found = 0;
    for (const auto& r : TcpRows(win::TCP_TABLE_OWNER_PID_CONNECTIONS)) {
        EXPECT_NE(r.dwState, win::MIB_TCP_STATE_LISTEN);
        if (RowPort(r.dwLocalPort) == clientPort && RowPort(r.dwRemotePort) == serverPort && r.dwLocalAddr == loopback) {
            ++found;
            EXPECT_EQ(r.dwState, win::MIB_TCP_STATE_ESTAB);
            EXPECT_EQ(r.dwRemoteAddr, loopback);
            EXPECT_EQ(r.dwOwningPid, self);
        }
    }
    EXPECT_EQ(found, 1);
    bool listed = false;
    for (const auto& r : TcpRows(win::TCP_TABLE_OWNER_PID_LISTENER))
        if (RowPort(r.dwLocalPort) == listener.port()) {
            listed = true;
            EXPECT_EQ(r.dwState, win::MIB_TCP_STATE_LISTEN);
            EXPECT_EQ(r.dwRemotePort, 0u);
            EXPECT_EQ(r.dwOwningPid, self);
        }
    EXPECT_TRUE(listed);
    // All of them, ordered by local address and port.
    const auto all = TcpRows(win::TCP_TABLE_OWNER_PID_ALL, true);
    for (size_t i = 1; i < all.size(); ++i) {
        const uint32_t a = win::ntohl(all[i - 1].dwLocalAddr), b = win::ntohl(all[i].dwLocalAddr);
        EXPECT_TRUE(a < b || (a == b && RowPort(all[i - 1].dwLocalPort) <= RowPort(all[i].dwLocalPort))) << i;
    }
    win::DWORD size = 0;
    EXPECT_EQ(win::GetExtendedTcpTable(nullptr, &size, win::FALSE, 23, win::TCP_TABLE_OWNER_PID_ALL, 0), win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(win::GetExtendedTcpTable(nullptr, &size, win::FALSE, win::AF_INET, 1, 0), win::ERROR_NOT_SUPPORTED);
}

}  // namespace
