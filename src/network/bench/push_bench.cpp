// Push benchmark: the simulator's replay mode streams quote items at a fixed rate over the
// first contracts of the subscription, with a GOTZ latency probe (ask-1 price the server's
// send time hhmmss, ask-1 volume its milliseconds) every 100 ms. The push client frames,
// unpacks and applies them, and the main window counts the class-1 notices; the probe's
// latency is taken when its notice reaches the main window (Beijing wall clock, as the
// server stamps it).
//
// "applied per client CPU-second" divides the items applied by the CPU time of the thread
// that reads, decodes and applies them (this program's main thread, its own CPU clock), so
// neither the simulator's speed nor the machine's other load caps it. A run over more
// contracts than the default world lists uses a world with multiplied option strikes
// (zqsim --scale).
//
// The peer: the bytes of each second of the stream, kept as the client read them (the copy's
// CPU time is taken out of the client's), go through a plain loop that cuts the frames, walks
// the items, finds each contract's record in a hash table made beforehand and applies the
// quote to it (the same change flags and fields as the client). Its items per CPU-second
// stand beside the client's, as a ratio; the rounds alternate the two, a second each. Beside
// them: the client's CPU time in the kernel (the socket's reads and polling), and the same
// frames fed from memory through a client of their own (its framing and items alone), at once
// and then in a hundred pieces with a pause after each, as a live stream comes. The loop goes
// over those pieces the same way as a second peer: a stream that comes a tick at a time meets
// cold caches after each pause, which the loop's passes back to back over a second never do.
//
// The warm-up runs from the subscription's first packet: to the replay's first probe, to the
// first tenth of a second that brought nine tenths of the asked rate, and to the end of the
// first whole second that did (the measuring starts there).
//
//   network_push_bench [seconds] [--quotes N] [--contracts M] [--compress none|zlib|lzw]
//   (default 5 seconds, 20,000 quotes/s over 300 contracts, no compression; try
//   --quotes 200000 --contracts 816 and --contracts 13000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <emmintrin.h>
#include <time.h>
#include <unistd.h>
#include <sys/resource.h>
#include <zlib.h>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/connect_login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/sync.h"
#include "network/wirebytes.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqfix/world.h"
#include "zqsim/simulator.h"

namespace {

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

size_t PushBenchContractsOf(const zqfix::World& w) {
    size_t n = 0;
    for (const zqfix::Market& m : w.markets) n += w.listing(m.id, w.ref_day).size();
    return n;
}

// Kernel CPU time of the calling thread so far, in seconds.
double ThreadKernelSeconds() {
    rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    return double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
}

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Milliseconds of the day, Beijing time (the probe's clock).
int64_t BeijingMsOfDay() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 8 * 3600000LL;
    return ms % 86400000LL;
}

uint64_t g_notices = 0;
std::vector<double> g_latency;
double g_firstProbeMs = -1;
uint64_t g_notProbes = 0;  // GOTZ quotes that are not the probe's
STKPTR g_probe;

win::LRESULT CALLBACK MainProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == UM_PUSH_PACKET && (w >> 16) == 1) {
        ++g_notices;
        const auto* notice = reinterpret_cast<const PUSH_NOTICE*>(l);
        if (notice->stock == g_probe) {
            const REALDATA* r = GetRealRecord(notice->stock);
            const int64_t hms = r->ask[0].price;
            // Only the probe's own items carry the time of day of their sending there (the
            // contract's own quote, as its snapshot gives it, a price): anything not within ten
            // seconds before and ten minutes after now is counted apart.
            const int64_t sent = (hms / 10000 * 3600 + hms / 100 % 100 * 60 + hms % 100) * 1000 + r->ask[0].volume;
            int64_t delay = BeijingMsOfDay() - sent;
            if (delay < -43200000) delay += 86400000;
            if (hms < 0 || hms / 10000 >= 24 || hms / 100 % 100 >= 60 || hms % 100 >= 60 || r->ask[0].volume >= 1000 ||
                delay < -10000 || delay > 600000) {
                ++g_notProbes;
                return 0;
            }
            if (g_firstProbeMs < 0) g_firstProbeMs = NowMs();
            g_latency.push_back(double(delay));
        }
        return 0;
    }
    if (m == UM_LINK_LOST || m == UM_PUSH_PACKET) return 0;
    return win::DefWindowProcA(h, m, w, l);
}

