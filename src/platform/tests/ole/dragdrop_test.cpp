// In-process drag and drop between two top-level windows, with the contract drag's source,
// data object and drop target as the quote board writes them: the call order, a timer
// firing during the drag, the hand-over file and its message; Esc; a release over a window
// with no target; registration rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/ole.h"
#include "win/shell.h"
#include "win/user.h"

using namespace win;
using plat::test::MouseButton;

namespace {

// Runs a real DoDragDrop call between popup windows of one process, with the mouse and keys
// scripted. While the drag blocks, timer 7 of window A reaches BoardProc, which plays one step of
// g_script per tick. The source and the target log their calls through g_calls into the fixture's
// list, and a successful Drop writes a file and posts its number, which BoardProc keeps in
// g_dropped. A test registers its target, fills g_script, calls Drag, then checks the result, the
// log and g_dropped.
[[maybe_unused]] auto* const kDragdropTestEnv = plat::test::installEnv();

// wParam carries the number that names the file, lParam the drop point in screen coordinates.
constexpr UINT UM_CONTRACT_DROPPED = WM_USER + 1528;

// Points at the running fixture's calls_ between SetUp and TearDown; while it is null, Note
// records nothing.
std::vector<std::string>* g_calls = nullptr;
void Note(const std::string& s) {
    if (g_calls) g_calls->push_back(s);
}

// tymed is a set of flags, so a request that lists other media besides HGLOBAL still matches. A
// null pointer gives false.
bool TextFormat(const FORMATETC* f) {
    return f && f->cfFormat == CF_TEXT && f->dwAspect == DVASPECT_CONTENT && (f->tymed & TYMED_HGLOBAL);
}

// Reference counting for an object with one COM interface. The count starts at 1, which belongs to
// whoever called new, and the protected destructor leaves Release as the way for outside code to
// destroy the object.
template <class I>
class Counted : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, own_)) {
            this->AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override {
        // The count is copied first because refs_ no longer exists once the object has deleted
        // itself.
        int r = --refs_;
        if (r <= 0) delete this;
        return static_cast<ULONG>(r);
    }
    int refs() const { return refs_; }

protected:
    explicit Counted(const IID& own) : own_(own) {}
    virtual ~Counted() = default;

private:
    IID own_;
    int refs_ = 1;
};

