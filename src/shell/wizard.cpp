/*
 * Looks up typed text among hot-key commands, indicators, pages and contracts, and leaves the
 * chosen entry in the Pick fields. Each change of the input box runs Search, which rebuilds Rows;
 * a row is just a kind and an index into the hot-key table, the indicator catalogue, PageList or
 * the form's own Contracts array. RowTexts turns a row into text both for measuring the columns
 * and for painting them, so the two agree. Enter or a double click copies the selected row into
 * the Pick fields before the input is cleared, since clearing it starts a new search that empties
 * Rows. Indexes from one search must therefore not be kept across the next.
 */
#include "shell/wizard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/xpedit.h"
#include "formula/formula.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "views/pagelist.h"
#include "win/kernel.h"
#include "win/user.h"

// The destructor sets this back to null when it still points at the form being destroyed, so it
// has to be tested before use.
TSmartKB* SmartKB = nullptr;

namespace {

constexpr uint8_t kSkbSettingIni = 4;
// Serves as the grid's row height and as the divisor in FitColumns, which would count the visible
// rows wrongly if the two differed.
constexpr int kSkbRowHeight = 18;

// The hot-key table's scan order: the entry indexes as the wizard lists them.
constexpr uint8_t kSkbScanOrder[] = {
    0,  81, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 73, 43, 44, 45, 46, 82, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 83, 57, 58,
    59, 60, 74, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 76, 77, 78, 79, 80, 75};
// The list holds each index from 0 to 83 once, with 81, 73, 82, 83 and 74 moved forward and 75 at
// the end. An entry missing from it could not be found by typing, so a longer table needs a longer
// list and a new count here.
static_assert(sizeof(kSkbScanOrder) == 84);

// The first code of each letter's GB2312 level-1 characters (0 for I, U and V, which have none);
// a range ends just before the next letter's first code, Z with D7F9.
constexpr uint16_t kSkbLevel1First[26] = {
    0xB0A1, 0xB0C5, 0xB2C1, 0xB4EE, 0xB6EA, 0xB7A2, 0xB8C1, 0xB9FE, 0,      0xBBF7, 0xBFA6, 0xC0AC, 0xC2E8,
    0xC4C3, 0xC5B6, 0xC5BE, 0xC6DA, 0xC8BB, 0xC8F6, 0xCBFA, 0,      0,      0xCDDA, 0xCEF4, 0xD1B9, 0xD4D1};

bool SkbLevel1Letter(int letter, uint16_t code) {
    const uint16_t first = kSkbLevel1First[letter];
    if (first == 0) return false;
    uint16_t end = 0xD7FA;  // one past Z's last character
    for (int l = letter + 1; l < 26; ++l)
        if (kSkbLevel1First[l] != 0) {
            end = kSkbLevel1First[l];
            break;
        }
    return code >= first && code < end;
}

// True for n = 0 as well; the callers pass at least one character. Bytes of Chinese characters
// fall outside '0' to '9' whether char is signed or not.
bool SkbIsDigits(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int SkbLocalYear() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    return st.wYear;
}

}  // namespace

