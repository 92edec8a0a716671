// The message-box window answered by injected input: every button set and default button
// against Enter, Esc, the close box, a button letter and Tab then Enter; the owner disabled
// and the box active meanwhile; timers and posts inside; WM_QUIT; task-modal boxes without
// an owner; the look of a question box.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kMsgboxTestEnv = plat::test::installEnv();

constexpr UINT_PTR kFinishTimer = 77;

// Script and results of one message box. MsgboxHook and Finish reach it through g_run while
// MessageBoxA blocks the test, so it has to outlive that call.
struct BoxRun {
    std::function<void(HWND box)> onShown;   // from the hook, when the box is shown
    std::function<void(HWND box)> onSettled; // after everything injected was handled
    HWND box = nullptr;
    // True if the injected input did not close the box. The value MessageBoxA returns then comes
    // from the click in Finish and says nothing about the input.
    bool stillOpen = false;
    bool painted = false;
    bool activeWasBox = false, boxEnabled = false, ownerDisabled = true;
    HWND owner = nullptr;
};
BoxRun* g_run = nullptr;

// Timer callback that ends a run: it notes whether the box is still there, lets the test look at
// it, and then closes it so that MessageBoxA is sure to return.
void CALLBACK Finish(HWND h, UINT, UINT_PTR id, DWORD) {
    // A window timer repeats until it is killed, so this comes first.
    KillTimer(h, id);
    if (!g_run) return;
    HWND box = g_run->box;
    g_run->stillOpen = IsWindow(box) != FALSE;
    if (g_run->onSettled && IsWindow(box)) g_run->onSettled(box);
    // A box the input left open is answered with its first button.
    if (IsWindow(box)) {
        HWND first = GetWindow(GetWindow(box, GW_CHILD), GW_HWNDLAST);  // the text, created first
        // Walks from the oldest child towards the newest, which makes the first "Button" found the
        // box's first button.
        for (HWND c = first; c; c = GetWindow(c, GW_HWNDPREV)) {
            char cls[16] = {0};
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) == "Button") {
                SendMessageA(c, BM_CLICK, 0, 0);
                break;
            }
        }
    }
}

HHOOK g_boxHook = nullptr;

// Catches the box when it is shown and again when it first paints. The test itself is inside
// MessageBoxA by then and could not do either.
LRESULT CALLBACK MsgboxHook(int code, WPARAM wp, LPARAM lp) {
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && g_run && c->message == WM_SHOWWINDOW && c->wParam) {
        char cls[16] = {0};
        GetClassNameA(c->hwnd, cls, sizeof cls);
        // Only the first dialog of a run is taken; a later one does not replace it or start the
        // timer again.
        if (std::string(cls) == "#32770" && !g_run->box) {
            g_run->box = c->hwnd;
            // Settles after the box has been activated and painted, and after the input.
            SetTimer(g_run->owner, kFinishTimer, 10, Finish);
            if (g_run->onShown) g_run->onShown(c->hwnd);
        }
    }
    // Once it paints it has been shown and activated; the input is not handled yet.
    if (code == HC_ACTION && g_run && c->message == WM_PAINT && c->hwnd == g_run->box && !g_run->painted) {
        g_run->painted = true;
        // Taken at the first paint, because the owner is enabled and active again once MessageBoxA
        // has returned.
        g_run->activeWasBox = GetActiveWindow() == c->hwnd;
        g_run->boxEnabled = IsWindowEnabled(c->hwnd) != FALSE;
        g_run->ownerDisabled = !IsWindowEnabled(g_run->owner);
    }
    return CallNextHookEx(g_boxHook, code, wp, lp);
}

