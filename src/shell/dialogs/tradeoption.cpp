/*
 * Lets the user edit the trade settings in a tabbed dialog and stores them on 确定. Values go from
 * the session into TradeOptionModel by Load, into the controls by ToControls, back by
 * FromControls, and through Commit into the settings, the shortcut table and the account's ini
 * file. Input rules that need no window sit in the model and in TradeTimeOutPair; the form's
 * handlers call them and show the outcome. filling_ marks stretches where code sets controls
 * itself, so that handlers testing it do not mistake this for user input. Load has to run before
 * ToControls.
 */
#include "shell/dialogs/tradeoption.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "shell/dialogs/dlgcontrols.h"
#include "controls/shellstate.h"
#include "vcl/buttons.h"
#include "controls/xptabcontrol.h"
#include "public/configure.h"
#include "shell/openurl.h"
#include "trade/traderapi.h"
#include "win/commdlg.h"
#include "win/fileapi.h"
#include "win/messages.h"
#include "win/mmsystem.h"
#include "win/profile.h"
#include "win/user.h"
#include "win/user_controls.h"

namespace {

constexpr const char kToDefaultHelp[] = "http://www.chengyue.example/help/trade.htm";

int ToClamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
// Text without a leading number, including empty text, gives 0, and "12a" gives 12. No range is
// applied here; Commit clamps the values it stores.
int ToNumber(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

void ToWrite(const std::string& path, const char* section, const char* key, int value) {
    win::WritePrivateProfileStringA(section, key, std::to_string(value).c_str(), path.c_str());
}
// The literals "0" and "1" passed by the layout radio buttons select this overload, since a string
// literal converts to std::string but not to int.
void ToWrite(const std::string& path, const char* section, const char* key, const std::string& value) {
    win::WritePrivateProfileStringA(section, key, value.c_str(), path.c_str());
}

vcl::TPanel* ToPanel(vcl::TWinControl* parent, vcl::TComponent* owner, int x, int y, int w, int h) {
    auto* p = new vcl::TPanel(owner);
    p->SetParent(parent);
    p->SetBevelOuter(vcl::bvNone);
    p->SetCaption("");
    p->SetBounds(x, y, w, h);
    return p;
}

// ES_NUMBER makes the edit control refuse typed characters other than digits. Asking for Handle
// creates the window if needed, so the edit must have its parent by now. The signed offset edits
// cannot use this style because it would refuse the minus; SignedEditChange handles them.
void ToDigitsOnly(vcl::TEdit* edit) {
    const win::HWND h = edit->Handle();
    win::SetWindowLongA(h, win::GWL_STYLE, win::GetWindowLongA(h, win::GWL_STYLE) | static_cast<win::LONG>(win::ES_NUMBER));
}

// An up-down is a control of its own and could still change the number in a disabled edit, so the
// one associated with this edit is looked up among its parent's children and switched along. An
// edit without a parent is switched alone.
void ToEnable(vcl::TEdit* edit, bool on) {
    edit->SetEnabled(on);
    if (edit->Parent())
        for (int i = 0; i < edit->Parent()->ControlCount(); ++i)
            if (auto* u = dynamic_cast<vcl::TUpDown*>(edit->Parent()->Controls(i)))
                if (u->Associate() == edit) u->SetEnabled(on);
}

// The sound's play button: a button face with a black play symbol.
class TToPlayButton : public vcl::TSpeedButton {
public:
    explicit TToPlayButton(vcl::TComponent* owner) : vcl::TSpeedButton(owner) {}

protected:
    // Draws a triangle pointing right, row by row over the normal button face. Rows 6 to 11 are 1,
    // 3, 5, 7, 9 and 10 pixels long, and rows 12 to 16 shrink again by the same steps. In row 7,
    // for example, the end is 9, so pixels 6 to 8 are set.
    void Paint() override {
        vcl::TSpeedButton::Paint();
        vcl::TCanvas* c = Canvas();
        c->Pen()->SetColor(vcl::clBlack);
        // Each line from x = 6 to its end, without the end point.
        auto line = [c](int y, int end) {
            c->MoveTo(6, y);
            c->LineTo(end, y);
        };
        line(6, 7);
        line(16, 7);
        for (int row = 7; row <= 10; ++row) line(row, 9 + 2 * (row - 7));
        line(11, 16);
        for (int row = 12; row <= 15; ++row) line(row, 15 - 2 * (row - 12));
    }
};

// The index is the key id. Its order is relied on elsewhere: OrderKeyInput checks conflicts within
// 0 to 1, 2 to 4 and 5 to 14, and the group boxes split the ids at 5, 9 and 12. A new caption in
// the middle would shift all of these.
const char* const kToKeyCaptions[TradeOptionModel::kOrderKeys] = {
    "买入:", "卖出:", "开仓:", "平仓:", "平今:", "卖价买进:", "买价买进:", "买价卖出:",
    "卖价卖出:", "撤开仓单:", "撤平仓单:", "全部撤单:", "平多仓:", "平空仓:", "全部平仓:"};

}  // namespace

// ---- the rules ---------------------------------------------------------------------------------

void TradeTimeOutPair::Load(int timeOut, int reinputFlag) {
    // One stored number serves both boxes, and the flag says which of them it belongs to. 8 with
    // flag 0 loads as cancelling after 8 seconds, 8 with flag 1 as cancelling and ordering again
    // after 8. 0 with flag 0 leaves both off. A box that is off starts at 5 seconds.
    if (reinputFlag) {
        reinput = true;
        reinputSeconds = timeOut;
        cancel = false;
        cancelSeconds = 5;
    } else {
        cancel = timeOut > 0;
        cancelSeconds = timeOut > 0 ? timeOut : 5;
        reinput = false;
        reinputSeconds = 5;
    }
}

// Keeps the two choices exclusive: turning this one on turns the other off, which puts its seconds
// back to 5. The mutual calls end there, since switching off does not call back. Both may be off
// at once.
void TradeTimeOutPair::SetCancel(bool on) {
    cancel = on;
    if (on) SetReinput(false);
    else cancelSeconds = 5;
}

void TradeTimeOutPair::SetReinput(bool on) {
    reinput = on;
    if (on) SetCancel(false);
    else reinputSeconds = 5;
}

// Packs the pair back into one number and a flag. If both are set, the second assignment lets
// reinput win. An active box is stored as at least 1 second, because 0 without the flag would be
// loaded as off.
void TradeTimeOutPair::Store(int& timeOut, int& reinputFlag) const {
    timeOut = cancel ? ToClamp(cancelSeconds, 1, 32767) : 0;
    if (reinput) timeOut = ToClamp(reinputSeconds, 1, 32767);
    reinputFlag = reinput ? 1 : 0;
}

const char* TradeOptionModel::OrderKeyCaption(int id) {
    return id >= 0 && id < kOrderKeys ? kToKeyCaptions[id] : "";
}

const char* TradeOptionModel::HelpAnchor(int page) {
    switch (page) {
        case 0: return "#option1";
        case 2: return "#option2";
        case 4: return "#defvol";
        case 5: return "#shortcut";
        case 7: return "#autostop";
        default: return "";
    }
}

// A HelpURL in the configuration replaces the built-in address. Pages for which HelpAnchor has no
// entry open the help at its start.
std::string TradeOptionModel::HelpAddress(int page) {
    return ConfigureMgr::GetInstance()->GetString(7, "Trade", "HelpURL", kToDefaultHelp) + HelpAnchor(page);
}

// Empty text and a lone "-" are left as they are, otherwise a negative number could not be typed.
// Anything else is reduced to its number: "007" becomes "7", "12a" becomes "12", and "--" becomes
// "0".
std::string TradeOptionModel::NormaliseSignedEdit(const std::string& text) {
    if (text.empty() || text == "-") return text;
    return std::to_string(std::strtol(text.c_str(), nullptr, 10));
}

// Decides what one key box holds after its text has changed, without touching the table; the
// caller stores r.key. A character that is neither letter nor digit keeps the old key, while a
// conflict clears this box and leaves the other one alone. The id must lie within the table, as it
// is used unchecked as an index.
TradeOrderKeyResult TradeOptionModel::OrderKeyInput(const char keys[kOrderKeys], int id, const std::string& text) {
    TradeOrderKeyResult r;
    const char old = keys[id];
    r.key = old;
    if (text.empty()) {
        r.key = 0;
        return r;
    }
    char c = text[0];
    // The box may briefly hold the old key and the new one, in either order. With old 'B', both
    // "BS" and "SB" yield 'S', so typing replaces the key without a deletion first.
    if (text.size() > 1) c = old != 0 && text[0] == old ? text[1] : text[0];
    if (!std::isalnum(static_cast<unsigned char>(c))) {
        r.message = "快捷键只能为字母或数字。  ";
        return r;
    }
    // Keys are compared and kept in upper case, so 's' and 'S' count as the same key.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    r.key = c;
    // Conflicts are looked for within a group, not over the whole table. 买入 may therefore share a
    // letter with 开仓, or with one of the keys from id 5 on.
    if (id >= 5) {
        for (int i = 5; i < kOrderKeys; ++i)
            if (i != id && keys[i] == c) {
                r.key = 0;
                r.message = "指定的快捷键与其它快捷键冲突，请重新指定。  ";
                return r;
            }
    } else if (id <= 1) {
        // With ids 0 and 1, 1 - id is the partner.
        if (keys[1 - id] == c) {
            r.key = 0;
            r.message = "买入、卖出快捷键冲突。  ";
        }
    } else {
        static const char* const kWith[3] = {"指定的快捷键与开仓快捷键有冲突。  ", "指定的快捷键与平仓快捷键有冲突。  ",
                                             "指定的快捷键与平今快捷键有冲突。  "};
        for (int i = 2; i <= 4; ++i)
            if (i != id && keys[i] == c) {
                r.key = 0;
                r.message = kWith[i - 2];
                return r;
            }
    }
    return r;
}

// Index 0 is 对手价 and 1 is 挂单价 in both boxes. One of the two is enough: 停板价 (2) for the stop loss
// with 挂单价 (1) for the profit still allows offsets, while 2 and 3 do not.
bool TradeOptionModel::StopOffsetsApply(int stopLPrice, int stopPPrice) {
    return stopLPrice == 0 || stopLPrice == 1 || stopPPrice == 0 || stopPPrice == 1;
}

// When neither price allows offsets, both are reset to the default value, so an earlier offset
// does not linger in the model.
void TradeOptionModel::ApplyStopPriceRule() {
    stopOffsetsEnabled = StopOffsetsApply(stopLPrice, stopPPrice);
    if (!stopOffsetsEnabled) priceOffsetS = priceOffsetSSell = TradeCheckedValue{};
}

// True also when the trade interface does not offer the function, so the pointer is tested before
// the call. The result decides whether the choice for orders outside trading hours is shown.
bool TradeOptionSingleSystem() {
    const TraderApi& api = GetTraderApi();
    if (!api.GetShortNameOfTradeSystem) return true;
    const int kinds = api.GetShortNameOfTradeSystem(nullptr);
    return kinds == 0 || kinds == 1;
}

// ---- loading and 确定 ----------------------------------------------------------------------------

void TradeOptionModel::Load(const TradeSettings& s, const TradeWindowKeys& keys, int orderEntryMode,
                            const OptionShortcuts& shortcuts) {
    // Copies the settings into the model without touching the sources, so edits remain provisional
    // until Commit. hooks and focusInputOrderVisible are not set here; the opener has to supply
    // them itself.
    keyboardOrder = orderEntryMode == 1;
    floatUIAutoHide = keys.floatUIAutoHide;
    syncContract = s.syncContract != 0;
    directCancelOrder = s.directCancelOrder != 0;
    clickOrderToClose = s.clickOrderToClose != 0;
    resetUI = s.resetUI != 0;
    resetToOpen = s.resetToOpen != 0;
    expressOrder = s.expressOrder != 0;
    playDealSound = s.playDealSound;
    dealSound = s.dealSound;
    // The stored minutes double as the switch. 10 loads as checked with 10, while 0 or less loads
    // as unchecked and puts 5 in the box as a starting value.
    autoLock = {keys.autoLockSystem > 0, keys.autoLockSystem > 0 ? keys.autoLockSystem : 5};
    defaultPrice = s.defaultPrice;
    autopending1 = s.autopending1;
    showEmbeddedOrderPanel = s.showEmbeddedOrderPanel != 0;
    autoLongOrderPanel = s.autoLongOrderPanel != 0;
    autoHideOrderPanelWhenCallUp = s.autoHideOrderPanelWhenCallUp != 0;
    left = keys.left;
    layOut1 = keys.layOut1;
    layOut2 = keys.layOut2;
    autopendingVisible = TradeOptionSingleSystem();

    // An offset has no flag of its own: any number but 0, negative ones included, loads as
    // checked. A checked offset of 0 is therefore unchecked the next time.
    priceOffset = {s.priceOffset != 0, s.priceOffset};
    quick.Load(s.timeOut, s.reInputOrder);

    stopTrigger = s.stopTrigger;
    stopTriggerMethodL = s.stopTriggerMethodL;
    stopTriggerP = s.stopTriggerP;
    stopTriggerMethodP = s.stopTriggerMethodP;
    stopLPrice = s.stopLPrice;
    stopPPrice = s.stopPPrice;
    stopExpiredDefault = s.stopExpiredDefault;
    priceOffsetS = {s.priceOffsetS != 0, s.priceOffsetS};
    priceOffsetSSell = {s.priceOffsetSSell != 0, s.priceOffsetSSell};
    stop.Load(s.timeOutS, s.reInputOrderS);

    floatUI = keys.floatUI;
    alpha = keys.alpha;
    fastClosePosition = s.fastClosePosition != 0;
    resetToNow = s.resetToNow != 0;
    useLastClose = s.useLastClose != 0;
    manualOffset = {s.manualOffset != 0, s.manualOffset};
    actionOnLimit = s.actionOnLimit != 0;
    actionOnLimitS = s.actionOnLimitS != 0;
    refreshPrice = s.refreshPrice != 0;
    autoCancleOrder = s.autoCancleOrder != 0;
    orderColor = s.orderColor;
    focusInputOrder = s.focusInputOrder;

    // Get delivers a value along with the key. Just the key can be edited, so the value is dropped
    // here and fetched again in Commit.
    for (int id = 0; id < kOrderKeys; ++id) {
        char key = 0;
        int value = 0;
        shortcuts.Get(id, key, value);
        orderKeys[id] = key;
    }
}

// Stores the model in three places: the settings in memory, the window keys, and the account file.
// The only refusal comes from checkColumns, and message then holds its text. Column layouts are
// saved midway, and the reload hook runs just when saveColumns reports a written key. Hooks that
// are not set are skipped.
bool TradeOptionModel::Commit(TradeSettings& s, TradeWindowKeys& keys, int& orderEntryMode, OptionShortcuts& shortcuts,
                              const std::string& path, std::string& message) {
    // The column layouts are checked first: a refusal leaves the settings and every file as
    // they were.
    if (hooks.checkColumns && !hooks.checkColumns(message)) return false;
    // An unchecked offset is stored as 0, whatever its edit still says. A checked one is held
    // within -10000 to 32767, so 40000 typed in becomes 32767.
    auto offset = [](const TradeCheckedValue& v) { return v.checked ? ToClamp(v.value, -10000, 32767) : 0; };
    // The controls into the settings.
    s.priceOffset = offset(priceOffset);
    s.priceOffsetSSell = offset(priceOffsetSSell);
    s.priceOffsetS = offset(priceOffsetS);
    quick.Store(s.timeOut, s.reInputOrder);
    s.priceOffsetReInOrder = 0;
    stop.Store(s.timeOutS, s.reInputOrderS);
    s.priceOffsetReInOrderS = 0;
    // The up-downs offer 1 to 6 as well, but a number can also be typed, so the range is enforced
    // again here: an empty edit reads as 0 and is stored as 1.
    s.stopTrigger = ToClamp(stopTrigger, 1, 6);
    s.stopTriggerP = ToClamp(stopTriggerP, 1, 6);
    // Unlike the offsets above, this one may not be negative; its lower bound is 0.
    s.manualOffset = manualOffset.checked ? ToClamp(manualOffset.value, 0, 32767) : 0;
    s.focusInputOrder = ToClamp(focusInputOrder, 1, 32767);
    keys.floatUIAutoHide = floatUIAutoHide;
    keys.alpha = ToClamp(alpha, 0, 90);
    s.expressOrder = expressOrder;
    s.directCancelOrder = directCancelOrder;
    s.clickOrderToClose = clickOrderToClose;
    s.fastClosePosition = fastClosePosition;
    s.resetUI = resetUI;
    s.resetToNow = resetToNow;
    s.resetToOpen = resetToOpen;
    s.useLastClose = useLastClose;
    s.syncContract = syncContract;
    s.playDealSound = playDealSound;
    s.dealSound = dealSound;
    s.autopending1 = autopending1;
    s.stopLPrice = stopLPrice;
    s.stopPPrice = stopPPrice;
    s.stopExpiredDefault = stopExpiredDefault;
    s.stopTriggerMethodL = stopTriggerMethodL;
    s.stopTriggerMethodP = stopTriggerMethodP;
    s.actionOnLimit = actionOnLimit;
    s.actionOnLimitS = actionOnLimitS;
    s.defaultPrice = defaultPrice;
    s.refreshPrice = refreshPrice;
    s.showEmbeddedOrderPanel = showEmbeddedOrderPanel;
    s.autoLongOrderPanel = autoLongOrderPanel;
    s.autoHideOrderPanelWhenCallUp = autoHideOrderPanelWhenCallUp;
    // Both values come from the same check box and are opposites: with 键盘下单 set, the mode is 1 and
    // simpleUI 0.
    orderEntryMode = keyboardOrder ? 1 : 0;
    s.simpleUI = keyboardOrder ? 0 : 1;
    keys.autoLockSystem = autoLock.checked ? ToClamp(autoLock.value, 1, 32767) : 0;
    s.autoCancleOrder = autoCancleOrder;
    s.autoAdjustPrice = 0;

    // The account file, one key per call.
    ToWrite(path, "Script", "SimpleUI", s.simpleUI);
    ToWrite(path, "Script", "FloatUI", floatUI ? 1 : 0);
    ToWrite(path, "Script", "FloatUIAutoHide", keys.floatUIAutoHide ? 1 : 0);
    ToWrite(path, "Script", "Alpha", keys.alpha);
    ToWrite(path, "Config", "ExpressOrder", s.expressOrder);
    ToWrite(path, "Script", "DirectCancelOrder", s.directCancelOrder);
    ToWrite(path, "Script", "ClickOrderToClose", s.clickOrderToClose);
    ToWrite(path, "Script", "FastClosePosition", s.fastClosePosition);
    ToWrite(path, "Script", "ResetUI", s.resetUI);
    ToWrite(path, "Script", "ResetToNow", s.resetToNow);
    ToWrite(path, "Script", "ResetToOpen", s.resetToOpen);
    ToWrite(path, "Script", "UseLastClose", s.useLastClose);
    ToWrite(path, "Script", "StopLPrice", s.stopLPrice);
    ToWrite(path, "Script", "StopPPrice", s.stopPPrice);
    ToWrite(path, "Script", "ReInputOrder", s.reInputOrder);
    ToWrite(path, "Script", "ReInputOrderS", s.reInputOrderS);
    ToWrite(path, "Script", "ActionOnLimit", s.actionOnLimit);
    ToWrite(path, "Script", "ActionOnLimitS", s.actionOnLimitS);
    ToWrite(path, "Script", "StopExpiredDefault", s.stopExpiredDefault);
    ToWrite(path, "Script", "StopTriggerMethodL", s.stopTriggerMethodL);
    ToWrite(path, "Script", "StopTriggerMethodP", s.stopTriggerMethodP);
    ToWrite(path, "Script", "SyncContract", s.syncContract);
    ToWrite(path, "Script", "PlayDealSound", s.playDealSound ? 1 : 0);
    ToWrite(path, "Script", "DealSound", s.dealSound);
    ToWrite(path, "Script", "Autopending1", s.autopending1);
    ToWrite(path, "Script", "ManualOffset", s.manualOffset);
    // Without a visible control for it, the key in the file is left as it is. The value in memory
    // has been clamped to at least 1 all the same.
    if (focusInputOrderVisible) ToWrite(path, "Script", "FocusInputOrder", s.focusInputOrder);
    ToWrite(path, "Script", "PriceOffset", s.priceOffset);
    ToWrite(path, "Script", "PriceOffsetReInOrder", 0);
    ToWrite(path, "Script", "PriceOffsetS", s.priceOffsetS);
    ToWrite(path, "Script", "PriceOffsetSSell", s.priceOffsetSSell);
    ToWrite(path, "Script", "PriceOffsetReInOrderS", 0);
    ToWrite(path, "Script", "TimeOut", s.timeOut);
    ToWrite(path, "Script", "TimeOutS", s.timeOutS);
    ToWrite(path, "Script", "StopTrigger", s.stopTrigger);
    ToWrite(path, "Script", "StopTriggerP", s.stopTriggerP);
    ToWrite(path, "Script", "DefaultPrice", s.defaultPrice);
    ToWrite(path, "UI", "ShowEmbeddedOrderPanel", s.showEmbeddedOrderPanel);
    ToWrite(path, "UI", "AutoLongOrderPanel", s.autoLongOrderPanel);
    ToWrite(path, "UI", "AutoHideOrderPanelWhenCallUp", s.autoHideOrderPanelWhenCallUp);

    // The column layouts (checked before anything was written).
    if (hooks.saveColumns && hooks.saveColumns() && hooks.reloadColumns) hooks.reloadColumns();

    ToWrite(path, "Script", "RefreshPrice", s.refreshPrice);
    ToWrite(path, "Script", "AutoLockSystem", keys.autoLockSystem);
    ToWrite(path, "Script", "AutoAdjustPrice", 0);
    ToWrite(path, "Script", "AutoCancleOrder", s.autoCancleOrder);
    s.orderColor = orderColor;

    // Set replaces key and value together, so the value must be settled first. Ids 9 to 11 get 1,
    // ids 5 to 8 keep the value they already have, and the others get 0. The Get for 5 to 8
    // therefore has to come before the Set.
    for (int id = 0; id < kOrderKeys; ++id) {
        int value = 0;
        if (id >= 9 && id <= 11) value = 1;
        else if (id >= 5 && id <= 8) {
            char key = 0;
            shortcuts.Get(id, key, value);
        }
        shortcuts.Set(id, orderKeys[id], value);
    }
    ToWrite(path, "Script", "OrderColor", s.orderColor);
    return true;
}

// ---- the form ------------------------------------------------------------------------------------

TOptionDlg::TOptionDlg(vcl::TComponent* owner) : TPopupDlg(owner) {
    // Builds every page up front and wires the handlers, but loads no values. The pointers to
    // settings, window keys and shortcuts are set by the opener later, which is why some handlers
    // test them or consignPath first.
    SetCaption("交易参数设置");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetClientWidth(648);
    SetClientHeight(443);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);

