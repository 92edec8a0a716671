// The drop target every chart view registers for its window: a contract dragged from a quote
// board ("<market short name>,<code>") is written to a hand-over file and its number posted to
// the view (chartmsg::UM_CONTRACT_DROPPED), whose own message loop then shows the contract.
#pragma once

#include <cstdint>

#include "win/ole.h"
#include "win/winapi.h"

class CDrawViewDropTarget : public win::IDropTarget {
public:
    explicit CDrawViewDropTarget(win::HWND window) : window_(window) {}
    win::HRESULT QueryInterface(win::REFIID riid, void** object) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;
    win::HRESULT DragEnter(win::IDataObject* data, win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;
    win::HRESULT DragOver(win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;
    win::HRESULT DragLeave() override;
    // Always E_INVALIDARG with the effect none: the drag source looks at neither.
    win::HRESULT Drop(win::IDataObject* data, win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;
    int32_t References() const { return refs_; }

private:
    virtual ~CDrawViewDropTarget() = default;
    win::HWND window_;
    int32_t refs_ = 1;
};
