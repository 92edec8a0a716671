// Timers under the fake clock, the modal loop, and message boxes from the GUI thread and from
// workers, answered by the script.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plat/msgbox_presenter.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;
using plat::test::advance;
using plat::test::expectMessageBox;
using plat::test::Match;

namespace {

// Checks timers, modal loops and message boxes, mostly against a clock that the tests move by
// hand. Window and callback timers are recorded through g_ticks and posted messages through
// g_posted; the fixture points both at its own vectors for the length of one test. A box is
// scripted by registering an expectation before MessageBoxA is called, and a callback given with
// it runs while that box is up. A test that needs a real wait switches to the host clock and puts
// the fake one back afterwards.
[[maybe_unused]] auto* const kTimersModalTestEnv = plat::test::installEnv();

struct Tick {
    UINT_PTR id;
    DWORD tick;  // GetTickCount when it was dispatched
};
std::vector<Tick>* g_ticks = nullptr;
std::vector<UINT>* g_posted = nullptr;

LRESULT CALLBACK TimerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TIMER && g_ticks) g_ticks->push_back({w, GetTickCount()});
    if (m >= WM_USER && m < WM_APP && g_posted) g_posted->push_back(m);
    return DefWindowProcA(h, m, w, l);
}

void CALLBACK ThreadTimerFn(HWND, UINT, UINT_PTR id, DWORD time) {
    // The offset of 1000 keeps callback timers apart from the WM_TIMER ids in the same list.
    if (g_ticks) g_ticks->push_back({id + 1000, time});
}

class Timers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::test::registerTestClass("TimerSpy", TimerProc); }
    void SetUp() override {
        g_ticks = &ticks;
        g_posted = &posted;
        hwnd = CreateWindowExA(0, "TimerSpy", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        // The window goes and the queue drains while the recorders are still set; clearing them
        // last keeps later messages from writing into the vectors of a finished test.
        DestroyWindow(hwnd);
        plat::test::pumpUntilIdle();
        g_ticks = nullptr;
        g_posted = nullptr;
    }
    // Ticks relative to a start, per timer id.
    std::vector<std::pair<UINT_PTR, DWORD>> relative(DWORD start) const {
        std::vector<std::pair<UINT_PTR, DWORD>> v;
        // Unsigned subtraction keeps the difference right when the tick count wraps between start
        // and the tick.
        for (auto& t : ticks) v.emplace_back(t.id, t.tick - start);
        return v;
    }
    HWND hwnd = nullptr;
    std::vector<Tick> ticks;
    std::vector<UINT> posted;
};

TEST_F(Timers, FireInOrderAtTheirPeriods) {
    DWORD start = GetTickCount();
    SetTimer(hwnd, 1, 100, nullptr);
    SetTimer(hwnd, 2, 250, nullptr);
    UINT_PTR tid = SetTimer(nullptr, 0, 5, ThreadTimerFn);  // below the minimum: 10 ms
    ASSERT_NE(tid, 0u);
    advance(30);
    KillTimer(nullptr, tid);
    advance(520);
    using V = std::vector<std::pair<UINT_PTR, DWORD>>;
    // The clock stops at 550, so timer 1 gets five ticks and timer 2 gets two. Both are due at
    // 500, and timer 1 is expected first.
    EXPECT_EQ(relative(start), (V{{tid + 1000, 10}, {tid + 1000, 20}, {tid + 1000, 30}, {1, 100}, {1, 200},
                                  {2, 250}, {1, 300}, {1, 400}, {1, 500}, {2, 500}}));
}

TEST_F(Timers, MissedPeriodsAreNotQueuedAndRestartCountsFromNow) {
    DWORD start = GetTickCount();
    SetTimer(hwnd, 1, 100, nullptr);
    // Moves the time without pumping, unlike advance, which lets timers fire on the way. Ten
    // periods pass but a single tick comes out.
    plat::test::advanceClock(1000);  // nobody pumps for ten periods
    plat::test::pumpUntilIdle();
    EXPECT_EQ(ticks.size(), 1u);
    ticks.clear();
    advance(50);
    SetTimer(hwnd, 1, 100, nullptr);  // same window and id: restarts from now
    advance(120);
    ASSERT_EQ(ticks.size(), 1u);
    // The restart happens at 1000 + 50 = 1050, so the tick is due at 1150, within the 1170 reached
    // here. Had the old schedule gone on, it would have come earlier.
    EXPECT_EQ(ticks[0].tick - start, 1150u);
    EXPECT_TRUE(KillTimer(hwnd, 1));
    plat::test::advanceClock(500);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(ticks.size(), 1u);  // no stale WM_TIMER after KillTimer
    EXPECT_FALSE(KillTimer(hwnd, 1));
}

