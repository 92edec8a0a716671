// Stand-in (see README.md): the options data centre (type 1) as far as the charts use it.
#pragma once

#include <cstdint>
#include <map>

#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "public/packedtime.h"

struct OptionsData {
    int32_t callPutSign = 0;   // -1 call, 1 put, 0 neither
    int32_t categoryType = 0;  // 110 futures, 111 stock, 112 index option
    PACKED_DATETIME expiryDate = PACKED_DATETIME::FromValue(0);
    PACKED_DATETIME exerciseStart = PACKED_DATETIME::FromValue(0);
    int32_t exerciseRatio = 0;
    int32_t strikeRaw = 0;
    int32_t strikeDivisor = 0;
    int32_t exerciseStyle = 0;
};

class OptionsDataCenter : public CommonDataCenter {
public:
    void Load(win::HWND) override {}
    bool IsOption(const STKPTR& stk) const;
    const OptionsData* GetOptionsData(const STKPTR& stk) const;
    IDS* GetUnderlying(const STKPTR& stk) const;

    std::map<STKPTR, STKPTR> underlyingOf;
    std::map<STKPTR, OptionsData> optionsData;
};

OptionsDataCenter* GetOptionsDataCenter();
