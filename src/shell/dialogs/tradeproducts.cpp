/*
 * Keeps the per-product trade defaults in the session's contract table and mirrors each change
 * into a profile file. A product is a run of neighbouring contracts with the same product code;
 * rows refer to the first contract of the run, and a change is spread from there over the rest.
 * Rows hold table indexes and not pointers, so they must be rebuilt when the table or the shortcut
 * list changes order. Input is clamped before it is compared or stored, and unchanged values cause
 * no write. Shortcuts live in a list of their own, which the session saves as a whole.
 */
#include "shell/dialogs/tradeproducts.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "public/configure.h"
#include "public/gbktext.h"
#include "win/profile.h"

namespace {

// The fixed-size arrays may be filled to the last byte with no terminator, so the length is
// bounded by the array size.
std::string TpField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void TpWrite(const std::string& path, const char* section, const std::string& key, const std::string& value) {
    win::WritePrivateProfileStringA(section, key.c_str(), value.c_str(), path.c_str());
}

// Takes a long long so that a huge typed number is limited before it is narrowed to int:
// 5000000000 becomes 32767 instead of wrapping.
int TpClamp(long long v, int lo, int hi) { return static_cast<int>(std::min<long long>(std::max<long long>(v, lo), hi)); }

// The attribute lets the compiler check the arguments against the format string. Results are cut
// at 255 bytes plus the terminator.
std::string TpFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string TpFormat(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

bool TpSameCode(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The cast to unsigned char is required: toupper is undefined for negative values, which bytes
    // of Chinese text would give where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

TradeProductModel::TradeProductModel(TradeSession& session, std::function<bool(const CContractInfo&)> isOption,
                                     std::string consignPath)
    : s_(session), isOption_(std::move(isOption)), path_(std::move(consignPath)) {}

std::string TradeProductModel::Product(int contract) const { return s_.ProductCodeOf(s_.contracts[contract]); }

// An empty isOption_ callback is allowed and makes every contract count as a future.
bool TradeProductModel::IsOption(int contract) const { return isOption_ && isOption_(s_.contracts[contract]); }

template <typename F>
void TradeProductModel::ForProduct(int first, F f) {
    // Walks forward only and stops at the first different code, so first has to be the start of
    // the run. With the codes cu, cu, al and first = 0, f is called for contracts 0 and 1.
    const std::string product = Product(first);
    for (int i = first; i < s_.contractCount && Product(i) == product; ++i) f(s_.contracts[i]);
}

// ---- page 3 ----------------------------------------------------------------------------------

void TradeProductModel::BuildAutoStopRows() {
    autoStopRows.clear();
    std::string last;
    bool any = false;
    for (int i = 0; i < s_.contractCount; ++i) {
        const std::string product = Product(i);
        // The any flag lets the first contract through even if its code is empty and so equals the
        // initial value of last.
        if (any && product == last) continue;
        any = true;
        last = product;
        // Four rows per product: buy, sell and two blank spacers. The index is stored plus one so
        // that 0 can mean blank. Products starting at contracts 0 and 5 give 1, 1, 0, 0, 6, 6, 0,
        // 0. The group size must stay even, because other methods tell buy from sell by the parity
        // of the row.
        autoStopRows.insert(autoStopRows.end(), {i + 1, i + 1, 0, 0});
    }
}

CContractInfo* TradeProductModel::AutoStopContract(int row) const {
    if (row < 0 || row >= static_cast<int>(autoStopRows.size())) return nullptr;
    const int data = autoStopRows[static_cast<size_t>(row)];
    // Undoes the plus one. A spacer row, or a number beyond the current contract count, gives
    // null, which the callers treat as no contract.
    return data > 0 && data <= s_.contractCount ? &s_.contracts[data - 1] : nullptr;
}

bool TradeProductModel::AutoStopRowIsOption(int row) const {
    const CContractInfo* c = AutoStopContract(row);
    return c && isOption_ && isOption_(*c);
}

std::string TradeProductModel::AutoStopRowText(int row) const {
    const CContractInfo* c = AutoStopContract(row);
    if (!c) return "";
    const bool sell = row % 2 == 1;
    const std::string product = s_.ProductCodeOf(*c);
    const char* side = sell ? "卖" : "买";
    // Options store their distances as percentages in floating point, futures as whole ticks, so
    // the two need different fields and formats. The width in %2s right-aligns one-letter codes,
    // and the blank flag in "% .2f" reserves the place of a sign.
    if (AutoStopRowIsOption(row))
        return TpFormat(" %2s  %s  : 损% .2f%%    盈% .2f%%    浮%4u", product.c_str(), side,
                        sell ? c->SellStopDistance : c->BuyStopDistance, sell ? c->SellProfitDistance : c->BuyProfitDistance,
                        sell ? c->SellAutoValue : c->BuyAutoValue);
    return TpFormat(" %2s      %s  : 损%4u     盈%4u     浮%4u", product.c_str(), side,
                    sell ? c->SellStopTicks : c->BuyStopTicks, sell ? c->SellProfitTicks : c->BuyProfitTicks,
                    sell ? c->SellAutoValue : c->BuyAutoValue);
}

bool TradeProductModel::AutoStopRowMarked(int row) const {
    const CContractInfo* c = AutoStopContract(row);
    if (!c) return false;
    const bool sell = row % 2 == 1;
    // The trailing value is not tested, because ModifyAutoStop refuses one without a stop; a stop
    // or a profit is enough to mark the row.
    if (AutoStopRowIsOption(row))
        return (sell ? c->SellStopDistance : c->BuyStopDistance) != 0 ||
               (sell ? c->SellProfitDistance : c->BuyProfitDistance) != 0;
    return (sell ? c->SellStopTicks : c->BuyStopTicks) != 0 || (sell ? c->SellProfitTicks : c->BuyProfitTicks) != 0;
}

TradeAutoStopValues TradeProductModel::AutoStopValuesOf(int row) const {
    TradeAutoStopValues v;
    const CContractInfo* c = AutoStopContract(row);
    if (!c) return v;
    const bool sell = row % 2 == 1;
    if (AutoStopRowIsOption(row)) {
        // %g drops trailing zeros, so 2.50 appears as 2.5 in the edit box and 0 as a plain 0.
        v.stop = TpFormat("%g", sell ? c->SellStopDistance : c->BuyStopDistance);
        v.profit = TpFormat("%g", sell ? c->SellProfitDistance : c->BuyProfitDistance);
    } else {
        v.stop = std::to_string(sell ? c->SellStopTicks : c->BuyStopTicks);
        v.profit = std::to_string(sell ? c->SellProfitTicks : c->BuyProfitTicks);
    }
    v.trail = std::to_string(sell ? c->SellAutoValue : c->BuyAutoValue);
    return v;
}

// Checks, normalises and stores one side of one product. The result tells the dialog what to do:
// message is set for kNoRow and kRefused, and is null for kUnchanged and kStored.
TradeProductModel::ModifyResult TradeProductModel::ModifyAutoStop(int row, TradeAutoStopValues& values,
                                                                  const char*& message) {
    message = nullptr;
    CContractInfo* c = AutoStopContract(row);
    if (!c) {
        message = "请先选择合约。  ";
        return kNoRow;
    }
    const bool sell = row % 2 == 1;
    const bool option = AutoStopRowIsOption(row);
    const unsigned trail = static_cast<unsigned>(TpClamp(std::strtoll(values.trail.c_str(), nullptr, 10), 0, 32767));
    double stopPct = 0, profitPct = 0;
    unsigned stopTicks = 0, profitTicks = 0;
    if (option) {
        // The limits mirror each other: an option price can fall by 100 percent at most but can
        // rise further. A buy stop of 150 is therefore cut to 100, while a sell stop of 150 stays;
        // for the profit it is the other way round.
        const double stopTop = sell ? 32767 : 100, profitTop = sell ? 100 : 32767;
        stopPct = std::strtod(values.stop.c_str(), nullptr);
        profitPct = std::strtod(values.profit.c_str(), nullptr);
        // Written as a negated comparison so that a NaN, which strtod accepts as text, also
        // becomes 0 along with the negative values.
        if (!(stopPct > 0)) stopPct = 0;
        if (!(profitPct > 0)) profitPct = 0;
        stopPct = std::min(stopPct, stopTop);
        profitPct = std::min(profitPct, profitTop);
        values.stop = TpFormat("%g", stopPct);
        values.profit = TpFormat("%g", profitPct);
    } else {
        stopTicks = static_cast<unsigned>(TpClamp(std::strtoll(values.stop.c_str(), nullptr, 10), 0, 32767));
        profitTicks = static_cast<unsigned>(TpClamp(std::strtoll(values.profit.c_str(), nullptr, 10), 0, 32767));
        values.stop = std::to_string(stopTicks);
        values.profit = std::to_string(profitTicks);
    }
    // All three texts are normalised by now, before the refusal below, so the caller can display
    // them whatever the outcome.
    values.trail = std::to_string(trail);
    // Zero means the function is off. A trailing value moves the stop, so it is refused when there
    // is no stop to move: 0 with trail 5 fails, while 0 with trail 0 switches both off.
    const bool noStop = option ? stopPct == 0 : stopTicks == 0;
    if (noStop && trail > 0) {
        message = "浮动止损必须与止损配合使用，请填写止损数值。  ";
        return kRefused;
    }
    // Compares with the product's first contract only, which stands for the whole run. When
    // nothing differs, the file and the journal are left alone.
    const unsigned oldTrail = sell ? c->SellAutoValue : c->BuyAutoValue;
    if (option) {
        if (stopPct == (sell ? c->SellStopDistance : c->BuyStopDistance) &&
            profitPct == (sell ? c->SellProfitDistance : c->BuyProfitDistance) && trail == oldTrail)
            return kUnchanged;
    } else if (stopTicks == (sell ? c->SellStopTicks : c->BuyStopTicks) &&
               profitTicks == (sell ? c->SellProfitTicks : c->BuyProfitTicks) && trail == oldTrail) {
        return kUnchanged;
    }
    // The pointer points into the contract table, so the difference is its index. It comes from a
    // row and is thus the start of the run, as ForProduct requires.
    const int first = static_cast<int>(c - s_.contracts);
    ForProduct(first, [&](CContractInfo& k) {
        if (option) {
            (sell ? k.SellStopDistance : k.BuyStopDistance) = stopPct;
            (sell ? k.SellProfitDistance : k.BuyProfitDistance) = profitPct;
        } else {
            (sell ? k.SellStopTicks : k.BuyStopTicks) = stopTicks;
            (sell ? k.SellProfitTicks : k.BuyProfitTicks) = profitTicks;
        }
        (sell ? k.SellAutoValue : k.BuyAutoValue) = trail;
    });
    // Has to follow the loop above, since WriteAutoStop takes the numbers from the contract and
    // not from parameters.
    WriteAutoStop(first, sell);
    const std::string product = Product(first);
    if (option) s_.JournalAutoStopPrices(product.c_str(), sell, stopPct, profitPct, trail);
    else s_.JournalAutoStopTicks(product.c_str(), sell, stopTicks, profitTicks, trail);
    return kStored;
}

void TradeProductModel::WriteAutoStop(int contract, bool sell) {
    const CContractInfo& c = s_.contracts[contract];
    // The stored form is stop, profit, trail under the product code, in a section per side. An
    // option gives for example "5.00,10.00,3" and a future "10,20,3".
    const std::string value =
        IsOption(contract)
            ? TpFormat("%.2f,%.2f,%u", sell ? c.SellStopDistance : c.BuyStopDistance,
                       sell ? c.SellProfitDistance : c.BuyProfitDistance, sell ? c.SellAutoValue : c.BuyAutoValue)
            : TpFormat("%u,%u,%u", sell ? c.SellStopTicks : c.BuyStopTicks, sell ? c.SellProfitTicks : c.BuyProfitTicks,
                       sell ? c.SellAutoValue : c.BuyAutoValue);
    TpWrite(path_, sell ? "AutoSellStop" : "AutoBuyStop", Product(contract), value);
}

void TradeProductModel::ResetAutoStops() {
    for (int i = 0; i < s_.contractCount; ++i) {
        CContractInfo& c = s_.contracts[i];
        // Tick and percentage fields are both zeroed, so the loop need not ask whether a contract
        // is an option, and one "0,0,0" is written for either kind.
        c.BuyStopTicks = c.SellStopTicks = c.BuyProfitTicks = c.SellProfitTicks = 0;
        c.BuyAutoValue = c.SellAutoValue = 0;
        c.BuyStopDistance = c.SellStopDistance = c.BuyProfitDistance = c.SellProfitDistance = 0;
        const std::string product = Product(i);
        TpWrite(path_, "AutoBuyStop", product, "0,0,0");
        s_.JournalAutoStopTicks(product.c_str(), false, 0, 0, 0);
        TpWrite(path_, "AutoSellStop", product, "0,0,0");
        s_.JournalAutoStopTicks(product.c_str(), true, 0, 0, 0);
    }
    BuildAutoStopRows();
}

// ---- pages 4 to 6 -----------------------------------------------------------------------------

std::vector<TradeProductRow> TradeProductModel::ProductRows(int page) const {
    std::vector<TradeProductRow> rows;
    std::vector<std::string> listed;
    for (int i = 0; i < s_.contractCount; ++i) {
        const std::string product = Product(i);
        // Looks through all products listed so far, not just the previous one as BuildAutoStopRows
        // does. A code that turns up again later in the table still gets a single row, tied to its
        // first contract.
        if (std::find(listed.begin(), listed.end(), product) != listed.end()) continue;
        listed.push_back(product);
        const CContractInfo& c = s_.contracts[i];
        TradeProductRow row;
        row.data = i;
        if (page == 6) {
            static const char* const kFlags[3] = {"投机", "保值", "套利"};
            // A flag outside 0 to 2 is shown as 投机, which also keeps the array index in range.
            row.text = TpFormat("%2s : %s", product.c_str(), c.DefHedge >= 0 && c.DefHedge <= 2 ? kFlags[c.DefHedge] : kFlags[0]);
        } else {
            row.text = TpFormat("%2s : %i", product.c_str(), page == 5 ? c.DefCloseVol : c.DefVol);
        }
        if (row.text.size() > 127) row.text.resize(GbkCutLength(row.text, 127));
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> TradeProductModel::HedgeChoices(int contract) const {
    // Speculation, flag 0, is offered in every case and comes first; the dialog falls back on
    // position 0 when the stored flag is not in the list. Hedging is added next, and arbitrage
    // only for products named in the configured list.
    std::vector<int> flags{0};
    if (onlySpeculation || contract < 0 || contract >= s_.contractCount) return flags;
    flags.push_back(1);
    if (ConfigureMgr::GetInstance()->IsInStringList(9, "Business", "AllowArbitrageFlag", "IF,IH,IC,TF,T",
                                                    Product(contract).c_str(), ",", false))
        flags.push_back(2);
    return flags;
}

bool TradeProductModel::ModifyProductValue(int page, int contract, int value) {
    // Here contract should be the start of a product run, as the data of a ProductRows row is,
    // because ForProduct does not look backwards.
    if (contract < 0 || contract >= s_.contractCount || page < 4 || page > 6) return false;
    if (page == 6) value = std::clamp(value, 0, 2);
    else value = std::clamp(value, VolumeLow(page), 32767);
    CContractInfo& c = s_.contracts[contract];
    int& field = page == 4 ? c.DefVol : page == 5 ? c.DefCloseVol : c.DefHedge;
    // Returning false for an unchanged value saves the file write and tells the dialog that no
    // repaint is needed.
    if (field == value) return false;
    // ResetProductValues uses the same three section names, so a name changed in one place has to
    // be changed in the other.
    TpWrite(path_, page == 4 ? "DefVol" : page == 5 ? "DefCloseVol" : "DefaultHeage", Product(contract),
            std::to_string(value));
    ForProduct(contract, [&](CContractInfo& k) { (page == 4 ? k.DefVol : page == 5 ? k.DefCloseVol : k.DefHedge) = value; });
    return true;
}

void TradeProductModel::ResetProductValues(int page) {
    if (page < 4 || page > 6) return;
    // The opening volume goes back to 1; the closing volume and the hedge flag go back to 0, which
    // for the flag is 投机.
    const int value = page == 4 ? 1 : 0;
    for (int i = 0; i < s_.contractCount; ++i) {
        CContractInfo& c = s_.contracts[i];
        (page == 4 ? c.DefVol : page == 5 ? c.DefCloseVol : c.DefHedge) = value;
        TpWrite(path_, page == 4 ? "DefVol" : page == 5 ? "DefCloseVol" : "DefaultHeage", Product(i), std::to_string(value));
    }
}

// ---- page 7 -----------------------------------------------------------------------------------

std::vector<TradeProductRow> TradeProductModel::ShortcutRows() const {
    std::vector<TradeProductRow> rows;
    for (int i = 0; i < s_.shortcuts.GetSize(); ++i) {
        const ShortContractName& e = s_.shortcuts[i];
        // The separator " = " is what ProductRowClick searches for when it splits a row again, and
        // i lets it find the entry for deletion.
        rows.push_back({TpField(e.code, sizeof e.code) + " = " + TpField(e.name, sizeof e.name), i});
    }
    return rows;
}

int TradeProductModel::FindShortcut(const std::string& code) const {
    // Compares without regard to case and returns the first match, so "ab" finds an entry stored
    // as "AB". The result is -1 if there is none.
    for (int i = 0; i < s_.shortcuts.GetSize(); ++i)
        if (TpSameCode(TpField(s_.shortcuts[i].code, sizeof s_.shortcuts[i].code), code)) return i;
    return -1;
}

std::string TradeProductModel::CleanShortcutEdit(const std::string& text) {
    // Commas are dropped before the length is limited, so they take up no room: "ab,cdefg" becomes
    // "abcdef". The dialog relies on a second pass leaving the text unchanged.
    std::string out;
    for (char ch : text)
        if (ch != ',') out += ch;
    return out.substr(0, GbkCutLength(out, 6));
}

const char* TradeProductModel::AddOrModifyShortcut(const std::string& rawCode, const std::string& text, bool& added) {
    added = false;
    // Cleaned again here, so the rules hold whatever the caller passes. Input made of commas alone
    // ends up empty and is refused.
    const std::string code = CleanShortcutEdit(rawCode);
    if (code.empty()) return "请输入快捷键。  ";
    if (text.empty()) return "请输入被代表的字符串。  ";
    const std::string name = text.substr(0, GbkCutLength(text, 31));
    const int at = FindShortcut(code);
    if (at >= 0) {
        ShortContractName& e = s_.shortcuts[at];
        // The old name is wiped first, otherwise the tail of a longer one would remain behind a
        // shorter replacement.
        std::memset(e.name, 0, sizeof e.name);
        std::memcpy(e.name, name.data(), name.size());
    } else {
        ShortContractName e{};
        const std::string cut = code.substr(0, GbkCutLength(code, 7));
        std::memcpy(e.code, cut.data(), cut.size());
        std::memcpy(e.name, name.data(), name.size());
        // A negative index from Add means failure. Returning here leaves added false and skips the
        // save.
        if (s_.shortcuts.Add(e) < 0) return "内存不足，无法添加快捷键。  ";
        added = true;
    }
    s_.SaveContractShortcuts();
    return nullptr;
}

void TradeProductModel::DeleteShortcut(int index) {
    if (index < 0 || index >= s_.shortcuts.GetSize()) return;
    // Entries behind the removed one move down by one, so rows fetched earlier are out of date and
    // the caller has to ask for ShortcutRows again.
    s_.shortcuts.RemoveAt(index);
    s_.SaveContractShortcuts();
}
