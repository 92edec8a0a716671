/*
 * Holds the settings dialog as two layers: a model that reads, checks and stores the options, and
 * a form that shows them. RunQuoteOptionDialog sets the contract, hooks and page mode, then Load
 * fills the model and ToControls fills the form; on "确定" FromControls copies back and Commit
 * checks the texts before writing. The two font zooms and the selected-row flags bypass this path:
 * their handlers store and apply each change at once. The loading_ flag keeps those handlers quiet
 * while the form is being filled, and pageListVisible decides which options are shown, reset and
 * saved.
 */
#include "shell/dialogs/quoteoption.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/dialogs/dlgcontrols.h"
#include "controls/shellstate.h"
#include "formula/formula.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "views/mvchild.h"
#include "views/reportmodel.h"
#include "views/viewattr.h"
#include "plat/shell_launcher.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

// Passed to the configuration store in the same position as kDefUiIni and kSettingIni; the K-line
// and tick display keys are read and written under it.
constexpr uint8_t kQoClrFont = 5;

// An indicator name: the part up to the first ',' cut to 15 characters, blanks trimmed.
std::string QoIndicatorName(const std::string& part) {
    // The cut comes before the trimming, so leading blanks use up part of the 15: three blanks and
    // a 14-letter name leave 12 letters. The split at ',' is done by the callers.
    std::string name = part.substr(0, GbkCutLength(part, 15));
    const size_t b = name.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    const size_t e = name.find_last_not_of(' ');
    return name.substr(b, e - b + 1);
}

// Empty parts are kept, so "K,,MA" gives three parts and an empty text gives one empty part.
// CheckMainGraph relies on this when it takes parts[0] without testing the size.
std::vector<std::string> QoSplit(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// The catalogue placement of an indicator (1 sub-pane, 2 overlay, else main); -1 when the
// engine has none of that name.
int QoPlacement(const std::string& name) {
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByName(name.c_str());
    return info ? qfi_placement(info) : -1;
}

char QoMessage[512];

// Always returns false, so a check can refuse and report in one return statement. The format must
// contain exactly one %s, for the name; text beyond 511 bytes is cut off.
bool QoFail(std::string& message, const char* format, const std::string& name) {
    std::snprintf(QoMessage, sizeof QoMessage, format, name.c_str());
    message = QoMessage;
    return false;
}

// Reads leading decimal digits and ignores the rest: "12ab" gives 12, and an empty or non-numeric
// text gives 0. Callers that need a range clamp the result themselves.
int QoNumber(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

void QoSetBit(int& word, int bit, bool on) {
    if (on) word |= 1 << bit;
    else word &= ~(1 << bit);
}

}  // namespace

// ---- the model -----------------------------------------------------------------------------------

const int QuoteOptionModel::kPeriodTags[12] = {8, 9, 10, 11, 1, 2, 4, 5, 6, 7, 13, 14};

// The 40 items a user can choose, in the order in which unchecked ones are listed. FillDetailList
// hands DetailLabel's result for these ids straight to the list, so an id added here needs a label
// there too.
const std::vector<int>& QuoteOptionModel::DetailCatalogue() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (int i = 1; i <= 21; ++i) v.push_back(i);
        for (int i = 27; i <= 31; ++i) v.push_back(i);
        for (int i = 37; i <= 40; ++i) v.push_back(i);
        for (int i = 43; i <= 52; ++i) v.push_back(i);
        return v;
    }();
    return ids;
}

// The kind is an index from 0 to 8 in the order of kKinds in ToControls. The same id can read
// differently by kind: id 11 is "持仓" for kind 0, "订货量" for kind 6 and "金额" for kind 1. Null marks
// an id that does not exist, and both the list filling and SetDetailItems use it as a filter.
const char* QuoteOptionModel::DetailLabel(int id, int kind) {
    const bool futures = kind == 0 || kind == 5 || kind == 8;
    switch (id) {
        case 1: return kind == 6 ? "现价" : "最新";
        case 2: return kind == 0 ? "结算" : "均价";
        case 3: return "涨跌";
        case 4: return kind == 6 ? "前均" : "昨结";
        case 5: return "幅度";
        case 6: return "开盘";
        case 7: return kind == 6 ? "成交量" : "总手";
        case 8: return "最高";
        case 9: return kind == 6 ? "现量" : "现手";
        case 10: return "最低";
        case 11: return futures ? "持仓" : kind == 6 ? "订货量" : "金额";
        case 12: return futures ? "仓差" : kind == 6 ? "订货差" : "量比";
        case 13: return "外盘";
        case 14: return "内盘";
        case 15: return "委比";
        case 16: return "委差";
        case 17: return "买一";
        case 18: return "买二";
        case 19: return "买三";
        case 20: return "买四";
        case 21: return "买五";
        case 27: return "卖一";
        case 28: return "卖二";
        case 29: return "卖三";
        case 30: return "卖四";
        case 31: return "卖五";
        case 37: return "涨停";
        case 38: return "跌停";
        case 39: return "买均";
        case 40: return "卖均";
        case 43: return "昨收";
        case 44: return "市盈";
        case 45: return "市净";
        case 46: return "换手";
        case 47: return "均价";
        case 48: return "利率";
        case 49: return "利息";
        case 50: return "全价";
        case 51: return "±BP";
        case 52: return "金额";
        default: return nullptr;
    }
}

// Tries the numbered folders from 0 and stops at the first one without a name. A gap therefore
// hides everything after it, but in return the position in the result equals the folder number,
// which is the value stored as the skin.
std::vector<std::string> QuoteOptionModel::SkinNames(int layout) {
    std::vector<std::string> names;
    for (int n = 0; n < 1000; ++n) {
        char path[64], name[32] = {};
        std::snprintf(path, sizeof path, ".\\skin\\%i\\%i\\skin.ini", layout, n);
        win::GetPrivateProfileStringA("GENERAL", "NAME", "", name, sizeof name, path);
        if (!name[0]) break;
        names.emplace_back(name);
    }
    return names;
}

// The text has exactly four parts: "沪,1000,000001,2" is the short name, market id, contract code
// and volume kind. The row is reset first; after a failed lookup it keeps the name but gets no
// contract, which ShowRow displays as an empty row. The kind is clamped to 0 to 2 to match the
// three entries of its combo box.
bool QuoteOptionModel::ParseStatusRow(const std::string& text, QuoteOptionStatusRow& row) {
    row = QuoteOptionStatusRow{};
    const std::vector<std::string> parts = QoSplit(text, ',');
    if (parts.size() != 4) return false;
    row.name = parts[0].substr(0, GbkCutLength(parts[0], 4));
    TMarketData* market = FindMarketById(static_cast<uint16_t>(QoNumber(parts[1])));
    if (!market) return false;
    IDS* ids = FindContractByCode(parts[2].c_str(), market->marketIndex);
    if (!ids) return false;
    row.ids = ids;
    row.volumeKind = std::clamp(QoNumber(parts[3]), 0, 2);
    return true;
}

