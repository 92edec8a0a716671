// 区间统计: the statistics of a range of a K-line chart's bars (open, high, low, close, volume,
// amount or change of open interest, weighted average, change, amplitude, turnover) and the
// modal dialog that shows them with two spinners moving the range's ends bar by bar. The
// dialog reaches its chart only through the chart's window (UM_ZONE_RANGE with the two times
// by value) and the getters of the chart's current bars, read again at each use: the chart
// may rebuild its arrays while the dialog runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "marketdata/market.h"
#include "public/packedtime.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// What the statistics of a range come to (texts as the dialog shows them; empty when none).
struct ZoneStatResult {
    bool found = false;
    int first = -1, last = -1;
    PACKED_DATETIME markStart{}, markEnd{};
    std::string countText;  // "共%u个"
    // 期初价, 最高价, 最低价, 期末价, 成交量, 成交额 or 仓差, 加权均价, 区间涨幅, 区间振幅, 区间换手
    std::string values[10];
    bool interestChange = false;  // value 5 is 仓差
    bool turnoverSet = false;     // value 9 was computed
};

// The range from start to end (market time) among the bars: the first bar at or after the
// start and the last at or before the end, stepping by days (kind 7 and above) or minutes.
// An invalid time finds nothing; day steps stop after 3660, minute steps after count.
ZoneStatResult ComputeZoneStats(const STKPTR& contract, uint8_t kind, const KLINE_REC* bars, int count,
                                PACKED_DATETIME start, PACKED_DATETIME end);

class TZoneStatDlg : public vcl::TForm {
public:
    struct Series {
        std::function<const KLINE_REC*()> bars;
        std::function<int()> count;
    };
    // start and end in the reference time zone; chart receives UM_ZONE_RANGE.
    TZoneStatDlg(vcl::TComponent* owner, win::HWND chart, const STKPTR& contract, uint8_t kind, Series series,
                 PACKED_DATETIME start, PACKED_DATETIME end);
    const char* ClassName() const override { return "TZoneStatDlg"; }

    void Recompute();
    // Direction true = up. The spinners' own positions never change.
    void StepStart(bool up);
    void StepEnd(bool up);

    vcl::TEdit *XPEdit1 = nullptr, *XPEdit2 = nullptr;
    vcl::TUpDown *XPUpDown1 = nullptr, *XPUpDown2 = nullptr;
    vcl::TEdit* XPPriceEdit[10] = {};
    vcl::TLabel* Labels[12] = {};
    vcl::TLabel *Label13 = nullptr, *Label14 = nullptr;
    vcl::TButton* XPButton1 = nullptr;

    ZoneStatResult result;
    PACKED_DATETIME m_startTime{}, m_endTime{};

private:
    win::HWND chart_;
    STKPTR contract_;
    uint8_t kind_;
    Series series_;
};
