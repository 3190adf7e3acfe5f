#include "insert_text/insert_matrix.h"

#include <cmath>

namespace Zelvarn {

InsertMatrix page_insert_matrix(const ZelExtract::ZelPageBox& box) {
  return page_matrix(box);
}

InsertMatrix invert_matrix(const InsertMatrix& m) {
  const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const float det = a * d - b * c;
  if (det == 0.f) return {1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  const float i = 1.f / det;
  return {d * i, -b * i, -c * i, a * i, (f * c - e * d) * i, (e * b - f * a) * i};
}

namespace {

// The sine and cosine of a quarter turn are computed in single precision, so
// 0 and 1 come as values within about 1e-7 of them.
float quarter_turn_value(float v) {
  const float whole = std::round(v);
  return std::fabs(v - whole) < 1e-3f ? whole + 0.0f : v;
}

}  // namespace

TextFrame text_frame(const InsertMatrix& to_user) {
  TextFrame frame;
  frame.along_x = quarter_turn_value(to_user[0]);
  frame.along_y = quarter_turn_value(to_user[1]);
  // Display y grows downward: up is the image of (0, -1).
  frame.up_x = quarter_turn_value(-to_user[2]);
  frame.up_y = quarter_turn_value(-to_user[3]);
  frame.turned = !(frame.along_x == 1.f && frame.along_y == 0.f && frame.up_x == 0.f && frame.up_y == 1.f);
  return frame;
}

}  // namespace Zelvarn
