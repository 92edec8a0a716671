// The K-line chart's drawn figures in linerec.dat and the main pane's reference values in
// RefLine.dat: loaded with the bars when the user files are asked for, saved after every
// change of the chart's figures (the whole file rewritten at once).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/view/chartmain.h"
#include "charts/view/linefile.h"
#include "charts/view/techfm.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "win/gdi.h"

namespace {

// A null on either side counts as no match, so a pane without a description takes no figures.
bool TlNameIs(const char* a, const char* b) { return a && b && GbkEqualsNoCase(a, b); }

// A text's extent with the figure's font on a screen-compatible context.
void TlMeasureText(TLine* line) {
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return;
    // Bits 2, 4 and 8 of m_fontStyle turn on italic, underline and strikeout, in CreateFontA's
    // argument order; a style of 6 gives italic and underlined. The weight is the same for every
    // style.
    win::HFONT font = win::CreateFontA(line->m_fontHeight, 0, 0, 0, win::FW_NORMAL, (line->m_fontStyle & 2) ? 1 : 0,
                                       (line->m_fontStyle & 4) ? 1 : 0, (line->m_fontStyle & 8) ? 1 : 0,
                                       win::DEFAULT_CHARSET, 0, 0, 0, win::FF_SWISS, line->m_fontName);
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32A(dc, line->m_text, static_cast<int>(strnlen(line->m_text, sizeof line->m_text)), &size);
    line->m_textSize[0] = size.cx;
    line->m_textSize[1] = size.cy;
    // The old font goes back before DeleteObject, because GDI must not delete an object still
    // selected into a context. If CreateFontA failed, the text was measured with the context's
    // default font and there is nothing to put back.
    if (old) win::SelectObject(dc, old);
    if (font) win::DeleteObject(font);
    win::DeleteDC(dc);
}

}  // namespace

std::string TTechForm::LinesFilePath() { return ConfigureMgr::GetUserFolder() + "linerec.dat"; }
std::string TTechForm::RefLinesFilePath() { return ConfigureMgr::GetUserFolder() + "RefLine.dat"; }

// False when the contract has no name record or no market, and then both strings stay as they
// were. The callers stop on false, so the files are not touched without a complete key.
bool TTechForm::FileKey(std::string& market, std::string& code) const {
    const IDS* ids = GetNameRecord(contract);
    const TMarketData* m = FindMarket(contract.marketIndex);
    if (!ids || !m) return false;
    market.assign(m->ShortName(), strnlen(m->ShortName(), 11));
    code.assign(ids->code, strnlen(ids->code, sizeof ids->code));
    return true;
}

// The edit state is read before it is cleared, so the cursor call is made only if an edit was
// under way. CurrentLine equal to LineCount stands for no current figure, which is why callers set
// LineCount first.
void TTechForm::EndLineWork() {
    const bool confined = LineEditState != 0;
    LineEditState = 0;
    CurrentLine = LineCount;
    if (confined) ClipCursorToRect(this, nullptr);
}

// The table owns its figures. Later ones move down one slot: removing index 1 of 4 puts 2 and 3
// into 1 and 2 and leaves slot 3 null. An index kept from before may now name another figure.
// Saving and repainting are left to the caller.
void TTechForm::RemoveLine(unsigned i) {
    if (i >= LineCount || i >= 128) return;
    delete Lines[i];
    for (unsigned k = i; k + 1 < LineCount; ++k) Lines[k] = Lines[k + 1];
    --LineCount;
    Lines[LineCount] = nullptr;
    EndLineWork();
}

void TTechForm::LoadLines() {
    // The table is emptied before the key or the file is looked at, so each early return leaves a
    // chart without figures, not those of the previous contract.
    for (unsigned i = 0; i < 128; ++i) {
        delete Lines[i];
        Lines[i] = nullptr;
    }
    LineCount = 0;
    EndLineWork();
    std::string market, code;
    if (!FileKey(market, code)) return;
    std::vector<linefile::LKEEPER> records;
    const std::string path = LinesFilePath();
    const linefile::ReadState st = linefile::ReadLineFile(path, records);
    if (st == linefile::ReadState::BadMagic) linefile::SetAside(path);
    if (st != linefile::ReadState::Ok) return;
    for (const linefile::LKEEPER& r : records) {
        if (LineCount >= 128) break;
        if (!linefile::LineRecordIs(r, market.c_str(), code.c_str(), periodTag)) continue;
        // A record names its pane by the indicator's description, not by number. The first pane
        // with that name takes the figure; a record whose indicator is in no pane is skipped.
        int pane = -1;
        for (int p = 0; p < PaneCount && pane < 0; ++p)
            if (Panes[p] && TlNameIs(Panes[p]->GetDescription(), r.indicator)) pane = p;
        if (pane < 0) continue;
        TLine* line = CreateLineObject(r.type);
        if (!line) continue;
        line->m_ctx.m_pane = pane;
        line->m_color = r.color;
        // SaveLines leaves out figures in state 0, so a loaded one needs another state to be
        // written again.
        line->m_state = 1;
        if (r.type == 15) {
            std::memcpy(line->m_text, r.text, sizeof line->m_text);
            // The stored bytes may fill the whole buffer, so the last one is forced to zero before
            // the text is measured.
            line->m_text[sizeof line->m_text - 1] = 0;
            line->m_fontHeight = r.fontHeight;
            line->m_fontStyle = r.fontStyle;
            line->SetFontName(r.face);
            TlMeasureText(line);
        }
        // A record holds two anchors at most, whatever the figure's own count.
        for (unsigned a = 0; a < line->m_anchorCount && a < 2; ++a) {
            line->m_anchors[a].time = r.times[a];
            line->m_anchors[a].price = r.prices[a];
            line->m_anchors[a].state = 1;
        }
        Lines[LineCount++] = line;
    }
    CurrentLine = LineCount;
    UpdateLineContexts();
}

