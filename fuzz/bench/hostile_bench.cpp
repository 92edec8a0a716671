// Benchmark (run by hand in the release build, prints figures, never fails): the inputs that
// took seconds to minutes before their decoders were mended, each run through its fuzz entry
// (so each figure includes the entry's own set-up: markets, session, files), beside the same
// entry over a small input.
//   - a stop file of 2,000 entries (target: under 100 ms of load);
//   - a block index of 1,100 blocks and a blocks.ini of 1,100 sections without an identity;
//   - a web-news list of 20,000 hosts (target: under 100 ms);
//   - profile files of 5,000 and 20,000 keys, 1,000 of them read key by key (each read costs
//     the same whatever the file's size).
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

double HostileBenchNowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void HostileBenchAppend(Bytes& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
void HostileBenchAppend(Bytes& b, const std::string& s) { HostileBenchAppend(b, s.data(), s.size()); }

// The best of three runs of the entry over the input, in milliseconds.
double HostileBenchRun(const char* entry, const Bytes& input) {
    const zqfuzz::Entry* e = zqfuzz::FindEntry(entry);
    double best = 1e18;
    for (int k = 0; k < 3; ++k) {
        const double start = HostileBenchNowMs();
        e->run(input.data(), input.size());
        const double took = HostileBenchNowMs() - start;
        if (took < best) best = took;
    }
    return best;
}

Bytes StopFile(int entries) {
    Bytes b{0};
    const int32_t volume = 1000000;
    HostileBenchAppend(b, &volume, 4);
    HostileBenchAppend(b, std::string("zqstop2\0", 8));
    for (int i = 0; i < entries; ++i) {
        uint8_t rec[56] = {};
        const int32_t v = 1;
        const double stop = 40000 + (i % 2 ? i : entries - i);
        std::memcpy(rec + 8, &v, 4);
        std::memcpy(rec + 16, &stop, 8);
        HostileBenchAppend(b, rec, sizeof rec);
    }
    return b;
}

Bytes BlockPart(uint8_t pick, const std::string& bytes) {
    Bytes b{pick};
    const uint16_t n = static_cast<uint16_t>(bytes.size());
    HostileBenchAppend(b, &n, 2);
    HostileBenchAppend(b, bytes);
    return b;
}

std::string BlockIndex(int blocks) {
    std::string index(5, '\0');
    const uint32_t count = static_cast<uint32_t>(blocks);
    index.append(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < blocks; ++i) {
        const uint32_t number = static_cast<uint32_t>(i + 1);
        index.append(reinterpret_cast<const char*>(&number), 4);
        std::string name = "b" + std::to_string(i);
        name.resize(21, '\0');
        index += name;
    }
    return index;
}

std::string BlocksIni(int sections) {
    std::string ini = "[FileInfo]\r\nVersion=1\r\n";
    for (int i = 0; i < sections; ++i) ini += "[b" + std::to_string(i) + "]\r\n";
    return ini;
}

std::string HostList(int hosts) {
    std::string list = "[Group1]\r\n";
    for (int i = 1; i <= hosts; ++i)
        list += "s" + std::to_string(i) + "=10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + "\r\n";
    return list;
}

std::string KeyFile(int keys) {
    std::string ini = "[List]\r\n";
    for (int i = 1; i <= keys; ++i) ini += "s" + std::to_string(i) + "=host" + std::to_string(i) + "\r\n";
    return ini;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main() {
    zqfuzz::Prepare();
    std::string types(4, '\0');
    types += '\1';
    types += std::string("region").append(30, '\0');
    struct Row {
        const char* what;
        const char* entry;
        Bytes big, small;
    } rows[] = {
        {"stop file, 2,000 entries vs 1", "trade_files", StopFile(2000), StopFile(1)},
        {"block index, 1,100 blocks vs 1", "blocks", [&] {
             Bytes b = BlockPart(0, types);
             Bytes i = BlockPart(1, BlockIndex(1100));
             b.insert(b.end(), i.begin(), i.end());
             return b;
         }(), [&] {
             Bytes b = BlockPart(0, types);
             Bytes i = BlockPart(1, BlockIndex(1));
             b.insert(b.end(), i.begin(), i.end());
             return b;
         }()},
        {"blocks.ini, 1,100 sections without an identity vs 1", "blocks", BlockPart(7, BlocksIni(1100)), BlockPart(7, BlocksIni(1))},
        {"web-news list, 20,000 hosts vs 1", "webnews_list", Text(HostList(20000)), Text(HostList(1))},
        {"profile, 5,000-key file, 1,000 keys read vs 1", "profile", Text(KeyFile(5000)), Text(KeyFile(1))},
        {"profile, 20,000-key file, 1,000 keys read vs 1", "profile", Text(KeyFile(20000)), Text(KeyFile(1))},
    };
    std::printf("%-55s %12s %12s %12s\n", "input (through its fuzz entry)", "big ms", "small ms", "difference");
    for (Row& r : rows) {
        const double big = HostileBenchRun(r.entry, r.big);
        const double small = HostileBenchRun(r.entry, r.small);
        std::printf("%-55s %12.1f %12.1f %12.1f\n", r.what, big, small, big - small);
    }
    return 0;
}
