#include "insert_text/insert_matrix.h"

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

}  // namespace Zelvarn
