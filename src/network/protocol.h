// Which login protocol the quote server gets: 1 sends the password in clear (request kind 15,
// wire code 3), 2 sends its MD5 digest (kind 16, wire code 4). One rule for every caller that
// decides it, from the server manager's status of the chosen server.
#pragma once
#include <cstdint>

constexpr int kLoginProtocolClear = 1;
constexpr int kLoginProtocolDigest = 2;

// Byte offsets of the two status values in the server manager's status record.
constexpr int kServerStatusCapacityOffset = 1028;
constexpr int kServerStatusLoadOffset = 1032;

// Protocol 1 only when the status call succeeded (0) and both values are -1; otherwise 2.
int ProtocolFromServerStatus(int statusCallResult, int32_t capacity, int32_t load);
// The same from the status record itself (null record: protocol 2).
int ProtocolFromServerStatusRecord(int statusCallResult, const void* record);

// Server.ini [Server] Protocol as stored (default 2).
int ConfiguredLoginProtocol();
// The protocol a stored value selects: 1 for 1, 2 for anything else.
inline int LoginProtocolOf(int configured) {
    return configured == kLoginProtocolClear ? kLoginProtocolClear : kLoginProtocolDigest;
}
