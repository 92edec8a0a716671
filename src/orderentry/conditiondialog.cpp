/*
 * Holds the state and rules of the condition-order dialog apart from its window. InitNewOrder or
 * LoadOrder fills the inputs in, the editing helpers change them, and XPButton1Click turns them
 * into a ConditionOrder_Save_14 record, checks it and either updates the given order or appends a
 * new one to the store. LoadOrder and XPButton1Click map between record codes and control choices
 * in opposite directions, so a change to one must be matched in the other. A refused input returns
 * false and leaves the control to go back to in focus. Prices are kept as text and parsed through
 * ConditionDialogNumber, where 0 stands for no price.
 */
#include "orderentry/conditiondialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/gbktext.h"
#include "public/packedtime.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

// These texts are matched whole in XPButton1Click and produced by LoadOrder, so a word added here
// also needs its branch there; otherwise it is taken as a fixed price and parsed as a number.
const char* const kConditionPriceWords[7] = {"对手价", "对手价超一", "对手价超二", "挂单价", "市价", "涨停价", "跌停价"};

namespace {

int CdlgInt(const std::string& text) {
    // Saturating: at most 15 characters are read, never beyond the range of int.
    int64_t v = 0;
    size_t i = 0;
    const std::string t = text.substr(0, 15);
    while (i < t.size() && t[i] == ' ') ++i;
    const bool neg = i < t.size() && t[i] == '-';
    if (neg || (i < t.size() && t[i] == '+')) ++i;
    // The cap after each digit keeps the product far from overflow: 99999999999 stops at
    // 2147483648 and the clamp below returns 2147483647. Reading ends at the first other
    // character, so 12a gives 12 and empty text 0.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (t[i] - '0'), 1LL << 31);
    return static_cast<int>(std::clamp<int64_t>(neg ? -v : v, -2147483647LL, 2147483647LL));
}

bool CdlgIsWord(const std::string& t) {
    for (const char* w : kConditionPriceWords)
        if (t == w) return true;
    return false;
}

bool CdlgOffGrid(double p, double t) { return ConditionPriceOffGrid(p, t); }

}  // namespace

bool ConditionPriceOffGrid(double price, double tick) {
    // A tick that is zero, negative or not a number accepts every price, and price 0, meaning not
    // set, always counts as on the grid.
    if (!(tick > 0) || price == 0) return false;
    // The 1e-7 makes up for division error: 0.6 / 0.2 comes out just under 3 and would otherwise
    // floor to 2. With tick 0.2, 3500.3 floors to 3500.2 and the remainder 0.1 marks it off the
    // grid.
    return std::fabs(price - std::floor(price / tick + 1e-7) * tick) > 0.0001;
}

double ConditionDialogNumber(const std::string& text) {
    if (text.empty() || text.size() > 15) return 0;
    const double v = std::atof(text.c_str());
    // atof also accepts inf and nan; these and magnitudes from 1e12 up become 0, so callers can
    // compare the result with 0.0001 without further tests.
    return std::isfinite(v) && std::fabs(v) < 1e12 ? v : 0;
}

ConditionDialogModel::ConditionDialogModel(TradeSession& session, ConditionOrderStore& store)
    : s_(session), store_(store) {}

std::string ConditionDialogModel::Price(double v) const {
    char fmt[16], b[64];
    std::snprintf(fmt, sizeof fmt, "%%.%df", std::clamp(decimals, 0, 10));
    std::snprintf(b, sizeof b, fmt, v + 0.00001);
    return b;
}

bool ConditionDialogModel::PriceWordShowsTimeout(const std::string& text) const {
    // Six bytes are the three GBK characters of 对手价, so the prefix test also accepts 对手价超一 and
    // 对手价超二.
    return text.compare(0, 6, "对手价") == 0 || text == "挂单价";
}

bool ConditionDialogModel::TimeoutOffered() const { return in.advanced && PriceWordShowsTimeout(in.price); }

void ConditionDialogModel::XPButton3Click() { in.advanced = !in.advanced; }

