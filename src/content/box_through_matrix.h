// A box through a matrix: where a box of one space lies in another, as the
// bounding box of its four corners' images. Glyph procedures, Type 3 fonts
// and redaction's rectangles all map their boxes by this one rule.
#pragma once

#include <algorithm>
#include <array>

namespace ZelExtract {

// x0 y0 x1 y1, through a b c d e f, which maps (x, y) to
// (a·x + c·y + e, b·x + d·y + f). The corners go in the order (x0 y0),
// (x0 y1), (x1 y0), (x1 y1); the first sets the box, so a first corner that
// is no number (an infinite coordinate times a zero entry) leaves the box no
// number, which callers take for no box at all.
inline std::array<float, 4> box_through_matrix(const std::array<float, 4>& box, const std::array<float, 6>& m) {
  const float xs[4] = {box[0], box[0], box[2], box[2]};
  const float ys[4] = {box[1], box[3], box[1], box[3]};
  std::array<float, 4> out{0.f, 0.f, 0.f, 0.f};
  for (int i = 0; i < 4; ++i) {
    const float x = m[0] * xs[i] + m[2] * ys[i] + m[4];
    const float y = m[1] * xs[i] + m[3] * ys[i] + m[5];
    if (i == 0) {
      out = {x, y, x, y};
    } else {
      out[0] = std::min(out[0], x);
      out[1] = std::min(out[1], y);
      out[2] = std::max(out[2], x);
      out[3] = std::max(out[3], y);
    }
  }
  return out;
}

}  // namespace ZelExtract
