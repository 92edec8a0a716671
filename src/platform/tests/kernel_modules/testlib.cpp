// The test library: two exported functions and one that stays hidden.
extern "C" __attribute__((visibility("default"))) int zq_test_add(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) const char* zq_test_name() { return "testlib"; }
extern "C" int zq_test_hidden() { return 7; }