// The push client with a tap on its socket reads: while `capturing`, the bytes read from the
// first frame head on are kept (the frames are followed through every read, so the copy
// begins at a frame boundary).
class TappedPushClient : public TRealDataClnt {
public:
    bool capturing = false;
    // The frames kept, written past the caches (the client's records stay where it left them).
    std::vector<uint8_t> captured;
    size_t capturedSize = 0;
    double tapCpuMs = 0;  // the thread's CPU time spent keeping the bytes (not the client's work)

    int Recv(char* buffer, int size, int flags) override {
        const int n = TRealDataClnt::Recv(buffer, size, flags);
        if (n > 0) {
            const double c0 = capturing ? ThreadCpuMs() : 0;
            Follow(reinterpret_cast<const uint8_t*>(buffer), size_t(n));
            if (capturing) tapCpuMs += ThreadCpuMs() - c0;
        }
        return n;
    }

private:
    void Keep(const uint8_t* p, size_t n) {
        if (captured.size() - capturedSize < n) captured.resize(std::max(captured.size() * 2, capturedSize + n + (1 << 20)));
        uint8_t* to = captured.data() + capturedSize;
        capturedSize += n;
        while (n > 0 && (reinterpret_cast<uintptr_t>(to) & 15) != 0) {
            *to++ = *p++;
            --n;
        }
        for (; n >= 16; n -= 16, p += 16, to += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        std::memcpy(to, p, n);
    }

    void Follow(const uint8_t* p, size_t n) {
        while (n > 0) {
            if (bodyLeft_ > 0) {
                const size_t k = std::min(n, bodyLeft_);
                if (keeping_) Keep(p, k);
                bodyLeft_ -= k;
                p += k;
                n -= k;
                continue;
            }
            if (headHeld_ == 0) keeping_ = capturing;  // a frame boundary
            const size_t k = std::min(n, kInfoHeadSize - headHeld_);
            std::memcpy(head_ + headHeld_, p, k);
            if (keeping_) Keep(p, k);
            headHeld_ += k;
            p += k;
            n -= k;
            if (headHeld_ == kInfoHeadSize) {
                bodyLeft_ = wirebytes::Get16(head_ + 4);
                headHeld_ = 0;
            }
        }
    }
    uint8_t head_[kInfoHeadSize] = {};
    size_t headHeld_ = 0;
    size_t bodyLeft_ = 0;
    bool keeping_ = false;
};

// The plain loop: frames cut, bodies unpacked (LZW or zlib) when packed, items walked, quotes of
// depth 1 to 10 applied to the record found in a table keyed by the market id and the code.
class PlainApplyLoop {
public:
    PlainApplyLoop() {
        for (unsigned m = 0; m < GetMarketCount(); ++m) {
            TMarketData* market = FindMarket(m);
            if (!market) continue;
            for (unsigned c = 0; c < market->contractCount; ++c) {
                const IDS* ids = market->GetIds(c);
                REALDATA* real = market->GetReal(c);
                if (!ids || !real) continue;
                records_[Key(market->marketId, ids->code)] = real;
            }
        }
    }

    // Items applied over the whole stream, -1 when a frame is broken.
    int64_t Run(const uint8_t* stream, size_t size) {
        int64_t applied = 0;
        size_t at = 0;
        while (size - at >= kInfoHeadSize) {
            InfoHead head;
            std::memcpy(&head, stream + at, sizeof(head));
            at += kInfoHeadSize;
            if (size - at < head.bodyLength) break;
            const uint8_t* body = stream + at;
            int length = head.bodyLength;
            at += head.bodyLength;
            if (head.flags & 0x80) {
                // The method that worked last first, as the client does.
                uLongf size = sizeof(unpack_);
                int out = 0;
                const auto lzw = [&] { return lzw_.Decompress(body, length, unpack_, int(sizeof(unpack_)), &out) == 0; };
                const auto zlib = [&] { return uncompress(unpack_, &size, body, uLong(length)) == Z_OK; };
                bool done = lastLzw_ ? lzw() : zlib();
                if (!done) {
                    lastLzw_ = !lastLzw_;
                    done = lastLzw_ ? lzw() : zlib();
                }
                if (!done) return -1;
                length = lastLzw_ ? out : int(size);
                body = unpack_;
            }
            if (head.code != 'i' && head.code != 'd' && head.code != 8) continue;
            for (int pos = 0; length - pos >= 2;) {
                const uint16_t itemHead = wirebytes::Get16(body + pos);
                const int type = itemHead & 0x3F, itemLength = itemHead >> 6;
                pos += 2;
                if (itemLength > length - pos) break;
                static const int kDepth[7] = {0, 1, 5, 10, 3, 1, 5};
                if (type >= 1 && type <= 6 && itemLength >= 67 + (type >= 5 ? 4 : 0) + 16 * kDepth[type])
                    applied += Apply(body + pos, kDepth[type], type >= 5);
                pos += itemLength;
            }
        }
        return applied;
    }
    uint64_t flagsSeen() const { return flagsSeen_; }

private:
    static std::string Key(uint16_t marketId, const char* code) {
        std::string k(reinterpret_cast<const char*>(&marketId), 2);
        k.append(code, strnlen(code, 20));
        return k;
    }

