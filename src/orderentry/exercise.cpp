/*
 * Turns a chosen option contract into an exercise or abandon declaration and manages the
 * declarations already sent. Text, drill-down picks and list rows all end in ComboBox2001Exit,
 * which resolves the code, stores its handle in the shared contractLoader.orderContract and
 * applies the group's rule; Declare later reads the panel state and calls the trader library. List
 * rows carry an index into the session's positions or execOrders, so the lists must be refilled
 * when those stores change. Message boxes and library calls can let other events run, so pointers
 * into session tables are looked up again or copied around them.
 */
#include "orderentry/exercise.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"
#include "marketdata/marketclock.h"
#include "orderentry/orderentry.h"
#include "orderentry/tradeutil.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

namespace {

// The length is bounded because a field that fills its whole array has no terminating zero.
std::string ExField(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

std::string ExTrimmed(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return TrimPriceText(std::string(b));
}

// Output is cut at 511 bytes. Arguments go straight to snprintf, so strings must be passed as
// c_str() and must match the format.
template <class... A>
std::string ExFormat(const char* format, A... args) {
    char b[512];
    std::snprintf(b, sizeof b, format, args...);
    return b;
}

bool ExSameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}

STKPTR ExStk(TradeHandle h) { return STKPTR(h.market, h.category, h.contract); }

// Leading digits, clamped to 1..32767.
int ExVolume(const std::string& text) {
    long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + (ch - '0');
        // Clamping inside the loop keeps v from overflowing on long input: the next step can reach
        // at most 327679. "40000" ends as 32767.
        if (v > 32767) v = 32767;
    }
    return v < 1 ? 1 : static_cast<int>(v);
}

// Marks that no contract is chosen. XPButton2002Click recognises it by market 255, and a real
// handle compares unequal to it, which makes the next exit run its full path.
const TradeHandle kExNoContract{255, 255, 0xFFFF};

}  // namespace

// Only the first byte of each field is tested, so an empty string in both means the declaration
// cannot be cancelled by the handlers below.
bool IsExecOrderNumbered(const CZorqExecOrderField& e) {
    return e.ExecRef[0] != 0 || e.Carried146[0] != 0;
}

// Maps a market group to its panel rule. It returns false for other groups, including the 0 that
// stands for missing data, and then leaves r as the caller had it.
bool ExerciseRuleOf(int g, ExerciseGroupRule& r) {
    if (g == 2000 || g == 2001) {
        // The values follow the field order sideToLong, enabled, reserve, close, setOnExit. Here
        // the user may choose the side and both flags, so an exit without sender leaves them
        // alone.
        r = {false, true, true, false, false};
        return true;
    }
    if (g == 2100 || g == 2101 || g == 2200 || g == 2201) {
        // The side is forced to item 0 and the boxes are locked, so the flags must be set on exit
        // too: reserve on, close off.
        r = {true, false, true, false, true};
        return true;
    }
    if (g == 2300 || g == 2301) {
        // Locked like the groups above but with the opposite flags: reserve off, close on.
        r = {true, false, false, true, true};
        return true;
    }
    return false;
}

// Leaves quotePrice empty, since a price needs the order entry's queries; the OptionExercise
// constructor fills it in.
ExerciseOptionData ExerciseOptionData::FromCalculator() {
    // The calculator is fetched at each call instead of being captured, so the functions work when
    // it appears later and fall back to false, 0 or an empty string while it is absent.
    auto calc = [] { return CalcCenter::GetInstance()->GetOptions(); };
    ExerciseOptionData d;
    d.isOption = [=](TradeHandle h) { return calc() && calc()->IsOption(ExStk(h)); };
    d.marketGroup = [=](TradeHandle h) { return calc() ? static_cast<int>(calc()->GetOrderMarketGroup(ExStk(h))) : 0; };
    d.seriesName = [=](TradeHandle h) { return calc() ? calc()->GetSeriesName(ExStk(h)) : std::string(); };
    d.exerciseStyle = [=](TradeHandle h, int& s) { return calc() && calc()->GetExerciseStyle(ExStk(h), s); };
    d.expiry = [=](TradeHandle h, int& date, int& days) {
        PACKED_DATETIME e{};
        if (!calc() || !calc()->GetExpiryDate(ExStk(h), e)) return false;
        // Packs the date as a decimal number: year 2025, month 3, day 26 gives 20250326.
        date = static_cast<int>(e.year) * 10000 + static_cast<int>(e.month) * 100 + static_cast<int>(e.day);
        // Stays -1 when the handle's market is not loaded. The date is still valid then, so the
        // function returns true and callers must check days separately.
        days = -1;
        if (h.market < g_MarketCount && g_Markets[h.market]) {
            CDateTime t = GetTradingDay(*g_Markets[h.market]);
            // The time of day is dropped so that the count starts from the trading day itself.
            t.ClearTime();
            days = CalcCenter::GetInstance()->GetCommon()->DaysBetweenPacked(t.ToPacked(), e);
        }
        return true;
    };
    d.signedIntrinsic = [=](TradeHandle h, double& v) { return calc() && calc()->GetSignedIntrinsicValue(ExStk(h), v); };
    return d;
}

