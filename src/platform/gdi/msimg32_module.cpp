// The msimg32 module's exports: the program looks GradientFill, TransparentBlt and AlphaBlend
// up with GetProcAddress instead of linking them.
#include "plat/modules.h"
#include "win/gdi.h"

namespace {

[[maybe_unused]] const bool g_registered = [] {
    plat::RegisterBuiltinModule("msimg32", {
        {"GradientFill", reinterpret_cast<void*>(&win::GradientFill)},
        {"TransparentBlt", reinterpret_cast<void*>(&win::TransparentBlt)},
        {"AlphaBlend", reinterpret_cast<void*>(&win::AlphaBlend)},
    });
    return true;
}();

}  // namespace

// Referenced by the module's link options so that the linker keeps this object.
extern "C" void zq_plat_gdi_anchor() {}