void TTechForm::SaveLines() {
    std::string market, code;
    if (!FileKey(market, code)) return;
    std::vector<linefile::LKEEPER> add;
    for (unsigned i = 0; i < LineCount && i < 128; ++i) {
        const TLine* line = Lines[i];
        // State 0 figures are not stored.
        if (!line || line->m_state == 0) continue;
        linefile::LKEEPER r;
        // Zeroing first gives fixed bytes to the fields a figure does not use, such as the second
        // anchor of a figure that has one.
        std::memset(&r, 0, sizeof r);
        const int p = line->m_ctx.m_pane;
        const char* name = p >= 0 && p < kKLinePanes && Panes[p] ? Panes[p]->GetDescription() : nullptr;
        linefile::CopyField(r.indicator, sizeof r.indicator, name);
        r.period = periodTag;
        linefile::CopyField(r.market, sizeof r.market, market.c_str());
        linefile::CopyField(r.code, sizeof r.code, code.c_str());
        r.type = line->m_type;
        for (unsigned a = 0; a < line->m_anchorCount && a < 2; ++a) {
            r.times[a] = line->m_anchors[a].time;
            r.prices[a] = line->m_anchors[a].price;
        }
        std::memcpy(r.text, line->m_text, sizeof r.text);
        r.text[sizeof r.text - 1] = 0;
        r.fontHeight = line->m_fontHeight;
        r.color = line->m_color;
        r.fontStyle = line->m_fontStyle;
        linefile::CopyField(r.face, sizeof r.face, line->m_fontName);
        add.push_back(r);
    }
    // The new list replaces the records of this market, code and period; an empty list leaves
    // none, as RemoveStoredLines relies on.
    linefile::ReplaceLines(LinesFilePath(), market.c_str(), code.c_str(), periodTag, add);
}

// Only the file changes; the figures in the table stay.
void TTechForm::RemoveStoredLines() {
    std::string market, code;
    if (FileKey(market, code)) linefile::ReplaceLines(LinesFilePath(), market.c_str(), code.c_str(), periodTag, {});
}

void TTechForm::LoadRefLines() {
    if (!Panes[0]) return;
    // Cleared first, so a missing key or an unreadable file leaves no values of the previous
    // contract.
    Panes[0]->refLineCount = 0;
    std::string market, code;
    if (!FileKey(market, code)) return;
    std::vector<linefile::REFLINE_REC> records;
    const std::string path = RefLinesFilePath();
    const linefile::ReadState st = linefile::ReadRefFile(path, records);
    if (st == linefile::ReadState::BadMagic) linefile::SetAside(path);
    if (st != linefile::ReadState::Ok) return;
    for (const linefile::REFLINE_REC& r : records) {
        if (!linefile::RefRecordIs(r, market.c_str(), code.c_str())) continue;
        for (const linefile::RefValue& v : linefile::RefValuesOf(r)) Panes[0]->AddRefValue(v.value, v.decimals);
        // Only the first matching record counts.
        break;
    }
}

void TTechForm::SaveRefLines() {
    if (!Panes[0]) return;
    std::string market, code;
    if (!FileKey(market, code)) return;
    const uint32_t n = std::min<uint32_t>(Panes[0]->refLineCount, kMaxRefLines);
    // No values means no record: the null pointer asks for removal, as in RemoveStoredRefLines.
    if (n == 0) {
        linefile::ReplaceRefLines(RefLinesFilePath(), market.c_str(), code.c_str(), nullptr);
        return;
    }
    linefile::REFLINE_REC r;
    std::memset(&r, 0, sizeof r);
    linefile::CopyField(r.market, sizeof r.market, market.c_str());
    linefile::CopyField(r.code, sizeof r.code, code.c_str());
    for (uint32_t i = 0; i < n; ++i)
        if (const CZqIndexRefLine* l = Panes[0]->GetRefLine(i)) {
            const double v = l->value;
            // Values are doubles from byte 48 on, so value 2 takes bytes 64 to 71. Copying bytes
            // needs no alignment of the record.
            std::memcpy(reinterpret_cast<char*>(&r) + 48 + 8 * i, &v, 8);
            r.decimals[i] = static_cast<uint8_t>(l->decimals & 0xFF);
        }
    // The slot after the last value is filled with 0xFF, which reads as a NaN and so differs from
    // any price; with 3 values that is bytes 72 to 79. With 16 values there is no slot left to
    // mark.
    if (n < 16) std::memset(reinterpret_cast<char*>(&r) + 48 + 8 * n, 0xFF, 8);
    linefile::ReplaceRefLines(RefLinesFilePath(), market.c_str(), code.c_str(), &r);
}

void TTechForm::RemoveStoredRefLines() {
    std::string market, code;
    if (FileKey(market, code)) linefile::ReplaceRefLines(RefLinesFilePath(), market.c_str(), code.c_str(), nullptr);
}

void TTechForm::DeleteAllLines() {
    // Walks all 128 slots, not just the counted ones. SaveLines then finds no figures and so
    // clears the stored ones too.
    for (unsigned i = 0; i < 128; ++i) {
        delete Lines[i];
        Lines[i] = nullptr;
    }
    LineCount = 0;
    EndLineWork();
    SaveLines();
    PaintChart(true);
}

void TTechForm::DeletePaneLines(int pane) {
    // Runs downwards because RemoveLine shifts later figures: after index 3 goes, old index 4 sits
    // in 3 and has already been checked. The file is not written here.
    for (unsigned i = LineCount; i-- > 0;)
        if (Lines[i] && Lines[i]->m_ctx.m_pane == pane) RemoveLine(i);
    EndLineWork();
}
