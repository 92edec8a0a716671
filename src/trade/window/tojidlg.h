// 交易及账户报告: the trade statistics dialog of the trade window. It runs a period's statements
// (from the account's cache or asked of the broker), builds the report page with its equity
// chart and shows it in its browser; a hidden test mode imports one statement file.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "orderpanels/forms/layers.h"
#include "trade/statistics/statrecords.h"
#include "trade/statistics/statrun.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"
#include "vcl/webbrowser.h"

namespace zqctl {
class TXPButton;
class TXPRadioButton;
}

constexpr unsigned kUmStatementsDone = 0x0400 + 2500;

class TTongJiDlg : public TPopupDlg {
public:
    TTongJiDlg(vcl::TComponent* owner, win::HWND mainWindow);
    ~TTongJiDlg() override;
    const char* ClassName() const override { return "TTongJiDlg"; }

    // A statement reply of the trader library (its file, or a text that the day has none).
    void OnStatement(const char* buffer);
    void XPButton1Click(vcl::TObject* sender);
    void XPButton_ExportClick(vcl::TObject* sender);
    void XPButton_ImportClick(vcl::TObject* sender);
    // UM_STATEMENTS_DONE: the report of the run.
    void BuildReport();
    // The chart of the report into .\images\Report_05.bmp (a white 400 x 220 picture when
    // .\images\Sample.bmp cannot be read).
    void DrawEquityChart();

    vcl::TPanel* Panel1 = nullptr;
    vcl::TLabel *Label1 = nullptr, *Label3 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton2 = nullptr, *XPRadioButton3 = nullptr, *XPRadioButton4 = nullptr;
    vcl::TDateTimePicker *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    zqctl::TXPButton *XPButton1 = nullptr, *XPButton_Export = nullptr, *XPButton_Import = nullptr;
    vcl::TCppWebBrowser* CppWebBrowser1 = nullptr;

    int PeriodMode = 2;
    StatisticsTables tables;
    // What the run asks of the outside; the trader library's and the calendar's by default.
    std::function<int(const char* date)> query;
    std::function<bool(int yyyymmdd)> isTradingDay;
    std::function<int()> lastDate;  // the current trading day, yyyymmdd (0: none)
    std::function<std::time_t()> now;
    // The account folder of the cache ("<user folder><investor>") and the trade system kind.
    std::string accountFolder;
    int systemKind = 0;
    bool Busy() const { return run_.Busy(); }
    int Requests() const { return run_.Requests(); }

protected:
    void WndProc(vcl::TMessage& message) override;

private:
    void RestoreButton();
    StatementRunHost MakeHost();
    std::string scratch_;
    StatementRun run_;
};
