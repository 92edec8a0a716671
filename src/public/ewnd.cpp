/*
 * Routes the messages of plain Win32 windows to C++ objects. The first object constructed
 * registers the shared class; Create then parks its object in a global pointer, and the WM_CREATE
 * that arrives inside CreateWindowExA stores the handle in the object and enters both in the map.
 * Later messages look up their object there and go to its virtual WindowProc, until WM_NCDESTROY
 * undoes the binding. The parked pointer and the map are plain globals, which relies on windows
 * being created and served on one thread.
 */
#include "public/ewnd.h"

#include <cstring>

#include "public/emap.h"

using namespace win;

namespace {

// Measures text in dc with font selected (when given).
SIZE MeasureText(HDC dc, HFONT font, const char* text) {
    SIZE size{0, 0};
    HGDIOBJ previous = nullptr;
    if (font) previous = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &size);
    if (font) SelectObject(dc, previous);
    return size;
}

ATOM g_classAtom = 0;
// Window handle -> wrapper object; sized to 131 buckets when the class is registered.
EMap<void*, EWnd*> g_windowMap(10);
// The object whose window CreateWindowEx is making right now.
EWnd* g_beingCreated = nullptr;

}  // namespace

EWnd::EWnd() {
    // A failed registration leaves the atom at 0, so the next object constructed tries again.
    if (g_classAtom != 0) return;
    WNDCLASSEXA wc;
    memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &EWnd::SharedWindowProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "EWnd";
    g_classAtom = RegisterClassExA(&wc);
    if (g_classAtom != 0) g_windowMap.InitHashTable(131, true);
}

EWnd::~EWnd() {
    if (window) DestroyWindow(window);
}

ATOM EWnd::ClassAtom() { return g_classAtom; }

EWnd* EWnd::FromHandle(HWND hwnd) {
    EWnd* object = nullptr;
    if (!hwnd || !g_windowMap.Lookup(reinterpret_cast<void*>(hwnd), object)) return nullptr;
    return object;
}

int EWnd::Create(DWORD exStyle, DWORD style, int x, int y, int w, int h, HWND parent) {
    g_beingCreated = this;
    CreateWindowExA(exStyle, MAKEINTATOM(g_classAtom), nullptr, style, x, y, w, h, parent,
                    nullptr, nullptr, nullptr);
    // The handle CreateWindowExA returns is not used: SharedWindowProc has set window during the
    // call if the binding worked. After a failure the parked pointer must be cleared, or the next
    // WM_CREATE would bind to this object.
    if (window) return 1;
    g_beingCreated = nullptr;
    return 0;
}

LRESULT EWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK EWnd::SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before WM_CREATE, such as WM_NCCREATE, find no object and get default
    // handling. The pointer is cleared before WindowProc runs, so an override may create another
    // EWnd window while handling its own WM_CREATE.
    if (message == WM_CREATE && g_beingCreated) {
        EWnd* object = g_beingCreated;
        object->window = hwnd;
        g_windowMap[reinterpret_cast<void*>(hwnd)] = object;
        g_beingCreated = nullptr;
    }
    EWnd* object = nullptr;
    if (!g_windowMap.Lookup(reinterpret_cast<void*>(hwnd), object) || !object)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // Stored before the dispatch, so an override handling WM_SIZE already reads the new size:
    // lParam 0x00C80140 gives width 320 and height 200.
    if (message == WM_SIZE) {
        object->width = static_cast<int32_t>(LOWORD(static_cast<DWORD>(lParam)));
        object->height = static_cast<int32_t>(HIWORD(static_cast<DWORD>(lParam)));
    }
    LRESULT result = object->WindowProc(message, wParam, lParam);
    // WM_NCDESTROY is a window's last message. The override runs first, with its handle still
    // valid; window is nulled before the delete so that the destructor does not call DestroyWindow
    // again.
    if (message == WM_NCDESTROY) {
        g_windowMap.RemoveKey(reinterpret_cast<void*>(hwnd));
        object->window = nullptr;
        if (object->autoDelete) delete object;
    }
    return result;
}

HDC EWnd::GetDC() { return ::win::GetDC(window); }

void EWnd::ReleaseDC(HDC dc) { ::win::ReleaseDC(window, dc); }

SIZE EWnd::GetTextExtent(const char* text, HDC dc, HFONT font) {
    SIZE size{0, 0};
    bool ownDc = false;
    if (!dc) {
        dc = GetDC();
        ownDc = true;
    }
    if (!dc) return size;
    size = MeasureText(dc, font, text ? text : "");
    if (ownDc) ReleaseDC(dc);
    return size;
}

void EWnd::Redraw() {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void EWnd::Invalidate() { Redraw(); }

void EWnd::Destroy() {
    if (window) DestroyWindow(window);
}
