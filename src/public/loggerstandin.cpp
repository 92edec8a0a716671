// The built-in logger library: a plain text journal behind the logger's six entry points.
#include <cstdio>
#include <mutex>
#include <string>

#include "plat/modules.h"
#include "public/filehelpers.h"
#include "public/logger.h"

namespace {

constexpr int kMaxJournals = 64;

enum StandInError {
    kOk = 0,
    kBadArgument = 1,
    kCannotOpen = 2,
    kTooMany = 3,
    kBadMode = 4,
};

// Guards g_files and g_init; open, close and write take it before they touch a slot.
std::mutex g_lock;
int g_files[kMaxJournals + 1];  // slot 0 unused: handle 0 means "no journal"
bool g_init = false;

// Call with g_lock held. Static storage starts as zero, which need not equal kNoFile, so the slots
// are marked free on first use.
void InitSlots() {
    if (g_init) return;
    for (int& f : g_files) f = kNoFile;
    g_init = true;
}

int StandInVersion() { return logger::kLoggerVersion; }

int StandInOpen(const char* path, int mode, int* handle) {
    if (!path || !*path || !handle) return kBadArgument;
    *handle = 0;
    // The handle is already 0 here, so this and the later failures leave the caller with "no
    // journal".
    if (mode != 1) return kBadMode;
    std::lock_guard<std::mutex> lock(g_lock);
    InitSlots();
    // Takes the lowest free slot: with 1 and 3 in use the next journal gets 2. A closed handle's
    // number can therefore come back for another file.
    int slot = 1;
    while (slot <= kMaxJournals && g_files[slot] != kNoFile) ++slot;
    if (slot > kMaxJournals) return kTooMany;
    int file = FileOpen(path, "ab");
    if (file == kNoFile) return kCannotOpen;
    g_files[slot] = file;
    *handle = slot;
    return kOk;
}

void StandInClose(int handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    InitSlots();
    if (handle < 1 || handle > kMaxJournals || g_files[handle] == kNoFile) return;
    FileClose(g_files[handle]);
    g_files[handle] = kNoFile;
}

const char* StandInErrorMsg(int code) {
    switch (code) {
    case kOk: return "成功";
    case kBadArgument: return "参数错误";
    case kCannotOpen: return "无法打开日志文件";
    case kTooMany: return "打开的日志过多";
    case kBadMode: return "不支持的打开方式";
    default: return "未知错误";
    }
}

// Field texts keep the line structure: line ends inside a field become blanks.
void AppendField(std::string& line, const char* text) {
    // The separator goes before the field, so code 7 with the text "a\nb" gives "7|a b". A null
    // text still adds an empty field.
    line += '|';
    for (const char* p = text ? text : ""; *p; ++p) line += (*p == '\r' || *p == '\n') ? ' ' : *p;
}

void WriteRecord(int handle, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_lock);
    InitSlots();
    if (handle < 1 || handle > kMaxJournals || g_files[handle] == kNoFile) return;
    // The record and its line end go out in one write under the lock, so records from several
    // threads do not mix.
    std::string out = line + "\r\n";
    FileWrite(g_files[handle], out.data(), 1, out.size());
}

void StandInLog(int handle, int code, const char* text, int, int) {
    std::string line = std::to_string(code);
    AppendField(line, text);
    WriteRecord(handle, line);
}

void StandInLogs(int handle, int code, const char** texts, int count, int, int) {
    std::string line = std::to_string(code);
    // A null array or a count of 0 leaves the code alone on the line; a null element keeps its
    // place as an empty field.
    for (int i = 0; texts && i < count; ++i) AppendField(line, texts[i]);
    WriteRecord(handle, line);
}

template <typename Fn>
void* Sym(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

void RegisterLoggerStandIn() {
    // The names must equal those LoadLoggerDll looks up, and the signatures must match its
    // function types, because Sym erases them.
    plat::RegisterBuiltinModule("vuziravo", {
                                                {"GetDllVersion", Sym(StandInVersion)},
                                                {"Open", Sym(StandInOpen)},
                                                {"Close", Sym(StandInClose)},
                                                {"GetErrorMsg", Sym(StandInErrorMsg)},
                                                {"Log", Sym(StandInLog)},
                                                {"Logs", Sym(StandInLogs)},
                                            });
}
