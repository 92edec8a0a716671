// The user's working orders and positions of a chart's contract as they are drawn on the chart
// (order lines at their limit prices, position lines at their average prices), and the services
// through which the chart reads them, finds an order again and modifies it after a drag.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "marketdata/market.h"
#include "win/base.h"

struct CZorqOrderField;
class TComLinePropertyDlg;
namespace vcl {
class TColorDialog;
}

#pragma pack(push, 1)
// One position of the chart's contract (the layout of a "POS|" record of the local link).
struct POSITION_LINE_REC {
    uint8_t zero0[16];
    char code[32];          // trade code, NUL-padded
    char side;              // '0' long, '1' short
    char hedge;
    uint8_t zero50[2];
    int32_t volume;         // below 1 ends the list
    int32_t averagePrice;   // average price x 1000, rounded
    int32_t multiplier;
};
static_assert(sizeof(POSITION_LINE_REC) == 64);

// One working order of the chart's contract (the layout of an "ODR|" record of the local link).
struct ORDER_LINE_REC {
    uint8_t zero0[4];
    uint8_t head[8];        // the first 8 bytes of the order record
    uint8_t zero12[4];
    char code[32];          // trade code
    int32_t orderNo;        // the order reference as a number
    char side;              // '0' buy, '1' sell
    char offset;            // '0' open, '1' close, '3' close today
    uint8_t zero54[2];
    int32_t totalVolume;    // 0 or less ends the drawing
    int32_t tradedVolume;
    int32_t limitPrice;     // limit price x 1000, rounded
    int32_t storeIndex;     // index in the order store; below 0 a record of the local link
};
static_assert(sizeof(ORDER_LINE_REC) == 72);
#pragma pack(pop)

// A price as the records keep it (x 1000, rounded to the nearest).
int32_t OrderLinePriceField(double price);
// True for the order the order panels are modifying: it stays off the chart until it is sent
// again (a record of the local link never is).
bool OrderLineBeingChanged(const ORDER_LINE_REC& r);

// The services of the order lines. Each one unset answers "nothing".
struct ChartOrderServices {
    // Fills at most `capacity` positions and the working orders of the contract whose trade code
    // is `code` (or the second code, when not empty).
    std::function<void(const char* code, const char* secondCode, const STKPTR& contract, POSITION_LINE_REC* marks,
                       int capacity, std::vector<ORDER_LINE_REC>& orders)>
        readMarks;
    // Asks the drag's confirmation (1 confirmed). Unset: the message-box library.
    std::function<int(win::HWND owner, const char* text)> confirm;
    // The order record at a store index (null when none). Unset: the order panels' store.
    std::function<const CZorqOrderField*(int index)> getOrder;
    // The tick, the pre-check of a price and volume, the modification at a store index and the
    // report of a result code. Unset: the order panels' manager (its contract table, its check,
    // its modification and its error box), which is what the terminal uses.
    std::function<double(const char* code)> priceTick;
    std::function<int(const char* code, double price, int volume)> check;
    std::function<int(int index, double price)> modify;
    std::function<void(win::HWND owner, int code)> showError;
    // The main window's colour dialog of a line kind (1, 2, 4, 5); null: the colour stays.
    std::function<vcl::TColorDialog*(int kind)> colourDialog;
};
ChartOrderServices& ChartOrders();

// value = step x n, n rounded half away from zero (value unchanged for a step of 0).
void RoundToStep(double& value, double step);
// The colour halfway between two colours, per component.
win::COLORREF MidColor(win::COLORREF a, win::COLORREF b);
// The price tick of the tradable contract with that trade code; 0 when there is none.
double GetPriceTick(const char* code);
// Decimals of prices on the dial for a tick: 0 for 1 or more, else -log10 truncated, plus one
// when something remains.
int TickDecimals(double tick);
