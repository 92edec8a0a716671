// SNTP client: the 64-bit NTP timestamp with its conversions, a small UDP socket class and
// one query that answers the offset of the local clock.
#pragma once

#include <cstdint>

#include "win/base.h"

// Seconds since 1 January 1900 00:00 UTC in the upper 32 bits, the fraction of a second in
// units of 2^-32 in the lower 32 bits.
using NtpTime = uint64_t;

constexpr int kNtpPacketSize = 48;
constexpr int kNtpReplyBufferSize = 68;
constexpr int kNtpTimeoutMs = 5000;
constexpr uint16_t kNtpPort = 123;

struct NtpResponse {
    int leapIndicator = 0;
    int stratum = 0;
    NtpTime originateTime = 0;    // T1: our request's transmit time, echoed
    NtpTime receiveTime = 0;      // T2: arrival at the server
    NtpTime transmitTime = 0;     // T3: departure from the server
    NtpTime destinationTime = 0;  // T4: our clock when the reply became readable
    double clockOffset = 0;       // seconds to add to the local clock
};

// Millisecond count <-> fraction of a second (500 ms <-> 2^31).
uint32_t NtpMsToFraction(unsigned ms);
unsigned NtpFractionToMs(uint32_t fraction);
NtpTime NtpTimeFromSystemTime(const win::SYSTEMTIME& st);
win::SYSTEMTIME NtpTimeToSystemTime(NtpTime t);

// The computer's UTC clock as an NTP timestamp.
NtpTime NtpTimeNow();
// a - b in seconds (negative when a is earlier).
double NtpTimeDiff(NtpTime a, NtpTime b);
// time moved by a signed number of seconds.
NtpTime NtpTimeAddSeconds(NtpTime time, double seconds);
// Sets the system clock (UTC); false when the system refuses.
bool SetClockFromNtpTime(NtpTime time);
// Sets the time zone to China Standard Time from the registry's zone record.
bool SetChinaTimeZone();

// A connected UDP socket.
class CNtpSocket {
public:
    CNtpSocket() = default;
    ~CNtpSocket() { Close(); }
    CNtpSocket(const CNtpSocket&) = delete;
    CNtpSocket& operator=(const CNtpSocket&) = delete;

    bool Create();
    // host: dotted address, else a name resolved once.
    bool Connect(const char* host, uint16_t port);
    bool Send(const void* data, int length);
    int Receive(void* buffer, int size);
    // false when select() fails; otherwise readable tells whether data waits.
    bool IsReadable(bool* readable, unsigned timeoutMs);
    void Close();

    win::SOCKET handle = win::INVALID_SOCKET;
};

class SntpClient {
public:
    // True with out filled from an accepted reply; false with the thread's last error set
    // (the socket error, or WSAETIMEDOUT when no reply came in time or the reply was not a
    // sound server answer to our request).
    bool GetServerTime(const char* host, NtpResponse* out, uint16_t port = kNtpPort);

    unsigned timeoutMs = kNtpTimeoutMs;
};

// Checks of a reply (n bytes) to the request whose transmit time was sent: at least 48 bytes,
// mode 4 (server), version 3 or 4, leap indicator not 3 (unsynchronised), stratum 1 to 15, a
// non-zero transmit time and the originate time equal to what we sent.
bool NtpReplyAcceptable(const unsigned char* reply, int n, NtpTime sentTransmit);
