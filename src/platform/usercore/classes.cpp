// Window classes: registration, lookup, class data.
#include <cstring>
#include <map>

#include "usercore/usercore_internal.h"

using namespace win;
using namespace plat::uc;

namespace plat::uc {

// The vector is allocated once and not freed, so code that runs during static destruction can
// still use it. The functions below hold wmMutex for each read or change. It stores shared
// pointers because a window keeps its class record through w->cls independently of this list.
std::vector<std::shared_ptr<WndClass>>& classes() {
    static auto* v = new std::vector<std::shared_ptr<WndClass>>;
    return *v;
}

// Under wmMutex.
std::shared_ptr<WndClass> findClassLocked(LPCSTR name) {
    if (!name) return nullptr;
    for (auto& c : classes()) {
        // A class name may be an atom carried in the pointer value, so this test must come before
        // the pointer is read as text. For example, 0xC001 is compared with c->atom and is not
        // dereferenced.
        if (IS_INTRESOURCE(name)) {
            if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) return c;
        } else if (equalsNoCase(c->name, name)) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace plat::uc

namespace win {

namespace {

// Both registration calls end here. The result is the new atom, or 0 with the last error set, and
// on failure the class list stays unchanged.
ATOM registerClass(const WNDCLASSEXA& wc) {
    // The order of the tests matters: null and small integer names are ruled out before
    // *lpszClassName is read. The lower bounds keep a negative count from becoming a huge size_t
    // in the assign below. An extra size of 40000 passes and 40001 is refused.
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName || !wc.lpfnWndProc ||
        wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One lock covers both the duplicate check and the push_back; otherwise two threads could
    // register the same name at once.
    std::lock_guard<std::mutex> lk(wmMutex());
    // The match ignores case and the instance handle, so "PANEL" is refused while "Panel" is
    // registered, even by another module.
    if (findClassLocked(wc.lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->name = wc.lpszClassName;
    c->atom = addAtom(c->name);
    if (!c->atom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->clsExtra = wc.cbClsExtra;
    c->wndExtra = wc.cbWndExtra;
    c->inst = wc.hInstance;
    c->icon = wc.hIcon;
    c->iconSm = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->brush = wc.hbrBackground;
    // A menu given as a resource number is not kept. menuName then stays empty and GetClassInfoExA
    // reports a null menu name.
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->menuName = wc.lpszMenuName;
    // The class bytes start at zero. The size of this buffer is the limit that GetClassLongPtrA
    // and SetClassLongPtrA check offsets against.
    c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    classes().push_back(c);
    return c->atom;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*wc);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The zeroed structure leaves hIconSm null, as WNDCLASSA has no such field. Setting cbSize is
    // for form only, because registerClass does not test it.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return registerClass(ex);
}

// The instance is ignored: a name identifies one class in the whole process.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard<std::mutex> lk(wmMutex());
    auto c = findClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // CreateWindowExA raises this count and finalDestroy lowers it, so a class can be removed only
    // after its last window is gone.
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& v = classes();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == c) {
            // This drops the list's reference, while c keeps the record until return. The erase
            // invalidates the iterator, so the loop must stop here.
            v.erase(it);
            break;
        }
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    auto c = findClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    out->cbSize = sizeof(WNDCLASSEXA);
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = c->clsExtra;
    out->cbWndExtra = c->wndExtra;
    out->hInstance = c->inst;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->brush;
    out->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
    out->lpszClassName = c->name.c_str();  // the class record outlives its registration
    out->hIconSm = c->iconSm;
    // The atom serves as a true result: registerClass refuses a zero atom, so a class that was
    // found cannot yield FALSE.
    return static_cast<BOOL>(c->atom);
}

BOOL GetClassInfoA(HINSTANCE inst, LPCSTR className, WNDCLASSA* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXA ex{};
    // The extended call does the lookup and sets the error. On failure *out is left untouched.
    if (!GetClassInfoExA(inst, className, &ex)) return FALSE;
    out->style = ex.style;
    out->lpfnWndProc = ex.lpfnWndProc;
    out->cbClsExtra = ex.cbClsExtra;
    out->cbWndExtra = ex.cbWndExtra;
    out->hInstance = ex.hInstance;
    out->hIcon = ex.hIcon;
    out->hCursor = ex.hCursor;
    out->hbrBackground = ex.hbrBackground;
    out->lpszMenuName = ex.lpszMenuName;
    out->lpszClassName = ex.lpszClassName;
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buf, int size) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!buf || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    const std::string& n = w->cls->name;
    // One byte is kept for the terminator. With size 5, "Button" gives "Butt" and the result 4.
    // The check above ensures size is at least 1, so size - 1 cannot wrap.
    size_t len = std::min(n.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, n.data(), len);
    buf[len] = 0;
    return static_cast<int>(len);
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    WndClass& c = *w->cls;
    switch (index) {
        case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
        case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.brush);
        case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
        case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSm);
        case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.inst);
        case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
        case GCL_STYLE: return c.style;
        case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
        case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
        default:
            // The whole value must fit in the class bytes. With 16 extra bytes and an 8-byte
            // ULONG_PTR, offset 8 is accepted and 9 is not. memcpy is used because the offset need
            // not be aligned.
            if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
                ULONG_PTR v;
                std::memcpy(&v, c.extra.data() + index, sizeof v);
                return v;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

// Writes go to the class record, which the windows of the class share. The previous value is
// returned; since that may itself be 0, a zero result alone does not mean failure.
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    auto w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lk(wmMutex());
    WndClass& c = *w->cls;
    ULONG_PTR old = 0;
    switch (index) {
        case GCLP_HCURSOR:
            old = reinterpret_cast<ULONG_PTR>(c.cursor);
            c.cursor = reinterpret_cast<HCURSOR>(value);
            return old;
        case GCLP_HBRBACKGROUND:
            old = reinterpret_cast<ULONG_PTR>(c.brush);
            c.brush = reinterpret_cast<HBRUSH>(value);
            return old;
        case GCLP_HICON:
            old = reinterpret_cast<ULONG_PTR>(c.icon);
            c.icon = reinterpret_cast<HICON>(value);
            return old;
        case GCLP_HICONSM:
            old = reinterpret_cast<ULONG_PTR>(c.iconSm);
            c.iconSm = reinterpret_cast<HICON>(value);
            return old;
        case GCLP_WNDPROC:
            // Registration refuses a null procedure too, so a registered class keeps a non-null
            // one.
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<ULONG_PTR>(c.proc);
            // CreateWindowExA copies this into w->proc, so the new value is picked up by windows
            // created later; the copies in existing windows are not rewritten here.
            c.proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GCL_STYLE:
            old = c.style;
            c.style = static_cast<UINT>(value);
            return old;
        // The module handle and the two extra sizes can be read but have no case here. Their
        // indexes are negative, so they end in ERROR_INVALID_INDEX, and clsExtra stays equal to
        // the size of the buffer.
        default:
            if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
                std::memcpy(&old, c.extra.data() + index, sizeof old);
                std::memcpy(c.extra.data() + index, &value, sizeof value);
                return old;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return addAtom(name);
}

}  // namespace win
