// The display settings "参数设置" (TQuoteOptionDlg): tool-bar layout and skin, the quote boards'
// wheel and selected row, the chart switches, zoom levels, default indicators and period, the
// quote-detail items per detail kind, the three status-bar contracts and the update check.
// QuoteOptionModel holds the values and does the reading, the checks and the writing; the form
// shows them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "vcl/checklst.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// One status-bar contract row: the short name (at most 4 bytes), the contract (null: the row
// holds none and is not written) and the volume kind (0 成交量, 1 持仓量, 2 成交金额).
struct QuoteOptionStatusRow {
    std::string name;
    IDS* ids = nullptr;
    int volumeKind = 0;
};

// What the model reaches outside the configuration: the main window's repaints and messages.
struct QuoteOptionHooks {
    std::function<void()> refreshChartInfoPanels;
    std::function<void()> refreshQuoteBoards;
    // UM_COLORS_CHANGED (WM_USER+1104) posted to the main window with this lParam.
    std::function<void(int code)> postColorsChanged;
};

class QuoteOptionModel {
public:
    // The detail item catalogue, in list order, and an item's label for a detail kind.
    static const std::vector<int>& DetailCatalogue();
    static const char* DetailLabel(int id, int kind);
    // The period tags of the default-period list, in list order.
    static const int kPeriodTags[12];
    // The skin names of a layout: [GENERAL] NAME of .\skin\<layout>\<n>\skin.ini up to the
    // first empty one.
    static std::vector<std::string> SkinNames(int layout);
    // A stored status-bar row: four comma-separated parts, the market and contract found.
    static bool ParseStatusRow(const std::string& text, QuoteOptionStatusRow& row);
    // The stored form "%s,%d,%s,%d" of a row with a contract; empty without one.
    static std::string FormatStatusRow(const QuoteOptionStatusRow& row);
    // The indicator checks of the default main and sub-chart texts; false with the message.
    static bool CheckMainGraph(const std::string& text, std::string& message);
    static bool CheckSubGraph(const std::string& text, std::string& message);

    // The calling view: its contract and kind, and whether the page list shows.
    STKPTR contract;
    bool pageListVisible = true;
    int viewKind = 0;
    bool klineGroupVisible() const { return pageListVisible || viewKind != 0x1001; }
    bool trendGroupVisible() const { return pageListVisible || viewKind != 0x1002; }
    // The chart page's one tab with the list hidden: the contract's detail kind; -1 with the
    // list shown (every kind is a tab).
    int singleDetailKind() const;
    // The contract is a stock index of a stock market: its item list cannot be changed.
    bool detailListLocked() const;

    // ---- values (what the pages show) ----
    int layout = 1, skin = 1;
    int wheel = 0;  // 0 one row, 1 one page, 2 next contract
    int selectedRowZoom = 0;
    int selectedRowParam = 1;
    bool shortStockName = false;
    bool klineHollow = true, antiAlias = true;
    int zoomLevel = 16, tickZoomLevel = 3;
    bool todayMinOnly = false;
    // Property bits as check marks: hide axis (5), axis right (6), no trend centre (3 clear),
    // tick average (10 clear), coloured volume (12), lifted interest (13 clear), ticks bottom up
    // (0), Enter cycles (9 clear), info left (2), position lines (14 clear).
    bool hideAxis = false, axisRight = false, trendCentre = true, tickAverage = true, colouredVolume = false,
         liftedInterest = true, ticksUp = false, enterCycles = true, infoLeft = false, positionLines = true;
    int bidAskZoom = 6;
    std::string mainGraph = "K,MA", subGraph = "VOL,MACD";
    int defCycleIndex = 0;
    uint8_t detailItems[9][128] = {};
    QuoteOptionStatusRow rows[3];
    bool checkUpdateOnStart = true, autoCheckUpdate = true;
    int autoCheckInterval = 15;

    // Fills every value from the configuration (systemOnly: the system copies; some keys
    // keep the user's values with the list hidden).
    void Load(bool systemOnly);
    // The live settings: written at once and kept when the dialog is cancelled. Each clamps
    // to 0..100 and returns the value kept.
    int SetBidAskZoom(int value);
    int SetSelectedRowZoom(int value);
    void SetSelectedRowBit(int bit, bool on);
    // "确定": every check first (a failure writes nothing and returns false with its
    // message), then the writes in order.
    bool Commit(std::string& message);
    // The layout of the shown detail list (one tab: the contract's kind) as checked ids.
    void SetDetailItems(int kind, const std::vector<int>& ids);

