/*
 * Replaces the Log and Logs entries of the shared logger table with functions that append
 * "code|text" to the sink in g_sink, and restores the saved table on destruction. Only one sink
 * may live at a time, since g_sink is a single pointer.
 */
#include "support/journal_sink.h"

namespace oetest {

namespace {
JournalSink* g_sink = nullptr;
std::vector<std::string>* Lines() { return g_sink ? &g_sink->lines : nullptr; }
void Log(int, int code, const char* text, int, int) {
    if (auto* l = Lines()) l->push_back(std::to_string(code) + "|" + (text ? text : ""));
}
void Logs(int, int code, const char** texts, int count, int, int) {
    std::string all;
    for (int i = 0; i < count; ++i) all += texts[i] ? texts[i] : "";
    if (auto* l = Lines()) l->push_back(std::to_string(code) + "|" + all);
}
}  // namespace

JournalSink::JournalSink() : saved_(GetTradeLoggerApi()) {
    g_sink = this;
    GetTradeLoggerApi().Log = Log;
    GetTradeLoggerApi().Logs = Logs;
}

JournalSink::~JournalSink() {
    GetTradeLoggerApi() = saved_;
    g_sink = nullptr;
}

std::vector<std::string> JournalSink::Of(int code) const {
    // The bar belongs to the prefix: without it code 301 would also match lines of 3011.
    const std::string prefix = std::to_string(code) + "|";
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

}  // namespace oetest
