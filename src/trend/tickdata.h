// One trading day of a contract's intraday minute series with up to seven overlaid contracts:
// the per-minute data, the merged minute axis that aligns them, and the range queries the
// trend chart's scales are built from.
#pragma once

#include <cstdint>

#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "public/packedtime.h"
#include "views/viewattr.h"

class TRendForm;

using TREND_REC = TrendRecord;
using TICK_REC = TickRecord;

constexpr int kTrendMaxMinutes = 1441;
constexpr int kTrendMinuteBytes = kTrendMaxMinutes * static_cast<int>(sizeof(TREND_REC));  // 80,696
constexpr int kTrendMaxOverlays = 7;
constexpr int kTrendPointCount = 1450;

constexpr unsigned UM_OVERLAY_AXIS_TOO_LONG = 0x0400 + 1532;  // WM_USER+1532

// One position of the merged minute axis; hours 24..47 belong to the next calendar day.
struct AxisMinute {
    uint32_t minute;
    int32_t hour;
};

// One point of a drawn series.
struct PlotPoint {
    int32_t x;
    int32_t y;
    float value;
    int32_t hour;
    int32_t minute;
    int32_t rawPrice;
    double volume;
    uint32_t openInterest;
    double amount;
};

// One horizontal grid row: price rows carry a price in display units and its change against
// the reference; volume rows a volume, a share (100 at the top) and an open interest.
struct GridRow {
    int32_t x1, y1, x2, y2;
    float value;
    float percent;
    int32_t value2;
    uint8_t kind;  // price rows: 1 above the middle, 2 the middle, 3 below
    uint8_t show;
};

// One vertical time line; hhmm is the decimal hour times 100.
struct TimeLine {
    int32_t x1, y1, x2, y2;
    int32_t hhmm;
    uint8_t draw;
};

struct TimeLabel {
    int32_t x, y;
    char text[7];
    uint8_t show;
    int32_t minute;
};

struct LabelAnchor {
    int32_t x;
    int32_t y;
};
struct IntRect {
    int32_t left, top, right, bottom;
};

// The value at y over a table of grid rows: for the first pair of rows around y, value(i+1) +
// (y(i+1) - y) x trunc(value(i) - value(i+1)) / (y(i+1) - y(i)); coinciding rows give row
// i + 1's value. False when no pair holds y.
bool TrendRowValueAtY(const GridRow* rows, int count, int32_t y, double& out);

// The divisor that turns an integer price into display units (the last shown decimal place
// counts 1): 10 ^ (digits of the price scale - decimals - 1), at least 1; also 1 for a
// contract without a name record (callers divide by it).
int32_t GetPriceDisplayDivisor(const VIEW_ATTR_15* viewAttr);
int32_t GetPriceDisplayDivisorOf(const IDS* ids);

class _TickData {
public:
    _TickData();
    ~_TickData();
    _TickData(const _TickData&) = delete;
    _TickData& operator=(const _TickData&) = delete;

    // ---- data -------------------------------------------------------------------------------
    // The live day's minutes from the series buffer (running totals); the view's contract
    // becomes the day's contract when records are given. False only when memory fails.
    bool LoadMinutes(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr);
    // The minutes of overlay slot 0..6 (slots are loaded in ascending order).
    bool LoadOverlayMinutes(const TREND_REC* records, int n, const STKPTR& contract, int slot);
    // A history day's records, already per minute.
    bool LoadHistoryDay(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr);

    void SetMinuteCount(int n);
    void SetOverlayMinuteCount(int slot, int n);
    int GetMinuteCount() const { return m_minuteCount; }
    int GetOverlayMinuteCount(int slot) const;
    TREND_REC* GetMinutes() const { return m_minutes; }
    TREND_REC* GetOverlayMinutes(int slot) const;

    // ---- axis and sessions ------------------------------------------------------------------
    uint16_t IndexToMinute(const STKPTR& contract, int n) const;
    uint16_t GetSessionMinutes(const STKPTR& contract) const;
    bool BuildMinuteAxis(const STKPTR& contract);
    static int FindAxisIndex(const AxisMinute* axis, int count, uint32_t minute, int32_t hour);
    static int FindAxisInsertPos(const AxisMinute* axis, int count, uint32_t minute, int32_t hour);

    // ---- range queries (0 without minutes) --------------------------------------------------
    int32_t GetHighPrice(int32_t reference) const;
    int32_t GetLowPrice(int32_t reference) const;
    double GetMaxMinuteVolume() const;
    uint32_t GetMaxOpenInterest() const;
    uint32_t GetMinOpenInterest() const;
    void FillMissingOpenInterest();
    int FindFastOverlapSlot(const VIEW_ATTR_15* viewAttr) const;

