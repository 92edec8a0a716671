/*
 * Owns the loaded markets with their contract, quote and finance records, and turns codes, ids and
 * handles into those records. LoadContractMapPriority has to run before the markets are built,
 * since the constructor asks its list whether to allocate extended names. Lookups by code use a
 * hash index that is rebuilt when the contract table moves, changes length or is invalidated. A
 * handle (STKPTR) carries only indexes, so records are reached through FindMarket and a range
 * check against contractCount. Reference prices are chosen between settlement and close by
 * category type.
 */
#include "marketdata/market.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/gbktext.h"
#include "win/winapi.h"

using namespace win;

// Moves when a market is built or destroyed and when a code index is invalidated. A holder of a
// remembered value can compare it to learn that contract tables may have changed.
std::atomic<uint32_t> g_ContractTablesEpoch{1};
uint8_t g_MarketCount = 0;
// Slots below g_MarketCount may still be null, so loops over them test each pointer.
TMarketData* g_Markets[kMaxMarkets] = {};

void NextContractTablesEpoch() {
    // Every call moves it (two threads at once move it twice), and 0 is passed over.
    if (g_ContractTablesEpoch.fetch_add(1, std::memory_order_acq_rel) == UINT32_MAX)
        g_ContractTablesEpoch.fetch_add(1, std::memory_order_acq_rel);
}
MARKETINFO g_MarketInfos[kMaxMarkets] = {};

namespace {

// Kept in order of priority: the markets named in the configuration come first, then the remaining
// ones of type 1.
uint8_t g_extNameMarkets[kMaxMarkets] = {};
unsigned g_extNameMarketCount = 0;

// A fixed-width text field read as a bounded C string.
std::string_view FieldText(const char* field, size_t width) { return std::string_view(field, strnlen(field, width)); }

template <typename T>
T* AllocRecords(unsigned count) {
    // A capacity of 0 therefore gives null, which the TMarketData constructor reports as an
    // allocation error for the tables it cannot do without.
    if (count == 0) return nullptr;
    return static_cast<T*>(GuardedAlloc(static_cast<int>(count * sizeof(T))));
}

template <typename T>
void MarketFreeRecords(T*& records) {
    // Takes the pointer by reference and clears it, so that a second call does nothing.
    if (records) GuardedFree(records);
    records = nullptr;
}

// Writes count records of `size` bytes to path without truncating on open, then cuts the
// file at the written length. A file that cannot be opened is skipped.
void WriteRecordFile(const std::string& path, const void* records, size_t size, unsigned count) {
    if (path.empty()) return;
    int handle = FileOpen(path.c_str(), "wb", 64);
    if (handle == -1) return;
    // Stays 0 when there are no records, and the truncation then empties the file instead of
    // leaving old records in it.
    size_t written = 0;
    if (count > 0 && records) written = FileWrite(handle, records, size, count);
    FileTruncate(handle, static_cast<uint32_t>(written));
    FileClose(handle);
}

}  // namespace

// Open-addressed table of contract indexes keyed on the code folded as GbkEqualsNoCase
// compares: ASCII letters without case, a GBK double-byte character as it stands. Entries
// hold no copy of the code: a probe compares with the live table, so an entry never answers
// for a code it no longer holds.
//
// A table once published is never changed: a lookup reads the current one without a lock (one
// per pushed quote item), and a rebuild (after a reload, a new day or a changed count) makes a
// new one under the lock and publishes it. A table replaced is kept until the market goes, as
// a lookup on another thread may still be reading it. There are a few replacements a day; a
// market that has had kPublishedCodeTables of them (lookups while its table downloads) goes on
// with one table rebuilt in place and read under the lock. Aligned to its own cache lines, so
// that the lookups' reads share them with no writer.
constexpr size_t kPublishedCodeTables = 16;

// A lookup finds the index in one of two states. While locked is false it reads current without
// the mutex; once locked turns true it never goes back, and each lookup takes the mutex and uses
// inPlace. Clearing valid makes the next lookup rebuild in either state.
struct alignas(64) ContractCodeIndex {
    struct Slot {
        uint32_t hash;
        int32_t index;  // -1 empty
    };
    // Remembers the array and length it was built from, so that a lookup can tell when the
    // market's table has been replaced or has grown.
    struct Table {
        const IDS* table = nullptr;
        uint16_t count = 0;
        std::vector<Slot> slots;  // a power of two, at least twice the entries
    };
    // Points into made, which owns the tables.
    std::atomic<const Table*> current{nullptr};
    std::atomic<bool> valid{false};
    std::atomic<bool> locked{false};  // past the published tables: every lookup under the lock
    std::mutex lock;                  // rebuilds, and the lookups once locked
    std::vector<std::unique_ptr<Table>> made;  // the published tables
    Table inPlace;                    // the table once locked
};

