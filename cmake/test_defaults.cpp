// Sanitizer settings of every test program: leaks are errors, a report does not abort the
// process (ctest then sees the exit code and the full report), undefined behaviour prints
// its stack: a check's trap (the default build) through AddressSanitizer's report of the
// illegal instruction, with the source line; the runtime's own report with ZQ_UBSAN_REPORTS.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:handle_sigill=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
