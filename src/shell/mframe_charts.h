// The main window's side of the chart views: what the charts ask of it (its handle, the shared
// tool tip, the trade frame's visibility) and the chart-wide steps of its handlers.
#pragma once

class TMFrame;
class TMultiViewMain;

// Installs the main window as the charts' main window (its constructor); Remove before it goes.
void InstallChartMainWindow(TMFrame* frame);
void RemoveChartMainWindow(TMFrame* frame);
// Registers the chart views with the view factory (beside the board's, when the page is made).
void RegisterShellChartViews();
// The K-line zoom changed (display settings change 3): clrfont.ini [Parameter] ZoomLevel
// (default 16) to every K-line pane of the page.
void ApplyKLineZoom(TMultiViewMain* page);
// Display properties changed (WM_USER+1606): every K-line pane of the page re-reads its own.
void ResetKLineViewAttrs(TMultiViewMain* page);
