// Benchmark (run by hand in the release build, prints figures, never fails): the inputs that
// took seconds to minutes before their decoders were mended, each run through its fuzz entry
// (so each figure includes the entry's own set-up: markets, session, files), beside the same
// entry over a small input.
//   - a stop file of 2,000 entries (target: under 100 ms of load);
//   - a block index of 1,100 blocks and a blocks.ini of 1,100 sections without an identity;
//   - a web-news list of 20,000 hosts (target: under 100 ms);
//   - profile files of 5,000 and 20,000 keys, 1,000 of them read key by key (each read costs
//     the same whatever the file's size);
//   - calendar files of 55 KB (every calendar and zone file at once);
// and, straight through the code at fault (without an entry's set-up):
//   - a bond-values reply of 4 MB and a bond-information reply of 4.2 MB, 255 parts each,
//     merged into their files (target: under 1 s, one write);
//   - the key names of a 1.4 MB download list (target: under 0.2 s);
//   - a 1 MB weight file read and applied forward and backward to 4,096 day bars (target:
//     under 0.1 s);
//   - the column schemes saved into a Setting.ini of 198 KB (target: one write);
//   - a calendar file of 55 KB loaded by the calendar and the zone table (target: under 0.1 s),
//     beside the same profile reads made one by one outside a read batch (each resolving and
//     checking the path, as the loaders read before).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

#include "charts/weights.h"
#include "entries.h"
#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/replydata.h"
#include "network/sysfiles.h"
#include "plat/file_counters.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/refermgr.h"
#include "public/workday.h"
#include "views/reportschemes.h"
#include "win/profile.h"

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

// A holiday list of about `bytes`: a section a market and year, a month of two days each.
std::string CalendarFile(size_t bytes) {
    std::string ini;
    for (int i = 0; ini.size() < bytes; ++i) ini += "[SQ-" + std::to_string(1000 + i) + "]\r\n01=1,2\r\n";
    return ini;
}

// Milliseconds of one run of fn, and the fsyncs it made.
template <class Fn>
double HostileBenchOnce(Fn fn, uint64_t* syncs = nullptr) {
    const uint64_t before = plat::GetFileCounters().syncs;
    const double start = HostileBenchNowMs();
    fn();
    const double took = HostileBenchNowMs() - start;
    if (syncs) *syncs = plat::GetFileCounters().syncs - before;
    return took;
}

