/*
 * Drives two manual order tickets, a keyboard form and an express ticket, through named controls
 * of the trade window. Current picks the active ticket's controls, so submitting and price refresh
 * share one routine each. A press is turned into side and offset, SubmitManualOrder validates,
 * confirms and sends, and the ticket is reset if the order was sent or saved. Loading a contract,
 * position or filled order sets code and hedge flag before the default volume, which is worked out
 * from them. Contract records are copied and looked up again after a box, since the table may be
 * rebuilt meanwhile.
 */
#include "orderentry/manualorder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orderentry/ordertasks.h"
#include "orderentry/pendingorders.h"
#include "orderentry/tradeutil.h"
#include "orderpanels/orderpanelmgr.h"
#include "orderpanels/panelqueries.h"
#include "orderpanels/quickorder.h"
#include "public/configure.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

// The position in this array is the price kind used throughout: WordPrice's cases, the rows of the
// zero-price messages and the list box index all follow this order and have to change together.
const char* const kManualOrderWords[5] = {"对手价", "挂单价", "最新价", "涨停价", "跌停价"};

namespace {

std::string MoFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output beyond 2047 bytes is cut. Several callers use it twice: a first pass turns "%%.%if" with
// 1 into "%.1f", and a second formats the price with that.
std::string MoFormat(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

bool MoContainsAny(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// The word shown for a price kind after a reset (any kind but the five listed gives 最新价).
const char* MoResetWord(int kind) {
    switch (kind) {
        case 0: return "对手价";
        case 1: return "挂单价";
        case 3: return "涨停价";
        case 4: return "跌停价";
        default: return "最新价";
    }
}

// An unknown kind gives 对手价 here, whereas MoResetWord gives 最新价.
const char* MoKindWord(int kind) { return kind >= 0 && kind < 5 ? kManualOrderWords[kind] : "对手价"; }

// Quotes are scaled integers: 35002 at scale 10 is 3500.2. A missing scale gives 0, which the
// callers read as no price.
double MoQuotePrice(int32_t value, const IDS& ids) {
    return ids.priceScale ? static_cast<double>(calc::ValueOrZero(value)) / ids.priceScale : 0.0;
}

// Decimals outside 0 to 10 fall back to 2. The small addition keeps a value that binary storage
// left just under a rounding boundary from being shown one step too low.
std::string MoPriceText(double price, int decimals) {
    const std::string format = MoFormat("%%.%df", decimals < 0 || decimals > 10 ? 2 : decimals);
    return MoFormat(format.c_str(), price + 0.000001);
}

// Stands for no contract; the checks in this code look at the market value 255 alone.
constexpr TradeHandle kMoNoContract{255, 255, 0xFFFF};

bool MoSameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}

}  // namespace

// Reads leading spaces, an optional sign and then digits up to the first other character: "12手"
// gives 12, while "-5", an empty box and plain words give 0. The result is 64 bits wide so that an
// oversized entry can be compared with the cap before it is narrowed.
int64_t ManualOrderTypedVolume(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 1000000000000LL) v = 1000000000000LL;  // no overflow however long the text
    }
    return negative ? 0 : v;
}

// Cuts an oversized figure to the maximum, unlike SubmitManualOrder, which refuses it and
// therefore reads the typed volume itself.
int ManualOrderVolume(const std::string& text) {
    return static_cast<int>(std::min<int64_t>(ManualOrderTypedVolume(text), kManualOrderMaxVolume));
}

// Returns 0 for whatever is not a usable price, and callers take 0 as the sign to look for a price
// word. Text after the number is ignored, and values up to 0.0001 count as no price.
double ManualOrderPrice(const std::string& text) {
    if (text.empty() || text.size() > 15) return 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also accepts words such as "inf" and "nan", hence the isfinite test.
    if (end == text.c_str() || !std::isfinite(v) || v <= 0.0001) return 0;
    return v;
}

int ManualOrderWordIndex(const std::string& text) {
    // Seven bytes of a three-character word take its terminator in: the word itself only.
    for (int i = 0; i < 5; ++i)
        if (text == kManualOrderWords[i]) return i;
    return -1;
}

ManualOrderForms::ManualOrderForms(TradeSession& session, TradeWindowFacade& window, OrderPanelMgr& panels,
                                   PanelQueries& queries, PendingOrders& pending, OrderTaskEngine& engine)
    : s_(session), w_(window), panels_(panels), q_(queries), pending_(pending), engine_(engine) {}

// The hedge flag lives in the OrderHedgeFlag text shared by both tickets; the account setting
// applies until something has been written there.
char ManualOrderForms::Hedge() const {
    const std::string published = w_.Text("OrderHedgeFlag");
    return published.empty() ? s_.Settings().hedgeFlag : published[0];
}

void ManualOrderForms::SetHedge(char hedge) {
    w_.SetText("OrderHedgeFlag", std::string(1, hedge));
}

