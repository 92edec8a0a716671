// Cursors: the shared system and program cursors, the current cursor and its display count,
// and the virtual cursor position with its clip rectangle. The host display only learns the
// shape (an IDC_* number).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plat/backend.h"
#include "user/input_internal.h"
#include "user/wm_internal.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

// These numbers serve twice: as the ids LoadCursorA accepts and as the shape passed to the host.
// Shape 0 is left free to mean that no cursor is shown.
constexpr int kArrow = 32512, kIBeam = 32513, kWait = 32514, kCross = 32515, kUpArrow = 32516,
              kSize = 32640, kIcon = 32641, kSizeNWSE = 32642, kSizeNESW = 32643, kSizeWE = 32644,
              kSizeNS = 32645, kSizeAll = 32646, kNo = 32648, kHand = 32649, kAppStarting = 32650,
              kHelp = 32651;

// LoadCursorA matches an id against this list, so a number that is absent, such as 32647, fails
// with ERROR_RESOURCE_NAME_NOT_FOUND. An id added here is drawn as an arrow unless drawStandIn has
// a case for it.
const int kSystemIds[] = {kArrow, kIBeam, kWait, kCross, kUpArrow, kSize, kIcon, kSizeNWSE, kSizeNESW,
                          kSizeWE, kSizeNS, kSizeAll, kNo, kHand, kAppStarting, kHelp};

// The program's own cursors and the system shape the host shows for each.
struct NamedCursor {
    const char* name;
    int shape;
};
// Names must be in upper case, because LoadCursorA compares them with an upper-cased key. The
// shape also picks the drawing when no cursor file loads.
const NamedCursor kNamed[] = {
    {"IDC_CROSS", kCross},          {"IDC_HAND", kHand},           {"IDC_HAND2", kHand},
    {"IDC_RUBBER", kArrow},         {"IDC_DRAG", kSizeAll},        {"CURSOR_HANDCATCH_L", kHand},
    {"CURSOR_HANDCATCH_R", kHand},  {"CURSOR_RECYCLE", kArrow},    {"CURSOR_CANCEL", kNo},
};

// mu guards the other fields. It is not recursive, so code holding it must not call functions that
// lock it themselves, such as CreateCursor, shapeOfCursor or cursorPos. Helpers ending in Locked
// expect it to be held already.
struct CursorState {
    std::mutex mu;
    std::map<uint32_t, int> shapes;    // handle value -> host shape
    // DestroyCursor reports success for these but leaves them alive, since later LoadCursorA calls
    // return the same handle.
    std::map<uint32_t, bool> shared;   // handles LoadCursor hands out
    std::map<int, HCURSOR> system;     // IDC number -> handle
    std::map<std::string, HCURSOR> named;
    HCURSOR current = nullptr;
    bool currentSet = false;
    // The cursor shows while this is 0 or more and a current cursor is set.
    int showCount = 0;
    // Last shape given to the host. -1 means none yet, because 0 is already the value for a hidden
    // cursor.
    int sentShape = -1;
    POINT pos{0, 0};
    bool clipped = false;
    // Meaningful only while clipped is true. It is not cut to the screen, and its right and bottom
    // edges are exclusive.
    RECT clip{};
};

// Created on first use and never freed, so the state stays usable while static objects are
// destroyed at exit.
CursorState& cs() {
    static auto* s = new CursorState;
    return *s;
}

// Changes ASCII letters only, so the key does not depend on the locale.
std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Bits run from the most significant down: x = 10 lands in byte 1 of the row with mask 0x20. The
// caller must keep x and y inside the plane.
void setBit(std::vector<uint8_t>& plane, int stride, int x, int y, bool on) {
    uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        plane[static_cast<size_t>(y * stride + x / 8)] |= m;
    else
        plane[static_cast<size_t>(y * stride + x / 8)] &= static_cast<uint8_t>(~m);
}

