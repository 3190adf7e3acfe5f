#include "redact/rewrite/geometry.h"

#include <algorithm>

namespace ZelExtract {

RedactMatrix concat_matrix(const RedactMatrix& m, const RedactMatrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

void move_text_line(RedactTextState& state, float tx, float ty) {
  RedactMatrix& l = state.tlm;
  const float e = tx * l[0] + ty * l[2] + l[4];
  const float f = tx * l[1] + ty * l[3] + l[5];
  l[4] = e;
  l[5] = f;
  state.tm = l;
}

RedactRect transform_rect_bbox(const RedactRect& r, const RedactMatrix& m) {
  const float xs[4] = {r[0], r[0], r[2], r[2]};
  const float ys[4] = {r[1], r[3], r[1], r[3]};
  RedactRect out{0.f, 0.f, 0.f, 0.f};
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