TSmartKB::TSmartKB(TComponent* owner) : TForm(owner) {
    SetCaption("智能键盘");
    SetBorderStyle(vcl::bsToolWindow);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Font()->SetName("Tahoma");
    Font()->SetSize(9);
    SetClientWidth(151);
    SetClientHeight(167);
    Edit1 = new zqctl::TXPEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(0, 0, 151, 22);
    Edit1->SetColor(vcl::clWhite);
    Edit1->SetMaxLength(8);
    // Runs on changes made by SetText too, not only on typing, so code that clears the box also
    // starts a search.
    Edit1->OnChange = [this](TObject* s) { Edit1Change(s); };
    Edit1->OnKeyDown = [this](TObject* s, win::WORD& k, vcl::TShiftState sh) { Edit1KeyDown(s, k, sh); };
    DrawGrid1 = new vcl::TDrawGrid(this);
    DrawGrid1->SetParent(this);
    // Eight rows of 18 pixels make the height of 144, and 23 + 144 gives the client height of 167
    // set above.
    DrawGrid1->SetBounds(0, 23, 151, 144);
    DrawGrid1->SetBorderStyle(vcl::bsNone);
    DrawGrid1->SetColor(vcl::clWhite);
    DrawGrid1->SetColCount(2);
    DrawGrid1->SetFixedCols(0);
    DrawGrid1->SetFixedRows(0);
    DrawGrid1->SetRowCount(1);
    DrawGrid1->SetDefaultColWidth(70);
    DrawGrid1->SetDefaultRowHeight(kSkbRowHeight);
    DrawGrid1->SetGridLineWidth(0);
    DrawGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect});
    DrawGrid1->SetScrollBars(vcl::ssNone);
    // The grid stays disabled while there is nothing to choose; the double click and the arrow
    // keys test this state.
    DrawGrid1->SetEnabled(false);
    DrawGrid1->OnDrawCell = [this](TObject* s, int c, int r, vcl::TRect rc, vcl::TGridDrawState st) {
        DrawGrid1DrawCell(s, c, r, rc, st);
    };
    DrawGrid1->OnKeyPress = [this](TObject* s, char& k) { DrawGrid1KeyPress(s, k); };
    DrawGrid1->OnDblClick = [this](TObject* s) { DrawGrid1DblClick(s); };
    DrawGrid1->OnTopLeftChanged = [this](TObject* s) { DrawGrid1TopLeftChanged(s); };
    SetActiveControl(Edit1);
    // LoadPyLevel2 can only raise this flag, so it has to be cleared first.
    HasPyLevel2 = false;
    LoadPyLevel2();
    RowTotal = ContractTotal = 0;
    Picked = false;
    DrawGrid1->SetColWidths(0, 50);
    DrawGrid1->SetColWidths(1, DrawGrid1->ClientWidth() - 50);
}

TSmartKB::~TSmartKB() {
    if (SmartKB == this) SmartKB = nullptr;
}

// Fills PyLevel2 with the extra characters for each letter, read from the keys A to Z as plain
// two-byte pairs. Unused slots stay zero, and a zero lead byte is what marks a slot as empty when
// matching.
void TSmartKB::LoadPyLevel2() {
    std::memset(PyLevel2, 0, sizeof PyLevel2);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int letter = 0; letter < 26; ++letter) {
        const char key[2] = {static_cast<char>('A' + letter), 0};
        std::string value = cfg->GetString(kSkbSettingIni, "PYLEVEL2", key, "");
        if (value.size() > 511) value.resize(511);
        int held = 0;
        // Pairs are taken at even offsets, so the characters must follow each other without
        // separators: in D8 A1 2C D8 A2 the second pair read is 2C D8, which is refused, and the
        // last byte is left over. Only accepted pairs count towards the limit.
        for (size_t i = 0; i + 1 < value.size() && held < kPyCharsPerLetter; i += 2) {
            const auto a = static_cast<uint8_t>(value[i]), b = static_cast<uint8_t>(value[i + 1]);
            if (a < 0xA0 || b < 0xA0) continue;
            PyLevel2[letter][held * 2] = a;
            PyLevel2[letter][held * 2 + 1] = b;
            ++held;
            HasPyLevel2 = true;
        }
    }
}

// A row beyond the bound is dropped without notice, so whichever source is added first wins the
// space.
void TSmartKB::AddRow(uint16_t kind, uint16_t index) {
    if (RowTotal >= kMaxRows) return;
    Rows[RowTotal].kind = kind;
    Rows[RowTotal].index = index;
    ++RowTotal;
}

// Rebuilds Rows from all four sources. The order of the calls is the order on screen and also the
// priority when rows run out: commands, indicators, pages, contracts. Null or empty input gives no
// rows and false.
bool TSmartKB::Search(const char* input) {
    RowTotal = 0;
    if (!input || !*input) return false;
    SearchCommands(input);
    SearchIndicators(input);
    SearchPages(input);
    SearchContracts(input);
    // The index stored is the position in Contracts, so these rows hold only until the next
    // contract search. Contracts may contain more entries than there are rows left.
    for (int i = 0; i < ContractTotal; ++i) AddRow(1, static_cast<uint16_t>(i));
    return RowTotal > 0;
}

