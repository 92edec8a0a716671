// The saved form of a secret kept in a settings file (Server.ini [Server] SafePwd and the
// protected proxy password): the secret at the start of a zero-filled 32-byte buffer,
// enciphered with AES-256 block by block, each cipher byte written as two upper-case hex
// digits, low nibble first (swapped-nibble hex).
#pragma once

#include <cstddef>
#include <string>

// Swapped-nibble hex of `length` bytes (zero bytes included) and a NUL: 2 * length + 1 bytes
// at `output`. Nothing is written for a length of 0 or a null output.
void ToSwappedHex(const void* bytes, size_t length, char* output);
// Decodes pairs of digits ('0'-'9' count their value, any other character its code minus 55)
// into at most outputSize - 1 bytes and a NUL; a lone last digit is ignored. Returns the
// bytes decoded. Nothing is written for an empty text, a null output or a size of 0.
size_t FromSwappedHex(const char* hex, unsigned char* output, size_t outputSize);

// The key text of the saved form: 32 printable ASCII characters. The value in force is a
// setting (the configuration layer installs it at start-up); until then it is the default,
// which is also the key of every password already saved.
constexpr size_t kSavedTextKeyLength = 32;
const char* DefaultSavedTextKey();
// Installs the key in force; refuses (false, key unchanged) a text that is not exactly 32
// printable ASCII characters. A null key restores the default.
bool SetSavedTextKey(const char* key);
std::string GetSavedTextKey();

// Longest secret the saved form holds (the whole 32-byte buffer).
constexpr size_t kSavedTextMaxSecret = 32;

// The 64-digit saved form of `secret` under `key` (the key in force when null). Returns an
// empty text when the secret is longer than 32 bytes or the key is not 32 characters.
std::string EncryptSavedText(const char* secret, const char* key = nullptr);

// Reads back a saved form: at most 15 characters and a NUL into `output` (16 bytes or more).
// An empty or null text leaves the output as it was. Digits beyond the 64th are ignored; a
// text of 32 digits (the first block only) leaves the second block zero.
void DecryptSavedText(const char* hex, char* output);
// The same with the output's size given (any size; at most outputSize - 1 characters) and an
// optional key (the key in force when null). Returns false when nothing was written.
bool DecryptSavedTextN(const char* hex, char* output, size_t outputSize, const char* key = nullptr);
