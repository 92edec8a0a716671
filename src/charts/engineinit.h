// The formula engine's start-up for the charts: its bar limit is the bar limit of the series
// buffers, so that the engine's bar buffer holds every bar the bar slot can deliver.
#pragma once

// _QFCalc_Init(MaxDataRecords(), "..\cfg\", the user folder, Setting.ini [Parameter]
// EnableSysIndexEdit != 0, 2); called once at start-up before any chart. Returns the engine's
// answer (callers need not use it).
int InitChartFormulaEngine();