// The reverse of ParseStatusRow. It returns an empty text when the row has no contract or its
// market is not found, and Commit then leaves the stored row alone.
std::string QuoteOptionModel::FormatStatusRow(const QuoteOptionStatusRow& row) {
    if (!row.ids) return "";
    TMarketData* market = FindMarket(row.ids->marketIndex);
    if (!market) return "";
    // The code is copied as raw bytes into a zeroed, larger buffer, so it can be printed as a
    // string even if the field has no terminator.
    char code[22] = {};
    std::memcpy(code, row.ids->code, sizeof row.ids->code);
    char text[128];
    std::snprintf(text, sizeof text, "%s,%d,%s,%d", row.name.substr(0, GbkCutLength(row.name, 4)).c_str(),
                  market->marketInfo.marketId, code, row.volumeKind);
    return text;
}

// The first name must be a main-pane indicator and every later one an overlay. With the default
// "K,MA", K is refused if its placement is 1 or 2, and MA is refused unless it is 2. A blank first
// name is an error, while blank later ones are skipped. The message is set only on refusal.
bool QuoteOptionModel::CheckMainGraph(const std::string& text, std::string& message) {
    const std::string whole = text.substr(0, GbkCutLength(text, 255));
    const std::vector<std::string> parts = QoSplit(whole, ',');
    const std::string main = QoIndicatorName(parts[0]);
    if (main.empty()) {
        message = "主图指标不能为空。  ";
        return false;
    }
    const int placement = QoPlacement(main);
    if (placement < 0) return QoFail(message, "主图指标 %s 不存在。  ", main);
    if (placement == 1 || placement == 2) return QoFail(message, "%s 不是主图指标。  ", main);
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string name = QoIndicatorName(parts[i]);
        if (name.empty()) continue;
        const int p = QoPlacement(name);
        if (p < 0) return QoFail(message, "主图叠加指标 %s 不存在。  ", name);
        if (p != 2) return QoFail(message, "%s 不是主图叠加指标。  ", name);
    }
    return true;
}

// Every name must have placement 1. Blank names are skipped, so a wholly empty text is accepted
// here, and Commit has a separate way of storing it.
bool QuoteOptionModel::CheckSubGraph(const std::string& text, std::string& message) {
    const std::string whole = text.substr(0, GbkCutLength(text, 255));
    for (const std::string& part : QoSplit(whole, ',')) {
        const std::string name = QoIndicatorName(part);
        if (name.empty()) continue;
        const int p = QoPlacement(name);
        if (p < 0) return QoFail(message, "副图指标 %s 不存在。  ", name);
        if (p != 1) return QoFail(message, "%s 不是副图指标。  ", name);
    }
    return true;
}

// With the page list shown, the dialog edits the layouts of all nine kinds, which -1 stands for.
// Opened for one view, it edits only the kind of the given contract.
int QuoteOptionModel::singleDetailKind() const {
    if (pageListVisible) return -1;
    return GetDetailItemKind(contract);
}

bool QuoteOptionModel::detailListLocked() const {
    if (pageListVisible) return false;
    TMarketData* m = FindMarket(contract.marketIndex);
    // The category index is checked against its limit before the market is asked about it. An
    // unknown market or an index out of range leaves the list unlocked.
    if (!m || contract.categoryIndex >= kMaxCategories) return false;
    const uint8_t type = m->marketInfo.marketType;
    return (type == 0 || type == 6) && m->IsCategory10_40_120(contract.categoryIndex);
}

// S is handed on to the store and is true when the initial values are restored. Values read with
// listS follow it only while the page list is shown; otherwise a restore loads the user's own
// values for them again. pageListVisible must therefore be set before this is called.
void QuoteOptionModel::Load(bool S) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const bool listS = pageListVisible && S;
    layout = cfg->GetInt(kDefUiIni, "UI", "Layout", 1, S);
    skin = cfg->GetInt(kDefUiIni, "UI", "Skin", 1, S);
    // One word holds many switches. Bits 3, 9, 10, 13 and 14 are stored inverted, so a missing
    // key, read as 0, turns those options on. A value of 72 has bits 3 and 6 set, which means no
    // centre line and the axis on the right. Any change of meaning here must be matched in Commit.
    const int property = cfg->GetInt(kDefUiIni, "UI", "Property", 0, S);
    // Bit 8 wins over bit 7, so a word with both set (384) gives 2. The result is the item index
    // of the wheel combo box.
    wheel = (property & (1 << 8)) ? 2 : (property & (1 << 7)) ? 1 : 0;
    selectedRowParam = cfg->GetInt(kDefUiIni, "UI", "SelectedRowParam", 1, S);
    selectedRowZoom = std::clamp(cfg->GetInt(kDefUiIni, "UI", "BSZoom2", 0, S), 0, 100);
    shortStockName = cfg->GetInt(kSettingIni, "Parameter", "ShowShortStockName", 0, S) != 0;
    for (int k = 0; k < 9; ++k) {
        // The layouts end at the first zero byte, so old ids are cleared before each load.
        std::memset(detailItems[k], 0, sizeof detailItems[k]);
        LoadDetailItemsOfKind(k, detailItems[k], S);
    }
    klineHollow = cfg->GetInt(kQoClrFont, "Parameter", "KLineMode", 1, S) != 0;
    antiAlias = cfg->GetInt(kQoClrFont, "Parameter", "AntiAlias", 1, S) != 0;
    // Both levels are stored as combo box indexes starting from 0, while the labels start from 1:
    // the default 16 is shown as "17(默认)" and the tick default 3 as " 4(默认)".
    zoomLevel = std::clamp(cfg->GetInt(kQoClrFont, "Parameter", "ZoomLevel", 16, S), 0, 28);
    tickZoomLevel = std::clamp(cfg->GetInt(kQoClrFont, "Parameter", "TickZoomLevel", 3, S), 0, 6);
    hideAxis = property & (1 << 5);
    axisRight = property & (1 << 6);
    trendCentre = !(property & (1 << 3));
    tickAverage = !(property & (1 << 10));
    colouredVolume = property & (1 << 12);
    liftedInterest = !(property & (1 << 13));
    ticksUp = property & (1 << 0);
    enterCycles = !(property & (1 << 9));
    infoLeft = property & (1 << 2);
    positionLines = !(property & (1 << 14));
    todayMinOnly = cfg->GetInt(kDefUiIni, "UI", "TodayMinOnly", 0, S) != 0;
    // The file stores a period tag, not a list position. Tag 8 becomes index 0 (日线) and tag 1
    // becomes index 4 (1分钟); an unknown tag falls back to index 0.
    const int cycle = cfg->GetInt(kDefUiIni, "UI", "DefCycle", 8, listS);
    defCycleIndex = 0;
    for (int i = 0; i < 12; ++i)
        if (kPeriodTags[i] == cycle) defCycleIndex = i;
    mainGraph = cfg->GetString(kDefUiIni, "UI", "MainGraph", "K,MA", listS);
    subGraph = cfg->GetString(kDefUiIni, "UI", "SubGraph", "VOL,MACD", listS);
    bidAskZoom = std::clamp(cfg->GetInt(kDefUiIni, "UI", "BSZoom1", 6, listS), 0, 100);
    static const char* const kDefaults[3] = {"沪,1000,000001,2", "深,1001,399001,2", "300,1000,000300,2"};
    for (int n = 0; n < 3; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "Stock%d", n + 1);
        // The result is ignored on purpose of display: a row that cannot be resolved simply has no
        // contract.
        ParseStatusRow(cfg->GetString(kSettingIni, "StatusBar", key, kDefaults[n], S), rows[n]);
    }
    checkUpdateOnStart = cfg->GetInt(kSettingIni, "LiveUpdate", "CheckUpdateOnStart", 1, listS) != 0;
    autoCheckUpdate = cfg->GetInt(kSettingIni, "LiveUpdate", "AutoCheckUpdate", 1, listS) != 0;
    autoCheckInterval = cfg->GetInt(kSettingIni, "LiveUpdate", "AutoCheckUpdateInterval", 15, listS);
}

