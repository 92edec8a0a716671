// Figures of the formula engine on 15,000 bars, each beside its target. Run by hand in the
// release preset; it fails on no figure.
//
//   formula_bench [text]   (only the cases whose name holds text)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "marketdata/market.h"
#include "plat/test_files.h"
#include "support/fixtures.h"

namespace {

using formula_fixtures::FakeData;

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

const char* gFilter = nullptr;

// 5 warm-up runs, 50 timed runs; prints the median, the 95th percentile and the minimum beside
// the target.
void Case(const char* name, double targetMs, const std::function<void()>& run) {
    if (gFilter && !std::strstr(name, gFilter)) return;
    for (int k = 0; k < 5; ++k) run();
    std::vector<double> t;
    for (int k = 0; k < 50; ++k) {
        const double start = NowMs();
        run();
        benchmark::ClobberMemory();
        t.push_back(NowMs() - start);
    }
    std::sort(t.begin(), t.end());
    const double median = (t[24] + t[25]) / 2, p95 = t[47];
    // The minimum too: on a loaded machine it is the figure that moves least between runs.
    if (targetMs > 0)
        std::printf("%-44s median %8.3f ms   p95 %8.3f ms   min %8.3f ms   target %6.2f ms\n", name, median, p95, t[0],
                    targetMs);
    else
        std::printf("%-44s median %8.3f ms   p95 %8.3f ms   min %8.3f ms\n", name, median, p95, t[0]);
}

// Two cases alternated round by round (5 warm-up rounds, 50 timed): their medians, minimums
// and the first's median as a ratio to the second's, beside the first's target and the ratio's.
void PairedCase(const char* name, double targetMs, const std::function<void()>& run, const char* peerName,
                const std::function<void()>& peer, double targetRatio) {
    if (gFilter && !std::strstr(name, gFilter) && !std::strstr(peerName, gFilter)) return;
    for (int k = 0; k < 5; ++k) run(), peer();
    std::vector<double> t, u;
    for (int k = 0; k < 50; ++k) {
        const double start = NowMs();
        run();
        benchmark::ClobberMemory();
        const double middle = NowMs();
        peer();
        benchmark::ClobberMemory();
        t.push_back(middle - start);
        u.push_back(NowMs() - middle);
    }
    std::sort(t.begin(), t.end());
    std::sort(u.begin(), u.end());
    const double a = (t[24] + t[25]) / 2, b = (u[24] + u[25]) / 2;
    std::printf("%-44s median %8.3f ms   p95 %8.3f ms   min %8.3f ms   target %6.2f ms\n", name, a, t[47], t[0],
                targetMs);
    std::printf("%-44s median %8.3f ms   p95 %8.3f ms   min %8.3f ms\n", peerName, b, u[47], u[0]);
    std::printf("%-44s %.2fx the peer (target %.2fx or the %.2f ms above)\n", "  in the same run:", b > 0 ? a / b : 0,
                targetRatio, targetMs);
}

// One calculation of formula no over data, the output destroyed again.
void Calculate(FakeData& data, int no) {
    QFCalcHandle h = _QFCalc_NewCalcObject();
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    _QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0);
    benchmark::DoNotOptimize(_QFCalc_Calc1(h, no, out));
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DestroyOutObject(&out);
}

// The formulas nos of one chart as the charts calculate them: a calc object each, the bars
// fetched by the first and shared by the others.
void CalculateChart(FakeData& data, const std::vector<int>& nos) {
    QFCalcHandle first = nullptr;
    for (int no : nos) {
        QFCalcHandle h = _QFCalc_NewCalcObject();
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        if (first) _QFCalc_ShareInput(h, first, &data);
        else _QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(_QFCalc_Calc1(h, no, out));
        _QFCalc_DestroyOutObject(&out);
        if (first) _QFCalc_DeleteCalcObject(h);
        else first = h;
    }
    _QFCalc_DeleteCalcObject(first);
}

