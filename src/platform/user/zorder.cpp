// Z-order: siblings in their parent's list, top-levels in bands (normal with owned windows
// above their owners, topmost, then menus and tool tips), BringWindowToTop.
#include <algorithm>

#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

// Class names are compared without regard to case, and a record that has no class counts as an
// ordinary window.
bool isPopupBandClass(const uc::Window& w) {
    if (!w.cls) return false;
    static const char* const names[] = {"#32768", "tooltips_class32", "ComboLBox", "#32774"};
    for (const char* n : names)
        if (uc::equalsNoCase(w.cls->name, n)) return true;
    return false;
}

// Returns the live list, not a copy, so edits by the caller reorder the windows directly. A child
// whose parent record is gone falls through to the shared lists.
std::vector<HWND>& siblingsLocked(uc::Window& w) {
    if (w.parent) {
        if (uc::Window* p = recLocked(w.parent)) return p->children;
    }
    return w.messageOnly ? uc::messageOnlyWindows() : uc::topLevels();
}

int bandOf(HWND h) {
    uc::Window* w = recLocked(h);
    return w ? bandLocked(*w) : 0;
}

}  // namespace

void normaliseBandsLocked() {
    auto& list = uc::topLevels();
    // The sort must be stable: bands 0, 1, 0, 2 become 2, 1, 0, 0 with the two normal windows in
    // their old order. A handle without a record sorts as band 0.
    std::stable_sort(list.begin(), list.end(), [](HWND a, HWND b) { return bandOf(a) > bandOf(b); });
}

int bandLocked(const uc::Window& w) {
    if (w.parent) return 0;
    // Tested before the style, so a menu or tool tip gets band 2 even without WS_EX_TOPMOST.
    if (isPopupBandClass(w)) return 2;
    return (w.exStyle & WS_EX_TOPMOST) ? 1 : 0;
}

namespace {

// A window made topmost takes its owned windows (and theirs) into the topmost band with it;
// made non-topmost it takes them out again, so that an owned window stays above its owner.
void setOwnedTopmostLocked(HWND owner, bool topmost) {
    std::vector<HWND> owners{owner};
    // The list grows while it is walked, which reaches indirectly owned windows; indexing stays
    // valid when push_back reallocates. The search for t below keeps an ownership cycle from
    // adding a window twice.
    for (size_t i = 0; i < owners.size() && i < 1000; ++i)
        for (HWND t : uc::topLevels()) {
            uc::Window* c = recLocked(t);
            if (!c || c->owner != owners[i] || std::find(owners.begin(), owners.end(), t) != owners.end()) continue;
            if (topmost) c->exStyle |= WS_EX_TOPMOST;
            else c->exStyle &= ~WS_EX_TOPMOST;
            owners.push_back(t);
        }
}

}  // namespace

void placeInZOrderLocked(uc::Window& w, HWND after) {
    auto& list = siblingsLocked(w);
    const bool top = !w.parent && !w.messageOnly;
    if (top) {
        const bool was = (w.exStyle & WS_EX_TOPMOST) != 0;
        // HWND_TOP or a sibling handle leaves the topmost style as it was. The style has to be
        // settled before the band is computed below.
        if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w.exStyle &= ~WS_EX_TOPMOST;
        const bool now = (w.exStyle & WS_EX_TOPMOST) != 0;
        if (now != was) setOwnedTopmostLocked(w.self, now);
    }
    // Taken out first, so that pos counts only the other siblings and the window is never listed
    // twice.
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
    const int band = top ? bandLocked(w) : 0;
    size_t pos = 0;
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        pos = 0;
        // With bands 2, 1, 1, 0 in the list, a normal window stops at index 3, in front of the
        // other normal one.
        if (top)
            while (pos < list.size() && bandOf(list[pos]) > band) ++pos;
    } else if (after == HWND_BOTTOM) {
        pos = list.size();
        // A band 2 window sent to the bottom of 2, 1, 0 moves up from index 3 to 1, the end of its
        // own band.
        if (top)
            while (pos > 0 && bandOf(list[pos - 1]) < band) --pos;
    } else {
        // An unknown handle puts the window at the front; for top-levels the final sort then
        // returns it to its band.
        auto it = std::find(list.begin(), list.end(), after);
        pos = it == list.end() ? 0 : static_cast<size_t>(it - list.begin()) + 1;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(pos, list.size())), w.self);
    // Needed because owned windows may have changed band above, and the given sibling may lie in
    // another band.
    if (top) normaliseBandsLocked();
}

void raiseOwnedLocked(uc::Window& owner) {
    if (owner.parent) return;
    auto& list = uc::topLevels();
    // Owned windows (and theirs) that sit below their owner move just above it.
    std::vector<HWND> owners{owner.self};
    for (size_t i = 0; i < owners.size() && i < 1000; ++i) {
        HWND o = owners[i];
        auto ownerIt = std::find(list.begin(), list.end(), o);
        if (ownerIt == list.end()) continue;
        // Collected before anything moves, since erasing and inserting would invalidate the
        // iterators of the scan.
        std::vector<HWND> below;
        for (auto it = ownerIt + 1; it != list.end(); ++it) {
            uc::Window* c = recLocked(*it);
            if (c && c->owner == o) below.push_back(*it);
        }
        // Inserting each one directly before the owner keeps their order: O, A, B becomes A, O, B
        // and then A, B, O.
        for (HWND b : below) {
            list.erase(std::remove(list.begin(), list.end(), b), list.end());
            auto at = std::find(list.begin(), list.end(), o);
            list.insert(at, b);
        }
        // Scans the whole list, so owned windows that were already above their owner also get
        // their own owned windows raised.
        for (HWND t : list) {
            uc::Window* c = recLocked(t);
            if (c && c->owner == o && std::find(owners.begin(), owners.end(), t) == owners.end()) owners.push_back(t);
        }
    }
    normaliseBandsLocked();
}

// Takes wmMutex itself, so the caller must not hold it.
HWND nextToActivate(HWND gone) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    auto usable = [&](HWND h) -> bool {
        uc::Window* w = recLocked(h);
        if (!w || h == gone || w->state != uc::WndState::Alive) return false;
        if (!(w->style & WS_VISIBLE) || (w->style & (WS_DISABLED | WS_MINIMIZE))) return false;
        if (w->exStyle & WS_EX_NOACTIVATE) return false;
        if (bandLocked(*w) == 2) return false;
        // Nothing owned by the window that goes away.
        for (uc::Window* o = w; o && o->owner;) {
            if (o->owner == gone) return false;
            o = recLocked(o->owner);
        }
        return true;
    };
    // A usable owner comes first, so closing a dialog returns to its owner even when another
    // window is higher in the z-order.
    if (uc::Window* g = recLocked(gone))
        if (g->owner && usable(g->owner)) return g->owner;
    for (HWND h : uc::topLevels())
        if (usable(h)) return h;
    return nullptr;
}

}  // namespace plat::wm

using namespace plat::wm;

namespace win {

BOOL BringWindowToTop(HWND hwnd) {
    ensureInstalled();
    return setWindowPosImpl(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) ? TRUE : FALSE;
}

}  // namespace win
