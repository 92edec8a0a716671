/*
 * Turns the two record files into vectors of packed records and back, and replaces one chart's
 * records inside them. A read goes from path to bytes to a parser that checks the magic, copies
 * whole records and makes their texts end inside their fields. A replace reads the old file,
 * filters out the chart's records, appends the new ones and hands one complete image to the atomic
 * write. Nothing is cached between calls, so each replace works from what is on disk at that
 * moment.
 */
#include "charts/view/linefile.h"

#include <cmath>
#include <cstring>

#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/fileapi.h"

namespace linefile {

namespace {

// A fixed text of a read record ends within its field.
void LfTerminate(char* field, size_t size) { field[size - 1] = 0; }

// Bounded by the field size, so a record filled elsewhere without a closing NUL is still read only
// within its field.
std::string LfField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

template <typename Rec>
bool LfParse(const std::string& bytes, const char (&magic)[4], std::vector<Rec>& out) {
    out.clear();
    if (bytes.size() < 8 || std::memcmp(bytes.data(), magic, 4) != 0) return false;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    // The size test above keeps this unsigned subtraction from wrapping. Division drops a partial
    // last record: 808 bytes of 368-byte records give 800 / 368 = 2, so a stored count of 5 yields
    // 2 records.
    const uint64_t present = (bytes.size() - 8) / sizeof(Rec);
    const uint64_t n = count < present ? count : present;
    out.resize(static_cast<size_t>(n));
    if (n) std::memcpy(out.data(), bytes.data() + 8, static_cast<size_t>(n) * sizeof(Rec));
    return true;
}

template <typename Rec>
std::string LfBuild(const char (&magic)[4], const std::vector<Rec>& records) {
    std::string out(8 + records.size() * sizeof(Rec), '\0');
    std::memcpy(&out[0], magic, 4);
    const uint32_t count = static_cast<uint32_t>(records.size());
    std::memcpy(&out[4], &count, 4);
    if (!records.empty()) std::memcpy(&out[8], records.data(), records.size() * sizeof(Rec));
    return out;
}

// The existence test comes first so that an absent file, which a replace may create, is told apart
// from one that exists but fails to read, which a replace must not overwrite.
template <typename Rec, typename Parse>
ReadState LfRead(const std::string& path, std::vector<Rec>& out, Parse parse) {
    out.clear();
    if (AccessPath(path.c_str(), 0) != 0) return ReadState::Missing;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return ReadState::Unreadable;
    return parse(bytes, out) ? ReadState::Ok : ReadState::BadMagic;
}

}  // namespace

// A null text leaves the field all zero. Clearing first also keeps stale bytes behind a shorter
// text out of the saved record.
void CopyField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text) GbkCopyTruncated(field, size, text);
}

bool ParseLineFile(const std::string& bytes, std::vector<LKEEPER>& out) {
    if (!LfParse(bytes, kLineMagic, out)) return false;
    for (LKEEPER& r : out) {
        LfTerminate(r.indicator, sizeof r.indicator);
        LfTerminate(r.market, sizeof r.market);
        LfTerminate(r.code, sizeof r.code);
        LfTerminate(r.text, sizeof r.text);
        LfTerminate(r.face, sizeof r.face);
        if (r.fontHeight == 0 || r.fontHeight < -200 || r.fontHeight > 200) r.fontHeight = 15;
    }
    return true;
}

bool ParseRefFile(const std::string& bytes, std::vector<REFLINE_REC>& out) {
    if (!LfParse(bytes, kRefMagic, out)) return false;
    for (REFLINE_REC& r : out) {
        LfTerminate(r.market, sizeof r.market);
        LfTerminate(r.code, sizeof r.code);
    }
    return true;
}

std::string BuildLineFile(const std::vector<LKEEPER>& records) { return LfBuild(kLineMagic, records); }
std::string BuildRefFile(const std::vector<REFLINE_REC>& records) { return LfBuild(kRefMagic, records); }

ReadState ReadLineFile(const std::string& path, std::vector<LKEEPER>& out) {
    return LfRead(path, out, [](const std::string& b, std::vector<LKEEPER>& o) { return ParseLineFile(b, o); });
}

