// The window table, atoms, window data, properties and relations between windows.
#include <algorithm>
#include <cstring>
#include <map>

#include <unistd.h>

#include "usercore/usercore_internal.h"

using namespace win;

namespace plat::uc {

namespace {

// Keeps the window records of the process and answers the calls that read or change them: long
// values, properties, text, parent and owner links, sibling order, enumeration and search. A call
// usually turns its handle into a shared record with findWindow, then takes wmMutex to touch the
// fields. Messages, enumeration callbacks and the reparented extension run after that mutex is
// released, because they may call straight back into these functions. Code already holding it
// looks handles up in windowTable directly. Atoms and the counts of dropped messages have mutexes
// of their own.
struct AtomTable {
    std::vector<std::string> names;  // index = atom - 0xC000
};

// Allocated on first use and never deleted, so a thread or static destructor still running at
// process exit finds the table intact. The other accessors below do the same.
AtomTable& atoms() {
    static AtomTable* t = new AtomTable;
    return *t;
}

std::mutex& atomMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Folds by arithmetic, not by locale: 'A' (65) becomes 'a' (97), and bytes outside A-Z come back
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(a[i]);
        // The second byte of a GBK pair may have the value of an ASCII letter, so folding it would
        // make two different characters equal. 0x81 0x41 and 0x81 0x61 stay different here, though
        // 0x41 and 0x61 alone would match.
        if (c >= 0x81) {  // a GBK pair compares exactly
            if (a[i] != b[i]) return false;
            // A lead byte at the very end has no partner; the check keeps the index inside both
            // strings, whose sizes are equal.
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i]) return false;
            }
            continue;
        }
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

ATOM findAtom(const std::string& name) {
    std::lock_guard<std::mutex> lk(atomMutex());
    auto& t = atoms().names;
    for (size_t i = 0; i < t.size(); ++i)
        if (equalsNoCase(t[i], name)) return static_cast<ATOM>(0xC000 + i);
    // Zero can mean "not found" because atoms start at 0xC000.
    return 0;
}

// Returns the existing atom when the name is known in any ASCII case. Search and append share one
// lock, so two threads adding the same name get the same atom. Names are only ever appended, which
// keeps an atom's index valid.
ATOM addAtom(const std::string& name) {
    std::lock_guard<std::mutex> lk(atomMutex());
    auto& t = atoms().names;
    for (size_t i = 0; i < t.size(); ++i)
        if (equalsNoCase(t[i], name)) return static_cast<ATOM>(0xC000 + i);
    // Index 0x3FFF gives 0xFFFF, the last 16-bit value; one more entry would wrap round to 0, the
    // failure result.
    if (t.size() >= 0x4000) return 0;
    t.push_back(name);
    return static_cast<ATOM>(0xC000 + t.size() - 1);
}

// Not recursive: a thread that holds it must not call findWindow with aliveOnly, IsWindow or
// another function that locks it again.
std::mutex& wmMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

HandleTable<Window>& windowTable() {
    static HandleTable<Window>* t = new HandleTable<Window>;
    return *t;
}

// The front element is the topmost window. Hold wmMutex for as long as the returned reference is
// used.
std::vector<HWND>& topLevels() {
    static std::vector<HWND>* v = new std::vector<HWND>;
    return *v;
}

std::vector<HWND>& messageOnlyWindows() {
    static std::vector<HWND>* v = new std::vector<HWND>;
    return *v;
}

// Without aliveOnly, a record is returned in whatever state it has while the table holds it, so a
// window being destroyed can still be read. With aliveOnly, wmMutex is taken here and the caller
// must not hold it. The shared pointer keeps the record's memory, not the window: its state may
// change right after the return.
std::shared_ptr<Window> findWindow(HWND h, bool aliveOnly) {
    auto w = windowTable().get(HandleValue(h));
    if (!w) return nullptr;
    if (aliveOnly) {
        std::lock_guard<std::mutex> lk(wmMutex());
        // Creating counts as alive, so handlers of the messages sent during creation can already
        // use the handle.
        if (w->state != WndState::Creating && w->state != WndState::Alive) return nullptr;
    }
    return w;
}

// Test a member before calling it, as SetParent does: calling an empty std::function throws.
Extension& extension() {
    static Extension* e = new Extension;
    return *e;
}

namespace {

// Guards both the total and the per-message map, so the two always advance together.
std::mutex& droppedMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<UINT, uint64_t>& droppedIds() {
    static std::map<UINT, uint64_t>* m = new std::map<UINT, uint64_t>;
    return *m;
}
uint64_t g_dropped = 0;

}  // namespace

void countDropped(UINT msg) {
    std::lock_guard<std::mutex> lk(droppedMutex());
    ++g_dropped;
    // A message id seen for the first time is inserted with count 0 and then becomes 1.
    ++droppedIds()[msg];
}

}  // namespace plat::uc

