#include "charts/view/drawdrop.h"

#include <cstring>

#include "charts/view/drawview.h"
#include "views/reportdrop.h"
#include "win/user.h"

namespace {

win::FORMATETC DrawDropTextFormat() {
    win::FORMATETC f{};
    f.cfFormat = win::CF_TEXT;
    f.ptd = nullptr;
    f.dwAspect = win::DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = win::TYMED_HGLOBAL;
    return f;
}

}  // namespace

win::HRESULT CDrawViewDropTarget::QueryInterface(win::REFIID riid, void** object) {
    if (!object) return win::E_INVALIDARG;
    if (win::IsEqualIID(riid, win::IID_IUnknown) || win::IsEqualIID(riid, win::IID_IDropTarget)) {
        AddRef();
        *object = this;
        return win::S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
}

win::ULONG CDrawViewDropTarget::AddRef() { return win::ULONG(++refs_); }

win::ULONG CDrawViewDropTarget::Release() {
    const int32_t left = --refs_;
    if (left <= 0) delete this;
    return win::ULONG(left < 0 ? 0 : left);
}

win::HRESULT CDrawViewDropTarget::DragEnter(win::IDataObject* data, win::DWORD, win::POINTL, win::DWORD* effect) {
    if (effect) *effect = win::DROPEFFECT_NONE;
    win::FORMATETC f = DrawDropTextFormat();
    if (data && data->QueryGetData(&f) == win::S_OK) {
        if (effect) *effect = win::DROPEFFECT_COPY;
        return win::S_OK;
    }
    return win::E_INVALIDARG;
}

win::HRESULT CDrawViewDropTarget::DragOver(win::DWORD, win::POINTL, win::DWORD* effect) {
    return effect && *effect != win::DROPEFFECT_NONE ? win::S_OK : win::E_INVALIDARG;
}

win::HRESULT CDrawViewDropTarget::DragLeave() { return win::S_OK; }

win::HRESULT CDrawViewDropTarget::Drop(win::IDataObject* data, win::DWORD, win::POINTL pt, win::DWORD* effect) {
    if (effect) *effect = win::DROPEFFECT_NONE;
    if (!data) return win::E_INVALIDARG;
    win::FORMATETC f = DrawDropTextFormat();
    win::STGMEDIUM medium{};
    if (data->GetData(&f, &medium) != win::S_OK) return win::E_INVALIDARG;
    const char* p = static_cast<const char*>(win::GlobalLock(medium.hGlobal));
    if (!p) {
        win::ReleaseStgMedium(&medium);
        return win::E_INVALIDARG;
    }
    // The text is measured within the medium, never past it; one without its end inside the
    // medium or longer than the hand-over file takes is ignored.
    const size_t size = win::GlobalSize(medium.hGlobal);
    const size_t room = size < size_t(kHandOverMaxBytes) ? size : size_t(kHandOverMaxBytes);
    const size_t length = ::strnlen(p, room);
    if (length < room) {
        char text[kHandOverMaxBytes] = {};
        std::memcpy(text, p, length);
        unsigned n = 0;
        if (WriteHandOverFile(text, &n, kHandOverMaxBytes)) {
            const uint32_t point = uint32_t(uint16_t(pt.x)) | (uint32_t(uint16_t(pt.y)) << 16);
            win::PostMessageA(window_, chartmsg::UM_CONTRACT_DROPPED, win::WPARAM(n), win::LPARAM(point));
        }
    }
    win::GlobalUnlock(medium.hGlobal);
    win::ReleaseStgMedium(&medium);
    return win::E_INVALIDARG;
}
