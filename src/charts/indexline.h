// One output line of an indicator: a view of the engine's output line record (names, style,
// colour, value arrays) with a user colour override. The record belongs to the indicator's
// output object and is only borrowed; the per-bar drawing comes with the chart painting.
#pragma once

#include <climits>
#include <cstdint>

#include "formula/records.h"
#include "win/winapi.h"

class EDibBitmap;
struct KLINE_REC;
struct IDS;

class CZqIndexLine {
public:
    CZqIndexLine() = default;
    ~CZqIndexLine();
    CZqIndexLine(const CZqIndexLine&) = delete;
    CZqIndexLine& operator=(const CZqIndexLine&) = delete;

    void ReleaseRecord() { record = nullptr; }
    void SetRecord(QFCALC_OUTLINE* r) { record = r; }
    QFCALC_OUTLINE* GetRecord() const { return record; }

    int GetStyle() const { return record ? qfo_style(record) : 1; }
    void SetStyle(int code);
    bool IsVisible() const { return GetStyle() != 1; }
    int GetWidth() const { return record ? qfo_width(record) : 0; }
    const char* GetName() const { return record ? qfo_name(record) : nullptr; }
    int GetNameLength() const;
    int GetFontSize() const { return qfo_font_size(record); }
    int GetDecimals() const;
    bool HasRecordColor() const { return record && qfo_color(record) != -1; }
    bool HasColor() const { return colorOverride != -1 || HasRecordColor(); }
    int32_t GetColor() const;
    void SetColor(int32_t colour) { colorOverride = colour; }
    int32_t GetColorOverride() const { return colorOverride; }
    int GetValueCount() const { return qfo_count(record); }

    // Value i of array j; the shared empty value without a record, outside the arrays or for
    // an array the record does not hold.
    const _qfvariant* GetValue(int j, int i) const;
    // Nothing without a record or outside the arrays; otherwise the slot releases what it held
    // and takes a copy (a text shares its block).
    void SetValue(int j, int i, const _qfvariant& value);

    // The one empty value every line hands out for a missing value.
    static const _qfvariant* EmptyValue();

    // ---- per-bar drawing (charts/draw/linedraw.cpp) ----
    // Draws the line at chart bar `bar` for the per-bar styles (arrows, bitmaps, icons,
    // numbers, texts, segment pairs, rays, bands, coloured segments, polylines, boxes, rules);
    // every other style returns at once. prevBar and prevValueIndex are -1 when not given.
    void Draw(EDibBitmap& dib, double gap, double barWidth, int bar, int prevBar, int firstBar, int barCount,
              int valueIndex, int prevValueIndex, double scale, double minValue, double maxValue,
              const win::RECT& paneRect, bool inverted, const KLINE_REC* bars, const IDS* contract);
    // Background of the pane for styles 13 (picture), 15 (gradient) and 28 (bar colours).
    void DrawBackground(win::HDC dc, const win::RECT& paneRect, int firstBar, int barCount, const uint32_t* times,
                        int timeCount, const KLINE_REC* bars, int barTotal, uint32_t valueCount, double barWidth,
                        double gap);
    // ---- end of per-bar drawing ----

    CZqIndexLine* next = nullptr;
    int32_t lastX = INT_MAX;
    int32_t lastY = INT_MAX;

private:
    int32_t colorOverride = -1;
    QFCALC_OUTLINE* record = nullptr;
};
