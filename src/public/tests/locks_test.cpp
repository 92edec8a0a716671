#include "public/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// True when another thread can take the mutex right now.
template <class M>
bool FreeForOthers(M& m) {
    bool got = false;
    std::thread t([&] {
        got = m.TryLock();
        if (got) m.Unlock();
    });
    t.join();
    return got;
}

TEST(Locks, MyMutexIsRecursiveAndMyLockHonoursTheSwitch) {
    MyMutex m;
    {
        MyLock outer(&m, 1);
        EXPECT_TRUE(outer.IsHeld());
        {
            MyLock inner(&m, 1);  // the owner enters again without blocking
            EXPECT_FALSE(FreeForOthers(m));
        }
        EXPECT_FALSE(FreeForOthers(m));  // still held by the outer lock
    }
    EXPECT_TRUE(FreeForOthers(m));
    {
        MyLock off(&m, 0);  // neither locks nor unlocks
        EXPECT_FALSE(off.IsHeld());
        EXPECT_TRUE(FreeForOthers(m));
    }
    EXPECT_TRUE(FreeForOthers(m));
    MyLock none(nullptr, 1);
    EXPECT_FALSE(none.IsHeld());
}

TEST(Locks, ECriticalSectionAndEAutoLock) {
    ECriticalSection cs;
    {
        EAutoLock a(cs);
        EAutoLock b(ECriticalSection::Lock(cs), cs);  // adopts a second entry
        EXPECT_FALSE(FreeForOthers(cs));
    }
    EXPECT_TRUE(FreeForOthers(cs));
    {
        EAutoLock notEntered(0, cs);  // leaves nothing on destruction
    }
    EXPECT_TRUE(FreeForOthers(cs));
}

TEST(Locks, SerialiseThreads) {
    MyMutex m;
    int counter = 0;
    std::atomic<bool> overlap{false};
    std::atomic<int> inside{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            MyLock lock(&m, 1);
            if (inside.fetch_add(1) != 0) overlap = true;
            ++counter;
            inside.fetch_sub(1);
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 4000);
    EXPECT_FALSE(overlap);
}

}  // namespace