void ConditionDialogModel::InitNewOrder(const CContractInfo& c, int direction, int offset, const std::string& priceText,
                                        int volume) {
    in = ConditionDialogInputs{};
    editing = false;
    hasContract = true;
    contract = c;
    in.code = FieldText(c.InstrumentID);
    // A negative preset becomes open, 2 stays close and every other positive value is close today.
    // A direction of -1 likewise starts as buy.
    in.offset = offset <= 0 ? 0 : offset == 2 ? 2 : 1;
    in.buy = !(direction > 0);
    in.trigger = 0;
    in.advanced = consignPath.empty() ? false : win::GetPrivateProfileIntA("UI", "SetCO", 0, consignPath.c_str()) == 1;
    in.volume = std::to_string(std::clamp(volume, 1, 9999));
    in.price = priceText.substr(0, 31);
    // This test reads in.advanced and in.price, so both must be set before it.
    if (TimeoutOffered()) {
        const int def = defaultConsignPath.empty()
                            ? 0
                            : static_cast<int>(win::GetPrivateProfileIntA("Script", "COExpiredDefault", 0,
                                                                          defaultConsignPath.c_str()));
        // The value from defaultConsignPath is the fallback for a key absent in consignPath: 1
        // there and no key here gives validity 1. Anything other than 1 ends as 0.
        const int v = consignPath.empty() ? def
                                          : static_cast<int>(win::GetPrivateProfileIntA("Script", "COExpiredDefault", def,
                                                                                        consignPath.c_str()));
        in.validity = v == 1 ? 1 : 0;
        in.timeout = true;
    } else {
        in.validity = 1;
        in.timeout = false;
    }
    in.reinput = true;
    in.seconds = "5";
}

void ConditionDialogModel::LoadOrder(const CContractInfo* c, const ConditionOrder& order) {
    in = ConditionDialogInputs{};
    editing = true;
    hasContract = c != nullptr;
    if (c) contract = *c;
    // The record is outside input (a stored file): every field is brought into the controls'
    // ranges.
    const ConditionOrder_Save_14& o = order.saved;
    in.code = FieldText(o.Code).substr(0, 31);
    in.volume = std::to_string(std::clamp(o.Volume, 1, 9999));
    in.offset = o.Offset == '0' ? 0 : o.Offset == '1' ? 2 : 1;
    in.buy = o.Direction == '0';
    const auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e12 ? v : 0.0; };
    in.compare = 0;
    if (o.TriggerKind < 0 && o.TriggerKind >= -1) {
        in.trigger = 3;
    } else if (o.TriggerKind == 2) {
        in.trigger = 1;
    } else if (o.TriggerKind == 3) {
        in.trigger = 2;
        uint32_t raw = 0;
        std::memcpy(&raw, &o.Trigger, sizeof raw);
        const CTime32 t = CTime32::FromValue(raw);
        in.hour = t.hour <= 23 ? static_cast<int>(t.hour) : 0;
        in.minute = t.minute <= 59 ? static_cast<int>(t.minute) : 0;
        in.second = t.second <= 59 ? static_cast<int>(t.second) : 0;
        // One part out of range discards the whole time: minute 61 with hour 9 gives 0:00:00, not
        // 9:00:00.
        if (t.hour > 23 || t.minute > 59 || t.second > 59) in.hour = in.minute = in.second = 0;
    } else {
        in.trigger = 0;
        in.compare = o.TriggerKind == 1 ? 1 : 0;
    }
    in.source = o.PriceSource <= 2 ? o.PriceSource : 0;
    in.count = std::to_string(std::clamp<int>(o.Consecutive, 1, 6));
    if (in.trigger != 2) {
        const double trig = finite(o.Trigger);
        in.triggerPrice = trig > 0.0001 ? Price(trig) : std::string();
    }
    const double stop = finite(o.StopPrice), profit = finite(o.ProfitPrice), flt = finite(o.FloatStep);
    // An order that uses a stop, a profit level, a cancel time or a valid date opens the advanced
    // part. TimeoutOffered below depends on this and on in.price.
    in.advanced = stop > 0.0001 || profit > 0.0001 || o.CancelSeconds > 0 || o.ValidDate != 0;
    in.validity = o.ValidDate != 0 ? 1 : 0;
    switch (o.PriceKind) {
        case 2: {
            const double f = finite(o.FixedPrice);
            in.price = f > 0.0001 ? Price(f) : std::string();
            break;
        }
        case 1: in.price = o.PriceTicks == 1 ? "对手价超一" : o.PriceTicks == 2 ? "对手价超二" : "对手价"; break;
        case 3: in.price = "挂单价"; break;
        case 5: in.price = "涨停价"; break;
        case 6: in.price = "跌停价"; break;
        case 7: in.price = "市价"; break;
        default: in.price = "对手价"; break;
    }
    if (TimeoutOffered()) {
        in.timeout = o.CancelSeconds > 0;
        in.reinput = o.ReInput != 0;
        in.seconds = std::to_string(o.CancelSeconds < 1 ? 5 : std::min(o.CancelSeconds, 32767));
    }
    in.stop = stop > 0.0001 ? Price(stop) : std::string();
    // A step without a stop is dropped here, because XPButton1Click refuses that combination.
    in.floatStep = flt > 0.0001 && stop > 0.0001 ? Price(flt) : std::string();
    in.profit = profit > 0.0001 ? Price(profit) : std::string();
}

