#include "marketdata/datacenter.h"

#include <cstring>

#include "marketdata/dataio.h"
#include "marketdata/hisinfodatacenter.h"
#include "marketdata/sbstockdatacenter.h"
#include "win/user.h"

DataCenter* g_DataCenter = nullptr;

namespace {

// Stand-in for a centre whose subsystem has not registered its class: it holds nothing and
// only reports its initialisation step.
class EmptyDataCenter : public CommonDataCenter {
public:
    explicit EmptyDataCenter(unsigned t) : type(t) {}
    void Load(win::HWND window) override {
        if (window) win::PostMessageA(window, kDataInitProgressMsg, type, 0);
    }

private:
    unsigned type;
};

DataCenterFactory g_Factories[5] = {};

}  // namespace

CommonDataCenter::~CommonDataCenter() = default;

std::string CommonDataCenter::GetExtName(const STKPTR& stk) {
    const EXTNAME* ext = GetExtNameRecord(stk);
    if (!ext) return std::string();
    return std::string(ext->code, strnlen(ext->code, sizeof(ext->code)));
}

DataCenter* DataCenter::GetInstance() {
    if (!g_DataCenter) g_DataCenter = new DataCenter();
    return g_DataCenter;
}

void DataCenter::ReleaseInstance() {
    if (!g_DataCenter) return;
    g_DataCenter->DeleteAll();
    delete g_DataCenter;
    g_DataCenter = nullptr;
}

DataCenter::~DataCenter() { DeleteAll(); }

bool DataCenter::SetFactory(unsigned type, DataCenterFactory factory) {
    if (type < kOptionsCenter || type > kHisInfoCenter) return false;
    g_Factories[type] = factory;
    return true;
}

CommonDataCenter* DataCenter::GetCenter(int type) {
    if (type < static_cast<int>(kOptionsCenter) || type > static_cast<int>(kHisInfoCenter)) return nullptr;
    auto it = centers.find(static_cast<unsigned>(type));
    if (it != centers.end() && it->second) return it->second;
    return CreateCenter(static_cast<uint8_t>(type));
}

CommonDataCenter* DataCenter::FindCenter(int type) const {
    if (type < 0) return nullptr;
    auto it = centers.find(static_cast<unsigned>(type));
    return it != centers.end() ? it->second : nullptr;
}

CommonDataCenter* DataCenter::CreateCenter(uint8_t type) {
    CommonDataCenter* center = nullptr;
    if (type >= kOptionsCenter && type <= kHisInfoCenter) {
        if (g_Factories[type]) {
            center = g_Factories[type]();
        } else if (type == kSBStockCenter) {
            center = new SBStockDataCenter();
        } else if (type == kHisInfoCenter) {
            center = NewHisInfoDataCenter();
        } else {
            center = new EmptyDataCenter(type);
        }
    }
    if (!center) return nullptr;  // nothing to register for a type without a class
    CommonDataCenter*& slot = centers[type];
    // The replaced centre is destroyed: the registry owns what it holds, and a caller that
    // recreates a type must not leak the old object.
    if (slot && slot != center) delete slot;
    slot = center;
    return center;
}

int DataCenter::ReloadAll(win::HWND window) {
    DataLoadingScope loading;  // the main window keeps off the centres meanwhile
    if (window) win::PostMessageA(window, kDataInitProgressMsg, 0, 0);
    DeleteAll();
    for (unsigned type = kOptionsCenter; type <= kHisInfoCenter; ++type) CreateCenter(static_cast<uint8_t>(type));
    for (auto& entry : centers) {
        if (entry.second) entry.second->Load(window);
    }
    return 1;
}

void DataCenter::DeleteAll() {
    for (auto& entry : centers) {
        delete entry.second;
        entry.second = nullptr;
    }
    centers.clear();
}