class DropSource final : public Counted<IDropSource> {
public:
    DropSource() : Counted(IID_IDropSource) {}
    // Esc is tested before the button, so a cancel wins when both arrive together. The drag goes
    // on only while the left button is reported down.
    HRESULT QueryContinueDrag(BOOL esc, DWORD keys) override {
        Note("QueryContinueDrag");
        if (esc) return DRAGDROP_S_CANCEL;
        if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

class StringObject final : public Counted<IDataObject> {
public:
    explicit StringObject(const char* text) : Counted(IID_IDataObject) {
        // Copies at most 63 characters; the last byte of the zeroed array stays 0, so a longer
        // text is cut but still terminated.
        std::strncpy(text_, text, sizeof(text_) - 1);
    }
    // Each successful call hands out a fresh block that the caller must free with
    // ReleaseStgMedium. Zeroing the medium first leaves pUnkForRelease null, which makes that call
    // free the handle, and leaves an empty medium on failure.
    HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (!f || !m) return E_INVALIDARG;
        std::memset(m, 0, sizeof(*m));
        if (!TextFormat(f)) return DV_E_FORMATETC;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
        void* p = h ? GlobalLock(h) : nullptr;
        if (!p) {
            if (h) GlobalFree(h);
            return E_OUTOFMEMORY;
        }
        std::memcpy(p, text_, 64);
        GlobalUnlock(h);
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = h;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC* f, STGMEDIUM* m) override { return f && m ? E_NOTIMPL : E_INVALIDARG; }
    HRESULT QueryGetData(FORMATETC* f) override {
        if (!f) return E_INVALIDARG;
        return TextFormat(f) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
        if (!in || !out) return E_INVALIDARG;
        *out = *in;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** out) override { return out ? E_NOTIMPL : E_INVALIDARG; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    char text_[64] = {};
};

// Drop builds the file name from this folder and the test looks there too, so both must use the
// same function.
std::string AppData() {
    char buf[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, buf, CSIDL_APPDATA, TRUE)) return "c:";
    return buf;
}

class DropTarget final : public Counted<IDropTarget> {
public:
    explicit DropTarget(HWND notify) : Counted(IID_IDropTarget), notify_(notify) {}
    // The effect is set to none before the format check, so a refused object also reports that
    // nothing can be dropped.
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        Note("DragEnter");
        *effect = DROPEFFECT_NONE;
        FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (data->QueryGetData(&f) != S_OK) return E_INVALIDARG;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        Note("DragOver");
        // Judges only the effect passed in and leaves it unchanged.
        return *effect != DROPEFFECT_NONE ? S_OK : E_INVALIDARG;
    }
    HRESULT DragLeave() override {
        Note("DragLeave");
        return S_OK;
    }
    // Reads the text, writes it to a new file and tells notify_ its number. The effect stays none
    // until the file is complete and the message has been posted, and the return value follows
    // from the effect.
    HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        Note("Drop");
        *effect = DROPEFFECT_NONE;
        FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        if (data->GetData(&f, &m) != S_OK) return E_INVALIDARG;
        char* p = static_cast<char*>(GlobalLock(m.hGlobal));
        if (!p) {
            ReleaseStgMedium(&m);
            return E_INVALIDARG;
        }
        std::string folder = AppData();
        // The length includes the terminator: "SHFE,cu2501" has 11 characters, so len is 12.
        size_t len = strnlen(p, 64) + 1;
        char* comma = static_cast<char*>(std::memchr(p, ',', len));
        if (len <= 64 && comma) {
            std::string bytes(p, len);
            // Turning the comma into a zero byte makes the file two C strings in a row, "SHFE" and
            // "cu2501", still 12 bytes.
            bytes[static_cast<size_t>(comma - p)] = 0;
            // The block's address is only a starting number; the loop below finds one that is
            // free.
            unsigned n = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
            HANDLE h;
            for (;;) {
                char name[MAX_PATH];
                std::snprintf(name, sizeof(name), "%s\\%u.txt", folder.c_str(), n);
                // CREATE_NEW fails on an existing file, so testing the name and claiming it are
                // one step and no earlier hand-over is overwritten.
                h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != INVALID_HANDLE_VALUE) break;
                DWORD e = GetLastError();
                // Only a taken name leads to the next number. Another error, such as a missing
                // folder, ends the loop with an invalid handle instead of repeating forever.
                if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) break;
                ++n;
            }
            if (h != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(len), &written, nullptr);
                CloseHandle(h);
                if (ok && written == len) {
                    // Posted after the file is closed, so the receiver finds it complete, and Drop
                    // does not wait for the receiver. MAKELPARAM keeps 16 bits of each coordinate.
                    PostMessageA(notify_, UM_CONTRACT_DROPPED, n, MAKELPARAM(pt.x, pt.y));
                    *effect = DROPEFFECT_COPY;
                }
            }
        }
        // p is not valid after this; the number n was taken as a plain value and does not depend
        // on the block.
        GlobalUnlock(m.hGlobal);
        ReleaseStgMedium(&m);
        return *effect == DROPEFFECT_COPY ? S_OK : E_INVALIDARG;
    }

private:
    HWND notify_;
};

// count tells a missing message from a repeated one, which n and where alone could not.
struct Dropped {
    WPARAM n = 0;
    LPARAM where = 0;
    int count = 0;
};
Dropped g_dropped;
int g_ticks = 0;
std::vector<std::function<void()>> g_script;

