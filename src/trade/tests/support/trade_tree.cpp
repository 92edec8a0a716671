/*
 * Resets the process-wide configuration, seat and trader API state when built and again when
 * destroyed, and links built libraries into a temporary install tree.
 */
#include "support/trade_tree.h"

#include <unistd.h>

#include "public/configure.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"

namespace tradetest {

TradeTree::TradeTree() : tree_(plat::test::makeInstallTree()) {
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::GetInstance()->MakeFolders();
    TraderSeatMgr::ReleaseInstance();
    GetTraderApi().Clear();
    TradeSeatIndex() = -1;
    linkLibrary("ZaVidezo.so", "ZaVidezo.so");
}

TradeTree::~TradeTree() {
    // tree_ is destroyed only after this body, so the install tree still exists during these
    // resets.
    GetTraderApi().Clear();
    TradeSeatIndex() = -1;
    TraderSeatMgr::ReleaseInstance();
    ConfigureMgr::ReleaseInstance();
}

void TradeTree::linkLibrary(const std::string& file, const std::string& as) {
    std::string from = std::string(ZQ_TRADER_DIR) + "/" + file;
    std::string to = tree_.host("bin/" + as);
    // symlink fails on an existing name, so removing it first lets a repeated call replace the
    // link.
    unlink(to.c_str());
    (void)symlink(from.c_str(), to.c_str());
}

}  // namespace tradetest
