/*
 * Fetches the quote server's market tables through a SyncLink and keeps them in g_Markets and in
 * local files. A download fills an InfoRequest and gives RunExchange a handler that checks the
 * reply code, splits the body into fixed-size records and returns whether to read on; a false
 * return ends the exchange without making it fail. Handlers report through captured locals, which
 * are evaluated once the exchange is over. The name table has to come first, because finance
 * records and extended names are matched against the contracts it stored. Files are rewritten only
 * after their exchange succeeded, so a failed one leaves the last local copy in place.
 */
#include "network/markettables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "marketdata/marketclock.h"
#include "network/normalclnt.h"
#include "network/request.h"
#include "network/sysfiles.h"
#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/fileapi.h"
#include "win/kernel.h"

const char* const kBondValuePath = "..\\cfg\\BondValue.dat";

namespace {

// Code and name are both 21 bytes wide, 20 of text and a closing NUL. The code starts at byte 2
// and the name follows directly: 2 + 21 = 23.
constexpr size_t kCodeWidth = 21;
constexpr size_t kCodeOffset = 2;
constexpr size_t kNameOffset = 23;

void Log(const std::string& text) { win::OutputDebugStringA(text.c_str()); }

bool BondsEnabled() { return ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableBonds", 1) > 0; }

// Ends a fixed-width text field at its first NUL, byte width - 1 at the latest, and zeroes
// what follows.
void ZeroAfterText(char* field, size_t width) {
    // The forced NUL keeps n below width. With width 21 and a 6-character text, n is 6 and the
    // last 15 bytes are cleared. The arrays are written to disk as they are, so leftover bytes
    // after the text would end up in the table files.
    field[width - 1] = 0;
    const size_t n = strnlen(field, width);
    std::memset(field + n, 0, width - n);
}

void WriteMarketFile(const TMarketData& m, const char* file, const void* data, size_t size) {
    const std::string path = MarketFilePath(m, file);
    // An empty path means the short name cannot serve as a folder. The file is skipped and the
    // caller carries on with the table in memory.
    if (path.empty()) {
        Log(std::string("market short name refused as a folder: ") + file);
        return;
    }
    plat::AtomicWriteFile(path.c_str(), data, size);
}

void DownloadExtNames(SyncLink& link, TMarketData& m, unsigned marketIndex, bool* ok) {
    InfoRequest request{};
    request.kind = kReqNameTableEx;
    request.market = static_cast<uint16_t>(marketIndex);
    // Contracts the reply does not name keep an all-zero entry.
    std::memset(m.extNames, 0, sizeof(EXTNAME) * m.contractCount);
    // The market's codes, each to its first contract, as text up to the first NUL within the
    // code field (what strncmp over the field compares).
    std::unordered_map<std::string_view, unsigned> byCode;
    byCode.reserve(m.contractCount);
    for (unsigned c = 0; c < m.contractCount; ++c) {
        const char* code = m.contracts[c].code;
        // emplace leaves an existing key alone, so of two contracts with the same code the lower
        // index wins. The keys are views into m.contracts, which must not change while the map is
        // in use.
        byCode.emplace(std::string_view(code, strnlen(code, kCodeWidth)), c);
    }
    *ok = RunExchange(link, request, [&](const ReplyPart& part) {
        // A part of another code, or one with nothing after its prefix, is passed over and reading
        // goes on; the other handlers here stop at a foreign code.
        if (part.head.code != 34 || part.length <= kExtNamePrefixSize) return true;
        // The division drops an incomplete last record: a 95-byte part gives (95 - 6) / 42 = 2
        // records, and 5 bytes are ignored.
        const size_t n = (part.length - kExtNamePrefixSize) / kExtNameRecordSize;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* rec = part.body + kExtNamePrefixSize + i * kExtNameRecordSize;
            const char* code = reinterpret_cast<const char*>(rec);
            // Stored codes hold at most 20 characters, so the key is cut at 20 as well. A record
            // whose code field has no NUL can then still match.
            auto hit = byCode.find(std::string_view(code, strnlen(code, kCodeWidth - 1)));
            if (hit == byCode.end()) continue;
            const unsigned c = hit->second;
            std::memcpy(m.extNames[c].code, rec + kCodeWidth, kCodeWidth);
            ZeroAfterText(m.extNames[c].code, kCodeWidth);
        }
        return true;
    });
    if (*ok) WriteMarketFile(m, "nametble", m.extNames, sizeof(EXTNAME) * m.contractCount);
}

}  // namespace

