// The K-line chart's zone statistics: the dialog over the visible range to the last bar (the
// chart menu) or over the slots of a selected zone (the zone menu), one at a time.
#include <algorithm>

#include "charts/view/techfm.h"
#include "marketdata/barbuild.h"
#include "public/refermgr.h"
#include "trend/zonestat.h"
#include "views/mvmain.h"

// The open zone statistics dialog of any chart, null when none.
TZoneStatDlg* CurrentZoneDlg = nullptr;

void TTechForm::NZoneStatClick(vcl::TObject*) {
    if (CurrentZoneDlg || AxisCount <= 0 || !TimeAxis) return;
    OpenZoneDialog(GetFirstVisibleBar(), AxisCount - 1);
}

void TTechForm::OpenZoneDialog(int firstSlot, int lastSlot) {
    if (CurrentZoneDlg || AxisCount <= 0 || !TimeAxis) return;
    firstSlot = std::clamp(firstSlot, 0, AxisCount - 1);
    lastSlot = std::clamp(lastSlot, 0, AxisCount - 1);
    const PACKED_DATETIME start = g_ReferMgr.MarketToReferTime(contract.marketIndex, PACKED_DATETIME::FromValue(TimeAxis[firstSlot]));
    const PACKED_DATETIME end = g_ReferMgr.MarketToReferTime(contract.marketIndex, PACKED_DATETIME::FromValue(TimeAxis[lastSlot]));
    uint8_t kind = 7;
    uint32_t n = 1;
    MapChartPeriod(periodTag, customN, kind, n);
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    auto alive = [self, owner]() { return !owner || owner->HasPane(self); };
    TZoneStatDlg::Series series{[this, alive]() -> const KLINE_REC* { return alive() ? Bars : nullptr; },
                                [this, alive]() { return alive() ? BarCount : 0; }};
    {
        TZoneStatDlg dialog(nullptr, HandleAllocated() ? Handle() : nullptr, contract, kind, std::move(series), start, end);
        CurrentZoneDlg = &dialog;
        ZoneDialogOpen = true;
        {
            ModalDialogFlags scope;
            dialog.ShowModal();
        }
        CurrentZoneDlg = nullptr;
    }
    if (!alive()) return;
    ZoneDialogOpen = false;
    ZoneStart = ZoneEnd = nullptr;
    Recalculate();
    PaintChart(true);
    UpdateInfoWindow();
}