// Takes effect at once and not at Commit, so leaving with "取消" does not undo it. The return value
// is the clamped one, which lets the edit box correct itself: an entry of 250 comes back as 100.
int QuoteOptionModel::SetBidAskZoom(int value) {
    bidAskZoom = std::clamp(value, 0, 100);
    ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "BSZoom1", bidAskZoom);
    // The enlarged bid/ask font follows at once (CreateViewFonts reads the value just written).
    CreateViewFonts();
    if (hooks.refreshChartInfoPanels) hooks.refreshChartInfoPanels();
    return bidAskZoom;
}

// Stored and applied at once, like SetBidAskZoom. Zoom 0 keeps the normal row height, while any
// value from 1 to 100 doubles it. The globals are set before the boards are refreshed so that they
// redraw with the new values.
int QuoteOptionModel::SetSelectedRowZoom(int value) {
    selectedRowZoom = std::clamp(value, 0, 100);
    ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "BSZoom2", selectedRowZoom);
    SelectedRowZoom = selectedRowZoom;
    SelectedRowHeightFactor = selectedRowZoom < 1 ? 1.0f : 2.0f;
    if (hooks.refreshQuoteBoards) hooks.refreshQuoteBoards();
    return selectedRowZoom;
}

// Changes a single flag and stores the whole word: bit 0 is the background, bit 1 the border and
// bit 2 the limit highlight. It applies at once, without waiting for Commit.
void QuoteOptionModel::SetSelectedRowBit(int bit, bool on) {
    QoSetBit(selectedRowParam, bit, on);
    SelectedRowStyle = selectedRowParam;
    ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "SelectedRowParam", selectedRowParam);
    if (hooks.refreshQuoteBoards) hooks.refreshQuoteBoards();
}

// Replaces the whole layout of a kind, keeping the given order. Ids without a label for the kind
// are dropped, as are any beyond 128 entries. Unused places stay zero, which ends the layout for
// readers; a full one ends at the 128 limit.
void QuoteOptionModel::SetDetailItems(int kind, const std::vector<int>& ids) {
    if (kind < 0 || kind > 8) return;
    std::memset(detailItems[kind], 0, sizeof detailItems[kind]);
    int n = 0;
    for (int id : ids)
        if (n < 128 && id > 0 && id < 256 && DetailLabel(id, kind)) detailItems[kind][n++] = static_cast<uint8_t>(id);
}

// Writes only what the dialog could show: options of a hidden chart group keep their stored
// values, and the default indicators and period are saved only with the page list. Each posted
// code follows the write of the key it announces. The message is left untouched on success.
bool QuoteOptionModel::Commit(std::string& message) {
    // Every check first: a refused text leaves every file as it was.
    const bool kline = klineGroupVisible();
    const bool trend = trendGroupVisible();
    if (kline && pageListVisible && !CheckMainGraph(mainGraph, message)) return false;
    if (kline && pageListVisible && !CheckSubGraph(subGraph, message)) return false;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    auto post = [this](int code) {
        if (hooks.postColorsChanged) hooks.postColorsChanged(code);
    };
    if (kline && pageListVisible) {
        cfg->WriteString(kDefUiIni, "UI", "MainGraph", mainGraph.substr(0, GbkCutLength(mainGraph, 255)).c_str());
        const std::string sub = subGraph.substr(0, GbkCutLength(subGraph, 255));
        if (sub.empty()) {
            // The store drops a user value equal to the system copy's (an empty one when the
            // system copy has no key): the empty choice is written into the user's file.
            win::WritePrivateProfileStringA("UI", "SubGraph", "", cfg->UserPath(kDefUiIni).c_str());
            // The line above writes past the store, so its cached copy has to be dropped or later
            // reads could still return the old indicators.
            cfg->ClearCache();
        } else {
            cfg->WriteString(kDefUiIni, "UI", "SubGraph", sub.c_str());
        }
        // Turns the list position back into the tag that Load looks up: index 4 is stored as 1.
        // The clamp keeps the table access in range.
        cfg->WriteInt(kDefUiIni, "UI", "DefCycle", kPeriodTags[std::clamp(defCycleIndex, 0, 11)]);
    }
    if (kline) {
        // FromControls passes on a negative index when nothing is selected, and the default level
        // is stored in its place; the tick level below does the same with 3.
        cfg->WriteInt(kQoClrFont, "Parameter", "ZoomLevel", zoomLevel < 0 ? 16 : zoomLevel);
        post(3);
    }
    if (trend) {
        cfg->WriteInt(kQoClrFont, "Parameter", "TickZoomLevel", tickZoomLevel < 0 ? 3 : tickZoomLevel);
        post(5);
    }
    if (kline) {
        cfg->WriteInt(kQoClrFont, "Parameter", "KLineMode", klineHollow ? 1 : 0);
        post(2);
        cfg->WriteInt(kQoClrFont, "Parameter", "AntiAlias", antiAlias ? 1 : 0);
        post(4);
    }
    // Starts from the stored word so that bits not handled here, and those of a hidden group,
    // survive. If the K-line group is hidden, bits 4, 5 and 6 go back exactly as they were read.
    int property = cfg->GetInt(kDefUiIni, "UI", "Property", 0);
    if (kline) {
        cfg->WriteInt(kDefUiIni, "UI", "TodayMinOnly", todayMinOnly ? 1 : 0);
        // This option is kept in two places, its own key and bit 4. Load reads only the key, so
        // the two have to be written together.
        QoSetBit(property, 4, todayMinOnly);
        QoSetBit(property, 5, hideAxis);
        QoSetBit(property, 6, axisRight);
    }
    if (trend) {
        // The negations mirror those in Load: a ticked centre line clears bit 3 and an unticked
        // one sets it.
        QoSetBit(property, 3, !trendCentre);
        QoSetBit(property, 10, !tickAverage);
        QoSetBit(property, 12, colouredVolume);
        QoSetBit(property, 13, !liftedInterest);
    }
    QoSetBit(property, 0, ticksUp);
    QoSetBit(property, 9, !enterCycles);
    QoSetBit(property, 2, infoLeft);
    QoSetBit(property, 14, !positionLines);
    cfg->WriteInt(kDefUiIni, "UI", "Property", property);
    // Opened for one view, only the layout belonging to its contract is saved; with the page list
    // all nine are written, including those whose tab was never opened.
    const int single = singleDetailKind();
    if (single >= 0) {
        SaveDetailItems(contract, detailItems[single]);
    } else {
        for (int k = 0; k < 9; ++k) SaveDetailItemsOfKind(k, detailItems[k]);
    }
    cfg->WriteInt(kSettingIni, "Parameter", "ShowShortStockName", shortStockName ? 1 : 0);
    // The word is read again so that the wheel bits are added to what was just written. At most
    // one of them ends up set: wheel 1 sets bit 7, wheel 2 sets bit 8 and wheel 0 clears both.
    property = cfg->GetInt(kDefUiIni, "UI", "Property", 0);
    QoSetBit(property, 7, wheel == 1);
    QoSetBit(property, 8, wheel == 2);
    cfg->WriteInt(kDefUiIni, "UI", "Property", property);
    cfg->WriteInt(kDefUiIni, "UI", "Skin", skin);
    cfg->WriteInt(kDefUiIni, "UI", "Layout", layout);
    for (int n = 0; n < 3; ++n) {
        const std::string text = FormatStatusRow(rows[n]);
        // A row without a usable contract is skipped, so its previous entry stays in the file and
        // is not blanked.
        if (text.empty()) continue;
        char key[16];
        std::snprintf(key, sizeof key, "Stock%d", n + 1);
        cfg->WriteString(kSettingIni, "StatusBar", key, text.c_str());
    }
    cfg->WriteInt(kSettingIni, "LiveUpdate", "CheckUpdateOnStart", checkUpdateOnStart ? 1 : 0);
    cfg->WriteInt(kSettingIni, "LiveUpdate", "AutoCheckUpdate", autoCheckUpdate ? 1 : 0);
    cfg->WriteInt(kSettingIni, "LiveUpdate", "AutoCheckUpdateInterval", autoCheckInterval);
    return true;
}

