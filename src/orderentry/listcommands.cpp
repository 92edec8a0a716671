/*
 * Turns clicks on order and position rows into cancel requests, filled order panels or queued
 * order tasks. Cancels run through CancelOne, whose result tells the caller whether to go on or
 * stop; an opening-trigger order is merely flagged there and leaves the store in a later sweep, so
 * row indexes hold while a walk is under way. The quick commands append to the shared task list
 * and then call Run, which has to know whether the list was empty before the append. Paths that
 * ask a question work on a copy of the order and look it up again before sending.
 */
#include "orderentry/listcommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orderentry/ordertasks.h"
#include "orderentry/pendingorders.h"
#include "public/gbktext.h"
#include "win/winapi.h"

namespace {

// The length is bounded by the field size, so a field filled to its last byte without a terminator
// is still read within its own array.
std::string LcField(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// Tells whether an order opened something that can be closed. An order of 5 lots cancelled (status
// '5') after 2 were traded counts; one cancelled with 0 traded does not, nor does one in another
// state, even if part of it is filled.
bool LcFilledOpening(const CZorqOrderField& o) {
    return o.Offset == '0' && (o.OrderStatus == '0' || (o.OrderStatus == '5' && o.VolumeTraded > 0));
}

}  // namespace

// The box hook, when set, replaces the system message box and receives the flags as given;
// MB_TOPMOST is added on the default path alone.
int TradeListCommandsCore::Box(const std::string& text, const char* caption, unsigned flags) {
    return box ? box(text, caption, flags)
               : win::MessageBoxA(panels_.mainWindow, text.c_str(), caption, flags | win::MB_TOPMOST);
}

// wasEmpty must be read before the new tasks are appended: afterwards the list is never empty and
// the engine would be run instead of started.
void TradeListCommandsCore::Run(bool wasEmpty) {
    if (runTasks) runTasks(wasEmpty);
    else if (wasEmpty) engine_.StartOrderTasks();
    else engine_.RunOrderTasks();
}

// With the setting hook in place the session settings are not consulted, whatever the key.
// Otherwise the key is matched case-sensitively, and an unknown key reads as 0, that is, switched
// off.
int TradeListCommandsCore::Setting(const char* key) const {
    if (setting) return setting(key);
    const TradeSettings& t = s_.Settings();
    if (!std::strcmp(key, "DirectCancelOrder")) return t.directCancelOrder;
    if (!std::strcmp(key, "ClickOrderToClose")) return t.clickOrderToClose;
    if (!std::strcmp(key, "FastClosePosition")) return t.fastClosePosition;
    if (!std::strcmp(key, "ResetToOpen")) return t.resetToOpen;
    return 0;
}

// Cancels one order and leaves all messages to the caller. Results 0 and 1 let a walk continue, 2
// and 3 end it; error is written for result 2 alone.
int TradeListCommandsCore::CancelOne(CZorqOrderField& o, int& error) {
    // An order in state 'p' is not sent anywhere, so flagging it needs no broker link. The caller
    // has to run RemoveCancelledPendingOrders afterwards, or the flagged order stays in the list.
    if (o.OrderStatus == 'p') {
        o.SubmitStatus = '1';
        return 0;
    }
    // Either the exchange number or the local reference is enough to name the order in the
    // request; with both empty the result is 1.
    if ((o.OrderSysID[0] || o.OrderRef[0]) && IsOrderWorking(o)) {
        // Tested after the 'p' branch, so local orders can still be cancelled while the link is
        // down.
        if (s_.LinkDown()) return 3;
        // Journalled before the request goes out, so the attempt is on record even when
        // OrderAction then refuses it.
        s_.WriteJournal(3013, (LcField(o.OrderRef, sizeof o.OrderRef) + "|手动").c_str());
        const TraderApi& api = GetTraderApi();
        // An API table without OrderAction gives -1, which is then reported like any other refusal
        // code.
        const int r = api.OrderAction ? api.OrderAction(&o, "手工撤单") : -1;
        if (r == 0) return 0;
        error = r;
        return 2;
    }
    return 1;
}

void TradeListCommandsCore::CancelStopped(int result, int error) {
    // Orders flagged earlier in the same walk are swept here, because the callers return right
    // after this and never reach their own sweep.
    pending_.RemoveCancelledPendingOrders();
    // Result 3 means no request was made, so there is no error code to journal or show.
    if (result == 3) {
        Box(kLinkDownCancelText, "警告", win::MB_ICONWARNING);
        hooks_.RefocusTradeWindow();
        return;
    }
    s_.WriteJournal(3014, ("1|" + std::to_string(error)).c_str());
    char t[64];
    std::snprintf(t, sizeof t, "撤单出错 (%i) ", error);
    Box(t, "提示", win::MB_ICONERROR);
    hooks_.RefocusOrderInput();
}

// Callers have to return at once on true; the user has already been told and the focus has been
// moved.
bool TradeListCommandsCore::RefusedOffline() {
    if (!s_.LinkDown()) return false;
    Box(kLinkDownOrderText, "警告", win::MB_ICONWARNING);
    hooks_.RefocusTradeWindow();
    return true;
}

// Works through the chosen rows in the given order and counts those cancelled or flagged. Rows
// that cannot be cancelled are counted apart and reported once at the end, not one box per row.
int TradeListCommandsCore::OnOrderCancelClick(const std::vector<int>& indexes) {
    if (indexes.empty()) {
        Box("请先选择需要撤单的委托。  ", "提示", win::MB_ICONINFORMATION);
        hooks_.RefocusTradeWindow();
        return 0;
    }
    int done = 0, refused = 0;
    for (int i : indexes) {
        // A row number that no longer fits the store is skipped and counts neither as done nor as
        // refused.
        if (i < 0 || i >= s_.orders.GetSize()) continue;
        int error = 0;
        const int r = CancelOne(s_.orders[i], error);
        // One failed request ends the walk, and the remaining rows are not tried. If the third of
        // five rows fails after two successes, 2 is returned.
        if (r >= 2) {
            CancelStopped(r, error);
            return done;
        }
        if (r == 0) ++done;
        else ++refused;
    }
    // The sweep waits until the loop is over; removing entries inside it would shift the rows that
    // later indexes refer to.
    pending_.RemoveCancelledPendingOrders();
    if (refused > 0) {
        // Rows of one working, one waiting and one filled order give done 2 and refused 1, hence
        // the partial message; a filled order alone gives done 0 and the plain failure message.
        Box(done > 0 ? "部分委托撤单失败，委托号为空或处于不可撤状态。  " : "撤单失败，委托号为空或处于不可撤状态。  ", "失败",
            win::MB_ICONERROR);
        hooks_.RefocusTradeWindow();
    }
    return done;
}

// Unlike the cancel of selected rows, orders that cannot be cancelled are passed over silently,
// since the walk covers the whole store, finished orders included.
int TradeListCommandsCore::OnOrderCancelAllClick() {
    int done = 0;
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        int error = 0;
        const int r = CancelOne(s_.orders[i], error);
        if (r >= 2) {
            CancelStopped(r, error);
            return done;
        }
        if (r == 0) ++done;
    }
    pending_.RemoveCancelledPendingOrders();
    return done;
}

