// The records the formula engine exchanges with its data callback, and the callback interface.
// Little-endian, packed; texts GBK and NUL-padded. The engine zero-fills every record before it
// hands it to a slot.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One bar (92 bytes).
struct CALC_HISDATA {
    // Packing decides this layout: with natural alignment open would move from 12 to 16 and the
    // record would grow from 92 to 96 bytes. The doubles therefore sit on unaligned addresses;
    // copy them by value instead of taking a pointer or reference to them.
    uint16_t year;        // 0
    uint8_t month;        // 2
    uint8_t day;          // 3
    uint8_t hour;         // 4
    uint8_t minute;       // 5
    uint8_t zero;         // 6
    uint8_t filled;       // 7: set by the alignment slot for bars it filled in
    int32_t position;     // 8: position in the system's series
    double open;          // 12
    double high;          // 20
    double low;           // 28
    double close;         // 36
    double volume;        // 44
    double openInterest;  // 52
    double amount;        // 60
    // Raw bytes whose meaning depends on the market type, so the reader must know the type before
    // copying them out. For type 3 the two 16-bit counts use 4 of the 8 bytes.
    uint8_t settle[8];    // 68: by market type (type 3: two uint16 advance/decline)
    double extra1;        // 76
    double extra2;        // 84
};
// These checks stop the build when a field is added, resized or moved. Arrays depend on the size
// as well: bar i starts at byte i * 92.
static_assert(sizeof(CALC_HISDATA) == 92);
static_assert(offsetof(CALC_HISDATA, filled) == 7 && offsetof(CALC_HISDATA, position) == 8);
static_assert(offsetof(CALC_HISDATA, open) == 12 && offsetof(CALC_HISDATA, high) == 20);
static_assert(offsetof(CALC_HISDATA, low) == 28 && offsetof(CALC_HISDATA, close) == 36);
static_assert(offsetof(CALC_HISDATA, volume) == 44 && offsetof(CALC_HISDATA, openInterest) == 52);
static_assert(offsetof(CALC_HISDATA, amount) == 60 && offsetof(CALC_HISDATA, settle) == 68);
static_assert(offsetof(CALC_HISDATA, extra1) == 76 && offsetof(CALC_HISDATA, extra2) == 84);

// One ex-rights event (35 bytes).
struct CALC_WEIGHT {
    uint16_t year;         // 0
    uint8_t month;         // 2
    uint8_t day;           // 3
    uint8_t hour;          // 4
    uint8_t minute;        // 5
    uint8_t unwritten;     // 6
    uint32_t bonus;        // 7
    // Fixed-point integer: 3 rights shares per 10 held are stored as 30000.
    uint32_t rights;       // 11: per 10 shares x 10000
    uint32_t rightsPrice;  // 15
    uint32_t dividend;     // 19
    uint32_t transfer;     // 23
    uint32_t word1;        // 27
    uint32_t word2;        // 31
};
// Seven 4-byte words follow the 7 leading bytes: 7 + 7 * 4 = 35. Each word lies at an odd offset.
static_assert(sizeof(CALC_WEIGHT) == 35);
static_assert(offsetof(CALC_WEIGHT, bonus) == 7 && offsetof(CALC_WEIGHT, transfer) == 23);
static_assert(offsetof(CALC_WEIGHT, word1) == 27 && offsetof(CALC_WEIGHT, word2) == 31);

// A real-time quote (320 bytes).
struct CALC_REPORTDATA {
    // Twelve doubles fill bytes 0 to 95; the price and volume ladders come after a reserved gap.
    double prevClose;      // 0
    double prevSettle;     // 8
    double open;           // 16
    double high;           // 24
    double low;            // 32
    double last;           // 40
    double volume;         // 48
    double lastVolume;     // 56
    double openInterest;   // 64
    // Check the market type before treating this as a traded amount.
    double turnover;       // 72: open interest again for market types 0 and 6
    double innerVolume;    // 80: seller-initiated
    double outerVolume;    // 88: buyer-initiated
    uint8_t reserved1[56]; // 96
    // Each ladder has 5 entries of 4 bytes, and the next ladder starts 40 bytes on, so the
    // reserved arrays between them must keep their sizes. The prices are float while last is
    // double: 10.1 widens to about 10.1000004, so compare the two with a tolerance.
    float bid[5];          // 152
    uint8_t reserved2[20]; // 172
    int32_t bidVolume[5];  // 192
    uint8_t reserved3[20]; // 212
    float ask[5];          // 232
    uint8_t reserved4[20]; // 252
    int32_t askVolume[5];  // 272
    uint8_t reserved5[28]; // 292
};
static_assert(sizeof(CALC_REPORTDATA) == 320);
static_assert(offsetof(CALC_REPORTDATA, innerVolume) == 80 && offsetof(CALC_REPORTDATA, bid) == 152);
static_assert(offsetof(CALC_REPORTDATA, bidVolume) == 192 && offsetof(CALC_REPORTDATA, ask) == 232);
static_assert(offsetof(CALC_REPORTDATA, askVolume) == 272);