int ManualOrderForms::Box(const std::string& text, const char* caption, unsigned flags) {
    return box ? box(text, caption, flags) : win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

// Returns the control names and price kind of the ticket in use. Fields are code, order type,
// volume, price and kind, in that order.
ManualOrderForms::Ticket ManualOrderForms::Current() const {
    if (Keyboard()) return {"ComboBox1", "ComboBox5", "XPEdit1", "XPEdit2", priceKind};
    return {"ComboBox1001", "ComboBox1005", "XPEdit1001", "XPEdit1002", expressPriceKind};
}

// focusTarget applies to one call: it is taken and cleared here, after which the contract box is
// the default again. When the form is not in use or not visible, the target is kept.
void ManualOrderForms::FocusForm() {
    if (!Keyboard() || (tradeWindowVisible && !tradeWindowVisible())) return;
    const std::string target = focusTarget.empty() ? "ComboBox1" : focusTarget;
    focusTarget.clear();
    if (focusControl) focusControl(target);
}

void ManualOrderForms::FocusGroup() {
    if (!Keyboard() || (tradeWindowVisible && !tradeWindowVisible())) return;
    if (focusButtonGroup) focusButtonGroup();
}

// To be used after every box: a re-login or a rebuilt contract table leaves an earlier record
// pointer dangling. Null also means that trading is not ready.
const CContractInfo* ManualOrderForms::Refind(const std::string& code) const {
    if (!q_.IsTradeReady()) return nullptr;
    return s_.FindTradeContract(code.c_str());
}

// Turns a price word into a figure, 0 when the market has none. useLastClose lets the previous
// close stand in for a missing price.
double ManualOrderForms::WordPrice(int word, bool buy, const REALDATA& real, const IDS& ids, bool useLastClose) const {
    const double ask = MoQuotePrice(real.ask[0].price, ids), bid = MoQuotePrice(real.bid[0].price, ids);
    const double prevClose = MoQuotePrice(real.prevClose, ids);
    double p = 0;
    switch (word) {
        case 0:
        case 1:
            // Word 0 takes the other side of the book and word 1 the own side: a buy gets the ask
            // for 0 and the bid for 1, a sell the reverse.
            p = (word == 0) == buy ? ask : bid;
            // The previous close steps in only when both sides are empty. If just the wanted side
            // is empty, the result is 0 and an order at that word is refused.
            if (useLastClose && ask == 0 && bid == 0) p = prevClose;
            return p;
        case 2: p = MoQuotePrice(real.lastPrice, ids); break;
        case 3: p = MoQuotePrice(real.limitUp, ids); break;
        case 4: p = MoQuotePrice(real.limitDown, ids); break;
        default: return 0;
    }
    if (useLastClose && p == 0) p = prevClose;
    return p;
}

// Checks, confirms and sends the ticket in use. It returns 1 when the order was accepted or saved
// for the opening, and 0 otherwise; the callers reset the ticket on 1 alone, so what the user
// typed survives a refusal.
int ManualOrderForms::SubmitManualOrder(bool buy, char offset) {
    if (busy_) return 0;  // a press while a box of this routine is open
    busy_ = true;
    // Clears busy_ on every way out; a single return that left it set would block all later
    // presses.
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{busy_};
    const Ticket t = Current();
    const std::string code = w_.Text(t.code);
    if (code.empty()) return 0;
    const CContractInfo* found = s_.FindTradeContract(code.c_str());
    if (!found) return 0;
    if (s_.LinkDown()) {
        panels_.ShowCheckError(nullptr, 8);
        return 0;
    }
    // A copy, since the confirmation box lets other events run and the record behind the pointer
    // may go away.
    CContractInfo c = *found;
    const TradeSettings& set = s_.Settings();
    const double tick = c.PriceTick > 0 ? c.PriceTick : 0.01;
    REALDATA real{};
    IDS ids{};
    const bool quoted = quote && quote(c.Handle, real, ids);
    const int decimals = quoted ? ids.decimals : 2;
    const char direction = buy ? '0' : '1';
    // Shows the reason, puts the focus on the price box and yields 0, so a check can end the
    // routine with one return statement.
    auto refuse = [&](const std::string& text) {
        Box(text, "下单出错", win::MB_ICONWARNING);
        focusTarget = t.price;
        FocusForm();
        return 0;
    };
    double price = 0, adjust = 0;
    // A market order skips the price checks; its price stays 0, and that 0 selects the price type
    // in the insert call.
    const bool market = w_.Selection(t.type) == 1;
    if (!market) {
        const std::string text = w_.Text(t.price);
        const double typed = ManualOrderPrice(text);
        if (typed > 0) {
            // The small addition guards the floor: 3500.2 at a tick of 0.2 is 17501 ticks, but the
            // division may come out just below. 3500.3 also gives 17501, leaves 0.1 over and is
            // refused.
            const double n = std::floor(typed / tick + 0.0000001);
            if (std::fabs(typed - n * tick) > 0.0001) {
                const std::string format = MoFormat("下单价格应为 %%.%if 的倍数。  ", decimals);
                return refuse(MoFormat(format.c_str(), tick));
            }
            price = typed;
        } else {
            const int word = ManualOrderWordIndex(text);
            if (word < 0) return refuse("请填入正确的下单价格。  ");
            // Without a quote a price word has no figure, so the order is refused with the message
            // for a zero price.
            price = quoted ? WordPrice(word, buy, real, ids, set.useLastClose == 1) : 0;
            if (price <= 0.0001) {
                // The first column is for a buy, the second for a sell. They differ in the first
                // two rows because the side of the book that is empty depends on the direction.
                static const char* const kZero[5][2] = {
                    {"卖一价为 0 ，请手工设定下单价格。", "买一价为 0 ，请手工设定下单价格。"},
                    {"买一价为 0 ，请手工设定下单价格。", "卖一价为 0 ，请手工设定下单价格。"},
                    {"最新价为 0 ，请手工设定下单价格。", "最新价为 0 ，请手工设定下单价格。"},
                    {"涨停价为 0 ，请手工设定下单价格。", "涨停价为 0 ，请手工设定下单价格。"},
                    {"跌停价为 0 ，请手工设定下单价格。", "跌停价为 0 ，请手工设定下单价格。"}};
                return refuse(kZero[word][buy ? 0 : 1]);
            }
            // The limit-up and limit-down words are left as they are, since a shift could push
            // them past the limits. A typed price is not shifted either.
            if (word <= 2) {
                // For a buy with ask 3500.0, tick 0.2, manualOffset 1 and autoAdjustPrice 2, the
                // price becomes 3500.2 here and 3500.6 once adjust is added below.
                if (set.manualOffset != 0) price += (buy ? 1 : -1) * set.manualOffset * tick + 0.0000001;
                adjust = set.autoAdjustPrice * tick;
            }
        }
    }
    // A figure beyond what the volume box's up-down holds, or one order of the contract
    // carries, is refused as typed, never cut to another.
    const int64_t typedVolume = ManualOrderTypedVolume(w_.Text(t.volume));
    const int contractCap = OrderVolumeCap(c, market);
    // A contract cap of 0 or less means the contract sets none, which leaves the general maximum.
    const int cap = contractCap > 0 ? std::min(contractCap, kManualOrderMaxVolume) : kManualOrderMaxVolume;
    if (typedVolume > cap) return refuse(UncarriedVolumeText(typedVolume, cap));
    int volume = static_cast<int>(typedVolume);
    // An empty or zero volume becomes 1 and is written back to the box, so the user sees the
    // volume that the question and the order will carry.
    if (volume < 1) volume = 1;
    w_.SetText(t.volume, std::to_string(volume));
    price += buy ? adjust : -adjust;
    // A price beyond the day's limits would only be refused by the exchange.
    if (!market && quoted && ids.priceScale != 0) {
        const double scale = ids.priceScale;
        // Compared after the offsets were added, so a word price shifted past a limit is refused
        // too. A limit of 0 means there is none, and 0.0001 allows for floating-point error.
        const double up = calc::ValueOrZero(real.limitUp) / scale, down = calc::ValueOrZero(real.limitDown) / scale;
        const std::string p = MoFormat(MoFormat("%%.%if", decimals).c_str(), price);
        if (up > 0 && price > up + 0.0001)
            return refuse("下单价格 " + p + " 高于当日涨停价 " + MoFormat(MoFormat("%%.%if", decimals).c_str(), up) +
                          "，请修改下单价格。  ");
        if (down > 0 && price < down - 0.0001)
            return refuse("下单价格 " + p + " 低于当日跌停价 " + MoFormat(MoFormat("%%.%if", decimals).c_str(), down) +
                          "，请修改下单价格。  ");
    }
    char ccode[33] = {};
    std::memcpy(ccode, c.InstrumentID, sizeof c.InstrumentID);
    const char hedge = Hedge();
    // Written before the offset may be replaced and before the question, so the entry shows what
    // was pressed even if the user then declines.
    s_.WriteJournal(3011, MoFormat("%s|%c|%c|%c|%.3f|%i|手动", ccode, direction, offset, hedge, price, volume).c_str());
    char exchange[9] = {};
    std::memcpy(exchange, c.ExchangeID, sizeof c.ExchangeID < 8 ? sizeof c.ExchangeID : 8);
    // Must come before the question, so that the offset the user confirms is the one that is sent.
    if (offset == '3' && !s_.NeedsCloseToday(c)) {
        s_.WriteJournal(0, MoFormat("0|市场%s无需使用平今，以平仓代替", exchange).c_str());
        offset = '1';
    }
    if (set.expressOrder != 1) {
        const std::string ask =
            market ? MoFormat("%s %s %s %i手 价格: 市价（任意价），%s，确认吗？  ", ccode, buy ? "买入" : "卖出",
                              OffsetName(offset), volume, HedgeFlagName(hedge))
                   : MoFormat("%s %s %s %i手 价格: %.3f，%s，确认吗？  ", ccode, buy ? "买入" : "卖出",
                              OffsetName(offset), volume, price, HedgeFlagName(hedge));
        const int answer = Box(ask, "确认", win::MB_ICONQUESTION | win::MB_YESNO);
        FocusGroup();
        if (answer != win::IDYES) {
            s_.WriteJournal(0, "0|用户放弃下单");
            return 0;
        }
        // A re-login or a rebuilt contract table during the box took the record away.
        found = Refind(ccode);
        if (!found) {
            panels_.ShowCheckError(nullptr, 1);
            return 0;
        }
        // The insert call receives a pointer to this copy, so it has to hold the record as it
        // stands after the question.
        c = *found;
        if (s_.LinkDown()) {  // lost while the question was up
            panels_.ShowCheckError(nullptr, 8);
            return 0;
        }
    }
    const TraderApi& api = GetTraderApi();
    if (!api.OrderInsert) return 0;
    // This buffer works both ways: it goes in with the order's label, and after a refusal it is
    // read as the error message. It is terminated by hand after the call in case it comes back
    // full.
    char text[1024] = {};
    std::snprintf(text, sizeof text, "%s", "手工下单");
    char ref[16] = {};
    // A price of 0 sends price type '1', another price type '2'.
    const int r = api.OrderInsert(ccode, &c, price, volume, direction, offset, hedge, price == 0 ? '1' : '2', ref, text);
    text[sizeof text - 1] = 0;
    ref[sizeof ref - 1] = 0;
    if (r == 0) {
        s_.WriteJournalPair(3012, "0|", ref);
        engine_.NoteInsert(ref);
        return 1;
    }
    std::string msg = text;
    // What follows the marker is dropped, so neither the journal nor the box shows it.
    const size_t cut = msg.find("Server message:");
    if (cut != std::string::npos) msg.erase(cut);
    s_.WriteJournalPair(3012, "1||", msg.c_str());
    // The hints concern closing, so they are added only for orders that do not open and whose
    // message speaks of too many lots.
    if (offset != '0' && MoContainsAny(msg, {"过平仓", "超过可平仓数量", "超过可平今数量", "大于可平仓数量", "超过可平数量"}))
        msg += "\r\n\r\n\r\n解决方法：\r\n1. 如持仓数量显示不正确，请在持仓列表中点击鼠标右键，选择“刷新”；\r\n2. "
               "对于上海期货交易所合约，今仓请使用“平今”，昨仓请使用“平仓”；\r\n3. "
               "登录交易时，电信用户请选择电信站点，联通用户请选择联通站点。";
    int result = 0;
    // A closed market is recognised by the wording of the refusal, since the text is what is
    // examined here. An autopending1 of 2 turns the offer to save the order off.
    const bool closed = set.autopending1 != 2 && MoContainsAny(msg, {"未处于开盘状态", "不是交易时间", "交易状态是", "不在交易状态"});
    if (!closed) {
        Box(msg, "错误", win::MB_ICONWARNING);
    } else {
        msg += "\r\n\r\n是否将该委托保存，待开盘后自动发出？";
        // A value of 1 saves without asking; otherwise the user decides in the box.
        bool keep = set.autopending1 == 1;
        if (!keep) {
            keep = Box(msg, "下单出错", win::MB_ICONQUESTION | win::MB_YESNO) == win::IDYES;
            if (keep) {
                // Another box was open, so the record is fetched again before the order is stored
                // with it.
                found = Refind(ccode);
                if (!found) {
                    panels_.ShowCheckError(nullptr, 1);
                    keep = false;
                } else {
                    c = *found;
                }
            }
        }
        if (keep) {
            // Saving counts as success, so the callers reset the ticket just as they do after an
            // order that was sent.
            if (pending_.CreatePendingOrder(c, direction, offset, hedge, price, volume, true)) result = 1;
            else Box("内存不足，保存委托失败。  ", "错误", win::MB_ICONERROR);
        }
    }
    if ((!tradeWindowVisible || tradeWindowVisible()) && refocusTradeWindow) refocusTradeWindow();
    return result;
}

// Brings the price box, and on the keyboard form the two price labels, in line with the market.
// Without an order contract it empties them whatever handle is passed; with one, a call for a
// different contract changes nothing. A typed number is kept for a limit order.
void ManualOrderForms::RefreshOrderPrice(TradeHandle contract, const REALDATA* real) {
    const TradeHandle order = orderContract ? orderContract() : kMoNoContract;
    const bool valid = order.market != 255;
    const Ticket t = Current();
    if (!valid) {
        w_.SetText(t.price, "");
        if (Keyboard()) {
            w_.SetText("Label20", "");
            w_.SetText("Label36", "");
        }
        return;
    }
    if (!MoSameHandle(contract, order)) return;
    const std::string text = w_.Text(t.price);
    const double typed = ManualOrderPrice(text);
    if (!Keyboard()) {
        // Anything that is not a number gives way to the word of the current kind, so an emptied
        // box fills itself again.
        if (typed <= 0) w_.SetText(t.price, MoKindWord(expressPriceKind));
        return;
    }
    REALDATA r{};
    IDS ids{};
    const bool quoted = quote && quote(order, r, ids);
    // The figures passed in replace the queried ones, while decimals and scale still come from the
    // query.
    if (real) r = *real;
    if (quoted || real) {
        const int decimals = quoted ? ids.decimals : 2;
        const bool lastClose = s_.Settings().useLastClose == 1;
        std::string bid, ask;
        if (typed > 0) {
            // A typed price shows in both labels as the price at which either side would be
            // placed.
            bid = ask = MoPriceText(typed, decimals);
        } else {
            // The last, limit-up and limit-down words mean the same for both sides and fill both
            // labels; other text shows bid and ask separately.
            int word = -1;
            for (int i = 2; i < 5; ++i)
                if (GbkEqualsNoCase(text, kManualOrderWords[i])) word = i;
            if (word >= 2) {
                bid = ask = MoPriceText(WordPrice(word, true, r, ids, lastClose), decimals);
            } else {
                // 买 价 shows bid 1, 卖 价 ask 1 (挂单价 for a buy, 对手价 for a buy).
                bid = MoPriceText(WordPrice(1, true, r, ids, lastClose), decimals);
                ask = MoPriceText(WordPrice(0, true, r, ids, lastClose), decimals);
            }
        }
        w_.SetText("Label20", bid);
        w_.SetText("Label36", ask);
    }
    // This comes after the labels because it may overwrite the price text they were worked out
    // from.
    if (w_.Selection(t.type) == 1) w_.SetText(t.price, "市价");
    else if (typed <= 0) w_.SetText(t.price, MoKindWord(priceKind));
}

// Asks the broker how many lots can be opened at the form's price. Here the result only says
// whether the query was accepted; the number is not shown by this routine.
void ManualOrderForms::QueryOpenableVolume(bool byUser, char direction) {
    if (!Keyboard()) return;
    const std::string code = w_.Text("ComboBox1");
    if (code.empty()) return;
    const uint32_t now = tickMs ? tickMs() : win::GetTickCount();
    // The wait applies to the user's own repeated query for the same code; another code goes
    // through at once. Unsigned subtraction also holds when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    if (byUser && lastQueryTick != 0 && now - lastQueryTick < queryIntervalMs && code == lastQueryCode) {
        Box(MoFormat("为减轻对交易服务器的压力，两次查询之间应间隔 %u 秒。  ", queryIntervalMs / 1000), "提示",
            win::MB_ICONWARNING);
        // The button group in a logged-in order view with the area shown; otherwise the
        // trade window takes the focus.
        const bool orderView = s_.loginStep >= 12 && s_.loginStep <= 15 && (!orderAreaShown || orderAreaShown());
        if (orderView) FocusGroup();
        else if (refocusTradeWindow) refocusTradeWindow();
        return;
    }
    // 0 is reserved for "never queried", so a tick of 0 is stored as 1. The time is noted before
    // the checks below, so an attempt that fails there also starts the wait.
    lastQueryTick = now ? now : 1;
    lastQueryCode = code.substr(0, 31);
    const CContractInfo* c = s_.FindTradeContract(code.c_str());
    if (!c) return;
    const CContractInfo contract = *c;
    const bool buy = direction == '0';
    double price = 0;
    if (w_.Selection("ComboBox5") != 1) {
        const std::string text = w_.Text("XPEdit2");
        price = ManualOrderPrice(text);
        REALDATA real{};
        IDS ids{};
        if (price <= 0 && quote && quote(contract.Handle, real, ids)) {
            int word = -1;
            for (int i = 0; i < 5; ++i)
                if (text.compare(0, 6, kManualOrderWords[i], 6) == 0) word = i;
            // The last-close option is left out of this call and applied on the next line. There
            // it also covers a single empty side and text that is no price word, cases in which an
            // order would be refused.
            if (word >= 0) price = WordPrice(word, buy, real, ids, false);
            if (price == 0 && s_.Settings().useLastClose == 1) price = MoQuotePrice(real.prevClose, ids);
        }
        // A market order never gets here and queries with price 0; a limit order needs a price
        // above 0.
        if (price <= 0) {
            Box("请填入正确的价格。  ", "提示", win::MB_ICONWARNING);
            focusTarget = "XPEdit2";
            FocusForm();
            return;
        }
    }
    const TraderApi& api = GetTraderApi();
    if (!api.QueryMaxOrderVolume) return;
    char ccode[33] = {};
    std::memcpy(ccode, contract.InstrumentID, sizeof contract.InstrumentID);
    const int r = api.QueryMaxOrderVolume(ccode, &contract, price, direction, '0', Hedge());
    if (r != 0) {
        Box(MoFormat("查询可开数量失败(%i)。  ", r), "提示", win::MB_ICONWARNING);
        if (refocusTradeWindow) refocusTradeWindow();
    }
}

