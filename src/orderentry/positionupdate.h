// The order entry's bookkeeping of trades and automatic stop defaults: every trade return is
// applied to the position store at once (no new query), and a freshly opened position gets
// its stop-loss/take-profit entry, either the levels its automatic order carried
// (scriptorder.ini [Order] <order reference>) or the contract's automatic defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "trade/stoporders.h"
#include "trade/tradefacade.h"
#include "trade/tradehooks.h"
#include "trade/tradesession.h"

class PositionTradeUpdater {
public:
    // rights: the user's rights byte (value 4: stops); the default reads the login's byte.
    PositionTradeUpdater(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
                         std::function<uint8_t()> rights = {});

    // The trade session's hook for trade returns and fill-notice trades (never query records).
    void UpdatePositionOnTrade(const Trade_Lite& trade);
    // Per product [AutoBuyStop]/[AutoSellStop] of the account's Consign.ini into the contract
    // table, then the journal dump (code 3018).
    void LoadAutoStopDefaults();
    void JournalAutoStopDefaults();

    // Path of the account's scriptorder.ini; the preset levels of an opening order.
    std::string ScriptOrderPath() const;
    static bool WritePresetLevels(const std::string& path, const char* orderRef, double stop, double trail,
                                  double profit);
    // The option test of a contract (defaults to the session hook).
    std::function<bool(const CContractInfo&)> isOption;
    // The validity of a new stop entry (Consign.ini [Script] StopExpiredDefault when unset).
    int StopValidity() const;
    // The trading settings' StopExpiredDefault once the logged-in window read them; -1 until.
    int stopExpiredDefault = -1;
    // The open stop dialog's notice after a trade changed a position: the record and the
    // entry the trade attached (null when none).
    std::function<void(const InvestorPosition_Lite& record, const StopOrder* entry)> stopDialogNotice;
    // The stop cells of a record's rows after its row was rewritten (a trade attached or cut
    // its stops).
    std::function<void(int index)> refreshStopCells;

private:
    bool ReadPresetLevels(const char* orderRef, double& stop, double& trail, double& profit) const;
    bool AttachStops(int index, const Trade_Lite& t, const CContractInfo& c, bool hasPreset, double stop,
                     double trail, double profit);
    void RewriteRow(int index);
    void SortStore();

    void NoticeDialog(int index, bool withEntry);
    StopOrder attached_{};  // the entry the last AttachStops added (volume 0: none)
    TradeSession& s_;
    TradeHooks& hooks_;
    TradeWindowFacade& window_;
    std::function<uint8_t()> rights_;
};
