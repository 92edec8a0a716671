// The K-line chart's model: its bars copied from the series buffers and adjusted for
// ex-rights events, the time axis shared with overlaid contracts, the overlays and the
// arbitrage contract, the pane indicators and the ex-rights weight records. The K-line view
// owns one and mirrors its states (ex-rights mode, overlay scale, arbitrage mode) in its menus;
// laying out and drawing are the view's.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/index2.h"
#include "charts/overlay.h"
#include "charts/weights.h"
#include "marketdata/market.h"
#include "win/base.h"

// The ex-rights mode of the last bar load of any K-line view (0 none, 1 forward, 2 backward).
extern uint8_t ExRightsMode;

constexpr int kKLinePanes = 6;
constexpr int kPaneDataOverlays = 8;

class KLineModel {
public:
    explicit KLineModel(win::HWND window);
    virtual ~KLineModel();
    KLineModel(const KLineModel&) = delete;
    KLineModel& operator=(const KLineModel&) = delete;

    // ---- bars, series buffers, time axis ----
    // mode 0 subscribes the contract's buffers anew, 1 reloads them; overlays: also theirs.
    void SubscribeAgents(int mode, bool overlays);
    // Copies the bars, asks for history (mode 1 always, 0 when the main series reaches further
    // back than an overlay's, 2 never), adjusts for ex-rights and builds the time axis. False
    // only when the bar buffer cannot be had.
    bool LoadBars(bool reloadFiles, bool resetView, int historyMode);
    bool BuildTimeAxis();
    // Releases every subscription of the view (close).
    void ReleaseAll();
    // The series kind and n of the chart's period (a custom length below 1 counts as 1).
    void GetAgentKind(uint8_t& kind, int32_t& n) const;

    // ---- ex-rights ----
    bool LoadWeights();
    static int32_t ExRightsPrice(int32_t price, const WEIGHT_REC& w) { return WeightExRightsPrice(price, w); }
    static int32_t RestorePrice(int32_t price, const WEIGHT_REC& w) { return WeightRestorePrice(price, w); }
    void AdjustForward();
    void AdjustBackward();
    void ApplyLaterWeights(KLINE_REC& bar, const WEIGHT_REC* records, int count) const;
    void ApplyWeightsUpTo(KLINE_REC& bar, const WEIGHT_REC* records, int n) const;
    bool HasWeightBetween(uint32_t start, uint32_t end) const;
    bool FormatWeightText(char* buffer, int size, uint32_t start, uint32_t end) const;
    // The time range of slot i that an ex-rights sign or tooltip covers.
    void SlotRange(int slot, uint32_t& start, uint32_t& end) const;
    // The tooltip text of the events of slots lo ... hi (from after slot lo - 1 to slot hi).
    bool WeightTooltip(int lo, int hi, char* buffer, int size) const;
    // The visible slots [first, first + count) that carry an ex-rights sign.
    std::vector<int> ExRightsSignSlots(int first, int count) const;
    // The seven strokes of the sign at centre x on the pane's bottom edge b (x1, y1, x2, y2).
    struct Segment {
        int x1, y1, x2, y2;
    };
    static std::vector<Segment> ExRightsSignStrokes(int x, int b);

    // ---- overlays and arbitrage ----
    void AddOverlay(const STKPTR& stk, bool relative, bool refresh);
    void SetArbitrage(const STKPTR& stk, int priceField, int mode, bool refresh);
    void ComputeArbitrage();
    void CancelArbitrage();
    void RemoveOverlays();
    bool InArbitrageMode() const { return Overlays && !Overlays->indicator; }
    bool InOverlayMode() const { return Overlays && Overlays->indicator; }
    int OverlayCount() const;
    // The overlaid contracts the pane data keeps (the first eight).
    std::vector<STKPTR> PaneDataOverlays() const;

    // ---- indicators ----
    // Binds pane p to the formula of that name (replacing its chain); false when unknown.
    bool SetPaneIndicator(int pane, const char* name);
    // Computes every pane's indicators and every overlay's for its contract.
    void CalculateIndicators();
    // A series buffer's notice (UM_DATA_AGENT). Inside an engine calculation it is kept and
    // handled once the calculation is over; it never re-enters the calculation.
    void OnSeriesNotice(int agent, uint32_t code);
    size_t PendingNotices() const { return pending.size(); }

    // ---- what the view provides (defaults for the headless model) ----
    virtual int GetFirstVisibleBar() const { return AxisCount; }
    virtual void Recalculate() {}
    virtual void ResetForContract() {}
    virtual void LayoutDetailGrid() {}
    virtual void LoadLines() {}
    virtual void LoadRefLines() {}
    // The main pane's value scale is ticked (the arbitrage ends a percentage scale).
    virtual void ShowValueScale() {}

    // ---- state ----
    win::HWND window;
    STKPTR contract;
    uint8_t periodTag = 8;
    int32_t customN = 1;
    uint32_t requestTag = 0;
    int bigVol = 0;
    // The ex-rights choice of the menus: 0 不除权, 1 前复权, 2 后复权.
    int exRightsChoice = 0;

    const IDS* NameRecord = nullptr;
    char DisplayCode[33] = {};
    char ContractCode[33] = {};

    KLINE_REC* Bars = nullptr;
    int BarCount = 0;
    uint32_t* TimeAxis = nullptr;
    int AxisCapacity = 0;
    int AxisCount = 0;
    int FirstBar = -1;
    int CursorBar = -1;

    int BarAgent = -1;
    int TrendAgent = -1;
    int TickDetailAgent = -1;
    int TicksAgent = -1;

    COverlappedStock2* Overlays = nullptr;
    double ArbitrageRanges[4] = {};  // difference low, high; ratio low, high

    WEIGHT_REC* Weights = nullptr;
    int WeightCount = 0;

    CZqIndex2* Panes[kKLinePanes] = {};
    char PaneNames[kKLinePanes][16] = {};
    int PaneCount = 2;

private:
    void RequestHistoryOf(int agent, int historyMode);
    uint32_t FirstVisibleTime() const;
    void RestoreFirstVisible(uint32_t time);
    void ColourChain(CZqIndex2* head);
    bool RebindPaneZero(const char* name, bool calculate);
    int BarOfSlot(int slot) const;

    // Outermost operations that load or calculate hold this; notices wait while it is held.
    struct Busy {
        explicit Busy(KLineModel& m);
        ~Busy();
        KLineModel& model;
    };
    void DrainNotices();

    std::vector<std::pair<int, uint32_t>> pending;
    int busy = 0;
};
