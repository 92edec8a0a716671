// The files the trade session keeps from its replies (the insert times of orders and exercise
// orders, the stop files of positions), collected between writes: a burst of replies changes
// them many times, and each file is written whole once for all of it. Each write replaces the
// file at once (a kill leaves the old or the new one); the formats are those of the files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SessionFileWrites {
public:
    // A key of an ini file's section (the file by its DOS path); the last value set wins.
    void SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value);
    // The value waiting to be written, when there is one (keys compared as the ini functions
    // compare them).
    bool FindIniValue(const std::string& path, const std::string& section, const std::string& key,
                      std::string& value) const;
    // A whole file to be replaced by these bytes; DropFile forgets it (written at once by its
    // owner instead).
    void SetFileBytes(const std::string& path, std::string bytes);
    void DropFile(const std::string& path) {
        files_.erase(path);
        if (!Pending()) since_ = 0;
    }
    bool Pending() const { return !ini_.empty() || !files_.empty(); }
    // The tick of the oldest change not yet written (0 when nothing waits).
    uint32_t PendingSince() const { return since_; }
    // Writes everything waiting: per ini section one read of the file and one write of the
    // section with the changed keys in place and the new ones after them, per whole file one
    // write. False when a write failed (what failed stays waiting no more: a later change
    // writes the file again).
    bool Flush();
    void Clear();

private:
    struct IniSection {
        std::vector<std::pair<std::string, std::string>> entries;  // key, value in order of arrival
        std::map<std::string, size_t> index;                       // folded key -> entry
    };
    void Touch();
    std::map<std::pair<std::string, std::string>, IniSection> ini_;  // (path, section)
    std::map<std::string, std::string> files_;
    uint32_t since_ = 0;
};
