// Opening-trigger orders: orders refused because the market was closed, kept by the terminal
// as order records with the local status 'p' and sent when the exchange opens (or after the
// pre-activation check list is confirmed). Numbered per account from Consign.ini [Config]
// Pending, saved per account in Pending.dat ("ZQPO03" and 240-byte records).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trade/tradehooks.h"
#include "trade/tradesession.h"

class PendingOrders {
public:
    static constexpr char kMagic[7] = "ZQPO03";
    static constexpr uint32_t kFirstNumber = 10000001;

    PendingOrders(TradeSession& session, TradeHooks& hooks);

    // Message boxes (text, caption, flags) -> answer; defaults to the platform's box.
    std::function<int(const std::string&, const char*, unsigned)> box;
    // Whether the automatic orders are armed (defaults to the session's flag).
    std::function<bool()> armed;
    // An opening-trigger order sent and accepted (its new reference).
    std::function<void(const char* ref)> inserted;
    void SetMainWindow(win::HWND hwnd) { mainWnd_ = hwnd; }

    std::string PendingPath() const;
    uint32_t NextPendingOrderNo();
    bool HasPendingOrders() const;
    // Builds and stores a new opening-trigger order; false when the store cannot grow.
    // byHand: entered by hand (journal "手动") rather than by an order task ("自动").
    bool CreatePendingOrder(const CContractInfo& contract, char direction, char offset, char hedge, double price,
                            int volume, bool byHand, std::string* refOut = nullptr);
    void LoadPendingOrders();
    void SavePendingOrders();
    void RemoveCancelledPendingOrders();
    void SubmitPendingOrders(const char* exchangeId);
    // The day's orders came complete from the broker: an order the program was sending when it
    // stopped (its record still marked as sent in Pending.dat) is settled against them: found
    // among them it is dropped, plainly missing it waits to be sent again; otherwise it stays
    // marked and the next submission reports it instead of sending it twice.
    void ResolveInterruptedSends();
    void JournalPendingOrders();
    // Records of Pending.dat whose contract the table does not know: kept verbatim and
    // written back after the loaded ones.
    const std::vector<CZorqOrderField>& HeldRecords() const { return held_; }

private:
    void SortStore();
    // Pending.dat written from the store; false when it could not be (told when `tell`).
    bool WritePendingFile(bool tell);
    void SavePendingOrders(bool tell);
    uint32_t TradeDay() const;
    // The day's orders of the broker (and those sent but not stored yet) alike to `o`.
    uint32_t CountAlikeOrders(const CZorqOrderField& o) const;
    int Box(const std::string& text, const char* caption, unsigned flags);

    TradeSession& s_;
    TradeHooks& hooks_;
    win::HWND mainWnd_ = nullptr;
    std::vector<CZorqOrderField> held_;
};
