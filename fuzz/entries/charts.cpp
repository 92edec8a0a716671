// Chart decoders: the foreign-futures unit value of forfur.ini and the rate text of forex.ini.
#include <cmath>
#include <string>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/linefile.h"
#include "entries.h"

namespace zqfuzz {

// A byte n, then n bytes of a forfur.ini value, then the forex.ini rate text (none when the
// first byte is odd and the rest is empty).
void FuzzForeignUnit(const uint8_t* data, size_t size) {
    Reader r(data, size);
    const uint8_t n = r.u8();
    const uint8_t* p = nullptr;
    const size_t got = r.take(n, &p);
    const std::string value(reinterpret_cast<const char*>(p), got);
    const std::string rate(reinterpret_cast<const char*>(r.rest()), r.left());
    const ForeignUnit u = ParseForeignUnit(value, (n & 1) && rate.empty() ? nullptr : &rate);
    (void)ForeignUnitForexKey(value);
    if (u.decimals < 0 || u.decimals > 10 || u.nativeName[31] != 0 || u.altName[31] != 0) __builtin_trap();
}

// linerec.dat as the chart reads it: every record terminated, the font height bounded, the
// file built again from the records reads back the same.
void FuzzLineFile(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<linefile::LKEEPER> recs;
    if (!linefile::ParseLineFile(bytes, recs)) return;
    if (recs.size() > (size - 8) / sizeof(linefile::LKEEPER)) __builtin_trap();
    for (const linefile::LKEEPER& r : recs)
        if (r.text[255] || r.face[31] || r.market[8] || r.code[20] || r.indicator[15] || r.fontHeight == 0 ||
            r.fontHeight < -200 || r.fontHeight > 200)
            __builtin_trap();
    std::vector<linefile::LKEEPER> again;
    if (!linefile::ParseLineFile(linefile::BuildLineFile(recs), again) || again.size() != recs.size()) __builtin_trap();
}

// RefLine.dat as the chart reads it: at most 16 finite values a record, decimals 0 to 10.
void FuzzRefLineFile(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<linefile::REFLINE_REC> recs;
    if (!linefile::ParseRefFile(bytes, recs)) return;
    for (const linefile::REFLINE_REC& r : recs) {
        if (r.market[8] || r.code[20]) __builtin_trap();
        const std::vector<linefile::RefValue> v = linefile::RefValuesOf(r);
        if (v.size() > 16) __builtin_trap();
        for (const linefile::RefValue& x : v)
            if (!std::isfinite(x.value) || x.decimals > 10) __builtin_trap();
    }
}

}  // namespace zqfuzz