// Text that is neither a positive number nor a known word is replaced, so leaving the box yields a
// usable price: 对手价 when defaultPrice is 0, else 挂单价.
void ConditionDialogModel::PriceExit() {
    if (ConditionDialogNumber(in.price) > 0.0001 || CdlgIsWord(in.price)) return;
    in.price = s_.Settings().defaultPrice != 0 ? "挂单价" : "对手价";
}

void ConditionDialogModel::ContractChanged(const std::string& text) {
    std::string t = text.substr(0, 31);
    for (int i = 0; i < s_.shortcuts.GetSize(); ++i) {
        const std::string key = FieldText(s_.shortcuts[i].code);
        // The first shortcut matching without regard to case replaces the typed text by its name.
        // Empty shortcut codes are skipped, so an empty box matches none.
        if (!key.empty() && GbkCompareNoCase(key.c_str(), t.c_str()) == 0) {
            t = FieldText(s_.shortcuts[i].name);
            break;
        }
    }
    in.code = t;
    const CContractInfo* c = s_.FindTradeContract(t.c_str());
    hasContract = c != nullptr;
    if (c) contract = *c;
}

std::string ConditionDialogModel::Summary() const {
    if (!hasContract) return "指定的合约不可交易";
    char b[160];
    std::snprintf(b, sizeof b, "%s，价格 %s，数量 %i", FieldText(contract.InstrumentID).c_str(),
                  in.price.substr(0, 15).c_str(), CdlgInt(in.volume));
    return b;
}

std::string* ConditionDialogModel::Box(int which) {
    switch (which) {
        case 1: return &in.price;
        case 2: return &in.triggerPrice;
        case 3: return &in.stop;
        case 4: return &in.floatStep;
        case 5: return &in.profit;
        default: return nullptr;
    }
}

void ConditionDialogModel::Step(int which, int d) {
    std::string* box = Box(which);
    if (!box) return;
    const double t = hasContract && contract.PriceTick > 0 ? contract.PriceTick : 1;
    double v = ConditionDialogNumber(*box);
    // An empty box starts one tick short of the quote so that one step lands on it: ask 3500 with
    // tick 1 starts at 3499 and goes up to 3500. Box 4 holds a distance, not a price, and starts
    // from 0.
    if (!(v > 0.0001) && which != 4) {
        double bid = 0, ask = 0;
        if (hasContract && quote) quote(contract.Handle, bid, ask);
        if (d > 0) v = ask != 0 ? ask - t : bid != 0 ? bid - t : 0;
        else v = bid != 0 ? bid + t : ask != 0 ? ask + t : 0;
    }
    // Truncating puts an off-grid value onto the grid: with tick 0.2, a step up from 3500.3 gives
    // 3500.5 and then 3500.4. The 1e-6 keeps an exact multiple from dropping a tick.
    v = std::trunc((v + d * t) / t + 1e-6) * t;
    if (v < 0) v = 0;
    *box = Price(v);
}

