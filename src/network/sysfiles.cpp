/*
 * Holds the byte layouts behind the login downloads and does no network work itself.
 * MarketInfoCollector takes reply parts through Begin and Append, then BuildImage lays the
 * variable-length markets out in fixed-size records, which MarketShortNamesOf reads back. The
 * block functions form a chain from type numbers and index entries to the ids to fetch, the
 * request batches and the cutting of the answer into files. KeyedRecordFile keeps records by key,
 * and SysReadFile loads files up to a limit.
 */
#include "network/sysfiles.h"

#include <algorithm>
#include <cstring>

#include "marketdata/dataio.h"
#include "network/wirebytes.h"
#include "public/gbktext.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

using wirebytes::Get16;
using wirebytes::Get32;
using wirebytes::Put16;

// Offsets in a MARKETINFO record and in a category record.
constexpr size_t kShortNameOffset = 24;
// Includes the NUL, so a short name has at most 10 characters.
constexpr size_t kShortNameWidth = 11;
constexpr size_t kCategoryCountOffset = 37;
constexpr size_t kCategoriesOffset = 43;
constexpr size_t kCategorySize = 53;
constexpr size_t kSessionCountOffset = 31;
constexpr size_t kElapsedOffset = 49;
constexpr size_t kTotalOffset = 51;
// Directly behind the categories: 43 + 32 * 53 = 1739. Changing the category size or count moves
// this offset too.
constexpr size_t kSuffixOffset = 1739;
constexpr unsigned kMaxImageMarkets = 256;
constexpr unsigned kMaxImageCategories = 32;
constexpr uint8_t kMaxSessions = 4;
constexpr size_t kRecordsOffset = 10;

}  // namespace

