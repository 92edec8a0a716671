/*
 * Turns a short secret into 64 hex digits and back. Encryption pads, enciphers and then writes
 * hex; decryption runs the same steps backwards and stops at the first zero byte. Both get their
 * key from ResolveKey, which takes the caller's key or copies the shared one that SetSavedTextKey
 * installs.
 */
#include "public/savedtext.h"

#include <cstring>
#include <mutex>

#include "public/aes.h"

namespace {

// Built-in default of the saved-text key; the value in force comes from the settings.
constexpr char kDefaultKey[] = "!tavi  &  lumo~ @ rexa  +  dunk=";
// sizeof counts the NUL, so this holds the default to exactly 32 characters, as the 33-byte copies
// of it need.
static_assert(sizeof kDefaultKey == kSavedTextKeyLength + 1);

// Guards g_key. Users copy the key out under the lock, so they get a whole key and do the cipher
// work without holding it.
std::mutex g_keyMutex;
struct KeyText {
    char v[kSavedTextKeyLength + 1];
    KeyText() { std::memcpy(v, kDefaultKey, sizeof v); }
} g_key;

bool IsValidKey(const char* key) {
    if (!key) return false;
    for (size_t i = 0; i < kSavedTextKeyLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c > 0x7E) return false;  // also stops at a NUL before 32 characters
    }
    return key[kSavedTextKeyLength] == '\0';
}

// Writing through a volatile pointer keeps the compiler from dropping the clearing of a buffer
// that is not read again.
void Wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// Copies the key to use into `out` (33 bytes); false when an explicit key is unusable.
bool ResolveKey(const char* key, char* out) {
    if (key) {
        if (!IsValidKey(key)) return false;
        std::memcpy(out, key, kSavedTextKeyLength + 1);
        return true;
    }
    std::lock_guard<std::mutex> lock(g_keyMutex);
    std::memcpy(out, g_key.v, kSavedTextKeyLength + 1);
    return true;
}

}  // namespace

void ToSwappedHex(const void* bytes, size_t length, char* output) {
    if (length == 0 || !output) return;
    static const char kDigits[] = "0123456789ABCDEF";
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        // Low nibble first: byte 0x3A is written as "A3".
        output[2 * i] = kDigits[in[i] & 0x0F];
        output[2 * i + 1] = kDigits[in[i] >> 4];
    }
    output[2 * length] = '\0';
}

size_t FromSwappedHex(const char* hex, unsigned char* output, size_t outputSize) {
    if (!hex || !*hex || !output || outputSize == 0) return 0;
    auto value = [](char c) {
        // 'A' is code 65, so 65 - 55 gives 10.
        return (c >= '0' && c <= '9') ? c - '0' : static_cast<unsigned char>(c) - 55;
    };
    size_t n = 0;
    // Leaves room for the NUL, and tests the first digit before the second so that reading stops
    // at the text's end.
    while (n + 1 < outputSize && hex[2 * n] && hex[2 * n + 1]) {
        const int low = value(hex[2 * n]);
        const int high = value(hex[2 * n + 1]);
        output[n] = static_cast<unsigned char>(low + high * 16);
        ++n;
    }
    output[n] = 0;
    return n;
}

const char* DefaultSavedTextKey() { return kDefaultKey; }

bool SetSavedTextKey(const char* key) {
    if (!key) key = kDefaultKey;
    if (!IsValidKey(key)) return false;
    std::lock_guard<std::mutex> lock(g_keyMutex);
    std::memcpy(g_key.v, key, kSavedTextKeyLength + 1);
    return true;
}

std::string GetSavedTextKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return std::string(g_key.v, kSavedTextKeyLength);
}

std::string EncryptSavedText(const char* secret, const char* key) {
    char k[kSavedTextKeyLength + 1];
    if (!secret || !ResolveKey(key, k)) return std::string();
    // Looking one byte past the limit is enough to tell a 32-byte secret from one that is too
    // long.
    const size_t len = strnlen(secret, kSavedTextMaxSecret + 1);
    if (len > kSavedTextMaxSecret) {
        Wipe(k, sizeof k);
        return std::string();
    }
    unsigned char buf[32] = {};
    std::memcpy(buf, secret, len);
    {
        AES aes(2, k);
        aes.EncryptBuffer(buf, buf, sizeof buf);
    }
    char hex[65];
    ToSwappedHex(buf, sizeof buf, hex);
    Wipe(buf, sizeof buf);
    Wipe(k, sizeof k);
    return std::string(hex, 64);
}

bool DecryptSavedTextN(const char* hex, char* output, size_t outputSize, const char* key) {
    if (!hex || !*hex || !output || outputSize == 0) return false;
    char k[kSavedTextKeyLength + 1];
    if (!ResolveKey(key, k)) return false;
    // One byte more than the cipher text, because FromSwappedHex keeps the last byte for its NUL.
    unsigned char buf[33] = {};
    FromSwappedHex(hex, buf, sizeof buf);  // at most 32 bytes; the rest of the buffer stays 0
    {
        AES aes(2, k);
        aes.DecryptBuffer(buf, buf, 32);
    }
    size_t n = 0;
    // A full 32-byte secret has no zero byte in the buffer, so the count must end the loop too.
    while (n < 32 && buf[n] != 0 && n + 1 < outputSize) {
        output[n] = static_cast<char>(buf[n]);
        ++n;
    }
    output[n] = '\0';
    Wipe(buf, sizeof buf);
    Wipe(k, sizeof k);
    // True means that output was written, not that the key matched.
    return true;
}

// Longer secrets come back cut to 15 characters; DecryptSavedTextN with 33 bytes of output returns
// all 32.
void DecryptSavedText(const char* hex, char* output) { DecryptSavedTextN(hex, output, 16, nullptr); }