// ---- STKPTR ------------------------------------------------------------------------------

namespace {

// Gives 255 when the handle names no contract. The check comes first because GetContractCategory
// would answer with the last category for an index out of range.
uint8_t CategoryOf(unsigned market, unsigned contract) {
    const TMarketData* m = FindMarket(market);
    if (!m || contract >= m->contractCount || !m->contracts) return 255;
    return m->GetContractCategory(contract);
}

}  // namespace

// Names nothing: the market count is 8 bits wide, so index 255 is never below it and FindMarket
// returns null.
STKPTR::STKPTR() : marketIndex(255), categoryIndex(255), contractIndex(0xFFFF) {}

// The category is looked up again, not copied. A copy made after the contract table has changed
// can therefore differ from its source in categoryIndex, and so in GetKey.
STKPTR::STKPTR(const STKPTR& other)
    : marketIndex(other.marketIndex),
      categoryIndex(CategoryOf(other.marketIndex, other.contractIndex)),
      contractIndex(other.contractIndex) {}

// The category argument is ignored, which is why callers in this file pass 0.
STKPTR::STKPTR(unsigned char market, unsigned char /*category*/, unsigned short contract)
    : marketIndex(market), categoryIndex(CategoryOf(market, contract)), contractIndex(contract) {}

// Takes all three indexes from the record itself, without a lookup in the market table.
STKPTR::STKPTR(const IDS* ids) {
    if (!ids) {
        marketIndex = 255;
        categoryIndex = 255;
        contractIndex = 0xFFFF;
        return;
    }
    marketIndex = ids->marketIndex;
    categoryIndex = ids->category;
    contractIndex = ids->contractIndex;
}

// Refreshes the category like the copy constructor, so a stale one in the source is not passed on.
STKPTR& STKPTR::Assign(const STKPTR& other) {
    uint8_t market = other.marketIndex;
    uint16_t contract = other.contractIndex;
    marketIndex = market;
    contractIndex = contract;
    categoryIndex = CategoryOf(market, contract);
    return *this;
}

// Packs the market into bits 0-7, the category into 8-15 and the contract into 16-31. Market 2,
// category 3 and contract 5 give 2 + 768 + 327680 = 328450. Contract indexes from 0x8000 up make
// the key negative, so it identifies a contract but does not order them by index.
int32_t STKPTR::GetKey() const {
    uint32_t key = static_cast<uint32_t>(marketIndex) | (static_cast<uint32_t>(categoryIndex) << 8) |
                   (static_cast<uint32_t>(contractIndex) << 16);
    return static_cast<int32_t>(key);
}

// ---- TMarketData -------------------------------------------------------------------------

TMarketData::TMarketData(unsigned index, const MARKETINFO& info) {
    NextContractTablesEpoch();
    marketId = info.marketId;
    capacity = info.capacity;
    marketIndex = index >= kMaxMarkets ? 0 : static_cast<uint8_t>(index);
    memcpy(&marketInfo, &info, sizeof(MARKETINFO));
    // Text fields are read as terminated strings from here on.
    marketInfo.name[sizeof(marketInfo.name) - 1] = 0;
    marketInfo.shortName[sizeof(marketInfo.shortName) - 1] = 0;
    marketInfo.suffix[sizeof(marketInfo.suffix) - 1] = 0;
    // The counts come from outside and are used as loop limits over fixed arrays, so both are cut
    // to the array sizes before anything reads the categories.
    if (marketInfo.categoryCount > kMaxCategories) marketInfo.categoryCount = kMaxCategories;
    for (CATEGORYINFO& c : marketInfo.categories) {
        c.name[sizeof(c.name) - 1] = 0;
        c.groupCode[sizeof(c.groupCode) - 1] = 0;
        if (c.sessionCount > 4) c.sessionCount = 4;
    }
    clock.Clear();
    tradingDate.Clear();
    baseTime.Clear();

    // Must come before the allocations below: IsExtNameMarket decides whether this market gets
    // extended names. Markets listed in the configuration are already in the list by now.
    if (marketInfo.marketType == 1) AddExtNameMarket(marketIndex);

    MakeDirs("..\\data");

    contracts = AllocRecords<IDS>(capacity);
    // If this allocation fails the market still works, as FindContractIndex then scans the table.
    codeIndex = new (std::nothrow) ContractCodeIndex;
    if (IsExtNameMarket(marketIndex)) extNames = AllocRecords<EXTNAME>(capacity);
    realData = AllocRecords<REALDATA>(capacity);
    if (IsShanghaiOrShenzhen()) financeData = AllocRecords<FINANCEDATA>(capacity);
    realDataEx = AllocRecords<REALDATAEX>(capacity);

    // Only these three tables are required. Missing extended names or finance data make their
    // getters return null. On an error the object stays half set up but can be destroyed, and the
    // owner has to look at error.
    if (!contracts || !realData || !realDataEx) {
        error = kMarketAllocError;
        return;
    }
    for (unsigned c = 0; c < marketInfo.categoryCount; ++c) {
        // The totals are computed from the sessions, replacing whatever the market information
        // carried. The longest one later limits how many bars ReadHistoryBars takes from a file.
        uint16_t total = GetCategoryTotalMinutes(c);
        marketInfo.categories[c].totalMinutes = total;
        if (total > longestDay) longestDay = total;
    }
    avgPriceMethod = static_cast<int32_t>(
        GetPrivateProfileIntA("AVGSET", marketInfo.shortName, 0, "..\\cfg\\mktcfgEx.ini"));
    // Tick files of an earlier run are removed each time a market is built, while the trend files
    // stay.
    ClearTickFolders(false);
}