    XPTabControl1 = new zqctl::TXPTabControl(this);
    XPTabControl1->SetParent(this);
    XPTabControl1->SetBounds(8, 8, 632, 396);
    XPTabControl1->SetHotTrack(true);
    for (const char* tab : {"交易界面", "快捷操作", "止损止盈", "自动止损止盈", "默认开仓手数", "默认平仓手数", "默认投保标记",
                            "快捷键", "表格设置"})
        XPTabControl1->Tabs()->Add(tab);
    XPTabControl1->OnChange = [this](vcl::TObject* s) { XPTabControl1Change(s); };
    // Shared pages hold the same pointer twice, so nine tabs need just five panels. The panel that
    // is reused must have the lower index, as it has to exist when its pointer is copied. The two
    // build calls after the loop rely on the finished array.
    for (int i = 0; i < 9; ++i) {
        // Pages 1 and 2 share a panel, and so do pages 4 to 7.
        if (i == 2 || (i >= 5 && i <= 7)) {
            PanelPage[i] = PanelPage[i == 2 ? 1 : 4];
            continue;
        }
        PanelPage[i] = ToPanel(XPTabControl1, this, 4, 28, 624, 364);
        PanelPage[i]->SetVisible(false);
    }
    BuildProductPages();
    BuildColumnPage();

