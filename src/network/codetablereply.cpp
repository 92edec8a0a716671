/*
 * Gathers the parts of a contract-table reply in a per-market file and turns that file into the
 * market's contracts in memory once the last range is in. Each part is appended to codetemp
 * straight away, so what carries over between calls is the file, not any variable. Parts must come
 * in table order, because a record's place in the file becomes its contract index. After the last
 * part of a reply, the head's range decides between asking for more and rebuilding.
 */
#include "network/codetablereply.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "network/replydata.h"
#include "network/requestqueue.h"
#include "network/sysfiles.h"
#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "win/fileapi.h"
#include "win/user.h"

namespace {

constexpr size_t kIdsSize = sizeof(IDS);
// codetemp and nametbl hold raw IDS images, so a change in the struct's size would shift every
// record in files already on disk.
static_assert(sizeof(IDS) == 55);

// Ends a fixed-width text field at its first NUL (byte width - 1 at the latest), cuts the
// blanks before it and zeroes what follows.
void TrimField(char* field, size_t width) {
    // With width 6, "AB", two blanks, a NUL and "x" give n = 4, then 2 after the blanks, and 4
    // bytes are zeroed. A field of blanks ends up empty.
    field[width - 1] = '\0';
    size_t n = strnlen(field, width);
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memset(field + n, 0, width - n);
}

void MakeFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) MakeDirs(path.substr(0, slash).c_str());
}

// Appends the part's records to codetemp behind the last whole record it holds.
void AppendRecords(const std::string& path, uint8_t marketIndex, const uint8_t* records, size_t count) {
    MakeFolderOf(path);
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                     nullptr, win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return;
    const win::DWORD size = win::GetFileSize(h, nullptr);
    // A torn tail is cut off so the next record starts on a boundary: 120 bytes become 110, two
    // records. A size that cannot be read counts as 0 and empties the file.
    const win::DWORD whole = size == win::INVALID_FILE_SIZE ? 0 : size / kIdsSize * kIdsSize;
    win::SetFilePointer(h, static_cast<win::LONG>(whole), nullptr, win::FILE_BEGIN);
    win::SetEndOfFile(h);
    // Zero-filled because a received record is shorter than an IDS; the market index goes right
    // behind its bytes.
    std::vector<uint8_t> out(count * kIdsSize, 0);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&out[i * kIdsSize], records + i * kCodeRecordSize, kCodeRecordSize);
        out[i * kIdsSize + kCodeRecordSize] = marketIndex;
    }
    win::DWORD written = 0;
    if (!out.empty()) win::WriteFile(h, out.data(), static_cast<win::DWORD>(out.size()), &written, nullptr);
    win::CloseHandle(h);
}

// Rebuilds the market's contract table from codetemp, which becomes nametbl.
void RebuildTable(TMarketData& m, const std::string& temp) {
    std::vector<uint8_t> bytes;
    if (!SysReadFile(temp.c_str(), bytes)) bytes.clear();
    // An unreadable file gives no records and so an empty table. Records beyond the capacity are
    // left out of memory but still written to nametbl.
    const size_t records = std::min<size_t>(bytes.size() / kIdsSize, m.capacity);
    ClearMappedCodeCache();  // cached mappings point into the table being replaced
    // Cleared over the full capacity, not just the new count, so no name of the former table
    // survives.
    if (m.extNames) std::memset(static_cast<void*>(m.extNames), 0, sizeof(EXTNAME) * m.capacity);
    m.contractCount = static_cast<uint16_t>(records);
    for (size_t i = 0; i < records; ++i) {
        IDS& ids = m.contracts[i];
        std::memcpy(&ids, &bytes[i * kIdsSize], kIdsSize);
        // These changes touch the memory copy only; nametbl gets the bytes as received. The third
        // record gets contractIndex 2.
        ids.marketIndex = m.marketIndex;
        ids.contractIndex = static_cast<uint16_t>(i);
        TrimField(ids.code, sizeof ids.code);
        TrimField(ids.name, sizeof ids.name);
    }
    m.InvalidateCodeIndex();
    const std::string table = MarketFilePath(m, "nametbl");
    const size_t whole = bytes.size() / kIdsSize * kIdsSize;
    // codetemp is deleted only after nametbl is written, so a failed write does not lose the
    // records.
    if (!table.empty() && plat::AtomicWriteFile(table.c_str(), bytes.data(), whole)) win::DeleteFileA(temp.c_str());
    ApplyShortNames(m);
}

void PostMarketEvent(unsigned market, win::WPARAM event, win::LPARAM lParam = 0) {
    win::PostMessageA(TNormalClnt::MainWindow(), UM_MARKET_EVENT, (win::WPARAM(market) << 16) + event, lParam);
}

}  // namespace

int HandleCodeTableReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    if (length < int(sizeof(NameTableHead))) return kReplyHandled;
    NameTableHead h;
    std::memcpy(&h, body, sizeof h);
    const unsigned market = FindMarketIndex(h.market);
    if (market >= g_MarketCount || !g_Markets[market]) return kReplyHandled;
    TMarketData& m = *g_Markets[market];
    // A short name that cannot be a folder names no file: nothing is stored for it.
    const std::string temp = MarketFilePath(m, "codetemp");
    if (temp.empty()) return kReplyHandled;
    const size_t count = (size_t(length) - sizeof h) / kCodeRecordSize;
    AppendRecords(temp, m.marketIndex, body + sizeof h, count);
    if (head.partIndex + 1 < head.partCount) return kReplyHandled;
    // For first 2000 and count 1000, a total of 3000 completes the table, while 3500 leaves
    // codetemp waiting for the next range.
    if (unsigned{h.first} + h.count >= h.total) {
        RebuildTable(m, temp);
        const bool bonds = m.HasBondCategory() &&
                           ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableBonds", 1) > 0;
        if (bonds)
            PostMarketEvent(market, kMarketEventBonds);
        else if (m.extNames)
            PostMarketEvent(market, kMarketEventExtNames);
        else
            win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, 51u << 16, win::LPARAM(market));
    } else {
        CodeTableRangeRecord::Post(TNormalClnt::MainWindow(), (uintptr_t{market} << 16) + kMarketEventMoreParts,
                                   CodeTableRangeRecord::Make(h));
    }
    return kReplyHandled;
}