LRESULT CALLBACK MsgboxOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class MessageBoxWindow : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::useRealMessageBoxes();
        plat::test::registerTestClass("BoxTestOwner", MsgboxOwnerProc, CS_DBLCLKS);
        owner = CreateWindowExA(0, "BoxTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400, nullptr,
                                nullptr, nullptr, nullptr);
        made.push_back(owner);
        plat::test::pumpUntilIdle();
        // Installed after the owner has been created and pumped, so the hook sees only what the
        // box causes.
        hook = g_boxHook = SetWindowsHookExA(WH_CALLWNDPROC, MsgboxHook, nullptr, GetCurrentThreadId());
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        // Cleared before the windows are destroyed, so a late Finish returns without touching a
        // BoxRun that no longer exists.
        g_run = nullptr;
        plat::test::destroyWindows(made);
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    }
    // Shows a box; the input runs once it is shown, the clock then moves on so that the
    // finishing timer runs after the input was handled.
    int run(BoxRun& r, HWND boxOwner, UINT type, const char* text = "text", const char* caption = "caption") {
        r.owner = owner;
        g_run = &r;
        // Copied first, because r.onShown is replaced by a wrapper that calls it.
        auto user = r.onShown;
        r.onShown = [user](HWND box) {
            if (user) user(box);
            // Matches the 10 ms of the finishing timer and makes it due at once. WM_TIMER is
            // handed out only when no other messages wait, so the injected input is still handled
            // before it.
            plat::test::advanceClock(10);
        };
        const int result = MessageBoxA(boxOwner, text, caption, type);
        g_run = nullptr;
        plat::test::pumpUntilIdle();
        return result;
    }
    HWND owner = nullptr;
    HHOOK hook = nullptr;
    std::vector<HWND> made;
};

// The order is that of the columns in Row::want, since the action is used as the index.
enum Action { kEnter, kEsc, kCloseBox, kLetter, kTabEnter };

TEST_F(MessageBoxWindow, ButtonSetsAnsweredByKeysAndTheCloseBox) {
    // No button id is 0, so open can stand for a box that the input did not close.
    constexpr int O = IDOK, C = IDCANCEL, A = IDABORT, R = IDRETRY, I = IDIGNORE, Y = IDYES, N = IDNO, open = 0;
    struct Row {
        UINT type;
        const char* letter;   // typed for kLetter
        // For MB_OKCANCEL with the first button as default, Enter gives OK, while Tab then Enter
        // gives Cancel. A default number beyond the last button falls back to the first, so there
        // the third row equals the first. Sets without a Cancel button ignore Esc and the close
        // box, hence open.
        int want[3][5];       // per MB_DEFBUTTON1..3: Enter, Esc, close box, letter, Tab+Enter
    } const rows[] = {
        {MB_OK, "y", {{O, O, O, open, O}, {O, O, O, open, O}, {O, O, O, open, O}}},
        {MB_OKCANCEL, "y", {{O, C, C, open, C}, {C, C, C, open, O}, {O, C, C, open, C}}},
        {MB_ABORTRETRYIGNORE, "i", {{A, open, open, I, R}, {R, open, open, I, I}, {I, open, open, I, A}}},
        {MB_YESNOCANCEL, "n", {{Y, C, C, N, N}, {N, C, C, N, C}, {C, C, C, N, Y}}},
        {MB_YESNO, "n", {{Y, open, open, N, N}, {N, open, open, N, Y}, {Y, open, open, N, N}}},
        {MB_RETRYCANCEL, "r", {{R, C, C, R, C}, {C, C, C, R, R}, {R, C, C, R, C}}},
    };
    const UINT defs[3] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3};
    for (const Row& row : rows) {
        for (int d = 0; d < 3; ++d) {
            for (int a = kEnter; a <= kTabEnter; ++a) {
                SCOPED_TRACE("type " + std::to_string(row.type) + " default " + std::to_string(d + 1) + " action " +
                             std::to_string(a));
                BoxRun r;
                const char* letter = row.letter;
                r.onShown = [a, letter](HWND box) {
                    switch (a) {
                        case kEnter: plat::test::key(VK_RETURN); break;
                        case kEsc: plat::test::key(VK_ESCAPE); break;
                        case kCloseBox: {
                            RECT wr;
                            GetWindowRect(box, &wr);
                            // Works inwards from the right edge: past the frame and a 2 pixel
                            // margin, then half a button width to its middle. The hit test below
                            // confirms the spot before the click.
                            const int x = wr.right - GetSystemMetrics(SM_CXDLGFRAME) - 2 - GetSystemMetrics(SM_CXSIZE) / 2;
                            const int y = wr.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
                            EXPECT_EQ(SendMessageA(box, WM_NCHITTEST, 0, MAKELPARAM(x, y)), HTCLOSE);
                            plat::test::injectClick(nullptr, x, y);
                            break;
                        }
                        case kLetter: {
                            std::string s = letter;
                            plat::test::typeUtf8(s);
                            break;
                        }
                        default:
                            plat::test::key(VK_TAB);
                            plat::test::key(VK_RETURN);
                            break;
                    }
                };
                const int result = run(r, owner, row.type | defs[d]);
                // When Finish had to close the box, its result is only the first button's id, so
                // open is compared instead.
                const int got = r.stillOpen ? open : result;
                EXPECT_EQ(got, row.want[d][a]);
                EXPECT_TRUE(r.activeWasBox);
                EXPECT_TRUE(r.boxEnabled);
                EXPECT_TRUE(r.ownerDisabled);
                // After the box has gone, the owner must be enabled and active again in every
                // case, whichever way it was answered.
                EXPECT_TRUE(IsWindowEnabled(owner));
                EXPECT_EQ(GetActiveWindow(), owner);
                EXPECT_FALSE(IsWindow(r.box));
            }
        }
    }
}

