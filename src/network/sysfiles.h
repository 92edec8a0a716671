// The pieces of the login download that need no connection: checks of the names in the
// server's file list, the market-information image, file-part heads, the block index and
// block files, and files of keyed records (bond information, bond values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---- names from the server's file list -------------------------------------------------------

// A configuration file name that may be written into ..\cfg\: 1 to 31 bytes of
// [A-Za-z0-9_.-], not starting with a dot.
bool IsPlainConfigFileName(std::string_view name);

// For a list entry "<short name>_option.xml" (the suffix in any case): the short name, when
// the entry is a plain configuration file name and the short name is a safe path component.
// Empty otherwise. The caller still checks that a market of that short name exists.
std::string OptionXmlShortName(std::string_view name);

// The short names of the markets in a market-information image (kMarketInfoFileSize bytes),
// each field cut at its terminator; empty when the image is shorter.
std::vector<std::string> MarketShortNamesOf(const std::vector<uint8_t>& image);

// ---- market information -------------------------------------------------------------------

constexpr size_t kMarketInfoRecordSize = 1743;
constexpr size_t kWireMarketHeadSize = 54;
constexpr size_t kWireCategorySize = 54;
constexpr size_t kWireMarketSize = kWireMarketHeadSize + 32 * kWireCategorySize;  // 1,782

// Collects the parts of a market-information reply (code 60) in a buffer that grows as the
// data come, up to a hard cap, and builds the file image from them.
class MarketInfoCollector {
public:
    // Bytes kept per announced market at most (a head and 255 category records).
    static constexpr size_t kCapPerMarket = kWireMarketHeadSize + 255 * kWireCategorySize;

    // The first part: false when it says the local file is current (fewer than 8 bytes, or a
    // count of 0). Otherwise takes the stamp and the count (above 256 counts as 256) and keeps
    // the rest of the part.
    bool Begin(const uint8_t* body, size_t length);
    // A further part; bytes beyond the cap are dropped (and remembered as such).
    void Append(const uint8_t* data, size_t length);

    // The file image: stamp, market count, then per market its 54-byte head and its first 32
    // categories (53 bytes each, elapsed and total minutes 0; further categories skipped),
    // category count at most 32 and at most the categories present, session counts at most 4,
    // suffix "zq". Markets without a whole head are left out and not counted.
    std::vector<uint8_t> BuildImage(unsigned* marketsWritten = nullptr) const;

    unsigned count() const { return count_; }
    size_t held() const { return data_.size(); }
    bool dropped() const { return dropped_; }

private:
    uint8_t stamp_[8] = {};
    unsigned count_ = 0;
    size_t cap_ = 0;
    bool dropped_ = false;
    std::vector<uint8_t> data_;
};

// ---- configuration file parts (codes 206 and 207) ------------------------------------------

struct FilePartHead {
    std::string name;
    uint32_t size = 0;   // total file size
    uint32_t date = 0;   // YYYYMMDD
    uint32_t time = 0;   // HHMM
    uint32_t stamp = 0;  // protocol 1: YYYYMMDDHH as sent
};
constexpr size_t kFileHeadSize206 = 48;
constexpr size_t kFileHeadSize207 = 60;

// Reads the head of a file part: 48 bytes under protocol 1 (stamp YYYYMMDDHH: date = stamp /
// 100, time = stamp % 100 x 100), 60 bytes otherwise. False when the part is shorter.
bool ParseFilePartHead(const uint8_t* body, size_t length, bool protocol1, FilePartHead& out);

// ---- blocks ------------------------------------------------------------------------------

constexpr size_t kBlockTypesHeadSize = 4;
constexpr size_t kBlockTypeEntrySize = 37;
constexpr size_t kBlockIndexHeadSize = 9;
constexpr size_t kBlockIndexEntrySize = 25;
constexpr size_t kBlockFileHeadSize = 7;
constexpr size_t kBlockMemberSize = 23;
constexpr size_t kBlockItemSize = 7;
constexpr size_t kBlockBatchItems = 10;

// The type numbers of a BlockType.idx image, in file order.
std::vector<uint8_t> BlockTypeNumbers(const std::vector<uint8_t>& bytes);

struct BlockIndexEntry {
    uint32_t id = 0;
    uint32_t version = 0;
};
// The entries of a Block<n>.idx image; an old index counts only when it is larger than 33
// bytes (pass old = true).
std::vector<BlockIndexEntry> BlockIndexEntries(const std::vector<uint8_t>& bytes, bool old = false);

// The blocks of the new index to fetch, in index order: those the old index lacks, those
// whose version changed, and those whose file is missing or shorter than 7 bytes.
std::vector<uint32_t> BlocksToFetch(const std::vector<BlockIndexEntry>& oldIndex,
                                    const std::vector<BlockIndexEntry>& newIndex,
                                    const std::function<bool(uint32_t)>& fileUsable);

// The request bodies of the fetch: 7-byte items (type, uint32 id, two zero bytes), at most 10
// to a body.
std::vector<std::vector<uint8_t>> BlockBatches(uint8_t type, const std::vector<uint32_t>& ids);

struct BlockFileSpan {
    uint32_t id = 0;
    size_t offset = 0;
    size_t size = 0;
};
// Splits concatenated block files (a 7-byte head with the id at 1 and the member count at 5,
// then count x 23 bytes); an incomplete last file is dropped.
std::vector<BlockFileSpan> SplitBlockFiles(const std::vector<uint8_t>& data);

// ---- keyed record files ------------------------------------------------------------------

// A file of fixed-size records, each identified by the uint16 at offset 0 and the
// NUL-terminated code from offset 2 (bounded by the record). A record put replaces the first
// one with the same key or is appended. The keys are indexed once, when the file is loaded,
// so a put costs the same in a file of ten records or of a hundred thousand. The file holds at
// most kMaxKeyedRecords records: a record of a new key beyond them is left out.
constexpr size_t kMaxKeyedRecords = size_t{1} << 18;

class KeyedRecordFile {
public:
    explicit KeyedRecordFile(size_t recordSize) : size_(recordSize) {}
    // Takes the whole records of an existing file (at most kMaxKeyedRecords), dropping what
    // was put before.
    void Load(const std::vector<uint8_t>& bytes);
    // False when the record's key is new and the file is full.
    bool Put(const uint8_t* record);
    size_t count() const { return bytes_.size() / size_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::string KeyOf(const uint8_t* record) const;
    size_t size_;
    std::vector<uint8_t> bytes_;
    std::unordered_map<std::string, size_t> index_;  // key -> offset of its first record
};

constexpr size_t kBondInfoHeadSize = 28;
constexpr size_t kBondInfoRecordSize = 117;
constexpr size_t kBondValueHeadSize = 24;
constexpr size_t kBondValueRecordSize = 59;

// ---- small file helpers ------------------------------------------------------------------

// The whole file (at most limit bytes); false when it cannot be opened.
bool SysReadFile(const char* path, std::vector<uint8_t>& out, size_t limit = 64u << 20);
// The first n bytes of a file; fewer (or none) when it is shorter or missing.
std::vector<uint8_t> SysReadFileHead(const char* path, size_t n);
