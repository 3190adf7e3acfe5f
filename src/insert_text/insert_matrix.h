// Insertion display space: the orientation of the page as shown, built from
// the crop box alone, y growing downward. Requests come in this space and
// are written in user space through the inverse of page_insert_matrix.
#pragma once

#include <array>
#include <utility>

#include "page_results/display_space.h"
#include "pdf/document.h"

namespace Zelvarn {

// [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f); points go through
// transform_point of page_results/display_space.h.
using InsertMatrix = Matrix6;

// PDF user space -> insertion display space: the crop box turned by /Rotate
// rounded to a quarter turn, y flipped, its top-left corner at the origin.
InsertMatrix page_insert_matrix(const ZelExtract::ZelPageBox& box);
// The inverse; the identity when the determinant is exactly 0.
InsertMatrix invert_matrix(const InsertMatrix& m);

}  // namespace Zelvarn