TEST_F(MessageBoxWindow, TimersAndPostsRunInsideAndQuitEndsIt) {
    // A timer callback is a plain function pointer without captures, so the flags live in a static
    // object. They are reset first in case the test runs more than once in a process.
    struct Seen {
        static Seen& get() {
            static Seen s;
            return s;
        }
        bool timerInside = false, postInside = false;
    };
    Seen::get() = Seen{};
    struct Procs {
        static void CALLBACK Tick(HWND h, UINT, UINT_PTR id, DWORD) {
            KillTimer(h, id);
            Seen::get().timerInside = FindWindowA("#32770", nullptr) != nullptr;
        }
    };
    // Due after 8 ms. run moves the clock by 10 once the box is shown, so this timer and the
    // finishing one both become due while the box is open.
    SetTimer(owner, 5, 8, &Procs::Tick);
    BoxRun r;
    r.onShown = [](HWND) { Seen::get().postInside = true; };
    const int result = run(r, owner, MB_OK);
    EXPECT_TRUE(Seen::get().timerInside) << "a timer fires inside the box";
    EXPECT_TRUE(Seen::get().postInside);
    EXPECT_EQ(result, IDOK);

    BoxRun q;
    q.onShown = [](HWND) { PostQuitMessage(3); };
    g_run = &q;
    // This part does not go through run, so the owner is set by hand; the hook needs it for the
    // timer.
    q.owner = owner;
    const int quit = MessageBoxA(owner, "q", "q", MB_OKCANCEL);
    g_run = nullptr;
    EXPECT_EQ(quit, 0);
    MSG m{};
    // Must come before the next pump, which could take the message away. The box ended because of
    // WM_QUIT, yet the outer loop still has to receive it with its exit code 3.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "WM_QUIT is handed on";
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_TRUE(IsWindowEnabled(owner));
    plat::test::pumpUntilIdle();
}

