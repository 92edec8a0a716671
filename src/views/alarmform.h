// The windows on the alarm engine's items: the settings form TAlartfm ("预警设置": the grid of
// every item with add, modify, delete and clear, and the sound option), the item dialog
// TModifyAlert ("修改预警条件": the five limits of one item and its sound file) and the
// triggered-alarm window TAlarmWin ("预警系统": the triggered items, "查看走势" and "中止声音").
// The settings form and the triggered-alarm window are made once, on first use, and only
// hidden when closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/xpbutton.h"
#include "controls/xpedit.h"
#include "controls/xpeditex.h"
#include "controls/xpstringgrid.h"
#include "public/earray.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"
#include "views/alarm.h"

class TModifyAlert : public vcl::TForm {
public:
    TModifyAlert(vcl::TComponent* owner, const AlarmData& item);
    const char* ClassName() const override { return "TModifyAlert"; }

    void FormCreate();
    void Button1Click(vcl::TObject* Sender);
    void CheckBoxClick(int box);
    void XPButton1Click(vcl::TObject* Sender);
    void XPButton2Click(vcl::TObject* Sender);
    void XPButton2DrawCaption(win::HDC dc);

    AlarmData item;

    vcl::TLabel* Label5 = nullptr;
    vcl::TCheckBox* CheckBox[5] = {};
    zqctl::TXPPriceEdit* Edit[5] = {};  // Edit_Up, Edit_Low, Edit_CurVol, Edit_Vol, Edit_Amount
    vcl::TLabel* Label1 = nullptr;
    zqctl::TXPEdit* XPEdit1 = nullptr;
    vcl::TButton* XPButton1 = nullptr;
    zqctl::TXPButton* XPButton2 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
};

class TAlartfm : public vcl::TForm {
public:
    explicit TAlartfm(vcl::TComponent* owner);
    const char* ClassName() const override { return "TAlartfm"; }

    void FormCreate();
    void FillGrid();
    void BAddClick(vcl::TObject* Sender);
    void BModifyClick(vcl::TObject* Sender);
    void BEraiseClick(vcl::TObject* Sender);
    void BRemoveAllClick(vcl::TObject* Sender);
    void tbToolBar1Click(vcl::TObject* Sender);
    void N8Click(vcl::TObject* Sender);
    void CBSoundClick(vcl::TObject* Sender);
    void CBPopWinClick(vcl::TObject* Sender);
    void BaseGridDrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void BaseGridKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void ExitAction1Execute(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    vcl::TStringGrid* BaseGrid = nullptr;
    vcl::TToolBar* ToolBar1 = nullptr;
    vcl::TToolButton *BAdd = nullptr, *BModify = nullptr, *BEraise = nullptr, *BRemoveAll = nullptr,
                     *tbToolBar1 = nullptr;
    vcl::TCheckBox* CBSound = nullptr;
    vcl::TCheckBox* CBPopWin = nullptr;
    vcl::TMainMenu* Menu = nullptr;
    vcl::TMenuItem *N1 = nullptr, *N9 = nullptr, *N3 = nullptr, *N4 = nullptr, *N5 = nullptr, *N2 = nullptr,
                   *N7 = nullptr, *N8 = nullptr;
};

class TAlarmWin : public vcl::TForm {
public:
    explicit TAlarmWin(vcl::TComponent* owner);
    const char* ClassName() const override { return "TAlarmWin"; }

    void FillGrid();
    void AddRow(const AlarmData& item, const char* reason);
    void XPButton1Click(vcl::TObject* Sender);  // 查看走势
    void XPButton2Click(vcl::TObject* Sender);  // 设置
    void XPButton3Click(vcl::TObject* Sender);  // 关闭
    void XPButton4Click(vcl::TObject* Sender);  // 中止声音
    void FormActivate(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    zqctl::TXPStringGrid* AlarmGrid = nullptr;
    vcl::TButton* XPButton4 = nullptr;
    vcl::TButton* XPButton1 = nullptr;
    vcl::TButton* XPButton2 = nullptr;
    vcl::TButton* XPButton3 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    EArray<STKPTR> rowContracts{100, 100};
};

extern TAlartfm* AlarmSettingsForm;
extern TAlarmWin* AlarmPopup;

// What the alarm windows ask of the main window; the shell fills them.
struct AlarmWindowHooks {
    // The contract picker (TSelStockDlg, preset type 0, id 0) run modally; false on cancel.
    std::function<bool(vcl::TComponent* owner, STKPTR& picked)> pickContract;
    // TMFrame::S1Click: the settings form from the main menu.
    std::function<void()> openSettings;
    // The main window's "闪电图优先(&T)" is checked.
    std::function<bool()> tickFirst;
};
AlarmWindowHooks& AlarmWindows();

// The text of the item dialog's label for a contract: the code alone for an option category or
// category 0xD3, else "name(code)"; '&' doubled. Empty without a name record.
std::string AlarmContractText(const STKPTR& contract);
// The item dialog run modally over `item` with its label; true (item replaced) on OK.
bool RunAlarmItemDialog(AlarmData& item, const std::string& label);
// "预警设置": the settings form made once (owned by the main window), shown and refilled.
void ShowAlarmSettings();
// "预警列表" and WM_USER+1506: the triggered-alarm window refilled or made, and shown; the
// settings form, when it exists, refilled too (showAlarm).
void ShowAlarmList(bool showAlarm);
// The engine's window hooks, the item dialog of every view and the shell's alarm openers.
void InstallAlarmWindows();
// Frees both windows and clears the engine's hooks (before the engine is freed).
void FreeAlarmWindows();

constexpr const char kAlarmLimitText[] = "报警项目个数已达到上限，无法添加。  ";
constexpr const char kAlarmNoConditionText[] = "必须设定至少一项报警条件。  ";
