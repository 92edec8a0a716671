/*
 * Handles the data replies of the quote/info link: each handler decodes a body by fixed byte
 * offsets, stores the records in a local file or in the market tables, and usually tells the main
 * window by a posted message. A reply may come in several parts. Some handlers append each part to
 * the file as it arrives, while others gather parts in static state and replace the file after the
 * last one. That static state has no lock, so the handlers must run on one thread. Malformed or
 * unknown input is mostly dropped with kReplyHandled, which keeps the link open.
 */
#include "network/replydata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/dataio.h"
#include "marketdata/datafiles.h"
#include "network/barmerge.h"
#include "network/codetablereply.h"
#include "network/normalclnt.h"
#include "network/markettables.h"
#include "network/reply.h"
#include "network/request.h"
#include "network/sync.h"
#include "network/sysfiles.h"
#include "plat/atomic_file.h"
#include "network/requestqueue.h"
#include "public/filehelpers.h"
#include "public/utildata.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// The history head is a class byte, a 2-byte market id, a 21-byte code and the 4-byte number asked
// for.
constexpr int kHistoryHeadSize = 28;
constexpr int kWeightDataOffset = 27;

// A code field of the reply, always terminated.
std::string CodeField(const uint8_t* body, size_t offset, size_t width) {
    const char* p = reinterpret_cast<const char*>(body + offset);
    return std::string(p, strnlen(p, width));
}

// Resolves the 2-byte market id at the offset. The index is written only on success, so callers
// test the returned pointer first.
TMarketData* MarketOfId(const uint8_t* body, size_t offset, unsigned* index) {
    uint16_t id;
    std::memcpy(&id, body + offset, sizeof id);
    const unsigned m = FindMarketIndex(id);
    if (m >= g_MarketCount || !g_Markets[m]) return nullptr;
    *index = m;
    return g_Markets[m];
}

// The comparison is >= so that a head with a part count of 0 also counts as last.
bool IsLastPart(const InfoHead& head) { return head.partIndex + 1 >= head.partCount; }

void ReplydataMakeFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) MakeDirs(path.substr(0, slash).c_str());
}

void PostInfoData(uint32_t wParam, win::LPARAM lParam) {
    win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, wParam, lParam);
}

// Opens without truncating and with the position at 0, so callers must seek before they append.
// Others may read the file meanwhile but not write it.
win::HANDLE OpenForWriting(const std::string& path) {
    ReplydataMakeFolderOf(path);
    return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                            win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReplydataWriteAll(win::HANDLE h, const void* data, size_t bytes) {
    win::DWORD written = 0;
    // A short write counts as a failure, even when the system call itself succeeds.
    return win::WriteFile(h, data, static_cast<win::DWORD>(bytes), &written, nullptr) && written == bytes;
}

uint32_t Word(const uint8_t* p, int i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

// The 44-byte trend record of the wire as the 56-byte record of the trend file.
void ConvertTrendRecord(const uint8_t* w, uint8_t trendKind, uint8_t* out) {
    std::memset(out, 0, 56);
    double d;
    std::memcpy(&d, w + 8, 8);
    auto put = [&](int offset, uint32_t v) { std::memcpy(out + offset, &v, 4); };
    put(0, Word(w, 0));
    std::memcpy(out + 4, &d, 8);
    put(16, Word(w, 4));
    put(20, Word(w, 5));
    if (trendKind == 2) {
        put(24, Word(w, 7));
        put(28, Word(w, 8));
        put(32, Word(w, 9));
        put(44, Word(w, 6));  // low half at 44, high half at 46
        put(48, Word(w, 1));
    } else {
        put(12, Word(w, 1));
        put(24, Word(w, 6));
        put(28, Word(w, 7));
        put(32, Word(w, 8));
        float w9;
        std::memcpy(&w9, w + 36, 4);
        // The double at wire offset 8 is split in two: with 1000 there and 600 in word 9, the file
        // gets 400 at 36 and 600 at 40.
        const float rest = static_cast<float>(d - w9);
        std::memcpy(out + 36, &rest, 4);
        put(40, Word(w, 9));
        put(52, Word(w, 10));
    }
}

// Raises the contract's real-time trend fields (46: time, 50: value) to a later value.
void RaiseRealTrend(REALDATA* real, uint32_t time, double value) {
    if (!real) return;
    auto* bytes = reinterpret_cast<uint8_t*>(real);
    double held;
    std::memcpy(&held, bytes + 50, 8);
    // A smaller or equal value changes neither field, so an old reply arriving late cannot turn
    // the display back. Time and value are written together and stay a pair.
    if (held < value) {
        std::memcpy(bytes + 46, &time, 4);
        std::memcpy(bytes + 50, &value, 8);
    }
}

SortPaneNotifier g_paneNotifier = nullptr;
FastChangeRedraw g_fastChangeRedraw = nullptr;

std::string TempFolder() {
    char buffer[260] = {};
    // When the buffer is too small the call returns the size it needs, which the test below
    // rejects. The path it returns ends in a backslash, so callers append a file name directly.
    const win::DWORD n = win::GetTempPathA(sizeof buffer, buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Reads a whole file; false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    const win::DWORD size = win::GetFileSize(h, nullptr);
    bool ok = size != win::INVALID_FILE_SIZE;
    if (ok) {
        out.resize(size);
        win::DWORD got = 0;
        // An empty file is a success with no read at all. After a failure the buffer may already
        // have been resized, so its content must not be used.
        ok = size == 0 || (win::ReadFile(h, out.data(), size, &got, nullptr) && got == size);
    }
    win::CloseHandle(h);
    return ok;
}

// Moves the collected result to a new <n>.tmp of the temporary folder (created exclusively,
// so that no existing file is reused); its number, or -1.
int PublishSortFile(const std::string& temp, const std::string& collected) {
    static bool seeded = false;
    if (!seeded) {
        std::srand(win::GetTickCount());
        seeded = true;
    }
    std::vector<uint8_t> data;
    if (!ReadWhole(collected, data)) return -1;
    // CREATE_NEW fails on a name that exists, and the loop then draws another number from 0 to
    // 32767. It gives up after 1000 tries.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int n = std::rand() % 32768;
        const std::string path = temp + std::to_string(n) + ".tmp";
        win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_NEW,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == win::INVALID_HANDLE_VALUE) continue;
        const bool ok = data.empty() || ReplydataWriteAll(h, data.data(), data.size());
        win::CloseHandle(h);
        // The collected file goes as soon as a target has been created, even when the copy failed.
        // A half-written target is deleted too, so that no number is returned for it.
        win::DeleteFileA(collected.c_str());
        if (!ok) {
            win::DeleteFileA(path.c_str());
            return -1;
        }
        return n;
    }
    return -1;
}

}  // namespace