// Saves quotes and finance data before freeing them, and only the first contractCount records, not
// the whole capacity. Contracts and extended names are not written here.
TMarketData::~TMarketData() {
    NextContractTablesEpoch();
    // No path (an unsafe short name) writes nothing.
    if (realData) WriteRecordFile(::MarketFilePath(*this, "real"), realData, sizeof(REALDATA), contractCount);
    if (financeData)
        WriteRecordFile(::MarketFilePath(*this, "Finance"), financeData, sizeof(FINANCEDATA), contractCount);
    MarketFreeRecords(extNames);
    MarketFreeRecords(contracts);
    delete codeIndex;
    codeIndex = nullptr;
    MarketFreeRecords(realData);
    MarketFreeRecords(financeData);
    MarketFreeRecords(realDataEx);
}

// Does not check the short name; a caller that deletes or writes below this folder has to do that
// first, as ClearTickFolders does.
std::string TMarketData::DataFolder() const {
    return std::string(kDataRoot) + "data\\" + marketInfo.shortName + "\\";
}

// ---- contract lookup by code -------------------------------------------------------------

namespace {

// Codes of plain ASCII (nearly every code) are folded and hashed eight bytes at a time. Two
// codes equal without case are either both plain ASCII or both hold the same GBK bytes, so the
// two ways of hashing never meet on one code.
constexpr uint64_t kAsciiHighBits = 0x8080808080808080ull;

// Lowers eight characters at once. For 'G' (0x47) the first sum is 0x86 and the second 0x6C, so
// only the first has its top bit set; shifted right by 2 that bit is 0x20, which gives 0x67, 'g'.
// Each byte must be below 0x80, or a sum would carry into its neighbour.
uint64_t FoldAsciiWord(uint64_t w) {
    // A byte below 0x80 is an upper-case letter when it is at least 'A' and below '['.
    const uint64_t atLeastA = w + 0x3F3F3F3F3F3F3F3Full;
    const uint64_t pastZ = w + 0x2525252525252525ull;
    return w | ((atLeastA & ~pastZ & kAsciiHighBits) >> 2);
}

// Codes that compare equal must hash alike. Equal codes have the same length and the same
// non-ASCII bytes, so both take the same branch here. Changing the folding in this function means
// changing MarketCodesEqual as well.
uint32_t MarketCodeFoldHash(std::string_view s) {
    if (s.size() <= 24) {
        // The unused bytes stay zero, and the length is mixed into the first word.
        uint64_t w[3] = {0, 0, 0};
        std::memcpy(w, s.data(), s.size());
        if (((w[0] | w[1] | w[2]) & kAsciiHighBits) == 0) {
            uint64_t h = (FoldAsciiWord(w[0]) ^ s.size()) * 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 29) ^ FoldAsciiWord(w[1])) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 32) ^ FoldAsciiWord(w[2])) * 0x94D049BB133111EBull;
            return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
        }
    }
    // FNV-1a byte by byte, for codes longer than 24 bytes or with bytes of 0x80 and above.
    uint32_t h = 2166136261u;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A trail byte can have the value of an ASCII capital. Taking the pair as a whole keeps it
        // from being folded, which would make two different characters hash as one.
        if (i + 1 < s.size() && IsGbkLeadByte(c) && IsGbkTrailByte(static_cast<unsigned char>(s[i + 1]))) {
            h = (h ^ c) * 16777619u;
            h = (h ^ static_cast<unsigned char>(s[i + 1])) * 16777619u;
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        h = (h ^ c) * 16777619u;
        ++i;
    }
    // Spread the low bits, which pick the slot.
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

