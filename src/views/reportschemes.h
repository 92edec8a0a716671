// Column schemes of the quote boards: the sixteen layouts (field ids, widths in digits, fixed
// columns) shared by every board, their Setting.ini sections [TableDef1] .. [TableDef16], the
// choice of a block's scheme, the column move of a board's grid, and the column editor's
// working copy ("编辑栏目") without its window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BLOCK;
struct MVCDATA_17;

constexpr int kSchemeCount = 16;
constexpr int kSchemeColumns = 128;
// A column width (digits) beyond this is no width a board can show (some 2,000 pixels).
constexpr int kSchemeMaxColumnWidth = 250;
// int32 values of the table: counts, field ids, widths, sort fields, fixed counts.
constexpr int kSchemeTableValues = 4144;
constexpr int kSchemeIdBase = 16;
constexpr int kSchemeWidthBase = 2064;
constexpr int kSchemeSortBase = 4112;
constexpr int kSchemeFixedBase = 4128;
constexpr const char kDefaultSchemeIds[] = "0,9,1,3,6,10,11,7,24,8,4,5,12,13,21,2";
constexpr const char kDefaultSchemeWidths[] = "8,8,8,8,8,8,8,8,8,8,8,8,8,8,8,8";

// The process-wide table (16576 bytes, every value -1 when created); null before the first
// board loads it.
extern int32_t* ColumnSchemeTable;

// Creates and loads the table when it does not exist yet. A scheme whose Count is below 1
// takes the columns of `paneData` (widths 8); without pane data it has no columns.
void LoadTableDefs(const MVCDATA_17* paneData);
// Writes all sixteen schemes (nothing without a table).
void SaveTableDefs();
// Writes scheme s at once (a column move, the editor's OK): the bytes SaveTableDefs writes.
void SaveTableDef(int s);
// Frees the table (tests and the end of the program).
void FreeTableDefs();

// Accessors over the table with the bounds the readers need: a count clamped to 0-128, a
// fixed count to 0-count.
int SchemeColumnCount(int s);
int SchemeFixedColumns(int s);
int32_t SchemeField(int s, int column);
int32_t SchemeWidth(int s, int column);

// Splits a copy of the text at "," (empty items skipped), converts each item with atol and
// stores at most n values from the start of the array; the rest stay untouched. The number
// of values stored.
int ParseIntList(const char* text, int32_t* values, int n);
// The n values in decimal joined by ",".
std::string JoinIntList(const int32_t* values, int n);
// The list text as the section stores it: the whole join, cut in its first 256 characters
// at the comma that ends the count-th value (count 0: empty).
std::string StoredIntList(const int32_t* values, int count);

// The rule of the scheme choice that held (1 to 15) with the scheme.
struct SchemeChoice {
    int scheme;
    int rule;
};
// The scheme of a board's current block (rule 15, scheme 6, without a block).
SchemeChoice ChooseScheme(const BLOCK* block);
inline int SchemeIndexOfBlock(const BLOCK* block) { return ChooseScheme(block).scheme; }

// The market and category a block's columns follow: its first member's, else the ones it was
// made with. False without a block.
bool BlockMarketAndCategory(const BLOCK* block, unsigned& market, unsigned& category);

// Moves scheme s's column from -> to (field ids and widths), as the grid moved it. False (the
// table unchanged) when a position is outside the scheme's columns.
bool MoveSchemeColumn(int s, int from, int to);

// ---- the column editor's working copy ----------------------------------------------------

struct ColumnScheme {
    char name[16];
    int32_t fields[kSchemeColumns];
    int32_t widths[kSchemeColumns];
    int32_t columnCount;
    int32_t fixedColumns;
};

// What TAdjTitle edits: copies of the schemes of a table (mode 0: the sixteen board schemes
// of ColumnSchemeTable; mode 1: the option T-board's single scheme in its own table of the
// same layout). Nothing reaches the table or Setting.ini before Store.
class ColumnEditorModel {
public:
    // mode 1 needs the T-board's table (kSchemeTableValues values).
    ColumnEditorModel(int mode, int32_t* table);

    int Mode() const { return mode_; }
    int SchemeCount() const { return mode_ == 1 ? 1 : kSchemeCount; }
    std::string SectionName(int i) const;

    void Load();
    // Shows record i (the tab change): the chosen list, the offered list, the first width.
    void Show(int i);
    int Shown() const { return shown_; }
    ColumnScheme& Record(int i) { return records_[i]; }
    const ColumnScheme& Record(int i) const { return records_[i]; }

    // The caption of a field in this editor (tab 7 names some fields otherwise).
    std::string FieldName(int field) const;
    // The ids offered for adding, in id order (the shown record's columns excluded).
    const std::vector<int>& Offered() const { return offered_; }

    // Appends the selected offered ids (width 8); false when the 128th column refused one
    // (a beep; the rest stay offered).
    bool Add(const std::vector<int>& offeredIndexes);
    // Removes the selected columns (indexes into the record's columns).
    void Remove(const std::vector<int>& columnIndexes);
    // Up / Down over a multi-selection; the selection moves with the items.
    void MoveUp(std::vector<bool>& selected);
    void MoveDown(std::vector<bool>& selected);
    // The width edit of column c: the forced value (1-20; a text that is no number gives 9).
    int SetWidthText(int column, const char* text);
    // The fixed-count edit: the forced value (0-5; no number gives 0).
    int SetFixedText(const char* text);
    // The name edit: kept (first 15 bytes) when not empty.
    void SetName(const char* text);
    // "恢复为初始值": the system copy's values into the records (nothing written).
    void RestoreDefaults();
    // OK: names to Setting.ini, the records into the table, the table's sections written.
    void Store();

private:
    int32_t* Table() const;
    void BuildOffered();

    int mode_;
    int32_t* table_;
    int shown_ = 0;
    std::vector<ColumnScheme> records_;
    std::vector<int> offered_;
};
