// The hit test of an order or position line's segment.
#include <gtest/gtest.h>

#include "trend/simpleline.h"

TEST(SimpleLine, DistanceInsideAndOutsideTheSegment) {
    // The ends run right to left; an x outside 20..100 gives 100, even at the line's own height.
    const TSimpleLine l(100, 50, 20, 50, 0);
    EXPECT_EQ(l.HitTest(60, 53), 3);
    EXPECT_EQ(l.HitTest(60, 47), 3);
    EXPECT_EQ(l.HitTest(10, 50), 100);
    EXPECT_EQ(l.HitTest(101, 50), 100);
    EXPECT_EQ(l.HitTest(60, 50), 0);
    EXPECT_EQ(l.HitTest(20, 51), 1);
    EXPECT_EQ(l.GetWidth(), 0);
}

TEST(SimpleLine, AWidePenCountsHalfItsWidth) {
    // 5 / 2 = 2 comes off the distance: y 53 gives 3 - 2 = 1, y 40 gives 8.
    const TSimpleLine l(0, 50, 100, 50, 5);
    EXPECT_EQ(l.HitTest(50, 53), 1);
    EXPECT_EQ(l.HitTest(50, 48), 0);
    EXPECT_EQ(l.HitTest(50, 52), 0);
    EXPECT_EQ(l.HitTest(50, 40), 8);
}