// A 32x32 monochrome stand-in drawn for a shape: black outline, white inside where it has one.
HCURSOR drawStandIn(int shape) {
    // 32 pixels at one bit each take 4 bytes a row, the same stride CreateCursor computes for this
    // width.
    const int n = 32, stride = 4;
    // AND 1 with XOR 0 leaves the screen as it is, so the picture starts fully transparent.
    // Clearing the AND bit gives black; setting the XOR bit as well gives white.
    std::vector<uint8_t> andPlane(static_cast<size_t>(stride * n), 0xFF), xorPlane(static_cast<size_t>(stride * n), 0);
    auto black = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < n && y < n) setBit(andPlane, stride, x, y, false);
    };
    auto white = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < n && y < n) {
            setBit(andPlane, stride, x, y, false);
            setBit(xorPlane, stride, x, y, true);
        }
    };
    int hx = 0, hy = 0;
    switch (shape) {
        case kCross:
            hx = hy = 15;
            // The arms run from 4 to 26, 11 pixels to either side of the hot spot at 15.
            for (int i = 4; i < 27; ++i) { black(i, 15); black(15, i); }
            break;
        case kIBeam:
            hx = 15;
            hy = 15;
            for (int i = 6; i < 25; ++i) black(15, i);
            for (int i = 12; i < 19; ++i) { black(i, 6); black(i, 24); }
            break;
        case kSizeWE: case kSizeNS: case kSizeNWSE: case kSizeNESW: case kSizeAll: case kSize:
            hx = hy = 15;
            for (int i = 6; i < 25; ++i) {
                if (shape == kSizeWE || shape == kSizeAll || shape == kSize) black(i, 15);
                if (shape == kSizeNS || shape == kSizeAll || shape == kSize) black(15, i);
                if (shape == kSizeNWSE) black(i, i);
                // Mirrors the other diagonal about x = 15: i = 6 gives (24, 6) and i = 24 gives
                // (6, 24).
                if (shape == kSizeNESW) black(30 - i, i);
            }
            break;
        case kNo:
            hx = hy = 15;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    int d = (x - 15) * (x - 15) + (y - 15) * (y - 15);
                    // Squared distances avoid a root: 64 to 100 is a ring of radius 8 to 10, and
                    // inside it only the diagonal bar is drawn.
                    if ((d <= 100 && d >= 64) || (d < 64 && x == y)) black(x, y);
                }
            break;
        default:
            // The arrow: a filled triangle from the hot spot.
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x <= y / 2 + 1 && x < 12; ++x) {
                    // Row y reaches x = y / 2 + 1, so row 10 has black at 0 and 6 and white from 1
                    // to 5. Row 19 is black throughout and closes the outline.
                    if (x == 0 || x == y / 2 + 1 || y == 19)
                        black(x, y);
                    else
                        white(x, y);
                }
            break;
    }
    // CreateCursor takes the state lock and registers the handle as an arrow, so the caller must
    // not hold the lock and must record the real shape afterwards.
    return CreateCursor(nullptr, hx, hy, n, n, andPlane.data(), xorPlane.data());
}

// The result keeps its trailing backslash so that a relative path can be appended. Without a
// backslash in the module path it is empty, and the appended path is then relative to the working
// folder.
std::string programFolder() {
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string p(buf, n);
    auto cut = p.find_last_of('\\');
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// A cursor name may only name a file inside res\cursors.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    // Reading the bytes as unsigned keeps those from 0x80 up from turning negative and failing the
    // control character test.
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
    return true;
}

// Works out what the host should show: 0 when the count is negative or no cursor is set, the arrow
// for a handle with no recorded shape. The host is called only when the result differs from the
// last one sent.
void pushShapeLocked(CursorState& s) {
    int shape = 0;
    if (s.showCount >= 0 && s.current) {
        auto it = s.shapes.find(HandleValue(s.current));
        shape = it == s.shapes.end() ? kArrow : it->second;
    }
    if (shape == s.sentShape) return;
    s.sentShape = shape;
    backend().setCursorShape(shape);
}

void registerLocked(CursorState& s, HCURSOR c, int shape, bool shared) {
    if (!c) return;
    s.shapes[HandleValue(c)] = shape;
    if (shared) s.shared[HandleValue(c)] = true;
}

HCURSOR systemCursor(int id) {
    auto& s = cs();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        auto it = s.system.find(id);
        if (it != s.system.end()) return it->second;
    }
    // Drawn with the lock released, because CreateCursor locks the same mutex.
    HCURSOR c = drawStandIn(id);
    std::lock_guard<std::mutex> lk(s.mu);
    // Another thread may have stored this id in the meantime. The first handle stored wins and
    // ours is destroyed, so callers asking for one id get one handle.
    auto it = s.system.find(id);
    if (it != s.system.end()) {
        DestroyIcon(c);
        return it->second;
    }
    s.system[id] = c;
    registerLocked(s, c, id, true);
    return c;
}

int screenW() { return plat::wm::screenSurface().width(); }
int screenH() { return plat::wm::screenSurface().height(); }

}  // namespace

POINT cursorPos() {
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.pos;
}

