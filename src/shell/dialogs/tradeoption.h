// The trade settings "交易参数设置" (TOptionDlg) of the logged-in trade account: the order-entry
// options, the quick close/reverse/lock orders, the stop-loss/take-profit orders and the
// quick-operation keys. TradeOptionModel holds the values as the controls show them and does
// the loading, the rules and the writing of the account's Consign.ini; the form shows them.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orderpanels/forms/layers.h"
#include "shell/dialogs/tradecolumns.h"
#include "shell/dialogs/tradeproducts.h"
#include "trade/optionshortcuts.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "vcl/buttons.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace zqctl {
class TXPTabControl;
}

// One pair of time-out boxes: "…则撤单。" (cancel) and "…则撤单，并重新委托。" (re-input), each
// with its seconds (1..32767; an unchecked box shows 5).
struct TradeTimeOutPair {
    bool cancel = false, reinput = false;
    int cancelSeconds = 5, reinputSeconds = 5;

    void Load(int timeOut, int reinputFlag);
    // Checking one box unchecks the other; unchecking resets its seconds to 5.
    void SetCancel(bool on);
    void SetReinput(bool on);
    // The stored time-out and re-input flag (seconds clamped to 1..32767).
    void Store(int& timeOut, int& reinputFlag) const;
};

// A box with a value edit: unchecking resets the value.
struct TradeCheckedValue {
    bool checked = false;
    int value = 0;
};

// The answer to a typed order key.
struct TradeOrderKeyResult {
    char key = 0;                    // what the edit keeps (0: empty)
    const char* message = nullptr;   // the refusal shown, null when accepted
};

// What the dialog reaches outside its files.
struct TradeOptionHooks {
    // The column page (not shown yet: both empty, nothing is checked or saved). check fills
    // the refusal text; save answers whether anything was written.
    std::function<bool(std::string& message)> checkColumns;
    std::function<bool()> saveColumns;
    // After a save that wrote something: the manager reloads its layouts, the lists refill.
    std::function<void()> reloadColumns;
    // Whether a trade contract is an option (the per-product pages).
    std::function<bool(const CContractInfo&)> isOption;
};

class TradeOptionModel {
public:
    static constexpr int kOrderKeys = 15;
    // The captions of the order keys, by id.
    static const char* OrderKeyCaption(int id);
    // The anchor of a page's help ("" for the pages without one).
    static const char* HelpAnchor(int page);
    // The help address: usersetting.ini [Trade] HelpURL with the page's anchor.
    static std::string HelpAddress(int page);
    // The signed offset edit's text kept numeric: "" and "-" stay, anything else becomes its
    // integer value.
    static std::string NormaliseSignedEdit(const std::string& text);
    // A typed key for id with the edit's text and the keys now held (keys[id] is the old key).
    static TradeOrderKeyResult OrderKeyInput(const char keys[kOrderKeys], int id, const std::string& text);
    // Whether the stop orders' offsets apply: either price list at 对手价 (0) or 挂单价 (1).
    static bool StopOffsetsApply(int stopLPrice, int stopPPrice);

    // The controls from the session's settings, the window keys and the order-key store.
    void Load(const TradeSettings& s, const TradeWindowKeys& keys, int orderEntryMode,
              const OptionShortcuts& shortcuts);
    // 确定: false (with the refusal) when the column check fails, nothing stored or written;
    // otherwise the settings, then the account file one key per call, the column layouts, the
    // last keys and the order keys.
    bool Commit(TradeSettings& s, TradeWindowKeys& keys, int& orderEntryMode, OptionShortcuts& shortcuts,
                const std::string& consignPath, std::string& message);
    // The price-kind rule of the stop page: unchecks and disables both stop offsets unless
    // either list is at 对手价 or 挂单价.
    void ApplyStopPriceRule();
    bool stopOffsetsEnabled = true;

    // 交易界面
    bool keyboardOrder = false;
    bool floatUIAutoHide = true, syncContract = true, directCancelOrder = true, clickOrderToClose = true;
    bool resetUI = true, resetToOpen = true, expressOrder = false, playDealSound = false;
    std::string dealSound = ".\\成交.wav";
    TradeCheckedValue autoLock{false, 5};
    int defaultPrice = 0, autopending1 = 0;
    bool showEmbeddedOrderPanel = true, autoLongOrderPanel = true, autoHideOrderPanelWhenCallUp = true;
    int left = 0, layOut1 = 0, layOut2 = 1;
    bool autopendingVisible = true;
    // 快捷操作
    TradeCheckedValue priceOffset;
    TradeTimeOutPair quick;
    // 止损止盈
    int stopTrigger = 2, stopTriggerMethodL = 0, stopTriggerP = 1, stopTriggerMethodP = 1;
    int stopLPrice = 0, stopPPrice = 0, stopExpiredDefault = 1;
    TradeCheckedValue priceOffsetS, priceOffsetSSell;
    TradeTimeOutPair stop;
    // the keys without a visible control
    bool floatUI = false;
    int alpha = 0;
    bool fastClosePosition = false, resetToNow = false, useLastClose = false;
    TradeCheckedValue manualOffset;
    bool actionOnLimit = false, actionOnLimitS = false, refreshPrice = false, autoCancleOrder = false;
    int orderColor = 0, focusInputOrder = 3;
    bool focusInputOrderVisible = false;
    // the order keys by id (0: none)
    char orderKeys[kOrderKeys] = {};

