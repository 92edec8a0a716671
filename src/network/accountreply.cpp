/*
 * Splits a reply at its bars, one field per call, each call returning where the next begins. A
 * reply of "x| 12 |Denied" gives code 12 and message "Denied"; missing fields read as empty, so
 * the code is then 0.
 */
#include "network/accountreply.h"

#include <cstdlib>
#include <cstring>

namespace {

bool AccountReplyBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* NextBarField(const char* text, char* buffer, size_t size) {
    const char* bar = std::strchr(text, '|');
    const char* end = bar ? bar : text + std::strlen(text);
    while (text < end && AccountReplyBlank(*text)) ++text;
    const char* last = end;
    while (last > text && AccountReplyBlank(last[-1])) --last;
    // Length after trimming; a longer field is cut to leave room for the terminator, yet the
    // returned position still skips all of it.
    size_t n = static_cast<size_t>(last - text);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return bar ? bar + 1 : end;
}

int ParseAccountReply(const char* reply, char* message, size_t size) {
    char field[512];
    const char* rest = NextBarField(reply, field, sizeof field);
    rest = NextBarField(rest, field, sizeof field);
    const int code = static_cast<int>(std::strtol(field, nullptr, 10));
    NextBarField(rest, message, size);
    return code;
}
