/*
 * Chooses the login protocol from a server's status, with the record form handing its two
 * extracted values to the plain form, or reads the stored setting.
 */
#include "network/protocol.h"

#include <cstring>

#include "public/configure.h"

int ProtocolFromServerStatus(int statusCallResult, int32_t capacity, int32_t load) {
    return statusCallResult == 0 && capacity == -1 && load == -1 ? kLoginProtocolClear : kLoginProtocolDigest;
}

int ProtocolFromServerStatusRecord(int statusCallResult, const void* record) {
    if (!record) return kLoginProtocolDigest;
    int32_t capacity = 0, load = 0;
    // Copying bytes needs no alignment, but the record must span at least 1036 bytes (1032 + 4).
    std::memcpy(&capacity, static_cast<const uint8_t*>(record) + kServerStatusCapacityOffset, 4);
    std::memcpy(&load, static_cast<const uint8_t*>(record) + kServerStatusLoadOffset, 4);
    return ProtocolFromServerStatus(statusCallResult, capacity, load);
}

int ConfiguredLoginProtocol() {
    // Not narrowed to 1 or 2 here; LoginProtocolOf turns a 7 into 2.
    return ConfigureMgr::GetInstance()->GetInt(13, "Server", "Protocol", kLoginProtocolDigest);
}
