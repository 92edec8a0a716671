// The option screener "期权筛选" (TOptionFilterForm) and its progress window "当前进度"
// (TZQProgressForm): options of the options data centre picked by kind, month, call or put,
// activity against the underlying, distance from the money and premium rate, stored as a user
// block. The screening itself (criteria, the step machine over sorted-data replies, the
// candidates, the result block) is OptionScreener, apart from the window, so that it runs in
// tests without a modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpchecklistbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpedit.h"
#include "controls/xpradiobutton.h"
#include "controls/xpupdown.h"
#include "marketdata/market.h"
#include "public/packedtime.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// WM_USER+1505, the sorted-data reply (wParam the temp file number, lParam the request number).
constexpr win::UINT kScreenerReplyMessage = win::WM_USER + 1505;
constexpr int kScreenerBatch = 500;
constexpr int kScreenerTimeoutTicks = 1000;
constexpr const char kScreenerNoClientText[] = "行情未连接，不可按此条件筛选";
constexpr const char kScreenerTimeoutText[] = "行情数据请求失败，筛选失败";
constexpr const char kScreenerNoneText[] = "筛选到的期权个数为0！";
constexpr const char kScreenerNameText[] = "板块名称过长或为空！";

// What the screener needs of the shell (the main window installs it; tests fill it).
struct OptionScreenerServices {
    std::function<bool()> quoteClientExists;
    // Sends a sorted-data request of a field over the items (market index, contract index),
    // its reply posted to the window (mode 2) with the request number.
    std::function<void(uint32_t requestId, int kind, const std::vector<STKPTR>& items, win::HWND window)> requestSortData;
    // The main window's user-block menu made again, and notify code 10 of a block to the views.
    std::function<void()> rebuildUserBlockMenu;
    std::function<void(int blockId)> broadcastBlockChanged;
};
OptionScreenerServices& ScreenerServices();

struct ScreenerCriteria {
    int32_t monthMode = 0;  // 0 all, 1 one month, 2 three months
    PACKED_DATETIME expiryLimit{};
    int32_t callPutMode = 0;  // 0 both, 1 calls, 2 puts, 3 neither
    float volumeRatio = -2, oiRatio = -2;  // active when >= -1
    int32_t atmLevels = -2;
    int32_t valueMode = 0;  // 0 all, 1 in the money, 2 premium below the limit
    float premiumLimit = 0;
};

struct StkKeyLess {
    bool operator()(const STKPTR& a, const STKPTR& b) const { return a.GetKey() < b.GetKey(); }
};

class OptionScreener {
public:
    // The screening's view of its window: progress, the end of the modal wait.
    std::function<void(int)> setProgress;
    std::function<void()> closeProgress;
    std::function<void(const char* text, const char* title)> message;
    win::HWND window = nullptr;

    ScreenerCriteria criteria;
    std::vector<std::string> products;  // the ticked products, in list order
    std::vector<STKPTR> underlyingList;
    std::map<STKPTR, std::vector<STKPTR>, StkKeyLess> candidateMap;
    int32_t candidateCount = 0;
    std::vector<STKPTR> resultList;
    int32_t step = 0, batchIndex = 0, requestId = 0, timeoutTicks = 0;
    int timerTag = 0;  // 0 idle, 1 waiting, 2 timed out, 3 storing failed
    bool timerOn = false;
    bool completed = false;  // the progress reached its end
    // The block name and the combo's items (title, block id) for SaveResultBlock.
    std::string blockName;
    std::vector<std::pair<std::string, int>> blockItems;
    std::vector<std::string> sentLog;  // "kind:count" of every request, for tests