// Equal without ASCII case, as GbkEqualsNoCase, a word at a time for codes of plain ASCII.
bool MarketCodesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() <= 24) {
        uint64_t wa[3] = {0, 0, 0}, wb[3] = {0, 0, 0};
        std::memcpy(wa, a.data(), a.size());
        std::memcpy(wb, b.data(), b.size());
        // One high byte in either code sends the pair to the GBK comparison, because the word
        // folding holds only for plain ASCII.
        if (((wa[0] | wa[1] | wa[2] | wb[0] | wb[1] | wb[2]) & kAsciiHighBits) == 0) {
            return FoldAsciiWord(wa[0]) == FoldAsciiWord(wb[0]) && FoldAsciiWord(wa[1]) == FoldAsciiWord(wb[1]) &&
                   FoldAsciiWord(wa[2]) == FoldAsciiWord(wb[2]);
        }
    }
    return GbkEqualsNoCase(a, b);
}

std::string_view MarketCodeOf(const IDS& ids) { return FieldText(ids.code, sizeof(ids.code)); }

// Slot of the first entry equal to the code, or of the empty slot ending its probe.
size_t MarketCodeProbe(const ContractCodeIndex::Table& x, std::string_view code, uint32_t hash) {
    // The size is a power of two, so the mask replaces a division: with 16 slots, hash 0x2F starts
    // at slot 15 and the next probe wraps to slot 0.
    const size_t mask = x.slots.size() - 1;
    size_t at = hash & mask;
    // Ends because at least half of the slots are empty.
    for (;;) {
        const ContractCodeIndex::Slot& s = x.slots[at];
        if (s.index < 0) return at;
        // The stored hash is compared first, so the text is seldom read for codes that differ.
        if (s.hash == hash && MarketCodesEqual(MarketCodeOf(x.table[s.index]), code)) return at;
        at = (at + 1) & mask;
    }
}

void MarketCodeFill(ContractCodeIndex::Table& x, const IDS* table, uint16_t count) {
    // The smallest power of two from 16 up that holds twice the count: 8 contracts get 16 slots,
    // 10 get 32, and an empty table still gets 16, so a probe always has a slot to end on.
    size_t size = 16;
    while (size < 2u * count) size <<= 1;
    // Set before the loop, because MarketCodeProbe reads the codes of earlier entries through it.
    x.table = table;
    x.count = count;
    // Also wipes the entries of the previous build when the table is refilled in place.
    x.slots.assign(size, ContractCodeIndex::Slot{0, -1});
    for (unsigned i = 0; i < count; ++i) {
        const std::string_view code = MarketCodeOf(table[i]);
        const uint32_t hash = MarketCodeFoldHash(code);
        ContractCodeIndex::Slot& s = x.slots[MarketCodeProbe(x, code, hash)];
        if (s.index >= 0) continue;  // an equal code came first: the first index wins
        s.hash = hash;
        s.index = static_cast<int32_t>(i);
    }
}

std::unique_ptr<ContractCodeIndex::Table> MarketCodeBuild(const IDS* table, uint16_t count) {
    auto x = std::make_unique<ContractCodeIndex::Table>();
    MarketCodeFill(*x, table, count);
    return x;
}

}  // namespace

