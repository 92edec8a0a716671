/*
 * Downloads a contract's information as XML, caches it in a folder per contract, converts it from
 * UTF-8 to the ANSI code page and shows one section in a rich edit below a painted bar. Reload
 * supplies the market numbers, server and license that the requests are built from. Activate loads
 * the title table and, if that succeeds, ShowContent loads the text of selectedTitle. A change of
 * contract, through UpdateQuote or StepContract, clears the titles and runs Activate again.
 * FormPaint and FormMouseDown use the same cell geometry, based on Columns, and must be changed
 * together.
 */
#include "views/info/f10form.h"
#include "views/info/infoprint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "marketdata/blocks.h"
#include "marketdata/datafiles.h"
#include "network/dialogs/shellhooks.h"
#include "network/webnews.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "public/xmlparser.h"
#include "views/cmdbox.h"
#include "views/pagemanager.h"
#include "views/quotefields.h"
#include "views/report.h"
#include "views/reportpaint.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/richedit.h"
#include "win/text.h"
#include "win/user.h"

namespace {

constexpr const char kF10RequestPage[] = "MsgClient//MsgWebClient.aspx";

F10Fetcher& F10FetcherSlot() {
    static F10Fetcher fetcher;
    return fetcher;
}

int F10Fetch(const std::string& host, const std::string& path, const std::string& target, int timeoutMs) {
    // A fetcher set through SetF10Fetcher takes the place of HttpGetFile. Callers treat a result
    // of 0 as failure.
    if (F10FetcherSlot()) return F10FetcherSlot()(host.c_str(), path.c_str(), target.c_str(), timeoutMs);
    return HttpGetFile(host.c_str(), path.c_str(), target.c_str(), timeoutMs, 0);
}

// Titles and content share this one converter. Its text is replaced by the next Convert, so
// callers copy the result before converting again.
ConVertUtf8ToChar& F10Converter() {
    static ConVertUtf8ToChar converter;
    return converter;
}

// The parts of the two replies: the titles with their ids, or the content (raw UTF-8).
class F10ReplyReader : public UtilitySpace::CommonParser {
public:
    struct Index {
        std::string id;
        bool hasTitle = false;
        std::string title;
    };
    void OnStartElement(const std::string& name, const UtilitySpace::AttributeMap& a, int line, int column) override {
        // The base class goes first so that path already includes the element being opened.
        CommonParser::OnStartElement(name, a, line, column);
        if (path == "/Indexes/Index") {
            Index i;
            auto it = a.find("ID");
            if (it != a.end()) i.id = it->second;
            // The entry is added at its opening tag, so the title text that follows can be
            // attached to the last one.
            indexes.push_back(i);
        } else if (path == "/News/Content") {
            hasContent = true;
        }
    }
    void OnCharacterData(const std::string& text, int line, int column) override {
        CommonParser::OnCharacterData(text, line, column);
        if (path == "/Indexes/Index/Title" && !indexes.empty()) {
            indexes.back().hasTitle = true;
            // The parser may deliver one text in several pieces, so each piece is appended.
            indexes.back().title += text;
        } else if (path == "/News/Content") {
            content += text;
        }
    }
    void OnEndElement(const std::string& name, int line, int column) override {
        // An empty title brings no character data, so the closing tag marks it as present. This
        // has to come before the base call, which takes the element off path.
        if (path == "/Indexes/Index/Title" && !indexes.empty()) indexes.back().hasTitle = true;
        CommonParser::OnEndElement(name, line, column);
    }
    std::vector<Index> indexes;
    bool hasContent = false;
    std::string content;
};

// Checks existence and size before parsing: a file larger than kF10CacheCap is refused without
// being read into the parser.
bool F10ParseCache(const std::string& file, F10ReplyReader& reader) {
    const win::DWORD attrs = win::GetFileAttributesA(file.c_str());
    if (attrs == win::INVALID_FILE_ATTRIBUTES) return false;
    const int f = FileOpen(file.c_str(), "rb");
    if (f == kNoFile) return false;
    const uint32_t size = FileSize(f);
    FileClose(f);
    if (size > kF10CacheCap) return false;
    return reader.ParseFile(file);
}

std::mt19937& F10Random() {
    // Seeded once, at first use, so later draws continue the same sequence.
    static std::mt19937 generator(std::random_device{}());
    return generator;
}

}  // namespace

// ---- the converter and the options ------------------------------------------------------------