// The default callbacks hold references to hooks and to this object, so hooks must outlive the
// page, and a copy of the page would still read through the original. Callers may replace the
// callbacks afterwards.
OptionExercise::OptionExercise(OrderEntry& entry, TradeSession& session, TradeWindowFacade& window, TradeHooks& hooks)
    : e_(entry), s_(session), w_(window) {
    isOptionContract = [&hooks](const CContractInfo& c) { return hooks.IsOptionContract(c); };
    productName = [this](const CContractInfo& c) { return s_.FormatProductName(c); };
    data.quotePrice = [this](TradeHandle h) {
        const IDS* ids = e_.queries.GetNameRecord(h);
        const REALDATA* real = e_.queries.GetRealtimeRecord(h);
        // A zero scale would divide by zero below. The result 0.0 means no price, and the profit
        // cells are then left out.
        if (!ids || !real || ids->priceScale == 0) return 0.0;
        int32_t raw = calc::ValueOrZero(real->lastPrice);
        // The previous settlement stands in before the first trade. Prices are scaled integers:
        // raw 28005 with scale 10 gives 2800.5.
        if (raw == 0) raw = calc::ValueOrZero(real->prevSettlement);
        return raw == 0 ? 0.0 : static_cast<double>(raw) / ids->priceScale;
    };
}

bool OptionExercise::CommandsEnabled() const { return GetTraderApi().ExecOrderInsert != nullptr; }
bool OptionExercise::CancelEnabled() const { return GetTraderApi().ExecOrderAction != nullptr; }