void TradeListCommandsCore::XPListView1LButtonDblClk(int index) {
    if (index < 0 || index >= s_.orders.GetSize()) return;
    // A copy, because the store may change while one of the boxes below is open.
    const CZorqOrderField o = s_.orders[index];
    if (!o.OrderSysID[0] && !o.OrderRef[0] && o.OrderStatus != 'p') {
        Box("由于委托号为空，撤单失败。  ", "失败", win::MB_ICONERROR);
        hooks_.RefocusTradeWindow();
        return;
    }
    const std::string code = LcField(o.InstrumentID, sizeof o.InstrumentID);
    // With the setting off, or for an order that opened nothing, the click goes on to the cancel
    // branch.
    if (Setting("ClickOrderToClose") && LcFilledOpening(o)) {
        const CContractInfo* rec = s_.FindTradeContract(code.c_str());
        const char offset = rec && s_.NeedsCloseToday(*rec) ? '3' : '1';
        const TradeHandle h = panels_.FindTradeContract(code.c_str());
        // A buy ('0') built a long position ('2'), a sell a short one ('3'); the volume asked for
        // is that of the position this order opened.
        const int closable = panels_.GetClosableVolume(h, o.Direction == '0' ? '2' : '3', o.HedgeFlag, offset);
        // The fill is the smaller of the two volumes: 5 lots traded with 3 closable loads 3. With
        // nothing closable the panel stays as it is, yet loadOrder is still called.
        if (closable > 0)
            panels_.FillActivePanel(h, offset, o.Direction == '0' ? '1' : '0', o.HedgeFlag, o.LimitPrice, 0,
                                    std::min(closable, o.VolumeTraded));
        if (loadOrder) loadOrder(o, offset == '3');
        return;
    }
    if (o.OrderStatus == 'p' || IsOrderWorking(o)) {
        const std::string ref = LcField(o.OrderRef, sizeof o.OrderRef);
        if (!Setting("DirectCancelOrder") &&
            Box("撤销选中的委托吗？  ", "确认", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) {
            hooks_.RefocusTradeWindow();
            return;
        }
        // The store may have been re-sorted meanwhile: the order is found again by its
        // reference; gone or no longer working, nothing is sent.
        int at = ref.empty() ? index : s_.FindOrder(ref.c_str());
        // Without a reference the old row number is all there is to go by, hence the range check
        // for both ways of getting the index.
        if (at < 0 || at >= s_.orders.GetSize()) {
            hooks_.RefocusTradeWindow();
            return;
        }
        // The live entry this time, not the copy, since the cancel flag has to be set in the
        // store. Its state is tested anew because it may have changed during the question.
        CZorqOrderField& cur = s_.orders[at];
        if (cur.OrderStatus == 'p') {
            cur.SubmitStatus = '1';
            pending_.RemoveCancelledPendingOrders();
            hooks_.OnOrderRadioClick();
        } else if (IsOrderWorking(cur)) {
            int error = 0;
            const int r = CancelOne(cur, error);
            if (r >= 2) {
                CancelStopped(r, error);
                return;
            }
        }
        hooks_.RefocusTradeWindow();
        return;
    }
    Box("撤单失败，委托处于不可撤状态。  ", "失败", win::MB_ICONERROR);
    hooks_.RefocusTradeWindow();
}

// Adds up the lots of queued closes that match the position's contract, hedge flag and closing
// side. Tasks with offset '0' open something, such as a lock or the second leg of a reverse, and
// hold nothing of the position. Linked tasks are left out.
int TradeListCommandsCore::PendingCloseVolume(const InvestorPosition_Lite& p) const {
    const char closeDir = p.PosiDirection == '2' ? '1' : '0';
    int held = 0;
    for (const OrderScript& t : tasks_)
        if (!t.linked && t.offset != '0' && t.direction == closeDir && t.hedge == p.HedgeFlag &&
            GbkCompareNoCaseN(t.code, p.InstrumentID, 32) == 0)
            held += t.volume;
    return held;
}

void TradeListCommandsCore::XPListView3LButtonDblClk(int index) {
    if (index < 0 || index >= s_.positions.GetSize()) return;
    const InvestorPosition_Lite p = s_.positions[index];
    // Close tasks of this position still waiting for their order return count as frozen, so
    // a second double click before it cannot close twice.
    const int closable = p.Volume - p.FrozenVolume - PendingCloseVolume(p);
    // With 10 lots held, 3 frozen and 4 in waiting close tasks, 3 can be closed; at 0 or below the
    // user is told the position is frozen.
    if (closable <= 0) {
        Box("现有的平仓委托还未成交，持仓被冻结，不可平仓。", "提示", win::MB_ICONINFORMATION);
        hooks_.RefocusTradeWindow();
        return;
    }
    // Just '2' (long) and '3' (short) have a closing side; for another value nothing is filled or
    // sent.
    if (p.PosiDirection != '2' && p.PosiDirection != '3') return;
    const char offset = p.Part == 2 ? '3' : '1';
    const char direction = p.PosiDirection == '2' ? '1' : '0';
    if (Setting("FastClosePosition")) {
        if (RefusedOffline()) return;
        const bool wasEmpty = tasks_.empty();
        // The side word names the position for the task text ('b' for a long one), while direction
        // is the opposite side that closes it.
        if (AddTasks(0, p.InstrumentID, p.PosiDirection == '2' ? 'b' : 's', p.HedgeFlag, direction, offset, closable)) {
            Run(wasEmpty);
        }
        return;
    }
    // Nothing is sent on this path, so the link is not tested; the open price is put in as the
    // starting price.
    panels_.FillActivePanel(p.Handle, offset, direction, p.HedgeFlag, p.OpenPrice, 0, closable);
    if (loadPosition) loadPosition(p);
}

// Builds the tasks of one quick command and appends them without starting the engine, so a caller
// can queue several rows and run them together. False means that nothing was appended.
bool TradeListCommandsCore::AddTasks(int command, const char* code, char sideWord, char hedge, char closeDirection,
                                     char closeOffset, int volume) {
    const char* side = sideWord == 'b' ? "买" : "卖";
    auto make = [&](const char* what, char dir, char off, bool chained) {
        OrderScript t;
        std::memcpy(t.code, code, strnlen(code, sizeof t.code - 1));
        char desc[256];
        std::snprintf(desc, sizeof desc, "对 %s(%s,%s) %s", t.code, side, HedgeFlagShortName(hedge), what);
        t.description = desc;
        t.direction = dir;
        t.offset = off;
        t.hedge = hedge;
        t.volume = volume;
        t.chained = chained;
        tasks_.push_back(t);
    };
    if (volume <= 0) return false;
    if (command == 0) {
        make("快捷平仓", closeDirection, closeOffset, false);
    } else if (command == 1) {
        make("快捷反手（平仓）", closeDirection, closeOffset, false);
        // The reverse trades the same side twice: for a long position of 3 lots, sell 3 to close,
        // then sell 3 to open, ending 3 short. The second task is marked chained to the first.
        make("快捷反手（反向开仓）", closeDirection, '0', true);
    } else {
        // A lock opens the opposite side and leaves the position as it is, so closeOffset plays no
        // part.
        make("快捷锁仓", closeDirection, '0', false);
    }
    return true;
}

void TradeListCommandsCore::PositionQuick(int command, std::vector<int> indexes, int rowCount, bool positionsView) {
    static const char* const kAsk[3] = {"请先选中需要平仓的合约。按住 Ctrl 键可进行多选。  ",
                                        "请先选中需要反手的合约。按住 Ctrl 键可进行多选。  ",
                                        "请先选中需要锁仓的合约。按住 Ctrl 键可进行多选。  "};
    if (command < 0 || command > 2) return;
    // A list of a single row needs no selection; the index list is taken by value so that this row
    // can be added.
    if (indexes.empty() && rowCount == 1) indexes.push_back(0);
    if (indexes.empty()) {
        Box(kAsk[command], "提示", win::MB_ICONINFORMATION);
        hooks_.RefocusTradeWindow();
        return;
    }
    if (command == 0 && !positionsView) return;
    // Tested before anything is queued, so a refused command leaves no tasks behind.
    if (RefusedOffline()) return;
    const bool wasEmpty = tasks_.empty();
    int frozen = 0;
    TradeHandle last{255, 255, 0xFFFF};
    bool any = false;
    for (int i : indexes) {
        if (i < 0 || i >= s_.positions.GetSize()) continue;
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.PosiDirection != '2' && p.PosiDirection != '3') continue;
        const int held = PendingCloseVolume(p);
        const int closable = p.Volume - p.FrozenVolume - held;
        const char dir = p.PosiDirection == '2' ? '1' : '0';
        const char off = p.Part == 2 ? '3' : '1';
        bool made;
        if (command == 2) {
            // The lock takes the full volume, frozen lots included, because it opens new lots and
            // closes none.
            made = AddTasks(2, p.InstrumentID, p.PosiDirection == '2' ? 'b' : 's', p.HedgeFlag, dir, off, p.Volume);
        } else {
            // Collected for the message further down, which is shown when no row produced a task
            // and frozen lots were the cause.
            frozen += p.FrozenVolume + held;
            made = closable > 0 &&
                   AddTasks(command, p.InstrumentID, p.PosiDirection == '2' ? 'b' : 's', p.HedgeFlag, dir, off, closable);
        }
        if (made) {
            last = p.Handle;
            any = true;
        }
    }
    bool frozenShown = false;
    if (!tasks_.empty() && any) {
        Run(wasEmpty);
    } else if (command != 2 && frozen > 0) {
        Box("现有的平仓委托还未成交，持仓被冻结，不可平仓。", "提示", win::MB_ICONINFORMATION);
        frozenShown = true;
    }
    // The contract panels are refreshed with the last position that got a task; after the frozen
    // message, or when nothing was queued, they are left alone.
    if (Setting("ResetToOpen") && any && !frozenShown) panels_.RefreshContractPanels(last);
}

