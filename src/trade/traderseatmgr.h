// Broker seats: the seats of TraderSeat.ini [SeatList] (system copy only), the user's choice
// in [User] SelectSeat, and the installation of a seat's Consign.ini and Clear.ini.
#pragma once

#include <string>
#include <vector>

struct SeatBaseCfg {
    std::string id;
    std::string name;
    std::string traderDll;
    std::string consignFile;  // relative to ..\cfg\ .
    std::string clearFile;    // relative to ..\cfg\ .
};

class TraderSeatMgr {
public:
    static TraderSeatMgr* GetInstance();
    static void ReleaseInstance();

    int Reload();
    void Clear();
    void LoadSeats();
    std::vector<std::string> GetSeatNames() const;
    // The seat's library file name; "RoroTrader.dll" for a position out of range.
    std::string GetTraderDll(int position) const;
    // 0 for a position out of range, for a seat whose settings files are not plain file names
    // of ..\cfg\, or when a settings file could not be installed (in both latter cases a box
    // says so and both files in ..\cfg\ stay as they were); else 1.
    int ActivateSeat(int position);
    int RemoveSeatFiles();
    int GetSelectedSeat() const;
    bool SelectSeat(int position);
    int Count() const { return static_cast<int>(seats_.size()); }
    const SeatBaseCfg* Seat(int position) const;

private:
    TraderSeatMgr() = default;
    std::vector<SeatBaseCfg> seats_;
};

// The seat box's change handler without the box: takes the seat at `position` into use.
// When its files cannot be installed the previous seat index stays and false is returned.
bool ChangeTradeSeat(int position);
