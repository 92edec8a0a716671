// IP Helper names of the platform layer: the table of the IPv4 TCP connections with the
// process that owns each (GetExtendedTcpTable). Only the IPv4 table of connections and of
// listeners with their owners is served; a connection whose owner is not this process has
// owner 0 (the layer knows only its own process's sockets).
#pragma once

#include <cstdint>

#include "win/base.h"
#include "win/errors.h"

namespace win {

constexpr ULONG TCP_TABLE_OWNER_PID_LISTENER = 3;
constexpr ULONG TCP_TABLE_OWNER_PID_CONNECTIONS = 4;
constexpr ULONG TCP_TABLE_OWNER_PID_ALL = 5;

// dwState: MIB_TCP_STATE values.
constexpr DWORD MIB_TCP_STATE_CLOSED = 1;
constexpr DWORD MIB_TCP_STATE_LISTEN = 2;
constexpr DWORD MIB_TCP_STATE_SYN_SENT = 3;
constexpr DWORD MIB_TCP_STATE_SYN_RCVD = 4;
constexpr DWORD MIB_TCP_STATE_ESTAB = 5;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT1 = 6;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT2 = 7;
constexpr DWORD MIB_TCP_STATE_CLOSE_WAIT = 8;
constexpr DWORD MIB_TCP_STATE_CLOSING = 9;
constexpr DWORD MIB_TCP_STATE_LAST_ACK = 10;
constexpr DWORD MIB_TCP_STATE_TIME_WAIT = 11;

// Addresses in network order; a port in network order in the low 16 bits.
struct MIB_TCPROW_OWNER_PID {
    DWORD dwState;
    DWORD dwLocalAddr;
    DWORD dwLocalPort;
    DWORD dwRemoteAddr;
    DWORD dwRemotePort;
    DWORD dwOwningPid;
};
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24);
struct MIB_TCPTABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_TCPROW_OWNER_PID table[1];
};

// Fills pTcpTable (of *pdwSize bytes) for ulAf AF_INET (2) and one of the classes above;
// ERROR_INSUFFICIENT_BUFFER with the size needed in *pdwSize when it does not fit, NO_ERROR
// when it did. bOrder sorts the rows by local address and port, then remote ones.
DWORD GetExtendedTcpTable(void* pTcpTable, DWORD* pdwSize, BOOL bOrder, ULONG ulAf, ULONG TableClass,
                          ULONG Reserved);

}  // namespace win