void CodeRecordToIds(const uint8_t* record, uint8_t marketIndex, uint16_t index, IDS& out) {
    std::memset(&out, 0, sizeof(out));
    // Bytes of the entry beyond the 52 copied stay zero. The two indexes are set last, so nothing
    // taken from the record can override them.
    std::memcpy(&out, record, kCodeRecordSize);
    static_assert(offsetof(IDS, code) == kCodeOffset && offsetof(IDS, name) == kNameOffset);
    ZeroAfterText(out.code, kCodeWidth);
    ZeroAfterText(out.name, kCodeWidth);
    out.marketIndex = marketIndex;
    out.contractIndex = index;
}

bool ApplyFinanceRecord(TMarketData& market, const uint8_t* record) {
    uint16_t index = 0;
    // The record is a 2-byte contract index followed by 32 bytes of values. memcpy is used because
    // records lie at arbitrary offsets in the reply, where a direct 16-bit read could be
    // misaligned.
    std::memcpy(&index, record, 2);
    // The index comes from the server, so it is checked against the table before it is used to
    // address financeData.
    if (!market.financeData || index >= market.contractCount) return false;
    std::memcpy(&market.financeData[index], record + 2, 32);
    return true;
}

NameTableHead ReadNameTableHead(const TMarketData& market) {
    NameTableHead head{};
    const std::string path = MarketFilePath(market, "ntblhead");
    if (path.empty()) return head;
    const std::vector<uint8_t> bytes = SysReadFileHead(path.c_str(), sizeof(head));
    // A short file is not copied in part: the head stays all zero, the same as for a missing file.
    if (bytes.size() == sizeof(head)) std::memcpy(&head, bytes.data(), sizeof(head));
    return head;
}

// ---- name-table heads -----------------------------------------------------------------------

int FetchNameTableHeads(SyncLink& link, std::vector<NameHeadRecord>& records) {
    InfoRequest request{};
    request.kind = kReqNameTableHeads;
    records.clear();
    bool sawHeads = false;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        if (part.head.code != 61) return false;
        sawHeads = true;
        const size_t n = part.length / sizeof(NameHeadRecord);
        for (size_t i = 0; i < n; ++i) {
            NameHeadRecord r;
            std::memcpy(&r, part.body + i * sizeof(r), sizeof(r));
            records.push_back(r);
        }
        return true;
    });
    // A code-61 reply too short for one 19-byte record is a failure, while a reply of another code
    // leaves sawHeads false and gives 0.
    if (!ok || (sawHeads && records.empty())) return -1;
    return static_cast<int>(records.size());
}

void ApplyNameTableHeads(const std::vector<NameHeadRecord>& records, bool compare) {
    for (const NameHeadRecord& r : records) {
        const uint8_t index = FindMarketIndex(r.marketId);
        // 255 is the index for a market id that the table does not hold; its record is skipped.
        if (index == 255) continue;
        TMarketData& m = *g_Markets[index];
        m.status = r.status;
        CDateTime t{};
        t.SetFromInts(static_cast<int>(r.date), static_cast<int>(r.time));
        SetServerTime(m, t);
        UpdateTradingDate(m);
        if (compare) {
            const NameTableHead local = ReadNameTableHead(m);
            // All three values must match for the local table to count as current. A missing
            // ntblhead file reads as zeros, so it differs from a head with any non-zero value
            // here.
            m.nameTableOutdated = (r.stamp == local.stamp && r.echo == local.echo && r.total == local.total) ? 0 : 1;
        }
    }
}

int DownloadNameTableHeads(SyncLink& link, bool compare) {
    std::vector<NameHeadRecord> records;
    const int n = FetchNameTableHeads(link, records);
    // After a failure the records may be incomplete, so none of them is applied.
    if (n >= 0) ApplyNameTableHeads(records, compare);
    return n;
}