    // 交易界面
    vcl::TPanel* p = PanelPage[0];
    CheckKeyboard = shelldlg::Check(p, this, "键盘下单", 12, 8, 120);
    CheckAutoHide = shelldlg::Check(p, this, "交易窗口自动隐藏", 12, 30, 130);
    shelldlg::Label(p, this, "(仅在窗口浮动时有效)", 146, 30);
    CheckSync = shelldlg::Check(p, this, "同步切换行情窗口中的合约", 12, 52, 300);
    CheckDirectCancel = shelldlg::Check(p, this, "双击未完成的委托直接撤单，无需确认", 12, 74, 300);
    CheckClickToClose = shelldlg::Check(p, this, "双击已完成的开仓委托时进入平仓界面", 12, 96, 300);
    CheckResetUI = shelldlg::Check(p, this, "发出委托后显示“当日委托”", 12, 118, 300);
    CheckResetToOpen = shelldlg::Check(p, this, "发出平仓、平今委托后自动切换回“开仓”状态", 12, 140, 300);
    CheckExpress = shelldlg::Check(p, this, "一键下单", 12, 162, 120);
    // The filling_ test keeps the warning for a box the user checks; loading settings with 一键下单
    // already on shows nothing.
    CheckExpress->OnClick = [this](vcl::TObject*) {
        if (!filling_ && CheckExpress->Checked())
            win::MessageBoxA(Handle(), "启用“一键下单”后，按下“买入”或“卖出”按钮时委托将直接发出，不再需要确认。  ", "警告",
                             win::MB_TOPMOST | win::MB_ICONWARNING);
    };
    CheckSound = shelldlg::Check(p, this, "成交后播放提示音:", 12, 184, 160);
    EditSound = shelldlg::Edit(p, this, 30, 206, 200);
    // 259 characters and the terminating zero fill the 260-byte buffer used in BrowseSoundClick.
    EditSound->SetMaxLength(259);
    ButtonPlay = new TToPlayButton(this);
    ButtonPlay->SetParent(p);
    ButtonPlay->SetBounds(234, 206, 22, 22);
    ButtonPlay->OnClick = [this](vcl::TObject*) { PlaySoundClick(); };
    ButtonBrowse = shelldlg::Button(p, this, "浏览...", 260, 206, 60, 22);
    ButtonBrowse->OnClick = [this](vcl::TObject*) { BrowseSoundClick(); };
    CheckLock = shelldlg::Check(p, this, "如", 12, 232, 36);
    EditLock = shelldlg::Edit(p, this, 48, 232, 48);
    shelldlg::UpDown(p, this, EditLock, 1, 32767);
    shelldlg::Label(p, this, "分钟没有操作则自动锁定", 114, 232);
    // This handler does not test filling_, so it may also run while ToControls loads the box.
    // ToControls writes the minutes after the check, so that the 5 set here does not replace the
    // loaded value.
    CheckLock->OnClick = [this](vcl::TObject*) {
        ToEnable(EditLock, CheckLock->Checked());
        if (!CheckLock->Checked()) EditLock->SetText("5");
    };
    shelldlg::Label(p, this, "默认下单价格:", 340, 8);
    ComboDefaultPrice =
        shelldlg::Combo(p, this, 440, 8, 150, {"对手价", "对手价超一", "对手价超二", "挂单价", "市价", "涨停价", "跌停价"});
    LabelPending = shelldlg::Label(p, this, "非交易时段下单:", 340, 36);
    ComboPending = shelldlg::Combo(p, this, 440, 36, 150, {"提示是否转为预埋单", "自动转为预埋单", "不转为预埋单"});
    CheckEmbedded = shelldlg::Check(p, this, "在信息窗口下方显示嵌入式下单板", 340, 68, 270);
    CheckAutoLong = shelldlg::Check(p, this, "对于期权品种自动切换到多头下单板", 340, 90, 270);
    CheckAutoHidePanel = shelldlg::Check(p, this, "呼出下单板时自动隐藏交易窗口内下单板", 340, 112, 270);
    shelldlg::Label(p, this, "版面设置:", 340, 140);
    RadioUpDown = new vcl::TRadioButton(this);
    RadioUpDown->SetParent(p);
    RadioUpDown->SetBounds(340, 162, 140, 20);
    RadioUpDown->SetCaption("使用上下交易窗口");
    RadioLeftRight = new vcl::TRadioButton(this);
    RadioLeftRight->SetParent(p);
    RadioLeftRight->SetBounds(484, 162, 140, 20);
    RadioLeftRight->SetCaption("使用左右交易窗口");
    // The window layout is written at once and not on 确定, so 取消 does not take it back. The
    // filling_ test prevents a write while the loaded choice is being shown.
    RadioUpDown->OnClick = [this](vcl::TObject*) {
        if (filling_) return;
        model.left = 0;
        if (!consignPath.empty()) ToWrite(consignPath, "UI", "Left", "0");
    };
    RadioLeftRight->OnClick = [this](vcl::TObject*) {
        if (filling_) return;
        model.left = 1;
        if (!consignPath.empty()) ToWrite(consignPath, "UI", "Left", "1");
    };
    ComboLayOut1 = shelldlg::Combo(p, this, 340, 186, 100, {"持仓", "委托", "成交", "条件单"});
    ComboLayOut2 = shelldlg::Combo(p, this, 448, 186, 100, {"持仓", "委托", "成交", "条件单"});
    // Notes the choice in force when the list opens. LayoutChange falls back to it if the user
    // then picks the layout the other box already has.
    ComboLayOut1->OnDropDown = [this](vcl::TObject*) {
        if (settings) model.layOut1 = ComboLayOut1->ItemIndex();
    };
    ComboLayOut2->OnDropDown = [this](vcl::TObject*) {
        if (settings) model.layOut2 = ComboLayOut2->ItemIndex();
    };
    ComboLayOut1->OnChange = [this](vcl::TObject*) { LayoutChange(ComboLayOut1, ComboLayOut2, "LayOut1", model.layOut1); };
    ComboLayOut2->OnChange = [this](vcl::TObject*) { LayoutChange(ComboLayOut2, ComboLayOut1, "LayOut2", model.layOut2); };
    shelldlg::Label(p, this, "※ 本页设置只对下单界面有效，对快捷操作及止损止盈无效。", 12, 330);