TEST_F(MessageBoxWindow, TaskModalBoxWithoutOwnerDisablesEveryTopLevelWindow) {
    HWND other = CreateWindowExA(0, "BoxTestOwner", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    made.push_back(other);
    plat::test::pumpUntilIdle();
    BoxRun r;
    bool bothDisabled = false;
    // A value that no lookup returns, so the null expected later proves that the callback ran and
    // found no owner.
    HWND ownerOfBox = reinterpret_cast<HWND>(1);
    r.onShown = [&](HWND box) {
        // Checked while the box is up, since both windows are enabled again when it returns.
        bothDisabled = !IsWindowEnabled(owner) && !IsWindowEnabled(other);
        ownerOfBox = GetWindow(box, GW_OWNER);
        plat::test::key(VK_RETURN);
    };
    EXPECT_EQ(run(r, nullptr, MB_OK | MB_TASKMODAL), IDOK);
    EXPECT_TRUE(bothDisabled);
    EXPECT_EQ(ownerOfBox, nullptr) << "a box without an owner is a top-level window of its own";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(IsWindowEnabled(other));
}

TEST_F(MessageBoxWindow, QuestionBoxLooksTheSame) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    BoxRun r;
    plat::test::Image img;
    std::string caption;
    // The picture is taken after the box has painted. No input is sent, so Finish then presses the
    // first button, and the result is IDYES.
    r.onSettled = [&](HWND box) {
        char buf[32] = {0};
        GetWindowTextA(box, buf, sizeof buf);
        caption = buf;
        img = plat::test::screenshot(box, true);
    };
    // The trailing spaces in the text and the leading one in the caption are there to show that
    // nothing is trimmed.
    const int result = run(r, owner, MB_YESNOCANCEL | MB_ICONQUESTION, "第一行文字\n第二行  ", " 确认");
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(caption, " 确认") << "texts are shown unchanged";
    ASSERT_GT(img.width, 0);
    plat::test::expectGolden(img, "controls/msgbox_question");
}

TEST_F(MessageBoxWindow, WorkerThreadBoxRunsOnTheGuiThread) {
    BoxRun r;
    DWORD shownOn = 0;
    r.onShown = [&](HWND) {
        shownOn = GetCurrentThreadId();
        plat::test::key(VK_ESCAPE);
    };
    r.owner = owner;
    auto user = r.onShown;
    // The same wrapper as in run, written out because here MessageBoxA is called on another
    // thread.
    r.onShown = [user](HWND b) {
        user(b);
        plat::test::advanceClock(10);
    };
    g_run = &r;
    // Starts at -1, which is no button id, so a change means the box was answered. It is atomic
    // because the worker writes it while this thread polls.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = MessageBoxA(nullptr, "clock", "check", MB_OKCANCEL); });
    // This thread has to keep pumping, since the box runs on it and the worker waits for the
    // answer. The Escape sent when the box is shown answers it with Cancel.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return answer.load() != -1; }, 60000));
    worker.join();
    g_run = nullptr;
    EXPECT_EQ(answer.load(), IDCANCEL);
    // onShown noted the thread it ran on, which must be this one and not the worker.
    EXPECT_EQ(shownOn, GetCurrentThreadId());
}

TEST_F(MessageBoxWindow, NullCaptionShowsError) {
    BoxRun r;
    std::string caption;
    RECT box{}, work{};
    r.onShown = [&](HWND b) {
        char buf[32] = {0};
        GetWindowTextA(b, buf, sizeof buf);
        caption = buf;
        // Read while the box is shown, as its window is gone once the call returns.
        GetWindowRect(b, &box);
        plat::test::key(VK_RETURN);
    };
    g_run = &r;
    r.owner = owner;
    auto user = r.onShown;
    r.onShown = [&r, user](HWND b) {
        user(b);
        plat::test::advanceClock(10);
    };
    EXPECT_EQ(MessageBoxA(owner, "x", nullptr, MB_OK), IDOK);
    g_run = nullptr;
    EXPECT_EQ(caption, "错误");
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Compares left plus right, twice the centre, to avoid rounding. A box from 100 to 301 in a
    // work area from 0 to 400 gives 401 against 400, half a pixel off, which is allowed.
    EXPECT_LE(std::abs((box.left + box.right) - (work.left + work.right)), 1) << "centred on the work area";
    EXPECT_LE(std::abs((box.top + box.bottom) - (work.top + work.bottom)), 1);
}

}  // namespace
