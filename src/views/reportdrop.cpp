/*
 * Carries a contract from one view to another as short text, using OLE drag and drop and then a
 * small temporary file. DragContract builds the text and runs the drag with the shared drop
 * source, whose creation must come first. The target checks the format on entry; on a drop it
 * copies the text into a new numbered file and posts that number with the drop point to its
 * window. Whoever handles the message passes the number to ReadHandOverFile, which turns the
 * contents back into a contract and deletes the file, so a number is good for one read.
 */
#include "views/reportdrop.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

// Null until the drop source is created; DragContract then refuses to start a drag.
CReportViewDropSource* ReportViewDropSource = nullptr;

namespace {

// Atomic, so concurrent writers draw different numbers. A number is used up even when the attempt
// with it fails.
std::atomic<unsigned> g_handOverCounter{1};

win::FORMATETC TextFormat() {
    win::FORMATETC f{};
    f.cfFormat = win::CF_TEXT;
    f.ptd = nullptr;
    f.dwAspect = win::DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = win::TYMED_HGLOBAL;
    return f;
}

// tymed is a bit mask, so a request that lists global memory among other media is accepted too.
// ptd and lindex are not looked at.
bool IsTextFormat(const win::FORMATETC* f) {
    return f->cfFormat == win::CF_TEXT && f->dwAspect == win::DVASPECT_CONTENT && (f->tymed & win::TYMED_HGLOBAL);
}

// QueryInterface shared by the three OLE classes: each answers to IUnknown and to its one own
// interface. A successful answer carries a new reference the caller must release; an unsupported
// interface leaves null in *object.
template <class Self>
win::HRESULT Query(Self* self, win::REFIID riid, const win::IID& own, void** object) {
    if (!object) return win::E_INVALIDARG;
    if (win::IsEqualIID(riid, win::IID_IUnknown) || win::IsEqualIID(riid, own)) {
        self->AddRef();
        *object = self;
        return win::S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
}

}  // namespace

std::string DragTextOf(const STKPTR& contract) {
    const IDS* ids = GetNameRecord(contract);
    const TMarketData* m = FindMarket(contract.marketIndex);
    if (!ids || !m) return std::string();
    return std::string(m->ShortName()) + "," + ids->code;
}

std::string HandOverFolder() {
    char buffer[win::MAX_PATH + 1] = {};
    const win::DWORD n = win::GetTempPathA(sizeof buffer, buffer);
    // On success GetTempPathA returns the length without the terminator, but for a buffer that is
    // too small the size it needs, so n at or above the buffer size means there is no usable path.
    if (n == 0 || n >= sizeof buffer) return std::string();
    return std::string(buffer, n);
}

std::string HandOverPath(unsigned n) {
    // The largest 32-bit number has 10 digits; with ".txt" and the terminator that is 15 bytes.
    char name[24];
    std::snprintf(name, sizeof name, "%u.txt", n);
    return HandOverFolder() + name;
}

bool WriteHandOverFile(const char* text, unsigned* number, int limit) {
    if (!text || limit < 1) return false;
    // The clamp keeps the text within bytes[], whatever limit the caller passes.
    if (limit > kHandOverMaxBytes) limit = kHandOverMaxBytes;
    // The length counts the terminator. With limit 64, a text of 63 characters gives 64 and
    // passes; one of 64 or more gives 65 and is refused.
    const size_t length = ::strnlen(text, size_t(limit)) + 1;
    if (length > size_t(limit)) return false;
    char bytes[kHandOverMaxBytes];
    std::memcpy(bytes, text, length);
    // Only the first comma becomes the separator: "AB,123" is stored as the 7 bytes A B 0 1 2 3 0.
    // Later commas stay part of the code.
    char* comma = static_cast<char*>(std::memchr(bytes, ',', length));
    if (!comma) return false;
    *comma = 0;
    // Without a folder HandOverPath would give a bare file name, which would land in the current
    // directory.
    if (HandOverFolder().empty()) return false;
    // A free number: an existing file (either error code) moves on; any other failure ends.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const unsigned n = g_handOverCounter.fetch_add(1);
        const std::string path = HandOverPath(n);
        // CREATE_NEW makes the existence test and the creation one step, so an existing file is
        // never overwritten.
        win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                         win::CREATE_NEW, win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == win::INVALID_HANDLE_VALUE) {
            const win::DWORD e = win::GetLastError();
            if (e == win::ERROR_FILE_EXISTS || e == win::ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        win::DWORD written = 0;
        const bool ok = win::WriteFile(h, bytes, win::DWORD(length), &written, nullptr) && written == length;
        win::CloseHandle(h);
        if (!ok) return false;
        if (number) *number = n;
        return true;
    }
    return false;
}

// On false, out keeps its former value.
bool ReadHandOverFile(unsigned n, STKPTR& out) {
    const std::string path = HandOverPath(n);
    char bytes[kHandOverReadBytes + 1] = {};
    win::DWORD got = 0;
    bool read = false;
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != win::INVALID_HANDLE_VALUE) {
        read = win::ReadFile(h, bytes, kHandOverReadBytes, &got, nullptr) != 0;
        win::CloseHandle(h);
    }
    // The handle has to be closed before this: it was opened without delete sharing, so deletion
    // would fail while it is open.
    win::DeleteFileA(path.c_str());
    if (!read || got == 0) return false;
    bytes[kHandOverReadBytes] = 0;
    const char* market = bytes;
    const size_t marketLength = ::strnlen(market, got);
    // A separator must lie within the bytes read. For A B 0 1 2 3 0, got is 7 and marketLength 2,
    // so the code starts at offset 3. The spare last byte of the buffer ends the code even if the
    // file has no final zero.
    if (marketLength >= got) return false;
    const char* code = bytes + marketLength + 1;
    const TMarketData* m = FindMarketByShortName(market);
    const IDS* ids = m ? FindContractInMarket(code, m) : nullptr;
    if (!ids) return false;
    out = STKPTR(ids);
    return true;
}