    // 快捷操作 and 止损止盈 share one panel.
    p = PanelPage[1];
    // The two halves lie one below the other on the shared panel. XPTabControl1Change shows just
    // one of them and moves PanelStop to the top for page 2.
    PanelQuick = ToPanel(p, this, 0, 0, 624, 160);
    PanelStop = ToPanel(p, this, 0, 160, 624, 204);
    shelldlg::Label(PanelQuick, this, "※ 以下设置只对快捷平仓、快捷反手、快捷锁仓有效", 12, 8);
    CheckOffset = shelldlg::Check(PanelQuick, this, "调整", 12, 34, 50);
    EditOffset = shelldlg::Edit(PanelQuick, this, 64, 34, 60);
    shelldlg::UpDown(PanelQuick, this, EditOffset, -10000, 32767);
    shelldlg::Label(PanelQuick, this, "个价位发出委托。", 142, 34);
    CheckTimeOut = shelldlg::Check(PanelQuick, this, "如发出委托", 12, 62, 90);
    EditTimeOut = shelldlg::Edit(PanelQuick, this, 104, 62, 48);
    shelldlg::UpDown(PanelQuick, this, EditTimeOut, 1, 32767);
    shelldlg::Label(PanelQuick, this, "秒后仍未全部成交，则撤单。", 170, 62);
    CheckReinput = shelldlg::Check(PanelQuick, this, "如发出委托", 12, 90, 90);
    EditReinput = shelldlg::Edit(PanelQuick, this, 104, 90, 48);
    shelldlg::UpDown(PanelQuick, this, EditReinput, 1, 32767);
    shelldlg::Label(PanelQuick, this, "秒后仍未全部成交，则撤单，并重新委托。", 170, 90);