    // ---- geometry ---------------------------------------------------------------------------
    void SetInsets(int32_t left, int32_t right, int32_t labelHeight, int32_t timeLabelWidth, int32_t bottom);
    void SetChartRect(const IntRect& rect) { m_chartRect = rect; }
    // The whole layout of the day's rectangle: the split into price and volume panes (insets
    // given up where a pane is too small), then both panes. halfRowCount 0 = rows by height.
    bool Layout(const VIEW_ATTR_15* viewAttr, float splitShare, int halfRowCount);
    // Forgets the computed tables (rows, lines, labels) and the label anchors.
    void ClearGeometry();
    // The price pane: rows, time lines and labels, and the price, overlay, average and second
    // line points. False without a name record or when memory or the overlay axis fails.
    bool LayoutPricePane(const VIEW_ATTR_15* viewAttr, int halfRowCount);
    const GridRow* GetPriceRows() const { return m_priceRows; }
    int GetPriceRowCount() const { return m_priceRowCount; }
    const TimeLine* GetTimeLines() const { return m_timeLines; }
    int GetTimeLineCount() const { return m_timeLineCount; }
    const TimeLabel* GetTimeLabels() const { return m_timeLabels; }
    int GetTimeLabelCount() const { return m_timeLabelCount; }
    const PlotPoint* GetPoints() const { return m_points; }
    const PlotPoint* GetOverlayPoints(int slot) const {
        return slot >= 0 && slot < m_overlayCount && slot < kTrendMaxOverlays ? m_overlayPoints[slot] : nullptr;
    }
    const PlotPoint* GetAvgPoints() const { return m_avgPoints; }
    const PlotPoint* GetRefLinePoints() const { return m_refLinePoints; }
    // The volume rows, their labels and the volume and open-interest points (x from the price
    // points) of the volume pane.
    void LayoutVolumePane(const VIEW_ATTR_15* viewAttr);
    // The band of the volume labels; -1, -1 without a volume pane.
    void GetVolumeLabelBand(int32_t& top, int32_t& bottom) const;
    IntRect GetVolumeRect() const;
    const GridRow* GetVolumeRows() const { return m_volumeRows; }
    int GetVolumeRowCount() const { return m_volumeRowCount; }
    const PlotPoint* GetVolumePoints() const { return m_volumePoints; }
    const PlotPoint* GetOpenInterestPoints() const { return m_oiPoints; }
    const LabelAnchor* GetLabelAnchors() const { return m_labelAnchors; }

    // ---- mapping over the grid rows ----------------------------------------------------------
    // y of a price in display units: 1 pixel inside the top row, 2 inside the bottom row.
    int32_t PriceToY(double v) const;
    int32_t OpenInterestToY(uint32_t v) const;
    // The price in display units at y; -1.0 outside the rows.
    float YToPrice(int32_t y) const;
    // The volume at y; -1 outside the rows.
    int32_t YToVolume(int32_t y) const;

    // Forgets the overlays (the buffers stay).
    void ClearOverlays();

    // ---- fields -----------------------------------------------------------------------------
    uint32_t m_decimals = 0;
    uint32_t m_priceScale = 0;
    int32_t m_priceTopLine[4] = {};
    int32_t m_priceBottomLine[4] = {};
    float m_splitShare = 0.7f;
    int32_t m_topPrice = 0;
    int32_t m_bottomPrice = 0;
    double m_maxVolume = 0;
    uint32_t m_maxOpenInterest = 0;
    uint32_t m_minOpenInterest = 0;
    int32_t m_refPrice = 0;
    int32_t m_volumeTop = 0;
    int32_t m_dayPosition = 0;
    char m_dateLabel[10] = {};
    IntRect m_priceRect = {};
    IntRect m_volumeRect = {};
    uint8_t m_isHistory = 0;
    int32_t m_priceStep = 0;
    uint32_t m_dayMaxOpenInterest = 0;
    uint32_t m_dayMinOpenInterest = 0;
    CDateTime m_date = {};
    uint8_t m_hasOverlays = 0;
    int32_t m_overlayCount = 0;
    int32_t m_histRefPrice = 0;
    STKPTR m_contract;
    STKPTR m_overlayContracts[kTrendMaxOverlays];
    TRendForm* m_view = nullptr;
    int32_t m_axisShift = 0;
    TREND_REC* m_minutes = nullptr;
    int32_t m_minuteCount = 0;
    TREND_REC* m_overlayMinutes[kTrendMaxOverlays] = {};
    int32_t m_overlayMinuteCounts[kTrendMaxOverlays] = {};
    AxisMinute* m_axis = nullptr;
    int32_t m_axisCount = 0;
    int32_t m_timeLabelCount = 0;
    PlotPoint* m_points = nullptr;
    PlotPoint* m_overlayPoints[kTrendMaxOverlays] = {};
    PlotPoint* m_volumePoints = nullptr;
    PlotPoint* m_avgPoints = nullptr;
    PlotPoint* m_refLinePoints = nullptr;
    GridRow m_priceRows[61] = {};
    GridRow m_volumeRows[61] = {};
    TimeLine m_timeLines[97] = {};
    PlotPoint* m_oiPoints = nullptr;
    int32_t m_leftInset = 0, m_rightInset = 0, m_labelHeight = 0, m_bottomInset = 0;
    int32_t m_priceRowCount = 0, m_timeLineCount = 0, m_volumeRowCount = 0;
    IntRect m_chartRect = {};
    TimeLabel m_timeLabels[50] = {};
    int32_t m_timeLabelWidth = 0;
    LabelAnchor m_labelAnchors[3] = {};

private:
    const CATEGORYINFO* SessionsOf(const STKPTR& contract) const;
    int32_t ExtremePrice(int32_t reference, bool high) const;
    bool AddTimeLine(int position, int hour, int minute, int plotWidth, int x0);
    void LayoutLines(const VIEW_ATTR_15* viewAttr, int32_t D, int32_t R, int32_t top, int32_t bottom, bool lx);
    int32_t ClampX(int32_t x) const;
    int m_axisCapacity = 0;
};