bool ConVertUtf8ToChar::Convert(const char* text) {
    // Goes from UTF-8 to UTF-16 and then to the ANSI code page, asking each call for the size
    // before converting. Invalid UTF-8 fails because of MB_ERR_INVALID_CHARS. Null also fails,
    // while an empty string succeeds. The text is cleared first, so these failures leave it empty.
    text_.clear();
    if (!text) return false;
    const int n = int(std::strlen(text));
    if (n == 0) return true;
    const int wide = win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, text, n, nullptr, 0);
    if (wide <= 0) return false;
    std::vector<win::WCHAR> units(size_t(wide) + 1, 0);
    if (win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, text, n, units.data(), wide) != wide) return false;
    const int bytes = win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    text_.assign(size_t(bytes), '\0');
    win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), wide, text_.data(), bytes, nullptr, nullptr);
    return true;
}

F10Option& TheF10Option() {
    static F10Option option;
    return option;
}

// Adds to the present state instead of starting afresh: market entries missing from the file are
// kept, and host stays as it was when no server matches the network type.
void F10Option::Reload(int networkType) {
    char section[2049] = {};
    win::GetPrivateProfileSectionA("MktMap", section, sizeof section - 1, kF10InfoIni);
    // The section arrives as zero-terminated "key=value" strings, one after another, with an empty
    // string at the end.
    for (const char* p = section; *p; p += std::strlen(p) + 1) {
        const char* eq = std::strchr(p, '=');
        if (!eq) continue;
        const long id = std::strtol(p, nullptr, 10), number = std::strtol(eq + 1, nullptr, 10);
        // Both numbers must fit 16 bits. strtol gives 0 for text without digits, so "3=12" maps 3
        // to 12 while "3=abc" is skipped.
        if (number <= 0 || number > 0xFFFF || id < 0 || id > 0xFFFF) continue;
        marketMap[uint16_t(id)] = uint16_t(number);
    }
    std::vector<std::string> picked;
    // Numbering starts at 0 and the first missing address ends the list: with Address0, Address1
    // and Address3, two are read.
    for (int n = 0;; ++n) {
        char key[24], value[20] = {};
        std::snprintf(key, sizeof key, "Address%d", n);
        win::GetPrivateProfileStringA("Server", key, "", value, sizeof value, kF10InfoIni);
        if (!value[0]) break;
        std::snprintf(key, sizeof key, "Network%d", n);
        // A server without a Network entry counts as network type 1.
        if (int(win::GetPrivateProfileIntA("Server", key, 1, kF10InfoIni)) == networkType) picked.emplace_back(value);
    }
    // One of the matching servers is drawn at random, each with the same chance.
    if (!picked.empty()) host = picked[std::uniform_int_distribution<size_t>(0, picked.size() - 1)(F10Random())];
    char code[64] = {};
    win::GetPrivateProfileStringA("F10", "License", "12345", code, sizeof code, kF10InfoIni);
    license = code;
}

std::vector<std::string> F10ServerHosts() {
    std::vector<std::string> hosts;
    // Takes the servers of every network type, up to 64, and like Reload stops at the first gap in
    // the numbering.
    for (int n = 0; n < 64; ++n) {
        char key[24], value[20] = {};
        std::snprintf(key, sizeof key, "Address%d", n);
        win::GetPrivateProfileStringA("Server", key, "", value, sizeof value, kF10InfoIni);
        if (!value[0]) break;
        hosts.emplace_back(value);
    }
    return hosts;
}

void SetF10Fetcher(F10Fetcher fetcher) { F10FetcherSlot() = std::move(fetcher); }

