// Sample counts of the benchmarks (the *_bench programs, not tests): the count a benchmark
// takes for its figure, or the one the environment's ZQ_BENCH_SAMPLES gives (more for a
// steadier figure; a tiny one in the benchmarks' quick run, scripts/bench-smoke.sh, which
// shows that each one still runs to its figure).
#pragma once

#include <cstdlib>

namespace plat::test {

inline int benchSamples(int full) {
    const char* asked = std::getenv("ZQ_BENCH_SAMPLES");
    const int n = asked ? std::atoi(asked) : 0;
    return n > 0 ? n : full;
}

}  // namespace plat::test