    TradeOptionHooks hooks;
};

// Whether the trader library reports one kind of trade system (0 or 1): the off-hours list
// shows only then.
bool TradeOptionSingleSystem();

// A trade dialog: the main window lists it while it is open, so that closing the trade system
// closes it first.
class TOptionDlg : public TPopupDlg {
public:
    explicit TOptionDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TOptionDlg"; }

    TradeOptionModel model;
    // The controls from the model (after model.Load) and back.
    void ToControls();
    void FromControls();
    void SelectPage(int page);
    int Page() const;

    void XPTabControl1Change(vcl::TObject*);
    void XPButton1Click(vcl::TObject*);  // 确定
    void Label55Click(vcl::TObject*);    // 查看帮助
    // A changed order-key edit (also while ToControls fills them).
    void OrderKeyChange(int id);
    // The trade session and the account file 确定 writes to.
    TradeSettings* settings = nullptr;
    TradeWindowKeys* windowKeys = nullptr;
    int* orderEntryMode = nullptr;
    OptionShortcuts* shortcuts = nullptr;
    std::string consignPath;

    zqctl::TXPTabControl* XPTabControl1 = nullptr;
    vcl::TPanel* PanelPage[9] = {};
    vcl::TPanel* PanelQuick = nullptr;   // page 1's half of the shared panel
    vcl::TPanel* PanelStop = nullptr;    // page 2's half
    vcl::TPanel* PanelKeys = nullptr;    // the order keys; no page shows it
    vcl::TLabel* Label54 = nullptr;      // 修改参数前，请先
    vcl::TLabel* Label55 = nullptr;      // 查看帮助
    vcl::TButton* XPButtonReset = nullptr;  // 全部复位
    vcl::TButton* XPButton1 = nullptr;   // 确定
    vcl::TButton* XPButton2 = nullptr;   // 取消
    // 交易界面
    vcl::TCheckBox* CheckKeyboard = nullptr;
    vcl::TCheckBox* CheckAutoHide = nullptr;
    vcl::TCheckBox* CheckSync = nullptr;
    vcl::TCheckBox* CheckDirectCancel = nullptr;
    vcl::TCheckBox* CheckClickToClose = nullptr;
    vcl::TCheckBox* CheckResetUI = nullptr;
    vcl::TCheckBox* CheckResetToOpen = nullptr;
    vcl::TCheckBox* CheckExpress = nullptr;
    vcl::TCheckBox* CheckSound = nullptr;
    vcl::TEdit* EditSound = nullptr;
    vcl::TSpeedButton* ButtonPlay = nullptr;  // the play symbol
    vcl::TButton* ButtonBrowse = nullptr;
    vcl::TCheckBox* CheckLock = nullptr;
    vcl::TEdit* EditLock = nullptr;
    vcl::TComboBox* ComboDefaultPrice = nullptr;
    vcl::TLabel* LabelPending = nullptr;
    vcl::TComboBox* ComboPending = nullptr;
    vcl::TCheckBox* CheckEmbedded = nullptr;
    vcl::TCheckBox* CheckAutoLong = nullptr;
    vcl::TCheckBox* CheckAutoHidePanel = nullptr;
    vcl::TRadioButton* RadioUpDown = nullptr;
    vcl::TRadioButton* RadioLeftRight = nullptr;
    vcl::TComboBox* ComboLayOut1 = nullptr;
    vcl::TComboBox* ComboLayOut2 = nullptr;
    // 快捷操作
    vcl::TCheckBox* CheckOffset = nullptr;
    vcl::TEdit* EditOffset = nullptr;
    vcl::TCheckBox* CheckTimeOut = nullptr;
    vcl::TEdit* EditTimeOut = nullptr;
    vcl::TCheckBox* CheckReinput = nullptr;
    vcl::TEdit* EditReinput = nullptr;
    // 止损止盈
    vcl::TEdit* EditTriggerL = nullptr;
    vcl::TComboBox* ComboMethodL = nullptr;
    vcl::TEdit* EditTriggerP = nullptr;
    vcl::TComboBox* ComboMethodP = nullptr;
    vcl::TComboBox* ComboStopL = nullptr;
    vcl::TComboBox* ComboStopP = nullptr;
    vcl::TCheckBox* CheckOffsetS = nullptr;
    vcl::TEdit* EditOffsetS = nullptr;
    vcl::TCheckBox* CheckOffsetSSell = nullptr;
    vcl::TEdit* EditOffsetSSell = nullptr;
    vcl::TCheckBox* CheckTimeOutS = nullptr;
    vcl::TEdit* EditTimeOutS = nullptr;
    vcl::TCheckBox* CheckReinputS = nullptr;
    vcl::TEdit* EditReinputS = nullptr;
    vcl::TComboBox* ComboExpired = nullptr;
    // the order keys
    vcl::TEdit* EditKey[TradeOptionModel::kOrderKeys] = {};
    // 自动止损止盈, 默认开仓手数, 默认平仓手数, 默认投保标记, 快捷键 (null: no session)
    std::unique_ptr<TradeProductModel> products;
    void AttachProducts(std::unique_ptr<TradeProductModel> model);
    vcl::TPanel* PanelStopRow = nullptr;     // page 3's row of controls
    vcl::TLabel* LabelStopProduct = nullptr;
    vcl::TLabel* LabelStopSide = nullptr;
    vcl::TLabel* LabelStopText[3] = {};      // the sentence's parts
    vcl::TEdit* EditStop = nullptr;
    vcl::TEdit* EditProfit = nullptr;
    vcl::TEdit* EditTrail = nullptr;
    vcl::TButton* ButtonStopModify = nullptr;
    vcl::TListBox* ListAutoStops = nullptr;
    vcl::TLabel* LabelValue = nullptr;       // 默认手数: / 投保标记: / 快捷键:
    vcl::TEdit* EditVolume = nullptr;
    vcl::TUpDown* UpDownVolume = nullptr;
    vcl::TComboBox* ComboHedge = nullptr;
    vcl::TEdit* EditShortcut = nullptr;
    vcl::TLabel* LabelStands = nullptr;      // 代表:
    vcl::TEdit* EditShortText = nullptr;
    vcl::TButton* ButtonModify = nullptr;    // 修改 / 添加
    vcl::TButton* ButtonDelete = nullptr;
    vcl::TListBox* ListProducts = nullptr;
    void FillAutoStops();
    void AutoStopClick();
    // silent: 确定's run on page 3, no messages.
    void AutoStopModify(bool silent);
    void FillProductPage(int page);
    void ProductRowClick();
    void ProductModify();
    void ShortcutTyped();
    void ShortcutDelete();
    void ResetAllClick();