// The user formula file with n formulas.
std::string UserFormulas(int n) {
    std::string fml = "FML 1\r\n";
    for (int k = 0; k < n; ++k) {
        fml += "[FORMULA]\r\nNAME=U" + std::to_string(k) + "\r\nPARAM=N,5,1,100,1,0\r\nPARAM=M,10,1,100,1,0\r\n";
        fml += "SOURCE=\r\nA:MA(CLOSE,N)+" + std::to_string(k) + ";\r\nB:EMA(A,M);\r\nC1:(A-B)*2,COLORSTICK;\r\n.END\r\n";
    }
    return fml;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) gFilter = argv[1];
    const auto& bars = formula_fixtures::W15k();
    std::printf("formula engine, %zu bars\n", bars.size());

    Case("Init, built-ins", 5, [] {
        formula_test::Reset();
        _QFCalc_Init(15000, "", "", 0, 2);
    });
    {
        // (a folder of its own, removed after the case)
        const plat::test::TempInstallTree tree;
        tree.writeFile("user/userformulas.fml", UserFormulas(200));
        const std::string user = tree.dos("user\\");
        Case("Init, 200 user formulas", 20, [&] {
            formula_test::Reset();
            _QFCalc_Init(15000, "", user.c_str(), 0, 2);
        });
    }
    formula_test::Reset();
    _QFCalc_Init(15000, "", "", 0, 2);

    FakeData data(bars);
    QFCalcHandle h = _QFCalc_NewCalcObject();
    _QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0);
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    const struct { const char* name; double target; } calcs[] = {
        {"MA", 0.15}, {"MACD", 0.25}, {"KDJ", 0.3}, {"DMI", 0.4}, {"CCI", 0.5}};
    for (const auto& c : calcs) {
        const int no = _QFCalc_GetIndexNo(c.name);
        const std::string label = std::string("Calc1 ") + c.name;
        Case(label.c_str(), c.target, [&] { benchmark::DoNotOptimize(_QFCalc_Calc1(h, no, out)); });
    }
    // Every built-in on its own (only with the filter "each").
    for (int no = 1; gFilter && std::strcmp(gFilter, "each") == 0 && no <= 29; ++no) {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        if (!info) continue;
        const std::string label = std::string("each ") + info->name;
        Case(label.c_str(), 0, [&] { benchmark::DoNotOptimize(_QFCalc_Calc1(h, no, out)); });
    }
    const int plain = formula_test::AddFormula("BENCHOUT", "A:C;B:O;X:H;Y:L;");
    Case("output conversion (4 plain lines)", 0, [&] { benchmark::DoNotOptimize(_QFCalc_Calc1(h, plain, out)); });
    // The drawing vocabulary and the data reached through the callback.
    const struct { const char* name; const char* source; } draws[] = {
        {"BENCHTXT", "DRAWTEXT(CROSS(C,MA(C,5)),L,'买');\nDRAWICON(CROSS(MA(C,5),C),H,2);"},
        {"BENCHBOX", "STICKLINE(C>O,O,C,8,1);\nSTICKLINE(C<O,O,C,8,0);\nBARCOLOR(C>O,COLORRED,COLORGREEN);"},
        {"BENCHLINE", "DRAWLINE(CROSS(C,MA(C,10)),L,CROSS(MA(C,10),C),H,1);\nDRAWBAND(MA(C,5),COLORRED,MA(C,20),COLORGREEN);"},
        {"BENCHFOR", "A:C-\"IF00$CLOSE\";\nB:MA(\"IF00$CLOSE\",5);"},
    };
    for (const auto& d : draws) {
        const int no = formula_test::AddFormula(d.name, d.source);
        const std::string label = std::string("Calc1 ") + d.name + " (drawing, foreign)";
        Case(label.c_str(), 0, [&] { benchmark::DoNotOptimize(_QFCalc_Calc1(h, no, out)); });
    }
    const int twr = _QFCalc_GetIndexNo("TWR");
    Case("Calc1 TWR", 0, [&] { benchmark::DoNotOptimize(_QFCalc_Calc1(h, twr, out)); });
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DestroyOutObject(&out);

    std::vector<int> chart;
    for (int no = 1; no <= 28; ++no)
        if (_QFCalc_GetIndexByNo(no)) chart.push_back(no);
    const std::string all = "all " + std::to_string(chart.size()) + " chart formulas";
    // Beside them, measured in the same run: one bar fetch and the five indicators above.
    std::vector<int> five;
    for (const auto& c : calcs) five.push_back(_QFCalc_GetIndexNo(c.name));
    PairedCase((all + ", bars fetched once").c_str(), 5, [&] { CalculateChart(data, chart); },
               "one bar fetch + MA, MACD, KDJ, DMI, CCI", [&] { CalculateChart(data, five); }, 1.2);
    // Each with its own InputData, as the charts did before they shared the bars.
    Case((all + ", InputData for each").c_str(), 0, [&] {
        for (int no : chart) Calculate(data, no);
    });

    // The callback's own cost: 48-byte bars converted on every fetch, as its bar fetch does.
    std::vector<KLINE_REC> klines(bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        KLINE_REC& k = klines[i];
        std::memset(&k, 0, sizeof k);
        k.time = (static_cast<uint32_t>(bars[i].year - 1990) << 20) | (static_cast<uint32_t>(bars[i].month) << 16) |
                 (static_cast<uint32_t>(bars[i].day) << 11);
        k.open = static_cast<int32_t>(bars[i].open * 100);
        k.high = static_cast<int32_t>(bars[i].high * 100);
        k.low = static_cast<int32_t>(bars[i].low * 100);
        k.close = static_cast<int32_t>(bars[i].close * 100);
        k.volume = bars[i].volume;
        k.openInterest = static_cast<uint32_t>(bars[i].openInterest);
        k.amount = static_cast<float>(bars[i].amount);
    }
    FakeData converting;
    converting.producer = [&](CALC_HISDATA* outBars, int capacity) {
        const int n = std::min(static_cast<int>(klines.size()), capacity);
        for (int i = 0; i < n; ++i) {
            const KLINE_REC& k = klines[static_cast<size_t>(i)];
            CALC_HISDATA& b = outBars[i];
            b.year = static_cast<uint16_t>(1990 + (k.time >> 20));
            b.month = static_cast<uint8_t>((k.time >> 16) & 15);
            b.day = static_cast<uint8_t>((k.time >> 11) & 31);
            b.position = i;
            b.open = k.open / 100.0;
            b.high = k.high / 100.0;
            b.low = k.low / 100.0;
            b.close = k.close / 100.0;
            b.volume = k.volume;
            b.openInterest = k.openInterest;
            b.amount = k.amount;
        }
        return n;
    };
    Case("the same with KLINE_REC conversion", 10, [&] { CalculateChart(converting, chart); });
    Case("  and InputData for each", 0, [&] {
        for (int no : chart) Calculate(converting, no);
    });
    const int k = _QFCalc_GetIndexNo("K"), ma = _QFCalc_GetIndexNo("MA");
    Case("quick update: K + MA", 0.5, [&] {
        Calculate(data, k);
        Calculate(data, ma);
    });
    // Peak memory of one calculation without its output: a fresh pool after one DMI, less the arena.
    formula_test::Reset();
    _QFCalc_Init(15000, "", "", 0, 2);
    const int dmi = _QFCalc_GetIndexNo("DMI");
    Calculate(data, dmi);
    const double arena = 4.0 * static_cast<double>(bars.size()) * sizeof(_qfvariant);
    std::printf("%-44s %8.3f MB                            target %6.2f MB\n", "engine memory of a DMI calculation",
                (static_cast<double>(formula_test::PoolBytes()) - arena) / (1024.0 * 1024.0), 3.0);
    return 0;
}