// ---- code/name table ------------------------------------------------------------------------

int DownloadNameTable(SyncLink& link, unsigned marketIndex) {
    if (marketIndex >= GetMarketCount() || !g_Markets[marketIndex]) return -1;
    // The market's table files are written as one step: their folder is synced once.
    plat::AtomicWriteBatch batch;
    TMarketData& m = *g_Markets[marketIndex];
    NameTableHead ask{};
    // With DownEach set, stamp and echo stay 0 and the request names no local version. Otherwise
    // they let the server answer that the local table is current.
    if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "DownEach", 0) == 0) {
        const NameTableHead local = ReadNameTableHead(m);
        ask.stamp = local.stamp;
        ask.echo = local.echo;
    }
    // The contract array is refilled in place, so the old table is gone from here on. When the
    // server reports it as current, the market is left with no contracts, and DownloadTables reads
    // the local file back in.
    m.contractCount = 0;
    m.InvalidateCodeIndex();
    ClearMappedCodeCache();  // cached mappings point into the table being replaced
    NameTableHead last{};
    bool haveHead = false;
    uint16_t first = 0, total = 0;
    // One pass asks for the contracts from `first` on. With a total of 1200 and passes that end at
    // 500 and 1000, the next ones ask from 500 and 1000; when `next` reaches 1200 the loop ends.
    for (;;) {
        InfoRequest request{};
        request.kind = kReqCodeTable;
        request.market = static_cast<uint16_t>(marketIndex);
        request.param3 = static_cast<int32_t>(ask.stamp);
        request.count1 = static_cast<int16_t>(ask.echo);
        request.count2 = static_cast<int16_t>(first);
        request.count3 = m.capacity;
        request.count4 = static_cast<int16_t>(total);
        bool refused = false, current = false, progressed = false;
        const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
            if (part.head.code == 2) {
                char text[256] = {};
                if (part.length > 3) {
                    // At most 255 bytes are copied, so the zeroed buffer keeps a closing NUL. The
                    // text starts after the first three body bytes.
                    const size_t n = std::min<size_t>(part.length - 3, sizeof(text) - 1);
                    std::memcpy(text, part.body + 3, n);
                    GbkTerminateField(text, n + 1);
                }
                link.SetErrorText(text);
                refused = true;
                return false;
            }
            if (part.head.code != 51 || part.length < sizeof(NameTableHead)) return false;
            NameTableHead h;
            std::memcpy(&h, part.body, sizeof(h));
            // A head with count 0 means "current" only before any records have arrived. After that
            // it just ends the pass.
            if (h.count == 0) {
                current = !haveHead;
                return false;
            }
            last = h;
            haveHead = true;
            const size_t inPart = (part.length - sizeof(h)) / kCodeRecordSize;
            const size_t room = m.capacity > m.contractCount ? m.capacity - m.contractCount : 0;
            // Limiting the records to the free room keeps writes inside the contract array,
            // whatever count the server sends.
            const size_t take = std::min(inPart, room);
            for (size_t i = 0; i < take; ++i) {
                CodeRecordToIds(part.body + sizeof(h) + i * kCodeRecordSize, m.marketIndex,
                                static_cast<uint16_t>(m.contractCount), m.contracts[m.contractCount]);
                ++m.contractCount;
            }
            progressed = true;
            // Reading goes on only while the whole part fitted, it held records and the announced
            // total is not yet reached.
            return take == inPart && inPart > 0 && m.contractCount < h.total;
        });
        if (!ok) return -1;
        if (refused) {
            // Drops contracts stored by earlier passes, so a refusal never leaves a partial table.
            m.contractCount = 0;
            return 0;
        }
        if (current) return 0;  // the local files are up to date
        if (!progressed || !haveHead) break;
        const unsigned next = unsigned{last.first} + last.count;
        // `next` must grow with every pass and stay below the total, which guarantees that the
        // loop ends. Being below a 16-bit total, it also fits the cast to uint16_t.
        if (next <= first || next >= last.total || m.contractCount >= m.capacity) break;
        ask.stamp = last.stamp;
        ask.echo = last.echo;
        first = static_cast<uint16_t>(next);
        total = last.total;
    }
    if (!haveHead) return static_cast<int>(m.contractCount);

    for (unsigned i = 0; i < m.contractCount; ++i) m.contracts[i].contractIndex = static_cast<uint16_t>(i);
    m.InvalidateCodeIndex();
    const std::string folder = m.DataFolder();
    if (SafePathComponent(m.ShortName(), sizeof(m.marketInfo.shortName) - 1)) MakeDirs(folder.c_str());
    WriteMarketFile(m, "nametbl", m.contracts, sizeof(IDS) * m.contractCount);
    // Runs after nametbl is written, so whatever it changes in the market is not in that file.
    ApplyShortNames(m);
    // The head is what the next download presents as the local version, so it is written after the
    // table it describes.
    WriteMarketFile(m, "ntblhead", &last, sizeof(last));
    if (m.extNames) {
        bool ok = false;
        DownloadExtNames(link, m, marketIndex, &ok);
        if (!ok) return -1;
    }
    return static_cast<int>(m.contractCount);
}