// A market (80 bytes; the fields end at byte 74).
struct CALC_MARKETINFO {
    // Holds 20 bytes of text and the NUL, which is ten two-byte GBK characters. Shortening a
    // longer name must not split such a character.
    char name[21];          // 0
    uint8_t pad1[11];       // 21
    char shortName[9];      // 32
    uint8_t pad2[23];       // 41
    uint16_t index;         // 64
    uint8_t marketType;     // 66
    // Counted in minutes, so 09:30 is 570 and not 930; the hhmm argument of TimeToPoint is a
    // different form.
    uint16_t sessionStart;  // 67: minute of the day
    uint16_t sessionEnd;    // 69
    int32_t contracts;      // 71
    // Rounds the 75 bytes in use up to the 80-byte record.
    uint8_t pad3[5];        // 75
};
static_assert(sizeof(CALC_MARKETINFO) == 80);
static_assert(offsetof(CALC_MARKETINFO, shortName) == 32 && offsetof(CALC_MARKETINFO, index) == 64);
static_assert(offsetof(CALC_MARKETINFO, marketType) == 66 && offsetof(CALC_MARKETINFO, sessionStart) == 67);
static_assert(offsetof(CALC_MARKETINFO, sessionEnd) == 69 && offsetof(CALC_MARKETINFO, contracts) == 71);

// A contract of a market's table (104-byte stride; the fields end at byte 102).
struct CALC_CODEINFO {
    char code[21];          // 0
    uint8_t pad1[11];       // 21
    char extName[21];       // 32
    uint8_t pad2[11];       // 53
    char name[21];          // 64
    // One byte longer than the two pads above, which puts category at 97 rather than 96.
    uint8_t pad3[12];       // 85
    uint16_t category;      // 97
    uint16_t market;        // 99
    uint16_t index;         // 101
    // Completes the stride: contract i of the table starts at byte i * 104.
    uint8_t pad4[1];        // 103
};
static_assert(sizeof(CALC_CODEINFO) == 104);
static_assert(offsetof(CALC_CODEINFO, extName) == 32 && offsetof(CALC_CODEINFO, name) == 64);
static_assert(offsetof(CALC_CODEINFO, category) == 97 && offsetof(CALC_CODEINFO, market) == 99);
static_assert(offsetof(CALC_CODEINFO, index) == 101);

// A system block (40 bytes).
struct CALC_BLOCKINFO {
    char title[16];         // 0
    uint8_t pad[16];        // 16
    // An id handed on as the 16-bit blockId of GetBlockContent must not exceed 65535; 65536 would
    // arrive as 0.
    int32_t id;             // 32
    int32_t count;          // 36
};
static_assert(sizeof(CALC_BLOCKINFO) == 40);
static_assert(offsetof(CALC_BLOCKINFO, id) == 32 && offsetof(CALC_BLOCKINFO, count) == 36);

// Finance figures (64 bytes).
struct CALC_STOCKINFO {
    // The figures are told apart by position alone, so both sides must agree on the order of the
    // eight.
    double value[8];
};
static_assert(sizeof(CALC_STOCKINFO) == 64);

// A bond (116 bytes).
struct CALC_BONDINFO {
    uint16_t marketId;       // 0
    // Room for 10 bytes and the NUL, less than the 21-byte code of CALC_CODEINFO.
    char code[11];           // 2
    char name[64];           // 13
    // The two texts end at an odd offset, so this and the 4-byte fields after it are unaligned.
    // Without packing it would move to 80 and the record would take 124 bytes.
    int32_t issueDate;       // 77
    int32_t valueDate;       // 81
    int32_t maturityDate;    // 85
    float termYears;         // 89
    float issuePrice;        // 93
    float price2;            // 97
    float couponRate;        // 101
    uint8_t couponType;      // 105
    uint8_t couponsPerYear;  // 106
    int32_t daysToMaturity;  // 107
    int32_t daysSinceCoupon; // 111
    uint8_t isFuture;        // 115
};
static_assert(sizeof(CALC_BONDINFO) == 116);
static_assert(offsetof(CALC_BONDINFO, name) == 13 && offsetof(CALC_BONDINFO, issueDate) == 77);
static_assert(offsetof(CALC_BONDINFO, termYears) == 89 && offsetof(CALC_BONDINFO, couponType) == 105);
static_assert(offsetof(CALC_BONDINFO, daysToMaturity) == 107 && offsetof(CALC_BONDINFO, isFuture) == 115);

#pragma pack(pop)