void TradeListCommandsCore::OrderQuick(int command, const std::vector<int>& indexes) {
    static const char* const kAsk[3] = {"请先选中需要平仓的“已成交开仓委托”。按住 Ctrl 键可进行多选。  ",
                                        "请先选中需要反手的“已成交开仓委托”。按住 Ctrl 键可进行多选。  ",
                                        "请先选中需要锁仓的“已成交开仓委托”。按住 Ctrl 键可进行多选。  "};
    if (command < 0 || command > 2) return;
    // With no rows selected the link test is skipped, so the user gets the request to select
    // something instead of the link warning.
    if (!indexes.empty() && RefusedOffline()) return;
    const bool wasEmpty = tasks_.empty();
    bool any = false;
    for (int i : indexes) {
        if (i < 0 || i >= s_.orders.GetSize()) continue;
        const CZorqOrderField& o = s_.orders[i];
        if (!LcFilledOpening(o)) continue;
        char code[33] = {};
        std::memcpy(code, o.InstrumentID, strnlen(o.InstrumentID, 32));
        const CContractInfo* rec = s_.FindTradeContract(code);
        const char off = rec && s_.NeedsCloseToday(*rec) ? '3' : '1';
        // The |= form calls AddTasks for every filled row; a short-circuiting || would stop
        // queueing after the first success. The volume is what was traded: 2 lots for an order of
        // 5 cancelled after 2.
        any |= AddTasks(command, code, o.Direction == '0' ? 'b' : 's', o.HedgeFlag, o.Direction == '0' ? '1' : '0', off,
                        o.VolumeTraded);
    }
    if (!any) {
        Box(kAsk[command], "提示", win::MB_ICONINFORMATION);
        hooks_.RefocusTradeWindow();
        return;
    }
    Run(wasEmpty);
}

