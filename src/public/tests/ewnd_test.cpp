/*
 * Tests how the EWnd wrapper ties objects to windows. The objects share one window class, and a
 * map from handle to object routes messages to the virtual WindowProc. An object is bound in time
 * for WM_CREATE and unbound once its window is destroyed; outside that span messages do not reach
 * it. RecordingWnd logs what arrives and passes it on to the base class, so the tests can tell
 * which object, if any, was called.
 */
#include "public/ewnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "win/winapi.h"

using namespace win;

namespace {

// Records the messages its window procedure sees.
class RecordingWnd : public EWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Logged before handling, so messages that end the binding, such as WM_NCDESTROY, are
        // noted too.
        seen.push_back(message);
        // A result that default handling does not give: 77 means the object answered, 0 that it
        // was not reached.
        if (message == WM_USER + 7) return 77;
        return EWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> seen;
};

class SelfDeletingWnd : public RecordingWnd {
public:
    explicit SelfDeletingWnd(bool* flag) : deleted(flag) {}
    // Writes through the caller's pointer, so the flag must outlive the object.
    ~SelfDeletingWnd() override { *deleted = true; }
    bool* deleted;
};

bool Saw(const std::vector<UINT>& seen, UINT message) {
    for (UINT m : seen)
        if (m == message) return true;
    return false;
}

TEST(EWnd, TwoWindowsShareOneClassAndAreFoundThroughTheMap) {
    RecordingWnd a;
    ATOM atom = EWnd::ClassAtom();
    EXPECT_NE(atom, 0);
    RecordingWnd b;
    EXPECT_EQ(EWnd::ClassAtom(), atom);
    EXPECT_EQ(a.GetHandle(), nullptr);

    ASSERT_EQ(a.Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(b.Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(EWnd::FromHandle(a.GetHandle()), &a);
    EXPECT_EQ(EWnd::FromHandle(b.GetHandle()), &b);
    EXPECT_EQ(SendMessageA(b.GetHandle(), WM_USER + 7, 0, 0), 77);
    EXPECT_TRUE(Saw(a.seen, WM_CREATE));
    // Messages before WM_CREATE find no object.
    EXPECT_FALSE(Saw(a.seen, WM_NCCREATE));
}

TEST(EWnd, SizeFollowsWmSize) {
    RecordingWnd w;
    ASSERT_EQ(w.Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(w.GetWidth(), 0);
    EXPECT_EQ(w.GetHeight(), 0);
    // The low word is the width and the high word the height. The message is sent by hand, so the
    // size comes from it and not from the real window.
    SendMessageA(w.GetHandle(), WM_SIZE, 0, MAKELPARAM(300, 120));
    EXPECT_EQ(w.GetWidth(), 300);
    EXPECT_EQ(w.GetHeight(), 120);
}

TEST(EWnd, DestroyUnbindsAndLaterMessagesGoToTheDefault) {
    RecordingWnd w;
    ASSERT_EQ(w.Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    HWND h = w.GetHandle();
    w.Destroy();
    EXPECT_TRUE(Saw(w.seen, WM_NCDESTROY));
    EXPECT_EQ(w.GetHandle(), nullptr);
    EXPECT_EQ(EWnd::FromHandle(h), nullptr);
    size_t count = w.seen.size();
    SendMessageA(h, WM_USER + 7, 0, 0);
    EXPECT_EQ(w.seen.size(), count);
    w.Destroy();  // no window: nothing
}

TEST(EWnd, AutoDeleteObjectIsOwnedByItsWindow) {
    bool deleted = false;
    // Must come from new, because the window will delete it.
    SelfDeletingWnd* w = new SelfDeletingWnd(&deleted);
    ASSERT_EQ(w->Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    w->SetAutoDelete(true);
    // Destruction finishes before the call returns, taking the object with it, so w must not be
    // used afterwards.
    DestroyWindow(w->GetHandle());
    EXPECT_TRUE(deleted);

    // Without auto delete, deleting the object destroys its window first.
    RecordingWnd* plain = new RecordingWnd();
    ASSERT_EQ(plain->Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    HWND h = plain->GetHandle();
    delete plain;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(EWnd::FromHandle(h), nullptr);
}

TEST(EWnd, AWindowOfTheClassMadeElsewhereHasNoObject) {
    RecordingWnd owner;  // registers the class
    HWND h = CreateWindowExA(0, "EWnd", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EWnd::FromHandle(h), nullptr);
    EXPECT_EQ(SendMessageA(h, WM_USER + 7, 0, 0), 0);
    // No object owns this window, so the test has to destroy it.
    DestroyWindow(h);
}

TEST(EWnd, TextExtentOfEmptyTextIsZeroWide) {
    RecordingWnd w;
    ASSERT_EQ(w.Create(0, 0, 0, 0, 0, 0, nullptr), 1);
    SIZE s = w.GetTextExtent("");
    EXPECT_EQ(s.cx, 0);
    w.Redraw();
    w.Invalidate();
}

// The window layer's calls behind the wrapper: Redraw paints before it returns, text is
// measured through the window's DC, and the class has the arrow cursor.
TEST(EWnd, RedrawPaintsAtOnceAndTextIsMeasured) {
    RecordingWnd w;
    // WS_VISIBLE is needed because a hidden window gets no WM_PAINT.
    ASSERT_EQ(w.Create(0, WS_POPUP | WS_VISIBLE, 10, 10, 120, 40, nullptr), 1);
    // Forgets messages from creation, so what is seen next comes from Redraw; no message loop runs
    // in between.
    w.seen.clear();
    w.Redraw();
    EXPECT_TRUE(Saw(w.seen, WM_ERASEBKGND));
    EXPECT_TRUE(Saw(w.seen, WM_PAINT));
    SIZE one = w.GetTextExtent("8"), two = w.GetTextExtent("88");
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    // Repeating one digit must double the width, so no extra spacing is added per call.
    EXPECT_EQ(two.cx, 2 * one.cx);
    HDC dc = w.GetDC();
    EXPECT_NE(dc, nullptr);
    w.ReleaseDC(dc);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(w.GetHandle(), GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
    w.Destroy();
}

}  // namespace