TEST_F(Timers, PostedMessagesComeBeforeDueTimersAndTimersDieWithTheWindow) {
    SetTimer(hwnd, 1, 100, nullptr);
    plat::test::advanceClock(100);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    MSG m;
    std::vector<UINT> order;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_TIMER}));
    DestroyWindow(hwnd);
    uint64_t due;
    // DestroyWindow alone has to remove the timer; there is no KillTimer here.
    EXPECT_FALSE(plat::NextTimerDue(&due));
    // Gives TearDown a live window to destroy again.
    hwnd = CreateWindowExA(0, "TimerSpy", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Timers, FireAcrossTheTickWrap) {
    DWORD now = GetTickCount();
    ASSERT_GE(now, 0xFFF00000u);  // the fake clock starts close below the wrap
    // Leaves the clock 256 ms before the wrap, so two ticks fall before it and two after.
    plat::test::advanceClock(0xFFFFFF00u - now);
    SetTimer(hwnd, 1, 100, nullptr);
    advance(400);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].tick, 0xFFFFFF64u);
    // The third tick is 300 ms (0x12C) after 0xFFFFFF00, which in 32 bits leaves 0x2C.
    EXPECT_EQ(ticks[2].tick, 0x0000002Cu);  // after the wrap, still 100 ms apart
    EXPECT_EQ(ticks[3].tick - ticks[2].tick, 100u);
    KillTimer(hwnd, 1);
}

// ---- modal loop and message boxes ----

TEST_F(Timers, TimersAndPostsRunInsideAScriptedBoxAcrossTheWrap) {
    DWORD now = GetTickCount();
    // Puts the clock 4096 ms before the wrap, so that the 5000 ms spent in the box cross it and
    // end at 904. The check avoids an underflowing distance when the clock is already past this
    // point.
    if (now < 0xFFFFF000u) plat::test::advanceClock(0xFFFFF000u - now);
    DWORD start = GetTickCount();
    SetTimer(hwnd, 1, 1000, nullptr);
    PostMessageA(hwnd, WM_USER + 5, 0, 0);
    size_t postsSeenInBox = 0;
    // MB_TYPEMASK limits the comparison to the button bits, so the question icon on the real box
    // doesn't prevent a match.
    expectMessageBox(Match{"确认下单", "确认", MB_YESNO, MB_TYPEMASK}, IDYES, [&] {
        postsSeenInBox = posted.size();
        advance(5000);
    });
    EXPECT_EQ(MessageBoxA(hwnd, "确认下单？  ", " 确认", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(postsSeenInBox, 1u);  // the post made before the box ran inside it
    EXPECT_EQ(ticks.size(), 5u);
    EXPECT_LT(GetTickCount(), start);  // the clock wrapped while the box was up
    auto boxes = plat::test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "确认下单？  ");  // shown unchanged, trailing blanks included
    EXPECT_EQ(boxes[0].answer, IDYES);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    KillTimer(hwnd, 1);
}

TEST_F(Timers, QuitInsideANestedBoxEndsEveryLoopAndIsPostedAgain) {
    int inner = -1;
    expectMessageBox(Match{"外层"}, IDOK, [&] {
        // Registered from inside the outer box, so the inner one opens while the outer loop is
        // still running.
        expectMessageBox(Match{"内层"}, IDOK, [] { PostQuitMessage(7); });
        inner = MessageBoxA(nullptr, "内层", "提示", MB_OK);
    });
    // The quit wins over the scripted IDOK: both calls return 0.
    EXPECT_EQ(MessageBoxA(nullptr, "外层", "提示", MB_OKCANCEL), 0);
    EXPECT_EQ(inner, 0);
    MSG m;
    // Taking WM_QUIT off the queue here also keeps it from ending a loop in a later test.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);  // the quit reached the outermost loop
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(Timers, AnUnexpectedBoxFailsTheTestAndGetsItsDefaultButton) {
    int answer = 0;
    // The macro catches the failure that the unscripted box reports, so the test passes only if
    // there is one. MB_DEFBUTTON2 makes No the default.
    EXPECT_NONFATAL_FAILURE(answer = MessageBoxA(nullptr, "意外", "错误", MB_YESNO | MB_DEFBUTTON2),
                            "unexpected message box");
    EXPECT_EQ(answer, IDNO);
    EXPECT_FALSE(plat::test::shownBoxes().at(0).expected);
}

TEST_F(Timers, ASendFromAnotherThreadRunsInsideABox) {
    // -1 marks "not answered yet", as a text length is never negative.
    std::atomic<LRESULT> answer{-1};
    std::thread sender;
    expectMessageBox(Match{"等待"}, IDOK, [&] {
        // hwnd belongs to the GUI thread, so this send can finish only once that thread pumps
        // inside the box.
        sender = std::thread([&] { answer = SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0); });
        EXPECT_TRUE(plat::test::pumpUntil([&] { return answer.load() != -1; }, 60000));
    });
    SetWindowTextA(hwnd, "abc");
    EXPECT_EQ(MessageBoxA(hwnd, "等待", "提示", MB_OK), IDOK);
    sender.join();
    EXPECT_EQ(answer.load(), 3);
}

TEST_F(Timers, AWorkerBoxIsAnsweredWhileTheGuiThreadPumps) {
    expectMessageBox(Match{"系统时间"}, IDNO);
    std::atomic<int> answer{-1};
    std::atomic<bool> shownOnGui{false};
    std::thread worker([&] { answer = MessageBoxA(nullptr, "系统时间与服务器相差太大", "提示", MB_YESNO | MB_TOPMOST); });
    // The worker stays blocked in MessageBoxA until this pumping serves its box; joining comes
    // after the answer is in.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return answer.load() != -1; }, 60000));
    worker.join();
    EXPECT_EQ(answer.load(), IDNO);
    auto boxes = plat::test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].fromWorker);
    (void)shownOnGui;
}

