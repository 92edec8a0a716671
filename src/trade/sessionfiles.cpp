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
    std::string k = a == std::string::npos ? std::string() : key.substr(a, b - a + 1);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// The lines of an ini section as the file holds them ("key=value"), read whole.
std::vector<std::string> SessionfilesSectionLines(const std::string& path, const std::string& section) {
    std::vector<std::string> lines;
    uint32_t size = 0;
    const int f = FileOpen(path.c_str(), "rb");
    if (f < 0) return lines;
    size = FileSize(f);
    FileClose(f);
    std::vector<char> buf(static_cast<size_t>(size) + 64);
    for (;;) {
        const win::DWORD n = win::GetPrivateProfileSectionA(section.c_str(), buf.data(),
                                                            static_cast<win::DWORD>(buf.size()), path.c_str());
        if (n + 2 < buf.size()) {
            for (const char* p = buf.data(); p < buf.data() + n && *p; p += std::strlen(p) + 1) lines.emplace_back(p);
            return lines;
        }
        if (buf.size() > (256u << 20)) return lines;  // no section of an insert-time file is that long
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

void SessionFileWrites::Touch() {
    if (!since_) {
        since_ = win::GetTickCount();
        if (!since_) since_ = 1;
    }
}

void SessionFileWrites::SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value) {
    IniSection& s = ini_[{path, section}];
    const std::string folded = SessionfilesFoldedKey(key);
    auto it = s.index.find(folded);
    if (it != s.index.end()) {
        s.entries[it->second].second = value;
    } else {
        s.index.emplace(folded, s.entries.size());
        s.entries.emplace_back(key, value);
    }
    Touch();
}

bool SessionFileWrites::FindIniValue(const std::string& path, const std::string& section, const std::string& key,
                                     std::string& value) const {
    auto s = ini_.find({path, section});
    if (s == ini_.end()) return false;
    auto it = s->second.index.find(SessionfilesFoldedKey(key));
    if (it == s->second.index.end()) return false;
    value = s->second.entries[it->second].second;
    return true;
}

void SessionFileWrites::SetFileBytes(const std::string& path, std::string bytes) {
    files_[path] = std::move(bytes);
    Touch();
}

bool SessionFileWrites::Flush() {
    bool ok = true;
    auto ini = std::move(ini_);
    auto files = std::move(files_);
    ini_.clear();
    files_.clear();
    since_ = 0;
    for (auto& [where, changes] : ini) {
        const std::string& path = where.first;
        const std::string& section = where.second;
        std::vector<std::string> lines = SessionfilesSectionLines(path, section);
        std::map<std::string, size_t> at;
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t eq = lines[i].find('=');
            const std::string folded = SessionfilesFoldedKey(lines[i].substr(0, eq));
            at.emplace(folded, i);
        }
        for (auto& [key, value] : changes.entries) {
            auto it = at.find(SessionfilesFoldedKey(key));
            if (it != at.end()) {
                const std::string& line = lines[it->second];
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
        block += '\0';
        if (!win::WritePrivateProfileSectionA(section.c_str(), block.c_str(), path.c_str())) ok = false;
    }
    for (auto& [path, bytes] : files)
        if (!plat::AtomicWriteFile(path.c_str(), bytes)) ok = false;
    return ok;
}

void SessionFileWrites::Clear() {
    ini_.clear();
    files_.clear();
    since_ = 0;
}
