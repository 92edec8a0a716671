/*
 * Makes a contract the current order contract and brings the link, panels, forms and view into
 * step with it. SetOrderContract serves picks by handle, from a chart or a panel, and BoxExit
 * serves codes left in a contract box. Both run callbacks that may be unset, and a view called
 * this way may hand the same contract back. The loading mark, a flag and a handle, is up during
 * these steps so that SetOrderContract ends such a call at once.
 */
#include "orderentry/contractload.h"

#include "orderpanels/quickorder.h"

namespace {

// The handle's third part is left out of the comparison.
bool ContractloadSame(TradeHandle a, TradeHandle b) { return a.market == b.market && a.contract == b.contract; }

// Restores the loading mark however the load ends.
class ContractloadMark {
public:
    // The old pair is saved before the body overwrites it, so a load nested in another gives the
    // outer one its mark back instead of clearing it.
    ContractloadMark(bool& flag, TradeHandle& at, TradeHandle c) : flag_(flag), at_(at), was_(flag), prev_(at) {
        flag_ = true;
        at_ = c;
    }
    ~ContractloadMark() {
        flag_ = was_;
        at_ = prev_;
    }

private:
    bool& flag_;
    TradeHandle& at_;
    bool was_;
    TradeHandle prev_;
};

}  // namespace

const CContractInfo* OrderContractLoader::FindByHandle(TradeHandle c) const {
    if (!s_.contracts) return nullptr;
    for (int i = 0; i < s_.contractCount; ++i)
        if (ContractloadSame(s_.contracts[i].Handle, c)) return &s_.contracts[i];
    // The result points into the session's table, so a caller that goes on to run callbacks copies
    // the record first.
    return nullptr;
}

void OrderContractLoader::TellLink(TradeHandle contract, double price) {
    std::string name, shortCode;
    // A contract without an extended name is neither sent nor counted.
    if (!extName || !extName(contract, name, shortCode) || name.empty()) return;
    ++sends;
    if (sendCode) sendCode(name, shortCode, price);
}

int OrderContractLoader::SetOrderContract(TradeHandle contract, bool toLink, bool leavePanels) {
    // The contract being loaded handed back (a view that follows it): nothing more.
    if (loading_ && ContractloadSame(contract, loadingContract_)) return FindByHandle(contract) ? 1 : 0;
    ContractloadMark mark(loading_, loadingContract_, contract);
    if (toLink) TellLink(contract, 0);
    // The link has been told by now, even if there is no contract table to search.
    if (!s_.contracts || s_.contractCount <= 0) return 0;
    const CContractInfo* found = FindByHandle(contract);
    const CContractInfo c = found ? *found : CContractInfo{};
    if (applyHedgeItems) applyHedgeItems(found ? &c : nullptr);
    if (!leavePanels) {
        ++broadcasts;
        // Sent whether or not the contract was found, so the panels can show one that cannot be
        // traded.
        panels_.BroadcastContract(contract, nullptr);
    }
    // Already the order contract: the forms are not loaded again, and volume and price kind stay
    // as they are.
    if (found && ContractloadSame(contract, orderContract)) {
        if (showContractPositions) showContractPositions(contract);
        return 1;
    }
    if (found) {
        orderContract = contract;
        if (loadForms) loadForms(c);
        if (setDefaultVolume) setDefaultVolume(2);
        if (showContractPositions) showContractPositions(contract);
    } else {
        // Emptied so that picking the former contract again counts as a change and reloads the
        // forms.
        orderContract = TradeHandle{255, 255, 0xFFFF};
        if (clearForms) clearForms();
    }
    const int kind = DefaultPriceKind(defaultPrice ? defaultPrice() : 0);
    if (setFormPriceKind) setFormPriceKind(kind, FormPriceWord(kind));
    return found ? 1 : 0;
}

bool OrderContractLoader::SetOrderContractFromChart(TradeHandle contract, double price) {
    // Sent here with the picked price; the load below gets toLink false, or a second send with
    // price 0 would follow.
    TellLink(contract, price);
    if (!simpleUI || simpleUI() == 1) {
        if (grabPriceMode && grabPriceMode() == 1) {
            // An armed ticket keeps its side; otherwise it is reset as by the user.
            if (!(expressTicketArmed && expressTicketArmed()) && resetExpressTicket) resetExpressTicket(true);
        } else if (resetExpressTicket) {
            resetExpressTicket(false);
        }
    }
    if (!SetOrderContract(contract, false, false)) return false;
    // Written after the load, which sets the forms' contract and price kind first. A contract that
    // is not found gets no price at all.
    if (setChartPrice) setChartPrice(price);
    panels_.FillActivePanel(contract, 0, 0, 0, 0, price, 0);
    return true;
}

void OrderContractLoader::FollowView(TradeHandle contract, bool fromTicket) {
    // Only a setting of 0 stops the following; an unset callback counts as on.
    if (syncContract && syncContract() == 0) return;
    auto& follow = fromTicket && syncViewFromTicket ? syncViewFromTicket : syncView;
    if (!follow) return;
    ContractloadMark mark(loading_, loadingContract_, contract);
    follow(contract);
}

int OrderContractLoader::BoxExit(const std::string& text, bool express, bool byUser) {
    // At most 31 characters, which with the closing zero fit a 32-byte code.
    const std::string code = text.substr(0, 31);
    const CContractInfo* found = code.empty() ? nullptr : s_.FindTradeContract(code.c_str());
    if (!found) {
        orderContract = TradeHandle{255, 255, 0xFFFF};
        if (express) {
            if (refreshExpressPrice) refreshExpressPrice();
        } else if (refreshKeyboardPrice) {
            refreshKeyboardPrice();
        }
        // The hedge hold has not been asked for yet, so it waits for the next exit that finds a
        // contract.
        return 0;
    }
    // Copied: the steps below run views and panels, which must not see a moved table.
    const CContractInfo c = *found;
    // The hedge a list imposed serves this one resolution, whichever contract it names.
    const bool held = takeHedgeHold && takeHedgeHold();
    // Leaving the box with its contract unchanged skips the reset of price and volume and only
    // scrolls the positions list.
    if (!ContractloadSame(c.Handle, orderContract)) {
        // A view handing the contract back during these steps loads nothing again.
        ContractloadMark mark(loading_, loadingContract_, c.Handle);
        if (!held && applyHedgeItems) applyHedgeItems(&c);
        if (express) {
            if (enableExpressSides) enableExpressSides();
        } else if (enableKeyboardButtons) {
            enableKeyboardButtons();
        }
        // Set before the panels and the price refresh run, as the refresh works on the order
        // contract.
        orderContract = c.Handle;
        ++broadcasts;
        panels_.BroadcastContract(c.Handle, nullptr);
        if (express) {
            if (refreshExpressPrice) refreshExpressPrice();
        } else {
            if (refreshKeyboardPrice) refreshKeyboardPrice();
            if (byUser && queryOpenable) queryOpenable();
        }
        // This puts up a second mark for the same contract, and its end restores the one above.
        FollowView(c.Handle, express);
        if (setDefaultVolume) setDefaultVolume(2);
    }
    if (showContractPositions) showContractPositions(c.Handle);
    return 1;
}

void OrderContractLoader::SyncViewToOrderContract(TradeHandle contract) {
    // The order contract changes in the load below, so that the forms follow it too.
    FollowView(contract);
    // FollowView has dropped its mark by now; were it still up, this call would return at its
    // first check. The panels are left out because one of them started the change.
    SetOrderContract(contract, true, true);
}
