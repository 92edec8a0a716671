// The files the trade session keeps from its replies (the insert times of orders and exercise
// orders, the stop files of positions), collected between writes: a burst of replies changes
// them many times, and each file is written whole once for all of it, by a writer thread of
// its own, so that the message loop never waits for the disk. Each write replaces the file at
// once (a kill leaves the old or the new one); the formats are those of the files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class SessionFileWrites {
public:
    SessionFileWrites() = default;
    // Everything handed over is written before it goes.
    ~SessionFileWrites();
    SessionFileWrites(const SessionFileWrites&) = delete;
    SessionFileWrites& operator=(const SessionFileWrites&) = delete;

    // A key of an ini file's section (the file by its DOS path); the last value set wins.
    void SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value);
    // The value waiting to be written or being written, when there is one (keys compared as
    // the ini functions compare them).
    bool FindIniValue(const std::string& path, const std::string& section, const std::string& key,
                      std::string& value) const;
    // A whole file to be replaced by these bytes; DropFile forgets it (its owner writes it at
    // once instead, after WaitWritten).
    void SetFileBytes(const std::string& path, std::string bytes);
    void DropFile(const std::string& path);
    // Changes not handed to the writer yet, and the tick of the oldest of them (0: none).
    bool Pending() const { return !pending_.ini.empty() || !pending_.files.empty(); }
    uint32_t PendingSince() const { return since_; }
    // Hands what is waiting to the writer and returns: per ini section one read of the file
    // and one write of the section with the changed keys in place and the new ones after
    // them, per whole file one write, in the order handed over.
    void Flush();
    // Until everything handed over is written.
    void WaitWritten();
    void FlushAndWait() {
        Flush();
        WaitWritten();
    }
    void Clear();

private:
    struct IniSection {
        std::vector<std::pair<std::string, std::string>> entries;  // key, value in order of arrival
        std::map<std::string, size_t> index;                       // folded key -> entry
    };
    struct Batch {
        std::map<std::pair<std::string, std::string>, IniSection> ini;  // (path, section)
        std::map<std::string, std::string> files;
    };
    static bool Find(const Batch& b, const std::string& path, const std::string& section, const std::string& key,
                     std::string& value);
    static void Write(const Batch& b);
    void WriterMain();

    Batch pending_;  // the owner's thread only
    uint32_t since_ = 0;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<const Batch>> handed_;  // the front is being written
    bool stop_ = false;
    std::thread writer_;
};
