// An install tree for trade tests: the trader-library stand-ins linked into bin\ (the program
// folder), the configuration store working on the tree, and the binding table reset.
#pragma once

#include <string>

#include "plat/test_files.h"

namespace tradetest {

class TradeTree {
public:
    TradeTree();
    ~TradeTree();
    TradeTree(const TradeTree&) = delete;
    TradeTree& operator=(const TradeTree&) = delete;

    plat::test::TempInstallTree& tree() { return tree_; }
    // Links the built stand-in `file` (e.g. "RoroTraderMin.so") into bin\ as `as`.
    void linkLibrary(const std::string& file, const std::string& as);

private:
    plat::test::TempInstallTree tree_;
};

}  // namespace tradetest