    shelldlg::Label(PanelStop, this, "※ 以下设置只对止损止盈有效", 12, 8);
    shelldlg::Label(PanelStop, this, "连续", 12, 32);
    EditTriggerL = shelldlg::Edit(PanelStop, this, 40, 32, 30);
    shelldlg::UpDown(PanelStop, this, EditTriggerL, 1, 6);
    shelldlg::Label(PanelStop, this, "笔", 92, 32);
    ComboMethodL = shelldlg::Combo(PanelStop, this, 108, 32, 70, {"最新价", "买卖价"});
    shelldlg::Label(PanelStop, this, "达到或超过指定价位时，触发止损。", 184, 32);
    shelldlg::Label(PanelStop, this, "连续", 12, 58);
    EditTriggerP = shelldlg::Edit(PanelStop, this, 40, 58, 30);
    shelldlg::UpDown(PanelStop, this, EditTriggerP, 1, 6);
    shelldlg::Label(PanelStop, this, "笔", 92, 58);
    ComboMethodP = shelldlg::Combo(PanelStop, this, 108, 58, 70, {"最新价", "买卖价"});
    shelldlg::Label(PanelStop, this, "达到或超过指定价位时，触发止盈。", 184, 58);
    shelldlg::Label(PanelStop, this, "止损时按照", 12, 84);
    ComboStopL = shelldlg::Combo(PanelStop, this, 80, 84, 80, {"对手价", "挂单价", "停板价", "止损价"});
    shelldlg::Label(PanelStop, this, "发出委托。", 166, 84);
    shelldlg::Label(PanelStop, this, "止盈时按照", 300, 84);
    ComboStopP = shelldlg::Combo(PanelStop, this, 368, 84, 80, {"对手价", "挂单价", "停板价", "止盈价"});
    shelldlg::Label(PanelStop, this, "发出委托。", 454, 84);
    CheckOffsetS = shelldlg::Check(PanelStop, this, "买入调整", 12, 110, 76);
    EditOffsetS = shelldlg::Edit(PanelStop, this, 90, 110, 60);
    shelldlg::UpDown(PanelStop, this, EditOffsetS, -10000, 32767);
    shelldlg::Label(PanelStop, this, "个价位发出委托。(仅对手价、挂单价时有效)", 168, 110);
    CheckOffsetSSell = shelldlg::Check(PanelStop, this, "卖出调整", 12, 134, 76);
    EditOffsetSSell = shelldlg::Edit(PanelStop, this, 90, 134, 60);
    shelldlg::UpDown(PanelStop, this, EditOffsetSSell, -10000, 32767);
    shelldlg::Label(PanelStop, this, "个价位发出委托。(仅对手价、挂单价时有效)", 168, 134);
    CheckTimeOutS = shelldlg::Check(PanelStop, this, "如发出委托", 12, 158, 90);
    EditTimeOutS = shelldlg::Edit(PanelStop, this, 104, 158, 48);
    shelldlg::UpDown(PanelStop, this, EditTimeOutS, 1, 32767);
    shelldlg::Label(PanelStop, this, "秒后仍未全部成交，则撤单。", 170, 158);
    CheckReinputS = shelldlg::Check(PanelStop, this, "如发出委托", 12, 180, 90);
    EditReinputS = shelldlg::Edit(PanelStop, this, 104, 180, 48);
    shelldlg::UpDown(PanelStop, this, EditReinputS, 1, 32767);
    shelldlg::Label(PanelStop, this, "秒后仍未全部成交，则撤单，并重新委托。", 170, 180);
    shelldlg::Label(PanelStop, this, "止损止盈单默认有效期:", 340, 158);
    ComboExpired = shelldlg::Combo(PanelStop, this, 480, 158, 120, {"触发前永久有效", "当日有效"});

    // The boxes' rules.
    for (vcl::TEdit* e : {EditOffset, EditOffsetS, EditOffsetSSell}) e->OnChange = [this, e](vcl::TObject*) { SignedEditChange(e); };
    // Clearing the box also sets the edit to 0, so no unused number stays on show. ToControls
    // checks the box before it fills in the text for this reason.
    auto offsetBox = [](vcl::TCheckBox* box, vcl::TEdit* edit) {
        box->OnClick = [box, edit](vcl::TObject*) {
            ToEnable(edit, box->Checked());
            if (!box->Checked()) edit->SetText("0");
        };
    };
    offsetBox(CheckOffset, EditOffset);
    offsetBox(CheckOffsetS, EditOffsetS);
    offsetBox(CheckOffsetSSell, EditOffsetSSell);
    CheckTimeOut->OnClick = [this](vcl::TObject*) {
        TimeOutBoxes(model.quick, CheckTimeOut, EditTimeOut, CheckReinput, EditReinput, true);
    };
    CheckReinput->OnClick = [this](vcl::TObject*) {
        TimeOutBoxes(model.quick, CheckTimeOut, EditTimeOut, CheckReinput, EditReinput, false);
    };
    CheckTimeOutS->OnClick = [this](vcl::TObject*) {
        TimeOutBoxes(model.stop, CheckTimeOutS, EditTimeOutS, CheckReinputS, EditReinputS, true);
    };
    CheckReinputS->OnClick = [this](vcl::TObject*) {
        TimeOutBoxes(model.stop, CheckTimeOutS, EditTimeOutS, CheckReinputS, EditReinputS, false);
    };
    // Either price can switch the offsets on or off, so both boxes lead to the same rule.
    ComboStopL->OnChange = [this](vcl::TObject*) { EnableOffsets(); };
    ComboStopP->OnChange = [this](vcl::TObject*) { EnableOffsets(); };

