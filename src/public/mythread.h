// Thread base: a derived class implements Run; Start runs it on a new thread and Stop clears
// the running flag and waits for the thread to end.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/winapi.h"

class MyThread {
public:
    MyThread() = default;
    // Does not stop the thread: owners call Stop first.
    virtual ~MyThread() = default;
    MyThread(const MyThread&) = delete;
    MyThread& operator=(const MyThread&) = delete;

    // Sets the running flag and starts the thread; 1 when a thread handle came back.
    virtual int Start();
    // When running: clears the flag, waits for the thread without limit and closes its
    // handle. Nothing when not running.
    virtual void Stop();
    virtual void Run() = 0;

    bool IsRunning() const { return running.load() != 0; }
    win::DWORD GetThreadId() const { return threadId; }
    win::HANDLE GetThreadHandle() const { return threadHandle; }

    // Entry of every thread: 2 without an object, 1 when Run ended by an exception, else 0.
    static win::DWORD WINAPI ThreadEntry(win::LPVOID parameter);

protected:
    std::atomic<int32_t> running{0};
    win::HANDLE threadHandle = nullptr;
    win::DWORD threadId = 0;
};
