// A capturing journal sink for trading tests: while one lives, every journal line the trade
// session writes is kept as "code|text" (pairs joined) instead of going to the logger.
#pragma once

#include <string>
#include <vector>

#include "public/logger.h"

namespace oetest {

class JournalSink {
public:
    JournalSink();
    ~JournalSink();
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;
    std::vector<std::string> lines;
    // Lines of one code, texts only.
    std::vector<std::string> Of(int code) const;

private:
    TradeLoggerApi saved_;
};

}  // namespace oetest
