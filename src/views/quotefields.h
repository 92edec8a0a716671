// Quote fields: the catalogue of the 99 field ids and the one function that computes a field's
// value for a contract, with the board rows' local sorts, the packed-date check, stepping
// through a block, the price colour and the two cell-text painters.
#pragma once

#include <cstdint>
#include <functional>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/packedtime.h"
#include "win/gdi.h"

constexpr int kQuoteFieldCount = 99;
// 99 captions of 16 bytes (GBK, zero padded).
extern const char QUOTE_FIELD_NAMES[kQuoteFieldCount][16];
// The caption of a field id; "" for an id outside 0-98.
const char* QuoteFieldName(int field);

// What the fields need of the option and bond subsystem. The subsystem registers its adapter
// at start-up; without one every option and bond field is empty.
class QuoteFieldSources {
public:
    virtual ~QuoteFieldSources() = default;
    // BondsDataCenter::GetBondData: present, with its accrued interest.
    virtual bool GetBondData(const STKPTR& bond, double& accruedInterest) = 0;
    // BondsCalculator::GetYield (bond, price), GetNotionalYield (bond, price): fractions.
    virtual double GetYield(const STKPTR& bond, double price) = 0;
    virtual double GetNotionalYield(const STKPTR& bond, double price) = 0;
    // BondsDataCenter::FindFuturesContract (product "TF"/"T", month "03" ...); false: none.
    virtual bool FindFuturesContract(const char* product, const char* month, STKPTR& out) = 0;
    // BondsCalculator::GetNetBasis and GetBasisReturn (the implied repo rate): 0 = missing.
    virtual double GetNetBasis(const STKPTR& bond, const STKPTR& futures) = 0;
    virtual double GetBasisReturn(const STKPTR& bond, const STKPTR& futures) = 0;
    // OptionsCalculator getters; false when the contract is no option.
    enum OptionValue { Intrinsic, TimeValue, Strike, Leverage, Premium, HistVol, ImpliedVol, Delta, EffLeverage };
    virtual bool GetOptionValue(OptionValue which, const STKPTR& option, double& out) = 0;
    enum OptionDate { Expiry, ExerciseStart, ExerciseEnd };
    virtual bool GetOptionDate(OptionDate which, const STKPTR& option, PACKED_DATETIME& out) = 0;
    virtual bool GetExerciseStyle(const STKPTR& option, int& out) = 0;
    virtual bool GetExerciseRatio(const STKPTR& option, int& out) = 0;
    // SBStockDataCenter::GetNameRecord (3): the reference index (market 1000, "000300").
    virtual const IDS* ReferenceIndex() = 0;
};
// nullptr: no sources (the option and bond fields are empty; field 58 takes the reference index
// from the status-bar index centre).
void SetQuoteFieldSources(QuoteFieldSources* sources);
QuoteFieldSources* GetQuoteFieldSources();

// 1 with *out set; 0 when the field is empty for the contract. Field 31 writes only the first
// four bytes of *out (the PACKED_TICKTIME).
int GetQuoteFieldValue(const STKPTR& contract, int field, double* out);

// In-place stable shaker sorts of 13-byte board rows.
void SortRowsByOrder(BLKSTKPTR* rows, int count, bool descending);
void SortRowsByName(BLKSTKPTR* rows, int count, bool descending);
void SortRowsByCode(BLKSTKPTR* rows, int count, bool descending);
// Fields 46-53, 57, 63, 74, 76-81; false (rows unchanged) for any other field.
bool SortRowsByLocalField(BLKSTKPTR* rows, int count, bool descending, int field);
void ShakerSortRowsByKeys(BLKSTKPTR* rows, double* keys, int count, bool descending);
void SortRowsByKeys(BLKSTKPTR* rows, double* keys, int count, bool descending);
void SelectTopContractsByKeys(STKPTR* contracts, double* keys, int n, int passes, bool descending);

bool IsValidPackedTime(const PACKED_DATETIME* d);
STKPTR NextContractInBlock(uint16_t blockId, const STKPTR& c);
STKPTR PrevContractInBlock(uint16_t blockId, const STKPTR& c);
// User colour 21 (up), 20 (flat or no value), 19 (down).
uint32_t PriceColor(int32_t value, int32_t reference);

// The user-block chooser in choose mode ("选择板块", "新建" and "修改" hidden): the chosen
// block's id, or -1 when cancelled. The block editors plug it in.
using UserBlockChooser = std::function<int(win::HWND owner)>;
// TMFrame::BroadcastToViews (code, contract, p1): the main window plugs it in.
using ViewBroadcast = std::function<void(int code, const STKPTR& contract, int p1)>;
void SetUserBlockChooser(UserBlockChooser chooser);
void SetViewBroadcast(ViewBroadcast broadcast);
// Adds the contract to a user block the user chooses (once; at most 32768 members) and tells
// every view that the block changed (code 10), also when it was a member already. False when
// the chooser was cancelled or is missing.
bool AddContractToUserBlock(win::HWND owner, const STKPTR& c);

int DrawCellText(win::HDC dc, const win::RECT& rect, const char* text, int horizontal, int vertical, bool stars);
void DrawTwoColorText(win::HDC dc, const win::RECT& rect, uint32_t colour1, uint32_t colour2, const char* text1,
                      const char* text2, int horizontal, int vertical);
