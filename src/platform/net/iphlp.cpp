// GetExtendedTcpTable over the host's table of IPv4 TCP sockets (/proc/net/tcp): each row's
// addresses, ports and state; the owner is this process when the socket is one of its own
// descriptors (/proc/self/fd), else 0.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "win/iphlpapi.h"
#include "win/kernel.h"

namespace win {

namespace {

// The inodes of this process's sockets.
std::set<unsigned long> TcpTableOwnInodes() {
    // If the directory cannot be opened the set stays empty, and every row then gets owner 0.
    std::set<unsigned long> inodes;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return inodes;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char link[64];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator, so one byte is held back for it. A longer target, such as a
        // file path, is cut, which is harmless because only the short "socket:[" form is wanted.
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = 0;
        // A target of "socket:[12345]" yields inode 12345; strtoul stops at the bracket.
        if (std::strncmp(link, "socket:[", 8) == 0) inodes.insert(std::strtoul(link + 8, nullptr, 10));
    }
    ::closedir(d);
    return inodes;
}

// The host's state numbers (include/net/tcp_states.h) as MIB_TCP_STATE values.
DWORD TcpTableState(unsigned st) {
    // Closed (0x07) and any state not listed fall to the default.
    switch (st) {
        case 0x01: return MIB_TCP_STATE_ESTAB;
        case 0x02: return MIB_TCP_STATE_SYN_SENT;
        case 0x03: return MIB_TCP_STATE_SYN_RCVD;
        case 0x04: return MIB_TCP_STATE_FIN_WAIT1;
        case 0x05: return MIB_TCP_STATE_FIN_WAIT2;
        case 0x06: return MIB_TCP_STATE_TIME_WAIT;
        case 0x08: return MIB_TCP_STATE_CLOSE_WAIT;
        case 0x09: return MIB_TCP_STATE_LAST_ACK;
        case 0x0A: return MIB_TCP_STATE_LISTEN;
        case 0x0B: return MIB_TCP_STATE_CLOSING;
        default: return MIB_TCP_STATE_CLOSED;
    }
}

// Swaps the two bytes of a 16-bit port into network order: port 80, 0x0050, becomes 0x5000.
DWORD TcpTableNetPort(unsigned port) { return static_cast<DWORD>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF)); }

}  // namespace

DWORD GetExtendedTcpTable(void* pTcpTable, DWORD* pdwSize, BOOL bOrder, ULONG ulAf, ULONG TableClass, ULONG) {
    // 2 is AF_INET; the IPv6 table is not offered.
    if (!pdwSize || ulAf != 2) return ERROR_INVALID_PARAMETER;
    if (TableClass != TCP_TABLE_OWNER_PID_LISTENER && TableClass != TCP_TABLE_OWNER_PID_CONNECTIONS &&
        TableClass != TCP_TABLE_OWNER_PID_ALL)
        return ERROR_NOT_SUPPORTED;
    // Gathered once before the rows are read, so each row costs a lookup instead of a walk over
    // the descriptors.
    const std::set<unsigned long> own = TcpTableOwnInodes();
    const DWORD self = GetCurrentProcessId();
    std::vector<MIB_TCPROW_OWNER_PID> rows;
    // If the file cannot be opened the loop does not run, and the caller gets a table of zero
    // entries, not an error.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        // "sl: local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The queue and timer pairs are joined by colons without spaces, so each reads as one word
        // and inode is the tenth field. Lines that do not fit are skipped.
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
        const size_t lc = local.find(':'), rc = remote.find(':');
        if (lc == std::string::npos || rc == std::string::npos) continue;
        MIB_TCPROW_OWNER_PID r{};
        r.dwState = TcpTableState(static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16)));
        const bool listening = r.dwState == MIB_TCP_STATE_LISTEN;
        if ((TableClass == TCP_TABLE_OWNER_PID_LISTENER && !listening) ||
            (TableClass == TCP_TABLE_OWNER_PID_CONNECTIONS && listening))
            continue;
        // The kernel prints the address as the 32-bit value it holds in network order.
        r.dwLocalAddr = static_cast<DWORD>(std::strtoul(local.substr(0, lc).c_str(), nullptr, 16));
        // Unlike the address, the port is printed in host order and needs the swap:
        // "0100007F:0050" gives address 0x0100007F and port 0x5000.
        r.dwLocalPort = TcpTableNetPort(static_cast<unsigned>(std::strtoul(local.c_str() + lc + 1, nullptr, 16)));
        r.dwRemoteAddr = static_cast<DWORD>(std::strtoul(remote.substr(0, rc).c_str(), nullptr, 16));
        // A listener has no peer, so its remote port is fixed at 0.
        r.dwRemotePort = listening ? 0 : TcpTableNetPort(static_cast<unsigned>(std::strtoul(remote.c_str() + rc + 1, nullptr, 16)));
        // Inode 0 means no socket file is attached, as in TIME_WAIT, so it is not looked up.
        r.dwOwningPid = inode != 0 && own.count(inode) ? self : 0;
        rows.push_back(r);
    }
    if (bOrder) {
        auto key = [](const MIB_TCPROW_OWNER_PID& r) {
            auto host = [](DWORD a) { return ((a & 0xFF) << 24) | ((a & 0xFF00) << 8) | ((a >> 8) & 0xFF00) | (a >> 24); };
            auto port = [](DWORD p) { return ((p & 0xFF) << 8) | ((p >> 8) & 0xFF); };
            return std::make_tuple(host(r.dwLocalAddr), port(r.dwLocalPort), host(r.dwRemoteAddr), port(r.dwRemotePort));
        };
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    }
    // Leaves room for at least one row, so an empty table needs 4 + 24 = 28 bytes and three rows
    // need 4 + 72 = 76.
    const DWORD need = static_cast<DWORD>(sizeof(DWORD) + std::max<size_t>(rows.size(), 1) * sizeof(MIB_TCPROW_OWNER_PID));
    // Callers usually pass null first to learn the size. The table is read afresh on each call and
    // may have grown, so a second call can fail here too.
    if (!pTcpTable || *pdwSize < need) {
        *pdwSize = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* table = static_cast<MIB_TCPTABLE_OWNER_PID*>(pTcpTable);
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    if (!rows.empty()) std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_TCPROW_OWNER_PID));
    return NO_ERROR;
}

}  // namespace win