std::string F10QueryValue(const std::string& value) {
    std::string out;
    // Reading the bytes as unsigned keeps %02X at two digits for values above 127. A space becomes
    // %20 and '&' becomes %26, so a value cannot begin another query parameter.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

void ReloadF10Option(int networkType) { TheF10Option().Reload(networkType); }

// Returns the number of entries filled, or -1 on failure. Entries beyond that number are not
// touched, and after -1 some may already be written, so the caller should pass a table it can
// discard.
int ReadF10Titles(const std::string& file, TTextForm::TitleEntry out[kF10TitleCount]) {
    F10ReplyReader reader;
    if (!F10ParseCache(file, reader)) return -1;
    int used = 0;
    for (const F10ReplyReader::Index& i : reader.indexes) {
        if (!i.hasTitle) continue;
        if (used >= kF10TitleCount) break;  // the table holds sixteen
        if (!F10Converter().Convert(i.title.c_str())) return -1;
        const std::string text(F10Converter().Text().c_str());
        std::memset(out[used].title, 0, sizeof out[used].title);
        // The cut leaves room for the ending zero, which the memset has already put there.
        std::memcpy(out[used].title, text.data(), GbkCutLength(text, kF10TitleBytes - 1));
        char* end = nullptr;
        const long id = std::strtol(i.id.c_str(), &end, 10);
        // When the attribute holds no digits, end still points at its start and the id becomes 0.
        out[used].id = end && end != i.id.c_str() ? int32_t(id) : 0;
        ++used;
    }
    return used;
}

// A reply without a content element is a success with empty text. False means that the file could
// not be parsed or was not valid UTF-8.
bool ReadF10Content(const std::string& file, std::string& text) {
    text.clear();
    F10ReplyReader reader;
    if (!F10ParseCache(file, reader)) return false;
    if (!reader.hasContent) return true;
    if (!F10Converter().Convert(reader.content.c_str())) return false;
    text = F10Converter().Text().c_str();
    return true;
}

// ---- the view --------------------------------------------------------------------------------

TTextForm::TTextForm(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                     PaneNode* place)
    : TChildView(owningPage, attr, data, hist, place) {
    InitAttributes(attr, kViewF10);
    OnPaint = vcl::Method(this, &TTextForm::FormPaint);
    OnResize = vcl::Method(this, &TTextForm::FormResize);
    OnMouseDown = vcl::Method(this, &TTextForm::FormMouseDown);
    OnKeyDown = vcl::Method(this, &TTextForm::FormKeyDown);
    OnClose = vcl::Method(this, &TTextForm::FormClose);

    PopupMenu1 = new vcl::TPopupMenu(this);
    PopupMenu1->OnPopup = vcl::Method(this, &TTextForm::PopupMenu1Popup);
    // Adds one menu line, with PopupMenu1 as owner. A null handler leaves OnClick unset, as for
    // the separators and for the print item, whose handler is set afterwards because Print takes
    // no sender.
    auto item = [this](const char* caption, void (TTextForm::*handler)(vcl::TObject*)) {
        auto* it = new vcl::TMenuItem(PopupMenu1);
        it->SetCaption(caption);
        if (handler) it->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
        PopupMenu1->Items()->Add(it);
        return it;
    };
    NTXTS1 = item("联动(&S)", &TTextForm::NTXTS1Click);
    NTXTS1->SetVisible(false);
    B1 = item("后退        ESC", &TTextForm::B1Click);
    item("-", nullptr);
    N1 = item("复制(&C)", &TTextForm::N1Click);
    N2 = item("另存为(&A)", &TTextForm::N2Click);
    item("-", nullptr);
    N5 = item("打印(&P)", nullptr);
    N5->OnClick = [this](vcl::TObject*) { Print(); };

    RichEdit1 = new vcl::TRichEdit(this);
    RichEdit1->SetParent(this);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetBorderStyle(vcl::bsNone);
    RichEdit1->SetScrollBars(vcl::ssVertical);
    RichEdit1->WantTabs = true;
    // Keeps the selection visible while the focus is elsewhere.
    RichEdit1->SetHideSelection(false);
    RichEdit1->SetPopupMenu(PopupMenu1);
    RichEdit1->OnKeyDown = vcl::Method(this, &TTextForm::RichEdit1KeyDown);
    // A click in the text goes to the rich edit and not to the form, so the pane is made active
    // from here.
    RichEdit1->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); };
    SaveDialog1 = new vcl::TSaveDialog(this);
    PrintDialog1 = new vcl::TPrintDialog(this);
    barFont_ = win::CreateFontA(14, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, win::FF_SWISS, "宋体");
    // Needs RichEdit1, whose colour and font it sets, so it comes after the control is made.
    ApplyColors();
    ResetTitles();
    UpdateMenuCaptions();
}

TTextForm::~TTextForm() {
    if (barFont_) win::DeleteObject(barFont_);
}

void TTextForm::ResetTitles() {
    // A title starting with zero marks an empty cell, which painting and mouse clicks skip.
    std::memset(titles, 0, sizeof titles);
    selectedTitle = 0;
}

void TTextForm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    TChildView::FormClose(Sender, Action);
    // Set after the base handler so that it has the last word: closing the view frees it.
    Action = vcl::caFree;
}

// ---- slots ------------------------------------------------------------------------------------

int32_t TTextForm::UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    // Code 1 brings a new contract. The old paging is released before the one p2 may carry is
    // adopted, and the titles are reset so that the old contract's sections cannot be shown or
    // clicked.
    if (code == 1) {
        ReleasePaging();
        if (p2) AdoptPaging(*reinterpret_cast<VIEW_ATTR_15*>(p2));
        viewAttr.contract = StkRaw::From(contract);
        ResetTitles();
        Invalidate();
        Activate();
    } else if (code == 8 && p1 == 0) {
        // Scrolls by posting a Page Down key to the rich edit, as if it had been pressed there.
        if (RichEdit1->HandleAllocated()) win::PostMessageA(RichEdit1->Handle(), win::WM_KEYDOWN, win::VK_NEXT, 0);
    } else if (code == 15) {
        // The zoom stays within 0 to 10. At either end the call returns without styling the text
        // again.
        if (p1 > 0 && textZoom < 10) ++textZoom;
        else if (p1 < 0 && textZoom > 0) --textZoom;
        else return 1;
        ApplyColors();
    }
    return 1;
}