bool ConditionDialogModel::XPButton1Click(ConditionOrder* order) {
    focus.clear();
    cancelled = false;
    auto warn = [this](const char* text, const char* target) {
        if (box) box(text, "提示", win::MB_ICONWARNING | win::MB_TOPMOST);
        focus = target;
        return false;
    };
    // The contract is found again: the table may have been rebuilt while the dialog was open.
    const CContractInfo* c = hasContract ? s_.FindTradeContract(FieldText(contract.InstrumentID).c_str()) : nullptr;
    if (!c) return warn("指定的合约不可交易。  ", "XPComboBox4");
    contract = *c;
    ConditionOrder_Save_14 r{};
    std::memcpy(r.Code, contract.InstrumentID, sizeof r.Code);
    r.Code[sizeof r.Code - 1] = 0;
    r.Direction = in.buy ? '0' : '1';
    r.Offset = in.offset == 0 ? '0' : in.offset == 2 ? '1' : '3';
    r.Hedge = hedge ? hedge() : s_.Settings().hedgeFlag;
    r.Volume = std::clamp(CdlgInt(in.volume), 1, 9999);
    in.volume = std::to_string(r.Volume);
    if (in.trigger == 0) {
        r.PriceSource = static_cast<uint8_t>(std::clamp(in.source, 0, 2));
        r.Consecutive = static_cast<uint8_t>(std::clamp(CdlgInt(in.count), 1, 6));
        in.count = std::to_string(r.Consecutive);
        r.TriggerKind = static_cast<int8_t>(in.compare == 1 ? 1 : 0);
        r.Trigger = ConditionDialogNumber(in.triggerPrice);
    } else if (in.trigger == 2) {
        win::SYSTEMTIME st{};
        if (localTime) localTime(st);
        else win::GetLocalTime(&st);
        st.wHour = static_cast<win::WORD>(in.hour);
        st.wMinute = static_cast<win::WORD>(in.minute);
        st.wSecond = static_cast<win::WORD>(in.second);
        const uint32_t v = CTime32(st).Value();
        std::memcpy(&r.Trigger, &v, sizeof v);
        r.TriggerKind = 3;
        r.Consecutive = 0;
    } else {
        r.TriggerKind = static_cast<int8_t>(in.trigger == 1 ? 2 : -1);
    }
    const std::string p = in.price;
    if (p == "对手价") r.PriceKind = 1;
    else if (p == "对手价超一") r.PriceKind = 1, r.PriceTicks = 1;
    else if (p == "对手价超二") r.PriceKind = 1, r.PriceTicks = 2;
    else if (p == "挂单价") r.PriceKind = 3;
    else if (p == "市价") r.PriceKind = 7;
    else if (p == "涨停价") r.PriceKind = 5;
    else if (p == "跌停价") r.PriceKind = 6;
    else r.PriceKind = 2, r.FixedPrice = ConditionDialogNumber(p);
    // Only kinds 1 and 3 can carry a timeout; for the rest, or when it is not offered, -1 remains
    // and LoadOrder reads it as off.
    r.CancelSeconds = -1;
    if ((r.PriceKind == 1 || r.PriceKind == 3) && in.timeout && TimeoutOffered()) {
        r.CancelSeconds = std::clamp(CdlgInt(in.seconds), 1, 32767);
        in.seconds = std::to_string(r.CancelSeconds);
        r.ReInput = in.reinput ? 1 : 0;
    }
    // Levels are taken for opening orders only. For a close they remain 0, which the level and
    // grid checks below treat as not set.
    if (r.Offset == '0') {
        r.StopPrice = ConditionDialogNumber(in.stop);
        r.ProfitPrice = ConditionDialogNumber(in.profit);
        r.FloatStep = ConditionDialogNumber(in.floatStep);
    }
    if (in.validity == 1) {
        if (tradeDate) r.ValidDate = tradeDate();
        else {
            char day[64] = {};
            TraderApi& api = GetTraderApi();
            if (api.GetTradeDate) api.GetTradeDate(day);
            day[63] = 0;
            r.ValidDate = std::atoi(day);
        }
    }
    if (!consignPath.empty())
        win::WritePrivateProfileStringA("Script", "COExpiredDefault", std::to_string(in.validity).c_str(),
                                        consignPath.c_str());
    const bool buy = r.Direction == '0';
    const bool priceTrigger = r.TriggerKind == 0 || r.TriggerKind == 1;
    if (priceTrigger && !(r.Trigger > 0.0001)) return warn("请指定条件价格。  ", "XPPriceEdit2");
    if (r.FloatStep > 0.0001 && !(r.StopPrice > 0.0001))
        return warn("浮动止损必须与止损同时指定，单独使用时浮动止损无效。  ", "XPPriceEdit4");
    // True means refused, with the warning already shown. For a buy at level 3500 a stop of 3500
    // or above and a profit of 3500 or below are rejected; a sell mirrors this.
    auto against = [&](double level, const char* stopBuy, const char* stopSell, const char* profitBuy,
                       const char* profitSell) {
        if (r.StopPrice > 0.0001 && (buy ? r.StopPrice >= level : r.StopPrice <= level))
            return warn(buy ? stopBuy : stopSell, "XPPriceEdit3"), true;
        if (r.ProfitPrice > 0.0001 && (buy ? r.ProfitPrice <= level : r.ProfitPrice >= level))
            return warn(buy ? profitBuy : profitSell, "XPPriceEdit5"), true;
        return false;
    };
    if (priceTrigger && against(r.Trigger, "止损价应小于触发价格。  ", "止损价应大于触发价格。  ",
                                "止盈价应大于触发价格。  ", "止盈价应小于触发价格。  "))
        return false;
    if (r.PriceKind == 2 && against(r.FixedPrice, "止损价应小于下单价格。  ", "止损价应大于下单价格。  ",
                                    "止盈价应大于下单价格。  ", "止盈价应小于下单价格。  "))
        return false;
    // Needed on its own, since an order with a time trigger and a word price has no level to
    // compare against above.
    if (r.StopPrice > 0.0001 && r.ProfitPrice > 0.0001 &&
        (buy ? r.StopPrice >= r.ProfitPrice : r.StopPrice <= r.ProfitPrice))
        return warn(buy ? "止损价应小于止盈价。  " : "止损价应大于止盈价。  ", "XPPriceEdit3");
    const double t = contract.PriceTick;
    const struct {
        double value;
        const char* format;
        const char* target;
    } grids[] = {
        {r.StopPrice,
         "止损价不是 %%.%if 的倍数。如启用了“止损时以止损价下单”功能，下单可能失败。  \r\n如需修改止损价，请点击“取消”。  ",
         "XPPriceEdit3"},
        {r.FloatStep,
         "浮动止损不是 %%.%if 的倍数。如启用了“止损时以止损价下单”功能，下单可能失败。  \r\n如需修改浮动止损，请点击“取消”。  ",
         "XPPriceEdit4"},
        {r.ProfitPrice,
         "止盈价不是 %%.%if 的倍数。如启用了“止盈时以止盈价下单”功能，下单可能失败。  \r\n如需修改止盈价，请点击“取消”。  ",
         "XPPriceEdit5"},
    };
    for (const auto& g : grids) {
        // Unset levels are 0 and pass as on the grid, so no question appears for them.
        if (!CdlgOffGrid(g.value, t)) continue;
        char fmt[400], text[400];
        std::snprintf(fmt, sizeof fmt, g.format, std::clamp(decimals, 0, 10));
        std::snprintf(text, sizeof text, fmt, t);
        // An off-grid level is a question, not a refusal: any answer but cancel goes on to the
        // next level.
        const int answer = box ? box(text, "提示", win::MB_OKCANCEL | win::MB_ICONWARNING | win::MB_TOPMOST) : win::IDOK;
        if (answer == win::IDCANCEL) {
            focus = g.target;
            return false;
        }
    }
    win::SYSTEMTIME now{};
    if (localTime) localTime(now);
    else win::GetLocalTime(&now);
    // The order is that of the fields in SYSTEMTIME, with the day of the week before the day.
    const win::WORD parts[8] = {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    for (int k = 0; k < 8; ++k) r.SetTime[k] = parts[k];
    if (editing) {
        // The edited order may have fired or been deleted while the dialog was open.
        if (!order || store_.IndexOfSerial(order->serial) < 0) {
            if (box) box("该条件单已触发或已删除，修改未保存。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            cancelled = true;
            return false;
        }
        // Replacing only these fields keeps the order's serial, by which it is found.
        order->saved = r;
        order->Contract = contract.Handle;
        order->resolved = true;
        s_.WriteJournal(3010, "1|");
    } else {
        ConditionOrder n;
        n.saved = r;
        n.Contract = contract.Handle;
        n.resolved = true;
        store_.orders.push_back(n);
        s_.WriteJournal(3010, "0|");
    }
    // Remembered only after success, unlike the validity above, which is written before the
    // checks.
    if (!consignPath.empty())
        win::WritePrivateProfileStringA("UI", "SetCO", in.advanced ? "1" : "0", consignPath.c_str());
    return true;
}