// ---- the keyboard form ----

int ManualOrderForms::XPButton32Click(int tag) {
    // Index 0 is filler, as the tags run from 1 to 6: buy open, sell close today, sell close, sell
    // open, buy close today, buy close. LoadPosition and LoadFilledOrder rely on the same
    // numbering.
    static const struct {
        bool buy;
        char offset;
    } kButtons[7] = {{true, '0'}, {true, '0'}, {false, '3'}, {false, '1'}, {false, '0'}, {true, '3'}, {true, '1'}};
    // The range test has to stand first, because the tag is then used as an array index.
    if (tag < 1 || tag > 6 || !buttonEnabled[tag] || busy_) return 0;
    if (SubmitManualOrder(kButtons[tag].buy, kButtons[tag].offset) == 0) return 0;
    // Loading a position leaves a single button enabled; once its order is through, all are
    // available again.
    for (bool& b : buttonEnabled) b = true;
    AfterOrder();
    return 1;
}

// Applies the account's reset options after an accepted order: resetToNow puts the price word back
// for a limit order, and resetUI returns to the order view unless the login step is already 12 or
// 13.
void ManualOrderForms::AfterOrder() {
    const TradeSettings& set = s_.Settings();
    const Ticket t = Current();
    if (set.resetToNow == 1 && w_.Selection(t.type) != 1) {
        w_.SetText(t.price, MoResetWord(t.kind));
        RefreshOrderPrice(kMoNoContract, nullptr);
    }
    if (set.resetUI == 1 && s_.loginStep != 12 && s_.loginStep != 13) {
        s_.loginStep = 12;
        if (showOrderView) showOrderView();
    }
}