void TSmartKB::SearchCommands(const char* input) {
    for (uint8_t entry : kSkbScanOrder) {
        const HotKeyEntry& e = HotKeyTable[entry];
        // The flags must equal HK_ENTER exactly, not merely contain it, and entries without keys
        // are passed over. The match is by prefix, so typing 6 finds "6+ENTER".
        if (e.flags != HK_ENTER || !e.keys[0]) continue;
        const std::string_view keys(e.keys, strnlen(e.keys, sizeof e.keys));
        if (StartsWithNoCase(keys, input)) AddRow(0, entry);
    }
}

// Indicator numbers start at 1, and the row keeps that number for _QFCalc_GetIndexByNo. The loop
// ends as soon as the rows are full.
void TSmartKB::SearchIndicators(const char* input) {
    const int count = _QFCalc_GetIndexCount();
    for (int n = 1; n <= count && RowTotal < kMaxRows; ++n) {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(n);
        // Only type 1 is listed, and either of the bits 0x04 and 0x10 is enough to leave an entry
        // out.
        if (!info || info->type != 1 || (info->flags & (0x04 | 0x10))) continue;
        const std::string_view name(info->name, strnlen(info->name, sizeof info->name));
        const std::string_view shortText(info->shortText, strnlen(info->shortText, sizeof info->shortText));
        // One condition covers both texts, so an indicator whose short text and name both match
        // still gets a single row.
        if (StartsWithNoCase(shortText, input) || StartsWithNoCase(name, input)) AddRow(2, static_cast<uint16_t>(n));
    }
}

// Pages are found by number, not by title: "." lists them all, and ".1" gives page 1 and then 10
// to 19 where they exist.
void TSmartKB::SearchPages(const char* input) {
    if (!PageList) return;
    for (int i = 0; i < PageCount && i < kPageListCapacity; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, ".%d", i);
        if (StartsWithNoCase(text, input)) AddRow(3, static_cast<uint16_t>(i));
    }
}

// Inserts a copy at the given position; a negative position, or one past the end, appends. A full
// list takes nothing more, not even an exact match.
void TSmartKB::AddContract(const IDS& ids, int at) {
    if (ContractTotal >= kMaxContracts) return;
    if (at < 0 || at > ContractTotal) at = ContractTotal;
    // The ranges overlap, hence memmove. The bound test above leaves one free slot for the tail to
    // move into.
    std::memmove(&Contracts[at + 1], &Contracts[at], sizeof(IDS) * static_cast<size_t>(ContractTotal - at));
    Contracts[at] = ids;
    ++ContractTotal;
}