// All prompts pass through here, so setting the box callback replaces the system message box
// everywhere. The result is the id of the button pressed.
int OptionExercise::Box(const std::string& text, const char* caption, unsigned flags) {
    return box ? box(text, caption, flags) : win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

const CContractInfo* OptionExercise::Find(const std::string& text) const {
    // Codes are held in 32-byte fields, so longer text cannot name a contract and is not looked
    // up.
    if (text.empty() || text.size() >= 32) return nullptr;
    return s_.FindTradeContract(text.c_str());
}

bool OptionExercise::LongerCodeStartsWith(const std::string& text) const {
    for (int i = 0; i < s_.contractCount; ++i) {
        const std::string c = ExField(s_.contracts[i].InstrumentID, sizeof s_.contracts[i].InstrumentID);
        // The strict length test keeps the code itself from matching; only a longer one counts.
        if (c.size() > text.size() && GbkCompareNoCaseN(c.c_str(), text.c_str(), text.size()) == 0) return true;
    }
    return false;
}

// ---- the contract box ---------------------------------------------------------------------------

void OptionExercise::ComboBox2001DropDown() {
    items.clear();
    for (int i = 0; i < s_.productNames.GetSize(); ++i)
        if (s_.productNames[i].isOption) items.push_back(ExField(s_.productNames[i].name, 32));
    stage = 1;
}

// Runs the drill-down as a state machine: stage 1 (products) leads to 3 (series), then 2 (codes),
// then 0. Each pick replaces items and reopens the list; no pick, or a product without series,
// falls back to 0. Stages 0 and 2 share the tail, which expands shortcuts and checks the code.
void OptionExercise::ComboBox2001Change(int chosen, bool focusInBox) {
    const bool picked = chosen >= 0 && chosen < static_cast<int>(items.size());
    if (stage == 1) {
        if (!picked) {
            stage = 0;
            return;
        }
        // Copied by value because items is cleared before the name is used for the last time.
        const std::string product = items[static_cast<size_t>(chosen)];
        code = product;
        bool known = false;
        for (int i = 0; i < s_.productNames.GetSize() && !known; ++i)
            known = ExField(s_.productNames[i].name, 32) == product;
        items.clear();
        if (!known) {
            stage = 0;
            return;
        }
        std::vector<std::string> series;
        for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
            const CContractInfo& c = s_.contracts[i];
            // Without isOptionContract every contract passes this test, but without productName
            // none passes the next one, and the drill-down ends.
            if (isOptionContract && !isOptionContract(c)) continue;
            if (!productName || productName(c) != product) continue;
            std::string name = data.seriesName ? data.seriesName(c.Handle) : std::string();
            if (!name.empty()) series.push_back(name);
        }
        // Many contracts share one series name. std::unique removes only adjacent duplicates, so
        // the sort has to come first.
        std::sort(series.begin(), series.end());
        series.erase(std::unique(series.begin(), series.end()), series.end());
        if (series.empty()) {
            stage = 0;
            return;
        }
        items = series;
        // The stage changes before the list opens, so a pick raised from the opened list is read
        // as a series and not as a product.
        stage = 3;
        if (openList) openList();
        return;
    }
    if (stage == 3) {
        if (!picked) {
            stage = 0;
            return;
        }
        const std::string chosenSeries = items[static_cast<size_t>(chosen)];
        code = chosenSeries;
        items.clear();
        for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
            const CContractInfo& c = s_.contracts[i];
            if (data.seriesName && data.seriesName(c.Handle) == chosenSeries)
                items.push_back(ExField(c.InstrumentID, 32));
        }
        // As above, set before opening: the next pick is then taken as a full contract code.
        stage = 2;
        if (openList) openList();
        return;
    }
    if (stage != 0 && stage != 2) return;
    if (stage == 2 && picked) code = items[static_cast<size_t>(chosen)];
    stage = 0;
    if (!code.empty() && code.size() < 32) {
        for (int i = 0; i < s_.shortcuts.GetSize(); ++i) {
            // Only a shortcut matching the whole text, in any case, is expanded. The loop
            // continues after a replacement, so a later entry equal to the new text expands it
            // again.
            const ShortContractName& sc = s_.shortcuts[i];
            const std::string shortcut = ExField(sc.code, sizeof sc.code);
            if (shortcut.empty() || shortcut.size() != code.size() ||
                GbkCompareNoCaseN(shortcut.c_str(), code.c_str(), 32) != 0)
                continue;
            code = ExField(sc.name, sizeof sc.name);
            if (focusInBox && caretToEnd) caretToEnd();
        }
        if (Find(code)) {
            // The focus leaves the box only for a complete code: while a longer code of the
            // table begins with the text (a future "m1707" before its option "m1707-C-2800")
            // the user may still be typing, and the rest must not land in the volume edit.
            if (s_.Settings().simpleUI == 1 && focusVolume && !LongerCodeStartsWith(code)) focusVolume();
            return;
        }
    }
    // Reached when the text is empty, too long or names no contract: the previous contract must
    // not stay selected behind it.
    e_.contractLoader.orderContract = kExNoContract;
    volumeText = "1";
    message.clear();
}

// Makes the text in the box the current contract. A new contract is broadcast, gets its default
// hedge flag and its group's rule; an unchanged one is only scrolled into view. The list handlers
// call it without sender, which skips the reset so that they can apply the row's own values.
void OptionExercise::ComboBox2001Exit(bool withSender, bool focusInLists) {
    stage = 0;
    // The clicked list row will apply its own code, so the typed text is not resolved first.
    if (withSender && focusInLists) return;
    const CContractInfo* c = Find(code);
    if (!c) {
        e_.contractLoader.orderContract = kExNoContract;
        if ((!panelVisible || panelVisible()) && !code.empty()) {
            message = "指定的期权合约不存在或不可行权。";
            messageRed = true;
        }
        return;
    }
    const TradeHandle h = c->Handle;
    // Guards the user's choices: leaving the box again with the same contract must not reset
    // hedge, side and flags.
    if (!ExSameHandle(h, e_.contractLoader.orderContract)) {
        // Stored before the broadcast, so listeners that read the loader already see the new
        // contract.
        e_.contractLoader.orderContract = h;
        e_.panels.BroadcastContract(h, nullptr);
        // The broadcast may rebuild the table: the record is looked up again.
        c = Find(code);
        if (!c) return;
        // holdHedge works once: it protects the hedge flag during a single contract change and is
        // cleared right after.
        if (!holdHedge) {
            const int item = c->DefHedge;
            // Other default values leave the present hedge item in place.
            if (item >= 0 && item < 2) {
                hedgeItem = item;
                w_.Selection("ComboBoxHedge") = item;
                w_.Selection("ComboBoxHedge2") = item;
            }
            e_.forms.ComboBoxHedgeChange(w_.Selection("ComboBoxHedge2"));
            ComboBoxHedge2002Change(hedgeItem);
        }
        holdHedge = false;
        ExerciseGroupRule rule{};
        if (!ExerciseRuleOf(data.marketGroup ? data.marketGroup(h) : 0, rule)) return;
        if (rule.sideToLong) sideItem = 0;
        reserveEnabled = closeEnabled = rule.enabled;
        if (rule.setOnExit) {
            reserve = rule.reserve;
            closeFlag = rule.close;
        }
        // A real focus exit also performs the reset, which sets the flags even for groups whose
        // rule has setOnExit false.
        if (withSender) XPButton2002Click(true);
        message.clear();
        if (s_.Settings().syncContract != 0 && e_.contractLoader.syncView) e_.contractLoader.syncView(h);
    }
    EnsureOptionPositionVisible(h);
}

