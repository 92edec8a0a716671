// An indicator of a chart pane: one formula of the formula engine, computed over the bars of
// one contract and period, its output lines bound to the engine's output records, the pane's
// reference values and the chain of further indicators of the main pane.
#pragma once

#include <cstdint>
#include <functional>

#include "charts/indexline.h"
#include "formula/formula.h"
#include "marketdata/market.h"
#include "win/base.h"

class CZqDataReady;
class EDibBitmap;

#pragma pack(push, 1)
// One reference value of a pane (16 bytes, stored whole in page files).
struct CZqIndexRefLine {
    uint32_t decimals;    // 0: digits after the point as the user typed the value
    uint8_t reserved[4];  // 4
    double value;         // 8
};
#pragma pack(pop)
static_assert(sizeof(CZqIndexRefLine) == 16);

constexpr int kMaxRefLines = 16;

class CZqIndex2 {
public:
    CZqIndex2();
    virtual ~CZqIndex2();
    CZqIndex2(const CZqIndex2&) = delete;
    CZqIndex2& operator=(const CZqIndex2&) = delete;

    // Binds to a catalogue number and builds one line per output line; false (no lines, the
    // number kept) when the engine has no such formula.
    bool SetIndex(int no);
    // Releases the output; with full also the lines and the binding.
    void Reset(bool full);
    // Computes the formula over (contract, agent kind, n) for the owner window; the outcome is
    // valueCount (0: no values). With chain the chained indicators follow.
    void Calculate(win::HWND ownerWindow, uint8_t agentKind, int32_t n, const IDS* contract, bool chain);

    const QFCALC_INDEXINFO* GetIndexDesc() const;
    const char* GetDescription() const;
    const char* GetTitle() const;
    int GetPlacement() const;
    bool IsPeriodSupported(uint8_t agentKind, int32_t n) const;
    int GetParamCount() const;
    const char* GetParamName(int i) const;
    int GetParamType(int i) const;
    double GetParamValue(int i, int periodCode) const;
    bool UsesContract(const STKPTR& contract) const;
    int AssignLineColors(int start);
    bool AddRefValue(double value, uint32_t decimals);
    CZqIndexRefLine* GetRefLine(uint32_t i);

    // The number of lines of the list and line i (null past the end).
    int GetLineCount() const;
    CZqIndexLine* GetLine(int i) const;

    // True while any indicator calculates (the engine's callbacks run then).
    static bool IsCalculating() { return calcDepth > 0; }
    // Marks a calculation; when the outermost one ends, the tasks handed to AfterCalculation
    // run in order.
    struct CalculationGuard {
        CalculationGuard();
        ~CalculationGuard();
        CalculationGuard(const CalculationGuard&) = delete;
        CalculationGuard& operator=(const CalculationGuard&) = delete;
    };
    // While one is open (the outermost counts), the indicators calculated for the same window,
    // contract, period and ex-rights mode take the bars the first of them fetched instead of
    // fetching them again; the bars are let go when the outermost scope ends. Open it only
    // around calculations that see the same bars (a chart's panes one after the other, never
    // across a reload of the bars). Every Calculate opens one for its chain.
    struct SharedInputScope {
        SharedInputScope();
        ~SharedInputScope();
        SharedInputScope(const SharedInputScope&) = delete;
        SharedInputScope& operator=(const SharedInputScope&) = delete;
    };
    // Runs the task now when no calculation is under way, else once the outermost one ends;
    // one task per owner (a later one replaces it).
    using PendingTask = std::function<void()>;
    static void AfterCalculation(const void* owner, PendingTask task);
    static void CancelAfterCalculation(const void* owner);

    // ---- value range and axis labels of the pane (charts/draw/indexscale.cpp) ----
    // The value range over the visible bars of this indicator, its chain and the reference
    // values; 0 to 1 when nothing is found. Always true.
    bool GetValueRange(const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                       int timeCount, const KLINE_REC* bars, int barTotal, double* minValue,
                       double* maxValue, bool inverted, const IDS* contract);
    // The worker: true when this indicator or one behind it contributed a range.
    bool CalcValueRange(const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                        int timeCount, const KLINE_REC* bars, int barTotal, double* minValue,
                        double* maxValue, bool inverted, bool chain, const IDS* contract);
    // Labels and dotted grid lines of the value axis into the DC the bitmap is selected into.
    void DrawAxisLabels(EDibBitmap& dib, const win::RECT& paneRect, const win::RECT& axisRect,
                        double minValue, double maxValue, double percentBase, int axisMode,
                        bool alignRight, bool inverted, double factor);
    // Draws every visible output line of the indicator into the pane of the bitmap (selected
    // into a DC), then, with drawChain, the chained indicators with the same geometry.
    // levelValue NaN draws no level line.
    void Draw(EDibBitmap& dib, const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
              int timeCount, const KLINE_REC* bars, int barTotal, const IDS* chartContract, double barWidth,
              double gap, double minValue, double maxValue, bool inverted, double labelFactor, bool drawChain,
              bool allowSmooth, double levelValue);
    // Pixel row of context->value in the context's pane (limited to its range) and the display
    // decimals of the indicator's contract; 1 on success, 0 (outputs untouched) without a
    // context, a plot height or a calculated contract.
    struct DrawContext {
        win::RECT paneRect;
        double minValue;
        double maxValue;
        bool inverted;
        double value;
    };
    int ValueToY(const DrawContext* context, int* y, int* decimals) const;
    // Whether point lies on a drawn line of this indicator (its chain is not searched).
    bool HitTest(win::POINT point, const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                 int timeCount, const KLINE_REC* bars, int barTotal, double barWidth, double gap, double minValue,
                 double maxValue, bool inverted) const;
    // The style-27 texts of the indicator (and, with chain, of its chain); true when any showed.
    bool DrawTexts(EDibBitmap& dib, const win::RECT& paneRect, bool chain);
    // One message text placed in the pane area by code 0 to 4; other codes draw nothing.
    void DrawMessage(EDibBitmap& dib, const win::RECT& paneRect, const char* text, int placement);
    // The backgrounds (styles 13, 15, 28) of every line, and with chain of the chain behind.
    void DrawBackgrounds(win::HDC dc, const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                         int timeCount, const KLINE_REC* bars, int barTotal, double barWidth, double gap, bool chain);
    // ---- end of value range, axis labels and pane drawing ----

    int32_t indexNo = -1;
    CZqIndexRefLine refLines[kMaxRefLines];
    uint32_t refLineCount = 0;
    QFCALC_OUTLINE* output = nullptr;
    uint32_t valueCount = 0;
    const IDS* contract = nullptr;
    bool selected = false;
    win::RECT titleRect{0, 0, 0, 0};
    CZqIndexLine* lines = nullptr;
    CZqIndex2* next = nullptr;
    CZqDataReady* dataReady = nullptr;

private:
    static int calcDepth;
};