// ---- finance and bond values ----------------------------------------------------------------

int DownloadFinance(SyncLink& link, unsigned marketIndex) {
    if (marketIndex >= GetMarketCount() || !g_Markets[marketIndex]) return -1;
    TMarketData& m = *g_Markets[marketIndex];
    InfoRequest request{};
    request.kind = kReqFinance;
    request.market = static_cast<uint16_t>(marketIndex);
    bool first = true;
    unsigned skipped = 0;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        if (part.head.code != 14 || part.length < kFinanceHeadSize) return false;
        // Only the first part starts with the 9-byte head. A first part of 111 bytes holds (111 -
        // 9) / 34 = 3 records, and a following one of 68 bytes holds 2.
        const size_t skip = first ? kFinanceHeadSize : 0;
        first = false;
        const size_t n = (part.length - skip) / kFinanceRecordSize;
        for (size_t i = 0; i < n; ++i)
            if (!ApplyFinanceRecord(m, part.body + skip + i * kFinanceRecordSize)) ++skipped;
        return true;
    });
    if (skipped) Log("finance records of unknown contracts skipped");
    return ok ? 0 : -1;
}

bool DownloadBondValues(SyncLink& link, uint16_t marketId) {
    if (!BondsEnabled()) return true;
    KeyedRecordFile records(kBondValueRecordSize);
    std::vector<uint8_t> existing;
    // Loading the old file first keeps the records whose keys this reply does not mention.
    if (SysReadFile(kBondValuePath, existing)) records.Load(existing);
    InfoRequest request{};
    request.kind = kReqBondValues;
    request.mode = 1;
    request.market = marketId;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        if (part.head.code != 123) return false;
        // A part with only the head has no bond values but is still valid, so the exchange goes
        // on.
        if (part.length <= kBondValueHeadSize) return true;
        const size_t n = (part.length - kBondValueHeadSize) / kBondValueRecordSize;
        for (size_t i = 0; i < n; ++i) records.Put(part.body + kBondValueHeadSize + i * kBondValueRecordSize);
        return true;
    });
    if (!ok) return false;
    plat::AtomicWriteFile(kBondValuePath, records.bytes().data(), records.bytes().size());
    return true;
}

// ---- the client overloads -------------------------------------------------------------------

int DownloadNameTableHeads(TNormalClnt& client, bool compare) {
    // The overloads below wrap the client in a link that lives for one call; passing `link`
    // selects the SyncLink version.
    ClientSyncLink link(client);
    return DownloadNameTableHeads(link, compare);
}
int FetchNameTableHeads(TNormalClnt& client, std::vector<NameHeadRecord>& records) {
    ClientSyncLink link(client);
    return FetchNameTableHeads(link, records);
}
int DownloadNameTable(TNormalClnt& client, unsigned marketIndex) {
    ClientSyncLink link(client);
    return DownloadNameTable(link, marketIndex);
}
int DownloadFinance(TNormalClnt& client, unsigned marketIndex) {
    ClientSyncLink link(client);
    return DownloadFinance(link, marketIndex);
}
bool DownloadBondValues(TNormalClnt& client, uint16_t marketId) {
    ClientSyncLink link(client);
    return DownloadBondValues(link, marketId);
}
