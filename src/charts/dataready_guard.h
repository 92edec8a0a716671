// Shared by the callback's source files: a slot's body run so that an exception gives the
// slot's failure value and a trace text instead of leaving the engine.
#pragma once

#include <string>

#include "charts/dataready.h"

namespace dataready_detail {

template <typename F, typename R>
R Guarded(CZqDataReady* self, const char* name, R failure, F&& body) {
    try {
        return body();
    } catch (...) {
        std::string text = std::string("CZqDataReady::") + name + " throw a exception";
        self->Trace(text.c_str());
        return failure;
    }
}

}  // namespace dataready_detail