void SetSortPaneNotifier(SortPaneNotifier notifier) { g_paneNotifier = notifier; }
void SetFastChangeRedraw(FastChangeRedraw redraw) { g_fastChangeRedraw = redraw; }

// Collects the parts in sortdata.tmp and delivers them after the last one. Mode 1 applies the
// records to the market tables here; modes 0 and 2 hand over the number of a temporary file, which
// the receiver then reads.
int HandleSortReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    const std::string temp = TempFolder();
    if (temp.empty()) return kReplyHandled;
    const std::string collected = temp + "sortdata.tmp";
    // The first part truncates what an earlier reply left, and later parts keep the file and
    // append to it.
    win::HANDLE h = win::CreateFileA(collected.c_str(), win::GENERIC_WRITE, 0, nullptr,
                                     head.partIndex == 0 ? win::CREATE_ALWAYS : win::OPEN_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != win::INVALID_HANDLE_VALUE) {
        win::SetFilePointer(h, 0, nullptr, win::FILE_END);
        // Byte 0 of the body is not part of the records, so a one-byte part adds nothing.
        if (length > 1) ReplydataWriteAll(h, body + 1, size_t(length - 1));
        win::CloseHandle(h);
    }
    if (!IsLastPart(head)) return kReplyHandled;
    const void* target = nullptr;
    uint32_t tag = 0;
    // The request is looked up only when the data is complete. A negative mode means nobody waits;
    // the collected file then stays until the next first part overwrites it.
    const int mode = FindPendingSortRequest(&target, &tag);
    if (mode < 0) return kReplyHandled;
    if (mode == 1) {
        std::vector<uint8_t> data;
        if (ReadWhole(collected, data)) {
            // Whole 12-byte records only: market id, contract index, a, b.
            for (size_t o = 0; o + 12 <= data.size(); o += 12) {
                uint16_t id, contract;
                int32_t a, b;
                std::memcpy(&id, &data[o], 2);
                std::memcpy(&contract, &data[o + 2], 2);
                std::memcpy(&a, &data[o + 4], 4);
                std::memcpy(&b, &data[o + 8], 4);
                const unsigned m = FindMarketIndex(id);
                // The ids come from the wire, so both are checked against the tables before they
                // are used as indexes.
                if (m >= g_MarketCount || !g_Markets[m] || contract >= g_Markets[m]->contractCount) continue;
                REALDATA* real = g_Markets[m]->GetReal(contract);
                if (!real) continue;
                // The change in percent: a 1050 against b 1000 gives 5. A zero b gives 0 instead
                // of a division by zero, and the subtraction is done in double so that it cannot
                // overflow an int.
                const float change = b == 0 ? 0.0f : static_cast<float>((double(a) - b) * 100 / b);
                std::memcpy(reinterpret_cast<uint8_t*>(real) + 74, &change, 4);
            }
        }
        win::DeleteFileA(collected.c_str());
        if (g_fastChangeRedraw) g_fastChangeRedraw(target);
        return kReplyHandled;
    }
    const int n = PublishSortFile(temp, collected);
    if (n < 0) return kReplyHandled;
    auto* window = static_cast<win::HWND>(const_cast<void*>(target));
    // The window may have been closed while the reply was on its way. In that case the result
    // falls through to the branch that deletes the file.
    if (mode == 2 && win::IsWindow(window)) {
        win::PostMessageA(window, UM_SORT_RESULT, win::WPARAM(n), win::LPARAM(tag));
    } else if (mode == 0 && g_paneNotifier) {
        g_paneNotifier(target, n, tag);
    } else {
        // Nobody takes the result: do not leave it in the temporary folder.
        win::DeleteFileA((temp + std::to_string(n) + ".tmp").c_str());
    }
    return kReplyHandled;
}