// Gives the store index of an order that can still be changed, or -1 when the reference is empty,
// unknown, or belongs to an order that is finished or not working. The index holds only until the
// store changes.
int TradeListCommandsCore::FindWorking(const std::string& ref) const {
    if (ref.empty()) return -1;
    const int at = s_.FindOrder(ref.c_str());
    if (at < 0 || at >= s_.orders.GetSize()) return -1;
    const CZorqOrderField& o = s_.orders[at];
    if (o.OrderStatus == '0' || o.OrderStatus == '5' || !IsOrderWorking(o)) return -1;
    return at;
}

// Serves both kinds of change: a volume of 0 or less means that the price is to change. It returns
// 0 when the modification went out, -1 when there was nothing to do or the user declined, and
// otherwise a check code that has been shown.
int TradeListCommandsCore::Modify(const std::string& ref, double price, int volume) {
    int at = FindWorking(ref);
    if (at < 0) return -1;
    const CZorqOrderField o = s_.orders[at];
    const int left = o.Volume - o.VolumeTraded;
    const bool priceChange = volume <= 0;
    if (priceChange && (price <= 0 || price == o.LimitPrice)) return -1;
    // The new volume is measured against the unfilled part: with 10 ordered and 4 traded, typing 6
    // changes nothing and is dropped.
    if (!priceChange && (volume < 1 || volume == left)) return -1;
    if (s_.LinkDown()) {
        panels_.ShowCheckError(panels_.mainWindow, 9);
        return 9;
    }
    const TradeHandle h = panels_.FindTradeContract(LcField(o.InstrumentID, sizeof o.InstrumentID).c_str());
    // Checks the order as it would stand afterwards: new price with the unfilled volume, or old
    // price with the new volume.
    const int code = panels_.CheckOrder(h, priceChange ? price : o.LimitPrice, priceChange ? left : volume);
    if (code != 0) {
        panels_.ShowCheckError(panels_.mainWindow, code);
        return code;
    }
    if (!s_.Settings().expressOrder) {
        char text[256];
        if (priceChange)
            std::snprintf(text, sizeof text, "将委托单的挂单价改为%.3f，将撤销原委托重新挂单。\r\n\r\n请确认？", price);
        else
            std::snprintf(text, sizeof text, "将委托单的挂单量改为%d手，将撤销原委托重新挂单。\r\n\r\n请确认？", volume);
        // The confirm hook answers 1 for yes; the fallback box is mapped to the same values.
        const int answer = confirm ? confirm("普通改单确认", "改单提示", text)
                                   : (Box(text, "改单提示", win::MB_YESNO | win::MB_ICONQUESTION) == win::IDYES ? 1 : 0);
        if (answer != 1) return -1;
        // The order again by its reference: gone, traded or no longer working sends nothing.
        at = FindWorking(ref);
        if (at < 0) return -1;
    }
    // -1 as price and 0 as volume mark the part that stays unchanged. The index comes from the
    // latest FindWorking call, not from a row number the user clicked.
    const int r = panels_.ModifyOrderAt(at, priceChange ? price : -1, priceChange ? 0 : volume);
    if (r != 0) panels_.ShowCheckError(panels_.mainWindow, r);
    return r;
}

