// What the chart views ask of the main window (TMFrame installs itself at start-up; tests
// install a fake), the cursor confinement helpers and the foreign-futures unit settings that
// the chart-view base reads for a contract.
#pragma once

#include <cstdint>
#include <string>

#include "views/pagemanager.h"
#include "win/winapi.h"

class EToolTip;
namespace vcl {
class TWinControl;
}

class ChartMainWindow {
public:
    virtual ~ChartMainWindow() = default;
    virtual win::HWND MainHandle() = 0;
    // The tool tip shared by every chart, made on first use with the main window as parent;
    // null without a main window.
    virtual EToolTip* SharedToolTip() = 0;
    // The trade window frame is shown.
    virtual bool TradeFrameVisible() = 0;

    // ---- the drawing-tools box the main window owns ----
    // The box has been made (it may be hidden).
    virtual bool LineToolBoxExists() { return false; }
    virtual bool LineToolBoxShown() { return false; }
    // The main window's drawing-tools button pressed (shows or hides the box).
    virtual void ToggleLineToolBox() {}
    // The tool chosen in the box (-1 none) and its reset by the chart.
    virtual int LineToolId() { return -1; }
    virtual void SetLineToolId(int id) { (void)id; }
    // Puts the box's button of the current tool up (the tool id is left as it is).
    virtual void ReleaseLineToolButton() {}
    // The period buttons and items of the main window show this period (a K-line tag 1 ... 14).
    virtual void ShowChartPeriod(int tag) { (void)tag; }
    // The main window's main-pane scale items show this scale (1 percentage, 2 logarithmic,
    // any other the values).
    virtual void ShowChartScale(int tag) { (void)tag; }

    // ---- the order entry ----
    // A price taken from a chart's side panel into the order entry (TMFrame::SetOrderContractFromChart).
    virtual bool SetOrderContractFromChart(const STKPTR& contract, double price) {
        (void)contract, (void)price;
        return false;
    }
    // The express order of a double click on a side-panel price (TMFrame::ExpressOrderFromChart).
    virtual void ExpressOrderFromChart() {}
};
void SetChartMainWindow(ChartMainWindow* main);
ChartMainWindow* GetChartMainWindow();
// The main window's handle, null when none is installed.
win::HWND ChartMainHandle();

// The two shell bytes that a view sets around its own modal dialogs.
using ModalDialogFlags = ModalDialogScope;

// Confines the mouse cursor to a rectangle of the control's client area (screen converted).
void ClipCursorToClient(vcl::TWinControl* control, int x1, int y1, int x2, int y2);
// The same for a rectangle; null releases the confinement.
void ClipCursorToRect(vcl::TWinControl* control, const win::RECT* rect);
// Edges included.
inline bool PointInRect(int x, int y, int left, int top, int right, int bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

// The alternative price unit of a foreign-futures contract.
struct ForeignUnit {
    double factor = 1.0;      // price in the alternative unit = price x factor
    int32_t decimals = 0;     // 0 to 10
    char nativeName[32] = {};
    char altName[32] = {};
    bool present = false;     // a usable entry: the alternative unit is offered
};
// Parses a forfur.ini value "factor,native name,alternative name,decimals,forex key" (each
// field cut at 31 bytes on a character boundary) and the forex rate text; a missing, zero or
// non-finite factor or a rate of 0 leave no alternative unit (factor 1). A missing rate
// counts as 1.
ForeignUnit ParseForeignUnit(const std::string& value, const std::string* rateText);
// The forex key of a forfur.ini value (its fifth field), empty when it has none.
std::string ForeignUnitForexKey(const std::string& value);
