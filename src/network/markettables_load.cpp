/*
 * Connects the market loader to whichever quote client is current. InstallQuoteClientLoadSteps
 * replaces four loader steps with lambdas that read InfoClient when they run, so a client
 * installed or dropped later is respected. DownloadTables does the work for one market and falls
 * back to the local table when the server sends none.
 */
#include <string>

#include "marketdata/dataio.h"
#include "marketdata/datafiles.h"
#include "network/loginthread.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "win/fileapi.h"

// ---- market loading -------------------------------------------------------------------------

bool DownloadTables(TMarketData& market) {
    TNormalClnt* client = InfoClient.load();
    if (!client) return false;
    const int count = DownloadNameTable(*client, market.marketIndex);
    if (count < 0) {
        // Taken away under the lock the login dialog's time-out closes it under.
        DropCurrentInfoClient();
        return false;
    }
    // Nothing new from the server: the local table is the one to use.
    if (count == 0) {
        const std::string table = MarketFilePath(market, "nametbl");
        // Without a local file the market simply stays empty, and loading continues.
        if (!table.empty() && win::GetFileAttributesA(table.c_str()) != win::INVALID_FILE_ATTRIBUTES)
            LoadNameTable(market);
    }
    // Finance records are accepted only for indexes below the contract count, so the name table
    // must be in place before this call.
    if (market.IsShanghaiOrShenzhen() && DownloadFinance(*client, market.marketIndex) < 0) return false;
    return true;
}

void InstallQuoteClientLoadSteps() {
    // Starting from the present steps preserves the ones not replaced here.
    MarketLoadSteps steps = GetMarketLoadSteps();
    steps.hasQuoteClient = [] { return InfoClient.load() != nullptr; };
    steps.downloadNameTableHeads = [] {
        if (TNormalClnt* client = InfoClient.load()) DownloadNameTableHeads(*client, true);
    };
    steps.downloadTables = [](TMarketData& m) { return DownloadTables(m); };
    steps.downloadBondValues = [](TMarketData& m) {
        if (TNormalClnt* client = InfoClient.load()) DownloadBondValues(*client, m.marketId);
    };
    SetMarketLoadSteps(steps);
}
