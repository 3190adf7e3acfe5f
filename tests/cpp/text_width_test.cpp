// Text width measurement: the 26.6 size, sizes below one point, failures
// that give 0.0, sizes that cannot become a FreeType size, style flags and
// text up to a NUL byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "insert_font_fixture.h"
#include "insert_text/text_width.h"

using Zelvarn::measure_text_width_impl;
using zeltest::kSmallTrueType;

namespace {

TEST(TextWidth, SizeIsTruncatedTo26Dot6) {
  const float at_12_9 = measure_text_width_impl("AV", kSmallTrueType, 12.9f, false, false);
  // 12.9 * 64 = 825.6, set as 825/64 = 12.890625 points.
  EXPECT_EQ(at_12_9, measure_text_width_impl("AV", kSmallTrueType, 12.890625f, false, false));
  EXPECT_NE(at_12_9, measure_text_width_impl("AV", kSmallTrueType, 12.96875f, false, false));
  // A kerned A (1270 units) and V (1401) in a 2048-unit em.
  EXPECT_NEAR(at_12_9, (1270.0 + 1401.0) / 2048.0 * 12.890625, 0.03);
  EXPECT_LT(at_12_9, measure_text_width_impl("A", kSmallTrueType, 12.9f, false, false) +
                         measure_text_width_impl("V", kSmallTrueType, 12.9f, false, false));
}

TEST(TextWidth, SizesBelowOnePointScaleTheWidthAtOnePoint) {
  // FreeType sets no size below one pixel (1 pt here): measured there, every
  // smaller size gave the width at 1 pt.
  const float one = measure_text_width_impl("AV", kSmallTrueType, 1.0f, false, false);
  for (const float size : {0.25f, 0.5f, 0.999f, 1e-3f})
    EXPECT_FLOAT_EQ(measure_text_width_impl("AV", kSmallTrueType, size, false, false), one * size) << size;
  // From 1 pt up the size is set in 64ths, as ever.
  EXPECT_NEAR(measure_text_width_impl("AV", kSmallTrueType, 1.5f, false, false), one * 1.5f, 0.02);
}

TEST(TextWidth, StyleFlagsChangeNothing) {
  EXPECT_EQ(measure_text_width_impl("ToWa", kSmallTrueType, 20, true, true),
            measure_text_width_impl("ToWa", kSmallTrueType, 20, false, false));
}

TEST(TextWidth, TextEndsAtItsFirstNulByte) {
  const std::string with_nul("To\0Wa", 5);
  EXPECT_EQ(measure_text_width_impl(with_nul, kSmallTrueType, 20, false, false),
            measure_text_width_impl("To", kSmallTrueType, 20, false, false));
  EXPECT_EQ(measure_text_width_impl(std::string("\0A", 2), kSmallTrueType, 20, false, false), 0.0f);
}

TEST(TextWidth, FailuresGiveZero) {
  const std::string missing = zeltest::kFontFixtureDir + "/missing.ttf";
  const std::string not_a_font = zeltest::kFontFixtureDir + "/make_fixtures.sh";
  EXPECT_EQ(measure_text_width_impl("", kSmallTrueType, 12, false, false), 0.0f);
  EXPECT_EQ(measure_text_width_impl("", "", 12, false, false), 0.0f);
  EXPECT_EQ(measure_text_width_impl("AV", "", 12, false, false), 0.0f);
  EXPECT_EQ(measure_text_width_impl("AV", missing, 12, false, false), 0.0f);
  EXPECT_EQ(measure_text_width_impl("AV", not_a_font, 12, false, false), 0.0f);
}

TEST(TextWidth, SizesThatAreNoFreeTypeSizeGiveZero) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float size : {std::nanf(""), inf, -inf, 0.0f, -12.0f, 3.0e38f, 33554432.0f, 65535.0f, 16384.5f})
    EXPECT_EQ(measure_text_width_impl("AV", kSmallTrueType, size, false, false), 0.0f) << size;
  // The largest size still gives the width of its em share.
  const float largest = measure_text_width_impl("AV", kSmallTrueType, 16384.0f, false, false);
  EXPECT_NEAR(largest / 16384.0f, (1270.0 + 1401.0) / 2048.0, 0.001);
  EXPECT_GT(measure_text_width_impl("AV", kSmallTrueType, 1.0f / 128, false, false), 0.0f);
}

}  // namespace
