// The clipboard: formats held as global memory blocks, CF_TEXT (GBK) and CF_UNICODETEXT
// (UTF-16) each given in the other form on request, and text exchanged with the host
// display's clipboard (UTF-8) when it has one.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/text_gbk.h"
#include "plat/backend.h"
#include "user/input_internal.h"
#include "usercore/usercore_internal.h"
#include "win/kernel.h"
#include "win/text.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

// Holds each format as a global memory block that the clipboard owns, for use between
// OpenClipboard and CloseClipboard. Opening takes in new text from the host, and closing hands
// changed text back; hostText remembers the last exchange so that the clipboard's own text is not
// taken for someone else's. Text asked for in a form that is missing is converted through UTF-8
// and kept as a synthesized entry. Helpers ending in Locked expect the caller to hold `mu`.
struct Entry {
    UINT format = 0;
    HGLOBAL mem = nullptr;
    bool synthesized = false;  // made from another format on request
};

struct Clipboard {
    std::mutex mu;
    bool open = false;
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    // Set by EmptyClipboard from the window that opened the clipboard; opening alone does not
    // change it.
    HWND owner = nullptr;
    // Set by EmptyClipboard and SetClipboardData, and tells CloseClipboard whether the host needs
    // the text.
    bool changed = false;
    std::vector<Entry> entries;
    // Rises when the contents are emptied, set or replaced from the host, but not when a text form
    // is synthesized.
    DWORD sequence = 1;
    std::string hostText;  // last text seen on or given to the host clipboard
};

Clipboard& cb() {
    static auto* c = new Clipboard;
    return *c;
}

// The pointer goes into the vector, so it is valid only until an entry is added or removed.
Entry* findLocked(Clipboard& c, UINT f) {
    for (auto& e : c.entries)
        if (e.format == f) return &e;
    return nullptr;
}

// Frees the blocks too, so handles handed out earlier by GetClipboardData are no longer valid.
void clearLocked(Clipboard& c) {
    for (auto& e : c.entries)
        if (e.mem) GlobalFree(e.mem);
    c.entries.clear();
}

// Copies n bytes into a new movable block, which then belongs to the caller; null when the
// allocation fails.
HGLOBAL blockOf(const void* data, size_t n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    if (p) std::memcpy(p, data, n);
    GlobalUnlock(h);
    return h;
}

// Text of a CF_TEXT block: up to its NUL or its end.
std::string textOf(HGLOBAL h) {
    if (!h) return {};
    size_t n = GlobalSize(h);
    const char* p = static_cast<const char*>(GlobalLock(h));
    std::string s;
    // The block may hold no NUL, so the scan stops at its size.
    if (p) s.assign(p, strnlen(p, n));
    GlobalUnlock(h);
    return s;
}

std::u16string wideOf(HGLOBAL h) {
    if (!h) return {};
    // Counted in 16-bit units, with an odd last byte dropped: 7 bytes give 3 units.
    size_t n = GlobalSize(h) / 2;
    const char16_t* p = static_cast<const char16_t*>(GlobalLock(h));
    std::u16string s;
    if (p) {
        size_t len = 0;
        while (len < n && p[len]) ++len;
        s.assign(p, len);
    }
    GlobalUnlock(h);
    return s;
}

std::u16string utf8ToWide(const std::string& u) {
    if (u.empty()) return {};
    // The first call only measures and the second converts. The length is passed explicitly, so no
    // terminating NUL is counted in the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, u.data(), static_cast<int>(u.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, u.data(), static_cast<int>(u.size()), reinterpret_cast<LPWSTR>(w.data()), n);
    return w;
}

std::string wideToUtf8(const std::u16string& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(w.data()), static_cast<int>(w.size()), nullptr,
                                0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string u(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(w.data()), static_cast<int>(w.size()), u.data(), n,
                        nullptr, nullptr);
    return u;
}

// The extra byte takes in the NUL that c_str() supplies: 2 bytes of text make a block of 3.
HGLOBAL gbkBlock(const std::string& gbk) { return blockOf(gbk.c_str(), gbk.size() + 1); }

// The terminator is a whole 16-bit unit here: 2 units of text make 6 bytes.
HGLOBAL wideBlock(const std::u16string& w) { return blockOf(w.c_str(), (w.size() + 1) * sizeof(char16_t)); }

bool isText(UINT f) { return f == CF_TEXT || f == CF_OEMTEXT || f == CF_UNICODETEXT; }

// The clipboard's text as UTF-8, from whichever text format it holds; false when none.
bool textUtf8Locked(Clipboard& c, std::string* out) {
    // UTF-16 is tried first because GBK cannot hold every character. Synthesized entries are
    // passed over, so a conversion starts from what was really set.
    if (Entry* e = findLocked(c, CF_UNICODETEXT); e && !e->synthesized) {
        *out = wideToUtf8(wideOf(e->mem));
        return true;
    }
    for (UINT f : {CF_TEXT, CF_OEMTEXT})
        if (Entry* e = findLocked(c, f); e && !e->synthesized) {
            *out = plat::GbkToUtf8(textOf(e->mem));
            return true;
        }
    return false;
}

// Text someone else put on the host clipboard replaces ours.
void pullHostLocked(Clipboard& c) {
    std::string host;
    // Text equal to hostText was already taken in or came from here. Reading it again would throw
    // away the other formats for nothing.
    if (!backend().getClipboardText(host) || host == c.hostText) return;
    c.hostText = host;
    clearLocked(c);
    c.entries.push_back(Entry{CF_TEXT, gbkBlock(plat::Utf8ToGbk(host)), false});
    // The text came from outside, so no window here owns it.
    c.owner = nullptr;
    ++c.sequence;
}

