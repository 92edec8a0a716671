// Chart decoders: the foreign-futures unit value of forfur.ini and the rate text of forex.ini.
#include <string>

#include "charts/view/chartmain.h"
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

}  // namespace zqfuzz
