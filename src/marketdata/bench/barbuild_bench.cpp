// Builds 15-minute bars from a year of 1-minute bars for 300 contracts and reports the rate
// in bars per second (1-minute bars read and 15-minute bars written). Beside the night-session
// case runs the reference: a simple loop over the same records that finds each bar's session
// day with plain day arithmetic (checked once to build the same bars).
//
//   marketdata_barbuild_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "marketdata/barbuild.h"

namespace {

constexpr int kContracts = 300;
constexpr int kTradingDays = 250;
// Distinct series generated; the 300 contracts cycle through them so the working set stays
// within a few tens of megabytes.
constexpr int kSeries = 8;

struct Session { int start; int end; };  // minutes of the day, bars stamped start+1 .. end

// One year of 1-minute bars of one contract. With night set, a 21:00-01:00 night session opens
// each trading day (its minutes after midnight are stamped on the next calendar day).
std::vector<KLINE_REC> MakeYear(int seed, bool night) {
    static const Session day[] = {{540, 615}, {630, 690}, {810, 900}};
    std::vector<KLINE_REC> bars;
    bars.reserve(static_cast<size_t>(kTradingDays) * (night ? 465 : 225));
    CDateTime d;
    d.Clear();
    d.SetDate(2025, 1, 1);
    int32_t price = 3000 + seed * 17;
    uint32_t state = 12345u + static_cast<uint32_t>(seed);
    auto add = [&](const CDateTime& date, int minute) {
        state = state * 1664525u + 1013904223u;
        const int32_t step = static_cast<int32_t>(state >> 29) - 3;
        KLINE_REC b{};
        CDateTime t = date;
        t.hour = minute / 60;
        t.minute = minute % 60;
        if (t.hour >= 24) {
            t.hour -= 24;
            t.NextDay();
        }
        b.time = t.ToPacked().Value();
        b.open = price;
        price += step;
        b.close = price;
        b.high = (b.open > b.close ? b.open : b.close) + 2;
        b.low = (b.open < b.close ? b.open : b.close) - 2;
        b.volume = 10 + (state >> 24);
        b.openInterest = 50000 + (state >> 20);
        b.amount = static_cast<float>(b.volume * price);
        b.settlement = price;
        bars.push_back(b);
    };
    for (int days = 0; days < kTradingDays; d.NextDay()) {
        if (d.IsWeekend()) continue;
        ++days;
        if (night) {
            CDateTime eve = d;
            eve.PrevDay();
            for (int m = 1260 + 1; m <= 1500; ++m) add(eve, m);
        }
        for (const Session& s : day)
            for (int m = s.start + 1; m <= s.end; ++m) add(d, m);
    }
    return bars;
}

void BuildFifteenMinuteBars(benchmark::State& st, bool night) {
    std::vector<std::vector<KLINE_REC>> series;
    for (int i = 0; i < kSeries; ++i) series.push_back(MakeYear(i, night));
    std::vector<KLINE_REC> dst(series[0].size());
    SessionDayRule rule;
    if (night) {
        rule.crossesMidnight = true;
        rule.closeMinute = 1500;
    }
    int64_t read = 0, built = 0;
    for (auto _ : st) {
        for (int c = 0; c < kContracts; ++c) {
            const std::vector<KLINE_REC>& src = series[static_cast<size_t>(c % kSeries)];
            const int n = GroupIntradayBars(src.data(), static_cast<int>(src.size()), 15, rule, dst.data());
            benchmark::DoNotOptimize(dst.data());
            read += static_cast<int64_t>(src.size());
            built += n;
        }
    }
    st.counters["minute_bars/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
    st.counters["bars_built/s"] = benchmark::Counter(static_cast<double>(built), benchmark::Counter::kIsRate);
}

// Days since 1970-01-01 of a civil date.
int DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The reference: bars grouped 15 at a time within a session day, a minute before the close
// after midnight counting with the day before.
int ReferenceGroup(const KLINE_REC* src, int count, int group, int closeMinute, KLINE_REC* dst) {
    int out = 0, held = 0, day = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t t = src[i].time;
        const int minute = t & 63, hour = (t >> 6) & 31, d = (t >> 11) & 31, mo = (t >> 16) & 15, y = t >> 20;
        int key = DaysFromCivil(y, mo, d);
        if (hour < 24 && hour * 60 + minute + 1440 < closeMinute + 1) --key;
        if (held > 0 && held < group && key == day) {
            KLINE_REC& b = dst[out - 1];
            b.time = src[i].time;
            b.close = src[i].close;
            if (src[i].high > b.high) b.high = src[i].high;
            if (src[i].low < b.low) b.low = src[i].low;
            b.volume += src[i].volume;
            b.amount += src[i].amount;
            b.openInterest = src[i].openInterest;
            b.settlement = src[i].settlement;
            ++held;
            continue;
        }
        dst[out++] = src[i];
        held = 1;
        day = key;
    }
    return out;
}

void BM_NightSessionReference(benchmark::State& st) {
    std::vector<std::vector<KLINE_REC>> series;
    for (int i = 0; i < kSeries; ++i) series.push_back(MakeYear(i, true));
    std::vector<KLINE_REC> dst(series[0].size()), check(series[0].size());
    SessionDayRule rule;
    rule.crossesMidnight = true;
    rule.closeMinute = 1500;
    {
        const int a = ReferenceGroup(series[0].data(), static_cast<int>(series[0].size()), 15, 1500, dst.data());
        const int b = GroupIntradayBars(series[0].data(), static_cast<int>(series[0].size()), 15, rule, check.data());
        if (a != b || std::memcmp(dst.data(), check.data(), sizeof(KLINE_REC) * static_cast<size_t>(a)) != 0)
            std::fprintf(stderr, "the reference builds other bars (%d against %d)\n", a, b);
    }
    int64_t read = 0, built = 0;
    for (auto _ : st) {
        for (int c = 0; c < kContracts; ++c) {
            const std::vector<KLINE_REC>& src = series[static_cast<size_t>(c % kSeries)];
            const int n = ReferenceGroup(src.data(), static_cast<int>(src.size()), 15, 1500, dst.data());
            benchmark::DoNotOptimize(dst.data());
            read += static_cast<int64_t>(src.size());
            built += n;
        }
    }
    st.counters["minute_bars/s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
    st.counters["bars_built/s"] = benchmark::Counter(static_cast<double>(built), benchmark::Counter::kIsRate);
}

void BM_DaySessions(benchmark::State& st) { BuildFifteenMinuteBars(st, false); }
void BM_WithNightSession(benchmark::State& st) { BuildFifteenMinuteBars(st, true); }

BENCHMARK(BM_DaySessions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithNightSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NightSessionReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
