#include "public/mythread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Counts loop rounds until Stop clears the running flag.
class LoopThread : public MyThread {
public:
    void Run() override {
        while (IsRunning()) {
            ++rounds;
            win::Sleep(1);
        }
        finished = true;
    }
    std::atomic<int> rounds{0};
    std::atomic<bool> finished{false};
};

class ThrowingThread : public MyThread {
public:
    void Run() override { throw std::runtime_error("failed"); }
};

TEST(MyThread, StartRunsAndStopWaits) {
    LoopThread t;
    EXPECT_FALSE(t.IsRunning());
    t.Stop();  // never started: returns at once
    ASSERT_EQ(t.Start(), 1);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_NE(t.GetThreadHandle(), nullptr);
    while (t.rounds.load() < 3) win::Sleep(1);
    t.Stop();
    EXPECT_TRUE(t.finished.load());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
    t.Stop();  // stopped: nothing

    // It can be started again after a stop.
    t.finished = false;
    ASSERT_EQ(t.Start(), 1);
    t.Stop();
    EXPECT_TRUE(t.finished.load());
}

TEST(MyThread, EntryResults) {
    EXPECT_EQ(MyThread::ThreadEntry(nullptr), 2u);
    ThrowingThread thrower;
    EXPECT_EQ(MyThread::ThreadEntry(&thrower), 1u);
    LoopThread quick;  // not running: Run returns at once
    EXPECT_EQ(MyThread::ThreadEntry(&quick), 0u);
    EXPECT_TRUE(quick.finished.load());

    ThrowingThread started;
    ASSERT_EQ(started.Start(), 1);
    win::WaitForSingleObject(started.GetThreadHandle(), win::INFINITE);
    win::DWORD code = 0;
    win::GetExitCodeThread(started.GetThreadHandle(), &code);
    EXPECT_EQ(code, 1u);
    started.Stop();
}

}  // namespace