// One slot shared by the whole program, returned by reference so that it can be filled from
// outside. While it is empty, the "选择" buttons do nothing.
std::function<bool(vcl::TComponent*, STKPTR&)>& QuoteOptionContractPicker() {
    static std::function<bool(vcl::TComponent*, STKPTR&)> picker;
    return picker;
}

// ---- the form ------------------------------------------------------------------------------------

TQuoteOptionDlg::TQuoteOptionDlg(vcl::TComponent* owner) : vcl::TForm(owner) {
    // The form owns every control and frees it; the parent only decides where the control appears.
    // No page is visible and no value is filled in yet: SelectPage, ShowPageList and LoadSettings
    // do that afterwards.
    SetCaption("参数设置");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetClientWidth(560);
    SetClientHeight(440);
    XPListBox1 = new vcl::TListBox(this);
    XPListBox1->SetParent(this);
    XPListBox1->SetBounds(8, 8, 110, 390);
    for (const char* entry : {"界面", "报价窗口", "走势图和K线图", "状态栏和工具栏", "系统"}) XPListBox1->Items()->Add(entry);
    XPListBox1->OnClick = [this](vcl::TObject*) { SelectPage(XPListBox1->ItemIndex()); };
    // All five panels share one rectangle and start hidden, since SelectPage shows one at a time.
    auto panel = [this]() {
        auto* p = new vcl::TPanel(this);
        p->SetParent(this);
        p->SetBevelOuter(vcl::bvNone);
        p->SetCaption("");
        p->SetBounds(126, 8, 426, 390);
        p->SetVisible(false);
        return p;
    };
    // Created in page order, which is not the order of their numbers: page 0 is Panel3 and page 2
    // is Panel1. The list entries above and the array in SelectPage must keep this same order.
    Panel3 = panel();
    Panel2 = panel();
    Panel1 = panel();
    Panel4 = panel();
    Panel5 = panel();

    // 界面
    shelldlg::Label(Panel3, this, "界面布局:", 8, 12);
    XPComboBox4 = shelldlg::Combo(Panel3, this, 90, 12, 150, {"工具栏靠左", "工具栏靠上"});
    XPComboBox4->OnChange = [this](vcl::TObject* s) { XPComboBox4Change(s); };
    shelldlg::Label(Panel3, this, "视觉效果:", 8, 44);
    XPComboBox5 = shelldlg::Combo(Panel3, this, 90, 44, 150, {});
    XPButton6 = shelldlg::Button(Panel3, this, "颜色和字体", 90, 80, 100);
    XPButton6->OnClick = [this](vcl::TObject* s) { XPButton6Click(s); };

    // 报价窗口
    shelldlg::Label(Panel2, this, "滚动鼠标滚轮时:", 8, 12);
    XPComboBox2 = shelldlg::Combo(Panel2, this, 120, 12, 150, {"滚动一行", "滚动一页", "滚动至下一品种"});
    shelldlg::Label(Panel2, this, "选中行买一卖一字体放大", 8, 46);
    XPEditF3 = shelldlg::Edit(Panel2, this, 160, 46, 40);
    XPUpDownF2 = shelldlg::UpDown(Panel2, this, XPEditF3, 0, 100);
    shelldlg::Label(Panel2, this, "号", 220, 46);
    XPEditF3->OnChange = [this](vcl::TObject*) {
        // Without this test, filling the form would write the setting and refresh the boards.
        if (loading_) return;
        const int v = model.SetSelectedRowZoom(QoNumber(XPEditF3->Text()));
        // The text is replaced only if it differs from the accepted value, so a handler run caused
        // by SetText finds them equal and stops. An emptied box turns into "0".
        if (std::to_string(v) != std::string(XPEditF3->Text())) XPEditF3->SetText(std::to_string(v));
    };
    XPCheckBoxF13 = shelldlg::Check(Panel2, this, "选中行带底色", 8, 76, 200);
    XPCheckBoxF14 = shelldlg::Check(Panel2, this, "选中行带边框", 8, 100, 200);
    XPCheckBoxHighLightLimit = shelldlg::Check(Panel2, this, "涨跌停时高亮显示", 8, 124, 200);
    int bit = 0;
    for (vcl::TCheckBox* c : {XPCheckBoxF13, XPCheckBoxF14, XPCheckBoxHighLightLimit}) {
        // The bit is captured by value, so each box keeps its own number from 0 to 2. The order of
        // the boxes must match the masks 1, 2 and 4 in ToControls.
        c->OnClick = [this, c, bit](vcl::TObject*) {
            if (!loading_) model.SetSelectedRowBit(bit, c->Checked());
        };
        ++bit;
    }
    XPCheckBoxShortStockName = shelldlg::Check(Panel2, this, "合约名称显示短名称*", 8, 156, 200);
    shelldlg::Label(Panel2, this, "*在重新启动客户端之后生效", 8, 184);

    // 走势图和K线图
    GroupBox1 = new vcl::TGroupBox(this);
    GroupBox1->SetParent(Panel1);
    GroupBox1->SetCaption("K 线图");
    GroupBox1->SetBounds(0, 0, 210, 150);
    XPCheckBox8 = shelldlg::Check(GroupBox1, this, "空心 K 线", 8, 16, 90);
    XPCheckBox9 = shelldlg::Check(GroupBox1, this, "曲线平滑", 104, 16, 90);
    shelldlg::Label(GroupBox1, this, "K 线宽窄:", 8, 40);
    XPComboBox3 = shelldlg::Combo(GroupBox1, this, 80, 40, 110, {});
    // The item index is the zoom level itself and the label is one higher, so item 17, marked as
    // the default, is level 16, as in Load.
    for (int i = 1; i <= 29; ++i) {
        char t[24];
        std::snprintf(t, sizeof t, i == 1 ? "%2d(最窄)" : i == 17 ? "%2d(默认)" : i == 29 ? "%2d(最宽)" : "%2d", i);
        XPComboBox3->Items()->Add(t);
    }
    XPCheckBox1 = shelldlg::Check(GroupBox1, this, "分钟线只显示当日数据", 8, 66, 200);
    XPCheckBox6 = shelldlg::Check(GroupBox1, this, "不显示坐标", 8, 88, 95);
    XPCheckBox4 = shelldlg::Check(GroupBox1, this, "坐标置于右侧", 104, 88, 100);
    LabelMain = shelldlg::Label(GroupBox1, this, "默认主图指标:", 8, 110);
    XPEdit1 = shelldlg::Edit(GroupBox1, this, 96, 110, 104);
    GroupBox2 = new vcl::TGroupBox(this);
    GroupBox2->SetParent(Panel1);
    GroupBox2->SetCaption("走势图");
    GroupBox2->SetBounds(216, 0, 210, 150);
    shelldlg::Label(GroupBox2, this, "Tick图宽窄:", 8, 16);
    XPComboBox6 = shelldlg::Combo(GroupBox2, this, 90, 16, 110, {" 1(最窄)", " 2", " 3", " 4(默认)", " 5", " 6", " 7(最宽)"});
    XPCheckBox5 = shelldlg::Check(GroupBox2, this, "分时图以昨收/昨结为中线", 8, 42, 200);
    XPCheckBox11 = shelldlg::Check(GroupBox2, this, "闪电图中显示均线", 8, 64, 200);
    XPCheckBox12 = shelldlg::Check(GroupBox2, this, "成交量线分红绿显示", 8, 86, 200);
    XPCheckBox13 = shelldlg::Check(GroupBox2, this, "持仓量线抬高显示", 8, 108, 200);
    XPCheckBox7 = shelldlg::Check(Panel1, this, "成交明细由下至上显示", 0, 156, 200);
    XPCheckBox10 = shelldlg::Check(Panel1, this, "按下回车键时在报价、走势、K线间循环", 0, 178, 260);
    XPCheckBox3 = shelldlg::Check(Panel1, this, "将信息窗口置于左侧", 216, 156, 200);
    XPCheckBox14 = shelldlg::Check(Panel1, this, "显示持仓线和委托线", 260, 178, 160);
    shelldlg::Label(Panel1, this, "买一卖一字体放大", 0, 202);
    XPEditF4 = shelldlg::Edit(Panel1, this, 110, 202, 40);
    XPUpDownF1 = shelldlg::UpDown(Panel1, this, XPEditF4, 0, 100);
    shelldlg::Label(Panel1, this, "号", 170, 202);
    // Works like the selected-row zoom above: ignored while loading, stored and applied at once
    // otherwise, with the text corrected to the clamped value.
    XPEditF4->OnChange = [this](vcl::TObject*) {
        if (loading_) return;
        const int v = model.SetBidAskZoom(QoNumber(XPEditF4->Text()));
        if (std::to_string(v) != std::string(XPEditF4->Text())) XPEditF4->SetText(std::to_string(v));
    };
    LabelSub = shelldlg::Label(Panel1, this, "默认副图指标:", 216, 202);
    XPEdit2 = shelldlg::Edit(Panel1, this, 304, 202, 118);
    LabelCycle = shelldlg::Label(Panel1, this, "默认周期:", 216, 228);
    // The entries must stay in the order of kPeriodTags, because only the index passes between
    // this box and the model.
    XPComboBox1 = shelldlg::Combo(Panel1, this, 304, 228, 118, {"日线", "周线", "月线", "季线", "1分钟", "3分钟", "5分钟", "15分钟",
                                                         "30分钟", "60分钟", "120分钟", "240分钟"});
    XPTabControl1 = new vcl::TTabControl(this);
    XPTabControl1->SetParent(Panel1);
    XPTabControl1->SetBounds(0, 256, 360, 134);
    // Runs before the tab changes, while the list still shows the old kind. Without it, ticks and
    // moves made there would be lost when the list is refilled for the new tab.
    XPTabControl1->OnChanging = [this](vcl::TObject*, bool& allow) {
        StoreDetailList();
        allow = true;
    };
    XPTabControl1->OnChange = [this](vcl::TObject* s) { XPTabControl1Change(s); };
    XPCheckListBox1 = new vcl::TCheckListBox(this);
    XPCheckListBox1->SetParent(XPTabControl1);
    XPCheckListBox1->SetBounds(4, 26, 352, 104);
    XPCheckListBox1->SetColumns(4);
    XPCheckListBox1->SetMultiSelect(true);
    ButtonUp = shelldlg::Button(Panel1, this, "上移", 366, 280, 56);
    ButtonDown = shelldlg::Button(Panel1, this, "下移", 366, 312, 56);
    ButtonUp->OnClick = [this](vcl::TObject*) { MoveItems(true); };
    ButtonDown->OnClick = [this](vcl::TObject*) { MoveItems(false); };

    // 状态栏和工具栏
    shelldlg::Label(Panel4, this, "显示品种", 8, 8);
    for (int n = 0; n < 3; ++n) {
        const int y = 36 + 32 * n;
        StatusBarStockName[n] = shelldlg::Edit(Panel4, this, 8, y, 48);
        StatusBarStockName[n]->SetMaxLength(4);
        StatusBarStock[n] = shelldlg::Edit(Panel4, this, 62, y, 170);
        StatusBarStock[n]->SetReadOnly(true);
        StatusBarStockVol[n] = shelldlg::Combo(Panel4, this, 238, y, 90, {"成交量", "持仓量", "成交金额"});
        StatusBarStockSelect[n] = shelldlg::Button(Panel4, this, "选择", 334, y, 56);
        StatusBarStockSelect[n]->OnClick = [this, n](vcl::TObject*) { SelectContract(n); };
        vcl::TEdit* name = StatusBarStockName[n];
        // Cuts the short name to the same 4-byte limit that ParseStatusRow and FormatStatusRow
        // apply. The text is set only when something was cut, so the handler does not keep calling
        // itself.
        name->OnChange = [name](vcl::TObject*) {
            const std::string text = name->Text();
            const size_t cut = GbkCutLength(text, 4);
            if (cut < text.size()) name->SetText(text.substr(0, cut));
        };
    }

    // 系统
    XPCheckBoxUpdOnStart = shelldlg::Check(Panel5, this, "客户端启动时检查更新", 8, 12, 200);
    XPCheckBoxAutoUpd = shelldlg::Check(Panel5, this, "每隔        分钟检查更新", 8, 40, 200);
    XPEditAutoUpdTime = shelldlg::Edit(Panel5, this, 54, 40, 36);
    // The interval is in minutes, so the spin range runs from one minute to one day (24 * 60 =
    // 1440).
    shelldlg::UpDown(Panel5, this, XPEditAutoUpdTime, 1, 1440);

    XPButton5 = shelldlg::Button(this, this, "恢复为初始值", 126, 408, 100);
    XPButton5->OnClick = [this](vcl::TObject* s) { XPButton5Click(s); };
    XPButton1 = shelldlg::Button(this, this, "确定", 396, 408);
    XPButton1->SetDefault(true);
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton2 = shelldlg::Button(this, this, "取消", 476, 408);
    XPButton2->Cancel = true;
    XPButton2->ModalResult = vcl::mrCancel;
}