    QuoteOptionHooks hooks;
};

// The contract picker of a status-bar row ("选择") over the dialog: the picked contract, false
// when cancelled. The main window sets it to the trend views' picker at start-up.
std::function<bool(vcl::TComponent* owner, STKPTR& picked)>& QuoteOptionContractPicker();

class TQuoteOptionDlg : public vcl::TForm {
public:
    explicit TQuoteOptionDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TQuoteOptionDlg"; }

    void SelectPage(int index);
    void ShowPageList(bool show, int viewKind);
    void LoadSettings(bool systemOnly);
    bool IsPageListVisible() const { return model.pageListVisible; }

    QuoteOptionModel model;

    // The controls by their names.
    vcl::TListBox* XPListBox1 = nullptr;
    vcl::TPanel *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr, *Panel5 = nullptr;
    vcl::TComboBox *XPComboBox4 = nullptr, *XPComboBox5 = nullptr, *XPComboBox2 = nullptr;
    vcl::TEdit* XPEditF3 = nullptr;
    vcl::TUpDown* XPUpDownF2 = nullptr;
    vcl::TCheckBox *XPCheckBoxF13 = nullptr, *XPCheckBoxF14 = nullptr, *XPCheckBoxHighLightLimit = nullptr;
    vcl::TCheckBox* XPCheckBoxShortStockName = nullptr;
    vcl::TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
    vcl::TCheckBox *XPCheckBox8 = nullptr, *XPCheckBox9 = nullptr, *XPCheckBox1 = nullptr, *XPCheckBox6 = nullptr;
    vcl::TCheckBox *XPCheckBox4 = nullptr, *XPCheckBox5 = nullptr, *XPCheckBox11 = nullptr, *XPCheckBox12 = nullptr;
    vcl::TCheckBox *XPCheckBox13 = nullptr, *XPCheckBox7 = nullptr, *XPCheckBox10 = nullptr, *XPCheckBox3 = nullptr;
    vcl::TCheckBox* XPCheckBox14 = nullptr;
    vcl::TComboBox *XPComboBox3 = nullptr, *XPComboBox6 = nullptr, *XPComboBox1 = nullptr;
    vcl::TEdit *XPEditF4 = nullptr, *XPEdit1 = nullptr, *XPEdit2 = nullptr;
    vcl::TUpDown* XPUpDownF1 = nullptr;
    vcl::TLabel *LabelMain = nullptr, *LabelSub = nullptr, *LabelCycle = nullptr;
    vcl::TTabControl* XPTabControl1 = nullptr;
    vcl::TCheckListBox* XPCheckListBox1 = nullptr;
    vcl::TButton *ButtonUp = nullptr, *ButtonDown = nullptr;
    vcl::TEdit* StatusBarStockName[3] = {};
    vcl::TEdit* StatusBarStock[3] = {};
    vcl::TComboBox* StatusBarStockVol[3] = {};
    vcl::TButton* StatusBarStockSelect[3] = {};
    vcl::TCheckBox *XPCheckBoxUpdOnStart = nullptr, *XPCheckBoxAutoUpd = nullptr;
    vcl::TEdit* XPEditAutoUpdTime = nullptr;
    vcl::TButton *XPButton1 = nullptr, *XPButton2 = nullptr, *XPButton5 = nullptr, *XPButton6 = nullptr;

    // Handlers.
    void XPButton1Click(vcl::TObject* Sender);  // 确定
    void XPButton5Click(vcl::TObject* Sender);  // 恢复为初始值
    void XPButton6Click(vcl::TObject* Sender);  // 颜色和字体
    void XPComboBox4Change(vcl::TObject* Sender);
    void XPTabControl1Change(vcl::TObject* Sender);
    void MoveItems(bool up);
    void SelectContract(int row);

private:
    void ToControls();
    void FromControls();
    void FillDetailList(int kind);
    void StoreDetailList();
    int CurrentDetailKind() const;
    void ShowRow(int row);
    int selectedPage_ = 0;
    int shownKind_ = -1;
    bool loading_ = false;
};

// The dialog as the openers run it: constructed, contract, page, list, loaded, modal with the
// modal flags, freed. True when confirmed.
bool RunQuoteOptionDialog(win::HWND owner, int page, bool pageList, int viewKind, const STKPTR& contract,
                          const QuoteOptionHooks& hooks);
