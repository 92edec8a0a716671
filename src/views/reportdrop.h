// Dragging a contract between views: the drag text "<market short name>,<code>", the three
// OLE objects (the program's one drop source, the text data object of one drag, a view's drop
// target), and the hand-over file through which a drop reaches the view's own message loop.
//
// Drops come only from the program's own windows. The hand-over file lives in the program's
// private temporary folder, is numbered by a process-wide counter and is always created new.
#pragma once

#include <cstdint>
#include <string>

#include "marketdata/market.h"
#include "win/ole.h"
#include "win/winapi.h"

// Posted to the target's window: wParam the file number, lParam the screen point (x low word,
// y high word).
constexpr win::UINT UM_CONTRACT_DROPPED = win::WM_USER + 1528;
constexpr int kDragTextBytes = 64;
constexpr int kHandOverReadBytes = 260;

// "%s,%s" of the contract's market short name and code; empty when the contract is unknown.
std::string DragTextOf(const STKPTR& contract);

// The folder of the hand-over files (the private temporary folder, trailing '\').
std::string HandOverFolder();
std::string HandOverPath(unsigned n);
// The most a hand-over file carries (a chart's drop target takes texts of up to 83 bytes).
constexpr int kHandOverMaxBytes = 84;
// Writes the text (first "," replaced by a zero byte, then its own zero) into a new file,
// trying numbers from the counter on while a file of that number exists. False for a text of
// `limit` bytes or more (at most kHandOverMaxBytes) or without a comma, or when the file cannot
// be created or fully written.
bool WriteHandOverFile(const char* text, unsigned* number, int limit = kDragTextBytes);
// Reads file n back (at most 260 bytes, terminated), deletes it in every case, and resolves
// market and code. False when it cannot be read or names nothing known.
bool ReadHandOverFile(unsigned n, STKPTR& out);

class CReportViewDropSource : public win::IDropSource {
public:
    CReportViewDropSource() = default;
    win::HRESULT QueryInterface(win::REFIID riid, void** object) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;
    win::HRESULT QueryContinueDrag(win::BOOL escapePressed, win::DWORD keyState) override;
    win::HRESULT GiveFeedback(win::DWORD effect) override;

private:
    virtual ~CReportViewDropSource() = default;
    int32_t refs_ = 1;
};

// The program's drop source: created by the program entry after OleInitialize and released
// before OleUninitialize.
extern CReportViewDropSource* ReportViewDropSource;

class CDragDropStringObject : public win::IDataObject {
public:
    explicit CDragDropStringObject(const char* text);
    win::HRESULT QueryInterface(win::REFIID riid, void** object) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;
    win::HRESULT GetData(win::FORMATETC* format, win::STGMEDIUM* medium) override;
    win::HRESULT GetDataHere(win::FORMATETC* format, win::STGMEDIUM* medium) override;
    win::HRESULT QueryGetData(win::FORMATETC* format) override;
    win::HRESULT GetCanonicalFormatEtc(win::FORMATETC* in, win::FORMATETC* out) override;
    win::HRESULT SetData(win::FORMATETC* format, win::STGMEDIUM* medium, win::BOOL release) override;
    win::HRESULT EnumFormatEtc(win::DWORD direction, win::IEnumFORMATETC** out) override;
    win::HRESULT DAdvise(win::FORMATETC*, win::DWORD, win::IAdviseSink*, win::DWORD*) override;
    win::HRESULT DUnadvise(win::DWORD) override;
    win::HRESULT EnumDAdvise(win::IEnumSTATDATA**) override;

private:
    virtual ~CDragDropStringObject() = default;
    int32_t refs_ = 1;
    char text_[kDragTextBytes] = {};
};

// What every view's drop target shares: only text is taken, the reference count, and the dropped
// text put into a hand-over file. A view's target adds its Drop.
class CTextDropTarget : public win::IDropTarget {
public:
    win::HRESULT QueryInterface(win::REFIID riid, void** object) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;
    win::HRESULT DragEnter(win::IDataObject* data, win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;
    win::HRESULT DragOver(win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;
    win::HRESULT DragLeave() override;
    int32_t References() const { return refs_; }

protected:
    virtual ~CTextDropTarget() = default;
    // The dropped text written to a new hand-over file (WriteHandOverFile with `limit`); its
    // length is measured within the medium, never past it, and a text without its end inside
    // the medium or of `limit` bytes or more is refused. False when nothing was written.
    static bool TakeDroppedText(win::IDataObject* data, int limit, unsigned* number);

private:
    int32_t refs_ = 1;
};

class CReportViewDropTarget : public CTextDropTarget {
public:
    explicit CReportViewDropTarget(win::HWND notify) : notify_(notify) {}
    win::HRESULT Drop(win::IDataObject* data, win::DWORD keyState, win::POINTL pt, win::DWORD* effect) override;

private:
    ~CReportViewDropTarget() override = default;
    win::HWND notify_;
};

// Drags the contract's text with the program's drop source (nothing without one or for an
// unknown contract). The DoDragDrop result.
win::HRESULT DragContract(const STKPTR& contract);
