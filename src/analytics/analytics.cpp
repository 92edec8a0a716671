/*
 * Connects the options and bonds centres to the market data through two factories and two
 * callbacks. The callbacks capture nothing: each recognises its centre by dynamic_cast when it is
 * called. Uninstalling passes null to the same four setters, so a setter added to one function
 * needs its counterpart in the other.
 */
#include "analytics/analytics.h"

#include "analytics/bondsdatacenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"

namespace {

CommonDataCenter* NewOptionsCenter() { return new OptionsDataCenter(); }
CommonDataCenter* NewBondsCenter() { return new BondsDataCenter(); }

}  // namespace

void InstallOptionsAndBonds() {
    DataCenter::SetFactory(kOptionsCenter, &NewOptionsCenter);
    DataCenter::SetFactory(kBondsCenter, &NewBondsCenter);
    SetDeliverableBlocksHook([](CommonDataCenter* center) {
        // A centre of another type casts to null and skips the step.
        if (const auto* bonds = dynamic_cast<const BondsDataCenter*>(center)) bonds->BuildDeliverableBlocks();
    });
    SetOptionAliasLookup([](const IDS& ids, std::vector<std::string>& aliases) {
        // Only a centre that exists: a code lookup never creates an empty one.
        const auto* options = dynamic_cast<const OptionsDataCenter*>(DataCenter::GetInstance()->FindCenter(kOptionsCenter));
        // Covers both no centre and one of another type; aliases stays untouched.
        if (!options) return false;
        const STKPTR stk(&ids);
        if (!options->IsOption(stk)) return false;
        aliases = options->GetCodeAliases(stk);
        return true;
    });
}

void UninstallOptionsAndBonds() {
    DataCenter::SetFactory(kOptionsCenter, nullptr);
    DataCenter::SetFactory(kBondsCenter, nullptr);
    SetDeliverableBlocksHook(nullptr);
    SetOptionAliasLookup(nullptr);
}
