// In-memory index of news headlines with its file ..\data\info\news.ntl.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// One headline (92 bytes).
struct NEWSINDEXITEM {
    int32_t typeFlag;      // 0: news type * 2, a flag in bit 0
    uint8_t reserved[8];   // 4: not read by the queries
    char key[80];          // 12: key text, NUL-terminated, compared ignoring case

    int Type() const { return typeFlag >> 1; }
};
#pragma pack(pop)
static_assert(sizeof(NEWSINDEXITEM) == 92);

class TNewsIndex {
public:
    static constexpr int kMaxSaved = 5000;
    static constexpr char kMagic[7] = "zqni01";

    TNewsIndex();
    ~TNewsIndex();  // saves when changed, then frees the entries
    TNewsIndex(const TNewsIndex&) = delete;
    TNewsIndex& operator=(const TNewsIndex&) = delete;

    // Newest entry of the type (0: any) whose key equals `key` ignoring case.
    bool Find(int type, const char* key, NEWSINDEXITEM* out) const;
    // The n newest entries of the type (0: any), oldest first; the number copied.
    int GetLatest(int type, NEWSINDEXITEM* buffer, int n) const;
    // Appends a headline (newest last); false when no room can be had.
    bool Add(const NEWSINDEXITEM& item);
    // Writes the file when the index changed: the mark and the newest 5,000 entries.
    bool Save();
    // Reads the file back (whole entries after a valid mark); sets the loaded flag.
    bool Load();

    // File path; tests point it elsewhere.
    void SetPath(const char* path);

    uint8_t changed = 0;
    uint8_t loaded = 0;
    NEWSINDEXITEM* items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

private:
    char path_[260];
};

extern TNewsIndex g_NewsIndex;