// The index is clamped, so a -1 from a list without a selection opens page 0. It also sets the
// list selection, which keeps the list right when the page is chosen from code.
void TQuoteOptionDlg::SelectPage(int index) {
    selectedPage_ = std::clamp(index, 0, 4);
    XPListBox1->SetItemIndex(selectedPage_);
    vcl::TPanel* panels[5] = {Panel3, Panel2, Panel1, Panel4, Panel5};
    for (int i = 0; i < 5; ++i) panels[i]->SetVisible(i == selectedPage_);
    // The quote window's page, opened by a board, only confirms.
    XPButton2->SetVisible(selectedPage_ != 1);
    // On page 1 "确定" takes the place of the hidden "取消"; elsewhere it sits 79 to its left. It is
    // placed relative to "取消", so this has to run again after that button moves, as ShowPageList
    // does.
    XPButton1->SetLeft(selectedPage_ == 1 ? XPButton2->Left() : XPButton2->Left() - 79);
}

// Must run before LoadSettings, since loading and filling depend on pageListVisible. The two model
// fields are set first because the group visibility below is asked of the model.
void TQuoteOptionDlg::ShowPageList(bool show, int viewKind) {
    model.pageListVisible = show;
    model.viewKind = viewKind;
    XPListBox1->SetVisible(show);
    if (!show) {
        // Without the list, everything moves left into its place: with the list at 8, the panels
        // start at 8 and the client width becomes 8 + 426 + 10 = 444.
        const int left = XPListBox1->Left();
        for (vcl::TPanel* p : {Panel1, Panel2, Panel3, Panel4, Panel5}) p->SetLeft(left);
        XPButton2->SetLeft(left + 365);
        XPButton1->SetLeft(left + 286);
        XPButton5->SetLeft(left);
        SetClientWidth(Panel1->Left() + Panel1->Width() + 10);
    }
    GroupBox1->SetVisible(model.klineGroupVisible());
    GroupBox2->SetVisible(model.trendGroupVisible());
    SelectPage(selectedPage_);
}

