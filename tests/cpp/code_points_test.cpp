// The code points of one character code: held in place up to three, on the
// heap beyond, with the value semantics of a vector either way.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fonts/font_types.h"

using ZelExtract::CodePoints;

TEST(CodePoints, GrowsPastTheInlineRoomAndKeepsValues) {
  for (int count : {0, 1, 3, 4, 9, 40}) {
    SCOPED_TRACE(count);
    CodePoints points;
    std::vector<int32_t> expected;
    for (int i = 0; i < count; ++i) {
      points.push_back(0x10000 + i);
      expected.push_back(0x10000 + i);
    }
    EXPECT_EQ(points, expected);
    EXPECT_EQ(points.empty(), count == 0);
    // Copies, moves and assignments between inline and heap values.
    CodePoints copy = points;
    EXPECT_EQ(copy, points);
    CodePoints moved = std::move(copy);
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from value is empty
    CodePoints small{7};
    small = moved;
    EXPECT_EQ(small, expected);
    CodePoints large(std::vector<int32_t>(10, 5));
    large = std::move(small);
    EXPECT_EQ(large, expected);
    large = large;  // self-assignment keeps the values
    EXPECT_EQ(large, expected);
    large.assign(2, 0x41);
    EXPECT_EQ(large, (std::vector<int32_t>{0x41, 0x41}));
    EXPECT_EQ(large.to_vector(), (std::vector<int32_t>{0x41, 0x41}));
  }
  EXPECT_NE(CodePoints({1, 2}), CodePoints({1, 3}));
  EXPECT_NE(CodePoints({1, 2}), CodePoints({1, 2, 3}));
}
