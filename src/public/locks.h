// Lock wrappers: MyMutex and its scoped MyLock, ECriticalSection and its scoped EAutoLock.
// All of them are recursive for the owning thread, as Windows critical sections are.
#pragma once

#include <mutex>

class MyMutex {
public:
    MyMutex() = default;
    virtual ~MyMutex() = default;
    MyMutex(const MyMutex&) = delete;
    MyMutex& operator=(const MyMutex&) = delete;

    void Lock() { m_section.lock(); }
    void Unlock() { m_section.unlock(); }
    bool TryLock() { return m_section.try_lock(); }

private:
    std::recursive_mutex m_section;
};

// Holds and locks the mutex only when `enabled` is non-zero; otherwise holds none.
class MyLock {
public:
    MyLock(MyMutex* mutex, int enabled) : m_mutex(enabled && mutex ? mutex : nullptr) {
        if (m_mutex) m_mutex->Lock();
    }
    explicit MyLock(MyMutex& mutex) : MyLock(&mutex, 1) {}
    virtual ~MyLock() {
        if (m_mutex) m_mutex->Unlock();
    }
    MyLock(const MyLock&) = delete;
    MyLock& operator=(const MyLock&) = delete;

    bool IsHeld() const { return m_mutex != nullptr; }

private:
    MyMutex* m_mutex;
};

class ECriticalSection {
public:
    ECriticalSection() = default;
    ECriticalSection(const ECriticalSection&) = delete;
    ECriticalSection& operator=(const ECriticalSection&) = delete;

    // Enters the section; 1 when entered (always, as EnterCriticalSection blocks until it is).
    int Lock() {
        m_section.lock();
        return 1;
    }
    // Enters `section`; the caller leaves it when the result is non-zero.
    static int Lock(ECriticalSection& section) { return section.Lock(); }
    // 1 when entered without waiting, 0 when another thread holds it.
    int TryLock() { return m_section.try_lock() ? 1 : 0; }
    void Unlock() { m_section.unlock(); }

private:
    std::recursive_mutex m_section;
};

// Scoped holder of a critical section: leaves it on destruction when it was entered.
class EAutoLock {
public:
    explicit EAutoLock(ECriticalSection& section) : m_entered(section.Lock()), m_section(section) {}
    // Adopts a section that the caller entered with ECriticalSection::Lock (entered = its result).
    EAutoLock(int entered, ECriticalSection& section) : m_entered(entered), m_section(section) {}
    ~EAutoLock() {
        if (m_entered == 1) m_section.Unlock();
    }
    EAutoLock(const EAutoLock&) = delete;
    EAutoLock& operator=(const EAutoLock&) = delete;

private:
    int m_entered;
    ECriticalSection& m_section;
};