    // 表格设置
    TradeColumnModel columns;
    vcl::TListBox* ListBoxLists = nullptr;
    vcl::TListView* ListViewColumns = nullptr;
    vcl::TButton* ButtonUp = nullptr;
    vcl::TButton* ButtonDown = nullptr;
    vcl::TButton* ButtonDefaults = nullptr;  // 恢复默认
    vcl::TEdit* EditWidth = nullptr;
    vcl::TUpDown* UpDownWidth = nullptr;
    void FillColumnList(int list);      // the model's rows of list into the view
    void CollectColumnList(int list);   // the view's rows into the working copy
    void ColumnPageEntered();
    void ListBoxListsClick();
    void MoveColumnClick(bool up);
    void LoadDefaultColumns();
    // A press on the list view (client coordinates): the width editor over a 宽度 cell.
    void ListViewColumnsMouseDown(vcl::TMouseButton button, int x, int y);
    void CloseWidthEditor(bool store);
    // The 确定 hooks of the column page.
    TradeOptionHooks ColumnHooks();

private:
    bool filling_ = false;
    bool fillingColumns_ = false;
    int widthColumnId_ = -1;
    void BuildColumnPage();
    void BuildProductPages();
    std::vector<TradeProductRow> productRows_;
    std::vector<int> hedgeChoices_;
    void DrawListRow(vcl::TListBox* list, int index, const vcl::TRect& rect, vcl::TOwnerDrawState state,
                     const std::string& text, bool marked);
    void ViewToRows();
    void ColumnCheckChanged(vcl::TListItem* item);
    void TimeOutBoxes(TradeTimeOutPair& pair, vcl::TCheckBox* cancel, vcl::TEdit* cancelEdit, vcl::TCheckBox* reinput,
                      vcl::TEdit* reinputEdit, bool cancelClicked);
    void LayoutChange(vcl::TComboBox* list, vcl::TComboBox* other, const char* key, int& stored);
    void PlaySoundClick();
    void BrowseSoundClick();
    void SignedEditChange(vcl::TEdit* edit);
    void EnableOffsets();
};

// Item 7 of the trade window's function tree: the dialog over the session's settings, with
// the window's layout keys; the answer for the trade window.
TradeSettingsChoice RunTradeTreeItem(TradeSession& session, TradeWindow& frame, const TradeWindowKeys& current,
                                     const TradeOptionHooks& hooks);
