/*
 * Passes a dropped text on to the chart's window: the text is stored first, then its number is
 * posted with the drop point, so the drop returns without waiting for the view.
 */
#include "charts/view/drawdrop.h"

#include <cstring>

#include "charts/view/drawview.h"
#include "views/reportdrop.h"
#include "win/user.h"

win::HRESULT CDrawViewDropTarget::Drop(win::IDataObject* data, win::DWORD, win::POINTL pt, win::DWORD* effect) {
    if (effect) *effect = win::DROPEFFECT_NONE;
    // A text longer than the hand-over file takes is ignored.
    unsigned n = 0;
    if (TakeDroppedText(data, kHandOverMaxBytes, &n)) {
        // A drop at (300, 200) packs to 0x00C8012C.
        const uint32_t point = uint32_t(uint16_t(pt.x)) | (uint32_t(uint16_t(pt.y)) << 16);
        win::PostMessageA(window_, chartmsg::UM_CONTRACT_DROPPED, win::WPARAM(n), win::LPARAM(point));
    }
    return win::E_INVALIDARG;
}