ReadState ReadRefFile(const std::string& path, std::vector<REFLINE_REC>& out) {
    return LfRead(path, out, [](const std::string& b, std::vector<REFLINE_REC>& o) { return ParseRefFile(b, o); });
}

void SetAside(const std::string& path) {
    const std::string bad = path + ".bad";
    // MoveFileA fails when the target exists, so the older copy has to go first. If the move still
    // fails, the file itself is deleted and its content is lost.
    win::DeleteFileA(bad.c_str());
    if (!win::MoveFileA(path.c_str(), bad.c_str())) win::DeleteFileA(path.c_str());
}

bool LineRecordIs(const LKEEPER& r, const char* market, const char* code, int32_t period) {
    return r.period == period && GbkEqualsNoCase(LfField(r.market, sizeof r.market), market ? market : "") &&
           GbkEqualsNoCase(LfField(r.code, sizeof r.code), code ? code : "");
}

bool RefRecordIs(const REFLINE_REC& r, const char* market, const char* code) {
    return GbkEqualsNoCase(LfField(r.market, sizeof r.market), market ? market : "") &&
           GbkEqualsNoCase(LfField(r.code, sizeof r.code), code ? code : "");
}

bool ReplaceLines(const std::string& path, const char* market, const char* code, int32_t period,
                  const std::vector<LKEEPER>& add) {
    std::vector<LKEEPER> old;
    const ReadState st = ReadLineFile(path, old);
    // Going on with an empty list here would write a file that holds only this chart's figures and
    // lose those of all others.
    if (st == ReadState::Unreadable) return false;
    if (st == ReadState::BadMagic) {
        SetAside(path);
        old.clear();
    }
    std::vector<LKEEPER> kept;
    kept.reserve(old.size() + add.size());
    for (const LKEEPER& r : old)
        if (!LineRecordIs(r, market, code, period)) kept.push_back(r);
    // Nothing of this chart stored and nothing to add: the file stays as it is.
    if ((st == ReadState::Missing || st == ReadState::BadMagic) && add.empty()) return true;
    // Equal sizes mean that no record matched. With 5 old records, 2 of them this chart's, kept
    // has 3 and the file is rewritten even when add is empty.
    if (st == ReadState::Ok && kept.size() == old.size() && add.empty()) return true;
    // The new records go in unchecked; the caller fills in their market, code and period, or a
    // later replace will not find them.
    kept.insert(kept.end(), add.begin(), add.end());
    return plat::AtomicWriteFile(path.c_str(), BuildLineFile(kept));
}

bool ReplaceRefLines(const std::string& path, const char* market, const char* code, const REFLINE_REC* add) {
    std::vector<REFLINE_REC> old;
    const ReadState st = ReadRefFile(path, old);
    if (st == ReadState::Unreadable) return false;
    if (st == ReadState::BadMagic) {
        SetAside(path);
        old.clear();
    }
    bool removed = false;
    std::vector<REFLINE_REC> kept;
    kept.reserve(old.size() + 1);
    for (const REFLINE_REC& r : old) {
        // Only the first match is dropped; a second record of the same contract stays in the file.
        if (!removed && RefRecordIs(r, market, code)) {
            removed = true;
            continue;
        }
        kept.push_back(r);
    }
    if (!removed && !add && st != ReadState::BadMagic) return true;
    if (add) kept.push_back(*add);
    return plat::AtomicWriteFile(path.c_str(), BuildRefFile(kept));
}

std::vector<RefValue> RefValuesOf(const REFLINE_REC& r) {
    std::vector<RefValue> out;
    for (int i = 0; i < 16; ++i) {
        double v;
        // The record is packed, so its doubles may be unaligned; copying the bytes avoids a
        // misaligned read. Slot 2 starts at 48 + 16 = 64.
        std::memcpy(&v, reinterpret_cast<const char*>(&r) + 48 + 8 * i, 8);
        // This must precede the finite test, which a NaN also fails: skipping the end mark would
        // let leftover slots through.
        if (std::isnan(v)) break;
        if (!std::isfinite(v)) continue;
        // Decimals are taken by slot, not by output position: with an infinity in slot 1, the
        // second result pairs value 2 with decimals 2.
        out.push_back({v, r.decimals[i] > 10 ? 10u : r.decimals[i]});
    }
    return out;
}

}  // namespace linefile
