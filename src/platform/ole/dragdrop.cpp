// In-process OLE: the initialisation count, drop-target registration per window, the drag
// loop and ReleaseStgMedium.
#include <map>
#include <mutex>

#include "win/kernel.h"
#include "win/ole.h"
#include "win/user.h"

namespace win {

namespace {

// Runs drag and drop inside one process. RegisterDragDrop fills a map from window to drop target,
// and DoDragDrop looks targets up there and calls their methods directly. During a drag a hidden
// window holds the mouse capture while a modal loop feeds input to two steps: track finds the
// target under the cursor and stores its answer, then ask lets the source go on, drop or cancel.
// The map owns one reference per entry, and a drag takes its own on the current target. The
// initialisation count stands apart: neither registration nor dragging checks it.
int g_oleCount = 0;
std::map<HWND, IDropTarget*>& Targets() {
    static std::map<HWND, IDropTarget*> t;
    return t;
}

// The registered window at pt: the window under it or its nearest registered ancestor.
HWND TargetWindowAt(POINT pt, IDropTarget** target) {
    *target = nullptr;
    // The innermost registered window wins: over an unregistered button in a registered dialog,
    // the first lookup fails and the second finds the dialog.
    for (HWND w = WindowFromPoint(pt); w; w = GetAncestor(w, GA_PARENT)) {
        auto it = Targets().find(w);
        if (it != Targets().end()) {
            if (!IsWindow(w)) return nullptr;
            *target = it->second;
            return w;
        }
        // The walk stops at the first window without WS_CHILD, after that window itself was looked
        // up, so it does not climb on to the desktop or an owner.
        if (!(GetWindowLongA(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

DWORD MouseKeys() {
    DWORD k = 0;
    // A negative result means the key is down. The low bit is only the toggle state, so a test for
    // nonzero would also be true for a released key.
    if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
    return k;
}

LRESULT CALLBACK TrackerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

// The hidden window that holds the capture during a drag.
HWND Tracker() {
    static HWND w = nullptr;
    // The window is kept from one drag to the next and created again only if its handle has died;
    // the class is registered once.
    if (w && IsWindow(w)) return w;
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TrackerProc;
        wc.lpszClassName = "ZqOleDragTracker";
        RegisterClassA(&wc);
        registered = true;
    }
    w = CreateWindowExA(0, "ZqOleDragTracker", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return w;
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

}  // namespace

HRESULT OleInitialize(void*) {
    // The first call sees 0 and returns S_OK. Nested calls return S_FALSE, which is still a
    // success code and needs its own OleUninitialize.
    return g_oleCount++ == 0 ? S_OK : S_FALSE;
}
void OleUninitialize() {
    if (g_oleCount > 0) --g_oleCount;
}
HRESULT CoInitialize(void* reserved) { return OleInitialize(reserved); }
void CoUninitialize() { OleUninitialize(); }

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    // When pUnkForRelease is set, the storage belongs to that object, so the handle must not be
    // freed here as well.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    }
    // With the fields cleared, a second call on the same medium finds nothing to free.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    auto& t = Targets();
    if (t.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    // The map keeps this reference until RevokeDragDrop gives it back.
    target->AddRef();
    t[hwnd] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    auto& t = Targets();
    auto it = t.find(hwnd);
    if (it == t.end()) return DRAGDROP_E_NOTREGISTERED;
    IDropTarget* target = it->second;
    // Erase comes before Release, because Release may run the target's destructor, and code there
    // must not find the old entry in the map.
    t.erase(it);
    target->Release();
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // Both are held until the end, since callbacks run during the loop and might drop the caller's
    // references.
    data->AddRef();
    source->AddRef();
    HWND tracker = Tracker();
    HWND prevCapture = GetCapture();
    if (tracker) SetCapture(tracker);
    HCURSOR prevCursor = GetCursor();

    HWND over = nullptr;
    IDropTarget* target = nullptr;
    DWORD current = DROPEFFECT_NONE;  // the target's last answer
    DWORD keys = MouseKeys();
    POINT pt{};
    GetCursorPos(&pt);
    bool finished = false;
    HRESULT result = DRAGDROP_S_CANCEL;

    // Ends the visit to the current target, if there is one, so exit paths can call it without
    // checking first.
    auto leave = [&]() {
        if (target) {
            target->DragLeave();
            target->Release();
        }
        target = nullptr;
        over = nullptr;
        current = DROPEFFECT_NONE;
    };
    auto feedback = [&]() {
        if (source->GiveFeedback(current) == DRAGDROP_S_USEDEFAULTCURSORS)
            SetCursor(LoadCursorA(nullptr, current == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
    };
    // The cursor moved (or the keys changed): find the target and ask it.
    auto track = [&]() {
        IDropTarget* now = nullptr;
        HWND w = TargetWindowAt(pt, &now);
        POINTL p{pt.x, pt.y};
        // The target is compared as well as the window, because a window may be revoked and
        // registered again with another target while the cursor stays over it.
        if (w != over || now != target) {
            leave();
            if (now) {
                over = w;
                target = now;
                target->AddRef();
                DWORD e = okEffects;
                // The target may answer only with effects the source allows. If copy and move (1 |
                // 2) are offered and it answers link (4), the mask leaves 0, which is
                // DROPEFFECT_NONE.
                if (SUCCEEDED(target->DragEnter(data, keys, p, &e))) current = e & okEffects;
                else current = DROPEFFECT_NONE;
            }
        } else if (target) {
            DWORD e = okEffects;
            if (SUCCEEDED(target->DragOver(keys, p, &e))) current = e & okEffects;
            else current = DROPEFFECT_NONE;
        }
        feedback();
    };
    // Asks the source after each input change; ends the loop on a drop or a cancel.
    auto ask = [&](BOOL esc) {
        HRESULT hr = source->QueryContinueDrag(esc, keys);
        if (hr == DRAGDROP_S_DROP) {
            if (target && current != DROPEFFECT_NONE) {
                DWORD e = current;
                POINTL p{pt.x, pt.y};
                IDropTarget* t = target;
                // Cleared before Drop so that a later leave cannot send DragLeave to a target that
                // already had its Drop; t carries the reference until the Release below.
                target = nullptr;
                if (SUCCEEDED(t->Drop(data, keys, p, &e))) *effect = e & okEffects;
                t->Release();
                result = DRAGDROP_S_DROP;
            } else {
                leave();
                result = DRAGDROP_S_CANCEL;
            }
            finished = true;
        } else if (hr != S_OK) {
            leave();
            result = DRAGDROP_S_CANCEL;
            finished = true;
        }
    };

    // One round runs before any message arrives, so a target already under the cursor gets its
    // DragEnter, and a source that stops at once never starts the loop.
    track();
    ask(FALSE);
    if (!finished) {
        plat::RunModalLoop([&] { return finished; },
                     [&](MSG& m) {
                         if (IsMouseMessage(m.message)) {
                             pt = m.pt;
                             DWORD k = static_cast<DWORD>(m.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
                             if (m.message == WM_MOUSEWHEEL) k = MouseKeys();
                             keys = k;
                             track();
                             if (!finished) ask(FALSE);
                             return true;
                         }
                         if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                             m.message == WM_SYSKEYUP) {
                             bool esc = m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE;
                             // Only Shift and Control are read again here; the button bits stay as
                             // the last mouse message left them.
                             DWORD k = keys & ~(MK_SHIFT | MK_CONTROL);
                             if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
                             if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
                             bool changed = k != keys;
                             keys = k;
                             // A modifier can change the effect without any mouse movement, so the
                             // target is asked again. Escape skips this and goes straight to the
                             // source.
                             if (changed && !esc) track();
                             ask(esc ? TRUE : FALSE);
                             return true;
                         }
                         if (m.message == WM_CAPTURECHANGED && m.hwnd == tracker) {
                             // Someone else took the mouse: the drag ends as cancelled.
                             leave();
                             result = DRAGDROP_S_CANCEL;
                             finished = true;
                             return true;
                         }
                         return false;
                     });
    }
    if (!finished) leave();  // WM_QUIT
    if (GetCapture() == tracker) ReleaseCapture();
    if (prevCapture && IsWindow(prevCapture) && GetCapture() == nullptr) {
        // The source window had the mouse when the drag began; it gets it back only while a
        // button is still held (never after a drop).
        if (MouseKeys() & (MK_LBUTTON | MK_RBUTTON)) SetCapture(prevCapture);
    }
    SetCursor(prevCursor);
    if (result != DRAGDROP_S_DROP) *effect = DROPEFFECT_NONE;
    source->Release();
    data->Release();
    return result;
}

}  // namespace win
