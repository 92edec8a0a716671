// The tick-mode data of one trend view (the lightning chart): the day's ticks of one contract,
// the window of ticks that fits the plot at the chosen zoom (following the newest ticks or
// panned back), and the geometry of the price and volume panes. One tick is one step on the x
// axis; there is no time axis.
#pragma once

#include <cstdint>

#include "trend/tickdata.h"

class _Tick {
public:
    _Tick();
    ~_Tick();
    _Tick(const _Tick&) = delete;
    _Tick& operator=(const _Tick&) = delete;

    // Pixels per tick of a TickZoomLevel: 0 gives 0.25, 1 gives 0.5, n gives n - 1; levels
    // below 0 read as 0.
    static float ZoomOfLevel(int level);

    // The day's ticks; false (with the error box) when memory fails.
    bool LoadTicks(const TICK_REC* records, int n, const VIEW_ATTR_15* viewAttr);
    void SetRectAndInsets(const IntRect& rect, int32_t left, int32_t right, int32_t labelHeight, int32_t bottom);
    // The whole layout; false without a name record for the contract or when memory fails.
    bool Layout(const VIEW_ATTR_15* viewAttr);

    // ---- mapping ----------------------------------------------------------------------------
    int32_t PriceToY(double v, int32_t D) const;
    int32_t OpenInterestToY(uint32_t v) const;
    // At the cursor: the cursor tick's price (0.0 outside the ticks); else the price in display
    // units at y (-1.0 outside the rows).
    float YToPrice(int32_t y, bool atCursor) const;
    int32_t YToVolume(int32_t y) const;

    // ---- cursor -----------------------------------------------------------------------------
    TICK_REC* HitTick(int32_t x);
    TICK_REC* StepCursorRight(int32_t& x, int32_t& y);
    TICK_REC* StepCursorLeft(int32_t& x, int32_t& y);
    int32_t GetAvgAtX(int32_t x) const;

    // ---- rectangles -------------------------------------------------------------------------
    IntRect GetPlotRect() const;
    IntRect GetVolumePlotRect() const;
    IntRect GetTimeAxisRect() const;
    IntRect GetPlotBounds() const;
    void GetVolumeLabelBand(int32_t& top, int32_t& bottom) const;

    // ---- accessors --------------------------------------------------------------------------
    const GridRow* GetPriceRows() const { return m_priceRows; }
    int GetPriceRowCount() const { return m_priceRowCount; }
    const GridRow* GetVolumeRows() const { return m_volumeRows; }
    int GetVolumeRowCount() const { return m_volumeRowCount; }
    const PlotPoint* GetPoints() const { return m_points; }
    const PlotPoint* GetAvgPoints() const { return m_avgPoints; }
    const PlotPoint* GetVolumePoints() const { return m_volumePoints; }
    const PlotPoint* GetOpenInterestPoints() const { return m_oiPoints; }
    int GetVisibleCount() const { return m_visibleCount; }
    TICK_REC* GetTicks() const { return m_ticks; }
    int GetTickCount() const { return m_tickCount; }

    // ---- fields -----------------------------------------------------------------------------
    float m_zoom = 4.0f;
    uint32_t m_decimals = 0, m_priceScale = 0;
    int32_t m_first = -1;
    int32_t m_end = 0;
    float m_splitShare = 0.7f;
    int32_t m_volumeTop = -1;
    int32_t m_cursorIndex = 0, m_cursorX = 0, m_cursorY = 0;
    int32_t m_panAnchorX = 0;
    uint8_t m_splitDragging = 0;
    uint8_t m_panning = 0;
    LabelAnchor m_labelAnchors[3] = {};
    int32_t m_priceTopLine[4] = {};
    int32_t m_refLine[4] = {};
    uint8_t m_followEnd = 1;
    int32_t m_visibleCapacity = 0;
    int32_t m_leftInset = 0, m_rightInset = 0, m_labelHeight = 0, m_bottomInset = 0;
    int32_t m_avgInRange = 0;
    TICK_REC* m_ticks = nullptr;
    int32_t m_tickCount = 0;
    PlotPoint* m_points = nullptr;
    PlotPoint* m_avgPoints = nullptr;
    PlotPoint* m_volumePoints = nullptr;
    GridRow m_priceRows[61] = {};
    GridRow m_volumeRows[61] = {};
    PlotPoint* m_oiPoints = nullptr;
    int32_t m_axisCount = 0;
    IntRect m_priceRect = {}, m_volumeRect = {}, m_chartRect = {};
    int32_t m_topPrice = 0, m_bottomPrice = 0;
    double m_maxVolume = 0;
    uint32_t m_maxOpenInterest = 0, m_minOpenInterest = 0;
    int32_t m_priceRowCount = 0, m_visibleCount = 0, m_volumeRowCount = 0;
    STKPTR m_contract;

private:
    void ClearGeometry();
    void SplitPanes();
    void SetAnchors(bool priceShown, bool volumeShown);
    void FillMissingOpenInterest();
    void GetVisibleRange();
    void GetOpenInterestRange();
    void GetMaxTickVolume();
    bool LayoutPricePane(const VIEW_ATTR_15* viewAttr);
    void LayoutVolumePane(const VIEW_ATTR_15* viewAttr);
    int32_t PointX(int j) const;
    int FindPointAtX(const PlotPoint* points, int32_t x) const;
};