    // The order keys, on a panel no page shows.
    PanelKeys = ToPanel(this, this, 0, 0, 600, 300);
    PanelKeys->SetVisible(false);
    shelldlg::Label(PanelKeys, this, "※ 本页设置只在下单界面为“快单手”模式且勾选“一键下单”时有效。", 12, 280);
    static const char* const kGroups[4] = {" 买卖、开平快捷键 ", " 快速超价快捷键 ", " 快速撤单快捷键 ", " 快速平仓快捷键 "};
    // Entries g and g + 1 bound the ids of group g, and the last entry closes the fourth group. Id
    // 7, for example, falls into the second group, is row 2 there and sits at y = 22 + 2 * 30 =
    // 82.
    static const int kFirst[5] = {0, 5, 9, 12, 15};
    for (int g = 0; g < 4; ++g) {
        auto* box = new vcl::TGroupBox(this);
        box->SetParent(PanelKeys);
        box->SetBounds(8 + g * 148, 8, 140, 200);
        box->SetCaption(kGroups[g]);
        for (int id = kFirst[g]; id < kFirst[g + 1]; ++id) {
            const int row = id - kFirst[g];
            shelldlg::Label(box, this, TradeOptionModel::OrderKeyCaption(id), 10, 22 + row * 30);
            EditKey[id] = shelldlg::Edit(box, this, 80, 22 + row * 30, 30);
            EditKey[id]->OnChange = [this, id](vcl::TObject*) { OrderKeyChange(id); };
        }
    }

    Label54 = shelldlg::Label(this, this, "修改参数前，请先", 12, 412);
    Label55 = shelldlg::Label(this, this, "查看帮助", 110, 412);
    Label55->Font()->SetColor(vcl::clBlue);
    Label55->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
    Label55->SetCursor(vcl::crHandPoint);
    Label55->OnClick = [this](vcl::TObject* s) { Label55Click(s); };
    XPButtonReset = shelldlg::Button(this, this, "全部复位", 400, 410);
    XPButtonReset->SetVisible(false);
    XPButtonReset->OnClick = [this](vcl::TObject*) { ResetAllClick(); };
    XPButton1 = shelldlg::Button(this, this, "确定", 560, 410);
    XPButton1->SetDefault(true);
    // A click sets the form's ModalResult to mrOk before OnClick runs. XPButton1Click can
    // therefore put it back to mrNone when the settings are refused.
    XPButton1->ModalResult = vcl::mrOk;
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton2 = shelldlg::Button(this, this, "取消", 700, 410);
    XPButton2->Cancel = true;
    XPButton2->ModalResult = vcl::mrCancel;
    SelectPage(0);
}

int TOptionDlg::Page() const { return XPTabControl1->TabIndex(); }

// A page number outside 0 to 8 goes to the nearest tab. The change handler is called directly, so
// the page is laid out even if the tab index was already the same.
void TOptionDlg::SelectPage(int page) {
    XPTabControl1->SetTabIndex(std::clamp(page, 0, 8));
    XPTabControl1Change(nullptr);
}

// Shows the panel of the chosen page and hides the others. They are compared by pointer, not by
// index, so a panel shared with the current page is not hidden on the way. Pages 4 to 7 are filled
// again at each visit because their content shares one panel.
void TOptionDlg::XPTabControl1Change(vcl::TObject*) {
    const int page = Page();
    for (int i = 0; i < 9; ++i)
        if (PanelPage[i] != PanelPage[page]) PanelPage[i]->SetVisible(false);
    PanelPage[page]->SetVisible(true);
    XPButtonReset->SetVisible(page >= 3 && page <= 6);
    if (page == 1) {
        PanelQuick->SetVisible(true);
        PanelStop->SetVisible(false);
    } else if (page == 2) {
        PanelQuick->SetVisible(false);
        // The panel was built at y = 160, below PanelQuick. With that one hidden it would
        // otherwise leave a gap at the top.
        PanelStop->SetTop(0);
        PanelStop->SetVisible(true);
        // The call made while the controls were being loaded would have returned early, so the
        // offsets are brought in line with the prices when the page opens.
        EnableOffsets();
    } else if (page >= 4 && page <= 7) {
        FillProductPage(page);
    } else if (page == 8) {
        ColumnPageEntered();
    }
}

// Carries the model's price rule over to the controls. If it does not hold, both boxes are cleared
// and their edits go to 0, so FromControls reads the offsets as off. Switching back to 对手价 or 挂单价
// makes the boxes usable again but does not bring back the old numbers.
void TOptionDlg::EnableOffsets() {
    if (filling_) return;
    const bool on = TradeOptionModel::StopOffsetsApply(ComboStopL->ItemIndex(), ComboStopP->ItemIndex());
    if (!on) {
        CheckOffsetS->SetChecked(false);
        CheckOffsetSSell->SetChecked(false);
        EditOffsetS->SetText("0");
        EditOffsetSSell->SetText("0");
    }
    CheckOffsetS->SetEnabled(on);
    CheckOffsetSSell->SetEnabled(on);
    // An offset edit needs two things to be usable: prices that allow offsets, and its own box
    // checked.
    ToEnable(EditOffsetS, on && CheckOffsetS->Checked());
    ToEnable(EditOffsetSSell, on && CheckOffsetSSell->Checked());
    model.stopOffsetsEnabled = on;
}

// Runs a click on one of two exclusive boxes through the pair and shows the result in all four
// controls. With cancel on at 8 seconds, checking reinput with 12 in its edit leaves reinput on at
// 12, cancel off, and its edit back at 5. filling_ stops the handlers from coming back in while
// the boxes are being set.
void TOptionDlg::TimeOutBoxes(TradeTimeOutPair& pair, vcl::TCheckBox* cancel, vcl::TEdit* cancelEdit,
                              vcl::TCheckBox* reinput, vcl::TEdit* reinputEdit, bool cancelClicked) {
    if (filling_) return;
    filling_ = true;
    // The typed seconds are taken over before the rule runs. Otherwise the texts written back
    // below would replace them with older numbers.
    pair.cancelSeconds = ToNumber(cancelEdit->Text());
    pair.reinputSeconds = ToNumber(reinputEdit->Text());
    if (cancelClicked) pair.SetCancel(cancel->Checked());
    else pair.SetReinput(reinput->Checked());
    cancel->SetChecked(pair.cancel);
    reinput->SetChecked(pair.reinput);
    cancelEdit->SetText(std::to_string(pair.cancelSeconds));
    reinputEdit->SetText(std::to_string(pair.reinputSeconds));
    ToEnable(cancelEdit, pair.cancel);
    ToEnable(reinputEdit, pair.reinput);
    filling_ = false;
}

// SetText can raise the change event again, but a tidied text passes unchanged, so the second call
// returns at the comparison. When "12a" shrinks to "12", the caret is put behind the last
// character so typing can go on there.
void TOptionDlg::SignedEditChange(vcl::TEdit* edit) {
    const std::string text = edit->Text();
    const std::string kept = TradeOptionModel::NormaliseSignedEdit(text);
    if (kept == text) return;
    edit->SetText(kept);
    if (kept.size() < text.size()) edit->SetSelStart(static_cast<int>(kept.size()));
}