void ManualOrderForms::XPButton39Click() {
    for (bool& b : buttonEnabled) b = true;
    QueryOpenableVolume(true, '0');
}

void ManualOrderForms::ComboBox5Change() {
    RefreshOrderPrice(kMoNoContract, nullptr);
}

// On leaving the box a number stays, and anything else is replaced by the word of the current
// price kind, or by nothing when there is no order contract.
void ManualOrderForms::XPEdit2Exit() {
    if (ManualOrderPrice(w_.Text("XPEdit2")) > 0) return;
    const TradeHandle order = orderContract ? orderContract() : kMoNoContract;
    w_.SetText("XPEdit2", order.market == 255 ? "" : MoResetWord(priceKind));
}

// The row number is itself the price kind. Storing it makes later resets of the box return to this
// choice.
void ManualOrderForms::XPListBox2Click(int index) {
    if (index < 0 || index > 4) return;
    priceKind = index;
    w_.SetText("XPEdit2", kManualOrderWords[index]);
    RefreshOrderPrice(orderContract ? orderContract() : kMoNoContract, nullptr);
}

void ManualOrderForms::Label20Click(const std::string& labelText) {
    size_t i = 0;
    while (i < labelText.size() && labelText[i] == ' ') ++i;
    // 15 characters is the longest text ManualOrderPrice reads; a longer piece would be taken as
    // no price.
    const std::string t = labelText.substr(i, 15);
    if (ManualOrderPrice(t) <= 0) return;
    w_.SetText("XPEdit2", t);
    RefreshOrderPrice(orderContract ? orderContract() : kMoNoContract, nullptr);
}

