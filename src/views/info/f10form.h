// The F10 view TTextForm (view kind 0x2004): a contract's fundamentals. The top bar shows the
// contract, up to sixteen section titles and the previous and next contract; below it a
// read-only rich edit shows the selected section. Titles and sections come from the F10
// service over HTTP as small XML documents, cached per contract under the market's base
// folder and fetched again when their cache file was not written today. Which markets have F10
// data and which host serves them is read from ..\cfg\F10Info.ini by ReloadF10Option.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vcl/dialogs.h"
#include "vcl/menus.h"
#include "vcl/richedit.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

constexpr const char kF10InfoIni[] = "..\\cfg\\F10Info.ini";
constexpr int kF10TitleCount = 16;
constexpr int kF10TitleBytes = 144;
// A cache file is read only up to the size a download may reach.
constexpr uint32_t kF10CacheCap = 32u << 20;

// UTF-8 to GBK with strict checking of the UTF-8; the result stays until the next call.
class ConVertUtf8ToChar {
public:
    bool Convert(const char* text);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The market map and the host of the F10 service.
class F10Option {
public:
    // [MktMap] entries added (never emptied); the host one of the [Server] addresses whose
    // network type matches (kept when none does).
    void Reload(int networkType);
    std::map<uint16_t, uint16_t> marketMap;
    std::string host;
    // [F10] License: the service's access code (never logged).
    std::string license = "12345";
};
F10Option& TheF10Option();

// What the view fetches with (HttpGetFile by default; the tests record instead).
using F10Fetcher = std::function<int(const char* host, const char* path, const char* target, int timeoutMs)>;
void SetF10Fetcher(F10Fetcher fetcher);

// Percent-encodes a query value: letters, digits and "-_.~" stay, every other byte is %XX.
std::string F10QueryValue(const std::string& value);
// The F10 hosts of F10Info.ini [Server] (for the allow-list of configured servers).
std::vector<std::string> F10ServerHosts();

class TTextForm : public TChildView {
public:
    struct TitleEntry {
        char title[kF10TitleBytes];
        int32_t id;
    };

    TTextForm(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
              PaneNode* node);
    ~TTextForm() override;
    const char* ClassName() const override { return "TTextForm"; }

    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Print() override;
    void Activate() override;
    void ApplyColors() override;

    bool LoadTitles();
    bool LoadContent(std::string& text);
    void ShowContent();
    static bool IsFileStale(const std::string& path);
    // The cache folder of the view's contract ("" when the market or the code is unfit for a
    // path) and the contract's F10 market number (0 when none).
    std::string CacheFolder(int& f10Market) const;

    void FormPaint(vcl::TObject* Sender);
    void FormResize(vcl::TObject* Sender);
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void RichEdit1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void NTXTS1Click(vcl::TObject* Sender);
    void B1Click(vcl::TObject* Sender);
    void N1Click(vcl::TObject* Sender);
    void N2Click(vcl::TObject* Sender);
    // The save-as write (a name without extension gets ".txt"); false when it fails.
    bool SaveTextAs(std::string fileName);
    void OpenLink(const std::string& link);

    int Columns() const;
    STKPTR PrevContract() const;
    STKPTR NextContract() const;
    void StepContract(int direction);

    TitleEntry titles[kF10TitleCount] = {};
    int32_t selectedTitle = 0;

    vcl::TRichEdit* RichEdit1 = nullptr;
    vcl::TPopupMenu* PopupMenu1 = nullptr;
    vcl::TMenuItem *NTXTS1 = nullptr, *B1 = nullptr, *N1 = nullptr, *N2 = nullptr, *N5 = nullptr;
    vcl::TSaveDialog* SaveDialog1 = nullptr;
    vcl::TPrintDialog* PrintDialog1 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void ResetTitles();
    void ApplyTextFormat();
    std::string RequestPath(const char* type, int f10Market, int section) const;
    win::HFONT barFont_ = nullptr;
    int rightIndent_ = 0;
};

// A cached title reply into the sixteen title entries: the number read, -1 when the file is
// missing, too large, not XML or a title not UTF-8. A cached section reply's text (GBK); false
// likewise ("" without a content element).
// The save-as write of the text views: the name and each line cut to limit bytes on character
// boundaries, ".txt" added to a last path component without ".", lines ended by CR LF, the
// file replaced whole. False when it cannot be written.
bool SaveInfoTextLines(std::string name, vcl::TStrings* lines, size_t limit);

int ReadF10Titles(const std::string& file, TTextForm::TitleEntry out[kF10TitleCount]);
bool ReadF10Content(const std::string& file, std::string& text);

constexpr const char kF10WidenHint[] = "请放大窗口查看完整内容。";
constexpr const char kF10LinkTooLong[] = "链接地址太长。  ";