    // The run's start (steps 2 and 4 of the run without the modal window): clears the lists,
    // returns the kick-off request number (the message posted to itself).
    int Begin();
    // WM_USER+1505: the reply's file number and request number.
    void OnReply(win::WPARAM file, win::LPARAM request);
    void Tick();
    void BuildCandidates();
    void SelectCandidates(const STKPTR& underlying, std::vector<STKPTR> options);
    void EvaluateCandidates();
    void FilterByActivity(const STKPTR& underlying, const std::vector<STKPTR>& options);
    bool SaveResultBlock();
    // Applies one reply file; true when its records were read.
    bool ReadSortDataFile(int kind, unsigned n);
    static bool ApplySortRecords(int kind, const uint8_t* data, size_t length);
    // The outcome message after the modal wait (empty: none); sets the timer tag to 0.
    std::string Outcome(bool& closeScreener);

private:
    bool RequestUnderlyingData(int kind);
    bool RequestCandidateData(int kind);
    bool Send(int kind, std::vector<STKPTR> items);
    void Progress(int p);
    void Enter(int next);
    void Finish();
    bool fetchedUnderlyings_ = false;
};

int CompareOptionStrike(const STKPTR& a, const STKPTR& b);

class TZQProgressForm : public vcl::TForm {
public:
    explicit TZQProgressForm(vcl::TComponent* owner);
    const char* ClassName() const override { return "TZQProgressForm"; }
    void SetProgress(int position);
    void Reset();
    vcl::TProgressBar* ProgressBar1 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;
    int32_t completed = 0;
};

class TOptionFilterForm : public vcl::TForm {
public:
    explicit TOptionFilterForm(vcl::TComponent* owner);
    ~TOptionFilterForm() override;
    const char* ClassName() const override { return "TOptionFilterForm"; }

    void FormShow(vcl::TObject* Sender);
    void LoadProducts();
    void FillProductList();
    // The product list's height for its four columns: as many rows as the products need across
    // the columns (at most five; more products scroll sideways), the columns filled from the left.
    void FitProductRows();
    void XPCheckBox1Click(vcl::TObject* Sender);
    void XPCheckBox5Click(vcl::TObject* Sender);
    void XPCheckBox6Click(vcl::TObject* Sender);
    void XPCheckBox7Click(vcl::TObject* Sender);
    void XPRadioButton6Click(vcl::TObject* Sender);
    void XPButton1Click(vcl::TObject* Sender);
    void XPButton2Click(vcl::TObject* Sender);
    void Timer1Timer(vcl::TObject* Sender);
    void ReadCriteria();
    void WndProc(vcl::TMessage& Message) override;
    OptionScreener& Screener() { return screener_; }

    std::vector<std::string> productList;
    uint8_t created = 0;
    vcl::TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    zqctl::TXPCheckBox *XPCheckBox1 = nullptr, *XPCheckBox2 = nullptr, *XPCheckBox8 = nullptr, *XPCheckBox3 = nullptr,
                       *XPCheckBox4 = nullptr, *XPCheckBox5 = nullptr, *XPCheckBox6 = nullptr, *XPCheckBox7 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton1 = nullptr, *XPRadioButton2 = nullptr, *XPRadioButton3 = nullptr,
                          *XPRadioButton4 = nullptr, *XPRadioButton5 = nullptr, *XPRadioButton6 = nullptr;
    zqctl::TXPCheckListBox* XPCheckListBox1 = nullptr;
    zqctl::TXPEdit *XPEdit1 = nullptr, *XPEdit2 = nullptr, *XPEdit3 = nullptr, *XPEdit4 = nullptr;
    zqctl::TXPUpDown *XPUpDown1 = nullptr, *XPUpDown2 = nullptr, *XPUpDown3 = nullptr, *XPUpDown4 = nullptr;
    zqctl::TXPComboBox* XPComboBox1 = nullptr;
    zqctl::TXPButton *XPButton1 = nullptr, *XPButton2 = nullptr;
    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    vcl::TTimer* Timer1 = nullptr;
    TZQProgressForm* Progress = nullptr;

private:
    OptionScreener screener_;
};

// Registers the screener's opener in ShellDialogs() (one screener, made on first use, shown
// modeless and stay-on-top, brought to the front).
void RegisterOptionScreener();