int TradeListCommandsCore::ModifyPrice(const std::string& orderRef, double newPrice) { return Modify(orderRef, newPrice, 0); }

int TradeListCommandsCore::ModifyVolume(const std::string& orderRef, int newVolume) {
    // A volume below 1 is stopped here because Modify would read it as a request to change the
    // price.
    return newVolume < 1 ? -1 : Modify(orderRef, -1, newVolume);
}

bool TradeListCommandsCore::CanModifyInPlace(int index) const {
    if (index < 0 || index >= s_.orders.GetSize()) return false;
    const CZorqOrderField& o = s_.orders[index];
    if (o.OrderStatus == '0' || o.OrderStatus == '5') return false;
    if (!o.OrderSysID[0] && !o.OrderRef[0]) return false;
    return IsOrderWorking(o);
}

int TradeListCommandsCore::PriceDecimals(const CZorqOrderField& o) const {
    const TradeHandle h = panels_.FindTradeContract(LcField(o.InstrumentID, sizeof o.InstrumentID).c_str());
    const IDS* ids = panels_.GetNameRecord(h);
    return ids ? ids->decimals : -1;
}

// Moves the price by one tick and then holds it within the day's limits. With a tick of 0.2,
// 3500.0 steps up to 3500.2, but a raw limitUp of 35001 at scale 10 is 3500.1, so 3500.1 is
// returned.
double TradeListCommandsCore::StepPrice(const CZorqOrderField& o, double value, int direction) const {
    if (!o.ExchangeID[0]) return value;
    const TradeHandle h = panels_.FindTradeContract(LcField(o.InstrumentID, sizeof o.InstrumentID).c_str());
    const IDS* ids = panels_.GetNameRecord(h);
    if (!ids) return value;
    const double tick = panels_.GetPriceTick(h);
    if (direction == 1) value += tick;
    else if (direction == 2) value -= tick;
    const REALDATA* r = panels_.GetRealtimeRecord(h);
    if (r) {
        // Limits are stored as scaled integers. The divisor is a double, so the fraction survives,
        // and a scale of 0 is taken as 1 to avoid dividing by zero.
        const double scale = ids->priceScale ? ids->priceScale : 1;
        auto limit = [](int32_t v) { return v != 0 && static_cast<uint32_t>(v) != 0x80000000u; };
        if (limit(r->limitUp) && value > r->limitUp / scale) value = r->limitUp / scale;
        if (limit(r->limitDown) && value < r->limitDown / scale) value = r->limitDown / scale;
    }
    return value;
}

// With maxLength 3 the top is 999: 998 steps up to 999 and stays there, while 1 steps down to 0
// and is put back to 1.
int TradeListCommandsCore::StepVolume(int value, int direction, int maxLength) {
    long long top = 1;
    // Stopping at nine digits keeps the top at 999999999, which fits an int.
    for (int i = 0; i < maxLength && i < 9; ++i) top *= 10;
    top -= 1;
    long long v = value;
    if (direction == 1 && v < top) ++v;
    else if (direction == 2) --v;
    if (v < 1) v = 1;
    return static_cast<int>(v);
}
