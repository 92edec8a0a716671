// The formula engine's start-up for the charts: its bar limit is the bar limit of the series
// buffers, so that the engine's bar buffer holds every bar the bar slot can deliver.
#pragma once

#include "win/base.h"

// _QFCalc_Init(MaxDataRecords(), "..\cfg\", the user folder, Setting.ini [Parameter]
// EnableSysIndexEdit != 0, 2); called once at start-up before any chart. Returns the engine's
// answer (callers need not use it).
// Also installs the engine's dialogs.
int InitChartFormulaEngine();

// The window the formula dialogs' change notices are sent to (UM_FORMULA_EDITED, wParam the
// address of the 16-byte formula name); null stops them.
void SetFormulaNoticeWindow(win::HWND mainWindow);
