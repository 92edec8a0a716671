/*
 * Checks that a process killed while saving leaves one of two known file contents. For each pause
 * the parent restores the old file, forks a child that saves in an endless loop, waits for its
 * byte on a pipe, sleeps, kills it and compares what is left.
 */
#include "support/kill_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "win/winapi.h"

namespace killsave {

std::string ReadWhole(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                     0, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char b[4096];
    win::DWORD n = 0;
    while (win::ReadFile(h, b, sizeof b, &n, nullptr) && n > 0) bytes.append(b, n);
    win::CloseHandle(h);
    return bytes;
}

int ThreadCount() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

void ExpectOldOrNewAfterKills(const std::string& path, const std::string& oldFile, const std::string& newFile,
                              const std::function<void()>& restore, const std::function<void(bool)>& save) {
    ASSERT_EQ(ThreadCount(), 1);
    const useconds_t pauses[] = {200, 2000, 8000, 20000};
    for (useconds_t pause : pauses) {
        SCOPED_TRACE(pause);
        restore();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            const char byte = 1;
            // Sent just before the loop, so the pause is not used up by the start of the child.
            // _exit keeps the child from running the parent's exit handlers.
            if (write(fds[1], &byte, 1) != 1) _exit(2);
            for (bool b = false;; b = !b) save(b);
        }
        // With its own write end closed, the parent's read returns 0 instead of blocking if the
        // child ends early.
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
        close(fds[0]);
        usleep(pause);
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped it can write nothing more, so the file read next is final.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string left = ReadWhole(path);
        EXPECT_TRUE(left == oldFile || left == newFile) << "a file of " << left.size() << " bytes";
    }
}

}  // namespace killsave