// ---- the drop source ---------------------------------------------------------------------------

win::HRESULT CReportViewDropSource::QueryInterface(win::REFIID riid, void** object) {
    return Query(this, riid, win::IID_IDropSource, object);
}
win::ULONG CReportViewDropSource::AddRef() { return win::ULONG(++refs_); }
win::ULONG CReportViewDropSource::Release() {
    // The count is kept in a local because the member is gone after delete this.
    const int32_t left = --refs_;
    if (left <= 0) delete this;
    return win::ULONG(left < 0 ? 0 : left);
}
// Escape is tested first, so it cancels even if the button is released at the same moment. The
// drag goes on while the left button is held.
win::HRESULT CReportViewDropSource::QueryContinueDrag(win::BOOL escapePressed, win::DWORD keyState) {
    if (escapePressed) return win::DRAGDROP_S_CANCEL;
    if (!(keyState & win::MK_LBUTTON)) return win::DRAGDROP_S_DROP;
    return win::S_OK;
}
win::HRESULT CReportViewDropSource::GiveFeedback(win::DWORD) { return win::DRAGDROP_S_USEDEFAULTCURSORS; }

// ---- the data object ---------------------------------------------------------------------------

CDragDropStringObject::CDragDropStringObject(const char* text) {
    if (text) {
        // Longer text is cut to 63 characters, so text_ always ends in a zero within its 64 bytes.
        const size_t n = ::strnlen(text, kDragTextBytes - 1);
        std::memcpy(text_, text, n);
        text_[n] = 0;
    }
}
win::HRESULT CDragDropStringObject::QueryInterface(win::REFIID riid, void** object) {
    return Query(this, riid, win::IID_IDataObject, object);
}
win::ULONG CDragDropStringObject::AddRef() { return win::ULONG(++refs_); }
win::ULONG CDragDropStringObject::Release() {
    const int32_t left = --refs_;
    if (left <= 0) delete this;
    return win::ULONG(left < 0 ? 0 : left);
}
// Each call hands out a fresh copy that the caller owns. With pUnkForRelease null,
// ReleaseStgMedium frees the memory itself. The medium is cleared first, so a failed call leaves
// nothing in it to release.
win::HRESULT CDragDropStringObject::GetData(win::FORMATETC* format, win::STGMEDIUM* medium) {
    if (!format || !medium) return win::E_INVALIDARG;
    std::memset(medium, 0, sizeof *medium);
    if (!IsTextFormat(format)) return win::DV_E_FORMATETC;
    win::HGLOBAL mem = win::GlobalAlloc(win::GMEM_ZEROINIT, kDragTextBytes);
    if (!mem) return win::E_OUTOFMEMORY;
    void* p = win::GlobalLock(mem);
    if (!p) {
        win::GlobalFree(mem);
        return win::E_OUTOFMEMORY;
    }
    // The whole array is copied, not just the text, so the block holds the terminator that
    // TakeDroppedText looks for.
    std::memcpy(p, text_, kDragTextBytes);
    win::GlobalUnlock(mem);
    medium->tymed = win::TYMED_HGLOBAL;
    medium->hGlobal = mem;
    medium->pUnkForRelease = nullptr;
    return win::S_OK;
}
win::HRESULT CDragDropStringObject::GetDataHere(win::FORMATETC* format, win::STGMEDIUM* medium) {
    return format && medium ? win::E_NOTIMPL : win::E_INVALIDARG;
}
win::HRESULT CDragDropStringObject::QueryGetData(win::FORMATETC* format) {
    if (!format) return win::E_INVALIDARG;
    return IsTextFormat(format) ? win::S_OK : win::DV_E_FORMATETC;
}
// Formats differing only in target device give the same data, hence the null ptd and the "same
// format" answer.
win::HRESULT CDragDropStringObject::GetCanonicalFormatEtc(win::FORMATETC* in, win::FORMATETC* out) {
    if (!in || !out) return win::E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return win::DATA_S_SAMEFORMATETC;
}
win::HRESULT CDragDropStringObject::SetData(win::FORMATETC*, win::STGMEDIUM*, win::BOOL) { return win::E_NOTIMPL; }
// Formats cannot be enumerated; a target has to ask for text through QueryGetData, as DragEnter
// does.
win::HRESULT CDragDropStringObject::EnumFormatEtc(win::DWORD, win::IEnumFORMATETC** out) {
    return out ? win::E_NOTIMPL : win::E_INVALIDARG;
}
// The text is fixed at construction, so there are no changes to notify anyone of.
win::HRESULT CDragDropStringObject::DAdvise(win::FORMATETC*, win::DWORD, win::IAdviseSink*, win::DWORD*) {
    return win::OLE_E_ADVISENOTSUPPORTED;
}
win::HRESULT CDragDropStringObject::DUnadvise(win::DWORD) { return win::OLE_E_ADVISENOTSUPPORTED; }
win::HRESULT CDragDropStringObject::EnumDAdvise(win::IEnumSTATDATA**) { return win::OLE_E_ADVISENOTSUPPORTED; }