// Fills Contracts in three steps: stock-code candidates, then the type-1 markets, then all other
// markets. Exact matches are inserted at the front, the rest appended. The input must not be null
// here, since its length is taken at once; Search has already ruled that out.
bool TSmartKB::SearchContracts(const char* input) {
    ContractTotal = 0;
    exactCount_ = 0;
    const size_t n = std::strlen(input);
    // Stock-code candidates.
    if ((n == 3 || n == 4) && SkbIsDigits(input, n)) {
        // Both forms complete the input to six digits: 123 is tried as 600123 and then 000123, and
        // 1234 as 001234 and then 601234.
        const char* prefixes[2] = {n == 3 ? "600" : "00", n == 3 ? "000" : "60"};
        for (const char* prefix : prefixes) {
            char code[16];
            std::snprintf(code, sizeof code, "%s%s", prefix, input);
            // Market id 1000 is asked before 1001 and the first hit ends the search, so each
            // prefix adds at most one contract.
            for (uint16_t id : {uint16_t{1000}, uint16_t{1001}}) {
                const uint8_t market = FindMarketIndex(id);
                if (market == 255) continue;
                if (IDS* found = FindContractByCode(code, market)) {
                    AddContract(*found, -1);
                    break;
                }
            }
        }
    }
    // The converted month code: two letters and one to three digits, the decade digit put in.
    char converted[16] = {};
    if (n >= 3 && n <= 5 && IsAsciiLetter(static_cast<uint8_t>(input[0])) &&
        IsAsciiLetter(static_cast<uint8_t>(input[1])) && SkbIsDigits(input + 2, n - 2)) {
        const int year = yearOverride ? yearOverride : SkbLocalYear();
        // For 2017, 17 / 10 gives the digit 1, so cu707 becomes cu1707 and a shorter cu7 becomes
        // cu17, still usable as a prefix.
        std::snprintf(converted, sizeof converted, "%c%c%d%s", input[0], input[1], (year % 100) / 10, input + 2);
    }
    const int inputLength = static_cast<int>(n);
    const unsigned markets = GetMarketCount();
    // The first pass visits only markets of type 1 and the second only the others, so their prefix
    // and initials matches are appended in that order whatever the order of the markets.
    for (int pass = 0; pass < 2; ++pass) {
        for (unsigned mi = 0; mi < markets; ++mi) {
            TMarketData* m = GetMarket(mi);
            if (!m || !m->contracts) continue;
            const bool typeOne = m->marketInfo.marketType == 1;
            if (typeOne != (pass == 0)) continue;
            for (unsigned c = 0; c < m->contractCount; ++c) {
                // Leaves only this market's loop, but with the list full the markets that follow
                // stop at their first contract too.
                if (ContractTotal >= kMaxContracts) break;
                const IDS& ids = m->contracts[c];
                const std::string_view code(ids.code, strnlen(ids.code, sizeof ids.code));
                const std::string_view name(ids.name, strnlen(ids.name, sizeof ids.name));
                std::string_view ext;
                // Extended names run parallel to the contracts, under the same index. Not every
                // market has them, and an empty one must not count as a match.
                if (m->extNames) ext = std::string_view(m->extNames[c].code, strnlen(m->extNames[c].code, 21));
                // The converted month code is compared with extended names only; code and name are
                // compared with the input as typed.
                const bool match = StartsWithNoCase(code, input) || StartsWithNoCase(name, input) ||
                                   (!ext.empty() && StartsWithNoCase(ext, input)) ||
                                   (converted[0] && !ext.empty() && StartsWithNoCase(ext, converted));
                if (match) {
                    const bool exact = GbkEqualsNoCase(code, input) || (!ext.empty() && GbkEqualsNoCase(ext, input));
                    if (exact) {
                        // An exact match in a type-1 market goes to the very top, even above
                        // earlier exact ones; in other markets it goes behind the exact ones found
                        // so far. Either way it pushes the stock candidates down.
                        AddContract(ids, typeOne ? 0 : exactCount_);
                        ++exactCount_;
                    } else {
                        AddContract(ids, -1);
                    }
                } else if (MatchPinyinInitials(ids.name, input, inputLength)) {
                    // Initials are tried only when no prefix matched, so this scan adds a contract
                    // once at most.
                    AddContract(ids, -1);
                }
            }
        }
    }
    return ContractTotal > 0;
}