namespace {

// A keyed record file a reply is being merged into (main thread, one reply of a code at a
// time): the file is read and indexed at the reply's first part, every part is merged in
// memory, and the file is replaced once, atomically, when the last part is in.
struct KeyedMerge {
    const char* path;
    size_t recordSize;
    bool open = false;
    uint64_t link = 0;  // the link whose reply it is
    // Held from the first part to the last, then released. Until then the file on disk keeps its
    // old content.
    std::unique_ptr<KeyedRecordFile> file;
};
KeyedMerge g_bondsInfoMerge{kBondsInfoPath, kBondInfoRecordSize};
KeyedMerge g_bondValuesMerge{kBondValuePath, kBondValueRecordSize};

void MergeKeyedRecords(KeyedMerge& merge, const TNormalClnt& client, const InfoHead& head, const uint8_t* records,
                       size_t bytes) {
    // A first part, or a part of another link, starts again from the file: what a reply cut
    // short had merged is dropped with it. A later part without its first still merges.
    if (head.partIndex == 0 || !merge.open || merge.link != client.LinkSerial()) {
        merge.file = std::make_unique<KeyedRecordFile>(merge.recordSize);
        std::vector<uint8_t> old;
        // A file that cannot be read, or is refused at the size limit, leaves the merge starting
        // empty.
        if (SysReadFile(merge.path, old, kMaxKeyedRecords * merge.recordSize)) merge.file->Load(old);
        merge.open = true;
        merge.link = client.LinkSerial();
    }
    // Bytes at the end of a part that do not fill a record are dropped and not joined to the next
    // part.
    for (size_t o = 0; o + merge.recordSize <= bytes; o += merge.recordSize) merge.file->Put(records + o);
    if (!IsLastPart(head)) return;
    plat::AtomicWriteFile(merge.path, merge.file->bytes().data(), merge.file->bytes().size());
    merge.file.reset();
    merge.open = false;
}

}  // namespace

// The body has a 12-byte head, with the kind at 0 and the record count at 8, followed by the
// message records.
int HandleServerMessagesReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    if (length < 12) return kReplyHandled;
    uint16_t kind;
    uint32_t count;
    std::memcpy(&kind, body, 2);
    std::memcpy(&count, body + 8, 4);
    // The count is checked by division first, so that the product in the second test cannot
    // overflow. The length must then match exactly, and a reply with trailing bytes is dropped as
    // a whole.
    if (count == 0 || count > (uint32_t(length) - 12) / kServerMessageSize ||
        size_t(length) != 12 + size_t(count) * kServerMessageSize)
        return kReplyHandled;
    const uint8_t* records = body + 12;
    bool written = false;
    if (kind == 1) {
        written = plat::AtomicWriteFile(kSystemMessageFile, records, size_t(count) * kServerMessageSize);
    } else if (kind == 2 || kind == 3) {
        std::vector<uint8_t> old;
        uint32_t last = 0;
        bool haveLast = false;
        if (SysReadFile(kRealTimeMessageFile, old) && old.size() >= kServerMessageSize &&
            old.size() % kServerMessageSize == 0) {
            // The last record held gives the highest number known. A missing file, or one whose
            // size is not a whole number of records, leaves haveLast false, and the new records
            // are then all taken.
            std::memcpy(&last, old.data() + old.size() - kServerMessageSize, 4);
            haveLast = true;
        }
        uint32_t first = 0;
        // Skips messages already held and relies on rising numbers. With 7 as the last held, the
        // records 6, 7, 8, 9 give first = 2, and 8 and 9 are written. If nothing is newer, the
        // file is not touched and no message is posted.
        while (haveLast && first < count) {
            uint32_t number;
            std::memcpy(&number, records + size_t(first) * kServerMessageSize, 4);
            if (number > last) break;
            ++first;
        }
        if (first < count)
            written = plat::AtomicWriteFile(kRealTimeMessageFile, records + size_t(first) * kServerMessageSize,
                                      size_t(count - first) * kServerMessageSize);
    }
    // The high half of wParam is the reply code and the low half the message kind: kind 2 gives
    // 7864322.
    if (written && IsLastPart(head)) win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, (120u << 16) | kind, 0);
    return kReplyHandled;
}

int HandleBondsInfoReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    if (size_t(length) >= kBondInfoHeadSize)
        MergeKeyedRecords(g_bondsInfoMerge, client, head, body + kBondInfoHeadSize, size_t(length) - kBondInfoHeadSize);
    // Posted after the last part whether or not that part was long enough to carry records.
    if (IsLastPart(head)) win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, 121u << 16, 0);
    return kReplyHandled;
}

int HandleBondValuesReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    if (size_t(length) < kBondValueHeadSize) return kReplyHandled;
    // Merged before the market is looked up, so the records are kept even when the market id is
    // unknown; only the message to the window is then left out.
    MergeKeyedRecords(g_bondValuesMerge, client, head, body + kBondValueHeadSize, size_t(length) - kBondValueHeadSize);
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 1, &market);
    if (!m || !IsLastPart(head)) return kReplyHandled;
    // Market type 1 has its own event, with the market in the high half and 2 in the low: market 3
    // gives 196610. Other types are announced as a code table change (51) with the market in
    // lParam.
    if (m->marketInfo.marketType == 1)
        win::PostMessageA(TNormalClnt::MainWindow(), UM_MARKET_EVENT, (win::WPARAM(market) << 16) + 2, 0);
    else
        win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, 51u << 16, win::LPARAM(market));
    return kReplyHandled;
}

// A record is 42 bytes, a 21-byte code followed by the name. Names go into the table part by part,
// and the file is written once at the end.
int HandleExtNamesReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    constexpr int kHead = 6;
    constexpr int kRecord = 42;
    if (length < 2) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m || !m->extNames) return kReplyHandled;
    for (int o = kHead; o + kRecord <= length; o += kRecord) {
        const std::string code = CodeField(body, size_t(o), 21);
        // The index found is used only when the code stored there is the same, so a name cannot
        // land on a different contract.
        const int c = m->FindContractIndex(code.c_str());
        if (c < 0 || c >= m->contractCount || std::strcmp(m->contracts[c].code, code.c_str()) != 0) continue;
        std::memcpy(m->extNames[c].code, body + o + 21, sizeof m->extNames[c].code);
        m->extNames[c].code[sizeof m->extNames[c].code - 1] = '\0';
    }
    if (!IsLastPart(head)) return kReplyHandled;
    const std::string path = MarketFilePath(*m, "nametble");
    if (!path.empty()) {
        ReplydataMakeFolderOf(path);
        // The whole table is saved, including contracts this reply did not mention. The message
        // below is posted even when no path could be built.
        plat::AtomicWriteFile(path.c_str(), m->extNames, size_t(m->contractCount) * sizeof(EXTNAME));
    }
    win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, 51u << 16, win::LPARAM(market));
    return kReplyHandled;
}

namespace {
// The market information being collected (one reply at a time, main thread).
struct MarketInfoState {
    MarketInfoCollector collector;
    bool collecting = false;
    // The one part number accepted next. A gap, a repeat or a part from another link ends the
    // collecting.
    int nextPart = 0;
    uint64_t link = 0;  // the link whose reply it is
};
MarketInfoState g_marketInfo;
}  // namespace

int HandleMarketInfoReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    MarketInfoState& s = g_marketInfo;
    // Part 0 restarts with a fresh collector, whatever state the previous reply left. If parts 0
    // and 2 of 3 arrive, part 2 stops the collecting and nothing is written.
    if (head.partIndex == 0) {
        s.collector = MarketInfoCollector();
        s.collecting = s.collector.Begin(body, size_t(length));
        s.nextPart = 1;
        s.link = client.LinkSerial();
    } else if (s.collecting && head.partIndex == s.nextPart && s.link == client.LinkSerial()) {
        s.collector.Append(body, size_t(length));
        ++s.nextPart;
    } else {
        // A part out of order: what was collected is incomplete, the old file stays.
        s.collecting = false;
    }
    if (!IsLastPart(head) || !s.collecting) return kReplyHandled;
    s.collecting = false;
    unsigned written = 0;
    const std::vector<uint8_t> image = s.collector.BuildImage(&written);
    s.collector = MarketInfoCollector();
    // An image with no entries does not replace the file, and no event is posted for it.
    if (written > 0) {
        plat::AtomicWriteFile(kMarketInfoPath, image.data(), image.size());
        win::PostMessageA(TNormalClnt::MainWindow(), UM_MARKET_EVENT, 4, 0);
    }
    return kReplyHandled;
}

// Market id at 0, code at 2, trend kind at 25. A first part has 24 more head bytes at 26, so its
// records begin at 50; in later parts they begin at 26.
int HandleTrendReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    constexpr int kRecord = 44;
    if (length < 27) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 2, 23);
    const uint8_t trendKind = body[25];
    IDS* ids = FindContractByCode(code.c_str(), market);
    // A contract the market does not hold gets an empty path, so nothing is created on disk for it
    // and no message is posted.
    const std::string path = ids ? ContractFilePath(*m, code.c_str(), "trend", "tr4") : std::string();
    bool wrote = false;
    win::HANDLE h = path.empty() ? win::INVALID_HANDLE_VALUE : OpenForWriting(path);
    if (h != win::INVALID_HANDLE_VALUE) {
        int start = 26;
        bool go = true;
        if (head.partIndex == 0) {
            uint8_t header[kTrendHeaderSize] = {};
            // The header holds the market clock, the trend kind at 24 and the reply's 24 head
            // bytes from 25. It overwrites the old header in place, and the records behind it
            // stay.
            std::memcpy(header, &m->clock, sizeof m->clock);
            header[24] = trendKind;
            if (length <= 50) {
                go = false;
            } else {
                std::memcpy(header + 25, body + 26, 24);
                win::SetFilePointer(h, 0, nullptr, win::FILE_BEGIN);
                go = ReplydataWriteAll(h, header, sizeof header);
                start = 50;
            }
        }
        const int records = go ? (length - start) / kRecord : 0;
        if (records > 0) {
            std::vector<uint8_t> out(size_t(records) * kTrendRecordSize);
            for (int i = 0; i < records; ++i)
                ConvertTrendRecord(body + start + i * kRecord, trendKind, out.data() + size_t(i) * kTrendRecordSize);
            // If at least one record is held (105 bytes is a 49-byte header and one 56-byte
            // record), the first part overwrites the last one and continues from there. Three held
            // records and two new ones make four. Later parts append.
            const win::DWORD size = win::GetFileSize(h, nullptr);
            if (head.partIndex == 0 && size != win::INVALID_FILE_SIZE && size >= 105)
                win::SetFilePointer(h, -kTrendRecordSize, nullptr, win::FILE_END);
            else
                win::SetFilePointer(h, 0, nullptr, win::FILE_END);
            wrote = ReplydataWriteAll(h, out.data(), out.size());
        }
        win::CloseHandle(h);
    }
    // The last part reports even when nothing was written, so that the window still sees the reply
    // end.
    if (ids && (wrote || IsLastPart(head)))
        PostInfoData((10u << 16) | uint32_t(ReplyPercent(head)), StkptrParam(STKPTR(ids)));
    return kReplyHandled;
}

