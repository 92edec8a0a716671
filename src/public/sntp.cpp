/*
 * Converts between calendar time and NTP timestamps, asks a server for the time over UDP, and sets
 * the system clock and time zone. A query stamps its request from the local UTC clock, waits for
 * the socket, stamps the arrival from the same clock, and computes an offset only once the reply
 * has passed its checks. The query just reports that offset; the clock changes solely through
 * SetClockFromNtpTime. A CNtpSocket must go through Create, then Connect, before it can send or
 * receive.
 */
#include "public/sntp.h"

#include <cmath>
#include <cstring>

#include "win/errors.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/winsock.h"

namespace {

constexpr int64_t kJdn1900 = 2415021;

// Counts years from March, so January and February belong to the year before and a leap day falls
// last. For 1 January 1900, y is 1899 and m is 306; the sum is 2415021, giving day 0.
int64_t DaysSince1900(int year, int month, int day) {
    int64_t y = year, m;
    if (month > 2) {
        m = (153 * month - 457) / 5;
    } else {
        y = year - 1;
        m = (153 * month + 1379) / 5;
    }
    int64_t jdn = m + (y / 100 * 146097) / 4 + (y % 100) * 1461 / 4 + day + 1721119;
    return jdn - kJdn1900;
}

// Inverse of DaysSince1900 in integer steps whose truncation matters, so their order must stay.
// Day 0 gives n = 67, i = 99 and j = 11, hence 1 January 1900.
void DateFromDays(int64_t days, int* year, int* month, int* day) {
    // Gregorian date of the Julian day number (Fliegel and Van Flandern).
    int64_t l = days + kJdn1900 + 68569;
    int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    int64_t j = 80 * l / 2447;
    *day = static_cast<int>(l - 2447 * j / 80);
    // This is 1 for January and February, which moves them into the following calendar year.
    l = j / 11;
    *month = static_cast<int>(j + 2 - 12 * l);
    *year = static_cast<int>(100 * (n - 49) + i + l);
}

uint64_t ReadBe64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void WriteBe64(unsigned char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

}  // namespace

// Expects ms below 1000; 1000 would give 2^32, which the cast turns into 0. Adding 500 rounds to
// the nearest unit.
uint32_t NtpMsToFraction(unsigned ms) {
    return static_cast<uint32_t>((static_cast<uint64_t>(ms) * 4294967296ull + 500) / 1000);
}

// Rounding can return 1000, as for 0xFFFFFFFF, so callers must carry into the seconds.
unsigned NtpFractionToMs(uint32_t fraction) {
    return static_cast<unsigned>(static_cast<double>(fraction) * 1000.0 / 4294967296.0 + 0.5);
}

NtpTime NtpTimeFromSystemTime(const win::SYSTEMTIME& st) {
    int64_t days = DaysSince1900(st.wYear, st.wMonth, st.wDay);
    uint64_t seconds = static_cast<uint64_t>(((days * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond);
    // The shift keeps only the low 32 bits of the seconds, so a timestamp spans 2^32 seconds from
    // 1900.
    return (seconds << 32) | NtpMsToFraction(st.wMilliseconds);
}

win::SYSTEMTIME NtpTimeToSystemTime(NtpTime t) {
    uint64_t seconds = t >> 32;
    unsigned ms = NtpFractionToMs(static_cast<uint32_t>(t));
    // The carry must come before the split into days: 23:59:59.9999 becomes midnight of the next
    // day.
    if (ms >= 1000) {  // a fraction that rounds up to the next second
        ms -= 1000;
        ++seconds;
    }
    int64_t days = static_cast<int64_t>(seconds / 86400);
    uint64_t rest = seconds % 86400;
    win::SYSTEMTIME st{};
    int y, m, d;
    DateFromDays(days, &y, &m, &d);
    st.wYear = static_cast<win::WORD>(y);
    st.wMonth = static_cast<win::WORD>(m);
    st.wDay = static_cast<win::WORD>(d);
    // A Julian day number divisible by 7 is a Monday; adding 1 makes Sunday 0, as SYSTEMTIME
    // counts. Day 0 gives 1, a Monday.
    st.wDayOfWeek = static_cast<win::WORD>((days + kJdn1900 + 1) % 7);
    st.wHour = static_cast<win::WORD>(rest / 3600);
    st.wMinute = static_cast<win::WORD>(rest / 60 % 60);
    st.wSecond = static_cast<win::WORD>(rest % 60);
    st.wMilliseconds = static_cast<win::WORD>(ms);
    return st;
}

NtpTime NtpTimeNow() {
    win::SYSTEMTIME st{};
    win::GetSystemTime(&st);
    return NtpTimeFromSystemTime(st);
}

double NtpTimeDiff(NtpTime a, NtpTime b) {
    // Unsigned subtraction wraps and the cast restores the sign, so the result holds even across a
    // wrap while the times lie within 2^31 seconds of each other.
    const int64_t d = static_cast<int64_t>(a - b);
    return static_cast<double>(d) / 4294967296.0;
}

// Works on the magnitude and applies the sign last: -1.5 subtracts one whole second plus
// 2147483647 units. The magnitude must stay below 2^32 seconds to fit the upper half.
NtpTime NtpTimeAddSeconds(NtpTime time, double seconds) {
    const double magnitude = std::fabs(seconds);
    const double whole = std::floor(magnitude);
    const uint64_t amount = (static_cast<uint64_t>(whole) << 32) +
                            static_cast<uint64_t>((magnitude - whole) * 4294967295.0);
    return seconds < 0 ? time - amount : time + amount;
}

bool SetClockFromNtpTime(NtpTime time) {
    win::SYSTEMTIME st = NtpTimeToSystemTime(time);
    return win::SetSystemTime(&st) != 0;
}

// Enables the time zone privilege for the duration of the call. Failing to get it does not end the
// function; SetTimeZoneInformation then decides the result.
bool SetChinaTimeZone() {
    win::HANDLE token = nullptr;
    win::TOKEN_PRIVILEGES tp{};
    bool haveToken = win::OpenProcessToken(win::GetCurrentProcess(),
                                           win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token) != 0;
    if (haveToken) {
        tp.PrivilegeCount = 1;
        win::LookupPrivilegeValueA(nullptr, win::SE_TIME_ZONE_NAME, &tp.Privileges[0].Luid);
        tp.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
        win::AdjustTokenPrivileges(token, 0, &tp, sizeof(tp), nullptr, nullptr);
    }
    // Each return below goes through this, so the privilege is switched off again and the token
    // closed on failure as well as success.
    auto done = [&](bool result) {
        if (haveToken) {
            tp.Privileges[0].Attributes = 0;
            win::AdjustTokenPrivileges(token, 0, &tp, sizeof(tp), nullptr, nullptr);
            win::CloseHandle(token);
        }
        return result;
    };

#pragma pack(push, 1)
    // Mirrors the binary TZI value: three 4-byte biases and two 16-byte dates, 44 bytes.
    // TIME_ZONE_INFORMATION orders its members differently, hence the copy by field further down.
    struct RegTzi {
        int32_t bias;
        int32_t standardBias;
        int32_t daylightBias;
        win::SYSTEMTIME standardDate;
        win::SYSTEMTIME daylightDate;
    };
#pragma pack(pop)
    static_assert(sizeof(RegTzi) == 44);

    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE,
                           "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\China Standard Time",
                           0, win::KEY_READ, &key) != 0)
        return done(false);
    RegTzi tzi{};
    win::DWORD size = sizeof(tzi);
    win::DWORD type = 0;
    win::LSTATUS rc = win::RegQueryValueExA(key, "TZI", nullptr, &type, reinterpret_cast<win::BYTE*>(&tzi), &size);
    win::RegCloseKey(key);
    if (rc != 0 || size > sizeof(tzi)) return done(false);

    win::TIME_ZONE_INFORMATION info{};
    info.Bias = tzi.bias;
    info.StandardDate = tzi.standardDate;
    info.DaylightDate = tzi.daylightDate;
    info.DaylightBias = tzi.daylightBias;
    info.StandardBias = 0;
    const char* name = "China Standard Time";
    // The names hold 32 characters; stopping at 31 keeps the terminating zero from the
    // initialisation.
    for (int i = 0; name[i] && i < 31; ++i) {
        info.StandardName[i] = static_cast<win::WCHAR>(name[i]);
        info.DaylightName[i] = static_cast<win::WCHAR>(name[i]);
    }
    if (!win::SetTimeZoneInformation(&info)) return done(false);
    return done(true);
}

// ---- socket ------------------------------------------------------------------------------------

bool CNtpSocket::Create() {
    // Releases an earlier socket, so calling Create again does not leak a handle.
    Close();
    handle = win::socket(win::AF_INET, win::SOCK_DGRAM, 0);
    return handle != win::INVALID_SOCKET;
}

bool CNtpSocket::Connect(const char* host, uint16_t port) {
    if (handle == win::INVALID_SOCKET || !host || !*host) {
        win::WSASetLastError(win::WSAEINVAL);
        return false;
    }
    win::sockaddr_in addr{};
    addr.sin_family = win::AF_INET;
    addr.sin_port = win::htons(port);
    win::u_long ip = win::inet_addr(host);
    // Anything that is not a dotted address is looked up as a name, and the first IPv4 address
    // found is used, already in network byte order.
    if (ip == win::INADDR_NONE) {
        win::hostent* he = win::gethostbyname(host);
        if (!he || !he->h_addr_list || !he->h_addr_list[0]) return false;
        std::memcpy(&ip, he->h_addr_list[0], 4);
    }
    addr.sin_addr.s_addr = static_cast<uint32_t>(ip);
    // Connecting a UDP socket sends nothing: it fixes the peer, so datagrams from other addresses
    // are not delivered. Success does not show that the server is there.
    return win::connect(handle, reinterpret_cast<const win::sockaddr*>(&addr), sizeof(addr)) != win::SOCKET_ERROR;
}

bool CNtpSocket::Send(const void* data, int length) {
    return win::send(handle, static_cast<const char*>(data), length, 0) != win::SOCKET_ERROR;
}

int CNtpSocket::Receive(void* buffer, int size) {
    return win::recv(handle, static_cast<char*>(buffer), size, 0);
}

bool CNtpSocket::IsReadable(bool* readable, unsigned timeoutMs) {
    // The wait is measured on the system tick count and done in short slices, so the time-out
    // follows the program's clock rather than the socket layer's own timer.
    constexpr unsigned kSliceMs = 20;
    const win::DWORD start = win::GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const win::DWORD elapsed = win::GetTickCount() - start;
        const unsigned left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        // A 50 ms limit waits 20, 20 and about 10 ms, then polls once more with no wait. A limit
        // of 0 is a single poll.
        const unsigned slice = left < kSliceMs ? left : kSliceMs;
        // select() overwrites the set, so it is rebuilt for each slice.
        win::fd_set set;
        win::FD_ZERO(&set);
        win::FD_SET(handle, &set);
        win::timeval tv{};
        tv.tv_sec = 0;
        tv.tv_usec = static_cast<decltype(tv.tv_usec)>(slice * 1000);
        int r = win::select(0, &set, nullptr, nullptr, &tv);
        if (r == win::SOCKET_ERROR) return false;
        if (r > 0 && win::FD_ISSET(handle, &set)) {
            *readable = true;
            return true;
        }
        if (left == 0) {
            *readable = false;
            return true;
        }
    }
}

