// Broker seats.
#include "trade/traderseatmgr.h"

#include <algorithm>

#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

namespace {

constexpr unsigned char kTraderSeatIni = 10;
TraderSeatMgr* g_seats = nullptr;

}  // namespace

TraderSeatMgr* TraderSeatMgr::GetInstance() {
    // The new manager starts with no seats, so Count() is 0 and Seat() gives null until Reload or
    // LoadSeats has run.
    if (!g_seats) g_seats = new TraderSeatMgr();
    return g_seats;
}

void TraderSeatMgr::ReleaseInstance() {
    delete g_seats;
    g_seats = nullptr;
}

int TraderSeatMgr::Reload() {
    // LoadSeats only appends, so without this a second load would list each seat twice. Pointers
    // handed out earlier by Seat() are invalid from here on.
    Clear();
    LoadSeats();
    return 1;
}

void TraderSeatMgr::Clear() { seats_.clear(); }

void TraderSeatMgr::LoadSeats() {
    std::vector<std::string> keys;
    const std::string file = ConfigureMgr::SystemPath(kTraderSeatIni);
    ConfigureMgr::GetKeyNamesOf(file, "SeatList", keys);
    // std::unique drops only adjacent duplicates, hence the sort first. It also makes seat
    // positions follow the text order of the keys, not the file: "1", "2", "10" load as "1", "10",
    // "2".
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (const std::string& key : keys) {
        std::vector<std::string> items =
            cfg->GetStringList(kTraderSeatIni, "SeatList", key.c_str(), "", ",", true);
        // An entry with fewer than five items takes no position, so the seats after it move up by
        // one; items beyond the fifth are ignored.
        if (items.size() < 5) continue;
        seats_.push_back(SeatBaseCfg{items[0], items[1], items[2], items[3], items[4]});
    }
}

std::vector<std::string> TraderSeatMgr::GetSeatNames() const {
    std::vector<std::string> names;
    for (const auto& s : seats_) names.push_back(s.name);
    return names;
}

const SeatBaseCfg* TraderSeatMgr::Seat(int position) const {
    // Tested before the cast, since -1 as size_t would become a huge index. The pointer returned
    // refers into seats_ and holds only until the list changes.
    if (position < 0 || position >= Count()) return nullptr;
    return &seats_[static_cast<size_t>(position)];
}

std::string TraderSeatMgr::GetTraderDll(int position) const {
    const SeatBaseCfg* s = Seat(position);
    return s ? s->traderDll : std::string("RoroTrader.dll");
}

int TraderSeatMgr::ActivateSeat(int position) {
    const SeatBaseCfg* s = Seat(position);
    if (!s) return 0;
    // The seat names its files in ..\cfg\ itself: a name with a folder in it (or "..") would
    // copy whatever file it reaches over the order-entry defaults.
    if (!SafePathComponent(s->consignFile, 255) || !SafePathComponent(s->clearFile, 255)) {
        const std::string text = "交易席位“" + s->name + "”的设置文件名无效，仍使用原来的交易席位。  ";
        win::MessageBoxA(nullptr, text.c_str(), "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return 0;
    }
    // Both files are read before either is replaced, and each is replaced atomically, so that
    // a missing or unreadable file leaves the installed pair as it was.
    std::string consign, clear;
    bool ok = ReadWholeFile("..\\cfg\\" + s->consignFile, consign) &&
              ReadWholeFile("..\\cfg\\" + s->clearFile, clear) &&
              plat::AtomicWriteFile("..\\cfg\\Consign.ini", consign) &&
              plat::AtomicWriteFile("..\\cfg\\Clear.ini", clear);
    if (!ok) {
        win::MessageBoxA(nullptr, "交易席位的设置文件复制失败，仍使用原来的交易席位。  ", "错误",
                         win::MB_TOPMOST | win::MB_ICONERROR);
        return 0;
    }
    return 1;
}

int TraderSeatMgr::RemoveSeatFiles() {
    win::DeleteFileA("..\\cfg\\Consign.ini");
    return win::DeleteFileA("..\\cfg\\Clear.ini");
}

int TraderSeatMgr::GetSelectedSeat() const {
    std::string id = ConfigureMgr::GetInstance()->GetString(kTraderSeatIni, "User", "SelectSeat", "");
    // The choice is stored as a seat id, so it still finds its seat when positions shift after a
    // reload. The first match wins; -1 for none can go straight to Seat() or GetTraderDll(), which
    // treat it as out of range.
    for (size_t i = 0; i < seats_.size(); ++i)
        if (seats_[i].id == id) return static_cast<int>(i);
    return -1;
}

bool TraderSeatMgr::SelectSeat(int position) {
    const SeatBaseCfg* s = Seat(position);
    if (!s) return false;
    ConfigureMgr::GetInstance()->WriteString(kTraderSeatIni, "User", "SelectSeat", s->id.c_str());
    return true;
}

bool ChangeTradeSeat(int position) {
    TraderSeatMgr* mgr = TraderSeatMgr::GetInstance();
    // Installing the files comes first because it is the step that can refuse; the index and the
    // saved choice change only after it succeeds. Success also proves the position valid, so
    // SelectSeat's result needs no check.
    if (!mgr->ActivateSeat(position)) return false;
    TradeSeatIndex() = position;
    mgr->SelectSeat(position);
    return true;
}
