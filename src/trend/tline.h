// A figure the user draws on a K-line chart: its anchors (bar time and price), the context of
// the pane it lies on, the mouse protocol that places and edits it, the hit test and the XOR
// drawing primitives. Every kind shares this class; the kind decides by its type id.
#pragma once

#include <cstdint>

#include "trend/lineanchor.h"
#include "win/base.h"

class TLine {
public:
    TLine();
    virtual ~TLine();
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    // Sets the type id and makes the anchor and point arrays (the kind constructors call it);
    // false when memory fails (the arrays are then null and the counts 0).
    bool SetKind(uint16_t type, uint16_t anchorCount, uint16_t pointCount);

    virtual void DrawMarker(const LINE_POINT& p, win::HDC dc, const win::RECT& rect);
    virtual void DrawMarkerAt(LINE_POINT p, win::HDC dc, win::RECT rect);
    virtual void DrawSolid(const LINE_POINT& p, const LINE_POINT& q, win::HDC dc, bool marks);
    virtual void DrawSolidAt(LINE_POINT p, LINE_POINT q, win::HDC dc, bool marks);
    virtual void DrawDotted(const LINE_POINT& p, const LINE_POINT& q, win::HDC dc, bool marks);
    virtual void DrawDottedAt(LINE_POINT p, LINE_POINT q, win::HDC dc, bool marks);
    virtual void Draw(win::HDC dc, bool marks);
    virtual void Relayout(win::HDC dc, bool marks);
    virtual void Redraw(win::HDC dc, bool marks);
    // -1 miss, an anchor index, 256 the whole figure (texts and arrows: 0 or -1).
    virtual int HitTest(win::POINT p);
    virtual bool ResetTracking();

    bool ClampToRect(LINE_POINT& point, bool clamp) const;
    // 0 only when a text figure's dialog was cancelled (the owner deletes the figure), else 1.
    int OnPlaceMouse(int32_t x, int32_t y, win::HDC dc);
    void OnEditMouse(int32_t x, int32_t y, win::HDC dc);
    void MoveBy(int32_t x, int32_t y);
    void Finish(win::HDC dc);
    win::COLORREF GetDrawColor(bool forXor) const;

    // Sets the text (or face name), always terminated; longer texts are cut.
    void SetText(const char* text);
    void SetFontName(const char* name);

    static bool IsBoxKind(uint16_t type) { return type == 15 || type == 16 || type == 17 || (type >= 20 && type <= 23); }
    static bool IsOnLineKind(uint16_t type) { return type == 1 || type == 2 || type == 3 || type == 9 || type == 12; }

    char m_text[256] = {};
    int32_t m_textSize[2] = {};
    LINE_POINT* m_anchors = nullptr;
    LINE_POINT* m_points = nullptr;
    int32_t m_lastMouse[2] = {};
    uint16_t m_type = 0;
    uint16_t m_anchorCount = 0;
    uint16_t m_pointCount = 0;
    int16_t m_state = 0;
    int16_t m_dragMode = 0;
    uint8_t m_showMarks = 0;
    uint32_t m_current = 0;
    CLineContext m_ctx;
    int32_t m_fontHeight = 15;
    int32_t m_fontStyle = 0;
    win::COLORREF m_color = 0;
    char m_fontName[32] = {};

private:
    // The kind's share of the work, chosen by the type id: its points from the anchors, its
    // shape and its body test (lines, segments, rectangles, arrows and the one-anchor lines).
    void ComputePoints();
    void DrawShape(win::HDC dc, bool& marks);
    bool HitBody(win::POINT p) const;
    bool HitBox(win::POINT p) const;
    // Kind 2: both ends moved onto the plot rectangle; m_clipped false when one cannot be.
    void ClipSegmentToRect();
    // Kinds 5, 6 and 29: the level lines, their labels and prices.
    void DrawLevels(win::HDC dc);
    // Kinds 10 and 11: the vertical cycle lines (kind 10 with its offsets as labels).
    void DrawCycles(win::HDC dc);
    // Kinds 13 and 14: the least-squares line over the closes and its parallels through the
    // highest high and the lowest low; the points stay as they were without a fit.
    void CalcRegression();
    bool m_fitted = false;
    // Kinds 9 and 12: the rays from the first anchor, each to the plot edge it heads for.
    void CalcFan();
    // Kind 7: the half ellipse through both anchors, its vertex at the second.
    void DrawArc(win::HDC dc);
    bool HitArc(win::POINT p) const;
    // Kind 15: the text at its anchor, cut to the plot, drawn through a copy of the screen.
    void DrawText(win::HDC dc);
    bool m_fanShown = false;
    bool m_clipped = true;
    void Segment(const LINE_POINT& p, const LINE_POINT& q, win::HDC dc, int style);
    bool ConvertAnchor(unsigned i, bool snap);
};
