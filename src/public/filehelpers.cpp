/*
 * Provides file, folder, text, chart step and packed date helpers. The file functions pass a Win32
 * handle around as a positive int: FileOpen lets through only handles that fit, and the others
 * refuse 0 and below before ToHandle turns the int back. Where paths are joined or split and text
 * is cut, the code goes by whole GBK characters, because a trail byte can equal a backslash. The
 * week test rests on SaturdayOfWeek, which does its calendar steps through CDateTime.
 */
#include <algorithm>
#include "public/filehelpers.h"

#include <cmath>
#include <cstring>

#include "public/gbktext.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/kernel.h"

using namespace win;

namespace {

HANDLE ToHandle(int file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when the text's last character is a single-byte separator (not a trail byte 0x5C).
bool EndsWithSeparator(const std::string& s) {
    // Walks from the start because the last byte alone does not tell whether it is a trail byte.
    // After the loop, last is where the final character begins; a two-byte character makes pos -
    // last 2 and so is no separator.
    size_t pos = 0, last = std::string::npos;
    while (pos < s.size()) {
        last = pos;
        pos += GbkCharLength(s.data() + pos, s.size() - pos);
    }
    return last != std::string::npos && pos - last == 1 && IsSeparator(s[last]);
}

std::string JoinPath(const char* folder, const char* name) {
    std::string p = folder;
    if (!EndsWithSeparator(p)) p += '\\';
    return p + name;
}

bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// "\", "/", "C:", "C:\" and the like: a drive or the root alone.
bool IsBareRoot(const char* path) {
    // "C:\" loses its backslash and leaves the two characters of a drive, while "\" becomes empty;
    // "C:\Data" stays longer and is not a root.
    std::string s = path;
    while (!s.empty() && IsSeparator(s.back())) s.pop_back();
    if (s.empty()) return true;
    return s.size() == 2 && s[1] == ':';
}

// GBK trail bytes begin at 0x40 and leave out 0x7F, so none of these values can be half of a
// character and trimming may go byte by byte from either end.
inline bool IsTrimmed(unsigned char c) { return (c >= 1 && c <= 32) || c == 127; }

}  // namespace

// ---- files -----------------------------------------------------------------------------------

int FileOpen(const char* path, const char* mode, int /*shareFlag*/) {
    if (!path || !*path || !mode) return kNoFile;
    // The low two bits choose the access and 0x20 asks for the end of the file; 0x10 has no effect
    // on the open. "ab" goes from 0x32 to 0x22, which is write access placed at the end. "r+"
    // gives 0x13, which reads and writes and creates a missing file. A plus counts only in second
    // place, so "rb+" opens for reading alone. An unknown first letter also means reading.
    unsigned mb = 0x11;
    for (int i = 0; i < 3 && mode[i]; ++i) {
        const char c = mode[i];
        if (i == 0) {
            if (c == 'r' || c == 'R') mb = 0x11;
            else if (c == 'a' || c == 'A') mb = 0x32;
            else if (c == 'w' || c == 'W') mb = 0x12;
        } else if (i == 1) {
            if (c == 'b' || c == 'B') mb &= ~0x10u;
            else if (c == '+') mb |= 0x03u;
        } else if (c == 'b' || c == 'B') {
            mb &= ~0x10u;
        }
    }
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    switch (mb & 0x03u) {
        case 2:
            access = GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case 3:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        default:
            break;
    }
    HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kNoFile;
    const intptr_t value = reinterpret_cast<intptr_t>(h);
    if (value <= 0 || value > INT32_MAX) {  // cannot travel as a positive int
        CloseHandle(h);
        return kNoFile;
    }
    // The end is sought once, here; after a FileSeek, writes go to the new position even in append
    // mode.
    if (mb & 0x20u) SetFilePointer(h, 0, nullptr, FILE_END);
    return static_cast<int>(value);
}

void FileClose(int file) {
    if (file <= 0) return;
    CloseHandle(ToHandle(file));
}

uint32_t FileSeek(int file, int32_t offset, uint32_t origin) {
    if (file <= 0) return INVALID_SET_FILE_POINTER;
    return SetFilePointer(ToHandle(file), offset, nullptr, origin);
}

namespace {

// size * count as the byte count of one read or write; 0 when it is 0, overflows or does not
// fit in 32 bits.
DWORD TransferBytes(size_t size, size_t count) {
    // Dividing back finds a product that wrapped in 64 bits: 2^32 times 2^32 gives 0, and 0 / 2^32
    // is not the count. Either refusal returns 0, on which FileRead and FileWrite transfer nothing
    // rather than a part.
    const uint64_t total = static_cast<uint64_t>(size) * count;
    if (size != 0 && total / size != count) return 0;
    return total > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(total);
}

}  // namespace

uint32_t FileRead(int file, void* buffer, size_t size, size_t count) {
    const DWORD total = TransferBytes(size, count);
    if (file <= 0 || !buffer || total == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(ToHandle(file), buffer, total, &got, nullptr)) return 0;
    return got;
}

uint32_t FileWrite(int file, const void* buffer, size_t size, size_t count) {
    const DWORD total = TransferBytes(size, count);
    if (file <= 0 || !buffer || total == 0) return 0;
    DWORD put = 0;
    if (!WriteFile(ToHandle(file), buffer, total, &put, nullptr)) return 0;
    return put;
}

uint32_t FileSize(int file) {
    if (file <= 0) return 0;
    const DWORD n = GetFileSize(ToHandle(file), nullptr);
    return n == INVALID_FILE_SIZE ? 0 : n;
}

bool ReadWholeFile(const char* path, std::string& out, uint32_t limit) {
    out.clear();
    const int f = FileOpen(path, "rb");
    if (f == kNoFile) return false;
    // The limit applies before the buffer is sized, so it also bounds the memory used. A file
    // above the limit still returns true, with only its first limit bytes in out.
    const uint32_t size = std::min(FileSize(f), limit);
    out.resize(size);
    const uint32_t got = size ? FileRead(f, out.data(), 1, size) : 0;
    FileClose(f);
    out.resize(got);
    return got == size;
}

int32_t FileTruncate(int file, uint32_t offset) {
    // A larger offset would turn negative as a LONG, and the returned position has to fit an
    // int32_t beside -1. On success the file position stays at the new end.
    if (file <= 0 || offset > static_cast<uint32_t>(INT32_MAX)) return -1;
    const DWORD pos = SetFilePointer(ToHandle(file), static_cast<LONG>(offset), nullptr, FILE_BEGIN);
    if (pos == INVALID_SET_FILE_POINTER) return -1;
    if (!SetEndOfFile(ToHandle(file))) return -1;
    return static_cast<int32_t>(pos);
}

int AccessPath(const char* path, int mode) {
    if (!path || !*path) return -1;
    return _access(path, mode);
}

bool MakeDirs(const char* path) {
    if (!path || !*path) return false;
    if (PathExists(path)) return true;
    const size_t len = std::strlen(path);
    // 1019 characters plus the separator added below and the NUL fit the 1024-byte buffer.
    if (len > 1019) return false;
    char buf[1024];
    std::memcpy(buf, path, len + 1);
    if (!EndsWithSeparator(buf)) {
        buf[len] = '\\';
        buf[len + 1] = '\0';
    }
    const size_t total = std::strlen(buf);
    size_t i = 0;
    // Ends the path at each separator in turn, creates that prefix if missing and puts the byte
    // back. "C:\a\b" yields "C:", "C:\a" and "C:\a\b"; the last one comes only from the separator
    // added above. A leading separator is passed over, as its prefix would be empty. The result of
    // CreateDirectoryA is not used, so true means the walk was finished.
    while (i < total) {
        const size_t n = GbkCharLength(buf + i, total - i);
        if (n == 1 && IsSeparator(buf[i]) && i > 0) {
            const char saved = buf[i];
            buf[i] = '\0';
            if (!PathExists(buf)) CreateDirectoryA(buf, nullptr);
            buf[i] = saved;
        }
        i += n;
    }
    return true;
}

bool IsFolder(const char* path) {
    if (!path || !*path) return false;
    WIN32_FIND_DATAA data;
    // The pattern finds "." even in an empty subfolder, while a plain file's path with "\*" added
    // finds nothing.
    HANDLE h = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

bool RemoveDirTree(const char* path) {
    if (!path || !*path || IsBareRoot(path)) return false;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const char* name = data.cFileName;
            // Both entries must be skipped: following ".." would delete the parent's contents, and
            // "." would recurse into the same folder.
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            const std::string child = JoinPath(path, name);
            if (IsFolder(child.c_str())) {
                RemoveDirTree(child.c_str());
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(h, &data));
        // The search is closed before RemoveDirectoryA, since an open search handle keeps the
        // folder in use. Children that could not be deleted are not reported one by one; they show
        // in that call failing on a folder that is not empty.
        FindClose(h);
    }
    if (!PathExists(path)) return false;
    return RemoveDirectoryA(path) != FALSE;
}

// ---- strings ---------------------------------------------------------------------------------

int AnsiStringToBuf(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Passing c_str() ends the text at its first NUL. With size 4 and two double-byte characters
    // the limit is 3, the cut falls at 2 and the NUL goes to buffer[2].
    const size_t n = GbkCutLength(std::string_view(text.c_str()), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

char* AnsiStringToStaticBuf(const std::string& text) {
    thread_local char buffer[512];
    AnsiStringToBuf(text, buffer, sizeof buffer);
    return buffer;
}

void TrimLeft(char* text) {
    if (!text) return;
    size_t skip = 0;
    while (text[skip] && IsTrimmed(static_cast<unsigned char>(text[skip]))) ++skip;
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void TrimRight(char* text) {
    if (!text) return;
    size_t len = std::strlen(text);
    while (len > 0 && IsTrimmed(static_cast<unsigned char>(text[len - 1]))) --len;
    text[len] = '\0';
}

void TrimBlanks(char* text) {
    // Cutting the right end first leaves TrimLeft fewer bytes to move.
    TrimRight(text);
    TrimLeft(text);
}

std::string EscapedAmpersands(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

void EscapeAmpersands(std::string& text) { text = EscapedAmpersands(text); }

double CalcAxisStep(double count, double range, double unit) {
    // These tests make the loop below end: NaN or infinity might never reach the accepted ratio,
    // and the lower bounds rule out a zero divisor and a step of zero or less.
    if (!std::isfinite(count) || !std::isfinite(range) || !std::isfinite(unit)) return unit;
    if (count < 0.1 || range < 0.1 || unit < 0.0001 || range > 1e15) return unit;
    double step = range / count;
    // The accepted band from 0.5 to 5 is a factor of ten wide, so one scaling cannot jump across
    // it and back. Count 5, range 1000 and unit 1 start at 200, go to 20 and stop at 2.
    for (;;) {
        const double ratio = step / unit;
        if (ratio < 0.5) {
            step *= 10;
        } else if (ratio > 5) {
            step *= 0.1;
        } else {
            break;
        }
    }
    return step;
}

// ---- dates and ticks -------------------------------------------------------------------------

int PackedDayOfWeek(PACKED_DATETIME t) {
    CDateTime d;
    d.FromPacked(t);
    return d.DayOfWeek();
}

PACKED_DATETIME SaturdayOfWeek(PACKED_DATETIME t) {
    CDateTime d;
    d.FromPacked(t);
    // At most six steps; a value with no valid date is not moved by NextDay and stops there.
    for (int i = 0; i < 6 && d.DayOfWeek() != 6; ++i) {
        const CDateTime before = d;
        d.NextDay();
        if (d == before) break;
    }
    PACKED_DATETIME r = t;
    r.day = static_cast<uint32_t>(d.day) & 0x1Fu;
    r.month = static_cast<uint32_t>(d.month) & 0x0Fu;
    r.year = static_cast<uint32_t>(d.year) & 0xFFFu;
    return r;
}

bool IsSameWeek(PACKED_DATETIME a, PACKED_DATETIME b) {
    // Comparing the closing Saturdays works across month and year ends: Wednesday 30 December 2020
    // and Friday 1 January 2021 both give 2 January 2021.
    const PACKED_DATETIME sa = SaturdayOfWeek(a), sb = SaturdayOfWeek(b);
    return sa.year == sb.year && sa.month == sb.month && sa.day == sb.day;
}

bool IsSameMonth(PACKED_DATETIME a, PACKED_DATETIME b) { return a.year == b.year && a.month == b.month; }

bool IsSameQuarter(PACKED_DATETIME a, PACKED_DATETIME b) {
    // Integer division numbers the quarters: months 1 to 3 give 1, month 4 gives 6 / 3 = 2, and
    // months 10 to 12 give 4.
    return a.year == b.year && (a.month + 2) / 3 == (b.month + 2) / 3;
}

int ComparePackedDate(PACKED_DATETIME a, PACKED_DATETIME b) {
    // The shift drops the low 11 bits and compares the rest as one number, which relies on the
    // time lying in those bits and on year, month and day following above in falling weight.
    const uint32_t da = a.Value() >> 11, db = b.Value() >> 11;
    return da > db ? 1 : (da < db ? -1 : 0);
}

// Compares instead of subtracting, because an unsigned difference wraps: 1 - 4294967295 would be 2
// and look positive.
int CompareUnsigned(uint32_t a, uint32_t b) { return a == b ? 0 : (a < b ? -1 : 1); }
