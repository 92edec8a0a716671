// The fixture world of the chart tests: a stock market (type 0, id 1000, short name SHA) with
// a category of type 20 and one of type 10, a futures market (type 1, id 2300, SQS), an install
// tree for their data files, the formula engine with its built-ins, a window for the chart, a
// main window that counts subscription notices and a quote client that records requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marketdata/loaders.h"
#include "marketdata/market.h"
#include "plat/test_files.h"
#include "win/base.h"

struct WEIGHT_REC;

namespace chartworld {

struct HistoryRequest {
    unsigned market, contract;
    bool force;
    uint8_t chartPeriod;
    int n;
    bool older;
};

struct RecordingClient : QuoteDataRequests {
    void RequestTicks(unsigned, unsigned, uint32_t) override {}
    void RequestNt2Ticks(unsigned, unsigned, int, uint32_t) override {}
    void RequestTrend(unsigned, unsigned, uint32_t) override {}
    void RequestHistTrend(unsigned, unsigned, PACKED_DATETIME, uint32_t) override {}
    void RequestHistory(unsigned market, unsigned contract, bool force, uint8_t chartPeriod, int n, bool older,
                        uint32_t) override {
        history.push_back({market, contract, force, chartPeriod, n, older});
    }
    void RequestWeight(unsigned market, unsigned contract, uint32_t requester) override {
        weights.push_back({market, contract, requester});
    }
    struct WeightRequest {
        unsigned market, contract;
        uint32_t requester;
    };
    std::vector<HistoryRequest> history;
    std::vector<WeightRequest> weights;
};

// A day bar of a date with its four prices, volume, open interest and amount.
KLINE_REC DayBar(int y, int m, int d, int32_t open, int32_t high, int32_t low, int32_t close, double volume = 1000,
                 uint32_t oi = 500, float amount = 12345.5f);
WEIGHT_REC Weight(int y, int m, int d, uint32_t bonus, uint32_t rights, uint32_t rightsPrice, uint32_t dividend,
                  uint32_t transfer);

class World {
public:
    World();
    ~World();

    // Contracts: stock 600000 (category 0, type 20, scale 100) and 600001 (category 1, type
    // 10), a stock with an unsafe code, futures cu1505 and cu1509 (scale 10).
    STKPTR stock() const { return STKPTR(0, 0, 0); }
    STKPTR otherStock() const { return STKPTR(0, 1, 1); }
    STKPTR unsafeStock() const { return STKPTR(0, 0, 2); }
    STKPTR futures() const { return STKPTR(1, 0, 0); }
    STKPTR futures2() const { return STKPTR(1, 0, 1); }

    // Writes a day file / a weight file (host paths under the tree's data folder).
    void writeDayFile(const char* shortName, const char* code, const std::vector<KLINE_REC>& bars) const;
    void writeWeightFile(const char* shortName, const char* code, const std::vector<WEIGHT_REC>& w,
                         size_t extraBytes = 0) const;
    // UM_UPDATE_SUBSCRIPTION notices posted to the main window since the last call.
    int takeSubscriptionNotices();

    plat::test::TempInstallTree tree;
    win::HWND view = nullptr;
    win::HWND mainWindow = nullptr;
    RecordingClient client;
};

}  // namespace chartworld