// Turns the name into cells and slides the input along them, so initials may match anywhere in the
// name and not just at its start. Case does not matter.
bool TSmartKB::MatchPinyinInitials(const char* name, const char* input, int inputLength) const {
    if (!name || !*name || !input || inputLength <= 0) return false;
    bool letter = false;
    for (int i = 0; i < inputLength; ++i) {
        const auto c = static_cast<uint8_t>(input[i]);
        if (c >= 0x80) return false;
        letter = letter || IsAsciiLetter(c);
    }
    // Digits and dots alone are refused; otherwise "1707" would match in the middle of any name
    // that contains it.
    if (!letter) return false;
    // Cells: a two-byte character, or one upper-case letter or digit.
    uint16_t cells[32];
    bool wide[32];
    int count = 0;
    // Names are read up to 64 bytes and 32 cells; text beyond that takes no part in the match.
    const size_t len = strnlen(name, 64);
    for (size_t i = 0; i < len && count < 32;) {
        const auto b = static_cast<uint8_t>(name[i]);
        if (b >= 0xA0) {
            // A lead byte with no second byte ends the name, so the read below cannot pass its
            // end.
            if (i + 1 >= len) break;
            cells[count] = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(name[i + 1]));
            wide[count++] = true;
            i += 2;
        } else if (IsAsciiLetter(b) || (b >= '0' && b <= '9')) {
            cells[count] = static_cast<uint16_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
            wide[count++] = false;
            ++i;
        } else {
            // Spaces, punctuation and other bytes make no cell, so the characters on both sides of
            // them count as neighbours.
            ++i;
        }
    }
    // An input longer than the cells never enters the loop and returns false. With 沪铜1707 and
    // "T1", start 0 fails on 沪 and start 1 fits 铜 and the digit 1.
    for (int s = 0; s + inputLength <= count; ++s) {
        bool all = true;
        for (int k = 0; k < inputLength && all; ++k) {
            auto c = static_cast<uint8_t>(input[k]);
            const uint16_t cell = cells[s + k];
            // A dot accepts any one cell, wide or not, but still uses it up.
            if (c == '.') continue;
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
            if (c >= 'A' && c <= 'Z' && wide[s + k]) {
                const int l = c - 'A';
                // Full-width capitals count as their letter: A3C1 is Ａ, so l = 0 matches it and l
                // = 25 matches A3DA.
                bool hit = SkbLevel1Letter(l, cell) || cell == (0xA300 | (0xC1 + l));
                // The configured characters are scanned only if the level-1 range has failed and
                // at least one was loaded.
                if (!hit && HasPyLevel2)
                    for (int j = 0; j < kPyCharsPerLetter && !hit; ++j)
                        hit = PyLevel2[l][j * 2] && (PyLevel2[l][j * 2] << 8 | PyLevel2[l][j * 2 + 1]) == cell;
                all = hit;
            } else {
                // Digits, and letters against a narrow cell, need the same character; a wide cell
                // cannot match here.
                all = !wide[s + k] && c == cell;
            }
        }
        if (all) return true;
    }
    return false;
}

// Gives the two column texts of a row, and the second column's colour when asked. Both texts are
// emptied first, so a row out of range yields empty strings rather than old buffer contents.
void TSmartKB::RowTexts(int row, char* col0, size_t size0, char* col1, size_t size1, win::COLORREF* colour1) const {
    col0[0] = col1[0] = 0;
    if (colour1) *colour1 = win::RGB(0, 0, 0);
    if (row < 0 || row >= RowTotal) {
        // After a failed search the grid still has one row, which is given spaces as its text.
        if (row == 0 && RowTotal == 0 && blankRow_) {
            std::snprintf(col0, size0, "    ");
            std::snprintf(col1, size1, "    ");
        }
        return;
    }
    const SMARTKB_ROW& r = Rows[row];
    switch (r.kind) {
    case 0: {
        const HotKeyEntry& e = HotKeyTable[r.index];
        // The length is limited by strnlen because a field filled to its end has no terminator.
        std::snprintf(col0, size0, "%.*s", static_cast<int>(strnlen(e.keys, sizeof e.keys)), e.keys);
        std::snprintf(col1, size1, "%.*s", static_cast<int>(strnlen(e.name, sizeof e.name)), e.name);
        if (colour1) *colour1 = win::RGB(255, 0, 0);
        break;
    }
    case 1: {
        const IDS& ids = Contracts[r.index];
        std::snprintf(col0, size0, "%.*s", static_cast<int>(strnlen(ids.code, sizeof ids.code)), ids.code);
        std::snprintf(col1, size1, "%.*s", static_cast<int>(strnlen(ids.name, sizeof ids.name)), ids.name);
        if (colour1) *colour1 = win::RGB(0, 0, 255);
        break;
    }
    case 2: {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(r.index);
        if (info) {
            std::snprintf(col0, size0, "%.*s", static_cast<int>(strnlen(info->name, sizeof info->name)), info->name);
            std::snprintf(col1, size1, "%.*s", static_cast<int>(strnlen(info->title, sizeof info->title)), info->title);
        }
        if (colour1) *colour1 = win::RGB(0, 128, 0);
        break;
    }
    default:
        std::snprintf(col0, size0, ".%d", r.index);
        // The title is read only while the list exists and still reaches this index; otherwise the
        // row shows just its number.
        if (PageList && r.index < PageCount)
            std::snprintf(col1, size1, "页面:%.*s", static_cast<int>(strnlen(PageList[r.index].title, 64)),
                          PageList[r.index].title);
        if (colour1) *colour1 = win::RGB(128, 0, 128);
        break;
    }
}

