// One libFuzzer program: the entry named by ZQ_FUZZ_ENTRY at build time.
#include <cstdio>
#include <cstdlib>

#include "entries.h"

namespace {

const zqfuzz::Entry* g_entry = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_entry = zqfuzz::FindEntry(ZQ_FUZZ_ENTRY);
    if (!g_entry) {
        std::fprintf(stderr, "no fuzz entry %s\n", ZQ_FUZZ_ENTRY);
        std::exit(2);
    }
    zqfuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_entry->run(data, size);
    return 0;
}