POINT moveCursorTo(POINT pt) {
    // The screen size is fetched before the state lock is taken, so the two calls do not run under
    // it.
    int w = screenW(), h = screenH();
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    int l = 0, t = 0, r = w - 1, b = h - 1;
    if (s.clipped) {
        l = std::max(l, static_cast<int>(s.clip.left));
        t = std::max(t, static_cast<int>(s.clip.top));
        // Right and bottom are exclusive: a clip from 100 to 200 allows x from 100 to 199.
        r = std::min(r, static_cast<int>(s.clip.right) - 1);
        b = std::min(b, static_cast<int>(s.clip.bottom) - 1);
    }
    // std::clamp needs its low bound not to exceed its high one. An empty clip, such as left =
    // right = 50, would give 50 and 49; here both become 50.
    if (r < l) r = l;
    if (b < t) b = t;
    s.pos.x = std::clamp(static_cast<int>(pt.x), l, r);
    s.pos.y = std::clamp(static_cast<int>(pt.y), t, b);
    return s.pos;
}

// Returns 0 for a null handle only. A handle with no recorded shape counts as an arrow.
int shapeOfCursor(HCURSOR c) {
    if (!c) return 0;
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    auto it = s.shapes.find(HandleValue(c));
    return it == s.shapes.end() ? kArrow : it->second;
}

void releaseCursorClip() {
    auto& s = cs();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (!s.clipped) return;
        s.clipped = false;
    }
    // The host is called after the lock is released, and only when a clip was in force.
    plat::backend().confineCursor(nullptr);
}

// Keeps the handle maps, so cursors already loaded can still be found. With sentShape at -1 the
// next push reaches the host even if the shape has not changed.
void resetCursor() {
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    s.pos = POINT{0, 0};
    s.clipped = false;
    s.showCount = 0;
    s.current = nullptr;
    s.currentSet = false;
    s.sentShape = -1;
}

}  // namespace plat::input

using namespace plat::input;