bool IsPlainConfigFileName(std::string_view name) {
    // The characters allowed below include no slash, backslash or colon, so a name can't lead to
    // another folder; refusing a leading dot rules out "." and "..".
    if (name.empty() || name.size() > 31 || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string OptionXmlShortName(std::string_view name) {
    static constexpr std::string_view kSuffix = "_option.xml";
    // The name must be longer than the suffix, so the part before it is never empty:
    // "SH_option.xml" gives "SH", while "_option.xml" alone gives nothing.
    if (!IsPlainConfigFileName(name) || name.size() <= kSuffix.size()) return {};
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    if (!GbkEqualsNoCase(tail, kSuffix)) return {};
    const std::string_view shortName = name.substr(0, name.size() - kSuffix.size());
    if (!SafePathComponent(shortName, kShortNameWidth - 1)) return {};
    return std::string(shortName);
}

std::vector<std::string> MarketShortNamesOf(const std::vector<uint8_t>& image) {
    std::vector<std::string> out;
    if (image.size() < kMarketInfoFileSize) return out;
    // The count comes from the file and is capped, which keeps the loop within the image's
    // records.
    const unsigned count = std::min<unsigned>(Get16(image.data() + 8), kMaxImageMarkets);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* rec = image.data() + kRecordsOffset + i * kMarketInfoRecordSize;
        char field[kShortNameWidth];
        std::memcpy(field, rec + kShortNameOffset, kShortNameWidth);
        // Works on a copy, since a name filling all 11 bytes would have no NUL of its own.
        GbkTerminateField(field, kShortNameWidth);
        out.emplace_back(field);
    }
    return out;
}

// ---- market information ---------------------------------------------------------------------

bool MarketInfoCollector::Begin(const uint8_t* body, size_t length) {
    // Starting over here lets one collector serve several replies.
    data_.clear();
    dropped_ = false;
    count_ = 0;
    if (length < 8) return false;
    std::memcpy(stamp_, body, 8);
    // A first part of exactly 8 bytes carries no count: nothing to take either.
    const unsigned announced = length >= 10 ? Get16(body + 8) : 0;
    if (announced == 0) return false;
    count_ = std::min(announced, kMaxImageMarkets);
    cap_ = static_cast<size_t>(count_) * kCapPerMarket;
    data_.reserve(static_cast<size_t>(count_) * kWireMarketSize);
    // A count above 0 needs at least 10 bytes, so length - 10 can't wrap at this point.
    Append(body + 10, length - 10);
    return true;
}

void MarketInfoCollector::Append(const uint8_t* data, size_t length) {
    // What exceeds the cap is cut off and noted in dropped_, not treated as an error: with a cap
    // of 1000 and 900 bytes held, a part of 300 adds 100.
    const size_t room = cap_ > data_.size() ? cap_ - data_.size() : 0;
    const size_t take = std::min(room, length);
    if (take < length) dropped_ = true;
    data_.insert(data_.end(), data, data + take);
}

std::vector<uint8_t> MarketInfoCollector::BuildImage(unsigned* marketsWritten) const {
    std::vector<uint8_t> image(kMarketInfoFileSize, 0);
    std::memcpy(image.data(), stamp_, 8);
    size_t pos = 0;
    unsigned written = 0;
    for (unsigned i = 0; i < count_; ++i) {
        // The data ended early: the markets so far are kept. pos moves only over bytes known to be
        // there, so the subtraction can't wrap.
        if (data_.size() - pos < kWireMarketHeadSize) break;
        uint8_t* rec = image.data() + kRecordsOffset + static_cast<size_t>(i) * kMarketInfoRecordSize;
        std::memcpy(rec, data_.data() + pos, kWireMarketHeadSize);
        const unsigned announced = Get16(rec + kCategoryCountOffset);
        pos += kWireMarketHeadSize;
        unsigned stored = 0;
        // Categories past the 32nd are stepped over but not stored, so that pos still lands on the
        // next market's head: of 40 announced, 32 are kept and 40 skipped.
        for (unsigned j = 0; j < announced && data_.size() - pos >= kWireCategorySize; ++j) {
            if (j < kMaxImageCategories) {
                uint8_t* cat = rec + kCategoriesOffset + j * kCategorySize;
                std::memcpy(cat, data_.data() + pos, kCategorySize);
                Put16(cat + kElapsedOffset, 0);
                Put16(cat + kTotalOffset, 0);
                if (cat[kSessionCountOffset] > kMaxSessions) cat[kSessionCountOffset] = kMaxSessions;
                ++stored;
            }
            pos += kWireCategorySize;
        }
        // The head's bytes 43-53 lie where the first category goes: without one they are zero.
        if (stored == 0) std::memset(rec + kCategoriesOffset, 0, kWireMarketHeadSize - kCategoriesOffset);
        // Replaces the announced count, so a reader of the image doesn't go past the categories
        // actually stored.
        Put16(rec + kCategoryCountOffset, static_cast<uint16_t>(stored));
        // Three bytes, so the NUL is written along with the two letters.
        std::memcpy(rec + kSuffixOffset, "zq", 3);
        ++written;
    }
    Put16(image.data() + 8, static_cast<uint16_t>(written));
    if (marketsWritten) *marketsWritten = written;
    return image;
}

// ---- configuration file parts ---------------------------------------------------------------

bool ParseFilePartHead(const uint8_t* body, size_t length, bool protocol1, FilePartHead& out) {
    const size_t need = protocol1 ? kFileHeadSize206 : kFileHeadSize207;
    if (!body || length < need) return false;
    // One byte more than the 32-byte field, to have room for a NUL when the name fills it.
    char name[33];
    std::memcpy(name, body, 32);
    name[32] = 0;
    GbkTerminateField(name, 33);
    out.name = name;
    out.size = Get32(body + 32);
    if (protocol1) {
        out.stamp = Get32(body + 36);
        // The combined stamp is YYYYMMDDHH: 2024031509 gives date 20240315 and time 900, that is
        // 09:00, in the same form as the separate fields below.
        out.date = out.stamp / 100;
        out.time = (out.stamp % 100) * 100;
    } else {
        out.date = Get32(body + 36);
        out.time = Get32(body + 40);
        out.stamp = 0;
    }
    return true;
}

// ---- blocks --------------------------------------------------------------------------------

std::vector<uint8_t> BlockTypeNumbers(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    if (bytes.size() < kBlockTypesHeadSize) return out;
    const size_t n = (bytes.size() - kBlockTypesHeadSize) / kBlockTypeEntrySize;
    for (size_t i = 0; i < n; ++i) out.push_back(bytes[kBlockTypesHeadSize + i * kBlockTypeEntrySize]);
    return out;
}

std::vector<BlockIndexEntry> BlockIndexEntries(const std::vector<uint8_t>& bytes, bool old) {
    std::vector<BlockIndexEntry> out;
    // A stored index of 33 bytes or fewer counts as empty, which has its blocks fetched again.
    if (bytes.size() < kBlockIndexHeadSize || (old && bytes.size() <= 33)) return out;
    const size_t n = (bytes.size() - kBlockIndexHeadSize) / kBlockIndexEntrySize;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = bytes.data() + kBlockIndexHeadSize + i * kBlockIndexEntrySize;
        // The id opens the entry and the version lies at offset 21.
        out.push_back({Get32(e), Get32(e + 21)});
    }
    return out;
}