int HandleNt2Reply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    constexpr int kHead = 27;
    if (length < kHead) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 2, 25);
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (!ids) return kReplyHandled;
    const std::string path = ContractFilePath(*m, code.c_str(), "tick", "nt2");
    if (path.empty()) return kReplyHandled;
    // The reply replaces the file, so the old one goes with the first part. The parts then append
    // to the file created below.
    if (head.partIndex == 0) win::DeleteFileA(path.c_str());
    const int records = (length - kHead) / kTickRecordSize;
    if (records > 0) {
        win::HANDLE h = OpenForWriting(path);
        if (h != win::INVALID_HANDLE_VALUE) {
            bool ok = true;
            const win::DWORD size = win::GetFileSize(h, nullptr);
            // An empty file has just been created and needs its header first. This goes by size
            // and not by part number, so a later part that finds no file starts a valid one as
            // well.
            if (size == 0) {
                uint8_t header[kTickHeaderSize] = {};
                std::memcpy(header, &m->clock, sizeof m->clock);
                ok = ReplydataWriteAll(h, header, sizeof header);
            } else {
                win::SetFilePointer(h, 0, nullptr, win::FILE_END);
            }
            ok = ok && ReplydataWriteAll(h, body + kHead, size_t(records) * kTickRecordSize);
            win::CloseHandle(h);
            // A failed write may leave a torn record that would shift those appended later, so the
            // whole file is dropped.
            if (!ok) win::DeleteFileA(path.c_str());
        }
    }
    if (records > 0 || IsLastPart(head)) {
        if (IsLastPart(head) && records > 0) {
            // The newest tick is the last record of the last part, with its time at byte 5 and its
            // value at byte 9.
            const uint8_t* tick = body + kHead + size_t(records - 1) * kTickRecordSize;
            uint32_t time;
            double value;
            std::memcpy(&time, tick + 5, 4);
            std::memcpy(&value, tick + 9, 8);
            RaiseRealTrend(m->GetReal(ids->contractIndex), time, value);
        }
        PostInfoData((11u << 16) | uint32_t(ReplyPercent(head)), StkptrParam(STKPTR(ids)));
    }
    return kReplyHandled;
}

// Unlike the nt2 file, this one is kept and extended. Its record count is compared with the total
// at byte 29 to tell whether more ticks must be asked for.
int HandleTickReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    constexpr int kHead = 33;
    if (length < kHead) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 2, 27);
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (!ids) return kReplyHandled;
    const std::string path = ContractFilePath(*m, code.c_str(), "tick", "tk1");
    if (path.empty()) return kReplyHandled;
    uint32_t total;
    std::memcpy(&total, body + 29, 4);
    const int records = (length - kHead) / kTickRecordSize;
    int64_t held = 0;
    win::HANDLE h = OpenForWriting(path);
    if (h != win::INVALID_HANDLE_VALUE) {
        bool ok = true;
        if (records > 0) {
            const win::DWORD size = win::GetFileSize(h, nullptr);
            if (size == 0) {
                uint8_t header[kTickHeaderSize] = {};
                std::memcpy(header, &m->clock, sizeof m->clock);
                // The total is stored only when the file is created, and later parts leave the
                // header alone.
                std::memcpy(header + 24, &total, 4);
                ok = ReplydataWriteAll(h, header, sizeof header);
            } else {
                win::SetFilePointer(h, 0, nullptr, win::FILE_END);
            }
            ok = ok && ReplydataWriteAll(h, body + kHead, size_t(records) * kTickRecordSize);
        }
        const win::DWORD size = win::GetFileSize(h, nullptr);
        // Counts the records of the whole file, those of earlier replies included. A failed write
        // deletes the file and resets this to 0.
        if (size != win::INVALID_FILE_SIZE && size >= kTickHeaderSize) held = (int64_t{size} - kTickHeaderSize) / kTickRecordSize;
        win::CloseHandle(h);
        if (!ok) {
            win::DeleteFileA(path.c_str());
            held = 0;
        }
    }
    if (records > 0 || IsLastPart(head)) {
        if (IsLastPart(head) && records > 0) {
            const uint8_t* tick = body + kHead + size_t(records - 1) * kTickRecordSize;
            uint32_t time;
            double value;
            std::memcpy(&time, tick + 5, 4);
            std::memcpy(&value, tick + 9, 8);
            RaiseRealTrend(m->GetReal(ids->contractIndex), time, value);
        }
        // The rest is asked for once the whole reply is in: asked after an earlier part, it
        // would come again with the parts still on their way, twice in the file.
        if (IsLastPart(head) && held < int64_t{total}) client.RequestTicks(market, ids->contractIndex, 0);
    }
    int progress = ReplyPercent(head);
    // Progress follows the records held, not the parts: 450 of 1800 is 25. It is capped at 100, a
    // total of 0 counts as complete, and a part without records falls back to the part percentage.
    if (records > 0) progress = total == 0 ? 100 : int(held * 100 / total > 100 ? 100 : held * 100 / total);
    PostInfoData((20u << 16) | uint32_t(progress), StkptrParam(STKPTR(ids)));
    return kReplyHandled;
}

