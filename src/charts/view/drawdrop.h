// The drop target every chart view registers for its window: a contract dragged from a quote
// board ("<market short name>,<code>") is written to a hand-over file and its number posted to
// the view (chartmsg::UM_CONTRACT_DROPPED), whose own message loop then shows the contract.
#pragma once

#include <cstdint>

#include "views/reportdrop.h"
#include "win/ole.h"
#include "win/winapi.h"

class CDrawViewDropTarget : public CTextDropTarget {
public:
    explicit CDrawViewDropTarget(win::HWND window) : window_(window) {}
    // Always E_INVALIDARG with the effect none: the drag source looks at neither.
    win::HRESULT Drop(win::IDataObject* data, win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;

private:
    ~CDrawViewDropTarget() override = default;
    win::HWND window_;
};
