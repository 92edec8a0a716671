// File and string helpers every subsystem uses: byte-oriented file access with C-like mode
// letters over the platform's file handles, folder creation and removal, copies into fixed
// buffers, trimming, the chart axis step, "&" doubling, date tests on PACKED_DATETIME values
// and the wrap-safe tick test. Paths keep their Windows form; the file layer resolves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "public/packedtime.h"

// ---- files -----------------------------------------------------------------------------------
// Handles are carried as ints; -1 means no file.
constexpr int kNoFile = -1;

// Opens `path` with mode letters: first r (read), a (write, append) or w (write); then b (no
// text translation) or + (read and write); a third b. Writing opens with OPEN_ALWAYS and never
// truncates (a writer that writes less cuts the file with FileTruncate); reading needs an
// existing file. Both sharing modes are always granted; `shareFlag` is accepted for the callers
// and ignored. -1 for a null or empty path, a null mode, or a file that cannot be opened.
int FileOpen(const char* path, const char* mode, int shareFlag = 0);
// Closes a handle; 0 and below are ignored.
void FileClose(int file);
// Moves to offset from FILE_BEGIN, FILE_CURRENT or FILE_END; the new position, or
// INVALID_SET_FILE_POINTER (0xFFFFFFFF) on failure.
uint32_t FileSeek(int file, int32_t offset, uint32_t origin);
// Reads size * count bytes at the current position; the bytes read (0 on failure).
uint32_t FileRead(int file, void* buffer, size_t size, size_t count);
// Writes size * count bytes; the bytes written, or 0 when the write fails.
uint32_t FileWrite(int file, const void* buffer, size_t size, size_t count);
// The file size; 0 when it cannot be had.
uint32_t FileSize(int file);
// Moves to offset from the start and ends the file there; the new position, or -1.
int32_t FileTruncate(int file, uint32_t offset);
// The whole file, at most `limit` bytes of it, in `out`. False when the file cannot be opened
// or the bytes it holds cannot all be read (an empty file reads as empty).
constexpr uint32_t kReadWholeLimit = 64u << 20;
bool ReadWholeFile(const char* path, std::string& out, uint32_t limit = kReadWholeLimit);
inline bool ReadWholeFile(const std::string& path, std::string& out, uint32_t limit = kReadWholeLimit) {
    return ReadWholeFile(path.c_str(), out, limit);
}

// 0 when the path exists (mode 0), is readable (4) or writable (2, 6); -1 otherwise.
int AccessPath(const char* path, int mode);
// Creates every missing folder of `path`; false only for a path above 1019 characters.
bool MakeDirs(const char* path);
// True when `path` names an existing folder.
bool IsFolder(const char* path);
// Deletes the folder with everything in it, depth first. False when the folder is gone
// afterwards without this call removing it, or when it cannot be removed. An empty path or
// a bare root ("\", "C:", "C:\") is refused.
bool RemoveDirTree(const char* path);

// ---- strings ---------------------------------------------------------------------------------
// Copies at most size - 1 bytes of `text` (cut after the last whole GBK character) and a NUL;
// the bytes copied; nothing is written when size <= 0.
int AnsiStringToBuf(const std::string& text, char* buffer, int size);
// The same into one static 512-byte buffer per thread, overwritten by the next call.
char* AnsiStringToStaticBuf(const std::string& text);
// Remove leading / trailing bytes 1-32 and 127 in place (GBK bytes are never removed).
void TrimLeft(char* text);
void TrimRight(char* text);
void TrimBlanks(char* text);
// Doubles every '&' so that captions show it literally.
void EscapeAmpersands(std::string& text);
std::string EscapedAmpersands(const std::string& text);
// The step between axis marks: range / count scaled by a power of ten into 0.5 to 5 units.
double CalcAxisStep(double count, double range, double unit);

// ---- dates and ticks -------------------------------------------------------------------------
// 0 = Sunday to 6 = Saturday.
int PackedDayOfWeek(PACKED_DATETIME t);
// The Saturday that ends t's Sunday-to-Saturday week (time fields kept).
PACKED_DATETIME SaturdayOfWeek(PACKED_DATETIME t);
bool IsSameWeek(PACKED_DATETIME a, PACKED_DATETIME b);
bool IsSameMonth(PACKED_DATETIME a, PACKED_DATETIME b);
bool IsSameQuarter(PACKED_DATETIME a, PACKED_DATETIME b);
// Compares the dates only: 1 when a is later, -1 when earlier, 0 when equal.
int ComparePackedDate(PACKED_DATETIME a, PACKED_DATETIME b);
int CompareUnsigned(uint32_t a, uint32_t b);
// True when now - start, modulo 2^32, is at least interval (safe across the counter's wrap).
inline bool IsTickElapsed(uint32_t start, uint32_t now, uint32_t interval) {
    return static_cast<uint32_t>(now - start) >= interval;
}