// Resets the side and flags to the rule of the current contract. The side returns to item 0 even
// when no contract or no rule is found.
void OptionExercise::XPButton2002Click(bool) {
    sideItem = 0;
    ExerciseGroupRule rule{};
    const TradeHandle h = e_.contractLoader.orderContract;
    if (h.market == 255 || !ExerciseRuleOf(data.marketGroup ? data.marketGroup(h) : 0, rule)) return;
    reserveEnabled = closeEnabled = rule.enabled;
    reserve = rule.reserve;
    closeFlag = rule.close;
    // With expressOrder set, Declare asks nothing before sending, so the user is warned here.
    if (s_.Settings().expressOrder) {
        message = "警告: 按下行权将直接下单";
        messageRed = true;
        messageVisible = true;
    }
}

// Item 0 gives '1', item 1 gives '3' and anything else '2'. An unchanged flag returns early, which
// also stops the linked boxes from being rewritten needlessly.
void OptionExercise::ComboBoxHedge2002Change(int item) {
    const char hedge = item == 0 ? '1' : item == 1 ? '3' : '2';
    if (hedge == e_.forms.Hedge()) return;
    e_.forms.SetHedge(hedge);
    for (const char* other : {"ComboBoxHedge", "ComboBoxHedge2"}) {
        w_.Selection(other) = item;
        const std::vector<std::string>& names = w_.Items(other);
        if (item >= 0 && item < static_cast<int>(names.size())) w_.SetText(other, names[static_cast<size_t>(item)]);
    }
}

void OptionExercise::OnExecVolBtnClick(const char* caption) {
    if (caption) volumeText = caption;
    padShown = false;
}

// Going back to stage 0 makes the next change count as typed text and not as a list pick.
void OptionExercise::Panel2012Click() {
    stage = 0;
    if (focusContractBox) focusContractBox();
}

// ---- 行权 and 放弃 -------------------------------------------------------------------------------