void TTextForm::Activate() {
    if (RichEdit1->HandleAllocated()) {
        win::HWND h = RichEdit1->Handle();
        win::SendMessageA(h, win::EM_AUTOURLDETECT, 1, 0);
        // The link flag is added to the current event mask, so notifications that are already
        // switched on stay on.
        const win::LRESULT mask = win::SendMessageA(h, win::EM_GETEVENTMASK, 0, 0);
        win::SendMessageA(h, win::EM_SETEVENTMASK, 0, win::LPARAM(mask | win::ENM_LINK));
    }
    if (LoadTitles()) ShowContent();
}

void TTextForm::ApplyColors() {
    const uint32_t back = UserColor(27) & 0xFFFFFF;
    RichEdit1->SetColor(vcl::TColor(back));
    const UserFont& f = UserFontTable[2 - 1];
    // The stored face name may fill its field without an ending zero, hence the extra byte.
    char face[sizeof f.face + 1] = {};
    std::memcpy(face, f.face, sizeof f.face);
    vcl::TFont* font = RichEdit1->Font();
    font->SetCharset(vcl::TFontCharset(win::DEFAULT_CHARSET));
    if (face[0]) font->SetName(face);
    // A negative height asks for a character height instead of a cell height. Size 12 with zoom 3
    // gives -14, and zoom 1 leaves the size as it is.
    font->SetHeight(-(std::max(1, int(f.size)) + textZoom - 1));
    vcl::TFontStyles style;
    if (f.style & 1) style << vcl::fsBold;
    if (f.style & 2) style << vcl::fsItalic;
    if (f.style & 4) style << vcl::fsUnderline;
    if (f.style & 8) style << vcl::fsStrikeOut;
    font->SetStyle(style);
    font->SetColor(vcl::TColor(UserColor(46) & 0xFFFFFF));
    ApplyTextFormat();
    SetColor(vcl::TColor(back));
    // UpdateColors changes nothing but the strip's fields, so Redraw has to follow for the new
    // colours to show.
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
    Invalidate();
}

// ---- loading -------------------------------------------------------------------------------

std::string TTextForm::CacheFolder(int& f10Market) const {
    // Set first so that the caller gets a defined value on the early returns too, where an empty
    // string means that this contract has no usable folder.
    f10Market = 0;
    const STKPTR c = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(c.marketIndex);
    const IDS* ids = GetNameRecord(c);
    if (!m || !ids) return {};
    // Name record fields may be full without an ending zero, so strnlen bounds the read. The same
    // is done wherever these fields are used.
    const std::string code(ids->code, ::strnlen(ids->code, sizeof ids->code));
    const std::string shortName(m->marketInfo.shortName, ::strnlen(m->marketInfo.shortName, sizeof m->marketInfo.shortName));
    // For market type 1 the contracts whose codes share the first four characters share one
    // folder: "ABCD1234" is kept under "ABCD".
    const std::string folder = m->marketInfo.marketType == 1 ? code.substr(0, GbkCutLength(code, 4)) : code;
    // Names from the code table join a path only when they are one plain component each.
    if (!SafePathComponent(shortName, 10) || !SafePathComponent(folder, 20)) return {};
    // A market without a number cannot be requested, and looking it up here avoids creating
    // folders for it.
    auto it = TheF10Option().marketMap.find(m->marketInfo.marketId);
    if (it == TheF10Option().marketMap.end()) return {};
    f10Market = it->second;
    const std::string base = std::string(DataRootPath) + "Data\\" + shortName + "\\base";
    // CreateDirectoryA makes one level at a time, so the base folder comes before the contract's.
    // It fails for an existing folder, which is the usual case and is ignored.
    win::CreateDirectoryA(base.c_str(), nullptr);
    const std::string full = base + "\\" + folder;
    win::CreateDirectoryA(full.c_str(), nullptr);
    return full + "\\";
}

