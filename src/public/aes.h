// AES block cipher (FIPS-197) with 128-, 192- and 256-bit keys, applied block by block
// without chaining. The object keeps its working state, so one object must not process two
// buffers at once; a caller that shares one across threads holds it with MyLock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "public/locks.h"

class AES : public MyMutex {
public:
    // type 0: AES-128, 1: AES-192, any other value: AES-256. The first 16, 24 or 32 bytes of
    // `key` are the raw key bytes; the text must be at least that long.
    AES(int type, const char* key);
    // The same with the key's length given; a shorter key is padded with zero bytes.
    AES(int type, const void* key, size_t keyLength);
    ~AES() override;
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    // `length` bytes in consecutive 16-byte blocks; a length that is not a multiple of 16 is
    // rounded up, so both buffers must hold that many bytes. Input and output may be the same.
    void EncryptBuffer(const void* input, void* output, int length);
    void DecryptBuffer(const void* input, void* output, int length);
    void EncryptBlock(const uint8_t* input, uint8_t* output);
    void DecryptBlock(const uint8_t* input, uint8_t* output);

    int KeyWords() const { return Nk; }
    int Rounds() const { return Nr; }

private:
    void ExpandKey(const uint8_t* key);
    void AddRoundKey(int round);
    void SubBytes();
    void InvSubBytes();
    void ShiftRows();
    void InvShiftRows();
    void MixColumns();
    void InvMixColumns();
    static void RotWord(uint8_t w[4]);
    static void SubWord(uint8_t w[4]);
    void LoadState(const uint8_t* input);
    void StoreState(uint8_t* output) const;

    int Nb = 4;
    int Nk = 8;
    int Nr = 14;
    uint8_t roundKeys[240] = {};
    uint8_t state[4][4] = {};  // [row][column]
};
