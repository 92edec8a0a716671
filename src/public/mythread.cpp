/*
 * Runs a derived object's Run on its own thread; Stop only clears a flag and then waits, so Run
 * must watch that flag and return.
 */
#include "public/mythread.h"

using namespace win;

DWORD WINAPI MyThread::ThreadEntry(LPVOID parameter) {
    MyThread* thread = static_cast<MyThread*>(parameter);
    if (!thread) return 2;
    try {
        thread->Run();
    } catch (...) {
        return 1;
    }
    return 0;
}

int MyThread::Start() {
    // Set before the thread exists, so Run does not start with the flag clear.
    running.store(1);
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, &MyThread::ThreadEntry, this, 0, &id);
    if (!handle) {
        running.store(0);
        return 0;
    }
    threadHandle = handle;
    threadId = id;
    return 1;
}

void MyThread::Stop() {
    if (running.load() != 1) return;
    running.store(0);
    if (threadHandle) {
        WaitForSingleObject(threadHandle, INFINITE);
        CloseHandle(threadHandle);
        threadHandle = nullptr;
    }
}
