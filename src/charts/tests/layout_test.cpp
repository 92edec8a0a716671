// Sizes of the records the charts exchange with the formula engine and read from files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "charts/index2.h"
#include "charts/weights.h"
#include "formula/calc_records.h"
#include "formula/records.h"

// Checked at compile time. Sizes such as 35 and 9 hold only while the records are packed, so one
// added padding byte stops the build.
static_assert(sizeof(CALC_HISDATA) == 92);
static_assert(sizeof(CALC_WEIGHT) == 35);
static_assert(sizeof(CALC_REPORTDATA) == 320);
static_assert(sizeof(CALC_BONDINFO) == 116);
static_assert(sizeof(_qfvariant) == 9);
static_assert(sizeof(QFCALC_OUTLINE) == 72);
static_assert(sizeof(CZqIndexRefLine) == 16);
static_assert(sizeof(WEIGHT_REC) == 36);
static_assert(offsetof(CZqIndexRefLine, value) == 8);
static_assert(offsetof(WEIGHT_REC, floatShares) == 28);

namespace {

TEST(ChartRecordLayout, WeightRecordsReadLittleEndianFields) {
    // Read as little-endian, the first four bytes are 0x7EA31800: 0x7EA is 2026, followed by 3 and
    // 3 for month and day. 0x10, 0x27 make 0x2710 = 10000, and the 50 sits at offset 16.
    const unsigned char bytes[36] = {0x00, 0x18, 0xA3, 0x7E,  // 2026-03-03
                                     0x10, 0x27, 0, 0,        // bonus 10000
                                     0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0};
    WEIGHT_REC w;
    std::memcpy(&w, bytes, sizeof w);
    const PACKED_DATETIME d = PACKED_DATETIME::FromValue(w.date);
    EXPECT_EQ(+d.year, 2026u);
    EXPECT_EQ(+d.month, 3u);
    EXPECT_EQ(+d.day, 3u);
    EXPECT_EQ(+w.bonus, 10000u);
    EXPECT_EQ(+w.dividend, 50u);
}

}  // namespace
