// The trend-mode data of one trend view: the shown trading days side by side with one common
// price, volume and open-interest scale, and the cursor that moves across them.
#pragma once

#include <cstdint>
#include <vector>

#include "trend/tickdata.h"

// Owner of the day objects, which is why copying is disabled: two copies would delete the same
// days. Callers load the days, set the chart rectangle and call Layout before they ask for prices,
// points or cursor steps.
class CMultiTrend {
public:
    CMultiTrend();
    ~CMultiTrend();
    CMultiTrend(const CMultiTrend&) = delete;
    CMultiTrend& operator=(const CMultiTrend&) = delete;

    void SetView(TRendForm* view);
    void SetTodayData(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr);
    bool SetOverlayData(const TREND_REC* records, int n, const STKPTR& contract, int slot);
    void ClearOverlays();
    bool AddHistoryDay(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr);
    void Clear();
    void RemoveOldestDay();
    void KeepLastDay();

    void SetChartRect(const IntRect& rect) { m_chartRect = rect; }
    bool Layout(const VIEW_ATTR_15* viewAttr, int leftInset, int rightInset, int labelHeight, int timeLabelWidth,
                int bottomInset);
    int32_t ComputeRefPrice(const VIEW_ATTR_15* viewAttr);

    int32_t GetTopPrice() const { return m_topPrice; }
    int32_t GetBottomPrice() const { return m_bottomPrice; }
    // Reads the first day's value, not m_splitShare, and gives 0.7 without days. A share set
    // through SetSplitShare is passed to the days by the next Layout.
    float GetSplitShare() const { return m_days.empty() ? 0.7f : m_days.front()->m_splitShare; }
    void SetSplitShare(float share) { m_splitShare = share; }
    int32_t GetVolumeTop() const { return m_days.empty() ? 0 : m_days.front()->m_volumeTop; }
    void SetSplitDragging(bool on) { m_splitDragging = on ? 1 : 0; }
    bool IsSplitDragging() const { return m_splitDragging != 0; }
    IntRect GetPlotRect() const;
    // The first day can answer for all of them because Layout gives each day the same price and
    // volume scale. Without days the result is -1.
    float YToPrice(int32_t y) const { return m_days.empty() ? -1.0f : m_days.front()->YToPrice(y); }
    int32_t YToVolume(int32_t y) const { return m_days.empty() ? -1 : m_days.front()->YToVolume(y); }

    void HitTest(int32_t x);
    const PlotPoint* FindPointAtX(int32_t x, bool& history) const;
    const PlotPoint* FindOverlayPointAtX(int32_t x, int slot, bool& history) const;
    float GetAvgAtX(int32_t x) const;
    const PlotPoint* StepCursorRight(int32_t& x);
    const PlotPoint* StepCursorLeft(int32_t& x);

    int32_t m_labelHeight = 0, m_leftInset = 0, m_rightInset = 0, m_bottomInset = 0, m_timeLabelWidth = 0;
    IntRect m_chartRect = {};
    // Not owned; only passed on to the days.
    TRendForm* m_view = nullptr;
    // Index into m_days, index into that day's points, and the x last taken. The step methods
    // check them against the current days before use.
    int32_t m_cursorDay = 0, m_cursorMinute = 0, m_cursorX = 0;
    // Owned, oldest day first; a live day can only be the last.
    std::vector<_TickData*> m_days;
    // Parallel to m_days after a Layout, and cleared at the start of each one.
    std::vector<IntRect> m_dayRects;
    float m_splitShare = 0.7f;
    uint8_t m_splitDragging = 0;
    // Raw extremes while Layout gathers them, then the symmetric range left by ComputeRefPrice and
    // rounded to display units.
    int32_t m_bottomPrice = 0, m_topPrice = 0;
    double m_maxVolume = 0;
    uint32_t m_maxOpenInterest = 0, m_minOpenInterest = 0;
    int32_t m_refPrice = 0;

private:
    _TickData* CurrentDay(const VIEW_ATTR_15* viewAttr);
    int DayAtX(int32_t x) const;
    static int PointIndexAtX(const PlotPoint* points, int count, int32_t x);
};