// ---- the drop target ---------------------------------------------------------------------------

win::HRESULT CTextDropTarget::QueryInterface(win::REFIID riid, void** object) {
    return Query(this, riid, win::IID_IDropTarget, object);
}
win::ULONG CTextDropTarget::AddRef() { return win::ULONG(++refs_); }
win::ULONG CTextDropTarget::Release() {
    const int32_t left = --refs_;
    if (left <= 0) delete this;
    return win::ULONG(left < 0 ? 0 : left);
}
win::HRESULT CTextDropTarget::DragEnter(win::IDataObject* data, win::DWORD, win::POINTL, win::DWORD* effect) {
    if (effect) *effect = win::DROPEFFECT_NONE;
    win::FORMATETC f = TextFormat();
    if (data && data->QueryGetData(&f) == win::S_OK) {
        if (effect) *effect = win::DROPEFFECT_COPY;
        return win::S_OK;
    }
    return win::E_INVALIDARG;
}
// Leaves *effect as it came in and merely reports whether it permits anything.
win::HRESULT CTextDropTarget::DragOver(win::DWORD, win::POINTL, win::DWORD* effect) {
    return effect && *effect != win::DROPEFFECT_NONE ? win::S_OK : win::E_INVALIDARG;
}
win::HRESULT CTextDropTarget::DragLeave() { return win::S_OK; }

bool CTextDropTarget::TakeDroppedText(win::IDataObject* data, int limit, unsigned* number) {
    if (!data || limit <= 0) return false;
    win::FORMATETC f = TextFormat();
    win::STGMEDIUM medium{};
    if (data->GetData(&f, &medium) != win::S_OK) return false;
    const char* p = static_cast<const char*>(win::GlobalLock(medium.hGlobal));
    if (!p) {
        win::ReleaseStgMedium(&medium);
        return false;
    }
    const size_t size = win::GlobalSize(medium.hGlobal);
    // GlobalSize may exceed the size that was asked for, and a foreign block may be smaller than
    // limit, so the search stops at the lesser of the two.
    const size_t room = size < size_t(limit) ? size : size_t(limit);
    const size_t length = ::strnlen(p, room);
    bool written = false;
    // length equal to room means no terminator was found. The second test leaves at least one zero
    // at the end of text[].
    if (length < room && length < size_t(kHandOverMaxBytes)) {
        char text[kHandOverMaxBytes] = {};
        std::memcpy(text, p, length);
        written = WriteHandOverFile(text, number, limit);
    }
    win::GlobalUnlock(medium.hGlobal);
    win::ReleaseStgMedium(&medium);
    return written;
}

// The file is complete and closed before the message is posted, so the receiver can open it at
// once. Drop returns without waiting for the message to be handled, which keeps that work out of
// the source's drag loop.
win::HRESULT CReportViewDropTarget::Drop(win::IDataObject* data, win::DWORD, win::POINTL pt, win::DWORD* effect) {
    if (effect) *effect = win::DROPEFFECT_NONE;
    unsigned n = 0;
    if (!TakeDroppedText(data, kDragTextBytes, &n)) return win::E_INVALIDARG;
    // Each coordinate is cut to 16 bits so that a negative x cannot spill into y's half. (100,
    // 200) gives 0x00C80064; an x of -5 becomes 0xFFFB, so the receiver must read the halves as
    // signed.
    const uint32_t point = (uint32_t(uint16_t(pt.x))) | (uint32_t(uint16_t(pt.y)) << 16);
    win::PostMessageA(notify_, UM_CONTRACT_DROPPED, win::WPARAM(n), win::LPARAM(point));
    if (effect) *effect = win::DROPEFFECT_COPY;
    return win::S_OK;
}

win::HRESULT DragContract(const STKPTR& contract) {
    if (!ReportViewDropSource) return win::E_INVALIDARG;
    const std::string text = DragTextOf(contract);
    if (text.empty()) return win::E_INVALIDARG;
    auto* object = new (std::nothrow) CDragDropStringObject(text.c_str());
    if (!object) return win::E_OUTOFMEMORY;
    win::DWORD effect = 0;
    const win::HRESULT r = win::DoDragDrop(object, ReportViewDropSource, win::DROPEFFECT_COPY, &effect);
    // Gives up the creator's reference; the object lives on if someone else still holds one.
    object->Release();
    return r;
}
