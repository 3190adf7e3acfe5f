// Insertion display space: the page matrix of the page results, and its
// inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "insert_text/insert_matrix.h"

using namespace Zelvarn;

namespace {

ZelExtract::ZelPageBox box(float x0, float y0, float x1, float y1, int rotate) {
  ZelExtract::ZelPageBox b;
  b.media_box = {-100, -100, 2000, 2000};  // holds every crop box here: the crop box is the page
  b.crop_box = {x0, y0, x1, y1};
  b.rotate = rotate;
  return b;
}

void expect_point(const InsertMatrix& m, float x, float y, float ex, float ey) {
  const auto [px, py] = transform_point(x, y, m);
  EXPECT_NEAR(px, ex, 1e-3) << x << "," << y;
  EXPECT_NEAR(py, ey, 1e-3) << x << "," << y;
}

}  // namespace

TEST(InsertMatrix, UnrotatedPageFlipsY) {
  const InsertMatrix m = page_insert_matrix(box(0, 0, 612, 792, 0));
  EXPECT_EQ(m, (InsertMatrix{1, 0, 0, -1, 0, 792}));
  expect_point(invert_matrix(m), 72, 100, 72, 692);
  const InsertMatrix shifted = page_insert_matrix(box(10, 20, 110, 220, 0));
  expect_point(shifted, 10, 220, 0, 0);   // top-left corner of the crop box
  expect_point(shifted, 60, 20, 50, 200);  // (x - x0, y1 - y)
}

TEST(InsertMatrix, QuarterTurnsAndOddRotateValues) {
  // /Rotate 90: (x, y) -> (y - y0, x - x0).
  for (const int rotate : {90, -270, 450, 100, 134}) {
    const InsertMatrix m = page_insert_matrix(box(10, 20, 110, 220, rotate));
    expect_point(m, 10, 20, 0, 0);
    expect_point(m, 60, 120, 100, 50);
  }
  // /Rotate 180: (x, y) -> (x1 - x, y - y0).
  for (const int rotate : {180, -180, 540, 200}) {
    const InsertMatrix m = page_insert_matrix(box(10, 20, 110, 220, rotate));
    expect_point(m, 110, 20, 0, 0);
    expect_point(m, 60, 120, 50, 100);
  }
  // /Rotate 270: (x, y) -> (y1 - y, x1 - x).
  for (const int rotate : {270, -90, std::numeric_limits<int>::min() + 0}) {
    if (rotate == std::numeric_limits<int>::min()) {
      // -2147483648 mod 360 is 128 below 360: 232, which rounds to 270.
      const InsertMatrix m = page_insert_matrix(box(10, 20, 110, 220, rotate));
      expect_point(m, 110, 220, 0, 0);
      continue;
    }
    const InsertMatrix m = page_insert_matrix(box(10, 20, 110, 220, rotate));
    expect_point(m, 110, 220, 0, 0);
    expect_point(m, 60, 120, 100, 50);
  }
  // 44 rounds down, 45 up; 360 and 315 + 45 wrap to no turn.
  EXPECT_EQ(page_insert_matrix(box(0, 0, 10, 10, 44)), page_insert_matrix(box(0, 0, 10, 10, 0)));
  EXPECT_EQ(page_insert_matrix(box(0, 0, 10, 10, 45)), page_insert_matrix(box(0, 0, 10, 10, 90)));
  EXPECT_EQ(page_insert_matrix(box(0, 0, 10, 10, 360)), page_insert_matrix(box(0, 0, 10, 10, 0)));
  EXPECT_EQ(page_insert_matrix(box(0, 0, 10, 10, 315)), page_insert_matrix(box(0, 0, 10, 10, 0)));
}

// Insertion measures the page as the page results do: a crop box reaching
// past the media box is cut by it, so a rectangle read from page_rect or a
// page dictionary lands on the text it was read from.
TEST(InsertMatrix, SameAsThePageMatrix) {
  ZelExtract::ZelPageBox b;
  b.media_box = {0, 0, 612, 792};
  for (const int rotate : {0, 90, 180, 270}) {
    for (const Box4& crop : {Box4{0, 0, 612, 792}, Box4{-50, -50, 300, 900}, Box4{100, 100, 500, 700}}) {
      b.crop_box = crop;
      b.rotate = rotate;
      EXPECT_EQ(page_insert_matrix(b), page_matrix(b)) << rotate;
    }
  }
  b.crop_box = {-50, -50, 300, 900};
  b.rotate = 0;
  expect_point(page_insert_matrix(b), 0, 792, 0, 0);  // top-left corner of what lies on both boxes
}

TEST(InsertMatrix, InverseUndoesAndSingularGivesIdentity) {
  const InsertMatrix m{2, 0, 0, -4, 10, 20};
  const InsertMatrix inv = invert_matrix(m);
  const auto [x, y] = transform_point(3, 5, m);
  expect_point(inv, x, y, 3, 5);
  EXPECT_EQ(invert_matrix(InsertMatrix{1, 2, 2, 4, 5, 6}), (InsertMatrix{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(invert_matrix(InsertMatrix{0, 0, 0, 0, 5, 6}), (InsertMatrix{1, 0, 0, 1, 0, 0}));
}

TEST(InsertMatrix, TextFrameTurnsGlyphsUprightForTheReader) {
  // Along: where display x runs in user space; up: where display up runs.
  const struct {
    int rotate;
    float along_x, along_y, up_x, up_y;
    bool turned;
  } cases[] = {
      {0, 1, 0, 0, 1, false},   {90, 0, 1, -1, 0, true}, {180, -1, 0, 0, -1, true},
      {270, 0, -1, 1, 0, true}, {-90, 0, -1, 1, 0, true}, {44, 1, 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    const TextFrame frame = text_frame(invert_matrix(page_insert_matrix(box(10, 20, 110, 220, c.rotate))));
    // Exact values: they are written into the content.
    EXPECT_EQ(frame.along_x, c.along_x) << c.rotate;
    EXPECT_EQ(frame.along_y, c.along_y) << c.rotate;
    EXPECT_EQ(frame.up_x, c.up_x) << c.rotate;
    EXPECT_EQ(frame.up_y, c.up_y) << c.rotate;
    // No "-0.0000" in the content.
    for (const float v : {frame.along_x, frame.along_y, frame.up_x, frame.up_y})
      EXPECT_FALSE(v == 0 && std::signbit(v)) << c.rotate;
    EXPECT_EQ(frame.turned, c.turned) << c.rotate;
  }
  // A matrix that is no quarter turn keeps its values.
  const TextFrame skew = text_frame({0.5f, 0.25f, 0.f, -1.f, 0.f, 0.f});
  EXPECT_EQ(skew.along_x, 0.5f);
  EXPECT_EQ(skew.along_y, 0.25f);
  EXPECT_TRUE(skew.turned);
}
