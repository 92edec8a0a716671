// The keyboard wizard ("智能键盘"): the small type-ahead window that opens when the user types
// over the main window. As the input changes it lists, in one grid, the keyboard commands by
// their typed code, the formula indicators by name, the saved pages by number and the
// contracts by code, name, extended name or the pinyin initials of the name. Enter on a row
// closes the window and leaves the choice in the pick fields; the main window acts on it.
#pragma once

#include <cstdint>

#include "marketdata/market.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "views/viewattr.h"

namespace zqctl {
class TXPEdit;
}

#pragma pack(push, 1)
struct SMARTKB_ROW {
    uint16_t kind;   // 0 command, 1 contract, 2 indicator, 3 page
    uint16_t index;  // HotKeyTable entry, Contracts index, indicator number, page-list index
};
#pragma pack(pop)
static_assert(sizeof(SMARTKB_ROW) == 4);

class TSmartKB : public vcl::TForm {
public:
    static constexpr int kMaxRows = 1024;
    static constexpr int kMaxContracts = 512;
    static constexpr int kPyCharsPerLetter = 16;

    explicit TSmartKB(vcl::TComponent* owner);
    ~TSmartKB() override;
    const char* ClassName() const override { return "TSmartKB"; }

    zqctl::TXPEdit* Edit1 = nullptr;
    vcl::TDrawGrid* DrawGrid1 = nullptr;

    int RowTotal = 0;
    int ContractTotal = 0;
    SMARTKB_ROW Rows[kMaxRows] = {};
    IDS Contracts[kMaxContracts] = {};
    // Setting.ini [PYLEVEL2]: per letter A to Z up to 16 two-byte characters (zero when free).
    uint8_t PyLevel2[26][kPyCharsPerLetter * 2] = {};
    bool HasPyLevel2 = false;

    // The pick, valid after the window closed.
    bool Picked = false;
    int16_t PickKind = 0;     // 1 contract or indicator (in PickAttr), 2 page, 3 command
    int16_t PickRowKind = 0;  // the chosen row's kind
    int32_t PickIndex = 0;    // HotKeyTable entry of a command, page-list index of a page
    VIEW_ATTR_15 PickAttr;

    // The year the converted month code uses; 0 takes the local clock's.
    int yearOverride = 0;

    void LoadPyLevel2();
    bool Search(const char* input);
    void SearchCommands(const char* input);
    void SearchIndicators(const char* input);
    void SearchPages(const char* input);
    bool SearchContracts(const char* input);
    bool MatchPinyinInitials(const char* name, const char* input, int inputLength) const;
    void FitColumns();
    // The texts of a row's two cells and the colour of the second.
    void RowTexts(int row, char* col0, size_t size0, char* col1, size_t size1, win::COLORREF* colour1) const;

    // Places the wizard at the bottom right of the main window, empties the input and hands it
    // the typed character (posted to the input box).
    void PrepareOpen(win::HWND mainWindow, win::WPARAM charCode, win::LPARAM charData);

    void Edit1Change(vcl::TObject* Sender);
    void Edit1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawGrid1KeyPress(vcl::TObject* Sender, char& Key);
    void DrawGrid1DblClick(vcl::TObject* Sender);
    void DrawGrid1TopLeftChanged(vcl::TObject* Sender);

private:
    void AddRow(uint16_t kind, uint16_t index);
    void AddContract(const IDS& ids, int at);
    int exactCount_ = 0;
    bool blankRow_ = true;
};

extern TSmartKB* SmartKB;