// The type is "idx" for the titles and "txt" for a section. A negative section leaves out the "no"
// parameter, which is how the title request is made.
std::string TTextForm::RequestPath(const char* type, int f10Market, int section) const {
    const IDS* ids = GetNameRecord(viewAttr.contract.ToStk());
    const std::string code = ids ? std::string(ids->code, ::strnlen(ids->code, sizeof ids->code)) : std::string();
    std::string path = std::string(kF10RequestPage) + "?user=xxx&license=" + F10QueryValue(TheF10Option().license) +
                       "&type=" + type + "&subtype=0&market=" + std::to_string(f10Market) + "&code=" + F10QueryValue(code);
    if (section >= 0) path += "&no=" + std::to_string(section);
    return path;
}

bool TTextForm::IsFileStale(const std::string& path) {
    // Sharing for writing lets the file open while another handle has it open for writing. A file
    // that cannot be opened counts as stale and is requested again.
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
                                     win::OPEN_EXISTING, 0, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return true;
    win::FILETIME written{}, local{};
    const bool ok = win::GetFileTime(h, nullptr, nullptr, &written) != 0;
    win::CloseHandle(h);
    if (!ok) return true;
    win::SYSTEMTIME when{}, now{};
    // File times are in UTC and have to become local before they are compared with GetLocalTime.
    win::FileTimeToLocalFileTime(&written, &local);
    win::FileTimeToSystemTime(&local, &when);
    win::GetLocalTime(&now);
    // Freshness goes by calendar day, not by age: a file written at 23:59 is stale two minutes
    // later, while one from 00:01 lasts until midnight.
    return when.wYear != now.wYear || when.wMonth != now.wMonth || when.wDay != now.wDay;
}

bool TTextForm::LoadTitles() {
    int f10Market = 0;
    const std::string folder = CacheFolder(f10Market);
    if (folder.empty()) return false;
    const std::string file = folder + "F10_tit.ids";
    // A title file from today is used without asking for a server or the information client, so
    // the titles also open offline.
    if (IsFileStale(file)) {
        const ReportServices& s = BoardServices();
        if (TheF10Option().host.empty() || !s.infoClientExists || !s.infoClientExists()) return false;
        if (!F10Fetch(TheF10Option().host, RequestPath("idx", f10Market, -1), file, 3000)) return false;
    }
    // Reading into a local table keeps the current titles intact if the file turns out to be
    // unreadable. Entries beyond those read are zero and so count as empty.
    TitleEntry loaded[kF10TitleCount] = {};
    if (ReadF10Titles(file, loaded) < 0) return false;
    std::memcpy(titles, loaded, sizeof titles);
    selectedTitle = 0;
    Invalidate();
    return true;
}

bool TTextForm::LoadContent(std::string& text) {
    text.clear();
    int f10Market = 0;
    const std::string folder = CacheFolder(f10Market);
    if (folder.empty()) return false;
    // The title's id, not its place in the bar, names the cache file and the request: id 7 is kept
    // in F10_7.ids. A selection outside the table falls back to section 0.
    const int section = selectedTitle >= 0 && selectedTitle < kF10TitleCount ? titles[selectedTitle].id : 0;
    const std::string file = folder + "F10_" + std::to_string(section) + ".ids";
    if (IsFileStale(file)) {
        if (TheF10Option().host.empty()) return false;
        if (!F10Fetch(TheF10Option().host, RequestPath("txt", f10Market, section), file, 1500)) return false;
    }
    return ReadF10Content(file, text);
}

// The rich edit's default character format follows its font (the text it shows takes it).
void TTextForm::ApplyTextFormat() {
    // Without a window there is nothing to format yet. ShowContent calls this again before each
    // text, so the format is not lost.
    if (!RichEdit1->HandleAllocated()) return;
    vcl::TFont* font = RichEdit1->Font();
    vcl::TTextAttributes* def = RichEdit1->DefAttributes();
    def->SetCharset(font->Charset());
    def->SetName(font->Name());
    // The font height may be negative, while the text attributes are given its absolute value: -14
    // becomes 14.
    def->SetHeight(font->Height() < 0 ? -font->Height() : font->Height());
    def->SetStyle(font->Style());
    def->SetColor(font->Color());
}

void TTextForm::ShowContent() {
    std::string text;
    // When loading fails the text is emptied, so that the previous section does not stand under
    // the new title.
    if (!LoadContent(text)) text.clear();
    // The default format must be in place before SetText, because the new text takes it on.
    ApplyTextFormat();
    RichEdit1->SetText(text);
}

// ---- the bar ------------------------------------------------------------------------------------

int TTextForm::Columns() const { auto* self = const_cast<TTextForm*>(this); return std::clamp((self->ClientWidth() - 210) / 75, 0, 8); }

