/*
 * Reads and changes one borrowed output record, with fallbacks for a line that has none, and owns
 * only the links to the lines behind it. Deleting the head therefore deletes the list, but never a
 * record.
 */
#include "charts/indexline.h"

#include <cstring>

CZqIndexLine::~CZqIndexLine() {
    // The rest of the list, iteratively: a long list never deepens the stack.
    CZqIndexLine* rest = next;
    next = nullptr;
    while (rest) {
        CZqIndexLine* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    ReleaseRecord();
}

void CZqIndexLine::SetStyle(int code) {
    if (record) record->style = static_cast<uint8_t>(code);
}

int CZqIndexLine::GetNameLength() const {
    if (!record) return 0;
    const char* name = qfo_name(record);
    return static_cast<int>(strnlen(name, 16));
}

int CZqIndexLine::GetDecimals() const {
    if (!record) return 0;
    const int d = qfo_decimals(record);
    // More than 10 decimals is not taken as a digit count; 2 is used instead.
    return d > 10 ? 2 : d;
}

int32_t CZqIndexLine::GetColor() const {
    // The user's colour goes before the record's; -1 means unset in both.
    if (colorOverride != -1) return colorOverride;
    if (record && qfo_color(record) != -1) return qfo_color(record);
    return -1;
}

const _qfvariant* CZqIndexLine::EmptyValue() {
    static const _qfvariant empty;
    return &empty;
}

const _qfvariant* CZqIndexLine::GetValue(int j, int i) const {
    const _qfvariant* v = qfo_value(record, j, i);
    return v ? v : EmptyValue();
}

void CZqIndexLine::SetValue(int j, int i, const _qfvariant& value) {
    _qfvariant* slot = const_cast<_qfvariant*>(qfo_value(record, j, i));
    // GetValue's shared empty value is never reached here, so it cannot be overwritten.
    if (!slot) return;
    *slot = value;  // releases the old text, shares the new one
}