// Keeps the two layout boxes different. If stored is 0 and the other box shows 1, picking 1 brings
// a message and the box returns to 0. The choice is stored at once, in the model through the
// reference and in the account file if a path is set.
void TOptionDlg::LayoutChange(vcl::TComboBox* list, vcl::TComboBox* other, const char* key, int& stored) {
    if (filling_) return;
    if (list->ItemIndex() == other->ItemIndex()) {
        win::MessageBoxA(nullptr, "请选择不同的版面!", "提示", win::MB_OK);
        filling_ = true;
        list->SetItemIndex(stored);
        filling_ = false;
    }
    stored = list->ItemIndex();
    if (!consignPath.empty()) ToWrite(consignPath, "UI", key, stored);
}

// The file is looked up first so that a wrong name gives a message. SND_ASYNC lets the dialog go
// on while the sound plays.
void TOptionDlg::PlaySoundClick() {
    const std::string name = EditSound->Text();
    if (name.empty()) return;
    if (win::GetFileAttributesA(name.c_str()) == win::INVALID_FILE_ATTRIBUTES) {
        win::MessageBoxA(Handle(), "指定的声音文件不存在。  ", "提示", win::MB_OK | win::MB_ICONINFORMATION);
        return;
    }
    win::PlaySoundA(name.c_str(), nullptr, win::SND_ASYNC | win::SND_FILENAME);
}

void TOptionDlg::BrowseSoundClick() {
    char file[260] = {};
    // The buffer starts zeroed and one byte less than its size is copied, so a long name is cut
    // but stays terminated. The dialog then opens with the current file as its suggestion.
    std::strncpy(file, EditSound->Text().c_str(), sizeof file - 1);
    win::OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Handle();
    // The filter is a list of zero-separated pairs ended by a double zero, so it is kept as an
    // array: a std::string built from the literal would stop at the first zero.
    static const char kFilter[] = "声音波形文件(*.wav)\0*.wav\0\0";
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = ".\\";
    ofn.lpstrTitle = "选择提示声音";
    // OFN_NOCHANGEDIR restores the working directory after browsing, which keeps relative paths in
    // the rest of the program valid.
    ofn.Flags = win::OFN_ENABLESIZING | win::OFN_FILEMUSTEXIST | win::OFN_HIDEREADONLY | win::OFN_NOCHANGEDIR;
    if (win::GetOpenFileNameA(&ofn)) EditSound->SetText(file);
}

// Stores the key before the box is corrected and the message shown, so the table is settled while
// the message box is open. The box is rewritten when its text differs from the accepted key, for
// example for a lower-case letter or a cleared conflict; filling_ keeps that from counting as new
// input.
void TOptionDlg::OrderKeyChange(int id) {
    vcl::TEdit* edit = EditKey[id];
    if (!edit || filling_) return;
    const TradeOrderKeyResult r = TradeOptionModel::OrderKeyInput(model.orderKeys, id, edit->Text());
    model.orderKeys[id] = r.key;
    const std::string shown = r.key ? std::string(1, r.key) : std::string();
    if (edit->Text() != shown) {
        filling_ = true;
        edit->SetText(shown);
        filling_ = false;
    }
    if (r.message) win::MessageBoxA(Handle(), r.message, "提示", win::MB_OK | win::MB_ICONINFORMATION);
}

// Shows the loaded model. The windows of the edits are created before filling_ is set and the
// values follow, so a position written by an up-down is overwritten with the loaded number.
void TOptionDlg::ToControls() {
    // The windows first: an up-down control writes its position into its edit when it is made.
    // Digits only: the seconds, counts and minutes, the three values of the automatic stops and
    // the default volume.
    for (vcl::TEdit* e : {EditTimeOut, EditReinput, EditTimeOutS, EditReinputS, EditTriggerL, EditTriggerP, EditLock,
                          EditStop, EditProfit, EditTrail, EditVolume})
        if (e) ToDigitsOnly(e);
    for (vcl::TEdit* e : {EditOffset, EditOffsetS, EditOffsetSSell}) e->HandleNeeded();
    filling_ = true;
    const TradeOptionModel& m = model;
    CheckKeyboard->SetChecked(m.keyboardOrder);
    CheckAutoHide->SetChecked(m.floatUIAutoHide);
    CheckSync->SetChecked(m.syncContract);
    CheckDirectCancel->SetChecked(m.directCancelOrder);
    CheckClickToClose->SetChecked(m.clickOrderToClose);
    CheckResetUI->SetChecked(m.resetUI);
    CheckResetToOpen->SetChecked(m.resetToOpen);
    CheckExpress->SetChecked(m.expressOrder);
    CheckSound->SetChecked(m.playDealSound);
    EditSound->SetText(m.dealSound);
    // Within each pair the box comes before its edit. Click handlers that do not test filling_
    // write 5 or 0 into the edit of a cleared box, and the text set afterwards corrects that.
    CheckLock->SetChecked(m.autoLock.checked);
    EditLock->SetText(std::to_string(m.autoLock.value));
    ToEnable(EditLock, m.autoLock.checked);
    // A stored index outside the list is moved to the nearest entry, so each combo box has a
    // choice. 9 shows as the seventh price, and 确定 would then store 6.
    ComboDefaultPrice->SetItemIndex(std::clamp(m.defaultPrice, 0, 6));
    ComboPending->SetItemIndex(std::clamp(m.autopending1, 0, 2));
    LabelPending->SetVisible(m.autopendingVisible);
    ComboPending->SetVisible(m.autopendingVisible);
    CheckEmbedded->SetChecked(m.showEmbeddedOrderPanel);
    CheckAutoLong->SetChecked(m.autoLongOrderPanel);
    CheckAutoHidePanel->SetChecked(m.autoHideOrderPanelWhenCallUp);
    if (m.left) RadioLeftRight->SetChecked(true);
    else RadioUpDown->SetChecked(true);
    ComboLayOut1->SetItemIndex(std::clamp(m.layOut1, 0, 3));
    ComboLayOut2->SetItemIndex(std::clamp(m.layOut2, 0, 3));

    CheckOffset->SetChecked(m.priceOffset.checked);
    EditOffset->SetText(std::to_string(m.priceOffset.value));
    ToEnable(EditOffset, m.priceOffset.checked);
    auto pair = [](const TradeTimeOutPair& t, vcl::TCheckBox* c, vcl::TEdit* ce, vcl::TCheckBox* r, vcl::TEdit* re) {
        c->SetChecked(t.cancel);
        ce->SetText(std::to_string(t.cancelSeconds));
        ToEnable(ce, t.cancel);
        r->SetChecked(t.reinput);
        re->SetText(std::to_string(t.reinputSeconds));
        ToEnable(re, t.reinput);
    };
    pair(m.quick, CheckTimeOut, EditTimeOut, CheckReinput, EditReinput);
    pair(m.stop, CheckTimeOutS, EditTimeOutS, CheckReinputS, EditReinputS);
    EditTriggerL->SetText(std::to_string(m.stopTrigger));
    ComboMethodL->SetItemIndex(std::clamp(m.stopTriggerMethodL, 0, 1));
    EditTriggerP->SetText(std::to_string(m.stopTriggerP));
    ComboMethodP->SetItemIndex(std::clamp(m.stopTriggerMethodP, 0, 1));
    ComboStopL->SetItemIndex(std::clamp(m.stopLPrice, 0, 3));
    ComboStopP->SetItemIndex(std::clamp(m.stopPPrice, 0, 3));
    CheckOffsetS->SetChecked(m.priceOffsetS.checked);
    EditOffsetS->SetText(std::to_string(m.priceOffsetS.value));
    ToEnable(EditOffsetS, m.priceOffsetS.checked);
    CheckOffsetSSell->SetChecked(m.priceOffsetSSell.checked);
    EditOffsetSSell->SetText(std::to_string(m.priceOffsetSSell.value));
    ToEnable(EditOffsetSSell, m.priceOffsetSSell.checked);
    ComboExpired->SetItemIndex(std::clamp(m.stopExpiredDefault, 0, 1));
    // The flag is lifted before the key boxes, since OrderKeyChange returns at once while it is
    // set. Two equal keys in one group are thus found during loading: the first one filled is
    // cleared with a message and the second stays.
    filling_ = false;
    // The keys run their rule as they are filled.
    for (int id = 0; id < TradeOptionModel::kOrderKeys; ++id)
        EditKey[id]->SetText(model.orderKeys[id] ? std::string(1, model.orderKeys[id]) : std::string());
}

