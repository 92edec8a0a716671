// The block tabs of the quote board a chart was opened from: kept by their titles while the
// chart shows, so that a reload of the block table (ids may move, blocks may go) leaves the
// board with the blocks that still exist when the pane returns to it.
#include <cstring>

#include "charts/view/drawview.h"
#include "marketdata/blocks.h"
#include "views/viewattr.h"

namespace {

// The newest quote-board entry of the history, -1 without one.
int CbNewestBoardEntry(const EArray<VIEW_ATTR_15>* history) {
    if (!history) return -1;
    for (int i = history->GetCount() - 1; i >= 0; --i)
        if ((*history)[i].kind == kViewBoard) return i;
    return -1;
}

std::string CbBlockTitle(const BLOCK* b) { return std::string(b->title, ::strnlen(b->title, sizeof b->title)); }

// The view's own record shares its last four tab slots with the paging list it carries.
constexpr int kCbViewTabSlots = 60;
constexpr int kCbTabSlots = 64;

}  // namespace

void TDrawView::LoadBoardBlocks() {
    const int e = CbNewestBoardEntry(history);
    if (e < 0) return;
    const VIEW_ATTR_15& board = (*history)[e];
    BoardBlockNames.clear();
    BoardCurrentBlock.clear();
    const int count = board.tabCount < 0 ? 0 : board.tabCount > kCbTabSlots ? kCbTabSlots : board.tabCount;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = board.tabBlocks[i];
        const BLOCK* b = FindBlockById(id);
        if (!b) continue;
        BoardBlockNames.push_back(CbBlockTitle(b));
        if (static_cast<int32_t>(id) == board.currentBlock) BoardCurrentBlock = CbBlockTitle(b);
    }
}

void TDrawView::ApplyBoardBlocks() {
    const int e = CbNewestBoardEntry(history);
    if (e < 0) return;
    VIEW_ATTR_15& board = (*history)[e];
    int j = 0;
    for (const std::string& name : BoardBlockNames) {
        if (j >= kCbTabSlots) break;
        const BLOCK* b = FindBlockByName(name.c_str());
        if (!b || CbBlockTitle(b) != name) continue;
        const uint16_t id = b->id;
        board.tabBlocks[j] = id;
        if (paneData) paneData->tabIds[j] = static_cast<int16_t>(id);
        if (j < kCbViewTabSlots) viewAttr.tabBlocks[j] = id;
        if (name == BoardCurrentBlock) {
            board.currentBlock = id;
            viewAttr.currentBlock = id;
            if (paneData) paneData->currentBlock = id;
        }
        ++j;
    }
    if (j == 0) return;
    board.tabCount = j;
    viewAttr.tabCount = j < kCbViewTabSlots ? j : kCbViewTabSlots;
    if (paneData) paneData->tabCount = j;
}