void TQuoteOptionDlg::LoadSettings(bool systemOnly) {
    model.Load(systemOnly);
    ToControls();
    // The live settings shown now are the stored ones (their handlers wrote nothing while
    // loading); "恢复为初始值" writes its live values at once, as the controls change.
    if (systemOnly) {
        model.SetBidAskZoom(model.bidAskZoom);
        model.SetSelectedRowZoom(model.selectedRowZoom);
        // Each call sets a bit to the value it already has, so the word does not change; the calls
        // are made for their storing and refreshing.
        for (int b = 0; b < 3; ++b) model.SetSelectedRowBit(b, (model.selectedRowParam >> b) & 1);
    }
}

// Fills the form from the model with loading_ set from start to end, so that handlers triggered by
// the new values do not store them again. An early return added here would leave the live settings
// dead.
void TQuoteOptionDlg::ToControls() {
    loading_ = true;
    QuoteOptionModel& m = model;
    XPComboBox4->SetItemIndex(std::clamp(m.layout, 0, 1));
    // The skin list depends on the layout, so it is rebuilt here before the skin is selected. A
    // stored skin beyond the end of the list falls back to the first entry.
    XPComboBox4Change(nullptr);
    XPComboBox5->SetItemIndex(m.skin < XPComboBox5->Items()->Count() ? m.skin : 0);
    XPComboBox2->SetItemIndex(m.wheel);
    XPEditF3->SetText(std::to_string(m.selectedRowZoom));
    XPUpDownF2->SetPosition(static_cast<short>(m.selectedRowZoom));
    XPCheckBoxF13->SetChecked(m.selectedRowParam & 1);
    XPCheckBoxF14->SetChecked(m.selectedRowParam & 2);
    XPCheckBoxHighLightLimit->SetChecked(m.selectedRowParam & 4);
    XPCheckBoxShortStockName->SetChecked(m.shortStockName);
    XPTabControl1->Tabs()->Clear();
    static const char* const kKinds[9] = {"期货", "股票", "外汇", "指数", "港股", "国外期货", "现货", "国债利率", "国债期货"};
    const int single = m.singleDetailKind();
    // Either all nine tabs are added or just the one for the contract's kind. The tab index equals
    // the kind only in the first case, which is why CurrentDetailKind asks the model first.
    for (int k = 0; k < 9; ++k)
        if (single < 0 || single == k) XPTabControl1->Tabs()->Add(kKinds[k]);
    XPTabControl1->SetTabIndex(0);
    // The list is filled directly here, so it matches the selected tab without waiting for a
    // change event.
    FillDetailList(CurrentDetailKind());
    const bool locked = m.detailListLocked();
    XPCheckListBox1->SetEnabled(!locked);
    ButtonUp->SetEnabled(!locked);
    ButtonDown->SetEnabled(!locked);
    XPCheckBox8->SetChecked(m.klineHollow);
    XPCheckBox9->SetChecked(m.antiAlias);
    XPComboBox3->SetItemIndex(m.zoomLevel);
    XPComboBox6->SetItemIndex(m.tickZoomLevel);
    XPCheckBox1->SetChecked(m.todayMinOnly);
    XPCheckBox6->SetChecked(m.hideAxis);
    XPCheckBox4->SetChecked(m.axisRight);
    XPCheckBox5->SetChecked(m.trendCentre);
    XPCheckBox11->SetChecked(m.tickAverage);
    XPCheckBox12->SetChecked(m.colouredVolume);
    XPCheckBox13->SetChecked(m.liftedInterest);
    XPCheckBox7->SetChecked(m.ticksUp);
    XPCheckBox10->SetChecked(m.enterCycles);
    XPCheckBox3->SetChecked(m.infoLeft);
    XPCheckBox14->SetChecked(m.positionLines);
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{LabelMain, XPEdit1, LabelSub, XPEdit2, LabelCycle,
                                                                  XPComboBox1})
        c->SetVisible(m.pageListVisible);
    XPComboBox1->SetItemIndex(m.defCycleIndex);
    XPEdit1->SetText(m.mainGraph);
    XPEdit2->SetText(m.subGraph);
    XPEditF4->SetText(std::to_string(m.bidAskZoom));
    XPUpDownF1->SetPosition(static_cast<short>(m.bidAskZoom));
    for (int n = 0; n < 3; ++n) ShowRow(n);
    XPCheckBoxUpdOnStart->SetChecked(m.checkUpdateOnStart);
    XPCheckBoxAutoUpd->SetChecked(m.autoCheckUpdate);
    XPEditAutoUpdTime->SetText(std::to_string(m.autoCheckInterval));
    loading_ = false;
}

