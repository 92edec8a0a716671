/*
 * Builds and removes the surroundings of a chart test, and writes bar and weight records as the
 * data files the loaders read. Markets, data agents, the formula engine and the quote client are
 * global state, so the constructor empties them before installing its own and the destructor
 * empties them again. Two worlds must therefore not be alive at the same time. The contract
 * accessors of the class hold fixed indices, which are right only while the Install and Add calls
 * keep their order.
 */
#include "support/chartworld.h"

#include <cstring>

#include "charts/dataready.h"
#include "charts/weights.h"
#include "formula/formula.h"
#include "marketdata/dataagent.h"
#include "support/fake_analytics.h"
#include "win/winapi.h"

using namespace win;

namespace chartworld {

namespace {

// Swallows agent notices that get dispatched to the window, so a chart test reacts only to what it
// calls itself.
LRESULT CALLBACK QuietProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == UM_DATA_AGENT) return 0;
    return DefWindowProcA(h, msg, w, l);
}

HWND MakeWindow() {
    // A window class name can be registered only once per process, while each World makes two
    // windows.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        std::memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "ChartWorldWindow";
        RegisterClassA(&wc);
        registered = true;
    }
    // A message-only window is never shown but still has a handle that messages can be posted to.
    return CreateWindowExA(0, "ChartWorldWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

CATEGORYINFO Category(uint8_t type) {
    CATEGORYINFO c;
    std::memset(&c, 0, sizeof c);
    c.typeCode = type;
    std::snprintf(c.name, sizeof c.name, "cat%u", type);
    c.sessionCount = 2;
    // The two sessions last 120 minutes each and together give the 240 of totalMinutes, so these
    // values have to change together.
    c.sessionStart[0] = 570, c.sessionEnd[0] = 690;
    c.sessionStart[1] = 780, c.sessionEnd[1] = 900;
    c.totalMinutes = 240;
    return c;
}

void Install(unsigned index, uint16_t id, uint8_t type, const char* shortName, std::initializer_list<uint8_t> cats) {
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = id;
    info.marketType = type;
    std::snprintf(info.name, sizeof info.name, "market%u", id);
    std::snprintf(info.shortName, sizeof info.shortName, "%s", shortName);
    info.capacity = 16;
    // The position in the list becomes the category index: {20, 10} makes type 20 category 0 and
    // type 10 category 1.
    for (uint8_t c : cats) info.categories[info.categoryCount++] = Category(c);
    std::memcpy(info.suffix, "zq", 3);
    // The market object is built from the table's entry, not from the local copy, so the entry has
    // to be filled first.
    g_MarketInfos[index] = info;
    g_Markets[index] = new TMarketData(index, g_MarketInfos[index]);
}

IDS* Add(unsigned market, const char* code, uint8_t category, uint32_t scale, const char* name) {
    TMarketData* m = g_Markets[market];
    IDS& ids = m->contracts[m->contractCount];
    std::memset(&ids, 0, sizeof ids);
    ids.category = category;
    ids.decimals = 2;
    std::snprintf(ids.code, sizeof ids.code, "%s", code);
    std::snprintf(ids.name, sizeof ids.name, "%s", name);
    ids.priceScale = scale;
    ids.unitsPerHand = 100;
    ids.marketIndex = static_cast<uint8_t>(market);
    // Taken before the count goes up, so indices start at 0; cu1509, the second contract of market
    // 1, gets 1, as futures2() expects.
    ids.contractIndex = m->contractCount;
    ++m->contractCount;
    return &ids;
}

}  // namespace

KLINE_REC DayBar(int y, int m, int d, int32_t open, int32_t high, int32_t low, int32_t close, double volume,
                 uint32_t oi, float amount) {
    KLINE_REC bar;
    // The record is later written to disk byte for byte, so fields not set below must be zero
    // rather than stack leftovers.
    std::memset(&bar, 0, sizeof bar);
    bar.time = PACKED_DATETIME::Make(y, m, d).Value();
    bar.open = open, bar.high = high, bar.low = low, bar.close = close;
    bar.volume = volume;
    bar.openInterest = oi;
    bar.amount = amount;
    bar.settlement = close;
    return bar;
}

WEIGHT_REC Weight(int y, int m, int d, uint32_t bonus, uint32_t rights, uint32_t rightsPrice, uint32_t dividend,
                  uint32_t transfer) {
    WEIGHT_REC w;
    std::memset(&w, 0, sizeof w);
    w.date = PACKED_DATETIME::Make(y, m, d).Value();
    w.bonus = bonus, w.rights = rights, w.rightsPrice = rightsPrice, w.dividend = dividend, w.transfer = transfer;
    return w;
}

World::World() : tree(plat::test::makeInstallTree()) {
    DestroyAllMarkets();
    ClearDataAgents();
    Install(0, 1000, 0, "SHA", {20, 10});
    Install(1, 2300, 1, "SQS", {0});
    g_MarketCount = 2;
    // A contract inserted before the last one of its market would shift the indices that stock(),
    // futures2() and the other accessors rely on.
    Add(0, "600000", 0, 100, "浦发银行");
    Add(0, "600001", 1, 100, "邯郸钢铁");
    Add(0, "..\\600002", 0, 100, "坏代码");
    Add(1, "cu1505", 0, 10, "沪铜1505");
    Add(1, "cu1509", 0, 10, "沪铜1509");
    formula_test::Reset();
    _QFCalc_Init(15000, "", "", 0, 2);
    view = MakeWindow();
    mainWindow = MakeWindow();
    CZqDataReady::SetMainWindow(mainWindow);
    SetQuoteDataRequests(&client);
    CallbackExRightsMode = 0;
    fakeanalytics::Reset();
}

World::~World() {
    // The client is a member of this object, so the global pointer to it must be gone before the
    // object is.
    SetQuoteDataRequests(nullptr);
    CZqDataReady::SetMainWindow(nullptr);
    ClearDataAgents();
    DestroyAllMarkets();
    formula_test::Reset();
    DestroyWindow(view);
    DestroyWindow(mainWindow);
    fakeanalytics::Reset();
    CallbackExRightsMode = 0;
}

void World::writeDayFile(const char* shortName, const char* code, const std::vector<KLINE_REC>& bars) const {
    // The file is the bare records one after another, without a header; no bars give an empty
    // file.
    std::string bytes(reinterpret_cast<const char*>(bars.data()), bars.size() * sizeof(KLINE_REC));
    tree.writeFile(std::string("data/") + shortName + "/day/" + code + ".da2", bytes);
}

void World::writeWeightFile(const char* shortName, const char* code, const std::vector<WEIGHT_REC>& w,
                            size_t extraBytes) const {
    std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(WEIGHT_REC));
    // Appended after the whole records, so a test can make a file whose length is not a multiple
    // of the record size.
    bytes.append(extraBytes, '\x7f');
    tree.writeFile(std::string("data/") + shortName + "/weight/" + code + ".wgt", bytes);
}

// Removes the notices as it counts them, so a second call straight after returns 0. The filter
// leaves other messages in the queue.
int World::takeSubscriptionNotices() {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, mainWindow, UM_UPDATE_SUBSCRIPTION, UM_UPDATE_SUBSCRIPTION, PM_REMOVE)) ++n;
    return n;
}

}  // namespace chartworld