std::vector<uint32_t> BlocksToFetch(const std::vector<BlockIndexEntry>& oldIndex,
                                    const std::vector<BlockIndexEntry>& newIndex,
                                    const std::function<bool(uint32_t)>& fileUsable) {
    std::vector<uint32_t> out;
    for (const BlockIndexEntry& e : newIndex) {
        const auto old = std::find_if(oldIndex.begin(), oldIndex.end(),
                                      [&](const BlockIndexEntry& o) { return o.id == e.id; });
        // Any difference in version counts, a lower one too. The file is tested last, so the disk
        // is touched only for blocks whose version hasn't changed.
        if (old == oldIndex.end() || old->version != e.version || !fileUsable(e.id)) out.push_back(e.id);
    }
    return out;
}

std::vector<std::vector<uint8_t>> BlockBatches(uint8_t type, const std::vector<uint32_t>& ids) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < ids.size(); ++i) {
        // A new batch starts at every tenth item: 23 ids give batches of 10, 10 and 3, and no ids
        // give no batch.
        if (i % kBlockBatchItems == 0) out.emplace_back();
        std::vector<uint8_t>& body = out.back();
        uint8_t item[kBlockItemSize] = {};
        item[0] = type;
        std::memcpy(item + 1, &ids[i], 4);
        body.insert(body.end(), item, item + kBlockItemSize);
    }
    return out;
}

std::vector<BlockFileSpan> SplitBlockFiles(const std::vector<uint8_t>& data) {
    std::vector<BlockFileSpan> out;
    size_t pos = 0;
    while (data.size() - pos >= kBlockFileHeadSize) {
        const uint64_t size = kBlockFileHeadSize + uint64_t{Get16(data.data() + pos + 5)} * kBlockMemberSize;
        // A file cut off at the end is left out, and the loop stops because the next start can't
        // be known. Each size includes the head, so pos moves forward on every pass.
        if (size > data.size() - pos) break;
        out.push_back({Get32(data.data() + pos + 1), pos, static_cast<size_t>(size)});
        pos += static_cast<size_t>(size);
    }
    return out;
}

// ---- keyed record files ---------------------------------------------------------------------

void KeyedRecordFile::Load(const std::vector<uint8_t>& bytes) {
    // Rounds down to whole records and cuts at the cap; bytes behind that are not kept.
    const size_t records = std::min(bytes.size() / size_, kMaxKeyedRecords);
    bytes_.assign(bytes.begin(), bytes.begin() + static_cast<long>(records * size_));
    index_.clear();
    index_.reserve(records);
    // When a key occurs twice, emplace keeps the first offset, so a later Put replaces that first
    // record.
    for (size_t off = 0; off < bytes_.size(); off += size_) index_.emplace(KeyOf(bytes_.data() + off), off);
}

std::string KeyedRecordFile::KeyOf(const uint8_t* record) const {
    // The uint16 and the code up to its NUL (or the record's end): equal keys, equal texts.
    const char* p = reinterpret_cast<const char*>(record);
    return std::string(p, 2 + strnlen(p + 2, size_ - 2));
}

bool KeyedRecordFile::Put(const uint8_t* record) {
    const auto found = index_.find(KeyOf(record));
    if (found != index_.end()) {
        // Overwriting in place keeps the other records' offsets in index_ valid.
        std::memcpy(bytes_.data() + found->second, record, size_);
        return true;
    }
    // The cap stops new keys only; known ones can still be replaced in a full file.
    if (count() >= kMaxKeyedRecords) return false;
    // Must come before the insert, while the size is still the offset the new record will get.
    index_.emplace(KeyOf(record), bytes_.size());
    bytes_.insert(bytes_.end(), record, record + size_);
    return true;
}

// ---- file helpers --------------------------------------------------------------------------

bool SysReadFile(const char* path, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    win::HANDLE h = win::CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    uint8_t buffer[8192];
    win::DWORD got = 0;
    while (out.size() < limit) {
        // Asks for no more than what is left to the limit, so `out` can't grow past it.
        const win::DWORD want = static_cast<win::DWORD>(std::min(sizeof(buffer), limit - out.size()));
        // A read error ends the loop like the end of the file and the result is still true, so
        // callers that need a full file check the size.
        if (!win::ReadFile(h, buffer, want, &got, nullptr) || got == 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    win::CloseHandle(h);
    return true;
}

std::vector<uint8_t> SysReadFileHead(const char* path, size_t n) {
    std::vector<uint8_t> out;
    // The result of the read is dropped: a missing file and an empty one both give an empty
    // vector.
    SysReadFile(path, out, n);
    return out;
}