// Market id at 0, code at 2, packed day at 23, kind at 27. A first part has 20 more head bytes at
// 28, so its records begin at 48.
int HandleHistTrendReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    if (length <= 28) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 2, 21);
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (!ids) return kReplyHandled;
    uint32_t dayValue;
    std::memcpy(&dayValue, body + 23, 4);
    PACKED_DATETIME day = PACKED_DATETIME::FromValue(dayValue);
    const uint8_t kind = body[27];
    CDateTime dayTime{};
    dayTime.SetDate(day.year, day.month, day.day);
    const std::string path = HisTrendPath(*m, code.c_str(), dayTime);
    if (path.empty()) return kReplyHandled;
    const bool first = head.partIndex == 0;
    // Checked before the file is opened, because opening would create an empty one.
    if (first && length < 48) return kReplyHandled;
    win::HANDLE h = OpenForWriting(path);
    if (h == win::INVALID_HANDLE_VALUE) return kReplyHandled;
    int start = 28;
    bool ok = true;
    if (first) {
        uint8_t header[kTrendHeaderSize] = {};
        std::memcpy(header, &dayTime, sizeof dayTime);
        header[24] = kind;
        std::memcpy(header + 25, body + 28, 20);
        win::SetFilePointer(h, 0, nullptr, win::FILE_BEGIN);
        // Cutting the file behind the new header discards the day's old records, so the reply
        // rebuilds the file from the start.
        ok = ReplydataWriteAll(h, header, sizeof header) && win::SetEndOfFile(h);
        start = 48;
    } else {
        win::SetFilePointer(h, 0, nullptr, win::FILE_END);
    }
    // Kind 2 records are 28 bytes on the wire and the others 36. Both are widened to one file
    // record size.
    const int recordSize = kind == 2 ? 28 : 36;
    const int records = (length - start) / recordSize;
    std::vector<uint8_t> out(size_t(records > 0 ? records : 0) * kHisTrendRecordSize, 0);
    for (int i = 0; i < records; ++i) {
        const uint8_t* w = body + start + i * recordSize;
        uint8_t* o = out.data() + size_t(i) * kHisTrendRecordSize;
        double value;
        std::memcpy(&value, w + (kind == 2 ? 8 : 12), 8);
        // A record with a zero first word or a value below 1 repeats the converted record before
        // it, which keeps the record count unbroken. The first record of a part has no predecessor
        // in this buffer and is converted as it stands.
        if (i > 0 && (Word(w, 0) == 0 || value < 1)) {
            std::memcpy(o, o - kHisTrendRecordSize, kHisTrendRecordSize);
            continue;
        }
        auto put = [&](int offset, uint32_t v) { std::memcpy(o + offset, &v, 4); };
        put(0, Word(w, 0));
        if (kind == 2) {
            put(12, Word(w, 2));
            put(16, Word(w, 3));
            put(20, Word(w, 4));
            put(24, Word(w, 5));
            put(28, Word(w, 1));
            put(32, Word(w, 6));
        } else {
            // Words 1 to 6 keep their offsets, 4 to 24.
            for (int k = 1; k <= 6; ++k) put(4 * k, Word(w, k));
            double a, b;
            std::memcpy(&a, w + 12, 8);
            std::memcpy(&b, w + 28, 8);
            // The first value less the second: 500 and 300 store 200 at 36, and the second value
            // itself follows at 44.
            const double diff = a - b;
            std::memcpy(o + 36, &diff, 8);
            put(44, Word(w, 7));
            put(48, Word(w, 8));
        }
    }
    if (ok && !out.empty()) ok = ReplydataWriteAll(h, out.data(), out.size());
    win::CloseHandle(h);
    if (IsLastPart(head)) {
        HistTrendNotice notice{STKPTR(ids), day.Value()};
        // Sent and not posted, because the notice lives on this stack: SendMessageA returns after
        // the window has handled it, while a posted pointer would outlive the notice.
        win::SendMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, 31u << 16, reinterpret_cast<win::LPARAM>(&notice));
    }
    return kReplyHandled;
}

int ReplyPercent(const InfoHead& head) {
    if (head.partCount == 0) return 100;
    // Counts the part just received: part 0 of 4 gives 25 and part 3 gives 100.
    return (head.partIndex * 100 + 100) / head.partCount;
}

// Packs the first four bytes of the contract reference into the parameter by value, so the
// receiver holds no pointer that could go stale.
win::LPARAM StkptrParam(const STKPTR& stk) {
    uint32_t v;
    std::memcpy(&v, &stk, sizeof v);
    return static_cast<win::LPARAM>(v);
}