// Linear search that gives the same answer as the index, the first record with an equal code, for
// when the index could not be allocated.
int TMarketData::ScanContractIndex(const char* code) const {
    if (!code || !contracts) return -1;
    for (unsigned i = 0; i < contractCount; ++i) {
        if (GbkEqualsNoCase(FieldText(contracts[i].code, sizeof(contracts[i].code)), code))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the position in contracts, or -1 for a null or unknown code; an unknown one ends its
// probe on an empty slot, whose index is -1. The usual path takes no lock. Otherwise the mutex is
// taken, the state is tested again and the table is rebuilt if needed.
int TMarketData::FindContractIndex(const char* code) const {
    if (!code || !contracts) return -1;
    if (!codeIndex) return ScanContractIndex(code);
    const std::string_view wanted(code);
    const uint32_t hash = MarketCodeFoldHash(wanted);
    // Catches a replaced array or a changed count. Codes rewritten within the same array and count
    // are not seen here and need InvalidateCodeIndex.
    auto usable = [&](const ContractCodeIndex::Table* t) {
        return t && t->table == contracts && t->count == contractCount;
    };
    ContractCodeIndex& x = *codeIndex;
    const ContractCodeIndex::Table* t = x.current.load(std::memory_order_acquire);
    if (!x.locked.load(std::memory_order_acquire) && x.valid.load(std::memory_order_acquire) && usable(t))
        return t->slots[MarketCodeProbe(*t, wanted, hash)].index;
    std::lock_guard<std::mutex> hold(x.lock);
    // Set before the table is built: an invalidation while it is built is not lost.
    const bool wasValid = x.valid.exchange(true, std::memory_order_acq_rel);
    // Relaxed is enough, since locked only changes while this mutex is held.
    if (!x.locked.load(std::memory_order_relaxed)) {
        t = x.current.load(std::memory_order_relaxed);
        // Another thread may have finished the rebuild while this one waited for the mutex.
        if (wasValid && usable(t)) return t->slots[MarketCodeProbe(*t, wanted, hash)].index;
        // The first 16 builds are each published and kept. The next one finds the list full and
        // switches the market to the table under the lock for the rest of its life.
        if (x.made.size() < kPublishedCodeTables) {
            x.made.push_back(MarketCodeBuild(contracts, contractCount));
            t = x.made.back().get();
            // The release store pairs with the acquire load above, so that a reader who sees the
            // pointer also sees the filled slots.
            x.current.store(t, std::memory_order_release);
            return t->slots[MarketCodeProbe(*t, wanted, hash)].index;
        }
        x.locked.store(true, std::memory_order_release);
        MarketCodeFill(x.inPlace, contracts, contractCount);
    } else if (!wasValid || !usable(&x.inPlace)) {
        MarketCodeFill(x.inPlace, contracts, contractCount);
    }
    return x.inPlace.slots[MarketCodeProbe(x.inPlace, wanted, hash)].index;
}

// Has to be called after codes are changed in place. It frees nothing and builds nothing; the next
// lookup does the work.
void TMarketData::InvalidateCodeIndex() const {
    NextContractTablesEpoch();
    if (!codeIndex) return;
    codeIndex->valid.store(false, std::memory_order_release);
}

// An index out of range gets the last category, or 255 when the market has none, so the result
// still needs a check before it is used as an array index.
uint8_t TMarketData::GetContractCategory(unsigned contractIndex) const {
    if (!contracts || contractIndex >= contractCount)
        return static_cast<uint8_t>(marketInfo.categoryCount - 1);
    return contracts[contractIndex].category;
}

const CATEGORYINFO* TMarketData::GetCategoryInfo(const IDS* ids) const {
    if (!ids || ids->category >= marketInfo.categoryCount) return nullptr;
    return &marketInfo.categories[ids->category];
}

// Adds up end minus start over the sessions: 570-690 and 780-900 give 120 + 120 = 240. Sessions
// that pass midnight must already have ends of 1440 or more, as nothing is shifted here.
uint16_t TMarketData::GetCategoryTotalMinutes(unsigned category) const {
    if (category >= kMaxCategories) return 0;
    const CATEGORYINFO& c = marketInfo.categories[category];
    unsigned sessions = c.sessionCount > 4 ? 4 : c.sessionCount;
    int total = 0;
    for (unsigned s = 0; s < sessions; ++s)
        total += static_cast<int>(c.sessionEnd[s]) - static_cast<int>(c.sessionStart[s]);
    return static_cast<uint16_t>(total);
}

// The count is in elements. The callers pass sizeof of their lists, which is right only as long as
// those hold uint8_t.
bool TMarketData::CategoryTypeIn(unsigned category, const uint8_t* codes, size_t count) const {
    if (category >= marketInfo.categoryCount) return false;
    uint8_t type = marketInfo.categories[category].typeCode;
    for (size_t i = 0; i < count; ++i) {
        if (codes[i] == type) return true;
    }
    return false;
}

bool TMarketData::IsOptionCategory(unsigned category) const {
    static const uint8_t codes[] = {110, 111, 112};
    return CategoryTypeIn(category, codes, sizeof(codes));
}

bool TMarketData::IsCategoryD3(unsigned category) const {
    static const uint8_t codes[] = {211};
    return CategoryTypeIn(category, codes, sizeof(codes));
}

// The type codes that qualify depend on the market type; for market types other than 1 and 5 no
// category does.
bool TMarketData::IsExtNameCategory(unsigned category) const {
    static const uint8_t futures[] = {100, 101, 102, 110, 112};
    static const uint8_t spot[] = {204};
    if (marketInfo.marketType == 1) return CategoryTypeIn(category, futures, sizeof(futures));
    if (marketInfo.marketType == 5) return CategoryTypeIn(category, spot, sizeof(spot));
    return false;
}

// Asks about the whole market: a single category with a listed type is enough.
bool TMarketData::HasBondCategory() const {
    static const uint8_t codes[] = {102, 202, 203, 205};
    for (unsigned c = 0; c < marketInfo.categoryCount; ++c) {
        if (CategoryTypeIn(c, codes, sizeof(codes))) return true;
    }
    return false;
}

bool TMarketData::IsCategory102Or202(unsigned category) const {
    static const uint8_t codes[] = {102, 202};
    return CategoryTypeIn(category, codes, sizeof(codes));
}

bool TMarketData::IsCategory10_40_120(unsigned category) const {
    static const uint8_t codes[] = {10, 40, 120};
    return CategoryTypeIn(category, codes, sizeof(codes));
}

bool TMarketData::IsCategory10_130_131_200_201(unsigned category) const {
    static const uint8_t codes[] = {10, 130, 131, 200, 201};
    return CategoryTypeIn(category, codes, sizeof(codes));
}

// Steps through the contracts in a ring: with 3 contracts, index 2 goes to 0. A handle of another
// market, or an empty market, gives the same contract back.
STKPTR TMarketData::NextContract(const STKPTR& stk) const {
    if (stk.marketIndex != marketIndex || contractCount == 0) return STKPTR(stk);
    // Computed as unsigned, so index 0xFFFF becomes 65536 and wraps through the range test, not
    // through 16-bit overflow.
    unsigned next = stk.contractIndex + 1u;
    if (next >= contractCount) next = 0;
    return STKPTR(STKPTR(marketIndex, 0, static_cast<unsigned short>(next)));
}

STKPTR TMarketData::PrevContract(const STKPTR& stk) const {
    if (stk.marketIndex != marketIndex || contractCount == 0) return STKPTR(stk);
    // An index beyond the table, like the 0xFFFF of an unset handle, also leads to the last
    // contract.
    unsigned prev = (stk.contractIndex == 0 || stk.contractIndex >= contractCount)
                        ? contractCount - 1u
                        : stk.contractIndex - 1u;
    return STKPTR(STKPTR(marketIndex, 0, static_cast<unsigned short>(prev)));
}

void TMarketData::ClearTickFolders(bool withTrend) {
    // The short name becomes part of a path whose whole tree is deleted, so a name that fails this
    // check leaves the disk untouched.
    if (!SafePathComponent(marketInfo.shortName, sizeof(marketInfo.shortName) - 1)) return;
    std::string folder = DataFolder();
    RemoveDirTree((folder + "tick").c_str());
    if (withTrend) RemoveDirTree((folder + "trend").c_str());
}

// The limit is contractCount, not capacity: records allocated but not yet in use are out of reach.
// The pointer leads into the market's own array and ends with the market. The four getters below
// follow the same rule.
IDS* TMarketData::GetIds(unsigned contractIndex) const {
    return (contracts && contractIndex < contractCount) ? &contracts[contractIndex] : nullptr;
}

REALDATA* TMarketData::GetReal(unsigned contractIndex) const {
    return (realData && contractIndex < contractCount) ? &realData[contractIndex] : nullptr;
}

REALDATAEX* TMarketData::GetRealEx(unsigned contractIndex) const {
    return (realDataEx && contractIndex < contractCount) ? &realDataEx[contractIndex] : nullptr;
}

// Also null for a market that was not in the extended-name list when it was built.
EXTNAME* TMarketData::GetExtName(unsigned contractIndex) const {
    return (extNames && contractIndex < contractCount) ? &extNames[contractIndex] : nullptr;
}

FINANCEDATA* TMarketData::GetFinance(unsigned contractIndex) const {
    return (financeData && contractIndex < contractCount) ? &financeData[contractIndex] : nullptr;
}

// ---- Global table ------------------------------------------------------------------------

void DestroyAllMarkets() {
    // Goes over every slot, not just those below the count; deleting a null pointer does nothing.
    for (TMarketData*& market : g_Markets) {
        delete market;
        market = nullptr;
    }
    g_MarketCount = 0;
    ClearExtNameMarkets();
    ClearMappedCodeCache();  // the cached mappings pointed into the tables just freed
}

// An index out of range gives market 0, which is itself null when nothing is loaded. Use
// FindMarket where a wrong index must not end up in another market's data.
TMarketData* GetMarket(unsigned marketIndex) {
    if (marketIndex >= g_MarketCount) return g_Markets[0];
    return g_Markets[marketIndex];
}

TMarketData* FindMarket(unsigned marketIndex) {
    return marketIndex < g_MarketCount ? g_Markets[marketIndex] : nullptr;
}

uint16_t GetMarketId(unsigned marketIndex) {
    const TMarketData* m = FindMarket(marketIndex);
    return m ? m->marketId : 0;
}

// Returns 255 when no market has the id, the same value an unset handle carries. The first match
// wins.
uint8_t FindMarketIndex(uint16_t marketId) {
    for (unsigned i = 0; i < g_MarketCount; ++i) {
        if (g_Markets[i] && g_Markets[i]->marketId == marketId) return static_cast<uint8_t>(i);
    }
    return 255;
}

TMarketData* FindMarketById(uint16_t marketId) {
    uint8_t index = FindMarketIndex(marketId);
    return index == 255 ? nullptr : g_Markets[index];
}

TMarketData* FindMarketByShortName(const char* shortName) {
    if (!shortName || !*shortName) return nullptr;
    for (unsigned i = 0; i < g_MarketCount; ++i) {
        if (g_Markets[i] && GbkEqualsNoCase(FieldText(g_Markets[i]->marketInfo.shortName,
                                                      sizeof(g_Markets[i]->marketInfo.shortName)),
                                            shortName))
            return g_Markets[i];
    }
    return nullptr;
}

// Null at any step, be it the market, its table or the index range, comes out as null, so callers
// need only one test.
IDS* GetNameRecord(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    return m ? m->GetIds(stk.contractIndex) : nullptr;
}

EXTNAME* GetExtNameRecord(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    return m ? m->GetExtName(stk.contractIndex) : nullptr;
}

REALDATA* GetRealRecord(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    return m ? m->GetReal(stk.contractIndex) : nullptr;
}

IDS* FindContractInMarket(const char* code, const TMarketData* market) {
    // An empty code is refused, as it would otherwise match a record whose code field is empty.
    if (!code || !*code || !market) return nullptr;
    int index = market->FindContractIndex(code);
    // A non-negative index also means that contracts is not null.
    return index < 0 ? nullptr : &market->contracts[index];
}

IDS* FindContractByCode(const char* code, unsigned marketIndex) {
    if (!code) return nullptr;
    return FindContractInMarket(code, FindMarket(marketIndex));
}

// Tries the given market first and then, with searchAll, the others in index order, so a code
// listed in several markets goes to the preferred one. marketIndex and out are written only on
// success. Passing 255 as the market with searchAll simply searches them all.
bool FindContractStkptr(const char* code, uint8_t& marketIndex, STKPTR& out, bool searchAll) {
    IDS* found = FindContractByCode(code, marketIndex);
    unsigned foundMarket = marketIndex;
    if (!found && searchAll) {
        for (unsigned i = 0; i < g_MarketCount && !found; ++i) {
            if (i == marketIndex) continue;
            found = FindContractByCode(code, i);
            foundMarket = i;
        }
    }
    if (!found) return false;
    marketIndex = static_cast<uint8_t>(foundMarket);
    out = STKPTR(static_cast<unsigned char>(foundMarket), 0, found->contractIndex);
    return true;
}

IDS* FindContractAnyMarket(const char* code, uint8_t& marketIndex, bool searchAll) {
    STKPTR stk;
    if (!FindContractStkptr(code, marketIndex, stk, searchAll)) return nullptr;
    return GetNameRecord(stk);
}

// Returns the first category with this group code, compared without ASCII case, or -1.
int FindCategoryByGroupCode(unsigned marketIndex, const char* groupCode) {
    const TMarketData* m = FindMarket(marketIndex);
    if (!groupCode || !m) return -1;
    const MARKETINFO& info = m->marketInfo;
    for (unsigned c = 0; c < info.categoryCount; ++c) {
        if (GbkEqualsNoCase(FieldText(info.categories[c].groupCode, sizeof(info.categories[c].groupCode)), groupCode))
            return static_cast<int>(c);
    }
    return -1;
}

unsigned GetExtNameMarketCount() { return g_extNameMarketCount; }

// A position out of range gives 0, which is also a valid market index, so stay below
// GetExtNameMarketCount.
uint8_t GetExtNameMarket(unsigned n) {
    return n < g_extNameMarketCount ? g_extNameMarkets[n] : 0;
}

bool IsExtNameMarket(unsigned marketIndex) {
    for (unsigned i = 0; i < g_extNameMarketCount; ++i) {
        if (g_extNameMarkets[i] == marketIndex) return true;
    }
    return false;
}

// A market already listed keeps its earlier place, so that adding it again cannot lower its
// priority.
void AddExtNameMarket(unsigned marketIndex) {
    if (marketIndex >= kMaxMarkets || IsExtNameMarket(marketIndex)) return;
    if (g_extNameMarketCount >= kMaxMarkets) return;
    g_extNameMarkets[g_extNameMarketCount++] = static_cast<uint8_t>(marketIndex);
}

void ClearExtNameMarkets() { g_extNameMarketCount = 0; }

namespace {
// The list is filled while the markets are being loaded, before their objects exist: an id is
// looked up in the built market when there is one, else in the market-information table read
// for it.
uint8_t MarketIndexOfLoadedId(uint16_t marketId) {
    for (unsigned i = 0; i < g_MarketCount; ++i) {
        const uint16_t id = g_Markets[i] ? g_Markets[i]->marketId : g_MarketInfos[i].marketId;
        if (id == marketId) return static_cast<uint8_t>(i);
    }
    return 255;
}
}  // namespace

// Needs g_MarketCount and the market information to be set already. Suppose the setting is
// "30,20", ids 10, 20 and 30 are markets 0, 1 and 2, and the first two are of type 1: the setting
// adds 2 and 1, the last loop adds 0 and skips 1, and the order is 2, 1, 0.
void LoadContractMapPriority() {
    ClearExtNameMarkets();
    char buffer[1024] = {};
    GetPrivateProfileStringA("Option", "ContractMapPriority", "", buffer, sizeof(buffer),
                             "..\\cfg\\Trading.ini");
    buffer[sizeof(buffer) - 1] = 0;
    const char* p = buffer;
    while (*p) {
        const char* end = strchr(p, ',');
        std::string item = end ? std::string(p, end) : std::string(p);
        // Doubled or trailing commas give empty items, which would otherwise be read as id 0.
        if (!item.empty()) {
            long id = std::atol(item.c_str());
            // Tested before the cast, since 65537 would turn into id 1.
            if (id >= 0 && id <= 0xFFFF) {
                uint8_t index = MarketIndexOfLoadedId(static_cast<uint16_t>(id));
                if (index != 255) AddExtNameMarket(index);
            }
        }
        if (!end) break;
        p = end + 1;
    }
    for (unsigned i = 0; i < g_MarketCount; ++i) {
        uint8_t type = g_Markets[i] ? g_Markets[i]->marketInfo.marketType
                                    : g_MarketInfos[i].marketType;
        if (type == 1) AddExtNameMarket(i);
    }
}

// True for type codes 100 to 199 except 130, and for 204. A null record, an unknown market or a
// category out of range counts as false, which puts the close first.
bool IsSettlementPriceCategory(const IDS* ids) {
    const TMarketData* m = ids ? FindMarket(ids->marketIndex) : nullptr;
    if (!m) return false;
    const CATEGORYINFO* category = m->GetCategoryInfo(ids);
    if (!category) return false;
    uint8_t type = category->typeCode;
    return (type >= 100 && type <= 199 && type != 130) || type == 204;
}

namespace {

// A price of 0 means there is none, so the other one steps in: with settlement first, settlement 0
// and close 3510 give 3510. The result is 0 only when both are.
int32_t ChooseRef(bool settlementFirst, int32_t settlement, int32_t close) {
    int32_t first = settlementFirst ? settlement : close;
    int32_t other = settlementFirst ? close : settlement;
    return first != 0 ? first : other;
}

}  // namespace

// Uses the previous day's prices from the live quote record; 0 means that there is no quote record
// or neither price is known.
int32_t GetRefPrice(const IDS* ids) {
    if (!ids) return 0;
    STKPTR stk(ids);
    const REALDATA* real = GetRealRecord(stk);
    if (!real) return 0;
    return ChooseRef(IsSettlementPriceCategory(ids), real->prevSettlement, real->prevClose);
}

int32_t GetRefPriceOf(const STKPTR& stk) { return GetRefPrice(GetNameRecord(stk)); }

// The same choice as GetRefPrice, but from a bar. A null ids is allowed and prefers the close.
int32_t GetRefPriceFrom(const KLINE_REC* bar, const IDS* ids) {
    if (!bar) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bar);
    int32_t close = 0;
    int32_t settlement = 0;
    // Read by byte offset with memcpy, which asks for no alignment. Both offsets depend on the
    // layout of KLINE_REC and must follow any change to it.
    memcpy(&close, bytes + 4, sizeof(close));
    memcpy(&settlement, bytes + 36, sizeof(settlement));
    return ChooseRef(IsSettlementPriceCategory(ids), settlement, close);
}

const char* MarketTypeName(uint8_t marketType) {
    // Indexed by the market type code, so the order of the names must not change.
    static const char* const names[] = {"国内股票", "国内期货", "外汇",   "全球指数", "国外期货",
                                        "现货电子交易", "香港股票", "板块指数", "债券"};
    return marketType < sizeof(names) / sizeof(names[0]) ? names[marketType] : "未知";
}

const char* MarketStatusName(uint8_t status) {
    switch (status) {
        case 0: return "休眠";
        case 1: return "初始化";
        case 2: return "转码";
        default: return "未知";
    }
}

// Call this before the quote record is overwritten, as it saves the values about to be replaced.
// Place 0 is the newest: prices 10, 9, 8, 7, 6 with a last price of 11 become 11, 10, 9, 8, 7.
void ShiftRealDataEx(REALDATAEX& history, const REALDATA& before) {
    const int32_t last = before.lastPrice;
    // A side without a quote has price 0; the last price stands in, so the history shows no drop
    // to zero.
    const int32_t bid = before.bid[0].price != 0 ? before.bid[0].price : last;
    const int32_t ask = before.ask[0].price != 0 ? before.ask[0].price : last;
    // The ranges overlap by three values, which memmove allows and memcpy does not.
    std::memmove(history.recentPrices + 1, history.recentPrices, 4 * sizeof(int32_t));
    std::memmove(history.recentBids + 1, history.recentBids, 4 * sizeof(int32_t));
    std::memmove(history.recentAsks + 1, history.recentAsks, 4 * sizeof(int32_t));
    history.recentPrices[0] = last;
    history.recentBids[0] = bid;
    history.recentAsks[0] = ask;
}
