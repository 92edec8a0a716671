// The account service's reply line to a password change: fields separated by '|', the first
// ignored, the second the result code (decimal), the third the message.
#pragma once

#include <cstddef>

// Copies the next '|' field of text into buffer (at most size - 1 characters, blanks trimmed at
// both ends; size at least 1) and returns the rest after the bar, or the end of the text.
const char* NextBarField(const char* text, char* buffer, size_t size);

// The reply's code (0 when the field is not a number) and message (at most size - 1 bytes).
int ParseAccountReply(const char* reply, char* message, size_t size);
