/*
 * Holds news headlines in one growing array, oldest first, and answers queries by scanning from
 * the newest end. Add is the way in both for new headlines and for those Load reads back, so both
 * get the same bounds and key termination. The changed flag links Add to Save: Save does nothing
 * while it is clear, and the destructor relies on that when it saves for the last time. Nothing
 * here locks, so callers must not use one index from several threads at once.
 */
#include "marketdata/newsindex.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"

namespace {

bool IsLead(unsigned char ch) { return ch >= 0x81 && ch <= 0xFE; }

// Equal ignoring ASCII case; GBK characters compared whole.
bool SameKey(const char* a, const char* b) {
    size_t i = 0;
    for (;; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == 0 || y == 0) return x == y;
        if (IsLead(x)) {
            // The second byte of a GBK character may equal an ASCII letter, so it is compared
            // unfolded: 0x61 and 0x41 there belong to different characters.
            if (x != y || a[i + 1] != b[i + 1]) return false;
            // A lead byte directly before the NUL ends both strings; stepping over the pair would
            // run past the terminator.
            if (a[i + 1] == 0) return true;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
}

bool TypeMatches(const NEWSINDEXITEM& e, int type) { return type == 0 || e.Type() == type; }

}  // namespace

TNewsIndex g_NewsIndex;

TNewsIndex::TNewsIndex() { std::snprintf(path_, sizeof path_, "..\\data\\info\\news.ntl"); }

TNewsIndex::~TNewsIndex() {
    Save();
    if (items) GuardedFree(items);
}

void TNewsIndex::SetPath(const char* path) {
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
}

bool TNewsIndex::Find(int type, const char* key, NEWSINDEXITEM* out) const {
    if (key == nullptr || items == nullptr) return false;
    for (int i = count - 1; i >= 0; --i) {
        NEWSINDEXITEM e = items[i];
        // Terminates a copy, so the comparison stays inside the key even if the stored one fills
        // its array.
        e.key[sizeof e.key - 1] = 0;
        if (TypeMatches(e, type) && SameKey(e.key, key)) {
            if (out) *out = items[i];
            return true;
        }
    }
    return false;
}

// Walks back to find where the n newest matches begin, then copies forward to keep them oldest
// first. With matches at 1, 3, 4 and 7 and n = 2, the walk stops at 4 and entries 4 and 7 are
// copied.
int TNewsIndex::GetLatest(int type, NEWSINDEXITEM* buffer, int n) const {
    if (buffer == nullptr || n <= 0 || items == nullptr) return 0;
    int first = count;  // oldest of the n newest matching entries
    int found = 0;
    for (int i = count - 1; i >= 0 && found < n; --i)
        if (TypeMatches(items[i], type)) {
            first = i;
            ++found;
        }
    int copied = 0;
    for (int i = first; i < count && copied < found; ++i)
        if (TypeMatches(items[i], type)) buffer[copied++] = items[i];
    return copied;
}

bool TNewsIndex::Add(const NEWSINDEXITEM& item) {
    // At 10,000 entries the oldest 5,000 go in one move, so the cost of shifting is not paid on
    // every call.
    if (count >= 2 * kMaxSaved) {  // keep memory bounded: only the newest entries matter
        std::memmove(items, items + kMaxSaved, sizeof(NEWSINDEXITEM) * (count - kMaxSaved));
        count -= kMaxSaved;
    }
    if (count >= capacity) {
        int grown = capacity > 0 ? capacity * 2 : 128;
        auto* bigger = static_cast<NEWSINDEXITEM*>(GuardedAlloc(grown * static_cast<int>(sizeof(NEWSINDEXITEM))));
        // The old block is still in place here, so a failed allocation loses no entries.
        if (bigger == nullptr) return false;
        if (items) {
            std::memcpy(bigger, items, sizeof(NEWSINDEXITEM) * count);
            GuardedFree(items);
        }
        items = bigger;
        capacity = grown;
    }
    items[count] = item;
    items[count].key[sizeof item.key - 1] = 0;
    ++count;
    changed = 1;
    return true;
}

bool TNewsIndex::Save() {
    if (!changed || items == nullptr) return false;
    int n = count < kMaxSaved ? count : kMaxSaved;
    std::string bytes(kMagic, 6);
    // Takes the last n entries, as the newest stand at the end.
    bytes.append(reinterpret_cast<const char*>(items + (count - n)), sizeof(NEWSINDEXITEM) * n);
    std::string folder(path_);
    size_t cut = folder.find_last_of('\\');
    if (cut != std::string::npos) MakeDirs(folder.substr(0, cut).c_str());
    // On failure the changed flag stays set, so a later Save tries again.
    if (!plat::AtomicWriteFile(path_, bytes)) return false;
    changed = 0;
    return true;
}

bool TNewsIndex::Load() {
    int fd = FileOpen(path_, "rb");
    if (fd == kNoFile) return false;
    uint32_t size = FileSize(fd);
    char mark[6];
    bool ok = size >= 6 && FileRead(fd, mark, 1, 6) == 6 && std::memcmp(mark, kMagic, 6) == 0;
    if (ok) {
        // A partial entry at the end is ignored: 200 bytes leave 194 after the mark, which is 2
        // whole entries of 92. The present entries are dropped only once the mark has matched.
        int n = static_cast<int>((size - 6) / sizeof(NEWSINDEXITEM));
        if (n > kMaxSaved) n = kMaxSaved;
        count = 0;
        changed = 0;
        NEWSINDEXITEM e;
        for (int i = 0; i < n && FileRead(fd, &e, sizeof e, 1) == sizeof e; ++i) {
            if (!Add(e)) break;
        }
        // Add has set the flag for each entry, yet the index now matches its file and needs no
        // saving.
        changed = 0;
        loaded = 1;
    }
    FileClose(fd);
    return ok;
}