// ---- the keyboard form's contract box ----

namespace {
std::string MoField(const char* text, size_t n) { return std::string(text, strnlen(text, n)); }
}  // namespace

// Starts the selection at its first stage, the product names. The stages are 1 products, 3 option
// series, 2 contracts, and 0 no list in use.
void ManualOrderForms::ComboBox1DropDown() {
    contractBoxItems.clear();
    for (int i = 0; i < s_.productNames.GetSize(); ++i)
        contractBoxItems.push_back(MoField(s_.productNames[i].name, sizeof s_.productNames[i].name));
    contractBoxStage = 1;
}

// Moves the contract box one stage on. It returns 0 when nothing follows, 1 when a new list is
// ready, 2 when the text names a trade contract and 3 when it does not. A future goes from
// products to contracts; an option passes through its series in between.
int ManualOrderForms::ComboBox1Change(int chosen, bool focusInBox) {
    for (bool& b : buttonEnabled) b = true;
    const bool picked = chosen >= 0 && chosen < static_cast<int>(contractBoxItems.size());
    // Typing while products or series are listed ends the selection; the text is not looked up on
    // this call.
    if ((contractBoxStage == 1 || contractBoxStage == 3) && !picked) {
        contractBoxStage = 0;
        return 0;
    }
    if (contractBoxStage == 1) {
        // Copied out before the list it comes from is cleared.
        const std::string product = contractBoxItems[static_cast<size_t>(chosen)];
        contractBoxItems.clear();
        bool option = false;
        for (int i = 0; i < s_.productNames.GetSize(); ++i)
            if (MoField(s_.productNames[i].name, sizeof s_.productNames[i].name) == product)
                option = s_.productNames[i].isOption != 0;
        std::vector<std::string> next;
        for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
            const CContractInfo& c = s_.contracts[i];
            // Without the productName hook no contract can be matched to the product, and the list
            // stays empty.
            if (!q_.productName || q_.productName(c) != product) continue;
            if (!option) {
                next.push_back(MoField(c.InstrumentID, sizeof c.InstrumentID));
                continue;
            }
            if (q_.isOption && !q_.isOption(c.Handle)) continue;
            const std::string series = q_.seriesName ? q_.seriesName(c.Handle) : std::string();
            if (!series.empty()) next.push_back(series);
        }
        if (option) {
            // Many option contracts share one series. unique removes equal neighbours only, so the
            // sort has to come first.
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            if (next.empty()) {
                contractBoxStage = 0;
                return 0;
            }
        }
        contractBoxItems = next;
        contractBoxStage = option ? 3 : 2;
        return 1;
    }
    if (contractBoxStage == 3) {
        const std::string series = contractBoxItems[static_cast<size_t>(chosen)];
        contractBoxItems.clear();
        for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
            const CContractInfo& c = s_.contracts[i];
            const std::string name = q_.seriesName ? q_.seriesName(c.Handle) : std::string();
            if (!name.empty() && GbkCompareNoCaseN(name.c_str(), series.c_str(), 64) == 0)
                contractBoxItems.push_back(MoField(c.InstrumentID, sizeof c.InstrumentID));
        }
        contractBoxStage = 2;
        return 1;
    }
    // Reached with typed text or with a contract picked from the last list; in both cases the box
    // text decides.
    contractBoxStage = 0;
    std::string text = w_.Text("ComboBox1").substr(0, 31);
    if (!text.empty()) {
        for (int i = 0; i < s_.shortcuts.GetSize(); ++i) {
            const ShortContractName& sc = s_.shortcuts[i];
            const std::string shortcut = MoField(sc.code, sizeof sc.code);
            // The lengths are compared first, so a shortcut matches the whole text and not just
            // its beginning.
            if (shortcut.empty() || shortcut.size() != text.size() ||
                GbkCompareNoCaseN(shortcut.c_str(), text.c_str(), 32) != 0)
                continue;
            text = MoField(sc.name, sizeof sc.name);
            w_.SetText("ComboBox1", text);
            if (focusInBox && caretToEnd) caretToEnd();
            break;
        }
        // Looked up after the replacement, so a shortcut and a full code end in the same result.
        if (s_.FindTradeContract(text.c_str())) return 2;
    }
    // No trade contract (yet): the caller empties the order contract and the prices.
    w_.SetText("XPEdit1", "1");
    return 3;
}

// ---- the express ticket ----

void ManualOrderForms::UpdateExpressPanel() { buyEnabled = sellEnabled = true; }

void ManualOrderForms::ComboBox1005Change() { RefreshOrderPrice(orderContract ? orderContract() : kMoNoContract, nullptr); }

// Puts the express ticket back to a plain opening order: offset open, limit price, default price
// word, and the contract's hedge flag and volume.
void ManualOrderForms::XPButton1002Click() {
    w_.Selection("ComboBox1002") = 0;
    w_.SetText("ComboBox1002", "1.开仓");
    UpdateExpressPanel();
    expressPriceKind = DefaultPriceKind(s_.Settings().defaultPrice);
    w_.SetText("XPEdit1002", FormPriceWord(expressPriceKind));
    w_.Selection("ComboBox1005") = 0;
    w_.SetText("ComboBox1005", "1.限价");
    ComboBox1005Change();
    if (const CContractInfo* c = s_.FindTradeContract(w_.Text("ComboBox1001").c_str())) {
        const int item = c->DefHedge;
        if (item >= 0 && item < static_cast<int>(w_.Items("ComboBoxHedge2").size())) ComboBoxHedgeChange(item);
    }
    // Comes last because the default volume depends on the offset and the hedge flag set above.
    SetDefaultVolume(2);
}

