/*
 * Turns quote items into diagnostic text. The central method reads one raw item, appends a trace
 * line when its code matches the traced contract, and, for the test contract, records local time
 * beside the server time carried in the ask-1 fields. Settled items gather in LatencyLog until
 * they are written out as one file, while the others go straight to disk. Both routes share one
 * line format. The command line override is shared between threads and guarded by a mutex.
 */
#include "network/pushlog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "network/pushclient.h"
#include "network/wirebytes.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "win/kernel.h"

std::vector<DataLogUnit> LatencyLog;

namespace {

std::mutex g_pushlogCommandLineLock;
bool g_pushlogCommandLineSet = false;
std::string g_pushlogCommandLine;

// Copied bytewise because the fields of an item lie at odd offsets, where a direct int32_t read
// would be misaligned.
int32_t PushlogI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length it needed, not what it stored, so a longer text is cut at 511
    // characters. An error gives an empty string.
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return n > 0 ? std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof(buffer) - 1))) : std::string();
}

uint32_t LocalStamp(const win::SYSTEMTIME& st) {
    // 09:30:15.250 becomes 93015250. The largest value, 235959999, fits in 32 bits.
    return st.wHour * 10000000u + st.wMinute * 100000u + st.wSecond * 1000u + st.wMilliseconds;
}

void Append(const std::string& path, const std::string& line) {
    const int file = FileOpen(path.c_str(), "ab");
    if (file == kNoFile) return;
    FileSeek(file, 0, 2);
    FileWrite(file, line.data(), 1, line.size());
    FileClose(file);
}

}  // namespace

void ClearLatencyLog() { LatencyLog.clear(); }

namespace {

std::string CsvLine(uint32_t localTime, uint32_t value1, int32_t value2, uint32_t serverHour, uint32_t serverMinute,
                    uint32_t serverSecond, uint32_t serverMs) {
    return Printf("%02u, %02u, %02u, %03u, %04u, %04d, %02u, %02u, %02u, %03u\r\n", localTime / 10000000,
                  localTime % 10000000 / 100000, localTime % 100000 / 1000, localTime % 1000, value1, value2,
                  serverHour, serverMinute, serverSecond, serverMs);
}

}  // namespace

std::string LatencyCsvLine(uint32_t localTime, uint32_t value1, int32_t value2, uint32_t serverTime) {
    return CsvLine(localTime, value1, value2, serverTime / 10000000, serverTime % 10000000 / 100000,
                   serverTime % 100000 / 1000, serverTime % 1000);
}

std::string LatencyCsvPath() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    return Printf(".\\Lt%04u%02u%02u.csv", st.wYear, st.wMonth, st.wDay);
}

std::string QuoteTracePath(const char* code) {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    return Printf(".\\%s-%04u%02u%02u.txt", code, st.wYear, st.wMonth, st.wDay);
}

int WriteLatencyCsv() {
    std::string bytes;
    for (const DataLogUnit& u : LatencyLog) bytes += LatencyCsvLine(u.localTime, u.value1, u.value2, u.serverTime);
    return plat::AtomicWriteFile(LatencyCsvPath().c_str(), bytes) ? 1 : 0;
}

void SetLatencyCommandLine(const char* commandLine) {
    std::lock_guard<std::mutex> lock(g_pushlogCommandLineLock);
    g_pushlogCommandLineSet = commandLine != nullptr;
    g_pushlogCommandLine = commandLine ? commandLine : "";
}

// The override is copied under the lock and searched outside it. An override that is set but empty
// counts as absent: the program's own command line is searched then too.
bool LatencySwitchOn() {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(g_pushlogCommandLineLock);
        if (g_pushlogCommandLineSet) line = g_pushlogCommandLine;
    }
    if (line.empty()) {
        const char* own = win::GetCommandLineA();
        line = own ? own : "";
    }
    return line.find("/latency") != std::string::npos;
}

void TRealDataClnt::QuoteLogs(const uint8_t* item, int depth, bool settled, const IDS& ids, uint16_t marketId) {
    // A settled item has four more bytes ahead of its code, so the code, volume and price levels
    // all move by 4.
    const int shift = settled ? 4 : 0;
    const uint8_t* levels = item + 67 + shift;
    char code[21];
    std::memcpy(code, item + 42 + shift, sizeof(code));
    code[20] = 0;
    (void)ids;
    if (traceOn_) {
        // The item's code as sent: the comparison is exact (case and length).
        if (std::strcmp(code, logCode_) == 0) {
            const uint32_t tick = win::GetTickCount();
            win::SYSTEMTIME st{};
            win::GetLocalTime(&st);
            double volume;
            std::memcpy(&volume, item + 18 + shift, 8);
            Append(QuoteTracePath(logCode_), Printf("<%02u:%02u:%02u:%03u> %i %.0f %u\r\n", st.wHour, st.wMinute,
                                                   st.wSecond, st.wMilliseconds, PushlogI32(item + 14), volume, tick));
        }
    }
    if (static_cast<int16_t>(marketId) != testMarket_ || testCode_[0] == 0) return;
    if (std::strcmp(code, testCode_) != 0) return;
    int& on = latencyOn_[settled ? 1 : 0];
    // A negative entry means the switch has not been looked up. The answer is kept per item kind,
    // so a command line set later does not change it.
    if (on < 0) on = LatencySwitchOn() ? 1 : 0;
    if (!on) return;
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    const uint32_t local = LocalStamp(st);
    const uint32_t bidPrice = static_cast<uint32_t>(PushlogI32(levels));
    const int32_t bidVolume = PushlogI32(levels + 4);
    // A level is 8 bytes, price then volume, and the ask levels follow all the bid levels: with
    // depth 5, ask-1 starts 40 bytes in.
    const uint32_t askPrice = static_cast<uint32_t>(PushlogI32(levels + 8 * depth));
    const uint32_t askVolume = static_cast<uint32_t>(PushlogI32(levels + 8 * depth + 4));
    if (!settled) {
        Append(LatencyCsvPath(),
               CsvLine(local, bidPrice, bidVolume, askPrice / 10000, askPrice % 10000 / 100, askPrice % 100, askVolume));
        return;
    }
    // An ask price of 93015 and a volume of 250 give 93015250, the same form as the local stamp.
    LatencyLog.push_back(DataLogUnit{askPrice * 1000u + askVolume, local, bidPrice, bidVolume});
}