STKPTR TTextForm::PrevContract() const {
    // A paging list decides the order when there is one. Otherwise the current block does, and if
    // that gives back the same contract, the market's own order is used.
    if (paging && paging->count > 0) return paging->items[PagingPrev(paging, pagingIndex)];
    const STKPTR c = viewAttr.contract.ToStk();
    STKPTR p = PrevContractInBlock(uint16_t(viewAttr.currentBlock), c);
    if (p.marketIndex == c.marketIndex && p.contractIndex == c.contractIndex)
        if (const TMarketData* m = FindMarket(c.marketIndex)) p = m->PrevContract(c);
    return p;
}

STKPTR TTextForm::NextContract() const {
    // The same three sources as in PrevContract, stepped forwards, so both directions walk one
    // order.
    if (paging && paging->count > 0) return paging->items[PagingNext(paging, pagingIndex)];
    const STKPTR c = viewAttr.contract.ToStk();
    STKPTR p = NextContractInBlock(uint16_t(viewAttr.currentBlock), c);
    if (p.marketIndex == c.marketIndex && p.contractIndex == c.contractIndex)
        if (const TMarketData* m = FindMarket(c.marketIndex)) p = m->NextContract(c);
    return p;
}

void TTextForm::StepContract(int direction) {
    if (paging && paging->count > 0) StepPaging(direction);
    else viewAttr.contract = StkRaw::From(direction < 0 ? PrevContract() : NextContract());
    // The titles are cleared before loading, so a contract whose titles cannot be loaded shows an
    // empty bar.
    ResetTitles();
    Invalidate();
    Activate();
}

void TTextForm::FormPaint(vcl::TObject*) {
    using namespace win;
    HDC dc = Canvas()->Handle();
    RECT client{};
    GetClientRect(Handle(), &client);
    HBRUSH back = CreateSolidBrush(UserColor(27) & 0xFFFFFF);
    // A narrow view needs 24 more pixels for the hint line. FillRect leaves out the bottom edge,
    // so the dividing line at y 56 or 80 is the bar's last row.
    RECT bar{0, 0, client.right, std::min<LONG>(client.bottom, ClientWidth() < 810 ? 81 : 57)};
    FillRect(dc, &bar, back);
    DeleteObject(back);
    // Columns leaves 210 pixels for the outer boxes and margins and gives each column 75: a width
    // of 700 has 6 columns, and 810 is the first with all 8.
    const int n = Columns();
    const COLORREF frameColour = UserColor(59) & 0xFFFFFF;
    HBRUSH frame = CreateSolidBrush(frameColour);
    // Neighbouring boxes overlap by one pixel to share a border: the first column ends at 171 and
    // the second begins at 170.
    auto box = [&](int l, int t, int r, int b) {
        RECT rc{l, t, r, b};
        FrameRect(dc, &rc, frame);
    };
    for (int i = 0; i < n; ++i) {
        box(95 + 75 * i, 2, 171 + 75 * i, 26);
        box(95 + 75 * i, 25, 171 + 75 * i, 50);
    }
    box(10, 2, 85, 26);
    box(10, 25, 85, 50);
    box(105 + 75 * n, 2, 190 + 75 * n, 26);
    box(105 + 75 * n, 25, 190 + 75 * n, 50);
    DeleteObject(frame);
    const int lineY = ClientWidth() < 810 ? 80 : 56;
    HPEN pen = CreatePen(PS_SOLID, 1, UserColor(46) & 0xFFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, lineY, nullptr);
    LineTo(dc, client.right, lineY);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    HGDIOBJ oldFont = barFont_ ? SelectObject(dc, barFont_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, frameColour);
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    auto text = [&](const std::string& s, int l, int t, int r, int b, UINT format) {
        RECT rc{l, t, r, b};
        DrawTextA(dc, s.c_str(), int(s.size()), &rc, format);
    };
    const STKPTR c = viewAttr.contract.ToStk();
    if (const IDS* ids = GetNameRecord(c)) {
        text(std::string(ids->name, ::strnlen(ids->name, sizeof ids->name)), 10, 2, 85, 26, centred);
        text(std::string(ids->code, ::strnlen(ids->code, sizeof ids->code)), 10, 26, 85, 50, centred);
    }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < n; ++j) {
            const int k = j + n * i;
            // Titles fill the upper row first. With 8 columns the third cell of the lower row is
            // title 10; with 6 columns just the first 12 titles have a cell.
            if (k >= kF10TitleCount || !titles[k].title[0]) continue;
            const std::string t(titles[k].title);
            SetTextColor(dc, (k == selectedTitle ? UserColor(60) : UserColor(59)) & 0xFFFFFF);
            // Eight bytes are shown, which is four Chinese characters in GBK.
            text(t.substr(0, GbkCutLength(t, 8)), 95 + 75 * j, 2 + 24 * i, 170 + 75 * j, 26 + 24 * i, centred);
        }
    SetTextColor(dc, frameColour);
    auto nameOf = [](const STKPTR& s) {
        const IDS* ids = GetNameRecord(s);
        return ids ? std::string(ids->name, ::strnlen(ids->name, sizeof ids->name)) : std::string();
    };
    text(nameOf(PrevContract()) + "▲", 105 + 75 * n, 2, 190 + 75 * n, 26, centred);
    text(nameOf(NextContract()) + "▼", 105 + 75 * n, 26, 190 + 75 * n, 50, centred);
    if (ClientWidth() < 810) text(kF10WidenHint, 10, 50, client.right - 10, 74, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // barFont_ belongs to the view and is used for every paint, so it is taken out of the DC and
    // not deleted.
    if (oldFont) SelectObject(dc, oldFont);
}

