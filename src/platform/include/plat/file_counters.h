// Counts of the host file-system work the file layer has done since the process started, for
// benchmarks: DOS path resolutions, stat calls they made, and fsyncs of files and folders.
#pragma once

#include <cstdint>

namespace plat {

struct FileCounters {
    uint64_t pathLookups = 0;
    uint64_t hostStats = 0;
    uint64_t syncs = 0;
};

FileCounters GetFileCounters();

}  // namespace plat