// Prepares the express ticket to close a position. Both sides are enabled first and stay so when
// the ticket is collapsed; otherwise only the closing side remains, which is sell for a long
// position ('2').
void ManualOrderForms::ArmExpress(char posDirection, bool today, bool collapsed) {
    UpdateExpressPanel();
    w_.Selection("ComboBox1002") = today ? 1 : 2;
    w_.SetText("ComboBox1002", today ? "2.平今" : "3.平仓");
    w_.SetText("XPEdit1002", "");
    w_.Selection("ComboBox1005") = 0;
    w_.SetText("ComboBox1005", "1.限价");
    ComboBox1005Change();
    if (collapsed) return;
    buyEnabled = posDirection != '2';
    sellEnabled = posDirection == '2';
}

int ManualOrderForms::XPButton1032Click(bool buy) {
    if (busy_ || !(buy ? buyEnabled : sellEnabled)) return 0;
    // Follows the items of the offset box: 0 open, 1 close today, 2 close. A selection outside
    // them is treated as open.
    static const char kOffsets[3] = {'0', '3', '1'};
    const int item = w_.Selection("ComboBox1002");
    const char offset = item >= 0 && item < 3 ? kOffsets[item] : '0';
    if (SubmitManualOrder(buy, offset) == 0) return 0;
    // The order has gone through, so the restriction to one side set by ArmExpress is lifted.
    UpdateExpressPanel();
    const TradeSettings& set = s_.Settings();
    if (set.resetToOpen == 1) {
        w_.Selection("ComboBox1002") = 0;
        w_.SetText("ComboBox1002", "1.开仓");
        if (const CContractInfo* c = s_.FindTradeContract(w_.Text("ComboBox1001").c_str())) {
            const int item = c->DefHedge;
            if (item >= 0 && item < static_cast<int>(w_.Items("ComboBoxHedge2").size())) ComboBoxHedgeChange(item);
        }
        SetDefaultVolume(2);
    }
    AfterOrder();
    return 1;
}

// Sends from the chart only when the ticket is armed to close, with a closing offset and exactly
// one side enabled. The enabled side gives the direction, so buyEnabled can be passed on as it is.
void ManualOrderForms::ExpressOrderFromChart() {
    if (busy_) return;
    const int item = w_.Selection("ComboBox1002");
    if (item != 1 && item != 2) return;
    if (buyEnabled && sellEnabled) return;
    if (!buyEnabled && !sellEnabled) return;
    XPButton1032Click(buyEnabled);
}

// ---- the steps of a contract load ----

namespace {
const char* const kMoHedgeBoxes[] = {"ComboBoxHedge", "ComboBoxHedge2"};
// The box order differs from the flag values: items 0, 1 and 2 stand for '1', '3' and '2'.
// MoItemOfHedge is the way back and has to stay in step.
char MoHedgeOfItem(int item) { return item == 0 ? '1' : item == 1 ? '3' : '2'; }
int MoItemOfHedge(char hedge) { return hedge == '1' ? 0 : hedge == '3' ? 1 : 2; }
}  // namespace

// Sets both hedge boxes to the item and returns true when the flag really changed. An unchanged
// flag leaves the volume box alone, so a volume the user typed is not lost.
bool ManualOrderForms::ComboBoxHedgeChange(int item) {
    const char hedge = MoHedgeOfItem(item);
    for (const char* box : kMoHedgeBoxes) {
        w_.Selection(box) = item;
        const std::vector<std::string>& items = w_.Items(box);
        if (item >= 0 && item < static_cast<int>(items.size())) w_.SetText(box, items[static_cast<size_t>(item)]);
    }
    if (hedge == Hedge()) return false;
    // Stored before the default volume is worked out, because SetDefaultVolume looks for positions
    // with the current flag.
    SetHedge(hedge);
    SetDefaultVolume(2);
    return true;
}

// Offers the third hedge item only for products on the configured list, then brings the selected
// flag in line with what is offered. Without a contract the third item is always taken away.
void ManualOrderForms::ApplyHedgeItems(const CContractInfo* c) {
    bool arbitrage = false;
    if (c) {
        const std::string product = s_.ProductCodeOf(*c);
        arbitrage = ConfigureMgr::GetInstance()->IsInStringList(9, "Business", "AllowArbitrageFlag", "IF,IH,IC,TF,T",
                                                                product.c_str(), ",", false);
    }
    for (const char* box : kMoHedgeBoxes) {
        std::vector<std::string>& items = w_.Items(box);
        if (items.size() < 2) items = {"投机", "保值"};
        if (arbitrage && items.size() < 3) items.push_back("套利");
        if (!arbitrage && items.size() > 2) {
            // The first item is selected before the list shrinks, so the selection does not point
            // past its end.
            if (!c) {
                w_.Selection(box) = 0;
                w_.SetText(box, items[0]);
            }
            items.resize(2);
        }
    }
    // A hedge flag the boxes no longer offer falls back to 投机.
    if (MoItemOfHedge(Hedge()) >= static_cast<int>(w_.Items("ComboBoxHedge2").size()) || (!c && Hedge() == '2'))
        ComboBoxHedgeChange(0);
    // Runs last, so a valid default of the contract overrides both the earlier flag and the
    // fallback above.
    if (c && c->DefHedge >= 0 && c->DefHedge < static_cast<int>(w_.Items("ComboBoxHedge2").size()))
        ComboBoxHedgeChange(c->DefHedge);
}

void ManualOrderForms::LoadForms(const CContractInfo& c) {
    char code[33] = {};
    std::memcpy(code, c.InstrumentID, sizeof c.InstrumentID);
    w_.SetText("XPEdit6", "");
    w_.SetText("Label9", "可 开: ");
    for (bool& b : buttonEnabled) b = true;
    if (!Keyboard()) {
        // The code has to be in the box before the reset, which looks the contract up by that
        // text.
        w_.SetText("ComboBox1001", code);
        XPButton1002Click();
        return;
    }
    w_.SetText("ComboBox1", code);
    // The volume is kept between 1 and 32767, the same range SetDefaultVolume uses.
    const int vol = c.DefVol < 1 ? 1 : c.DefVol > 32767 ? 32767 : c.DefVol;
    w_.SetText("XPEdit1", std::to_string(vol));
    // Emptied so that the refresh sees no typed number and can put the price word in.
    w_.SetText("XPEdit2", "");
    RefreshOrderPrice(c.Handle, nullptr);
}