LRESULT CALLBACK BoardProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == UM_CONTRACT_DROPPED) {
        g_dropped.n = w;
        g_dropped.where = l;
        ++g_dropped.count;
        return 0;
    }
    if (m == WM_TIMER && w == 7) {
        // Each tick plays the next step of the user's hand, so the drag only goes on while
        // timers keep firing inside it.
        if (static_cast<size_t>(g_ticks) < g_script.size()) g_script[static_cast<size_t>(g_ticks)]();
        // Ticks after the last step are still counted, though they play nothing.
        ++g_ticks;
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class OleDragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::test::registerTestClass("ZqOleBoard", BoardProc));
        a_ = Make(100, 100, nullptr);
        b_ = Make(400, 100, nullptr);
        // The child has no drop target of its own, so a drag over it has to find the one
        // registered on its parent.
        c_ = CreateWindowExA(0, "ZqOleBoard", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 80, b_, nullptr, nullptr, nullptr);
        made_.push_back(c_);
        g_calls = &calls_;
        g_dropped = {};
        g_ticks = 0;
        g_script.clear();
        // OLE must be initialised on this thread before RegisterDragDrop or DoDragDrop is used.
        OleInitialize(nullptr);
    }
    void TearDown() override {
        KillTimer(a_, 7);
        // calls_ dies with the fixture, so the global must not keep pointing at it.
        g_calls = nullptr;
        g_script.clear();
        plat::test::resetInput();
        OleUninitialize();
        plat::test::destroyWindows(made_);
    }
    HWND Make(int x, int y, HWND parent) {
        HWND w = CreateWindowExA(0, "ZqOleBoard", "", WS_POPUP | WS_VISIBLE, x, y, 200, 150, parent, nullptr, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    // Presses in A, then runs the drag with the script played by A's timer.
    HRESULT Drag(DWORD* effect) {
        // The press is handled before the drag starts; otherwise the source could see no left
        // button and answer with a drop at once.
        plat::test::injectButton(a_, 20, 20, MouseButton::Left, true);
        plat::test::pumpUntilIdle();
        SetTimer(a_, 7, 5, nullptr);
        auto* data = new StringObject("SHFE,cu2501");
        auto* source = new DropSource();
        // The fake clock moves on another thread, as time passes for a real hand, until the
        // drag ends (at most about a minute of real time: a loaded machine handles the
        // script's timer late, and a clock that stopped first would leave the drag waiting).
        std::atomic<bool> done{false};
        std::thread clock([&] {
            for (int i = 0; i < 60000 && !done; ++i) {
                plat::test::advanceClock(5);
                ::usleep(1000);
            }
        });
        HRESULT hr = DoDragDrop(data, source, DROPEFFECT_COPY, effect);
        done = true;
        // The thread uses done by reference, so it must finish before this function returns.
        clock.join();
        // Back to the creator's one reference: the drag and the target have given back whatever
        // they took, and the Release calls below delete both objects.
        EXPECT_EQ(data->refs(), 1);
        EXPECT_EQ(source->refs(), 1);
        data->Release();
        source->Release();
        KillTimer(a_, 7);
        // Delivers the message posted by Drop, so g_dropped is ready when the caller looks.
        plat::test::pumpUntilIdle();
        return hr;
    }
    // Keeps the named calls in order and folds repeats into one, since the number of DragOver
    // calls depends on timing. DragEnter, DragOver, QueryContinueDrag, DragOver, Drop becomes
    // DragEnter, DragOver, Drop.
    std::vector<std::string> Only(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (auto& c : calls_)
            for (auto* n : names)
                if (c == n && (out.empty() || out.back() != c)) out.push_back(c);
        return out;
    }

    HWND a_ = nullptr, b_ = nullptr, c_ = nullptr;
    std::vector<HWND> made_;
    std::vector<std::string> calls_;
};

}  // namespace

