// Data centres: reference data derived from the market tables and configuration files
// (option contracts, status-bar indexes, treasury bonds, historical trading periods), kept in
// centres owned by one registry that builds them on demand and rebuilds all of them after
// every market load.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "marketdata/market.h"
#include "win/base.h"

// Progress message of the login dialog's data-initialisation step: wParam 0 from the
// registry's reload itself, 1 to 4 from the centres' loads.
constexpr unsigned kDataInitProgressMsg = 0x0400 + 1712;  // WM_USER+1712

// Centre types.
constexpr unsigned kOptionsCenter = 1;
constexpr unsigned kSBStockCenter = 2;
constexpr unsigned kBondsCenter = 3;
constexpr unsigned kHisInfoCenter = 4;

// Abstract base of every data centre.
class CommonDataCenter {
public:
    CommonDataCenter() = default;
    virtual ~CommonDataCenter();
    CommonDataCenter(const CommonDataCenter&) = delete;
    CommonDataCenter& operator=(const CommonDataCenter&) = delete;

    // Rebuilds the centre's content from the market tables and its files; may post progress
    // to the window when it is not null.
    virtual void Load(win::HWND window) = 0;

    // The contract's trading code (its EXTNAME text), or an empty string when the contract has
    // no such record or the text is empty.
    static std::string GetExtName(const STKPTR& stk);
};

// A centre whose class lives with its own subsystem is built through a factory registered
// here by that subsystem; a type without a factory gets an empty centre that only reports its
// progress step, so that a reload always holds all four centres.
using DataCenterFactory = CommonDataCenter* (*)();

class DataCenter {
public:
    static DataCenter* GetInstance();
    static void ReleaseInstance();

    // The centre of a type (1..4), created and registered (not loaded) when missing; null for
    // any other type.
    CommonDataCenter* GetCenter(int type);
    // The centre of a type when it exists; null otherwise (nothing is created).
    CommonDataCenter* FindCenter(int type) const;
    // Builds the centre of the type (null for other types) and stores it under the type,
    // replacing the pointer held there.
    CommonDataCenter* CreateCenter(uint8_t type);
    // Posts step 0 to the window (when not null), destroys every centre, creates the four
    // centres and loads them in ascending type order. Returns 1.
    int ReloadAll(win::HWND window);
    // Destroys every centre in ascending type order and empties the map.
    void DeleteAll();

    // Number of map entries (for tests and diagnostics).
    size_t EntryCount() const { return centers.size(); }

    // Installs the factory of a centre type 1..4 (null restores the built-in choice);
    // false for another type. Types 2 (SBStockDataCenter) and 4 (HisInfoDataCenter) are built
    // here and may be overridden only in tests.
    static bool SetFactory(unsigned type, DataCenterFactory factory);

private:
    DataCenter() = default;
    ~DataCenter();
    DataCenter(const DataCenter&) = delete;
    DataCenter& operator=(const DataCenter&) = delete;

    std::map<unsigned, CommonDataCenter*> centers;
};

// The single registry; null until the first DataCenter::GetInstance.
extern DataCenter* g_DataCenter;