int OptionExercise::Declare(char action) {
    if (busy_ || !CommandsEnabled()) return 0;
    busy_ = true;
    // The destructor clears busy_ on every return path; without it one declined box would block
    // all later presses.
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{busy_};
    const bool exercise = action == '1';
    const int volume = ExVolume(volumeText);
    const std::string typed = code;
    // Checked before asking, so the user is not made to confirm a code that does not exist.
    if (!Find(typed)) return 0;
    const char side = sideItem == 0 ? '2' : '3';
    // Both flags are sent inverted: a ticked box becomes '0', an unticked one '1'.
    const char keep = reserve ? '0' : '1';
    const char close = closeFlag ? '0' : '1';
    const char hedge = e_.forms.Hedge();
    if (!s_.Settings().expressOrder) {
        auto declined = [&] {
            s_.WriteJournal(0, exercise ? "0|用户取消行权操作" : "0|用户取消放弃行权操作");
            if ((!tradeWindowVisible || tradeWindowVisible())) Panel2012Click();
            return 0;
        };
        const std::string q = ExFormat(exercise ? "%s 行权 %i手 %s，确认吗？  " : "%s 放弃行权 %i手 %s，确认吗？  ",
                                       typed.c_str(), volume, HedgeFlagName(hedge));
        if (Box(q, "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) != win::IDYES) return declined();
        if (exercise) {
            int part = 0, frozen = 0;
            const int closable = s_.ClosableVolume(typed.c_str(), '2', part, frozen);
            // Asks only when the volume is covered with the help of frozen lots. With 3 closable
            // and 2 frozen, volumes 4 and 5 ask; 3 needs none of them, and 6 exceeds the total and
            // goes on without this question.
            if (closable < volume && volume <= closable + frozen &&
                Box("您该合约的持仓已发出平仓委托或已申报行权，是否继续行权？", "提示信息",
                    win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) != win::IDYES)
                return declined();
        }
    }
    // A box's loop may have re-logged in or rebuilt the contract table.
    const CContractInfo* c = e_.queries.IsTradeReady() ? Find(typed) : nullptr;
    TraderApi& api = GetTraderApi();
    if (!c || !api.ExecOrderInsert) {
        e_.panels.ShowCheckError(e_.panels.mainWindow, 1);
        return 0;
    }
    // The call gets its own copy, so it does not depend on the contract table staying in place.
    const CContractInfo record = *c;
    const std::string sent = ExField(record.InstrumentID, 32);
    const int r = api.ExecOrderInsert(sent.c_str(), &record, volume, '1', hedge, action, side, keep, close);
    if (r != 0)
        Box(ExFormat(exercise ? "行权出错 (%i) " : "放弃行权出错 (%i) ", r), "提示",
            win::MB_ICONERROR | win::MB_TOPMOST);
    return 1;
}

// ---- the option positions list ------------------------------------------------------------------

std::map<int, std::string> OptionExercise::OptionPositionCells(const InvestorPosition_Lite& p) const {
    std::map<int, std::string> c;
    c[0] = ExField(p.InstrumentID, sizeof p.InstrumentID);
    c[1] = p.PosiDirection == '2' ? "买　" : p.PosiDirection == '3' ? "　卖" : "";
    c[2] = p.Part == 0 ? "-" : p.Part == 2 ? "今仓" : "昨仓";
    c[3] = std::to_string(p.Volume);
    c[4] = std::to_string(p.Volume - p.FrozenVolume);
    const CContractInfo* rec = nullptr;
    for (int i = 0; s_.contracts && i < s_.contractCount && !rec; ++i)
        if (ExSameHandle(s_.contracts[i].Handle, p.Handle)) rec = &s_.contracts[i];
    // The contract record is required because its Multiplier enters the profits.
    if (rec && p.Volume >= 1 && (p.PosiDirection == '2' || p.PosiDirection == '3')) {
        c[5] = ExTrimmed("%.3f", p.OpenPrice);
        if (p.HoldingPrice != 0) c[6] = ExTrimmed("%.3f", p.HoldingPrice);
        const double price = data.quotePrice ? data.quotePrice(p.Handle) : 0;
        if (price != 0) {
            const double sgn = p.PosiDirection == '2' ? 1 : -1;
            const double k = static_cast<double>(p.Volume) * rec->Multiplier;
            // Profit against the open price; column 8 does the same against the holding price.
            // Short 2 lots opened at 50, price 42, multiplier 10: -1 * (42 - 50) * 20 = 160.
            c[7] = ExTrimmed("%.2f", sgn * (price - p.OpenPrice) * k);
            if (p.HoldingPrice != 0) c[8] = ExTrimmed("%.2f", sgn * (price - p.HoldingPrice) * k);
        }
    }
    c[9] = HedgeFlagName(p.HedgeFlag);
    int style = -1;
    if (data.exerciseStyle && data.exerciseStyle(p.Handle, style)) c[10] = ExerciseStyleName(style);
    int date = 0, days = -1;
    if (data.expiry && data.expiry(p.Handle, date, days)) {
        c[11] = ExFormat("%04d%02d%02d", date / 10000, date / 100 % 100, date % 100);
        // A negative count means the trading day was unknown, so only the date is shown.
        if (days >= 0) c[12] = std::to_string(days);
    }
    double intrinsic = 0;
    if (data.signedIntrinsic && data.signedIntrinsic(p.Handle, intrinsic))
        c[13] = ExTrimmed("%.2f", static_cast<double>(p.Volume) * intrinsic);
    c[14] = e_.GetTradableName(c[0].c_str());
    return c;
}

void OptionExercise::XPPushRadioButton5Click() {
    e_.optionListShowsAll = positionsAll;
    TradeListRows& list = w_.List(kOptionPositionList);
    list.Clear();
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (!positionsAll && !IsPositionExercisable(&p, e_.options)) continue;
        if (!data.isOption || !data.isOption(p.Handle)) continue;
        const int group = data.marketGroup ? data.marketGroup(p.Handle) : 0;
        // Positions other than direction '2' are listed only for groups 2000 and 2001, the ones
        // whose rule leaves the side free.
        if (p.PosiDirection != '2' && group != 2000 && group != 2001) continue;
        // The row stores the position's index, which PositionAtRow uses to find it again after
        // filtering.
        list.Append(i, OptionPositionCells(p));
    }
}

// The stored index is checked against the present count because the positions may have shrunk
// since the list was filled. Callers must handle null.
const InvestorPosition_Lite* OptionExercise::PositionAtRow(int row) const {
    const TradeListRows& list = w_.List(kOptionPositionList);
    if (row < 0 || row >= list.Count()) return nullptr;
    const int64_t d = list.At(row).data;
    return d >= 0 && d < s_.positions.GetSize() ? &s_.positions[static_cast<int>(d)] : nullptr;
}

// Must run after ComboBox2001Exit, which may set the contract's default hedge and side; the row's
// own values have to win.
void OptionExercise::ApplyRow(const InvestorPosition_Lite& p) {
    const char hedge = p.HedgeFlag;
    const char direction = p.PosiDirection;
    hedgeItem = hedge == '3' ? 1 : 0;
    ComboBoxHedge2002Change(hedgeItem);
    sideItem = direction == '2' ? 0 : 1;
}

void OptionExercise::XPListView6SelectItem(int row) {
    const InvestorPosition_Lite* p = PositionAtRow(row);
    if (!p) return;
    // Copied because the exit broadcasts the contract, and the position store may change under the
    // pointer.
    const InvestorPosition_Lite copy = *p;
    code = ExField(copy.InstrumentID, sizeof copy.InstrumentID);
    // Forces the full exit path even when the row names the contract already selected.
    e_.contractLoader.orderContract = kExNoContract;
    ComboBox2001Exit(false);
    ApplyRow(copy);
}

void OptionExercise::XPListView6LButtonDblClk(int row) {
    const InvestorPosition_Lite* p = PositionAtRow(row);
    if (!p) return;
    const InvestorPosition_Lite copy = *p;
    // Frozen lots cannot be exercised: 5 held with 2 frozen puts 3 in the volume box, and nothing
    // left ends with a notice.
    const int available = copy.Volume - copy.FrozenVolume;
    if (available <= 0) {
        Box("现有的平仓委托还未成交，持仓被冻结，不可行权。", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
        if (refocusTradeWindow) refocusTradeWindow();
        return;
    }
    if (copy.PosiDirection != '2' && copy.PosiDirection != '3') return;
    code = ExField(copy.InstrumentID, sizeof copy.InstrumentID);
    ComboBox2001Exit(false);
    volumeText = std::to_string(available);
    ApplyRow(copy);
}

void OptionExercise::EnsureOptionPositionVisible(TradeHandle contract) {
    // One contract can fill several rows, for example a long and a short position, so all of them
    // are collected.
    std::vector<int> rows;
    const TradeListRows& list = w_.List(kOptionPositionList);
    for (int r = 0; r < list.Count(); ++r) {
        const InvestorPosition_Lite* p = PositionAtRow(r);
        if (p && ExSameHandle(p->Handle, contract)) rows.push_back(r);
    }
    if (!rows.empty() && ensureVisible) ensureVisible(rows);
}

// ---- the exercise-order list --------------------------------------------------------------------

void OptionExercise::OnExecOrderRadioClick() {
    TradeListRows& list = w_.List(kExecList);
    list.Clear();
    for (int i = 0; i < s_.execOrders.GetSize(); ++i) {
        const CZorqExecOrderField& e = s_.execOrders[i];
        if (s_.execPendingOnly && !IsExecOrderPending(e)) continue;
        // Inserting at the top shows the last stored declaration first. The row keeps the store
        // index, since its position no longer matches it.
        list.InsertTop(i, s_.ExecCells(e));
    }
}

void OptionExercise::ChooseExecView(bool pendingOnly) {
    if (s_.execPendingOnly == pendingOnly) return;
    s_.execPendingOnly = pendingOnly;
    OnExecOrderRadioClick();
}

const CZorqExecOrderField* OptionExercise::ExecAtRow(int row) const {
    const TradeListRows& list = w_.List(kExecList);
    if (row < 0 || row >= list.Count()) return nullptr;
    const int64_t d = list.At(row).data;
    return d >= 0 && d < s_.execOrders.GetSize() ? &s_.execOrders[static_cast<int>(d)] : nullptr;
}

void OptionExercise::XPListView7SelectItem(int row) {
    const CZorqExecOrderField* e = ExecAtRow(row);
    if (!e) return;
    const std::string c = ExField(e->InstrumentID, sizeof e->InstrumentID);
    // Nothing is reapplied for the code already in the box, so the user's hedge and side choices
    // survive.
    if (c == code) return;
    code = c;
    ComboBox2001Exit(false);
}

// note is a format with exactly one %s, which receives the reference. The journal line is written
// before the request, so a failed attempt is recorded too.
int OptionExercise::CancelOne(const CZorqExecOrderField& e, const char* note) {
    TraderApi& api = GetTraderApi();
    if (!api.ExecOrderAction) return 0;
    s_.WriteJournal(3013, ExFormat(note, ExField(e.ExecRef, sizeof e.ExecRef).c_str()).c_str());
    // Copied because a reply may reorder the store that e refers to.
    const CZorqExecOrderField copy = e;
    return api.ExecOrderAction(&copy);
}

void OptionExercise::CancelError(int code) {
    s_.WriteJournal(3014, ExFormat("1|%i", code).c_str());
    if (!pageActive || pageActive()) {
        Box(ExFormat("撤单出错 (%i) ", code), "提示", win::MB_ICONERROR | win::MB_TOPMOST);
        if (refocusOrderInput) refocusOrderInput();
    }
}

void OptionExercise::XPListView7LButtonDblClk(int row) {
    if (busy_ || !CancelEnabled()) return;
    const CZorqExecOrderField* e = ExecAtRow(row);
    if (!e) return;
    busy_ = true;
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{busy_};
    // Kept as the identity across the box, since neither the row nor the pointer is reliable after
    // it.
    const uint32_t number = e->OrderNumber;
    if (!IsExecOrderNumbered(*e)) {
        Box("由于委托号为空，撤单失败。  ", "失败", win::MB_ICONERROR | win::MB_TOPMOST);
    } else if (!IsExecOrderPending(*e)) {
        Box("撤单失败，行权宣告处于不可撤状态。  ", "失败", win::MB_ICONERROR | win::MB_TOPMOST);
    } else {
        bool go = true;
        if (!s_.Settings().directCancelOrder)
            go = Box("撤销选中的行权宣告吗？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) ==
                 win::IDYES;
        if (go) {
            // After the box the declaration is found again and must still be pending.
            const CZorqExecOrderField* again = nullptr;
            for (int i = 0; i < s_.execOrders.GetSize() && !again; ++i)
                if (s_.execOrders[i].OrderNumber == number) again = &s_.execOrders[i];
            // If the declaration vanished or was completed while the question was open, nothing is
            // sent.
            if (again && IsExecOrderPending(*again)) {
                const int r = CancelOne(*again, "%s|手动");
                if (r != 0) {
                    s_.WriteJournal(3014, ExFormat("1|%i", r).c_str());
                    if (!pageActive || pageActive())
                        Box(ExFormat("撤单出错 (%i) ", r), "提示", win::MB_ICONERROR | win::MB_TOPMOST);
                }
            }
        }
    }
    if (refocusTradeWindow) refocusTradeWindow();
}

void OptionExercise::OnExecOrderCancelClick(const std::vector<int>& rows) {
    if (busy_ || !CancelEnabled()) return;
    if (rows.empty()) {
        Box("请先选择需要撤销的行权宣告。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
        if (refocusTradeWindow) refocusTradeWindow();
        return;
    }
    // Collected by number before the first call: a reply may reorder the store.
    std::vector<uint32_t> numbers;
    int refused = 0, sent = 0;
    for (int row : rows) {
        const CZorqExecOrderField* e = ExecAtRow(row);
        if (!e) continue;
        // Rows that cannot be cancelled are counted rather than stopping the rest; the notice at
        // the end reports them.
        if (IsExecOrderNumbered(*e) && IsExecOrderPending(*e)) numbers.push_back(e->OrderNumber);
        else ++refused;
    }
    for (uint32_t n : numbers) {
        const CZorqExecOrderField* e = nullptr;
        for (int i = 0; i < s_.execOrders.GetSize() && !e; ++i)
            if (s_.execOrders[i].OrderNumber == n) e = &s_.execOrders[i];
        // One that stopped being pending since the collection is skipped and is not counted as
        // refused.
        if (!e || !IsExecOrderPending(*e)) continue;
        const int r = CancelOne(*e, "%s|手动");
        if (r != 0) {
            // The first library error ends the batch: the remaining numbers are not tried and the
            // summary box is not shown.
            CancelError(r);
            return;
        }
        ++sent;
    }
    if (refused > 0) {
        Box(sent > 0 ? "部分委托撤单失败，委托号为空或处于不可撤状态。  " : "撤单失败，委托号为空或处于不可撤状态。  ",
            "失败", win::MB_ICONERROR | win::MB_TOPMOST);
        if (refocusTradeWindow) refocusTradeWindow();
    }
}

// Works on the whole store and not on the visible rows, so the list's filter has no effect. It
// asks no question first.
void OptionExercise::OnExecOrderCancelAllClick() {
    if (busy_ || !CancelEnabled()) return;
    std::vector<uint32_t> numbers;
    for (int i = 0; i < s_.execOrders.GetSize(); ++i)
        if (IsExecOrderNumbered(s_.execOrders[i]) && IsExecOrderPending(s_.execOrders[i]))
            numbers.push_back(s_.execOrders[i].OrderNumber);
    for (uint32_t n : numbers) {
        const CZorqExecOrderField* e = nullptr;
        for (int i = 0; i < s_.execOrders.GetSize() && !e; ++i)
            if (s_.execOrders[i].OrderNumber == n) e = &s_.execOrders[i];
        if (!e || !IsExecOrderPending(*e)) continue;
        const int r = CancelOne(*e, "%s|手动");
        if (r != 0) {
            CancelError(r);
            return;
        }
    }
}

// Modifying means cancelling the old declaration and loading its code into the panel; no
// replacement is sent, the user declares again. If the cancel is impossible or fails, the user
// decides whether to go on.
void OptionExercise::XPButton95Click(int row) {
    if (busy_ || !CancelEnabled()) return;
    const CZorqExecOrderField* e = ExecAtRow(row);
    if (row < 0 || !e) {
        Box("请先选择需要修改的行权宣告。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
        if (refocusTradeWindow) refocusTradeWindow();
        return;
    }
    busy_ = true;
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{busy_};
    const CZorqExecOrderField copy = *e;
    const unsigned ask = win::MB_YESNO | win::MB_TOPMOST;
    // For these two results no cancel is tried and no question asked; the code is loaded directly.
    if (copy.Result != '0' && copy.Result != 'c') {
        if (!IsExecOrderNumbered(copy)) {
            if (Box("需要修改的行权宣告编号为空，无法撤单。是否继续修改？  ", " 确认", ask | win::MB_ICONWARNING) !=
                win::IDYES)
                return;
        } else if (!IsExecOrderPending(copy)) {
            if (Box("需要修改的行权宣告处于不可撤状态。是否继续修改？  ", " 确认", ask | win::MB_ICONWARNING) !=
                win::IDYES)
                return;
        } else {
            const int r = CancelOne(copy, "%s|手动改单");
            if (r != 0) {
                s_.WriteJournal(3014, ExFormat("1|%i", r).c_str());
                if (Box("需要修改的行权宣告撤单失败。是否继续修改？  ", " 确认", ask | win::MB_ICONERROR) != win::IDYES)
                    return;
            }
        }
    }
    code = ExField(copy.InstrumentID, sizeof copy.InstrumentID);
    ComboBox2001Exit(false);
}

void OptionExercise::RunExecMenu(int id, const std::vector<int>& rows) {
    switch (id) {
        case 1:
            if (fullRefresh) fullRefresh();
            break;
        case 2: OnExecOrderCancelClick(rows); break;
        case 3: OnExecOrderCancelAllClick(); break;
        case 4: XPButton95Click(rows.empty() ? -1 : rows.front()); break;
        // An empty selection becomes row -1, for which XPButton95Click shows its request to select
        // a row.
        default: break;
    }
}
