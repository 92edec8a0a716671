// The modal dialog "当日可执行期权列表" (TExecPosListDlg): the long option positions that may be
// exercised on the current trading day, with their prices, profit and loss, exercise style,
// expiry and value, refreshed by pushed quotes of the options and of their underlyings while
// it shows. The rows are computed apart from the window (ExecPosRows) over the trade session's
// position store and contract table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "marketdata/market.h"
#include "trade/traderrecords.h"
#include "vcl/forms.h"

class TradeSession;

constexpr int kExecPosColumns = 14;
constexpr const char kExecPosCaption[] = "当日可执行期权列表";

// One row: the index of its position in the store and the texts of the fourteen columns
// (column 0 the contract code).
struct ExecPosRow {
    int position = -1;
    std::array<std::string, kExecPosColumns> cells;
};

class ExecPosRows {
public:
    explicit ExecPosRows(const TradeSession& session) : session_(session) {}
    // Every exercisable position of the store, in store order (FormShow).
    void Build();
    // A pushed quote of contract K: rewrites the money columns of the rows concerned; false when
    // nothing changed.
    bool Update(const STKPTR& k, const REALDATA& q);
    const std::vector<ExecPosRow>& Rows() const { return rows_; }
    static const char* HedgeText(char hedge);
    static const char* ExerciseStyleText(int style);

private:
    void FillPrices(ExecPosRow& row, const InvestorPosition_Lite& p, const CContractInfo* c, int32_t last,
                    int32_t reference, bool sign);
    void FillValue(ExecPosRow& row, const InvestorPosition_Lite& p);
    ExecPosRow* RowOf(int position);
    const TradeSession& session_;
    std::vector<ExecPosRow> rows_;
};

class TExecPosListDlg : public vcl::TForm {
public:
    TExecPosListDlg(vcl::TComponent* owner, const TradeSession& session);
    ~TExecPosListDlg() override;
    const char* ClassName() const override { return "TExecPosListDlg"; }

    void FormShow(vcl::TObject* Sender);
    void UpdateRows(const STKPTR& contract, const REALDATA* real);
    void XPButton1Click(vcl::TObject* Sender);
    void XPListView6CustomDrawItem(vcl::TCustomListView* Sender, vcl::TListItem* Item, vcl::TCustomDrawState State,
                                   bool& DefaultDraw);
    void XPListView6CustomDrawSubItem(vcl::TCustomListView* Sender, vcl::TListItem* Item, int SubItem,
                                      vcl::TCustomDrawState State, bool& DefaultDraw);
    static const char* HedgeText(char hedge) { return ExecPosRows::HedgeText(hedge); }
    static const char* ExerciseStyleText(int style) { return ExecPosRows::ExerciseStyleText(style); }
    const ExecPosRows& Model() const { return rows_; }

    zqctl::TXPListView* XPListView6 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;

private:
    void Fill();
    ExecPosRows rows_;
};