    int Apply(const uint8_t* item, int depth, bool settled) {
        const int shift = settled ? 4 : 0;
        key_.assign(reinterpret_cast<const char*>(item), 2);
        key_.append(reinterpret_cast<const char*>(item + 42 + shift), strnlen(reinterpret_cast<const char*>(item + 42 + shift), 20));
        auto it = records_.find(key_);
        if (it == records_.end()) return 0;
        REALDATA& r = *it->second;
        int32_t high, low, last;
        double volume, amount;
        float hands;
        uint32_t interest;
        std::memcpy(&high, item + 6, 4);
        std::memcpy(&low, item + 10, 4);
        std::memcpy(&last, item + 14, 4);
        std::memcpy(&volume, item + 18 + shift, 8);
        std::memcpy(&interest, item + 26 + shift, 4);
        std::memcpy(&amount, item + 30 + shift, 8);
        std::memcpy(&hands, item + 38 + shift, 4);
        const uint8_t* levels = item + 67 + shift;
        uint32_t flags = 0;
        if (last != r.lastPrice) flags |= kChangeLast;
        if (volume != r.volume) flags |= kChangeVolume;
        if (std::memcmp(&r.bid[0], levels, 8) != 0) flags |= kChangeBid1;
        if (std::memcmp(&r.ask[0], levels + 8 * depth, 8) != 0) flags |= kChangeAsk1;
        if (volume > r.volume) flags |= kChangeNewTrade;
        std::memcpy(r.bid, levels, size_t(8 * depth));
        std::memcpy(r.ask, levels + 8 * depth, size_t(8 * depth));
        r.highPrice = high;
        r.lowPrice = low;
        r.lastPrice = last;
        r.volume = volume;
        r.openInterest = interest;
        r.amount = amount;
        r.currentHands = hands;
        std::memcpy(&r.averagePrice, item + 63 + shift, 4);
        flagsSeen_ += flags;
        return 1;
    }