TEST_F(OleDragDrop, ContractDraggedFromAToBIsHandedOverByFile) {
    auto* target = new DropTarget(b_);
    ASSERT_EQ(RegisterDragDrop(b_, target), S_OK);
    EXPECT_EQ(RegisterDragDrop(b_, target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target->refs(), 2) << "the registration holds a reference";
    g_script = {[&] { plat::test::injectMouseMove(a_, 60, 40); },
                [&] { plat::test::injectMouseMove(c_, 30, 30); },  // over B's child: B's target
                [&] { plat::test::injectMouseMove(c_, 40, 35); },
                [&] {},
                [&] { plat::test::injectButton(c_, 40, 35, MouseButton::Left, false); }};
    // A value the drag should not return, so the check below shows that effect was really written.
    DWORD effect = 0xFF;
    EXPECT_EQ(Drag(&effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    // The button goes up in the fifth step, so a finished drop needs at least five ticks served
    // inside the drag.
    EXPECT_GE(g_ticks, 5);
    // DragLeave is in the filter to prove its absence: a drop ends the visit without a leave.
    EXPECT_EQ(Only({"DragEnter", "DragOver", "DragLeave", "Drop"}),
              (std::vector<std::string>{"DragEnter", "DragOver", "Drop"}));
    ASSERT_EQ(g_dropped.count, 1);
    // B is at (400, 100) and its child at (10, 10) inside it, so (40, 35) in the child is (450,
    // 145) on the screen.
    POINT at{40, 35};
    ClientToScreen(c_, &at);
    EXPECT_EQ(LOWORD(g_dropped.where), at.x);
    EXPECT_EQ(HIWORD(g_dropped.where), at.y);
    char name[MAX_PATH];
    std::snprintf(name, sizeof(name), "%s\\%u.txt", AppData().c_str(), static_cast<unsigned>(g_dropped.n));
    std::string host = plat::ResolveDosPath(name, plat::Resolve::Existing);
    ASSERT_FALSE(host.empty()) << name;
    std::ifstream in(host, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The explicit length is needed because a string built from the literal alone would stop at
    // the first zero byte.
    EXPECT_EQ(bytes, std::string("SHFE\0cu2501\0", 12));
    std::filesystem::remove(host);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(RevokeDragDrop(b_), S_OK);
    EXPECT_EQ(RevokeDragDrop(b_), DRAGDROP_E_NOTREGISTERED);
    // Revoking gave back the registration's reference, leaving the one from new.
    EXPECT_EQ(target->refs(), 1);
    target->Release();
}

TEST_F(OleDragDrop, EscapeCancelsWithDragLeaveAndNoFile) {
    auto* target = new DropTarget(b_);
    ASSERT_EQ(RegisterDragDrop(b_, target), S_OK);
    // The child covers y 10 to 89 of B, so y 120 lies on B itself.
    g_script = {[&] { plat::test::injectMouseMove(b_, 50, 120); },
                [&] { plat::test::injectMouseMove(b_, 60, 120); },
                [&] { plat::test::injectKey(VK_ESCAPE, true); },
                [&] { plat::test::injectKey(VK_ESCAPE, false); }};
    DWORD effect = 0xFF;
    EXPECT_EQ(Drag(&effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(Only({"DragEnter", "DragOver", "DragLeave", "Drop"}),
              (std::vector<std::string>{"DragEnter", "DragOver", "DragLeave"}));
    EXPECT_EQ(g_dropped.count, 0);
    RevokeDragDrop(b_);
    target->Release();
}

TEST_F(OleDragDrop, ReleaseOverAWindowWithoutTargetDropsNothing) {
    auto* target = new DropTarget(b_);
    ASSERT_EQ(RegisterDragDrop(b_, target), S_OK);
    // Placed below A and B without overlapping them, and never registered as a target.
    HWND other = Make(100, 400, nullptr);
    g_script = {[&] { plat::test::injectMouseMove(b_, 50, 120); },
                [&] { plat::test::injectMouseMove(other, 50, 50); },
                [&] { plat::test::injectButton(other, 50, 50, MouseButton::Left, false); }};
    DWORD effect = 0xFF;
    // The source answers the release with a drop, but no target is under the pointer, so the drag
    // ends as cancelled.
    EXPECT_EQ(Drag(&effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    auto seen = Only({"DragEnter", "DragOver", "DragLeave", "Drop"});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Drop"), 0);
    // The leave comes from moving off B, before the button goes up.
    EXPECT_EQ(seen.back(), "DragLeave");
    EXPECT_EQ(g_dropped.count, 0);
    EXPECT_EQ(DoDragDrop(nullptr, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(nullptr, target), DRAGDROP_E_INVALIDHWND);
    RevokeDragDrop(b_);
    target->Release();
}