// Fits columns, input box and window to the texts now in view. Rows scrolled out of view are not
// measured, which is why scrolling calls this again.
void TSmartKB::FitColumns() {
    vcl::TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    int w0 = 0, w1 = 0;
    const int top = DrawGrid1->TopRow();
    // The extra row covers one that is only partly visible: 144 / 18 + 1 gives 9.
    const int visible = DrawGrid1->ClientHeight() / kSkbRowHeight + 1;
    for (int r = top; r < top + visible && r < (RowTotal > 0 ? RowTotal : 1); ++r) {
        char c0[64], c1[160];
        RowTexts(r, c0, sizeof c0, c1, sizeof c1, nullptr);
        w0 = std::max(w0, canvas->TextWidth(c0));
        w1 = std::max(w1, canvas->TextWidth(c1));
    }
    // The first column is at least 60 wide; a text of 70 makes it 80. The second stays at 101
    // until its text is wider, and 102 then gives 112.
    const int col0 = std::max(w0, 50) + 10;
    const int col1 = w1 > 101 ? w1 + 10 : 101;
    const int width = col0 + col1;
    // The window grows and shrinks towards the left: its right edge stays.
    const int right = Left() + Width();
    SetClientWidth(width);
    DrawGrid1->SetBounds(0, DrawGrid1->Top(), width, DrawGrid1->Height());
    Edit1->SetWidth(width);
    DrawGrid1->SetColWidths(0, col0);
    DrawGrid1->SetColWidths(1, col1);
    DrawGrid1->SetLeftCol(0);
    SetLeft(right - Width());
}

void TSmartKB::PrepareOpen(win::HWND mainWindow, win::WPARAM charCode, win::LPARAM charData) {
    win::RECT r{};
    win::GetWindowRect(mainWindow, &r);
    // Puts the window 3 pixels inside the main window's right edge, and 19 above its bottom edge
    // below. Later width changes keep that right edge.
    SetLeft(r.left + (r.right - r.left) - Width() - 3);
    SetTop(r.top + (r.bottom - r.top) - Height() - 19);
    Edit1->SetText("");
    // Posted, not sent, so the character that opened the wizard reaches the emptied box through
    // the message loop, like any typed one.
    win::PostMessageA(Edit1->Handle(), win::WM_CHAR, charCode, charData);
}

void TSmartKB::Edit1Change(TObject*) {
    const std::string input = Edit1->Text();
    if (Search(input.c_str())) {
        blankRow_ = false;
        if (!DrawGrid1->Enabled()) DrawGrid1->SetEnabled(true);
        DrawGrid1->SetRowCount(RowTotal);
        FitColumns();
        DrawGrid1->Invalidate();
    } else {
        // Set before FitColumns, because RowTexts reads it when the single empty row is measured.
        blankRow_ = true;
        // Search returns early on empty input and never reaches SearchContracts, so the previous
        // contracts are dropped here.
        ContractTotal = 0;
        DrawGrid1->SetRowCount(1);
        FitColumns();
        DrawGrid1->Invalidate();
        // The focus is moved to the input box before the grid is disabled, since a disabled window
        // takes no keyboard input.
        if (Enabled() && Visible() && Edit1->CanFocus()) Edit1->SetFocus();
        DrawGrid1->SetEnabled(false);
    }
    // Each search selects the first row again, so Enter takes the top match unless the user moves.
    DrawGrid1->SetRow(0);
}