void CNtpSocket::Close() {
    if (handle == win::INVALID_SOCKET) return;
    win::closesocket(handle);
    // Marks the handle as closed, so the destructor does nothing after an explicit Close.
    handle = win::INVALID_SOCKET;
}

// ---- query -------------------------------------------------------------------------------------

bool NtpReplyAcceptable(const unsigned char* reply, int n, NtpTime sentTransmit) {
    if (!reply || n < kNtpPacketSize) return false;
    // The first byte packs leap in 2 bits, version in 3 and mode in 3: 28 reads as leap 0, version
    // 3, mode 4.
    const int leap = reply[0] >> 6;
    const int version = (reply[0] >> 3) & 7;
    const int mode = reply[0] & 7;
    const int stratum = reply[1];
    if (mode != 4 || (version != 3 && version != 4) || leap == 3) return false;
    if (stratum < 1 || stratum > 15) return false;
    if (ReadBe64(reply + 40) == 0) return false;
    // The echoed stamp ties the reply to this request; a late answer to an earlier one carries
    // another value.
    return ReadBe64(reply + 24) == sentTransmit;
}

bool SntpClient::GetServerTime(const char* host, NtpResponse* out, uint16_t port) {
    CNtpSocket sock;
    if (!sock.Create()) return false;
    if (!sock.Connect(host, port)) return false;

    unsigned char request[kNtpPacketSize] = {};
    // 27 is 3 << 3 for the version plus 3 for client mode.
    request[0] = 27;  // no warning, version 3, client
    const NtpTime sent = NtpTimeNow();
    WriteBe64(request + 40, sent);
    if (!sock.Send(request, sizeof(request))) return false;

    bool readable = false;
    if (!sock.IsReadable(&readable, timeoutMs) || !readable) {
        win::WSASetLastError(win::WSAETIMEDOUT);
        return false;
    }
    // Taken before the receive and the checks, so their duration does not enter the offset.
    const NtpTime destination = NtpTimeNow();
    unsigned char reply[kNtpReplyBufferSize] = {};
    int n = sock.Receive(reply, sizeof(reply));
    if (n <= 0) {
        // An empty datagram is no socket error, so an error code is set here for the caller.
        if (n == 0) win::WSASetLastError(win::WSAECONNRESET);
        return false;
    }
    if (!NtpReplyAcceptable(reply, n, sent)) {
        win::WSASetLastError(win::WSAETIMEDOUT);
        return false;
    }
    if (out) {
        out->leapIndicator = reply[0] >> 6;
        out->stratum = reply[1];
        out->originateTime = ReadBe64(reply + 24);
        out->receiveTime = ReadBe64(reply + 32);
        out->transmitTime = ReadBe64(reply + 40);
        out->destinationTime = destination;
        // Averaging both directions cancels equal network delays. With T1 = 100, T2 = 105.1, T3 =
        // 105.2 and T4 = 100.3, (5.1 + 4.9) / 2 says the local clock is 5 seconds slow.
        out->clockOffset = (NtpTimeDiff(out->receiveTime, out->originateTime) +
                            NtpTimeDiff(out->transmitTime, out->destinationTime)) / 2;
    }
    sock.Close();
    return true;
}