// p points to the caller's int, which must stay alive until this thread has ended.
DWORD WINAPI BoxThread(LPVOID p) {
    *static_cast<int*>(p) = MessageBoxA(nullptr, "对时失败", "提示", MB_OK);
    return 0;
}

TEST_F(Timers, AWorkerBoxIsAnsweredWhileTheGuiThreadWaitsForThatWorker) {
    expectMessageBox(Match{"对时失败"}, IDOK);
    int answer = -1;
    HANDLE t = CreateThread(nullptr, 0, BoxThread, &answer, 0, nullptr);
    ASSERT_TRUE(t);
    // The GUI thread blocks in the kernel's wait, not in a message loop: it still serves the
    // marshalled box, so the two threads do not deadlock.
    plat::test::restoreHostClock();
    // The host clock is on, so the 5000 ms limit runs in real time instead of standing still.
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    plat::test::useFakeClock(0, 0xFFFF0000u);
    CloseHandle(t);
    EXPECT_EQ(answer, IDOK);
}

TEST(MessageBoxButtons, DefaultAndEscapeAnswers) {
    struct Case {
        UINT type;
        int enter;
        int escape;
    };
    // An escape value of 0 means that Escape has no answer, as with Yes/No, which has no Cancel
    // button. A lone OK button answers Escape too.
    const Case cases[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
        {MB_YESNO, IDYES, 0},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, 0},
        {MB_RETRYCANCEL, IDRETRY, IDCANCEL},
        {MB_OK | MB_DEFBUTTON3, IDOK, IDOK},  // a default past the last button falls back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::DefaultButtonOf(c.type), c.enter) << std::hex << c.type;
        EXPECT_EQ(plat::EscapeAnswerOf(c.type), c.escape) << std::hex << c.type;
    }
}

TEST(ModalLoop, EndsOnItsConditionAndFilterSeesMessagesFirst) {
    int seen = 0;
    int dispatched = 0;
    bool done = false;
    UINT stop = RegisterWindowMessageA("test.modal.stop");
    // Registered message names ignore case, so both spellings give one number, in the range from
    // 0xC000 up.
    EXPECT_EQ(stop, RegisterWindowMessageA("TEST.MODAL.STOP"));
    EXPECT_GE(stop, 0xC000u);
    PostMessageA(nullptr, WM_USER + 1, 0, 0);
    PostMessageA(nullptr, stop, 0, 0);
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    // The condition is looked at again after each message: the first leaves done false, the second
    // sets it, and the third stays in the queue.
    auto end = plat::RunModalLoop([&] { return done; }, [&](MSG& m) {
        ++seen;
        if (m.message == stop) done = true;
        else ++dispatched;
        return m.message == stop;
    });
    EXPECT_EQ(end, plat::ModalEnd::Ended);
    EXPECT_EQ(seen, 2);  // the loop ended before the third message
    MSG m;
    // Shows that the third message was left alone, and removes it so that it doesn't reach a later
    // test.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2u);
}

}  // namespace
