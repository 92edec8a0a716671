/*
 * Checks how _TickData converts between pixel rows and prices, volumes or open interest, using its
 * grid rows. The tests fill the row arrays and their counts by hand, so the conversions run
 * without a layout step. Values beyond the outer rows are held at an edge, while pixels beyond
 * them give -1.
 */
#include <gtest/gtest.h>

#include <memory>

#include "trend/tickdata.h"

namespace {

// Nine price rows 30 pixels apart from y = 40, 3510 down to 3470 in steps of 5.
std::unique_ptr<_TickData> PriceRows() {
    auto d = std::make_unique<_TickData>();
    d->m_priceRowCount = 9;
    for (int k = 0; k < 9; ++k) {
        GridRow& r = d->m_priceRows[k];
        r.x1 = 10, r.x2 = 700;
        r.y1 = r.y2 = 40 + 30 * k;
        r.value = static_cast<float>(3510 - 5 * k);
    }
    return d;
}

TEST(TickMapping, PriceToYStaysInsideTheOuterRows) {
    auto d = PriceRows();
    struct Case {
        double v;
        int y;
    };
    // Past the ends the result stops inside the grid: 41 is one below the top row at 40, 278 two
    // above the bottom row at 280.
    const Case cases[] = {
        {3510, 41}, {3600, 41}, {3470, 278}, {3400, 278}, {3490, 160}, {3492.5, 145}, {3507.5, 55},
    };
    for (const Case& c : cases) EXPECT_EQ(d->PriceToY(c.v), c.y) << c.v;
}

TEST(TickMapping, YToPriceAndVolumeOverTheRows) {
    auto d = PriceRows();
    EXPECT_FLOAT_EQ(d->YToPrice(40), 3510.0f);
    // The 2.5 is cut to 2 and added to the lower row's 3505; taking it off 3510 would give 3508.
    EXPECT_FLOAT_EQ(d->YToPrice(55), 3507.0f);  // 15 x 5 / 30 in integers
    EXPECT_FLOAT_EQ(d->YToPrice(280), 3470.0f);
    EXPECT_FLOAT_EQ(d->YToPrice(39), -1.0f);
    EXPECT_FLOAT_EQ(d->YToPrice(281), -1.0f);

    d->m_volumeRowCount = 3;
    const double volumes[] = {900, 450, 0};
    const uint32_t oi[] = {1000, 900, 800};
    for (int k = 0; k < 3; ++k) {
        GridRow& r = d->m_volumeRows[k];
        r.y1 = r.y2 = 300 + 30 * k;
        r.value = static_cast<float>(volumes[k]);
        r.value2 = static_cast<int32_t>(oi[k]);
    }
    EXPECT_EQ(d->YToVolume(300), 900);
    EXPECT_EQ(d->YToVolume(345), 225);
    EXPECT_EQ(d->YToVolume(299), -1);
    EXPECT_EQ(d->OpenInterestToY(1000), 301);
    EXPECT_EQ(d->OpenInterestToY(850), 345);
    // Held on the bottom row itself, unlike PriceToY, which stops two pixels short.
    EXPECT_EQ(d->OpenInterestToY(500), 360);
}

TEST(TickMapping, CoincidingRowsOfAOnePixelPane) {
    _TickData d;
    d.m_priceRowCount = 3;
    d.m_volumeRowCount = 3;
    // With no height between rows, interpolating by pixel would divide by zero.
    for (int k = 0; k < 3; ++k) {
        d.m_priceRows[k].y1 = d.m_priceRows[k].y2 = 100;
        d.m_priceRows[k].value = static_cast<float>(10 - k);
        d.m_volumeRows[k].y1 = d.m_volumeRows[k].y2 = 100;
        d.m_volumeRows[k].value = static_cast<float>(50 - 10 * k);
    }
    EXPECT_FLOAT_EQ(d.YToPrice(100), 9.0f);  // row 1's value
    EXPECT_EQ(d.YToVolume(100), 40);
    EXPECT_EQ(d.PriceToY(9.5), 100);
    EXPECT_EQ(d.PriceToY(11), 101);

    _TickData none;  // no rows at all
    // Without rows, a pixel result is 0 but a value result is -1.
    EXPECT_EQ(none.PriceToY(5), 0);
    EXPECT_EQ(none.OpenInterestToY(5), 0);
    EXPECT_FLOAT_EQ(none.YToPrice(5), -1.0f);
    EXPECT_EQ(none.YToVolume(5), -1);
}

}  // namespace