namespace win {

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    ensureInputInstalled();
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A small integer in place of a pointer is a system id and must not be read as text.
    if (IS_INTRESOURCE(name)) {
        int id = LOWORD(reinterpret_cast<uintptr_t>(name));
        for (int k : kSystemIds)
            if (k == id) return systemCursor(id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The key ignores case, so "idc_hand" and "IDC_HAND" share one handle, while the file path
    // below uses the name as given.
    std::string key = upper(name);
    auto& s = cs();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        auto it = s.named.find(key);
        if (it != s.named.end()) return it->second;
    }
    // Stays -1 for a name outside the table. Such a name needs a cursor file, and its host shape
    // is then the arrow.
    int shape = -1;
    for (auto& n : kNamed)
        if (key == n.name) shape = n.shape;
    HCURSOR c = nullptr;
    if (plainName(name)) {
        std::string path = programFolder() + "res\\cursors\\" + name + ".cur";
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // Beside the working folder when the program folder has none.
            path = std::string("res\\cursors\\") + name + ".cur";
        }
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            c = static_cast<HCURSOR>(LoadImageA(nullptr, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
    }
    // A loaded file takes precedence over the drawing. A failed lookup is not cached, so the next
    // call searches for the file again.
    if (!c && shape >= 0) c = drawStandIn(shape);
    if (!c) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(s.mu);
    auto it = s.named.find(key);
    if (it != s.named.end()) {
        DestroyIcon(c);
        return it->second;
    }
    s.named[key] = c;
    registerLocked(s, c, shape >= 0 ? shape : kArrow, true);
    return c;
}

HCURSOR LoadCursorFromFileA(LPCSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HCURSOR c = static_cast<HCURSOR>(LoadImageA(nullptr, path, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
    if (!c) return nullptr;
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    // Not shared: each call loads a new handle, which DestroyCursor can destroy.
    registerLocked(s, c, kArrow, false);
    return c;
}

HCURSOR SetCursor(HCURSOR cursor) {
    ensureInputInstalled();
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    HCURSOR prev = s.current;
    s.current = cursor;
    s.currentSet = true;
    pushShapeLocked(s);
    return prev;
}

HCURSOR GetCursor() {
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.current;
}

// Calls add up: two hides from 0 give -2, and the cursor returns only after two shows. The new
// count is returned.
int ShowCursor(BOOL show) {
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    s.showCount += show ? 1 : -1;
    pushShapeLocked(s);
    return s.showCount;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pt = cursorPos();
    return TRUE;
}

// Logical and physical positions are the same here, with no scaling between them.
BOOL GetPhysicalCursorPos(LPPOINT pt) { return GetCursorPos(pt); }

BOOL SetCursorPos(int x, int y) {
    ensureInputInstalled();
    plat::HostEvent ev;
    ev.type = plat::HostEvent::MouseMove;
    ev.x = x;
    ev.y = y;
    submit(ev);
    // The host cursor goes where the virtual one went (inside the clip and the screen).
    const POINT at = cursorPos();
    plat::backend().warpCursor(at.x, at.y);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    ensureInputInstalled();
    // Read before the new clip is stored, so that the end of the function can tell whether the
    // clip moved the cursor.
    POINT before = cursorPos();
    {
        auto& s = cs();
        std::lock_guard<std::mutex> lk(s.mu);
        if (!rect) {
            s.clipped = false;
        } else {
            RECT r = *rect;
            // Swapped edges are put in order, since moveCursorTo and the host get this rectangle
            // as left, top, right, bottom.
            if (r.right < r.left) std::swap(r.left, r.right);
            if (r.bottom < r.top) std::swap(r.top, r.bottom);
            s.clip = r;
            s.clipped = true;
        }
    }
    if (!rect) {
        plat::backend().confineCursor(nullptr);
        return TRUE;
    }
    {
        RECT r;
        {
            std::lock_guard<std::mutex> lk(cs().mu);
            r = cs().clip;
        }
        const int ltrb[4] = {r.left, r.top, r.right, r.bottom};
        plat::backend().confineCursor(ltrb);
    }
    // Clamps the old position to the new clip. With a clip of 100 to 200 on both axes, (50, 150)
    // becomes (100, 150), and SetCursorPos then brings the host cursor along.
    POINT after = moveCursorTo(before);
    if (after.x != before.x || after.y != before.y) SetCursorPos(after.x, after.y);
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int w = screenW(), h = screenH();
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.clipped) {
        rect->left = std::max(0, static_cast<int>(s.clip.left));
        rect->top = std::max(0, static_cast<int>(s.clip.top));
        rect->right = std::min(w, static_cast<int>(s.clip.right));
        rect->bottom = std::min(h, static_cast<int>(s.clip.bottom));
    } else {
        *rect = RECT{0, 0, w, h};
    }
    return TRUE;
}

// Both planes must hold stride * height bytes, with rows padded to 16 bits. The new cursor is
// private to the caller and appears as an arrow on the host.
HCURSOR CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int width, int height, const void* andPlane,
                     const void* xorPlane) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !andPlane || !xorPlane) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Rounds up to whole 16-bit words: width 17 gives 4 bytes, width 32 also 4.
    size_t stride = static_cast<size_t>(((width + 15) / 16) * 2);
    size_t plane = stride * static_cast<size_t>(height);
    std::vector<uint8_t> both(plane * 2);
    std::memcpy(both.data(), andPlane, plane);
    std::memcpy(both.data() + plane, xorPlane, plane);
    // A monochrome cursor has no colour bitmap. Its mask is twice as high, with the AND plane on
    // top and the XOR plane below.
    HBITMAP mask = CreateBitmap(width, height * 2, 1, 1, both.data());
    if (!mask) return nullptr;
    // A hot spot outside the picture is pulled to the nearest edge: 40 on a width of 32 becomes
    // 31.
    ICONINFO ii{FALSE, static_cast<DWORD>(std::clamp(xHotSpot, 0, width - 1)),
                static_cast<DWORD>(std::clamp(yHotSpot, 0, height - 1)), mask, nullptr};
    HCURSOR c = CreateIconIndirect(&ii);
    DeleteObject(mask);
    if (!c) return nullptr;
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    registerLocked(s, c, kArrow, false);
    return c;
}

BOOL DestroyCursor(HCURSOR cursor) {
    if (!cursor) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    auto& s = cs();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        uint32_t v = HandleValue(cursor);
        if (s.shared.count(v)) return TRUE;  // shared cursors stay
        if (s.current == cursor) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;  // the cursor in use is not destroyed
        }
        // The shape is dropped before the handle is destroyed, so a later cursor that gets the
        // same handle value does not inherit it.
        s.shapes.erase(v);
    }
    if (!DestroyIcon(cursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HCURSOR CopyCursor(HCURSOR cursor) {
    HCURSOR c = CopyIcon(cursor);
    if (!c) return nullptr;
    // Read before locking, because shapeOfCursor takes the lock itself. The copy keeps the
    // source's host shape but is not shared, even when the source is.
    int shape = shapeOfCursor(cursor);
    auto& s = cs();
    std::lock_guard<std::mutex> lk(s.mu);
    registerLocked(s, c, shape ? shape : kArrow, false);
    return c;
}

}  // namespace win
