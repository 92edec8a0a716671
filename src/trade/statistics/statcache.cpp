// The statement cache (see statcache.h).
#include "trade/statistics/statcache.h"

#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "win/base.h"
#include "win/fileapi.h"

// Statement texts are kept compressed, as the text's length in four bytes, lowest first, followed
// by a zlib stream; 1000 is stored as E8 03 00 00. The file functions read a whole file, convert
// it in memory and write the result atomically. Level 1 favours speed over size. An empty text
// packs to nothing, which the unpacker refuses as too short for a length.
bool PackStatementText(const std::string& text, std::string& packed) {
    packed.clear();
    if (text.empty()) return true;
    if (text.size() > kStatementCacheLimit) return false;
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(4 + size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 1) != Z_OK)
        return false;
    const auto n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    out.resize(4 + size);
    packed = std::move(out);
    return true;
}

bool UnpackStatementText(const std::string& packed, std::string& text) {
    text.clear();
    if (packed.size() < 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(packed[static_cast<size_t>(i)])) << (8 * i);
    // The length is checked before the buffer is allocated, so a damaged prefix cannot ask for
    // more than the limit.
    if (n == 0 || n > kStatementCacheLimit) return false;
    std::string out(n, '\0');
    uLongf size = n;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data() + 4),
                   static_cast<uLong>(packed.size() - 4)) != Z_OK ||
        size != n)
        return false;
    text = std::move(out);
    return true;
}

bool PackStatementFile(const char* source, const char* cache) {
    std::string text, packed;
    if (!source || !cache || !ReadWholeFile(source, text, static_cast<uint32_t>(kStatementCacheLimit) + 1)) return false;
    if (text.size() > kStatementCacheLimit || !PackStatementText(text, packed)) return false;
    return plat::AtomicWriteFile(cache, packed);
}

// The destination is written on failure too, as an empty file, so an earlier statement's text does
// not stay there. The result is true only when the text was unpacked and written.
bool UnpackStatementFile(const char* cache, const char* destination) {
    if (!destination) return false;
    std::string packed, text;
    // The whole file and a byte more: a file above the largest stream is damaged anyway.
    const bool read = cache && ReadWholeFile(cache, packed, static_cast<uint32_t>(kStatementCacheLimit) + 4096);
    const bool ok = read && UnpackStatementText(packed, text);
    if (!plat::AtomicWriteFile(destination, ok ? text : std::string())) return false;
    return ok;
}

bool MoveCacheFileAside(const char* cache) {
    if (!cache) return false;
    const std::string bad = std::string(cache) + ".bad";
    // MoveFileA fails when the target exists, so an earlier .bad file has to go first; one is kept
    // per cache file.
    win::DeleteFileA(bad.c_str());
    return win::MoveFileA(cache, bad.c_str()) != 0;
}

std::string StatementCacheFolder(const std::string& accountFolder) { return accountFolder + "\\settle"; }

std::string StatementCacheFile(const std::string& accountFolder, const std::string& date) {
    // The folder part must stay the same as in StatementCacheFolder.
    return accountFolder + "\\settle\\" + date;
}