// The data callback: the engine pulls everything it needs through these 29 slots, in this
// virtual order. It never deletes the object (the implementation's destructor is slot 29).
class CDataReadyBase {
public:
    // Declaration order is the calling contract: a method inserted, removed or moved shifts the
    // slots after it, and a side not rebuilt would call the wrong function.
    virtual int32_t GetMarketCount() = 0;                                                          // 0
    virtual int32_t GetMarketInfo(uint16_t mktCat, CALC_MARKETINFO* out) = 0;                      // 1
    virtual uint32_t GetSysColor(uint32_t index) = 0;                                              // 2
    // Slots with an 8-bit mkt keep only the low byte of a wider value: a contract word 0x0301
    // arrives as 0x01.
    virtual int32_t GetCode(uint8_t mkt, CALC_CODEINFO* arr, int32_t capacity) = 0;                // 3
    virtual int32_t GetSerial(uint8_t mkt, const char* code) = 0;                                  // 4
    // The compiler treats out as a plain pointer and does not check the 21, so the caller must
    // supply that much room. It matches the name field of CALC_CODEINFO.
    virtual int32_t GetName(uint8_t mkt, const char* code, char out[21]) = 0;                      // 5
    virtual int32_t GetSysBlockCount(uint8_t mkt) = 0;                                             // 6
    virtual int32_t GetSysBlock(uint8_t mkt, CALC_BLOCKINFO* arr, int32_t capacity) = 0;           // 7
    virtual int32_t GetBlockContent(uint16_t blockId, uint32_t* arr, int32_t capacity) = 0;        // 8
    // capacity: the number of records arr holds; the callback writes no more.
    virtual int32_t GetHisDayData(uint16_t mkt, const char* code, uint16_t period, uint32_t date,
                                  CALC_HISDATA* arr, int32_t* count, intptr_t capacity,
                                  intptr_t unused, uint8_t exRightsMode) = 0;                      // 9
    // arr172 is untyped, so passing records of another layout compiles without complaint.
    virtual int32_t GetHisZLData(uint16_t mkt, const char* code, uint16_t period, uint32_t date,
                                 void* arr172, int32_t* count, intptr_t, intptr_t) = 0;            // 10
    virtual int32_t GetReportData(uint8_t mkt, const char* code, CALC_REPORTDATA* out) = 0;        // 11
    virtual int32_t GetStockInfo(uint8_t mkt, const char* code, CALC_STOCKINFO* out) = 0;          // 12
    // Unlike GetHisDayData this has no capacity argument; count is the only place where a number
    // of records can pass.
    virtual int32_t GetWeight(uint8_t mkt, const char* code, CALC_WEIGHT* arr, int32_t* count) = 0;// 13
    virtual int32_t GetDataDate(uint8_t mkt, uint64_t* out) = 0;                                   // 14
    virtual int32_t GetMarketStatus(uint16_t mkt) = 0;                                             // 15
    virtual int32_t GetStkGruopName(uint8_t mkt, const char* code, char out[21], int32_t* cat) = 0;// 16
    virtual int32_t GetStkInfo(uint8_t mkt, const char* code, int32_t* inout, char out[21]) = 0;   // 17
    virtual int32_t GetTotalMinute(uint16_t mktCat) = 0;                                           // 18
    virtual int32_t GetCulMinute(uint16_t mktCat) = 0;                                             // 19
    virtual int32_t TimeToPoint(uint16_t mktCat, int32_t hhmm) = 0;                                // 20
    // Both series are untyped, so an element's address has to come from the byte length passed
    // with it: at a stride of 92, element 3 starts at byte 276. A wrong length misplaces every
    // element after the first.
    virtual void AlignData(const void* first, int32_t firstCount, uint16_t stride, int32_t firstPeriod,
                           void* second, int32_t secondCount, int32_t recLen, int32_t secondPeriod,
                           intptr_t unused) = 0;                                                   // 21
    virtual int32_t MarketIDConversion(uint16_t mkt) = 0;                                          // 22
    virtual int32_t IndexMarketIDConversion(int32_t engineMarketCode) = 0;                         // 23
    virtual int32_t GetCodeInfo(const char* code, int32_t* mkt, char* codeOut32, int32_t* type) = 0;// 24
    virtual int32_t IsContract(uint8_t mkt, const char* code, const char* text) = 0;               // 25
    virtual int32_t GetStockType(uint8_t mkt, const char* code) = 0;                               // 26
    virtual int32_t GetBondInfo(uint8_t mkt, const char* code, CALC_BONDINFO* out) = 0;            // 27
    // An intptr_t can carry an integer or a pointer, so callers cast their arguments and the
    // compiler cannot check them against type.
    virtual int32_t QueryExtended(uint32_t type, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                  intptr_t a5, intptr_t a6, intptr_t a7) = 0;                      // 28

protected:
    // Protected, so deleting through a CDataReadyBase pointer does not compile, and non-virtual,
    // so it takes no slot in the table. The object's lifetime stays with whoever created the
    // implementation.
    ~CDataReadyBase() = default;
};