void TTextForm::FormResize(vcl::TObject*) {
    const int cw = ClientWidth(), ch = ClientHeight();
    // The 64 pixels are the 57-pixel bar and a gap of 7. With the hint line it is 88, so a narrow
    // view 600 high leaves 512 for the text.
    int h = ch - 64;
    if (cw < 810) h -= 24;
    h = std::max(h, 0);
    RichEdit1->SetBounds(12, ch - h, std::max(cw - 12, 0), h);
    const int w = RichEdit1->Width();
    // Above 782 pixels about 74 percent of the extra width goes to the right indent, which keeps
    // lines from growing too long: a width of 982 gives 147.
    const int wanted = w >= 782 ? int((w - 782) * 0.7352941176470588) : 0;
    // Changes of less than 5 are ignored, so that dragging the window edge does not reload the
    // text at every step.
    if ((w >= 782 && std::abs(wanted - rightIndent_) >= 5) || (w < 782 && rightIndent_ != 0)) {
        const std::string text = RichEdit1->Text();
        // Paragraph settings apply to the selected paragraphs. Setting the indent on an empty text
        // and then putting the text back lets all of it take the new indent.
        RichEdit1->SetText("");
        RichEdit1->Paragraph()->SetRightIndent(wanted);
        rightIndent_ = wanted;
        RichEdit1->SetText(text);
    }
    Invalidate();
}

void TTextForm::FormMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
    if (button != vcl::mbLeft) return;
    const int n = Columns();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < n; ++j) {
            // The right and bottom edges are excluded, so a point on a shared border belongs to
            // one cell.
            if (x < 95 + 75 * j || x >= 170 + 75 * j || y < 2 + 24 * i || y >= 26 + 24 * i) continue;
            const int k = j + n * i;
            // A click on an empty cell or on the selected title changes nothing.
            if (k < kF10TitleCount && k != selectedTitle && titles[k].title[0]) {
                selectedTitle = k;
                ShowContent();
                Invalidate();
            }
            return;
        }
    // The box with the two neighbours: above y 26 is the previous contract, from 26 on the next.
    // With 8 columns it runs from x 705 to 789.
    if (x >= 105 + 75 * n && x < 190 + 75 * n && y >= 2 && y < 50) {
        const win::WPARAM key = y < 26 ? win::VK_PRIOR : win::VK_NEXT;
        // Posting the keys sends a click along the same path as the keyboard, through FormKeyDown.
        // The key-up value has a repeat count of 1 and the two top bits that mark a release.
        win::PostMessageA(Handle(), win::WM_KEYDOWN, key, 0);
        win::PostMessageA(Handle(), win::WM_KEYUP, key, win::LPARAM(0xC0000001u));
        RichEdit1->SetText("");
    }
}

void TTextForm::FormKeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_PRIOR) StepContract(-1);
    else if (key == win::VK_NEXT) StepContract(+1);
    // The view holds the focus once its pane is made active: Esc steps back from here too.
    else if (key == win::VK_ESCAPE) B1Click(nullptr);
    // Clearing the key marks it as handled, including keys that did nothing here.
    key = 0;
}

void TTextForm::RichEdit1KeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    // Other keys keep their usual effect, so Page Up and Page Down scroll the text while the rich
    // edit has the focus and change the contract when the form has it.
    if (key == win::VK_ESCAPE) B1Click(nullptr);
}

void TTextForm::B1Click(vcl::TObject*) {
    // Posted instead of sent, so this handler has returned before the page acts on the view.
    if (page && page->HandleAllocated())
        win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0, reinterpret_cast<win::LPARAM>(this));
}