void pushHostLocked(Clipboard& c) {
    std::string text;
    // Without a text format the host clipboard keeps what it had.
    if (!textUtf8Locked(c, &text)) return;
    // Remembered only if the host took it, so the next pull recognises the text as already known.
    if (backend().setClipboardText(text)) c.hostText = text;
}

bool openedByCallerLocked(Clipboard& c) { return c.open && c.openThread == uc::currentThreadId(); }

}  // namespace

// The sequence number keeps its value. With hostText forgotten, the next pull takes the host's
// text in again.
void resetClipboard() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    clearLocked(c);
    c.open = false;
    c.openThread = 0;
    c.openWindow = nullptr;
    c.owner = nullptr;
    c.changed = false;
    c.hostText.clear();
}

}  // namespace plat::input

using namespace plat::input;

namespace win {

BOOL OpenClipboard(HWND owner) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (c.open) {
        // The same thread may open again with the same window, but openings are not counted: one
        // CloseClipboard ends them all.
        if (c.openThread == plat::uc::currentThreadId() && c.openWindow == owner) return TRUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = plat::uc::currentThreadId();
    c.openWindow = owner;
    c.changed = false;
    // Done before the caller can look, so it sees the host's newest text.
    pullHostLocked(c);
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!openedByCallerLocked(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // The host gets the text once, at closing, however many formats were set in between.
    if (c.changed) pushHostLocked(c);
    c.open = false;
    c.openThread = 0;
    c.openWindow = nullptr;
    c.changed = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!openedByCallerLocked(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    clearLocked(c);
    c.owner = c.openWindow;
    c.changed = true;
    ++c.sequence;
    return TRUE;
}

// On success the block belongs to the clipboard, which frees it when it is replaced or emptied; on
// failure it stays with the caller.
HANDLE SetClipboardData(UINT format, HANDLE mem) {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!openedByCallerLocked(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!format || !mem) {
        // Rendering on request is not offered.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new text form replaces what was made from the old one.
    if (isText(format))
        c.entries.erase(std::remove_if(c.entries.begin(), c.entries.end(),
                                       [&](Entry& e) {
                                           // If CF_UNICODETEXT was made from CF_TEXT and new
                                           // CF_TEXT arrives, the old conversion goes, and the
                                           // next request makes a fresh one.
                                           if (!e.synthesized || !isText(e.format)) return false;
                                           GlobalFree(e.mem);
                                           return true;
                                       }),
                        c.entries.end());
    if (Entry* e = findLocked(c, format)) {
        // Setting the handle that is already stored must not free it.
        if (e->mem && e->mem != mem) GlobalFree(e->mem);
        e->mem = mem;
        e->synthesized = false;
    } else {
        c.entries.push_back(Entry{format, mem, false});
    }
    c.changed = true;
    ++c.sequence;
    return mem;
}

// The returned block stays the clipboard's property, so the caller must not free it.
HANDLE GetClipboardData(UINT format) {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!openedByCallerLocked(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (Entry* e = findLocked(c, format)) return e->mem;
    if (!isText(format)) return nullptr;
    std::string utf8;
    if (!textUtf8Locked(c, &utf8)) return nullptr;
    HGLOBAL h = format == CF_UNICODETEXT ? wideBlock(utf8ToWide(utf8)) : gbkBlock(plat::Utf8ToGbk(utf8));
    if (!h) return nullptr;
    // Kept so that later requests get the same block and it is freed with the rest.
    c.entries.push_back(Entry{format, h, true});
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    // The host is asked only while the clipboard is closed, so the contents do not change under a
    // thread that has it open.
    if (!c.open) pullHostLocked(c);
    if (findLocked(c, format)) return TRUE;
    if (isText(format))
        for (auto& e : c.entries)
            if (isText(e.format)) return TRUE;
    return FALSE;
}

// Text forms already made on request are counted as well.
int CountClipboardFormats() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    return static_cast<int>(c.entries.size());
}

UINT EnumClipboardFormats(UINT format) {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!openedByCallerLocked(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    // A return of 0 can mean the end of the list or an error; the cleared last error tells the
    // caller which.
    SetLastError(ERROR_SUCCESS);
    if (format == 0) return c.entries.empty() ? 0 : c.entries.front().format;
    // Stops before the last entry, which has no successor. With CF_TEXT (1) and CF_UNICODETEXT
    // (13) stored, the calls go 0 to 1, 1 to 13 and 13 to 0; a format not in the list also gives
    // 0.
    for (size_t i = 0; i + 1 < c.entries.size(); ++i)
        if (c.entries[i].format == format) return c.entries[i + 1].format;
    return 0;
}

HWND GetClipboardOwner() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    // An owner that has been destroyed is forgotten on the first query after it went.
    if (c.owner && !IsWindow(c.owner)) c.owner = nullptr;
    return c.owner;
}

HWND GetOpenClipboardWindow() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    return c.open ? c.openWindow : nullptr;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return plat::uc::addAtom(name);
}

DWORD GetClipboardSequenceNumber() {
    Clipboard& c = cb();
    std::lock_guard<std::mutex> lk(c.mu);
    return c.sequence;
}

}  // namespace win