// A bond reply of 255 parts of at most 16,384 bytes, every record a key of its own.
double HostileBenchBondReply(uint8_t code, size_t head, size_t record, size_t* bytes, uint64_t* syncs) {
    zqfuzz::InstallMarkets();
    zqfuzz::WriteTreeFile(code == 121 ? "cfg/BondsInfo.dat" : "cfg/BondValue.dat", nullptr, 0);
    TNormalClnt client;
    const size_t perPart = (16384 - head) / record;
    std::vector<std::vector<uint8_t>> parts(255);
    *bytes = 0;
    uint32_t serial = 0;
    for (auto& body : parts) {
        body.assign(head, 0);
        const uint16_t id = 1000;
        std::memcpy(&body[1], &id, 2);
        for (size_t k = 0; k < perPart; ++k) {
            std::vector<uint8_t> r(record, 'v');
            std::memcpy(r.data(), &id, 2);
            std::snprintf(reinterpret_cast<char*>(r.data() + 2), 12, "B%09u", serial++);
            body.insert(body.end(), r.begin(), r.end());
        }
        *bytes += body.size();
    }
    const double ms = HostileBenchOnce(
        [&] {
            for (size_t p = 0; p < parts.size(); ++p) {
                InfoHead h{};
                h.tag = kInfoTag;
                h.code = code;
                h.partCount = 255;
                h.partIndex = static_cast<uint8_t>(p);
                if (code == 121)
                    HandleBondsInfoReply(client, h, parts[p].data(), static_cast<int>(parts[p].size()));
                else
                    HandleBondValuesReply(client, h, parts[p].data(), static_cast<int>(parts[p].size()));
            }
        },
        syncs);
    zqfuzz::RemoveMarkets();
    return ms;
}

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
        {"calendars, 55 KB files vs one section", "calendars", Text(CalendarFile(55 * 1024)), Text(CalendarFile(1))},
    };
    std::printf("%-55s %12s %12s %12s\n", "input (through its fuzz entry)", "big ms", "small ms", "difference");
    for (Row& r : rows) {
        const double big = HostileBenchRun(r.entry, r.big);
        const double small = HostileBenchRun(r.entry, r.small);
        std::printf("%-55s %12.1f %12.1f %12.1f\n", r.what, big, small, big - small);
    }

    std::printf("\n%-55s %12s %12s\n", "the code at fault", "ms", "fsyncs");
    for (const auto& kind : {std::make_tuple(uint8_t{123}, kBondValueHeadSize, kBondValueRecordSize, "bond values"),
                             std::make_tuple(uint8_t{121}, kBondInfoHeadSize, kBondInfoRecordSize, "bond information")}) {
        size_t bytes = 0;
        uint64_t syncs = 0;
        const double ms = HostileBenchBondReply(std::get<0>(kind), std::get<1>(kind), std::get<2>(kind), &bytes, &syncs);
        char what[96];
        std::snprintf(what, sizeof what, "%s reply, %.1f MB in 255 parts, merged", std::get<3>(kind), bytes / 1048576.0);
        std::printf("%-55s %12.1f %12llu\n", what, ms, static_cast<unsigned long long>(syncs));
    }
    {
        std::string list = "[FileList]\r\n";
        for (int i = 0; list.size() < 1400u * 1024; ++i)
            list += "file" + std::to_string(i) + "_of_the_download.ini=" + std::to_string(20170614 + i) + ",1\r\n";
        zqfuzz::WriteTreeFile("cfg/sysdnlst.ini", reinterpret_cast<const uint8_t*>(list.data()), list.size());
        std::vector<std::string> names;
        const double ms = HostileBenchOnce([&] { ConfigureMgr::GetKeyNamesOf("..\\cfg\\sysdnlst.ini", "FileList", names); });
        char what[96];
        std::snprintf(what, sizeof what, "download list of %.1f MB, %zu names listed", list.size() / 1048576.0, names.size());
        std::printf("%-55s %12.1f\n", what, ms);
    }
    {
        zqfuzz::InstallMarkets();
        std::vector<uint8_t> file;
        for (int i = 0; file.size() + 36 <= 1u << 20; ++i) {
            uint32_t r[9] = {PACKED_DATETIME::Make(2030 + i / 300, 1 + i / 25 % 12, 1 + i % 25).Value(), 100, 0, 0, 5, 0, 0, 0, 0};
            file.insert(file.end(), reinterpret_cast<uint8_t*>(r), reinterpret_cast<uint8_t*>(r) + 36);
        }
        zqfuzz::WriteTreeFile("data/SH/weight/600000.wgt", file.data(), file.size());
        std::vector<KLINE_REC> bars(4096);
        for (size_t i = 0; i < bars.size(); ++i) {
            bars[i].time = PACKED_DATETIME::Make(2010 + int(i) / 300, 1 + int(i) / 25 % 12, 1 + int(i) % 25).Value();
            bars[i].open = bars[i].high = bars[i].low = bars[i].close = 100000 + int32_t(i);
        }
        const IDS* ids = g_Markets[1]->GetIds(0);
        WEIGHT_REC* records = nullptr;
        int count = 0;
        const double ms = HostileBenchOnce([&] {
            ReadWeightFile(WeightFilePath(ids), &records, count, 31);
            std::vector<KLINE_REC> forward = bars, backward = bars;
            AdjustBarsForward(forward.data(), int(forward.size()), records, count);
            AdjustBarsBackward(backward.data(), int(backward.size()), records, count);
        });
        char what[96];
        std::snprintf(what, sizeof what, "weight file of %.1f MB (%d read), 4,096 bars both ways", file.size() / 1048576.0, count);
        std::printf("%-55s %12.1f\n", what, ms);
        if (records) GuardedFree(records);
        zqfuzz::RemoveMarkets();
    }
    {
        zqfuzz::InstallMarkets();
        std::string ini;
        for (int i = 0; ini.size() < 198u * 1024; ++i) ini += "[Other" + std::to_string(i / 40) + "]\r\nkey" + std::to_string(i) + "=value\r\n";
        zqfuzz::WriteTreeFile("user/Setting.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
        ConfigureMgr::GetInstance()->ClearCache();
        FreeTableDefs();
        LoadTableDefs(nullptr);
        for (int s = 0; s < kSchemeCount; ++s) ColumnSchemeTable[kSchemeFixedBase + s] = 1 + s % 3;
        uint64_t syncs = 0;
        const double ms = HostileBenchOnce([] { SaveTableDefs(); }, &syncs);
        std::printf("%-55s %12.1f %12llu\n", "column schemes saved into a Setting.ini of 198 KB", ms,
                    static_cast<unsigned long long>(syncs));
        FreeTableDefs();
        zqfuzz::RemoveMarkets();
    }
    {
        const std::string file = CalendarFile(55 * 1024);
        for (const char* name : {"cfg/holiday.ini", "cfg/exwkday.ini", "cfg/FridayEx.ini", "cfg/daylight.ini"})
            zqfuzz::WriteTreeFile(name, reinterpret_cast<const uint8_t*>(file.data()), file.size());
        const char* const holiday = "..\\cfg\\holiday.ini";
        const char* const extra = "..\\cfg\\exwkday.ini";
        const char* const friday = "..\\cfg\\FridayEx.ini";
        const char* const daylight = "..\\cfg\\daylight.ini";
        double load = 1e18;
        for (int k = 0; k < 3; ++k)
            load = std::min(load, HostileBenchOnce([&] {
                CWorkdayMgr calendar;
                calendar.Load(holiday, extra, friday);
                CReferMgr zones;
                zones.Load();
            }));
        // The loaders' reads (12 months of both day files, two keys of the Friday file, three of
        // the daylight file a section), each on its own.
        const std::vector<std::string> sections = ReadIniSectionNames(holiday);
        size_t reads = 0;
        const double alone = HostileBenchOnce([&] {
            char value[1024];
            for (const std::string& s : sections) {
                for (const char* file : {holiday, extra})
                    for (int month = 1; month <= 12; ++month) {
                        char key[4];
                        std::snprintf(key, sizeof key, "%02d", month);
                        win::GetPrivateProfileStringA(s.c_str(), key, "", value, sizeof value, file);
                    }
                for (const char* key : {"Flag", "Value"}) win::GetPrivateProfileIntA(s.c_str(), key, 0, friday);
                for (const char* key : {"begin", "end", "bias"}) win::GetPrivateProfileIntA(s.c_str(), key, 0, daylight);
                reads += 29;
            }
        });
        char what[96];
        std::snprintf(what, sizeof what, "calendar files of %zu KB, %zu sections, loaded", file.size() / 1024, sections.size());
        std::printf("%-55s %12.1f\n", what, load);
        std::snprintf(what, sizeof what, "  the same %zu reads each alone (ratio %.1f)", reads, alone / load);
        std::printf("%-55s %12.1f\n", what, alone);
        for (const char* name : {"cfg/holiday.ini", "cfg/exwkday.ini", "cfg/FridayEx.ini", "cfg/daylight.ini"})
            zqfuzz::WriteTreeFile(name, nullptr, 0);
    }
    return 0;
}