// The check mark is set from linked each time the menu opens, so it is right even after linked was
// changed elsewhere.
void TTextForm::PopupMenu1Popup(vcl::TObject*) { NTXTS1->SetChecked(linked != 0); }

void TTextForm::NTXTS1Click(vcl::TObject*) {
    const bool was = linked != 0;
    linked = was ? 0 : 1;
    // The flag is copied to the pane's data to keep the two equal. The main window's link item is
    // unchecked just when linking is switched off.
    if (paneData) paneData->linkFlag = linked;
    if (was && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
}

void TTextForm::N1Click(vcl::TObject*) {
    // With a selection just that part is copied. Without one the whole text is selected for the
    // copy, and the selection is then removed.
    if (!RichEdit1->SelText().empty()) {
        RichEdit1->CopyToClipboard();
        return;
    }
    RichEdit1->SelectAll();
    RichEdit1->CopyToClipboard();
    RichEdit1->SetSelLength(0);
}

bool SaveInfoTextLines(std::string name, vcl::TStrings* lines, size_t limit) {
    // limit caps the name and each line in bytes. An empty name returns false and nothing is
    // written.
    name.resize(GbkCutLength(name, limit));
    if (name.empty()) return false;
    const size_t slash = name.find_last_of("\\/");
    // The extension is looked for after the last slash, so a dot in a folder name does not count:
    // "C:\a.b\note" becomes "C:\a.b\note.txt".
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.find('.') == std::string::npos) name += ".txt";
    std::string bytes;
    for (int i = 0; i < lines->Count(); ++i) {
        const std::string line = lines->Strings(i);
        bytes += line.substr(0, GbkCutLength(line, limit));
        bytes += "\r\n";
    }
    // The whole text is gathered first and written in one call.
    return plat::AtomicWriteFile(name.c_str(), bytes);
}

bool TTextForm::SaveTextAs(std::string name) { return SaveInfoTextLines(std::move(name), RichEdit1->Lines(), 1023); }

void TTextForm::N2Click(vcl::TObject*) {
    bool ok;
    {
        ModalDialogScope flags;
        ok = SaveDialog1->Execute();
    }
    if (ok) SaveTextAs(SaveDialog1->FileName);
}

void TTextForm::Print() {
    // Leaving the dialog without printing ends here, with no message.
    if (!RunInfoPrintDialog(PrintDialog1)) return;
    std::vector<std::string> lines;
    vcl::TStrings* text = RichEdit1->Lines();
    lines.reserve(size_t(text->Count()));
    for (int i = 0; i < text->Count(); ++i) lines.push_back(text->Strings(i));
    if (!PrintInfoLines("F10", lines, false))
        win::MessageBoxA(Handle(), kPrintFailedText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
}

void TTextForm::OpenLink(const std::string& link) {
    const std::string lower = [&] {
        std::string l = link.substr(0, 8);
        for (char& ch : l) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return l;
    }();
    // Only web addresses open; any other scheme does nothing.
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return;
    OpenURL(Handle(), link.c_str());
}

void TTextForm::WndProc(vcl::TMessage& m) {
    // The rich edit reports links to its parent window, so they arrive here. Messages can also
    // come while the constructor is running, before RichEdit1 is set.
    if (m.Msg == win::WM_NOTIFY && m.LParam && RichEdit1 && RichEdit1->HandleAllocated()) {
        const auto* header = reinterpret_cast<const win::NMHDR*>(m.LParam);
        if (header->code == win::EN_LINK && header->hwndFrom == RichEdit1->Handle()) {
            const auto* link = reinterpret_cast<const win::ENLINK*>(m.LParam);
            m.Result = 0;
            // The link opens on the press of the left button. For other mouse messages the zero
            // result lets the rich edit do its normal handling.
            if (link->msg != win::WM_LBUTTONDOWN) return;
            const long length = link->chrg.cpMax - link->chrg.cpMin;
            if (length < 0) return;
            // At two bytes a character 511 characters take 1022 bytes, which fits the buffer with
            // its ending zero.
            if (length > 511) {
                win::MessageBoxA(Handle(), kF10LinkTooLong, "错误", win::MB_TOPMOST | win::MB_ICONWARNING);
                return;
            }
            char text[1026] = {};
            win::TEXTRANGEA range{link->chrg, text};
            win::SendMessageA(RichEdit1->Handle(), win::EM_GETTEXTRANGE, 0, reinterpret_cast<win::LPARAM>(&range));
            // Ends the text within the buffer whatever the control has written.
            text[sizeof text - 1] = 0;
            OpenLink(text);
            return;
        }
    }
    TChildView::WndProc(m);
}