    std::unordered_map<std::string, REALDATA*> records_;
    std::string key_;
    uint8_t unpack_[kPushUnpackSize];
    LCompressLite lzw_;
    bool lastLzw_ = false;
    uint64_t flagsSeen_ = 0;
};

// The ends of about a hundred pieces of a stream of whole frames, each cut at a frame's end.
std::vector<size_t> FramePieces(const uint8_t* stream, size_t size) {
    std::vector<size_t> ends;
    const size_t step = size / 100 + 1;
    size_t at = 0;
    while (size - at >= kInfoHeadSize) {
        InfoHead head;
        std::memcpy(&head, stream + at, sizeof(head));
        const size_t end = at + kInfoHeadSize + head.bodyLength;
        if (end > size) break;
        at = end;
        if (ends.empty() ? at >= step : at - ends.back() >= step) ends.push_back(at);
    }
    if (ends.empty() || ends.back() != at) ends.push_back(at);
    return ends;
}

// Feeds the pieces one after another, with a pause of 8 ms after each: the CPU seconds that
// `feed(from, end)` took over them all.
template <class Feed>
double FeedPaced(const std::vector<size_t>& ends, Feed&& feed) {
    double cpu = 0;
    size_t from = 0;
    for (const size_t end : ends) {
        const double c0 = ThreadCpuMs();
        feed(from, end);
        cpu += (ThreadCpuMs() - c0) / 1000.0;
        from = end;
        usleep(8000);
    }
    return cpu;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    int quotes = 20000;
    int contracts = 300;
    std::string compress = "none";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quotes") == 0 && i + 1 < argc)
            quotes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--contracts") == 0 && i + 1 < argc)
            contracts = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--compress") == 0 && i + 1 < argc)
            compress = argv[++i];
        else
            seconds = std::max(1, std::atoi(argv[i]));
    }
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    cfg.replay = "quotes=" + std::to_string(quotes) + ",contracts=" + std::to_string(contracts) +
                 ",batch=64,latency=100";
    cfg.push_compress = compress;
    // Enough contracts for the replay (and the probe's market beside it).
    for (int scale = 1; scale < 64; ++scale) {
        zqfix::World w = zqfix::World::builtin();
        w.scale_options(scale);
        cfg.scale = scale;
        if (PushBenchContractsOf(w) >= size_t(contracts) + 10) break;
    }
    zqsim::Simulator sim(cfg);
    sim.start();
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    zqfix::install(sim.world(), tree.root(), io);
    ConfigureMgr::GetInstance()->MakeFolders();
    if (CreateSocketWindow() != 1) {
        std::fprintf(stderr, "socket window could not be created\n");
        return 1;
    }
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "PushBenchMain";
    win::RegisterClassA(&wc);
    win::HWND main = win::CreateWindowExA(0, "PushBenchMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    TNormalClnt::SetMainWindow(main);
    InstallQuoteClientLoadSteps();

    auto* info = new TNormalClnt;
    InstallInfoClient(info);
    if (LoginToServer(*info, nullptr) != 0) {
        std::fprintf(stderr, "login failed: %s\n", info->errorText());
        return 1;
    }
    if (SyncSystemData(*info, nullptr) != 0) {
        std::fprintf(stderr, "download sequence failed: %s\n", info->errorText());
        return 1;
    }
    // The market table lives as long as its loader.
    auto* load = new TDataIO(nullptr);
    if (g_DataLoadStatus.load() != 0) {
        std::fprintf(stderr, "market load failed\n");
        return 1;
    }
    info->AsyncSelect();

    auto* push = new TappedPushClient;
    InstallPushClient(push);
    char name[16];
    PushLoginUserName(name);
    if (!push->ConnectAndLogin(name)) {
        std::fprintf(stderr, "push login failed: %s\n", push->lastError());
        return 1;
    }
    // The contracts of the replay (the first of the subscription) and the probe.
    std::set<STKMS> wanted;
    for (unsigned m = 0; m < GetMarketCount() && int(wanted.size()) < contracts; ++m) {
        TMarketData* market = FindMarket(m);
        if (!market || market->marketId == 7000) continue;
        for (unsigned c = 0; c < market->contractCount && int(wanted.size()) < contracts; ++c) wanted.insert(STKMS(m, c));
    }
    TMarketData* test = FindMarketById(7000);
    const int probeIndex = test ? test->FindContractIndex("GOTZ") : -1;
    if (probeIndex < 0) {
        std::fprintf(stderr, "no GOTZ contract in the market table (%u markets)\n", GetMarketCount());
        return 1;
    }
    g_probe = STKPTR(test->GetIds(unsigned(probeIndex)));
    wanted.insert(STKMS(g_probe));
    const double warmStart = NowMs();
    if (push->UpdateSubscription(wanted, false) != 0) {
        std::fprintf(stderr, "subscription failed\n");
        return 1;
    }
    // Warm-up: measure once the last whole second (in tenths) ran at nine tenths of the rate
    // asked, or after two minutes. The replay's first items are known by its first probe. A
    // keep-alive every 10 s, as the main window sends them: the server closes a client silent
    // for 90 s.
    std::vector<uint64_t> tenths;
    uint64_t lastSecond = 0;
    double fullRateMs = -1;
    for (int tenth = 0; tenth < 1200 && push->IsOpen(); ++tenth) {
        if (tenth % 100 == 99) push->SendHeartbeat();
        g_notices = 0;
        plat::test::pumpUntil([&] { return !push->IsOpen(); }, 100);
        if (g_firstProbeMs < 0) continue;  // initial snapshots only so far
        tenths.push_back(g_notices);
        lastSecond += g_notices;
        if (tenths.size() > 10) lastSecond -= tenths[tenths.size() - 11];
        if (fullRateMs < 0 && g_notices >= uint64_t(quotes) * 9 / 100) fullRateMs = NowMs();
        if (tenths.size() >= 10 && lastSecond >= uint64_t(quotes) * 9 / 10) break;
    }
    const double warmUp = (NowMs() - warmStart) / 1000.0;
    // Rounds of one second, the peers alternated: the client on the live stream (its bytes
    // kept as it reads them), then the plain loop over the frames of that second, repeated
    // for at least a fifth of a second of its CPU, and the peers fed as ticks come; the next
    // round begins after two more seconds of the stream.
    g_notices = 0;
    g_latency.clear();
    PlainApplyLoop loop;
    std::vector<double> ratios, pacedRatios;
    uint64_t applied = 0;
    double cpu = 0, elapsed = 0, frameBytes = 0, loopCpu = 0, tapCpu = 0, kernelCpu = 0, offlineCpu = 0;
    uint64_t offlineItems = 0, pacedItems = 0;
    double pacedCpu = 0, pacedLoopCpu = 0;
    int64_t pacedLoopItems = 0;
    // The same frames through a client of their own, fed from memory (no socket, no message
    // loop): the client's own framing and item handling.
    TRealDataClnt offline;
    // And through one more, fed as the stream comes: a hundredth of the second at a time (cut at
    // frame ends), each piece followed by a pause of 8 ms (the replay sends a tick every 10 ms,
    // and the live client waits for the next one). Only its CPU time while framing counts:
    // what waking for each tick costs it, besides the socket. The plain loop goes over the same
    // pieces in the same way once.
    TRealDataClnt paced;
    int64_t loopItems = 0;
    // Room for the copy of a second of the stream (an item and its share of the frame take
    // about 155 bytes), its pages touched before the rounds: grown inside a round, its page
    // faults would count as the client's time in the kernel.
    push->captured.resize(size_t(quotes) * 400);
    for (int round = 0; round < seconds && push->IsOpen(); ++round) {
        if (round > 0) {
            // Two seconds for the backlog of the peers' pause (about two seconds, after which the
            // replay sends its saved second at up to 2.5 times the rate), neither counted nor timed.
            const size_t probes = g_latency.size();
            plat::test::pumpUntil([&] { return !push->IsOpen(); }, 2000);
            g_latency.resize(probes);
        }
        const uint64_t before = g_notices;
        push->capturedSize = 0;
        push->tapCpuMs = 0;
        push->capturing = true;
        const double start = NowMs();
        const double cpuStart = ThreadCpuMs();
        const double kernelStart = ThreadKernelSeconds();
        plat::test::pumpUntil([&] { return !push->IsOpen(); }, 1000);
        kernelCpu += ThreadKernelSeconds() - kernelStart;
        const double roundCpu = (ThreadCpuMs() - cpuStart - push->tapCpuMs) / 1000.0;
        tapCpu += push->tapCpuMs / 1000.0;
        elapsed += (NowMs() - start) / 1000.0;
        push->capturing = false;
        const uint64_t roundItems = g_notices - before;
        applied += roundItems;
        cpu += roundCpu;
        frameBytes += double(push->capturedSize);
        _mm_sfence();
        int64_t items = 0;
        double c = 0;
        for (int pass = 0; pass < 1000 && (pass < 3 || c < 0.2); ++pass) {
            const double c0 = ThreadCpuMs();
            const int64_t n = loop.Run(push->captured.data(), push->capturedSize);
            c += (ThreadCpuMs() - c0) / 1000.0;
            if (n < 0) {
                std::fprintf(stderr, "the plain loop met a broken frame\n");
                break;
            }
            items += n;
        }
        loopItems += items;
        loopCpu += c;
        {
            // (its notices are not the live client's: neither counted nor probes)
            const uint64_t n0 = g_notices;
            const size_t lat = g_latency.size();
            const double o0 = ThreadCpuMs();
            offline.Received(push->captured.data(), push->capturedSize);
            offlineCpu += (ThreadCpuMs() - o0) / 1000.0;
            offlineItems += g_notices - n0;
            const uint64_t n1 = g_notices;
            const uint8_t* frames = push->captured.data();
            const std::vector<size_t> pieces = FramePieces(frames, push->capturedSize);
            pacedCpu += FeedPaced(pieces, [&](size_t from, size_t end) { paced.Received(frames + from, end - from); });
            pacedItems += g_notices - n1;
            int64_t roundLoopItems = 0;
            const double roundLoopCpu = FeedPaced(pieces, [&](size_t from, size_t end) {
                const int64_t n = loop.Run(frames + from, end - from);
                if (n > 0) roundLoopItems += n;
            });
            pacedLoopCpu += roundLoopCpu;
            pacedLoopItems += roundLoopItems;
            if (roundCpu > 0 && roundItems > 0 && roundLoopCpu > 0)
                pacedRatios.push_back((double(roundLoopItems) / roundLoopCpu) / (double(roundItems) / roundCpu));
            g_notices = n0;
            g_latency.resize(lat);
        }
        if (roundCpu > 0 && roundItems > 0 && c > 0)
            ratios.push_back((double(items) / c) / (double(roundItems) / roundCpu));
    }
    if (!push->IsOpen()) std::fprintf(stderr, "the push link closed during the run\n");
    const std::vector<double> latency = g_latency;

    size_t tableContracts = 0;
    size_t largestMarket = 0;
    for (unsigned m = 0; m < GetMarketCount(); ++m) {
        if (const TMarketData* market = FindMarket(m)) {
            tableContracts += market->contractCount;
            largestMarket = std::max<size_t>(largestMarket, market->contractCount);
        }
    }
    std::printf("push replay: %d quotes/s asked over %zu contracts, %s bodies, %.1f s (world --scale %d: %zu contracts"
                " in the tables, the largest market %zu)\n",
                quotes, wanted.size() - 1, compress.c_str(), elapsed, cfg.scale, tableContracts, largestMarket);
    std::printf("subscription to the replay's first items: %.2f s; to a tenth of a second at nine tenths of the rate:"
                " %.2f s (target 3 s); to a whole second at that rate: %.1f s\n",
                g_firstProbeMs < 0 ? -1.0 : (g_firstProbeMs - warmStart) / 1000.0,
                fullRateMs < 0 ? -1.0 : (fullRateMs - warmStart) / 1000.0, warmUp);
    std::printf("items applied: %llu (%.0f items/s)\n", static_cast<unsigned long long>(applied),
                double(applied) / elapsed);
    std::printf("client thread CPU: %.2f s of %.1f s (besides %.2f s keeping the frames for the loop)\n", cpu, elapsed,
                tapCpu);
    const double pushRate = cpu > 0 ? double(applied) / cpu : 0.0;
    const double loopRate = loopCpu > 0 ? double(loopItems) / loopCpu : 0.0;
    std::printf("applied per client CPU-second: %.0f\n", pushRate);
    std::printf("plain decode-and-apply loop over the same %.1f MB of frames: %.0f items per CPU-second\n",
                frameBytes / 1e6, loopRate);
    const double offlineRate = offlineCpu > 0 ? double(offlineItems) / offlineCpu : 0.0;
    std::printf("  of the client's CPU, in the kernel (socket reads, polling): %.2f s (%.0f %%)\n", kernelCpu,
                cpu > 0 ? 100.0 * kernelCpu / cpu : 0.0);
    std::printf("  the client's framing and items over the same frames fed from memory (no socket, no message loop):"
                " %.0f items per CPU-second, the loop %.2fx faster\n",
                offlineRate, offlineRate > 0 ? loopRate / offlineRate : 0.0);
    const double pacedRate = pacedCpu > 0 ? double(pacedItems) / pacedCpu : 0.0;
    const double pacedLoopRate = pacedLoopCpu > 0 ? double(pacedLoopItems) / pacedLoopCpu : 0.0;
    std::printf("  the same fed a hundredth of a second at a time, with a pause of 8 ms after each (as ticks come):"
                " %.0f items per CPU-second; the plain loop so fed: %.0f\n",
                pacedRate, pacedLoopRate);
    std::printf("push cost / loop cost: %.2fx over the run, median of %zu rounds %.2fx (target 2x)\n",
                pushRate > 0 ? loopRate / pushRate : 0.0, ratios.size(), Percentile(ratios, 50));
    std::printf("push cost / cost of the loop fed as ticks come: %.2fx over the run, median of %zu rounds %.2fx"
                " (target 2x)\n",
                pushRate > 0 ? pacedLoopRate / pushRate : 0.0, pacedRatios.size(), Percentile(pacedRatios, 50));
    std::printf("GOTZ latency over %zu probes: p50 %.0f ms, p90 %.0f ms, p99 %.0f ms, max %.0f ms\n", latency.size(),
                Percentile(latency, 50), Percentile(latency, 90), Percentile(latency, 99),
                latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end()));
    std::printf("GOTZ quotes that were not probes (or came more than ten minutes late): %llu\n",
                static_cast<unsigned long long>(g_notProbes));

    InstallPushClient(nullptr);
    delete push;
    InstallInfoClient(nullptr);
    delete info;
    sim.stop();
    const auto violations = sim.violations();
    for (const zqsim::Violation& v : violations) std::fprintf(stderr, "simulator: %s\n", v.text.c_str());
    delete load;
    TNormalClnt::SetMainWindow(nullptr);
    win::DestroyWindow(main);
    DestroySocketWindow();
    ConfigureMgr::ReleaseInstance();
    return violations.empty() ? 0 : 2;
}