// Shows one status bar row. The contract pointer travels in the Tag of the read-only box, where
// FromControls picks it up again; the box does not own it. Without a contract the text is cleared
// and the volume choice is disabled.
void TQuoteOptionDlg::ShowRow(int n) {
    QuoteOptionStatusRow& row = model.rows[n];
    StatusBarStockName[n]->SetText(row.name);
    StatusBarStockVol[n]->SetEnabled(row.ids != nullptr);
    StatusBarStock[n]->Tag = reinterpret_cast<intptr_t>(row.ids);
    if (!row.ids) {
        StatusBarStock[n]->SetText("");
        return;
    }
    TMarketData* market = FindMarket(row.ids->marketIndex);
    // Both names are raw byte fields, so they are copied into zeroed buffers before being used as
    // strings. If the market is not found, its part before the "/" stays empty.
    char marketName[22] = {}, name[22] = {};
    if (market) std::memcpy(marketName, market->marketInfo.name, sizeof market->marketInfo.name);
    std::memcpy(name, row.ids->name, sizeof row.ids->name);
    StatusBarStock[n]->SetText(std::string(marketName) + "/" + name);
    StatusBarStockVol[n]->SetItemIndex(row.volumeKind);
}

// Copies the form back into the model. The two font zooms and the selected-row flags are missing
// here because their handlers have already put them in the model. Most empty selections become 0,
// but the two zoom levels keep a negative index, which Commit replaces with their defaults.
void TQuoteOptionDlg::FromControls() {
    QuoteOptionModel& m = model;
    m.layout = std::max(0, XPComboBox4->ItemIndex());
    m.skin = std::max(0, XPComboBox5->ItemIndex());
    m.wheel = std::max(0, XPComboBox2->ItemIndex());
    m.shortStockName = XPCheckBoxShortStockName->Checked();
    m.klineHollow = XPCheckBox8->Checked();
    m.antiAlias = XPCheckBox9->Checked();
    m.zoomLevel = XPComboBox3->ItemIndex();
    m.tickZoomLevel = XPComboBox6->ItemIndex();
    m.todayMinOnly = XPCheckBox1->Checked();
    m.hideAxis = XPCheckBox6->Checked();
    m.axisRight = XPCheckBox4->Checked();
    m.trendCentre = XPCheckBox5->Checked();
    m.tickAverage = XPCheckBox11->Checked();
    m.colouredVolume = XPCheckBox12->Checked();
    m.liftedInterest = XPCheckBox13->Checked();
    m.ticksUp = XPCheckBox7->Checked();
    m.enterCycles = XPCheckBox10->Checked();
    m.infoLeft = XPCheckBox3->Checked();
    m.positionLines = XPCheckBox14->Checked();
    m.mainGraph = XPEdit1->Text();
    m.subGraph = XPEdit2->Text();
    m.defCycleIndex = std::max(0, XPComboBox1->ItemIndex());
    // Only the kind now on display needs storing; the others were stored when their tabs were
    // left.
    StoreDetailList();
    for (int n = 0; n < 3; ++n) {
        m.rows[n].name = StatusBarStockName[n]->Text();
        m.rows[n].ids = reinterpret_cast<IDS*>(StatusBarStock[n]->Tag);
        m.rows[n].volumeKind = std::max(0, StatusBarStockVol[n]->ItemIndex());
    }
    m.checkUpdateOnStart = XPCheckBoxUpdOnStart->Checked();
    m.autoCheckUpdate = XPCheckBoxAutoUpd->Checked();
    m.autoCheckInterval = QoNumber(XPEditAutoUpdTime->Text());
}

int TQuoteOptionDlg::CurrentDetailKind() const {
    const int single = model.singleDetailKind();
    if (single >= 0) return single;
    return std::clamp(XPTabControl1->TabIndex(), 0, 8);
}

