/*
 * Fills a pop-up menu together with a table that runs beside it, so that a chosen command id can
 * be turned back into a contract. Menu position p has table slot p and, for a contract, id p + 1;
 * separators take a slot as well, which keeps menu and table in step. The builder tries the
 * configured keys first and falls back to the overlays now shown when no key fits the chart's
 * contract. Positions count from 0, so the menu has to be empty at the start, and the table must
 * live until the choice is looked up.
 */
#include "charts/view/quickoverlay.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/codemap.h"
#include "public/configure.h"

namespace {

// The length of `code` is counted up to 21 characters, so a longer key can't match; an empty key
// matches every code.
bool QoStartsWith(const char* code, const char* key) {
    const size_t n = std::strlen(key);
    if (strnlen(code, 21) < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(code[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

std::string QoName(const IDS* ids) { return ids ? std::string(ids->name, strnlen(ids->name, sizeof ids->name)) : ""; }

bool QoSame(const STKPTR& a, const STKPTR& b) {
    return a.marketIndex == b.marketIndex && a.contractIndex == b.contractIndex;
}

// The id is one above the position because QuickOverlayEntry takes 0 as no entry.
void QoInsert(win::HMENU menu, int pos, const IDS* ids, bool checked) {
    win::InsertMenuA(menu, static_cast<win::UINT>(pos),
                     win::MF_BYPOSITION | win::MF_STRING | (checked ? win::MF_CHECKED : 0),
                     static_cast<win::UINT_PTR>(pos + 1), QoName(ids).c_str());
}

// Slots skipped while growing hold a default STKPTR.
void QoSet(std::vector<STKPTR>& table, int pos, const STKPTR& stk) {
    if (pos < 0) return;
    if (table.size() <= static_cast<size_t>(pos)) table.resize(static_cast<size_t>(pos) + 1);
    table[static_cast<size_t>(pos)] = stk;
}

}  // namespace

// After a build the table has p slots, so the ids p + 1 and p + 2 of the two closing commands give
// an invalid contract too.
STKPTR QuickOverlayEntry(const std::vector<STKPTR>& table, int id) {
    return id >= 1 && static_cast<size_t>(id) <= table.size() ? table[static_cast<size_t>(id) - 1] : STKPTR();
}

bool QuickOverlayListHas(const COverlappedStock2* list, const STKPTR& stk) {
    for (const COverlappedStock2* o = list; o; o = o->next)
        if (QoSame(o->contract, stk)) return true;
    return false;
}

int QuickOverlayInsertProduct(win::HMENU menu, uint16_t marketId, const char* key, int pos, std::vector<STKPTR>& table,
                              const COverlappedStock2* overlays) {
    TMarketData* m = FindMarketById(marketId);
    if (!m || !m->contracts || pos < 0) return pos;
    for (unsigned i = 0; i < m->contractCount; ++i) {
        const IDS& ids = m->contracts[i];
        if (!QoStartsWith(ids.code, key)) continue;
        const STKPTR stk(&ids);
        QoSet(table, pos, stk);
        // With `pos` 2 and three matches the entries get ids 3, 4 and 5, and 5 is returned.
        QoInsert(menu, pos, &ids, QuickOverlayListHas(overlays, stk));
        ++pos;
    }
    return pos;
}

int BuildQuickOverlayMenu(win::HMENU menu, const STKPTR& own, const COverlappedStock2* overlays,
                          std::vector<STKPTR>& table) {
    table.clear();
    int p = 0;
    const IDS* ownIds = GetNameRecord(own);
    const char* code = ownIds ? ownIds->code : "";
    bool matched = false;
    for (const std::string& k : ConfigureMgr::GetInstance()->GetKeyNames(4, "FastOverlap", "0401,0403,0404")) {
        const IDS* target = FindFastOverlapContract(k.c_str());
        // The key also applies when the chart shows the key's target contract itself, whatever its
        // code begins with.
        const bool isTarget = target && QoSame(STKPTR(target), own);
        if (!QoStartsWith(code, k.c_str()) && !isTarget) continue;
        matched = true;
        for (uint16_t mid : GetFastOverlapMarkets(k.c_str())) {
            // Market id 0 stands for the target contract alone; without a target it is looked up
            // like the other ids.
            if (!target || mid != 0) {
                p = QuickOverlayInsertProduct(menu, mid, k.c_str(), p, table, overlays);
            } else {
                const STKPTR stk(target);
                QoSet(table, p, stk);
                QoInsert(menu, p, target, QuickOverlayListHas(overlays, stk));
                ++p;
            }
        }
        QoSet(table, p, STKPTR());  // the separator's position
        win::InsertMenuA(menu, static_cast<win::UINT>(p), win::MF_BYPOSITION | win::MF_SEPARATOR, 0, nullptr);
        ++p;
    }
    // Nothing has been inserted so far, so appending puts the entries at positions 0, 1, ... and p
    // still fits.
    if (!matched) {
        int listed = 0;
        for (const COverlappedStock2* o = overlays; o; o = o->next) {
            QoSet(table, p, o->contract);
            win::AppendMenuA(menu, win::MF_STRING | win::MF_CHECKED, static_cast<win::UINT_PTR>(p + 1),
                             QoName(GetNameRecord(o->contract)).c_str());
            ++p;
            ++listed;
        }
        if (listed) {
            QoSet(table, p, STKPTR());
            win::AppendMenuA(menu, win::MF_SEPARATOR, 0, nullptr);
            ++p;
        }
    }
    win::AppendMenuA(menu, win::MF_STRING, static_cast<win::UINT_PTR>(p + 1), "选择商品 (&S)");
    win::AppendMenuA(menu, win::MF_STRING | (overlays ? 0 : win::MF_GRAYED), static_cast<win::UINT_PTR>(p + 2),
                     "取消叠加 (&C)");
    return p;
}
