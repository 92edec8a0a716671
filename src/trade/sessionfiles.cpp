// Collected writes of the trade session's files.
#include "trade/sessionfiles.h"

#include <cstring>

#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "win/winapi.h"

namespace {

// The key as the profile functions match it: blanks around it dropped, ASCII letters in one
// case.
std::string SessionfilesFoldedKey(const std::string& key) {
    size_t a = key.find_first_not_of(" \t"), b = key.find_last_not_of(" \t");
    // A key of nothing but blanks folds to the empty string.
    std::string k = a == std::string::npos ? std::string() : key.substr(a, b - a + 1);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// The lines of an ini section as the file holds them ("key=value"), read whole.
std::vector<std::string> SessionfilesSectionLines(const std::string& path, const std::string& section) {
    std::vector<std::string> lines;
    const int f = FileOpen(path.c_str(), "rb");
    if (f < 0) return lines;
    const uint32_t size = FileSize(f);
    FileClose(f);
    std::vector<char> buf(static_cast<size_t>(size) + 64);
    for (;;) {
        const win::DWORD n = win::GetPrivateProfileSectionA(section.c_str(), buf.data(),
                                                            static_cast<win::DWORD>(buf.size()), path.c_str());
        // The call returns the buffer size less 2 when the section did not fit, so n = 98 from a
        // buffer of 100 means truncated: the buffer is doubled and the section read again.
        if (n + 2 < buf.size()) {
            for (const char* p = buf.data(); p < buf.data() + n && *p; p += std::strlen(p) + 1) lines.emplace_back(p);
            return lines;
        }
        if (buf.size() > (256u << 20)) return lines;  // no section of an insert-time file is that long
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

// Flush comes first, as it hands over the last changes and may start the writer. WriterMain
// returns only once stop_ is set and handed_ is empty, so the join waits for every batch.
SessionFileWrites::~SessionFileWrites() {
    Flush();
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void SessionFileWrites::SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value) {
    // A key set again keeps its first place and spelling and takes the new value: "IF2401" and
    // "if2401" share one entry.
    IniSection& s = pending_.ini[{path, section}];
    const std::string folded = SessionfilesFoldedKey(key);
    auto it = s.index.find(folded);
    if (it != s.index.end()) {
        s.entries[it->second].second = value;
    } else {
        s.index.emplace(folded, s.entries.size());
        s.entries.emplace_back(key, value);
    }
    // The tick of the first waiting change is kept. 0 stands for none, so a tick count of 0 is
    // stored as 1.
    if (!since_) since_ = win::GetTickCount() ? win::GetTickCount() : 1;
}

bool SessionFileWrites::Find(const Batch& b, const std::string& path, const std::string& section,
                             const std::string& key, std::string& value) {
    auto s = b.ini.find({path, section});
    if (s == b.ini.end()) return false;
    auto it = s->second.index.find(SessionfilesFoldedKey(key));
    if (it == s->second.index.end()) return false;
    value = s->second.entries[it->second].second;
    return true;
}

bool SessionFileWrites::FindIniValue(const std::string& path, const std::string& section, const std::string& key,
                                     std::string& value) const {
    // The search runs from newest to oldest, so a later value hides an earlier one. pending_ needs
    // no lock because it belongs to the owner's thread; handed_ is shared with the writer.
    if (Find(pending_, path, section, key, value)) return true;
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = handed_.rbegin(); it != handed_.rend(); ++it)
        if (Find(**it, path, section, key, value)) return true;
    return false;
}

void SessionFileWrites::SetFileBytes(const std::string& path, std::string bytes) {
    pending_.files[path] = std::move(bytes);
    if (!since_) since_ = win::GetTickCount() ? win::GetTickCount() : 1;
}

void SessionFileWrites::DropFile(const std::string& path) {
    // This reaches pending_ alone; a batch already handed over still writes the file.
    pending_.files.erase(path);
    if (!Pending()) since_ = 0;
}

void SessionFileWrites::Flush() {
    since_ = 0;
    if (!Pending()) return;
    auto batch = std::make_shared<const Batch>(std::move(pending_));
    // A moved-from batch has no guaranteed content, so pending_ is set afresh.
    pending_ = Batch{};
    {
        std::lock_guard<std::mutex> g(mu_);
        handed_.push_back(std::move(batch));
        // The thread starts with the first batch; without a flush of changes there is none to
        // join.
        if (!writer_.joinable()) writer_ = std::thread([this] { WriterMain(); });
    }
    cv_.notify_all();
}

void SessionFileWrites::WaitWritten() {
    std::unique_lock<std::mutex> g(mu_);
    // A batch leaves handed_ after its write, so empty means written. Changes still in pending_
    // are not waited for.
    cv_.wait(g, [this] { return handed_.empty(); });
}

void SessionFileWrites::Clear() {
    pending_ = Batch{};
    since_ = 0;
}

void SessionFileWrites::WriterMain() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        cv_.wait(g, [this] { return stop_ || !handed_.empty(); });
        if (handed_.empty()) return;  // stopping, nothing left
        std::shared_ptr<const Batch> batch = handed_.front();
        // The lock is released for the disk work, so Flush and FindIniValue do not wait for it.
        // The front stays the same batch meanwhile, since only this thread pops.
        g.unlock();
        Write(*batch);
        g.lock();
        handed_.pop_front();  // lookups saw it until it was on disk
        cv_.notify_all();
    }
}

void SessionFileWrites::Write(const Batch& b) {
    for (const auto& [where, changes] : b.ini) {
        const std::string& path = where.first;
        const std::string& section = where.second;
        // The section is written back whole, so its present lines are read first and the changes
        // merged in; lines without a change would otherwise vanish.
        std::vector<std::string> lines = SessionfilesSectionLines(path, section);
        std::map<std::string, size_t> at;
        // Of lines with equal keys the first is the one changed. A line without '=' counts whole
        // as its key.
        for (size_t i = 0; i < lines.size(); ++i) at.emplace(SessionfilesFoldedKey(lines[i].substr(0, lines[i].find('='))), i);
        for (const auto& [key, value] : changes.entries) {
            auto it = at.find(SessionfilesFoldedKey(key));
            if (it != at.end()) {
                const std::string& line = lines[it->second];
                // The key keeps the spelling it has in the file.
                lines[it->second] = line.substr(0, line.find('=')) + "=" + value;
            } else {
                at.emplace(SessionfilesFoldedKey(key), lines.size());
                lines.push_back(key + "=" + value);
            }
        }
        std::string block;
        for (const std::string& l : lines) {
            block += l;
            block += '\0';
        }
        // Each line ends in a NUL and one more closes the list, the form the profile call expects.
        block += '\0';
        win::WritePrivateProfileSectionA(section.c_str(), block.c_str(), path.c_str());
    }
    for (const auto& [path, bytes] : b.files) plat::AtomicWriteFile(path.c_str(), bytes);
}