// Merges the bars of one contract and period into its bar file. Progress is reported for a known
// contract even when the part carries no bars.
int HandleHistoryReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    if (length < kHistoryHeadSize) return kReplyHandled;
    const uint8_t periodClass = body[0];
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 1, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 3, 21);
    uint32_t asked;
    std::memcpy(&asked, body + 24, sizeof asked);
    const int bars = (length - kHistoryHeadSize) / int(kWireBarSize);
    // Class 8 goes to the day file, 7 to the 60-minute file, 0 to 3 to the 1-minute file, and
    // anything else to the 5-minute file.
    const int kind = periodClass == 8 ? kBarDay : periodClass == 7 ? kBarMin60 : periodClass < 4 ? kBarMin1 : kBarMin5;
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (bars > 0 && ids) {
        // Only files of a contract the market holds, under a plain code.
        const std::string path = BarFilePath(*m, code.c_str(), kind);
        if (!path.empty()) {
            ReplydataMakeFolderOf(path);
            TNormalClnt::MergeKLineFile(&client, path.c_str(), body + kHistoryHeadSize, periodClass, bars, market);
        }
    }
    if (ids) {
        const STKPTR stk(ids);
        // The low half carries the percentage and the period class in a byte each: 50 percent of
        // class 8 is 12808. The mask keeps a large value from spilling into the reply code above.
        PostInfoData((12u << 16) | uint32_t((ReplyPercent(head) * 256 + periodClass) & 0xFFFF), StkptrParam(stk));
        // When 500 were asked for, a second message follows the last part. Its percent byte is
        // 255, which real progress does not reach, so the window can tell the two apart.
        if (IsLastPart(head) && asked == 500) PostInfoData((12u << 16) | (0xFF00u + periodClass), StkptrParam(stk));
    }
    return kReplyHandled;
}

// Market id at 0, code at 6, and raw file bytes from 27 on, stored without conversion.
int HandleWeightReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    if (length < kWeightDataOffset) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 6, 21);
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (!ids) return kReplyHandled;
    const std::string path = ContractFilePath(*m, code.c_str(), "weight", "wgt");
    if (path.empty()) return kReplyHandled;
    ReplydataMakeFolderOf(path);
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return kReplyHandled;
    const win::DWORD bytes = static_cast<win::DWORD>(length - kWeightDataOffset);
    win::DWORD written = 0;
    win::SetFilePointer(h, 0, nullptr, win::FILE_END);
    const bool ok = bytes == 0 || (win::WriteFile(h, body + kWeightDataOffset, bytes, &written, nullptr) &&
                                   written == bytes);
    // The file is stamped with the server's date and time, to the minute. This must follow the
    // write, which would otherwise set the time again. If the server time does not form a valid
    // date, the conversion fails and the system's own stamp stays.
    if (ok && IsLastPart(head)) {
        win::SYSTEMTIME st{};
        st.wYear = static_cast<win::WORD>(ServerBaseTime.year);
        st.wMonth = static_cast<win::WORD>(ServerBaseTime.month);
        st.wDay = static_cast<win::WORD>(ServerBaseTime.day);
        st.wHour = static_cast<win::WORD>(ServerBaseTime.hour);
        st.wMinute = static_cast<win::WORD>(ServerBaseTime.minute);
        win::FILETIME ft{};
        if (win::SystemTimeToFileTime(&st, &ft)) win::SetFileTime(h, nullptr, nullptr, &ft);
    }
    win::CloseHandle(h);
    if (!ok) {
        // An incomplete append spoils the file, so it is removed and no message is posted.
        win::DeleteFileA(path.c_str());
        return kReplyHandled;
    }
    PostInfoData(18u << 16, StkptrParam(STKPTR(ids)));
    return kReplyHandled;
}

// Must run before the first reply arrives, since a data code without a handler closes the link.
// Calling it again just stores the same handlers.
void RegisterDataReplyHandlers() {
    RegisterReplyHandler(10, HandleTrendReply);
    RegisterReplyHandler(11, HandleNt2Reply);
    RegisterReplyHandler(12, HandleHistoryReply);
    RegisterReplyHandler(20, HandleTickReply);
    RegisterReplyHandler(31, HandleHistTrendReply);
    RegisterReplyHandler(34, HandleExtNamesReply);
    RegisterReplyHandler(51, HandleCodeTableReply);
    RegisterReplyHandler(60, HandleMarketInfoReply);
    RegisterReplyHandler(101, HandleSortReply);
    RegisterReplyHandler(120, HandleServerMessagesReply);
    RegisterReplyHandler(121, HandleBondsInfoReply);
    RegisterReplyHandler(123, HandleBondValuesReply);
    RegisterReplyHandler(18, HandleWeightReply);
}
