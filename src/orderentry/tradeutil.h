// Small routines of the trade window shared by the lists, the order tasks, the stop trigger
// and the trade-return bookkeeping: names of hedge flags, offsets and exercise styles, the
// trimming of price texts, and the automatic stop-loss and take-profit prices of a contract.
#pragma once

#include <string>

#include "trade/traderrecords.h"

const char* HedgeFlagName(char hedge);
// HedgeFlagShortName (the list cells' short names) is the trade records' own.
const char* OffsetName(char offset);
const char* ExerciseStyleName(int style);

// Cuts ".000"/".00" endings or trailing zeros after a point, in place; "-0" becomes "0".
void TrimPriceText(char* text);
std::string TrimPriceText(const std::string& text);

// Automatic stops of a position opened at `price`. Side '0' is the buy side (a long position),
// any other the sell side. Futures distances are whole ticks; option distances are percentages
// and the prices are rounded to the tick, up on the buy side and down on the sell side.
double AutoStopPrice(char side, double price, const CContractInfo& contract, bool option);
double AutoProfitPrice(char side, double price, const CContractInfo& contract, bool option);
bool HasAutoStop(char side, const CContractInfo& contract, bool option);
bool HasAutoProfit(char side, const CContractInfo& contract, bool option);
