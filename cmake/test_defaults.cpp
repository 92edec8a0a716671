// Sanitizer settings of every test program: leaks are errors, a report does not abort the
// process (ctest then sees the exit code and the full report), undefined behaviour prints
// its stack.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
