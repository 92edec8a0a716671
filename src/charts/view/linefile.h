// The chart's user files in the user folder: linerec.dat (the drawn figures of every contract
// and period, magic "QSL6", 368-byte records) and RefLine.dat (the main pane's reference values
// of every contract, magic "QSR1", 176-byte records). Both are little-endian, a 4-byte magic, a
// 32-bit record count and the records. A rewrite builds the whole new file in memory and writes
// it once (AtomicWriteFile): a kill during the write leaves the old or the new file. A file
// whose magic is wrong is moved aside to "<name>.bad" and the next save starts anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linefile {

#pragma pack(push, 1)
struct LKEEPER {
    char indicator[16];   // 0: name of the pane's indicator, NUL-padded
    int32_t period;       // 16: period tag of the chart
    char market[9];       // 20: market short name
    char code[21];        // 29: contract code
    uint16_t type;        // 50: figure type id
    uint32_t times[2];    // 52: anchor times (PACKED_DATETIME)
    float prices[2];      // 60: anchor prices
    char text[256];       // 68: text of a text figure
    int32_t fontHeight;   // 324
    uint32_t color;       // 328: COLORREF
    int32_t fontStyle;    // 332: 1 bold, 2 italic, 4 underline, 8 strike-out
    char face[32];        // 336
};
struct REFLINE_REC {
    char market[9];        // 0
    char code[21];         // 9
    uint8_t decimals[16];  // 30
    uint8_t zero[2];       // 46
    double values[16];     // 48: the values in use, then a NaN of 0xFF bytes when fewer than 16
};
#pragma pack(pop)
static_assert(sizeof(LKEEPER) == 368);
static_assert(sizeof(REFLINE_REC) == 176);

constexpr char kLineMagic[4] = {'Q', 'S', 'L', '6'};
constexpr char kRefMagic[4] = {'Q', 'S', 'R', '1'};

enum class ReadState {
    Missing,     // no such file
    Ok,          // magic right (the records are the whole ones present, at most the count)
    BadMagic,    // a file of other bytes (moved aside by the callers)
    Unreadable,  // the file exists but cannot be read
};

// Decoders of file bytes: the whole records within the count (bounded by the bytes present);
// every fixed text is terminated (short name 9, code 21, text 256, face 32) and a font height
// outside -200 ... 200 or 0 becomes 15. False for a wrong magic or fewer than 8 bytes.
bool ParseLineFile(const std::string& bytes, std::vector<LKEEPER>& out);
bool ParseRefFile(const std::string& bytes, std::vector<REFLINE_REC>& out);
std::string BuildLineFile(const std::vector<LKEEPER>& records);
std::string BuildRefFile(const std::vector<REFLINE_REC>& records);

ReadState ReadLineFile(const std::string& path, std::vector<LKEEPER>& out);
ReadState ReadRefFile(const std::string& path, std::vector<REFLINE_REC>& out);
// Moves a file with a wrong magic to "<path>.bad" (an older .bad goes).
void SetAside(const std::string& path);

// The records of one chart (market, code compared without regard to case; period exact).
bool LineRecordIs(const LKEEPER& r, const char* market, const char* code, int32_t period);
bool RefRecordIs(const REFLINE_REC& r, const char* market, const char* code);

// The rewrite of linerec.dat: the old records without (market, code, period), then `add`.
// False when the old file cannot be read (it stays as it was) or the write fails.
bool ReplaceLines(const std::string& path, const char* market, const char* code, int32_t period,
                  const std::vector<LKEEPER>& add);
// The rewrite of RefLine.dat: the first record of (market, code) removed, then `add` appended.
bool ReplaceRefLines(const std::string& path, const char* market, const char* code, const REFLINE_REC* add);

// The reference values of a record: slots up to the first NaN, decimals clamped to 0 ... 10;
// values that are not finite (other than the end mark) are skipped.
struct RefValue {
    double value;
    uint32_t decimals;
};
std::vector<RefValue> RefValuesOf(const REFLINE_REC& r);

// Copies a text into a fixed field: at most size - 1 bytes, cut on a GBK character boundary,
// the rest of the field zero.
void CopyField(char* field, size_t size, const char* text);

}  // namespace linefile