namespace plat {

uint64_t DroppedPostedMessages() {
    std::lock_guard<std::mutex> lk(uc::droppedMutex());
    return uc::g_dropped;
}

// Copies the counts under the lock, in ascending message id. The total is fetched by a separate
// call, so it may already include later drops.
std::vector<std::pair<UINT, uint64_t>> DroppedPostedMessageIds() {
    std::lock_guard<std::mutex> lk(uc::droppedMutex());
    return {uc::droppedIds().begin(), uc::droppedIds().end()};
}

}  // namespace plat

using namespace plat::uc;

namespace win {

namespace {

// Reads or writes a slot of the extra bytes; false when it does not fit.
bool extraSlot(std::vector<uint8_t>& bytes, int index, size_t width) {
    // The sign is tested before the cast, since a negative index would wrap: -4 with width 8 would
    // come out as 4 and pass. With 8 extra bytes, width 8 fits at index 0 but not at 4.
    return index >= 0 && static_cast<size_t>(index) + width <= bytes.size();
}

// A name may be a small integer in place of a pointer and must then not be dereferenced. It
// becomes a text key, 5 giving byte 1, '#' and "5", so both kinds share one list. Null would count
// as integer 0, so callers reject it first.
std::string propKey(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return "\x01#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

}  // namespace

// Turns FALSE as soon as destruction starts, while calls that use findWindow without aliveOnly
// still accept the handle.
BOOL IsWindow(HWND hwnd) { return findWindow(hwnd, true) ? TRUE : FALSE; }

// Named indexes select fields; the rest are byte offsets into the window's extra bytes. Zero may
// be a stored value as well as a failure, and success does not clear the last error.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
        case GWLP_ID: return w->id;
        // Going through LONG sign-extends the style: 0x80000000 comes back as a negative number,
        // as a 32-bit caller would see it.
        case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        case GWLP_USERDATA: return w->userData;
        default:
            if (extraSlot(w->extra, index, sizeof(LONG_PTR))) {
                LONG_PTR v;
                // Copied bytewise because the offset need not be aligned for a LONG_PTR.
                std::memcpy(&v, w->extra.data() + index, sizeof v);
                return v;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

// Returns the previous value. Styles take a path of their own, since they send messages and so
// cannot stay under one lock; the other slots are swapped in a single locked step.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        DWORD oldStyle;
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            oldStyle = index == GWL_STYLE ? w->style : w->exStyle;
        }
        STYLESTRUCT ss{oldStyle, static_cast<DWORD>(value)};
        // Sent before the store, with wmMutex free, so that the window procedure can edit
        // ss.styleNew; the edited value is what gets stored. A call from another thread stores the
        // style without either message.
        if (w->threadId == currentThreadId())
            SendMessageA(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        {
            std::lock_guard<std::mutex> lk(wmMutex());
            (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
        }
        if (w->threadId == currentThreadId())
            SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        return static_cast<LONG_PTR>(static_cast<LONG>(oldStyle));
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            // Null is refused because a null sendProc is the mark of a dead window.
            if (value == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            // Sends read sendProc without the lock; without this call they would go on using the
            // old procedure.
            publishSendProcLocked(*w);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->inst);
            w->inst = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            // Changes the owner of a top-level window.
            if (w->style & WS_CHILD) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // Stored without a lookup, so the owner may be a handle that does not resolve, or may
            // close a loop. GetAncestor stops on both.
            w->owner = reinterpret_cast<HWND>(value);
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        default:
            if (extraSlot(w->extra, index, sizeof(LONG_PTR))) {
                // The old bytes must be read before the next line overwrites them.
                std::memcpy(&old, w->extra.data() + index, sizeof old);
                std::memcpy(w->extra.data() + index, &value, sizeof value);
                return old;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG GetWindowLongA(HWND hwnd, int index) {
    if (index == GWL_STYLE || index == GWL_EXSTYLE || index == GWL_ID)
        return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    // Here a slot is four bytes wide, so 8 extra bytes hold two of them, at 0 and 4.
    if (extraSlot(w->extra, index, sizeof(LONG))) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    // The pointer-sized slots have no 32-bit form: a truncated pointer is never handed out.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
    // The id is sign-extended on the way: -1 is stored as -1 and not as 0xFFFFFFFF.
    if (index == GWL_ID) return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    if (extraSlot(w->extra, index, sizeof(LONG))) {
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// A key that matches in any ASCII case is overwritten, so each key has at most one entry and the
// lookups can stop at the first match.
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string key = propKey(name);
    std::lock_guard<std::mutex> lk(wmMutex());
    for (auto& p : w->props)
        if (equalsNoCase(p.first, key)) {
            p.second = data;
            return TRUE;
        }
    w->props.emplace_back(std::move(key), data);
    return TRUE;
}

// Null stands for a bad handle, a missing property or one stored as null; the last error is not
// set here.
HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    auto w = findWindow(hwnd);
    if (!w || !name) return nullptr;
    std::string key = propKey(name);
    std::lock_guard<std::mutex> lk(wmMutex());
    for (auto& p : w->props)
        if (equalsNoCase(p.first, key)) return p.second;
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    auto w = findWindow(hwnd);
    if (!w || !name) return nullptr;
    std::string key = propKey(name);
    std::lock_guard<std::mutex> lk(wmMutex());
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (equalsNoCase(it->first, key)) {
            // Taken out before the erase invalidates the iterator. The handle goes back to the
            // caller and is not closed.
            HANDLE h = it->second;
            w->props.erase(it);
            return h;
        }
    return nullptr;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!findWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text is not written here: the window procedure receives WM_SETTEXT and its answer
    // decides the result. A null text is sent as an empty string.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    // Done before the lookup, so a bad handle still leaves the caller a terminated, empty string.
    buf[0] = 0;
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!findWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- relations ---------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    // WS_CHILD is tested first and wins when both bits are set. A window with neither bit gets
    // null even if it has an owner.
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

namespace {

// Siblings list of w, under wmMutex.
std::vector<HWND>* siblingsOf(Window& w) {
    // Null when the parent's handle no longer resolves, so callers must test it. The pointer leads
    // into the parent's record and is good only while the table keeps that record.
    if (w.parent) {
        auto p = windowTable().get(HandleValue(w.parent));
        return p ? &p->children : nullptr;
    }
    return w.messageOnly ? &messageOnlyWindows() : &topLevels();
}

// Picks the list from w.parent and w.messageOnly, so it has to run before either changes. A window
// missing from the list is no error.
void unlink(Window& w) {
    if (auto* sib = siblingsOf(w)) sib->erase(std::remove(sib->begin(), sib->end(), w.self), sib->end());
}

}  // namespace

// Returns the former parent. That is null for a top-level window too, so null alone does not prove
// failure.
HWND SetParent(HWND child, HWND newParent) {
    auto w = findWindow(child, true);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it must not be looked up.
    bool toMessage = newParent == HWND_MESSAGE;
    std::shared_ptr<Window> np;
    if (newParent && !toMessage) {
        np = findWindow(newParent, true);
        if (!np) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    HWND old;
    RECT oldRect;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // A window cannot become a child of itself or of one of its descendants.
        for (HWND a = newParent && !toMessage ? newParent : nullptr; a;) {
            // The walk starts at the new parent itself. Moving A under C, where C is in B and B in
            // A, visits C, B, A and is refused; otherwise the parent walks elsewhere would never
            // end.
            if (a == child) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            auto aw = windowTable().get(HandleValue(a));
            a = aw ? aw->parent : nullptr;
        }
        old = w->parent;
        oldRect = w->rect;
        // Leaves the old list while parent and messageOnly still describe it; after they change,
        // siblingsOf yields the new list, where the child goes on top. The style and rect are left
        // as they are.
        unlink(*w);
        w->parent = np ? newParent : nullptr;
        w->messageOnly = toMessage;
        if (auto* sib = siblingsOf(*w)) sib->insert(sib->begin(), child);
    }
    // Called with wmMutex released, so the extension can use the window functions.
    if (extension().reparented) extension().reparented(child, old, oldRect);
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    if (cmd == GW_OWNER) return w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    std::vector<HWND>* sib = siblingsOf(*w);
    // front() and back() below need a list that is not empty.
    if (!sib || sib->empty()) return nullptr;
    // With siblings A, B, C, top first, B has C as next and A as previous. A window already
    // unlinked gives end(), which both of those cases check.
    auto it = std::find(sib->begin(), sib->end(), hwnd);
    switch (cmd) {
        case GW_HWNDFIRST: return sib->front();
        case GW_HWNDLAST: return sib->back();
        case GW_HWNDNEXT:
            if (it == sib->end() || it + 1 == sib->end()) return nullptr;
            return *(it + 1);
        case GW_HWNDPREV:
            if (it == sib->end() || it == sib->begin()) return nullptr;
            return *(it - 1);
        default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        std::lock_guard<std::mutex> lk(wmMutex());
        return topLevels().empty() ? nullptr : topLevels().front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

// GA_PARENT is one step, GA_ROOT climbs parents to the top, and GA_ROOTOWNER follows owners from
// there. A link that does not resolve ends the climb at the last window found.
HWND GetAncestor(HWND hwnd, UINT flags) {
    auto w = findWindow(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> lk(wmMutex());
    if (flags == GA_PARENT) return w->parent;
    auto cur = w;
    while (cur->parent) {
        auto p = windowTable().get(HandleValue(cur->parent));
        if (!p) break;
        cur = p;
    }
    if (flags == GA_ROOT) return cur->self;
    if (flags == GA_ROOTOWNER) {
        // The bound ends the walk if owner links form a loop.
        for (int guard = 0; cur->owner && guard < 1000; ++guard) {
            auto o = windowTable().get(HandleValue(cur->owner));
            if (!o) break;
            cur = o;
        }
        return cur->self;
    }
    return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w || !parent) return FALSE;
    std::lock_guard<std::mutex> lk(wmMutex());
    // Starting at the parent means a window is not its own child.
    HWND p = (w->style & WS_CHILD) ? w->parent : nullptr;
    while (p) {
        // Compared before the style of p is checked, so the ancestor asked for may itself be a
        // top-level window.
        if (p == parent) return TRUE;
        auto pw = windowTable().get(HandleValue(p));
        if (!pw || !(pw->style & WS_CHILD)) return FALSE;
        p = pw->parent;
    }
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->threadId;
}

namespace {

// Enumerations walk this copy, so a callback may create, destroy or reorder windows without
// invalidating the iteration.
std::vector<HWND> snapshot(const std::vector<HWND>& v) {
    std::lock_guard<std::mutex> lk(wmMutex());
    return v;
}

// The caller holds wmMutex. Each child comes before its own children: with A and B in the window
// and C in A, the order is A, C, B.
void collectDescendants(HWND h, std::vector<HWND>& out) {
    auto w = windowTable().get(HandleValue(h));
    if (!w) return;
    for (HWND c : w->children) {
        out.push_back(c);
        collectDescendants(c, out);
    }
}

// A null class matches every window; a small integer is compared as an atom, a string without
// regard to ASCII case.
bool classMatches(const Window& w, LPCSTR cls) {
    if (!cls) return true;
    if (IS_INTRESOURCE(cls)) return w.cls && w.cls->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(cls));
    return w.cls && equalsNoCase(w.cls->name, cls);
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam) {
    if (!fn) return FALSE;
    // Each handle is checked again just before its call, as an earlier callback may have destroyed
    // it. Windows created meanwhile are not visited.
    for (HWND h : snapshot(topLevels()))
        if (IsWindow(h) && !fn(h, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam) {
    if (!fn) return FALSE;
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lk(wmMutex());
        // The whole tree is gathered under one lock, and the callbacks run after it is released. A
        // null parent means all top-level windows and their descendants.
        if (parent)
            collectDescendants(parent, all);
        else
            for (HWND t : topLevels()) {
                all.push_back(t);
                collectDescendants(t, all);
            }
    }
    for (HWND h : all)
        if (IsWindow(h) && !fn(h, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC fn, LPARAM lParam) {
    if (!fn) return FALSE;
    for (HWND h : snapshot(topLevels())) {
        auto w = findWindow(h, true);
        if (w && w->threadId == threadId && !fn(h, lParam)) return FALSE;
    }
    return TRUE;
}

// Searches one level only, in z-order. Passing the last result as childAfter continues behind it,
// so repeated calls step through the matches.
HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    std::lock_guard<std::mutex> lk(wmMutex());
    std::vector<HWND> list;
    if (parent == HWND_MESSAGE) {
        list = messageOnlyWindows();
    } else if (parent) {
        auto p = windowTable().get(HandleValue(parent));
        if (!p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        list = p->children;
    } else {
        list = topLevels();
    }
    auto it = list.begin();
    if (childAfter) {
        it = std::find(list.begin(), list.end(), childAfter);
        if (it == list.end()) return nullptr;
        ++it;
    }
    for (; it != list.end(); ++it) {
        auto w = windowTable().get(HandleValue(*it));
        // The state is tested here because findWindow with aliveOnly would lock wmMutex a second
        // time.
        if (!w || (w->state != WndState::Alive && w->state != WndState::Creating)) continue;
        if (!classMatches(*w, className)) continue;
        // Titles compare exactly, case included, against the stored text; no WM_GETTEXT is sent
        // under the lock.
        if (windowName && w->text != windowName) continue;
        return *it;
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return FindWindowExA(nullptr, nullptr, className, windowName);
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

}  // namespace win

// Used by the rest of the core: unlinking under wmMutex.
namespace plat::uc {
// The caller holds wmMutex, and parent and messageOnly must still be as they were when the window
// was linked. Both are left unchanged. If the parent no longer resolves, there is no list to edit.
void unlinkWindowLocked(Window& w) {
    if (w.parent) {
        auto p = windowTable().get(HandleValue(w.parent));
        if (p) p->children.erase(std::remove(p->children.begin(), p->children.end(), w.self), p->children.end());
        return;
    }
    auto& list = w.messageOnly ? messageOnlyWindows() : topLevels();
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
}
}  // namespace plat::uc