void ManualOrderForms::ClearForms() {
    w_.SetText(Keyboard() ? "ComboBox1" : "ComboBox1001", "");
    w_.SetText(Keyboard() ? "XPEdit1" : "XPEdit1001", "1");
    w_.SetText("Label9", "可 开: ");
    RefreshOrderPrice(kMoNoContract, nullptr);
}

// The kind is remembered in any case; the price box is written only on the keyboard form and not
// while a market order is selected.
void ManualOrderForms::SetFormPriceKind(int kind, const char* word) {
    priceKind = kind;
    if (Keyboard() && w_.Selection("ComboBox5") != 1) w_.SetText("XPEdit2", word ? word : MoKindWord(kind));
}

void ManualOrderForms::SetChartPrice(double price) {
    const TradeHandle order = orderContract ? orderContract() : kMoNoContract;
    if (order.market == 255) return;
    REALDATA real{};
    IDS ids{};
    const int decimals = quote && quote(order, real, ids) && ids.decimals <= 10 ? ids.decimals : 2;
    w_.SetText(Keyboard() ? "XPEdit2" : "XPEdit1002", MoFormat(MoFormat("%%.%df", decimals).c_str(), price));
}

// Limits a closable volume to the contract's default close volume, where 0 means no limit. With a
// default of 5, 8 closable lots give 5 and 3 give 3.
int ManualOrderForms::CappedClose(int closable, const CContractInfo& c) const {
    if (closable <= 0) return 0;
    return c.DefCloseVol != 0 && c.DefCloseVol < closable ? c.DefCloseVol : closable;
}

// The closable volume of the first position of the contract and hedge (posDirection 0:
// either direction) that is today's (today) or not.
int ManualOrderForms::FirstPositionClose(const CContractInfo& c, char hedge, bool today, char posDirection) const {
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (GbkCompareNoCaseN(p.InstrumentID, c.InstrumentID, sizeof p.InstrumentID) != 0 || p.HedgeFlag != hedge)
            continue;
        if (posDirection && p.PosiDirection != posDirection) continue;
        if ((p.Part == 2) != today) continue;
        // The first matching position decides and volumes are not added up. 0 means it is fully
        // frozen, while -1 below means there is no such position, a difference orderClose relies
        // on.
        return p.Volume - p.FrozenVolume;
    }
    return -1;
}

// Fills the volume box of the ticket in use. cause says what led here: 3 is a chosen position, 4 a
// chosen filled order, and 1 and 2 go by the contract alone. Without a trade contract the volume
// is 1.
void ManualOrderForms::SetDefaultVolume(int cause) {
    const bool keyboard = Keyboard();
    const char* volumeBox = keyboard ? "XPEdit1" : "XPEdit1001";
    const CContractInfo* c = s_.FindTradeContract(w_.Text(keyboard ? "ComboBox1" : "ComboBox1001").c_str());
    int v = 1;
    if (c) {
        const char hedge = Hedge();
        const int offsetItem = keyboard ? 0 : w_.Selection("ComboBox1002");
        const bool closing = !keyboard && (offsetItem == 1 || offsetItem == 2);
        auto sameCode = [&](const char* code, size_t n) {
            return GbkCompareNoCaseN(code, c->InstrumentID, n) == 0;
        };
        auto positionClose = [&]() {
            const InvestorPosition_Lite* p = chosenPosition ? chosenPosition() : nullptr;
            // A position chosen in another contract says nothing about this one; 0 makes the
            // caller fall back to the defaults.
            if (!p || !sameCode(p->InstrumentID, sizeof p->InstrumentID)) return 0;
            return CappedClose(p->Volume - p->FrozenVolume, *c);
        };
        auto orderClose = [&]() {
            const CZorqOrderField* o = chosenOrder ? chosenOrder() : nullptr;
            if (!clickOrderToClose || !o || o->Offset != '0' || !sameCode(o->InstrumentID, sizeof o->InstrumentID))
                return 0;
            if (!(o->OrderStatus == '0' || (o->OrderStatus == '5' && o->VolumeTraded > 0))) return 0;
            const char dir = o->Direction == '0' ? '2' : '3';
            int closable = FirstPositionClose(*c, hedge, true, dir);
            // Today's position is tried first, the older one only if there is none (-1). A
            // position of today that is fully frozen gives 0 and does not lead on to the older
            // one.
            if (closable < 0) closable = FirstPositionClose(*c, hedge, false, dir);
            return CappedClose(closable, *c);
        };
        // An opening express ticket takes the contract's default volume whatever the cause.
        if (!keyboard && !closing) {
            v = c->DefVol;
        } else if (cause == 1 || cause == 2) {
            if (keyboard) {
                v = c->DefVol;
            } else {
                const int closable = FirstPositionClose(*c, hedge, offsetItem == 1, 0);
                v = closable > 0 ? CappedClose(closable, *c) : c->DefCloseVol;
            }
        } else if (cause == 3) {
            const int close = positionClose();
            const bool chosen = chosenPosition && chosenPosition();
            // A closable position sets the volume. Otherwise the keyboard form uses the opening
            // default when no position is chosen, and the closing default applies in the remaining
            // cases.
            v = close > 0 ? close : (keyboard && !chosen ? c->DefVol : c->DefCloseVol);
        } else if (cause == 4) {
            const int close = orderClose();
            v = close > 0 ? close : keyboard ? c->DefVol : c->DefCloseVol;
        }
    }
    if (v < 1) v = 1;
    if (v > 32767) v = 32767;
    w_.SetText(volumeBox, std::to_string(v));
}