// Reads the controls into the model without clamping; Commit does that. The timeout pairs are
// copied directly, which relies on TimeOutBoxes having kept them exclusive. Values without a
// control here, such as orderColor or manualOffset, keep what Load gave them.
void TOptionDlg::FromControls() {
    TradeOptionModel& m = model;
    m.keyboardOrder = CheckKeyboard->Checked();
    m.floatUIAutoHide = CheckAutoHide->Checked();
    m.syncContract = CheckSync->Checked();
    m.directCancelOrder = CheckDirectCancel->Checked();
    m.clickOrderToClose = CheckClickToClose->Checked();
    m.resetUI = CheckResetUI->Checked();
    m.resetToOpen = CheckResetToOpen->Checked();
    m.expressOrder = CheckExpress->Checked();
    m.playDealSound = CheckSound->Checked();
    m.dealSound = EditSound->Text();
    m.autoLock = {CheckLock->Checked(), ToNumber(EditLock->Text())};
    m.defaultPrice = ComboDefaultPrice->ItemIndex();
    m.autopending1 = ComboPending->ItemIndex();
    m.showEmbeddedOrderPanel = CheckEmbedded->Checked();
    m.autoLongOrderPanel = CheckAutoLong->Checked();
    m.autoHideOrderPanelWhenCallUp = CheckAutoHidePanel->Checked();
    m.left = RadioLeftRight->Checked() ? 1 : 0;
    m.layOut1 = ComboLayOut1->ItemIndex();
    m.layOut2 = ComboLayOut2->ItemIndex();
    m.priceOffset = {CheckOffset->Checked(), ToNumber(EditOffset->Text())};
    m.quick.cancel = CheckTimeOut->Checked();
    m.quick.cancelSeconds = ToNumber(EditTimeOut->Text());
    m.quick.reinput = CheckReinput->Checked();
    m.quick.reinputSeconds = ToNumber(EditReinput->Text());
    m.stopTrigger = ToNumber(EditTriggerL->Text());
    m.stopTriggerMethodL = ComboMethodL->ItemIndex();
    m.stopTriggerP = ToNumber(EditTriggerP->Text());
    m.stopTriggerMethodP = ComboMethodP->ItemIndex();
    m.stopLPrice = ComboStopL->ItemIndex();
    m.stopPPrice = ComboStopP->ItemIndex();
    m.priceOffsetS = {CheckOffsetS->Checked(), ToNumber(EditOffsetS->Text())};
    m.priceOffsetSSell = {CheckOffsetSSell->Checked(), ToNumber(EditOffsetSSell->Text())};
    m.stop.cancel = CheckTimeOutS->Checked();
    m.stop.cancelSeconds = ToNumber(EditTimeOutS->Text());
    m.stop.reinput = CheckReinputS->Checked();
    m.stop.reinputSeconds = ToNumber(EditReinputS->Text());
    m.stopExpiredDefault = ComboExpired->ItemIndex();
}

// Moves the controls into the model and commits it. If the opener left out one of the four
// pointers, the model is up to date but nothing is stored.
void TOptionDlg::XPButton1Click(vcl::TObject*) {
    if (Page() == 3) AutoStopModify(true);
    FromControls();
    if (!settings || !windowKeys || !orderEntryMode || !shortcuts) return;
    std::string message;
    if (!model.Commit(*settings, *windowKeys, *orderEntryMode, *shortcuts, consignPath, message)) {
        win::MessageBoxA(Handle(), message.c_str(), "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
        // Cancels the close that the button's mrOk has started, so the user can correct the
        // columns and keeps the other entries.
        ModalResult = vcl::mrNone;
    }
}

void TOptionDlg::Label55Click(vcl::TObject*) {
    const std::string address = TradeOptionModel::HelpAddress(Page());
    OpenURL(Handle(), address.c_str());
}

// ---- the function tree's item ----------------------------------------------------------------------

TradeSettingsChoice RunTradeTreeItem(TradeSession& session, TradeWindow& frame, const TradeWindowKeys& current,
                                     const TradeOptionHooks& hooks) {
    // Runs the dialog once for a session. The settings and shortcuts are handed over by pointer
    // and changed directly by Commit, while the window keys and the entry mode are copies that
    // take effect only after 确定.
    TradeSettingsChoice choice;
    TOptionDlg dialog(vcl::Application ? vcl::Application->MainForm() : nullptr);
    TradeWindowKeys keys = current;
    int mode = session.orderEntryMode;
    const int modeBefore = mode;
    dialog.settings = &session.Settings();
    dialog.windowKeys = &keys;
    dialog.orderEntryMode = &mode;
    dialog.shortcuts = &session.optionShortcuts;
    dialog.consignPath = session.AccountConsignPath();
    // These hooks refer to the dialog itself, which outlives every use of them because it is a
    // local of this function. A reload function from the caller takes the place of the built-in
    // one.
    dialog.model.hooks = dialog.ColumnHooks();
    if (hooks.reloadColumns) dialog.model.hooks.reloadColumns = hooks.reloadColumns;
    dialog.AttachProducts(std::make_unique<TradeProductModel>(session, hooks.isOption, dialog.consignPath));
    // Load fills the model, ToControls shows it, and ShowModal comes last. In another order the
    // user would see default values, and 确定 would store them.
    dialog.model.Load(session.Settings(), current, session.orderEntryMode, session.optionShortcuts);
    dialog.model.focusInputOrderVisible = false;
    dialog.ToControls();
    const bool ok = dialog.ShowModal() == vcl::mrOk;
    choice.ok = ok;
    // The layout choices are passed back after 取消 as well, since the dialog saves them as they are
    // made.
    choice.layOut1 = dialog.model.layOut1;
    choice.layOut2 = dialog.model.layOut2;
    choice.left = dialog.model.left != 0;
    if (ok) {
        // Just the window keys this dialog can edit are copied back, so other fields of the frame
        // stay as they are. autoLockMinutes repeats autoLockSystem, and the two must be set
        // together.
        frame.keys.floatUIAutoHide = keys.floatUIAutoHide;
        frame.keys.alpha = keys.alpha;
        frame.keys.autoLockSystem = keys.autoLockSystem;
        frame.autoLockMinutes = keys.autoLockSystem;
        session.orderEntryMode = mode;
    }
    // Compares with the mode from before the dialog. After 取消 the session still has the old mode,
    // so the answer is false.
    choice.orderEntryModeChanged = session.orderEntryMode != modeBefore;
    return choice;
}
