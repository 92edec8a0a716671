// The K-line chart's time-cycle table (螺历) over the main pane and its reference lines dialog.
#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "public/packedtime.h"
#include "trend/sidetools.h"
#include "views/mvmain.h"

// Draws the time-cycle table for the date of the cursor's bar, or of the last bar when there is no
// cursor, and runs the modal dialog for the first pane's reference lines, which recalculates,
// repaints and saves only after OK.
void TTechForm::DrawCycleTable(win::HDC dc) {
    if (!dc || !CycleTableOn || BarCount <= 0 || !TimeAxis || AxisCount <= 0 || PaneCount < 1) return;
    int slot = CursorBar >= 0 ? CursorBar : BarCount - 1;
    if (slot >= AxisCount) slot = AxisCount - 1;
    if (slot < 0) return;
    const PACKED_DATETIME t = PACKED_DATETIME::FromValue(TimeAxis[slot]);
    // Year 2015, month 5, day 8 becomes 20150508.
    const uint32_t date = t.year * 10000u + t.month * 100u + t.day;
    DrawTimeCycleTable(dc, PaneRects[0].left + LeftAxisColumn(), PaneRects[0].top + 17, date);
}

void TTechForm::R3Click(vcl::TObject*) {
    if (!Panes[0]) return;
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    int result = vcl::mrCancel;
    {
        TIndexRefLineDlg dialog(Panes[0], nullptr);
        CZqIndex2* indicator = Panes[0];
        dialog.indicatorAlive = [this, self, owner, indicator]() {
            // HasPane is asked first, so Panes is not read through a pane that has gone.
            return (!owner || owner->HasPane(self)) && Panes[0] == indicator;
        };
        ModalDialogFlags scope;
        result = dialog.ShowModal();
    }
    if (result != vcl::mrOk || (owner && !owner->HasPane(self))) return;
    Recalculate();
    PaintChart(true);
    SaveRefLines();
}
