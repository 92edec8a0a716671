/*
 * Hands the drawing tests a CZqIndex2 whose lines, records and values come from tables, with no
 * calculation run. AddLine fills a record and its value storage, Bind appends the line to the list
 * and attaches the record, and AddIntLine overwrites the same storage with integers. The lines
 * belong to the index, the records and arrays to the fixture, so the destructor has to part the
 * two before the members go.
 */
#include "support/testindicator.h"

#include <cstring>

namespace drawtest {

TestIndicator::TestIndicator() {
    ind.indexNo = 9999;  // bound, with no catalogue record behind it
    tail_ = &ind.lines;
}

TestIndicator::~TestIndicator() {
    // The records are ours, not the engine's output object.
    ind.output = nullptr;
    // CZqIndex2's destructor deletes everything behind next, and a chained index is a member of
    // another fixture.
    ind.next = nullptr;
    for (CZqIndexLine* l = ind.lines; l; l = l->next) l->ReleaseRecord();
}

void TestIndicator::Bind(CZqIndexLine* line, QFCALC_OUTLINE* rec, int count) {
    *tail_ = line;
    tail_ = &line->next;
    line->SetRecord(rec);
    if (!ind.output) ind.output = rec;
    // A new count replaces zero or a larger count: lines of 5 and then 3 values give 3.
    if (ind.valueCount == 0 || static_cast<uint32_t>(count) < ind.valueCount) ind.valueCount = count;
}

CZqIndexLine* TestIndicator::AddLine(int style, const std::vector<std::vector<double>>& arrays, int width) {
    auto rec = std::make_unique<QFCALC_OUTLINE>();
    std::memset(rec.get(), 0, sizeof(QFCALC_OUTLINE));
    const int n = arrays.empty() ? 0 : static_cast<int>(arrays[0].size());
    rec->style = static_cast<uint8_t>(style);
    rec->width = static_cast<uint8_t>(width);
    rec->color = -1;
    rec->fontSize = 255;
    rec->count = n;
    rec->extraCount = arrays.empty() ? 0 : static_cast<int32_t>(arrays.size() - 1);
    auto storage = std::make_unique<std::vector<_qfvariant>>(static_cast<size_t>(n) * (arrays.empty() ? 1 : arrays.size()));
    for (size_t a = 0; a < arrays.size(); ++a)
        for (int i = 0; i < n; ++i) {
            double v = i < static_cast<int>(arrays[a].size()) ? arrays[a][i] : kEmpty;
            // The arrays lie end to end, n values each: with n = 3, value 1 of array 2 is slot 7.
            // NaN writes nothing, so the slot stays as constructed.
            if (!std::isnan(v)) (*storage)[a * n + i].rawSetDouble(v);
        }
    QFCALC_OUTLINE* r = rec.get();
    r->values = storage->data();
    r->extra = arrays.size() > 1 ? storage->data() + n : nullptr;
    CZqIndexLine* line = new CZqIndexLine;
    Bind(line, r, n);
    records_.push_back(std::move(rec));
    arrays_.push_back(std::move(storage));
    return line;
}

CZqIndexLine* TestIndicator::AddIntLine(int style, const std::vector<int>& values) {
    CZqIndexLine* line = AddLine(style, {std::vector<double>(values.size(), kEmpty)});
    QFCALC_OUTLINE* r = line->GetRecord();
    for (size_t i = 0; i < values.size(); ++i) r->values[i].rawSetInt(values[i]);
    return line;
}

void TestIndicator::AddRef(double value, uint32_t decimals) {
    ind.refLines[ind.refLineCount].value = value;
    ind.refLines[ind.refLineCount].decimals = decimals;
    ++ind.refLineCount;
}

Series::Series(int n) : bars(n), times(n) {
    for (int i = 0; i < n; ++i) {
        std::memset(&bars[i], 0, sizeof(KLINE_REC));
        bars[i].time = 1000 + i;
        times[i] = 1000 + i;
    }
}

}  // namespace drawtest
