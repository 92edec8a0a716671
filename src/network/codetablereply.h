// The contract-table reply (51) of the event-driven quote/info client: each part's records are
// appended to the market's codetemp file; the part that completes the table rebuilds the
// market's contract table and its nametbl file and tells the main window.
#pragma once
#include <cstdint>

#include "network/infoframe.h"
#include "network/markettables.h"
#include "network/replydata.h"
#include "public/postedrecord.h"
#include "win/winapi.h"

class TNormalClnt;

// Market events (wParam (market index << 16) + event) of UM_MARKET_EVENT, WM_USER+1601.
constexpr win::WPARAM kMarketEventMoreParts = 1;     // lParam a CodeTableRangeRecord
constexpr win::WPARAM kMarketEventExtNames = 2;      // the table is complete; extended names are due
constexpr win::WPARAM kMarketEventBonds = 3;         // the table is complete; bond values are due
constexpr win::WPARAM kMarketEventMarketInfo = 4;    // mkinfo.cfg was rewritten

// The copy of the last part's head that a kMarketEventMoreParts notice carries: the next
// request of the table continues from it.
using CodeTableRangeRecord = PostedRecord<UM_MARKET_EVENT, NameTableHead>;

int HandleCodeTableReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
