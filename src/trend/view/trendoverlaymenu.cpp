// The trend chart's "商品叠加" button: the quick overlay pop-up and what its entries do.
#include <cstring>

#include "charts/view/quickoverlay.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/user.h"

int TRendForm::AppendOverlayMenuItems(win::HMENU menu, uint16_t marketId, const char* key, int pos, std::vector<STKPTR>& table) {
    return QuickOverlayInsertProduct(menu, marketId, key, pos, table, m_overlays);
}

void TRendForm::RemoveOverlay(const STKPTR& contract) {
    // Walking with a pointer to the link lets the head and a middle record be unlinked by the same
    // assignment; a contract not in the list leaves everything untouched.
    COverlappedStock2** link = &m_overlays;
    while (*link && !((*link)->contract == contract)) link = &(*link)->next;
    COverlappedStock2* o = *link;
    if (!o) return;
    *link = o->next;
    o->next = nullptr;  // the release and the delete take this record alone
    if (HandleAllocated()) o->ReleaseData(Handle());
    delete o;
    // Recomputed only after the unlink, so removing the last overlay clears the flag before the
    // resubscribe and relayout.
    m_hasOverlay = m_overlays != nullptr;
    SubscribeData(0);
    Relayout(true);
    if (win::HWND main = trendhooks::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

void TRendForm::OverlayPopup() {
    if (!HandleAllocated()) return;
    DrawOverlayButton(nullptr);
    win::HMENU menu = win::CreatePopupMenu();
    std::vector<STKPTR> table;
    const int p = BuildQuickOverlayMenu(menu, viewAttr.contract.ToStk(), HasOverlays() ? m_overlays : nullptr, table);
    m_cursorIndex = 0;
    win::SetCursor(m_cursors[0]);
    win::POINT at{m_overlayButtonRect.left, m_overlayButtonRect.bottom};
    win::ClientToScreen(Handle(), &at);
    // The menu runs its own message loop, during which this pane can be closed. Both pointers are
    // copied to locals first, so the check afterwards reads no member of a pane that may be gone.
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const int chosen = static_cast<int>(win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0, Handle(), nullptr));
    win::DestroyMenu(menu);
    if (chosen <= 0 || (owner && !owner->HasPane(self))) return;
    // Ids 1 to p index the table and the next two are fixed commands: with p = 5, 6 runs N13Click
    // and 7 runs N15Click. Zero means the menu was dismissed.
    if (chosen <= p) {
        const STKPTR stk = QuickOverlayEntry(table, chosen);
        if (!GetNameRecord(stk)) return;  // a separator's position
        // Entries act as toggles: choosing a product already overlaid takes it off.
        if (QuickOverlayListHas(m_overlays, stk)) RemoveOverlay(stk);
        else AddOverlay(stk, true);
    } else if (chosen == p + 1) {
        N13Click(nullptr);
    } else if (chosen == p + 2) {
        N15Click(nullptr);
    }
}
