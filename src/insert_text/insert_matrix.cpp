#include "insert_text/insert_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Zelvarn {

namespace {

// /Rotate as stored (any int) to 0, 90, 180 or 270; wide arithmetic so the
// most negative int turns like any other value.
int quarter_turn(int rotate) {
  int64_t r = rotate;
  if (r < 0) r = 360 - ((-r) % 360);
  if (r >= 360) r %= 360;
  const int64_t q = ((r + 45) / 90) * 90;
  return q == 360 ? 0 : static_cast<int>(q);
}

}  // namespace

InsertMatrix page_insert_matrix(const ZelExtract::ZelPageBox& box) {
  const int q = quarter_turn(box.rotate);
  const float theta = -static_cast<float>(q) * 3.1415927f / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const InsertMatrix linear{c, -s, -s, -c, 0.f, 0.f};
  const auto& cb = box.crop_box;
  const std::pair<float, float> corners[4] = {map_point(linear, cb[0], cb[1]), map_point(linear, cb[2], cb[1]),
                                              map_point(linear, cb[0], cb[3]), map_point(linear, cb[2], cb[3])};
  float mx = corners[0].first, my = corners[0].second;
  for (const auto& [x, y] : corners) {
    mx = std::min(mx, x);
    my = std::min(my, y);
  }
  return {c, -s, -s, -c, -mx, -my};
}

InsertMatrix invert_matrix(const InsertMatrix& m) {
  const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const float det = a * d - b * c;
  if (det == 0.f) return {1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
  const float i = 1.f / det;
  return {d * i, -b * i, -c * i, a * i, (f * c - e * d) * i, (e * b - f * a) * i};
}

std::pair<float, float> map_point(const InsertMatrix& m, float x, float y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

}  // namespace Zelvarn