// Loads a position into the ticket in use as an order that closes it. Positions that are neither
// long nor short are ignored.
void ManualOrderForms::LoadPosition(const InvestorPosition_Lite& p) {
    if (p.PosiDirection != '2' && p.PosiDirection != '3') return;
    const int item = MoItemOfHedge(p.HedgeFlag);
    for (const char* box : kMoHedgeBoxes) w_.Selection(box) = item;
    // Set before SelectHedgeFlag, so for the known flags the change handler there finds nothing
    // new and does not reset the volume box on the way.
    SetHedge(p.HedgeFlag);
    char code[33] = {};
    std::memcpy(code, p.InstrumentID, sizeof p.InstrumentID);
    const bool today = p.Part == 2;
    const bool shown = !orderAreaShown || orderAreaShown();
    if (!Keyboard()) {
        w_.Selection("ComboBox1002") = today ? 1 : 2;
        w_.SetText("ComboBox1002", today ? "2.平今" : "3.平仓");
        w_.SetText("ComboBox1001", code);
        SelectHedgeFlag(p.HedgeFlag, code);
        ResolveListedCode(code);
        // Called after the box-exit hook, so the offset, the emptied price and the enabled side
        // set here are what remains.
        ArmExpress(p.PosiDirection, today, !shown);
        if (shown && focusControl) focusControl("XPEdit1002");
    } else {
        w_.SetText("ComboBox1", code);
        SelectHedgeFlag(p.HedgeFlag, code);
        ResolveListedCode(code);
        w_.SetText("XPEdit2", "");
        w_.Selection("ComboBox5") = 0;
        // The emptied price box takes the word of the price kind back.
        RefreshOrderPrice(orderContract ? orderContract() : kMoNoContract, nullptr);
        if (shown) {
            // Only the close of this position: 卖平今 / 卖平仓 for a long one, 买平今 / 买平仓 for a short.
            const int keep = p.PosiDirection == '2' ? (today ? 2 : 3) : (today ? 5 : 6);
            // Enables one button alone: for a long position of today that is tag 2, sell close
            // today. The rest come back after an order or another contract load.
            for (int tag = 1; tag <= 6; ++tag) buttonEnabled[tag] = tag == keep;
            if (focusControl) focusControl("XPEdit2");
        }
    }
    auto saved = chosenPosition;
    chosenPosition = [&p] { return &p; };
    SetDefaultVolume(3);
    chosenPosition = saved;
    if (grabPriceMode && grabPriceMode() == 1 && pointAtChartPrice) pointAtChartPrice(p.Handle, p.PosiDirection == '2');
}

// Loads a filled opening order as its close. On the express ticket only the volume is set here;
// the keyboard form also gets code, hedge flag and price word.
void ManualOrderForms::LoadFilledOrder(const CZorqOrderField& o, bool closeToday) {
    char code[33] = {};
    std::memcpy(code, o.InstrumentID, std::min(sizeof o.InstrumentID, sizeof code - 1));
    if (Keyboard()) {
        w_.SetText("ComboBox1", code);
        SelectHedgeFlag(o.HedgeFlag, code);
        ResolveListedCode(code);
        w_.SetText("XPEdit2", "");
        w_.Selection("ComboBox5") = 0;
        ComboBox5Change();
        // The emptied price box takes the word of the price kind back.
        RefreshOrderPrice(orderContract ? orderContract() : kMoNoContract, nullptr);
        if (!orderAreaShown || orderAreaShown()) {
            if (focusControl) focusControl("XPEdit2");
            // 卖平今 / 卖平仓 close a buy, 买平今 / 买平仓 a sell.
            const int tag = o.Direction == '0' ? (closeToday ? 2 : 3) : (closeToday ? 5 : 6);
            // The matching close button is pointed at, while the others stay enabled, unlike after
            // loading a position.
            if (pointAtOrderButton) pointAtOrderButton(tag);
        }
    }
    // Same exchange as in LoadPosition: the order acts as the chosen one for this single call, and
    // the hook is put back afterwards.
    auto saved = chosenOrder;
    chosenOrder = [&o] { return &o; };
    SetDefaultVolume(4);
    chosenOrder = saved;
}

// Selects a hedge flag for a code that may not be loaded yet, so the product is taken from the
// letters at the start of the code and not from a contract record. An unknown flag selects the
// first item.
void ManualOrderForms::SelectHedgeFlag(char hedge, const char* code) {
    const int index = hedge == '1' ? 0 : hedge == '2' ? 2 : hedge == '3' ? 1 : 0;
    std::string product;
    calc::GetLeadingLetters(code, product);
    const bool arbitrage = ConfigureMgr::GetInstance()->IsInStringList(9, "Business", "AllowArbitrageFlag",
                                                                      "IF,IH,IC,TF,T", product.c_str(), ",", false);
    for (const char* box : kMoHedgeBoxes) {
        std::vector<std::string>& items = w_.Items(box);
        if (items.size() < 2) items = {"投机", "保值"};
        if (arbitrage && items.size() < 3) items.push_back("套利");
        if (!arbitrage && items.size() > 2) items.resize(2);
    }
    // When the third item is not offered, index 2 lies past the end and the boxes are not moved;
    // the range check below then picks item 0 if the old selection is gone too.
    if (index < static_cast<int>(w_.Items("ComboBoxHedge2").size()))
        for (const char* box : kMoHedgeBoxes) {
            w_.Selection(box) = index;
            w_.SetText(box, w_.Items(box)[static_cast<size_t>(index)]);
        }
    // The change handlers of the express and the exercise boxes, then both are held.
    const int item = w_.Selection("ComboBoxHedge2");
    ComboBoxHedgeChange(item >= 0 && item < static_cast<int>(w_.Items("ComboBoxHedge2").size()) ? item : 0);
    // Receives the index that was asked for, even if the boxes could not take it.
    if (holdExerciseHedge) holdExerciseHedge(index);
    expressHedgeHeld = true;
}

void ManualOrderForms::ResolveListedCode(const char* code) {
    if (boxExit) boxExit(code);
}

// Refreshes the closable figure of an armed express ticket. Prefix and offset are read back from
// the label itself, so a label with other wording is left untouched.
void ManualOrderForms::ShowClosableVolume() {
    if (Keyboard() || !ExpressArmed()) return;
    const std::string label = w_.Text("Label1005");
    const char* prefix = nullptr;
    char offset = 0;
    if (label.rfind("可平今: ", 0) == 0) {
        prefix = "可平今: ";
        offset = '3';
    } else if (label.rfind("可平: ", 0) == 0) {
        prefix = "可平: ";
        offset = '1';
    }
    if (!prefix) return;
    const std::string number = label.substr(std::strlen(prefix));
    // A figure already shown is refreshed, for example "可平: 12"; a label with nothing or with
    // other text after the prefix stays as it is.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
    const CContractInfo* c = s_.FindTradeContract(w_.Text("ComboBox1001").c_str());
    if (!c) return;
    // The armed side closes: 卖出 a long position, 买入 a short one.
    const char posDirection = sellEnabled ? '2' : '3';
    const int volume = q_.GetClosableVolume(c->Handle, posDirection, Hedge(), offset);
    const FacadeText* t = w_.Find("Label1005");
    // The label's present colour is passed along, so the refresh changes the number alone.
    w_.SetText("Label1005", MoFormat("%s%i", prefix, volume), t ? t->color : TextColor::Default);
}