// Handles choosing, cancelling and moving the selection from the input box. Key is a reference,
// and setting it to 0 marks the key as used up.
void TSmartKB::Edit1KeyDown(TObject*, win::WORD& Key, vcl::TShiftState) {
    switch (Key) {
    case win::VK_RETURN: {
        const int row = DrawGrid1->Row();
        // RowTotal decides, not the grid, because the grid keeps one blank row when nothing was
        // found.
        if (RowTotal > 0 && row >= 0 && row < RowTotal) {
            const SMARTKB_ROW& r = Rows[row];
            // PickKind is 1 for both a contract and an indicator; this value tells which part of
            // PickAttr was filled.
            PickRowKind = static_cast<int16_t>(r.kind);
            if (r.kind == 0) {
                PickKind = 3;
                PickIndex = r.index;
            } else if (r.kind == 2) {
                PickKind = 1;
                // Cleared first, so an indicator that can no longer be found leaves an empty name.
                // The last byte is forced to zero, which allows names of 15 characters.
                std::memset(PickAttr.paneIndicators[0], 0, 16);
                if (const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(r.index))
                    std::memcpy(PickAttr.paneIndicators[0], info->name, 16);
                PickAttr.paneIndicators[0][15] = 0;
            } else if (r.kind == 3) {
                PickKind = 2;
                PickIndex = r.index;
            } else {
                PickKind = 1;
                const IDS& ids = Contracts[r.index];
                const STKPTR stk(&ids);
                PickAttr.contract = StkRaw::From(stk);
            }
            Picked = true;
            // Fires the change handler, which resets RowTotal, so everything needed from the row
            // must have been copied by now.
            Edit1->SetText("");
            Key = 0;
            ModalResult = vcl::mrOk;
            return;
        }
        // Nothing to pick: the text is cleared and ModalResult left alone, so the window stays
        // open for another try.
        Edit1->SetText("");
        Key = 0;
        return;
    }
    case win::VK_ESCAPE:
        Picked = false;
        Key = 0;
        ModalResult = vcl::mrCancel;
        return;
    case win::VK_UP:
    case win::VK_DOWN:
    case win::VK_PRIOR:
    case win::VK_NEXT: {
        // Kept because Key is set to 0 before the test for up and down.
        const win::WORD k = Key;
        // Passing the key on moves the selection while the focus stays in the box, so typing can
        // go on.
        if (DrawGrid1->Enabled()) win::SendMessageA(DrawGrid1->Handle(), win::WM_KEYDOWN, k, 0);
        Key = 0;
        if (k == win::VK_UP || k == win::VK_DOWN) {
            const int end = static_cast<int>(Edit1->Text().size());
            Edit1->SetSelStart(end);
            Edit1->SetSelLength(0);
        }
        return;
    }
    default:
        return;
    }
}

// Draws with the form's font and the texts of RowTexts, the same as FitColumns measures. The
// kind's colour is used for the second column only, and a selected row is yellow on grey in both.
void TSmartKB::DrawGrid1DrawCell(TObject*, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State) {
    vcl::TCanvas* canvas = DrawGrid1->Canvas();
    char c0[64], c1[160];
    win::COLORREF colour1 = 0;
    RowTexts(ARow, c0, sizeof c0, c1, sizeof c1, &colour1);
    const bool selected = State.Contains(vcl::gdSelected) || State.Contains(vcl::gdFocused);
    canvas->Brush()->SetColor(selected ? static_cast<vcl::TColor>(win::RGB(128, 128, 128)) : vcl::clWhite);
    canvas->FillRect(Rect);
    // With a clear brush the text does not paint a background of its own; the solid style is
    // restored afterwards for the next fill.
    canvas->Brush()->SetStyle(vcl::bsClear);
    canvas->Font()->Assign(Font());
    canvas->Font()->SetColor(selected ? static_cast<vcl::TColor>(win::RGB(255, 255, 0))
                                      : static_cast<vcl::TColor>(ACol == 0 ? win::RGB(0, 0, 0) : colour1));
    canvas->TextOut(Rect.Left + 1, Rect.Top + 1, ACol == 0 ? c0 : c1);
    canvas->Brush()->SetStyle(vcl::bsSolid);
}

void TSmartKB::DrawGrid1KeyPress(TObject*, char& Key) {
    if (Key == 0) return;
    // The cast stops sign extension: a byte of 0xB0 in a signed char would otherwise be posted as
    // a huge value.
    win::PostMessageA(Edit1->Handle(), win::WM_CHAR, static_cast<uint8_t>(Key), 0);
    Edit1->SetFocus();
    Key = 0;
}

// Takes the same path as Enter, with the row the click has selected. On a disabled grid it does
// nothing.
void TSmartKB::DrawGrid1DblClick(TObject*) {
    if (!DrawGrid1->Enabled()) return;
    win::WORD key = win::VK_RETURN;
    Edit1KeyDown(Edit1, key, vcl::TShiftState{});
}

void TSmartKB::DrawGrid1TopLeftChanged(TObject*) { FitColumns(); }
