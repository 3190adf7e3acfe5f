// Whether text measured at 1 pt can still fit its box at the smallest size
// drawn (0.02 pt, lines 1.2 x the size apart): a box 190 pt wide and 30 pt
// high holds 1,251 lines of 9,500 ems each at most.
#include <gtest/gtest.h>

#include "insert_text/text_capacity.h"

using namespace Zelvarn;

namespace {

struct Case {
  const char* name;
  MeasuredText measured;
  bool multiline;
  bool fit_spacing;
  bool fits;
};

const Case kCases[] = {
    {"one line as wide as the box at 0.02 pt", {9500, 9500, 0}, false, false, true},
    {"one line a fifth wider than that", {11400, 11400, 0}, false, false, false},
    {"fit spacing narrows that line to 4%", {11400, 11400, 0}, false, true, true},
    {"fit spacing narrows no further", {9500 * 30, 9500 * 30, 0}, false, true, false},
    {"every line filled to the width", {9500.0 * 1251, 9500, 1250}, true, false, true},
    {"a fifth more than every line holds", {9500.0 * 1251 * 1.2, 9500, 0}, true, false, false},
    {"short lines, more than the box's height holds", {100, 1, 1500}, false, false, false},
    {"as many line feeds as it holds", {100, 1, 1250}, true, false, true},
    {"many lines broken to the width", {9500.0 * 1000, 9500, 0}, true, false, true},
};

}  // namespace

TEST(TextCapacity, WhatABoxHoldsAtTheSmallestSize) {
  for (const Case& c : kCases) {
    EXPECT_EQ(may_fit_at_smallest_size(c.measured, 190, 30, c.multiline, c.fit_spacing), c.fits) << c.name;
  }
}
