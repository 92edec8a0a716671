// The account's statement cache: one file per statement date in the account folder's settle
// folder, holding the text's length (u32, little-endian) and one zlib stream of the text at
// level 1. Files are written whole (a kill leaves the old or the new file); a damaged file is
// moved aside as <date>.bad so that the day is asked of the broker again.
#pragma once

#include <string>

// The largest text a cache file may state.
constexpr size_t kStatementCacheLimit = 16u << 20;

// The cache bytes of a text (an empty text gives no bytes). False when zlib fails.
bool PackStatementText(const std::string& text, std::string& packed);
// The text of cache bytes. False (text empty) for fewer than 4 bytes, a stated length of 0
// or above the limit, or a stream that does not unpack to exactly the stated length.
bool UnpackStatementText(const std::string& packed, std::string& text);

// Writes the cache file of a source file's text. False when the source cannot be read or the
// file cannot be written.
bool PackStatementFile(const char* source, const char* cache);
// Writes the cached text into `destination` (created or emptied first). False, with the
// destination left empty, for a damaged cache file.
bool UnpackStatementFile(const char* cache, const char* destination);
// Moves a damaged cache file aside to <cache>.bad (an older .bad goes).
bool MoveCacheFileAside(const char* cache);

// The settle folder of an account folder ("<user folder><investor>") and a date's file.
std::string StatementCacheFolder(const std::string& accountFolder);
std::string StatementCacheFile(const std::string& accountFolder, const std::string& date);
