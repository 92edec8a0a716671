// The main window's subscription sources after the series buffers: the contracts the formula
// engine's data sources read quotes of, the status-bar indexes and the quote strip's cards.
#include <algorithm>
#include <set>

#include "marketdata/blocks.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/sbstockdatacenter.h"
#include "shell/mframe.h"
#include "vcl/menus.h"
#include "charts/dataready.h"

void TMFrame::CollectTrailingContracts(std::set<STKMS>& contracts) {
    // The contracts the formula engine's data sources read quotes of.
    CZqDataReady::ForEachRealTimeContract([&](const STKMS& c) {
        if (c.marketIndex >= 255 || c.contractIndex == 0xFFFF) return;
        if (const IDS* ids = GetNameRecord(STKPTR(static_cast<uint8_t>(c.marketIndex), 0, c.contractIndex)))
            AddPushContract(contracts, STKPTR(ids));
    });
    // The status-bar indexes.
    if (auto* indexes = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2)))
        for (int i = 0; i < indexes->count; ++i)
            if (const IDS* ids = indexes->GetNameRecord(i)) AddPushContract(contracts, STKPTR(ids));
    // The quote strip's visible cards: the first members of its block, as many as it has cells.
    if (!Q1->Checked() || !StripBlock || !StripBlock->members) return;
    const int n = std::min(QuoteStripCells(), static_cast<int>(StripBlock->memberCount));
    for (int i = 0; i < n; ++i) {
        const BLKSTKPTR& m = StripBlock->members[i];
        if (m.marketIndex >= 255) continue;
        AddPushContract(contracts, STKPTR(static_cast<uint8_t>(m.marketIndex), m.categoryIndex, m.contractIndex));
    }
}
