// Linked lines of the chart: a straight line (kind 1) or segment (kind 2) may carry the index of
// another line that moves with it while one of its anchors is dragged.
#include "charts/view/techfm.h"

#include "trend/lineanchor.h"
#include "trend/tline.h"
#include "trend/trendhooks.h"

int TTechForm::LinkedLineOf(unsigned i) const {
    if (i >= LineCount || !Lines[i]) return -1;
    const TLine* line = Lines[i];
    if ((line->m_type != 1 && line->m_type != 2) || !line->m_points || line->m_pointCount < 3) return -1;
    // Only an index inside the table and not the line itself (a stale or hostile one is ignored).
    const int32_t link = line->m_points[2].x;
    if (link < 0 || static_cast<uint32_t>(link) >= LineCount || static_cast<uint32_t>(link) == i || !Lines[link]) return -1;
    return link;
}

void TTechForm::FollowLinkedLine(unsigned i, win::HDC dc) {
    const int link = LinkedLineOf(i);
    if (link < 0) return;
    const TLine* line = Lines[i];
    if (line->m_state != 2 || line->m_dragMode != 1 || line->m_anchorCount < 2) return;
    TLine* other = Lines[link];
    if (other->m_anchorCount < 2 || !other->m_anchors) return;
    if (dc) other->Draw(dc, false);  // XOR: takes its old picture away
    const bool snap = trendhooks::SnapEnabled();
    for (unsigned a = 0; a < 2; ++a) {
        other->m_anchors[a] = line->m_anchors[a];
        PixelToAnchor(other->m_anchors[a], other->m_ctx, snap);
    }
    if (dc) other->Relayout(dc, false);
}
