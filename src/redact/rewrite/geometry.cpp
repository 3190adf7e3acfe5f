/*
 * Composes matrices and moves the text line, resetting the text matrix to it.
 */
#include "redact/rewrite/geometry.h"

namespace ZelExtract {

RedactMatrix concat_matrix(const RedactMatrix& m, const RedactMatrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

void move_text_line(RedactTextState& state, float tx, float ty) {
  RedactMatrix& l = state.tlm;
  // (tx, ty) mapped through the line matrix becomes its new origin; scale and skew stay.
  const float e = tx * l[0] + ty * l[2] + l[4];
  const float f = tx * l[1] + ty * l[3] + l[5];
  l[4] = e;
  l[5] = f;
  state.tm = l;
}

}  // namespace ZelExtract