// Lists the chosen items first, ticked and in stored order, then the rest of the catalogue
// unticked. For kind 0 and a layout of 5, 1 the list starts with "幅度" and "最新" ticked, followed by
// "结算". Each entry carries its id as its object, because labels differ by kind.
void TQuoteOptionDlg::FillDetailList(int kind) {
    // Remembered so that StoreDetailList writes to the kind the list was filled for, even if the
    // selected tab has changed since.
    shownKind_ = kind;
    XPCheckListBox1->Items()->Clear();
    if (kind < 0 || kind > 8) return;
    const uint8_t* layout = model.detailItems[kind];
    std::vector<int> listed;
    for (int i = 0; i < 128 && layout[i]; ++i) {
        const char* label = QuoteOptionModel::DetailLabel(layout[i], kind);
        // Ids without a label and repeated ids are passed over, so each item appears once; the
        // next store then removes them from the layout too.
        if (!label || std::find(listed.begin(), listed.end(), layout[i]) != listed.end()) continue;
        const int at = XPCheckListBox1->Items()->AddObject(label, static_cast<intptr_t>(layout[i]));
        XPCheckListBox1->SetChecked(at, true);
        listed.push_back(layout[i]);
    }
    for (int id : QuoteOptionModel::DetailCatalogue())
        if (std::find(listed.begin(), listed.end(), id) == listed.end())
            XPCheckListBox1->Items()->AddObject(QuoteOptionModel::DetailLabel(id, kind), static_cast<intptr_t>(id));
}

// The order of the ticked entries becomes the display order, and unticked ones are dropped. Their
// position among the unticked is therefore not remembered.
void TQuoteOptionDlg::StoreDetailList() {
    if (shownKind_ < 0) return;
    std::vector<int> ids;
    for (int i = 0; i < XPCheckListBox1->Items()->Count(); ++i)
        if (XPCheckListBox1->Checked(i)) ids.push_back(static_cast<int>(XPCheckListBox1->Items()->Objects(i)));
    model.SetDetailItems(shownKind_, ids);
}

void TQuoteOptionDlg::XPTabControl1Change(vcl::TObject*) { FillDetailList(CurrentDetailKind()); }

// Moves every selected entry one place. Going up it walks from the top, going down from the
// bottom, so no entry moves twice. With 2 and 3 selected, up moves 2 to 1 and then 3 to 2. With 0
// and 1 selected nothing moves, because a selected neighbour blocks the swap and the block stays
// together at the edge.
void TQuoteOptionDlg::MoveItems(bool up) {
    vcl::TCheckListBox* list = XPCheckListBox1;
    const int n = list->Items()->Count();
    auto swap = [list](int a, int b) {
        // Ticks and selection are read before the exchange and set crosswise after it, so they
        // follow their entries. The loops below need the selection to be right after each swap.
        const bool ca = list->Checked(a), cb = list->Checked(b);
        const bool sa = list->Selected(a), sb = list->Selected(b);
        list->Items()->Exchange(a, b);
        list->SetChecked(a, cb);
        list->SetChecked(b, ca);
        list->SetSelected(a, sb);
        list->SetSelected(b, sa);
    };
    if (up) {
        for (int i = 1; i < n; ++i)
            if (list->Selected(i) && !list->Selected(i - 1)) swap(i, i - 1);
    } else {
        for (int i = n - 2; i >= 0; --i)
            if (list->Selected(i) && !list->Selected(i + 1)) swap(i, i + 1);
    }
}

void TQuoteOptionDlg::XPComboBox4Change(vcl::TObject*) {
    // The index is saved before the list is cleared and used again if the new layout has that many
    // skins; otherwise the first one is selected.
    const int remembered = XPComboBox5->ItemIndex();
    XPComboBox5->Items()->Clear();
    for (const std::string& name : QuoteOptionModel::SkinNames(std::max(0, XPComboBox4->ItemIndex())))
        XPComboBox5->Items()->Add(name);
    XPComboBox5->SetItemIndex(remembered >= 0 && remembered < XPComboBox5->Items()->Count() ? remembered : 0);
}

void TQuoteOptionDlg::SelectContract(int row) {
    auto& picker = QuoteOptionContractPicker();
    if (!picker) return;
    STKPTR picked;
    // The old value is put back rather than 0, because this dialog is normally itself running
    // modally with the flag set.
    const uint8_t modal = ModalDialogOpen;
    ModalDialogOpen = 1;
    const bool ok = picker(this, picked);
    ModalDialogOpen = modal;
    if (!ok) return;
    if (IDS* ids = GetNameRecord(picked)) {
        model.rows[row].ids = ids;
        // ShowRow writes the model's name into the edit box, so a short name just typed has to be
        // stored first or it would be overwritten. If no record is found for the pick, the row
        // stays as it was.
        model.rows[row].name = StatusBarStockName[row]->Text();
        ShowRow(row);
    }
}

// Replaces every value on the form, including edits not yet accepted. Apart from the live
// settings, nothing is stored until "确定".
void TQuoteOptionDlg::XPButton5Click(vcl::TObject*) { LoadSettings(true); }

void TQuoteOptionDlg::XPButton6Click(vcl::TObject*) {
    // The settings tool reports back to the main window with UM_COLORS_CHANGED (2128).
    vcl::TCustomForm* main = vcl::Application->MainForm();
    char window[32], theme[32];
    std::snprintf(window, sizeof window, "HWND:%d",
                  static_cast<int>(reinterpret_cast<intptr_t>(main ? main->Handle() : nullptr)));
    std::snprintf(theme, sizeof theme, "THEME:%d", LastTheme);
    win::HANDLE process = plat::SpawnProcess(".\\morvane.exe", {window, "MSG:2128", theme}, nullptr);
    // Only the handle is closed; the tool keeps running and the dialog does not wait for it.
    if (process) win::CloseHandle(process);
    else
        win::MessageBoxA(Handle(), "启动配置程序失败。  ", "错误", win::MB_TOPMOST | win::MB_ICONERROR);
}

void TQuoteOptionDlg::XPButton1Click(vcl::TObject*) {
    FromControls();
    std::string message;
    if (!model.Commit(message)) {
        // mrNone keeps the dialog open after a refused indicator, with all entries still in place
        // for correction. Nothing accepted here has been written at that point.
        ModalResult = vcl::mrNone;
        win::MessageBoxA(Handle(), message.c_str(), "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return;
    }
    ModalResult = vcl::mrOk;
}

bool RunQuoteOptionDialog(win::HWND, int page, bool pageList, int viewKind, const STKPTR& contract,
                          const QuoteOptionHooks& hooks) {
    // The dialog lives on the stack and is gone on return. The contract, hooks and page mode are
    // set before LoadSettings because loading reads them.
    TQuoteOptionDlg dialog(vcl::Application->MainForm());
    dialog.model.contract.Assign(contract);
    dialog.model.hooks = hooks;
    dialog.SelectPage(page);
    dialog.ShowPageList(pageList, viewKind);
    dialog.LoadSettings(false);
    // The previous values are saved and put back, so a call made while another modal dialog is
    // open does not clear that dialog's flags. Only closing with "确定" gives true.
    const uint8_t keys = HotKeysSuspended, modal = ModalDialogOpen;
    HotKeysSuspended = ModalDialogOpen = 1;
    const int result = dialog.ShowModal();
    HotKeysSuspended = keys;
    ModalDialogOpen = modal;
    return result == vcl::mrOk;
}
