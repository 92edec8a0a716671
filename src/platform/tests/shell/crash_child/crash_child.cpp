// The crash test's child: arms the crash handler as the program entry does and then fails in
// the way its first argument names. Built without the sanitizers, which would catch the
// faults before the handler.
//   crash_child <mode> <exe path to report as> [default] [full]
//   (default: the product's reporter; full: DumpFullMemory set, as the entry passes it)
// modes: null, div0, abort, throw, thread, nofilter (a null dereference with no filter).
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "plat/crash.h"
#include "win/exception.h"

extern "C" {
__attribute__((noinline)) int CrashNullDeref(volatile int* p) { return *p; }
volatile int g_numerator = 7, g_denominator = 0;
__attribute__((noinline)) int CrashDivide() { return g_numerator / g_denominator; }
void* CrashWorker(void*) {
    CrashNullDeref(nullptr);
    return nullptr;
}
}

namespace {
win::LONG Filter(win::PEXCEPTION_POINTERS) { return win::EXCEPTION_EXECUTE_HANDLER; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    plat::setCrashProgramPath(argv[2]);
    bool defaultReporter = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "default") == 0) defaultReporter = true;
        if (std::strcmp(argv[i], "full") == 0) plat::setCrashDumpFullMemory(true);
    }
    if (!defaultReporter) plat::setCrashReporter(&plat::silentCrashReporter());
    if (mode != "nofilter") win::SetUnhandledExceptionFilter(Filter);
    if (mode == "null" || mode == "nofilter") return CrashNullDeref(nullptr);
    if (mode == "div0") return CrashDivide();
    if (mode == "abort") std::abort();
    if (mode == "throw") throw std::runtime_error("not caught");
    if (mode == "thread") {
        pthread_t t;
        pthread_create(&t, nullptr, CrashWorker, nullptr);
        pthread_join(t, nullptr);
    }
    return 3;
}
